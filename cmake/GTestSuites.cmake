# Included by CTest (a test folder's TEST_INCLUDE_FILES) through the file
# ov_add_test generates for a test program: registers one CTest test per
# GoogleTest suite of the program, running the suite's cases in one process.
# A process per case spends most of a short case starting and ending the
# program (and, under the sanitizers, its shadow memory and leak check).
#
# Set by the caller: ov_exe (the program), ov_name (its target), ov_workdir,
# ov_source_root (the project's source folder),
# ov_out (the program's suites, listed again when the program changes),
# ov_json (GoogleTest's listing), ov_groups (the program's source groups) and
# for each group G: ov_sources_G (its sources, absolute), ov_launcher_G (a
# command that runs the program, as a list; may be empty), ov_negative_G
# (GoogleTest patterns of its cases registered elsewhere or not run,
# ":"-joined, may be empty) and ov_properties_G (the set_tests_properties
# arguments, as CMake code).

if(NOT EXISTS "${ov_exe}")
  # Not built: one failing test says so instead of silently running nothing.
  add_test("${ov_name}_NOT_BUILT" "${ov_name}_NOT_BUILT")
  return()
endif()

# Each source's group.
foreach(ov_group IN LISTS ov_groups)
  foreach(ov_source IN LISTS ov_sources_${ov_group})
    file(RELATIVE_PATH ov_source "${ov_source_root}" "${ov_source}")
    set("ov_group_of_${ov_source}" "${ov_group}")
  endforeach()
endforeach()

if(NOT EXISTS "${ov_out}" OR "${ov_exe}" IS_NEWER_THAN "${ov_out}")
  set(ov_negative "")
  foreach(ov_group IN LISTS ov_groups)
    if(ov_negative_${ov_group})
      list(APPEND ov_negative "${ov_negative_${ov_group}}")
    endif()
  endforeach()
  list(JOIN ov_negative ":" ov_negative)
  set(ov_filter "*")
  if(ov_negative)
    set(ov_filter "-${ov_negative}")
  endif()

  file(REMOVE "${ov_json}")
  execute_process(COMMAND "${ov_exe}" --gtest_list_tests "--gtest_filter=${ov_filter}" "--gtest_output=json:${ov_json}"
    WORKING_DIRECTORY "${ov_workdir}"
    OUTPUT_VARIABLE ov_listing ERROR_VARIABLE ov_errors RESULT_VARIABLE ov_result
    TIMEOUT 120)

  if(NOT ov_result EQUAL 0 OR NOT EXISTS "${ov_json}")
    message(FATAL_ERROR "Listing the cases of ${ov_exe} failed (${ov_result}):\n${ov_listing}\n${ov_errors}")
  endif()

  # GoogleTest's listing names each suite, then each of its cases with the
  # file that defines it: a suite belongs to the group of that file.
  file(STRINGS "${ov_json}" ov_lines REGEX "^      \"name\": |^          \"file\": ")
  set(ov_entries "")
  set(ov_suite "")
  set(ov_suite_group "")
  foreach(ov_line IN LISTS ov_lines)
    if(ov_line MATCHES "^      \"name\": \"(.*)\",?$")
      string(REPLACE "\\/" "/" ov_suite "${CMAKE_MATCH_1}")
      set(ov_suite_group "")
    elseif(ov_line MATCHES "^          \"file\": \"(.*)\",?$")
      string(REPLACE "\\/" "/" ov_file "${CMAKE_MATCH_1}")
      # Absolute, or relative to the source root (-fmacro-prefix-map) or to
      # the build folder (ccache's base folder).
      if(IS_ABSOLUTE "${ov_file}")
        file(RELATIVE_PATH ov_file "${ov_source_root}" "${ov_file}")
      endif()
      string(REGEX REPLACE "^(\\.\\.?/)+" "" ov_file "${ov_file}")
      set(ov_group "${ov_group_of_${ov_file}}")
      if(NOT ov_group)
        message(FATAL_ERROR "${ov_name}: ${ov_suite} is defined in ${ov_file}, a source of no group")
      endif()
      if(NOT ov_suite_group)
        set(ov_suite_group "${ov_group}")
        list(APPEND ov_entries "${ov_group}|${ov_suite}")
      elseif(NOT ov_suite_group STREQUAL ov_group)
        message(FATAL_ERROR "${ov_name}: ${ov_suite} has cases in the groups ${ov_suite_group} and ${ov_group}")
      endif()
    endif()
  endforeach()
  file(WRITE "${ov_out}" "set(ov_entries [==[${ov_entries}]==])\n")
endif()

include("${ov_out}")

# A suite name another program has registered already is prefixed with the
# name of the suite's group.
get_property(ov_registered GLOBAL PROPERTY OV_SUITE_TESTS)
foreach(ov_entry IN LISTS ov_entries)
  string(REPLACE "|" ";" ov_entry "${ov_entry}")
  list(GET ov_entry 0 ov_group)
  list(GET ov_entry 1 ov_suite)
  set(ov_suffix "")
  if(ov_negative_${ov_group})
    set(ov_suffix "-${ov_negative_${ov_group}}")
  endif()
  set(ov_test "${ov_suite}")
  list(FIND ov_registered "${ov_test}" ov_index)
  if(NOT ov_index EQUAL -1)
    set(ov_test "${ov_group}/${ov_suite}")
  endif()
  list(APPEND ov_registered "${ov_test}")
  add_test("${ov_test}" ${ov_launcher_${ov_group}} "${ov_exe}" "--gtest_filter=${ov_suite}.*${ov_suffix}")
  cmake_language(EVAL CODE "set_tests_properties([==[${ov_test}]==] PROPERTIES WORKING_DIRECTORY [==[${ov_workdir}]==] ${ov_properties_${ov_group}})")
endforeach()
set_property(GLOBAL PROPERTY OV_SUITE_TESTS "${ov_registered}")
