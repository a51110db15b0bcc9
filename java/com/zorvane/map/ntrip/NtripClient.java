package com.zorvane.map.ntrip;

import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.Executor;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.RejectedExecutionException;
import java.util.concurrent.ThreadPoolExecutor;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicLong;

/**
 * An NTRIP client of libzrntrip: logs in to a caster, reports the device's position and
 * hands the decrypted corrections to its listeners. Loading the class loads the library
 * ({@code System.loadLibrary("zrntrip")}).
 *
 * <pre>{@code
 * NtripClient.setUserConsent(true);                 // once the user has agreed
 * try (NtripClient client = NtripClient.builder()
 *         .host("caster.example.com").mountPoint("RTCM32")
 *         .user("user").password(passwordChars)
 *         .deviceId("device-1").deviceType("phone")
 *         .build()) {
 *     client.addCorrectionListener(data -> engine.feed(data));
 *     client.start();
 *     client.sendPosition(gga);                     // whenever a new position is known
 * }
 * }</pre>
 *
 * <p><b>One client at a time.</b> The library runs one client per process: while one runs,
 * {@link #start()} of another (or a second start of the same) throws
 * {@link NtripException.Reason#ALREADY_RUNNING}. A client is started once; after
 * {@link #close()}, or after its {@link RetryPolicy} gave up (which ends it as if closed),
 * build a new one.
 *
 * <p><b>Consent.</b> Nothing starts until {@link #setUserConsent setUserConsent(true)} has
 * recorded the user's consent (the library's privacy gate, shared with Ntirp_JNI); the last
 * call decides. Withdrawing it stops the library's client at once and closes this one.
 *
 * <p><b>Listeners</b> are added to the client and dropped by {@link #close()}. They run on the
 * client's executor ({@link Builder#executor}; by default one thread of the client's own,
 * named "zrntrip-deliveries"), one delivery at a time and in the order the library made them.
 * The library's worker never waits for them: it queues each delivery (at most
 * {@link Builder#queueCapacity} waiting) and goes on receiving. What a full queue cannot take
 * is dropped, counted and shown by a {@link NtripEvent.Kind#DELIVERIES_DROPPED} event. A
 * listener that throws (any {@link Throwable}, an {@link Error} too) stops neither the other
 * listeners nor the deliveries that follow, and never reaches the thread's uncaught
 * exception handler (which on Android ends the app): it goes to the
 * {@link Builder#failureListener}, or without one the first is printed to
 * {@code System.err}.
 *
 * <p>All methods may be called from any thread.
 */
public final class NtripClient implements AutoCloseable {

    static {
        System.loadLibrary("zrntrip");
    }

    /** The caster port of NTRIP. */
    public static final int DEFAULT_PORT = 2101;
    /** Deliveries that wait for the listeners, at most, unless the builder says otherwise. */
    public static final int DEFAULT_QUEUE_CAPACITY = 1024;
    /** The name of the default executor's thread. */
    public static final String DELIVERY_THREAD_NAME = "zrntrip-deliveries";
    /** The log level of information lines (and of the errors above them). */
    public static final int LOG_INFO = 1;
    /** The log level of error lines. */
    public static final int LOG_ERROR = 3;

    /** Receives decrypted correction data (RTCM bytes), one frame per call. */
    public interface CorrectionListener {
        /** @param data a new array for this delivery, shared by the listeners of it */
        void onCorrection(byte[] data);
    }

    /** Receives events. */
    public interface EventListener {
        /** @param event what happened */
        void onEvent(NtripEvent event);
    }

    /** Receives the client state whenever it moves. */
    public interface StateListener {
        /** @param state the new state */
        void onState(NtripState state);
    }

    /** Receives the library's log lines while the client runs, one per call. */
    public interface LogListener {
        /**
         * @param line one line as the library wrote it, without a line end: the site's number,
         *     its tag in brackets and the text, such as "42 [INTERFACE] zr_ntrip_start
         *     success" (text from the caster comes with its control characters escaped)
         */
        void onLog(String line);
    }

    /**
     * Receives what a listener of the client threw, on the thread that ran the listener, right
     * after it threw; and the refusal of a start that waited for an old worker's end (see
     * {@link NtripClient#start()}). What it throws itself is dropped.
     */
    public interface FailureListener {
        /**
         * @param failure what the listener threw (any throwable, an {@link Error} too), or the
         *     {@link NtripException} of a start that waited
         */
        void onFailure(Throwable failure);
    }

    // ---- the process's client ------------------------------------------------------------

    private static final Object processLock = new Object();
    private static NtripClient running;  // under processLock
    private static Thread finishing;     // under processLock: the thread of a stop in progress
    // Under processLock: a client started on the library's worker while a stop waits for that
    // worker's end; the stopping thread starts it once the worker has ended.
    private static NtripClient pendingStart;

