package com.zorvane.map.ntrip.test;

import static com.zorvane.map.ntrip.test.Harness.check;
import static com.zorvane.map.ntrip.test.Harness.expect;
import static com.zorvane.map.ntrip.test.Harness.expectEqual;
import static com.zorvane.map.ntrip.test.Harness.repeat;

import com.zorvane.map.ntrip.NtripClient;
import com.zorvane.map.ntrip.NtripEvent;
import com.zorvane.map.ntrip.NtripException;
import com.zorvane.map.ntrip.NtripState;
import com.zorvane.map.ntrip.impl.Ntirp_JNI;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.Executor;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.Consumer;

/**
 * NtripClient in a real JVM (run with -Xcheck:jni) against the loopback caster: one group of
 * cases per run, named by the first argument, as Harness runs them. Each case closes
 * its clients, so the next finds the library stopped.
 */
public final class ClientTest {
    private ClientTest() {}

    static final String USER = "rover7";
    static final String PASSWD = "s3cret-pass";
    static final String GGA =
            "$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76";

    public static void main(String[] args) throws Exception {
        NtripClient.setUserConsent(true);
        Map<String, Harness.Case> groups = new HashMap<>();
        groups.put("refusals", ClientTest::refusals);
        groups.put("corrections", ClientTest::corrections);
        groups.put("slow", ClientTest::slow);
        groups.put("close", ClientTest::close);
        groups.put("events", ClientTest::events);
        groups.put("detach", ClientTest::detach);
        groups.put("throwing", ClientTest::throwing);
        groups.put("restart", ClientTest::restart);
        groups.put("consent", ClientTest::consent);
        groups.put("log", ClientTest::log);
        // Each case closes its clients; a case that withdrew the consent gives it back.
        Harness.main(args, groups, () -> NtripClient.setUserConsent(true));
    }

    interface Body {
        void run(NtripClient client) throws Exception;
    }

    /** Threads and JNI global references before a case, to be found again after it. */
    static final class Baseline {
        final Set<Thread> threads = new HashSet<>(Thread.getAllStackTraces().keySet());
        final int globals = ClientTestSupport.globalReferences();

        /** Waits (bounded) until no thread of the case is left and the references are back. */
        void expectRestored(String when) throws InterruptedException {
            long end = System.currentTimeMillis() + 10000;
            List<String> left;
            int globalsNow;
            while (true) {
                left = new ArrayList<>();
                for (Thread thread : Thread.getAllStackTraces().keySet()) {
                    ThreadGroup group = thread.getThreadGroup();
                    boolean system = group != null && "system".equals(group.getName());
                    if (!threads.contains(thread) && !system) left.add(thread.getName());
                }
                globalsNow = ClientTestSupport.globalReferences();
                if ((left.isEmpty() && globalsNow == globals)
                        || System.currentTimeMillis() > end) {
                    break;
                }
                Thread.sleep(5);
            }
            expect(left.isEmpty(), "threads left " + when + ": " + left);
            expect(globals >= 0, "JNI global references cannot be counted");
            expectEqual(globals, globalsNow, "JNI global references " + when);
        }
    }

    static NtripClient.Builder settings(int port) {
        return NtripClient.builder().host("127.0.0.1").port(port).mountPoint("RTCM3")
                .user(USER).password(PASSWD.toCharArray()).deviceId("dev-0001")
                .deviceType("android-test");
    }

    static long caster(byte[] source, int payload, int pauseUs, int fault) {
        long caster = ClientTestSupport.casterStart(source, payload, pauseUs, fault);
        expect(caster != 0, "the loopback caster did not start");
        return caster;
    }

    /** Bytes that stand for a capture: the byte-for-byte checks hold for any bytes. */
    static byte[] stream(int size, long seed) {
        byte[] bytes = new byte[size];
        new java.util.Random(seed).nextBytes(bytes);
        return bytes;
    }

    static void waitUntil(java.util.function.BooleanSupplier done, long limitMs, String what)
            throws InterruptedException {
        long end = System.currentTimeMillis() + limitMs;
        while (!done.getAsBoolean()) {
            expect(System.currentTimeMillis() < end, "no " + what + " within " + limitMs + " ms");
            Thread.sleep(2);
        }
    }

    // ---- refusals -------------------------------------------------------------------------

    static NtripException startRefused(NtripClient client) {
        try {
            client.start();
        } catch (NtripException e) {
            return e;
        }
        throw new AssertionError("start() was not refused");
    }

