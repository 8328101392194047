// Compiled without sanitizer instrumentation (cmake/OrvaJuce.cmake).
#include <juce_opengl/juce_opengl.cpp>
