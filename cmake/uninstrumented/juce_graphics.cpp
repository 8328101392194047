// Compiled without sanitizer instrumentation (cmake/OrvaJuce.cmake).
#include <juce_graphics/juce_graphics.cpp>
