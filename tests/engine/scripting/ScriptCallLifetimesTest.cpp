// Script work that waits for another thread and what it reaches when it runs
// at last: a control callback whose component left the interface meanwhile,
// a question whose processor went before the answer, and the undo steps a
// script asks for.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <utility>

#include "engine/core/services/MessageWindow.h"
#include "tests/MessageLoop.h"
#include "tests/engine/scripting/BusyScriptingThread.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

namespace orva
{
namespace
{

using test::Script;
using Component = ScriptingApi::Content::ScriptComponent;

struct ScriptCallLifetimes : public test::ScriptMidiRig
{
    ~ScriptCallLifetimes() override { setMessageBoxes ({}); }

    /** Runs what the message thread was handed before this call. */
    static void runPostedCalls()
    {
        std::atomic<bool> reached { false };
        juce::MessageManager::callAsync ([&reached] { reached = true; });
        ASSERT_TRUE (test::pumpUntil ([&] { return reached.load(); }));
    }

    Component* component (const char* name)
    {
        return processor->getScriptingContent()->getComponentWithName (name).get();
    }

    /** A method "heard" on the processor's Content that counts its calls here. */
    void countHeardCalls (JavascriptMidiProcessor* p)
    {
        p->getScriptingContent()->setMethod ("heard", ApiClass::notOnAudioThread, [this] (const juce::var::NativeFunctionArgs&)
        {
            ++heard;
            return juce::var();
        });
    }

