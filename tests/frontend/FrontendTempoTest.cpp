#include <gtest/gtest.h>

#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"

#include <cstdlib>

namespace orva {
namespace {

/** Renders a few blocks so the render entry picks its tempo. */
void renderBlocks (FrontendProcessor& p, int numBlocks)
{
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    for (int i = 0; i < numBlocks; ++i)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}

// After the first prepare the render entry follows the "GLOBAL_BPM" setting
// (the state chunk and the settings window write it); -1 hands back to the host.
TEST (FrontendTempo, GlobalTempoSettingOverridesTheHostFromThePrepareOn)
{
    const juce::String saved (std::getenv ("OV_APP_DATA_DIR") != nullptr ? std::getenv ("OV_APP_DATA_DIR") : "");
    auto root = juce::File::createTempFile ("tempo");
    ASSERT_TRUE (root.createDirectory());
    setenv ("OV_APP_DATA_DIR", root.getFullPathName().toRawUTF8(), 1);

    {
        std::unique_ptr<FrontendProcessor> processor (createProcessorFromEmbeddedData());
        ASSERT_NE (processor, nullptr);

        processor->setGlobalBPM (100.0);
        processor->prepareToPlay (48000.0, 512);
        renderBlocks (*processor, 4);
        EXPECT_DOUBLE_EQ (processor->getBpm(), 100.0);

        // a script's tempo override lands in the setting and so in the file
        processor->setHostBpm (140.0);
        renderBlocks (*processor, 2);
        EXPECT_DOUBLE_EQ (processor->getGlobalBPM(), 140.0);
        EXPECT_DOUBLE_EQ (processor->getBpm(), 140.0);

        processor->setGlobalBPM (-1.0);
        renderBlocks (*processor, 2);
        EXPECT_DOUBLE_EQ (processor->getBpm(), processor->getHostBpm());
    }

    if (saved.isNotEmpty())
        setenv ("OV_APP_DATA_DIR", saved.toRawUTF8(), 1);
    else
        unsetenv ("OV_APP_DATA_DIR");

    root.deleteRecursively();
}

} // namespace
} // namespace orva
