package com.zorvane.map.ntrip.impl;

import java.util.Arrays;
import java.util.concurrent.CopyOnWriteArrayList;

/**
 * The NTRIP client of libzrntrip, seen from Java. Loading the class loads the library
 * ({@code System.loadLibrary("zrntrip")}), which registers the natives below.
 *
 * <p>Nothing works until {@link #setUserAgreePrivacy} has recorded the user's consent.
 * {@link #startNtrip} starts the client's worker thread, which logs in to the caster, reports
 * the position last handed to {@link #sendNmea} and delivers the decrypted corrections to the
 * registered {@link RtcmListener}s; {@link #startLog} forwards the library's log lines to the
 * registered {@link LogListener}s. The natives throw nothing and answer nothing: refusals show
 * in the log only.
 *
 * <p>Listeners may be added and removed from any thread at any time; a delivery reaches the
 * listeners registered when it starts. Corrections arrive on the library's worker thread, log
 * lines on whichever thread wrote them (the worker, or the thread inside one of the natives).
 * A listener must return promptly. {@link #stopNtrip} from a correction delivery or from a
 * log line on the worker thread is refused (the stop would wait for that thread): the client
 * goes on until a stop from another thread. From a log line inside {@link #startNtrip} it
 * returns at once, and the start stops the client before it returns.
 */
public final class Ntirp_JNI {

    static {
        System.loadLibrary("zrntrip");
    }

    private Ntirp_JNI() {}

    /** Receives decrypted correction data (RTCM bytes), one frame per call. */
    public interface RtcmListener {
        /** {@code data} is a new array for this delivery, shared by all listeners of it. */
        void onRtcm(byte[] data);
    }

    /** Receives the library's log lines, one per call, without a line end. */
    public interface LogListener {
        /**
         * Each char of {@code line} stands for one byte of the library's line: bytes below
         * 0x80 are the ASCII chars, bytes 0x80 to 0xFF arrive as U+FF80 to U+FFFF (the byte
         * sign-extended); {@code (byte) c} gives the byte back.
         */
        void onLog(String line);
    }

    private static final CopyOnWriteArrayList<RtcmListener> rtcmListeners =
            new CopyOnWriteArrayList<>();
    private static final CopyOnWriteArrayList<LogListener> logListeners =
            new CopyOnWriteArrayList<>();

    /** Adds a receiver of corrections (once; adding it again changes nothing). */
    public static void addRtcmListener(RtcmListener listener) {
        rtcmListeners.addIfAbsent(requireListener(listener));
    }

    public static void removeRtcmListener(RtcmListener listener) {
        rtcmListeners.remove(listener);
    }

    /** Adds a receiver of log lines (once; adding it again changes nothing). */
    public static void addLogListener(LogListener listener) {
        logListeners.addIfAbsent(requireListener(listener));
    }

    public static void removeLogListener(LogListener listener) {
        logListeners.remove(listener);
    }

    /** Records the user's consent to the privacy terms: non-zero agrees, 0 withdraws. */
    public static native void setUserAgreePrivacy(int agree);

    /** The library's version, or "Need setUserAgreePrivacy! " without consent. */
    public static native String getVersion();

    /**
     * Hands in the device's latest NMEA GGA sentence, sent to the caster as it stands: end it
     * with CR LF ("\r\n"), without which the caster ignores the reports.
     */
    public static native void sendNmea(String gga);

    /** Stops the client; returns once its worker has ended. No delivery follows it. */
    public static native void stopNtrip();

    /**
     * Starts the client. Texts go to the library as UTF-8; those longer than their field are
     * cut before the first character that does not fit whole (url, deviceId, deviceType hold
     * 127 bytes; mountpoint, user, passwd 31); null is the empty text, which the library
     * refuses. A broadcast interval of 0 or less becomes 1 second.
     */
    public static native void startNtrip(String url, int port, int broadcastInterval,
            String mountpoint, String user, String passwd, String deviceId, String deviceType);

    /** Forwards log lines of the given level and above (1 information, 3 errors only). */
    public static native void startLog(int level);

    /** Stops forwarding log lines. */
    public static native void stopLog();

    /**
     * -1 without consent; otherwise the client's state while it runs (1 logging in, 2
     * connected, 3 accepted by the caster, 4 streaming) and 0 when it does not run.
     */
    public static native int getNtripConnectState();

    // Called by the library, on its worker thread, with one decrypted frame.
    private static void processRtcmCallback(byte[] data, int length) {
        final byte[] frame = length == data.length
                ? data : Arrays.copyOf(data, Math.max(0, Math.min(length, data.length)));
        deliver(rtcmListeners, new Call<RtcmListener>() {
            @Override
            public void on(RtcmListener listener) {
                listener.onRtcm(frame);
            }
        });
    }

    // Called by the library with one log line, on the thread that wrote it.
    private static void processErrorLogCallback(char[] line, int length) {
        final String text = new String(line, 0, Math.max(0, Math.min(length, line.length)));
        deliver(logListeners, new Call<LogListener>() {
            @Override
            public void on(LogListener listener) {
                listener.onLog(text);
            }
        });
    }

    private interface Call<L> {
        void on(L listener);
    }

    // Every listener gets the delivery, whatever an earlier one threw (an Error as well as a
    // RuntimeException); the first throwable, the later ones added to it as suppressed, then
    // goes back to the library, which clears it.
    private static <L> void deliver(Iterable<L> listeners, Call<L> call) {
        Throwable first = null;
        for (L listener : listeners) {
            try {
                call.on(listener);
            } catch (Throwable t) {
                if (first == null) first = t;
                else if (first != t) first.addSuppressed(t);
            }
        }
        if (first != null) Ntirp_JNI.<RuntimeException>rethrow(first);
    }

    // Throws t as it is: a checked exception can reach here only from a listener that
    // threw one past the compiler, and it goes on unwrapped like the others.
    @SuppressWarnings("unchecked")
    private static <T extends Throwable> void rethrow(Throwable t) throws T {
        throw (T) t;
    }

    private static <T> T requireListener(T listener) {
        if (listener == null) throw new NullPointerException("listener");
        return listener;
    }
}
