#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/effects/filters_eq/PolyFilterEffect.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/modulators/VoiceStartModulators.h"
#include "engine/modules/synths/SineSynth.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"

namespace orva {
namespace {

constexpr double sineRate = 44100.0;
constexpr int sineBlockSize = 512;

/** The value the voice reads from its table at a phase (in table positions). */
float tableSine (double phase)
{
    auto value = [] (int i) { return std::sin (juce::MathConstants<float>::twoPi * (float) (i & 2047) / 2048.0f); };
    const auto i = (int) std::fmod (std::floor (phase), 2048.0);
    const auto f = (float) (phase - std::floor (phase));
    return (1.0f - f) * value (i) + f * value (i + 1);
}

double incrementFor (int note, double ratio = 1.0)
{
    return std::pow (2.0, (note - 69) / 12.0) * 440.0 / sineRate * 2048.0 * ratio;
}

OrvaEvent noteOnAt (int timestamp, int note = 69, int transpose = 0, uint16_t startOffset = 0)
{
    OrvaEvent e (OrvaEvent::Type::NoteOn, (uint8_t) note, 100, 1);
    e.setTimeStamp (timestamp);
    e.setTransposeAmount (transpose);
    e.setStartOffset (startOffset);
    e.setEventId (1);
    return e;
}

/** A sine generator outside the tree, driven block by block. */
class SineSynthTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sine = std::make_unique<SineSynth> (&mc, "sine", 8);
        sine->prepareToPlay (sineRate, sineBlockSize);
        out.setSize (2, sineBlockSize);
    }

    /** One block with these events. Without an envelope a voice sounds for
        exactly one segment, which is what the exact-value checks want. */
    void renderBlock (std::initializer_list<OrvaEvent> events, bool withEnvelope = false)
    {
        sine->setRequiresEnvelope (withEnvelope);
        OrvaEventBuffer buffer;

        for (const auto& e : events)
            buffer.addEvent (e);

        out.clear();
        sine->renderNextBlockWithModulators (out, buffer);
    }

    /** The first voice that a note-on started. */
    SineSynthVoice* voice (int i = 0) { return static_cast<SineSynthVoice*> (sine->getVoice (i)); }

    test::SynthController mc;
    std::unique_ptr<SineSynth> sine;
    juce::AudioSampleBuffer out;
};

TEST_F (SineSynthTest, IdentityAttributesAndDocumentation)
{
    EXPECT_EQ (sine->getType().toString(), "SineSynth");
    EXPECT_EQ (sine->getName(), "Sine Wave Generator");
    EXPECT_EQ (sine->getDescription(), "A sine wave generator");
    EXPECT_EQ (sine->createEditor (nullptr), nullptr);

    const char* ids[] = { "Gain", "Balance", "VoiceLimit", "KillFadeTime", "OctaveTranspose", "SemiTones",
                          "UseFreqRatio", "CoarseFreqRatio", "FineFreqRatio", "SaturationAmount" };
    const float defaults[] = { 1.0f, 0.0f, 64.0f, 20.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };

    ASSERT_EQ (sine->getNumParameters(), 10);

    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (sine->getIdentifierForParameterIndex (i).toString(), ids[i]) << i;
        EXPECT_EQ (sine->getDefaultValue (i), defaults[i]) << i;

        if (i >= 4)
        {
            EXPECT_EQ (sine->getAttribute (i), defaults[i]) << i;
        }
    }

    EXPECT_EQ (sine->getAttribute (10), -1.0f);
    EXPECT_EQ (sine->getDefaultValue (10), -1.0f);

    // Integers are truncated; the mode switch reads back as 1 or 0.
    sine->setAttribute (SineSynth::OctaveTranspose, 2.7f, juce::dontSendNotification);
    sine->setAttribute (SineSynth::SemiTones, -3.9f, juce::dontSendNotification);
    EXPECT_EQ (sine->getAttribute (SineSynth::OctaveTranspose), 2.0f);
    EXPECT_EQ (sine->getAttribute (SineSynth::SemiTones), -3.0f);

    for (const auto& [value, expected] : { std::pair { 0.7f, 1.0f }, { 0.5f, 0.0f }, { 0.51f, 1.0f }, { 0.0f, 0.0f } })
    {
        sine->setAttribute (SineSynth::UseFreqRatio, value, juce::dontSendNotification);
        EXPECT_EQ (sine->getAttribute (SineSynth::UseFreqRatio), expected) << value;
    }

    // The base's attributes still reach the base.
    sine->setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (sine->getGain(), 0.5f);

    std::unique_ptr<ProcessorDocumentation> doc (sine->createDocumentation());
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (doc->title, "Sine Wave Generator");
    EXPECT_TRUE (doc->description.startsWith ("A simple and lightweight sine wave generator."));
    EXPECT_TRUE (doc->description.endsWith ("to dirten up the sound.\n"));
    EXPECT_EQ (juce::StringArray::fromLines (doc->description).size(), 8); // seven lines and the last break
    ASSERT_EQ (doc->attributes.size(), 10);
    EXPECT_EQ (doc->attributes[4].index, 4);
    EXPECT_EQ (doc->attributes[4].name, "Octave Transpose");
    EXPECT_EQ (doc->attributes[9].id.toString(), "SaturationAmount");
    EXPECT_EQ (doc->attributes[9].name, "Saturation");
    EXPECT_EQ (doc->chains.size(), 4);
}

