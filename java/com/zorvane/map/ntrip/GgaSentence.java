package com.zorvane.map.ntrip;

import java.nio.charset.StandardCharsets;

/**
 * NMEA GGA sentences from the numbers an app has (from {@code Location} or its receiver),
 * written by the library (zr_nmea_format_gga), as the caster expects them:
 *
 * <pre>{@code
 * String gga = GgaSentence.format(48.1372, 11.5756, 520.0, 1, 12, 0.9,
 *         System.currentTimeMillis());
 * // "$GPGGA,122430.72,4808.23200,N,01134.53600,E,1,12,0.9,520.000,M,0.000,M,,*hh\r\n"
 * }</pre>
 *
 * Loading the class loads the library ({@code System.loadLibrary("zrntrip")}).
 */
public final class GgaSentence {

    static {
        System.loadLibrary("zrntrip");
    }

    private GgaSentence() {}

    /** A fix quality: no position yet; the sentence then carries the time and satellites. */
    public static final int NO_FIX = 0;
    /** A fix quality: an autonomous GNSS fix. */
    public static final int GPS_FIX = 1;
    /** A fix quality: a differential fix. */
    public static final int DGPS_FIX = 2;
    /** A fix quality: an RTK fix with fixed integers. */
    public static final int RTK_FIXED = 4;
    /** A fix quality: an RTK fix with float ambiguities. */
    public static final int RTK_FLOAT = 5;

    /**
     * The GGA sentence of a position, with its checksum and CR LF, ready for
     * {@link NtripClient#sendPosition(String)}: the UTC time of day (hundredths cut, never
     * rounded, so a time just before midnight stays in its day), latitude and longitude as
     * degrees and minutes with five decimals of a minute and their hemispheres, the fix
     * quality, the satellites (two digits), the HDOP (one decimal) and the altitude (three
     * decimals, beside a geoid separation of 0, so a caster takes it as the height above the
     * ellipsoid, as {@code Location.getAltitude()} gives it). Numbers are written without
     * the default locale.
     *
     * @param latitudeDeg -90 to 90, north positive (not read when fixQuality is 0)
     * @param longitudeDeg -180 to 180, east positive (not read when fixQuality is 0)
     * @param altitudeM metres, within 1,000,000 either way (not read when fixQuality is 0)
     * @param fixQuality GGA's fix quality, 0 to 8 ({@link #NO_FIX}: the position fields, the
     *     HDOP and the altitude are left empty)
     * @param satellites satellites in use, 0 to 99
     * @param hdop horizontal dilution of precision, 0 to 99.9 (not read when fixQuality is 0)
     * @param utcTimeMillis the time of the position, milliseconds since 1970-01-01 UTC (as
     *     {@code Location.getTime()} or {@code System.currentTimeMillis()})
     * @return the sentence, ending in CR LF
     * @throws IllegalArgumentException naming the first argument refused (NaN included)
     */
    public static String format(double latitudeDeg, double longitudeDeg, double altitudeM,
            int fixQuality, int satellites, double hdop, long utcTimeMillis) {
        byte[] out = new byte[FeatureNatives.GGA_SIZE];
        int result = FeatureNatives.formatGga(latitudeDeg, longitudeDeg, altitudeM, fixQuality,
                satellites, hdop, utcTimeMillis, out);
        if (result > 0) return new String(out, 0, result, StandardCharsets.US_ASCII);
        switch (result) {
            case -2:
                throw new IllegalArgumentException("latitude " + latitudeDeg
                        + " is not within -90 to 90 degrees");
            case -3:
                throw new IllegalArgumentException("longitude " + longitudeDeg
                        + " is not within -180 to 180 degrees");
            case -4:
                throw new IllegalArgumentException("altitude " + altitudeM
                        + " is not within 1,000,000 m either way");
            case -5:
                throw new IllegalArgumentException("fix quality " + fixQuality
                        + " is not 0 to 8");
            case -6:
                throw new IllegalArgumentException("satellites " + satellites
                        + " is not 0 to 99");
            case -7:
                throw new IllegalArgumentException("hdop " + hdop + " is not 0 to 99.9");
            default:
                throw new IllegalStateException("the library could not write the sentence ("
                        + result + ")");
        }
    }
}