    static void refusals() throws Exception {
        // Nothing listens on loopback port 9: a started client stays logging in.
        final int noCaster = 9;
        Object[][] settings = {
            {"host", "missing", (Consumer<NtripClient.Builder>) b -> b.host(null)},
            {"host", "empty", (Consumer<NtripClient.Builder>) b -> b.host("")},
            {"host", "128 bytes", (Consumer<NtripClient.Builder>) b -> b.host(repeat("h", 128))},
            {"host", "with U+0000", (Consumer<NtripClient.Builder>) b -> b.host("a\u0000b")},
            {"port", "0", (Consumer<NtripClient.Builder>) b -> b.port(0)},
            {"port", "65536", (Consumer<NtripClient.Builder>) b -> b.port(65536)},
            {"mountPoint", "missing", (Consumer<NtripClient.Builder>) b -> b.mountPoint(null)},
            {"mountPoint", "16 two-byte chars: 32 bytes",
                (Consumer<NtripClient.Builder>) b -> b.mountPoint(repeat("\u00e9", 16))},
            {"user", "empty", (Consumer<NtripClient.Builder>) b -> b.user("")},
            {"password", "missing", (Consumer<NtripClient.Builder>) b -> b.password(null)},
            {"password", "empty", (Consumer<NtripClient.Builder>) b -> b.password(new char[0])},
            {"password", "32 bytes",
                (Consumer<NtripClient.Builder>) b -> b.password(repeat("p", 32).toCharArray())},
            {"password", "a lone surrogate",
                (Consumer<NtripClient.Builder>) b -> b.password(new char[] {'a', '\ud800'})},
            {"deviceId", "missing", (Consumer<NtripClient.Builder>) b -> b.deviceId(null)},
            {"deviceType", "128 bytes",
                (Consumer<NtripClient.Builder>) b -> b.deviceType(repeat("t", 128))},
            {"cipherKey", "15 bytes",
                (Consumer<NtripClient.Builder>) b -> b.cipherKey(new byte[15])},
        };
        for (Object[] row : settings) {
            @SuppressWarnings("unchecked")
            Consumer<NtripClient.Builder> change = (Consumer<NtripClient.Builder>) row[2];
            check("start refuses " + row[0] + " " + row[1] + ", naming it", () -> {
                NtripClient.Builder builder = settings(noCaster);
                change.accept(builder);
                try (NtripClient client = builder.build()) {
                    NtripException e = startRefused(client);
                    expectEqual(NtripException.Reason.SETTING_REFUSED, e.getReason(), "reason");
                    expectEqual(row[0], e.getSetting(), "setting (" + e.getMessage() + ")");
                    expectEqual(NtripState.IDLE, client.getState(), "state");
                }
                expectEqual(0, Ntirp_JNI.getNtripConnectState(), "the library's client runs");
            });
        }
        check("the limits themselves are taken: 127-byte host part, 31-byte fields", () -> {
            char[] password = repeat("\u00e9", 15).toCharArray();  // 30 bytes
            try (NtripClient client = settings(noCaster).mountPoint(repeat("m", 31))
                    .user(repeat("u", 31)).password(password).deviceId(repeat("d", 127))
                    // 93 bytes: with every other field at its limit, the request is the
                    // longest the login sends (511 bytes); a longer one is refused.
                    .deviceType(repeat("t", 93)).build()) {
                client.start();
                expect(client.getState() != NtripState.IDLE, "not running");
                expectEqual(repeat("\u0000", 15), new String(password),
                        "the password once the library has it");
            }
        });
        check("without consent: NO_CONSENT; the password is kept for a later start", () -> {
            char[] password = PASSWD.toCharArray();
            try (NtripClient client = settings(noCaster).password(password).build()) {
                NtripClient.setUserConsent(false);
                expectEqual(NtripException.Reason.NO_CONSENT, startRefused(client).getReason(),
                        "reason");
                expectEqual(PASSWD, new String(password), "the password after the refusal");
                NtripClient.setUserConsent(true);
                client.start();
                expect(client.getState() != NtripState.IDLE, "not running after consent");
            }
        });
        check("one client at a time: this one, another one, one of Ntirp_JNI", () -> {
            NtripClient first = settings(noCaster).build();
            try (NtripClient second = settings(noCaster).build()) {
                first.start();
                expectEqual(NtripException.Reason.ALREADY_RUNNING, startRefused(first).getReason(),
                        "a second start of the same client");
                NtripException e = startRefused(second);
                expectEqual(NtripException.Reason.ALREADY_RUNNING, e.getReason(),
                        "another client (" + e.getMessage() + ")");
                first.close();
                second.start();  // the first one's close lets it run
                expect(second.getState() != NtripState.IDLE, "the second client does not run");
            } finally {
                first.close();
            }
            Ntirp_JNI.startNtrip("127.0.0.1", noCaster, 1, "M", "u", "p", "d", "t");
            try (NtripClient client = settings(noCaster).build()) {
                expectEqual(NtripException.Reason.ALREADY_RUNNING,
                        startRefused(client).getReason(), "while Ntirp_JNI's client runs");
            } finally {
                Ntirp_JNI.stopNtrip();
            }
        });
        check("a closed client does not start again", () -> {
            NtripClient client = settings(noCaster).build();
            client.close();
            try {
                client.start();
                throw new AssertionError("started after close()");
            } catch (IllegalStateException expected) {
                // as documented
            }
        });
        check("withdrawn consent closes the running client", () -> {
            NtripClient client = settings(noCaster).build();
            client.start();
            NtripClient.setUserConsent(false);
            expect(client.isClosed(), "the client is not closed");
            expectEqual(-1, Ntirp_JNI.getNtripConnectState(), "consent");
            NtripClient.setUserConsent(true);
            expectEqual(0, Ntirp_JNI.getNtripConnectState(), "the library's client runs");
        });
        String[][] sentences = {
            {"without its $", GGA.substring(1)},
            {"another sentence",
                "$GPRMC,092750.000,A,5321.6802,N,00630.3372,W,0.02,31.66,280511,,,A*43"},
            {"empty", ""},
            {"a talker of three letters", "$GPXGGA,1"},
            {"a bare $GPGGA", "$GPGGA"},
            {"a line end inside", "$GPGGA,1\r\n$GPGGA,2"},
            {"a char beyond ASCII", "$GPGGA,\u00e9"},
            {"510 chars", "$GPGGA," + repeat("9", 503)},
        };
        for (String[] sentence : sentences) {
            check("sendPosition refuses " + sentence[0], () -> {
                try (NtripClient client = settings(noCaster).build()) {
                    client.start();
                    try {
                        client.sendPosition(sentence[1]);
                        throw new AssertionError("taken");
                    } catch (IllegalArgumentException expected) {
                        System.out.println("  " + expected.getMessage().replace("\r\n", "\\r\\n"));
                    }
                }
            });
        }
        check("sendPosition before start and after close: IllegalStateException", () -> {
            NtripClient client = settings(noCaster).build();
            for (int round = 0; round < 2; round++) {
                try {
                    client.sendPosition(GGA);
                    throw new AssertionError("taken in round " + round);
                } catch (IllegalStateException expected) {
                    // as documented
                }
                client.close();
            }
        });
    }

    // ---- corrections ----------------------------------------------------------------------

    /** Every delivered frame, with the name of the thread it arrived on. */
    static final class Frames implements NtripClient.CorrectionListener {
        final List<byte[]> frames = new ArrayList<>();
        final List<String> threads = new ArrayList<>();

        @Override
        public synchronized void onCorrection(byte[] data) {
            frames.add(data.clone());
            threads.add(Thread.currentThread().getName());
        }

        synchronized int size() {
            return frames.size();
        }
    }

