#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include "frontend/EngineComposition.h"

#include <cstdlib>

// Every test executable runs with the module types registered (before the
// cases are listed: some are made from the type lists), the framework
// initialised and the main thread as the message thread, and keeps its
// settings and user presets in a folder of its own rather than the user's.
int main (int argc, char** argv)
{
    // Without a display the framework would try display :0, which may be
    // another program's server (or another test's): name one that is none.
    if (const auto* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        setenv ("DISPLAY", ":none", 1);

    orva::composeEngineLibraries();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;

    juce::File appData;

    if (std::getenv ("OV_APP_DATA_DIR") == nullptr)
    {
        appData = juce::File::createTempFile ("ov-tests");
        appData.createDirectory();
        setenv ("OV_APP_DATA_DIR", appData.getFullPathName().toRawUTF8(), 1);
    }

    const auto result = RUN_ALL_TESTS();

    if (appData != juce::File())
        appData.deleteRecursively();

    return result;
}
