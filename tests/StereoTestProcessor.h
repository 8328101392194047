/*
 * Gives tests a complete AudioProcessor with the smallest answers the interface allows, so that a
 * subclass overrides just the methods its test is about. Audio passes through because the buffer
 * is processed in place and left untouched.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace orva::test {

/** A stereo processor without programs, state or editor that passes its input
    on, for tests that host one; subclasses give what they do. */
struct StereoTestProcessor : juce::AudioProcessor
{
    // One stereo bus each way, so input and output share the same two channels of the buffer.
    explicit StereoTestProcessor (juce::String nameToUse)
        : AudioProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                           .withOutput ("Out", juce::AudioChannelSet::stereo())),
          name (std::move (nameToUse))
    {
    }

    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    // Has to agree with hasEditor(): a subclass that offers an editor overrides both.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    // JUCE expects at least one program, even from a processor that has none.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Const, so getName() gives the same answer for the processor's whole life.
    const juce::String name;
};

} // namespace orva::test