TEST_F (SineSynthTest, FrequencyRatioReachesEveryVoice)
{
    struct Case { float use, octave, semitones, coarse, fine; double ratio; };
    const Case cases[] = {
        { 1, 0, 0, 1, 0.5f, 1.5 },
        { 1, 0, 0, 3, 0, 3.0 },
        { 1, 0, 0, 0, 0, 0.5 },
        { 1, 0, 0, -1, 0.1f, 0.25 + (double) 0.1f },
        { 1, 0, 0, std::nanf (""), 0.3f, 0.25 + (double) 0.3f }, // refused: the coarse ratio stays -1
        { 1, 0, 0, 40, 2, 17.0 },                                  // limited to 16 and 1
        { 0, -1, 7, 5, 0.5f, std::pow (2.0, 7.0 / 12.0 - 1.0) },
        { 0, 0, 0, 5, 0.5f, 1.0 },
        { 0, 1.0e30f, -100, 1, 0, std::pow (2.0, 5.0 - 1.0) },   // limited to 5 octaves and -12 semitones
        { 0, 1, 12, 1, 0, 4.0 },
    };

    for (const auto& c : cases)
    {
        sine->setAttribute (SineSynth::UseFreqRatio, c.use, juce::dontSendNotification);
        sine->setAttribute (SineSynth::OctaveTranspose, c.octave, juce::dontSendNotification);
        sine->setAttribute (SineSynth::SemiTones, c.semitones, juce::dontSendNotification);
        sine->setAttribute (SineSynth::CoarseFreqRatio, c.coarse, juce::dontSendNotification);
        sine->setAttribute (SineSynth::FineFreqRatio, c.fine, juce::dontSendNotification);

        EXPECT_NEAR (sine->getFrequencyRatio(), c.ratio, 1.0e-6) << c.coarse << " " << c.fine;

        for (int i = 0; i < sine->getNumVoices(); ++i)
            EXPECT_NEAR (voice (i)->getFrequencyRatio(), c.ratio, 1.0e-6) << i;
    }

    // The shaper leaves the ratio alone.
    sine->setAttribute (SineSynth::SaturationAmount, 0.5f, juce::dontSendNotification);
    EXPECT_NEAR (voice()->getFrequencyRatio(), 4.0, 1.0e-9);
}

TEST_F (SineSynthTest, StateRoundtripAndMissingProperties)
{
    const float values[] = { -2.0f, 5.0f, 1.0f, 3.0f, 0.25f, 0.4f };

    for (int i = 0; i < 6; ++i)
        sine->setAttribute (SineSynth::OctaveTranspose + i, values[i], juce::dontSendNotification);

    auto tree = sine->exportAsValueTree();
    EXPECT_EQ ((double) tree.getProperty ("CoarseFreqRatio"), 3.0);
    EXPECT_EQ ((double) tree.getProperty ("UseFreqRatio"), 1.0);

    SineSynth copy (&mc, "copy", 2);
    copy.restoreFromValueTree (tree);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (copy.getAttribute (SineSynth::OctaveTranspose + i), values[i]) << i;

    EXPECT_NEAR (static_cast<SineSynthVoice*> (copy.getVoice (1))->getFrequencyRatio(), 3.25, 1.0e-9);

    // A missing property reads as 0: coarse 0 in ratio mode is half the frequency.
    tree.removeProperty ("CoarseFreqRatio", nullptr);
    tree.removeProperty ("FineFreqRatio", nullptr);
    copy.restoreFromValueTree (tree);
    EXPECT_EQ (copy.getAttribute (SineSynth::CoarseFreqRatio), 0.0f);
    EXPECT_NEAR (static_cast<SineSynthVoice*> (copy.getVoice (0))->getFrequencyRatio(), 0.5, 1.0e-9);
}

