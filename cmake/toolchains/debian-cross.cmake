# Shared part of the ARM toolchain files: Debian's cross compilers for the GNU triple
# ZR_CROSS_TRIPLE, the target's libraries from Debian's multiarch packages (libssl-dev:ARCH
# in /usr/lib/TRIPLE), and qemu-user as the emulator that CTest and gtest's test discovery
# run every test program through.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZR_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZR_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZR_CROSS_TRIPLE})

# The host's own libraries must never be picked up, nor its pkg-config files (FindOpenSSL
# asks pkg-config first).
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/include/x86_64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ZR_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Which C library the tests run on: the cross toolchain's own copy in /usr/TRIPLE and the
# multiarch one (libc6:ARCH, brought in by libssl-dev:ARCH) are different Debian builds, and
# a loader of one with the libc.so.6 of the other hangs in the first pthread_create. When
# the multiarch copy is there (libcrypto needs it), it is the only one used: no -L prefix,
# and test programs carry the C++ runtime statically, as the library itself does, since
# libstdc++ comes only with the cross toolchain.
find_program(ZR_QEMU ${ZR_QEMU_NAME})
if(NOT ZR_QEMU)
  message(FATAL_ERROR "${ZR_QEMU_NAME} not found: install Debian's qemu-user")
endif()
if(EXISTS /usr/lib/${ZR_CROSS_TRIPLE}/libc.so.6)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZR_QEMU})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZR_QEMU} -L /usr/${ZR_CROSS_TRIPLE})
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
