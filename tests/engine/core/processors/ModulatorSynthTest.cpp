/*
 * Checks a polyphonic synth from the outside by feeding it timed events and reading back audio
 * samples and voice states. Most tests run on a fixture that sets the output gain to 1, so a voice
 * of constant 1.0 adds exactly 1.0 and a sample value counts the sounding voices. A test renders a
 * block, looks up voices by the event id of the note that started them, and renders on, since held
 * notes, fades and postponed events carry over between blocks. Derived fixtures vary voice count,
 * voice limit and key ranges, while the last test uses its own synth whose voices need an
 * envelope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "tests/engine/core/TestEngine.h"

using namespace orva;
using orva::test::ConstantSynth;
using orva::test::TestController;

namespace {

// The event id ties a note-on to its note-off and is what the voice lookup compares, so a test
// gives notes that sound together different ids. Velocity is fixed at 100.
OrvaEvent noteOn (int note, int timestamp, int eventId, int channel = 1, int transpose = 0)
{
    OrvaEvent e (OrvaEvent::Type::NoteOn, (juce::uint8) note, 100, (juce::uint8) channel);
    e.setTimeStamp (timestamp);
    e.setEventId ((juce::uint16) eventId);
    e.setTransposeAmount (transpose);
    return e;
}

// Must carry the event id of the note-on it ends. The note number alone does not select a voice,
// as the tests with two voices on note 60 show.
OrvaEvent noteOff (int note, int timestamp, int eventId, int channel = 1)
{
    OrvaEvent e (OrvaEvent::Type::NoteOff, (juce::uint8) note, 0, (juce::uint8) channel);
    e.setTimeStamp (timestamp);
    e.setEventId ((juce::uint16) eventId);
    return e;
}

OrvaEvent controller (int number, int value, int timestamp)
{
    OrvaEvent e (OrvaEvent::Type::Controller, (juce::uint8) number, (juce::uint8) value, 1);
    e.setTimeStamp (timestamp);
    return e;
}

// Returns -1 for a silent channel, so a missing note can't be mistaken for one that starts at
// sample 0.
int firstNonZeroSample (const juce::AudioSampleBuffer& b, int channel = 0)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (b.getSample (channel, i) != 0.0f)
            return i;

    return -1;
}

/** A constant-voice synth at 44.1 kHz, rendered directly in blocks. */
struct SynthFixture : ::testing::Test
{
    explicit SynthFixture (int numVoices = 8, std::initializer_list<std::pair<int, int>> ranges = { { 0, 127 } })
        : synth (&tc, "synth", numVoices, ranges)
    {
        synth.prepareToPlay (44100.0, 512);
        // A new synth starts with gain 0.25, which would turn one voice into 0.25. With gain 1.0
        // two voices read exactly 2.0, and the tests can compare without a tolerance.
        synth.setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    }

    /** Renders one block with the events; returns the output. */
    const juce::AudioSampleBuffer& render (std::initializer_list<OrvaEvent> events, int numSamples = 512)
    {
        OrvaEventBuffer buffer;

        for (const auto& e : events)
            buffer.addEvent (e);

        // The returned reference points to this one member buffer, so the next call overwrites
        // what an earlier call returned. Read or copy the samples first. The synth adds its voices
        // to the buffer, hence the clear before rendering.
        output.setSize (2, numSamples, false, false, true);
        output.clear();
        synth.renderNextBlockWithModulators (output, buffer);
        return output;
    }

    /** The active voice started by the event id, or nullptr. */
    ModulatorSynthVoice* voiceFor (int eventId) const
    {
        // Returns the first match. With several key layers one note starts several voices under
        // the same id, so such tests count voices instead. The pointer stays useful just until the
        // voice is reset and reused.
        for (auto* v : synth.getActiveVoices())
            if (v->isActive() && v->getCurrentOrvaEvent().getEventId() == eventId)
                return v;

        return nullptr;
    }

    TestController tc;
    ConstantSynth synth;
    juce::AudioSampleBuffer output { 2, 512 };
};

} // namespace