// Exact output of one segment: gain 0.25, the table sine from the start
// offset, stepped by the note's increment, both channels the same.
TEST_F (SineSynthTest, RendersTheTableSineFromTheRasterSample)
{
    struct Case { int timestamp, note, transpose; uint16_t offset; float octave; int firstSample; double increment; };
    const Case cases[] = {
        { 13, 69, 0, 0, 0, 16, incrementFor (69) },              // rounds up to the raster
        { 12, 69, 0, 0, 0, 8, incrementFor (69) },               // a remainder of 4 rounds down
        { 0, 57, 12, 0, 0, 0, incrementFor (69) },               // transpose counts
        { 0, 69, 0, 512, 0, 0, incrementFor (69) },              // a quarter cycle in
        { 40, 60, 0, 0, -1, 40, incrementFor (60, 0.5) },        // one octave down
    };

    EXPECT_NEAR (incrementFor (69), 20.4336, 1.0e-4);

    // the engine's global pitch factor is part of every start increment; 1.0 at construction
    ASSERT_EQ (mc.getGlobalPitchFactor(), 1.0);

    for (const auto& c : cases)
    {
        sine->setAttribute (SineSynth::OctaveTranspose, c.octave, juce::dontSendNotification);
        renderBlock ({ noteOnAt (c.timestamp, c.note, c.transpose, c.offset) });

        EXPECT_NEAR (voice()->getStartPitchIncrement(), c.increment, 1.0e-9) << c.timestamp;

        for (int i = 0; i < sineBlockSize; ++i)
        {
            const auto expected = i < c.firstSample ? 0.0f : 0.25f * tableSine (c.offset + (i - c.firstSample) * c.increment);
            ASSERT_NEAR (out.getSample (0, i), expected, 1.0e-6f) << c.timestamp << " at " << i;
            ASSERT_EQ (out.getSample (1, i), out.getSample (0, i)) << i;
        }
    }
}

// The shaper renders an amount of exactly 1.0 as 0.99 (k = 198) while the
// display uses 0.999 (k = 1998); amounts outside 0 to 1 stay finite.
TEST_F (SineSynthTest, WaveShaperAndDisplayTable)
{
    struct Case { float amount; float k; };
    const Case cases[] = { { 0.5f, 2.0f }, { 1.0f, 198.0f }, { 2.0f, 198.0f }, { -0.5f, 0.0f } };

    for (const auto& c : cases)
    {
        sine->setAttribute (SineSynth::SaturationAmount, c.amount, juce::dontSendNotification);
        EXPECT_TRUE (sine->isWaveformUpdatePending());
        renderBlock ({ noteOnAt (0) });

        for (int i = 0; i < sineBlockSize; ++i)
        {
            const auto x = tableSine (i * incrementFor (69));
            const auto expected = 0.25f * (1.0f + c.k) * x / (1.0f + c.k * std::abs (x));
            ASSERT_NEAR (out.getSample (0, i), expected, 2.0e-6f) << c.amount << " at " << i;
        }
    }

    sine->setAttribute (SineSynth::SaturationAmount, 1.0f, juce::dontSendNotification);
    EXPECT_NEAR (sine->getDisplayShapingFactor(), 1998.0f, 0.5f);

    const float* values = nullptr;
    int numValues = 0;
    float normalisation = 0.0f;
    sine->getDisplayTable (0, values, numValues, normalisation);
    ASSERT_NE (values, nullptr);
    EXPECT_EQ (numValues, 128);
    EXPECT_EQ (normalisation, 1.0f);

    const auto k = sine->getDisplayShapingFactor();

    for (const int j : { 0, 1, 32, 64, 90 })
    {
        const auto s = std::sin ((float) j * juce::MathConstants<float>::pi / 64.0f);
        EXPECT_NEAR (values[j], (k + 1.0f) * s / (std::abs (s) * k + 1.0f), 1.0e-5f) << j;
    }

    EXPECT_NEAR (values[32], 1.0f, 1.0e-6f);
    EXPECT_NEAR (values[1], 1999.0f * std::sin (juce::MathConstants<float>::pi / 64.0f)
                                / (1998.0f * std::sin (juce::MathConstants<float>::pi / 64.0f) + 1.0f), 1.0e-5f);

    // Saturation 0 shows the plain sine.
    sine->setAttribute (SineSynth::SaturationAmount, 0.0f, juce::dontSendNotification);
    sine->getDisplayTable (0, values, numValues, normalisation);
    EXPECT_NEAR (values[16], std::sin (juce::MathConstants<float>::pi / 4.0f), 1.0e-6f);
}

// With its default envelope a voice holds its note until the note-off of its
// event id and then ends after the release.
TEST_F (SineSynthTest, HeldNoteEndsAfterItsNoteOff)
{
    sine->ensureDefaultEnvelope();
    sine->prepareToPlay (sineRate, sineBlockSize);

    auto on = noteOnAt (0);
    renderBlock ({ on }, true);
    EXPECT_EQ (sine->getNumActiveVoices(), 1);

    for (int b = 0; b < 20; ++b)
        renderBlock ({}, true);

    EXPECT_EQ (sine->getNumActiveVoices(), 1);
    EXPECT_GT (out.getMagnitude (0, 0, sineBlockSize), 0.2f);

    // Far into a note the phase outgrows an int (here inside the block, then
    // beyond) and a float's fraction; the sine still interpolates (the
    // envelope sustains at 1).
    for (const double farPhase : { 2147483648.0 - 100.6, 4294967296.0 + 1000.37 })
    {
        voice()->setPlaybackPosition (farPhase);
        renderBlock ({}, true);

        for (int i = 0; i < sineBlockSize; ++i)
            ASSERT_NEAR (out.getSample (0, i), 0.25f * tableSine (farPhase + i * incrementFor (69)), 1.0e-5f) << farPhase << " at " << i;
    }

    OrvaEvent off (OrvaEvent::Type::NoteOff, 69, 0, 1);
    off.setEventId (on.getEventId());
    renderBlock ({ off }, true);

    for (int b = 0; b < 100 && sine->getNumActiveVoices() > 0; ++b)
        renderBlock ({}, true);

    EXPECT_EQ (sine->getNumActiveVoices(), 0);
    renderBlock ({}, true);
    EXPECT_EQ (out.getMagnitude (0, 0, sineBlockSize), 0.0f);
}

