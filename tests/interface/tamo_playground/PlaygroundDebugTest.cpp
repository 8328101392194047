// The playground's parameter sliders and its breakpoints: sliders built from
// the compiled "set" functions and their layout, a dragged slider changing
// the next run, stops in a run and in a parameter call, Resume, compiling
// while stopped and closing while stopped.

#include "interface/tamo_playground/PlaygroundParameterList.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

namespace tamo::jit {
namespace {

using orva::test::pumpUntil;

bool waitForDeliveries (TamoPlayground& p, int count)
{
    return pumpUntil ([&] { return p.getNumDeliveries() >= count; }, 60000);
}

JitObject compile (GlobalScope& scope, const juce::String& code)
{
    Compiler c (scope);
    c.registerBuiltinTypes();
    auto obj = c.compileJitObject (code);
    EXPECT_TRUE (c.getErrorMessage().isEmpty()) << c.getErrorMessage();
    return obj;
}

/** A gain the Gain slider sets; the Freq setter has the wrong signature and
    would make the signal a hundred times louder if it were ever called. */
const juce::String gainAndFreq = "double gain = 1.0;\n"
                                 "void setGain(double v) { gain = v; }\n"
                                 "void setFreq(float v) { gain = 100.0; }\n"
                                 "float processSample(float input) { return input * (float)gain; }\n";

TEST (TamoPlaygroundParameters, OneSliderPerSetFunctionInColumns)
{
    GlobalScope scope;
    TamoPlayground::ParameterList list;

    list.setSize (300, 10);
    list.updateFromJitObject (compile (scope, gainAndFreq));
    ASSERT_EQ (list.getNumSliders(), 2);
    EXPECT_EQ (list.getSlider (0)->getName(), "Gain");
    EXPECT_EQ (list.getSlider (1)->getName(), "Freq");
    EXPECT_NE (list.getFunction (0).f, nullptr);
    EXPECT_EQ (list.getFunction (1).f, nullptr) << "a float argument is no parameter";

    const auto& s = *list.getSlider (0);
    EXPECT_EQ (s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (s.getMinimum(), 0.0);
    EXPECT_EQ (s.getMaximum(), 1.0);
    EXPECT_EQ (s.getInterval(), 0.01);
    EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (0, 5, 128, 48));
    EXPECT_EQ (list.getSlider (1)->getBounds(), juce::Rectangle<int> (150, 5, 128, 48));
    EXPECT_EQ (s.findColour (0xff123533), juce::Colour (0x66333333));
    EXPECT_EQ (s.findColour (0xff123536), juce::Colours::white);

    // Columns of 150 pixels, at least two or else one.
    struct Case { int width, columns; };
    for (auto c : { Case { 0, 1 }, Case { 299, 1 }, Case { 300, 2 }, Case { 480, 3 } })
    {
        list.setSize (c.width, list.getHeight());
        EXPECT_EQ (list.getNumColumns(), c.columns) << c.width;
    }

    // Five sliders in two columns: three rows, the third at 5 + 2 * 50.
    list.setSize (300, 10);
    list.updateFromJitObject (compile (scope, "void setA(double v) {}\nvoid setB(double v) {}\nvoid setC(double v) {}\n"
                                              "void setD(double v) {}\nvoid setE(double v) {}\n"
                                              "namespace inner { void setHidden(double v) {} }\n"));
    ASSERT_EQ (list.getNumSliders(), 5);
    EXPECT_EQ (list.getHeight(), 180);
    EXPECT_EQ (list.getWidth(), 300);
    EXPECT_EQ (list.getSlider (4)->getPosition(), juce::Point<int> (0, 105));
    EXPECT_EQ (list.getSlider (3)->getPosition(), juce::Point<int> (150, 55));

    // A wider list places the same sliders in three columns.
    list.setSize (480, list.getHeight());
    EXPECT_EQ (list.getSlider (3)->getPosition(), juce::Point<int> (0, 55));

    list.updateFromJitObject (JitObject());
    EXPECT_EQ (list.getNumSliders(), 0);
    EXPECT_EQ (list.getHeight(), 60);
}

/** A slider moved after a recompile replaced its class, before the window
    took in the new sliders: the old code is gone, so nothing is called. */
TEST (TamoPlaygroundParameters, ASliderOfAReplacedClassCallsNothing)
{
    juce::Value code { gainAndFreq };
    TamoPlayground p (code);
    ASSERT_TRUE (waitForDeliveries (p, 1));
    auto* oldGain = p.getParameterList().getSlider (0);
    ASSERT_NE (oldGain, nullptr);

    p.doc.replaceAllContent (gainAndFreq.replace ("input * (float)gain", "input * (float)gain * 2.0f"));
    const int finished = p.getNumRunsFinished(), delivered = p.getNumDeliveries();
    p.compileAndRun();

    // The run thread is done with the new class; its outcome is not taken in yet.
    for (int i = 0; i < 60000 && p.getNumRunsFinished() <= finished; ++i)
        juce::Thread::sleep (1);

    ASSERT_GT (p.getNumRunsFinished(), finished);
    ASSERT_EQ (p.getNumDeliveries(), delivered);
    ASSERT_EQ (p.getParameterList().getSlider (0), oldGain);
    oldGain->setValue (0.5, juce::sendNotificationSync);

    ASSERT_TRUE (pumpUntil ([&] { return p.getNumRunsFinished() >= finished + 2 && p.getNumDeliveries() >= delivered + 2; }, 60000));
    EXPECT_FLOAT_EQ (p.getTestBuffer().getSample (0, 256), 2.0f * 0.5f) << "the new class at its own gain";

    // The new sliders work.
    p.getParameterList().getSlider (0)->setValue (0.5, juce::sendNotificationSync);
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (p.getTestBuffer().getSample (0, 256) - 0.5f) < 1.0e-6f; }, 60000));
}

