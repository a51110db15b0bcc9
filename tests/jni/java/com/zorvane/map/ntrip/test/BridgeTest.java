package com.zorvane.map.ntrip.test;

import static com.zorvane.map.ntrip.test.Harness.check;
import static com.zorvane.map.ntrip.test.Harness.expect;
import static com.zorvane.map.ntrip.test.Harness.expectEqual;
import static com.zorvane.map.ntrip.test.Harness.repeat;
import static com.zorvane.map.ntrip.test.Harness.show;

import com.zorvane.map.ntrip.impl.Ntirp_JNI;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.Predicate;

/**
 * The Java bridge in a real JVM (run with -Xcheck:jni): one group of cases per run, named by
 * the first argument, as Harness runs them.
 */
public final class BridgeTest {
    private BridgeTest() {}

    // The version text as the build read it from the public header (-Dzrntrip.version).
    static final String VERSION = java.util.Objects.requireNonNull(
            System.getProperty("zrntrip.version"), "no -Dzrntrip.version=<version text>");
    static final String NO_CONSENT_VERSION = "Need setUserAgreePrivacy! ";
    // Loopback port 9: nothing listens there; these cases need no caster.
    static final int NO_CASTER_PORT = 9;

    public static void main(String[] args) throws Exception {
        Map<String, Harness.Case> groups = new HashMap<>();
        groups.put("registration", BridgeTest::registration);
        groups.put("conversion", BridgeTest::conversion);
        groups.put("log", BridgeTest::log);
        groups.put("cycles", BridgeTest::cycles);
        groups.put("oom", BridgeTest::oom);
        groups.put("stream", BridgeTest::stream);
        groups.put("listeners", ListenerTest::run);
        groups.put("text", TextTest::run);
        // Each case leaves the client stopped and the log forwarding off.
        Harness.main(args, groups, () -> {
            Ntirp_JNI.stopNtrip();
            Ntirp_JNI.stopLog();
        });
    }

    // ---- log capture --------------------------------------------------------------------

    /** Every line delivered to it, with the name of the thread it arrived on. */
    static final class LogLines implements Ntirp_JNI.LogListener {
        private final List<String> lines = new ArrayList<>();
        private final List<String> threads = new ArrayList<>();

        @Override
        public synchronized void onLog(String line) {
            lines.add(line);
            threads.add(Thread.currentThread().getName());
            notifyAll();
        }

        synchronized List<String> lines() {
            return new ArrayList<>(lines);
        }

        synchronized int size() {
            return lines.size();
        }

        synchronized String last() {
            return lines.isEmpty() ? null : lines.get(lines.size() - 1);
        }

        synchronized int indexOf(String line) {
            return lines.indexOf(line);
        }

        synchronized String threadOf(String line) {
            int i = lines.indexOf(line);
            return i < 0 ? null : threads.get(i);
        }

        /** Waits up to limitMs for a line that matches; true when one arrived. */
        synchronized boolean waitFor(Predicate<String> match, long limitMs)
                throws InterruptedException {
            long end = System.currentTimeMillis() + limitMs;
            while (true) {
                for (String line : lines) {
                    if (match.test(line)) return true;
                }
                long left = end - System.currentTimeMillis();
                if (left <= 0) return false;
                wait(left);
            }
        }

        void expectLine(String line) {
            expect(indexOf(line) >= 0, "no line \"" + show(line) + "\" among " + show(lines()));
        }

        void expectNoLine(String line) {
            expect(indexOf(line) < 0, "unexpected line \"" + show(line) + "\"");
        }
    }

    static LogLines listen() {
        LogLines log = new LogLines();
        Ntirp_JNI.addLogListener(log);
        return log;
    }

    static void startNoCaster() {
        Ntirp_JNI.startNtrip("127.0.0.1", NO_CASTER_PORT, 1, "MOUNT", "user", "secret",
                "device-1", "phone");
    }

    // ---- groups -------------------------------------------------------------------------

