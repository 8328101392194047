// The arpeggiator played headless in a real engine at 44.1 kHz and 120 bpm:
// step times, orders, note lengths, shuffle, chords, ties, hold, MPE
// expression, requests made on other threads, restores and the factory.

#include "tests/engine/script_processors/hardcoded/HardcodedRig.h"

#include "engine/modules/synths/SineSynth.h"
#include "engine/script_processors/hardcoded/Arpeggiator.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "tests/PeakFrequency.h"

namespace orva
{
namespace
{

using test::off;
using test::on;

/** A note as the synth played it: note-on sample and length to its note-off (-1: none). */
struct Played
{
    int note, channel, velocity;
    juce::int64 start, length;
};

struct Arp : public test::HardcodedRig
{
    Arp()
    {
        arp = dynamic_cast<Arpeggiator*> (add ("Arpeggiator", "Arp"));
        render (2); // takes the reset that the MPE registration asked for
        synth->handled.clear();
    }

    void set (const char* name, double v) { setControl (arp, name, v); }

    /** Every input event at sample 10 of a block of its own, then `blocks` more blocks. */
    void press (std::initializer_list<juce::MidiMessage> messages, int blocks = 0)
    {
        for (const auto& m : messages)
            render (1, [&m] (juce::int64, juce::MidiBuffer& b) { b.addEvent (m, 10); });

        render (blocks);
    }

    /** All the keys' events in the same block. */
    void chord (std::initializer_list<juce::MidiMessage> messages, int blocks = 0)
    {
        render (1, [&messages] (juce::int64, juce::MidiBuffer& b)
        {
            for (const auto& m : messages)
                b.addEvent (m, 10);
        });

        render (blocks);
    }

    /** Renders about the given seconds. */
    void play (double seconds) { render ((int) std::ceil (seconds * sampleRate / blockSize)); }

    /** The artificial notes the synth handled, in order, with their lengths. */
    std::vector<Played> played() const
    {
        std::vector<Played> result;

        for (size_t i = 0; i < synth->handled.size(); ++i)
        {
            const auto& e = synth->handled[i];

            if (e.type != OrvaEvent::Type::NoteOn || ! e.artificial)
                continue;

            juce::int64 length = -1;

            for (size_t j = i + 1; j < synth->handled.size(); ++j)
            {
                const auto& o = synth->handled[j];

                if (o.type == OrvaEvent::Type::NoteOff && o.eventId == e.eventId)
                {
                    length = o.sample - e.sample;
                    break;
                }
            }

            result.push_back ({ e.number, e.channel, e.value, e.sample, length });
        }

        return result;
    }

    static std::vector<int> notesOf (const std::vector<Played>& p, size_t count)
    {
        std::vector<int> n;

        for (size_t i = 0; i < p.size() && i < count; ++i)
            n.push_back (p[i].note);

        return n;
    }

    static std::vector<juce::int64> gapsOf (const std::vector<Played>& p)
    {
        std::vector<juce::int64> g;

        for (size_t i = 1; i < p.size(); ++i)
            g.push_back (p[i].start - p[i - 1].start);

        return g;
    }

