# 32-bit ARMv7-A with Thumb-2 (the armeabi-v7a ABI's instruction set; Debian's armhf passes
# floats in VFP registers where Android passes them in core registers, which this library,
# having no float in its interface, does not feel) with Debian's g++-arm-linux-gnueabihf;
# tests run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(ZR_CROSS_TRIPLE arm-linux-gnueabihf)
set(ZR_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
