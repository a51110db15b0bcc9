package com.zorvane.map.ntrip.test;

import static com.zorvane.map.ntrip.test.Harness.check;
import static com.zorvane.map.ntrip.test.Harness.expect;
import static com.zorvane.map.ntrip.test.Harness.expectEqual;

import com.zorvane.map.ntrip.GgaSentence;
import com.zorvane.map.ntrip.NtripClient;
import com.zorvane.map.ntrip.NtripEvent;
import com.zorvane.map.ntrip.NtripState;
import com.zorvane.map.ntrip.NtripStatistics;
import com.zorvane.map.ntrip.RetryPolicy;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.atomic.AtomicLong;

/**
 * GGA sentences from numbers, the retry policy and the statistics of NtripClient in a real
 * JVM (run with -Xcheck:jni) against the loopback caster: one group of cases per run, named
 * by the first argument, as Harness runs them. Each case closes its clients.
 */
public final class FeaturesTest {
    private FeaturesTest() {}

    public static void main(String[] args) throws Exception {
        NtripClient.setUserConsent(true);
        Map<String, Harness.Case> groups = new HashMap<>();
        groups.put("gga", FeaturesTest::gga);
        groups.put("retry", FeaturesTest::retry);
        groups.put("statistics", FeaturesTest::statistics);
        Harness.main(args, groups, () -> NtripClient.setUserConsent(true));
    }

    static NtripClient.Builder settings(int port) {
        return NtripClient.builder().host("127.0.0.1").port(port).mountPoint("RTCM3")
                .user("rover7").password("s3cret-pass".toCharArray()).deviceId("dev-0001")
                .deviceType("android-test");
    }

    static void waitUntil(java.util.function.BooleanSupplier done, long limitMs, String what)
            throws InterruptedException {
        long end = System.currentTimeMillis() + limitMs;
        while (!done.getAsBoolean()) {
            expect(System.currentTimeMillis() < end, "no " + what + " within " + limitMs + " ms");
            Thread.sleep(2);
        }
    }

    // A close inside the client's try block, so that what follows it sees the closed client
    // (the block's own close then changes nothing).
    static void closeInside(NtripClient client) {
        client.close();
    }

    // ---- gga ----------------------------------------------------------------------------------

    // "ddmm.mmmmm" and its hemisphere back into degrees.
    static double degrees(String text, String hemisphere, int degreeDigits) {
        double value = Integer.parseInt(text.substring(0, degreeDigits))
                + Double.parseDouble(text.substring(degreeDigits)) / 60.0;
        return hemisphere.equals("S") || hemisphere.equals("W") ? -value : value;
    }