    Arpeggiator* arp = nullptr;
};

constexpr juce::int64 sixteenth = 5512; // 0.125 s at 44.1 kHz
constexpr double noteLength = 4134.0;    // 75 % of it

/** The synth puts every event of a block on its 8-sample raster. */
constexpr double raster = 8.0;

//==============================================================================
TEST_F (Arp, UpOverAnOctaveStepsEverySixteenthWithItsLengthAndEndsOnRelease)
{
    ASSERT_NE (arp, nullptr);
    set ("OctaveRange", 1);

    chord ({ on (1, 60), on (1, 64), on (1, 67) });
    play (0.125 * 6.5);

    const auto notes = played();
    ASSERT_GE (notes.size(), 7u);
    EXPECT_EQ (notesOf (notes, 7), (std::vector<int> { 60, 64, 67, 72, 76, 79, 60 }));

    for (auto gap : gapsOf (notes))
        EXPECT_NEAR ((double) gap, (double) sixteenth, raster);

    for (size_t i = 0; i + 1 < notes.size(); ++i)
    {
        EXPECT_NEAR ((double) notes[i].length, noteLength, raster) << "note " << i;
        EXPECT_EQ (notes[i].velocity, 127);
        EXPECT_EQ (notes[i].channel, 1);
    }

    // The input notes are swallowed.
    for (const auto& e : synth->handled)
        EXPECT_TRUE (e.type != OrvaEvent::Type::NoteOn || e.artificial);

    chord ({ off (1, 60), off (1, 64), off (1, 67) });
    const auto atRelease = played().size();
    play (1.0);

    const auto after = played();
    EXPECT_EQ (after.size(), atRelease) << "no note-on after the release";
    EXPECT_FALSE (arp->isPlaying());

    for (const auto& p : after)
        EXPECT_GE (p.length, 0) << "every note-on has its note-off: " << p.note;
}

TEST_F (Arp, DirectionsAndOctaveRangesGiveTheirOrders)
{
    struct Case
    {
        const char* label;
        int direction, octaves;
        std::vector<int> keys, expected;
        bool sortKeys = false;
    };

    const Case cases[] = {
        // The first key plays at once, alone; the others join from the second step.
        { "down", 2, 0, { 60, 64, 67 }, { 60, 67, 64, 60, 67, 64, 60 } },
        { "up-down", 3, 0, { 60, 64, 67 }, { 60, 64, 67, 64, 60, 64, 67 } },
        { "down-up", 4, 0, { 60, 64, 67 }, { 60, 67, 64, 60, 64, 67, 64 } },
        { "octave below", 1, -1, { 60, 64, 67 }, { 60, 64, 67, 48, 52, 55, 60 } },
        { "an octave's repeat is dropped", 1, 1, { 60, 72 }, { 60, 72, 84, 60 } },
        { "order of pressing, not of pitch", 1, 0, { 67, 60, 64 }, { 67, 60, 64, 67 } },
        { "sorted keys find the last key again", 1, 0, { 67, 60, 64 }, { 67, 64, 67, 60, 64, 67 }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        set ("SequenceComboBox", c.direction);
        set ("OctaveRange", c.octaves);
        set ("SortKeysButton", c.sortKeys ? 1 : 0);
        set ("ResetButton", 1);
        render (1);
        synth->handled.clear();

        for (int k : c.keys)
            render (1, [k] (juce::int64, juce::MidiBuffer& b) { b.addEvent (on (1, k), 10); });

        play (0.125 * ((double) c.expected.size() + 0.5));
        EXPECT_EQ (notesOf (played(), c.expected.size()), c.expected);

        for (int k : c.keys)
            render (1, [k] (juce::int64, juce::MidiBuffer& b) { b.addEvent (off (1, k), 10); });

        render (2);
    }
}

TEST_F (Arp, NotesShiftedPastTheKeyboardAreRefusedAndTheStepsGoOn)
{
    // 120 an octave up is 132: no note; the step after plays 120 again.
    set ("OctaveRange", 1);
    press ({ on (1, 120) });
    play (0.125 * 4.5);

    auto notes = played();
    ASSERT_EQ (notes.size(), 3u);

    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ (notes[i].note, 120);
        EXPECT_NEAR ((double) (notes[i].start - notes[0].start), (double) (2 * sixteenth) * (double) i, raster);
    }

    press ({ off (1, 120) }, 1);

    // Two octaves down from 10 with the semitone pack: below 0, nothing plays.
    set ("OctaveRange", 0);
    arp->getSliderPackData (0)->setValue (1, -24.0f, juce::dontSendNotification);
    set ("ResetButton", 1);
    render (1);
    synth->handled.clear();
    press ({ on (1, 10) });
    play (0.125 * 3.5);

    notes = played();
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_NEAR ((double) (notes[1].start - notes[0].start), (double) (2 * sixteenth), raster) << "step 2 is refused";
}

TEST_F (Arp, ShuffleAlternatesLongAndShortStepsLongFirst)
{
    set ("Shuffle", 1.0);
    press ({ on (1, 60), on (1, 64) });
    play (0.125 * 6.5);

    const auto gaps = gapsOf (played());
    ASSERT_GE (gaps.size(), 5u);

    // The second key joins 512 samples after the first step.
    for (size_t i = 1; i < gaps.size(); ++i)
        EXPECT_NEAR ((double) gaps[i], i % 2 == 0 ? 0.1875 * sampleRate : 0.0625 * sampleRate, 8.0) << i;

    EXPECT_NEAR ((double) gaps[0], 0.1875 * sampleRate, 8.0);
}

TEST_F (Arp, StrideAndStepResetWalkThePacks)
{
    struct Case
    {
        const char* label;
        int stride, stepReset;
        std::vector<int> velocities;
    };

    const Case cases[] = {
        { "stride 1", 1, 0, { 10, 20, 30, 40, 10 } },
        { "stride 2", 2, 0, { 10, 30, 10, 30, 10 } },
        { "stride -1", -1, 0, { 10, 40, 30, 20, 10 } },
        { "back to the first step after 2", 1, 2, { 10, 20, 10, 20, 10 } },
        { "stride 0 stays", 0, 0, { 10, 10, 10, 10, 10 } },
    };

    for (int i = 0; i < 4; ++i)
        arp->getSliderPackData (1)->setValue (i, 10.0f * (float) (i + 1), juce::dontSendNotification);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        set ("StepSkipSlider", c.stride);
        set ("StepReset", c.stepReset);
        set ("ResetButton", 1);
        render (1);
        synth->handled.clear();

        press ({ on (1, 60) });
        play (0.125 * ((double) c.velocities.size() - 0.5));

        std::vector<int> v;

        for (const auto& p : played())
            v.push_back (p.velocity);

        EXPECT_EQ (v, c.velocities);
        press ({ off (1, 60) }, 1);
    }
}

TEST_F (Arp, StepsNeverComeFasterThanFortyMilliseconds)
{
    controller.setBpm (600.0);
    set ("SpeedKnob", 18); // "1/64T": 4 ms at 600 bpm
    press ({ on (1, 60), on (1, 64) });
    play (0.5);
    controller.setBpm (120.0);

    const auto gaps = gapsOf (played());
    ASSERT_GE (gaps.size(), 8u);

    for (size_t i = 1; i < gaps.size(); ++i)
        EXPECT_NEAR ((double) gaps[i], 0.04 * sampleRate, raster) << i;
}

/** Where the synth plays an event sent for sample p of a render in blocks of
    the given size: on its 8-sample raster within the block (remainders 5 to
    7 up, 1 to 4 down; not past the block's end). */
juce::int64 onRaster (juce::int64 p, int block)
{
    const auto start = p - p % block;
    const auto t = p - start, remainder = t % 8;
    auto aligned = t - remainder + (remainder > 4 ? 8 : 0);

    if (aligned >= block)
        aligned -= 8;

    return start + juce::jmax ((juce::int64) 0, aligned);
}

// A key held for five minutes of sixteenths: every step lands within a
// sample of the time the tempo gives it, counted from the first step (a
// restart from the timer's 8-sample raster ran 64 ms ahead after a minute).
// The synth plays the notes on its raster, so a step's error is the nearest
// sample to its ideal time that the raster turns into the sample heard.
TEST_F (Arp, SixteenthsStayWithinASampleOfTheirTimesForFiveMinutes)
{
    double worst = 0.0;

    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const double bpm : { 100.0, 128.0, 140.0 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (bpm) + " bpm");
            controller.prepareToPlay (rate, blockSize);
            controller.setHostBpm (bpm);
            render (2);
            synth->handled.clear();

            press ({ on (1, 60) });
            render ((int) std::ceil (300.0 * rate / blockSize));

            // The grid starts where the key is heard: the root container
            // put it on the raster before the arpeggiator saw it.
            const auto heard = played();
            ASSERT_FALSE (heard.empty());
            const auto first = heard.front().start;
            const double step = 60.0 / bpm / 4.0 * rate;
            const auto expectedSteps = (size_t) std::floor ((double) (renderedSamples - first) / step);
            ASSERT_GE (heard.size(), expectedSteps);

            double worstHere = 0.0;

            for (size_t k = 0; k < expectedSteps; ++k)
            {
                const double ideal = (double) first + (double) k * step;
                double error = 1.0e9;

                for (auto p = (juce::int64) std::floor (ideal) - 8; p <= (juce::int64) std::ceil (ideal) + 8; ++p)
                    if (onRaster (p, blockSize) == heard[k].start)
                        error = juce::jmin (error, std::abs ((double) p - ideal));

                worstHere = juce::jmax (worstHere, error);
            }

            EXPECT_LE (worstHere, 1.0) << "the worst step, in samples";
            worst = juce::jmax (worst, worstHere);
            press ({ off (1, 60) }, 2);
        }
    }

    RecordProperty ("worstStepErrorSamples", juce::String (worst, 3).toStdString());
    controller.setHostBpm (0.0);
    controller.prepareToPlay (sampleRate, blockSize);
}

