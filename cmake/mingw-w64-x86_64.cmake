# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64).  Used by the Windows part of the build
# (cmake/windows.cmake), or by hand:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DQV715_WINDOWS_ONLY=ON
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QV715_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QV715_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${QV715_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${QV715_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QV715_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