    static void registration() {
        // Before any consent: the class's natives are there (registered at load) and gated.
        check("getVersion and getNtripConnectState before consent", () -> {
            expectEqual(NO_CONSENT_VERSION, Ntirp_JNI.getVersion(), "getVersion");
            expectEqual(-1, Ntirp_JNI.getNtripConnectState(), "getNtripConnectState");
        });
        check("without consent nothing starts and no line is forwarded", () -> {
            LogLines log = listen();
            Ntirp_JNI.startLog(0);
            startNoCaster();
            Ntirp_JNI.sendNmea("$GPGGA,without,consent");
            expectEqual(-1, Ntirp_JNI.getNtripConnectState(), "getNtripConnectState");
            Ntirp_JNI.setUserAgreePrivacy(1);
            expectEqual(0, Ntirp_JNI.getNtripConnectState(), "state once consent is given");
            Ntirp_JNI.setUserAgreePrivacy(0);
            expectEqual(0, log.size(), "lines forwarded without consent");
            Ntirp_JNI.removeLogListener(log);
        });
        check("consent opens the interface: version text, state 0 before a start", () -> {
            Ntirp_JNI.setUserAgreePrivacy(1);
            expectEqual(VERSION, Ntirp_JNI.getVersion(), "getVersion");
            expectEqual(0, Ntirp_JNI.getNtripConnectState(), "getNtripConnectState");
        });
        check("a started client shows its state; stopNtrip brings it back to 0", () -> {
            startNoCaster();
            int state = Ntirp_JNI.getNtripConnectState();
            expect(state >= 1 && state <= 4, "state of a started client: " + state);
            Ntirp_JNI.stopNtrip();
            expectEqual(0, Ntirp_JNI.getNtripConnectState(), "state after stopNtrip");
        });
        check("withdrawn consent: gated again", () -> {
            Ntirp_JNI.setUserAgreePrivacy(0);
            expectEqual(NO_CONSENT_VERSION, Ntirp_JNI.getVersion(), "getVersion");
            expectEqual(-1, Ntirp_JNI.getNtripConnectState(), "getNtripConnectState");
            Ntirp_JNI.setUserAgreePrivacy(1);
        });
        check("a class without processRtcmCallback: startNtrip starts nothing", () -> {
            TestSupport.registerBridgeNatives(NoCallbackBridge.class);
            LogLines log = listen();
            Ntirp_JNI.startLog(1);
            Throwable thrown = null;
            try {
                NoCallbackBridge.startNtrip("127.0.0.1", NO_CASTER_PORT, 1, "MOUNT", "user",
                        "secret", "device-1", "phone");
            } catch (NoSuchMethodError e) {
                thrown = e;
            }
            expect(thrown != null, "the lookup's NoSuchMethodError reaches the caller");
            expectEqual(0, Ntirp_JNI.getNtripConnectState(), "state after the refused start");
            log.expectNoLine("42 [INTERFACE] zr_ntrip_start success");
            // The natives work on that class through the library's exported names.
            expectEqual(VERSION, NoCallbackBridge.getVersion(), "getVersion of the class");
            Ntirp_JNI.removeLogListener(log);
        });
    }

