# What the ARM toolchain files share: Debian's cross compiler for the
# triplet QV715_CROSS_TRIPLET, its own binutils, and the user-mode emulator
# QV715_CROSS_EMULATOR to run the programs it makes on this machine (test
# discovery, the tests), given the cross libraries as the root it loads the
# program's libraries from.  No binfmt registration is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QV715_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QV715_CROSS_TRIPLET}-g++)
# The package's programs are stripped with the strip that knows their format.
set(CMAKE_STRIP /usr/bin/${QV715_CROSS_TRIPLET}-strip CACHE FILEPATH "the cross strip")
set(QV715_CROSS_SYSROOT /usr/${QV715_CROSS_TRIPLET})
set(CMAKE_CROSSCOMPILING_EMULATOR ${QV715_CROSS_EMULATOR} -L ${QV715_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${QV715_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
