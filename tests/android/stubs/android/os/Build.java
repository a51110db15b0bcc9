package android.os;

public class Build {
    public static class VERSION {
        // The device's API level, read at run time (not a constant the compiler could fold).
        public static final int SDK_INT = level();

        private static int level() {
            throw new RuntimeException("Stub!");
        }
    }

    public static class VERSION_CODES {
        public static final int M = 23;
        public static final int O = 26;
        public static final int Q = 29;
        public static final int TIRAMISU = 33;
    }
}
