# Finds the programs and Python modules the tests start. A developer's own
# configure warns about a missing one and leaves out (or skips) the tests
# that need it; the test commands set KOVRA_REQUIRE_TEST_PROGRAMS, so that
# there a missing one stops configure instead of a run passing without
# those tests.
include_guard(GLOBAL)

option(KOVRA_REQUIRE_TEST_PROGRAMS "Stop configuring when a program a test needs is missing" OFF)

# The interpreter the tests run their Python helpers with: the system's,
# which has Debian's modules.
set(KOVRA_TEST_PYTHON /usr/bin/python3)

# Reports WHAT missing, to be installed from the packages of scripts/LIST.
function(_kovra_test_program_missing what list)
  set(text "${what} not found: install the packages of scripts/${list}")
  if(KOVRA_REQUIRE_TEST_PROGRAMS)
    message(FATAL_ERROR "${text}")
  endif()
  message(WARNING "${text} (the tests that need it are left out or skip)")
endfunction()

# kovra_find_test_program(VAR NAME LIST FILE [find_program options...])
# Sets VAR to the path of the build machine's program NAME (a cross build
# runs its tests there too), or to an empty string when there is none.
function(kovra_find_test_program var name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" LIST "")
  # A path found by an earlier configure counts only while it is there.
  if(${var} AND NOT EXISTS "${${var}}")
    unset(${var} CACHE)
  endif()
  find_program(${var} ${name} ${arg_UNPARSED_ARGUMENTS} NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${var})
    _kovra_test_program_missing(${name} ${arg_LIST})
    set(${var} "" PARENT_SCOPE)
  endif()
endfunction()

# kovra_find_python_module(NAME LIST FILE)
# Checks that KOVRA_TEST_PYTHON imports module NAME from an installed file:
# an empty directory of that name would import as a namespace package.
function(kovra_find_python_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" LIST "")
  execute_process(
    COMMAND ${KOVRA_TEST_PYTHON} -W ignore -c
      "import importlib, sys; sys.exit(getattr(importlib.import_module(sys.argv[1]), '__file__', None) is None)" ${name}
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    _kovra_test_program_missing("${KOVRA_TEST_PYTHON} module ${name}" ${arg_LIST})
  endif()
endfunction()
