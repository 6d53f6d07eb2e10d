# Run by ctest before the tests (from the include file orv_tests writes): asks
# a test program for its tests and writes one ctest test per test suite, run
# as "--gtest_filter=<suite>.*" in one process. A suite shares its fixture's
# database and application set-up, so one process per suite spares starting
# Firebird, Qt and the demo data again for every single test.
#
# Variables: EXE (the program), WORK_DIR, LABELS, OUT (the file to write),
# ALONE (suites whose tests need a process each: one ctest test per test).
function(orv_write_suites)
  execute_process(COMMAND "${EXE}" --gtest_list_tests
                  WORKING_DIRECTORY "${WORK_DIR}"
                  TIMEOUT 60
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    # A test that always fails names the program whose list could not be read.
    get_filename_component(_name "${EXE}" NAME)
    file(WRITE "${OUT}" "add_test([==[${_name}_LIST_FAILED]==] [==[${EXE}]==] --gtest_list_tests)\n")
    message(WARNING "${EXE} --gtest_list_tests: ${_rc}\n${_out}\n${_err}")
    return()
  endif()
  string(REPLACE ";" "\\;" _out "${_out}")
  string(REPLACE "\n" ";" _lines "${_out}")
  set(_content "")
  # One ctest test named NAME running the program's tests that FILTER selects.
  macro(_orv_suite_test NAME FILTER)
    string(APPEND _content
      "add_test([==[${NAME}]==] [==[${EXE}]==] [==[--gtest_filter=${FILTER}]==])\n"
      "set_tests_properties([==[${NAME}]==] PROPERTIES WORKING_DIRECTORY [==[${WORK_DIR}]==] "
      "LABELS [==[${LABELS}]==] ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
  endmacro()
  set(_suite "")
  set(_enabled 0)
  list(APPEND _lines "<end>")  # closes the last suite
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^  ([^ ]+)")
      set(_test "${CMAKE_MATCH_1}")
      # Disabled suites and tests run only when asked by hand.
      if(_suite AND NOT _suite MATCHES "^DISABLED_" AND NOT _test MATCHES "^DISABLED_")
        set(_enabled 1)
        if(_alone)
          _orv_suite_test("${_suite}.${_test}" "${_suite}.${_test}")
        endif()
      endif()
      continue()
    endif()
    if(NOT _line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$" AND NOT _line STREQUAL "<end>")
      continue()
    endif()
    # A suite's line, or the end: the suite before it is complete.
    if(_suite AND _enabled AND NOT _alone)
      _orv_suite_test("${_suite}" "${_suite}.*")
    endif()
    set(_suite "")
    set(_enabled 0)
    if(_line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")  # again, for its name
      set(_suite "${CMAKE_MATCH_1}")
      list(FIND ALONE "${_suite}" _n)
      if(_n GREATER -1)
        set(_alone 1)
      else()
        set(_alone 0)
      endif()
    endif()
  endforeach()
  file(WRITE "${OUT}" "${_content}")
endfunction()

orv_write_suites()
