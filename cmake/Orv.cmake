# Helpers shared by the subsystem folders.
#
# orv_library(NAME DIR <dir> [DEPS ...] [QT ...])
#   A static library from every .cpp/.h in DIR (not recursive).
# orv_tests(NAME DIR <dir> [DEPS ...] [LABELS ...] [ALONE <suite>...])
#   One GoogleTest program from every .cpp in DIR, registered with CTest one
#   test suite per ctest test (the ALONE suites one test per ctest test).

# Warnings are errors (the run and test commands build with the same flags).
option(ORV_WERROR "Treat compiler warnings as errors" ON)
set(ORV_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(ORV_WERROR)
  list(APPEND ORV_WARNINGS -Werror)
endif()

# Unity builds: each library (and with ORV_UNITY_TESTS each test program)
# compiles its sources in batches of ORV_UNITY_BATCH files per compiler run,
# so the headers and the templates they share are read and instantiated once
# a batch. ORV_UNITY=OFF compiles every source alone (for debugging, or to
# find a source that leans on a name another source of its batch declares).
option(ORV_UNITY "Compile each library's sources in batches" ON)
set(ORV_UNITY_BATCH 16 CACHE STRING "Sources per batch of a unity build")
option(ORV_UNITY_TESTS "Compile the test programs' sources in batches as well" ON)
if(ORV_UNITY)
  # A type of a source's anonymous namespace used by a class of that source
  # is seen from the batch file as if from a header.
  list(APPEND ORV_WARNINGS -Wno-subobject-linkage)
endif()

# The test programs' own sources (not the libraries they test, whose objects
# the run command's build shares through the compiler cache) compile with
# cheaper flags: -Og still optimises what does not get in the debugger's way
# at about half the compile time of -O2, and -g1 keeps the line tables, so a
# backtrace still names files and lines, at a fraction of the size of full
# debug information (which made each test program hundreds of megabytes to
# link and store). The precompiled header the test programs share is made
# with the same flags (the compiler refuses one made at another level).
set(ORV_TEST_FLAGS -Og -g1)
if(ORV_UNITY AND ORV_UNITY_TESTS)
  # As for the libraries: a fixture of a source's anonymous namespace is the
  # base of its tests' classes.
  list(APPEND ORV_TEST_FLAGS -Wno-subobject-linkage)
endif()

# Precompiled headers (cmake/orv_pch.h for the libraries, orv_pch_tests.h for
# the test programs). ORV_PCH=OFF builds without them.
option(ORV_PCH "Precompile the Qt and standard headers" ON)
#
# Targets that see the same outside libraries (the same Qt modules, GoogleTest)
# are compiled with the same definitions, so they share one precompiled header:
# orv_finish_precompiled_headers(), called once every target exists, makes one
# small host target per such set and lets the others reuse its header. Only
# definitions the headers never look at may differ between the targets that
# share it (the compiler refuses the header otherwise, and -Winvalid-pch with
# -Werror stops the build).
#
# The precompiled header names the project folder, so it differs from clone to
# clone; ccache (its setting pch_external_checksum, CCACHE_PCH_EXTSUM in
# scripts/build.sh) hashes the checksum file written beside it instead: the
# headers it is made of, the compiler and Qt versions. Each object's own flags
# are hashed anyway. Hashing the header itself would also cost most of a
# second per compile.
set(ORV_PCH_HEADERS ${CMAKE_SOURCE_DIR}/cmake/orv_pch.h ${CMAKE_SOURCE_DIR}/cmake/orv_pch_tests.h
    ${CMAKE_SOURCE_DIR}/cmake/orv_test_paths.h ${CMAKE_SOURCE_DIR}/cmake/orv_test_printers.h)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORV_PCH_HEADERS})
set(_orv_pch_text "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} Qt ${Qt6_VERSION}")
foreach(_h ${ORV_PCH_HEADERS})
  file(READ ${_h} _t)
  string(APPEND _orv_pch_text "${_t}")
endforeach()
string(SHA256 ORV_PCH_CHECKSUM "${_orv_pch_text}")

# Marks NAME to get the precompiled HEADER; the sharing is settled at the end.
function(orv_precompile NAME HEADER)
  if(ORV_PCH)
    set_property(GLOBAL APPEND PROPERTY ORV_PCH_USERS "${NAME}|${HEADER}")
  endif()
endfunction()

# The outside libraries (Qt6::*, GTest::*) whose usage requirements reach
# TARGET through its links, sorted.
function(_orv_outside_links TARGET OUT)
  get_target_property(_work ${TARGET} LINK_LIBRARIES)
  if(NOT _work)
    set(_work "")
  endif()
  set(_seen "")
  set(_outside "")
  while(_work)
    list(POP_FRONT _work _l)
    # $<LINK_ONLY:..> and $<TARGET_FILE:..> bring no definitions.
    if(_l MATCHES "^\\$<" OR NOT TARGET "${_l}" OR _l IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen "${_l}")
    get_target_property(_real "${_l}" ALIASED_TARGET)
    if(NOT _real)
      set(_real "${_l}")
    endif()
    if(_real MATCHES "^(Qt6|GTest)::")
      list(APPEND _outside "${_real}")
    endif()
    get_target_property(_more "${_real}" INTERFACE_LINK_LIBRARIES)
    if(_more)
      list(APPEND _work ${_more})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES _outside)
  list(SORT _outside)
  set(${OUT} "${_outside}" PARENT_SCOPE)