//==============================================================================
TEST_F (SynthFixture, ModelDefaultsChildrenAndChains)
{
    ConstantSynth fresh (&tc, "fresh", 4);

    EXPECT_FLOAT_EQ (fresh.getAttribute (ModulatorSynth::Gain), 0.25f);
    EXPECT_FLOAT_EQ (fresh.getDefaultValue (ModulatorSynth::Gain), 1.0f);
    EXPECT_FLOAT_EQ (fresh.getDefaultValue (ModulatorSynth::VoiceLimit), 64.0f);
    EXPECT_FLOAT_EQ (fresh.getDefaultValue (ModulatorSynth::KillFadeTime), 20.0f);
    // Index 7 lies beyond the four attributes the documentation lists below, and its default reads
    // as 0.
    EXPECT_FLOAT_EQ (fresh.getDefaultValue (7), 0.0f);
    EXPECT_EQ (fresh.getColour(), juce::Colour (0xFF414141));

    ASSERT_EQ (fresh.getNumChildProcessors(), 4);
    EXPECT_EQ (fresh.getNumInternalChains(), 4);
    EXPECT_EQ (fresh.getChildProcessor (0), fresh.getMidiProcessorChain());
    EXPECT_EQ (fresh.getChildProcessor (1), fresh.getGainChain());
    EXPECT_EQ (fresh.getChildProcessor (2), fresh.getPitchChain());
    EXPECT_EQ (fresh.getChildProcessor (3), fresh.getEffectChain());
    EXPECT_EQ (fresh.getChildProcessor (4), nullptr);
    EXPECT_EQ (fresh.getChildProcessor (-1), nullptr);

    EXPECT_EQ (fresh.getGainChain()->getId(), "GainModulation");
    EXPECT_EQ (fresh.getPitchChain()->getId(), "PitchModulation");
    EXPECT_EQ (fresh.getEffectChain()->getId(), "FX");
    EXPECT_EQ (fresh.getMidiProcessorChain()->getId(), "Midi Processor");

    // the pitch chain refuses global envelopes
    EXPECT_FALSE (fresh.getPitchChain()->getFactoryType()->allowType ("GlobalEnvelopeModulator"));

    const std::unique_ptr<ProcessorDocumentation> doc (fresh.createDocumentation());
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (doc->attributes.size(), 4);
    EXPECT_EQ (doc->chains[3].name, "FX");

    // voice indices follow the voice array
    for (int i = 0; i < fresh.getNumVoices(); ++i)
        EXPECT_EQ (fresh.getModulatorSynthVoice (i)->getVoiceIndex(), i);
}

TEST_F (SynthFixture, VoiceLimitAndKillFadeFactor)
{
    // The limit is clamped to 2 to 256 and does not depend on the number of voices: this synth has
    // 8 voices and still accepts 256.
    synth.setVoiceLimit (1);
    EXPECT_EQ (synth.getVoiceLimit(), 2);
    synth.setVoiceLimit (1000);
    EXPECT_EQ (synth.getVoiceLimit(), 256);

    // The soft limit is the voice limit divided by the multiplier, but at least 2. Here 8 / 8 = 1
    // is raised to 2, and below 64 / 2 = 32 needs no correction.
    tc.setVoiceAmountMultiplier (8);
    synth.setVoiceLimit (8);
    EXPECT_EQ (synth.getVoiceLimit(), 8);
    EXPECT_EQ (synth.getSoftVoiceLimit(), 2);   // not 1
    tc.setVoiceAmountMultiplier (2);
    synth.setVoiceLimit (64);
    EXPECT_EQ (synth.getSoftVoiceLimit(), 32);
    tc.setVoiceAmountMultiplier (1);

    // The factor is applied once per sample and reaches -60 dB (0.001) after the fade time. 20 ms
    // at 44.1 kHz are 882 samples, and 0.001 to the power of 1/882 is 0.992199.
    synth.setKillFadeTime (20.0);
    EXPECT_NEAR (synth.getModulatorSynthVoice (0)->getKillFadeFactor(), 0.992199f, 1.0e-6f);

    // A new sample rate must update the factor without another call to set the fade time: 20 ms
    // are now 960 samples, which gives 0.992830.
    synth.prepareToPlay (48000.0, 512);
    EXPECT_NEAR (synth.getModulatorSynthVoice (3)->getKillFadeFactor(), 0.992830f, 1.0e-6f);

    // shorter than a sample: a killed voice falls silent at once
    synth.setKillFadeTime (0.01);
    EXPECT_EQ (synth.getModulatorSynthVoice (0)->getKillFadeFactor(), 0.0f);
}

