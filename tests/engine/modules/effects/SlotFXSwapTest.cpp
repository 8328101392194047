// Two effect slots in a synth's effect chain exchange their effects from a
// compiled script while the engine renders: the level through the chain,
// what each slot hosts afterwards, what the audio thread sees while the
// exchanges run, and the refusals of the script method.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/modules/effects/routing_utilities/GainEffect.h"
#include "engine/modules/effects/routing_utilities/SlotFX.h"
#include "tests/MessageLoop.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

namespace orva
{
namespace
{

using test::Script;

/** The RMS of a block's left channel in dB; -inf for a silent block. */
double levelDb (const juce::AudioSampleBuffer& b)
{
    return juce::Decibels::gainToDecibels ((double) b.getRMSLevel (0, 0, b.getNumSamples()), -1000.0);
}

double levelDb (const std::vector<float>& out, int block)
{
    double sum = 0.0;

    for (int i = 0; i < test::ScriptMidiRig::blockSize; ++i)
    {
        const double x = out[(size_t) (block * test::ScriptMidiRig::blockSize + i)];
        sum += x * x;
    }

    return juce::Decibels::gainToDecibels (std::sqrt (sum / test::ScriptMidiRig::blockSize), -1000.0);
}

/** Every script error report formed while it lives. */
struct ReportLog
{
    ReportLog() { ScriptingObject::setReportObserver (&record); }
    ~ReportLog() { ScriptingObject::setReportObserver (nullptr); }

    static juce::StringArray take()
    {
        const std::lock_guard<std::mutex> l (lock());
        auto result = texts();
        texts().clear();
        return result;
    }

private:
    static void record (const juce::String& text)
    {
        const std::lock_guard<std::mutex> l (lock());
        texts().add (text);
    }

    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }

    static juce::StringArray& texts()
    {
        static juce::StringArray t;
        return t;
    }
};

/** The script rig's synth with two slots "a" and "b" in its effect chain and
    a held note of constant level: "a" hosts a gain effect at -12 dB, "b"
    the placeholder. */
struct SlotSwapRig : public test::ScriptMidiRig
{
    SlotSwapRig()
    {
        first = new SlotFX (&controller, "a");
        second = new SlotFX (&controller, "b");
        synth->getEffectChain()->getHandler()->add (first, nullptr);
        synth->getEffectChain()->getHandler()->add (second, nullptr);
        controller.prepareToPlay (sampleRate, blockSize);
    }

    /** Compiles onInit with a component "K" and the body of onControl, and
        waits for the control callback that the compilation queued for the
        scripting thread: no callback then runs beside the notes' callbacks
        on the audio thread. */
    void compileWithControl (const juce::String& onInit, const juce::String& onControl)
    {
        const Script script { "reg controls = 0;\nconst var k = Content.addTestComponent(\"K\", 0, 0);\n" + onInit,
                              "", "", "", "", "controls++;\n" + onControl };
        ASSERT_TRUE (compile (script).r.wasOk());
        ASSERT_TRUE (test::pumpUntil ([&] { return (int) evaluate ("controls") > 0; }, 10000));
    }

    /** Holds a note; the level of the dry chain (both slots empty). */
    double startNote()
    {
        std::vector<float> out;
        playNote (60, 0, 1 << 30, 8, &out);
        return levelDb (out, 7);
    }

    /** Loads the gain effect into "a" and renders until its level settled; that level. */
    double loadGain()
    {
        EXPECT_TRUE (first->setEffect ("SimpleGain"));
        gain = first->getCurrentEffect();
        gain->setAttribute (GainEffect::Gain, -12.0f, juce::dontSendNotification);
        placeholder = second->getCurrentEffect();

        std::vector<float> out;
        render (16, {}, &out);
        return levelDb (out, 15);
    }

