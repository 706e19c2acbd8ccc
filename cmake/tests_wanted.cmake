# Whether this build makes the tests.  QV715_BUILD_TESTS=AUTO (the default)
# makes them when GoogleTest and Python 3 are there and says so when they are
# not; ON makes a missing one an error; OFF leaves the tests out.
set(QV715_BUILD_TESTS AUTO CACHE STRING "Build the tests: AUTO, ON or OFF")
set_property(CACHE QV715_BUILD_TESTS PROPERTY STRINGS AUTO ON OFF)

set(QV715_TESTS OFF)
if(NOT QV715_BUILD_TESTS STREQUAL "OFF")
  find_package(GTest QUIET)
  find_package(Python3 QUIET COMPONENTS Interpreter)
  if(GTest_FOUND AND Python3_FOUND)
    set(QV715_TESTS ON)
  elseif(QV715_BUILD_TESTS STREQUAL "ON")
    message(FATAL_ERROR "the tests need GoogleTest and Python 3: run scripts/install-deps.sh")
  else()
    message(STATUS "GoogleTest or Python 3 not found: the tests are not built (scripts/install-deps.sh installs them)")
  endif()
endif()
