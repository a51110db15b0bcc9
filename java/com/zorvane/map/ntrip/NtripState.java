package com.zorvane.map.ntrip;

/** The connection state of the library's client, as {@link NtripClient#getState()} reads it. */
public enum NtripState {
    /** The client does not run (never started, or stopped). */
    IDLE(0),
    /** Started; logging in to the caster, no accepted connection yet. */
    INIT(1),
    /** The TCP connection to the caster is open; the login is on its way. */
    CONNECTED(2),
    /** The caster accepted the login. */
    AUTHENTICATED(3),
    /** A position report went out; corrections flow. */
    STREAMING(4),
    /** The client is being stopped. */
    CLOSED(5);

    private final int code;

    NtripState(int code) {
        this.code = code;
    }

    /** The library's number of the state (NTRIP_STATE_*). */
    public int code() {
        return code;
    }

    /** The state of a library number; {@link #IDLE} for any other number. */
    public static NtripState of(int code) {
        for (NtripState state : values()) {
            if (state.code == code) return state;
        }
        return IDLE;
    }
}