    /** Set on a thread while it runs a listener or a library callback. */
    private static final ThreadLocal<Boolean> inDelivery = new ThreadLocal<>();

    /**
     * Records the user's consent to the privacy terms (the library's gate; without it nothing
     * starts). The last call decides, whichever thread makes it. Withdrawing it stops the
     * library's client at once (from a listener on the library's worker, as soon as the
     * listener returns): no position goes to the caster after it; the running client is then
     * closed, as {@link #close()} closes it.
     *
     * @param agreed true once the user has agreed, false when the user withdraws
     */
    public static void setUserConsent(boolean agreed) {
        NtripNatives.setConsent(agreed);
        if (agreed) return;
        NtripClient client;
        NtripClient waiting;
        synchronized (processLock) {
            client = running;
            waiting = pendingStart;
        }
        if (waiting != null) waiting.close();
        if (client != null) client.close();
    }

    /** A new builder, with port {@link #DEFAULT_PORT} and broadcast interval 1 s. */
    public static Builder builder() {
        return new Builder();
    }

    /** The settings of a client; each setter returns the builder. */
    public static final class Builder {
        private String host;
        private int port = DEFAULT_PORT;
        private String mountPoint;
        private String user;
        private char[] password;
        private String deviceId;
        private String deviceType;
        private int broadcastInterval = 1;
        private byte[] cipherKey;
        private Executor executor;
        private int queueCapacity = DEFAULT_QUEUE_CAPACITY;
        private FailureListener failureListener;
        private int logLevel = LOG_ERROR;
        private RetryPolicy retryPolicy = RetryPolicy.EVERY_SECOND;

        private Builder() {}

        /**
         * @param host the caster's host name or dotted IPv4 address (UTF-8, 127 bytes at most)
         * @return this builder
         */
        public Builder host(String host) {
            this.host = host;
            return this;
        }

        /**
         * @param port the caster's TCP port, 1 to 65535 (default 2101)
         * @return this builder
         */
        public Builder port(int port) {
            this.port = port;
            return this;
        }

        /**
         * @param mountPoint the mount point asked of the caster (31 bytes at most)
         * @return this builder
         */
        public Builder mountPoint(String mountPoint) {
            this.mountPoint = mountPoint;
            return this;
        }

        /**
         * @param user the subscription's user name (31 bytes at most)
         * @return this builder
         */
        public Builder user(String user) {
            this.user = user;
            return this;
        }

        /**
         * @param password the subscription's password (31 bytes of UTF-8 at most). The client
         *     keeps this array, not a copy, and overwrites it with zeros once the library has
         *     the password (when {@link NtripClient#start()} succeeds): give each builder a
         *     fresh array.
         * @return this builder
         */
        public Builder password(char[] password) {
            this.password = password;
            return this;
        }

        /**
         * @param deviceId the device identifier sent in the request (127 bytes at most)
         * @return this builder
         */
        public Builder deviceId(String deviceId) {
            this.deviceId = deviceId;
            return this;
        }

        /**
         * @param deviceType the device type sent in the request (127 bytes at most)
         * @return this builder
         */
        public Builder deviceType(String deviceType) {
            this.deviceType = deviceType;
            return this;
        }

        /**
         * @param seconds how often the position is reported, in seconds (default 1; 0 or less
         *     becomes 1). Link silence is noticed after this plus 2 seconds.
         * @return this builder
         */
        public Builder broadcastInterval(int seconds) {
            this.broadcastInterval = seconds;
            return this;
        }

        /**
         * @param key the 16-byte key shared with the caster service, where the app provides
         *     one (null: the key the library has). Copied, set at {@link NtripClient#start()}
         *     and the copy wiped once the library has it.
         * @return this builder
         */
        public Builder cipherKey(byte[] key) {
            this.cipherKey = key == null ? null : key.clone();
            return this;
        }

        /**
         * @param executor where the listeners run (null: one thread of the client's own,
         *     named "zrntrip-deliveries", ended by {@link NtripClient#close()}). An executor
         *     that runs tasks on the calling thread makes the listeners run on the library's
         *     worker, which then waits for them.
         * @return this builder
         */
        public Builder executor(Executor executor) {
            this.executor = executor;
            return this;
        }

        /**
         * @param capacity deliveries that may wait for the listeners, at least 1 (default 1024)
         * @return this builder
         */
        public Builder queueCapacity(int capacity) {
            if (capacity < 1) throw new IllegalArgumentException("queueCapacity " + capacity);
            this.queueCapacity = capacity;
            return this;
        }

