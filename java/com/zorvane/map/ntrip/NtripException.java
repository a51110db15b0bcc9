package com.zorvane.map.ntrip;

/** A refusal of the library or of {@link NtripClient}: {@link #getReason()} says which. */
public class NtripException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** Why the call was refused. */
    public enum Reason {
        /** The user's consent has not been recorded ({@link NtripClient#setUserConsent}). */
        NO_CONSENT,
        /** A setting was refused; {@link #getSetting()} names it. */
        SETTING_REFUSED,
        /** A client already runs in this process (this one, another NtripClient, or one
         *  started through Ntirp_JNI). */
        ALREADY_RUNNING,
        /** The library could not create its worker thread. */
        NOT_STARTED
    }

    private final Reason reason;
    private final String setting;

    NtripException(Reason reason, String setting, String message) {
        super(message);
        this.reason = reason;
        this.setting = setting;
    }

    public Reason getReason() {
        return reason;
    }

    /**
     * For {@link Reason#SETTING_REFUSED}: the builder's name of the setting ("host", "port",
     * "mountPoint", "user", "password", "deviceId", "deviceType", "cipherKey"); otherwise null.
     */
    public String getSetting() {
        return setting;
    }
}
