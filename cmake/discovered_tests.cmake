# Case scripts that list their cases with --list, one CTest test per case so
# that the slow ones run side by side.  The list is read at configure time;
# an edit of the script (or of a DEPENDS file it imports) configures again.
#
#   qv715_add_listed_cases(PREFIX <test name prefix> SCRIPT <script.py>
#     [TIMEOUT <seconds>] [ARGS <arguments before the case name>...]
#     [ENVIRONMENT <NAME=VALUE>...] [PROPERTIES <property> <value>...]
#     [DEPENDS <file>...])
#
# Each test runs `python3 <script.py> ARGS... <case>` and is named
# <prefix><case>, with ENVIRONMENT and the other PROPERTIES set on it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(qv715_add_listed_cases)
  cmake_parse_arguments(PARSE_ARGV 0 listed "" "PREFIX;SCRIPT;TIMEOUT"
    "ARGS;ENVIRONMENT;PROPERTIES;DEPENDS")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${listed_SCRIPT} ${listed_DEPENDS})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${listed_SCRIPT} --list
    OUTPUT_VARIABLE cases OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  foreach(case ${cases})
    add_test(NAME ${listed_PREFIX}${case}
      COMMAND ${Python3_EXECUTABLE} ${listed_SCRIPT} ${listed_ARGS} ${case})
    if(listed_TIMEOUT)
      set_tests_properties(${listed_PREFIX}${case} PROPERTIES TIMEOUT ${listed_TIMEOUT})
    endif()
    if(listed_ENVIRONMENT)
      # A list of its own: set whole, its semicolons kept.
      set_property(TEST ${listed_PREFIX}${case} PROPERTY ENVIRONMENT ${listed_ENVIRONMENT})
    endif()
    if(listed_PROPERTIES)
      set_tests_properties(${listed_PREFIX}${case} PROPERTIES ${listed_PROPERTIES})
    endif()
  endforeach()
endfunction()