    static void conversion() throws Exception {
        Ntirp_JNI.setUserAgreePrivacy(1);
        final String wrong = "37 [INTERFACE] zr_ntrip_start fail, ntrip_settings is Wrong";
        // Each null string of startNtrip gives the empty text, which the start refuses (-3);
        // so does port 0. The call returns normally and nothing starts.
        String[] names = {"url", "mountpoint", "user", "passwd", "device_id", "device_type",
            "port 0"};
        for (int field = 0; field < names.length; field++) {
            final String[] s = {"127.0.0.1", "MOUNT", "user", "secret", "device-1", "phone"};
            final int port = field == 6 ? 0 : NO_CASTER_PORT;
            if (field < 6) s[field] = null;
            check("startNtrip with null " + names[field] + " is refused with its line", () -> {
                LogLines log = listen();
                Ntirp_JNI.startLog(1);
                Ntirp_JNI.startNtrip(s[0], port, 1, s[1], s[2], s[3], s[4], s[5]);
                log.expectLine(wrong);
                expectEqual(0, Ntirp_JNI.getNtripConnectState(), "state");
                Ntirp_JNI.removeLogListener(log);
            });
        }
        check("an empty string is refused like null", () -> {
            LogLines log = listen();
            Ntirp_JNI.startLog(1);
            Ntirp_JNI.startNtrip("", NO_CASTER_PORT, 1, "MOUNT", "user", "secret", "d", "t");
            log.expectLine(wrong);
            Ntirp_JNI.removeLogListener(log);
        });
        check("sendNmea(null) hands in the empty text; nothing is thrown", () -> {
            LogLines log = listen();
            Ntirp_JNI.startLog(1);
            Ntirp_JNI.sendNmea(null);  // not started: logged, then "ntrip not init"
            log.expectLine("60 [INTERFACE] zr_ntrip_send_nmea, ");
            log.expectLine("564 [NTRIP] ntrip not init");
            startNoCaster();
            Ntirp_JNI.sendNmea(null);  // started: the empty text is refused
            log.expectLine("568 [NTRIP] gga not valid");
            Ntirp_JNI.removeLogListener(log);
        });
        // Sentences reach the store as their UTF-8 bytes, whole: their byte count decides the
        // answer (a sentence of 512 bytes or more is refused and its size logged).
        String[][] sentences = {
            {"511 ASCII chars are stored", repeat("A", 511), null},
            {"512 ASCII chars are refused", repeat("A", 512), "size:512"},
            {"600 ASCII chars (beyond the stack copy)", repeat("B", 600), "size:600"},
            {"300 two-byte chars are 600 bytes", repeat("\u00e9", 300), "size:600"},
            {"170 three-byte chars are 510 bytes, stored", repeat("\u4e2d", 170), null},
            {"513 three-byte chars are 1539 bytes", repeat("\u4e2d", 513), "size:1539"},
            {"127 four-byte chars (surrogate pairs) are 508 bytes, stored",
                repeat("\ud83d\ude00", 127), null},
            {"128 four-byte chars are 512 bytes", repeat("\ud83d\ude00", 128), "size:512"},
            {"300 four-byte chars (600 chars: beyond the stack copy) are 1200 bytes",
                repeat("\ud83d\ude00", 300), "size:1200"},
        };
        for (String[] sentence : sentences) {
            check("sendNmea: " + sentence[0], () -> {
                LogLines log = listen();
                startNoCaster();
                Ntirp_JNI.startLog(1);
                Ntirp_JNI.sendNmea(sentence[1]);
                String refusal = "572 [NTRIP] gga is too long, " + sentence[2];
                if (sentence[2] == null) {
                    expect(!log.waitFor(l -> l.startsWith("572 "), 0), "refused: " + log.last());
                } else {
                    log.expectLine(refusal);
                }
                Ntirp_JNI.removeLogListener(log);
            });
        }
        check("sendNmea: the sentence's bytes in the log line, standard UTF-8", () -> {
            LogLines log = listen();
            Ntirp_JNI.startLog(1);
            Ntirp_JNI.sendNmea("a\u00e4\ud83d\ude00b");
            // U+00E4 is C3 A4, U+1F600 is F0 9F 98 80; each byte sign-extended into one char.
            log.expectLine("60 [INTERFACE] zr_ntrip_send_nmea, a\uffc3\uffa4"
                    + "\ufff0\uff9f\uff98\uff80b");
            // U+0000 is the byte 0, where the C text of the sentence ends.
            Ntirp_JNI.sendNmea("c\u0000d");
            log.expectLine("60 [INTERFACE] zr_ntrip_send_nmea, c");
            Ntirp_JNI.removeLogListener(log);
        });
    }