    static void gga() throws Exception {
        // Sentences computed apart from the library (a reference script with decimal
        // rounding); the first is the one the command-line client sent before the library
        // wrote it.
        Object[][] rows = {
            {48.1372, 11.5756, 520.0, 1, 12, 1.0, 1797855870720L,
                "$GPGGA,122430.72,4808.23200,N,01134.53600,E,1,12,1.0,520.000,M,0.000,M,,*5A\r\n"},
            {-35.316, -149.01, -12.5, 4, 8, 0.7, 1767225600000L,
                "$GPGGA,000000.00,3518.96000,S,14900.60000,W,4,08,0.7,-12.500,M,0.000,M,,*48\r\n"},
            {52.5200066, 13.404954, 34.567, 5, 17, 0.9, 1782863999999L,
                "$GPGGA,235959.99,5231.20040,N,01324.29724,E,5,17,0.9,34.567,M,0.000,M,,*68\r\n"},
            {52.5200066, 13.404954, 34.567, 5, 17, 0.9, 1782864000000L,
                "$GPGGA,000000.00,5231.20040,N,01324.29724,E,5,17,0.9,34.567,M,0.000,M,,*69\r\n"},
            {90.0, -180.0, 8848.86, 1, 0, 99.9, -1L,
                "$GPGGA,235959.99,9000.00000,N,18000.00000,W,1,00,99.9,8848.860,M,0.000,M,,*44\r\n"},
            {Double.NaN, Double.NaN, Double.NaN, 0, 3, Double.NaN, 1798603506789L,
                "$GPGGA,040506.78,,,,,0,03,,,M,,M,,*43\r\n"},
        };
        // A locale with a decimal comma must not reach the sentence.
        java.util.Locale.setDefault(java.util.Locale.GERMANY);
        for (Object[] r : rows) {
            check("format gives " + ((String) r[7]).trim(), () -> {
                String s = GgaSentence.format((Double) r[0], (Double) r[1], (Double) r[2],
                        (Integer) r[3], (Integer) r[4], (Double) r[5], (Long) r[6]);
                expectEqual(r[7], s, "sentence");
                String[] f = s.substring(0, s.indexOf('*')).split(",", -1);
                expectEqual(15, f.length, "fields");
                expectEqual((Integer) r[3], Integer.parseInt(f[6]), "fix quality");
                expectEqual((Integer) r[4], Integer.parseInt(f[7]), "satellites");
                if ((Integer) r[3] == 0) return;
                double step = 0.5e-5 / 60 + 1e-12;
                expect(Math.abs(degrees(f[2], f[3], 2) - (Double) r[0]) <= step, "latitude " + f[2]);
                expect(Math.abs(degrees(f[4], f[5], 3) - (Double) r[1]) <= step, "longitude " + f[4]);
                expect(Math.abs(Double.parseDouble(f[9]) - (Double) r[2]) <= 0.0005 + 1e-9,
                        "altitude " + f[9]);
            });
        }
        Object[][] refused = {
            {"latitude", 91.0, 11.0, 5.0, 1, 12, 1.0},
            {"latitude", Double.NaN, 11.0, 5.0, 1, 12, 1.0},
            {"longitude", 48.0, -180.5, 5.0, 1, 12, 1.0},
            {"altitude", 48.0, 11.0, Double.POSITIVE_INFINITY, 1, 12, 1.0},
            {"fix quality", 48.0, 11.0, 5.0, 9, 12, 1.0},
            {"satellites", 48.0, 11.0, 5.0, 1, 100, 1.0},
            {"hdop", 48.0, 11.0, 5.0, 1, 12, -1.0},
        };
        for (Object[] r : refused) {
            check("format refuses " + r[0] + ", naming it", () -> {
                try {
                    GgaSentence.format((Double) r[1], (Double) r[2], (Double) r[3],
                            (Integer) r[4], (Integer) r[5], (Double) r[6], 0L);
                } catch (IllegalArgumentException e) {
                    expect(e.getMessage().startsWith((String) r[0]), "message " + e.getMessage());
                    return;
                }
                throw new AssertionError("not refused");
            });
        }
        check("sendPosition(numbers) reports the sentence of those numbers", () -> {
            long caster = ClientTestSupport.casterStart(null, 512, 0, ClientTestSupport.NONE);
            expect(caster != 0, "the loopback caster did not start");
            try (NtripClient client = settings(TestSupport.casterPort(caster)).build()) {
                client.start();
                client.sendPosition(-35.316, -149.01, -12.5, 4, 8, 0.7, 1767225600000L);
                String reports = new String(
                        ClientTestSupport.casterReports(caster, 0, 1, 10000),
                        StandardCharsets.US_ASCII);
                expect(reports.startsWith((String) rows[1][7]), "reports " + reports);
                boolean refusedBadNumber = false;
                try {
                    client.sendPosition(48.0, 200.0, 5.0, 1, 12, 1.0, 0L);
                } catch (IllegalArgumentException e) {
                    refusedBadNumber = true;
                }
                expect(refusedBadNumber, "a longitude of 200 was handed in");
            } finally {
                TestSupport.casterStop(caster);
            }
        });
    }

    // ---- retry --------------------------------------------------------------------------------

    static List<Long> gaps(long caster) {
        long[] times = FeaturesTestSupport.loginTimes(caster);
        List<Long> gaps = new ArrayList<>();
        for (int i = 1; i < times.length; i++) gaps.add(times[i] - times[i - 1]);
        return gaps;
    }

    // A gap is the pause after the refusal plus the login's exchange on loopback.
    static void expectGaps(List<Long> gaps, long... pauses) {
        expect(gaps.size() >= pauses.length, "logins " + gaps);
        for (int i = 0; i < pauses.length; i++) {
            expect(gaps.get(i) >= pauses[i] - 20 && gaps.get(i) <= pauses[i] + 800,
                    "gap " + i + " of " + gaps + ", expected " + pauses[i] + " ms");
        }
    }

