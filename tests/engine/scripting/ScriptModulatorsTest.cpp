// The scripted modulators in a sine generator's gain chain, heard through
// the engine: levels and rates of the rendered output.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/scripting/api/ScriptingApiSynth.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "engine/script_processors/modules/JavascriptModulators.h"
#include "tests/MessageLoop.h"
#include "tests/engine/scripting/ScriptModuleRig.h"

namespace orva
{
namespace
{

using test::decibels;
using test::rms;

// Fixture for modulators placed in the gain chain of the sine generator. Because they scale the
// gain, what a script writes or returns can be read as a level, so most tests measure a reference
// note first and compare later notes with it in decibels.
struct ScriptModulators : public test::ScriptModuleRig
{
    JavascriptTimeVariantModulator* addTimeVariant()
    {
        return add<JavascriptTimeVariantModulator> (*sine->getGainChain(), "ScriptTimeVariantModulator", "TV");
    }

    /** processBlock of a time-variant modulator that writes `level` (a reg). */
    static juce::String writeLevel() { return "for (i = 0; i < buffer.length; i++) buffer[i] = level;"; }

    /** The time-variant modulator's callbacks by index. */
    static std::vector<juce::String> timeVariant (juce::String init, juce::String block, juce::String controller = {},
                                                  juce::String noteOn = {}, juce::String prepare = {})
    {
        // The list follows the module's callback index, not the order of the parameters: 0 onInit,
        // 1 preparation, 2 block, 3 onNoteOn, 4 onNoteOff, 5 onController. The note-off and the
        // last entry stay empty. A body put in the wrong place would compile as another callback.
        return { init, prepare, block, noteOn, {}, controller, {} };
    }

    /** A controller message at the start of the next block. */
    std::vector<TimedMessage> controllerNow (int value) const
    {
        // The time is the absolute sample position at the moment of the call, so the list has to
        // go straight into the next render; after further blocks its time would lie in the past.
        return { { rendered, juce::MidiMessage::controllerEvent (1, 1, value) } };
    }

    /** Four notes from the next block on, each with a controller message
        between its note-on and note-off, within eventBlocks blocks. */
    static constexpr int eventBlocks = 18;

    // Counted in blocks from the next one, the note-ons fall on 0, 4, 8 and 12, the controllers on
    // 1, 5, 9 and 13, and the note-offs on 2, 6, 10 and 14. With 18 blocks rendered, three remain
    // after the last note-off. A change of the spacing needs a matching change of eventBlocks.
    std::vector<TimedMessage> fourOfEachEvent() const
    {
        std::vector<TimedMessage> messages;

        for (int i = 0; i < 4; ++i)
        {
            // Whole multiples of the block size put each message on the first sample of a block of
            // its own, so no two events share a block. For i = 3 the note-on comes 12 blocks after
            // the start.
            const auto t = rendered + i * 4 * blockSize;
            messages.push_back ({ t, juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100) });
            messages.push_back ({ t + blockSize, juce::MidiMessage::controllerEvent (1, 1, i) });
            messages.push_back ({ t + 2 * blockSize, juce::MidiMessage::noteOff (1, 60 + i) });
        }

        return messages;
    }
};

//==============================================================================
TEST_F (ScriptModulators, TimeVariantConstantHalfIsSixDecibelsDown)
{
    auto* tv = addTimeVariant();
    ASSERT_NE (tv, nullptr);
    // The script reads its level from a reg, so evaluate can change it between notes without a new
    // compilation, which would run onInit again and set the level back to 1.0.
    ASSERT_TRUE (compile (*tv, timeVariant ("reg i = 0; reg level = 1.0;", writeLevel())).r.wasOk());

    const double full = levelOfNote (100);
    ASSERT_GT (full, 0.1);

    evaluate (*tv, "level = 0.5");
    // Halving the gain gives 20 * log10 (0.5) = -6.02 dB. The check on the reference above keeps
    // this from dividing by silence.
    EXPECT_NEAR (decibels (levelOfNote (100) / full), -6.02, 0.01);
    EXPECT_TRUE (tv->getLastErrorMessage().isEmpty()) << tv->getLastErrorMessage();
}

TEST_F (ScriptModulators, TimeVariantSineFromARegPhaseModulatesAtFourHertz)
{
    auto* tv = addTimeVariant();
    // The buffer holds one value for eight samples, so the phase step uses sampleRate / 8: at 44.1
    // kHz that is 5512.5 values a second and about 0.00456 radians per value. Since phase is a reg
    // and is not set back in the block callback, the sine runs on across block borders.
    ASSERT_TRUE (compile (*tv, timeVariant ("reg i = 0; reg phase = 0.0; reg delta = 0.0;",
                                            "for (i = 0; i < buffer.length; i++) { buffer[i] = 0.5 + 0.5 * Math.sin(phase); phase += delta; }",
                                            {}, {}, "delta = 2.0 * Math.PI * 4.0 / (sampleRate / 8.0);")).r.wasOk());

    std::vector<float> out;
    const auto seconds = 3.2;
    render ((int) (seconds * sampleRate) / blockSize, { { rendered, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) } }, &out);