    static void log() throws Exception {
        Ntirp_JNI.setUserAgreePrivacy(1);
        check("startLog(1) delivers its own line at once, on the calling thread", () -> {
            LogLines log = listen();
            Ntirp_JNI.startLog(1);
            expectEqual("37 [NTRIP_LOG] zr_ntrip_log_start, level:1", log.last(), "first line");
            expectEqual(Thread.currentThread().getName(),
                    log.threadOf("37 [NTRIP_LOG] zr_ntrip_log_start, level:1"), "thread");
            Ntirp_JNI.removeLogListener(log);
        });
        check("a byte 0xE4 arrives as U+FFE4", () -> {
            LogLines log = listen();
            Ntirp_JNI.startLog(1);
            Ntirp_JNI.sendNmea("\u4e2d");  // UTF-8 E4 B8 AD
            expectEqual("60 [INTERFACE] zr_ntrip_send_nmea, \uffe4\uffb8\uffad",
                    log.lines().get(1), "line");
            Ntirp_JNI.removeLogListener(log);
        });
        check("startLog before startNtrip: the start's lines in order, the worker's too", () -> {
            LogLines log = listen();
            Ntirp_JNI.startLog(1);
            startNoCaster();
            String[] order = {"439 [NTRIP] zr_ntrip init success",
                "529 [NTRIP] zr_base_rtcm_ntrip_start", "531 [NTRIP] zr_base_rtcm_ntrip_start succ!",
                "42 [INTERFACE] zr_ntrip_start success"};
            int previous = -1;
            for (String line : order) {
                int at = log.indexOf(line);
                expect(at > previous, "\"" + line + "\" not in order in " + log.lines());
                expectEqual(Thread.currentThread().getName(), log.threadOf(line), "thread");
                previous = at;
            }
            String first = "282 [NTRIP] ntrip_client_controller start!";
            expect(log.waitFor(first::equals, 10000), "no worker line: " + log.lines());
            expect(!Thread.currentThread().getName().equals(log.threadOf(first)),
                    "the worker's line came on the calling thread");
            Ntirp_JNI.removeLogListener(log);
        });
        check("startLog(3) forwards the error lines only", () -> {
            LogLines log = listen();
            Ntirp_JNI.startLog(3);
            Ntirp_JNI.sendNmea("$GPGGA,level");  // 60 is level 1, 564 level 3
            expectEqual("[564 [NTRIP] ntrip not init]", log.lines().toString(), "lines");
            Ntirp_JNI.removeLogListener(log);
        });
        check("stopLog: its own line last, then nothing", () -> {
            LogLines log = listen();
            Ntirp_JNI.startLog(1);
            Ntirp_JNI.stopLog();
            expectEqual("44 [NTRIP_LOG] zr_ntrip_log_stop", log.last(), "last line");
            int before = log.size();
            Ntirp_JNI.sendNmea("$GPGGA,after,stop");
            expectEqual(before, log.size(), "lines after stopLog");
            Ntirp_JNI.removeLogListener(log);
        });
        check("stopNtrip with forwarding on: nothing reaches Java until startLog", () -> {
            LogLines log = listen();
            Ntirp_JNI.startLog(1);
            startNoCaster();
            log.waitFor("282 [NTRIP] ntrip_client_controller start!"::equals, 10000);
            Ntirp_JNI.stopNtrip();
            int after = log.size();
            log.expectNoLine("54 [INTERFACE] zr_ntrip_stop");  // the stop's own lines
            Ntirp_JNI.sendNmea("$GPGGA,after,stopNtrip");
            Thread.sleep(200);
            expectEqual(after, log.size(), "lines after stopNtrip");
            Ntirp_JNI.startLog(1);
            expectEqual("37 [NTRIP_LOG] zr_ntrip_log_start, level:1", log.last(),
                    "startLog forwards again");
            Ntirp_JNI.removeLogListener(log);
        });
        check("stopNtrip with forwarding on: startNtrip forwards again", () -> {
            LogLines log = listen();
            Ntirp_JNI.startLog(1);
            Ntirp_JNI.stopNtrip();
            int after = log.size();
            startNoCaster();
            expect(log.size() > after, "no line after startNtrip");
            log.expectLine("42 [INTERFACE] zr_ntrip_start success");
            Ntirp_JNI.removeLogListener(log);
        });
        check("a listener that throws: the natives return normally, the others get it", () -> {
            LogLines log = listen();
            AtomicInteger thrown = new AtomicInteger();
            Ntirp_JNI.LogListener bad = line -> {
                thrown.incrementAndGet();
                throw new IllegalStateException("listener fault (expected by the test)");
            };
            Ntirp_JNI.addLogListener(bad);
            Ntirp_JNI.startLog(1);
            startNoCaster();
            log.waitFor("282 [NTRIP] ntrip_client_controller start!"::equals, 10000);
            Ntirp_JNI.sendNmea("$GPGGA,throwing");
            Ntirp_JNI.stopNtrip();
            Ntirp_JNI.removeLogListener(bad);
            expect(thrown.get() >= 6, "the throwing listener was called " + thrown + " times");
            log.expectLine("42 [INTERFACE] zr_ntrip_start success");
            log.expectLine("282 [NTRIP] ntrip_client_controller start!");
            expectEqual(0, Ntirp_JNI.getNtripConnectState(), "state after stop");
            Ntirp_JNI.removeLogListener(log);
        });
        check("stopNtrip from inside a log listener on the calling thread returns", () -> {
            AtomicBoolean stopped = new AtomicBoolean();
            Ntirp_JNI.LogListener stopper = line -> {
                if (line.startsWith("37 [INTERFACE]") && stopped.compareAndSet(false, true)) {
                    Ntirp_JNI.stopNtrip();
                }
            };
            Ntirp_JNI.addLogListener(stopper);
            Ntirp_JNI.startLog(1);
            Ntirp_JNI.startNtrip(null, NO_CASTER_PORT, 1, "M", "u", "p", "d", "t");
            Ntirp_JNI.removeLogListener(stopper);
            expect(stopped.get(), "the listener saw the refusal and stopped");
        });
    }

