// Natives of the JVM test com.zorvane.map.ntrip.test.ConsentTest: the loopback caster's
// record of reports and logins as seen from a moment on (caster handles of TestSupport).
#include <jni.h>

#include <chrono>
#include <cstdint>

#include "caster_glue.h"

namespace {

zr_test::caster_clock::time_point at_ns(jlong ns) {
    return zr_test::caster_clock::time_point(
        std::chrono::duration_cast<zr_test::caster_clock::duration>(std::chrono::nanoseconds(ns)));
}

}  // namespace

extern "C" {

// The caster's clock, in nanoseconds since its epoch.
JNIEXPORT jlong JNICALL Java_com_zorvane_map_ntrip_test_ConsentTest_casterNow(JNIEnv *, jclass) {
    return static_cast<jlong>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  zr_test::caster_clock::now().time_since_epoch())
                                  .count());
}

// Position reports that arrived at or after sinceNs (casterNow's clock).
JNIEXPORT jint JNICALL Java_com_zorvane_map_ntrip_test_ConsentTest_casterReportsSince(
    JNIEnv *, jclass, jlong handle, jlong since_ns) {
    jint n = 0;
    for (const auto &r : zr_test::caster_of(handle)->reports()) n += r.at >= at_ns(since_ns);
    return n;
}

// Connections the caster took at or after sinceNs.
JNIEXPORT jint JNICALL Java_com_zorvane_map_ntrip_test_ConsentTest_casterLoginsSince(
    JNIEnv *, jclass, jlong handle, jlong since_ns) {
    jint n = 0;
    for (const auto &l : zr_test::caster_of(handle)->logins())
        n += l.connected_at >= at_ns(since_ns);
    return n;
}

}  // extern "C"
