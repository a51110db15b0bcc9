package com.zorvane.map.ntrip.test;

/**
 * Run without zrntrip.jar on the class path: the library loads although the class it
 * registers its natives for is missing, and its exported natives still work when another
 * class registers them.
 */
public final class LoadWithoutClass {
    private LoadWithoutClass() {}

    public static void main(String[] args) {
        int failures = 0;
        try {
            Class.forName("com.zorvane.map.ntrip.impl.Ntirp_JNI");
            System.out.println("FAIL the class path holds Ntirp_JNI; this test needs it absent");
            System.exit(1);
        } catch (ClassNotFoundException expected) {
            // as the test needs
        }
        try {
            System.loadLibrary("zrntrip");
            System.out.println("PASS loading without Ntirp_JNI succeeds");
        } catch (Throwable t) {
            System.out.println("FAIL loading without Ntirp_JNI threw " + t);
            System.exit(1);
        }
        TestSupport.registerBridgeNatives(NoCallbackBridge.class);
        String before = NoCallbackBridge.getVersion();
        int stateBefore = NoCallbackBridge.getNtripConnectState();
        NoCallbackBridge.setUserAgreePrivacy(1);
        String after = NoCallbackBridge.getVersion();
        int stateAfter = NoCallbackBridge.getNtripConnectState();
        failures += report("Need setUserAgreePrivacy! ".equals(before),
                "exported getVersion without consent: \"" + before + "\"");
        failures += report(stateBefore == -1, "exported getNtripConnectState without consent: "
                + stateBefore);
        failures += report(System.getProperty("zrntrip.version", "(no -Dzrntrip.version)").equals(after),
                "exported getVersion with consent: \"" + after + "\"");
        failures += report(stateAfter == 0, "exported getNtripConnectState, not started: "
                + stateAfter);
        System.out.println(failures == 0 ? "all passed" : failures + " failed");
        System.exit(failures == 0 ? 0 : 1);
    }

    private static int report(boolean ok, String what) {
        System.out.println((ok ? "PASS " : "FAIL ") + what);
        return ok ? 0 : 1;
    }
}
