// The scripted look-and-feel through compiled interface scripts: its
// functions drawn offscreen into images, the built-in drawing it falls back
// to, the script lock the message thread only tries, and a compile on the
// scripting thread while widgets paint.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "interface/floating_tiles/FloatingTile.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "interface/scripted_look/ScriptedLookAndFeel.h"
#include "engine/scripting/api/ScriptingApiEngine.h"
#include "engine/scripting/api/objects/drawing/DrawingValues.h"
#include "engine/scripting/base/MessageThreadScriptLock.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/ModuleScriptRig.h"
#include "tests/engine/scripting/TestScriptProcessor.h"
#include "tests/engine/scripting/api/objects/ScriptLookAndFeelRig.h"
#include "tests/interface/widgets/DesktopMouse.h"

namespace orva
{
namespace
{

using ScriptingObjects::ScriptedLookAndFeel;
using test::Knob;
using test::maxDifference;
using test::render;

struct ScriptLookAndFeel : public test::ScriptLookAndFeelRig
{
    /** Compiles the script on the scripting thread, as the interface editor
        does, and returns once the compile has run (at most 10 s). */
    bool compileOnScriptingThread (const juce::String& script)
    {
        // Shared: a job that runs late still has its flag.
        auto done = std::make_shared<std::atomic<bool>> (false);
        auto* p = processor;

        std::thread ([&]
        {
            JavascriptThreadPool::of (controller).addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, p,
                                                         [p, done, script] (Processor&)
                                                         {
                                                             p->setScriptAndCompile (script);
                                                             done->store (true);
                                                             return juce::Result::ok();
                                                         });
        }).join();

        for (int waited = 0; ! done->load() && waited < 10000; ++waited)
            juce::Thread::sleep (1);

        return done->load();
    }
};

const juce::String valueKnob = R"(
const var laf = Engine.createGlobalScriptLookAndFeel();
laf.registerFunction("drawRotarySlider", function(g, obj)
{
    g.fillAll(0xff203040);
    g.setColour(0xffe0c040);
    g.fillEllipse([10, 10, obj.area[2] - 20, obj.area[3] - 20]);
    g.setColour(0xff000000);
    g.setFont("Default", 24.0);
    g.drawAlignedText(obj.valueSuffixString, obj.area, "centred");
    Test.record(obj.text + " " + obj.value + " " + obj.valueNormalized + " " + obj.area.length);
});
)";

//==============================================================================
TEST_F (ScriptLookAndFeel, OneObjectPerControllerAndItsLookAndFeelIsTheGlobalOne)
{
    compile ("const var a = Engine.createGlobalScriptLookAndFeel();\n"
             "const var b = Engine.createGlobalScriptLookAndFeel();\n"
             "Test.record(a == b);");

    EXPECT_EQ (records().joinIntoString ("|"), "1");
    ASSERT_NE (object(), nullptr);
    ASSERT_NE (laf(), nullptr);
    EXPECT_EQ (laf()->get(), object());
    EXPECT_EQ (object()->objectTypeId().toString(), "ScriptLookAndFeel");

    // A second compile gets the same object: the controller keeps it.
    auto* first = object();
    compile ("const var c = Engine.createGlobalScriptLookAndFeel();");
    EXPECT_EQ (object(), first);

    // Alert windows and dialogs draw through it too.
    std::unique_ptr<juce::LookAndFeel> dialogs (ScriptedLookAndFeel::createLookAndFeel (&controller));
    EXPECT_NE (dynamic_cast<ScriptedLookAndFeel::Laf*> (dialogs.get()), nullptr);

    // A cleared preset drops it: the engine's own look comes back.
    controller.setCurrentScriptLookAndFeel (nullptr);
    EXPECT_EQ (laf(), nullptr);
    EXPECT_NE (dynamic_cast<GlobalOrvaLookAndFeel*> (controller.getGlobalLookAndFeel()), nullptr);
    dialogs.reset (ScriptedLookAndFeel::createLookAndFeel (&controller));
    EXPECT_EQ (dynamic_cast<ScriptedLookAndFeel::Laf*> (dialogs.get()), nullptr);
}