// A held voice's samples are those of one running phase, bit for bit: the
// table read at each phase, the phase summed sample by sample, with and
// without the shaper, below 2^31 and across it.
TEST_F (SineSynthTest, HeldVoiceRendersTheRunningPhaseBitForBit)
{
    sine->ensureDefaultEnvelope();
    sine->prepareToPlay (sineRate, sineBlockSize);

    float table[2049];

    for (int i = 0; i < 2048; ++i)
        table[i] = std::sin (juce::MathConstants<float>::twoPi * (float) i / 2048.0f);

    table[2048] = table[0];

    for (const float amount : { 0.0f, 0.5f })
    {
        sine->setAttribute (SineSynth::SaturationAmount, amount, juce::dontSendNotification);
        const float k = amount == 0.0f ? 0.0f : 2.0f * amount / (1.0f - amount);

        auto on = noteOnAt (0, 64 + (int) (amount * 10.0f));
        renderBlock ({ on }, true);

        for (int b = 0; b < 4; ++b)
            renderBlock ({}, true);

        for (const double start : { 1000.37, 2147483648.0 - 1000.6 })
        {
            voice()->setPlaybackPosition (start);
            const double increment = voice()->getPitchIncrement();
            renderBlock ({}, true);

            double phase = start;

            for (int i = 0; i < sineBlockSize; ++i)
            {
                const auto index = (juce::int64) phase;
                const auto f = (float) (phase - (double) index);
                auto x = (1.0f - f) * table[index & 2047] + f * table[(index & 2047) + 1];

                if (amount != 0.0f)
                    x = (1.0f + k) * x / (1.0f + k * std::abs (x));

                ASSERT_EQ (out.getSample (0, i), 0.25f * x) << amount << ", " << start << " at " << i;
                ASSERT_EQ (out.getSample (1, i), 0.25f * x) << amount << ", " << start << " at " << i;
                phase += increment;
            }
        }

        OrvaEvent off (OrvaEvent::Type::NoteOff, on.getNoteNumber(), 0, 1);
        off.setEventId (on.getEventId());
        renderBlock ({ off }, true);

        for (int b = 0; b < 100 && sine->getNumActiveVoices() > 0; ++b)
            renderBlock ({}, true);

        ASSERT_EQ (sine->getNumActiveVoices(), 0);
    }
}

// A voice ends in the block in which its envelope stops playing, whether the
// envelope still moved (attack) or held still (sustain) before the note-off,
// and a held voice whose gain chain is bypassed ends at once.
TEST_F (SineSynthTest, VoiceEndsInTheBlockItsEnvelopeStops)
{
    sine->ensureDefaultEnvelope();
    sine->prepareToPlay (sineRate, sineBlockSize);
    auto* gain = sine->getGainChain();
    ASSERT_NE (gain, nullptr);

    juce::AudioSampleBuffer small (2, 64);

    auto render64 = [&] (std::initializer_list<OrvaEvent> events)
    {
        sine->setRequiresEnvelope (true);
        OrvaEventBuffer buffer;

        for (const auto& e : events)
            buffer.addEvent (e);

        small.clear();
        sine->renderNextBlockWithModulators (small, buffer);
    };

    OrvaEvent off (OrvaEvent::Type::NoteOff, 69, 0, 1);
    off.setEventId (1);

    // 2 blocks: inside the 5 ms attack; 40 blocks: long in the sustain
    for (const int heldBlocks : { 2, 40 })
    {
        SCOPED_TRACE (heldBlocks);
        render64 ({ noteOnAt (0) });

        for (int b = 0; b < heldBlocks; ++b)
            render64 ({});

        auto* v = voice();
        ASSERT_TRUE (v->isActive());
        ASSERT_TRUE (gain->isVoicePlaying (v->getVoiceIndex()));

        render64 ({ off });
        int numBlocks = 1;

        for (; numBlocks < 20 && v->isActive(); ++numBlocks)
        {
            render64 ({});
            EXPECT_EQ (v->isActive(), gain->isVoicePlaying (v->getVoiceIndex())) << numBlocks;
        }

        EXPECT_FALSE (v->isActive());
        EXPECT_EQ (sine->getNumActiveVoices(), 0);
        EXPECT_GT (numBlocks, 2) << "the release sounds on past the note-off's block";
    }

    render64 ({ noteOnAt (0) });

    for (int b = 0; b < 40; ++b)
        render64 ({});

    ASSERT_EQ (sine->getNumActiveVoices(), 1);
    gain->setBypassed (true, juce::dontSendNotification);
    render64 ({});
    EXPECT_EQ (sine->getNumActiveVoices(), 0);
    gain->setBypassed (false, juce::dontSendNotification);
}