/** The Gain slider dragged with the real mouse: the next run is scaled by
    the slider's value. Freq's slider changes nothing. */
TEST (TamoPlaygroundParameters, DraggingTheGainSliderScalesTheNextRun)
{
    ASSERT_TRUE (orva::test::hasDisplay()) << orva::test::noDisplay;

    juce::Value code { gainAndFreq };
    TamoPlayground p (code);
    ASSERT_TRUE (waitForDeliveries (p, 1));
    EXPECT_TRUE (p.resultLabel.getText().startsWith ("Compiled OK")) << p.resultLabel.getText();

    auto& list = p.getParameterList();
    ASSERT_EQ (list.getNumSliders(), 2);
    const float at256 = 256.0f / 512.0f;
    EXPECT_FLOAT_EQ (p.getTestBuffer().getSample (0, 256), at256);

    // Freq: no job, and so the next run is as before.
    list.getSlider (1)->setValue (0.5);
    const int before = p.getNumDeliveries();
    p.requestRun();
    ASSERT_TRUE (waitForDeliveries (p, before + 1));
    EXPECT_FLOAT_EQ (p.getTestBuffer().getSample (0, 256), at256);

    p.setSize (1000, 700);
    p.getPanelButton (TamoPlayground::ParametersPanel).triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return list.isVisible(); }));
    orva::test::OnDesktop shown (p);
    ASSERT_TRUE (pumpUntil ([&] { return p.getScreenPosition() == juce::Point<int> (40, 40); }, 5000));

    // Pressed on the knob and dragged upwards: a rotary slider rises.
    auto& knob = *list.getSlider (0);
    const auto centre = knob.localPointToGlobal (knob.getLookAndFeel().getSliderLayout (knob).sliderBounds.getCentre());
    auto moveTo = [] (juce::Point<int> to) {
        const bool ok = orva::test::xdotool ({ "mousemove", juce::String (to.x), juce::String (to.y) });
        orva::test::pump (40);
        return ok;
    };

    ASSERT_TRUE (moveTo (centre));
    orva::test::pump (100);
    ASSERT_TRUE (orva::test::xdotool ({ "mousedown", "1" }));
    orva::test::pump (100);

    for (int step = 1; step <= 8; ++step)
        ASSERT_TRUE (moveTo (centre - juce::Point<int> (0, 10 * step)));

    ASSERT_TRUE (orva::test::xdotool ({ "mouseup", "1" }));
    orva::test::pump (200);
    ASSERT_TRUE (pumpUntil ([&] { return list.getSlider (0)->getValue() > 0.0; }))
        << "the drag reached the slider at " << list.getSlider (0)->getScreenBounds().toString() << " in "
        << list.getBounds().toString() << " showing " << (int) list.getSlider (0)->isShowing() << ", the pointer at " << juce::Desktop::getMousePosition().toString();

    const double gain = list.getSlider (0)->getValue();
    EXPECT_LT (gain, 1.0);
    ASSERT_TRUE (pumpUntil ([&] {
        return std::abs (p.getTestBuffer().getSample (0, 256) - (float) gain * at256) < 1.0e-6f;
    }, 60000)) << p.getTestBuffer().getSample (0, 256) << " for a gain of " << gain;
}