    // The amplitude envelope in windows of one 440 Hz period (100.23 samples).
    const double window = sampleRate / 440.0;
    std::vector<double> envelope;

    // The first 0.1 s is left out so that the onset of the note does not shift the mean. The start
    // advances as a double and is truncated only for the index, so the fraction of 100.23 samples
    // does not add up to a drift.
    for (double start = 0.1 * sampleRate; start + window < (double) out.size(); start += window)
        envelope.push_back (rms (out, (size_t) start, (size_t) (start + window)));

    double mean = 0.0;

    for (auto e : envelope)
        mean += e / (double) envelope.size();

    // Upward crossings of the mean, interpolated.
    std::vector<double> crossings;

    // An upward crossing needs one value below the mean and the next at or above it, so the
    // divisor is above zero and a value equal to the mean counts once. With a mean of 0.45 between
    // 0.4 and 0.6 the crossing lies a quarter of the way, at k - 1 + 0.25.
    for (size_t k = 1; k < envelope.size(); ++k)
        if (envelope[k - 1] < mean && envelope[k] >= mean)
            crossings.push_back ((double) (k - 1) + (mean - envelope[k - 1]) / (envelope[k] - envelope[k - 1]));

    // About 3.1 s of envelope at 4 Hz holds some 12 cycles, so ten crossings leave a margin. The
    // assertion also keeps front, back and the division below valid.
    ASSERT_GE (crossings.size(), 10u);
    // N crossings enclose N - 1 periods. Positions count windows, so window / sampleRate turns
    // them into seconds: 13 crossings spanning 1320 windows are 3 s, which makes 0.25 s per
    // period.
    const double period = (crossings.back() - crossings.front()) * window / sampleRate / (double) (crossings.size() - 1);
    EXPECT_NEAR (1.0 / period, 4.0, 0.1);
}

TEST_F (ScriptModulators, TimeVariantPreparationWaitsForAHolderOfTheScriptLock)
{
    auto* tv = addTimeVariant();
    ASSERT_TRUE (compile (*tv, timeVariant ("reg i = 0; reg level = 1.0; reg prepared = 0;", writeLevel(), {}, {},
                                            "prepared = prepared + 1;")).r.wasOk());
    // Taken as a baseline instead of assuming 0, because a compilation runs the preparation
    // callback as well.
    const int preparedBefore = (int) evaluate (*tv, "prepared");

    // the holder lets go once the preparation waits for it
    auto& lock = tv->getRunLock();
    // Read before the holder starts, since both the holder's loop and the check at the end compare
    // against this count.
    const int waitsBefore = lock.getNumBoundedWaits();
    std::atomic<bool> held { false };

    std::thread holder ([&]
    {
        const ScriptRunLock::Scoped hold (&lock);
        held = true;

        // The holder keeps the lock until the counter shows that another thread has begun to wait.
        // The limit on the iterations ends the loop even if nobody ever waits, so the test then
        // fails at its expectations instead of hanging. The lock is released when hold goes out of
        // scope.
        for (int i = 0; i < 10000000 && lock.getNumBoundedWaits() == waitsBefore; ++i)
            std::this_thread::yield();
    });

    // Without this wait prepareToPlay could take the lock before the holder does, and there would
    // be no wait to count.
    while (! held)
        std::this_thread::yield();

    tv->prepareToPlay (sampleRate, blockSize);
    holder.join();

    EXPECT_EQ (lock.getNumBoundedWaits(), waitsBefore + 1) << "the preparation found the lock held";
    EXPECT_EQ ((int) evaluate (*tv, "prepared"), preparedBefore + 1) << "and ran once it was free";
}

