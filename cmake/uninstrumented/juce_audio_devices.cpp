// Compiled without sanitizer instrumentation (cmake/OrvaJuce.cmake).
#include <juce_audio_devices/juce_audio_devices.cpp>