    static void retry() throws Exception {
        check("by default a refused login is tried again every second", () -> {
            long caster = FeaturesTestSupport.casterRefusing();
            expect(caster != 0, "the loopback caster did not start");
            List<NtripEvent> events = new CopyOnWriteArrayList<>();
            try (NtripClient client = settings(TestSupport.casterPort(caster)).build()) {
                client.addEventListener(events::add);
                client.start();
                waitUntil(() -> TestSupport.casterConnections(caster) >= 5, 10000, "5 logins");
                expectGaps(gaps(caster), 1000, 1000, 1000, 1000);
                for (NtripEvent e : events) {
                    expect(e.getKind() != NtripEvent.Kind.GAVE_UP, "gave up: " + e);
                }
                expect(client.getState() != NtripState.IDLE, "the client stopped");
            } finally {
                TestSupport.casterStop(caster);
            }
        });
        check("a backoff policy doubles the pauses to its maximum, then gives up", () -> {
            long caster = FeaturesTestSupport.casterRefusing();
            expect(caster != 0, "the loopback caster did not start");
            List<NtripEvent> events = new CopyOnWriteArrayList<>();
            RetryPolicy policy = RetryPolicy.backoff(1000, 2000, 4);
            try (NtripClient client = settings(TestSupport.casterPort(caster))
                    .retryPolicy(policy).build()) {
                client.addEventListener(events::add);
                client.start();
                waitUntil(() -> {
                    for (NtripEvent e : events) {
                        if (e.getKind() == NtripEvent.Kind.GAVE_UP) return true;
                    }
                    return false;
                }, 15000, "GAVE_UP");
                expectGaps(gaps(caster), 1000, 2000, 2000);
                List<Integer> waits = new ArrayList<>();
                NtripEvent gaveUp = null;
                for (NtripEvent e : events) {
                    if (e.getKind() == NtripEvent.Kind.RETRY_WAIT) waits.add(e.getCode());
                    if (e.getKind() == NtripEvent.Kind.GAVE_UP) gaveUp = e;
                }
                expectEqual(java.util.Arrays.asList(1000, 2000, 2000), waits, "RETRY_WAIT");
                expectEqual(4, gaveUp.getCode(), "refusals in a row");
                expectEqual("HTTP/1.1 401 Unauthorized", gaveUp.getReason(), "reason");
                waitUntil(() -> client.getState() == NtripState.IDLE, 2000, "IDLE");
                Thread.sleep(2500);
                expectEqual(4, TestSupport.casterConnections(caster), "logins after giving up");
                expectEqual(4, client.statistics().getRefusalsInARow(), "refusals in a row");
                long t0 = System.nanoTime();
                closeInside(client);
                expect(System.nanoTime() - t0 < 500_000_000L, "close took long");
            } finally {
                TestSupport.casterStop(caster);
            }
        });
        check("the next client's policy is its own: the default after a backoff", () -> {
            long caster = FeaturesTestSupport.casterRefusing();
            expect(caster != 0, "the loopback caster did not start");
            try {
                try (NtripClient first = settings(TestSupport.casterPort(caster))
                        .retryPolicy(RetryPolicy.backoff(5000, 5000, 1)).build()) {
                    first.start();
                    waitUntil(() -> first.getState() == NtripState.IDLE
                            && TestSupport.casterConnections(caster) == 1, 5000, "the end");
                }
                try (NtripClient second = settings(TestSupport.casterPort(caster)).build()) {
                    second.start();
                    waitUntil(() -> TestSupport.casterConnections(caster) >= 4, 6000,
                            "logins a second apart");
                }
            } finally {
                TestSupport.casterStop(caster);
            }
        });
        // The give-up ends the client as if closed: its state listeners hear IDLE once, its
        // event listeners GAVE_UP (the client already closed), a position is refused, another
        // client starts, and close() still works, twice. On the client's own thread and on
        // the library's worker.
        Object[][] executors = {
            {"the client's own executor", null},
            {"a calling-thread executor", (java.util.concurrent.Executor) Runnable::run},
        };
        for (Object[] r : executors) {
            check("after the give-up (" + r[0] + ") the client has ended as if closed", () -> {
                long caster = FeaturesTestSupport.casterRefusing();
                expect(caster != 0, "the loopback caster did not start");
                List<NtripState> states = new CopyOnWriteArrayList<>();
                List<NtripEvent> events = new CopyOnWriteArrayList<>();
                List<Boolean> closedAtGaveUp = new CopyOnWriteArrayList<>();
                try (NtripClient client = settings(TestSupport.casterPort(caster))
                        .retryPolicy(RetryPolicy.backoff(1000, 1000, 2))
                        .executor((java.util.concurrent.Executor) r[1]).build()) {
                    client.addStateListener(states::add);
                    client.addEventListener(e -> {
                        if (e.getKind() == NtripEvent.Kind.GAVE_UP) {
                            closedAtGaveUp.add(client.isClosed());
                        }
                        events.add(e);
                    });
                    client.start();
                    waitUntil(() -> {
                        for (NtripEvent e : events) {
                            if (e.getKind() == NtripEvent.Kind.GAVE_UP) return true;
                        }
                        return false;
                    }, 15000, "GAVE_UP");
                    Thread.sleep(1500);  // nothing follows
                    expectEqual(NtripEvent.Kind.GAVE_UP, events.get(events.size() - 1).getKind(),
                            "the last event of " + events);
                    expect(!states.isEmpty(), "no state delivered");
                    expectEqual(NtripState.IDLE, states.get(states.size() - 1),
                            "the last state of " + states);
                    int idle = 0;
                    for (NtripState s : states) idle += s == NtripState.IDLE ? 1 : 0;
                    expectEqual(1, idle, "IDLE delivered, of " + states);
                    expectEqual(java.util.Arrays.asList(true), closedAtGaveUp,
                            "isClosed() in the GAVE_UP listener");
                    expect(client.isClosed(), "isClosed() after the give-up");
                    expectEqual(NtripState.IDLE, client.getState(), "getState()");
                    boolean refused = false;
                    try {
                        client.sendPosition(48.1372, 11.5756, 520.0, 1, 12, 1.0, 0L);
                    } catch (IllegalStateException e) {
                        refused = true;
                    }
                    expect(refused, "sendPosition after the give-up returned");
                    boolean startRefused = false;
                    try {
                        client.start();
                    } catch (IllegalStateException e) {
                        startRefused = true;
                    }
                    expect(startRefused, "the ended client started again");
                    try (NtripClient another = settings(TestSupport.casterPort(caster)).build()) {
                        another.start();
                        waitUntil(() -> TestSupport.casterConnections(caster) >= 3, 5000,
                                "the other client's login");
                        another.sendPosition(48.1372, 11.5756, 520.0, 1, 12, 1.0, 0L);
                    }
                    long t0 = System.nanoTime();
                    closeInside(client);
                    closeInside(client);
                    expect(System.nanoTime() - t0 < 2_000_000_000L, "close took long");
                    expect(client.isClosed(), "isClosed() after close()");
                    expectEqual(1, states.size() - states.indexOf(NtripState.IDLE),
                            "states after IDLE: " + states);
                } finally {
                    TestSupport.casterStop(caster);
                }
            });
        }
        Object[][] bad = {
            {999L, 1000L, 0}, {1000L, 999L, 0}, {86400001L, 86400001L, 0}, {1000L, 1000L, -1},
        };
        for (Object[] r : bad) {
            check("backoff refuses " + r[0] + ", " + r[1] + ", " + r[2], () -> {
                try {
                    RetryPolicy.backoff((Long) r[0], (Long) r[1], (Integer) r[2]);
                } catch (IllegalArgumentException e) {
                    return;
                }
                throw new AssertionError("not refused");
            });
        }
    }