// Pitch and shaper attributes change on another thread while voices render.
TEST_F (SineSynthTest, AttributesChangeWhileRendering)
{
    sine->ensureDefaultEnvelope();
    sine->prepareToPlay (sineRate, sineBlockSize);

    std::atomic<bool> done { false };
    std::thread writer ([&]
    {
        for (int i = 0; ! done.load(); ++i)
        {
            sine->setAttribute (SineSynth::UseFreqRatio, (float) (i % 2), juce::dontSendNotification);
            sine->setAttribute (SineSynth::SemiTones, (float) (i % 12), juce::dontSendNotification);
            sine->setAttribute (SineSynth::CoarseFreqRatio, (float) (1 + i % 3), juce::dontSendNotification);
            sine->setAttribute (SineSynth::SaturationAmount, (float) (i % 10) * 0.1f, juce::dontSendNotification);
        }
    });

    for (int b = 0; b < 200; ++b)
    {
        auto on = noteOnAt (8 * (b % 64), 40 + b % 40);
        on.setEventId ((uint16_t) (b + 1));
        renderBlock ({ on }, true);

        for (int i = 0; i < sineBlockSize; ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (0, i))) << b;
    }

    done.store (true);
    writer.join();
    EXPECT_GT (sine->getNumActiveVoices(), 0);
}

TEST_F (SineSynthTest, VoicesShareOneTable)
{
    const auto before = SineSynthVoice::getNumSharedTableUsers();
    EXPECT_GE (before, 8);

    {
        SineSynth other (&mc, "other", 5);
        EXPECT_EQ (SineSynthVoice::getNumSharedTableUsers(), before + 5);
    }

    EXPECT_EQ (SineSynthVoice::getNumSharedTableUsers(), before);
}

//==============================================================================
/** A display that counts its table updates. */
struct CountingDisplay : public WaveformComponent
{
    using WaveformComponent::WaveformComponent;
    void rebuildPath() override { ++rebuilds; }
    int rebuilds = 0;
};

// A display gets its table when it connects and again on the next tick after
// a change; one whose index is beyond the tables never gets one.
TEST_F (SineSynthTest, BroadcasterRefreshesItsDisplays)
{
    EXPECT_TRUE (sine->getUpdater().isTimerRunning());
    EXPECT_EQ (sine->getUpdater().getTimerInterval(), 30);

    auto display = std::make_unique<CountingDisplay> (sine.get(), 0);
    CountingDisplay outOfRange (sine.get(), 1);

    EXPECT_EQ (display->getBroadcaster(), sine.get());
    EXPECT_EQ (display->getNumTableValues(), 128);
    EXPECT_NEAR (display->getTableValues()[32], 1.0f, 1.0e-6f);
    EXPECT_EQ (outOfRange.getNumTableValues(), 0);
    EXPECT_EQ (sine->getNumWaveformComponents(), 2);

    const auto before = display->rebuilds;
    sine->setAttribute (SineSynth::SaturationAmount, 0.5f, juce::dontSendNotification);
    ASSERT_TRUE (test::pumpUntil ([&] { return display->rebuilds > before; }));
    EXPECT_FALSE (sine->isWaveformUpdatePending());
    EXPECT_NEAR (display->getTableValues()[16], 3.0f * std::sqrt (0.5f) / (2.0f * std::sqrt (0.5f) + 1.0f), 1.0e-5f);
    EXPECT_EQ (outOfRange.getNumTableValues(), 0);

    // Suspended: the timer stops, the flag waits; resuming delivers it.
    sine->suspendStateChanged (true);
    EXPECT_FALSE (sine->getUpdater().isTimerRunning());
    const auto suspendedCount = display->rebuilds;
    sine->triggerWaveformUpdate();
    test::pump (100);
    EXPECT_EQ (display->rebuilds, suspendedCount);
    sine->suspendStateChanged (false);
    EXPECT_TRUE (sine->getUpdater().isTimerRunning());
    ASSERT_TRUE (test::pumpUntil ([&] { return display->rebuilds > suspendedCount; }));

    // A display that goes leaves the list; a broadcaster that goes leaves the display unconnected.
    display.reset();
    EXPECT_EQ (sine->getNumWaveformComponents(), 1);
    sine.reset();
    EXPECT_EQ (outOfRange.getBroadcaster(), nullptr);
}

