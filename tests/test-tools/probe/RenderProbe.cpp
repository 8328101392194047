// A test-only instrument that makes what the render rig feeds it visible in
// its output, so the rig's tests can check it sample by sample.
//
// Left channel: at each note-on velocity / 128, at each note-off -note / 256,
// zero elsewhere.
// Right channel, every sample: instance number / 4096, plus 0.5 once a state
// has been restored into this instance, plus 0.25 in a block whose play head
// wasn't playing at the number of samples processed since prepareToPlay.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace orva
{

class RenderProbe final : public juce::AudioProcessor
{
public:
    RenderProbe()
        : AudioProcessor (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          instanceNumber (++instancesMade)
    {
    }

    const juce::String getName() const override { return "RenderProbe"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        return layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    void prepareToPlay (double, int) override { samplesProcessed = 0; }
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const auto numSamples = buffer.getNumSamples();
        buffer.clear();

        bool playHeadRight = false;

        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition())
                playHeadRight = position->getIsPlaying() && position->getTimeInSamples() == samplesProcessed;

        const auto marker = (float) instanceNumber / 4096.0f + (restored ? 0.5f : 0.0f)
                          + (playHeadRight ? 0.0f : 0.25f);

        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (1, i, marker);

        for (const auto event : midi)
        {
            const auto message = event.getMessage();
            const auto pos = event.samplePosition;

            if (pos < 0 || pos >= numSamples)
                continue;

            if (message.isNoteOn())
                buffer.addSample (0, pos, (float) message.getVelocity() / 128.0f);
            else if (message.isNoteOff())
                buffer.addSample (0, pos, -(float) message.getNoteNumber() / 256.0f);
        }

        samplesProcessed += numSamples;
    }

    void getStateInformation (juce::MemoryBlock& data) override
    {
        juce::MemoryOutputStream (data, false).writeInt (instanceNumber);
    }

    void setStateInformation (const void* data, int size) override
    {
        if (size >= 4)
        {
            instanceNumber = juce::MemoryInputStream (data, (size_t) size, false).readInt();
            restored = true;
        }
    }

private:
    static inline std::atomic<int> instancesMade { 0 };

    int instanceNumber;
    bool restored = false;
    juce::int64 samplesProcessed = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenderProbe)
};

} // namespace orva

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new orva::RenderProbe();
}
