// Compiled apart, checked but without coverage (cmake/OrvaJuce.cmake).
#include <juce_gui_basics/juce_gui_basics.cpp>
