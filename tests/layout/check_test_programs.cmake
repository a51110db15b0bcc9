# Every GoogleTest program of tests/ is made by zr_add_test (tests/CMakeLists.txt), which
# gives each the shared precompiled header, the build key's hex form and the version text:
# no area's CMakeLists.txt discovers GoogleTest cases itself or links GoogleTest into a
# program of its own. -DROOT=<source tree>
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE lists RELATIVE ${ROOT} ${ROOT}/tests/*/CMakeLists.txt)
set(problems "")
foreach(list ${lists})
  file(READ ${ROOT}/${list} text)
  # Comments say nothing here.
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  if(text MATCHES "gtest_discover_tests[ \t]*\\(")
    string(APPEND problems "\n  ${list} discovers GoogleTest cases itself")
  endif()
  # The precompiled header's own program is made beside the header, like a test program.
  if(text MATCHES "GTest::gtest" AND NOT list STREQUAL "tests/support/CMakeLists.txt")
    string(APPEND problems "\n  ${list} links GoogleTest into a program of its own")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "test programs made outside zr_add_test:${problems}\n"
                      "make them with zr_add_test (tests/CMakeLists.txt says its options)")
endif()