    // ---- statistics ---------------------------------------------------------------------------

    static int crc24q(byte[] bytes, int length) {
        int crc = 0;
        for (int i = 0; i < length; i++) {
            crc ^= (bytes[i] & 0xFF) << 16;
            for (int b = 0; b < 8; b++) {
                crc <<= 1;
                if ((crc & 0x1000000) != 0) crc ^= 0x1864CFB;
            }
        }
        return crc & 0xFFFFFF;
    }

    // Messages of these types, `epochs` times, zero-filled to whole frames of `frame` bytes.
    static byte[] rtcm(int[] types, int epochs, int frame) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (int e = 0; e < epochs; e++) {
            for (int i = 0; i < types.length; i++) {
                int length = 20 + 7 * i;
                byte[] m = new byte[3 + length + 3];
                m[0] = (byte) 0xD3;
                m[1] = (byte) (length >> 8);
                m[2] = (byte) length;
                for (int k = 0; k < length; k++) m[3 + k] = (byte) (e * 16 + i);
                m[3] = (byte) (types[i] >> 4);
                m[4] = (byte) ((types[i] & 0x0F) << 4);
                int crc = crc24q(m, 3 + length);
                m[3 + length] = (byte) (crc >> 16);
                m[4 + length] = (byte) (crc >> 8);
                m[5 + length] = (byte) crc;
                out.write(m, 0, m.length);
            }
        }
        while (out.size() % frame != 0) out.write(0);
        return out.toByteArray();
    }

    static void statistics() throws Exception {
        check("a run with a reconnection: the caster's figures", () -> {
            final int frame = 48;
            byte[] first = rtcm(new int[] {1005, 1077, 1087}, 4, frame);
            byte[] second = rtcm(new int[] {1077, 1087, 1127}, 3, frame);
            long caster = FeaturesTestSupport.casterReconnecting(first, second, frame);
            expect(caster != 0, "the loopback caster did not start");
            AtomicLong delivered = new AtomicLong();
            try (NtripClient client = settings(TestSupport.casterPort(caster)).build()) {
                expectEqual(0L, client.statistics().getFramesDelivered(), "before the start");
                expectEqual(-1L, client.statistics().getLastCorrectionAgeMillis(),
                        "last correction before the start");
                client.addCorrectionListener(data -> delivered.addAndGet(data.length));
                client.start();
                client.sendPosition(48.1372, 11.5756, 520.0, 1, 12, 1.0,
                        System.currentTimeMillis());
                long total = first.length + second.length;
                waitUntil(() -> delivered.get() >= total, 20000, "every frame");
                long wire = FeaturesTestSupport.wireBytes(caster, 1, 5000);
                Thread.sleep(100);
                NtripStatistics s = client.statistics();
                expectEqual(2, TestSupport.casterConnections(caster), "logins at the caster");
                expectEqual(NtripState.STREAMING, s.getState(), "state");
                expectEqual(2L, s.getLogins(), "logins");
                expectEqual(1L, s.getReconnections(), "reconnections");
                expectEqual(1L, s.getLinksLost(), "links lost");
                expectEqual(wire, s.getBytesReceived(), "bytes received");
                long frames = FeaturesTestSupport.framesWritten(caster);
                expectEqual(frames, s.getFramesReceived(), "frames received");
                expectEqual(frames, s.getFramesDelivered(), "frames delivered");
                expectEqual(total, s.getBytesDelivered(), "bytes delivered");
                expectEqual(0L, s.getDeliveriesDropped(), "dropped");
                expectEqual(21L, s.getRtcmMessages(), "RTCM 3 messages");
                expectEqual(0L, s.getRtcmCrcFailures(), "CRC failures");
                Map<Integer, Long> types = new TreeMap<>();
                for (NtripStatistics.MessageType t : s.getMessageTypes()) {
                    types.put(t.getType(), t.getCount());
                    expect(t.getAgeMillis() >= 0 && t.getAgeMillis() < 15000, "age of " + t);
                }
                Map<Integer, Long> expected = new TreeMap<>();
                expected.put(1005, 4L);
                expected.put(1077, 7L);
                expected.put(1087, 7L);
                expected.put(1127, 3L);
                expectEqual(expected, types, "types");
                expectEqual(NtripEvent.Kind.FIRST_CORRECTION, s.getLastEvent(), "last event");
                expect(s.getLastCorrectionAgeMillis() >= 100
                        && s.getLastCorrectionAgeMillis() < 5000,
                        "last correction " + s.getLastCorrectionAgeMillis());
                expect(s.getConnectedMillis() > 0, "connected " + s.getConnectedMillis());
                boolean immutable = false;
                try {
                    s.getMessageTypes().clear();
                } catch (UnsupportedOperationException e) {
                    immutable = true;
                }
                expect(immutable, "the snapshot's types can be changed");
                closeInside(client);
                NtripStatistics after = client.statistics();
                expectEqual(NtripState.IDLE, after.getState(), "state after close");
                expectEqual(s.getFramesDelivered(), after.getFramesDelivered(),
                        "frames after close");
            } finally {
                TestSupport.casterStop(caster);
            }
        });
        check("refusals: counted as the caster made them", () -> {
            long caster = FeaturesTestSupport.casterRefusing();
            expect(caster != 0, "the loopback caster did not start");
            try (NtripClient client = settings(TestSupport.casterPort(caster)).build()) {
                client.start();
                waitUntil(() -> client.statistics().getLoginRefusals() >= 2, 6000, "2 refusals");
                NtripStatistics s = client.statistics();
                int logins = TestSupport.casterConnections(caster);
                expect(s.getLoginRefusals() <= logins && s.getLoginRefusals() + 1 >= logins,
                        s.getLoginRefusals() + " refusals of " + logins + " logins");
                expectEqual((int) s.getLoginRefusals(), s.getRefusalsInARow(), "in a row");
                expectEqual(0L, s.getLogins(), "logins");
                expectEqual(NtripEvent.Kind.LOGIN_REFUSED.code() == 3, true, "kind");
            } finally {
                TestSupport.casterStop(caster);
            }
        });
    }
}
