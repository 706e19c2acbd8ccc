# The Windows release zip, qv715-<version>-win64.zip in the build folder:
# the three programs, the README and the users' docs pages, the manual pages as text,
# the copyright file and a short Windows guide.  Made with every build where
# the Windows programs are (cmake/windows.cmake); the work is done by
# cmake/windows_zip.cmake.
if(NOT QV715_WINDOWS_EXE)
  return()
endif()
find_program(QV715_GROFF groff)
find_program(QV715_MINGW_STRIP x86_64-w64-mingw32-strip)
if(NOT QV715_GROFF)
  message(STATUS "groff not found: the Windows zip is not made")
  set(QV715_WINDOWS_ZIP "" CACHE INTERNAL "the Windows release zip")
  return()
endif()

configure_file(${PROJECT_SOURCE_DIR}/packaging/windows-guide.txt.in
  ${QV715_DIST_DIR}/README-WINDOWS.txt @ONLY)
set(man_pages)
foreach(page ${QV715_MAN_PAGES})
  list(APPEND man_pages ${QV715_DIST_DIR}/${page}.1)
endforeach()
# The README and the users' docs pages (cmake/packaging.cmake), their links
# made to hold in the zip.
string(REPLACE ";" "," doc_pages_argument "${QV715_USER_PAGES}")

# The Windows programs are rebuilt by every build (their sub-build decides
# what changed), so the zip is made anew each time too: a few tenths of a second.
add_custom_target(qv715_windows_zip ALL
  COMMAND ${CMAKE_COMMAND}
    -DSTAGE=${CMAKE_BINARY_DIR}/windows-zip/${QV715_WINDOWS_ZIP_NAME}
    -DZIP=${QV715_WINDOWS_ZIP}
    -DSOURCE=${PROJECT_SOURCE_DIR}
    -DDOC_PAGES=${doc_pages_argument}
    "-DEXES=${QV715_WINDOWS_EXE};${QV715_WINDOWS_DEVICE_EXE};${QV715_WINDOWS_KIT_EXE}"
    "-DMAN_PAGES=${man_pages}"
    -DGUIDE=${QV715_DIST_DIR}/README-WINDOWS.txt
    -DGROFF=${QV715_GROFF}
    -DSTRIP=${QV715_MINGW_STRIP}
    -P ${PROJECT_SOURCE_DIR}/cmake/windows_zip.cmake
  BYPRODUCTS ${QV715_WINDOWS_ZIP}
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${QV715_DOC_SOURCES} ${man_pages}
    ${PROJECT_SOURCE_DIR}/cmake/doc_links.cmake
  COMMENT "Windows release zip ${QV715_WINDOWS_ZIP_NAME}.zip"
  VERBATIM)
add_dependencies(qv715_windows_zip qv715_windows)