TEST_F (ScriptModulators, TimeVariantNoteCallbacksRunForArtificialNotesWithoutCountingThem)
{
    auto* tv = addTimeVariant();
    // The reg keys starts at -1, so a later 0 or 1 proves that the callback ran. It is overwritten
    // at each note-on and shows the count seen by the latest one.
    ASSERT_TRUE (compile (*tv, timeVariant ("reg i = 0; reg level = 1.0; reg plain = 0; reg artificial = 0; reg keys = -1;", writeLevel(), {},
                                            "if (Message.isArtificial()) artificial++; else plain++; keys = Synth.getNumPressedKeys();")).r.wasOk());

    levelOfNote (100, 0.1, 0.05);
    EXPECT_EQ ((int) evaluate (*tv, "plain"), 1);
    EXPECT_EQ ((int) evaluate (*tv, "keys"), 1) << "a played key counts";

    // A script processor that replaces each played note by an artificial one.
    auto* player = new JavascriptMidiProcessor (&controller, "Player");
    player->setOwnerSynth (sine);
    sine->getMidiProcessorChain()->getHandler()->add (player, nullptr);
    // Prepares the engine again now that the chain holds another processor, before any block is
    // rendered with it.
    controller.prepareToPlay (sampleRate, blockSize);

    // The played note-on and note-off are both ignored, and the artificial note is ended by the
    // event id kept from playNote. A single reg is enough because the test plays one note at a
    // time; overlapping notes would overwrite the id.
    const test::Script script { "reg id = 0;",
                                "Message.ignoreEvent(true); id = Synth.playNote(Message.getNoteNumber(), 100);",
                                "Message.ignoreEvent(true); Synth.noteOffByEventId(id);" };
    ASSERT_TRUE (player->parseSnippetsFromString (script.merged(), true));
    ASSERT_TRUE (player->compileInternal().r.wasOk());

    const double level = levelOfNote (100, 0.3, 0.05);
    EXPECT_GT (level, 0.05) << "the artificial note sounds";
    EXPECT_EQ ((int) evaluate (*tv, "artificial"), 1);
    EXPECT_EQ ((int) evaluate (*tv, "plain"), 1) << "the ignored note-on reached no modulator";
    EXPECT_EQ ((int) evaluate (*tv, "keys"), 0) << "an artificial note-on is no pressed key";
}

TEST_F (ScriptModulators, ThrowingProcessBlockKeepsItsValuesUntilAGoodCallbackOrCompilation)
{
    // The controller value drives the failure: 1 makes the block callback throw at the huge array
    // index, 0 mends it. The throwing statement stands before the loop, so a failing block has
    // written nothing.
    auto* tv = addTimeVariant();
    const auto bodies = timeVariant ("reg i = 0; reg level = 1.0; reg fail = 0; const var big = [];",
                                     "if (fail == 1) { big[1e9] = 1; }\n" + writeLevel(),
                                     "fail = Message.getControllerValue();");
    ASSERT_TRUE (compile (*tv, bodies).r.wasOk());

    const double full = levelOfNote (100);
    evaluate (*tv, "level = 0.5");
    ASSERT_NEAR (decibels (levelOfNote (100) / full), -6.02, 0.02);

    // The controller callback succeeds, then every block fails before writing.
    render (1, controllerNow (1));
    // If the block callback still ran, this level would bring the note to -12.04 dB. Staying at
    // -6.02 dB shows that the values written with 0.5 are still in use.
    evaluate (*tv, "level = 0.25");
    EXPECT_NEAR (decibels (levelOfNote (100) / full), -6.02, 0.02) << "the values of the last good block stay";
    EXPECT_FALSE (tv->getLastErrorMessage().isEmpty());
    EXPECT_TRUE (tv->getCallbacks().arePerBlockCallbacksPaused());

    // Mending the cause alone does not resume the block callback ...
    evaluate (*tv, "fail = 0");
    EXPECT_NEAR (decibels (levelOfNote (100) / full), -6.02, 0.02);

    // ... an event callback that runs without error does.
    render (1, controllerNow (0));
    // The reg level has been 0.25 since the failure but takes effect only now: 20 * log10 (0.25) =
    // -12.04 dB.
    EXPECT_NEAR (decibels (levelOfNote (100) / full), -12.04, 0.02);
    EXPECT_TRUE (tv->getLastErrorMessage().isEmpty());

    // Failing again; a successful compilation resumes it too.
    render (1, controllerNow (1));
    levelOfNote (100, 0.1);
    ASSERT_TRUE (tv->getCallbacks().arePerBlockCallbacksPaused());
    ASSERT_TRUE (compile (*tv, bodies).r.wasOk());
    // The compilation runs onInit again, which sets level to 1.0 and fail to 0, so the note is
    // back at the reference.
    EXPECT_NEAR (decibels (levelOfNote (100) / full), 0.0, 0.02);
}

