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
  set(_suites)
  set(_alone_tests)
  set(_suite "")
  set(_enabled 0)
  set(_content "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
      if(_suite AND _enabled)
        list(APPEND _suites "${_suite}")
      endif()
      set(_suite "${CMAKE_MATCH_1}")
      set(_enabled 0)
    elseif(_line MATCHES "^  ([^ ]+)")
      set(_test "${CMAKE_MATCH_1}")
      # Disabled suites and tests run only when asked by hand.
      if(NOT _suite MATCHES "^DISABLED_" AND NOT _test MATCHES "^DISABLED_")
        set(_enabled 1)
        list(FIND ALONE "${_suite}" _alone)
        if(_alone GREATER -1)
          list(APPEND _alone_tests "${_suite}.${_test}")
        endif()
      endif()
    endif()
  endforeach()
  if(_suite AND _enabled)
    list(APPEND _suites "${_suite}")
  endif()
  set(_tests)
  foreach(_s IN LISTS _suites)
    list(FIND ALONE "${_s}" _alone)
    if(_alone GREATER -1)
      continue()
    endif()
    list(APPEND _tests "${_s}|${_s}.*")
  endforeach()
  foreach(_t IN LISTS _alone_tests)
    list(APPEND _tests "${_t}|${_t}")
  endforeach()
  foreach(_t IN LISTS _tests)
    string(REPLACE "|" ";" _pair "${_t}")
    list(GET _pair 0 _name)
    list(GET _pair 1 _filter)
    string(APPEND _content
      "add_test([==[${_name}]==] [==[${EXE}]==] [==[--gtest_filter=${_filter}]==])\n"
      "set_tests_properties([==[${_name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORK_DIR}]==] "
      "LABELS [==[${LABELS}]==] ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
  endforeach()
  file(WRITE "${OUT}" "${_content}")
endfunction()

orv_write_suites()