//==============================================================================
/** Stops on line 12 when the ramp of 512 samples passes 0.673: at sample 345
    only. x is a local variable the stop records. */
const juce::String stopAt345 = "double gain = 1.0;\n"                          // 1
                               "\n"                                            // 2
                               "void setGain(double v)\n"                      // 3
                               "{\n"                                           // 4
                               "    gain = v;\n"                               // 5
                               "    Console.stop(1);\n"                        // 6
                               "}\n"                                           // 7
                               "\n"                                            // 8
                               "float processSample(float input)\n"            // 9
                               "{\n"                                           // 10
                               "    float x = input * (float)gain; int hit = 0; if (input > 0.673f) { if (input < 0.675f) { hit = 1; } }\n"
                               "    Console.stop(hit);\n"                      // 12
                               "    return x;\n"                               // 13
                               "}\n";

/** The value text the variable table shows for a name; empty when absent. */
juce::String tableValueOf (TamoPlayground& p, const juce::String& name)
{
    auto& t = p.getVariableTable();
    for (int i = 0; i < t.getNumRows(); ++i)
        if (t.getVisibleLine (i).name == name)
            return t.getVisibleLine (i).value;
    return {};
}

juce::StringArray tableNames (TamoPlayground& p)
{
    juce::StringArray names;
    auto& t = p.getVariableTable();
    for (int i = 0; i < t.getNumRows(); ++i)
        names.add (t.getVisibleLine (i).name);
    return names;
}

TEST (TamoPlaygroundBreakpoints, AStopInARunPausesAtItsSampleUntilResumed)
{
    ASSERT_TRUE (orva::test::hasDisplay()) << orva::test::noDisplay;

    juce::Value code { stopAt345 };
    TamoPlayground p (code);
    EXPECT_FALSE (p.resumeButton.isEnabled());
    ASSERT_TRUE (pumpUntil ([&] { return p.resumeButton.isEnabled(); }, 60000)) << p.resultLabel.getText();

    EXPECT_EQ (p.resultLabel.getText(), "Line 12: Execution paused at 345");
    EXPECT_EQ (p.getPausedLine(), 12);
    EXPECT_EQ (p.getPausedSample(), 345);
    EXPECT_EQ (p.getNumRunsFinished(), 0) << "the run waits";
    // x as the stop recorded it: 345 / 512 of the ramp.
    EXPECT_TRUE (tableValueOf (p, "float processSample::x").startsWith ("0.6738")) << tableNames (p).joinIntoString (", ");

    // The graph shows the signal so far with the red marker at the stop.
    {
        auto& inner = p.getGraph().getInternalGraph();
        EXPECT_EQ (inner.getSamples().getNumSamples(), 512);
        p.getPanelButton (TamoPlayground::GraphPanel).triggerClick();
        orva::test::dispatchWaitingMessages();
        const auto image = inner.createComponentSnapshot (inner.getLocalBounds(), false);
        const auto c = image.getPixelAt (inner.sampleToX (345), 3);
        EXPECT_TRUE (c.getRed() > 200 && c.getGreen() < 80) << c.toString();
        p.getPanelButton (TamoPlayground::GraphPanel).triggerClick();
        orva::test::dispatchWaitingMessages();
    }

    // F10 resumes: the run goes on to its end, and the label never reads a
    // stop at line -1 on the way.
    orva::test::OnDesktop shown (p);

    // The paused line is tinted red in the editor; the line below is not.
    {
        auto& e = p.getEditor();
        const int h = e.getLineHeight(), x = e.getRight() - 30, top = e.getY();
        ASSERT_EQ (e.getFirstLineOnScreen(), 0);
        const auto shot = orva::test::captureComponent (p);
        const auto paused = shot.getPixelAt (x, top + h * 11 + h / 2), below = shot.getPixelAt (x, top + h * 12 + h / 2);
        EXPECT_GT (paused.getRed(), below.getRed() + 5) << paused.toString() << " " << below.toString();
        EXPECT_LE (paused.getGreen(), below.getGreen()) << paused.toString() << " " << below.toString();
    }

    ASSERT_TRUE (orva::test::focusWindow (p));
    p.getEditor().grabKeyboardFocus();
    ASSERT_TRUE (orva::test::xdotool ({ "key", "F10" }));

    juce::StringArray seen;
    ASSERT_TRUE (pumpUntil ([&] {
        seen.addIfNotAlreadyThere (p.resultLabel.getText());
        return p.getNumDeliveries() >= 1 && ! p.resumeButton.isEnabled();
    }, 60000)) << seen.joinIntoString (" | ");

    for (const auto& text : seen)
        EXPECT_FALSE (text.startsWith ("Line -1")) << text;

    EXPECT_TRUE (p.resultLabel.getText().startsWith ("Compiled OK")) << p.resultLabel.getText();
    EXPECT_EQ (p.getPausedLine(), -1);

    // Stopped again, a Compile releases the stop and compiles the new text.
    p.requestRun();
    ASSERT_TRUE (pumpUntil ([&] { return p.resumeButton.isEnabled(); }, 60000));
    p.doc.replaceAllContent ("float processSample(float input) { return input * 3.0f; }\n");
    const int before = p.getNumDeliveries();
    p.compileButton.triggerClick();

    ASSERT_TRUE (pumpUntil ([&] {
        return p.getNumDeliveries() >= before + 2 && std::abs (p.getTestBuffer().getSample (0, 100) - 300.0f / 512.0f) < 1.0e-6f;
    }, 60000)) << p.resultLabel.getText();

    ASSERT_TRUE (pumpUntil ([&] { return ! p.resumeButton.isEnabled(); }));
    EXPECT_TRUE (p.resultLabel.getText().startsWith ("Compiled OK")) << p.resultLabel.getText();
    EXPECT_EQ (p.getPausedLine(), -1);
}