// Keys that sound from before the arpeggiator woke up were never collected:
// their note-offs pass, on channel 1 and 16, and nothing is left sounding.
TEST_F (Arp, KeysPressedWhileBypassedEndWhenReleasedAfterItWakes)
{
    set ("BypassButton", 1);
    render (1);
    chord ({ on (1, 60), on (16, 64) }, 1);
    set ("BypassButton", 0);
    render (2);
    synth->handled.clear();

    chord ({ off (1, 60), off (16, 64) }, 2);
    EXPECT_EQ (describe (synth->handled), "-60@1 -64@16");
    EXPECT_FALSE (arp->isPlaying());
    EXPECT_EQ (arp->getNumHeldKeys(), 0);
}

TEST_F (Arp, RandomNeverRepeatsTheIndexWithThreeKeys)
{
    set ("SequenceComboBox", 5);
    chord ({ on (1, 60), on (1, 64), on (1, 67) });
    play (0.125 * 40);

    const auto notes = played();
    ASSERT_GE (notes.size(), 30u);

    for (size_t i = 1; i < notes.size(); ++i)
        EXPECT_NE (notes[i].note, notes[i - 1].note) << i;
}

//==============================================================================
TEST_F (Arp, ChordsSoundTogetherAndALateKeyJoinsTheFirstChord)
{
    set ("SequenceComboBox", 6);

    // 60 starts the sequence; 64 comes one block (11.6 ms) later and joins.
    press ({ on (1, 60), on (1, 64) });
    play (0.125 * 3.5);

    const auto notes = played();
    ASSERT_GE (notes.size(), 6u);

    EXPECT_EQ (notes[0].note, 60);
    EXPECT_EQ (notes[1].note, 64) << "joined the first chord";
    EXPECT_EQ (notes[1].start - notes[0].start, blockSize);
    EXPECT_GE (notes[1].length, 0);

    for (size_t step = 1; step < 3; ++step)
    {
        const auto& a = notes[2 * step];
        const auto& b = notes[2 * step + 1];
        EXPECT_EQ (a.note, 60);
        EXPECT_EQ (b.note, 64);
        EXPECT_EQ (a.start, b.start) << "one chord";
        EXPECT_NEAR ((double) a.length, noteLength, raster);
        EXPECT_NEAR ((double) b.length, noteLength, raster);
    }
}