// A recompile keeps the script look-and-feel only while the script still
// asks for it; without the block the built-in drawing comes back, also for a
// look-and-feel made earlier (it looks the object up at every call).
TEST_F (ScriptLookAndFeel, ARecompileKeepsItOnlyWhileTheScriptStillMakesIt)
{
    const auto filledKnob = [] (const char* colour)
    {
        return juce::String ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                             "laf.registerFunction(\"drawRotarySlider\", function(g, obj) { g.fillAll(") + colour + "); });";
    };

    struct Case
    {
        const char* what;
        juce::String script;
        bool compiles;
        juce::uint32 fill;   // 0: the built-in knob
    };

    const Case cases[] = {
        { "without the block", "const var x = 1;", true, 0 },
        { "with a changed function", filledKnob ("0xff00ff00"), true, 0xff00ff00u },
        { "failing before the block", "const var store = [];\nstore[2000000] = 1;\n" + filledKnob ("0xff00ff00"), false, 0 },
        { "failing after the block", filledKnob ("0xff00ff00") + "\nconst var store = [];\nstore[2000000] = 1;", false, 0xff00ff00u },
    };

    const auto drawnWith = [] (juce::LookAndFeel* l)
    {
        Knob k;
        k.setLookAndFeel (l);
        auto image = render (k);
        k.setLookAndFeel (nullptr);
        return image;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        controller.setCurrentScriptLookAndFeel (nullptr);
        compile (filledKnob ("0xffff0000"));
        auto* first = object();
        ASSERT_NE (laf(), nullptr);
        ASSERT_EQ (drawnWith (laf()).getPixelAt (5, 5).getARGB(), 0xffff0000u);

        std::unique_ptr<juce::LookAndFeel> dialogs (ScriptedLookAndFeel::createLookAndFeel (&controller));
        const auto r = processor->setScriptAndCompile (c.script + "\nfunction onControl(number, value)\n{\n}\n");
        ASSERT_EQ (r.r.wasOk(), c.compiles) << r.r.getErrorMessage();

        if (c.fill == 0)
        {
            EXPECT_EQ (object(), nullptr);
            EXPECT_EQ (controller.getInstalledScriptLookAndFeel(), nullptr);
            EXPECT_EQ (laf(), nullptr);
            ASSERT_NE (dynamic_cast<GlobalOrvaLookAndFeel*> (controller.getGlobalLookAndFeel()), nullptr);
            EXPECT_LE (maxDifference (drawnWith (controller.getGlobalLookAndFeel()), builtInKnob()), 2);
            EXPECT_LE (maxDifference (drawnWith (dialogs.get()), builtInKnob()), 2);
        }
        else
        {
            EXPECT_EQ (object(), first);
            EXPECT_EQ (controller.getInstalledScriptLookAndFeel(), first);
            ASSERT_NE (laf(), nullptr);
            EXPECT_EQ (drawnWith (laf()).getPixelAt (5, 5).getARGB(), c.fill);
            EXPECT_EQ (drawnWith (dialogs.get()).getPixelAt (5, 5).getARGB(), c.fill);
        }
    }

    // Another script's compile leaves the interface's look-and-feel alone.
    controller.setCurrentScriptLookAndFeel (nullptr);
    compile (filledKnob ("0xffff0000"));
    auto* other = new test::LafScriptProcessor (&controller, "Other");
    controller.getChain().getMidiProcessorChain()->getHandler()->add (other, nullptr);
    ASSERT_TRUE (other->setScriptAndCompile ("const var x = 1;\nfunction onControl(number, value)\n{\n}\n").r.wasOk());
    ASSERT_NE (object(), nullptr);
    ASSERT_NE (laf(), nullptr);
    EXPECT_EQ (drawnWith (laf()).getPixelAt (5, 5).getARGB(), 0xffff0000u);
}

// A recompile that keeps the block reuses the object, but only what this
// compile registers draws: a function it no longer registers is drawn the
// built-in way, not by the function of the earlier compile.
TEST_F (ScriptLookAndFeel, ARecompileDrawsOnlyTheFunctionsItRegisters)
{
    const auto fill = [] (const char* name, const char* colour)
    {
        return juce::String ("laf.registerFunction(\"") + name + "\", function(g, obj) { g.fillAll(" + colour + "); });\n";
    };

    const juce::String create ("const var laf = Engine.createGlobalScriptLookAndFeel();\n");
    const auto knobRed = fill ("drawRotarySlider", "0xffff0000");
    const auto toggleGreen = fill ("drawToggleButton", "0xff00ff00");

    struct Widget
    {
        const char* name;
        std::function<std::unique_ptr<juce::Component>()> make;
    };

    const Widget widgets[] = {
        { "knob", [] { return std::make_unique<Knob>(); } },
        { "toggle", []
          {
              auto b = std::make_unique<juce::ToggleButton> ("Mute");
              b->setSize (80, 30);
              return std::unique_ptr<juce::Component> (std::move (b));
          } },
        { "combo", []
          {
              auto box = std::make_unique<juce::ComboBox>();
              box->addItem ("First", 1);
              box->setSelectedId (1, juce::dontSendNotification);
              box->setSize (120, 30);
              return std::unique_ptr<juce::Component> (std::move (box));
          } },
    };

    const auto drawnWith = [] (const Widget& w, juce::LookAndFeel& l)
    {
        auto c = w.make();
        c->setLookAndFeel (&l);
        auto image = render (*c);
        c->setLookAndFeel (nullptr);
        return image;
    };

    struct Case
    {
        const char* what;
        juce::String recompiled;
        juce::uint32 fills[3];   // knob, toggle, combo; 0: the built-in drawing
    };

    const Case cases[] = {
        { "one function dropped", create + toggleGreen, { 0, 0xff00ff00u, 0 } },
        { "one function changed", create + fill ("drawRotarySlider", "0xff0000ff") + toggleGreen, { 0xff0000ffu, 0xff00ff00u, 0 } },
        { "one function added", create + knobRed + toggleGreen + fill ("drawComboBox", "0xffffff00"),
          { 0xffff0000u, 0xff00ff00u, 0xffffff00u } },
        { "no function registered", create, { 0, 0, 0 } },
        // Through the object an earlier compile kept, before the block: still this compile's.
        { "registered before the block", "Globals.kept.registerFunction(\"drawComboBox\", function(g, obj) { g.fillAll(0xffffff00); });\n"
                                         + create + toggleGreen,
          { 0, 0xff00ff00u, 0xffffff00u } },
    };

    GlobalOrvaLookAndFeel own;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        controller.setCurrentScriptLookAndFeel (nullptr);
        compile (create + "Globals.kept = laf;\n" + knobRed + toggleGreen);
        auto* first = object();
        ASSERT_NE (laf(), nullptr);
        ASSERT_EQ (drawnWith (widgets[0], *laf()).getPixelAt (5, 5).getARGB(), 0xffff0000u);

        compile (c.recompiled);
        ASSERT_EQ (object(), first);
        ASSERT_NE (laf(), nullptr);

        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE (widgets[i].name);
            const auto image = drawnWith (widgets[i], *laf());

            if (c.fills[i] == 0)
                EXPECT_LE (maxDifference (image, drawnWith (widgets[i], own)), 2);
            else
                EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), c.fills[i]);
        }
    }

    controller.setCurrentScriptLookAndFeel (nullptr);
}

