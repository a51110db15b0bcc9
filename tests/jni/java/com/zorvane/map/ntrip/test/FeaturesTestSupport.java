package com.zorvane.map.ntrip.test;

/** Natives of the test helper library for FeaturesTest (features_test_support.cpp). */
final class FeaturesTestSupport {
    static {
        System.loadLibrary("zrntrip_jni_test");
    }

    private FeaturesTestSupport() {}

    /** A caster for user "rover7" that answers every login 401 and closes. 0: not started. */
    static native long casterRefusing();

    /**
     * A caster whose first login streams first and closes, whose second streams second and
     * stays, in frames of payloadSize bytes after the first report. 0: not started.
     */
    static native long casterReconnecting(byte[] first, byte[] second, int payloadSize);

    /** When the caster took each connection, milliseconds of its clock. */
    static native long[] loginTimes(long caster);

    /** The stream bytes written over every connection, once connection last wrote its own. */
    static native long wireBytes(long caster, int last, int limitMs);

    /** The frames written whole over every connection. */
    static native int framesWritten(long caster);
}