TEST_F (ScriptModulators, EndlessProcessBlockCostsOneStallAndKeepsItsValues)
{
    auto* tv = addTimeVariant();
    // The counter goes up before the endless loop, so a call that is cut off by the timeout is
    // counted too. The loop also precedes the writing, which leaves the earlier values of 0.5 in
    // the buffer.
    const auto bodies = timeVariant ("reg i = 0; reg level = 0.5; reg spin = 0; reg entered = 0;",
                                     "entered++; if (spin == 1) { while (true) {} }\n" + writeLevel(), "level = 0.5;");
    ASSERT_TRUE (compile (*tv, bodies).r.wasOk());

    const double half = levelOfNote (100);
    evaluate (*tv, "spin = 1");
    const int before = (int) evaluate (*tv, "entered");

    const double after = levelOfNote (100);
    EXPECT_EQ ((int) evaluate (*tv, "entered"), before + 1) << "one stall, not one per block";
    EXPECT_NEAR (decibels (after / half), 0.0, 0.02);
    EXPECT_TRUE (tv->getLastErrorMessage().contains ("timed out")) << tv->getLastErrorMessage();

    // The event callbacks are halted too; a compilation resumes them all.
    render (2, controllerNow (5));
    // Unlike after a thrown error, a controller event does not bring the block callback back after
    // a timeout, so the count stays where the stall left it.
    EXPECT_EQ ((int) evaluate (*tv, "entered"), before + 1);

    ASSERT_TRUE (compile (*tv, bodies).r.wasOk());
    EXPECT_NEAR (decibels (levelOfNote (100) / half), 0.0, 0.02);
    EXPECT_GT ((int) evaluate (*tv, "entered"), 30) << "once per block again";
}

