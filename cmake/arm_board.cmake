# The build for an ARM Linux board, made with one of the ARM toolchain files
# (cmake/aarch64-linux-gnu.cmake, cmake/arm-linux-gnueabihf.cmake): qv715dos
# and qv715-device for the board, the unit tests of the simulated PC run
# under the user-mode emulator, and the board's Debian package.  The main
# build makes it in <build>/<arch>-build when the cross compiler is there
# (cmake/arm.cmake); QV715DOS.COM comes from the main build, which alone can
# make 16-bit code (QV715_DOS_PROGRAM).
#
# The programs land in QV715_ARM_PROGRAM_DIR, and beside them, in emulated/,
# one script for each that runs it here under the emulator.
set(QV715_ARM_PROGRAM_DIR ${CMAKE_BINARY_DIR}/programs CACHE PATH
  "where the ARM programs and their emulated/ scripts land")
set(QV715_DOS_PROGRAM "" CACHE FILEPATH "QV715DOS.COM of the main build, for the package")
if(NOT QV715_DEB_ARCHITECTURE)
  message(FATAL_ERROR "QV715_ARM_ONLY needs an ARM toolchain file (cmake/aarch64-linux-gnu.cmake or cmake/arm-linux-gnueabihf.cmake)")
endif()

enable_testing()
# The unit tests under the emulator, named <arch>.<test> beside the native
# ones.  Here they check what the board's machine changes: plain char
# unsigned, and on armhf 32-bit long, pointers and size_t; so the undefined
# behaviour checks stay on.  The address checks do not: the native run has
# them, and under the emulator they made the tests three times slower (the
# leak checker cannot run there at all).
set(QV715_TEST_PREFIX ${QV715_DEB_ARCHITECTURE}.)
set(QV715_SANITIZERS -fsanitize=undefined)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "arm")
  # A function's address in Thumb code is odd (its low bit selects the
  # instruction set), and the alignment check takes every binding of a
  # reference to a function (a std::function made from one) for a misaligned
  # access.  Alignment is the same rule on every machine: the native run
  # checks it.
  list(APPEND QV715_SANITIZERS -fno-sanitize=alignment)
  # GCC notes, for every std::vector iterator passed by value, that GCC 7.1
  # changed how such arguments are passed: nothing built here mixes with
  # code from before it.
  add_compile_options(-Wno-psabi)
endif()
add_subdirectory(src)
add_subdirectory(tools/qv715-device)
set_target_properties(qv715dos qv715-device qv715 PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${QV715_ARM_PROGRAM_DIR})

string(REPLACE ";" " " emulator_words "${CMAKE_CROSSCOMPILING_EMULATOR}")
foreach(program qv715dos qv715-device qv715)
  set(program_path ${QV715_ARM_PROGRAM_DIR}/${program})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/emulated_program.sh.in
    ${CMAKE_BINARY_DIR}/emulated/${program} @ONLY)
  file(COPY ${CMAKE_BINARY_DIR}/emulated/${program} DESTINATION ${QV715_ARM_PROGRAM_DIR}/emulated
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
endforeach()

# GoogleTest built for the board from Debian's sources (libgtest-dev's
# /usr/src/googletest), without the project's warnings: they are about its
# code, not ours.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_property(TARGET gtest gtest_main PROPERTY COMPILE_OPTIONS "")
include(GoogleTest)
include(${PROJECT_SOURCE_DIR}/cmake/gtest_cases.cmake)

# (What the tests leave out under the emulator, they say by this.)
add_compile_definitions(QV715_TESTS_UNDER_EMULATION)
add_subdirectory(tests/support)
add_subdirectory(tests/unit)

set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QV715_DEB_ARCHITECTURE})
include(cmake/packaging.cmake)