endfunction()

function(orv_finish_precompiled_headers)
  get_property(_users GLOBAL PROPERTY ORV_PCH_USERS)
  set(_keys "")
  foreach(_entry ${_users})
    string(REPLACE "|" ";" _parts "${_entry}")
    list(GET _parts 0 _target)
    list(GET _parts 1 _header)
    _orv_outside_links(${_target} _outside)
    get_target_property(_defs ${_target} COMPILE_DEFINITIONS)
    set(_testlib "")
    if(_defs AND "QT_TESTLIB_LIB" IN_LIST _defs)
      set(_testlib "QT_TESTLIB_LIB")
    endif()
    get_filename_component(_h ${_header} NAME)
    string(REPLACE ";" "," _key "${_h} ${_testlib} ${_outside}")
    list(FIND _keys "${_key}" _n)
    if(_n EQUAL -1)
      list(LENGTH _keys _n)
      list(APPEND _keys "${_key}")
      set(_host orv_pch_${_n})
      set(_src ${CMAKE_BINARY_DIR}/CMakeFiles/${_host}.cpp)
      file(CONFIGURE OUTPUT ${_src} CONTENT "// Host of a shared precompiled header.\n")
      add_library(${_host} OBJECT ${_src})
      target_link_libraries(${_host} PRIVATE ${_outside})
      if(_testlib)
        target_compile_definitions(${_host} PRIVATE QT_TESTLIB_LIB)
        target_include_directories(${_host} SYSTEM PRIVATE
          $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
      endif()
      target_include_directories(${_host} PRIVATE ${CMAKE_SOURCE_DIR})
      target_compile_options(${_host} PRIVATE ${ORV_WARNINGS})
      if(_h STREQUAL "orv_pch_tests.h")
        target_compile_options(${_host} PRIVATE ${ORV_TEST_FLAGS})
      endif()
      target_precompile_headers(${_host} PRIVATE ${_header})
      file(WRITE ${CMAKE_BINARY_DIR}/CMakeFiles/${_host}.dir/cmake_pch.hxx.gch.sum
           "${ORV_PCH_CHECKSUM} ${_key}\n")
    endif()
    target_precompile_headers(${_target} REUSE_FROM orv_pch_${_n})
  endforeach()
endfunction()

# Batches of a unity build. Each batch is a source of the build folder that
# includes the target's sources by their paths relative to the project root
# (found through the root on the include path), so its text is the same in
# every clone and the compiler cache hits across folders; CMake's own
# UNITY_BUILD names them by absolute paths. A source that includes its own
# moc output compiles alone.
function(_orv_unity NAME)
  if(NOT ORV_UNITY)
    return()
  endif()
  get_target_property(_all ${NAME} SOURCES)
  set(_batch "")
  set(_n 0)
  set(_i 0)
  foreach(_s ${_all})
    if(NOT _s MATCHES "\\.cpp$" OR NOT IS_ABSOLUTE "${_s}" OR _s MATCHES "^${CMAKE_BINARY_DIR}/")
      continue()
    endif()
    file(STRINGS ${_s} _moc REGEX "^#include \".*\\.moc\"")
    if(_moc)
      continue()
    endif()
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_s})
    # ORV_UNITY_ALONE (paths from the project root): sources that must stay
    # objects of their own, e.g. those another link takes one by one.
    if(_rel IN_LIST ORV_UNITY_ALONE)
      continue()
    endif()
    string(APPEND _batch "#include \"${_rel}\"\n")
    set_source_files_properties(${_s} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR _n "${_n} + 1")
    if(_n EQUAL ORV_UNITY_BATCH)
      _orv_unity_file(${NAME} ${_i} "${_batch}")
      math(EXPR _i "${_i} + 1")
      set(_batch "")
      set(_n 0)
    endif()
  endforeach()
  if(_n GREATER 0)
    _orv_unity_file(${NAME} ${_i} "${_batch}")
  endif()
endfunction()

function(_orv_unity_file NAME INDEX TEXT)
  set(_f ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_unity/batch_${INDEX}.cpp)
  file(CONFIGURE OUTPUT ${_f} CONTENT "// Generated: one batch of the unity build of ${NAME}.\n${TEXT}")
  target_sources(${NAME} PRIVATE ${_f})
endfunction()