TEST_F (ScriptModulators, CompilationWhileTheEngineRendersPreparesWithTheStoredValues)
{
    auto* tv = addTimeVariant();
    ASSERT_TRUE (compile (*tv, timeVariant ("reg i = 0; reg level = 1.0;", writeLevel())).r.wasOk());
    const double full = levelOfNote (100);

    // Rendered in real time on a thread of its own; notes at its blocks 10 and 200.
    std::atomic<bool> running { true };
    // Counts finished blocks, as it goes up after processBlock. The main thread uses it to place
    // the compilation between the two notes.
    std::atomic<int> blocks { 0 };
    std::vector<float> out;

    std::thread driver ([&]
    {
        juce::AudioSampleBuffer buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        // At least 300 blocks are rendered even if the compilation ends early, so the note at
        // block 200 is in the output together with the stretch measured after it.
        while (running.load() || blocks.load() < 300)
        {
            midi.clear();
            const int b = blocks.load();

            if (b == 10 || b == 200)
                midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);

            buffer.clear();
            controller.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    EXPECT_TRUE (test::pumpUntil ([&] { return blocks.load() > 40; }));
    ASSERT_TRUE (tv->parseSnippetsFromString (test::mergedScript (*tv, timeVariant ("reg i = 0; reg level = 0.5; reg rate = 0; reg size = 0;",
                                                                                  writeLevel(), {}, {},
                                                                                  "rate = sampleRate; size = samplesPerBlock;"))));
    std::atomic<bool> done { false };
    // Starts as a failure so that a callback that never comes cannot pass for success. The
    // callback stores the result before it sets done, so this thread reads the result only once it
    // is complete.
    JavascriptProcessor::SnippetResult result { juce::Result::fail ("none"), -1 };
    tv->compileScript ([&] (const JavascriptProcessor::SnippetResult& r) { result = r; done = true; });
    EXPECT_TRUE (test::pumpUntil ([&] { return done.load(); }, 30000));
    EXPECT_LT (blocks.load(), 200) << "compiled before the second note";

    // The driver alone appends to the output while it runs, so the samples may be read here only
    // after the join.
    running = false;
    driver.join();

    ASSERT_TRUE (result.r.wasOk()) << result.r.getErrorMessage();
    // The callback got the values of the earlier preparation, not the -1 that a module compiled
    // before any preparation passes.
    EXPECT_EQ ((double) evaluate (*tv, "rate"), sampleRate);
    EXPECT_EQ ((int) evaluate (*tv, "size"), blockSize);

    const auto second = (size_t) 200 * blockSize;
    EXPECT_NEAR (decibels (rms (out, second + (size_t) (0.1 * sampleRate), second + (size_t) (0.4 * sampleRate)) / full), -6.02, 0.02);
}

TEST_F (ScriptModulators, TimeVariantBufferStaysInsideItsValueBuffer)
{
    // Standalone: a compilation before any preparation passes -1 and -1.
    JavascriptTimeVariantModulator tv (&controller, "TV", Modulation::GainMode);
    ASSERT_TRUE (compile (tv, timeVariant ("reg i = 0; reg rate = 0; reg size = 0; reg written = 0;",
                                           "for (i = 0; i < buffer.length; i++) buffer[i] = 0.25; written = buffer.length;",
                                           {}, {}, "rate = sampleRate; size = samplesPerBlock;")).r.wasOk());
    EXPECT_EQ ((double) evaluate (tv, "rate"), -1.0);
    EXPECT_EQ ((int) evaluate (tv, "size"), -1);
    EXPECT_EQ (tv.getBufferObject().getSize(), 0);

    // A block larger than the value buffer: the buffer object ends with it.
    tv.prepareToPlay (48000.0, 2048);
    EXPECT_EQ ((int) evaluate (tv, "size"), 2048);
    // The script is told the full 2048, while its buffer object ends at maxBlockSize. A loop up to
    // buffer.length therefore cannot leave the value buffer, whereas one up to samplesPerBlock
    // could.
    EXPECT_EQ (tv.getBufferObject().getSize(), JavascriptTimeVariantModulator::maxBlockSize);

    tv.prepareToPlay (44100.0, 256);
    EXPECT_EQ (tv.getBufferObject().getSize(), 256);
    EXPECT_NEAR (tv.getControlRate(), 44100.0 / 8.0, 1e-9);

    // A block refers to the range asked for, and only that range reaches the
    // lent values; a range beyond the value buffer gets nothing.
    std::vector<float> lent (600, -1.0f);
    // The lent values start at -1, which the script never writes, so untouched places stay
    // recognisable. Start 8 and length 32 cover the indices 8 to 39, and the neighbours 7 and 40
    // must keep their -1.
    tv.setValueBuffer (lent.data(), 40);
    tv.computeBlock (8, 32);
    EXPECT_EQ ((int) evaluate (tv, "written"), 32);
    EXPECT_EQ (lent[7], -1.0f);
    EXPECT_EQ (lent[8], 0.25f);
    EXPECT_EQ (lent[39], 0.25f);
    EXPECT_EQ (lent[40], -1.0f) << "the lent buffer's end";

    tv.setValueBuffer (lent.data(), 600);
    // The range asked for is 500 to 599, but the value buffer ends at 512: the script sees 12
    // values, and the other 88 are set to 0 instead of keeping their -1. The limit is
    // maxBlockSize, not the 256 of the last preparation.
    tv.computeBlock (500, 100);
    EXPECT_EQ ((int) evaluate (tv, "written"), JavascriptTimeVariantModulator::maxBlockSize - 500);
    EXPECT_EQ (lent[511], 0.25f);
    EXPECT_EQ (lent[512], 0.0f) << "beyond the value buffer";
    EXPECT_EQ (lent[599], 0.0f);
}

TEST_F (ScriptModulators, EndlessOnVoiceStartCostsOneStallThenTheVoicesStartWithoutIt)
{
    auto* vs = add<JavascriptVoiceStartModulator> (*sine->getGainChain(), "ScriptVoiceStartModulator", "VS");
    const auto bodies = [] (int spin)
    {
        // The spin value goes into onInit as text because a compilation sets every reg back to
        // what onInit says.
        return std::vector<juce::String> { "reg entered = 0; reg spin = " + juce::String (spin) + ";",
                                           "entered++; if (spin == 1) { while (true) {} }\nreturn 0.5;" };
    };

    ASSERT_TRUE (compile (*vs, bodies (0)).r.wasOk());
    const double half = levelOfNote (100);
    ASSERT_GT (half, 0.05);

    evaluate (*vs, "spin = 1");

    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (decibels (levelOfNote (100) / half), 0.0, 0.02) << "note " << i << " sounds with the last value";

    // The reference note entered once and the first of the five notes once more, where it timed
    // out. The other four started with the last value, 0.5, without entering the callback.
    EXPECT_EQ ((int) evaluate (*vs, "entered"), 2) << "one stall, not one per voice start";
    EXPECT_TRUE (vs->getLastErrorMessage().contains ("timed out")) << vs->getLastErrorMessage();

    ASSERT_TRUE (compile (*vs, bodies (0)).r.wasOk());
    EXPECT_NEAR (decibels (levelOfNote (100) / half), 0.0, 0.02);
    levelOfNote (100);
    EXPECT_EQ ((int) evaluate (*vs, "entered"), 2) << "a compilation runs it for every voice again";
}

TEST_F (ScriptModulators, EndlessEventCallbacksCostOneStallUntilTheNextCompilation)
{
    auto* vs = add<JavascriptVoiceStartModulator> (*sine->getGainChain(), "ScriptVoiceStartModulator", "VS");
    auto* tv = addTimeVariant();

    struct Case
    {
        // The base class pointer lets one loop serve both kinds of module. The index is the
        // position of the callback in that module's own list, so 3 is onController for the voice
        // start modulator but onNoteOn for the time-variant one.
        const char* callback;
        JavascriptProcessor* module;
        int index;
    };

    const Case cases[] = {
        { "voice start: onVoiceStop", vs, 2 },
        { "voice start: onController", vs, 3 },
        { "time variant: onNoteOn", tv, 3 },
        { "time variant: onNoteOff", tv, 4 },
        { "time variant: onController", tv, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.callback);
        // Every callback other than onInit and the one under test stays empty, so the counter
        // belongs to that callback alone. Both modules remain in the chain, but each case ends by
        // compiling its module with spin = 0, so it does not stall the cases after it.
        std::vector<juce::String> bodies ((size_t) c.module->getNumSnippets());
        bodies[0] = "reg entered = 0; reg spin = 1;";
        bodies[(size_t) c.index] = "entered++; if (spin == 1) { while (true) {} }";
        ASSERT_TRUE (compile (*c.module, bodies).r.wasOk());

        render (eventBlocks, fourOfEachEvent());
        EXPECT_EQ ((int) evaluate (*c.module, "entered"), 1) << "one stall, not one per event";
        EXPECT_TRUE (c.module->getLastErrorMessage().contains ("timed out")) << c.module->getLastErrorMessage();

        bodies[0] = "reg entered = 0; reg spin = 0;";
        ASSERT_TRUE (compile (*c.module, bodies).r.wasOk());
        render (eventBlocks, fourOfEachEvent());
        // One entry for each of the four events, counted from 0 because onInit ran again.
        EXPECT_EQ ((int) evaluate (*c.module, "entered"), 4) << "a compilation resumes it";
    }
}

//==============================================================================
TEST_F (ScriptModulators, VoiceStartVelocityLevelsAndTheLastValue)
{
    auto* vs = add<JavascriptVoiceStartModulator> (*sine->getGainChain(), "ScriptVoiceStartModulator", "VS");
    ASSERT_NE (vs, nullptr);
    EXPECT_EQ (vs->getLastComputedValue(), 1.0f);

    const std::vector<juce::String> bodies { "reg stops = 0; reg lastStop = -1;", "return Message.getVelocity() / 127;",
                                             "stops++; lastStop = voiceIndex;" };
    ASSERT_TRUE (compile (*vs, bodies).r.wasOk());

    const double full = levelOfNote (127);
    ASSERT_GT (full, 0.1);

    struct Case { int velocity; double dB; };

    // The expected levels are 20 * log10 (velocity / 127): 64 gives -5.95 dB and 32 gives -11.97
    // dB. Velocity 32 must stay last, since the checks below rely on it as the last value
    // returned.
    for (auto c : { Case { 127, 0.0 }, Case { 64, -5.95 }, Case { 32, -11.97 } })
        EXPECT_NEAR (decibels (levelOfNote (c.velocity) / full), c.dB, 0.05) << c.velocity;

    EXPECT_FLOAT_EQ (vs->getLastComputedValue(), 32.0f / 127.0f);

    // Emptied, the callback gives every voice the last value it returned.
    ASSERT_TRUE (compile (*vs, { bodies[0], {}, bodies[2] }).r.wasOk());
    // Played at full velocity, yet at the level of velocity 32: the last value outlives the
    // compilation.
    EXPECT_NEAR (decibels (levelOfNote (127) / full), -11.97, 0.05);

    // onVoiceStop gets 0 for every note-off, whichever voice it ends.
    const auto start = rendered;
    render (20, { { start, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                  { start + 1000, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) },
                  { start + 3000, juce::MidiMessage::noteOff (1, 64) },
                  { start + 6000, juce::MidiMessage::noteOff (1, 60) } });
    // The note measured above contributes one note-off and the two overlapping notes one each.
    // Since lastStop starts at -1, the 0 below was passed by a call.
    EXPECT_EQ ((int) evaluate (*vs, "stops"), 3) << "one per note-off since the compilation";
    EXPECT_EQ ((int) evaluate (*vs, "lastStop"), 0);
}

TEST_F (ScriptModulators, VoiceStartCallbackWithoutAFiniteNumberLeavesTheLastValue)
{
    auto* vs = add<JavascriptVoiceStartModulator> (*sine->getGainChain(), "ScriptVoiceStartModulator", "VS");
    // The value 7 stands for the error case here: it makes the callback throw before it reaches
    // its return.
    ASSERT_TRUE (compile (*vs, { "reg v = 0.5; const var big = [];", "if (v == 7) { big[1e9] = 1; }\nreturn v;" }).r.wasOk());

    const double half = levelOfNote (100);
    EXPECT_FLOAT_EQ (vs->getLastComputedValue(), 0.5f);

    // Not finite, no number, no value, an error.
    for (auto* value : { "1.0 / 0.0", "Math.sqrt(-1)", "\"loud\"", "undefined", "7" })
    {
        evaluate (*vs, juce::String ("v = ") + value);
        EXPECT_NEAR (decibels (levelOfNote (100) / half), 0.0, 0.02) << value;
        EXPECT_FLOAT_EQ (vs->getLastComputedValue(), 0.5f) << value;
    }

    // The message comes from 7, the last value in the list, so that entry has to stay at the end.
    EXPECT_FALSE (vs->getLastErrorMessage().isEmpty());

    // The callback runs on after an error: the next good value counts.
    evaluate (*vs, "v = 0.25");
    // The reference was played with 0.5, so 0.25 is half of it, or -6.02 dB.
    EXPECT_NEAR (decibels (levelOfNote (100) / half), -6.02, 0.02);
    EXPECT_TRUE (vs->getLastErrorMessage().isEmpty());
}

//==============================================================================
TEST_F (ScriptModulators, EnvelopeWithoutNetworkIsSilentAndItsVoicesEndOnlyByReset)
{
    auto* gainChain = sine->getGainChain();
    // Fetched before the scripted envelope is added, while index 0 can only be the envelope the
    // chain already had. It is needed again below to remove it.
    auto* defaultEnvelope = gainChain->getChildProcessor (0);
    ASSERT_NE (defaultEnvelope, nullptr);

    auto* env = add<JavascriptEnvelopeModulator> (*gainChain, "ScriptEnvelopeModulator", "Env");
    ASSERT_NE (env, nullptr);
    ASSERT_TRUE (compile (*env, { "Content.addKnob(\"Knob1\", 0, 0);" }).r.wasOk());

    auto playAndRelease = [&] (std::vector<float>& out)
    {
        const auto start = rendered;
        render (30, { { start, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) },
                      { start + 4000, juce::MidiMessage::noteOff (1, 69) } }, &out);
    };

    // Beside the default envelope: silent, and the base resets the voice once that one has ended.
    std::vector<float> out;
    playAndRelease (out);
    EXPECT_EQ (rms (out, 0, out.size()), 0.0);
    EXPECT_EQ (sine->getNumActiveVoices(), 0);
    EXPECT_EQ (env->getActiveVoices().size(), 0);

    // Alone, it keeps every started voice playing after its note-off.
    gainChain->getHandler()->remove (defaultEnvelope);
    // Emptied so that the silence check covers the second run only.
    out.clear();
    playAndRelease (out);
    EXPECT_EQ (rms (out, 0, out.size()), 0.0);
    ASSERT_EQ (env->getActiveVoices().size(), 1);
    // A copy, not a reference: its voice index is still needed after the reset has emptied the
    // list.
    const auto record = env->getActiveVoices()[0];
    EXPECT_EQ (record.startEvent.getNoteNumber(), 69);
    EXPECT_TRUE (env->isVoicePlaying (record.voiceIndex));
    EXPECT_TRUE (env->isVoiceReleased (record.voiceIndex));
    EXPECT_EQ (sine->getNumActiveVoices(), 1);

    sine->resetAllVoices();
    render (1);
    EXPECT_EQ (env->getActiveVoices().size(), 0);
    EXPECT_FALSE (env->isVoicePlaying (record.voiceIndex));
    EXPECT_EQ (sine->getNumActiveVoices(), 0);
}

TEST_F (ScriptModulators, EnvelopeKeepsOneRecordPerVoiceWithItsNoteOn)
{
    JavascriptEnvelopeModulator env (&controller, "Env", 8, Modulation::GainMode);

    auto noteOn = [] (int note, uint16_t id)
    {
        OrvaEvent e (OrvaEvent::Type::NoteOn, (uint8_t) note, 100, 1);
        e.setEventId (id);
        return e;
    };

    // startVoice ties the voice to the note-on handled last, so the event has to come first. Event
    // 5 goes with voice 3 and event 6 with voice 4; the second start of voice 3 replaces its
    // record, which leaves two records and not three.
    env.handleOrvaEvent (noteOn (60, 5));
    EXPECT_EQ (env.startVoice (3), 0.0f);
    env.startVoice (3); // restarted without a reset (a stolen voice)
    env.handleOrvaEvent (noteOn (62, 6));
    env.startVoice (4);

    ASSERT_EQ (env.getActiveVoices().size(), 2);
    ASSERT_NE (env.getActiveVoices().findFirst (5), nullptr);
    EXPECT_EQ (env.getActiveVoices().findFirst (5)->voiceIndex, 3);
    EXPECT_EQ (env.getActiveVoices().findFirst (6)->voiceIndex, 4);

    // Stopping only marks the voice as released, and it goes on playing. The record disappears
    // with reset, as the checks for voice 3 show.
    env.stopVoice (4);
    EXPECT_TRUE (env.isVoicePlaying (4));
    EXPECT_TRUE (env.isVoiceReleased (4));

    env.reset (3);
    EXPECT_FALSE (env.isVoicePlaying (3));
    EXPECT_EQ (env.getActiveVoices().size(), 1);
    EXPECT_EQ (env.getActiveVoices().findFirst (5), nullptr);

    // Voices outside the module are ignored.
    env.startVoice (99);
    EXPECT_FALSE (env.isVoicePlaying (99));
}

} // namespace
} // namespace orva