    // Many start/stop cycles while another thread hands in sentences (each one logged) and
    // the worker logs: no line may arrive between the return of stopNtrip and the next start.
    static void cycles() throws Exception {
        Ntirp_JNI.setUserAgreePrivacy(1);
        check("start/stop cycles with lines in flight: none after a stop", () -> {
            AtomicBoolean quiet = new AtomicBoolean();
            AtomicReference<String> late = new AtomicReference<>();
            AtomicInteger lines = new AtomicInteger();
            Ntirp_JNI.LogListener watch = line -> {
                lines.incrementAndGet();
                if (quiet.get()) late.compareAndSet(null, line);
            };
            Ntirp_JNI.LogListener bad = line -> {
                if (line.hashCode() % 3 == 0) throw new IllegalStateException("listener fault");
            };
            Ntirp_JNI.addLogListener(watch);
            Ntirp_JNI.addLogListener(bad);
            AtomicBoolean done = new AtomicBoolean();
            Thread feeder = new Thread(() -> {
                while (!done.get()) {
                    Ntirp_JNI.sendNmea("$GPGGA,feeder");
                    Ntirp_JNI.getNtripConnectState();
                }
            }, "feeder");
            feeder.start();
            for (int cycle = 0; cycle < 80; cycle++) {
                quiet.set(false);
                Ntirp_JNI.startLog(1);
                startNoCaster();
                Thread.sleep(cycle % 4 == 0 ? 30 : 2);
                Ntirp_JNI.stopNtrip();
                quiet.set(true);
                Thread.sleep(1);
            }
            Thread.sleep(100);
            done.set(true);
            feeder.join();
            Ntirp_JNI.removeLogListener(watch);
            Ntirp_JNI.removeLogListener(bad);
            expect(late.get() == null, "a line arrived after stopNtrip: " + late.get());
            expect(lines.get() > 200, "few lines delivered: " + lines.get());
            expectEqual(0, Ntirp_JNI.getNtripConnectState(), "state after the cycles");
        });
    }

