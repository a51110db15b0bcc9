package com.zorvane.map.ntrip.test;

import static com.zorvane.map.ntrip.test.Harness.check;
import static com.zorvane.map.ntrip.test.Harness.expect;
import static com.zorvane.map.ntrip.test.Harness.expectEqual;

import com.zorvane.map.ntrip.impl.Ntirp_JNI;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.HashMap;
import java.util.Map;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;

/**
 * stopNtrip from inside the bridge's own listeners: on the thread that is in startNtrip (a log
 * listener, at each line the start writes there) and on the worker thread (a correction
 * listener). One group per run, named by the first argument, as Harness runs them.
 */
public final class LifecycleTest {
    private LifecycleTest() {}

    public static void main(String[] args) throws Exception {
        Ntirp_JNI.setUserAgreePrivacy(1);
        Map<String, Harness.Case> groups = new HashMap<>();
        groups.put("start_lines", LifecycleTest::startLines);
        groups.put("worker_stop", LifecycleTest::workerStop);
        Harness.main(args, groups, () -> {
            Ntirp_JNI.stopNtrip();
            Ntirp_JNI.stopLog();
        });
    }

    /** Threads of the process whose name is the calling thread's (a native thread takes the
     * name of the thread that created it, so the worker counts here while it runs). */
    static int threadsNamedLikeThisOne() throws IOException {
        String own = new String(Files.readAllBytes(Paths.get("/proc/thread-self/comm")),
                StandardCharsets.UTF_8).trim();
        int n = 0;
        try (DirectoryStream<Path> tasks = Files.newDirectoryStream(Paths.get("/proc/self/task"))) {
            for (Path task : tasks) {
                try {
                    String comm = new String(Files.readAllBytes(task.resolve("comm")),
                            StandardCharsets.UTF_8).trim();
                    if (comm.equals(own)) n++;
                } catch (IOException gone) {
                    // the thread ended while the list was read
                }
            }
        }
        return n;
    }

    /** The process's sockets and other anonymous descriptors (the library's kind). */
    static int socketDescriptors() throws IOException {
        int n = 0;
        try (DirectoryStream<Path> fds = Files.newDirectoryStream(Paths.get("/proc/self/fd"))) {
            for (Path fd : fds) {
                try {
                    String target = Files.readSymbolicLink(fd).toString();
                    if (target.startsWith("socket:") || target.startsWith("anon_inode:")) n++;
                } catch (IOException gone) {
                    // closed while the list was read
                }
            }
        }
        return n;
    }

    static boolean eventually(java.util.function.BooleanSupplier condition, long limitMs)
            throws InterruptedException {
        long end = System.currentTimeMillis() + limitMs;
        while (!condition.getAsBoolean()) {
            if (System.currentTimeMillis() >= end) return false;
            Thread.sleep(2);
        }
        return true;
    }

