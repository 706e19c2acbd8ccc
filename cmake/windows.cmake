# qv715dos.exe and qv715-device.exe beside the Linux build: the same source
# tree built again with the MinGW-w64 toolchain, the driver and link over the
# Windows platform, and the simulator.  The programs land in <build>/windows/.
# Skipped, with a note, where the cross compiler is missing
# (scripts/install-deps.sh installs it).
include(ExternalProject)

find_program(QV715_MINGW_CXX x86_64-w64-mingw32-g++)
if(NOT QV715_MINGW_CXX)
  message(STATUS "x86_64-w64-mingw32-g++ not found: qv715dos.exe and qv715-device.exe are not built")
  set(QV715_WINDOWS_EXE "" CACHE INTERNAL "the Windows driver")
  set(QV715_WINDOWS_DEVICE_EXE "" CACHE INTERNAL "the Windows simulator")
  set(QV715_WINDOWS_KIT_EXE "" CACHE INTERNAL "the Windows program for people")
  return()
endif()

set(QV715_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(qv715_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows-build
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DQV715_WINDOWS_ONLY=ON
    -DQV715_WERROR=${QV715_WERROR}
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${QV715_WINDOWS_DIR}
  # No install step: an install of the main build (a package) must not
  # pick up the Windows program.
  INSTALL_COMMAND ""
  # Rebuilt whenever the main build runs, so that it follows every source change.
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD OFF)
set(QV715_WINDOWS_EXE ${QV715_WINDOWS_DIR}/qv715dos.exe CACHE INTERNAL "the Windows driver")
set(QV715_WINDOWS_DEVICE_EXE ${QV715_WINDOWS_DIR}/qv715-device.exe CACHE INTERNAL "the Windows simulator")
set(QV715_WINDOWS_KIT_EXE ${QV715_WINDOWS_DIR}/qv715.exe CACHE INTERNAL "the Windows program for people")
# Made by cmake/windows_release.cmake, once the documents are configured.
set(QV715_WINDOWS_ZIP_NAME qv715-${PROJECT_VERSION}-win64)
set(QV715_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${QV715_WINDOWS_ZIP_NAME}.zip CACHE INTERNAL "the Windows release zip")
