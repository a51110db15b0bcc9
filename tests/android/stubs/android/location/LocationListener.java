package android.location;

import android.os.Bundle;

// Before API level 30 every method here is abstract (later ones have defaults but the first):
// the stub takes the older form, which an app built for API 21 implements whole.
public interface LocationListener {
    void onLocationChanged(Location location);

    @Deprecated
    void onStatusChanged(String provider, int status, Bundle extras);

    void onProviderEnabled(String provider);

    void onProviderDisabled(String provider);
}
