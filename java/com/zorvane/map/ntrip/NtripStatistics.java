package com.zorvane.map.ntrip;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * What a status screen shows of a client, one snapshot of a moment ({@link
 * NtripClient#statistics()}), counted by the library from the client's start on. Ages are
 * milliseconds from the last such moment to the snapshot, -1 when there was none. Immutable.
 */
public final class NtripStatistics {

    /** One RTCM 3 message type of the corrections delivered. */
    public static final class MessageType {
        private final int type;
        private final long count;
        private final long ageMillis;

        MessageType(int type, long count, long ageMillis) {
            this.type = type;
            this.count = count;
            this.ageMillis = ageMillis;
        }

        /** The message number (1005, 1077, ...). */
        public int getType() {
            return type;
        }

        /** CRC-valid messages of the type. */
        public long getCount() {
            return count;
        }

        /** Milliseconds since the last one. */
        public long getAgeMillis() {
            return ageMillis;
        }

        @Override
        public String toString() {
            return type + ":" + count;
        }
    }

    private final long[] figures;
    private final long queueDropped;
    private final List<MessageType> types;

    NtripStatistics(long[] figures, long queueDropped) {
        this.figures = figures;
        this.queueDropped = queueDropped;
        int count = (int) figures[FeatureNatives.TYPE_COUNT];
        List<MessageType> list = new ArrayList<>(count);
        for (int i = 0; i < count; i++) {
            int at = FeatureNatives.FIRST_TYPE + 3 * i;
            list.add(new MessageType((int) figures[at], figures[at + 1], figures[at + 2]));
        }
        types = Collections.unmodifiableList(list);
    }

    // The figures of a client that has not started: zero, and no moment yet.
    static NtripStatistics none() {
        long[] figures = new long[FeatureNatives.FIRST_TYPE];
        figures[FeatureNatives.LAST_CORRECTION_AGE_MS] = -1;
        figures[FeatureNatives.LAST_EVENT_AGE_MS] = -1;
        return new NtripStatistics(figures, 0);
    }

    private long at(int index) {
        return figures[index];
    }

    /** The client state at the snapshot ({@link NtripState#IDLE} once the worker ended). */
    public NtripState getState() {
        return NtripState.of((int) at(FeatureNatives.STATE));
    }

    /** Milliseconds since the last correction was delivered; -1 before the first. */
    public long getLastCorrectionAgeMillis() {
        return at(FeatureNatives.LAST_CORRECTION_AGE_MS);
    }

    /** Stream bytes received from the caster, the frames' headers included. */
    public long getBytesReceived() {
        return at(FeatureNatives.BYTES_RECEIVED);
    }

    /** Encrypted frames received and decrypted. */
    public long getFramesReceived() {
        return at(FeatureNatives.FRAMES_RECEIVED);
    }

    /** Frames handed to the client for its listeners. */
    public long getFramesDelivered() {
        return at(FeatureNatives.FRAMES_DELIVERED);
    }

    /** The RTCM bytes of those frames. */
    public long getBytesDelivered() {
        return at(FeatureNatives.BYTES_DELIVERED);
    }

    /**
     * Deliveries dropped: frames the library decrypted while no receiver was set (a stop
     * under way), and corrections the client's full queue could not take (each also told by
     * a {@link NtripEvent.Kind#DELIVERIES_DROPPED} event).
     */
    public long getDeliveriesDropped() {
        return at(FeatureNatives.DELIVERIES_DROPPED) + queueDropped;
    }

    /** Logins the caster accepted. */
    public long getLogins() {
        return at(FeatureNatives.LOGINS);
    }

    /** Accepted logins after the first. */
    public long getReconnections() {
        return at(FeatureNatives.RECONNECTIONS);
    }

    /** Logins the caster answered without its acceptance. */
    public long getLoginRefusals() {
        return at(FeatureNatives.LOGIN_REFUSALS);
    }

    /** Refused logins in a row now, as the {@link RetryPolicy} counts them. */
    public int getRefusalsInARow() {
        return (int) at(FeatureNatives.REFUSALS_IN_A_ROW);
    }

    /** Logged-in links that ended ({@link NtripEvent.Kind#LINK_LOST}). */
    public long getLinksLost() {
        return at(FeatureNatives.LINKS_LOST);
    }

    /** Milliseconds logged in, over every login, the current one too. */
    public long getConnectedMillis() {
        return at(FeatureNatives.CONNECTED_MS);
    }

    /**
     * The kind of the last event the library raised ({@link NtripEvent.Kind#OTHER} for a kind
     * of a newer library); null before the first.
     */
    public NtripEvent.Kind getLastEvent() {
        int kind = (int) at(FeatureNatives.LAST_EVENT_KIND);
        return kind == 0 ? null : NtripEvent.Kind.of(kind);
    }

    /** Milliseconds since the last event; -1 before the first. */
    public long getLastEventAgeMillis() {
        return at(FeatureNatives.LAST_EVENT_AGE_MS);
    }

    /** CRC-valid RTCM 3 messages in the corrections delivered. */
    public long getRtcmMessages() {
        return at(FeatureNatives.RTCM_MESSAGES);
    }

    /** RTCM 3 candidates in the corrections whose CRC-24Q did not match. */
    public long getRtcmCrcFailures() {
        return at(FeatureNatives.RTCM_CRC_FAILURES);
    }

    /** The message types seen, at most 32, in the order they first came. */
    public List<MessageType> getMessageTypes() {
        return types;
    }

    /** Messages of types that came once the 32 places were taken. */
    public long getUntrackedMessages() {
        return at(FeatureNatives.RTCM_TYPES_UNTRACKED);
    }

    @Override
    public String toString() {
        return "NtripStatistics(" + getState() + ", " + getFramesDelivered() + " frames, "
                + getBytesReceived() + " bytes, last " + getLastCorrectionAgeMillis()
                + " ms ago, " + getLogins() + " logins, " + getReconnections()
                + " reconnections, types " + types + ")";
    }
}