    static void corrections() throws Exception {
        // {name, executor (null: the client's own), the thread name expected}
        ExecutorService app = Executors.newSingleThreadExecutor(r -> new Thread(r, "app-executor"));
        app.submit(() -> { }).get();  // its thread exists before the cases count threads
        Object[][] executors = {
            {"the client's own thread", null, NtripClient.DELIVERY_THREAD_NAME},
            {"the app's executor", app, "app-executor"},
        };
        for (Object[] row : executors) {
            check("corrections byte for byte on " + row[0], () -> {
                Baseline baseline = new Baseline();
                byte[] source = stream(256 * 1024, 20241118L);
                long caster = caster(source, 1024, 0, ClientTestSupport.NONE);
                Frames frames = new Frames();
                try (NtripClient client = settings(TestSupport.casterPort(caster))
                        .executor((Executor) row[1]).build()) {
                    client.addCorrectionListener(frames);
                    client.start();
                    client.sendPosition(GGA);
                    byte[][] expected = TestSupport.casterDeliveries(caster, 0, 30000);
                    expect(expected != null, "the caster did not write its frames");
                    waitUntil(() -> frames.size() >= expected.length, 30000, "whole stream");
                    synchronized (frames) {
                        expectEqual(expected.length, frames.size(), "frames");
                        for (int i = 0; i < expected.length; i++) {
                            expect(Arrays.equals(expected[i], frames.frames.get(i)),
                                    "frame " + i + " differs");
                            expectEqual(row[2], frames.threads.get(i), "thread of frame " + i);
                        }
                    }
                } finally {
                    TestSupport.casterStop(caster);
                }
                baseline.expectRestored("after close()");
            });
        }
        app.shutdown();
        check("the builder's cipher key is the one the login uses", () -> {
            long caster = caster(null, 512, 0, ClientTestSupport.NONE);
            // {key, the event that answers the login}
            Object[][] keys = {
                {"another-key-0016".getBytes(StandardCharsets.US_ASCII), "LOGIN_REFUSED"},
                {"jvm-test-key-16!".getBytes(StandardCharsets.US_ASCII), "CONNECTED"},
            };
            try {
                for (Object[] key : keys) {
                    List<String> seen = new ArrayList<>();
                    try (NtripClient client = settings(TestSupport.casterPort(caster))
                            .cipherKey((byte[]) key[0]).build()) {
                        client.addEventListener(event -> {
                            synchronized (seen) {
                                seen.add(event.getKind().name());
                            }
                        });
                        client.start();
                        waitUntil(() -> {
                            synchronized (seen) {
                                return seen.contains("LOGIN_REFUSED") || seen.contains("CONNECTED");
                            }
                        }, 30000, "answer to the login among " + seen);
                        synchronized (seen) {
                            expect(seen.contains(key[1]), "with key " + new String((byte[]) key[0],
                                    StandardCharsets.US_ASCII) + ": " + seen);
                        }
                    }
                }
            } finally {
                TestSupport.casterStop(caster);
            }
        });
        // A sentence is sent with one CR LF, whether the app gave it or not.
        String[][] positions = {{"without CR LF", GGA}, {"with CR LF", GGA + "\r\n"},
            {"with a lone LF", GGA + "\n"}};
        for (String[] position : positions) {
            check("a position " + position[0] + " reaches the caster with one CR LF", () -> {
                long caster = caster(null, 512, 0, ClientTestSupport.NONE);
                try (NtripClient client = settings(TestSupport.casterPort(caster))
                        .broadcastInterval(1).build()) {
                    client.start();
                    client.sendPosition(position[1]);
                    byte[] reports = ClientTestSupport.casterReports(caster, 0, 1, 15000);
                    String text = new String(reports, StandardCharsets.US_ASCII);
                    int count = text.length() / (GGA.length() + 2);
                    expect(count >= 1 && text.equals(repeat(GGA + "\r\n", count)),
                            "reports: \"" + text.replace("\r", "\\r").replace("\n", "\\n") + "\"");
                } finally {
                    TestSupport.casterStop(caster);
                }
            });
        }
    }

    // ---- a slow listener ------------------------------------------------------------------

    static void slow() throws Exception {
        check("a blocked listener: the worker keeps receiving, drops are counted", () -> {
            // Far more than the socket buffers hold while nobody reads: the caster writes it
            // all only if the worker keeps receiving.
            byte[] source = stream(24 * 1024 * 1024, 7L);
            final int capacity = 8;
            long caster = caster(source, 8192, 0, ClientTestSupport.NONE);
            CountDownLatch release = new CountDownLatch(1);
            AtomicLong delivered = new AtomicLong();
            AtomicLong dropped = new AtomicLong();
            List<NtripEvent> dropEvents = new ArrayList<>();
            try (NtripClient client = settings(TestSupport.casterPort(caster))
                    .queueCapacity(capacity).build()) {
                client.addCorrectionListener(data -> {
                    delivered.incrementAndGet();
                    try {
                        release.await();
                    } catch (InterruptedException e) {
                        Thread.currentThread().interrupt();
                    }
                });
                client.addEventListener(event -> {
                    if (event.getKind() != NtripEvent.Kind.DELIVERIES_DROPPED) return;
                    synchronized (dropEvents) {
                        dropEvents.add(event);
                    }
                    dropped.addAndGet(event.getDropped());
                });
                client.start();
                client.sendPosition(GGA);
                byte[][] expected = TestSupport.casterDeliveries(caster, 0, 60000);
                expect(expected != null, "the caster could not write its stream while the "
                        + "listener was blocked (" + delivered.get() + " delivered)");
                expectEqual(source.length / 8192, expected.length,
                        "frames the caster wrote whole while the listener was blocked");
                expectEqual(1L, delivered.get(), "deliveries while blocked");
                release.countDown();
                waitUntil(() -> delivered.get() + dropped.get() >= expected.length, 30000,
                        "account of every frame");
                Thread.sleep(100);
                expectEqual((long) expected.length, delivered.get() + dropped.get(),
                        "delivered + dropped");
                System.out.println("  " + expected.length + " frames: " + delivered.get()
                        + " delivered, " + dropped.get() + " dropped in " + dropEvents.size()
                        + " event(s)");
                expect(delivered.get() >= capacity + 1, "delivered " + delivered.get());
                expect(dropped.get() > expected.length / 2, "dropped " + dropped.get());
            } finally {
                release.countDown();
                TestSupport.casterStop(caster);
            }
        });
    }

    // ---- close ----------------------------------------------------------------------------

