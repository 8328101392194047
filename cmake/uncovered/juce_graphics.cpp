// Compiled apart, checked but without coverage (cmake/OrvaJuce.cmake).
#include <juce_graphics/juce_graphics.cpp>
