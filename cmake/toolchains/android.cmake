# Android without an NDK: Debian's clang 14 with its Android targets at API level 21, lld,
# libc++ 14's headers, and Android's own C library headers, libc symbol list and jni.h from
# ../shared/android (beside the project). The presets android-x86 (the shipped target),
# android-armv7, android-arm64 and android-x86_64 set ZR_ANDROID_ABI. The library links
# against a stub libc.so made at configure time from libc.map.txt for that ABI and level
# (cmake/android/libc_stub.cmake), so a symbol the device's libc lacks fails the link.
# With a real NDK, use the NDK's own toolchain file instead (README, "Building for Android").
set(CMAKE_SYSTEM_NAME Android)
# Version 1 tells CMake's Android support that this file sets the compiler up itself (no NDK
# to look for); the API level is in the clang target below.
set(CMAKE_SYSTEM_VERSION 1)
set(ZR_ANDROID_API 21)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZR_ANDROID_ABI ZR_ANDROID_SYSROOT_DIR ZR_ANDROID_STUB_DIR)

if(NOT ZR_ANDROID_ABI)
  message(FATAL_ERROR "ZR_ANDROID_ABI is not set (x86, armeabi-v7a, arm64-v8a or x86_64)")
endif()
if(ZR_ANDROID_ABI STREQUAL "x86")
  set(_zr_triple i686-linux-android)
  set(_zr_asm x86)
  set(CMAKE_SYSTEM_PROCESSOR i686)
elseif(ZR_ANDROID_ABI STREQUAL "armeabi-v7a")
  set(_zr_triple armv7a-linux-androideabi)
  set(_zr_asm arm)
  set(CMAKE_SYSTEM_PROCESSOR armv7-a)
elseif(ZR_ANDROID_ABI STREQUAL "arm64-v8a")
  set(_zr_triple aarch64-linux-android)
  set(_zr_asm arm64)
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
elseif(ZR_ANDROID_ABI STREQUAL "x86_64")
  set(_zr_triple x86_64-linux-android)
  set(_zr_asm x86)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
else()
  message(FATAL_ERROR "unknown ZR_ANDROID_ABI ${ZR_ANDROID_ABI}")
endif()
set(CMAKE_ANDROID_ARCH_ABI ${ZR_ANDROID_ABI})

if(NOT ZR_ANDROID_SYSROOT_DIR)
  get_filename_component(ZR_ANDROID_SYSROOT_DIR "${CMAKE_CURRENT_LIST_DIR}/../../../shared/android"
                         ABSOLUTE)
endif()
if(NOT EXISTS "${ZR_ANDROID_SYSROOT_DIR}/bionic/libc/libc.map.txt")
  message(FATAL_ERROR "cannot build for Android here: ${ZR_ANDROID_SYSROOT_DIR} (Android's C library "
                      "headers, libc.map.txt and jni.h, beside the project) is absent")
endif()
set(_zr_libc ${ZR_ANDROID_SYSROOT_DIR}/bionic/libc)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${_zr_triple}${ZR_ANDROID_API})
set(CMAKE_CXX_COMPILER_TARGET ${_zr_triple}${ZR_ANDROID_API})

# The NDK's include order: the C++ library's headers, clang's own, then the C library's and
# the kernel's (generic, the architecture's, Android's additions). jni.h comes with them.
execute_process(COMMAND clang -print-resource-dir OUTPUT_VARIABLE _zr_resource
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(_zr_includes
  "-isystem ${_zr_resource}/include"
  "-isystem ${_zr_libc}/include"
  "-isystem ${_zr_libc}/kernel/uapi"
  "-isystem ${_zr_libc}/kernel/uapi/asm-${_zr_asm}"
  "-isystem ${_zr_libc}/kernel/android/uapi"
  "-isystem ${ZR_ANDROID_SYSROOT_DIR}/jni")
string(JOIN " " _zr_includes ${_zr_includes})
set(CMAKE_C_FLAGS_INIT "-nostdinc ${_zr_includes}")
set(ZR_ANDROID_API_LEVEL ${ZR_ANDROID_API} CACHE INTERNAL "The API level of the Android leg")
set(ZR_ANDROID_LIBC_MAP ${_zr_libc}/libc.map.txt CACHE INTERNAL "Android's libc symbol list")
# Headers only: nothing of libc++ is linked, so a part of it that needs its library fails the
# -z defs link.
set(_zr_libcxx /usr/lib/llvm-14/include/c++/v1)
if(NOT EXISTS ${_zr_libcxx}/__config)
  message(FATAL_ERROR "no libc++ 14 headers in ${_zr_libcxx}: install Debian's libc++-14-dev")
endif()
set(CMAKE_CXX_FLAGS_INIT "-nostdinc -isystem ${_zr_libcxx} ${_zr_includes}")

# The stub libc.so is made for this ABI at configure time; nothing of the host's C library
# is linked.
if(NOT ZR_ANDROID_STUB_DIR)
  set(ZR_ANDROID_STUB_DIR ${CMAKE_BINARY_DIR}/android-stubs)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../android/libc_stub.cmake)
