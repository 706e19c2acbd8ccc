# qv715_discover_gtests(<target> [gtest_discover_tests options]): the
# GoogleTest cases of <target> as CTest tests, a table's cases named by the
# names their generator gives (tests/support/case_name.h), never followed by
# a dump of the parameter's bytes.
function(qv715_discover_gtests target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  gtest_discover_tests(${target} NO_PRETTY_VALUES ${ARGN})
endfunction()