        /**
         * @param listener receives what the client's listeners throw (null: the first is
         *     printed to {@code System.err}, the others are dropped)
         * @return this builder
         */
        public Builder failureListener(FailureListener listener) {
            this.failureListener = listener;
            return this;
        }

        /**
         * @param level the lowest level of the library's lines the log listeners receive:
         *     {@link #LOG_ERROR} (the default) for errors only, {@link #LOG_INFO} for every
         *     step as well (several lines per correction)
         * @return this builder
         */
        public Builder logLevel(int level) {
            if (level < 0 || level > LOG_ERROR) {
                throw new IllegalArgumentException("logLevel " + level);
            }
            this.logLevel = level;
            return this;
        }

        /**
         * @param policy how the client goes on after the caster refused a login (null: the
         *     default, {@link RetryPolicy#EVERY_SECOND}); set in the library at each start
         * @return this builder
         */
        public Builder retryPolicy(RetryPolicy policy) {
            this.retryPolicy = policy == null ? RetryPolicy.EVERY_SECOND : policy;
            return this;
        }

        /** A client with these settings, not yet started; nothing is checked before start(). */
        public NtripClient build() {
            return new NtripClient(this);
        }
    }

    // ---- one client ---------------------------------------------------------------------------

    private static final int NEW = 0;
    private static final int STARTING = 1;  // a start waiting for the old worker's end
    private static final int RUNNING = 2;
    private static final int CLOSED = 3;
    // The library's client gave up (its retry policy) and a stop joins its worker: closed to
    // the app, but the listeners still hear what was queued before the end, until close().
    private static final int ENDED = 4;

    private final String host;
    private final int port;
    private final String mountPoint;
    private final String user;
    private final char[] password;
    private final String deviceId;
    private final String deviceType;
    private final int broadcastInterval;
    private final byte[] cipherKey;
    private final Executor executor;
    private final ExecutorService ownExecutor;  // null with the app's executor
    private final FailureListener failureListener;  // null: the first failure is printed
    private final RetryPolicy retryPolicy;
    private final AtomicBoolean failurePrinted = new AtomicBoolean();

    private final AtomicInteger phase = new AtomicInteger(NEW);
    private byte[][] pendingTexts;  // the settings' texts of a start waiting (STARTING)
    private volatile String positionWaiting;  // a position handed in meanwhile
    private final CopyOnWriteArrayList<CorrectionListener> correctionListeners =
            new CopyOnWriteArrayList<>();
    private final CopyOnWriteArrayList<EventListener> eventListeners =
            new CopyOnWriteArrayList<>();
    private final CopyOnWriteArrayList<StateListener> stateListeners =
            new CopyOnWriteArrayList<>();
    private final CopyOnWriteArrayList<LogListener> logListeners = new CopyOnWriteArrayList<>();
    private final int logLevel;
    private final Object logLock = new Object();
    private boolean logTaken;  // under logLock: the library's log comes to this client
    // byte[] corrections, String log lines and NtripEvents, in the library's order.
    // Corrections and log lines are held to the capacity; events, a few per link step, are
    // always queued.
    private final ConcurrentLinkedQueue<Object> queue = new ConcurrentLinkedQueue<>();
    private final int capacity;
    private final AtomicInteger queuedCorrections = new AtomicInteger();
    private final AtomicLong dropped = new AtomicLong();
    private final AtomicLong droppedInAll = new AtomicLong();  // for statistics()
    private final AtomicBoolean drainScheduled = new AtomicBoolean();
    private final Runnable drain = new Runnable() {
        @Override
        public void run() {
            drain();
        }
    };
    private volatile NtripState lastState = NtripState.IDLE;

    private NtripClient(Builder b) {
        host = b.host;
        port = b.port;
        mountPoint = b.mountPoint;
        user = b.user;
        password = b.password;
        deviceId = b.deviceId;
        deviceType = b.deviceType;
        broadcastInterval = b.broadcastInterval;
        cipherKey = b.cipherKey;
        capacity = b.queueCapacity;
        failureListener = b.failureListener;
        logLevel = b.logLevel;
        retryPolicy = b.retryPolicy;
        if (b.executor != null) {
            executor = b.executor;
            ownExecutor = null;
        } else {
            // One thread, made at the first delivery, daemon, named for thread dumps.
            ownExecutor = new ThreadPoolExecutor(1, 1, 0L, TimeUnit.MILLISECONDS,
                    new LinkedBlockingQueue<Runnable>(), r -> {
                        Thread thread = new Thread(r, DELIVERY_THREAD_NAME);
                        thread.setDaemon(true);
                        return thread;
                    });
            executor = ownExecutor;
        }
    }

