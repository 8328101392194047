# Settings shared by every target of ours: warnings, the precompiled headers,
# unity batches and the linker. The framework's own sources keep theirs.

option(OV_WARNINGS_AS_ERRORS "Treat warnings in our sources as errors" OFF)
option(OV_PRECOMPILED_HEADERS "Share one precompiled header set across the targets" ON)
option(OV_UNITY_BUILD "Compile the sources of a target in batches" ON)
# A batch is what one changed source recompiles: the engine's batches stay
# small so an edit rebuilds quickly; test sources change less often.
set(OV_UNITY_BATCH_ENGINE 3 CACHE STRING "Sources per unity batch in the engine libraries")
set(OV_UNITY_BATCH_TESTS 8 CACHE STRING "Sources per unity batch in the test programs")

find_program(OV_MOLD_LINKER mold)
if(OV_MOLD_LINKER)
  # The functions marked [[gnu::hot]] (what each sounding voice runs per
  # block) lie next to each other, as GNU ld places them unasked, not each
  # beside the rest of its library: the voices' cost then does not shift
  # whenever code linked between those libraries grows or shrinks.
  add_link_options(-fuse-ld=mold -Wl,-z,keep-text-section-prefix)
endif()

# Our code is compiled position-independent, but no symbol of ours is meant to
# be replaced by another library's at load time: calls within a source (and a
# unity batch) may be inlined. Without this each small accessor of the render
# path stays a call, which every block pays, a short one many times over.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-fno-semantic-interposition)
endif()

# __FILE__ relative to the checkout: the same sources give the same objects,
# and compiler-cache entries, wherever the checkout lies.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

