#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>

// The main of a program that tests a library below the engine's composition:
// the framework initialised and the main thread as the message thread, and
// nothing composed.
int main (int argc, char** argv)
{
    // Without a display the framework would try display :0, which may be
    // another program's server (or another test's): name one that is none.
    if (const auto* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        setenv ("DISPLAY", ":none", 1);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
