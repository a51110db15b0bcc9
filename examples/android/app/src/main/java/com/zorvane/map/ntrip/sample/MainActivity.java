package com.zorvane.map.ntrip.sample;

import android.Manifest;
import android.app.Activity;
import android.content.Intent;
import android.content.pm.PackageManager;
import android.os.Build;
import android.os.Bundle;
import android.widget.Button;
import android.widget.LinearLayout;
import android.widget.TextView;
import com.zorvane.map.ntrip.NtripClient;

/** Starts and stops the correction service; the client itself lives in the service. */
public final class MainActivity extends Activity {
    private static final int PERMISSIONS_REQUEST = 1;

    private TextView status;

    @Override
    protected void onCreate(Bundle savedInstanceState) {
        super.onCreate(savedInstanceState);
        status = new TextView(this);
        status.setText("Corrections stopped");
        Button start = new Button(this);
        start.setText("Agree to the terms and start");
        start.setOnClickListener(view -> startCorrections());
        Button stop = new Button(this);
        stop.setText("Stop");
        stop.setOnClickListener(view -> stopCorrections());
        LinearLayout layout = new LinearLayout(this);
        layout.setOrientation(LinearLayout.VERTICAL);
        layout.addView(status);
        layout.addView(start);
        layout.addView(stop);
        setContentView(layout);
    }

    private void startCorrections() {
        if (!permissionsGranted()) return;  // asked for; the user presses start again
        // The library refuses every call until the app records the user's consent.
        NtripClient.setUserConsent(true);
        Intent service = new Intent(this, CorrectionService.class);
        if (Build.VERSION.SDK_INT >= Build.VERSION_CODES.O) {
            startForegroundService(service);
        } else {
            startService(service);
        }
        status.setText("Corrections running");
    }

    private void stopCorrections() {
        stopService(new Intent(this, CorrectionService.class));
        status.setText("Corrections stopped");
    }

    // The position for the caster, and from API 33 the service's notification, need the
    // user's grant at run time.
    private boolean permissionsGranted() {
        if (Build.VERSION.SDK_INT < Build.VERSION_CODES.M) return true;
        boolean location = checkSelfPermission(Manifest.permission.ACCESS_FINE_LOCATION)
                == PackageManager.PERMISSION_GRANTED;
        boolean notifications = Build.VERSION.SDK_INT < Build.VERSION_CODES.TIRAMISU
                || checkSelfPermission(Manifest.permission.POST_NOTIFICATIONS)
                        == PackageManager.PERMISSION_GRANTED;
        if (location && notifications) return true;
        if (Build.VERSION.SDK_INT >= Build.VERSION_CODES.TIRAMISU) {
            requestPermissions(new String[] {Manifest.permission.ACCESS_FINE_LOCATION,
                                       Manifest.permission.POST_NOTIFICATIONS},
                    PERMISSIONS_REQUEST);
        } else {
            requestPermissions(new String[] {Manifest.permission.ACCESS_FINE_LOCATION},
                    PERMISSIONS_REQUEST);
        }
        return false;
    }
}