// The view paints with the global look-and-feel on the message thread: a
// script look-and-feel made on the scripting thread replaces it there, later.
TEST_F (ScriptLookAndFeel, MadeOnTheScriptingThreadItIsInstalledOnTheMessageThread)
{
    auto* before = controller.getGlobalLookAndFeel();
    ASSERT_TRUE (compileOnScriptingThread ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                           "function onControl(number, value)\n{\n}\n"));

    EXPECT_NE (object(), nullptr);
    EXPECT_EQ (laf(), nullptr);
    EXPECT_EQ (controller.getGlobalLookAndFeel(), before);

    EXPECT_TRUE (test::pumpUntil ([&] { return laf() != nullptr; }, 5000));
    EXPECT_EQ (laf()->get(), object());
}

// Dropped by a compile on the scripting thread, it stays installed until the
// message thread swaps the global look-and-feel back.
TEST_F (ScriptLookAndFeel, DroppedOnTheScriptingThreadItIsUninstalledOnTheMessageThread)
{
    compile (valueKnob);
    auto* before = laf();
    ASSERT_NE (before, nullptr);
    ASSERT_TRUE (compileOnScriptingThread ("function onControl(number, value)\n{\n}\n"));

    EXPECT_EQ (object(), nullptr);
    EXPECT_NE (controller.getInstalledScriptLookAndFeel(), nullptr);
    EXPECT_EQ (controller.getGlobalLookAndFeel(), before);

    EXPECT_TRUE (test::pumpUntil ([&] { return controller.getInstalledScriptLookAndFeel() == nullptr; }, 5000));
    EXPECT_EQ (laf(), nullptr);
    EXPECT_NE (dynamic_cast<GlobalOrvaLookAndFeel*> (controller.getGlobalLookAndFeel()), nullptr);
}

// A change made on the message thread while another thread's change waits
// to be installed stays: the waiting call installs the one current by then.
TEST_F (ScriptLookAndFeel, AChangeWaitingForTheMessageThreadDoesNotUndoALaterOne)
{
    compile (valueKnob);
    ASSERT_NE (object(), nullptr);

    // Dropped on the scripting thread: its uninstall waits for the message thread.
    ASSERT_TRUE (compileOnScriptingThread ("function onControl(number, value)\n{\n}\n"));
    ASSERT_EQ (object(), nullptr);

    // Made again on the message thread, and installed at once.
    compile (valueKnob);
    auto* remade = object();
    ASSERT_NE (remade, nullptr);
    ASSERT_EQ (controller.getInstalledScriptLookAndFeel(), remade);

    // Queued behind the waiting call: once it runs, that one has run too.
    auto flushed = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([flushed] { flushed->store (true); });
    ASSERT_TRUE (test::pumpUntil ([&] { return flushed->load(); }, 5000));

    EXPECT_EQ (object(), remade);
    EXPECT_EQ (controller.getInstalledScriptLookAndFeel(), remade);
    ASSERT_NE (laf(), nullptr);
    EXPECT_EQ (laf()->get(), remade);
}

