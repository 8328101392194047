/*
 * Sets attributes of a Processor from an audio thread and from the message thread, and checks when
 * and where each change takes effect. A real-time attribute is applied inside setAttribute even on
 * the audio thread, while a structural one set there waits in the controller's
 * AttributeChangeQueue until applyPendingChanges or the queue's timer applies it on the message
 * thread. While it waits, getAttribute already gives the requested value and readAttribute still
 * the old one. Most tests therefore make the request through onAudioThread, look at the waiting
 * state, drain the queue and look again.
 */
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "engine/core/processors/AttributeChangeQueue.h"
#include "tests/MessageLoop.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"
#include "engine/core/main_controller/MainController.h"

using namespace orva;
using orva::test::SynthController;

namespace {

/** "Level" (real-time, 0 to 1) and "Size" (structural, 1 to 64), counting
    where each is applied. */
class SizedModule : public Processor
{
public:
    SizedModule (MainController* mc, const juce::String& id)
        : Processor (mc, id, 1)
    {
        // The order of these two calls fixes the indices: "Level" is 0 and "Size" is 1, as
        // readAttribute and applyAttribute expect.
        addAttribute ("Level", { 0.0f, 1.0f });
        addAttribute ("Size", AttributeRange { 1.0f, 64.0f }.structural());
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "SizedModule"; }
    juce::String getDescription() const override { return "A module with a structural attribute"; }
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    // Gives the value in effect, never one that is still waiting.
    float readAttribute (int index) const override { return index == 0 ? level.load() : size.load(); }

    void applyAttribute (int index, float v) override
    {
        if (index == 0)
        {
            level = v;
            return;
        }

        size = v;
        ++numSizeChanges;
        // Overwritten by each apply, so it tells only about the latest one.
        sizeAppliedOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();

        // Runs last, when size and the counter already hold the new state, so the callback may ask
        // for a further change from inside the apply.
        if (onSizeChange)
            onSizeChange();
    }

    // Atomic because the threads started by onAudioThread reach the module too. The start values
    // 0.5 and 8 are what the tests expect to find after a refused change.
    std::atomic<float> level { 0.5f }, size { 8.0f };
    std::atomic<int> numSizeChanges { 0 };
    std::atomic<bool> sizeAppliedOnMessageThread { false };
    std::function<void()> onSizeChange;
};

struct AttributeBoundary : ::testing::Test
{
    AttributeBoundary()
    {
        module = std::make_unique<SizedModule> (&tc, "sized");
    }

    /** Runs f on a thread that the engine knows as an audio thread. */
    void onAudioThread (const std::function<void()>& f)
    {
        // Capturing by reference works because this function joins the thread before it returns.
        std::thread audio ([&]
        {
            // Makes the engine take the calling thread for its audio thread. Each call of
            // onAudioThread starts a new thread, so this has to be done every time before f runs.
            tc.getKillStateHandler().handleKillState (0);
            // A failure here leaves only this lambda: f is not run, but the calling test goes on.
            ASSERT_EQ (tc.getKillStateHandler().getCurrentThread(), MainController::KillStateHandler::AudioThread);
            f();
        });

        audio.join();
    }

    // Declared before module, so that module, which was given a pointer to the controller, is
    // destroyed first.
    SynthController tc;
    std::unique_ptr<SizedModule> module;
};

} // namespace

TEST_F (AttributeBoundary, ValuesAreLimitedAndNonFiniteOnesRefusedWithAMessage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Finite values are moved to the nearest limit, such as 2 to 1 for "Level" and 2147483647 to
    // 64 for "Size". For NaN and the infinities the expected value is the one set before the call.
    const struct { int index; float value; float expected; } cases[] = {
        { 0, 0.25f, 0.25f }, { 0, 2.0f, 1.0f }, { 0, -1.0e30f, 0.0f }, { 0, std::numeric_limits<float>::max(), 1.0f },
        { 0, nan, 0.5f }, { 0, inf, 0.5f }, { 0, -inf, 0.5f },
        { 1, 2147483647.0f, 64.0f }, { 1, -1.0f, 1.0f }, { 1, nan, 8.0f },
    };

    for (const auto& c : cases)
    {
        // Written directly, past setAttribute, so that a refused value leaves these numbers and
        // not the result of the case before.
        module->level = 0.5f;
        module->size = 8.0f;
        test::CapturingLogger log;

        module->setAttribute (c.index, c.value, juce::dontSendNotification);

        EXPECT_EQ (module->getAttribute (c.index), c.expected) << c.index << " " << c.value;

        if (std::isfinite (c.value))
        {
            // Limiting a finite value is not reported; only a refusal writes a line.
            EXPECT_TRUE (log.lines.isEmpty());
        }
        else
        {
            ASSERT_EQ (log.lines.size(), 1);
            EXPECT_TRUE (log.lines[0].startsWith ("sized: attribute \"" + juce::String (c.index == 0 ? "Level" : "Size")
                                                  + "\" refused the value")) << log.lines[0];
        }
    }

    // Negative indices and undeclared ones.
    module->setAttribute (-1, 3.0f, juce::dontSendNotification);
    // Index 7 was never declared and gives the shared undeclared range. The call with -1 above has
    // no expectation of its own; it only has to return.
    EXPECT_EQ (module->getAttributeRange (7).minimum, AttributeRanges::undeclared.minimum);
}

