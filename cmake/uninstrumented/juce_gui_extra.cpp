// Compiled without sanitizer instrumentation (cmake/OrvaJuce.cmake).
#include <juce_gui_extra/juce_gui_extra.cpp>
