#pragma once

// The render-rig fixture for presets a test builds: the preset fixture
// plug-in loads the preset the test writes and renders it into a WAV.

#include <gtest/gtest.h>

#include "tests/test-tools/RenderRigFixture.h"

#include <cmath>
#include <cstdlib>

namespace orva::test
{

inline const juce::String fixtureBundle (OV_FIXTURE_VST3);

/** The test's application-data folder is the one the rig's plug-in uses, so
    the files a preset refers to (wavetable bank, audio file) are where the
    plug-in looks for them. */
class PresetRender : public RenderRigFixture
{
protected:
    void SetUp() override
    {
        RenderRigFixture::SetUp();

        if (const char* p = std::getenv ("OV_APP_DATA_DIR"))
            previousAppData = p;

        setenv ("OV_APP_DATA_DIR", path ("appdata").toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (previousAppData.isNotEmpty())
            setenv ("OV_APP_DATA_DIR", previousAppData.toRawUTF8(), 1);
        else
            unsetenv ("OV_APP_DATA_DIR");

        RenderRigFixture::TearDown();
    }

    /** Writes the preset as XML and has the fixture plug-in load it. */
    void usePreset (const juce::ValueTree& preset)
    {
        const auto f = file ("preset.xml");
        ASSERT_TRUE (preset.isValid());
        ASSERT_TRUE (f.replaceWithText (preset.toXmlString()));
        environment.set ("OV_FIXTURE_PRESET", f.getFullPathName());
    }

    static bool allFinite (const Wav& wav)
    {
        for (int ch = 0; ch < wav.channels; ++ch)
            for (int i = 0; i < wav.frames(); ++i)
                if (! std::isfinite (wav.audio.getSample (ch, i)))
                    return false;

        return true;
    }

    juce::String previousAppData;
};

} // namespace orva::test