    static void close() throws Exception {
        Executor callingThread = Runnable::run;  // listeners on the library's worker
        // {name, executor, who closes: "listener", "event listener", "other thread"}
        Object[][] cases = {
            {"from a correction listener on the client's thread", null, "listener"},
            {"from a correction listener on the library's worker", callingThread, "listener"},
            {"from an event listener", null, "event listener"},
            {"from another thread while frames flow", null, "other thread"},
            {"from another thread, the app's executor", callingThread, "other thread"},
        };
        for (Object[] row : cases) {
            check("close() " + row[0] + ": prompt, nothing after it, nothing left", () -> {
                Baseline baseline = new Baseline();
                byte[] source = stream(4 * 1024 * 1024, 3L);
                long caster = caster(source, 1024, 200, ClientTestSupport.NONE);
                AtomicLong afterClose = new AtomicLong();
                AtomicLong closeNanos = new AtomicLong(-1);
                AtomicReference<Throwable> thrown = new AtomicReference<>();
                CountDownLatch closed = new CountDownLatch(1);
                NtripClient client = settings(TestSupport.casterPort(caster))
                        .executor((Executor) row[1]).build();
                Runnable closeHere = () -> {
                    long began = System.nanoTime();
                    try {
                        client.close();
                        client.close();  // a second time changes nothing
                    } catch (Throwable t) {
                        thrown.set(t);
                    }
                    closeNanos.set(System.nanoTime() - began);
                    closed.countDown();
                };
                AtomicLong frames = new AtomicLong();
                client.addCorrectionListener(data -> {
                    if (closed.getCount() == 0) afterClose.incrementAndGet();
                    if (frames.incrementAndGet() == 20 && "listener".equals(row[2])) {
                        closeHere.run();
                    }
                });
                client.addEventListener(event -> {
                    if (closed.getCount() == 0) afterClose.incrementAndGet();
                    if (event.getKind() == NtripEvent.Kind.FIRST_CORRECTION
                            && "event listener".equals(row[2])) {
                        closeHere.run();
                    }
                });
                try {
                    try {
                        client.start();
                        client.sendPosition(GGA);
                    } catch (IllegalStateException e) {
                        // A listener may close the client before start() or the first
                        // position returns (the caster streams at once): the close below
                        // must then have happened, and everything after it holds the same.
                        if ("other thread".equals(row[2])) throw e;
                        System.out.println("  closed by the listener before: " + e.getMessage());
                    }
                    if ("other thread".equals(row[2])) {
                        waitUntil(() -> frames.get() >= 20, 30000, "20 frames");
                        Thread closer = new Thread(closeHere, "test-closer");
                        closer.start();
                        closer.join();
                    }
                    expect(closed.await(30, TimeUnit.SECONDS), "close() was not called");
                    expect(thrown.get() == null, "close() threw " + thrown.get());
                    long tookMs = closeNanos.get() / 1_000_000;
                    System.out.println("  close() took " + tookMs + " ms");
                    expect(tookMs < 2000, "close() took " + tookMs + " ms");
                    expect(client.isClosed(), "not closed");
                    baseline.expectRestored("after close()");
                    expectEqual(0L, afterClose.get(), "listener calls after close()");
                    expectEqual(0, Ntirp_JNI.getNtripConnectState(), "the library's client");
                } finally {
                    client.close();
                    TestSupport.casterStop(caster);
                }
            });
        }
        check("close() from two threads at once: each returns with the client stopped", () -> {
            Baseline baseline = new Baseline();
            for (int round = 0; round < 50; round++) {
                NtripClient client = settings(9).build();
                client.start();
                CountDownLatch go = new CountDownLatch(1);
                Thread[] closers = new Thread[2];
                int[] stateAfter = new int[closers.length];
                for (int i = 0; i < closers.length; i++) {
                    final int which = i;
                    closers[i] = new Thread(() -> {
                        try {
                            go.await();
                        } catch (InterruptedException e) {
                            return;
                        }
                        client.close();
                        stateAfter[which] = Ntirp_JNI.getNtripConnectState();
                    });
                    closers[i].start();
                }
                go.countDown();
                for (Thread closer : closers) closer.join();
                expectEqual("[0, 0]", Arrays.toString(stateAfter),
                        "round " + round + ": the library's state as each close() returned");
                try (NtripClient next = settings(9).build()) {
                    next.start();  // at once
                }
            }
            baseline.expectRestored("after the closes");
        });
    }

    // ---- events ---------------------------------------------------------------------------

    /** An event as the table writes it: the kind, with the state or the loss it names. */
    static String token(NtripEvent event) {
        switch (event.getKind()) {
            case STATE_CHANGED: return "STATE_CHANGED:" + event.getState();
            case LINK_LOST: return "LINK_LOST:" + event.getLoss();
            case LOGIN_REFUSED: return "LOGIN_REFUSED:" + event.getReason();
            default: return event.getKind().name();
        }
    }

    /**
     * The events without a REPORT_FAILED right after the first CONNECTED: the position is
     * handed in after the start, so on a loaded machine the worker's first report may come
     * before it, fail for want of a sentence and be made again a second later.
     */
    static List<String> withoutReportBeforeTheSentence(List<String> events) {
        List<String> out = new ArrayList<>(events);
        int connected = out.indexOf("CONNECTED");
        if (connected >= 0 && connected + 1 < out.size()
                && out.get(connected + 1).equals("REPORT_FAILED")) {
            out.remove(connected + 1);
        }
        return out;
    }

