package com.zorvane.map.ntrip.test;

import static com.zorvane.map.ntrip.test.Harness.check;
import static com.zorvane.map.ntrip.test.Harness.expect;
import static com.zorvane.map.ntrip.test.Harness.expectEqual;
import static com.zorvane.map.ntrip.test.Harness.repeat;

import com.zorvane.map.ntrip.impl.Ntirp_JNI;

import java.nio.charset.StandardCharsets;
import java.security.AlgorithmParameters;
import java.util.Arrays;
import java.util.Base64;
import javax.crypto.Cipher;
import javax.crypto.SecretKey;

/**
 * The texts of startNtrip as the caster receives them: standard UTF-8, cut to each field's
 * room before the first character that does not fit whole. For each field, each width of
 * character (ASCII, two, three and four bytes: a surrogate pair) ends the field's room
 * exactly ("at") or would cross it by one byte ("across"); the field's bytes are read back
 * from the request (mount point, device id and type, user and password from the
 * credential) or, for the url, from the connection that the lookup of the cut address
 * makes. Group "text" of BridgeTest.
 */
final class TextTest {
    private TextTest() {}

    // The key of the tests' loopback caster (tests/jni/caster_glue.h).
    static final byte[] KEY = "jvm-test-key-16!".getBytes(StandardCharsets.US_ASCII);

    static final String[] FIELDS = {"url", "mountpoint", "user", "passwd", "device_id",
        "device_type"};
    static final int[] ROOMS = {127, 31, 31, 31, 127, 127};
    // One character of each width.
    static final String[][] CHARACTERS = {
        {"ASCII", "A"}, {"two-byte", "\u00e4"}, {"three-byte", "\u4e2d"},
        {"four-byte", "\ud83d\ude00"},
    };

    static byte[] utf8(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }

    static String hex(byte[] bytes) {
        StringBuilder out = new StringBuilder();
        for (byte b : bytes) out.append(String.format("%02X ", b & 0xFF));
        return out.toString().trim();
    }

    /** The value of a header line of the request, as bytes; null when it is absent. */
    static byte[] header(byte[] request, String name) {
        byte[] head = utf8("\r\n" + name + ": ");
        int at = BridgeTest.find(request, head);
        if (at < 0) return null;
        int from = at + head.length;
        int end = from;
        while (end + 1 < request.length && !(request[end] == '\r' && request[end + 1] == '\n')) {
            end++;
        }
        return Arrays.copyOfRange(request, from, end);
    }

    /** The request's mount point, user and password, device id and type. */
    static byte[][] received(byte[] request) throws Exception {
        byte[] get = utf8("GET /");
        byte[] tail = utf8(" HTTP/1.1\r\n");
        int end = BridgeTest.find(request, tail);
        expect(BridgeTest.find(request, get) == 0 && end > 0, "no request line");
        byte[] mount = Arrays.copyOfRange(request, get.length, end);
        byte[] authorization = header(request, "Authorization");
        expect(authorization != null, "no Authorization line");
        String credential = new String(authorization, StandardCharsets.US_ASCII);
        expect(credential.startsWith("Basic "), "not a Basic credential: " + credential);
        byte[] token = Base64.getDecoder().decode(credential.substring("Basic ".length()));
        int colon = 0;
        while (colon < token.length && token[colon] != ':') colon++;
        byte[] user = Arrays.copyOfRange(token, 0, colon);
        Cipher aes = Cipher.getInstance("AES/CBC/PKCS5Padding");
        aes.init(Cipher.DECRYPT_MODE, rawKey(KEY), initialVector(KEY));
        byte[] passwd = aes.doFinal(Arrays.copyOfRange(token, colon + 1, token.length));
        return new byte[][] {mount, user, passwd, header(request, "deviceId"),
            header(request, "deviceType")};
    }