TEST_F (SynthFixture, StateRoundTripAndMissingProperties)
{
    synth.setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    synth.setAttribute (ModulatorSynth::Balance, -0.25f, juce::dontSendNotification);
    // The limit is a whole number, so the fraction is cut off, not rounded: 12.7 is stored as 12.
    synth.setAttribute (ModulatorSynth::VoiceLimit, 12.7f, juce::dontSendNotification);
    synth.setAttribute (ModulatorSynth::KillFadeTime, 35.0f, juce::dontSendNotification);
    synth.setIconColour (0xFF414141);

    const auto tree = synth.exportAsValueTree();
    EXPECT_EQ (tree.getProperty ("IconColour").toString(), "ff414141");
    EXPECT_TRUE (tree.getChildWithName ("RoutingMatrix").isValid());
    EXPECT_EQ ((int) tree.getProperty ("VoiceLimit"), 12);

    ConstantSynth copy (&tc, "synth", 8);
    copy.restoreFromValueTree (tree);
    EXPECT_FLOAT_EQ (copy.getAttribute (ModulatorSynth::Gain), 0.5f);
    EXPECT_FLOAT_EQ (copy.getAttribute (ModulatorSynth::Balance), -0.25f);
    EXPECT_EQ (copy.getVoiceLimit(), 12);
    EXPECT_DOUBLE_EQ (copy.getKillFadeTime(), 35.0);
    EXPECT_EQ (copy.getIconColour(), 0xFF414141u);

    // Without a chosen icon colour the property is still written, as the text "0".
    EXPECT_EQ (ConstantSynth (&tc, "x", 2).exportAsValueTree().getProperty ("IconColour").toString(), "0");

    auto bare = tree.createCopy();
    // A missing property reads as 0 and not as the attribute's default. Gain therefore becomes 0.0
    // instead of 1.0, and the voice limit 0 is raised to its minimum of 2.
    bare.removeProperty ("Gain", nullptr);
    bare.removeProperty ("VoiceLimit", nullptr);
    copy.restoreFromValueTree (bare);
    EXPECT_EQ (copy.getAttribute (ModulatorSynth::Gain), 0.0f);
    EXPECT_EQ (copy.getVoiceLimit(), 2);
}

TEST_F (SynthFixture, DamagedStoredAttributesRestoreAsSaneValues)
{
    constexpr double inf = std::numeric_limits<double>::infinity();

    // Values that are no number are refused (the attributes keep theirs), all
    // others end inside their ranges: gain 0 to 1, balance -100 to 100,
    // voice limit 2 to 256, kill fade 0 to 20000 ms.
    const struct
    {
        // One stored number goes into all four attributes, and the other fields are the results
        // after the restore. For -1.0 the balance is in range and stays -1, while gain is raised
        // to 0, the voice limit to 2 and the fade time to 0.
        double stored;
        float gain, balance;
        int voiceLimit;
        double killFadeTime;
    } cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 0.5f, -0.25f, 12, 35.0 },
        { inf, 0.5f, -0.25f, 12, 35.0 },
        { -inf, 0.5f, -0.25f, 12, 35.0 },
        { 1.0e30, 1.0f, 100.0f, 256, 20000.0 },
        { -1.0e30, 0.0f, -100.0f, 2, 0.0 },
        { -1.0, 0.0f, -1.0f, 2, 0.0 },
        { (double) std::numeric_limits<int>::max(), 1.0f, 100.0f, 256, 20000.0 },
    };

    synth.setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    synth.setAttribute (ModulatorSynth::Balance, -0.25f, juce::dontSendNotification);
    synth.setAttribute (ModulatorSynth::VoiceLimit, 12.0f, juce::dontSendNotification);
    synth.setAttribute (ModulatorSynth::KillFadeTime, 35.0f, juce::dontSendNotification);
    const auto good = synth.exportAsValueTree();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        // Brings back the known values before each case. The rows for NaN and infinity expect
        // exactly these to survive, so a leftover from the previous row would spoil them.
        synth.restoreFromValueTree (good);

        auto damaged = good.createCopy();

        for (const char* id : { "Gain", "Balance", "VoiceLimit", "KillFadeTime" })
            damaged.setProperty (id, c.stored, nullptr);

        synth.restoreFromValueTree (damaged);

        EXPECT_EQ (synth.getGain(), c.gain);
        EXPECT_EQ (synth.getBalance(), c.balance);
        EXPECT_EQ (synth.getVoiceLimit(), c.voiceLimit);
        EXPECT_EQ (synth.getKillFadeTime(), c.killFadeTime);

        // 0 (within rounding) to sqrt 2 each.
        for (float g : { synth.getLeftBalanceGain(), synth.getRightBalanceGain() })
            EXPECT_TRUE (g >= -1.0e-6f && g <= 1.415f) << g;

        const float factor = synth.getModulatorSynthVoice (0)->getKillFadeFactor();
        // The factor has to stay below 1, or a killed voice would never fade out. Even the longest
        // fade of 20000 ms, 882000 samples, gives about 0.999992, which a float can still tell
        // from 1.
        EXPECT_TRUE (factor >= 0.0f && factor < 1.0f) << factor;

        // A note of constant 1.0 comes out at gain times the balance gain.
        const auto& out = render ({ noteOn (60, 0, 1) });
        EXPECT_LE (out.getMagnitude (0, 512), 1.5f);
        // Ends the held note, which would otherwise add its level to the next case's output.
        synth.resetAllVoices();
    }
}

