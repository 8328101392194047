// The DSP language's playground in a window on an X display: the first
// compile of an empty source, F5 after real typing, a callback run over a
// test signal, the layout, the editor's completion from the compiled
// class, and closing while the run thread is busy.

#include "interface/tamo_playground/TamoPlayground.h"
#include "interface/script_editor/AutoCompletePopup.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <regex>

namespace tamo::jit {
namespace {

using orva::test::pumpUntil;

const juce::String doubling = "float processSample(float input) { return input * 2.0f; }\n";

bool matches (const juce::String& text, const char* pattern)
{
    return std::regex_match (text.toStdString(), std::regex (pattern));
}

/** Waits until the message thread has taken in that many outcomes. */
bool waitForDeliveries (TamoPlayground& p, int count)
{
    return pumpUntil ([&] { return p.getNumDeliveries() >= count; }, 60000);
}

juce::String resultOf (TamoPlayground& p) { return p.resultLabel.getText(); }

TEST (TamoPlayground, OpenedEmptyShowsTheTestTemplateAndItsCompileError)
{
    juce::Value code { juce::String() };
    TamoPlayground p (code);

    EXPECT_EQ (p.getName(), "TAMO Editor");
    EXPECT_EQ (p.doc.getAllContent(), TamoPlayground::createTemplateCode (true));
    EXPECT_TRUE (TamoPlayground::isTestSource (p.doc.getAllContent()));
    EXPECT_FALSE (TamoPlayground::isTestSource (TamoPlayground::createTemplateCode (false)));

    ASSERT_TRUE (waitForDeliveries (p, 1));
    EXPECT_TRUE (matches (resultOf (p), "^Line \\d+: function must return a value$")) << resultOf (p);
}

TEST (TamoPlayground, TypingTheReturnAndF5PassesTheTest)
{
    ASSERT_TRUE (orva::test::hasDisplay()) << orva::test::noDisplay;

    juce::Value code { juce::String() };
    TamoPlayground p (code);
    ASSERT_TRUE (waitForDeliveries (p, 1));

    orva::test::OnDesktop shown (p);
    auto& editor = p.getEditor();
    const int body = p.doc.getAllContent().indexOf ("{\n\t") + 3;
    editor.moveCaretTo ({ p.doc, body }, false);

    ASSERT_TRUE (orva::test::focusWindow (p));
    editor.grabKeyboardFocus();
    ASSERT_TRUE (orva::test::xdotool ({ "type", "--delay", "20", "return input;" }));
    ASSERT_TRUE (pumpUntil ([&] { return p.doc.getAllContent().contains ("\treturn input;\n"); }, 20000))
        << p.doc.getAllContent();

    ASSERT_TRUE (orva::test::xdotool ({ "key", "F5" }));
    ASSERT_TRUE (waitForDeliveries (p, 2));
    EXPECT_EQ (resultOf (p), "Test passed OK");
    EXPECT_TRUE (p.assemblyDoc.getAllContent().isNotEmpty());
    EXPECT_NE (p.assemblyDoc.getAllContent(), "; no assembly generated");
}

TEST (TamoPlayground, CallbacksRunOverTheTestSignal)
{
    juce::Value code { doubling };
    TamoPlayground p (code);
    ASSERT_TRUE (waitForDeliveries (p, 1));

    TamoPlayground::TestSignal s;
    s.processing = CallbackCollection::BlockProcessing;
    s.bufferSize = 512;
    s.numChannels = 2;
    s.signal = TamoPlayground::TestSignal::Ramp;
    p.setTestSignal (s);
    ASSERT_TRUE (waitForDeliveries (p, 2));

    EXPECT_TRUE (matches (resultOf (p), "^Compiled OK\\. Speed: \\d+\\.\\dx realtime$")) << resultOf (p);

    // Twice the ramp in both channels: the code ran, not a copy of the input.
    const auto& b = p.getTestBuffer();
    ASSERT_EQ (b.getNumChannels(), 2);
    ASSERT_EQ (b.getNumSamples(), 512);

    for (int ch = 0; ch < 2; ++ch)
        for (int i : { 0, 1, 256, 511 })
            EXPECT_FLOAT_EQ (b.getSample (ch, i), 2.0f * (float) i / 512.0f) << ch << " " << i;

    EXPECT_TRUE (p.assemblyDoc.getAllContent().startsWith ("; function ")) << p.assemblyDoc.getAllContent().substring (0, 80);

    struct Case
    {
        const char* what;
        juce::String code;
        int processing;
        const char* pattern;
    };

    const Case cases[] = {
        { "a frame run of processSample", doubling, CallbackCollection::FrameProcessing,
          "^Compiled OK\\. Speed: \\d+\\.\\dx realtime$" },
        { "no processing callback", "void reset() {}\n", CallbackCollection::BlockProcessing,
          "^processFrame was not found\\.$" },
        { "a compile error", "float processSample(float input) { return nothing; }\n",
          CallbackCollection::FrameProcessing, "^Line \\d+: .+$" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        s.processing = c.processing;
        p.setTestSignal (s);
        ASSERT_TRUE (waitForDeliveries (p, p.getNumDeliveries() + 1));
        p.doc.replaceAllContent (c.code);
        const int before = p.getNumDeliveries();
        p.compileAndRun();
        ASSERT_TRUE (waitForDeliveries (p, before + 1));
        EXPECT_TRUE (matches (resultOf (p), c.pattern)) << resultOf (p);
    }
}

TEST (TamoPlayground, LayoutFollowsTheShownPanels)
{
    ASSERT_TRUE (orva::test::hasDisplay()) << orva::test::noDisplay;

    juce::Value code { doubling };
    TamoPlayground p (code);
    ASSERT_TRUE (waitForDeliveries (p, 1));
    p.setSize (1000, 700);

    EXPECT_EQ (p.compileButton.getBounds(), juce::Rectangle<int> (872, 676, 128, 24));
    EXPECT_EQ (p.resumeButton.getBounds(), juce::Rectangle<int> (744, 676, 128, 24));
    EXPECT_EQ (p.resultLabel.getBounds(), juce::Rectangle<int> (0, 676, 734, 24));
    EXPECT_EQ (p.getEditor().getBounds(), juce::Rectangle<int> (0, 28, 1000, 648));
    // Six slots of 83 pixels over the rightmost 500, each shrunk by 4.
    EXPECT_EQ (p.getPanelButton (TamoPlayground::InfoPanel).getBounds(), juce::Rectangle<int> (504, 4, 75, 20));
    EXPECT_EQ (p.getPanelButton (TamoPlayground::ConsolePanel).getBounds(), juce::Rectangle<int> (919, 4, 75, 20));

    orva::test::OnDesktop shown (p);
    orva::test::Mouse mouse (p);
    auto& table = p.getPanelButton (TamoPlayground::TablePanel);
    const auto tableCentre = table.getBounds().getCentre().toFloat();

    mouse.click (tableCentre);
    ASSERT_TRUE (pumpUntil ([&] { return p.getPanel (TamoPlayground::TablePanel).isVisible(); }));
    EXPECT_EQ (p.getEditor().getWidth(), 520);
    EXPECT_TRUE (p.getHeader (TamoPlayground::TablePanel).isVisible());

    mouse.click (tableCentre);
    ASSERT_TRUE (pumpUntil ([&] { return ! p.getPanel (TamoPlayground::TablePanel).isVisible(); }));
    EXPECT_EQ (p.getEditor().getWidth(), 1000);

    for (int i = 0; i < TamoPlayground::numPanels; ++i)
    {
        EXPECT_FALSE (p.getPanel ((TamoPlayground::Panel) i).isVisible()) << i;
        p.getPanelButton ((TamoPlayground::Panel) i).triggerClick();
    }

    orva::test::dispatchWaitingMessages();

    EXPECT_EQ (p.getEditor().getWidth(), 520);
    const auto graph = p.getPanel (TamoPlayground::GraphPanel).getBounds();
    EXPECT_EQ (graph.getX(), 520);
    EXPECT_EQ (graph.getWidth(), 480);
    EXPECT_LE (graph.getHeight(), 160);

    // The assembly takes half of what the others leave, the console's header
    // and the console the rest, down to the bottom bar.
    const auto assembly = p.getPanel (TamoPlayground::AssemblyPanel).getBounds();
    const auto console = p.getPanel (TamoPlayground::ConsolePanel).getBounds();
    EXPECT_EQ (p.getHeader (TamoPlayground::AssemblyPanel).getY(), graph.getBottom());
    EXPECT_EQ (console.getBottom(), 676);
    EXPECT_EQ (p.getHeader (TamoPlayground::ConsolePanel).getY(), assembly.getBottom());
    EXPECT_NEAR (assembly.getHeight(), console.getHeight() + 20, 1);
}

/** The editor completes from the class the last compile bound: its
    variables and functions, the language's entries and Console's members;
    a failed compile or a test source leaves nothing to complete from. */
TEST (TamoPlayground, TheEditorCompletesFromTheCompiledClass)
{
    ASSERT_TRUE (orva::test::hasDisplay()) << orva::test::noDisplay;

    const juce::String source = "float gain = 0.5f;\nfloat processSample(float input) { return input * gain; }\n";
    juce::Value code { source };
    TamoPlayground p (code);
    ASSERT_TRUE (waitForDeliveries (p, 1));

    auto* provider = p.getProviderBase();
    ASSERT_NE (provider, nullptr);
    juce::StringArray rows;

    for (int i = 0; i < provider->rowCount(); ++i)
        rows.add (provider->rowAt (i)->nameText());

    for (auto* name : { "gain", "processSample", "Console", "Buffer", "sfloat" })
        EXPECT_TRUE (rows.contains (name)) << name << ": " << rows.joinIntoString (", ").toStdString();

    const auto tree = p.getApiTree();
    ASSERT_GT (tree.getNumChildren(), 0);
    EXPECT_EQ (tree.getChild (tree.getNumChildren() - 1).getType(), juce::Identifier ("Console"));

    p.setSize (800, 500);
    orva::test::OnDesktop shown (p);
    auto& editor = p.getEditor();

    auto completionsOf = [&] (const juce::String& text) {
        p.doc.replaceAllContent (source + text);
        editor.moveCaretToEnd (false);
        editor.grabKeyboardFocus();
        juce::StringArray names;

        if (orva::test::focusWindow (p) && orva::test::xdotool ({ "key", "Escape" })
            && pumpUntil ([&] { return editor.getAutoCompletePopup() != nullptr; }, 5000))
            for (auto* r : editor.getAutoCompletePopup()->getVisibleRows())
                names.add (r->name);

        if (editor.getAutoCompletePopup() != nullptr)
            editor.closeAutoComplete ({});

        return names;
    };

    EXPECT_EQ (completionsOf ("gai"), juce::StringArray ({ "gain" }));
    // Console's methods by their own names, whether asked for after its name
    // or by part of theirs: what is inserted compiles.
    for (auto* typed : { "Console.", "prin" })
    {
        const auto rows = completionsOf (typed);
        EXPECT_TRUE (rows.contains ("Console.print(double value)")) << typed << ": " << rows.joinIntoString (", ").toStdString();
        EXPECT_FALSE (rows.joinIntoString (",").contains ("::")) << typed;
    }

    // A compile that fails leaves the editor nothing to complete from.
    p.doc.replaceAllContent ("float processSample(float input) { return nothing; }\n");
    int before = p.getNumDeliveries();
    p.compileAndRun();
    ASSERT_TRUE (waitForDeliveries (p, before + 1));
    EXPECT_EQ (p.getProviderBase(), nullptr);
    EXPECT_FALSE (p.getApiTree().isValid());

    // So does a test source: its class is the test's, not the callbacks'.
    p.doc.replaceAllContent (source);
    before = p.getNumDeliveries();
    p.compileAndRun();
    ASSERT_TRUE (waitForDeliveries (p, before + 1));
    ASSERT_NE (p.getProviderBase(), nullptr);
    p.doc.replaceAllContent (TamoPlayground::createTemplateCode (true));
    before = p.getNumDeliveries();
    p.compileAndRun();
    ASSERT_TRUE (waitForDeliveries (p, before + 1));
    EXPECT_EQ (p.getProviderBase(), nullptr);
}

/** The empty playground as a user first sees it: bars, buttons and editor
    colours (the text itself left out: fonts differ between machines). */
TEST (TamoPlayground, OpenedEmptyLooksAsStored)
{
    ASSERT_TRUE (orva::test::hasDisplay()) << orva::test::noDisplay;

    juce::Value code { juce::String() };
    TamoPlayground p (code);
    ASSERT_TRUE (waitForDeliveries (p, 1));
    p.setSize (800, 400);
    p.getPanelButton (TamoPlayground::ConsolePanel).triggerClick();
    orva::test::OnDesktop shown (p);
    orva::test::dispatchWaitingMessages();

    std::vector<juce::Rectangle<int>> textAreas { p.getEditor().getBounds().withTrimmedLeft (40),
                                                  p.resultLabel.getBounds(),
                                                  p.getPanel (TamoPlayground::ConsolePanel).getBounds() };

    for (int i = 0; i < TamoPlayground::numPanels; ++i)
    {
        textAreas.push_back (p.getPanelButton ((TamoPlayground::Panel) i).getBounds().reduced (2));
        textAreas.push_back (p.getHeader ((TamoPlayground::Panel) i).getBounds());
    }

    for (auto* b : { &p.compileButton, &p.resumeButton })
        textAreas.push_back (b->getBounds().reduced (2));

    const auto screenshot = orva::test::captureComponent (p);
    const auto result = orva::test::compareWithStoredImage (
        screenshot, juce::File (OV_TAMO_PLAYGROUND_IMAGES).getChildFile ("opened_empty.png"), textAreas,
        juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures"));
    EXPECT_TRUE (result.matches) << result.message;
}

/** Runs that the run thread has not finished, or whose outcomes are still
    queued, when the window closes: the thread ends first, nothing is left
    touching the closed window, and the text goes back to the code value. */
TEST (TamoPlayground, ClosingWhileTheRunThreadIsBusy)
{
    juce::Value code { doubling };

    {
        // A job taken by the thread and held there when the window closes.
        auto p = std::make_unique<TamoPlayground> (code);
        ASSERT_TRUE (waitForDeliveries (*p, 1));

        juce::WaitableEvent entered;
        p->beforeJob = [&entered] {
            entered.signal();
            for (int i = 0; i < 10000 && ! juce::Thread::currentThreadShouldExit(); ++i)
                juce::Thread::sleep (1);
        };

        p->doc.replaceAllContent (doubling + "\n");
        p->compileAndRun();
        ASSERT_TRUE (entered.wait (20000));
        const int finished = p->getNumRunsFinished();
        p = nullptr;
        EXPECT_EQ (finished, 1);
        EXPECT_EQ (code.toString(), doubling + "\n");
    }

    {
        // Outcomes still queued for the message thread.
        auto p = std::make_unique<TamoPlayground> (code);
        p->requestRun();
        ASSERT_TRUE (pumpUntil ([&] { return p->getNumRunsFinished() >= 1; }));
        p = nullptr;
        orva::test::pump (50);
    }

    {
        // A run stopped at a breakpoint: the close aborts the stop.
        juce::Value stopping { juce::String ("float processSample(float input)\n{\n    Console.stop(1);\n    return input;\n}\n") };
        auto p = std::make_unique<TamoPlayground> (stopping);
        ASSERT_TRUE (pumpUntil ([&] { return p->resumeButton.isEnabled(); }, 60000)) << resultOf (*p);
        EXPECT_EQ (p->getNumRunsFinished(), 0);
        p = nullptr;
    }
}

} // namespace
} // namespace tamo::jit
