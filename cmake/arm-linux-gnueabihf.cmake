# Cross-compiling for 32-bit ARM Linux boards with hardware floating point
# (Debian's armhf) with Debian's g++-arm-linux-gnueabihf, run here under
# qemu-arm (package qemu-user).
# Used by the ARM part of the build (cmake/arm.cmake), or by hand:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake -DQV715_ARM_ONLY=ON
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QV715_CROSS_TRIPLET arm-linux-gnueabihf)
set(QV715_CROSS_EMULATOR qemu-arm)
set(QV715_DEB_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