TEST_F (ScriptLookAndFeel, OnlyFunctionsAreRegistered)
{
    struct Case
    {
        const char* value;
        bool defined;
    };

    const Case cases[] = {
        { "5", false },
        { "\"drawIt\"", false },
        { "{}", false },
        { "[1, 2]", false },
        { "undefined", false },
        { "function(g, obj) {}", true },
        { "drawInline", true },
    };

    for (const auto& c : cases)
    {
        compile (juce::String ("inline function drawInline(g, obj) {}\n"
                               "const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                               "laf.registerFunction(\"drawRotarySlider\", ") + c.value + ");");

        ASSERT_NE (laf(), nullptr);
        EXPECT_EQ (laf()->functionDefined ("drawRotarySlider"), c.defined) << c.value;
        controller.setCurrentScriptLookAndFeel (nullptr);
    }
}

TEST_F (ScriptLookAndFeel, ANumberLeavesTheBuiltInKnob)
{
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
             "laf.registerFunction(\"drawRotarySlider\", 5);\n"
             "laf.registerFunction(\"drawSomethingElse\", function(g, obj) { Test.record(\"called\"); });");

    ASSERT_NE (laf(), nullptr);
    EXPECT_FALSE (laf()->functionDefined ("drawRotarySlider"));

    // A name no widget asks for is kept, and never called.
    EXPECT_TRUE (laf()->functionDefined ("drawSomethingElse"));

    Knob k;
    k.setLookAndFeel (laf());
    EXPECT_LE (maxDifference (render (k), builtInKnob()), 2);
    k.setLookAndFeel (nullptr);
    EXPECT_TRUE (records().isEmpty());
}

// Each widget reaches its function with its own call object, and the
// function's drawing replaces the built-in one.
TEST_F (ScriptLookAndFeel, WidgetsReachTheirFunctions)
{
    struct Case
    {
        const char* function;
        const char* recorded;   // what the function records of its call object
        const char* expected;
        std::function<juce::Image (juce::LookAndFeel&)> paint;
    };

    const auto painted = [] (juce::Component& c, juce::LookAndFeel& l)
    {
        c.setLookAndFeel (&l);
        auto image = render (c);
        c.setLookAndFeel (nullptr);
        return image;
    };

    const auto direct = [] (int w, int h, const std::function<void (juce::Graphics&)>& f)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        f (g);
        return image;
    };

    const Case cases[] = {
        { "drawToggleButton", "obj.text + \" \" + obj.value + \" \" + obj.area[2]", "Mute 1 80.0", [&] (juce::LookAndFeel& l)
          {
              juce::ToggleButton b ("Mute");
              b.setToggleState (true, juce::dontSendNotification);
              b.setSize (80, 30);
              return painted (b, l);
          } },
        { "drawLinearSlider", "obj.text + \" \" + obj.style + \" \" + obj.valueNormalized", "Gain 0 0.25", [&] (juce::LookAndFeel& l)
          {
              juce::Slider s (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
              s.setName ("Gain");
              s.setRange (0.0, 4.0);
              s.setValue (1.0, juce::dontSendNotification);
              s.setSize (120, 30);
              return painted (s, l);
          } },
        { "drawComboBox", "obj.text + \" \" + obj.enabled", "Second 1", [&] (juce::LookAndFeel& l)
          {
              juce::ComboBox box;
              box.addItem ("First", 1);
              box.addItem ("Second", 2);
              box.setSelectedId (2, juce::dontSendNotification);
              box.setSize (120, 30);
              return painted (box, l);
          } },
        { "drawDialogButton", "obj.text + \" \" + obj.down", "OK 0", [&] (juce::LookAndFeel& l)
          {
              juce::TextButton b ("OK");
              b.setSize (80, 30);
              return painted (b, l);
          } },
        { "drawScrollbar", "obj.vertical + \" \" + obj.area[3]", "1 100.0", [&] (juce::LookAndFeel& l)
          {
              juce::ScrollBar bar (true);
              bar.setRangeLimits (0.0, 10.0);
              bar.setCurrentRange (2.0, 3.0);
              bar.setSize (20, 100);
              return painted (bar, l);
          } },
        { "drawPopupMenuItem", "obj.text + \" \" + obj.isTicked + \" \" + obj.hasSubMenu", "Load 1 0", [&] (juce::LookAndFeel& l)
          {
              return direct (100, 20, [&] (juce::Graphics& g)
              {
                  l.drawPopupMenuItem (g, { 0, 0, 100, 20 }, false, true, false, true, false, "Load", {}, nullptr, nullptr);
              });
          } },
        { "drawNumberTag", "obj.macroIndex", "2", [&] (juce::LookAndFeel& l)
          {
              return direct (40, 40, [&] (juce::Graphics& g)
              {
                  auto colour = juce::Colours::white;
                  dynamic_cast<NumberTag::LookAndFeelMethods&> (l).drawNumberTag (g, colour, { 0, 0, 40, 40 }, 0, 40, 3);
              });
          } },
        { "drawTablePath", "obj.path.getBounds(1.0).length + \" \" + obj.area[2]", "4 100.0", [&] (juce::LookAndFeel& l)
          {
              TableEditor te (nullptr, nullptr);
              te.setSpecialLookAndFeel (dynamic_cast<TableEditor::LookAndFeelMethods*> (&l));
              te.setSize (100, 50);
              return render (te);
          } },
        { "drawPresetBrowserListItem", "obj.text + \" \" + obj.rowIndex + \" \" + obj.selected", "Warm 4 1", [&] (juce::LookAndFeel& l)
          {
              return direct (100, 20, [&] (juce::Graphics& g)
              {
                  dynamic_cast<PresetBrowserLookAndFeelMethods&> (l).drawPresetBrowserListItem (g, 1, 4, "Warm", { 0, 0, 100, 20 }, true, false);
              });
          } },
    };

    for (const auto& c : cases)
    {
        processor->clearRecords();
        compile (juce::String ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                               "laf.registerFunction(\"") + c.function + "\", function(g, obj)\n"
                 "{\n  g.fillAll(0xff112233);\n  Test.record(" + c.recorded + ");\n});");
        ASSERT_NE (laf(), nullptr);

        const auto image = c.paint (*laf());
        EXPECT_EQ (records().joinIntoString ("|"), c.expected) << c.function;

        // Only the function drew: the built-in drawing (and a button's text) is skipped.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getARGB() != 0xff112233u)
                    FAIL() << c.function << " at " << x << ", " << y;

        // Without the function the built-in drawing comes back.
        controller.setCurrentScriptLookAndFeel (nullptr);
        compile ("const var laf = Engine.createGlobalScriptLookAndFeel();");
        processor->clearRecords();
        EXPECT_NE (c.paint (*laf()).getPixelAt (image.getWidth() / 2, image.getHeight() / 2).getARGB(), 0xff112233u) << c.function;
        controller.setCurrentScriptLookAndFeel (nullptr);
    }
}

