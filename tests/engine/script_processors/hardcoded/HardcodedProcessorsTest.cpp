// The built-in MIDI processors played headless in a real engine: what each
// lets through, changes and plays; the release trigger's table index; the
// controller-to-note generator's round-robin steps; restores; the factory.

#include "tests/engine/script_processors/hardcoded/HardcodedRig.h"

#include "engine/modules/synths/SineSynth.h"
#include "engine/sampler/ModulatorSampler.h"
#include "tests/MessageLoop.h"
#include "tests/PeakFrequency.h"

namespace orva
{
namespace
{

using test::cc;
using test::off;
using test::on;
using test::Step;

struct Hardcoded : public test::HardcodedRig
{
};

/** A straight curve from (0, start) to (1, end). */
juce::Array<Table::GraphPoint> line (float start, float end)
{
    juce::Array<Table::GraphPoint> points;
    points.add ({ 0.0f, start, 0.5f });
    points.add ({ 1.0f, end, 0.5f });
    return points;
}

//==============================================================================
struct EventCase
{
    const char* label;
    const char* type;
    // Steps are MIDI messages or control settings in playing order. A name starting with "!" is no
    // control but an action on the engine, such as "!mpe" or "!allNotesOff".
    std::vector<Step> steps;
    // The events that reached the synth, in order: "+60/100@1" is a note-on of key 60 with
    // velocity 100 on channel 1, "-60@1" its note-off and "cc7=5@1" controller 7 with value 5.
    const char* expected;
};

TEST_F (Hardcoded, EventTable)
{
    // Many cases move a control between a note-on and its note-off, because a note must end the
    // way it began. With the setter moved to 16 while key 60 sounds on channel 1, the note-off
    // still leaves on 1, and only the next note goes to 16. In the legato case, releasing 62 gives
    // "-62@1 +60/80@1": key 60 returns with the velocity of the key just released.
    const EventCase cases[] = {
        { "filter on 3 passes channel 3 only", "ChannelFilter",
          { { "channelNumber", 3 }, on (1, 60), on (3, 61), off (3, 61), cc (1, 7, 5), cc (3, 7, 6) },
          "+61/100@3 -61@3 cc7=6@3" },
        { "filter in MPE mode: channel 1 only after a knob moved", "ChannelFilter",
          { { "!mpe", 1 }, on (1, 60), on (2, 61), { "mpeStart", 4 }, on (1, 62), on (2, 63), on (3, 64), on (4, 65), on (16, 66) },
          "+61/100@2 +62/100@1 +65/100@4 +66/100@16" },
        { "filter in MPE mode with start above end passes channel 1 only", "ChannelFilter",
          { { "!mpe", 1 }, { "mpeStart", 10 }, { "mpeEnd", 5 }, on (1, 60), on (5, 61), on (10, 62), on (16, 63) },
          "+60/100@1" },
        { "setter at 16 moves notes and controllers", "ChannelSetter",
          { { "channelNumber", 16 }, cc (1, 7, 5), on (3, 60), off (3, 60) },
          "cc7=5@16 +60/100@16 -60@16" },
        { "setter moved while notes sound ends each on the channel it gave it", "ChannelSetter",
          { on (1, 60), on (16, 61), { "channelNumber", 16 }, off (1, 60), off (16, 61), on (1, 62), off (1, 62) },
          "+60/100@1 +61/100@1 -60@1 -61@1 +62/100@16 -62@16" },
        { "setter moved while the pedal is down lifts it where it went down", "ChannelSetter",
          { cc (1, 64, 127), cc (1, 66, 100), { "channelNumber", 16 }, cc (1, 64, 0), cc (1, 66, 0), cc (1, 64, 127), cc (1, 7, 5) },
          "cc64=127@1 cc66=100@1 cc64=0@1 cc66=0@1 cc64=127@16 cc7=5@16" },
        { "filter moved while the pedal is down still lets it up", "ChannelFilter",
          { cc (1, 64, 127), { "channelNumber", 16 }, cc (1, 64, 0), cc (1, 64, 127), cc (1, 64, 0) },
          "cc64=127@1 cc64=0@1" },
        { "filter moved while notes sound still passes their note-offs", "ChannelFilter",
          { on (1, 60), { "channelNumber", 16 }, on (1, 60), off (1, 60), on (1, 61), off (1, 61), on (16, 62), { "channelNumber", 1 }, off (16, 62) },
          "+60/100@1 -60@1 +62/100@16 -62@16" },
        { "filter moved in MPE mode still passes the note-offs of its notes", "ChannelFilter",
          { { "!mpe", 1 }, on (5, 60), { "mpeEnd", 4 }, off (5, 60), on (5, 61), off (5, 61) },
          "+60/100@5 -60@5" },
        { "legato forgets its keys at all-notes-off and retriggers none", "LegatoWithRetrigger",
          { on (1, 60, 100), on (1, 62, 80), { "!allNotesOff", 0 }, off (1, 62), off (1, 60), on (1, 64, 90), off (1, 64) },
          "+60/100@1 +62/80@1 -60@1 +64/90@1 -64@1" },
        { "muter: only ignoring keeps a held key's note-off back", "MidiMuter",
          { on (1, 60), { "ignoreButton", 1 }, off (1, 60), on (1, 61), off (1, 61), cc (1, 1, 9) },
          "+60/100@1 cc1=9@1" },
        { "muter fixing stuck notes lets held keys' note-offs through", "MidiMuter",
          { on (1, 60), { "ignoreButton", 1 }, { "fixStuckNotes", 1 }, off (1, 60), on (1, 61), off (1, 61), off (1, 62), cc (1, 1, 9) },
          "+60/100@1 -60@1 -61@1 cc1=9@1" },
        { "swapper 1 and 11 leaves 7 alone", "CCSwapper",
          { { "FirstCC", 1 }, { "SecondCC", 11 }, cc (1, 1, 10), cc (1, 11, 20), cc (1, 7, 30), on (1, 1) },
          "cc11=10@1 cc1=20@1 cc7=30@1 +1/100@1" },
        { "swapper with both knobs on one number keeps it", "CCSwapper",
          { { "FirstCC", 5 }, { "SecondCC", 5 }, cc (1, 5, 10) },
          "cc5=10@1" },
        { "legato: releasing B sounds A again with B's velocity", "LegatoWithRetrigger",
          { on (1, 60, 100), on (1, 62, 80), off (1, 62), off (1, 60) },
          "+60/100@1 +62/80@1 -60@1 -62@1 +60/80@1 -60@1" },
        { "legato remembers one previous key only", "LegatoWithRetrigger",
          { on (1, 60, 90), on (1, 62, 90), on (1, 64, 70), off (1, 64), off (1, 62), off (1, 60) },
          "+60/90@1 +62/90@1 -60@1 +64/70@1 -62@1 -64@1 +62/70@1 -62@1 -60@1" },
        { "release trigger plays the note-on at the release", "ReleaseTrigger",
          { on (1, 60, 100), cc (1, 1, 3), off (1, 60) },
          "cc1=3@1 +60/100@1" },
        { "controller to note plays the held key at the controller's value", "CC2Note",
          { { "ccSelector", 64 }, cc (1, 64, 90), on (1, 60), cc (1, 64, 90), cc (1, 64, 0), cc (1, 1, 50), off (1, 60), cc (1, 64, 70) },
          "cc64=90@1 cc64=90@1 +60/90@1 cc64=0@1 cc1=50@1 cc64=70@1" },
    };

    // Each case gets a newly added processor, so remembered keys, pedals and channels do not leak
    // into the next one.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto* p = add (c.type);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (run (p, c.steps), c.expected);

        // MPE is a setting of the engine and outlives the processor, so it is reset here or the
        // next filter case would start in the wrong mode.
        setMpe (false);
        render (4); // what a case left sounding ends by its voices
        synth->getMidiProcessorChain()->getHandler()->remove (p);
    }
}

/** Records its onInit and onControl calls; throws a script error from
    onNoteOn after ignoring the note. */
class RecordingProcessor : public HardcodedScriptProcessor
{
public:
    RecordingProcessor (MainController* mc, ModulatorSynth* owner) : HardcodedScriptProcessor (mc, "Recorder", owner)
    {
        // A virtual call from the base constructor would not reach this override, so the class
        // calls it itself. `calls` already exists at this point because members are built before
        // the constructor body runs.
        onInit();
    }

