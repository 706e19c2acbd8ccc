# DOS target: the machine's own g++ in 16-bit mode, freestanding.  Every
# driver and link source must compile this way; the objects go into
# QV715DOS.COM (see src/platform/dos).  The program has to fit in 10 KiB:
# arrays keep their own alignment only, and each object carries its
# intermediate form beside its code, so that QV715DOS.COM is optimised as
# one whole at its link (the helper programs link the plain code).
set(QV715_DOS_CXXFLAGS
  -std=c++17 -m16 -march=i386 -Oz -ffreestanding -fno-exceptions -fno-rtti
  -fno-pic -fno-pie -fno-asynchronous-unwind-tables -fno-stack-protector
  -fomit-frame-pointer -mpreferred-stack-boundary=2 -mregparm=3 -ffunction-sections -fdata-sections
  -malign-data=abi -fno-inline-functions-called-once -flto -ffat-lto-objects
  -nostdlib ${QV715_WARNINGS} -I${QV715_SOURCE_ROOT}
  -I${QV715_GENERATED_DIR}
  CACHE INTERNAL "compile flags of every 16-bit object")

# The scan of each object's headers (IMPLICIT_DEPENDS below) searches the
# folder's include path, not the flags: without these a changed header
# leaves the 16-bit objects as they were.
include_directories(${QV715_SOURCE_ROOT} ${QV715_GENERATED_DIR})

# dos_compile(<out-var> <source>...): 16-bit objects of the sources.
function(dos_compile out_var)
  set(objects)
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${QV715_SOURCE_ROOT} ${src})
    string(REPLACE "/" "_" obj_name ${rel})
    set(obj ${CMAKE_BINARY_DIR}/dos/${obj_name}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dos
      COMMAND ${CMAKE_CXX_COMPILER} ${QV715_DOS_CXXFLAGS} -c ${src} -o ${obj}
      DEPENDS ${src}
      IMPLICIT_DEPENDS CXX ${src}
      COMMENT "DOS: compiling ${rel}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
endfunction()

dos_compile(QV715_DOS_CORE_OBJECTS ${QV715_CORE_SOURCES})
add_custom_target(dos_core_objects ALL DEPENDS ${QV715_DOS_CORE_OBJECTS})

add_subdirectory(${QV715_SOURCE_ROOT}/platform/dos ${CMAKE_BINARY_DIR}/dos_program)