TEST_F (Arp, AKeyAfterTwentyMillisecondsWaitsForTheNextChord)
{
    set ("SequenceComboBox", 6);
    press ({ on (1, 60) }, 1); // 60 then 64 two blocks (23 ms) later
    press ({ on (1, 64) });
    play (0.125 * 1.5);

    const auto notes = played();
    ASSERT_GE (notes.size(), 3u);
    EXPECT_EQ (notes[0].note, 60);
    EXPECT_EQ (notes[1].note, 60);
    EXPECT_EQ (notes[2].note, 64);
    EXPECT_EQ (notes[1].start, notes[2].start);
}

TEST_F (Arp, TiesAndRests)
{
    auto pack = [this] (const char* name) { return arp->getSliderPackData (juce::String (name) == "Velocity" ? 1 : 2); };

    // One key with 100 % everywhere: one note that lasts until the release.
    pack ("Length")->setValue (0, 100.0f, juce::dontSendNotification);
    pack ("Length")->setValue (1, 100.0f, juce::dontSendNotification);
    pack ("Length")->setValue (2, 100.0f, juce::dontSendNotification);
    pack ("Length")->setValue (3, 100.0f, juce::dontSendNotification);

    press ({ on (1, 60) });
    play (0.125 * 6);
    EXPECT_EQ (played().size(), 1u) << "tied: started once";
    EXPECT_EQ (played()[0].length, -1) << "still sounding";

    press ({ off (1, 60) });
    play (0.25);
    ASSERT_EQ (played().size(), 1u);
    EXPECT_GT (played()[0].length, 0) << "ended after the release";

    // A rest after the tied steps ends the note with the step before it.
    set ("ResetButton", 1);
    render (1);
    synth->handled.clear();
    pack ("Length")->setValue (2, 0.0f, juce::dontSendNotification);
    press ({ on (1, 60) });
    play (0.125 * 3.5);

    auto notes = played();
    ASSERT_GE (notes.size(), 2u);
    EXPECT_NEAR ((double) notes[0].length, 0.125 * 2 * sampleRate, 600.0) << "two tied steps";
    EXPECT_NEAR ((double) (notes[1].start - notes[0].start), 0.125 * 3 * sampleRate, 8.0) << "step 3 rests";
    press ({ off (1, 60) }, 1);

    // With two keys a rest plays nothing and a tied step lasts one minimum length longer.
    set ("ResetButton", 1);
    render (1);
    synth->handled.clear();
    pack ("Length")->setValue (0, 100.0f, juce::dontSendNotification);
    pack ("Length")->setValue (1, 75.0f, juce::dontSendNotification);
    pack ("Length")->setValue (2, 0.0f, juce::dontSendNotification);
    pack ("Length")->setValue (3, 75.0f, juce::dontSendNotification);
    chord ({ on (1, 60), on (1, 64) });
    play (0.125 * 4.5);

    notes = played();
    ASSERT_GE (notes.size(), 3u);
    EXPECT_NEAR ((double) notes[0].length, 5512.0 + 551.0, raster) << "tied: one minimum length longer";
    EXPECT_NEAR ((double) notes[1].length, noteLength, raster);
    EXPECT_NEAR ((double) (notes[2].start - notes[1].start), 0.125 * 2 * sampleRate, 8.0) << "step 3 rests";
}