TEST (TamoPlaygroundBreakpoints, AStopInAParameterCallNamesTheParameter)
{
    // Only the setter stops here: the run's stop condition never holds.
    juce::Value code { stopAt345.replace ("0.673f", "2.0f") };
    auto p = std::make_unique<TamoPlayground> (code);
    ASSERT_TRUE (waitForDeliveries (*p, 1));
    ASSERT_EQ (p->getParameterList().getNumSliders(), 1);

    p->getParameterList().getSlider (0)->setValue (0.25);
    ASSERT_TRUE (pumpUntil ([&] { return p->resumeButton.isEnabled(); }, 60000)) << p->resultLabel.getText();
    EXPECT_EQ (p->resultLabel.getText(), "Line 6: Execution paused at parameter callback Gain");

    p->resumeButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] {
        return ! p->resumeButton.isEnabled()
               && std::abs (p->getTestBuffer().getSample (0, 256) - 0.25f * 0.5f) < 1.0e-6f;
    }, 60000)) << p->resultLabel.getText();
    EXPECT_TRUE (p->resultLabel.getText().startsWith ("Compiled OK")) << p->resultLabel.getText();

    // A later run knows no parameter: a stop there names its sample.
    p->doc.replaceAllContent (stopAt345);
    p->compileAndRun();
    ASSERT_TRUE (pumpUntil ([&] { return p->resumeButton.isEnabled(); }, 60000)) << p->resultLabel.getText();
    EXPECT_EQ (p->resultLabel.getText(), "Line 12: Execution paused at 345");
    p->resumeButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! p->resumeButton.isEnabled(); }, 60000));

    // Closing while the setter waits: the stop is released, the thread ends.
    p->getParameterList().getSlider (0)->setValue (0.75);
    ASSERT_TRUE (pumpUntil ([&] { return p->resumeButton.isEnabled(); }, 60000)) << p->resultLabel.getText();
    EXPECT_TRUE (p->resultLabel.getText().endsWith ("parameter callback Gain"));
    p = nullptr;
    orva::test::pump (50);
}

} // namespace
} // namespace tamo::jit
