// Compiled without sanitizer instrumentation (cmake/OrvaJuce.cmake).
#include <juce_gui_basics/juce_gui_basics.cpp>
