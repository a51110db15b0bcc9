# 64-bit ARM (the arm64-v8a ABI's instruction set) with Debian's g++-aarch64-linux-gnu;
# tests run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZR_CROSS_TRIPLE aarch64-linux-gnu)
set(ZR_QEMU_NAME qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
