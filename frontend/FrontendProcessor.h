#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ov_core/MainController.h"
#include "ov_core/ModulatorSynthChain.h"

namespace orva {

/** The host-facing audio processor, which is at once the engine's main controller.

    It owns the root container "Master Chain" and forwards the host's or the
    device's prepare and process calls to the main controller's render path.
*/
class FrontendProcessor : public juce::AudioProcessor,
                          public MainController
{
public:
    FrontendProcessor();
    ~FrontendProcessor() override;

    ModulatorSynthChain* getMainSynthChain() override { return synthChain.get(); }
    const ModulatorSynthChain* getMainSynthChain() const override { return synthChain.get(); }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    const juce::String getName() const override { return "Tessaro"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    std::unique_ptr<ModulatorSynthChain> synthChain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrontendProcessor)
};

} // namespace orva