    static void events() throws Exception {
        final String[] login = {"STATE_CHANGED:CONNECTED", "STATE_CHANGED:AUTHENTICATED",
            "CONNECTED", "STATE_CHANGED:STREAMING", "FIRST_CORRECTION"};
        final String[] lost = {"STATE_CHANGED:INIT"};
        // {fault, the caster's fault (-1: nothing listens), the first events, in order; a lost
        // link's events end with its loss, whatever the worker does next}
        Object[][] table = {
            {"a stream", ClientTestSupport.NONE, login},
            {"nothing listens", -1, new String[] {"CONNECT_FAILED", "RETRY_WAIT"}},
            {"the caster refuses the user", ClientTestSupport.REFUSED,
                new String[] {"STATE_CHANGED:CONNECTED", "LOGIN_REFUSED:HTTP/1.1 401 Unauthorized",
                    "STATE_CHANGED:INIT", "RETRY_WAIT"}},
            {"the caster closes after the stream", ClientTestSupport.CLOSE_AFTER_STREAM,
                concat(login, lost, new String[] {"LINK_LOST:CLOSED"})},
            {"the caster resets the connection", ClientTestSupport.RESET,
                concat(login, lost, new String[] {"LINK_LOST:RESET"})},
            {"the caster falls silent", ClientTestSupport.SILENT,
                concat(login, lost, new String[] {"LINK_LOST:SILENCE"})},
        };
        for (Object[] row : table) {
            check("events in order: " + row[0], () -> {
                int fault = (Integer) row[1];
                String[] expected = (String[]) row[2];
                long caster = fault < 0 ? 0 : caster(stream(512 * 1024, 11L), 1024, 0, fault);
                List<String> seen = new ArrayList<>();
                List<String> threads = new ArrayList<>();
                List<NtripState> states = new ArrayList<>();
                int port = fault < 0 ? 9 : TestSupport.casterPort(caster);
                try (NtripClient client = settings(port).build()) {
                    client.addEventListener(event -> {
                        synchronized (seen) {
                            seen.add(token(event));
                            threads.add(Thread.currentThread().getName());
                        }
                    });
                    client.addStateListener(state -> {
                        synchronized (states) {
                            states.add(state);
                        }
                    });
                    client.start();
                    client.sendPosition(GGA);
                    waitUntil(() -> {
                        synchronized (seen) {
                            return withoutReportBeforeTheSentence(seen).size() >= expected.length;
                        }
                    }, 30000, expected.length + " events");
                    synchronized (seen) {
                        expectEqual(Arrays.asList(expected),
                                withoutReportBeforeTheSentence(seen).subList(0, expected.length),
                                "events");
                        for (String thread : threads) {
                            expectEqual(NtripClient.DELIVERY_THREAD_NAME, thread, "thread");
                        }
                    }
                    List<NtripState> moves = new ArrayList<>();
                    for (String event : expected) {
                        if (event.startsWith("STATE_CHANGED:")) {
                            moves.add(NtripState.valueOf(event.substring(14)));
                        }
                    }
                    // The listeners go on adding while this reads: both lists are copied
                    // under their own locks.
                    List<String> seenNow;
                    synchronized (seen) {
                        seenNow = new ArrayList<>(seen);
                    }
                    synchronized (states) {
                        expect(states.size() >= moves.size()
                                && states.subList(0, moves.size()).equals(moves),
                                "states " + states + ", events " + seenNow);
                    }
                } finally {
                    if (caster != 0) TestSupport.casterStop(caster);
                }
            });
        }
    }

    // ---- log lines ---------------------------------------------------------------------------

    /** Every line a log listener received, with the thread it ran on. */
    static final class Lines implements NtripClient.LogListener {
        final List<String> lines = new ArrayList<>();
        final List<String> threads = new ArrayList<>();

        @Override
        public synchronized void onLog(String line) {
            lines.add(line);
            threads.add(Thread.currentThread().getName());
        }

        synchronized List<String> copy() {
            return new ArrayList<>(lines);
        }

        synchronized boolean any(java.util.function.Predicate<String> match) {
            for (String line : lines) {
                if (match.test(line)) return true;
            }
            return false;
        }

        synchronized void expectNoLineEnds() {
            for (String line : lines) {
                expect(line.indexOf('\r') < 0 && line.indexOf('\n') < 0,
                        "a line with a line end: \"" + Harness.show(line) + "\"");
            }
        }
    }

    static void log() throws Exception {
        check("LOG_INFO: the library's lines in its order on the client's thread, none after "
                + "close()", () -> {
            long caster = caster(stream(64 * 1024, 31L), 1024, 2000, ClientTestSupport.NONE);
            Lines log = new Lines();
            AtomicLong frames = new AtomicLong();
            try {
                NtripClient client = settings(TestSupport.casterPort(caster))
                        .logLevel(NtripClient.LOG_INFO).build();
                client.addLogListener(log);
                client.addCorrectionListener(data -> frames.incrementAndGet());
                client.start();
                client.sendPosition(GGA);
                waitUntil(() -> frames.get() >= 3, 15000, "3 frames");
                waitUntil(() -> log.any(line -> line.startsWith("761 [NTRIP] ")), 5000,
                        "a frame's line");
                bounded("close()", 10000, client::close);
                int atClose = log.copy().size();
                // The start's lines, on the starting thread, in their order.
                String[] inOrder = {"439 [NTRIP] zr_ntrip init success",
                    "529 [NTRIP] zr_base_rtcm_ntrip_start",
                    "531 [NTRIP] zr_base_rtcm_ntrip_start succ!",
                    "42 [INTERFACE] zr_ntrip_start success"};
                List<String> lines = log.copy();
                // The worker's, and the position's with its CR LF escaped.
                for (String line : new String[] {"282 [NTRIP] ntrip_client_controller start!",
                    "60 [INTERFACE] zr_ntrip_send_nmea, " + GGA + "\\r\\n"}) {
                    expect(lines.contains(line), "no \"" + Harness.show(line) + "\" among "
                            + Harness.show(lines));
                }
                int at = -1;
                for (String line : inOrder) {
                    int next = lines.indexOf(line);
                    expect(next > at, "\"" + Harness.show(line) + "\" at " + next
                            + ", after " + at + " among " + Harness.show(lines));
                    at = next;
                }
                synchronized (log) {
                    for (String thread : log.threads) {
                        expectEqual(NtripClient.DELIVERY_THREAD_NAME, thread, "thread");
                    }
                }
                log.expectNoLineEnds();
                Thread.sleep(300);
                expectEqual(atClose, log.copy().size(), "lines after close()");
            } finally {
                TestSupport.casterStop(caster);
            }
        });
        check("LOG_ERROR, the default: errors only (nothing listens)", () -> {
            Lines log = new Lines();
            try (NtripClient client = settings(9).build()) {
                client.addLogListener(log);
                client.start();
                waitUntil(() -> log.any(line -> line.contains("zr_gnss_ntrip_ready fail")),
                        5000, "the failed login's line");
            }
            expect(!log.any(line -> line.startsWith("42 [INTERFACE]")
                    || line.startsWith("439 [NTRIP]")), "information lines: " + log.copy());
        });
        check("a log listener added while the client runs; a caster's refusal in lines "
                + "without line ends", () -> {
            long caster = caster(null, 512, 0, ClientTestSupport.REFUSED);
            Lines log = new Lines();
            try (NtripClient client = settings(TestSupport.casterPort(caster))
                    .executor(Runnable::run).logLevel(NtripClient.LOG_INFO).build()) {
                client.start();
                client.addLogListener(log);
                client.sendPosition(GGA);
                expect(log.any(line -> line.startsWith("60 [INTERFACE] zr_ntrip_send_nmea")),
                        "the position's line, on this thread: " + log.copy());
                waitUntil(() -> log.any(line -> line.contains("401 Unauthorized")), 10000,
                        "the refusal's line");
            } finally {
                TestSupport.casterStop(caster);
            }
            log.expectNoLineEnds();
        });
    }

