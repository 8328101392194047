// Compiled apart, checked but without coverage (cmake/OrvaJuce.cmake).
#include <juce_core/juce_core.cpp>
