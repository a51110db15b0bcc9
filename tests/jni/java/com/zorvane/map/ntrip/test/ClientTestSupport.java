package com.zorvane.map.ntrip.test;

/** Natives of the test helper library for the NtripClient tests (client_test_support.cpp). */
final class ClientTestSupport {
    static {
        System.loadLibrary("zrntrip_jni_test");
    }

    private ClientTestSupport() {}

    // The faults of casterStart.
    static final int NONE = 0;               // streams, then stays open and silent
    static final int REFUSED = 1;            // answers 401: the client's user is not its own
    static final int CLOSE_AFTER_STREAM = 2; // closes once the frames are written
    static final int RESET = 3;              // resets the connection in the middle of the stream
    static final int SILENT = 4;             // writes nothing more from the middle of the stream

    /**
     * A loopback caster for user "rover7", password "s3cret-pass", streaming source (null:
     * nothing) in frames of payloadSize bytes after the first position report, pausing
     * pauseUs after each, with the fault. Sets the library's cipher key to the caster's.
     * Handles are those of TestSupport (casterPort, casterDeliveries, casterStop). 0 when it
     * cannot start.
     */
    static native long casterStart(byte[] source, int payloadSize, int pauseUs, int fault);

    /** The position reports of a connection, once count reports arrived (or limitMs passed). */
    static native byte[] casterReports(long caster, int connection, int count, int limitMs);

    /** The VM's JNI global references now; -1 when they cannot be counted. */
    static native int globalReferences();

    /** Whether the library's worker runs, whatever the consent. */
    static native boolean libraryRunning();

    /**
     * Arms the exit check on the calling thread: as it exits, a thread-specific slot made
     * when this helper loaded (before any of the client library's) asks the VM whether the
     * thread is still attached, as Android's VM does. False when the check cannot be made.
     */
    static native boolean exitCheckArm();

    /** {armed threads that have exited, of which still attached to the VM as they exited}. */
    static native int[] exitChecks();
}