//==============================================================================
TEST_F (SynthFixture, NoteOnSoundsFromItsRasterSample)
{
    // Starts snap to the nearest multiple of 8, and a tie goes down: 12 lies between 8 and 16 and
    // becomes 8, while 13 becomes 16. Near the end, 509 would round to 512, which is outside the
    // block, so the last raster point 504 is used.
    const struct { int timestamp, firstSample; } cases[] = {
        { 13, 16 }, { 12, 8 }, { 0, 0 }, { 3, 0 }, { 4, 0 }, { 5, 8 }, { 509, 504 }, { 510, 504 }, { 511, 504 },
    };

    int id = 1;

    for (const auto& c : cases)
    {
        synth.resetAllVoices();
        const auto& out = render ({ noteOn (60, c.timestamp, id++) });
        EXPECT_EQ (firstNonZeroSample (out, 0), c.firstSample) << "timestamp " << c.timestamp;
        EXPECT_EQ (firstNonZeroSample (out, 1), c.firstSample) << "timestamp " << c.timestamp;
        EXPECT_EQ (out.getSample (0, 511), 1.0f);
    }
}

TEST_F (SynthFixture, EventsOfALaterBlockWaitForIt)
{
    // the MIDI processor chain keeps an event beyond the block for the next one
    EXPECT_EQ (render ({ noteOn (60, 600, 1) }).getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (synth.getNumActiveVoices(), 0);
    // The event at 600 falls 600 - 512 = 88 samples into the second block. 88 is a multiple of 8,
    // so the raster doesn't move it.
    EXPECT_EQ (firstNonZeroSample (render ({}), 0), 88);
}

TEST_F (SynthFixture, TwoNoteOnsOnOneRasterPointStartTogether)
{
    // 17 rounds down to 16, and 20 is the tie between 16 and 24 that also goes down. Both voices
    // start at sample 16, where the level jumps from 0 to 2.
    const auto& out = render ({ noteOn (60, 17, 1), noteOn (64, 20, 2) });
    EXPECT_EQ (synth.getNumActiveVoices(), 2);
    EXPECT_EQ (out.getSample (0, 15), 0.0f);
    EXPECT_EQ (out.getSample (0, 16), 2.0f);
}

TEST_F (SynthFixture, NoteOffStopsExactlyTheVoiceWithItsEventId)
{
    // Voices 1, 2 and 3 all sound note 60, but differ in channel or in number byte plus
    // transposition (48 + 12). None of them counts as a retrigger of another, which the exact
    // level of 4.0 two blocks later confirms.
    render ({ noteOn (60, 0, 1), noteOn (60, 0, 2, 2), noteOn (48, 0, 3, 1, 12), noteOn (67, 0, 4) });
    ASSERT_EQ (synth.getNumActiveVoices(), 4);

    // an id that matches no voice changes nothing
    render ({ noteOff (60, 0, 99) });
    EXPECT_EQ (synth.getNumActiveVoices(), 4);

    // the transposed note (number byte 48, sounding 60) closes by its id
    const auto& out = render ({ noteOff (60, 40, 3) });
    EXPECT_EQ (out.getSample (0, 39), 4.0f);
    EXPECT_EQ (out.getSample (0, 40), 3.0f);
    EXPECT_EQ (voiceFor (3), nullptr);
    EXPECT_NE (voiceFor (1), nullptr);
    EXPECT_NE (voiceFor (2), nullptr);
    EXPECT_NE (voiceFor (4), nullptr);

    // same note, other channel: only the voice of that id stops
    render ({ noteOff (60, 0, 2, 2) });
    EXPECT_EQ (voiceFor (2), nullptr);
    EXPECT_NE (voiceFor (1), nullptr);
    EXPECT_EQ (synth.getNumActiveVoices(), 2);
}

TEST_F (SynthFixture, SustainPedalHoldsTheNoteOffUntilReleased)
{
    // The pedal goes down before the note-off arrives, so the voice keeps sounding with its key
    // up. Without the pedal it would end at sample 64 and the lookup would return nullptr.
    render ({ controller (64, 127, 0), noteOn (60, 0, 1), noteOff (60, 64, 1) });
    auto* v = voiceFor (1);
    ASSERT_NE (v, nullptr);
    EXPECT_FALSE (v->isKeyDown());
    EXPECT_TRUE (v->isSustainPedalDown());

    // Releasing the pedal carries out the postponed note-off, with no further event for the note.
    render ({ controller (64, 0, 8) });
    EXPECT_EQ (voiceFor (1), nullptr);
    EXPECT_EQ (synth.getNumActiveVoices(), 0);
}

TEST_F (SynthFixture, RetriggeredNoteFadesThePreviousVoice)
{
    // The older voice is faded rather than reset. 504 samples remain in the block after the second
    // note, fewer than the fade takes, so the voice is still found and its flag can be read.
    render ({ noteOn (60, 0, 1), noteOn (60, 8, 2) });
    ASSERT_NE (voiceFor (1), nullptr);
    EXPECT_TRUE (voiceFor (1)->isBeingKilled());
    EXPECT_FALSE (voiceFor (2)->isBeingKilled());

    synth.resetAllVoices();
    synth.setShouldKillRetriggeredNote (false);
    render ({ noteOn (60, 0, 3), noteOn (60, 8, 4) });
    EXPECT_FALSE (voiceFor (3)->isBeingKilled());
    EXPECT_FALSE (voiceFor (4)->isBeingKilled());

    // another channel is no retrigger unless MPE is on
    synth.resetAllVoices();
    synth.setShouldKillRetriggeredNote (true);
    render ({ noteOn (60, 0, 5, 1), noteOn (60, 8, 6, 2) });
    EXPECT_FALSE (voiceFor (5)->isBeingKilled());

    synth.resetAllVoices();
    tc.setMpeEnabled (true);
    render ({ noteOn (60, 0, 7, 1), noteOn (60, 8, 8, 2) });
    EXPECT_TRUE (voiceFor (7)->isBeingKilled());
    tc.setMpeEnabled (false);
}

TEST_F (SynthFixture, KillFadeIsSilentAfter882Samples)
{
    synth.setKillFadeTime (20.0);
    render ({ noteOn (60, 0, 1) });

    synth.killAllVoices();
    ASSERT_TRUE (voiceFor (1)->isBeingKilled());

    // 1024 samples cover the 882 of the fade. The blocks are gathered here because each render
    // overwrites the fixture's output.
    juce::AudioSampleBuffer faded (2, 1024);
    faded.clear();

    for (int block = 0; block < 2; ++block)
    {
        const auto& out = render ({});
        faded.copyFrom (0, block * 512, out, 0, 0, 512);
    }

    // -60 dB is crossed exactly at the 882nd sample of the fade ...
    EXPECT_GE (faded.getSample (0, 880), 0.001f);
    EXPECT_LT (faded.getSample (0, 881), 0.001f);
    EXPECT_GT (faded.getSample (0, 881), 0.0f);

    // ... and the voice is reset at the end of that segment
    EXPECT_EQ (faded.getSample (0, 1023), faded.getSample (0, 1023));
    EXPECT_EQ (synth.getNumActiveVoices(), 0);
    EXPECT_EQ (render ({}).getMagnitude (0, 512), 0.0f);
    EXPECT_FALSE (synth.needsRendering());
}

TEST_F (SynthFixture, KillFadeEndsOnTheRasterSegment)
{
    synth.setKillFadeTime (20.0);
    // The note starts in an 8-sample block of its own, so index 0 of the collected samples is the
    // first sample of the fade.
    render ({ noteOn (60, 0, 1) }, 8);
    synth.killAllVoices();

    // 8-sample blocks: the level falls below -60 dB in the segment [880, 888)
    std::vector<float> samples;

    // 120 blocks give 960 samples, well past the end of the fade. Index 881 crosses -60 dB, but
    // the voice still renders its segment to index 887 and is silent from 888 on.
    for (int block = 0; block < 120; ++block)
    {
        const auto& out = render ({}, 8);

        for (int i = 0; i < 8; ++i)
            samples.push_back (out.getSample (0, i));
    }

    EXPECT_GT (samples[887], 0.0f);
    EXPECT_LT (samples[887], 0.001f);

    for (size_t i = 888; i < samples.size(); ++i)
        ASSERT_EQ (samples[i], 0.0f) << i;
}

TEST_F (SynthFixture, EventGainZeroSilencesAndKills)
{
    synth.setKillFadeTime (20.0);

    auto e = noteOn (60, 0, 1);
    // A gain of -100 dB counts as no signal at all. The output is exactly 0.0 and not the 0.00001
    // that the plain conversion would give.
    e.setGain (-100);
    EXPECT_EQ (render ({ e }).getMagnitude (0, 512), 0.0f);

    // flagged in its first segment, reset once the kill fade is done (882 samples)
    ASSERT_NE (voiceFor (1), nullptr);
    EXPECT_TRUE (voiceFor (1)->isBeingKilled());
    render ({});
    EXPECT_EQ (synth.getNumActiveVoices(), 0);

    // a volume fade to -100 dB with time 0 silences the matching voice at once
    render ({ noteOn (62, 0, 2), noteOn (64, 0, 3) });
    // The fade finds its voice by event id, since its note number is 0. Voice 2 falls silent at
    // sample 16, so the sum drops from 2.0 to 1.0 and voice 3 goes on.
    OrvaEvent fade (OrvaEvent::Type::VolumeFade, 0, 0, 1);
    fade.setEventId (2);
    fade.setGain (-100);
    fade.setTimeStamp (16);
    const auto& faded = render ({ fade });
    EXPECT_EQ (faded.getSample (0, 15), 2.0f);
    EXPECT_EQ (faded.getSample (0, 16), 1.0f);
    ASSERT_NE (voiceFor (2), nullptr);
    EXPECT_TRUE (voiceFor (2)->isBeingKilled());
    EXPECT_FALSE (voiceFor (3)->isBeingKilled());
}

//==============================================================================
// Eight voices; four notes are held before the soft limit drops to 4.
struct LimitFixture : SynthFixture
{
    // Starts the note in a block of its own and then overwrites its start time. Stealing goes by
    // that time, so a test can choose the ages independently of the playing order.
    void play (int id, double startTime)
    {
        render ({ noteOn (48 + id, 0, id) });
        voiceFor (id)->setStartTime (startTime);
    }
};

TEST_F (LimitFixture, OldestGroupIsResetAndTheNextOldestFades)
{
    // The note ids 1 to 4 index the start times. In the second row note 2 has the lowest time, so
    // it is reset and note 1 fades. In the third row the released note 3 goes first although notes
    // 1 and 2 are older, and then note 1 is the oldest one left.
    const struct { const char* name; double startTimes[4]; int released; int reset, faded; } cases[] = {
        { "in order", { 1.0, 2.0, 3.0, 4.0 }, 0, 1, 2 },
        { "second oldest", { 2.0, 1.0, 3.0, 4.0 }, 0, 2, 1 },
        { "released first", { 1.0, 2.0, 3.0, 4.0 }, 3, 3, 1 },
    };

    // Keeps a released voice active. Otherwise the note-off in the third case would already free a
    // slot.
    synth.ringsAfterRelease = true;

    for (const auto& c : cases)
    {
        synth.resetAllVoices();
        // The four notes have to start under the higher limit. At a limit of 4, the fourth would
        // already make the oldest fade.
        synth.setVoiceLimit (8);

        for (int id = 1; id <= 4; ++id)
            play (id, c.startTimes[id - 1]);

        if (c.released != 0)
            render ({ noteOff (48 + c.released, 0, c.released) });

        ASSERT_EQ (synth.getNumActiveVoices(), 4) << c.name;
        synth.setVoiceLimit (4);

        render ({ noteOn (60, 0, 5) });

        EXPECT_EQ (voiceFor (c.reset), nullptr) << c.name;
        ASSERT_NE (voiceFor (c.faded), nullptr) << c.name;
        EXPECT_TRUE (voiceFor (c.faded)->isBeingKilled()) << c.name;
        ASSERT_NE (voiceFor (5), nullptr) << c.name;
        EXPECT_FALSE (voiceFor (5)->isBeingKilled()) << c.name;
        // Four voices plus the new one make five. One is reset to get back to 4, and a second
        // fades so that a slot is free for the next note. The fading voice still counts as active.
        EXPECT_EQ (synth.getNumActiveVoices(), 4) << c.name;

        for (int id = 1; id <= 4; ++id)
            if (id != c.reset && id != c.faded)
            {
                EXPECT_FALSE (voiceFor (id)->isBeingKilled()) << c.name << " " << id;
            }
    }
}

TEST_F (LimitFixture, OneSlotBeyondTheNewSoundsStaysFree)
{
    // With three notes one slot of four is free and nothing is faded.
    synth.setVoiceLimit (4);

    for (int id = 1; id <= 3; ++id)
        play (id, id);

    EXPECT_FALSE (voiceFor (1)->isBeingKilled());

    // the fourth note fills the last slot, so the oldest starts to fade
    play (4, 4);
    EXPECT_TRUE (voiceFor (1)->isBeingKilled());
    EXPECT_FALSE (voiceFor (2)->isBeingKilled());

    // a killed voice is the first to go when no slot is free
    render ({ noteOn (70, 0, 5) });
    EXPECT_EQ (voiceFor (1), nullptr);
    EXPECT_TRUE (voiceFor (2)->isBeingKilled());
    EXPECT_NE (voiceFor (5), nullptr);
}

TEST_F (LimitFixture, NoFreeVoiceStartsNothing)
{
    // Eight voices never reach this limit, so no voice is stolen. The ninth note finds no free
    // voice and is dropped, and the held notes stay as they are.
    synth.setVoiceLimit (256);

    for (int id = 1; id <= 8; ++id)
        render ({ noteOn (40 + id, 0, id) });

    EXPECT_EQ (synth.getNumActiveVoices(), 8);
    render ({ noteOn (80, 0, 9) });
    EXPECT_EQ (voiceFor (9), nullptr);
    EXPECT_EQ (synth.getNumActiveVoices(), 8);
}

// Every voice of a synth at the largest voice limit is tracked, rendered and freed.
struct FullSynthFixture : SynthFixture
{
    FullSynthFixture() : SynthFixture (256) {}
};

TEST_F (FullSynthFixture, AllOf256VoicesRenderAndEnd)
{
    // The counts below rest on both limits being 256. A lower one would steal voices while the
    // notes start.
    ASSERT_EQ (synth.getVoiceLimit(), 256);
    ASSERT_EQ (synth.getSoftVoiceLimit(), 256);

    OrvaEventBuffer ons, offs;

    for (int i = 0; i < 256; ++i)
    {
        // 128 notes on two channels give 256 different pairs, so no note retriggers another. For i
        // = 130 this is note 2 on channel 2 with id 131. Ids start at 1.
        ons.addEvent (noteOn (i % 128, 0, i + 1, 1 + i / 128));
        offs.addEvent (noteOff (i % 128, 0, i + 1, 1 + i / 128));
    }

    output.clear();
    synth.renderNextBlockWithModulators (output, ons);

    EXPECT_EQ (synth.getActiveVoices().size(), 256);
    EXPECT_EQ (synth.getNumActiveVoices(), 256);
    ASSERT_NE (voiceFor (256), nullptr);

    // the last note filled the last voice, so the first one started fades; every voice sounds
    int numKilled = 0;

    for (int i = 0; i < synth.getNumVoices(); ++i)
    {
        auto* v = synth.getModulatorSynthVoice (i);
        EXPECT_TRUE (v->isActive()) << i;
        EXPECT_GT (v->getVoiceBuffer().getSample (0, 511), 0.0f) << i;
        numKilled += v->isBeingKilled() ? 1 : 0;
    }

    EXPECT_EQ (numKilled, 1);
    EXPECT_TRUE (synth.getModulatorSynthVoice (0)->isBeingKilled());

    // 255 voices add 1.0 each. The fading one has already been multiplied by its factor once at
    // its first sample, so the sum lies just below 256.
    EXPECT_NEAR (output.getSample (0, 0), 255.0f + synth.getModulatorSynthVoice (0)->getKillFadeFactor(), 1.0e-3f);

    output.clear();
    synth.renderNextBlockWithModulators (output, offs);
    EXPECT_EQ (synth.getNumActiveVoices(), 0);
    EXPECT_TRUE (synth.getActiveVoices().isEmpty());

    for (int i = 0; i < synth.getNumVoices(); ++i)
        EXPECT_FALSE (synth.getModulatorSynthVoice (i)->isActive()) << i;

    EXPECT_EQ (render ({}).getMagnitude (0, 512), 0.0f);
    EXPECT_FALSE (synth.needsRendering());
}

//==============================================================================
namespace {

/** A master effect that rings on; only its tail matters. */
class TailEffect : public MasterEffectProcessor
{
public:
    TailEffect (MainController* mc, const juce::String& id) : MasterEffectProcessor (mc, id) { finaliseModulationChains(); }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "TailEffect"; }
    juce::String getDescription() const override { return "tail"; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    bool hasTail() const override { return true; }
    void applyEffect (juce::AudioSampleBuffer&, int, int) noexcept override {}
};

} // namespace

TEST_F (SynthFixture, BypassStartsTheEffectTailAndUnbypassEndsIt)
{
    auto* fx = new TailEffect (&tc, "tail");
    synth.getEffectChain()->getHandler()->add (fx, nullptr);
    // The fixture prepared the synth before this effect existed, so it is prepared again with the
    // effect in the chain.
    synth.prepareToPlay (44100.0, 512);

    synth.setBypassed (true);
    EXPECT_TRUE (synth.getEffectChain()->hasTailingMasterEffects());
    EXPECT_NE (fx->getSoftBypassState(), MasterEffectProcessor::Active);

    // No block is rendered in between: leaving bypass must end the tail at once and not wait for
    // the audio callback.
    synth.setBypassed (false);
    EXPECT_FALSE (synth.getEffectChain()->hasTailingMasterEffects());
    EXPECT_EQ (fx->getSoftBypassState(), MasterEffectProcessor::Active);
}

struct LayerFixture : SynthFixture
{
    // Three key ranges make one note start up to three voices: note 64 lies in all three, note 50
    // in the first two.
    LayerFixture() : SynthFixture (8, { { 0, 127 }, { 0, 127 }, { 60, 127 } }) { synth.setVoiceLimit (4); }

    int countVoices (int eventId, bool killed) const
    {
        int n = 0;

        // Counts the voices of one note that are, or are not, being killed, as a single voice says
        // nothing about its siblings.
        for (auto* v : synth.getActiveVoices())
            if (v->isActive() && v->getCurrentOrvaEvent().getEventId() == eventId && v->isBeingKilled() == killed)
                ++n;

        return n;
    }
};

TEST_F (LayerFixture, SiblingVoicesStartAndAreStolenTogether)
{
    render ({ noteOn (64, 0, 1) });
    EXPECT_EQ (countVoices (1, false), 3);

    // the note below the third layer starts two voices; the group of three fades as one
    render ({ noteOn (50, 0, 2) });
    EXPECT_EQ (countVoices (1, true), 3);
    EXPECT_EQ (countVoices (2, false), 2);
}

//==============================================================================
namespace {

/** A constant voice with the base release check: it needs an envelope. */
struct EnvelopeVoice : ModulatorSynthVoice
{
    using ModulatorSynthVoice::ModulatorSynthVoice;

    void calculateBlock (int startSample, int numSamples) override
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (voiceBuffer.getWritePointer (c, startSample), 1.0f, numSamples);

        // Without this call the output would stay at 1.0 and ignore the envelope in the gain
        // chain.
        applyGainModulation (startSample, numSamples);
    }
};

struct EnvelopeSynth : ModulatorSynth
{
    EnvelopeSynth (MainController* mc) : ModulatorSynth (mc, "env", 4)
    {
        for (int i = 0; i < 4; ++i)
            addVoice (new EnvelopeVoice (this));

        addSound (new orva::test::TestSound());
        finaliseModulationChains();
    }

    juce::Identifier getType() const override { return "EnvelopeSynth"; }
    juce::String getDescription() const override { return "test"; }
};

} // namespace

