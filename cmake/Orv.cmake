# Helpers shared by the subsystem folders.
#
# orv_library(NAME DIR <dir> [DEPS ...] [QT ...])
#   A static library from every .cpp/.h in DIR (not recursive).
# orv_tests(NAME DIR <dir> [DEPS ...] [LABELS ...])
#   One GoogleTest program from every .cpp in DIR, registered with CTest.

# Warnings are errors (the run and test commands build with the same flags).
option(ORV_WERROR "Treat compiler warnings as errors" ON)
set(ORV_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(ORV_WERROR)
  list(APPEND ORV_WARNINGS -Werror)
endif()

# Precompiled headers (cmake/orv_pch.h): Qt and the standard library, built
# once per target. ORV_PCH=OFF builds without them.
option(ORV_PCH "Precompile the Qt and standard headers" ON)
#
# The precompiled header names the project folder, so it differs from clone to
# clone; ccache (sloppiness pch_external_checksum, set by scripts/build.sh)
# hashes the checksum file written beside it instead: the headers it is made
# of, the compiler and Qt versions. Each object's own flags are hashed anyway.
set(ORV_PCH_HEADERS ${CMAKE_SOURCE_DIR}/cmake/orv_pch.h ${CMAKE_SOURCE_DIR}/cmake/orv_pch_tests.h
    ${CMAKE_SOURCE_DIR}/cmake/orv_test_paths.h)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORV_PCH_HEADERS})
set(_orv_pch_text "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} Qt ${Qt6_VERSION}")
foreach(_h ${ORV_PCH_HEADERS})
  file(READ ${_h} _t)
  string(APPEND _orv_pch_text "${_t}")
endforeach()
string(SHA256 ORV_PCH_CHECKSUM "${_orv_pch_text}")

function(orv_precompile NAME HEADER)
  if(ORV_PCH)
    target_precompile_headers(${NAME} PRIVATE ${HEADER})
    get_filename_component(_h ${HEADER} NAME)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${NAME}.dir/cmake_pch.hxx.gch.sum
         "${ORV_PCH_CHECKSUM} ${NAME} ${_h}\n")
  endif()
endfunction()

function(orv_library NAME)
  cmake_parse_arguments(A "" "DIR" "DEPS;EXTRA_SOURCES" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.h ${A_DIR}/*.c)
  add_library(${NAME} STATIC ${_src} ${A_EXTRA_SOURCES})
  target_include_directories(${NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${NAME} PUBLIC ${A_DEPS})
  target_compile_options(${NAME} PRIVATE ${ORV_WARNINGS})
  set_target_properties(${NAME} PROPERTIES AUTOMOC ON AUTORCC ON)
  orv_precompile(${NAME} ${CMAKE_SOURCE_DIR}/cmake/orv_pch.h)
endfunction()

function(orv_tests NAME)
  if(NOT ORV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "DIR" "DEPS;LABELS" ${ARGN})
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
  # them into ORV_SOURCE_DIR and ORV_TEST_DATA_DIR at run time.
  file(RELATIVE_PATH _src_rel ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  file(RELATIVE_PATH _data_rel ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}/data)
  target_compile_definitions(${NAME} PRIVATE ORV_SOURCE_REL="${_src_rel}" ORV_TEST_DATA_REL="${_data_rel}")
  if(NOT ORV_PCH)
    target_compile_options(${NAME} PRIVATE -include ${CMAKE_SOURCE_DIR}/cmake/orv_test_paths.h)
  endif()
  set_target_properties(${NAME} PROPERTIES AUTOMOC ON)
  if(ORV_WERROR)
    target_compile_options(${NAME} PRIVATE -Werror)
  endif()
  orv_precompile(${NAME} ${CMAKE_SOURCE_DIR}/cmake/orv_pch_tests.h)
  set(_labels ${A_LABELS})
  if(NOT _labels)
    set(_labels unit)
  endif()
  gtest_discover_tests(${NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${_labels}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
