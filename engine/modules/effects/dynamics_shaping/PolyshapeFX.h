#pragma once

#include <array>
#include <memory>
#include <vector>

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/modules/dsp/WaveShapers.h"
#include "engine/modules/filters/FilterSubTypes.h"
#include "engine/modules/filters/MultiChannelFilter.h"
#include "engine/modules/modulators/WaveformBroadcaster.h"

namespace orva {

/** A waveshaper on every voice before the voices are summed, driven per voice
    by its "Drive Modulation" chain, optionally through a 4x oversampler of the
    voice's own, with level compensation and a per-voice DC high-pass.

    Attributes only store plain fields (message, scripting or loading thread);
    renderVoice() and startVoice(): audio thread; the display: message thread.
*/
class PolyshapeFX : public VoiceEffectProcessor,
                    public WaveformComponent::Broadcaster,
                    public LookupTableProcessor
{
public:
    using PolytableShaper = waveshaper::PolytableShaper;
    using PolytableAsymetricalShaper = waveshaper::PolytableAsymetricalShaper;

    enum Parameters
    {
        Drive = 0,
        Mode,
        Oversampling,
        Bias,
        numParameters
    };

    static constexpr int numModes = 36;
    static constexpr int maxVoices = 256;
    static constexpr int curveMode = 32;
    static constexpr int asymmetricalCurveMode = 33;

    /** The highest "Drive", in dB. */
    static constexpr float maxDriveDecibels = 60.0f;

    PolyshapeFX (MainController* mc, const juce::String& id, int numVoices);
    ~PolyshapeFX() override;

    static juce::Identifier getClassType() { return "PolyshapeFX"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Polyshape FX"; }
    juce::String getDescription() const override { return "A polyphonic wave shaper."; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    bool hasTail() const override { return false; }

    void prepareToPlay (double sampleRate, int blockSize) override;

    /** The summed voices pass unchanged. */
    void renderNextBlock (juce::AudioSampleBuffer&, int, int) noexcept override {}

    void startVoice (int voiceIndex, const OrvaEvent& e) noexcept override;
    void renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    void getDisplayTable (int index, const float*& values, int& numValues, float& normalisation) override;

    /** Index 0: the curve of mode 32; any other index: the curve of mode 33. */
    Table* getTable (int index) const override;
    int getNumTables() const override { return 2; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    int getNumVoicesUsed() const noexcept { return voiceCount; }
    int getOversamplerLatency() const noexcept { return oversamplerLatency; }

private:
    struct PolyUpdater : public juce::Timer
    {
        explicit PolyUpdater (PolyshapeFX& p) : parent (p) {}
        void timerCallback() override { parent.triggerWaveformUpdate(); }
        PolyshapeFX& parent;
    };

    using VoiceFilter = MultiChannelFilter<SimpleOnePoleSubType>;

    PolyUpdater displayTimer { *this };
    juce::StringArray shaperNames;
    std::array<std::unique_ptr<waveshaper::ShaperBase>, numModes> shapers;

    /** One per voice, plus a spare for voices at or above the voice count. */
    std::vector<std::unique_ptr<juce::dsp::Oversampling<float>>> oversamplers;

    float drive = 1.0f;
    std::array<juce::SmoothedValue<float>, maxVoices> driveRamps;
    int mode = 1;
    bool oversampling = false;
    int voiceCount;
    int oversamplerLatency = 0;

    /** One per voice, plus the spare. */
    std::vector<std::unique_ptr<VoiceFilter>> voiceFilters;

    float displayDrive = 0.0f;
    float bias = 0.0f;
    float graph[1024] = {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PolyshapeFX)
};

} // namespace orva