TEST (SineSynthInTree, RootContainerMetersThePeakOfEachChannel)
{
    // Host blocks of 1101 render 512, 512 and 77 samples: the last is no multiple of four.
    test::SynthController processor;
    auto* generator = new SineSynth (&processor, "Sine", 8);
    generator->ensureDefaultEnvelope();
    processor.getMainSynthChain()->getHandler()->add (generator, nullptr);
    processor.prepareToPlay (sineRate, 1101);

    juce::AudioSampleBuffer buffer (2, 1101);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);

    auto* root = processor.getMainSynthChain();
    root->setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);

    for (int block = 0; block < 3; ++block)
    {
        processor.processBlock (buffer, midi);
        midi.clear();

        const auto& rendered = root->getInternalBuffer();
        const float left = rendered.getMagnitude (0, 0, 77), right = rendered.getMagnitude (1, 0, 77);
        ASSERT_GT (left, 0.01f);
        EXPECT_FLOAT_EQ (root->getMeterValue (1), left * 0.5f * root->getLeftBalanceGain()) << block;
        EXPECT_FLOAT_EQ (root->getMeterValue (3), right * 0.5f * root->getRightBalanceGain()) << block;
    }
}

TEST (SineSynthInTree, UnitGainMixesAreTheSameWithOrWithoutTheirOwnBuffers)
{
    // At unit gain the root and its first generator give their sums straight
    // to the host block. Halving either the generators or the root scales by
    // a power of two only, so those mixes, which go through the buffers the
    // straight one skips, must give half its samples bit for bit. Two
    // generators, so the second adds to what the first left; chords, so
    // voices add to voices; notes starting and ending inside blocks of 100
    // (carried over) and of 512.
    struct Tree
    {
        Tree (float generatorGain, float rootGain)
        {
            for (auto* name : { "Sine A", "Sine B" })
            {
                auto* s = new SineSynth (&processor, name, 8);
                s->ensureDefaultEnvelope();
                processor.getMainSynthChain()->getHandler()->add (s, nullptr);
                s->setAttribute (ModulatorSynth::Gain, generatorGain, juce::dontSendNotification);
            }

            auto* root = processor.getMainSynthChain();

            for (int i = 0; i < ModulatorSynth::numModulatorSynthParameters; ++i)
                root->setAttribute (i, root->getDefaultValue (i), juce::dontSendNotification);

            root->setAttribute (ModulatorSynth::Gain, rootGain, juce::dontSendNotification);
        }

        test::SynthController processor;
        juce::AudioSampleBuffer out;
    };

    for (const int blockSize : { 100, 512 })
    {
        Tree straight (1.0f, 1.0f), halvedGenerators (0.5f, 1.0f), halvedRoot (1.0f, 0.5f);
        Tree* const trees[] = { &straight, &halvedGenerators, &halvedRoot };

        for (auto* t : trees)
        {
            t->processor.prepareToPlay (sineRate, blockSize);
            t->out.setSize (2, blockSize);
        }

        int loud = 0;

        for (int block = 0; block < 40; ++block)
        {
            juce::MidiBuffer midi;

            if (block % 10 == 1)
                for (int note : { 60, 64, 67 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 37 + note % 5);

            if (block % 10 == 6)
                for (int note : { 60, 64, 67 })
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 51);

            for (auto* t : trees)
            {
                juce::MidiBuffer copy (midi);
                t->processor.processBlock (t->out, copy);
            }

            loud += straight.out.getMagnitude (0, blockSize) > 0.1f ? 1 : 0;
            auto* root = straight.processor.getMainSynthChain();

            for (auto* t : { &halvedGenerators, &halvedRoot })
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_EQ (straight.out.getSample (c, i), 2.0f * t->out.getSample (c, i))
                            << "block size " << blockSize << ", block " << block << ", channel " << c << ", sample " << i;

                auto* other = t->processor.getMainSynthChain();
                EXPECT_EQ (root->getMeterValue (1), 2.0f * other->getMeterValue (1)) << block;
                EXPECT_EQ (root->getMeterValue (3), 2.0f * other->getMeterValue (3)) << block;
            }
        }

        EXPECT_GT (loud, 10) << blockSize;
    }
}

TEST (SineSynthInTree, AScaledGeneratorGivesTheSameSamplesInTheHostBlockAsThroughItsBuffer)
{
    // The first generator under a unit-gain root adds its voices into the
    // silent host block and scales them there by its gain and balance. With
    // its routing editor shown it keeps its own buffer and adds it scaled, as
    // every generator did: the samples must match bit for bit, also with the
    // gain at 0.
    for (const float generatorGain : { 0.3f, 0.0f })
    {
        struct Tree
        {
            Tree (float generatorGain, bool editorShown)
            {
                auto* s = new SineSynth (&processor, "Sine", 8);
                s->ensureDefaultEnvelope();
                processor.getMainSynthChain()->getHandler()->add (s, nullptr);
                s->setAttribute (ModulatorSynth::Gain, generatorGain, juce::dontSendNotification);
                s->setAttribute (ModulatorSynth::Balance, -37.0f, juce::dontSendNotification);
                s->getMatrix().setEditorShown (editorShown);

                auto* root = processor.getMainSynthChain();

                for (int i = 0; i < ModulatorSynth::numModulatorSynthParameters; ++i)
                    root->setAttribute (i, root->getDefaultValue (i), juce::dontSendNotification);

                processor.prepareToPlay (sineRate, 100);
                out.setSize (2, 100);
            }

            test::SynthController processor;
            juce::AudioSampleBuffer out;
        };

        Tree straight (generatorGain, false), buffered (generatorGain, true);
        float loudest = 0.0f;

        for (int block = 0; block < 30; ++block)
        {
            juce::MidiBuffer midi;

            if (block % 10 == 1)
                for (int note : { 57, 61, 64 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 13 + note % 7);

            if (block % 10 == 6)
                for (int note : { 57, 61, 64 })
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 70);

            for (auto* t : { &straight, &buffered })
            {
                juce::MidiBuffer copy (midi);
                t->processor.processBlock (t->out, copy);
            }

            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (std::memcmp (straight.out.getReadPointer (c), buffered.out.getReadPointer (c), sizeof (float) * 100), 0)
                    << "gain " << generatorGain << ", block " << block << ", channel " << c;

            loudest = juce::jmax (loudest, straight.out.getMagnitude (0, 100));
        }

        EXPECT_TRUE (generatorGain == 0.0f || loudest > 0.1f) << loudest;
    }
}

