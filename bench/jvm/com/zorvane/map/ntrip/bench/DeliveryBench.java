package com.zorvane.map.ntrip.bench;

import com.zorvane.map.ntrip.NtripClient;
import com.zorvane.map.ntrip.NtripEvent;
import com.zorvane.map.ntrip.impl.Ntirp_JNI;

import java.lang.management.ManagementFactory;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Frames per second delivered to a Java listener, the whole client against the loopback
 * caster (in this process), which writes its frames as fast as it can: through NtripClient
 * (its own delivery thread, and listeners on the worker itself) beside Ntirp_JNI's listener
 * on the worker. The time runs from the first frame a listener sees to the last. Each row is
 * the best of the rounds; other work on the machine only ever slows a run down. The
 * library paces its receive (about 3 MB/s), so where every path keeps up the frame rates are
 * the same and the process's CPU time per frame (caster included, the same for every path)
 * tells the cost of a delivery apart.
 *
 * Arguments: [--quick] (fewer frames and rounds).
 */
public final class DeliveryBench {
    static {
        System.loadLibrary("zrntrip_jvm_bench");
    }

    private DeliveryBench() {}

    static native long casterStart(int frames, int payload);

    static native int casterPort(long caster);

    static native void casterStop(long caster);

    static final String GGA =
            "$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76";

    /** What one run saw: frames, the nanoseconds from the first to the last, drops. */
    static final class Run {
        final AtomicLong frames = new AtomicLong();
        final AtomicLong bytes = new AtomicLong();
        final AtomicLong dropped = new AtomicLong();
        volatile long first;
        volatile long last;
        long cpuNanos;

        void frame(byte[] data) {
            long now = System.nanoTime();
            if (frames.getAndIncrement() == 0) first = now;
            bytes.addAndGet(data.length);
            last = now;
        }

        double perSecond() {
            long n = frames.get();
            return n < 2 ? 0 : (n - 1) * 1e9 / (last - first);
        }
    }

    interface Path {
        void run(int port, Run run, int frames) throws Exception;
    }

    static void await(Run run, int frames) throws InterruptedException {
        long end = System.currentTimeMillis() + 120000;
        while (run.frames.get() + run.dropped.get() < frames && System.currentTimeMillis() < end) {
            Thread.sleep(1);
        }
    }

    static NtripClient.Builder builder(int port) {
        return NtripClient.builder().host("127.0.0.1").port(port).mountPoint("BENCH")
                .user("bench").password("bench-pass".toCharArray()).deviceId("bench-1")
                .deviceType("jvm").broadcastInterval(5);
    }

    static Path client(boolean onWorker) {
        return (port, run, frames) -> {
            NtripClient.Builder b = builder(port);
            if (onWorker) b.executor(Runnable::run);
            try (NtripClient client = b.build()) {
                client.addCorrectionListener(run::frame);
                client.addEventListener(event -> {
                    if (event.getKind() == NtripEvent.Kind.DELIVERIES_DROPPED) {
                        run.dropped.addAndGet(event.getDropped());
                    }
                });
                client.start();
                client.sendPosition(GGA);
                await(run, frames);
            }
        };
    }

    static final Path BRIDGE = (port, run, frames) -> {
        Ntirp_JNI.RtcmListener listener = run::frame;
        Ntirp_JNI.addRtcmListener(listener);
        try {
            Ntirp_JNI.startNtrip("127.0.0.1", port, 5, "BENCH", "bench", "bench-pass",
                    "bench-1", "jvm");
            Ntirp_JNI.sendNmea(GGA + "\r\n");
            await(run, frames);
        } finally {
            Ntirp_JNI.stopNtrip();
            Ntirp_JNI.removeRtcmListener(listener);
        }
    };

    static long processCpuNanos() {
        return ((com.sun.management.OperatingSystemMXBean) ManagementFactory
                .getOperatingSystemMXBean()).getProcessCpuTime();
    }

    public static void main(String[] args) throws Exception {
        boolean quick = args.length > 0 && args[0].equals("--quick");
        int rounds = quick ? 1 : 3;
        int[] payloads = {64, 512, 4096};
        String[] names = {"NtripClient, its delivery thread", "NtripClient, on the worker",
            "Ntirp_JNI listener (worker)"};
        Path[] paths = {client(false), client(true), BRIDGE};
        NtripClient.setUserConsent(true);
        System.out.println("JVM " + System.getProperty("java.vm.name") + " "
                + System.getProperty("java.version") + ", " + Runtime.getRuntime()
                .availableProcessors() + " CPUs, best of " + rounds + " rounds");
        System.out.printf("%-34s %8s %8s %12s %8s %12s %8s%n", "path", "payload", "frames",
                "frames/s", "MB/s", "CPU us/frame", "dropped");
        for (int payload : payloads) {
            int frames = (quick ? 2 : 8) * 1024 * 1024 / payload / (payload < 512 ? 4 : 1);
            double[] best = new double[paths.length];
            long[] drops = new long[paths.length];
            double[] bestCpu = new double[paths.length];
            // The paths take turns in every round.
            for (int round = 0; round < rounds + 1; round++) {
                for (int p = 0; p < paths.length; p++) {
                    long caster = casterStart(frames, payload);
                    if (caster == 0) throw new IllegalStateException("no caster");
                    Run run = new Run();
                    long cpu = processCpuNanos();
                    try {
                        paths[p].run(casterPort(caster), run, frames);
                    } finally {
                        casterStop(caster);
                    }
                    run.cpuNanos = processCpuNanos() - cpu;
                    if (run.frames.get() + run.dropped.get() < frames) {
                        throw new IllegalStateException(names[p] + ": " + run.frames.get()
                                + " of " + frames + " frames");
                    }
                    if (round == 0) continue;  // the first round warms the JIT up
                    if (run.perSecond() > best[p]) {
                        best[p] = run.perSecond();
                        drops[p] = run.dropped.get();
                    }
                    double us = run.cpuNanos / 1e3 / frames;
                    if (bestCpu[p] == 0 || us < bestCpu[p]) bestCpu[p] = us;
                }
            }
            for (int p = 0; p < paths.length; p++) {
                System.out.printf("%-34s %8d %8d %12.0f %8.1f %12.1f %8d%n", names[p], payload,
                        frames, best[p], best[p] * payload / 1e6, bestCpu[p], drops[p]);
            }
        }
    }
}
