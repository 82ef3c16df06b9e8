# Whether the tests are built, and the GoogleTest they use.
#
# Left to itself, a configure builds the tests when GoogleTest is there and
# says that they are off when it is not, so that the program builds on a
# machine without it. -DBUILD_TESTING=ON asks for the tests and fails the
# configure without GoogleTest, so that CI never passes on no tests.
#
# A cross build cannot link the GoogleTest installed for the build machine:
# it builds GoogleTest from its sources (Debian's googletest package puts
# them in /usr/src/googletest) for the target, with the project.
set(VANTLEPACK_GOOGLETEST_SOURCE_DIR "" CACHE PATH
  "GoogleTest sources to build for the tests (a cross build takes /usr/src/googletest when empty)")
set(vantlepack_googletest_sources ${VANTLEPACK_GOOGLETEST_SOURCE_DIR})
if(NOT vantlepack_googletest_sources AND CMAKE_CROSSCOMPILING
   AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(vantlepack_googletest_sources /usr/src/googletest)
endif()

set(vantlepack_have_googletest FALSE)
if(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
  if(vantlepack_googletest_sources)
    if(EXISTS ${vantlepack_googletest_sources}/CMakeLists.txt)
      set(vantlepack_have_googletest TRUE)
    endif()
  else()
    find_package(GTest QUIET)
    set(vantlepack_have_googletest ${GTest_FOUND})
  endif()
endif()

if(NOT DEFINED BUILD_TESTING)
  option(BUILD_TESTING "Build the tests (needs GoogleTest)" ${vantlepack_have_googletest})
  if(NOT vantlepack_have_googletest)
    message(STATUS "GoogleTest not found (Debian package libgtest-dev): the tests are off")
    set(vantlepack_testing_said TRUE)
  endif()
elseif(BUILD_TESTING AND NOT vantlepack_have_googletest)
  if(vantlepack_googletest_sources)
    set(where "no GoogleTest sources in ${vantlepack_googletest_sources}")
  else()
    set(where "GoogleTest was not found")
  endif()
  message(FATAL_ERROR "BUILD_TESTING is ON, but ${where}. Install it (Debian package "
    "libgtest-dev; googletest for its sources), point CMAKE_PREFIX_PATH or "
    "VANTLEPACK_GOOGLETEST_SOURCE_DIR at it, or configure with -DBUILD_TESTING=OFF.")
endif()

# A fault that makes a test loop (a page that never ends, say) should fail
# it in minutes, not at CTest's default of 25: the slowest test, under the
# sanitizers, takes well under a minute.
if(NOT DEFINED DART_TESTING_TIMEOUT)
  set(DART_TESTING_TIMEOUT 300 CACHE STRING "Seconds a test may run before CTest ends it")
endif()
include(CTest)

if(BUILD_TESTING)
  if(vantlepack_googletest_sources)
    set(BUILD_GMOCK OFF CACHE BOOL "")
    set(INSTALL_GTEST OFF CACHE BOOL "")
    add_subdirectory(${vantlepack_googletest_sources} ${PROJECT_BINARY_DIR}/googletest
      EXCLUDE_FROM_ALL SYSTEM)
    # Its warnings are not ours to fail on.
    set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
    message(STATUS "Tests: on, with GoogleTest built from ${vantlepack_googletest_sources}")
  else()
    message(STATUS "Tests: on")
  endif()
  include(GoogleTest)
  # Registers the tests of `target` with ctest, where a test that skips
  # itself shows as skipped, not passed. With ON_EACH_PATH, once for each
  # vector path (the target's main is vantlepack_vector_path_main), as
  # NAME.PATH: a path that the build or the machine lacks skips them all.
  # A parameter's value is left out of the names.
  function(vantlepack_discover_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "ON_EACH_PATH" "" "")
    set(skipped NO_PRETTY_VALUES PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    if(arg_ON_EACH_PATH)
      foreach(path IN LISTS VANTLEPACK_VECTOR_PATHS)
        gtest_discover_tests(${target} EXTRA_ARGS --vector-path=${path} TEST_SUFFIX .${path}
          ${skipped})
      endforeach()
    else()
      gtest_discover_tests(${target} ${skipped})
    endif()
  endfunction()
  # GCC 12 at -O3 takes "literal" + std::string for an overlapping copy
  # (its bug 105651); the tests build strings that way throughout.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set(VANTLEPACK_TEST_COMPILE_OPTIONS -Wno-restrict)
  endif()
elseif(NOT vantlepack_testing_said)
  message(STATUS "Tests: off; -DBUILD_TESTING=ON builds them (needs GoogleTest)")
endif()
