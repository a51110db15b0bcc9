import com.zorvane.map.ntrip.NtripClient;
import com.zorvane.map.ntrip.impl.Ntirp_JNI;

/**
 * A small app for the shrinking test: it uses both ways in, NtripClient and Ntirp_JNI, each as
 * an app does (a listener, a start, a position, a stop), and leaves the rest of the API alone,
 * which the shrinker is to remove. It is shrunk, never run.
 */
public final class ShrinkApp {
    public static void main(String[] args) throws Exception {
        NtripClient.setUserConsent(true);
        try (NtripClient client = NtripClient.builder()
                        .host("127.0.0.1")
                        .port(2101)
                        .mountPoint("RTCM32")
                        .user("user")
                        .password("secret".toCharArray())
                        .deviceId("device-1")
                        .deviceType("phone")
                        .build()) {
            client.addCorrectionListener(data -> System.out.println(data.length));
            client.addEventListener(event -> System.out.println(event));
            client.start();
            client.sendPosition("$GPGGA,120000.00,4808.23200,N,01134.53600,E,1,12,1.0,520.0,M,0.0,M,,*5A");
        }
        Ntirp_JNI.setUserAgreePrivacy(1);
        Ntirp_JNI.addRtcmListener(data -> System.out.println(data.length));
        Ntirp_JNI.startNtrip("127.0.0.1", 2101, 1, "RTCM32", "user", "secret", "device-1", "phone");
        Ntirp_JNI.stopNtrip();
    }
}