TEST_F (AttributeBoundary, AStructuralChangeOnTheAudioThreadIsAppliedOnTheMessageThread)
{
    onAudioThread ([this]
    {
        module->setAttribute (1, 16.0f, juce::sendNotificationAsync);
        module->setAttribute (1, 100.0f, juce::sendNotificationAsync);   // limited to 64; the latest wins
        module->setAttribute (0, 0.75f, juce::sendNotificationAsync);    // real-time: at once
        EXPECT_EQ (module->readAttribute (0), 0.75f);
    });

    // Reported at once, not yet in effect.
    EXPECT_EQ (module->getAttribute (1), 64.0f);
    EXPECT_EQ (module->readAttribute (1), 8.0f);
    EXPECT_TRUE (module->isAttributeChangePending (1));
    // Two requests are waiting for the same attribute by now, yet the drain below applies "Size"
    // once, with the later value.
    EXPECT_EQ (module->numSizeChanges.load(), 0);

    tc.getAttributeChangeQueue().applyPendingChanges();

    EXPECT_EQ (module->readAttribute (1), 64.0f);
    EXPECT_EQ (module->getAttribute (1), 64.0f);
    EXPECT_FALSE (module->isAttributeChangePending (1));
    EXPECT_EQ (module->numSizeChanges.load(), 1);
    EXPECT_TRUE (module->sizeAppliedOnMessageThread.load());

    // Off the audio thread it is applied at once.
    module->setAttribute (1, 4.0f, juce::dontSendNotification);
    // In effect without a drain, because this call came from the message thread.
    EXPECT_EQ (module->readAttribute (1), 4.0f);
    EXPECT_EQ (module->numSizeChanges.load(), 2);
}

TEST_F (AttributeBoundary, TheQueueTimerAppliesTheChangeAndAGoneModuleIsSkipped)
{
    onAudioThread ([this] { module->setAttribute (1, 32.0f, juce::dontSendNotification); });

    // Runs the message loop so that the queue's own timer can fire; nothing here calls
    // applyPendingChanges.
    ASSERT_TRUE (test::pumpUntil ([this] { return module->readAttribute (1) == 32.0f; }));

    auto other = std::make_unique<SizedModule> (&tc, "gone");
    onAudioThread ([&] { other->setAttribute (1, 2.0f, juce::dontSendNotification); });
    // Destroys the module while its change still waits, so the drain below meets an entry whose
    // module is gone. Getting through that call is the whole check.
    other = nullptr;
    tc.getAttributeChangeQueue().applyPendingChanges();
}

TEST_F (AttributeBoundary, ARequestDuringTheApplyIsAppliedToo)
{
    // While the message thread applies 16, the audio thread asks for 24.
    bool asked = false;
    module->onSizeChange = [&]
    {
        // Only the first apply asks for another change. Without this the apply of 24 would ask
        // again, and so on.
        if (std::exchange (asked, true))
            return;

        // The message thread is inside the apply and blocked in join here, so setAttribute on the
        // audio thread must return without waiting for it.
        onAudioThread ([this] { module->setAttribute (1, 24.0f, juce::dontSendNotification); });
        EXPECT_EQ (module->getAttribute (1), 24.0f);
    };

    onAudioThread ([this] { module->setAttribute (1, 16.0f, juce::dontSendNotification); });
    tc.getAttributeChangeQueue().applyPendingChanges();

    // One drain makes both applies, first 16 and then 24, and leaves nothing waiting.
    EXPECT_EQ (module->readAttribute (1), 24.0f);
    EXPECT_FALSE (module->isAttributeChangePending (1));
    EXPECT_EQ (module->numSizeChanges.load(), 2);
}

