// Compiled apart, checked but without coverage (cmake/OrvaJuce.cmake).
#include <juce_gui_extra/juce_gui_extra.cpp>
