#pragma once

#include <cmath>
#include <vector>

#include "ov_core/MainController.h"
#include "ov_core/ModulatorSynthChain.h"

namespace orva::test {

/** A root container that records what the render entry hands it and plays a
    sine per held note, so that splitter and carry-over paths can be compared
    sample by sample. Never allocates while rendering.
*/
class RecordingChain : public ModulatorSynthChain
{
public:
    using ModulatorSynthChain::ModulatorSynthChain;

    struct Block
    {
        int numSamples = 0;
        int numEvents = 0;
        OrvaEvent events[8];
    };

    void prepareToPlay (double sr, int blockSize) override
    {
        Processor::prepareToPlay (sr, blockSize);
        blocks.reserve (4096);
    }

    void renderNextBlockWithModulators (juce::AudioSampleBuffer& output, const OrvaEventBuffer& events) override
    {
        if (blocks.size() < blocks.capacity())
        {
            Block b;
            b.numSamples = output.getNumSamples();
            b.numEvents = events.getNumUsed();

            for (int i = 0; i < juce::jmin (8, events.getNumUsed()); ++i)
                b.events[i] = events.getEvent (i);

            blocks.push_back (b);
        }

        int eventIndex = 0;

        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            while (eventIndex < events.getNumUsed() && events.getEvent (eventIndex).getTimeStamp() <= i)
            {
                const auto& e = events.getEvent (eventIndex++);

                if (e.isNoteOn())
                {
                    gain = (float) e.getVelocity() / 127.0f;
                    increment = 2.0 * juce::MathConstants<double>::pi * e.getFrequency() / 44100.0;
                    phase = 0.0;
                }
                else if (e.isNoteOff() || e.isAllNotesOff())
                {
                    gain = 0.0f;
                }
            }

            const float v = gain * (float) std::sin (phase);
            phase += increment;

            for (int c = 0; c < output.getNumChannels(); ++c)
                output.addSample (c, i, v);
        }
    }

    std::vector<Block> blocks;

private:
    float gain = 0.0f;
    double phase = 0.0, increment = 0.0;
};

/** A main controller with a recording root container and a settable play head. */
class TestController : public juce::AudioProcessor,
                       public MainController
{
public:
    TestController()
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          chain (std::make_unique<RecordingChain> (this, "Master Chain", 256))
    {
        setPlayHeadSource (this);
    }

    ~TestController() override
    {
        getKillStateHandler().setState (KillStateHandler::ShuttingDown);
        setIsBeingDeleted();
        chain = nullptr;
    }

    ModulatorSynthChain* getMainSynthChain() override { return chain.get(); }
    const ModulatorSynthChain* getMainSynthChain() const override { return chain.get(); }
    RecordingChain& getChain() { return *chain; }

    void prepareToPlay (double sr, int bs) override { getDelayedRenderer().prepareToPlayWrapped (sr, bs); }
    void processBlock (juce::AudioSampleBuffer& b, juce::MidiBuffer& m) override { getDelayedRenderer().processWrapped (b, m); }

    void releaseResources() override {}
    const juce::String getName() const override { return "Test"; }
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
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    std::unique_ptr<RecordingChain> chain;
};

/** A host play head with a fixed position. */
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

} // namespace orva::test
