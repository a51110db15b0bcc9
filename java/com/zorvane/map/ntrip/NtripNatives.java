package com.zorvane.map.ntrip;

/**
 * The natives beneath {@link NtripClient} (registered by the library when it loads) and the
 * two methods through which the library's worker hands over corrections and events. Not part
 * of the API: the running client is the only receiver.
 */
final class NtripNatives {
    private NtripNatives() {}

    /** The client that receives the worker's deliveries; null when none runs. */
    static volatile NtripClient receiver;

    static native void setConsent(boolean agree);

    /** zr_ntrip_set_cipher_key: 1 stored, 0 refused while a worker runs. */
    static native int setCipherKey(byte[] key);

    /** zr_ntrip_start with the texts as UTF-8 bytes: 1 started, 0 already, -1, -3, -4. */
    static native int start(byte[] host, int port, int broadcastInterval, byte[] mountPoint,
            byte[] user, byte[] password, byte[] deviceId, byte[] deviceType);

    /**
     * Stops the library's client whatever the consent (zr_ntrip_stop; without consent, the
     * stop sequence beneath it when a worker runs): 1 stopped, 0 nothing to stop. Returns
     * once the worker has been joined (a worker that a withdrawal of consent on it ended is
     * left to the next start or stop); no delivery follows it.
     */
    static native int stop();

    /** zr_ntrip_send_nmea with the sentence's ASCII bytes: 1, 0, -1, -2. */
    static native int sendPosition(byte[] sentence);

    /** zr_ntrip_get_ConnectState. */
    static native int state();

    /** Whether the calling thread is the library's worker (a listener running on it). */
    static native boolean onWorker();

    // Called by the library, on its worker thread, with one decrypted frame.
    private static void onCorrection(byte[] data) {
        NtripClient client = receiver;
        if (client != null) client.fromLibrary(data);
    }

    // Called by the library, on its worker thread, with one event.
    private static void onEvent(int kind, int state, int cause, int code, byte[] reason) {
        NtripClient client = receiver;
        if (client != null) {
            client.fromLibrary(NtripEvent.fromLibrary(kind, state, cause, code, reason));
        }
    }
}