    // A log line while the heap is full: the char array cannot be made, the delivery is
    // dropped, and nothing is left pending (sendNmea returns normally); afterwards lines
    // arrive again. Run with a small heap.
    static void oom() throws Exception {
        Ntirp_JNI.setUserAgreePrivacy(1);
        check("no Java array for a line: dropped, nothing pending, lines arrive afterwards",
                () -> {
            LogLines log = listen();
            Ntirp_JNI.startLog(1);
            String sentence = repeat("N", 500);  // a line of about 540 chars
            int before = log.size();
            Object[] hold = new Object[1 << 16];
            Throwable leaked = null;
            int filled = 0;
            try {
                // Twice: the collection that the first pass's last failure made may have
                // freed room that the second pass takes.
                for (int pass = 0; pass < 2; pass++) {
                    for (int size = 1 << 20; size >= 8; size /= 4) {
                        try {
                            while (filled < hold.length) hold[filled++] = new byte[size];
                        } catch (OutOfMemoryError full) {
                            filled--;
                        }
                    }
                }
                try {
                    Ntirp_JNI.sendNmea(sentence);
                } catch (Throwable t) {
                    leaked = t;
                }
            } finally {
                hold = null;
            }
            System.gc();
            expect(leaked == null, "sendNmea threw " + leaked);
            int during = log.size() - before;
            expectEqual(0, during, "lines delivered with the heap full");
            Ntirp_JNI.sendNmea(sentence);
            log.expectLine("60 [INTERFACE] zr_ntrip_send_nmea, " + sentence);
            Ntirp_JNI.removeLogListener(log);
        });
    }

    // ---- corrections ----------------------------------------------------------------------

    /** Every delivered frame, with the name of the thread it arrived on. */
    static final class Frames implements Ntirp_JNI.RtcmListener {
        private final List<byte[]> frames = new ArrayList<>();
        private final List<String> threads = new ArrayList<>();

        @Override
        public synchronized void onRtcm(byte[] data) {
            frames.add(data.clone());
            threads.add(Thread.currentThread().getName());
            notifyAll();
        }

        synchronized int size() {
            return frames.size();
        }

        synchronized List<byte[]> frames() {
            return new ArrayList<>(frames);
        }

        synchronized List<String> threads() {
            return new ArrayList<>(threads);
        }

        synchronized boolean waitFor(int count, long limitMs) throws InterruptedException {
            long end = System.currentTimeMillis() + limitMs;
            while (frames.size() < count) {
                long left = end - System.currentTimeMillis();
                if (left <= 0) return false;
                wait(left);
            }
            return true;
        }
    }

    static final String USER = "rover7";
    static final String PASSWD = "s3cret-pass";
    static final String GGA =
            "$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76";

    static byte[] capture(String name) throws IOException {
        String dir = System.getenv("ZR_SHARED_DATA_DIR");
        if (dir == null) throw new IllegalStateException("ZR_SHARED_DATA_DIR is not set");
        Path file = Paths.get(dir, "rtcm3", name);
        if (Files.isReadable(file)) return Files.readAllBytes(file);
        // Without the real data beside the project a fixed generated stream stands in: the
        // byte-for-byte checks hold for any bytes.
        System.out.println("  " + file + " is absent: a generated stream stands in for it");
        byte[] generated = new byte[64 * 1024];
        new java.util.Random(20241118L).nextBytes(generated);
        return generated;
    }

    static long caster(byte[] source, int payload, int pauseUs) {
        return caster(source, payload, pauseUs, false);
    }