# ov_plugin_module(plugin): clang links a sanitizer's runtime into programs,
# not into shared modules; a checked plug-in finds it in the checked program
# that loads it, so its own link leaves those symbols for load time.
function(ov_plugin_module plugin)
  if(OV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_link_options(${plugin}_VST3 PRIVATE -Wl,-z,undefs)
  endif()
endfunction()

# ov_target_warnings(target): -Wall -Wextra for our own sources; the
# framework's headers are system headers and stay quiet.
function(ov_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Winvalid-pch)
  if(OV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Sanitizer instrumentation misleads GCC's flow analysis into false
    # "may be used uninitialized" reports (inside the standard library too).
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(OV_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(OV_FUZZ)
    # The framework's and the standard library's code in our sources gives
    # the fuzzers no coverage (the list says why). The list is copied under a
    # name holding its digest: the compiler cache hashes the option, not the
    # file it names.
    file(MD5 ${PROJECT_SOURCE_DIR}/cmake/fuzz-coverage-ignore.txt digest)
    set(list ${CMAKE_BINARY_DIR}/fuzz-coverage-ignore-${digest}.txt)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/fuzz-coverage-ignore.txt ${list} COPYONLY)
    target_compile_options(${target} PRIVATE -fsanitize-coverage-ignorelist=${list})
  endif()
endfunction()

# Test sources: lightly optimised; unoptimised in the sanitizer builds, where
# instrumenting optimised code nearly doubles their compile time.
if(OV_SANITIZE)
  set(OV_TEST_OPTIMISATION -O0)
else()
  set(OV_TEST_OPTIMISATION -O1)
endif()

# The precompiled header sets are built once each, beside an empty source,
# and reused by every target (the flags that shape a precompiled header must
# match, so every target of ours is compiled position-independent). The
# engine's targets have a set without the framework's screen half; the
# interface's targets (SCREEN) one with it.
set(OV_PCH_DIR ${PROJECT_SOURCE_DIR}/cmake/pch)

# First on the engine targets' include path: a header of the screen half
# named there stops the compile (the framework's include folder holds every
# module, so nothing else would).
set(OV_HEADLESS_GUARD ${PROJECT_SOURCE_DIR}/cmake/headless-guard)

# ov_headless_target(target): the target is compiled without the screen half.
function(ov_headless_target target)
  target_include_directories(${target} BEFORE PRIVATE ${OV_HEADLESS_GUARD})
endfunction()

if(OV_PRECOMPILED_HEADERS)
  add_library(ov_pch_engine OBJECT ${OV_PCH_DIR}/PchAnchor.cpp)
  target_link_libraries(ov_pch_engine PRIVATE orva_juce_headless)
  target_precompile_headers(ov_pch_engine PRIVATE ${OV_PCH_DIR}/EngineHeaders.h)
  ov_headless_target(ov_pch_engine)
  ov_target_warnings(ov_pch_engine)

  add_library(ov_pch_screen OBJECT ${OV_PCH_DIR}/PchAnchor.cpp)
  target_link_libraries(ov_pch_screen PRIVATE orva_juce)
  target_precompile_headers(ov_pch_screen PRIVATE ${OV_PCH_DIR}/ScreenHeaders.h)
  ov_target_warnings(ov_pch_screen)
endif()

# ov_target_defaults(target [TESTS] [HEADLESS] [NO_UNITY]): warnings,
# position-independent code, the shared precompiled headers and unity batches
# for one of our targets. A HEADLESS target (the engine's libraries and their
# tests) is compiled without the framework's screen half and links only the
# headless half; any other links the screen half, and its header set has it.
function(ov_target_defaults target)
  cmake_parse_arguments(ARG "TESTS;HEADLESS;NO_UNITY" "" "" ${ARGN})
  if(ARG_HEADLESS)
    ov_headless_target(${target})
    target_link_libraries(${target} PRIVATE orva_juce_headless)
    set_target_properties(${target} PROPERTIES OV_HEADLESS ON)
  else()
    set(ARG_SCREEN ON)
    target_link_libraries(${target} PRIVATE orva_juce)
  endif()
  ov_target_warnings(${target})

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    # -fPIC rather than -fPIE, so programs share the libraries' headers.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE -fPIC)
  else()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()

  if(ARG_TESTS)
    # Test code is compiled for checking, not for speed: the engine it drives
    # is optimised in its own libraries.
    target_compile_options(${target} PRIVATE ${OV_TEST_OPTIMISATION})
  endif()

  if(OV_PRECOMPILED_HEADERS)
    if(ARG_TESTS AND ARG_SCREEN)
      target_precompile_headers(${target} REUSE_FROM ov_pch_screen_tests)
    elseif(ARG_TESTS)
      target_precompile_headers(${target} REUSE_FROM ov_pch_tests)
    elseif(ARG_SCREEN)
      target_precompile_headers(${target} REUSE_FROM ov_pch_screen)
    else()
      target_precompile_headers(${target} REUSE_FROM ov_pch_engine)
    endif()
  endif()

  if(OV_UNITY_BUILD AND NOT ARG_NO_UNITY)
    if(ARG_TESTS)
      set(batch ${OV_UNITY_BATCH_TESTS})
    else()
      set(batch ${OV_UNITY_BATCH_ENGINE})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                               UNITY_BUILD_BATCH_SIZE ${batch})
    # A source included into a batch counts as a header to GCC, which then
    # warns about every class built on a file-local one.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# The test programs' header sets add the test framework; they are declared
# once the framework is found (tests/CMakeLists.txt).
function(ov_add_test_pch)
  if(OV_PRECOMPILED_HEADERS)
    add_library(ov_pch_tests OBJECT ${OV_PCH_DIR}/PchAnchor.cpp)
    target_link_libraries(ov_pch_tests PRIVATE orva_juce_headless GTest::gtest)
    target_include_directories(ov_pch_tests PRIVATE ${PROJECT_SOURCE_DIR})
    target_precompile_headers(ov_pch_tests PRIVATE ${OV_PCH_DIR}/TestHeaders.h)
    ov_headless_target(ov_pch_tests)

    add_library(ov_pch_screen_tests OBJECT ${OV_PCH_DIR}/PchAnchor.cpp)
    target_link_libraries(ov_pch_screen_tests PRIVATE orva_juce GTest::gtest)
    target_include_directories(ov_pch_screen_tests PRIVATE ${PROJECT_SOURCE_DIR})
    target_precompile_headers(ov_pch_screen_tests PRIVATE ${OV_PCH_DIR}/ScreenTestHeaders.h)

    foreach(pch ov_pch_tests ov_pch_screen_tests)
      # the header set is valid only for sources optimised alike
      target_compile_options(${pch} PRIVATE ${OV_TEST_OPTIMISATION})
      ov_target_warnings(${pch})
    endforeach()
  endif()
endfunction()