TEST (SineSynthInTree, OneChannelVoicesGiveTheSamplesOfTwoChannelVoices)
{
    // A voice whose gain is one value for the block and that has no voice
    // effect to run renders one channel and adds it to both sides. Against
    // the same tree whose voices always render both channels, bit for bit:
    // gains other than 1 from the velocity, the generator's gain and
    // balance, the shaper, pitch values, and a voice effect switched on and
    // off while the notes hold (the voices must go back to both channels
    // while it runs). The one-channel path must have run in every case.
    struct ProbeVoice : public SineSynthVoice
    {
        ProbeVoice (ModulatorSynth* owner, bool oneChannel, int& counter)
            : SineSynthVoice (owner), taken (counter)
        {
            mayCalculateIntoMix = oneChannel;
        }

        bool calculateBlockInto (juce::AudioSampleBuffer& output, int startSample, int numSamples) override
        {
            const bool r = SineSynthVoice::calculateBlockInto (output, startSample, numSamples);
            taken += r ? 1 : 0;
            return r;
        }

        int& taken;
    };

    struct Case
    {
        const char* name;
        std::function<void (SineSynth&)> setUp;
        std::function<void (SineSynth&, int block)> beforeBlock;
    };

    const auto withVelocity = [] (SineSynth& s)
    {
        s.getGainChain()->getHandler()->add (new VelocityModulator (s.getMainController(), "Velocity", 8, Modulation::GainMode), nullptr);
    };

    const auto voiceFilter = [] (SineSynth& s) { return static_cast<PolyFilterEffect*> (s.getEffectChain()->getVoiceEffects().getFirst()); };

    const Case cases[] = {
        { "velocity", withVelocity, nullptr },
        { "velocity, gain and balance",
          [&] (SineSynth& s)
          {
              withVelocity (s);
              s.setAttribute (ModulatorSynth::Gain, 0.3f, juce::dontSendNotification);
              s.setAttribute (ModulatorSynth::Balance, -37.0f, juce::dontSendNotification);
          },
          nullptr },
        { "velocity and shaper",
          [&] (SineSynth& s)
          {
              withVelocity (s);
              s.setAttribute (SineSynth::SaturationAmount, 0.4f, juce::dontSendNotification);
          },
          nullptr },
        { "velocity and pitch LFO",
          [&] (SineSynth& s)
          {
              withVelocity (s);
              auto* lfo = new LfoModulator (s.getMainController(), "Vibrato", Modulation::PitchMode);
              s.getPitchChain()->getHandler()->add (lfo, nullptr);
              lfo->setAttribute (LfoModulator::Frequency, 6.0f, juce::dontSendNotification);
          },
          nullptr },
        { "velocity and a voice filter switched on and off",
          [&] (SineSynth& s)
          {
              withVelocity (s);
              auto* fx = new PolyFilterEffect (s.getMainController(), "Filter", 8);
              s.getEffectChain()->getHandler()->add (fx, nullptr);
              fx->setAttribute (PolyFilterEffect::Frequency, 300.0f, juce::dontSendNotification);

              // a voice-start modulator makes it filter each voice
              fx->getModulationChains().getChain (PolyFilterEffect::FrequencyChain)->getHandler()->add (
                  new VelocityModulator (s.getMainController(), "Filter velocity", 8, Modulation::GainMode), nullptr);
              fx->setBypassed (true);
          },
          [&] (SineSynth& s, int block)
          {
              // on and off again while a chord holds
              if (block % 20 == 8 || block % 20 == 12)
                  voiceFilter (s)->setBypassed (block % 20 == 12);
          } },
    };

    for (const int blockSize : { 64, 100 })
    {
        for (const auto& c : cases)
        {
            struct Tree
            {
                Tree (const Case& c, bool oneChannel, int blockSize)
                {
                    sine = new SineSynth (&processor, "Sine", 8);
                    sine->deleteAllVoices();

                    for (int i = 0; i < 8; ++i)
                        sine->addVoice (new ProbeVoice (sine, oneChannel, taken));

                    sine->ensureDefaultEnvelope();
                    processor.getMainSynthChain()->getHandler()->add (sine, nullptr);
                    c.setUp (*sine);

                    auto* root = processor.getMainSynthChain();

                    for (int i = 0; i < ModulatorSynth::numModulatorSynthParameters; ++i)
                        root->setAttribute (i, root->getDefaultValue (i), juce::dontSendNotification);

                    processor.prepareToPlay (sineRate, blockSize);
                    out.setSize (2, blockSize);
                }

                test::SynthController processor;
                SineSynth* sine = nullptr;
                juce::AudioSampleBuffer out;
                int taken = 0;
            };

            Tree oneChannel (c, true, blockSize), twoChannels (c, false, blockSize);
            float loudest = 0.0f;

            for (int block = 0; block < 60; ++block)
            {
                juce::MidiBuffer midi;

                if (block % 20 == 1)
                    for (int note : { 57, 61, 64 })
                        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (40 + note)), 13 + note % 7);

                if (block % 20 == 16)
                    for (int note : { 57, 61, 64 })
                        midi.addEvent (juce::MidiMessage::noteOff (1, note), 30 + note % 3);

                for (auto* t : { &oneChannel, &twoChannels })
                {
                    if (c.beforeBlock)
                        c.beforeBlock (*t->sine, block);

                    juce::MidiBuffer copy (midi);
                    t->processor.processBlock (t->out, copy);
                }

                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ (std::memcmp (oneChannel.out.getReadPointer (ch), twoChannels.out.getReadPointer (ch),
                                            sizeof (float) * (size_t) blockSize), 0)
                        << c.name << ", block size " << blockSize << ", block " << block << ", channel " << ch;

                loudest = juce::jmax (loudest, oneChannel.out.getMagnitude (0, blockSize));
            }

            EXPECT_GT (loudest, 0.05f) << c.name;
            EXPECT_GT (oneChannel.taken, 40) << c.name << ", block size " << blockSize;
            EXPECT_EQ (twoChannels.taken, 0) << c.name;
        }
    }
}

} // namespace
} // namespace orva

