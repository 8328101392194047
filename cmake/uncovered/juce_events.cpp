// Compiled apart, checked but without coverage (cmake/OrvaJuce.cmake).
#include <juce_events/juce_events.cpp>
