#pragma once

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace orva::test
{

/** The common part of the test programs' mains: the framework initialised
    with the main thread as the message thread, settings and user presets in
    a folder of the program's own (unless OV_APP_DATA_DIR names one), and the
    cases run. */
inline int runTestProgram (int& argc, char** argv)
{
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

} // namespace orva::test