    // ---- consent from several threads ------------------------------------------------------

    static void consent() throws Exception {
        Executor callingThread = Runnable::run;
        Object[][] executors = {{"the client's thread", null}, {"the worker", callingThread}};
        for (Object[] executor : executors) {
            check("setUserConsent(false) in a listener on " + executor[0] + ", then (true) on "
                    + "another thread: the last call decides, 5 rounds", () -> {
                for (int round = 0; round < 5; round++) {
                    long caster = caster(stream(256 * 1024, 23L), 1024, 2000,
                            ClientTestSupport.NONE);
                    CountDownLatch withdrawn = new CountDownLatch(1);
                    AtomicLong frames = new AtomicLong();
                    try {
                        NtripClient client = settings(TestSupport.casterPort(caster))
                                .executor((Executor) executor[1]).build();
                        client.addCorrectionListener(data -> {
                            if (frames.incrementAndGet() == 3) {
                                NtripClient.setUserConsent(false);
                                withdrawn.countDown();
                                // The consent is given again on another thread while this
                                // listener still runs.
                                try {
                                    Thread.sleep(200);
                                } catch (InterruptedException e) {
                                    Thread.currentThread().interrupt();
                                }
                            }
                        });
                        client.start();
                        client.sendPosition(GGA);
                        expect(withdrawn.await(15, TimeUnit.SECONDS), "round " + round
                                + ": no withdrawal");
                        Thread giver = new Thread(() -> NtripClient.setUserConsent(true));
                        giver.start();
                        giver.join();
                        bounded("close()", 10000, client::close);
                        expectEqual(0, Ntirp_JNI.getNtripConnectState(),
                                "round " + round + ": the state with consent given again");
                        bounded("a start after the consent", 10000, () -> {
                            try (NtripClient next = settings(9).build()) {
                                next.start();
                            }
                        });
                    } finally {
                        NtripClient.setUserConsent(true);
                        TestSupport.casterStop(caster);
                    }
                }
            });
        }
        check("start() on one thread while another withdraws consent: no worker runs on, "
                + "300 rounds", () -> {
            int started = 0;
            for (int round = 0; round < 300; round++) {
                NtripClient.setUserConsent(true);
                NtripClient client = settings(9).build();
                CountDownLatch go = new CountDownLatch(1);
                AtomicReference<Throwable> startThrew = new AtomicReference<>();
                Thread starter = new Thread(() -> {
                    try {
                        go.await();
                        client.start();
                    } catch (Throwable t) {
                        startThrew.set(t);
                    }
                });
                Thread withdrawer = new Thread(() -> {
                    try {
                        go.await();
                    } catch (InterruptedException e) {
                        return;
                    }
                    NtripClient.setUserConsent(false);
                });
                starter.start();
                withdrawer.start();
                go.countDown();
                starter.join(10000);
                withdrawer.join(10000);
                expect(!starter.isAlive() && !withdrawer.isAlive(),
                        "round " + round + ": start() or the withdrawal did not return");
                Throwable t = startThrew.get();
                if (t == null) started++;
                expect(t == null || t instanceof NtripException
                        || t instanceof IllegalStateException, "round " + round + ": " + t);
                expect(!ClientTestSupport.libraryRunning(), "round " + round + ": a worker "
                        + "runs with the consent withdrawn (start threw " + t + ", closed "
                        + client.isClosed() + ")");
                expect(t != null || client.isClosed(), "round " + round
                        + ": the client started and was not closed by the withdrawal");
                client.close();
            }
            System.out.println("  " + started + " of 300 starts returned before the withdrawal");
        });
        check("Ntirp_JNI.setUserAgreePrivacy(0) while an NtripClient runs, then close(): "
                + "nothing reaches the caster after close() returns", () -> {
            long caster = caster(stream(256 * 1024, 29L), 1024, 2000, ClientTestSupport.NONE);
            try {
                NtripClient client = settings(TestSupport.casterPort(caster)).build();
                client.start();
                client.sendPosition(GGA);
                waitUntil(() -> ConsentTest.casterReportsSince(caster, 0) >= 2, 10000,
                        "2 reports");
                Ntirp_JNI.setUserAgreePrivacy(0);
                bounded("close()", 10000, client::close);
                long closedAt = ConsentTest.casterNow();
                expect(client.isClosed(), "not closed");
                expect(!ClientTestSupport.libraryRunning(), "the worker runs after close()");
                Thread.sleep(2500);  // a running client reports once a second
                expectEqual(0, ConsentTest.casterReportsSince(caster, closedAt),
                        "reports after close() returned");
                expectEqual(0, ConsentTest.casterLoginsSince(caster, closedAt),
                        "logins after close() returned");
            } finally {
                Ntirp_JNI.setUserAgreePrivacy(1);
                TestSupport.casterStop(caster);
            }
        });
    }

    // ---- close and a new start from a listener --------------------------------------------

    /**
     * Runs body on a thread of its own; when it has not returned within limitMs the case
     * fails and the program ends (a client hung in the library would stall every later case).
     */
    static void bounded(String what, long limitMs, Harness.Case body) throws Exception {
        AtomicReference<Throwable> thrown = new AtomicReference<>();
        Thread runner = new Thread(() -> {
            try {
                body.run();
            } catch (Throwable t) {
                thrown.set(t);
            }
        }, "test-bounded");
        runner.setDaemon(true);
        runner.start();
        runner.join(limitMs);
        if (runner.isAlive()) {
            System.out.println("FAIL " + what + " did not return within " + limitMs + " ms");
            for (Map.Entry<Thread, StackTraceElement[]> t : Thread.getAllStackTraces().entrySet()) {
                System.out.println("  thread " + t.getKey().getName());
                for (StackTraceElement e : t.getValue()) System.out.println("    at " + e);
            }
            System.exit(1);
        }
        if (thrown.get() instanceof Exception) throw (Exception) thrown.get();
        if (thrown.get() != null) throw new AssertionError(what, thrown.get());
    }

