/*
 * Provides probe modulators whose output a test dictates or whose calls it can count, so that
 * modulation code can be checked against known numbers. The voice-start probe answers with a
 * stored value or the velocity, the time-variant one fills its part of the block with a ramp, and
 * the envelope stays silent and tallies stops. Their public fields are the controls and the
 * readouts: a test writes or reads them directly, without synchronisation.
 */
#pragma once

#include <vector>

#include "engine/core/modulation/Modulator.h"

namespace orva::test {

/** A voice-start modulator whose value is set by the test, or taken from the
    note-on's velocity. */
class TestVoiceStartModulator : public VoiceStartModulator
{
public:
    // Modulation is a virtual base, so the most derived class has to construct it; the mode is
    // therefore passed both here and to VoiceStartModulator.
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
        // Velocity 127 maps to 1.0 and 100 to about 0.787. With takeVelocity set, next is ignored.
        return takeVelocity ? (float) e.getVelocity() / 127.0f : next;
    }

    /** Makes the next started voice take v. */
    void setNext (float v)
    {
        // The value is stored before the note-on is sent, so that a computation triggered by the
        // event already sees it. With takeVelocity set, the event's velocity of 100 would count
        // instead of v.
        next = v;
        handleOrvaEvent (OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, 1));
    }

    bool takeVelocity = false;
    float next = 1.0f;
};

/** A voice-start modulator that gives every voice v. */
inline TestVoiceStartModulator* makeFixedVoiceStart (MainController* mc, int numVoices, float v)
{
    auto* m = new TestVoiceStartModulator (mc, "fixed", numVoices, Modulation::GainMode);
    // Sets the field without sending a note-on, unlike setNext(), so no event is handled here. The
    // caller receives a raw pointer to a new object.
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
        // The ramp counts from the start of this call, not of the buffer: value 1, slope 0.5,
        // start 4 and n 3 write 1, 1.5 and 2 to indices 4 to 6.
        for (int i = 0; i < n; ++i)
            getBlockValues()[start + i] = value + slope * (float) i;
    }

    float value = 1.0f;
    float slope = 0.0f;
};

/** An envelope that counts stopVoice() calls. */
class CountingEnvelope : public EnvelopeModulator
{
public:
    CountingEnvelope (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
        : Modulation (m), EnvelopeModulator (mc, id, numVoices, m), stops ((size_t) numVoices, 0)
    {
        // Called from this constructor body because virtual calls made in a base constructor would
        // not reach createVoiceState() below.
        initStates();
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "CountingEnvelope"; }
    juce::String getDescription() const override { return "probe"; }
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    // The index is not checked, so v must lie between 0 and numVoices - 1.
    void stopVoice (int v) noexcept override { ++stops[(size_t) v]; }
    bool isVoicePlaying (int) const noexcept override { return true; }
    void computeBlock (int, int) noexcept override {}
    ModulatorState* createVoiceState (int v) const override { return new ModulatorState (v); }

    int numStates() const { return states.size(); }
    bool hasMonoState() const { return getMonophonicState() != nullptr && getMonophonicState()->voiceIndex == -1; }

    std::vector<int> stops;
};

} // namespace orva::test
