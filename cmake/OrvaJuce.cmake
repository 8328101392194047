# JUCE's modules, compiled once into one static library that the engine,
# the program, the plug-in, the tests and the tools all link.
add_library(orva_juce STATIC)
target_link_libraries(orva_juce
  PRIVATE
    juce::juce_audio_utils
    juce::juce_dsp)
target_compile_definitions(orva_juce PUBLIC
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_PLUGINHOST_VST3=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_STRICT_REFCOUNTEDPOINTER=1)
target_compile_definitions(orva_juce INTERFACE $<TARGET_PROPERTY:orva_juce,COMPILE_DEFINITIONS>)
# Web addresses (https with checked certificates) go through libcurl. Only the
# framework's network code reads the switch, so only its source sets it: the
# users' command lines stay as they were.
set_source_files_properties(${JUCE_MODULES_DIR}/juce_core/juce_core.cpp TARGET_DIRECTORY orva_juce
  PROPERTIES COMPILE_OPTIONS "-UJUCE_USE_CURL;-DJUCE_USE_CURL=1")
# System headers to their users: the framework's warnings are not ours.
target_include_directories(orva_juce SYSTEM INTERFACE $<TARGET_PROPERTY:orva_juce,INCLUDE_DIRECTORIES>)
set_target_properties(orva_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(orva_juce INTERFACE
  FLAC vorbisenc vorbisfile vorbis ogg png jpeg z freetype asound curl dl pthread)

# Under either sanitizer the framework's drawing, window and device modules
# are compiled without instrumentation: it doubles their compile time and
# checks code that isn't ours. The modules our engine's data passes through
# or that synchronise threads (core, events, audio basics, formats,
# processors, dsp) stay checked. The uninstrumented ones are compiled apart,
# with no sanitizer option at all, so both checked builds compile them alike
# and the second takes them from the compiler cache.
if(OV_SANITIZE AND NOT OV_FUZZ)
  set(uninstrumented_sources "")
  foreach(module juce_gui_basics juce_graphics juce_gui_extra juce_audio_devices)
    set_source_files_properties(${JUCE_MODULES_DIR}/${module}/${module}.cpp
      TARGET_DIRECTORY orva_juce PROPERTIES HEADER_FILE_ONLY ON)
    list(APPEND uninstrumented_sources ${CMAKE_CURRENT_LIST_DIR}/uninstrumented/${module}.cpp)
  endforeach()
  add_library(orva_juce_uninstrumented OBJECT ${uninstrumented_sources})
  set_target_properties(orva_juce_uninstrumented PROPERTIES
    OV_UNINSTRUMENTED ON POSITION_INDEPENDENT_CODE ON)
  target_compile_definitions(orva_juce_uninstrumented PRIVATE
    $<TARGET_PROPERTY:orva_juce,COMPILE_DEFINITIONS>)
  target_include_directories(orva_juce_uninstrumented PRIVATE
    $<TARGET_PROPERTY:orva_juce,INCLUDE_DIRECTORIES>)
  target_sources(orva_juce PRIVATE $<TARGET_OBJECTS:orva_juce_uninstrumented>)
endif()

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
endif()
