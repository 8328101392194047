/*
 * Inline helpers for view tests: JSON parsing that reports bad text, and paths for stored and
 * failed images.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace orva::test
{

inline juce::var parseJson (const juce::String& text)
{
    juce::var v;
    // Not fatal, since a fatal assertion needs a void function.
    EXPECT_TRUE (juce::JSON::parse (text, v).wasOk()) << text;
    return v;
}

inline juce::File screenshotFailureFolder()
{
    return juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures");
}

inline juce::File storedViewImage (const char* name)
{
    return juce::File (OV_VIEW_IMAGES).getChildFile (name);
}

} // namespace orva::test
