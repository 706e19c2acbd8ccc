# Cross-compiling for 64-bit ARM Linux boards (Debian's arm64) with Debian's
# g++-aarch64-linux-gnu, run here under qemu-aarch64 (package qemu-user).
# Used by the ARM part of the build (cmake/arm.cmake), or by hand:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DQV715_ARM_ONLY=ON
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QV715_CROSS_TRIPLET aarch64-linux-gnu)
set(QV715_CROSS_EMULATOR qemu-aarch64)
set(QV715_DEB_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