    /** The 16 key bytes as an AES key of the platform's cipher. */
    static SecretKey rawKey(byte[] key) {
        return new SecretKey() {
            @Override public String getAlgorithm() { return "AES"; }
            @Override public String getFormat() { return "RAW"; }
            @Override public byte[] getEncoded() { return key.clone(); }
        };
    }

    /** The CBC initialisation vector, given to the cipher in its encoded form (a DER octet
     *  string of the 16 bytes). */
    static AlgorithmParameters initialVector(byte[] iv) throws Exception {
        byte[] der = new byte[2 + iv.length];
        der[0] = 0x04;
        der[1] = (byte) iv.length;
        System.arraycopy(iv, 0, der, 2, iv.length);
        AlgorithmParameters parameters = AlgorithmParameters.getInstance("AES");
        parameters.init(der);
        return parameters;
    }

    /** Waits until connection n's request is complete; null when it does not come. */
    static byte[] request(long caster, int connection) throws InterruptedException {
        long end = System.currentTimeMillis() + 10000;
        while (System.currentTimeMillis() < end) {
            byte[] request = TestSupport.casterRequest(caster, connection);
            if (request != null && request.length >= 4
                    && BridgeTest.find(request, utf8("\r\n\r\n")) == request.length - 4) {
                return request;
            }
            Thread.sleep(2);
        }
        return null;
    }

    // An address whose first `size` bytes name the loopback host (the last part in octal,
    // 0...01), so that a url cut there connects and one cut elsewhere does not.
    static String loopback(int size) {
        return "127.0.0." + repeat("0", size - "127.0.0.".length() - 1) + "1";
    }

    static void run() throws Exception {
        Ntirp_JNI.setUserAgreePrivacy(1);
        final long caster = BridgeTest.caster(null, 512, 0);
        final int[] connections = {0};
        try {
            for (int field = 0; field < FIELDS.length; field++) {
                for (String[] character : CHARACTERS) {
                    for (boolean across : new boolean[] {false, true}) {
                        final int f = field;
                        final int room = ROOMS[field];
                        final int width = utf8(character[1]).length;
                        // A url whose room ends in the row's character names no host:
                        // only its "across" rows can connect.
                        if (f == 0 && !across) continue;
                        final int ascii = room - width + (across ? 1 : 0);
                        final String filler = f == 0 ? loopback(ascii) : repeat("x", ascii);
                        final String text = filler + character[1] + "yz";
                        final byte[] expected = utf8(across ? filler : filler + character[1]);
                        check("startNtrip " + FIELDS[f] + ": a " + character[0] + " character "
                                + (across ? "across" : "at") + " its " + room + " bytes",
                                () -> sendOne(caster, connections, f, text, expected));
                    }
                }
            }
        } finally {
            TestSupport.casterStop(caster);
        }
    }

    static void sendOne(long caster, int[] connections, int field, String text,
            byte[] expected) throws Exception {
        String[] s = {"127.0.0.1", "RTCM3", BridgeTest.USER, BridgeTest.PASSWD, "dev-0001",
            "android-test"};
        s[field] = text;
        BridgeTest.LogLines log = BridgeTest.listen();
        try {
            Ntirp_JNI.startLog(3);
            Ntirp_JNI.startNtrip(s[0], TestSupport.casterPort(caster), 1, s[1], s[2], s[3],
                    s[4], s[5]);
            byte[] request = request(caster, connections[0]);
            expect(request != null, "no request reached the caster: " + log.lines());
            connections[0]++;
            Ntirp_JNI.stopNtrip();
            if (field == 0) return;  // the cut url named the caster's host: it connected
            byte[] got = received(request)[field - 1];
            expect(Arrays.equals(expected, got), FIELDS[field] + ": expected <" + hex(expected)
                    + "> but was <" + hex(got) + ">");
        } finally {
            Ntirp_JNI.removeLogListener(log);
        }
        expectEqual(0, Ntirp_JNI.getNtripConnectState(), "state after stopNtrip");
    }
}
