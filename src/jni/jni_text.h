// The text fields of JNINativeMethod and JavaVMAttachArgs are char * in the JDK's jni.h and
// const char * in Android's: jni_text gives a literal the type both take.
#pragma once

namespace zr::jni {

constexpr char *jni_text(const char *text) { return const_cast<char *>(text); }

}  // namespace zr::jni
