package com.zorvane.map.ntrip;

import java.nio.charset.StandardCharsets;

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

    /**
     * zr_ntrip_start_log with the client's forwarder: the library's lines of the level and
     * above reach {@link #onLog} (between a start and its stop: the same reference as the
     * deliveries'). 1 on, -1 no consent.
     */
    static native int logStart(int level);

    /** zr_ntrip_stop_log: 1, -1 no consent. */
    static native int logStop();

    /** Whether the calling thread is the library's worker (a listener running on it). */
    static native boolean onWorker();

    // Called by the library, on its worker thread, with one decrypted frame.
    private static void onCorrection(byte[] data) {
        NtripClient client = receiver;
        if (client != null) client.fromLibrary(data);
    }

    // Called by the library with one log line (its bytes, no line end), on the thread that
    // wrote it.
    private static void onLog(byte[] line) {
        NtripClient client = receiver;
        if (client != null) client.fromLibrary(logLine(line));
    }

    /**
     * A log line as the log listeners get it: UTF-8 (a malformed byte becomes U+FFFD), its
     * control characters escaped ("\r", "\n", "\xNN"), so that no line holds a line end. A
     * text the line carries may hold them: the sentence handed in, with its CR LF, in
     * "zr_ntrip_send_nmea, %s", or a caster's answer.
     */
    static String logLine(byte[] bytes) {
        String text = new String(bytes, StandardCharsets.UTF_8);
        StringBuilder out = null;
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            boolean control = c < 0x20 || c == 0x7F;
            if (!control) {
                if (out != null) out.append(c);
                continue;
            }
            if (out == null) out = new StringBuilder(text.length() + 8).append(text, 0, i);
            if (c == '\r') {
                out.append("\\r");
            } else if (c == '\n') {
                out.append("\\n");
            } else {
                out.append("\\x").append(Character.forDigit(c >> 4, 16))
                        .append(Character.forDigit(c & 0xF, 16));
            }
        }
        return out == null ? text : out.toString();
    }

    // Called by the library, on its worker thread, with one event.
    private static void onEvent(int kind, int state, int cause, int code, byte[] reason) {
        NtripClient client = receiver;
        if (client != null) {
            client.fromLibrary(NtripEvent.fromLibrary(kind, state, cause, code, reason));
        }
    }
}