    juce::Identifier getType() const override { return "Recorder"; }
    juce::String getName() const override { return "Recorder"; }
    juce::String getDescription() const override { return {}; }

    juce::StringArray calls;

protected:
    // Runs again on a restore. Adding a slider under a name that exists finds the old one, so the
    // number of components stays at two.
    void onInit() override
    {
        getContent().addComponent<ScriptingApi::ScriptSlider> ("First", 0, 0);
        getContent().addComponent<ScriptingApi::ScriptSlider> ("Second", 0, 0);
        calls.add ("init");
    }

    // Writes entries such as "First=0.5", so one string comparison checks the order as well as the
    // values.
    void onControl (ScriptingApi::Content::ScriptComponent* c, juce::var value) override
    {
        calls.add (c->getName().toString() + "=" + value.toString());
    }

    // The note is ignored before the error is thrown. Both note-ons of the test are therefore
    // missing from its output, while the controller between them, which has no throwing callback,
    // passes.
    void onNoteOn() override
    {
        message->ignoreEvent (true);
        throw juce::String ("stop here");
    }
};

TEST_F (Hardcoded, RestoreRunsInitThenEveryControlInContentOrder)
{
    auto* p = new RecordingProcessor (&controller, synth);
    p->setOwnerSynth (synth);
    synth->getMidiProcessorChain()->getHandler()->add (p, nullptr);

    // Set in the reverse of the content order on purpose: the replay is expected to start with
    // "First", which rules out the order of setting.
    setControl (p, "Second", 0.25);
    setControl (p, "First", 0.5);
    const auto state = p->exportAsValueTree();

    // Moves the value away from the exported one, so the restore has something to bring back. The
    // record is then cleared to leave only the calls made by the restore.
    setControl (p, "First", 0.75);
    p->calls.clearQuick();
    p->restoreFromValueTree (state);
    EXPECT_EQ (p->calls.joinIntoString (" "), "init First=0.5 Second=0.25");
    EXPECT_EQ (p->getContent().getNumComponents(), 2) << "found again by name";

    // A script error ends the callback; what it set stays, and the next events run.
    EXPECT_EQ (run (p, { on (1, 60), cc (1, 3, 4), on (1, 61) }), "cc3=4@1");
}

TEST_F (Hardcoded, DispatchKeepsTheKeyboardStateAndTheTimerSlot)
{
    auto* p = add ("CCSwapper");
    ASSERT_NE (p, nullptr);
    auto& keys = p->getSynthObject();

    // Two keys go down and one comes up, which leaves a count of 1 with key 61 still pressed.
    run (p, { on (1, 60), on (1, 61), off (1, 60) });
    EXPECT_EQ (keys.getNumPressedKeys(), 1);
    EXPECT_TRUE (keys.isKeyDown (61));

    // A note-off without a pressed key leaves the count at 0.
    run (p, { off (1, 61), off (1, 62) });
    EXPECT_EQ (keys.getNumPressedKeys(), 0);

    // A timer event of another slot passes untouched.
    p->setTimerSlotIndex (2);
    // The processor has slot 2 and this event carries slot 3, so it must come out without being
    // marked as ignored.
    OrvaEvent timer (OrvaEvent::Type::TimerEvent, 0, 0, (uint8_t) (p->getTimerSlotIndex() + 1));
    p->processOrvaEvent (timer);
    EXPECT_FALSE (timer.isIgnored());

    // The event of its own slot is consumed: it is marked as ignored once processed.
    OrvaEvent own (OrvaEvent::Type::TimerEvent, 0, 0, (uint8_t) p->getTimerSlotIndex());
    p->processOrvaEvent (own);
    EXPECT_TRUE (own.isIgnored());
}

TEST_F (Hardcoded, AControlSetOnTheAudioThreadReachesOnControlOnTheMessageThread)
{
    auto* p = add ("MidiMuter");
    ASSERT_NE (p, nullptr);
    const int index = p->getContent().getComponentIndex ("ignoreButton");

    // Host automation: the audio thread only stores the value.
    audio.call ([&] { p->setAttribute (index, 1.0f, juce::dontSendNotification); });
    // The attribute shows the new value at once, whereas the control value polled below follows
    // only when the message loop runs.
    EXPECT_FLOAT_EQ (p->getAttribute (index), 1.0f);

    // Polls while pumping messages, because the moment at which the change is applied is not
    // fixed. The switch holds 0 or 1, so 0.5 separates the two states.
    ASSERT_TRUE (test::pumpUntil ([&] { return p->getControlValue (index) > 0.5f; }));
    EXPECT_EQ (run (p, { on (1, 60), cc (1, 1, 2) }), "cc1=2@1") << "muted once the message thread applied it";
}

TEST_F (Hardcoded, ChannelFilterFollowsTheEngineMpeSetting)
{
    auto* p = dynamic_cast<ChannelFilterScriptProcessor*> (add ("ChannelFilter"));
    ASSERT_NE (p, nullptr);

    // Untouched knobs: channel 1 and no MPE.
    EXPECT_EQ (run (p, { on (1, 60), on (2, 61) }), "+60/100@1");
    render (4);

    setMpe (true);
    // The knobs are the same as before and only the engine setting differs. Channel 1, which
    // passed a moment ago, is now dropped, and channel 2 passes.
    EXPECT_EQ (run (p, { on (1, 62), on (2, 63) }), "+63/100@2");
}

//==============================================================================
struct ReleaseCase
{
    // The time is in seconds and the hold in samples at 44100 per second. Half of the index range
    // 0 to 127 is 63.5, which is expected as 63.
    double time;
    int heldSamples;
    int index;
};

TEST_F (Hardcoded, ReleaseTriggerTakesTheTableIndexOfTheHeldTime)
{
    auto* p = dynamic_cast<ReleaseTriggerScriptProcessor*> (add ("ReleaseTrigger"));
    ASSERT_NE (p, nullptr);

    auto* table = dynamic_cast<ScriptingApi::ScriptTable*> (p->getContent().getComponentWithName ("TimeTable").get());
    ASSERT_NE (table, nullptr);
    // A falling curve, so a longer hold gives a quieter note: index 0 plays near full velocity and
    // index 127 plays nothing. The lookup table is refilled because the entries read below have to
    // follow the new points.
    table->getTable().setGraphPoints (line (1.0f, 0.0f), -1);
    table->getTable().fillLookUpTable();

    // The index follows the held time only with attenuation on.
    setControl (p, "TimeAttenuate", 1);

    const ReleaseCase cases[] = {
        { 2.0, 44100, 63 },      // 1 s of 2 s
        { 2.0, 3 * 44100, 127 }, // past the time
        { 0.0, 44100, 0 },       // no time: the first index, not a division by zero
        { 20.0, 512, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.time);
        setControl (p, "Time", c.time);
        synth->handled.clear();

        // The note starts ten samples into the next block. The block count is rounded down by the
        // division, so two more blocks make up for the remainder and this offset, and the note-off
        // is sure to be rendered.
        const auto start = renderedSamples + 10;
        const auto end = start + c.heldSamples;
        const int blocks = c.heldSamples / blockSize + 2;

        render (blocks, [&] (juce::int64 first, juce::MidiBuffer& m)
        {
            // The range includes the first sample of the block and excludes the one after its
            // last, so each event falls into exactly one block. Its position is then made relative
            // to that block.
            if (start >= first && start < first + blockSize) m.addEvent (on (1, 60, 100), (int) (start - first));
            if (end >= first && end < first + blockSize) m.addEvent (off (1, 60), (int) (end - first));
        });

        EXPECT_EQ (p->getLastTimeIndex(), c.index);
        // The ruler is the index over 128, so index 63 puts it at about 0.492 and the last index
        // stays just below 1.
        EXPECT_NEAR (table->getRulerPosition(), (float) c.index / 128.0f, 1.0e-6f);

        // The played velocity of 100 is scaled by the table entry and cut to a whole number: index
        // 63 lies near the middle of the curve and gives about 50.
        const int velocity = (int) (100.0f * table->getTable().getEntry (c.index));
        const auto notes = synth->ofType (OrvaEvent::Type::NoteOn);

        if (velocity < 1)
        {
            EXPECT_TRUE (notes.empty()) << "a velocity below 1 plays nothing";
            continue;
        }

        // Exactly one note-on is expected, since the key's own note-on is held back and only the
        // one at the release sounds.
        ASSERT_EQ (notes.size(), 1u);
        EXPECT_EQ (notes[0].value, velocity);
        EXPECT_NEAR ((double) notes[0].sample, (double) end, 4.0) << "at the note-off's position (the render raster)";
        EXPECT_TRUE (notes[0].artificial);
    }

    // Values a stored preset may hold for "Time".
    for (double t : { -1.0, std::nan (""), std::numeric_limits<double>::infinity() })
        EXPECT_EQ (ReleaseTriggerScriptProcessor::getTimeIndex (1.0, t), 0);

    // This quotient is too large for a double and becomes infinite; the expected result is still
    // the last index.
    EXPECT_EQ (ReleaseTriggerScriptProcessor::getTimeIndex (1.0e300, 1.0e-300), 127);
}

TEST_F (Hardcoded, ReleaseTriggerShowsTimeAndTableOnlyWithTimeAttenuation)
{
    auto* p = add ("ReleaseTrigger");
    ASSERT_NE (p, nullptr);

    // Reads the property afresh on each call, so the checks follow each change of the switch.
    auto visible = [p] (const char* name)
    {
        auto c = p->getContent().getComponentWithName (name);
        return (bool) c->getScriptObjectProperty ("visible");
    };

    // Switched off explicitly, so the hidden state comes from the control being handled and does
    // not rest on the default.
    setControl (p, "TimeAttenuate", 0);
    EXPECT_FALSE (visible ("Time"));
    EXPECT_FALSE (visible ("TimeTable"));

    setControl (p, "TimeAttenuate", 1);
    EXPECT_TRUE (visible ("Time"));
    EXPECT_TRUE (visible ("TimeTable"));
}

//==============================================================================
/** A sampler with `groups` round-robin groups and the generator in its MIDI chain. */
struct GroupSteps : public test::HardcodedRig
{
    // The order matters: the sampler is added, its voices are awaited, and only then are the
    // groups set and the engine prepared again. The generator comes last and listens to controller
    // 1, which the helper below sends.
    HardcodedScriptProcessor* makeSampler (int groups)
    {
        sampler = new ModulatorSampler (&controller, "Sampler", 8);
        controller.getMainSynthChain()->getHandler()->add (sampler, nullptr);
        // Its voices are made on the loading thread: nothing may touch them meanwhile.
        waitForLoadingThread (sampler);
        sampler->setAttribute (ModulatorSampler::RRGroupAmount, (float) groups, juce::dontSendNotification);
        controller.prepareToPlay (sampleRate, blockSize);

        auto* p = addTo (sampler, "CC2Note", "ToNote");
        setControl (p, "ccSelector", 1);
        return p;
    }