TEST_F (Arp, NumStepSliderIsHeldBetweenOneAndAHundredAndTwentyEight)
{
    for (auto [value, expected] : { std::pair (0.0, 1), std::pair (200.0, 128), std::pair (7.0, 7) })
    {
        set ("NumStepSlider", value);

        for (int pack = 0; pack < 3; ++pack)
            EXPECT_EQ (arp->getSliderPackData (pack)->getNumSliders(), expected) << value;

        EXPECT_EQ ((int) arp->getContent().getComponentWithName ("CurrentValue")->getScriptObjectProperty ("max"), expected);
    }
}

TEST_F (Arp, HoldKeepsReleasedKeysUntilSwitchedOff)
{
    set ("Hold", 1);
    chord ({ on (1, 60), on (1, 64) });
    press ({ off (1, 64) });
    play (0.125 * 4);
    EXPECT_EQ (notesOf (played(), 4), (std::vector<int> { 60, 64, 60, 64 })) << "64 is held";

    // Off while 60 is still down: only 64 goes.
    set ("Hold", 0);
    render (1);
    synth->handled.clear();
    play (0.125 * 3);
    EXPECT_EQ (notesOf (played(), 3), (std::vector<int> { 60, 60, 60 }));

    // All released with Hold on: it goes on until Hold is switched off.
    set ("Hold", 1);
    press ({ off (1, 60) });
    synth->handled.clear();
    play (0.125 * 2);
    EXPECT_GE (played().size(), 1u);
    EXPECT_TRUE (arp->isPlaying());

    set ("Hold", 0);
    render (1);
    synth->handled.clear();
    play (0.5);
    EXPECT_TRUE (played().empty());
    EXPECT_FALSE (arp->isPlaying());
}

