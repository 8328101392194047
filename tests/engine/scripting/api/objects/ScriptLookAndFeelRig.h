#pragma once

// The scripted look-and-feel's tests share an engine with an interface
// script processor that sees the Engine object, a knob, and offscreen renders.

#include <gtest/gtest.h>

#include <atomic>

#include "interface/scripted_look/ScriptedLookAndFeel.h"
#include "engine/scripting/api/ScriptingApiEngine.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

namespace orva::test
{

using ScriptingObjects::ScriptedLookAndFeel;

/** The test processor with the Engine object. */
class LafScriptProcessor : public test::TestScriptProcessor
{
public:
    using TestScriptProcessor::TestScriptProcessor;

    void registerApiClasses() override
    {
        TestScriptProcessor::registerApiClasses();
        getScriptEngine()->addApiClass (new ScriptingApi::Engine (this));
    }
};

/** A rotary slider as the interface shows one: 0 to 100 in steps of 1 at 42. */
struct Knob : public juce::Slider
{
    Knob() : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
    {
        setName ("Knob");
        setRange (0.0, 100.0, 1.0);
        setValue (42.0, juce::dontSendNotification);
        setSize (100, 100);
    }

    void paint (juce::Graphics& g) override
    {
        ++numPaints;
        juce::Slider::paint (g);
    }

    std::atomic<int> numPaints { 0 };
};

/** The component's own drawing (without its children, such as a slider's value label). */
inline juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paint (g);
    return image;
}

/** The largest difference of a colour channel (alpha included) between two images of one size. */
inline int maxDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return 256;

    int result = 0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            result = juce::jmax (result, std::abs ((int) p.getRed() - (int) q.getRed()), std::abs ((int) p.getGreen() - (int) q.getGreen()),
                                 std::abs ((int) p.getBlue() - (int) q.getBlue()));
            result = juce::jmax (result, std::abs ((int) p.getAlpha() - (int) q.getAlpha()));
        }
    }

    return result;
}

/** An engine before its first block (compilations run at once on the
    message thread) with an interface script processor. */
struct ScriptLookAndFeelRig : public ::testing::Test
{
    ScriptLookAndFeelRig()
    {
        processor = new LafScriptProcessor (&controller, "Interface");
        controller.getChain().getMidiProcessorChain()->getHandler()->add (processor, nullptr);
    }

    void compile (const juce::String& onInit)
    {
        const auto r = processor->setScriptAndCompile (onInit + "\nfunction onControl(number, value)\n{\n}\n");
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    }

    ScriptedLookAndFeel* object() const
    {
        // The controller keeps it.
        return dynamic_cast<ScriptedLookAndFeel*> (controller.getCurrentScriptLookAndFeel().get());
    }

    ScriptedLookAndFeel::Laf* laf() const
    {
        return dynamic_cast<ScriptedLookAndFeel::Laf*> (controller.getGlobalLookAndFeel());
    }

    juce::StringArray records() const { return processor->getRecordedValues(); }

    /** The knob drawn by the engine's own look-and-feel. */
    static juce::Image builtInKnob()
    {
        GlobalOrvaLookAndFeel own;
        Knob k;
        k.setLookAndFeel (&own);
        auto image = render (k);
        k.setLookAndFeel (nullptr);
        return image;
    }

    test::SynthController controller;
    LafScriptProcessor* processor = nullptr;
};

} // namespace orva::test
