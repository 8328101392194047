# JUCE's modules, compiled once into two static libraries that the engine,
# the program, the plug-in, the tests and the tools link: orva_juce_headless
# (core, events, data structures, audio basics, formats, devices, dsp and
# graphics), which is all the engine's libraries link, and orva_juce on top
# of it (the window and widget modules, the plug-in processors and the audio
# utilities), which only the interface's libraries and the programs link.
#
# Each module is compiled once, in one of the two. The two halves see
# different JUCE_MODULE_AVAILABLE_* definitions; no header of a headless
# module changes a class on them on this system (the ones that read them
# are other systems' or name modules both halves have).
set(OV_JUCE_DEFINITIONS
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_PLUGINHOST_VST3=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_MODAL_LOOPS_PERMITTED=0
  JUCE_STRICT_REFCOUNTEDPOINTER=1)

# The headless modules, and the screen modules of the second half.
set(OV_JUCE_HEADLESS_MODULES juce_core juce_events juce_data_structures juce_audio_basics
  juce_audio_formats juce_audio_devices juce_dsp juce_graphics)
set(OV_JUCE_SCREEN_MODULES juce_gui_basics juce_gui_extra juce_audio_processors juce_audio_utils)

add_library(orva_juce_headless STATIC)
target_link_libraries(orva_juce_headless
  PRIVATE
    juce::juce_audio_devices
    juce::juce_dsp
    juce::juce_graphics
    juce::juce_data_structures)
target_compile_definitions(orva_juce_headless PUBLIC ${OV_JUCE_DEFINITIONS})
target_compile_definitions(orva_juce_headless INTERFACE $<TARGET_PROPERTY:orva_juce_headless,COMPILE_DEFINITIONS>)
# Web addresses (https with checked certificates) go through libcurl. Only the
# framework's network code reads the switch, so only its source sets it: the
# users' command lines stay as they were.
set_source_files_properties(${JUCE_MODULES_DIR}/juce_core/juce_core.cpp TARGET_DIRECTORY orva_juce_headless
  PROPERTIES COMPILE_OPTIONS "-UJUCE_USE_CURL;-DJUCE_USE_CURL=1")
# System headers to their users: the framework's warnings are not ours.
target_include_directories(orva_juce_headless SYSTEM INTERFACE $<TARGET_PROPERTY:orva_juce_headless,INCLUDE_DIRECTORIES>)
set_target_properties(orva_juce_headless PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(orva_juce_headless INTERFACE
  FLAC vorbisenc vorbisfile vorbis ogg png jpeg z freetype asound curl dl pthread)

# ov_juce_uninstrumented(library module...): under either sanitizer the
# framework's drawing, window and device modules are compiled without
# instrumentation: it doubles their compile time and checks code that isn't
# ours. The modules our engine's data passes through or that synchronise
# threads (core, events, audio basics, formats, processors, dsp) stay
# checked. The uninstrumented ones are compiled apart, with no sanitizer
# option at all, so both checked builds compile them alike and the second
# takes them from the compiler cache. Called in the library's folder.
function(ov_juce_uninstrumented library)
  if(OV_SANITIZE AND NOT OV_FUZZ)
    set(uninstrumented_sources "")
    foreach(module ${ARGN})
      set_source_files_properties(${JUCE_MODULES_DIR}/${module}/${module}.cpp
        TARGET_DIRECTORY ${library} PROPERTIES HEADER_FILE_ONLY ON)
      list(APPEND uninstrumented_sources ${PROJECT_SOURCE_DIR}/cmake/uninstrumented/${module}.cpp)
    endforeach()
    add_library(${library}_uninstrumented OBJECT ${uninstrumented_sources})
    set_target_properties(${library}_uninstrumented PROPERTIES
      OV_UNINSTRUMENTED ON POSITION_INDEPENDENT_CODE ON)
    target_compile_definitions(${library}_uninstrumented PRIVATE
      $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
    target_include_directories(${library}_uninstrumented PRIVATE
      $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_sources(${library} PRIVATE $<TARGET_OBJECTS:${library}_uninstrumented>)
  endif()
endfunction()

ov_juce_uninstrumented(orva_juce_headless juce_graphics juce_audio_devices)

# The screen half is declared in a folder of its own: a source's properties
# belong to a folder, and there the headless modules' sources, which the
# framework's module targets hand to every user, are headers only.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/screen ${CMAKE_BINARY_DIR}/orva_juce_screen)
# The OpenGL module, which only the node editor links, likewise.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/opengl ${CMAKE_BINARY_DIR}/orva_juce_opengl)

# The fuzzers whose input is drawn (markdown pages) spend most of their time
# in the framework's drawing and window code: counting its coverage and
# tracing its comparisons on every glyph, and then keeping the frequencies of
# its features, costs more than the rest of the run and guides nothing in the
# data's own code. Those fuzzers link these copies, compiled with both
# sanitizers but without coverage, ahead of the library, whose own objects of
# the same modules are then never taken from it (ov_add_fuzz_target).
if(OV_FUZZ)
  set(uncovered_sources "")
  foreach(module juce_graphics juce_gui_basics juce_gui_extra)
    list(APPEND uncovered_sources ${CMAKE_CURRENT_LIST_DIR}/uncovered/${module}.cpp)
  endforeach()
  add_library(orva_juce_uncovered_view OBJECT ${uncovered_sources})
  set_target_properties(orva_juce_uncovered_view PROPERTIES
    OV_NO_COVERAGE ON POSITION_INDEPENDENT_CODE ON)
  target_compile_definitions(orva_juce_uncovered_view PRIVATE
    $<TARGET_PROPERTY:orva_juce,COMPILE_DEFINITIONS>)
  target_include_directories(orva_juce_uncovered_view PRIVATE
    $<TARGET_PROPERTY:orva_juce,INCLUDE_DIRECTORIES>)

  # The same for the framework's core, events and data structures (strings,
  # identifiers, XML, value trees, messages), for the fuzzers whose data is
  # restored into a tree of modules or run as a script: each run touches much
  # of that code, whose features made up most of the fuzzer's bookkeeping and
  # guided nothing in our readers, which keep their coverage. The core is
  # compiled with the switch the library's copy gets.
  set(uncovered_sources "")
  foreach(module juce_core juce_events juce_data_structures)
    list(APPEND uncovered_sources ${CMAKE_CURRENT_LIST_DIR}/uncovered/${module}.cpp)
  endforeach()
  add_library(orva_juce_uncovered_core OBJECT ${uncovered_sources})
  set_target_properties(orva_juce_uncovered_core PROPERTIES
    OV_NO_COVERAGE ON POSITION_INDEPENDENT_CODE ON)
  target_compile_definitions(orva_juce_uncovered_core PRIVATE
    $<TARGET_PROPERTY:orva_juce_headless,COMPILE_DEFINITIONS>)
  target_include_directories(orva_juce_uncovered_core PRIVATE
    $<TARGET_PROPERTY:orva_juce_headless,INCLUDE_DIRECTORIES>)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/uncovered/juce_core.cpp
    TARGET_DIRECTORY orva_juce_uncovered_core
    PROPERTIES COMPILE_OPTIONS "-UJUCE_USE_CURL;-DJUCE_USE_CURL=1")
endif()