TEST_F (ScriptLookAndFeel, ARotarySliderFunctionFillsAndWritesTheValue)
{
    compile (valueKnob);
    ASSERT_NE (laf(), nullptr);

    Knob k;
    k.setLookAndFeel (laf());
    const auto image = render (k);
    k.setLookAndFeel (nullptr);

    EXPECT_EQ (records().joinIntoString ("|"), "Knob 42.0 0.42 4");

    const juce::File stored (juce::String (OV_LAF_IMAGES) + "/rotary_slider_value.png");
    const auto result = test::compareWithStoredImage (image, stored, {}, juce::File (OV_LAF_FAILURES), { 2, 0.0 });
    EXPECT_TRUE (result.matches) << result.message;

    // The text is there: the centre differs from the fill around it.
    EXPECT_NE (image.getPixelAt (5, 5), image.getPixelAt (50, 50));
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0xff203040u);
}

// The function fails by running out of its time on the message thread.
TEST_F (ScriptLookAndFeel, AFunctionThatFailsAfterFillAllStillFills)
{
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
             "laf.registerFunction(\"drawRotarySlider\", function(g, obj)\n"
             "{\n  g.fillAll(0xff00ff00);\n  while (true) {}\n  Test.record(\"after\");\n  g.fillAll(0xffff0000);\n});");

    auto* o = object();
    ASSERT_NE (o, nullptr);

    juce::Image image (juce::Image::ARGB, 20, 10, true);
    {
        juce::Graphics g (image);
        EXPECT_TRUE (o->callWithGraphics (g, "drawRotarySlider", juce::var (new juce::DynamicObject())));
    }

    EXPECT_TRUE (records().isEmpty()) << records().joinIntoString ("|");

    for (auto [x, y] : { std::pair { 0, 0 }, { 19, 9 }, { 10, 5 } })
        EXPECT_EQ (image.getPixelAt (x, y).getARGB(), 0xff00ff00u) << x << ", " << y;

    // Nothing recorded is kept for the next call: a function that records nothing draws nothing.
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
             "laf.registerFunction(\"drawRotarySlider\", function(g, obj) {});");
    juce::Image second (juce::Image::ARGB, 20, 10, true);
    {
        juce::Graphics g (second);
        EXPECT_TRUE (o->callWithGraphics (g, "drawRotarySlider", juce::var (new juce::DynamicObject())));
    }
    EXPECT_EQ (second.getPixelAt (10, 5).getAlpha(), 0);

    // No function: false, and nothing is drawn.
    EXPECT_FALSE (o->callWithGraphics (*std::make_unique<juce::Graphics> (second), "drawToggleButton", {}));
}

