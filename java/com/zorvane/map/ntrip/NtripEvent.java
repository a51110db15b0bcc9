package com.zorvane.map.ntrip;

import java.nio.charset.StandardCharsets;

/** Something an app acts on, raised by the library's worker or by the client's queue. */
public final class NtripEvent {

    /** What happened. The library's kinds keep their numbers ({@link #code()}). */
    public enum Kind {
        /** The client state moved; {@link NtripEvent#getState()} is the new one. */
        STATE_CHANGED(1),
        /** The caster accepted the login. */
        CONNECTED(2),
        /** The caster answered the login with anything but its acceptance; the reason is its
         *  status line, such as "HTTP/1.1 401 Unauthorized". */
        LOGIN_REFUSED(3),
        /** The host lookup or the TCP connect failed; the code is the socket layer's. */
        CONNECT_FAILED(4),
        /** A logged-in link ended; {@link NtripEvent#getLoss()} says how. */
        LINK_LOST(5),
        /** The worker waits before its next login; the code is the wait in milliseconds. */
        RETRY_WAIT(6),
        /** The first correction of a login was delivered. */
        FIRST_CORRECTION(7),
        /** A position report could not be sent. */
        REPORT_FAILED(8),
        /** The {@link RetryPolicy} gave up after the refusals in a row it allows (the code
         *  counts them, the reason is the caster's last status line): the library's worker
         *  has ended; {@link NtripClient#close()} releases it. */
        GAVE_UP(9),
        /** Deliveries were dropped because the client's queue was full (a listener slower than
         *  the stream); {@link NtripEvent#getDropped()} counts them. Raised by the client. */
        DELIVERIES_DROPPED(0),
        /** A kind of a newer library, unknown here; {@link NtripEvent#getKindCode()} has it. */
        OTHER(-1);

        private final int code;

        Kind(int code) {
            this.code = code;
        }

        /** The library's number (ZR_NTRIP_EVENT_*); 0 and -1 for the client's own kinds. */
        public int code() {
            return code;
        }

        static Kind of(int code) {
            for (Kind kind : values()) {
                if (kind.code == code && code > 0) return kind;
            }
            return OTHER;
        }
    }

    /** How a link was lost, for {@link Kind#LINK_LOST}. */
    public enum Loss {
        /** Not a {@link Kind#LINK_LOST} event. */
        NONE,
        /** Nothing arrived within the broadcast interval plus 2 seconds. */
        SILENCE,
        /** The caster closed the connection. */
        CLOSED,
        /** The connection was reset. */
        RESET,
        /** Any other socket failure; the code says which. */
        ERROR;

        static Loss of(int cause) {
            switch (cause) {
                case 1: return SILENCE;
                case 2: return CLOSED;
                case 3: return RESET;
                case 4: return ERROR;
                default: return NONE;
            }
        }
    }

    private final Kind kind;
    private final int kindCode;
    private final NtripState state;
    private final Loss loss;
    private final int code;
    private final String reason;
    private final long dropped;

    private NtripEvent(Kind kind, int kindCode, NtripState state, Loss loss, int code,
            String reason, long dropped) {
        this.kind = kind;
        this.kindCode = kindCode;
        this.state = state;
        this.loss = loss;
        this.code = code;
        this.reason = reason;
        this.dropped = dropped;
    }

    static NtripEvent fromLibrary(int kind, int state, int cause, int code, byte[] reason) {
        String text = reason == null ? "" : new String(reason, StandardCharsets.UTF_8);
        return new NtripEvent(Kind.of(kind), kind, NtripState.of(state), Loss.of(cause), code,
                text, 0);
    }

    static NtripEvent dropped(long count, NtripState state) {
        return new NtripEvent(Kind.DELIVERIES_DROPPED, 0, state, Loss.NONE, 0, "", count);
    }

    public Kind getKind() {
        return kind;
    }

    /** The library's number of the kind, also for {@link Kind#OTHER}. */
    public int getKindCode() {
        return kindCode;
    }

    /** The client state after the event. */
    public NtripState getState() {
        return state;
    }

    /** For {@link Kind#LINK_LOST}: how; otherwise {@link Loss#NONE}. */
    public Loss getLoss() {
        return loss;
    }

    /** The socket layer's code (CONNECT_FAILED, LINK_LOST with ERROR), the wait in
     *  milliseconds (RETRY_WAIT), otherwise 0. */
    public int getCode() {
        return code;
    }

    /** The caster's status line or the failure's reason; "" where there is none. */
    public String getReason() {
        return reason;
    }

    /** For {@link Kind#DELIVERIES_DROPPED}: how many deliveries were dropped since the last
     *  such event; otherwise 0. */
    public long getDropped() {
        return dropped;
    }

    @Override
    public String toString() {
        StringBuilder out = new StringBuilder(kind.name());
        if (kind == Kind.OTHER) out.append('(').append(kindCode).append(')');
        out.append(" state=").append(state);
        if (loss != Loss.NONE) out.append(" loss=").append(loss);
        if (code != 0) out.append(" code=").append(code);
        if (!reason.isEmpty()) out.append(" reason=\"").append(reason).append('"');
        if (dropped != 0) out.append(" dropped=").append(dropped);
        return out.toString();
    }
}
