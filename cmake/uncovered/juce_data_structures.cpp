// Compiled apart, checked but without coverage (cmake/OrvaJuce.cmake).
#include <juce_data_structures/juce_data_structures.cpp>