// The oscillator's kernels (four samples a step, in 128-bit and where the
// processor has them 256-bit vectors, with the phase advanced four steps
// in one addition where that is exact) give the bits of one running sum per
// sample: held phases of every size, phases that cross a binade or 2^31
// within the block, increments that are ties on the phase's grid or too small
// to move it, and short blocks.
TEST (SineOscillator, EveryKernelGivesTheBitsOfOneSumPerSample)
{
    const double tieOn2p20 = 5.0 + std::ldexp (1.0, -33);   // half the spacing of doubles in [2^20, 2^21)

    struct Case { double phase, increment; int numSamples; };
    const Case cases[] = {
        { 0.0, 5.5766, 64 },                        // a note's start, from 0
        { 1000.37, 5.5766, 512 },
        { 123456.789, 0.123456, 96 },
        { 98765432.1, 300.3, 100 },
        { 1048576.0 - 30.0, 5.5766, 64 },            // crosses 2^20 within the block
        { 1048576.0, tieOn2p20, 64 },                // a tie on the grid of [2^20, 2^21)
        { 1048576.0 + 3.0 * std::ldexp (1.0, -32), tieOn2p20, 64 },
        { 1048576.0, std::ldexp (1.0, -34), 32 },    // too small to move the phase
        { 2147483648.0 - 100.6, 5.5766, 64 },        // reaches 2^31 within the block
        { 2147483648.0 + 10.0, 5.5766, 32 },
        { 5000.5, 5.5766, 1 },
        { 5000.5, 5.5766, 7 },
        { 5000.5, -2.5, 32 },
    };

    std::vector<int> kernels { 0 };

    if (SineSynthVoice::hasWideKernel())
        kernels.push_back (1);

    for (const int wide : kernels)
    {
        SineSynthVoice::setWideKernelAllowed (wide == 1);

        for (const auto& c : cases)
        {
            std::vector<float> refL ((size_t) c.numSamples, 0.25f), refR = refL, l = refL, r = refL;
            const double refEnd = SineSynthVoice::renderOscillatorBlock (refL.data(), refR.data(), c.phase, c.increment, c.numSamples, true);
            const double end = SineSynthVoice::renderOscillatorBlock (l.data(), r.data(), c.phase, c.increment, c.numSamples, false);

            EXPECT_EQ (std::memcmp (&end, &refEnd, sizeof (double)), 0) << "wide " << wide << " phase " << c.phase;
            EXPECT_EQ (std::memcmp (l.data(), refL.data(), l.size() * sizeof (float)), 0) << "wide " << wide << " phase " << c.phase;
            EXPECT_EQ (std::memcmp (r.data(), refR.data(), r.size() * sizeof (float)), 0) << "wide " << wide << " phase " << c.phase;
        }
    }

    SineSynthVoice::setWideKernelAllowed (true);
}
