package com.zorvane.map.ntrip.test;

/** Natives of the test helper library (tests/jni/test_support.cpp). */
final class TestSupport {
    static {
        System.loadLibrary("zrntrip_jni_test");
    }

    private TestSupport() {}

    /** Registers libzrntrip's exported natives, by their exported names, on target. */
    static native void registerBridgeNatives(Class<?> target);

    /**
     * A loopback caster accepting user/passwd (answering nothing at all when silent) that
     * streams source (null: nothing) in frames of
     * payloadSize bytes after the first position report (pausing pauseUs after each frame when
     * above 0), then stays open and silent. Sets the library's cipher key to the caster's. 0
     * when it cannot start.
     */
    static native long casterStart(byte[] source, int payloadSize, int pauseUs, boolean silent,
            String user, String passwd);

    static native int casterPort(long caster);

    static native int casterConnections(long caster);

    /** The request bytes of a connection, null when there is no such connection. */
    static native byte[] casterRequest(long caster, int connection);

    /** What the library must deliver for the frames of a connection, once all are written. */
    static native byte[][] casterDeliveries(long caster, int connection, int limitMs);

    static native void casterStop(long caster);
}
