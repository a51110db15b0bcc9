package com.zorvane.map.ntrip.test;

import static com.zorvane.map.ntrip.test.Harness.check;
import static com.zorvane.map.ntrip.test.Harness.expect;
import static com.zorvane.map.ntrip.test.Harness.expectEqual;

import com.zorvane.map.ntrip.impl.Ntirp_JNI;

import java.io.IOException;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.util.Arrays;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * A listener that throws, whatever it throws, does not keep a delivery from the listeners
 * after it: a throwing listener registered first and a counting one after it, for log lines
 * and for corrections, and the first throwable goes back to the library with the others
 * suppressed in it. Group "listeners" of BridgeTest.
 */
final class ListenerTest {
    private ListenerTest() {}

    /** What a listener throws, made anew for each call. */
    interface Fault {
        Throwable make();
    }

    // Every kind a listener can throw: an Error, a RuntimeException, and a checked exception
    // thrown past the compiler.
    static final Object[][] FAULTS = {
        {"AssertionError", (Fault) () -> new AssertionError("listener fault (expected)")},
        {"IllegalStateException",
            (Fault) () -> new IllegalStateException("listener fault (expected)")},
        {"StackOverflowError", (Fault) () -> new StackOverflowError("listener fault (expected)")},
        {"a checked IOException", (Fault) () -> new IOException("listener fault (expected)")},
    };

    @SuppressWarnings("unchecked")
    static <T extends Throwable> void sneak(Throwable t) throws T {
        throw (T) t;
    }

    static void run() throws Exception {
        Ntirp_JNI.setUserAgreePrivacy(1);
        for (Object[] row : FAULTS) {
            final String name = (String) row[0];
            final Fault fault = (Fault) row[1];
            check("a log listener throwing " + name + ": the next one gets every line", () -> {
                AtomicInteger thrown = new AtomicInteger();
                AtomicInteger counted = new AtomicInteger();
                Ntirp_JNI.LogListener bad = line -> {
                    thrown.incrementAndGet();
                    ListenerTest.<RuntimeException>sneak(fault.make());
                };
                Ntirp_JNI.LogListener counter = line -> {
                    if (line.startsWith("60 [INTERFACE] zr_ntrip_send_nmea, $GPGGA,n"))
                        counted.incrementAndGet();
                };
                Ntirp_JNI.addLogListener(bad);
                Ntirp_JNI.addLogListener(counter);
                try {
                    Ntirp_JNI.startLog(1);
                    for (int i = 0; i < 30; i++) Ntirp_JNI.sendNmea("$GPGGA,n" + i);
                } finally {
                    Ntirp_JNI.removeLogListener(bad);
                    Ntirp_JNI.removeLogListener(counter);
                }
                expect(thrown.get() >= 30, "the throwing listener was called " + thrown);
                expectEqual(30, counted.get(), "lines the counting listener got");
            });
            check("a correction listener throwing " + name + ": the next one gets every frame",
                    () -> {
                byte[] source = new byte[30 * 512];
                new java.util.Random(7).nextBytes(source);
                long caster = BridgeTest.caster(source, 512, 0);
                AtomicInteger thrown = new AtomicInteger();
                BridgeTest.Frames frames = new BridgeTest.Frames();
                Ntirp_JNI.RtcmListener bad = data -> {
                    thrown.incrementAndGet();
                    ListenerTest.<RuntimeException>sneak(fault.make());
                };
                Ntirp_JNI.addRtcmListener(bad);
                Ntirp_JNI.addRtcmListener(frames);
                try {
                    BridgeTest.start(caster, 1);
                    byte[][] expected = TestSupport.casterDeliveries(caster, 0, 30000);
                    expect(expected != null, "the caster did not write its frames");
                    expectEqual(30, expected.length, "frames the caster wrote");
                    expect(frames.waitFor(30, 30000), "frames the counting listener got: "
                            + frames.size() + " of 30 (the throwing one: " + thrown + ")");
                    for (int i = 0; i < expected.length; i++) {
                        expect(Arrays.equals(expected[i], frames.frames().get(i)),
                                "frame " + i + " differs");
                    }
                    expectEqual(30, thrown.get(), "calls of the throwing listener");
                } finally {
                    Ntirp_JNI.stopNtrip();
                    Ntirp_JNI.removeRtcmListener(bad);
                    Ntirp_JNI.removeRtcmListener(frames);
                    TestSupport.casterStop(caster);
                }
            });
        }
        check("what goes back to the library: the first throwable, the later ones suppressed",
                () -> {
            AssertionError first = new AssertionError("first (expected)");
            IllegalStateException second = new IllegalStateException("second (expected)");
            AtomicInteger counted = new AtomicInteger();
            Ntirp_JNI.LogListener a = line -> { throw first; };
            Ntirp_JNI.LogListener counter = line -> counted.incrementAndGet();
            Ntirp_JNI.LogListener b = line -> { throw second; };
            Ntirp_JNI.addLogListener(a);
            Ntirp_JNI.addLogListener(counter);
            Ntirp_JNI.addLogListener(b);
            // The method the library calls, called here as the library would.
            Method forward = Ntirp_JNI.class.getDeclaredMethod(
                    "processErrorLogCallback", char[].class, int.class);
            forward.setAccessible(true);
            Throwable back = null;
            try {
                forward.invoke(null, "a line".toCharArray(), 6);
            } catch (InvocationTargetException e) {
                back = e.getCause();
            } finally {
                Ntirp_JNI.removeLogListener(a);
                Ntirp_JNI.removeLogListener(counter);
                Ntirp_JNI.removeLogListener(b);
            }
            expectEqual(1, counted.get(), "the listener between the two throwing ones");
            expect(back == first, "thrown back: " + back);
            expectEqual(Arrays.asList(second), Arrays.asList(first.getSuppressed()),
                    "suppressed in the first");
        });
    }
}
