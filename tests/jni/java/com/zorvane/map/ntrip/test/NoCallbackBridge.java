package com.zorvane.map.ntrip.test;

/**
 * A class with the eight natives of the bridge (registered by TestSupport from the library's
 * exported functions) but without processRtcmCallback and processErrorLogCallback.
 */
final class NoCallbackBridge {
    private NoCallbackBridge() {}

    static native void setUserAgreePrivacy(int agree);

    static native String getVersion();

    static native void sendNmea(String gga);

    static native void stopNtrip();

    static native void startNtrip(String url, int port, int broadcastInterval, String mountpoint,
            String user, String passwd, String deviceId, String deviceType);

    static native void startLog(int level);

    static native void stopLog();

    static native int getNtripConnectState();
}
