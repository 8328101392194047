/*
 * Gives tests two modulators with predictable output: one hands a number to a starting voice, the
 * other fills part of a block with a constant or a ramp. Their public fields are read when a value
 * is computed, so a test can change them between calls.
 */
#pragma once

#include "ov_core/modulation/Modulator.h"

namespace orva::test {

/** A voice-start modulator whose value is set by the test, or taken from the
    note-on's velocity. */
class TestVoiceStartModulator : public VoiceStartModulator
{
public:
    // Modulation is a virtual base, so this most derived class has to construct it itself.
    TestVoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
        : Modulation (m), VoiceStartModulator (mc, id, numVoices, m)
    {
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "TestVoiceStart"; }
    juce::String getDescription() const override { return "probe"; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    float computeVoiceStartValue (const OrvaEvent& e) noexcept override
    {
        // The cast comes before the division to keep the fraction: velocity 100 gives about 0.787.
        return takeVelocity ? (float) e.getVelocity() / 127.0f : next;
    }

    /** Makes the next started voice take v. */
    void setNext (float v)
    {
        next = v;
        // next is set first, so a value computed inside this call already sees v. With
        // takeVelocity on, the velocity 100 decides instead.
        handleOrvaEvent (OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, 1));
    }

    bool takeVelocity = false;
    float next = 1.0f;
};

/** A voice-start modulator that gives every voice v. */
inline TestVoiceStartModulator* makeFixedVoiceStart (MainController* mc, int numVoices, float v)
{
    auto* m = new TestVoiceStartModulator (mc, "fixed", numVoices, Modulation::GainMode);
    // Nothing resets next after a note, so later voices get v too.
    m->next = v;
    return m;
}

/** A time-variant modulator writing value + slope × i over each block. */
class TestStream : public TimeVariantModulator
{
public:
    TestStream (MainController* mc, const juce::String& id, Modulation::Mode m)
        : Modulation (m), TimeVariantModulator (mc, id, m)
    {
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "TestStream"; }
    juce::String getDescription() const override { return "probe"; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    void handleOrvaEvent (const OrvaEvent&) noexcept override {}

    void computeBlock (int start, int n) noexcept override
    {
        // The ramp restarts at i = 0 in each call; start only moves where it is written. With
        // value 1, slope 0.5, start 8 and n 4, indices 8 to 11 get 1, 1.5, 2 and 2.5.
        for (int i = 0; i < n; ++i)
            getBlockValues()[start + i] = value + slope * (float) i;
    }

    float value = 1.0f;
    float slope = 0.0f;
};

} // namespace orva::test
