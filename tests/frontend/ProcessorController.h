/*
 * Puts a test controller and a juce::AudioProcessor into one object and links them in both
 * directions. Prepare and process calls from a player or host go down to the controller, while the
 * controller's host hooks are answered from the processor's own state. The remaining overrides are
 * fixed answers: no editor, no tail and no saved state.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "frontend/EngineComposition.h"
#include "tests/engine/core/TestEngine.h"

namespace orva::test {

/** A test controller as one of the framework's audio processors, for the
    tests that hand it to a player or a host: the processor's play head,
    suspension and latency are the ones the engine reads and sets. Composes
    the engine's libraries first, as the frontend processor does.
*/
template <class Controller>
class ProcessorController : private ComposedEngineLibraries,
                            public Controller,
                            public juce::AudioProcessor
{
public:
    // Declares one enabled stereo output and no input bus, as for an instrument.
    ProcessorController()
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    using juce::AudioProcessor::getLatencySamples;
    using juce::AudioProcessor::getPlayHead;
    using juce::AudioProcessor::isSuspended;
    using juce::AudioProcessor::setLatencySamples;
    using juce::AudioProcessor::setPlayHead;
    using juce::AudioProcessor::suspendProcessing;

    // The qualified name is needed here and in processBlock: unqualified, each override would call
    // itself without end.
    void prepareToPlay (double sr, int bs) override { Controller::prepareToPlay (sr, bs); }
    void processBlock (juce::AudioSampleBuffer& b, juce::MidiBuffer& m) override { Controller::processBlock (b, m); }

    void releaseResources() override {}
    const juce::String getName() const override { return "Test"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    // One program is reported though there are none to choose, as some hosts cope badly with zero.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    // The using-declarations above make these unqualified names mean the processor's members, even
    // if the controller has members of the same name.
    juce::AudioPlayHead* getHostPlayHead() noexcept override { return getPlayHead(); }
    bool isHostCallbackSuspended() const noexcept override { return isSuspended(); }
    void suspendHostCallback (bool shouldBeSuspended) override { suspendProcessing (shouldBeSuspended); }
    void refreshHostDisplay() override { updateHostDisplay(); }
    int getHostLatency() const noexcept override { return getLatencySamples(); }

    void setHostLatency (int samples) override
    {
        // Set before the callback, so a listener that reads getLatencySamples() already gets the
        // new value.
        setLatencySamples (samples);

        if (this->onHostLatency)
            this->onHostLatency (samples);
    }

    bool isHostPlugin() const noexcept override
    {
        // Created directly by a test, wrapperType is undefined and the answer is false; in a VST3
        // wrapper it is true.
        return wrapperType != wrapperType_Standalone && wrapperType != wrapperType_Undefined;
    }
};

} // namespace orva::test
