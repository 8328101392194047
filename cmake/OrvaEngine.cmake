# ov_add_engine_library(name SOURCES ... LINKS ...)
# One static library per layout folder below the interface line; includes
# are written from the repository root. Compiled and linked without the
# framework's screen half: it links only engine libraries.
function(ov_add_engine_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  foreach(link ${ARG_LINKS})
    if(TARGET ${link})
      get_target_property(screen ${link} OV_SCREEN)
      if(screen)
        message(FATAL_ERROR "${name}: an engine library links no library of the interface (${link})")
      endif()
    endif()
  endforeach()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC orva_juce_headless ${ARG_LINKS})
  ov_target_defaults(${name} HEADLESS)
endfunction()

# ov_add_screen_library(name SOURCES ... LINKS ...): a library that draws,
# or one that still needs the framework's screen half: linked with it.
function(ov_add_screen_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC orva_juce ${ARG_LINKS})
  set_target_properties(${name} PROPERTIES OV_SCREEN ON)
  ov_target_defaults(${name})
endfunction()

# ov_check_headless_program(program): the program is one of those whose
# symbols tests/check-headless-program.sh checks for the framework's screen
# half (the test headless_<program>). The engine's test programs are listed
# by ov_add_test(ENGINE); a program of the engine's made otherwise (the script
# engine's, say) is listed with this.
function(ov_check_headless_program program)
  set_property(GLOBAL APPEND PROPERTY OV_HEADLESS_PROGRAMS ${program})
endfunction()

# Registers the checks, once every folder is configured (a program that
# isn't built in this build, see ov_finish_test, has none).
function(ov_add_headless_checks)
  get_property(programs GLOBAL PROPERTY OV_HEADLESS_PROGRAMS)
  foreach(program ${programs})
    get_target_property(not_run ${program} OV_NOT_RUN)
    if(NOT not_run)
      add_test(NAME headless_${program}
        COMMAND ${PROJECT_SOURCE_DIR}/tests/check-headless-program.sh $<TARGET_FILE:${program}>)
    endif()
  endforeach()
endfunction()

