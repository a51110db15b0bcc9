package com.zorvane.map.ntrip;

/**
 * How the client goes on after the caster refused a login (answered it with anything but its
 * acceptance, such as "HTTP/1.1 401 Unauthorized"), set with
 * {@link NtripClient.Builder#retryPolicy}. {@link #EVERY_SECOND}, the default, logs in again
 * after one second, for ever. {@link #backoff} doubles the pause after each refusal in a row
 * up to a maximum (each pause is a {@link NtripEvent.Kind#RETRY_WAIT} event with its length),
 * and after a number of refusals in a row gives up: the state listeners hear
 * {@link NtripState#IDLE} once, then a {@link NtripEvent.Kind#GAVE_UP} event, from which on the
 * client has ended as if closed ({@link NtripClient#isClosed()} is true, sendPosition throws
 * IllegalStateException, another client may start) but keeps its listeners until
 * {@link NtripClient#close()}, which releases it at once. A login the caster accepts ends a row; a
 * caster that cannot be reached or does not answer keeps its one-second pause and counts no
 * refusal. Immutable.
 */
public final class RetryPolicy {

    /** The shortest first pause: a second. */
    public static final long SHORTEST_PAUSE_MILLIS = 1000;
    /** The longest pause a policy may ask: a day. */
    public static final long LONGEST_PAUSE_MILLIS = 86400000;

    /** A login every second after a refusal, for ever: the default. */
    public static final RetryPolicy EVERY_SECOND = new RetryPolicy(1000, 1000, 0);

    private final int firstPauseMillis;
    private final int maxPauseMillis;
    private final int giveUpAfter;

    private RetryPolicy(int firstPauseMillis, int maxPauseMillis, int giveUpAfter) {
        this.firstPauseMillis = firstPauseMillis;
        this.maxPauseMillis = maxPauseMillis;
        this.giveUpAfter = giveUpAfter;
    }

    /**
     * Pauses that double after each refusal in a row, and an end.
     *
     * @param firstPauseMillis the pause after the first refusal, {@link #SHORTEST_PAUSE_MILLIS}
     *     to {@link #LONGEST_PAUSE_MILLIS}
     * @param maxPauseMillis the longest pause, firstPauseMillis to {@link #LONGEST_PAUSE_MILLIS}
     * @param giveUpAfterRefusals the refusals in a row after which the client gives up, 0 for
     *     never
     * @return the policy
     * @throws IllegalArgumentException for a value out of its range
     */
    public static RetryPolicy backoff(long firstPauseMillis, long maxPauseMillis,
            int giveUpAfterRefusals) {
        if (firstPauseMillis < SHORTEST_PAUSE_MILLIS || firstPauseMillis > LONGEST_PAUSE_MILLIS) {
            throw new IllegalArgumentException("firstPauseMillis " + firstPauseMillis
                    + " is not " + SHORTEST_PAUSE_MILLIS + " to " + LONGEST_PAUSE_MILLIS);
        }
        if (maxPauseMillis < firstPauseMillis || maxPauseMillis > LONGEST_PAUSE_MILLIS) {
            throw new IllegalArgumentException("maxPauseMillis " + maxPauseMillis + " is not "
                    + firstPauseMillis + " to " + LONGEST_PAUSE_MILLIS);
        }
        if (giveUpAfterRefusals < 0) {
            throw new IllegalArgumentException("giveUpAfterRefusals " + giveUpAfterRefusals
                    + " is below 0");
        }
        return new RetryPolicy((int) firstPauseMillis, (int) maxPauseMillis, giveUpAfterRefusals);
    }

    /** The pause after the first refusal of a row, in milliseconds. */
    public long getFirstPauseMillis() {
        return firstPauseMillis;
    }

    /** The longest pause, in milliseconds. */
    public long getMaxPauseMillis() {
        return maxPauseMillis;
    }

    /** The refusals in a row after which the client gives up; 0 for never. */
    public int getGiveUpAfterRefusals() {
        return giveUpAfter;
    }

    /** The pause after the n-th refusal in a row (n from 1), in milliseconds. */
    public long pauseAfter(int refusals) {
        long pause = firstPauseMillis;
        for (int i = 1; i < refusals && pause < maxPauseMillis; i++) pause *= 2;
        return Math.min(pause, maxPauseMillis);
    }

    // Sets it in the library for the next start (the library's policy outlives its clients).
    void apply() {
        if (FeatureNatives.setRetryPolicy(firstPauseMillis, maxPauseMillis, giveUpAfter) == -2) {
            throw new IllegalStateException("the library refused the retry policy " + this);
        }
    }

    @Override
    public boolean equals(Object other) {
        if (!(other instanceof RetryPolicy)) return false;
        RetryPolicy o = (RetryPolicy) other;
        return firstPauseMillis == o.firstPauseMillis && maxPauseMillis == o.maxPauseMillis
                && giveUpAfter == o.giveUpAfter;
    }

    @Override
    public int hashCode() {
        return (firstPauseMillis * 31 + maxPauseMillis) * 31 + giveUpAfter;
    }

    @Override
    public String toString() {
        return "RetryPolicy(first " + firstPauseMillis + " ms, max " + maxPauseMillis
                + " ms, give up after " + (giveUpAfter == 0 ? "never" : giveUpAfter + "") + ")";
    }
}
