/*
 * The Java bridge: the eight static native methods of the Java class
 * com.zorvane.map.ntrip.impl.Ntirp_JNI. JNI_OnLoad (declared by <jni.h>) registers them for
 * that class when the Java VM loads the library; they are also exported under their Java
 * names, so that a class of another name can register them itself with RegisterNatives.
 *
 *   setUserAgreePrivacy   (I)V                    zr_ntrip_setUserAgreePrivacy
 *   getVersion            ()Ljava/lang/String;    zr_ntrip_get_version
 *   sendNmea              (Ljava/lang/String;)V   zr_ntrip_send_nmea
 *   stopNtrip             ()V                     zr_ntrip_stop
 *   startNtrip            (Ljava/lang/String;IILjava/lang/String;Ljava/lang/String;
 *                          Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V
 *                                                 zr_ntrip_start
 *   startLog              (I)V                    zr_ntrip_start_log
 *   stopLog               ()V                     zr_ntrip_stop_log
 *   getNtripConnectState  ()I                     zr_ntrip_get_ConnectState
 *
 * They are static methods: the second argument is the class, which startNtrip and startLog
 * keep (a global reference) as the receiver of the two static methods the library calls:
 * processRtcmCallback "([BI)V" with each decrypted frame, on the library's worker thread, and
 * processErrorLogCallback "([CI)V" with each forwarded log line, on the thread that wrote it.
 * Each log byte becomes one char by sign extension (0xE4 arrives as U+FFE4). Nothing is
 * reported to Java: results of the application interface show only in the log, except those
 * of getVersion and getNtripConnectState.
 *
 * Java strings reach the library as standard UTF-8 (a surrogate pair is one four-byte
 * character, a surrogate alone becomes '?', U+0000 the byte 0); null is the empty text; a
 * text longer than its settings field (url, device_id, device_type 127 bytes; mountpoint,
 * user, passwd 31 bytes) is cut to it at a character boundary, never inside a character.
 *
 * startNtrip on a class without processRtcmCallback starts nothing; the NoSuchMethodError of
 * the lookup is left to the caller. stopNtrip drops the class reference before it stops the
 * client, once no delivery is using it; from then on nothing reaches Java until startNtrip or
 * startLog runs again. A Java exception thrown by one of the two static methods is cleared by
 * the library (the first of each kind is described on the VM's standard error); a delivery
 * for which no Java array can be made is dropped.
 *
 * stopNtrip from a listener on the worker thread (processRtcmCallback, or
 * processErrorLogCallback there) is refused: the client goes on, its deliveries included,
 * until a stopNtrip from another thread. From a log listener on the thread inside
 * startNtrip it returns at once, and startNtrip stops the client before it returns.
 * sendNmea may be called from any listener: the worker writes its log lines after it has
 * released the position sentence's lock.
 */
#ifndef ZR_JNI_BRIDGE_H
#define ZR_JNI_BRIDGE_H

#include <jni.h>

#include "zr_export.h"

ZR_BEGIN_DECLS

ZR_API void setUserAgreePrivacy(JNIEnv *env, jclass cls, jint agree);
ZR_API jstring getVersion(JNIEnv *env, jclass cls);
ZR_API void sendNmea(JNIEnv *env, jclass cls, jstring gga);
ZR_API void stopNtrip(JNIEnv *env, jclass cls);
ZR_API void startNtrip(JNIEnv *env, jclass cls, jstring url, jint port, jint broadcast_interval,
                       jstring mountpoint, jstring user, jstring passwd, jstring device_id,
                       jstring device_type);
ZR_API void startLog(JNIEnv *env, jclass cls, jint level);
ZR_API void stopLog(JNIEnv *env, jclass cls);
ZR_API jint getNtripConnectState(JNIEnv *env, jclass cls);

ZR_END_DECLS

#endif /* ZR_JNI_BRIDGE_H */
