package com.zorvane.map.ntrip.test;

import java.util.Map;

/**
 * What every JVM test program shares: it runs one group of cases, named by its first
 * argument; every case prints PASS or FAIL with what differed, and the exit status is 0 when
 * all passed, 1 when any failed, 2 for a group of another name. The library's state is
 * process-wide, so the cases of a group run in order, each followed by the program's
 * clean-up.
 */
final class Harness {
    private Harness() {}

    interface Case {
        void run() throws Exception;
    }

    private static int failures;
    private static Runnable afterEach = () -> { };

    /** Runs the group args[0] names, afterEach after every case, and exits. */
    static void main(String[] args, Map<String, Case> groups, Runnable afterEach)
            throws Exception {
        String group = args.length > 0 ? args[0] : "";
        Case cases = groups.get(group);
        if (cases == null) {
            System.out.println("FAIL unknown group \"" + group + "\"");
            System.exit(2);
        }
        Harness.afterEach = afterEach;
        cases.run();
        System.out.println(failures == 0 ? "all passed" : failures + " failed");
        System.exit(failures == 0 ? 0 : 1);
    }

    static void check(String name, Case body) {
        try {
            body.run();
            System.out.println("PASS " + name);
        } catch (Throwable t) {
            failures++;
            System.out.println("FAIL " + name + ": " + t);
            t.printStackTrace(System.out);
        } finally {
            afterEach.run();
        }
    }

    static void expect(boolean ok, String what) {
        if (!ok) throw new AssertionError(what);
    }

    static void expectEqual(Object expected, Object actual, String what) {
        if (expected == null ? actual != null : !expected.equals(actual)) {
            throw new AssertionError(what + ": expected <" + show(expected) + "> but was <"
                    + show(actual) + ">");
        }
    }

    // Non-ASCII chars written as \\uXXXX, so a failure shows what arrived.
    static String show(Object value) {
        if (!(value instanceof String)) return String.valueOf(value);
        StringBuilder out = new StringBuilder();
        for (char c : ((String) value).toCharArray()) {
            if (c >= 0x20 && c < 0x7F) out.append(c);
            else out.append(String.format("\\u%04X", (int) c));
        }
        return out.toString();
    }

    static String repeat(String text, int times) {
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < times; i++) out.append(text);
        return out.toString();
    }
}