    /** The sampler's group after each of `count` matching controllers. */
    std::vector<int> groupsAfterControllers (int count)
    {
        // Renders one block for each controller and reads the group right after it, so entry i is
        // the group following controller i and no step is missed.
        std::vector<int> groups;

        for (int i = 0; i < count; ++i)
        {
            render (1, [] (juce::int64, juce::MidiBuffer& m) { m.addEvent (cc (1, 1, 64), 10); });
            groups.push_back (sampler->getCurrentRRGroup());
        }

        return groups;
    }

    // Owned by the main synth chain. The pointer is cleared after a removal because the loop in
    // the test builds a new sampler for each group count.
    ModulatorSampler* sampler = nullptr;
};

TEST_F (GroupSteps, EveryControllerEndsWithFewGroupsAndPairsStepWithEight)
{
    for (int groups : { 1, 2, 8 })
    {
        SCOPED_TRACE (groups);
        auto* p = makeSampler (groups);
        ASSERT_NE (p, nullptr);
        EXPECT_FALSE (sampler->isRoundRobinEnabled()) << "its own round robin is off";

        // The generator plays only while a key is held; without one the controllers would leave
        // the groups alone.
        ASSERT_TRUE (holdKey (p));

        // With fewer than three groups only pair 0 exists: the draw must still end.
        const auto seen = groupsAfterControllers (40);
        ASSERT_EQ (seen.size(), 40u);
        // The first controller steps to the second group of pair 0, if there is one: 2 with two or
        // eight groups, 1 with a single group.
        EXPECT_EQ (seen[0], juce::jmin (2, groups) == 2 ? 2 : 1);

        if (groups == 8)
        {
            // The first entry has just finished pair 0, so the first drawn pair must differ from
            // 0.
            int previousPair = 0;

            // Entry 0 belongs to the starting pair, so pairs begin at odd positions. Of 40 entries
            // the last has no partner and is left out, which leaves 19 pairs to check.
            for (size_t i = 1; i + 1 < seen.size(); i += 2)
            {
                // Groups count from 1 and pairs from 0: group 5 belongs to pair 2, whose groups
                // are 5 and 6.
                const int pair = (seen[i] - 1) / 2;
                EXPECT_EQ (seen[i], 2 * pair + 1) << i;
                EXPECT_EQ (seen[i + 1], 2 * pair + 2) << i;
                EXPECT_GE (pair, 0);
                EXPECT_LE (pair, 3);
                EXPECT_NE (pair, previousPair) << "a new pair each time";
                previousPair = pair;
            }
        }

        removeSampler (sampler);
        sampler = nullptr;
    }
}

TEST_F (GroupSteps, PairDrawAlwaysEndsAndNeverRepeats)
{
    // Up to two groups there is nothing else to draw, so a repeat of pair 0 is accepted. Counts of
    // 0 and -1 must end the same way.
    for (int groups : { -1, 0, 1, 2 })
        for (double r : { 0.0, 0.5, 0.999 })
            EXPECT_EQ (CCToNoteProcessor::drawPair (groups, 0, r), 0);

    for (int groups : { 3, 4, 7, 8, 255 })
    {
        // Rounded up, so an odd last group forms a pair of its own: 3 groups give 2 pairs, 7 give
        // 4 and 255 give 128.
        const int numPairs = (groups + 1) / 2;

        for (int last = 0; last < numPairs; ++last)
        {
            // The value 1.0 is included as the upper edge, where scaling a random number could
            // otherwise land one past the last pair.
            for (double r : { 0.0, 0.25, 0.5, 0.75, 0.999999, 1.0 })
            {
                const int p = CCToNoteProcessor::drawPair (groups, last, r);
                EXPECT_NE (p, last);
                EXPECT_GE (p, 0);
                EXPECT_LT (p, numPairs);
            }
        }
    }
}

TEST_F (GroupSteps, BypassHandsTheGroupsBackToTheSampler)
{
    auto* p = makeSampler (4);
    ASSERT_NE (p, nullptr);

    // Bypassing gives the sampler its own round robin back, and ending the bypass takes it away
    // again, so the change has to work in both directions.
    setControl (p, "Bypass", 1);
    EXPECT_TRUE (sampler->isRoundRobinEnabled());

    setControl (p, "Bypass", 0);
    EXPECT_FALSE (sampler->isRoundRobinEnabled());
}

//==============================================================================
struct PresetCase
{
    const char* type;
    // Only real controls may stand here, as the test looks each one up by name after the restore.
    // The list may be empty, as for the legato processor.
    std::vector<Step> settings;
    std::vector<Step> probe;
};

TEST_F (Hardcoded, RestoreRerunsInitAndReplaysEveryValue)
{
    const PresetCase cases[] = {
        { "ChannelFilter", { { "channelNumber", 5 } }, { on (1, 60), on (5, 61) } },
        { "ChannelSetter", { { "channelNumber", 9 } }, { cc (1, 7, 3) } },
        { "MidiMuter", { { "ignoreButton", 1 }, { "fixStuckNotes", 1 } }, { on (1, 60), off (1, 60), cc (1, 2, 2) } },
        { "CCSwapper", { { "FirstCC", 2 }, { "SecondCC", 4 } }, { cc (1, 2, 1), cc (1, 4, 1) } },
        { "ReleaseTrigger", { { "TimeAttenuate", 1 }, { "Time", 0 } }, { on (1, 60, 90), off (1, 60) } },
        { "CC2Note", { { "ccSelector", 20 } }, { on (1, 62), cc (1, 20, 77) } },
        { "LegatoWithRetrigger", {}, { on (1, 60), on (1, 61), off (1, 61) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        auto* p = add (c.type, "Original");
        ASSERT_NE (p, nullptr);

        run (p, c.settings);
        // The original's own output serves as the reference, so the table needs no expected text.
        // With the setter at 9, both runs should give "cc7=3@9".
        const auto expected = run (p, c.probe);
        render (4);

        // The state is taken before the original is removed. Only one of the two is in the chain
        // during each probe, so the events are not processed twice.
        const auto state = p->exportAsValueTree();
        synth->getMidiProcessorChain()->getHandler()->remove (p);

        auto* restored = add (c.type, "Restored");
        ASSERT_NE (restored, nullptr);
        restored->restoreFromValueTree (state);

        // The same values, and onControl has taken them: the same output.
        for (const auto& s : c.settings)
            EXPECT_EQ (restored->getControlValue (restored->getContent().getComponentIndex (s.control)), (float) s.value) << s.control;

        // Equal values alone would not show that the processor acts on them; equal output does.
        EXPECT_EQ (run (restored, c.probe), expected);

        render (4);
        synth->getMidiProcessorChain()->getHandler()->remove (restored);
    }
}

TEST_F (Hardcoded, RestoreKeepsTheTableCurveAndTheVisibility)
{
    auto* p = add ("ReleaseTrigger");
    ASSERT_NE (p, nullptr);

    auto table = [] (HardcodedScriptProcessor* h)
    {
        return dynamic_cast<ScriptingApi::ScriptTable*> (h->getContent().getComponentWithName ("TimeTable").get());
    };

    // A curve unlike a full ramp, so its end values tell a restored table from one left untouched.
    table (p)->getTable().setGraphPoints (line (0.25f, 0.75f), -1);
    table (p)->getTable().fillLookUpTable();
    setControl (p, "TimeAttenuate", 1);

    const auto state = p->exportAsValueTree();
    // The original stays in the chain here, because only stored state is compared and no events
    // are played.
    auto* restored = add ("ReleaseTrigger", "Restored");
    restored->restoreFromValueTree (state);

    // Entries 0 and 127 are the two ends of the lookup table, so they show the start and end
    // values of the curve.
    EXPECT_NEAR (table (restored)->getTableValue (0), 0.25f, 0.01f);
    EXPECT_NEAR (table (restored)->getTableValue (127), 0.75f, 0.01f);
    EXPECT_TRUE ((bool) restored->getContent().getComponentWithName ("Time")->getScriptObjectProperty ("visible"));
    EXPECT_EQ (restored->getContent().getNumComponents(), 3) << "onInit found its components again";
}

//==============================================================================
TEST_F (Hardcoded, MidiFactoryListsAndCreatesTheBuiltInProcessors)
{
    auto* factory = synth->getMidiProcessorChain()->getFactoryType();

    // A processor made directly by the factory has not been added to a chain, so the test owns it
    // and has to delete it.
    std::unique_ptr<Processor> legato (factory->createProcessor (3, "Legato"));
    EXPECT_NE (dynamic_cast<LegatoProcessor*> (legato.get()), nullptr);
    EXPECT_EQ (dynamic_cast<MidiProcessor*> (legato.get())->getOwnerSynth(), synth);

    // The built-in types take the indices 3 to 10, so 11 is the first one past the end and yields
    // nothing.
    std::unique_ptr<Processor> none (factory->createProcessor (11, "None"));
    EXPECT_EQ (none, nullptr);

    // The order is part of the check: the position plus 3 must equal the type index, so
    // "LegatoWithRetrigger" has 3 and "Arpeggiator" has 10.
    const char* types[] = { "LegatoWithRetrigger", "CCSwapper", "ReleaseTrigger", "CC2Note",
                            "ChannelFilter", "ChannelSetter", "MidiMuter", "Arpeggiator" };

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (factory->getProcessorTypeIndex (types[i]), i + 3) << types[i];

    TypeMenu menu;
    factory->fillTypeMenu (menu, 1);
    juce::Array<int> ids;
    juce::StringArray texts;
    // Flattens the menu into one list in which the submenu's heading is directly followed by its
    // entries.
    test::collectMenuItems (menu, ids, texts);

    const int sub = texts.indexOf ("/Hardcoded Scripts");
    ASSERT_GE (sub, 0);
    EXPECT_EQ (texts[sub + 1], "Legato with Retrigger");
    EXPECT_EQ (texts[sub + 8], "Arpeggiator");
    // One heading and eight entries, with nothing after them: the submenu closes the menu.
    EXPECT_EQ (texts.size(), sub + 9);
}

//==============================================================================
/** Legato as heard: a sine generator with the legato processor from its MIDI
    factory, rendered through the engine's render entry. */
struct LegatoSounding : public ::testing::Test
{
    static constexpr double rate = 44100.0;
    static constexpr int blockSize = 512;

    // The engine is prepared a second time at the end, after the generator, its envelope and the
    // legato processor are in place. The chain owns the generator, so the fixture keeps plain
    // pointers.
    LegatoSounding()
    {
        tc.prepareToPlay (rate, blockSize);
        sine = new SineSynth (&tc, "sine", 16);
        tc.getMainSynthChain()->getHandler()->add (sine, nullptr);
        sine->ensureDefaultEnvelope();
        legato = test::HardcodedRig::addTo (sine, "LegatoWithRetrigger", "Legato");
        tc.prepareToPlay (rate, blockSize);
    }

    // All messages sit at the first sample of the block, and an empty list just lets time pass.
    void renderBlock (std::initializer_list<juce::MidiMessage> messages = {})
    {
        juce::MidiBuffer midi;

        for (const auto& m : messages)
            midi.addEvent (m, 0);

        // Reuses the memory of the earlier block where it can. The clearing below keeps old audio
        // from being mixed into the new block.
        out.setSize (2, blockSize, false, false, true);
        out.clear();
        tc.processBlock (out, midi);
    }

    /** The frequency heard over the next blocks, near the guess. */
    double heard (double guess)
    {
        for (int b = 0; b < 8; ++b)
            renderBlock(); // the release of the note before fades

        std::vector<float> samples;

        // Twelve blocks of 512 give 6144 samples, about 0.14 s of the first channel, joined
        // without gaps so that the frequency can be measured on one continuous stretch.
        for (int b = 0; b < 12; ++b)
        {
            renderBlock();
            samples.insert (samples.end(), out.getReadPointer (0), out.getReadPointer (0) + blockSize);
        }

        return test::peakFrequency (samples.data(), samples.size(), rate, guess);
    }

    // A voice that is fading out is still active but its key is no longer down, so only notes that
    // are truly held are counted.
    int keyDownVoices() const
    {
        int n = 0;

        for (auto* v : sine->getActiveVoices())
            n += v->isKeyDown() ? 1 : 0;

        return n;
    }

    test::SynthController tc;
    SineSynth* sine = nullptr;
    HardcodedScriptProcessor* legato = nullptr;
    juce::AudioSampleBuffer out;
};

TEST_F (LegatoSounding, OneVoiceSoundsAndReleasingBPlaysAAgain)
{
    ASSERT_NE (legato, nullptr);

    renderBlock ({ on (1, 57, 100) }); // A3, 220 Hz
    EXPECT_NEAR (heard (220.0), 220.0, 0.5);

    // The note-offs by id reach the voices with the next block.
    renderBlock ({ on (1, 64, 100) }); // E4, 329.63 Hz
    EXPECT_NEAR (heard (329.63), 329.63, 0.5);
    // Both keys are held at this point, yet one voice remains: the second note ended the first.
    EXPECT_EQ (keyDownVoices(), 1) << "one voice sounds";

    // No new note-on is sent for A3; the processor has to play it again from the key it remembers.
    renderBlock ({ off (1, 64) });
    EXPECT_NEAR (heard (220.0), 220.0, 0.5) << "A again after B is released";
    EXPECT_EQ (keyDownVoices(), 1);

    renderBlock ({ off (1, 57) });
    // One more block, because the note-off takes effect on the voices a block later.
    renderBlock();
    EXPECT_EQ (keyDownVoices(), 0);
}

} // namespace
} // namespace orva