TEST_F (AttributeBoundary, AFullQueueRefusesTheChangeAndSaysSo)
{
    std::vector<std::unique_ptr<SizedModule>> many;

    // The <= makes one module more than the queue has room for. Each module asks once, so the last
    // request, from "m1024", is the one refused.
    for (int i = 0; i <= AttributeChangeQueue::capacity; ++i)
        many.push_back (std::make_unique<SizedModule> (&tc, "m" + juce::String (i)));

    onAudioThread ([&]
    {
        for (auto& m : many)
            m->setAttribute (1, 2.0f, juce::dontSendNotification);
    });

    EXPECT_EQ (tc.getAttributeChangeQueue().getNumRefusedChanges(), 1);

    // The refused one reports its old value: nothing pretends to be waiting.
    auto& last = *many.back();
    EXPECT_FALSE (last.isAttributeChangePending (1));
    EXPECT_EQ (last.getAttribute (1), 8.0f);

    // Created after the refusal, so the line it catches must come from the drain and not from the
    // audio thread.
    test::CapturingLogger log;
    tc.getAttributeChangeQueue().applyPendingChanges();

    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].contains ("m1024: attribute \"Size\" refused the change to 2")) << log.lines[0];

    for (int i = 0; i < AttributeChangeQueue::capacity; ++i)
        EXPECT_EQ (many[(size_t) i]->readAttribute (1), 2.0f);
}

TEST_F (AttributeBoundary, NonFiniteValuesOnTheAudioThreadAreReportedLater)
{
    onAudioThread ([this]
    {
        module->setAttribute (0, std::numeric_limits<float>::quiet_NaN(), juce::sendNotificationAsync);
        module->setAttribute (1, -std::numeric_limits<float>::infinity(), juce::sendNotificationAsync);
    });

    EXPECT_EQ (module->getAttribute (0), 0.5f);
    EXPECT_EQ (module->getAttribute (1), 8.0f);

    // Both refusals happened before this logger existed. The drain writes them out, in the order
    // in which they were made.
    test::CapturingLogger log;
    tc.getAttributeChangeQueue().applyPendingChanges();

    ASSERT_EQ (log.lines.size(), 2);
    EXPECT_TRUE (log.lines[0].contains ("\"Level\" refused the value nan")) << log.lines[0];
    EXPECT_TRUE (log.lines[1].contains ("\"Size\" refused the value -inf")) << log.lines[1];
}

namespace {

/** Forty structural attributes ("A0" to "A39"), with as many deferred slots as asked. */
class ManyStructuralModule : public Processor
{
public:
    ManyStructuralModule (MainController* mc, int slots) : Processor (mc, "many", 1)
    {
        for (int i = 0; i < numAttributes; ++i)
            addAttribute ("A" + juce::String (i), AttributeRange { 0.0f, 100.0f }.structural());

        // Passing 0 leaves the default number of slots, which the test below finds to be 16.
        reservePendingAttributes (slots);
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "ManyStructural"; }
    juce::String getDescription() const override { return "forty structural attributes"; }
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    float readAttribute (int index) const override { return values[index]; }
    void applyAttribute (int index, float v) override { values[index] = v; }

    static constexpr int numAttributes = 40;
    // Starts at zero, which is below every value the test sets, so an attribute that was never
    // applied can't count as applied.
    float values[numAttributes] {};
};

} // namespace

// Every attribute keeps the deferred slot it used once: a module with more
// structural attributes than the default slots asks for as many, or the
// attributes beyond them are refused and reported (a script processor's
// controls, automated one after another over a session).
TEST_F (AttributeBoundary, AModuleWithManyStructuralAttributesDefersEachOfThem)
{
    struct Case
    {
        int slots;
        int applied;
    };

    // With the default 16 slots, "A0" to "A15" are applied and the other 24 refused; with 64 slots
    // all 40 get through.
    for (const auto& c : { Case { 0, 16 }, Case { 64, 40 } })
    {
        ManyStructuralModule m (&tc, c.slots);
        EXPECT_EQ (m.getNumPendingAttributeSlots(), c.slots == 0 ? 16 : c.slots);
        test::CapturingLogger log;

        // One after another, as automation would: each applied before the next.
        for (int i = 0; i < ManyStructuralModule::numAttributes; ++i)
        {
            onAudioThread ([&m, i] { m.setAttribute (i, (float) i + 1.0f, juce::dontSendNotification); });
            // Emptying the queue each time shows that the limit is not about how many changes wait
            // at once: "A16" is refused although nothing else is waiting.
            tc.getAttributeChangeQueue().applyPendingChanges();
        }

        int applied = 0;

        for (int i = 0; i < ManyStructuralModule::numAttributes; ++i)
            applied += m.readAttribute (i) == (float) i + 1.0f ? 1 : 0;

        EXPECT_EQ (applied, c.applied) << c.slots;

        int refusals = 0;

        for (const auto& line : log.lines)
            refusals += line.contains ("refused the change") ? 1 : 0;

        // Each attribute must be either applied or reported, so the two counts add up to 40.
        EXPECT_EQ (refusals, ManyStructuralModule::numAttributes - c.applied) << c.slots;
    }
}
