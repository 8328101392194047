#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/MessageLoop.h"

#include <gtest/gtest.h>

namespace orva::test
{

inline juce::var parseJson (const juce::String& text)
{
    juce::var v;
    EXPECT_TRUE (juce::JSON::parse (text, v).wasOk()) << text;
    return v;
}

inline juce::File screenshotFailureFolder()
{
    return juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures");
}

#ifdef OV_VIEW_IMAGES
inline juce::File storedViewImage (const char* name)
{
    return juce::File (OV_VIEW_IMAGES).getChildFile (name);
}
#endif

/** Compiles onInit into a rig's interface script, starts the rig's rendering
    once and waits until the engine runs; the content then sends its updates
    every 30 ms. */
template <typename Rig, typename Script>
void compileInterface (Rig& rig, Script& script, const juce::String& onInit)
{
    const auto r = Rig::compile (script, onInit);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

    if (! rig.rendering.load())
        rig.startRendering();

    ASSERT_TRUE (pumpUntil ([&rig] { return rig.controller.getKillStateHandler().isInitialised(); }));
    script.getScriptingContent()->getUpdateDispatcher().startTimer (30);
}

} // namespace orva::test