    std::atomic<int> heard { 0 };
};

//==============================================================================
// A change on the message thread waits while the scripting thread is busy;
// the component leaves its interface meanwhile: neither its own callback nor
// onControl runs for it, and a component of that name made since still calls.
TEST_F (ScriptCallLifetimes, AControlCallbackOfAComponentGoneMeanwhileCallsNothing)
{
    const Script script ("var calls = [];\n"
                         "const var plain = Content.addTestComponent(\"Plain\", 0, 0);\n"
                         "const var own = Content.addTestComponent(\"Own\", 0, 0);\n"
                         "inline function onOwn(component, value) { calls.push(\"own \" + value); }\n"
                         "own.setControlCallback(onOwn);",
                         "", "", "", "", "calls.push(number.get(\"id\") + \"=\" + value);");

    struct Case
    {
        const char* name;
        const char* component;
        std::function<void (ScriptingApi::Content&)> removal;
    };

    const Case cases[] = {
        { "onControl, the interface rebuilt from its tree", "Plain", [] (ScriptingApi::Content& c) { c.rebuildComponentsFromPropertyData(); } },
        { "onControl, the components cleared", "Plain", [] (ScriptingApi::Content& c) { c.clearComponents(); } },
        { "its own callback, the interface rebuilt", "Own", [] (ScriptingApi::Content& c) { c.rebuildComponentsFromPropertyData(); } },
        { "its own callback, the components cleared", "Own", [] (ScriptingApi::Content& c) { c.clearComponents(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (compile (script).r.wasOk());

        {
            test::BusyScriptingThread busy (controller, processor);
            const Component::Ptr doomed (component (c.component));
            ASSERT_NE (doomed, nullptr);

            processor->controlCallback (doomed.get(), 0.5);
            c.removal (*processor->getScriptingContent());
            EXPECT_NE (component (c.component), doomed.get());
        }

        // the scripting thread has run the waiting task once a later one ran
        std::atomic<bool> later { false };
        JavascriptThreadPool::of (controller).addJob (JavascriptThreadPool::Task::HiPriorityCallbackExecution, processor,
                                                     [&later] (Processor&) { later = true; return juce::Result::ok(); });
        ASSERT_TRUE (test::pumpUntil ([&] { return later.load(); }));

        // (a rebuild hands the new components their values: those calls may come)
        const auto calls = [this] { return juce::StringArray::fromTokens (evaluate ("calls.join(\",\")").toString(), ",", ""); };
        EXPECT_FALSE (calls().contains ("Plain=0.5")) << calls().joinIntoString (",");
        EXPECT_FALSE (calls().contains ("own 0.5")) << calls().joinIntoString (",");
        EXPECT_TRUE (processor->getLastErrorMessage().isEmpty()) << processor->getLastErrorMessage();

        // What stands in the interface now still calls back.
        if (auto* now = component ("Plain"))
        {
            processor->controlCallback (now, 0.25);
            ASSERT_TRUE (test::pumpUntil ([&] { return calls().contains ("Plain=0.25"); })) << calls().joinIntoString (",");
        }
    }
}

//==============================================================================
// The question is asked on the message thread and the answer reaches the
// script on the scripting thread, unless the processor went first: before the
// question (then it isn't asked) or while it was open.
TEST_F (ScriptCallLifetimes, AQuestionReachesOnlyAProcessorThatStillLives)
{
    int asked = 0;
    std::function<void()> whileAsked;

    MessageBoxes boxes;
    boxes.yesNo = [&] (const juce::String& title, const juce::String&, int iconType, std::function<void (bool)> answered)
    {
        EXPECT_TRUE (test::isMessageThread());
        EXPECT_EQ (title, "Title");
        EXPECT_EQ (iconType, 2);
        ++asked;

        if (whileAsked)
            std::exchange (whileAsked, nullptr)();

        answered (asked % 2 == 1);
    };
    setMessageBoxes (boxes);

    const juce::String question ("Engine.showYesNoWindow(\"Title\", \"Go on?\", function(ok) { Content.heard(); answers.push(ok); });");
    countHeardCalls (processor);
    ASSERT_TRUE (compile (Script ("var answers = [];")).r.wasOk());

    // Answered yes, then no.
    for (int i = 0; i < 2; ++i)
        evaluate (question);

    EXPECT_EQ (asked, 0) << "asked later, on the message thread";
    ASSERT_TRUE (test::pumpUntil ([&] { return (int) evaluate ("answers.length") == 2; }));
    EXPECT_EQ (evaluate ("answers.join(\",\")").toString(), "1,0");
    EXPECT_EQ (heard.load(), 2);

    struct Case
    {
        const char* name;
        bool goesWhileAsked;
        int questions;
    };

    for (const auto& c : { Case { "gone before the question", false, 0 }, Case { "gone while it is asked", true, 1 } })
    {
        SCOPED_TRACE (c.name);
        auto* doomed = addProcessor ("Doomed");
        countHeardCalls (doomed);
        ASSERT_TRUE (compile (doomed, Script ("var answers = [];")).r.wasOk());

        heard = 0;
        asked = 0;
        evaluateIn (doomed, question);

        auto removeDoomed = [this, doomed] { synth->getMidiProcessorChain()->getHandler()->remove (doomed, true); };

        if (c.goesWhileAsked)
            whileAsked = removeDoomed;
        else
            removeDoomed();

        runPostedCalls();
        EXPECT_EQ (asked, c.questions);

        // anything the answer queued has run by the time a later task runs
        std::atomic<bool> later { false };
        JavascriptThreadPool::of (controller).addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, processor,
                                                     [&later] (Processor&) { later = true; return juce::Result::ok(); });
        ASSERT_TRUE (test::pumpUntil ([&] { return later.load(); }));
        EXPECT_EQ (heard.load(), 0);
    }
}

//==============================================================================
// Engine.undo() and redo() step the control undo history on the message
// thread: a value set with undo goes back and comes again; with an empty
// history they change nothing.
TEST_F (ScriptCallLifetimes, UndoStepsAValueSetWithUndoAndAnEmptyHistoryChangesNothing)
{
    ASSERT_TRUE (compile (Script ("const var k = Content.addTestComponent(\"K\", 0, 0);")).r.wasOk());
    auto* undo = controller.getControlUndoManager();
    auto value = [this] { return (double) component ("K")->getValue(); };

    evaluate ("k.setValue(0.25);");
    undo->clearUndoHistory();

    for (auto* call : { "Engine.undo();", "Engine.redo();" })
    {
        SCOPED_TRACE (call);
        evaluate (call);
        runPostedCalls();
        EXPECT_EQ (value(), 0.25);
    }

    undo->beginNewTransaction();
    evaluate ("k.setValueWithUndo(0.75);");
    EXPECT_EQ (value(), 0.75);

    evaluate ("Engine.undo();");
    EXPECT_EQ (value(), 0.75) << "undone later, on the message thread";
    runPostedCalls();
    EXPECT_EQ (value(), 0.25);

    evaluate ("Engine.redo();");
    runPostedCalls();
    EXPECT_EQ (value(), 0.75);

    // Back at the start of the history: one more undo changes nothing.
    evaluate ("Engine.undo(); Engine.undo();");
    runPostedCalls();
    EXPECT_EQ (value(), 0.25);
}

} // namespace
} // namespace orva