# ov_add_test(name [ENGINE] [SOURCES ...] [LINKS ...] [GROUP group] [MAIN target]
#             [group options]): ENGINE or a MAIN of the engine's own makes a
# program of the engine, checked for the screen half.
# one GoogleTest executable, registered with CTest when the tests run: one
# test per suite, whose cases run in one process. Its main is ov_test_main,
# which composes the whole engine, unless MAIN names another. The program is made of
# source groups, each with its own options (ov_add_test_sources); the
# sources given here are its first group, named GROUP (else the program).
# An ENGINE program tests the engine alone: compiled without the framework's
# screen half, its main composes only the engine (tests/EngineTestMain.cpp),
# and its groups link engine libraries only (tests/check-headless-programs
# checks the programs listed there).
function(ov_add_test name)
  cmake_parse_arguments(ARG "ENGINE" "GROUP;MAIN" "" ${ARGN})
  if(ARG_MAIN)
    set(ARG_ENGINE ON)
  else()
    set(ARG_MAIN ov_engine_test_main)
  endif()
  add_executable(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(ARG_ENGINE)
    target_link_libraries(${name} PRIVATE ${ARG_MAIN})
    ov_target_defaults(${name} TESTS HEADLESS)
    ov_check_headless_program(${name})
  else()
    target_link_libraries(${name} PRIVATE ov_test_main)
    ov_target_defaults(${name} TESTS)
  endif()
  if(OV_UNITY_BUILD)
    # The sources are batched in the order of their groups (ov_finish_test).
    set_target_properties(${name} PROPERTIES UNITY_BUILD_MODE GROUP)
  endif()
  set_target_properties(${name} PROPERTIES OV_GROUPS "" OV_GROUP_CODE "")
  if(NOT ARG_GROUP)
    set(ARG_GROUP ${name})
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    ov_add_test_sources(${name} GROUP ${ARG_GROUP} ${ARG_UNPARSED_ARGUMENTS})
  endif()
  # A deferred call's arguments are read when it runs: the name goes in as text.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL ov_finish_test [==[${name}]==])")
endfunction()

# ov_add_test_sources(program GROUP group SOURCES ... [LINKS ...] [ONE_THREAD]
#                     [ONE_THREAD_CASES filter] [SERIAL filter]
#                     [LOCKS resource...] [LABELS label...] [DISPLAY]
#                     [SCREEN WxHxDEPTH]):
# a group of sources of a test program, whose suites (the suites of cases
# defined in these sources) have their own options. Cases matching the
# SERIAL filter (a GoogleTest filter, e.g. "Suite.*:Other.Case") depend on
# real-time timing and run alone, one by one; LOCKS names resources that
# the group's cases hold exclusively; LABELS label the cases
# for ctest -L/-LE. DISPLAY runs each suite on an X server of its own
# (tests/run-on-display.sh), beside the other tests; SCREEN gives that
# server's screen instead of the default one. A suite name
# registered already by another program is prefixed with the group's name.
# The thread sanitizer has nothing to check where only one thread runs, and
# slows such work tenfold: a ONE_THREAD group is neither compiled nor run in
# the thread-sanitizer build, and neither are the cases of ONE_THREAD_CASES.
function(ov_add_test_sources name)
  cmake_parse_arguments(ARG "ONE_THREAD;DISPLAY" "GROUP;SERIAL;ONE_THREAD_CASES;SCREEN" "SOURCES;LINKS;LOCKS;LABELS" ${ARGN})
  if(NOT ARG_GROUP)
    message(FATAL_ERROR "ov_add_test_sources(${name}): GROUP missing")
  endif()
  set(race_checked FALSE)
  if(OV_SANITIZE STREQUAL "thread")
    set(race_checked TRUE)
  endif()
  set(sources "")
  foreach(source ${ARG_SOURCES})
    get_filename_component(source "${source}" ABSOLUTE)
    list(APPEND sources "${source}")
  endforeach()
  if(race_checked AND ARG_ONE_THREAD)
    # Compiled only if nothing else is left to compile (ov_finish_test).
    set_property(TARGET ${name} APPEND PROPERTY OV_ONE_THREAD_SOURCES ${sources})
    set_property(TARGET ${name} APPEND PROPERTY OV_ONE_THREAD_LINKS ${ARG_LINKS})
    return()
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  # The replaced operators, for the sources that count allocations.
  foreach(source ${sources})
    file(STRINGS "${source}" counting REGEX "#include \"tests/AllocationCounter.h\"")
    if(counting)
      target_link_libraries(${name} PRIVATE ov_allocation_counter)
    endif()
  endforeach()
  target_sources(${name} PRIVATE ${sources})
  set_property(TARGET ${name} APPEND PROPERTY OV_GROUPS ${ARG_GROUP})
  set_property(TARGET ${name} PROPERTY OV_GROUP_SOURCES_${ARG_GROUP} ${sources})

  # As long as CI's own limit: the longest cases take a minute alone and several
  # times that on a machine loaded beyond its cores.
  set(properties TIMEOUT 900)
  set(launcher "")
  if(ARG_DISPLAY)
    find_program(OV_XVFB Xvfb REQUIRED)
    set(launcher ${PROJECT_SOURCE_DIR}/tests/run-on-display.sh)
  endif()
  if(ARG_SCREEN)
    list(APPEND properties ENVIRONMENT "OV_DISPLAY_SCREEN=${ARG_SCREEN}")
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
      message(FATAL_ERROR "${ARG_GROUP}: SERIAL cases are not run on a display of their own")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${serial_filter}" PROPERTIES ${properties} RUN_SERIAL TRUE)
  endif()

  # The other cases: one CTest test per suite (GTestSuites.cmake), run in
  # the group's folder.
  set(property_code " WORKING_DIRECTORY [=[${CMAKE_CURRENT_BINARY_DIR}]=]")
  list(LENGTH properties count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET properties ${i} key)
    list(GET properties ${j} value)
    string(APPEND property_code " ${key} [=[${value}]=]")
  endforeach()
  set_property(TARGET ${name} APPEND_STRING PROPERTY OV_GROUP_CODE
"ov_group([==[${ARG_GROUP}]==] [==[${sources}]==] [==[${launcher}]==] [==[${negative}]==] [==[${property_code}]==])
")
endfunction()

# Run at the end of the program's folder: the unity batches, and the file
# CTest includes to register the suites.
function(ov_finish_test name)
  get_target_property(groups ${name} OV_GROUPS)
  if(NOT groups)
    # Every group runs on one thread: declared all the same, so the callers'
    # further settings still apply, but neither built nor run.
    get_target_property(sources ${name} OV_ONE_THREAD_SOURCES)
    get_target_property(links ${name} OV_ONE_THREAD_LINKS)
    target_sources(${name} PRIVATE ${sources})
    target_link_libraries(${name} PRIVATE ${links})
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE OV_NOT_RUN TRUE UNITY_BUILD OFF)
    return()
  endif()

  if(OV_UNITY_BUILD)
    # Batches run across the groups, in their order: most groups hold one or
    # two sources, and a batch of its own would parse the engine's headers
    # again for each (several seconds a batch, most of a small one's time).
    set(index 0)
    set(in_batch 0)
    foreach(group ${groups})
      get_target_property(sources ${name} OV_GROUP_SOURCES_${group})
      foreach(source ${sources})
        get_source_file_property(skip "${source}" TARGET_DIRECTORY ${name} SKIP_UNITY_BUILD_INCLUSION)
        get_source_file_property(defs "${source}" TARGET_DIRECTORY ${name} COMPILE_DEFINITIONS)
        if(skip OR defs)
          continue()
        endif()
        set_source_files_properties("${source}" TARGET_DIRECTORY ${name} PROPERTIES UNITY_GROUP "${name}_${index}")
        math(EXPR in_batch "${in_batch} + 1")
        if(in_batch EQUAL OV_UNITY_BATCH_TESTS)
          math(EXPR index "${index} + 1")
          set(in_batch 0)
        endif()
      endforeach()
    endforeach()
  endif()

  get_target_property(group_code ${name} OV_GROUP_CODE)
  get_target_property(workdir ${name} BINARY_DIR)
  set(include_file ${workdir}/${name}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(ov_exe [==[$<TARGET_FILE:${name}>]==])
set(ov_name [==[${name}]==])
set(ov_workdir [==[${workdir}]==])
set(ov_source_root [==[${PROJECT_SOURCE_DIR}]==])
set(ov_out [==[${workdir}/${name}_suites.cmake]==])
set(ov_json [==[${workdir}/${name}_suites.json]==])
set(ov_groups \"\")
macro(ov_group group sources launcher negative properties)
  list(APPEND ov_groups \"\${group}\")
  set(ov_sources_\${group} \"\${sources}\")
  set(ov_launcher_\${group} \"\${launcher}\")
  set(ov_negative_\${group} \"\${negative}\")
  set(ov_properties_\${group} \"\${properties}\")
endmacro()
${group_code}
include([==[${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# ov_list_fuzz_corpus(program folder): the fuzz build folder's
# fuzz-targets.txt gets the line "program file folder" (the fuzzer's name, its
# file and its seed corpus), for the rigs that run every fuzzer from its seeds
# (test-tools/fuzz-sweep.sh). The file is written once every folder is
# configured (ov_write_fuzz_corpora).
function(ov_list_fuzz_corpus program corpus)
  set_property(GLOBAL APPEND PROPERTY OV_FUZZ_CORPORA "${program} $<TARGET_FILE:${program}> ${corpus}")
endfunction()

function(ov_write_fuzz_corpora)
  get_property(lines GLOBAL PROPERTY OV_FUZZ_CORPORA)
  list(SORT lines)
  list(JOIN lines "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${text}\n")
endfunction()

# ov_add_fuzz_target(name SOURCE file CORPUS folder LINKS ...): the seeds of
# the corpus run through the shared seed driver as the plain test
# <name>_fuzz_seeds; with -DOV_FUZZ=ON the fuzzer <name>_fuzz is built too. A
# fuzz build compiles every source of ours with coverage and both sanitizers,
# so the fuzzer sees the real code it drives (ov_target_defaults). With
# UNCOVERED_VIEW the fuzzer links the framework's drawing and window modules
# without coverage, with UNCOVERED_CORE its core, events and data structures
# (cmake/OrvaJuce.cmake).
function(ov_add_fuzz_target name)
  cmake_parse_arguments(ARG "UNCOVERED_VIEW;UNCOVERED_CORE" "SOURCE;CORPUS" "LINKS" ${ARGN})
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
    ov_list_fuzz_corpus(${name}_fuzz ${ARG_CORPUS})
    add_executable(${name}_fuzz ${ARG_SOURCE})
    target_link_libraries(${name}_fuzz PRIVATE ${ARG_LINKS})
    target_include_directories(${name}_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
    ov_target_defaults(${name}_fuzz)
    # Compiled like the rest (coverage, no main); the fuzzer's main is linked.
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    if(ARG_UNCOVERED_VIEW)
      target_sources(${name}_fuzz PRIVATE $<TARGET_OBJECTS:orva_juce_uncovered_view>)
    endif()
    if(ARG_UNCOVERED_CORE)
      target_sources(${name}_fuzz PRIVATE $<TARGET_OBJECTS:orva_juce_uncovered_core>)
    endif()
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