// The locks cover only the recording: while the recorded actions are drawn,
// the audio thread gets the run lock. The replay is held at its first fill
// until a probe on another thread has tried the lock as the audio thread does.
TEST_F (ScriptLookAndFeel, TheReplayRunsWithTheRunLockFree)
{
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
             "laf.registerFunction(\"drawRotarySlider\", function(g, obj)\n"
             "{\n  for (i = 0; i < 16; i++) { g.setColour(0xff102030 + i); g.fillRect([i, 0, 1, 1]); }\n});");

    auto* o = object();
    ASSERT_NE (o, nullptr);

    /** Holds the drawing at its first fill until the probe is done (at most 20 s). */
    struct HeldRenderer : public juce::LowLevelGraphicsSoftwareRenderer
    {
        using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

        void setFill (const juce::FillType& fill) override
        {
            if (! reached.exchange (true))
            {
                reachedEvent.signal();
                probed.wait (20000);
            }

            LowLevelGraphicsSoftwareRenderer::setFill (fill);
        }

        std::atomic<bool> reached { false };
        juce::WaitableEvent reachedEvent, probed;
    };

    juce::Image image (juce::Image::ARGB, 16, 4, true);
    HeldRenderer renderer (image);
    std::atomic<int> tookLock { -1 };

    std::thread probe ([&]
    {
        if (renderer.reachedEvent.wait (20000))
        {
            auto& lock = processor->getRunLock();
            const bool took = lock.tryEnterBounded();

            if (took)
                lock.exit();

            tookLock = took ? 1 : 0;
        }

        renderer.probed.signal();
    });

    {
        juce::Graphics g (renderer);
        EXPECT_TRUE (o->callWithGraphics (g, "drawRotarySlider", juce::var (new juce::DynamicObject())));
    }

    probe.join();
    EXPECT_TRUE (renderer.reached.load()) << "nothing was drawn";
    EXPECT_EQ (tookLock.load(), 1) << "the run lock was held while the recorded actions were drawn";
    EXPECT_EQ (image.getPixelAt (3, 0).getARGB(), 0xff102033u);
}

TEST_F (ScriptLookAndFeel, ACallObjectNamesTheFloatingTileItIsIn)
{
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
             "laf.registerFunction(\"drawRotarySlider\", function(g, obj) { Test.record(obj.parentType); });");
    ASSERT_NE (laf(), nullptr);

    FloatingTile tile (&controller, nullptr, {});
    tile.setNewContent ("Spacer");
    ASSERT_NE (tile.getCurrentFloatingPanel(), nullptr);
    tile.setSize (200, 200);

    Knob inside, outside;
    inside.setLookAndFeel (laf());
    outside.setLookAndFeel (laf());
    tile.addAndMakeVisible (inside);

    render (inside);
    render (outside);

    EXPECT_EQ (records().joinIntoString ("|"), "Spacer|undefined");

    tile.removeChildComponent (&inside);
    inside.setLookAndFeel (nullptr);
    outside.setLookAndFeel (nullptr);
}

TEST_F (ScriptLookAndFeel, FontsAndTheMarkdownStyleOfAlertWindows)
{
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();");
    ASSERT_NE (laf(), nullptr);

    EXPECT_FLOAT_EQ (laf()->getPopupMenuFont().getHeight(), 14.0f);

    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
             "laf.setGlobalFont(\"Default\", 20);\n"
             "laf.registerFunction(\"getAlertWindowMarkdownStyleData\", function(style)\n"
             "{\n  style.textColour = 0xff112233;\n  style.fontSize = 22;\n  return style;\n});");

    const auto expected = controller.getFontFromString ("Default", 20.0f).withHeight (20.0f);
    EXPECT_EQ (laf()->getPopupMenuFont(), expected);
    EXPECT_EQ (laf()->getAlertWindowMessageFont(), expected);

    // A size that is no number gives no font of that height.
    for (auto [size, height] : { std::pair { "Math.sqrt(-1)", 0.0f }, { "1.0e30", DrawingValues::maxFontHeight }, { "-3", 0.0f } })
    {
        compile (juce::String ("const var laf = Engine.createGlobalScriptLookAndFeel();\nlaf.setGlobalFont(\"Default\", ") + size + ");");
        EXPECT_EQ (laf()->getPopupMenuFont(), controller.getFontFromString ("Default", height).withHeight (height)) << size;
    }

    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
             "laf.registerFunction(\"getAlertWindowMarkdownStyleData\", function(style)\n"
             "{\n  style.textColour = 0xff112233;\n  style.fontSize = 22;\n  return style;\n});");

    auto style = laf()->getMessageStyle();
    EXPECT_EQ (style.textColour.getARGB(), 0xff112233u);
    EXPECT_FLOAT_EQ (style.fontSize, 22.0f);

    // A function that fails hands back nothing: the defaults stay.
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
             "laf.registerFunction(\"getAlertWindowMarkdownStyleData\", function(style) { while (true) {} return style; });");
    const auto defaults = MessageWithIcon::LookAndFeelMethods().getMessageStyle();
    style = laf()->getMessageStyle();
    EXPECT_EQ (style.textColour, defaults.textColour);
    EXPECT_FLOAT_EQ (style.fontSize, defaults.fontSize);
}

//==============================================================================
/** A module script processor that also sees the Engine object. */
class EngineModuleScript : public test::ModuleScriptProcessor
{
public:
    using ModuleScriptProcessor::ModuleScriptProcessor;

    void registerApiClasses() override
    {
        ModuleScriptProcessor::registerApiClasses();
        getScriptEngine()->addApiClass (new ScriptingApi::Engine (this));
    }
};