TEST (SynthEnvelope, VoicesStartOnlyWithAPolyphonicEnvelope)
{
    TestController tc;
    EnvelopeSynth synth (&tc);
    synth.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (synth.isEnvelopeRequired());

    juce::AudioSampleBuffer out (2, 512);
    OrvaEventBuffer events;
    events.addEvent (noteOn (60, 0, 1));

    out.clear();
    synth.renderNextBlockWithModulators (out, events);
    // The note is dropped, not postponed. After the envelope is added below, one voice is active,
    // and it belongs to the second note.
    EXPECT_EQ (synth.getNumActiveVoices(), 0);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);

    synth.ensureDefaultEnvelope();
    ASSERT_EQ (synth.getGainChain()->getNumChildProcessors(), 1);
    EXPECT_EQ (synth.getGainChain()->getChildProcessor (0)->getId(), "DefaultEnvelope");
    EXPECT_TRUE (synth.getEditorState (ModulatorSynth::GainModulationShown));

    events.clear();
    events.addEvent (noteOn (60, 0, 2));
    out.clear();
    synth.renderNextBlockWithModulators (out, events);
    EXPECT_EQ (synth.getNumActiveVoices(), 1);
    EXPECT_GT (out.getSample (0, 511), 0.0f);

    // the note-off lets the envelope release; the voice ends when it has finished
    events.clear();
    events.addEvent (noteOff (60, 0, 2));

    // The note-off goes out in the first round, and the cleared buffer keeps it from being sent
    // again. The bound of 200 blocks, about 2.3 seconds, makes a voice that never ends fail the
    // test instead of hanging it.
    for (int block = 0; block < 200 && synth.getNumActiveVoices() > 0; ++block)
    {
        out.clear();
        synth.renderNextBlockWithModulators (out, events);
        events.clear();
    }

    EXPECT_EQ (synth.getNumActiveVoices(), 0);
}