TEST_F (Arp, MpeCarriesEachChannelsExpressionAfterItsNotes)
{
    setMpe (true);
    render (2);
    synth->handled.clear();

    press ({ juce::MidiMessage::noteOn (5, 60, (juce::uint8) 100) });
    press ({ juce::MidiMessage::controllerEvent (5, 74, 90), juce::MidiMessage::pitchWheel (5, 10000),
             juce::MidiMessage::channelPressureChange (5, 33) });
    play (0.125 * 2);

    std::vector<const test::HandledEvent*> after;
    int noteOns = 0;

    for (size_t i = 0; i < synth->handled.size(); ++i)
    {
        const auto& e = synth->handled[i];

        if (e.type != OrvaEvent::Type::NoteOn || ! e.artificial)
            continue;

        ++noteOns;
        EXPECT_EQ (e.channel, 5);
        ASSERT_LT (i + 3, synth->handled.size());

        const auto& slide = synth->handled[i + 1];
        const auto& bend = synth->handled[i + 2];
        const auto& pressure = synth->handled[i + 3];
        EXPECT_EQ (slide.type, OrvaEvent::Type::Controller);
        EXPECT_EQ (slide.number, 74);
        EXPECT_EQ (bend.type, OrvaEvent::Type::PitchBend);
        EXPECT_EQ (pressure.type, OrvaEvent::Type::Aftertouch);

        for (auto* x : { &slide, &bend, &pressure })
        {
            EXPECT_EQ (x->channel, 5);
            EXPECT_EQ (x->sample, e.sample);
        }

        if (noteOns == 1)
        {
            EXPECT_EQ (slide.value, 64) << "reset by the note-on";
            EXPECT_EQ (bend.value * 128 + bend.number, 8192);
            EXPECT_EQ (pressure.number, 0);
        }
        else
        {
            EXPECT_EQ (slide.value, 90);
            EXPECT_EQ (bend.value * 128 + bend.number, 10000);
            EXPECT_EQ (pressure.number, 33);
        }
    }

    EXPECT_GE (noteOns, 2);
    setMpe (false);
}

//==============================================================================
TEST_F (Arp, ChannelSettings)
{
    // Channel 2 only: channel 1 passes and is not collected.
    set ("ChannelSelector", 3);
    render (1); // the all-notes-off the change asked for
    synth->handled.clear();
    press ({ on (1, 60) }, 2);
    EXPECT_EQ (describe (synth->handled), "+60/100@1");
    EXPECT_FALSE (arp->isPlaying());

    // Output on channel 3 from channel 3 keeps swallowing; from all channels it passes the input.
    set ("OutputChannelSelector", 4);
    set ("ChannelSelector", 4);
    EXPECT_TRUE (arp->isIgnoringInput());
    set ("ChannelSelector", 1);
    EXPECT_FALSE (arp->isIgnoringInput());

    render (2);
    synth->handled.clear();
    press ({ on (1, 62) }, 1);
    const auto notes = played();
    ASSERT_GE (notes.size(), 1u);
    EXPECT_EQ (notes[0].channel, 3);
    EXPECT_TRUE (describe (synth->handled).startsWith ("+62/100@1")) << describe (synth->handled);

    // Inactive start channel: member channels 2 to 16.
    set ("MPEEndChannel", 8);
    set ("MPEStartChannel", 1);
    EXPECT_EQ (arp->getMpeStartChannel(), 2);
    EXPECT_EQ (arp->getMpeEndChannel(), 16);
}

TEST_F (Arp, ResetRequestsAreTakenByTheAudioThread)
{
    chord ({ on (1, 60), on (1, 64) }, 1);
    ASSERT_TRUE (arp->isPlaying());

    // Asked for on this thread: nothing changes until the next block.
    set ("ResetButton", 1);
    EXPECT_EQ (arp->getNumHeldKeys(), 2);
    EXPECT_TRUE (arp->isPlaying());

    render (1);
    EXPECT_EQ (arp->getNumHeldKeys(), 0);
    EXPECT_FALSE (arp->isPlaying()) << "stopped although the keys are down";

    synth->handled.clear();
    play (0.5);
    EXPECT_TRUE (played().empty());

    for (const auto& p : played())
        EXPECT_GE (p.length, 0);

    // A new key starts it again.
    press ({ on (1, 67) }, 1);
    EXPECT_TRUE (arp->isPlaying());
}

