# qv715dos and qv715-device for ARM Linux boards beside the Linux build: the
# same source tree built again for each ARM architecture whose Debian cross
# compiler is installed (scripts/install-deps.sh installs them), with the
# toolchain files cmake/aarch64-linux-gnu.cmake and
# cmake/arm-linux-gnueabihf.cmake and the board's part of the build
# (cmake/arm_board.cmake).  For each architecture ARCH (arm64, armhf):
#   <build>/ARCH/qv715dos, <build>/ARCH/qv715-device   the programs
#   <build>/ARCH/emulated/...                         each run here under qemu-user
#   <build>/ARCH-build                                the build, its unit tests
#                                                     and its CPackConfig.cmake
# The unit tests run under the user-mode emulator, so it must be there too;
# without both an architecture is skipped, with a note.  On a two-core
# machine the boards' builds and tests add minutes: -DQV715_ARM_BOARDS=OFF
# leaves them out.
include(ExternalProject)

option(QV715_ARM_BOARDS "Build and test the programs for ARM boards where the cross compilers are" ON)
set(QV715_ARM_ARCHITECTURES "" CACHE INTERNAL "the ARM architectures built")
if(NOT QV715_ARM_BOARDS)
  return()
endif()

set(QV715_ARM_TOOLCHAINS arm64:aarch64-linux-gnu:qemu-aarch64 armhf:arm-linux-gnueabihf:qemu-arm)
set(QV715_ARM_ARCHITECTURES "")
foreach(entry ${QV715_ARM_TOOLCHAINS})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 arch)
  list(GET entry 1 triplet)
  list(GET entry 2 emulator)
  find_program(QV715_${arch}_CXX ${triplet}-g++)
  find_program(QV715_${arch}_EMULATOR ${emulator})
  if(NOT QV715_${arch}_CXX OR NOT QV715_${arch}_EMULATOR)
    message(STATUS "${triplet}-g++ or ${emulator} not found: the ${arch} programs are not built")
    continue()
  endif()
  ExternalProject_Add(qv715_${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${arch}-build
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${triplet}.cmake
      -DQV715_ARM_ONLY=ON
      -DQV715_WERROR=${QV715_WERROR}
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DQV715_ARM_PROGRAM_DIR=${CMAKE_BINARY_DIR}/${arch}
      -DQV715_DOS_PROGRAM=${CMAKE_BINARY_DIR}/QV715DOS.COM
    # No install step: an install of the main build (the amd64 package) must
    # not pick up the ARM programs; each has its own package.
    INSTALL_COMMAND ""
    # Rebuilt whenever the main build runs, so that it follows every source change.
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD OFF)
  list(APPEND QV715_ARM_ARCHITECTURES ${arch})
endforeach()
set(QV715_ARM_ARCHITECTURES ${QV715_ARM_ARCHITECTURES} CACHE INTERNAL "the ARM architectures built")