// Making the object allocates: its rule refuses it on the audio thread, also
// where one exists (a script keeps the one it made in onInit).
TEST (ScriptLookAndFeelOnTheAudioThread, IsRefusedThereAndTheOneMadeInOnInitIsKept)
{
    test::ModuleScriptRig rig;
    auto* p = new EngineModuleScript (&rig.controller, "Script", rig.child);
    rig.child->getMidiProcessorChain()->getHandler()->add (p, nullptr);

    const auto noteOn = "Test.record(Engine.createGlobalScriptLookAndFeel());";
    ASSERT_TRUE (test::ModuleScriptRig::compile (*p, "", noteOn).wasOk());
    ASSERT_TRUE (rig.renderNoteOn (*p));
    ASSERT_TRUE (p->noteOnResult.wasOk()) << p->noteOnResult.getErrorMessage();

    EXPECT_EQ (rig.controller.getCurrentScriptLookAndFeel(), nullptr);
    ASSERT_EQ (p->getRecords().size(), 1);
    EXPECT_TRUE (p->getRecords()[0].value.isVoid());

    // Made in onInit, the note-on is refused again and reads the one it keeps.
    rig.stopRendering();
    p->clearRecords();
    p->noteOnDone = false;
    ASSERT_TRUE (test::ModuleScriptRig::compile (*p, "const var laf = Engine.createGlobalScriptLookAndFeel();",
                                                 noteOn + juce::String ("\nTest.record(laf);")).wasOk());
    ASSERT_NE (rig.controller.getCurrentScriptLookAndFeel(), nullptr);
    ASSERT_TRUE (rig.renderNoteOn (*p));
    ASSERT_EQ (p->getRecords().size(), 2);
    EXPECT_TRUE (p->getRecords()[0].value.isVoid());
    EXPECT_EQ (p->getRecords()[1].value.getObject(), rig.controller.getCurrentScriptLookAndFeel());
}

//==============================================================================
/** Holds the script lock on a thread of its own until released. */
struct ScriptLockHolder
{
    explicit ScriptLockHolder (MainController& mc)
    {
        thread = std::thread ([this, &mc]
        {
            const LockHelpers::SafeLock sl (&mc, LockHelpers::ScriptLock);
            held = true;

            while (! released.load())
                juce::Thread::sleep (1);
        });

        while (! held.load())
            juce::Thread::sleep (1);
    }

    ~ScriptLockHolder() { release(); }

    void release()
    {
        released = true;

        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> held { false }, released { false };
    std::thread thread;
};

TEST_F (ScriptLookAndFeel, AWidgetDrawnWhileTheScriptLockIsBusyIsDrawnTheBuiltInWayAndRepaintedOnceItIsFree)
{
    compile (valueKnob);
    ASSERT_NE (laf(), nullptr);

    const auto builtIn = builtInKnob();
    Knob scripted;
    scripted.setLookAndFeel (laf());
    const auto scriptedImage = render (scripted);
    processor->clearRecords();
    ASSERT_GT (maxDifference (scriptedImage, builtIn), 2);

    // On screen, so that a repaint paints.
    Knob k;
    k.setLookAndFeel (laf());
    const test::OnDesktop shown (k);
    test::pumpUntil ([&] { return k.numPaints.load() > 0; }, 5000);

    {
        ScriptLockHolder holder (controller);
        processor->clearRecords();

        EXPECT_LE (maxDifference (render (k), builtIn), 2);
        EXPECT_TRUE (records().isEmpty());
        EXPECT_EQ (MessageThreadScriptLock::getNumPending(), 1);

        // It waits for the lock, not for time: paints meanwhile are built-in ones.
        test::pump (50);
        EXPECT_EQ (MessageThreadScriptLock::getNumPending(), 1);
        EXPECT_TRUE (records().isEmpty());

        holder.release();
        const auto paintsBefore = k.numPaints.load();
        EXPECT_TRUE (test::pumpUntil ([&] { return k.numPaints.load() > paintsBefore; }, 30000));
    }

    // The repaint drew through the script. A drawing function that ran out of
    // its time on a loaded machine leaves its widget to be painted again: the
    // next paint is waited for, a few at most.
    for (int attempt = 0; attempt < 5 && ! (records().contains ("Knob 42.0 0.42 4") && MessageThreadScriptLock::getNumPending() == 0); ++attempt)
    {
        const auto paintsBefore = k.numPaints.load();
        k.repaint();
        test::pumpUntil ([&] { return k.numPaints.load() > paintsBefore && MessageThreadScriptLock::getNumPending() == 0; }, 30000);
    }

    EXPECT_FALSE (records().isEmpty());
    EXPECT_EQ (MessageThreadScriptLock::getNumPending(), 0);
    EXPECT_TRUE (records().contains ("Knob 42.0 0.42 4"));

    int difference = 0;

    for (int attempt = 0; attempt < 5 && (difference = maxDifference (render (k), scriptedImage)) > 2; ++attempt)
        test::pump (50);

    EXPECT_LE (difference, 2);

    k.setLookAndFeel (nullptr);
    scripted.setLookAndFeel (nullptr);
}

// A preset row has no widget of its own: drawn the built-in way while the
// script is busy, it has its list painted again once the lock is free.
TEST_F (ScriptLookAndFeel, APresetRowDrawnWhileTheScriptLockIsBusyHasItsListRepaintedOnceItIsFree)
{
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
             "laf.registerFunction(\"drawPresetBrowserListItem\", function(g, obj)\n"
             "{\n  g.fillAll(0xff112233);\n  Test.record(obj.text);\n});");
    ASSERT_NE (laf(), nullptr);
    auto& rows = dynamic_cast<PresetBrowserLookAndFeelMethods&> (*laf());