    static void restart() throws Exception {
        // {executor's name, a maker of the executor (null: the client's own thread)}
        Object[][] executors = {
            {"the client's thread", null},
            {"the worker (Runnable::run)", (java.util.function.Supplier<Executor>) () ->
                Runnable::run},
            {"an app executor", (java.util.function.Supplier<Executor>) () ->
                Executors.newSingleThreadExecutor(r -> {
                    Thread thread = new Thread(r, "test-app-executor");
                    thread.setDaemon(true);
                    return thread;
                })},
        };
        String[] triggers = {"the fifth correction", "LOGIN_REFUSED"};
        for (Object[] executor : executors) {
            @SuppressWarnings("unchecked")
            java.util.function.Supplier<Executor> maker =
                    (java.util.function.Supplier<Executor>) executor[1];
            for (String trigger : triggers) {
                check("close() then start() of a new client from a listener, at " + trigger
                        + ", listeners on " + executor[0] + ": the new client streams",
                        () -> restartFromListener(trigger, maker));
            }
        }
    }

    static void restartFromListener(String trigger, java.util.function.Supplier<Executor> maker)
            throws Exception {
        Executor executor = maker == null ? null : maker.get();
        Baseline baseline = new Baseline();
        boolean refused = trigger.equals("LOGIN_REFUSED");
        long first = refused ? caster(null, 512, 0, ClientTestSupport.REFUSED)
                : caster(stream(256 * 1024, 17L), 1024, 2000, ClientTestSupport.NONE);
        long second = caster(stream(256 * 1024, 19L), 1024, 2000, ClientTestSupport.NONE);
        AtomicReference<NtripClient> next = new AtomicReference<>();
        AtomicReference<Throwable> thrown = new AtomicReference<>();
        AtomicLong nextFrames = new AtomicLong();
        AtomicLong frames = new AtomicLong();
        java.util.concurrent.atomic.AtomicBoolean fired =
                new java.util.concurrent.atomic.AtomicBoolean();
        CountDownLatch handled = new CountDownLatch(1);
        List<Throwable> failures = new ArrayList<>();
        NtripClient client = settings(TestSupport.casterPort(first)).executor(executor).build();
        Runnable restartHere = () -> {
            if (!fired.compareAndSet(false, true)) return;
            try {
                client.close();
                NtripClient newer = settings(TestSupport.casterPort(second)).executor(executor)
                        .failureListener(t -> {
                            synchronized (failures) {
                                failures.add(t);
                            }
                        }).build();
                newer.addCorrectionListener(data -> nextFrames.incrementAndGet());
                next.set(newer);
                newer.start();
                newer.sendPosition(GGA);
            } catch (Throwable t) {
                thrown.set(t);
            } finally {
                handled.countDown();
            }
        };
        client.addCorrectionListener(data -> {
            if (frames.incrementAndGet() == 5 && !refused) restartHere.run();
        });
        client.addEventListener(event -> {
            if (refused && event.getKind() == NtripEvent.Kind.LOGIN_REFUSED) restartHere.run();
        });
        try {
            client.start();
            client.sendPosition(GGA);
            expect(handled.await(30, TimeUnit.SECONDS), "the listener was not called");
            expect(thrown.get() == null, "close() and start() in the listener threw "
                    + thrown.get());
            expect(client.isClosed(), "the first client is not closed");
            waitUntil(() -> nextFrames.get() >= 3, 15000, "3 frames to the new client");
            synchronized (failures) {
                expectEqual("[]", failures.toString(), "failures of the new client");
            }
            bounded("close() of the new client", 10000, () -> next.get().close());
            // Nothing is left waiting: the next start on this thread goes ahead at once.
            bounded("a later start()", 10000, () -> {
                try (NtripClient later = settings(9).build()) {
                    later.start();
                }
            });
        } finally {
            bounded("close() of the first client", 10000, client::close);
            if (next.get() != null) bounded("close() of the new client", 10000, next.get()::close);
            TestSupport.casterStop(first);
            TestSupport.casterStop(second);
            if (executor instanceof ExecutorService) ((ExecutorService) executor).shutdownNow();
        }
        if (executor instanceof ExecutorService) {
            expect(((ExecutorService) executor).awaitTermination(10, TimeUnit.SECONDS),
                    "the app's executor did not end");
        }
        baseline.expectRestored("after both clients closed");
    }

    // ---- listeners that throw -------------------------------------------------------------

    static void throwing() throws Exception {
        List<Throwable> uncaught = new ArrayList<>();
        Thread.setDefaultUncaughtExceptionHandler((thread, t) -> {
            synchronized (uncaught) {
                uncaught.add(t);
            }
        });
        Executor callingThread = Runnable::run;
        // {executor's name, executor}
        Object[][] executors = {{"the client's thread", null}, {"the worker", callingThread}};
        for (Object[] executor : executors) {
            for (Object[] fault : ListenerTest.FAULTS) {
                check("listeners throwing " + fault[0] + " on " + executor[0]
                        + ": the others get every delivery, the failure listener every failure",
                        () -> throwingListeners((Executor) executor[1],
                                (ListenerTest.Fault) fault[1], uncaught));
            }
        }
    }