    /**
     * Starts the client: the library's worker logs in to the caster, reports the position and
     * delivers corrections and events to the listeners (add them before, so that none is
     * missed). Returns once the worker runs; a start made while a {@link #close()} completes
     * goes ahead once the old worker has ended.
     *
     * <p>From a listener that runs on the library's worker (an executor that runs tasks on the
     * calling thread) while the close of the client whose worker it is completes, start()
     * cannot wait for that worker's end: it returns at once, and the client starts as soon as
     * the old worker has ended. A refusal of the library then (such as another client
     * started through Ntirp_JNI meanwhile) closes this client and goes to its
     * {@link Builder#failureListener} as the NtripException start() would have thrown.
     *
     * @throws NtripException {@link NtripException.Reason#NO_CONSENT} without the user's
     *     consent; {@link NtripException.Reason#SETTING_REFUSED} naming a setting that is
     *     missing, empty, too long or out of range; {@link NtripException.Reason#ALREADY_RUNNING}
     *     when this or another client runs; {@link NtripException.Reason#NOT_STARTED} when the
     *     worker could not be created
     * @throws IllegalStateException after {@link #close()} or the client's end after its
     *     retry policy gave up
     */
    public void start() {
        synchronized (this) {
            if (phase.get() >= CLOSED) throw new IllegalStateException("the client is closed");
            if (phase.get() == RUNNING || phase.get() == STARTING) {
                throw new NtripException(NtripException.Reason.ALREADY_RUNNING, null,
                        "this client is already running");
            }
            byte[][] texts = checkedSettings();
            boolean waits = false;
            try {
                waits = startChecked(texts);
            } finally {
                // The password's bytes, whatever the outcome, once the library has had them.
                if (!waits) Arrays.fill(texts[3], (byte) 0);
            }
        }
    }

    // start() once the settings are checked (the client's monitor held): true when the start
    // waits for the stopping thread.
    private boolean startChecked(byte[][] texts) {
        synchronized (processLock) {
            // The stop in progress joins the worker this thread is: the start is handed to it.
            if (finishing != null && finishing != Thread.currentThread()
                    && NtripNatives.onWorker()) {
                if (pendingStart != null) {
                    throw new NtripException(NtripException.Reason.ALREADY_RUNNING, null,
                            "another NtripClient starts in this process");
                }
                if (!phase.compareAndSet(NEW, STARTING)) {
                    throw new IllegalStateException("the client is closed");
                }
                pendingTexts = texts;
                pendingStart = this;
                return true;
            }
            awaitFinishing();
            if (running != null) {
                throw new NtripException(NtripException.Reason.ALREADY_RUNNING, null,
                        "another NtripClient runs in this process");
            }
            running = this;
        }
        libraryStart(texts, NEW);
        return false;
    }

    // The start that waited, on the stopping thread once the old worker has ended (running is
    // this client, finishing that thread). A refusal closes the client and goes to its
    // failure listener.
    private void startWaited() {
        byte[][] texts = pendingTexts;
        pendingTexts = null;
        try {
            libraryStart(texts, STARTING);
            String sentence = positionWaiting;
            positionWaiting = null;
            if (sentence != null) {
                NtripNatives.sendPosition(sentence.getBytes(StandardCharsets.US_ASCII));
            }
        } catch (NtripException e) {
            if (phase.compareAndSet(STARTING, CLOSED)) {
                correctionListeners.clear();
                eventListeners.clear();
                stateListeners.clear();
                logListeners.clear();
                drainQueue();
                if (ownExecutor != null) ownExecutor.shutdownNow();
            }
            failed(e);
        } catch (IllegalStateException closedMeanwhile) {
            // closed as it started: finish() has stopped it again
        } finally {
            Arrays.fill(texts[3], (byte) 0);
        }
    }

    // The library's start for this client, which holds `running`; the phase goes from `from`
    // to RUNNING once the worker runs.
    private void libraryStart(byte[][] texts, int from) {
        boolean started = false;
        try {
            if (cipherKey != null && NtripNatives.setCipherKey(cipherKey) != 1) {
                throw alreadyRunning();
            }
            retryPolicy.apply();  // the library's policy outlives its clients: set at each start
            NtripNatives.receiver = this;
            if (!logListeners.isEmpty()) takeLog();
            int result = NtripNatives.start(texts[0], port, broadcastInterval, texts[1],
                    texts[2], texts[3], texts[4], texts[5]);
            switch (result) {
                case 1:
                    started = true;
                    Arrays.fill(password, '\0');
                    if (cipherKey != null) Arrays.fill(cipherKey, (byte) 0);
                    if (!phase.compareAndSet(from, RUNNING)) {
                        finish();  // closed meanwhile by another thread
                        throw new IllegalStateException("the client was closed as it started");
                    }
                    return;
                case 0:
                    throw alreadyRunning();
                case -1:
                    throw new NtripException(NtripException.Reason.NO_CONSENT, null,
                            "the user's consent is not recorded "
                                    + "(NtripClient.setUserConsent(true))");
                case -3:
                    throw new NtripException(NtripException.Reason.SETTING_REFUSED, null,
                            "the library refused the settings");
                default:
                    throw new NtripException(NtripException.Reason.NOT_STARTED, null,
                            "the library could not start its worker (" + result + ")");
            }
        } finally {
            if (!started) {
                giveLogBack();
                NtripNatives.receiver = null;
                synchronized (processLock) {
                    if (running == this) running = null;
                }
            }
        }
    }

