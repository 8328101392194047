# ov_add_engine_library(name SOURCES ... LINKS ...)
# One static library per layout folder; includes are written from the
# repository root.
function(ov_add_engine_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC orva_juce ${ARG_LINKS})
  ov_target_defaults(${name})
endfunction()

# ov_add_test(name SOURCES ... LINKS ... [ONE_THREAD] [ONE_THREAD_CASES filter]
#             [SERIAL filter] [LOCKS resource...] [LABELS label...] [DISPLAY]):
# one GoogleTest executable, registered with CTest when the tests run: one
# test per suite, whose cases run in one process. Cases matching the SERIAL
# filter (a GoogleTest filter, e.g. "Suite.*:Other.Case") depend on real-time
# timing and run alone, one by one; LOCKS names
# resources (a display) that the program's cases hold exclusively; LABELS
# label the cases for ctest -L/-LE. DISPLAY runs the cases on an X server of
# their own (xvfb-run) and holds the display lock, so they run alone.
# The thread sanitizer has nothing to check where only one thread runs, and
# slows such work tenfold: a ONE_THREAD program is neither built nor run in
# the thread-sanitizer build, and neither are the cases of ONE_THREAD_CASES.
function(ov_add_test name)
  cmake_parse_arguments(ARG "ONE_THREAD;DISPLAY" "SERIAL;ONE_THREAD_CASES" "SOURCES;LINKS;LOCKS;LABELS" ${ARGN})
  set(race_checked FALSE)
  if(OV_SANITIZE STREQUAL "thread")
    set(race_checked TRUE)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} ov_test_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  ov_target_defaults(${name} TESTS)

  # Declared all the same, so the callers' further settings still apply.
  if(race_checked AND ARG_ONE_THREAD)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE OV_NOT_RUN TRUE)
    return()
  endif()

  # As long as CI's own limit: the longest cases take a minute alone and several
  # times that on a machine loaded beyond its cores.
  set(properties TIMEOUT 900)
  set(launcher "")
  if(ARG_DISPLAY)
    find_program(OV_XVFB_RUN xvfb-run REQUIRED)
    set(launcher ${OV_XVFB_RUN} -a -s "-screen 0 1280x1024x24")
    list(APPEND ARG_LOCKS display)
  endif()
  if(ARG_LOCKS)
    list(APPEND properties RESOURCE_LOCK "${ARG_LOCKS}")
  endif()
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()

  # Cases not run here: the serial ones run one by one below; the
  # ONE_THREAD_CASES not at all in the thread-sanitizer build.
  set(negative "")
  if(race_checked AND ARG_ONE_THREAD_CASES)
    set(negative "${ARG_ONE_THREAD_CASES}")
  endif()

  if(ARG_SERIAL)
    if(negative)
      set(serial_filter "${ARG_SERIAL}-${negative}")
      set(negative "${ARG_SERIAL}:${negative}")
    else()
      set(serial_filter "${ARG_SERIAL}")
      set(negative "${ARG_SERIAL}")
    endif()
    if(launcher)
      message(FATAL_ERROR "${name}: SERIAL cases are not run on a display of their own")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${serial_filter}" PROPERTIES ${properties} RUN_SERIAL TRUE)
  endif()

  # The other cases: one CTest test per suite (GTestSuites.cmake).
  set(property_code "")
  list(LENGTH properties count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET properties ${i} key)
    list(GET properties ${j} value)
    string(APPEND property_code " ${key} [=[${value}]=]")
  endforeach()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(ov_exe [==[$<TARGET_FILE:${name}>]==])
set(ov_launcher [==[${launcher}]==])
set(ov_name [==[${name}]==])
set(ov_negative [==[${negative}]==])
set(ov_workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(ov_properties [==[${property_code}]==])
set(ov_out [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# ov_add_fuzz_target(name SOURCE file CORPUS folder LINKS ...): the seeds of
# the corpus run through the shared seed driver as the plain test
# <name>_fuzz_seeds; with -DOV_FUZZ=ON the fuzzer <name>_fuzz is built too. A
# fuzz build compiles every source of ours with coverage and both sanitizers,
# so the fuzzer sees the real code it drives (ov_target_defaults).
function(ov_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "LINKS" ${ARGN})
  # Parsers run on one thread: the thread sanitizer has nothing to check.
  if(OV_SANITIZE STREQUAL "thread")
    return()
  endif()
  add_executable(${name}_fuzz_seeds ${ARG_SOURCE})
  target_link_libraries(${name}_fuzz_seeds PRIVATE ${ARG_LINKS} ov_fuzz_seed_driver)
  target_include_directories(${name}_fuzz_seeds PRIVATE ${PROJECT_SOURCE_DIR})
  ov_target_defaults(${name}_fuzz_seeds)
  add_test(NAME ${name}_fuzz_seeds COMMAND ${name}_fuzz_seeds ${ARG_CORPUS})

  if(OV_FUZZ)
    add_executable(${name}_fuzz ${ARG_SOURCE})
    target_link_libraries(${name}_fuzz PRIVATE ${ARG_LINKS})
    target_include_directories(${name}_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
    ov_target_defaults(${name}_fuzz)
    # Compiled like the rest (coverage, no main); the fuzzer's main is linked.
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

# ov_test_runs(test NEEDS target...): what a test program runs or reads when
# its cases run (a program, a plug-in, recorded content) is built before the
# program links, not before it compiles: a target dependency would hold back
# its compiling until everything the needed target needs is built. A custom
# target names the file it makes in its OV_OUTPUT property.
function(ov_test_runs test)
  cmake_parse_arguments(ARG "" "" "NEEDS" ${ARGN})
  foreach(need ${ARG_NEEDS})
    get_target_property(output ${need} OV_OUTPUT)
    if(NOT CMAKE_GENERATOR MATCHES "Ninja")
      # Other generators know no file-level dependency on another target's file.
      add_dependencies(${test} ${need})
    elseif(output)
      set_property(TARGET ${test} APPEND PROPERTY LINK_DEPENDS ${output})
    else()
      set_property(TARGET ${test} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${need}>)
    endif()
  endforeach()
endfunction()