    static long caster(byte[] source, int payload, int pauseUs, boolean silent) {
        long caster = TestSupport.casterStart(source, payload, pauseUs, silent, USER, PASSWD);
        expect(caster != 0, "the loopback caster did not start");
        return caster;
    }

    static void start(long caster, int interval) {
        Ntirp_JNI.startNtrip("127.0.0.1", TestSupport.casterPort(caster), interval, "RTCM3",
                USER, PASSWD, "dev-0001", "android-test");
        Ntirp_JNI.sendNmea(GGA);
    }

    /** Where needle starts in hay, -1 when it is not there. */
    static int find(byte[] hay, byte[] needle) {
        for (int i = 0; i + needle.length <= hay.length; i++) {
            if (Arrays.equals(Arrays.copyOfRange(hay, i, i + needle.length), needle)) return i;
        }
        return -1;
    }

    static byte[] utf8(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }

    static void stream() throws Exception {
        Ntirp_JNI.setUserAgreePrivacy(1);
        check("a real capture reaches processRtcmCallback byte for byte; fields as sent", () -> {
            byte[] source = capture("msm7_gps_glo_gal_bds_eph_32s.rtcm3");
            long caster = caster(source, 1024, 0);
            Frames frames = new Frames();
            Ntirp_JNI.addRtcmListener(frames);
            LogLines log = listen();
            try {
                Ntirp_JNI.startLog(1);
                // The url's first 127 bytes are a dotted loopback address (the last part in
                // octal, 0...01); the 73 bytes after them would make the lookup fail.
                String url = "127.0.0." + repeat("0", 118) + "1" + repeat("x", 73);
                String mount = repeat("M", 31) + "-beyond-31";
                String deviceId = repeat("d", 127) + repeat("X", 73);
                String deviceType = "Ger\u00e4t \u4e2d\u6587 phone";
                Ntirp_JNI.startNtrip(url, TestSupport.casterPort(caster), 5, mount, USER,
                        PASSWD, deviceId, deviceType);
                Ntirp_JNI.sendNmea(GGA);
                byte[][] expected = TestSupport.casterDeliveries(caster, 0, 30000);
                expect(expected != null, "the caster did not write its frames: " + log.lines());
                expect(frames.waitFor(expected.length, 30000),
                        "frames delivered: " + frames.size() + " of " + expected.length);
                List<byte[]> got = frames.frames();
                expectEqual(expected.length, got.size(), "frames");
                long bytes = 0;
                for (int i = 0; i < expected.length; i++) {
                    expect(Arrays.equals(expected[i], got.get(i)), "frame " + i + " differs");
                    bytes += got.get(i).length;
                }
                expect(bytes >= source.length - 1024, "bytes delivered: " + bytes);
                System.out.println("  " + got.size() + " frames, " + bytes + " of the capture's "
                        + source.length + " bytes");
                for (String thread : frames.threads()) {
                    expect(!thread.equals(Thread.currentThread().getName()),
                            "a frame came on the calling thread");
                }
                byte[] request = TestSupport.casterRequest(caster, 0);
                expect(find(request, utf8("GET /" + repeat("M", 31) + " HTTP/1.1\r\n")) >= 0,
                        "mount point not cut to 31 bytes: " + new String(request,
                                StandardCharsets.UTF_8));
                expect(find(request, utf8("deviceId: " + repeat("d", 127) + "\r\n")) >= 0,
                        "device id not cut to 127 bytes");
                expect(find(request, utf8("deviceType: " + deviceType + "\r\n")) >= 0,
                        "device type not whole in the request");
                // The stop while the worker waits in a receive (up to 7 s) comes back at once,
                // and nothing is delivered after it.
                long began = System.nanoTime();
                Ntirp_JNI.stopNtrip();
                long tookMs = (System.nanoTime() - began) / 1_000_000;
                System.out.println("  stopNtrip took " + tookMs + " ms");
                expect(tookMs < 2000, "stopNtrip took " + tookMs + " ms");
                int after = frames.size();
                int linesAfter = log.size();
                Thread.sleep(200);
                expectEqual(after, frames.size(), "frames after stopNtrip");
                expectEqual(linesAfter, log.size(), "lines after stopNtrip");
            } finally {
                Ntirp_JNI.stopNtrip();
                Ntirp_JNI.removeRtcmListener(frames);
                Ntirp_JNI.removeLogListener(log);
                TestSupport.casterStop(caster);
            }
        });
        check("stopNtrip while the worker waits for the caster's answer returns at once", () -> {
            long caster = caster(null, 512, 0, true);
            LogLines log = listen();
            try {
                Ntirp_JNI.startLog(1);
                start(caster, 1);
                long end = System.currentTimeMillis() + 10000;
                while (TestSupport.casterConnections(caster) < 1
                        && System.currentTimeMillis() < end) {
                    Thread.sleep(2);
                }
                expectEqual(1, TestSupport.casterConnections(caster), "connections");
                Thread.sleep(50);  // the request is out, the answer awaited (up to 10 s)
                long began = System.nanoTime();
                Ntirp_JNI.stopNtrip();
                long tookMs = (System.nanoTime() - began) / 1_000_000;
                System.out.println("  stopNtrip took " + tookMs + " ms");
                expect(tookMs < 2000, "stopNtrip took " + tookMs + " ms");
                expectEqual(0, Ntirp_JNI.getNtripConnectState(), "state after stopNtrip");
                int after = log.size();
                Thread.sleep(200);
                expectEqual(after, log.size(), "lines after stopNtrip");
            } finally {
                Ntirp_JNI.removeLogListener(log);
                TestSupport.casterStop(caster);
            }
        });
        check("stop/start cycles while corrections and log lines flow: none after a stop",
                () -> {
            byte[] source = capture("msm4_gps_glo_gal_qzs_bds_eph_22min.rtcm3");
            long caster = caster(source, 512, 1000);
            AtomicBoolean quiet = new AtomicBoolean();
            AtomicReference<String> late = new AtomicReference<>();
            AtomicInteger frames = new AtomicInteger();
            AtomicInteger lines = new AtomicInteger();
            Ntirp_JNI.RtcmListener rtcm = data -> {
                int count = frames.incrementAndGet();
                if (quiet.get()) late.compareAndSet(null, "a frame of " + data.length);
                if (count % 4 == 0) throw new IllegalStateException("listener fault");
            };
            Ntirp_JNI.LogListener logs = line -> {
                lines.incrementAndGet();
                if (quiet.get()) late.compareAndSet(null, line);
            };
            Ntirp_JNI.addRtcmListener(rtcm);
            Ntirp_JNI.addLogListener(logs);
            long slowest = 0;
            try {
                for (int cycle = 0; cycle < 12; cycle++) {
                    quiet.set(false);
                    int before = frames.get();
                    Ntirp_JNI.startLog(1);
                    start(caster, 1);
                    long end = System.currentTimeMillis() + 5000;
                    while (frames.get() < before + 3 && System.currentTimeMillis() < end) {
                        Thread.sleep(2);
                    }
                    long began = System.nanoTime();
                    Ntirp_JNI.stopNtrip();
                    slowest = Math.max(slowest, (System.nanoTime() - began) / 1_000_000);
                    quiet.set(true);
                    expect(frames.get() >= before + 3, "cycle " + cycle + ": no frames");
                }
                Thread.sleep(100);
            } finally {
                Ntirp_JNI.removeRtcmListener(rtcm);
                Ntirp_JNI.removeLogListener(logs);
                TestSupport.casterStop(caster);
            }
            expect(late.get() == null, "delivered after stopNtrip: " + late.get());
            System.out.println("  slowest stopNtrip of the cycles: " + slowest + " ms");
            expect(slowest < 2000, "slowest stopNtrip: " + slowest + " ms");
            expect(lines.get() > 0, "no log line delivered");
        });
    }
}
