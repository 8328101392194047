// Every generator inside a small preset: a fresh frontend processor is built
// from the preset tree (so the factory creates the generator from its stored
// type), plays one held note and must sound at its pitch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "frontend/FrontendProcessor.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "tests/PeakFrequency.h"
#include "tests/engine/modules/synths/GeneratorPresetMaker.h"
#include "tests/ScopedAppDataFolder.h"

namespace orva {
namespace {

namespace generator_presets = test::generator_presets;

constexpr double presetRate = 44100.0;
constexpr int presetBlock = 512;

class GeneratorPresetTest : public ::testing::TestWithParam<generator_presets::GeneratorCase>
{
protected:
    test::ScopedAppDataFolder appData { "generator_preset" };
};

TEST_P (GeneratorPresetTest, SoundsAtItsPitch)
{
    const auto& c = GetParam();
    const auto preset = generator_presets::makePreset (c);
    ASSERT_TRUE (preset.isValid()) << c.type;

    FrontendProcessor processor (preset);
    auto* generator = dynamic_cast<ModulatorSynth*> (processor.getMainSynthChain()->getHandler()->getProcessor (0));
    ASSERT_NE (generator, nullptr);
    EXPECT_EQ (generator->getType().toString(), c.type);

    processor.prepareToPlay (presetRate, presetBlock);

    juce::AudioSampleBuffer buffer (2, presetBlock);
    juce::MidiBuffer midi;

    // the first block after preparing carries the engine's all-notes-off
    processor.processBlock (buffer, midi);

    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    processor.processBlock (buffer, midi);
    midi.clear();

    std::vector<float> samples;

    for (int b = 0; b < 24; ++b)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        samples.insert (samples.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + presetBlock);
    }

    float peak = 0.0f;

    for (auto s : samples)
        peak = std::max (peak, std::abs (s));

    EXPECT_GT (peak, 0.01f) << c.type;

    if (c.pitch > 0.0)
    {
        EXPECT_NEAR (test::peakFrequency (samples.data(), samples.size(), presetRate, c.pitch), c.pitch, 0.3) << c.type;
    }
}

INSTANTIATE_TEST_SUITE_P (Generators, GeneratorPresetTest, ::testing::ValuesIn (generator_presets::generatorCases),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace orva
