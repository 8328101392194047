# Included by CTest (a test folder's TEST_INCLUDE_FILES) through the file
# ov_add_test generates for a test program: registers one CTest test per
# GoogleTest suite of the program, running the suite's cases in one process.
# A process per case spends most of a short case starting and ending the
# program (and, under the sanitizers, its shadow memory and leak check).
#
# Set by the caller: ov_exe (the program), ov_launcher (a command that runs
# it, as a list; may be empty), ov_name (its target), ov_negative
# (GoogleTest patterns of cases registered elsewhere or not run, ":"-joined,
# may be empty), ov_workdir, ov_properties (the set_tests_properties
# arguments, as CMake code) and ov_out (the program's suites, listed again
# when the program changes).

if(NOT EXISTS "${ov_exe}")
  # Not built: one failing test says so instead of silently running nothing.
  add_test("${ov_name}_NOT_BUILT" "${ov_name}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${ov_out}" OR "${ov_exe}" IS_NEWER_THAN "${ov_out}")
  set(ov_filter "*")
  if(ov_negative)
    set(ov_filter "-${ov_negative}")
  endif()

  execute_process(COMMAND "${ov_exe}" --gtest_list_tests "--gtest_filter=${ov_filter}"
    WORKING_DIRECTORY "${ov_workdir}"
    OUTPUT_VARIABLE ov_listing ERROR_VARIABLE ov_errors RESULT_VARIABLE ov_result
    TIMEOUT 120)

  if(NOT ov_result EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${ov_exe} failed (${ov_result}):\n${ov_listing}\n${ov_errors}")
  endif()

  # Suite lines start in the first column ("Suite." or "Prefix/Suite.",
  # perhaps followed by a "# TypeParam" comment); case lines are indented.
  string(REGEX MATCHALL "(^|\n)[^ \n#]+\\." ov_lines "${ov_listing}")
  set(ov_suites "")
  foreach(ov_line IN LISTS ov_lines)
    string(STRIP "${ov_line}" ov_line)
    string(REGEX REPLACE "\\.$" "" ov_line "${ov_line}")
    list(APPEND ov_suites "${ov_line}")
  endforeach()
  file(WRITE "${ov_out}" "set(ov_suites [==[${ov_suites}]==])\n")
endif()

include("${ov_out}")

set(ov_suffix "")
if(ov_negative)
  set(ov_suffix "-${ov_negative}")
endif()

# A suite name another program has registered already is prefixed with the
# program's name.
get_property(ov_registered GLOBAL PROPERTY OV_SUITE_TESTS)
foreach(ov_suite IN LISTS ov_suites)
  set(ov_test "${ov_suite}")
  list(FIND ov_registered "${ov_test}" ov_index)
  if(NOT ov_index EQUAL -1)
    set(ov_test "${ov_name}/${ov_suite}")
  endif()
  list(APPEND ov_registered "${ov_test}")
  add_test("${ov_test}" ${ov_launcher} "${ov_exe}" "--gtest_filter=${ov_suite}.*${ov_suffix}")
  cmake_language(EVAL CODE "set_tests_properties([==[${ov_test}]==] PROPERTIES WORKING_DIRECTORY [==[${ov_workdir}]==] ${ov_properties})")
endforeach()
set_property(GLOBAL PROPERTY OV_SUITE_TESTS "${ov_registered}")
