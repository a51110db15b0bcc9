package com.zorvane.map.ntrip;

/**
 * The natives of {@link GgaSentence}, {@link RetryPolicy} and {@link NtripStatistics}
 * (registered by the library when it loads, beside those of {@link NtripNatives}). Not part
 * of the API. The class loads nothing itself: the library finds it while it loads.
 */
final class FeatureNatives {
    private FeatureNatives() {}

    /** The room {@link #formatGga} needs: ZR_NMEA_GGA_SIZE. */
    static final int GGA_SIZE = 96;

    /**
     * zr_nmea_format_gga into out (GGA_SIZE bytes): the sentence's length, or the library's
     * ZR_NMEA_ERR_* (-1 .. -7).
     */
    static native int formatGga(double latitudeDeg, double longitudeDeg, double altitudeM,
            int fixQuality, int satellites, double hdop, long utcTimeMillis, byte[] out);

    /** zr_ntrip_set_retry_policy: 1 set, -1 no consent, -2 a value out of range. */
    static native int setRetryPolicy(int firstPauseMillis, int maxPauseMillis, int giveUpAfter);

    /**
     * zr_ntrip_get_statistics as numbers, in the order NtripStatistics reads them (STATE to
     * TYPE_COUNT, then type, count and age of each message type); null without consent.
     */
    static native long[] statistics();

    // The places in the array of statistics().
    static final int STATE = 0;
    static final int LAST_EVENT_KIND = 1;
    static final int REFUSALS_IN_A_ROW = 2;
    static final int BYTES_RECEIVED = 3;
    static final int FRAMES_RECEIVED = 4;
    static final int FRAMES_DELIVERED = 5;
    static final int BYTES_DELIVERED = 6;
    static final int DELIVERIES_DROPPED = 7;
    static final int LOGINS = 8;
    static final int RECONNECTIONS = 9;
    static final int LOGIN_REFUSALS = 10;
    static final int LINKS_LOST = 11;
    static final int CONNECTED_MS = 12;
    static final int LAST_CORRECTION_AGE_MS = 13;
    static final int LAST_EVENT_AGE_MS = 14;
    static final int RTCM_MESSAGES = 15;
    static final int RTCM_CRC_FAILURES = 16;
    static final int RTCM_TYPES_UNTRACKED = 17;
    static final int TYPE_COUNT = 18;
    static final int FIRST_TYPE = 19;
}