TEST_F (Arp, ChangesFromAnotherThreadWhileItPlays)
{
    chord ({ on (1, 60), on (1, 64), on (1, 67) });

    std::atomic<bool> done { false };
    std::thread changer ([&]
    {
        for (int i = 0; ! done.load(); ++i)
        {
            switch (i % 4)
            {
                case 0: setControl (arp, "ResetButton", 1); break;
                case 1: setControl (arp, "ChannelSelector", 1 + i % 3); break;
                case 2: setControl (arp, "OutputChannelSelector", 1 + i % 5); break;
                default: controller.getMacroManager().getMidiControlAutomationHandler()->getMpeData().setMpeMode (i % 8 == 3); break;
            }

            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    // Keys come and go on the audio thread meanwhile.
    for (int b = 0; b < 400; ++b)
        render (1, [b] (juce::int64, juce::MidiBuffer& m)
        {
            m.addEvent (b % 2 == 0 ? on (1 + b % 3, 60 + b % 12) : off (1 + (b - 1) % 3, 60 + (b - 1) % 12), 10);
        });

    done = true;
    changer.join();

    controller.getMacroManager().getMidiControlAutomationHandler()->getMpeData().setMpeMode (false);
    set ("ChannelSelector", 1);
    set ("ResetButton", 1);
    render (4);
    EXPECT_EQ (arp->getNumHeldKeys(), 0);
    EXPECT_FALSE (arp->isPlaying());

    // Still a working arpeggiator.
    synth->handled.clear();
    chord ({ on (1, 60), on (1, 64) });
    play (0.125 * 2.5);
    EXPECT_EQ (notesOf (played(), 3), (std::vector<int> { 60, 64, 60 }));
}

//==============================================================================
TEST_F (Arp, RestoreRerunsInitAndReplaysItsValues)
{
    set ("OctaveRange", 1);
    set ("SequenceComboBox", 2);
    set ("NumStepSlider", 3);
    arp->getSliderPackData (1)->setValue (1, 90.0f, juce::dontSendNotification);
    arp->getSliderPackData (0)->setValue (2, 5.0f, juce::dontSendNotification);

    // The same state as a restore leaves: reset with these settings.
    auto probe = [this] (HardcodedScriptProcessor* p)
    {
        setControl (p, "ResetButton", 1);
        render (2);
        synth->handled.clear();
        chord ({ on (1, 60), on (1, 64) });
        play (0.125 * 5.5);
        chord ({ off (1, 60), off (1, 64) }, 2);

        juce::StringArray s;

        for (const auto& p : played())
            s.add (juce::String (p.note) + "/" + juce::String (p.velocity) + "/" + juce::String (p.length));

        return s.joinIntoString (" ");
    };

    const auto expected = probe (arp);
    const auto state = arp->exportAsValueTree();
    synth->getMidiProcessorChain()->getHandler()->remove (arp);

    auto* restored = dynamic_cast<Arpeggiator*> (add ("Arpeggiator", "Restored"));
    ASSERT_NE (restored, nullptr);
    restored->restoreFromValueTree (state);

    EXPECT_EQ (restored->getContent().getNumComponents(), 28) << "onInit found its components again";
    EXPECT_EQ (restored->getDirectionMode(), 2);
    EXPECT_EQ (restored->getSliderPackData (1)->getNumSliders(), 3);
    EXPECT_EQ (restored->getSliderPackData (1)->getValue (1), 90.0f);
    EXPECT_EQ (probe (restored), expected);
    EXPECT_TRUE (expected.contains ("/90/")) << expected;
}

TEST_F (Arp, FactoryIndexTenMakesTheArpeggiatorElevenNothing)
{
    auto* factory = synth->getMidiProcessorChain()->getFactoryType();

    std::unique_ptr<Processor> made (factory->createProcessor (10, "Made"));
    auto* a = dynamic_cast<Arpeggiator*> (made.get());
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->getOwnerSynth(), synth);
    EXPECT_EQ (a->getType().toString(), "Arpeggiator");
    EXPECT_EQ (a->getDescription(), "A arpeggiator module");
    EXPECT_EQ (a->getContent().getComponentIndex ("Hold"), a->getContent().getNumComponents() - 8);

    // The slider packs' background panel follows the tie button.
    auto& content = a->getContent();
    const int background = content.getComponentIndex ("packBg");
    EXPECT_EQ (background, content.getComponentIndex ("EnableTie") + 1);
    auto* panel = dynamic_cast<ScriptingApi::ScriptPanel*> (content.getComponent (background));
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getPosition(), juce::Rectangle<int> (150, 5, 532, 422));

    std::unique_ptr<Processor> none (factory->createProcessor (11, "None"));
    EXPECT_EQ (none, nullptr);
}

//==============================================================================
/** The arpeggiator as heard: a sine generator with the arpeggiator from its
    MIDI factory, rendered through the engine's render entry. */
struct ArpSounding : public ::testing::Test
{
    static constexpr double rate = 44100.0;
    static constexpr int blockSize = 512;

    ArpSounding()
    {
        tc.prepareToPlay (rate, blockSize);
        sine = new SineSynth (&tc, "sine", 16);
        tc.getMainSynthChain()->getHandler()->add (sine, nullptr);
        sine->ensureDefaultEnvelope();
        arp = test::HardcodedRig::addTo (sine, "Arpeggiator", "Arp");
        tc.prepareToPlay (rate, blockSize);
    }

    void renderBlocks (int numBlocks, std::initializer_list<juce::MidiMessage> first = {})
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            juce::MidiBuffer midi;

            if (b == 0)
                for (const auto& m : first)
                    midi.addEvent (m, 0);

            out.setSize (2, blockSize, false, false, true);
            out.clear();
            tc.processBlock (out, midi);
            samples.insert (samples.end(), out.getReadPointer (0), out.getReadPointer (0) + blockSize);
        }
    }

    test::SynthController tc;
    SineSynth* sine = nullptr;
    HardcodedScriptProcessor* arp = nullptr;
    juce::AudioSampleBuffer out;
    std::vector<float> samples;
};