    struct List : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            ++numPaints;

            if (auto* look = dynamic_cast<PresetBrowserLookAndFeelMethods*> (&getLookAndFeel()))
                look->drawPresetBrowserListItem (g, 2, 0, "Stage", getLocalBounds(), true, false, this);
        }

        std::atomic<int> numPaints { 0 };
    } list;

    list.setLookAndFeel (laf());
    list.setSize (200, 30);
    const test::OnDesktop shown (list);
    test::pumpUntil ([&] { return list.numPaints.load() > 0; }, 5000);
    processor->clearRecords();

    juce::Image image (juce::Image::ARGB, 200, 30, true);

    {
        ScriptLockHolder holder (controller);

        {
            juce::Graphics g (image);
            rows.drawPresetBrowserListItem (g, 2, 0, "Stage", { 0, 0, 200, 30 }, true, false, &list);
        }

        EXPECT_TRUE (records().isEmpty());
        EXPECT_EQ (MessageThreadScriptLock::getNumPending(), 1) << "the list waits for the lock";

        holder.release();
        const auto paintsBefore = list.numPaints.load();
        EXPECT_TRUE (test::pumpUntil ([&] { return list.numPaints.load() > paintsBefore; }, 30000));
    }

    EXPECT_TRUE (test::pumpUntil ([&] { return records().contains ("Stage"); }, 30000)) << "the repaint drew through the script";
    list.setLookAndFeel (nullptr);
}

TEST_F (ScriptLookAndFeel, TheWaitingCallsAreOnePerKeyAndBounded)
{
    ScriptLockHolder holder (controller);
    int calls = 0;
    int keys[MessageThreadScriptLock::maxPending + 1] = {};

    for (auto& key : keys)
        EXPECT_EQ (MessageThreadScriptLock::callWhenFree (controller, &key, [&] { ++calls; }), &key != &keys[MessageThreadScriptLock::maxPending]);

    // A second request for a key that waits takes its place.
    EXPECT_TRUE (MessageThreadScriptLock::callWhenFree (controller, &keys[0], [&] { calls += 1000; }));
    EXPECT_EQ (MessageThreadScriptLock::getNumPending(), MessageThreadScriptLock::maxPending);

    holder.release();
    EXPECT_TRUE (test::pumpUntil ([] { return MessageThreadScriptLock::getNumPending() == 0; }, 5000));
    EXPECT_EQ (calls, 1000 + MessageThreadScriptLock::maxPending - 1);
}

// Under the thread sanitizer: the scripting thread compiles (and registers
// functions) while the message thread paints with the look-and-feel.
TEST_F (ScriptLookAndFeel, ACompileWhileItPaintsIsClean)
{
    compile (valueKnob);
    ASSERT_NE (laf(), nullptr);

    Knob k;
    k.setLookAndFeel (laf());

    std::atomic<int> compiles { 0 };
    std::atomic<bool> failed { false }, heldTooLong { false };
    constexpr int numCompiles = 20;

    // The compiles are held until the first paint has begun, so they can't all end before it.
    juce::WaitableEvent paintingBegun;

    // Queued from a thread that is not the message thread: they run on the scripting thread.
    std::thread ([&]
    {
        for (int i = 0; i < numCompiles; ++i)
        {
            JavascriptThreadPool::of (controller).addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, processor,
                                                         [&, i] (Processor&)
                                                         {
                                                             if (i == 0 && ! paintingBegun.wait (20000))
                                                                 heldTooLong = true;

                                                             const auto r = processor->setScriptAndCompile (
                                                                 valueKnob + "\nlaf.registerFunction(\"drawToggleButton\", function(g, obj) { g.fillAll("
                                                                 + juce::String (i) + "); });\n"
                                                                 + "function onControl(number, value)\n{\n}\n");
                                                             failed = failed.load() || r.r.failed();
                                                             ++compiles;
                                                             return juce::Result::ok();
                                                         });
        }
    }).join();

    int paints = 0;

    while (compiles.load() < numCompiles && paints < 100000)
    {
        const auto image = render (k);
        ++paints;
        paintingBegun.signal();
        EXPECT_TRUE (image.isValid());
        test::dispatchWaitingMessages();
    }

    EXPECT_EQ (compiles.load(), numCompiles);
    EXPECT_FALSE (failed.load());
    EXPECT_FALSE (heldTooLong.load());
    EXPECT_GT (paints, 0);
    RecordProperty ("paintsWhileCompiling", paints);
    test::pump (20);
    k.setLookAndFeel (nullptr);
}

} // namespace
} // namespace orva