    /** What each slot hosts, as the set-up left it or exchanged; ids and preparation never change. */
    void expectSlots (bool swapped)
    {
        EXPECT_EQ (first->getId(), "a");
        EXPECT_EQ (second->getId(), "b");
        EXPECT_EQ (gain->getId(), "a_SimpleGain");
        EXPECT_EQ (placeholder->getId(), "b_Empty");
        EXPECT_EQ (first->getCurrentEffect(), swapped ? placeholder : gain);
        EXPECT_EQ (second->getCurrentEffect(), swapped ? gain : placeholder);
        EXPECT_EQ (first->isEmpty(), swapped);
        EXPECT_EQ (second->isEmpty(), ! swapped);

        for (auto* fx : { gain, placeholder })
        {
            EXPECT_EQ (fx->getSampleRate(), sampleRate) << fx->getId();
            EXPECT_EQ (fx->getLargestBlockSize(), blockSize) << fx->getId();
        }
    }

    SlotFX* first = nullptr;
    SlotFX* second = nullptr;
    MasterEffectProcessor* gain = nullptr;
    MasterEffectProcessor* placeholder = nullptr;
};

//==============================================================================
TEST_F (SlotSwapRig, AControlCallbackSwapsAtABlockBoundaryAndTheLevelStays)
{
    compileWithControl ({}, "if (value > 0) Synth.getSlotFX(\"a\").swap(Synth.getSlotFX(\"b\"));");

    const double dry = startNote();
    const double before = loadGain();
    EXPECT_NEAR (before - dry, -12.0, 0.01);
    expectSlots (false);

    // Set on the message thread, the value reaches onControl on the scripting
    // thread (the compilation ran it with the value 0, which swaps nothing).
    processor->setControlValue (0, 1.0f);
    ASSERT_TRUE (test::pumpUntil ([&] { return second->getCurrentEffect() == gain; }, 10000));
    expectSlots (true);

    std::vector<float> out;
    render (8, {}, &out);

    for (int block = 0; block < 8; ++block)
        EXPECT_NEAR (levelDb (out, block), before, 0.01) << "block " << block << " after the swap";

    // And back, on the next change.
    processor->setControlValue (0, 2.0f);
    ASSERT_TRUE (test::pumpUntil ([&] { return first->getCurrentEffect() == gain; }, 10000));
    expectSlots (false);
}

/** The scripting thread swaps again and again while the audio thread renders
    blocks: each block hears the gain once (or is silent, when the render
    entry found the audio lock taken), never twice and never not at all. */
TEST_F (SlotSwapRig, TheAudioThreadNeverSeesTheEffectInBothSlotsOrInNone)
{
    compileWithControl ("const var a = Synth.getSlotFX(\"a\");\nconst var b = Synth.getSlotFX(\"b\");",
                        "if (value > 0) a.swap(b);");

    const double dry = startNote();
    const double before = loadGain();
    ASSERT_NEAR (before - dry, -12.0, 0.01);

    std::atomic<bool> running { true };
    std::atomic<int> numBlocks { 0 }, numSilent { 0 }, numWrong { 0 };
    std::atomic<double> wrongLevel { 0.0 };

    std::thread renderer ([&]
    {
        audio.call ([&]
        {
            juce::AudioSampleBuffer buffer (2, blockSize);
            juce::MidiBuffer midi;

            while (running.load())
            {
                buffer.clear();
                controller.processBlock (buffer, midi);
                const double level = levelDb (buffer);

                if (level < -900.0)
                    ++numSilent;
                else if (std::abs (level - before) > 0.01)
                {
                    ++numWrong;
                    wrongLevel = level - dry;
                }

                ++numBlocks;
                std::this_thread::yield();
            }
        });
    });

    constexpr int numSwaps = 200;
    int done = 0;

    for (; done < numSwaps; ++done)
    {
        processor->setControlValue (0, (float) done + 1.0f);
        auto* expected = done % 2 == 0 ? placeholder : gain;

        if (! test::pumpUntil ([&] { return first->getCurrentEffect() == expected; }, 10000))
            break;

        // Each swap is heard in at least one block before the next (the render
        // entry skips blocks while the swap holds the audio lock).
        const int heard = numBlocks.load() - numSilent.load();

        if (! test::pumpUntil ([&] { return numBlocks.load() - numSilent.load() > heard; }, 10000))
            break;
    }

    running = false;
    renderer.join();

    EXPECT_EQ (done, numSwaps);
    EXPECT_EQ (numWrong.load(), 0) << "a block at " << wrongLevel.load() << " dB of the dry level";
    EXPECT_GE (numBlocks.load() - numSilent.load(), numSwaps);
    expectSlots (false);
}

/** A note callback on the audio thread can't swap: the swap queues the
    hosted effects' deferred updates, which may allocate there. The script
    method is refused with its report and the slots stay as they are; the
    engine's own swap on an audio thread that finds the audio lock held
    elsewhere changes nothing and never waits. */
TEST_F (SlotSwapRig, TheAudioThreadRefusesTheScriptSwapAndNeverWaitsForTheLock)
{
    ASSERT_TRUE (compile ({ "const var a = Synth.getSlotFX(\"a\");\n"
                            "const var b = Synth.getSlotFX(\"b\");",
                            "if (Message.getNoteNumber() == 62) a.swap(b);" }).r.wasOk());

    const double dry = startNote();

    const double before = loadGain();
    ASSERT_NEAR (before - dry, -12.0, 0.01);

    std::vector<float> out;
    {
        ReportLog reports;
        ReportLog::take();
        playNote (62, 0, 1 << 30, 8, &out);
        EXPECT_TRUE (ReportLog::take().contains ("SlotFX.swap can't be called on the audio thread"));
    }

    expectSlots (false);
    EXPECT_NEAR (levelDb (out, 7) - dry, -12.0 + 20.0 * std::log10 (2.0), 0.01) << "two notes through the gain, which stayed";

    bool swapped = true;

    {
        const juce::ScopedLock heldElsewhere (controller.getLock());
        audio.call ([&] { swapped = first->swap (*second); });
    }

    EXPECT_FALSE (swapped);
    expectSlots (false);

    // The type indices stayed with the effects: "a" keeps its gain when asked for one.
    EXPECT_TRUE (first->setEffect ("SimpleGain"));
    EXPECT_EQ (first->getCurrentEffect(), gain);
}

TEST_F (SlotSwapRig, TheScriptMethodRefusesWhatIsNoSlot)
{
    ReportLog reports;
    ASSERT_TRUE (compile ({ "const var a = Synth.getSlotFX(\"a\");\n"
                            "const var b = Synth.getSlotFX(\"b\");\n"
                            "const var fx = Synth.getEffect(\"a\");\n"
                            "const var none = Synth.getSlotFX(\"missing\");" }).r.wasOk());
    loadGain();
    ReportLog::take();

    struct Case
    {
        const char* expression;
        const char* report;   // empty: swapped without a report
        bool swaps;
    };

    const Case cases[] = {
        { "a.swap(5)", "Target Slot does not exist", false },
        { "a.swap(\"b\")", "Target Slot does not exist", false },
        { "a.swap(fx)", "Target Slot does not exist", false },
        { "a.swap(none)", "Target Slot is invalid", false },
        { "none.swap(b)", "Source Slot is invalid", false },
        { "a.swap(a)", "", false },
        { "a.swap(b)", "", true },
        { "b.swap(a)", "", true },
    };

    bool swapped = false;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expression);

        EXPECT_TRUE (evaluate (c.expression).isUndefined());
        const auto texts = ReportLog::take();

        if (*c.report == 0)
            EXPECT_TRUE (texts.isEmpty()) << texts.joinIntoString ("|");
        else
            EXPECT_EQ (texts, juce::StringArray (c.report));

        swapped = swapped != c.swaps;
        expectSlots (swapped);
    }
}

} // namespace
} // namespace orva
