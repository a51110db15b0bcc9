package com.zorvane.map.ntrip.sample;

import android.app.Notification;
import android.app.NotificationChannel;
import android.app.NotificationManager;
import android.app.Service;
import android.content.Intent;
import android.content.pm.ServiceInfo;
import android.location.Location;
import android.location.LocationListener;
import android.location.LocationManager;
import android.os.Build;
import android.os.Bundle;
import android.os.IBinder;
import android.os.Looper;
import android.util.Log;
import com.zorvane.map.ntrip.GgaSentence;
import com.zorvane.map.ntrip.NtripClient;
import com.zorvane.map.ntrip.NtripException;

/**
 * A foreground service of type location that runs an NtripClient for as long as it runs:
 * Android stops an app's background work soon after its activities leave the screen, a
 * foreground service with its notification goes on. It hands the caster the device's
 * position once a second and passes the corrections on.
 */
public final class CorrectionService extends Service implements LocationListener {
    private static final String TAG = "zrntrip-sample";
    private static final String CHANNEL = "corrections";
    private static final int NOTIFICATION = 1;

    // The subscription: the correction service's caster and the app's account there.
    private static final String HOST = "caster.example.com";
    private static final int PORT = 2101;
    private static final String MOUNT_POINT = "RTCM32";
    private static final String USER = "user";
    private static final String PASSWORD = "password";

    private NtripClient client;
    private LocationManager locations;

    @Override
    public void onCreate() {
        super.onCreate();
        enterForeground();
        client = NtripClient.builder()
                         .host(HOST)
                         .port(PORT)
                         .mountPoint(MOUNT_POINT)
                         .user(USER)
                         .password(PASSWORD.toCharArray())
                         .deviceId("sample-device")
                         .deviceType("android")
                         .build();
        // The listeners run on the client's own delivery thread.
        client.addCorrectionListener(this::toPositioningEngine);
        client.addEventListener(event -> Log.i(TAG, event.toString()));
        // start() connects nothing itself but may wait for a stop still under way: off the
        // main thread.
        final NtripClient starting = client;
        new Thread(() -> {
            try {
                starting.start();
            } catch (NtripException | IllegalStateException e) {
                Log.w(TAG, "the client did not start", e);
            }
        }, "ntrip-start").start();
        locations = (LocationManager) getSystemService(LOCATION_SERVICE);
        try {
            locations.requestLocationUpdates(
                    LocationManager.GPS_PROVIDER, 1000, 0, this, Looper.getMainLooper());
        } catch (SecurityException e) {
            Log.w(TAG, "no location permission: the caster gets no position", e);
        }
    }

    @Override
    public int onStartCommand(Intent intent, int flags, int startId) {
        return START_NOT_STICKY;
    }

    @Override
    public void onDestroy() {
        locations.removeUpdates(this);
        // Stops the client and drops its listeners, which would keep this service reachable.
        client.close();
        super.onDestroy();
    }

    @Override
    public IBinder onBind(Intent intent) {
        return null;
    }

    @Override
    public void onLocationChanged(Location location) {
        Bundle extras = location.getExtras();
        int satellites = extras == null ? 0 : Math.min(99, extras.getInt("satellites", 0));
        double altitude = location.hasAltitude() ? location.getAltitude() : 0.0;
        try {
            // A Location carries no HDOP; the caster takes the position to choose the
            // corrections' station, for which a nominal 1.0 does.
            client.sendPosition(location.getLatitude(), location.getLongitude(), altitude,
                    GgaSentence.GPS_FIX, satellites, 1.0, location.getTime());
        } catch (IllegalStateException e) {
            // Not running yet, or not any more: the next position goes when it runs.
        } catch (IllegalArgumentException e) {
            Log.w(TAG, "a position the caster cannot be given", e);
        }
    }

    @Override
    @Deprecated
    public void onStatusChanged(String provider, int status, Bundle extras) {}

    @Override
    public void onProviderEnabled(String provider) {}

    @Override
    public void onProviderDisabled(String provider) {}

    private void toPositioningEngine(byte[] rtcm) {
        // Feed the RTCM 3 bytes to the receiver or the positioning engine here.
    }

    private void enterForeground() {
        Notification notification;
        if (Build.VERSION.SDK_INT >= Build.VERSION_CODES.O) {
            NotificationManager manager =
                    (NotificationManager) getSystemService(NOTIFICATION_SERVICE);
            manager.createNotificationChannel(new NotificationChannel(
                    CHANNEL, "Corrections", NotificationManager.IMPORTANCE_LOW));
            notification = new Notification.Builder(this, CHANNEL)
                                   .setSmallIcon(android.R.drawable.ic_menu_mylocation)
                                   .setContentTitle("Corrections")
                                   .setContentText("Receiving GNSS corrections")
                                   .setOngoing(true)
                                   .build();
        } else {
            notification = olderNotification();
        }
        if (Build.VERSION.SDK_INT >= Build.VERSION_CODES.Q) {
            startForeground(
                    NOTIFICATION, notification, ServiceInfo.FOREGROUND_SERVICE_TYPE_LOCATION);
        } else {
            startForeground(NOTIFICATION, notification);
        }
    }

    // Before API 26 a notification has no channel.
    @SuppressWarnings("deprecation")
    private Notification olderNotification() {
        return new Notification.Builder(this)
                .setSmallIcon(android.R.drawable.ic_menu_mylocation)
                .setContentTitle("Corrections")
                .setContentText("Receiving GNSS corrections")
                .setOngoing(true)
                .build();
    }
}
