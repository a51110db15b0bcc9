import com.zorvane.map.ntrip.NtripClient;

/**
 * An app for the shrinking test that uses NtripClient alone: nothing of Ntirp_JNI is to stay.
 * It is shrunk, never run.
 */
public final class ClientOnlyApp {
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
            client.start();
        }
    }
}
