/*
 * Renders a silent synth graph block by block through a test controller and checks where a
 * metronome's clicks fall, how they sound and which settings it stores. The fixture puts a MIDI
 * player into a sine generator's MIDI chain and the metronome into the main chain's effects, so
 * the player's position drives the sound. A typical test loads a sequence, connects and enables
 * the metronome, renders one block so that the tempo arrives, and only then starts the player. The
 * helpers turn the rendered left channel into onset positions and sign changes, which stand for
 * timing and pitch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/modules/effects/routing_utilities/MidiMetronome.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/synths/SineSynth.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/MessageLoop.h"

namespace orva {
namespace metronome_test {

constexpr double sampleRate = 44100.0;
constexpr int blockLength = 512;

/** Where clicks start: the first audible sample after at least 1000 quiet ones. */
std::vector<int> findOnsets (const std::vector<float>& x)
{
    std::vector<int> onsets;
    // Starting at the threshold lets a click at sample 0 count, although no silence comes before
    // it.
    int quiet = 1000;

    for (int i = 0; i < (int) x.size(); ++i)
    {
        if (std::abs (x[(size_t) i]) >= 1.0e-3f)
        {
            // A decaying sine dips below 0.001 at its zero crossings. Those dips are far shorter
            // than 1000 samples (about 23 ms), so they start no new click.
            if (quiet >= 1000)
                onsets.push_back (i);

            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }

    return onsets;
}

/** Sign changes over 300 samples from the onset: about 10 for a normal
    click, about 19 for an accented one (an octave higher). */
int signChanges (const std::vector<float>& x, int onset)
{
    int n = 0;

    // Starts one past the onset so that i - 1 is valid even for an onset at 0. A normal click
    // moves 0.1 rad per sample: 30 rad over 300 samples, divided by pi, gives about 9.5 changes;
    // at 0.2 rad it is about 19.
    for (int i = onset + 1; i < onset + 300 && i < (int) x.size(); ++i)
        if ((x[(size_t) i] > 0.0f) != (x[(size_t) i - 1] > 0.0f))
            ++n;

    return n;
}

/** A silent sine generator with a MIDI player in its MIDI chain and a
    metronome in the root's effect chain, all made by the factories. */
class MidiMetronomeTest : public ::testing::Test
{
protected:
    // A factory result of another type, or none, leaves a null pointer here. A constructor cannot
    // use fatal assertions, so the check waits for SetUp.
    MidiMetronomeTest()
    {
        tc.prepareToPlay (sampleRate, blockLength);
        playHead.info.setBpm (120.0);
        tc.setPlayHead (&playHead);

        sine = new SineSynth (&tc, "sine", 8);
        tc.getMainSynthChain()->getHandler()->add (sine, nullptr);

        auto* midiFactory = sine->getMidiProcessorChain()->getFactoryType();
        player = dynamic_cast<MidiPlayer*> (midiFactory->createProcessor (midiFactory->getProcessorTypeIndex ("MidiPlayer"), "Player"));

        if (player != nullptr)
            sine->getMidiProcessorChain()->getHandler()->add (player, nullptr);

        auto* fxChain = tc.getMainSynthChain()->getEffectChain();
        auto* fxFactory = fxChain->getFactoryType();
        metronome = dynamic_cast<MidiMetronome*> (fxFactory->createProcessor (fxFactory->getProcessorTypeIndex ("MidiMetronome"), "Metronome"));

        if (metronome != nullptr)
            fxChain->getHandler()->add (metronome, nullptr);

        // The modules joined the tree after the first call, so the tree is prepared again with
        // them in it.
        tc.prepareToPlay (sampleRate, blockLength);
    }

    // A fatal failure here skips the test body, which uses both pointers without checking them.
    void SetUp() override
    {
        ASSERT_NE (player, nullptr);
        ASSERT_NE (metronome, nullptr);
    }

    // playHead is declared after tc and is therefore destroyed first; without this call tc would
    // be left with a pointer to a dead object.
    ~MidiMetronomeTest() override { tc.setPlayHead (nullptr); }

    /** An empty sequence of one track with this metre and number of bars. */
    OrvaMidiSequence::Ptr loadSequence (double numerator, double denominator, double bars)
    {
        OrvaMidiSequence::Ptr seq (new OrvaMidiSequence());
        seq->addEmptyTrack();

        OrvaMidiSequence::TimeSignature sig;
        sig.numBars = bars;
        sig.nominator = numerator;
        sig.denominator = denominator;
        seq->applyTimeSignature (sig);

        player->appendSequence (seq);
        return seq;
    }

    // Pure sine is the default because signChanges can only tell pitch without noise. At 0 dB the
    // gain is 1, so samples can be compared directly with a plain decaying sine.
    void enable (float noise = 0.0f)
    {
        metronome->setPlayer (player);
        metronome->setAttribute (MidiMetronome::Enabled, 1.0f, juce::dontSendNotification);
        metronome->setAttribute (MidiMetronome::Volume, 0.0f, juce::dontSendNotification);
        metronome->setAttribute (MidiMetronome::NoiseAmount, noise, juce::dontSendNotification);
    }

    /** The left channel of numSamples rendered samples. */
    std::vector<float> render (int numSamples)
    {
        // Renders whole blocks, so the result can be longer than asked for: 30000 samples become
        // 59 blocks, or 30208. Playback continues from one call to the next.
        std::vector<float> left;
        juce::AudioSampleBuffer out (2, blockLength);
        juce::MidiBuffer midi;

        while ((int) left.size() < numSamples)
        {
            out.clear();
            tc.processBlock (out, midi);

            // Both channels must match exactly, which is why returning the left one is enough.
            for (int i = 0; i < blockLength; ++i)
                EXPECT_EQ (out.getSample (0, i), out.getSample (1, i));

            left.insert (left.end(), out.getReadPointer (0), out.getReadPointer (0) + blockLength);
        }

        return left;
    }

    /** Checks that the clicks start on the beats: beat k at k x spacing,
        found at the block that reaches it. Returns the onsets. */
    std::vector<int> expectBeats (const std::vector<float>& x, int numBeats, double spacing)
    {
        const auto onsets = findOnsets (x);
        EXPECT_EQ ((int) onsets.size(), numBeats);

        // The count check above is not fatal, so the loop is bounded by both numbers and still
        // reports positions when clicks are missing or extra.
        for (int k = 0; k < (int) onsets.size() && k < numBeats; ++k)
        {
            // A click may come up to one block early. Beat 1 at 22050 is accepted from 21538 to
            // 22051; the block containing it starts at 22016. The extra sample at the end is for
            // the sine, whose first value is 0.
            const auto expected = (int) std::lround (k * spacing);
            EXPECT_GE (onsets[(size_t) k], expected - blockLength) << "beat " << k;
            EXPECT_LE (onsets[(size_t) k], expected + 1) << "beat " << k;
        }

        return onsets;
    }

    test::SynthController tc;
    test::FixedPlayHead playHead;
    // Raw pointers to modules in tc's tree, not deleted by the fixture. After the handler has
    // removed player, the pointer must not be used.
    SineSynth* sine = nullptr;
    MidiPlayer* player = nullptr;
    MidiMetronome* metronome = nullptr;
};

//==============================================================================
TEST_F (MidiMetronomeTest, IdentityAttributesAndTheEffectTable)
{
    EXPECT_EQ (metronome->getType().toString(), "MidiMetronome");
    EXPECT_EQ (metronome->getName(), "MidiMetronome");
    EXPECT_EQ (metronome->getDescription(), "A simple metronome that connects to a MIDI player.");
    EXPECT_EQ (metronome->getNumParameters(), 0);
    EXPECT_EQ (metronome->getNumChildProcessors(), 0);

    const float defaults[] = { 0.0f, -12.0f, 0.5f, 0.0f };

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (metronome->getDefaultValue (i), defaults[i]) << i;

    // A new metronome: off, -12 dB (0.25), noise 0.5.
    EXPECT_EQ (metronome->getAttribute (MidiMetronome::Enabled), 0.0f);
    // A gain of 0.25 is 20 x log10 (0.25) = -12.04 dB, so the reading differs slightly from the
    // default of -12 in the table.
    EXPECT_NEAR (metronome->getAttribute (MidiMetronome::Volume), -12.04f, 0.01f);
    EXPECT_EQ (metronome->getAttribute (MidiMetronome::NoiseAmount), 0.5f);
    EXPECT_EQ (metronome->getAttribute (7), 0.0f);

    struct Case
    {
        float written, readBack;
    };

    // Volume has a floor at -100 dB, so -250 reads back as -100, while +6 dB is kept and not cut
    // to 0.
    for (const auto& c : { Case { -6.0f, -6.0f }, Case { 0.0f, 0.0f }, Case { -100.0f, -100.0f },
                           Case { -250.0f, -100.0f }, Case { 6.0f, 6.0f } })
    {
        metronome->setAttribute (MidiMetronome::Volume, c.written, juce::dontSendNotification);
        EXPECT_NEAR (metronome->getAttribute (MidiMetronome::Volume), c.readBack, 1.0e-4f) << c.written;
    }

    // The switch turns on only above 0.5; exactly 0.5 still counts as off.
    for (const auto& [value, on] : { std::pair { 0.5f, 0.0f }, { 0.51f, 1.0f }, { 1.0f, 1.0f }, { 0.0f, 0.0f } })
    {
        metronome->setAttribute (MidiMetronome::Enabled, value, juce::dontSendNotification);
        EXPECT_EQ (metronome->getAttribute (MidiMetronome::Enabled), on) << value;
    }
}

TEST_F (MidiMetronomeTest, StateFindsThePlayerByIdAndRefusesOtherModules)
{
    enable (0.25f);
    metronome->setAttribute (MidiMetronome::Volume, -6.0f, juce::dontSendNotification);

    const auto v = metronome->exportAsValueTree();
    EXPECT_EQ (v["PlayerID"].toString(), "Player");
    EXPECT_EQ ((int) v["Enabled"], 1);
    EXPECT_NEAR ((double) v["Volume"], -6.0, 1.0e-4);
    EXPECT_NEAR ((double) v["NoiseAmount"], 0.25, 1.0e-6);

    // Made on the same controller as the fixture's modules, so that the stored id can be looked up
    // there.
    MidiMetronome restored (&tc, "Restored");
    restored.restoreFromValueTree (v);
    EXPECT_EQ (restored.getPlayer(), player);
    EXPECT_EQ (restored.getAttribute (MidiMetronome::Enabled), 1.0f);
    EXPECT_NEAR (restored.getAttribute (MidiMetronome::Volume), -6.0f, 1.0e-4f);

    // An id that names a sound generator, or nothing: no player.
    for (const char* id : { "sine", "nobody", "" })
    {
        // ValueTree copies share their data, so a real copy is needed to keep v unchanged for the
        // next id.
        auto other = v.createCopy();
        other.setProperty ("PlayerID", id, nullptr);
        restored.restoreFromValueTree (other);
        EXPECT_EQ (restored.getPlayer(), nullptr) << id;
    }

    // Missing values restore as 0: off, 0 dB, no noise.
    restored.restoreFromValueTree (juce::ValueTree ("Processor").setProperty ("Type", "MidiMetronome", nullptr));
    EXPECT_EQ (restored.getAttribute (MidiMetronome::Enabled), 0.0f);
    // The volume is stored in decibels, so a missing value means full level and not silence.
    EXPECT_EQ (restored.getAttribute (MidiMetronome::Volume), 0.0f);
    EXPECT_EQ (restored.getAttribute (MidiMetronome::NoiseAmount), 0.0f);
    EXPECT_EQ (restored.exportAsValueTree()["PlayerID"].toString(), "");

    // The player's deletion leaves the metronome without one.
    sine->getMidiProcessorChain()->getHandler()->remove (player);
    orva::test::pump (20);
    EXPECT_EQ (metronome->getPlayer(), nullptr);
}

TEST_F (MidiMetronomeTest, ClicksOnTheBeatsAtThePlayersTempoWithTheBarAccented)
{
    struct Case
    {
        double bpm;
        double spacing;   // samples per quarter: (int) (60 / bpm x 44100)
    };

    for (const auto& c : { Case { 120.0, 22050.0 }, Case { 90.0, 29400.0 } })
    {
        SCOPED_TRACE (c.bpm);
        playHead.info.setBpm (c.bpm);
        player->clearSequences();
        loadSequence (4.0, 4.0, 2.0);
        enable();

        render (blockLength);   // the tempo reaches the player
        ASSERT_TRUE (player->play (0));

        // Nine beats: two 4/4 bars and the first beat of the next loop.
        const auto x = render ((int) (8.5 * c.spacing));
        // Rendering 8.5 beats keeps beat 8 (sample 176400 at 120 bpm) in the buffer and beat 9 out
        // of it, hence nine onsets.
        const auto onsets = expectBeats (x, 9, c.spacing);

        for (int k = 0; k < (int) onsets.size(); ++k)
        {
            // 14 lies between the two pitches, about 10 and 19 changes. Beat 8 must be accented as
            // well, since it is beat 0 of the repeated loop.
            const bool accented = signChanges (x, onsets[(size_t) k]) > 14;
            EXPECT_EQ (accented, k % 4 == 0) << "beat " << k << ": " << signChanges (x, onsets[(size_t) k]);
        }

        // Stopping ends the click at once.
        player->stop (0);
        // This block is thrown away; the check for exact zeros covers the four after it.
        render (blockLength);
        const auto after = render (4 * blockLength);

        for (float s : after)
            ASSERT_EQ (s, 0.0f);

        // -1 stands for no beat and so differs from beat 0, with which the next case starts.
        EXPECT_EQ (metronome->getLastBeat(), -1);
    }
}

TEST_F (MidiMetronomeTest, SixEightCountsEighthsAndAccentsEverySixth)
{
    loadSequence (6.0, 8.0, 2.0);
    enable();
    render (blockLength);
    ASSERT_TRUE (player->play (0));

    // Half of the 22050 samples of a quarter. Two bars hold 12 eighths, so 12.5 of them also take
    // in the first beat of the repeat, with accents on 0, 6 and 12.
    const double spacing = 11025.0;   // an eighth at 120 bpm
    const auto x = render ((int) (12.5 * spacing));
    const auto onsets = expectBeats (x, 13, spacing);

    for (int k = 0; k < (int) onsets.size(); ++k)
        EXPECT_EQ (signChanges (x, onsets[(size_t) k]) > 14, k % 6 == 0) << "beat " << k;
}

TEST_F (MidiMetronomeTest, ANumeratorOfZeroClicksWithoutAccents)
{
    auto seq = loadSequence (4.0, 4.0, 1.0);
    // Set after loading, so that applyTimeSignature has worked with a valid 4/4 metre.
    seq->getTimeSignature().nominator = 0.0;
    // A bar of zero beats gives no usable length, so the loop is fixed at four quarters; the fifth
    // click, at 88200, begins the repeat.
    seq->setForcedLength (4.0);
    enable();
    render (blockLength);
    ASSERT_TRUE (player->play (0));

    const auto x = render ((int) (4.5 * 22050.0));
    const auto onsets = expectBeats (x, 5, 22050.0);

    // Even beat 0, which is accented in the other metres, must have the low pitch.
    for (int k = 0; k < (int) onsets.size(); ++k)
        EXPECT_LE (signChanges (x, onsets[(size_t) k]), 14) << "beat " << k;
}

TEST_F (MidiMetronomeTest, SilentWhenOffWithoutPlayerOrStopped)
{
    loadSequence (4.0, 4.0, 2.0);
    ASSERT_TRUE (player->play (0));

    auto silent = [] (const std::vector<float>& x)
    {
        for (float s : x)
            if (s != 0.0f)
                return false;

        return true;
    };

    // Playing, but the metronome is off.
    metronome->setPlayer (player);
    // 30000 samples are longer than one beat (22050), so a working metronome would have to click
    // in this stretch.
    EXPECT_TRUE (silent (render (30000)));

    // On, but without a player.
    enable();
    // enable() connects the player, so it has to be taken away again afterwards.
    metronome->setPlayer (nullptr);
    EXPECT_TRUE (silent (render (30000)));

    // With its player again: clicks.
    metronome->setPlayer (player);
    EXPECT_FALSE (silent (render (30000)));
}

TEST_F (MidiMetronomeTest, NoiseAmountMixesSineAndNoise)
{
    loadSequence (4.0, 4.0, 2.0);

    // Pure noise is never positive; pure sine follows sin(0.1 n) (beat 0 is accented: 0.2).
    for (const float noise : { 1.0f, 0.0f })
    {
        // Ends the previous pass, so that the next play starts from silence at beat 0.
        player->stop (0);
        render (blockLength);
        enable (noise);
        ASSERT_TRUE (player->play (0));

        const auto x = render (4096);
        const auto onsets = findOnsets (x);
        ASSERT_FALSE (onsets.empty());
        // The sine starts at sin (0) = 0, so its first audible sample is the second.
        const int start = juce::jmax (0, onsets.front() - (noise == 0.0f ? 1 : 0));
        // Keeps the 2000 reads below inside the buffer. The 4096 samples end well before beat 1,
        // so only one click is measured.
        ASSERT_LE (start + 2000, (int) x.size());

        if (noise == 1.0f)
        {
            for (int i = start; i < start + 2000; ++i)
                ASSERT_LE (x[(size_t) i], 0.0f) << i;
        }
        else
        {
            float gain = 1.0f;

            for (int n = 0; n < 2000; ++n)
            {
                // The decay comes before the comparison, so sample n carries 0.9988 to the power n
                // + 1. At the last sample about 0.09 of the level is left.
                gain *= 0.9988f;
                ASSERT_NEAR (x[(size_t) (start + n)], std::sin (0.2 * n) * gain, 1.0e-4) << n;
            }
        }
    }
}

} // namespace metronome_test
} // namespace orva