    // stopNtrip from a log listener on the thread inside startNtrip, at each line the start
    // writes there: the stop returns at once, the start carries it out once it has its worker
    // and returns within 2 s with the client stopped. At line 37 (a refused start) there is
    // nothing to stop.
    static void startLines() throws Exception {
        String[] triggers = {
            "439 [NTRIP] zr_ntrip init success",
            "529 [NTRIP] zr_base_rtcm_ntrip_start",
            "531 [NTRIP] zr_base_rtcm_ntrip_start succ!",
            "42 [INTERFACE] zr_ntrip_start success",
            "37 [INTERFACE] zr_ntrip_start fail, ntrip_settings is Wrong",
        };
        for (String trigger : triggers) {
            check("stopNtrip from a log listener of the starting thread at \"" + trigger + "\"",
                    () -> {
                AtomicReference<Thread> starter = new AtomicReference<>();
                AtomicInteger stops = new AtomicInteger();
                Ntirp_JNI.LogListener stopper = line -> {
                    if (line.equals(trigger) && Thread.currentThread() == starter.get()
                            && stops.getAndIncrement() == 0) {
                        Ntirp_JNI.stopNtrip();
                    }
                };
                Ntirp_JNI.addLogListener(stopper);
                try {
                    Ntirp_JNI.startLog(1);
                    boolean wrong = trigger.startsWith("37 ");
                    Thread start = new Thread(() -> {
                        starter.set(Thread.currentThread());
                        Ntirp_JNI.startNtrip(wrong ? null : "127.0.0.1",
                                BridgeTest.NO_CASTER_PORT, 1, "MOUNT", "user", "secret",
                                "device-1", "phone");
                    }, "starter");
                    start.start();
                    start.join(2000);
                    if (start.isAlive()) {
                        System.out.println("FAIL startNtrip did not return within 2 s at \""
                                + trigger + "\"");
                        System.exit(1);
                    }
                    expectEqual(1, stops.get(), "stops made by the listener");
                    expectEqual(0, Ntirp_JNI.getNtripConnectState(),
                            "state after startNtrip returned");
                } finally {
                    Ntirp_JNI.removeLogListener(stopper);
                }
                // Nothing is left half stopped: the next start and stop work as ever.
                BridgeTest.startNoCaster();
                int state = Ntirp_JNI.getNtripConnectState();
                expect(state >= 1 && state <= 4, "state of the next start: " + state);
                Ntirp_JNI.stopNtrip();
                expectEqual(0, Ntirp_JNI.getNtripConnectState(), "state after it");
            });
        }
    }

    // stopNtrip from a correction listener, on the worker: refused with its error line, the
    // worker goes on delivering, and stopNtrip from this thread then ends it; no thread and
    // no descriptor of the client is left.
    static void workerStop() throws Exception {
        check("stopNtrip on the worker is refused; the client goes on until stopped", () -> {
            final String refusal = "51 [INTERFACE] zr_ntrip_stop fail, called on the worker "
                    + "thread, the client keeps running";
            int threadsBefore = threadsNamedLikeThisOne();
            int descriptorsBefore = socketDescriptors();
            byte[] source = new byte[64 * 200];
            for (int i = 0; i < source.length; i++) source[i] = (byte) (i * 31 + 7);
            long caster = BridgeTest.caster(source, 64, 20000);
            AtomicInteger deliveries = new AtomicInteger();
            AtomicBoolean stopped = new AtomicBoolean();
            AtomicReference<String> stopThread = new AtomicReference<>();
            Ntirp_JNI.RtcmListener stopper = data -> {
                deliveries.incrementAndGet();
                if (stopped.compareAndSet(false, true)) {
                    stopThread.set(Thread.currentThread().getName());
                    Ntirp_JNI.stopNtrip();
                }
            };
            Ntirp_JNI.addRtcmListener(stopper);
            BridgeTest.LogLines log = BridgeTest.listen();
            try {
                Ntirp_JNI.startLog(1);
                BridgeTest.start(caster, 1);
                expect(log.waitFor(refusal::equals, 10000),
                        "no refusal line; deliveries " + deliveries.get());
                expect(!Thread.currentThread().getName().equals(stopThread.get()),
                        "the stop came on this thread");
                int seen = deliveries.get();
                expect(eventually(() -> deliveries.get() > seen + 5, 5000),
                        "deliveries after the refused stop: " + (deliveries.get() - seen));
                int state = Ntirp_JNI.getNtripConnectState();
                expect(state >= 1 && state <= 4, "state after the refusal: " + state);
                Ntirp_JNI.stopNtrip();
                expectEqual(0, Ntirp_JNI.getNtripConnectState(), "state after stop");
            } finally {
                Ntirp_JNI.stopNtrip();
                Ntirp_JNI.removeRtcmListener(stopper);
                Ntirp_JNI.removeLogListener(log);
                TestSupport.casterStop(caster);
            }
            expect(eventually(() -> {
                try {
                    return threadsNamedLikeThisOne() == threadsBefore;
                } catch (IOException e) {
                    return false;
                }
            }, 2000), "threads after the stop: " + threadsNamedLikeThisOne() + ", before "
                    + threadsBefore);
            expectEqual(descriptorsBefore, socketDescriptors(),
                    "sockets and wakes after the stop");
        });
    }
}