    private static NtripException alreadyRunning() {
        return new NtripException(NtripException.Reason.ALREADY_RUNNING, null,
                "the library's client already runs (started through Ntirp_JNI?)");
    }

    // The settings' texts as UTF-8 (the password among them), or the refusal naming the
    // first one the library would not take.
    private byte[][] checkedSettings() {
        byte[][] texts = new byte[6][];
        texts[0] = text("host", host, 127);
        if (port < 1 || port > 65535) throw refused("port", "port " + port + " is not 1 to 65535");
        texts[1] = text("mountPoint", mountPoint, 31);
        texts[2] = text("user", user, 31);
        texts[4] = text("deviceId", deviceId, 127);
        texts[5] = text("deviceType", deviceType, 127);
        if (cipherKey != null && cipherKey.length != 16) {
            throw refused("cipherKey", "the cipher key has " + cipherKey.length
                    + " bytes, not 16");
        }
        texts[3] = passwordBytes();
        return texts;
    }

    private static byte[] text(String setting, String value, int room) {
        if (value == null || value.isEmpty()) throw refused(setting, setting + " is missing");
        if (value.indexOf('\0') >= 0) throw refused(setting, setting + " holds a U+0000");
        byte[] bytes = value.getBytes(StandardCharsets.UTF_8);
        if (bytes.length > room) {
            throw refused(setting, setting + " has " + bytes.length + " bytes of UTF-8, more than "
                    + room);
        }
        return bytes;
    }

    private byte[] passwordBytes() {
        if (password == null || password.length == 0) {
            throw refused("password", "password is missing");
        }
        CharsetEncoder encoder = StandardCharsets.UTF_8.newEncoder()
                .onMalformedInput(CodingErrorAction.REPORT)
                .onUnmappableCharacter(CodingErrorAction.REPORT);
        ByteBuffer encoded;
        try {
            encoded = encoder.encode(CharBuffer.wrap(password));
        } catch (CharacterCodingException e) {
            throw refused("password", "password is not valid UTF-16");
        }
        byte[] bytes = new byte[encoded.remaining()];
        encoded.get(bytes);
        Arrays.fill(encoded.array(), (byte) 0);
        boolean zero = false;
        for (byte b : bytes) zero |= b == 0;
        if (zero || bytes.length > 31) {
            int length = bytes.length;
            Arrays.fill(bytes, (byte) 0);
            throw refused("password", zero ? "password holds a U+0000"
                    : "password has " + length + " bytes of UTF-8, more than 31");
        }
        return bytes;
    }

    private static NtripException refused(String setting, String message) {
        return new NtripException(NtripException.Reason.SETTING_REFUSED, setting, message);
    }