    static void throwingListeners(Executor executor, ListenerTest.Fault fault,
            List<Throwable> uncaught) throws Exception {
        final int frameCount = 30;
        long caster = caster(stream(frameCount * 512, 13L), 512, 2000, ClientTestSupport.NONE);
        AtomicLong thrown = new AtomicLong();
        List<Throwable> failures = new ArrayList<>();
        List<byte[]> frames = new ArrayList<>();
        List<String> events = new ArrayList<>();
        List<NtripState> states = new ArrayList<>();
        Class<?> kind = fault.make().getClass();
        synchronized (uncaught) {
            uncaught.clear();
        }
        try (NtripClient client = settings(TestSupport.casterPort(caster)).executor(executor)
                .failureListener(t -> {
                    synchronized (failures) {
                        failures.add(t);
                    }
                }).build()) {
            // Each throwing listener is added before the counting one of its kind.
            client.addCorrectionListener(data -> {
                thrown.incrementAndGet();
                ListenerTest.<RuntimeException>sneak(fault.make());
            });
            client.addCorrectionListener(data -> {
                synchronized (frames) {
                    frames.add(data);
                }
            });
            client.addEventListener(event -> {
                thrown.incrementAndGet();
                ListenerTest.<RuntimeException>sneak(fault.make());
            });
            client.addEventListener(event -> {
                synchronized (events) {
                    events.add(token(event));
                }
            });
            client.addStateListener(state -> {
                thrown.incrementAndGet();
                ListenerTest.<RuntimeException>sneak(fault.make());
            });
            client.addStateListener(state -> {
                synchronized (states) {
                    states.add(state);
                }
            });
            client.start();
            client.sendPosition(GGA);
            byte[][] expected = TestSupport.casterDeliveries(caster, 0, 30000);
            expect(expected != null, "the caster did not write its frames");
            waitUntil(() -> {
                synchronized (frames) {
                    return frames.size() >= frameCount;
                }
            }, 30000, frameCount + " frames to the listener after the throwing one");
            synchronized (frames) {
                expectEqual(frameCount, frames.size(), "frames");
                for (int i = 0; i < frameCount; i++) {
                    expect(Arrays.equals(expected[i], frames.get(i)), "frame " + i + " differs");
                }
            }
            synchronized (events) {
                expect(events.contains("FIRST_CORRECTION")
                        && events.containsAll(Arrays.asList("STATE_CHANGED:CONNECTED",
                                "STATE_CHANGED:AUTHENTICATED", "CONNECTED",
                                "STATE_CHANGED:STREAMING")),
                        "events after the throwing listener: " + events);
            }
            synchronized (states) {
                expect(states.size() >= 3 && states.subList(0, 3).equals(Arrays.asList(
                        NtripState.CONNECTED, NtripState.AUTHENTICATED, NtripState.STREAMING)),
                        "states after the throwing listener: " + states);
            }
            expectEqual(NtripState.STREAMING, client.getState(), "state");
            waitUntil(() -> {
                synchronized (failures) {
                    return failures.size() >= thrown.get();
                }
            }, 5000, "a failure for each throw");
            synchronized (failures) {
                expectEqual(thrown.get(), (long) failures.size(), "failures seen");
                for (Throwable t : failures) expectEqual(kind, t.getClass(), "failure");
            }
        } finally {
            TestSupport.casterStop(caster);
        }
        synchronized (uncaught) {
            expectEqual("[]", uncaught.toString(), "throwables of the uncaught handler");
        }
    }

    // ---- the worker's detach --------------------------------------------------------------

    /** Java threads of the given name now. */
    static int threadsNamed(String name) {
        int n = 0;
        for (Thread thread : Thread.getAllStackTraces().keySet()) {
            if (name.equals(thread.getName())) n++;
        }
        return n;
    }

    /** Starts a client whose first correction runs on, and arms, the worker; stops it. */
    interface WorkerRun {
        void run(long caster, Runnable onWorker) throws Exception;
    }

    static void detach() throws Exception {
        WorkerRun ntripClient = (caster, onWorker) -> {
            AtomicLong frames = new AtomicLong();
            try (NtripClient client = settings(TestSupport.casterPort(caster))
                    .executor(Runnable::run).build()) {
                client.addCorrectionListener(data -> {
                    if (frames.getAndIncrement() == 0) onWorker.run();
                });
                client.start();
                client.sendPosition(GGA);
                waitUntil(() -> frames.get() >= 3, 30000, "3 frames");
            }
        };
        WorkerRun bridge = (caster, onWorker) -> {
            AtomicLong frames = new AtomicLong();
            Ntirp_JNI.RtcmListener listener = data -> {
                if (frames.getAndIncrement() == 0) onWorker.run();
            };
            Ntirp_JNI.addRtcmListener(listener);
            try {
                Ntirp_JNI.startNtrip("127.0.0.1", TestSupport.casterPort(caster), 1, "RTCM3",
                        USER, PASSWD, "dev-0001", "android-test");
                Ntirp_JNI.sendNmea(GGA + "\r\n");
                waitUntil(() -> frames.get() >= 3, 30000, "3 frames");
            } finally {
                Ntirp_JNI.stopNtrip();
                Ntirp_JNI.removeRtcmListener(listener);
            }
        };
        Object[][] rows = {
            {"NtripClient, listeners on the worker", ntripClient},
            {"Ntirp_JNI", bridge},
        };
        for (Object[] row : rows) {
            check("the worker detaches itself before it ends (" + row[0] + "), 3 runs", () -> {
                WorkerRun run = (WorkerRun) row[1];
                for (int round = 0; round < 3; round++) {
                    long caster = caster(stream(64 * 1024, 5L), 1024, 1000,
                            ClientTestSupport.NONE);
                    int[] before = ClientTestSupport.exitChecks();
                    AtomicReference<String> armed = new AtomicReference<>();
                    try {
                        run.run(caster, () -> armed.set(ClientTestSupport.exitCheckArm()
                                ? Thread.currentThread().getName() : "not armed"));
                    } finally {
                        TestSupport.casterStop(caster);
                    }
                    expectEqual("zrntrip-worker", armed.get(),
                            "round " + round + ": the thread of the first correction");
                    // The stop has joined the worker: its slots' destructors have run.
                    int[] after = ClientTestSupport.exitChecks();
                    expectEqual(1, after[0] - before[0], "round " + round + ": armed exits");
                    expectEqual(0, after[1] - before[1],
                            "round " + round + ": workers still attached as they exited");
                    expectEqual(0, threadsNamed("zrntrip-worker"),
                            "round " + round + ": worker threads in the VM after the stop");
                }
            });
        }
    }

    static String[] concat(String[]... parts) {
        List<String> all = new ArrayList<>();
        for (String[] part : parts) all.addAll(Arrays.asList(part));
        return all.toArray(new String[0]);
    }
}
