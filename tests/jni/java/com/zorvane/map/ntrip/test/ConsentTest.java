package com.zorvane.map.ntrip.test;

import static com.zorvane.map.ntrip.test.Harness.check;
import static com.zorvane.map.ntrip.test.Harness.expect;
import static com.zorvane.map.ntrip.test.Harness.expectEqual;

import com.zorvane.map.ntrip.NtripClient;
import com.zorvane.map.ntrip.impl.Ntirp_JNI;

import java.io.IOException;
import java.util.HashMap;
import java.util.Map;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Consent withdrawn while a client runs, through both classes: the client stops, and the
 * caster receives no position report and no login after the withdrawal. Withdrawn from the
 * test's thread (Ntirp_JNI.setUserAgreePrivacy(0), NtripClient.setUserConsent(false)) and
 * from a correction listener on the worker. One group per run, named by the first argument.
 */
public final class ConsentTest {
    private ConsentTest() {}

    static final String USER = "rover7";
    static final String PASSWD = "s3cret-pass";
    static final String GGA =
            "$GPGGA,083552.00,3112.518576,N,12127.901251,E,1,08,1.0,15.2,M,9.8,M,,*6A";
    static final String WORKER_OUT = "332 [NTRIP] ntrip_client_controller out, state:5";

    static native long casterNow();

    static native int casterReportsSince(long caster, long sinceNs);

    static native int casterLoginsSince(long caster, long sinceNs);

    public static void main(String[] args) throws Exception {
        Map<String, Harness.Case> groups = new HashMap<>();
        groups.put("withdrawn", ConsentTest::withdrawn);
        Harness.main(args, groups, () -> {
            Ntirp_JNI.setUserAgreePrivacy(1);
            Ntirp_JNI.stopNtrip();
            Ntirp_JNI.stopLog();
        });
    }

    /** How one case withdraws the consent, and how its client runs. */
    interface Withdrawal {
        void run() throws Exception;
    }

    // A caster that streams frames 20 ms apart for longer than a case lasts.
    static long caster() {
        byte[] source = new byte[64 * 400];
        for (int i = 0; i < source.length; i++) source[i] = (byte) (i * 31 + 7);
        long caster = TestSupport.casterStart(source, 64, 20000, false, USER, PASSWD);
        expect(caster != 0, "the loopback caster did not start");
        return caster;
    }

    static void startBridge(long caster) {
        Ntirp_JNI.startNtrip("127.0.0.1", TestSupport.casterPort(caster), 1, "RTCM3", USER,
                PASSWD, "dev-0001", "android-test");
        Ntirp_JNI.sendNmea(GGA);
    }

    static NtripClient startClient(long caster) throws Exception {
        NtripClient client = NtripClient.builder().host("127.0.0.1")
                .port(TestSupport.casterPort(caster)).mountPoint("RTCM3").user(USER)
                .password(PASSWD.toCharArray()).deviceId("dev-0001").deviceType("android-test")
                .build();
        client.start();
        client.sendPosition(GGA);
        return client;
    }

    // Runs one case: a client streams, the consent is withdrawn, and for 2.5 s (a running
    // client reports about once a second and logs in again a second after a loss) the caster
    // receives nothing. A report sent just before the withdrawal arrives within a few ms.
    static final int BRIDGE_CONSENT = 0;  // Ntirp_JNI.setUserAgreePrivacy(0), this thread
    static final int CLIENT_CONSENT = 1;  // NtripClient.setUserConsent(false), this thread
    static final int LISTENER = 2;        // Ntirp_JNI.setUserAgreePrivacy(0), a listener

    static void expectSilenceAfter(String name, boolean ntripClient, int how)
            throws Exception {
        final boolean onWorker = how == LISTENER;
        check(name, () -> {
            Ntirp_JNI.setUserAgreePrivacy(1);
            int threadsBefore = LifecycleTest.threadsNamedLikeThisOne();
            int descriptorsBefore = LifecycleTest.socketDescriptors();
            long caster = caster();
            BridgeTest.LogLines log = BridgeTest.listen();
            AtomicLong withdrawnAt = new AtomicLong();
            AtomicBoolean once = new AtomicBoolean();
            Ntirp_JNI.RtcmListener withdrawer = data -> {
                if (onWorker && once.compareAndSet(false, true)) {
                    Ntirp_JNI.setUserAgreePrivacy(0);
                    withdrawnAt.set(casterNow());
                }
            };
            Ntirp_JNI.addRtcmListener(withdrawer);
            NtripClient client = null;
            try {
                Ntirp_JNI.startLog(1);
                if (ntripClient) client = startClient(caster);
                else startBridge(caster);
                if (!onWorker) {
                    expect(LifecycleTest.eventually(
                            () -> casterReportsSince(caster, 0) >= 2, 10000),
                            "the client never reported twice");
                    if (how == BRIDGE_CONSENT) Ntirp_JNI.setUserAgreePrivacy(0);
                    else NtripClient.setUserConsent(false);
                    withdrawnAt.set(casterNow());
                }
                expect(LifecycleTest.eventually(() -> withdrawnAt.get() != 0, 10000),
                        "the withdrawal was never made");
                expect(log.waitFor(WORKER_OUT::equals, 5000), "the worker did not end");
                expectEqual(-1, Ntirp_JNI.getNtripConnectState(), "state without consent");
                Thread.sleep(2500);
                long late = withdrawnAt.get() + 500_000_000L;
                expectEqual(0, casterReportsSince(caster, late),
                        "reports more than 500 ms after the withdrawal");
                expectEqual(0, casterLoginsSince(caster, late),
                        "logins more than 500 ms after the withdrawal");
                Ntirp_JNI.setUserAgreePrivacy(1);
                expectEqual(0, Ntirp_JNI.getNtripConnectState(), "state with consent again");
            } finally {
                Ntirp_JNI.setUserAgreePrivacy(1);
                if (client != null) client.close();
                Ntirp_JNI.stopNtrip();
                Ntirp_JNI.removeRtcmListener(withdrawer);
                Ntirp_JNI.removeLogListener(log);
                TestSupport.casterStop(caster);
            }
            expect(LifecycleTest.eventually(() -> {
                try {
                    return LifecycleTest.threadsNamedLikeThisOne() == threadsBefore;
                } catch (IOException e) {
                    return false;
                }
            }, 2000), "threads after the case: " + LifecycleTest.threadsNamedLikeThisOne()
                    + ", before " + threadsBefore);
            expectEqual(descriptorsBefore, LifecycleTest.socketDescriptors(),
                    "sockets and wakes after the case");
        });
    }

    static void withdrawn() throws Exception {
        expectSilenceAfter("an Ntirp_JNI client, Ntirp_JNI.setUserAgreePrivacy(0)", false,
                BRIDGE_CONSENT);
        expectSilenceAfter("an Ntirp_JNI client, NtripClient.setUserConsent(false)", false,
                CLIENT_CONSENT);
        expectSilenceAfter("an Ntirp_JNI client, setUserAgreePrivacy(0) in a correction "
                + "listener", false, LISTENER);
        expectSilenceAfter("an NtripClient, Ntirp_JNI.setUserAgreePrivacy(0)", true,
                BRIDGE_CONSENT);
    }
}