zr_android_stubs(${ZR_ANDROID_ABI} ${ZR_ANDROID_API} ${_zr_triple} ${_zr_libc}/libc.map.txt
                 ${ZR_ANDROID_STUB_DIR})
# The compiler's builtins for the ABI: helpers such as 64-bit division on 32-bit targets and
# the emulated thread-local storage (__emutls_get_address) that thread_local needs on Android
# before API level 29. They are clang's own archives from Debian's libclang-rt-14-dev of each
# architecture (amd64's holds i386 and x86_64, arm64's aarch64). For armeabi-v7a Debian has
# only armhf's, built for hard-float calls where Android passes floats in core registers: of
# it only the emulated TLS object is linked (its functions take no float); the -z defs link
# names any other helper the library came to need there.
set(_zr_builtins_x86 i386)
set(_zr_builtins_x86_64 x86_64)
set(_zr_builtins_arm64-v8a aarch64)
set(_zr_builtins_armeabi-v7a armhf)
set(_zr_builtins "${_zr_resource}/lib/linux/libclang_rt.builtins-${_zr_builtins_${ZR_ANDROID_ABI}}.a")
if(NOT EXISTS "${_zr_builtins}")
  message(FATAL_ERROR "no ${_zr_builtins}: install Debian's libclang-rt-14-dev for "
                      "${_zr_builtins_${ZR_ANDROID_ABI}} (.ci/run does)")
endif()
if(ZR_ANDROID_ABI STREQUAL "armeabi-v7a")
  if(NOT EXISTS ${ZR_ANDROID_STUB_DIR}/emutls.c.o)
    find_program(ZR_AR NAMES llvm-ar ar REQUIRED)
    execute_process(COMMAND ${ZR_AR} x ${_zr_builtins} emutls.c.o
                    WORKING_DIRECTORY ${ZR_ANDROID_STUB_DIR} RESULT_VARIABLE _zr_rc)
    if(NOT _zr_rc EQUAL 0)
      message(FATAL_ERROR "no emutls.c.o in ${_zr_builtins}")
    endif()
  endif()
  list(APPEND ZR_ANDROID_STUB_LIBS "${ZR_ANDROID_STUB_DIR}/emutls.c.o")
else()
  list(APPEND ZR_ANDROID_STUB_LIBS "${_zr_builtins}")
endif()
# 16 KiB pages (Android 15 devices may have them) need every LOAD segment aligned to 16 KiB.
set(_zr_link "-fuse-ld=lld -nostdlib -Wno-unused-command-line-argument -Wl,-z,max-page-size=16384 -L${ZR_ANDROID_STUB_DIR}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_zr_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_zr_link}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_zr_link}")
# The stub and the builtins come after the objects of every link.
string(JOIN " " _zr_standard_libraries ${ZR_ANDROID_STUB_LIBS})
set(CMAKE_C_STANDARD_LIBRARIES_INIT "${_zr_standard_libraries}")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "${_zr_standard_libraries}")

set(CMAKE_FIND_ROOT_PATH ${ZR_ANDROID_SYSROOT_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Android's libc holds the threads (there is no libpthread to link, and no pthread_cancel,
# which FindThreads would look for), and the bridge's jni.h is Android's.
set(CMAKE_HAVE_LIBC_PTHREAD TRUE CACHE INTERNAL "Android's libc holds the threads")
set(ZRNTRIP_NDK_JNI_INCLUDE ${ZR_ANDROID_SYSROOT_DIR}/jni CACHE PATH "Android's jni.h")
