# What `cmake --install` puts where, and the Debian package CPack makes of
# it (`cpack -G DEB` in the build folder).
include(GNUInstallDirs)

set(QV715_MAINTAINER "QV715 Project <qv715@example.org>" CACHE STRING
  "the maintainer field of the package and its changelog")
set(QV715_DEB_RELEASE 1)
set(QV715_DEB_VERSION ${PROJECT_VERSION}-${QV715_DEB_RELEASE})
set(QV715_MAN_DATE 2026)
# An ARM board's build packages the main build's QV715DOS.COM.
if(NOT QV715_DOS_PROGRAM)
  set(QV715_DOS_PROGRAM ${CMAKE_BINARY_DIR}/QV715DOS.COM)
endif()

# Manual pages and the package's changelog, compressed as Debian's policy
# wants them (gzip -n: no name or time stamp, so builds are reproducible).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(QV715_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(QV715_MAN_PAGES qv715dos qv715-device qv715)
set(compressed)
foreach(page ${QV715_MAN_PAGES})
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${QV715_DIST_DIR}/${page}.1 @ONLY)
  list(APPEND compressed ${QV715_DIST_DIR}/${page}.1.gz)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in
  ${QV715_DIST_DIR}/changelog.Debian @ONLY)
list(APPEND compressed ${QV715_DIST_DIR}/changelog.Debian.gz)
foreach(gz ${compressed})
  string(REGEX REPLACE "\\.gz$" "" plain ${gz})
  add_custom_command(OUTPUT ${gz}
    COMMAND ${GZIP_PROGRAM} -9nkf ${plain}
    DEPENDS ${plain}
    VERBATIM)
endforeach()
add_custom_target(qv715_dist_files ALL DEPENDS ${compressed})

install(TARGETS qv715dos qv715-device qv715 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QV715_DOS_PROGRAM} ${PROJECT_SOURCE_DIR}/packaging/dosbox-qv715.conf
  DESTINATION ${CMAKE_INSTALL_DATADIR}/qv715)
foreach(page ${QV715_MAN_PAGES})
  install(FILES ${QV715_DIST_DIR}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# The documents, as installed: the README and the docs pages for users in
# share/doc/qv715/, the Python package's page in share/doc/python3-qv715/,
# their links made to hold there (cmake/doc_links.cmake). The pages for
# those who work on the driver stay in the source tree.
set(QV715_ENGINEER_PAGES contributing.md end-to-end-tests.md figures.md)
file(GLOB QV715_DOC_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
set(QV715_USER_PAGES)
foreach(source ${QV715_DOC_SOURCES})
  get_filename_component(name ${source} NAME)
  if(NOT name IN_LIST QV715_ENGINEER_PAGES)
    list(APPEND QV715_USER_PAGES ${name})
  endif()
endforeach()
set(QV715_INSTALLED_DOCS ${QV715_DIST_DIR}/doc)
set(doc_pairs README.md=qv715/README.md python/README.md=python3-qv715/README.md)
set(installed_docs ${QV715_INSTALLED_DOCS}/qv715/README.md ${QV715_INSTALLED_DOCS}/python3-qv715/README.md)
foreach(name ${QV715_USER_PAGES})
  list(APPEND doc_pairs docs/${name}=qv715/${name})
  list(APPEND installed_docs ${QV715_INSTALLED_DOCS}/qv715/${name})
endforeach()
string(REPLACE ";" "," doc_pairs_argument "${doc_pairs}")
add_custom_command(OUTPUT ${installed_docs}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DOUT=${QV715_INSTALLED_DOCS}
    -DPAGES=${doc_pairs_argument} -P ${PROJECT_SOURCE_DIR}/cmake/doc_links.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/python/README.md ${QV715_DOC_SOURCES}
    ${PROJECT_SOURCE_DIR}/cmake/doc_links.cmake
  COMMENT "Documents as installed"
  VERBATIM)
add_custom_target(qv715_installed_docs ALL DEPENDS ${installed_docs})
install(DIRECTORY ${QV715_INSTALLED_DOCS}/qv715/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The lock folder, made at boot (and by the package's postinst at once):
# only the serial lines' users may make lock files there.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/qv715.tmpfiles DESTINATION lib/tmpfiles.d RENAME qv715.conf)
install(FILES
  ${PROJECT_SOURCE_DIR}/packaging/copyright
  ${QV715_DIST_DIR}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qv715)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QV715_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "driver and simulator for the QV715 serial instrument")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QV715_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QV715_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS dosbox)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/prerm)
# The summary above is the first line; CPack indents these below it.
set(CPACK_PACKAGE_DESCRIPTION
  "qv715dos passes one command to a QV715 instrument on a serial line or a
serial-over-TCP peer and writes the answer to a status file, for host
applications that run it once an exchange. qv715 lists the serial ports,
runs one exchange by hand and checks a cable with a loop-back plug.
qv715-device simulates the
instrument on a TCP port, scripted by the command, for the test suites of
those applications. The DOS program QV715DOS.COM and an example DOSBox
configuration are included.")
include(CPack)
