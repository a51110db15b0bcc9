package android;

public final class R {
    public static final class drawable {
        // The framework's public resource ids (aapt dump resources framework-res.apk).
        public static final int ic_menu_mylocation = 0x01080047;
    }
}