    // A stop in progress on another thread ends before the next start (processLock held).
    private static void awaitFinishing() {
        boolean interrupted = false;
        while (finishing != null && finishing != Thread.currentThread()) {
            try {
                processLock.wait();
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) Thread.currentThread().interrupt();
    }

    /**
     * Hands in the device's latest position, an NMEA GGA sentence, which the client reports
     * every broadcast interval, with one CR LF: a sentence without its line end gets it, one
     * that ends with a lone CR or LF has it made CR LF.
     *
     * @param gga the sentence, such as "$GPGGA,092750.000,5321.6802,N,...*76"
     * @throws IllegalArgumentException when it is not a GGA sentence of printable ASCII
     *     ("$" and a two-letter talker before "GGA,") or is longer than 509 characters
     * @throws IllegalStateException when the client does not run (a start that waits for an
     *     old worker's end keeps the position for the client it starts)
     * @throws NtripException {@link NtripException.Reason#NO_CONSENT} without consent
     */
    public void sendPosition(String gga) {
        if (gga == null) throw new NullPointerException("gga");
        int end = gga.length();
        while (end > 0 && (gga.charAt(end - 1) == '\r' || gga.charAt(end - 1) == '\n')) end--;
        String sentence = gga.substring(0, end) + "\r\n";
        if (!isGga(sentence)) {
            throw new IllegalArgumentException("not a GGA sentence: \"" + gga + "\"");
        }
        if (phase.get() == STARTING) {
            // Handed in by the start that waits, once the library's client is this one; if it
            // got there meanwhile, handed in here as well.
            positionWaiting = sentence;
            if (phase.get() == STARTING) return;
        }
        if (phase.get() != RUNNING) throw new IllegalStateException("the client does not run");
        int result = NtripNatives.sendPosition(sentence.getBytes(StandardCharsets.US_ASCII));
        switch (result) {
            case 1:
                return;
            case -1:
                throw new NtripException(NtripException.Reason.NO_CONSENT, null,
                        "the user's consent is not recorded");
            case -2:
                throw new IllegalArgumentException("the sentence has " + sentence.length()
                        + " characters with its CR LF, more than 511");
            default:
                throw new IllegalStateException("the library's client does not run");
        }
    }

    // "$", a talker of two capitals or digits, "GGA,", printable ASCII, then CR LF.
    static boolean isGga(String sentence) {
        int end = sentence.length() - 2;
        if (end < 7 || sentence.charAt(0) != '$' || !sentence.startsWith("GGA,", 3)) {
            return false;
        }
        for (int i = 1; i < 3; i++) {
            char c = sentence.charAt(i);
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
        }
        for (int i = 0; i < end; i++) {
            char c = sentence.charAt(i);
            if (c < 0x20 || c > 0x7E) return false;
        }
        return true;
    }

    /**
     * Hands in the device's latest position from its numbers: the sentence of
     * {@link GgaSentence#format}, handed in as {@link #sendPosition(String)} does.
     *
     * @throws IllegalArgumentException naming a number the sentence cannot carry
     * @throws IllegalStateException when the client does not run (a start that waits for an
     *     old worker's end keeps the position for the client it starts)
     * @throws NtripException {@link NtripException.Reason#NO_CONSENT} without consent
     */
    public void sendPosition(double latitudeDeg, double longitudeDeg, double altitudeM,
            int fixQuality, int satellites, double hdop, long utcTimeMillis) {
        sendPosition(GgaSentence.format(latitudeDeg, longitudeDeg, altitudeM, fixQuality,
                satellites, hdop, utcTimeMillis));
    }

    /**
     * A snapshot of the figures a status screen shows, counted by the library from this
     * client's start on (zero before it; after {@link #close()} the figures of the library's
     * last run), with the corrections this client's queue dropped.
     *
     * @throws NtripException {@link NtripException.Reason#NO_CONSENT} without consent
     */
    public NtripStatistics statistics() {
        if (phase.get() == NEW) return NtripStatistics.none();
        long[] figures = FeatureNatives.statistics();
        if (figures == null) {
            throw new NtripException(NtripException.Reason.NO_CONSENT, null,
                    "the user's consent is not recorded");
        }
        return new NtripStatistics(figures, droppedInAll.get());
    }

    /**
     * The client state: {@link NtripState#IDLE} before the start, after {@link #close()} and
     * while the user's consent is withdrawn.
     */
    public NtripState getState() {
        if (phase.get() != RUNNING) return NtripState.IDLE;
        int state = NtripNatives.state();
        return state < 0 ? NtripState.IDLE : NtripState.of(state);
    }

    /**
     * Whether {@link #close()} has been called, or the client has ended because its
     * {@link RetryPolicy} gave up (from the delivery of its {@link NtripEvent.Kind#GAVE_UP}
     * on).
     */
    public boolean isClosed() {
        return phase.get() >= CLOSED;
    }

    /** @param listener receives each correction frame (added once; again changes nothing) */
    public void addCorrectionListener(CorrectionListener listener) {
        if (listener == null) throw new NullPointerException("listener");
        if (phase.get() != CLOSED) correctionListeners.addIfAbsent(listener);
    }

    public void removeCorrectionListener(CorrectionListener listener) {
        correctionListeners.remove(listener);
    }

    /** @param listener receives each event (added once; again changes nothing) */
    public void addEventListener(EventListener listener) {
        if (listener == null) throw new NullPointerException("listener");
        if (phase.get() != CLOSED) eventListeners.addIfAbsent(listener);
    }

    public void removeEventListener(EventListener listener) {
        eventListeners.remove(listener);
    }

    /** @param listener receives the state at each change (added once; again changes nothing) */
    public void addStateListener(StateListener listener) {
        if (listener == null) throw new NullPointerException("listener");
        if (phase.get() != CLOSED) stateListeners.addIfAbsent(listener);
    }

    public void removeStateListener(StateListener listener) {
        stateListeners.remove(listener);
    }

    /**
     * Adds a receiver of the library's log lines of the builder's {@link Builder#logLevel} and
     * above, from the start to the close, on the client's executor like the other listeners
     * (added once; again changes nothing). The library has one log: while a client with log
     * listeners runs, Ntirp_JNI's log listeners receive nothing, and its close switches the
     * log off.
     *
     * @param listener receives each line
     */
    public void addLogListener(LogListener listener) {
        if (listener == null) throw new NullPointerException("listener");
        if (phase.get() == CLOSED) return;
        logListeners.addIfAbsent(listener);
        if (phase.get() == RUNNING) takeLog();
    }

    public void removeLogListener(LogListener listener) {
        logListeners.remove(listener);
    }

    // The library's log to this client's listeners, once.
    private void takeLog() {
        synchronized (logLock) {
            if (logTaken || phase.get() == CLOSED) return;
            NtripNatives.logStart(logLevel);
            logTaken = true;
        }
    }

    private void giveLogBack() {
        synchronized (logLock) {
            if (!logTaken) return;
            NtripNatives.logStop();
            logTaken = false;
        }
    }

    /**
     * Stops the client and drops its listeners; no listener is called once it returns (but
     * the one running on another thread at that moment, which the client's own thread
     * finishes before close returns). Returns within milliseconds wherever the worker is, but
     * for a host-name lookup, which it waits out (up to about 10 s with a resolver that never
     * answers): call it off an app's main thread. From inside a listener it returns at once
     * and the stop completes on a short-lived thread ("zrntrip-close"); a following
     * {@link #start()} of another client waits for the old worker's end.
     * Closing again changes nothing; a close on another thread meanwhile returns once the
     * stop is done.
     */
    @Override
    public void close() {
        // A listener (on the worker itself with a calling-thread executor) cannot wait for
        // the worker or for its own thread: a short-lived thread stops the client then.
        boolean delivering = inDelivery.get() != null;
        Thread stopper = null;
        int was;
        synchronized (processLock) {
            was = phase.getAndSet(CLOSED);
            if (was == RUNNING) {
                stopper = delivering
                        ? new Thread(this::finish, "zrntrip-close")
                        : Thread.currentThread();
                finishing = stopper;
            } else if (was == STARTING) {
                if (pendingStart == this) {
                    pendingStart = null;  // it never reached the library
                    Arrays.fill(pendingTexts[3], (byte) 0);
                    pendingTexts = null;
                } else if (!delivering) {
                    // The stopping thread is starting it now; seeing it closed, it stops it.
                    awaitFinishing();
                }
            } else if ((was == CLOSED || was == ENDED) && !delivering) {
                awaitFinishing();  // a close (or the end) on another thread is still stopping it
            }
        }
        if (was == CLOSED) return;
        correctionListeners.clear();
        eventListeners.clear();
        stateListeners.clear();
        logListeners.clear();
        drainQueue();
        if (was == NEW || was == STARTING || was == ENDED) {
            if (ownExecutor != null) {
                ownExecutor.shutdownNow();
                if (was == ENDED && !delivering) awaitTermination(ownExecutor);
            }
            return;
        }
        if (stopper == Thread.currentThread()) {
            finish();
        } else {
            stopper.setDaemon(true);
            stopper.start();
        }
    }

    // The stop: the worker ends and the library drops its reference; a start that waited for
    // that goes ahead, then a start on any other thread may; last this client's own thread
    // ends (a start from one of its listeners is not waited for: it needs only the worker's
    // end).
    private void finish() {
        finish(true);
    }

    // The library's client gave up, its worker on its way out: the client ends as a close ends
    // it, on a short-lived thread (this may be the worker), but its listeners stay until close().
    private void end() {
        Thread stopper;
        synchronized (processLock) {
            if (!phase.compareAndSet(RUNNING, ENDED)) return;
            stopper = new Thread(() -> finish(false), "zrntrip-close");
            finishing = stopper;
        }
        stopper.setDaemon(true);
        stopper.start();
    }

    // closed: by close(), whose deliveries end here too; otherwise the end after a give-up.
    private void finish(boolean closed) {
        try {
            NtripNatives.stop();
            giveLogBack();
            NtripClient next = null;
            synchronized (processLock) {
                if (NtripNatives.receiver == this) NtripNatives.receiver = null;
                if (running == this) running = null;
                if (finishing == Thread.currentThread()) {
                    next = pendingStart;
                    pendingStart = null;
                    if (next != null) {
                        running = next;  // before any start that waits for this stop
                    } else {
                        finishing = null;
                        processLock.notifyAll();
                    }
                }
            }
            if (next != null) next.startWaited();
        } finally {
            synchronized (processLock) {
                if (finishing == Thread.currentThread()) finishing = null;
                processLock.notifyAll();
            }
        }
        if (!closed) return;
        drainQueue();
        if (ownExecutor != null) {
            ownExecutor.shutdownNow();
            if (inDelivery.get() == null) awaitTermination(ownExecutor);
        }
    }

    private static void awaitTermination(ExecutorService executor) {
        boolean interrupted = false;
        while (true) {
            try {
                if (executor.awaitTermination(1, TimeUnit.DAYS)) break;
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) Thread.currentThread().interrupt();
    }

    // ---- deliveries ----------------------------------------------------------------------------

    // On the library's worker: queue the delivery, never wait.
    void fromLibrary(Object item) {
        if (phase.get() == CLOSED) return;
        if (!(item instanceof NtripEvent) && queuedCorrections.incrementAndGet() > capacity) {
            queuedCorrections.decrementAndGet();
            dropped.incrementAndGet();
            droppedInAll.incrementAndGet();
        } else {
            queue.add(item);
        }
        schedule();
    }

    private void schedule() {
        if (!drainScheduled.compareAndSet(false, true)) return;
        boolean nested = inDelivery.get() != null;
        if (!nested) inDelivery.set(Boolean.TRUE);  // a calling-thread executor runs it here
        try {
            executor.execute(drain);
        } catch (RejectedExecutionException e) {
            drainScheduled.set(false);
            if (phase.get() != CLOSED) {
                int lost = drainQueue();
                dropped.addAndGet(lost);
                droppedInAll.addAndGet(lost);
            }
        } finally {
            if (!nested) inDelivery.remove();
        }
    }

    private Object take() {
        Object item = queue.poll();
        if (!(item instanceof NtripEvent)) queuedCorrections.decrementAndGet();
        return item;
    }

    private int drainQueue() {
        int count = 0;
        for (Object item = take(); item != null; item = take()) {
            if (!(item instanceof NtripEvent)) count++;
        }
        return count;
    }

    private void drain() {
        boolean nested = inDelivery.get() != null;
        if (!nested) inDelivery.set(Boolean.TRUE);
        try {
            while (true) {
                if (phase.get() == CLOSED) {
                    drainQueue();
                    drainScheduled.set(false);
                    return;
                }
                long lost = dropped.getAndSet(0);
                if (lost > 0) dispatch(NtripEvent.dropped(lost, lastState));
                Object item = take();
                if (item != null) {
                    dispatch(item);
                    continue;
                }
                drainScheduled.set(false);
                // A delivery queued after the poll found no drain scheduled: take it here.
                if ((queue.isEmpty() && dropped.get() == 0)
                        || !drainScheduled.compareAndSet(false, true)) {
                    return;
                }
            }
        } finally {
            if (!nested) inDelivery.remove();
        }
    }

    private void dispatch(Object item) {
        if (item instanceof byte[]) {
            byte[] data = (byte[]) item;
            for (CorrectionListener listener : correctionListeners) {
                if (phase.get() == CLOSED) return;
                try {
                    listener.onCorrection(data);
                } catch (Throwable t) {
                    failed(t);
                }
            }
            return;
        }
        if (item instanceof String) {
            String line = (String) item;
            for (LogListener listener : logListeners) {
                if (phase.get() == CLOSED) return;
                try {
                    listener.onLog(line);
                } catch (Throwable t) {
                    failed(t);
                }
            }
            return;
        }
        NtripEvent event = (NtripEvent) item;
        if (event.getKind() != NtripEvent.Kind.DELIVERIES_DROPPED) lastState = event.getState();
        // The library's client gave up: GAVE_UP is its last event (after the move to IDLE).
        if (event.getKind() == NtripEvent.Kind.GAVE_UP) end();
        for (EventListener listener : eventListeners) {
            if (phase.get() == CLOSED) return;
            try {
                listener.onEvent(event);
            } catch (Throwable t) {
                failed(t);
            }
        }
        if (event.getKind() != NtripEvent.Kind.STATE_CHANGED) return;
        for (StateListener listener : stateListeners) {
            if (phase.get() == CLOSED) return;
            try {
                listener.onState(event.getState());
            } catch (Throwable t) {
                failed(t);
            }
        }
    }

    // A listener's throwable, whatever it is, ends here: the deliveries go on, and the
    // thread's uncaught exception handler (Android's ends the process) never sees it.
    private void failed(Throwable failure) {
        FailureListener listener = failureListener;
        if (listener == null) {
            if (!failurePrinted.getAndSet(true)) {
                System.err.println("NtripClient: a listener threw (the deliveries go on; later "
                        + "failures are not printed, see Builder.failureListener):");
                failure.printStackTrace();
            }
            return;
        }
        try {
            listener.onFailure(failure);
        } catch (Throwable dropped) {
            // The failure listener's own failure has nowhere else to go.
        }
    }
}