TEST_F (ArpSounding, EachStepSoundsItsPitch)
{
    ASSERT_NE (arp, nullptr);
    test::HardcodedRig::setControl (arp, "OctaveRange", 1);
    renderBlocks (2);
    samples.clear();

    renderBlocks (1, { on (1, 60), on (1, 64), on (1, 67) });
    renderBlocks ((int) (0.125 * 7 * rate / blockSize));

    const int expected[] = { 60, 64, 67, 72, 76, 79, 60 };

    for (int step = 0; step < 7; ++step)
    {
        // The middle of the step's note: past the attack and the release before.
        const auto start = (size_t) (step * 5512 + 1500);
        const size_t length = 2500;
        ASSERT_LE (start + length, samples.size());

        float peak = 0.0f;

        for (size_t i = start; i < start + length; ++i)
            peak = std::max (peak, std::abs (samples[i]));

        EXPECT_GT (peak, 0.1f) << "step " << step << " sounds";

        const double hz = 440.0 * std::pow (2.0, (expected[step] - 69) / 12.0);
        const double heard = test::peakFrequency (samples.data() + start, length, rate, hz);
        EXPECT_NEAR (1200.0 * std::log2 (heard / hz), 0.0, 5.0) << "step " << step << " (note " << expected[step] << ")";
    }

    // The rest of every step is silent once the note has faded.
    float tail = 0.0f;

    for (size_t i = 5512 - 200; i < 5512; ++i)
        tail = std::max (tail, std::abs (samples[i]));

    EXPECT_LT (tail, 0.05f) << "the first note ended before the second step";
}

} // namespace
} // namespace orva