function(orv_library NAME)
  cmake_parse_arguments(A "" "DIR" "DEPS;EXTRA_SOURCES" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.h ${A_DIR}/*.c)
  add_library(${NAME} STATIC ${_src} ${A_EXTRA_SOURCES})
  target_include_directories(${NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${NAME} PUBLIC ${A_DEPS})
  target_compile_options(${NAME} PRIVATE ${ORV_WARNINGS})
  set_target_properties(${NAME} PROPERTIES AUTOMOC ON AUTORCC ON)
  _orv_unity(${NAME})
  orv_precompile(${NAME} ${CMAKE_SOURCE_DIR}/cmake/orv_pch.h)
endfunction()

# One benchmark program for each .cpp of DIR (below this folder), linked with
# DEPS; built with ORV_BUILD_BENCH, never run by ctest.
function(orv_benches)
  cmake_parse_arguments(B "" "DIR" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${B_DIR}/*.cpp)
  foreach(_b ${_src})
    get_filename_component(_n ${_b} NAME_WE)
    add_executable(${_n} ${_b})
    target_link_libraries(${_n} PRIVATE ${B_DEPS})
    target_include_directories(${_n} PRIVATE ${CMAKE_SOURCE_DIR})
  endforeach()
endfunction()

function(orv_tests NAME)
  if(NOT ORV_BUILD_TESTS)
    return()
  endif()
  # ALONE: test suites whose tests each need a process of their own.
  cmake_parse_arguments(A "" "DIR" "DEPS;LABELS;ALONE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.h)
  if(NOT _src)
    return()
  endif()
  add_executable(${NAME} ${_src})
  # Qt's test library without its compile definitions, which name this
  # folder (QT_TESTCASE_SOURCEDIR) and so would keep the compiler cache from
  # hitting in another clone; the tests find their data through
  # cmake/orv_test_paths.h instead.
  target_link_libraries(${NAME} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock
    $<TARGET_FILE:Qt6::Test>)
  target_include_directories(${NAME} SYSTEM PRIVATE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(${NAME} PRIVATE QT_TESTLIB_LIB)
  target_include_directories(${NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  # The sources and the data folder relative to the program's folder (the same
  # in every clone, so the compiler cache hits); cmake/orv_test_paths.h turns
  # them into ORV_SOURCE_DIR and ORV_TEST_DATA_DIR at run time. They are
  # defined in one small source of the program's own, so every test program
  # compiles with the same definitions and shares a precompiled header.
  file(RELATIVE_PATH _src_rel ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  file(RELATIVE_PATH _data_rel ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}/data)
  set(_paths ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_paths.cpp)
  file(CONFIGURE OUTPUT ${_paths} CONTENT
"// Where this test program finds the sources and its data, relative to itself.
extern const char* const orvSourceRel;
extern const char* const orvTestDataRel;
const char* const orvSourceRel = \"${_src_rel}\";
const char* const orvTestDataRel = \"${_data_rel}\";
")
  target_sources(${NAME} PRIVATE ${_paths})
  set_source_files_properties(${_paths} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(NOT ORV_PCH)
    target_compile_options(${NAME} PRIVATE -include ${CMAKE_SOURCE_DIR}/cmake/orv_test_paths.h
      -include ${CMAKE_SOURCE_DIR}/cmake/orv_test_printers.h)
  endif()
  set_target_properties(${NAME} PROPERTIES AUTOMOC ON)
  if(ORV_UNITY_TESTS)
    _orv_unity(${NAME})
  endif()
  if(ORV_WERROR)
    target_compile_options(${NAME} PRIVATE -Werror)
  endif()
  target_compile_options(${NAME} PRIVATE ${ORV_TEST_FLAGS})
  orv_precompile(${NAME} ${CMAKE_SOURCE_DIR}/cmake/orv_pch_tests.h)
  set(_labels ${A_LABELS})
  if(NOT _labels)
    set(_labels unit)
  endif()
  # One ctest test per test suite, listed when ctest starts (cmake/OrvSuites.cmake).
  set(_suites ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_suites.cmake)
  set(_include ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_include.cmake)
  file(GENERATE OUTPUT ${_include} CONTENT
"if(EXISTS \"$<TARGET_FILE:${NAME}>\")
  if(NOT EXISTS \"${_suites}\" OR
     NOT \"${_suites}\" IS_NEWER_THAN \"$<TARGET_FILE:${NAME}>\" OR
     NOT \"${_suites}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR
     NOT \"${_suites}\" IS_NEWER_THAN [==[${CMAKE_SOURCE_DIR}/cmake/OrvSuites.cmake]==])
    set(EXE [==[$<TARGET_FILE:${NAME}>]==])
    set(WORK_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    set(LABELS [==[${_labels}]==])
    set(ALONE [==[${A_ALONE}]==])
    set(OUT [==[${_suites}]==])
    include([==[${CMAKE_SOURCE_DIR}/cmake/OrvSuites.cmake]==])
  endif()
  include(\"${_suites}\")
else()
  add_test(${NAME}_NOT_BUILT ${NAME}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()

# The targets of the list that exist (libraries built only on some machines
# or once their folders have code), in order, into OUT.
function(orv_existing_targets OUT)
  set(_list)
  foreach(_d ${ARGN})
    if(TARGET ${_d})
      list(APPEND _list ${_d})
    endif()
  endforeach()
  set(${OUT} ${_list} PARENT_SCOPE)
endfunction()
