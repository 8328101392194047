// The piano's embedded interface script paints its own background: the
// script as the product ships it is compiled, the engine renders, the
// background panel paints on the scripting thread, and its published drawing
// is replayed into an offscreen image.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "engine/scripting/content/ScriptSlider.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "tests/BackgroundRenderer.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"

namespace orva
{
namespace
{

using ScriptingApi::ScriptPanel;

constexpr juce::uint32 backgroundColour = 0xFF1E1B18;
const juce::Rectangle<int> titleArea { 20, 10, 128, 24 };

struct PianoInterface : public ::testing::Test
{
    PianoInterface()
    {
        processor.reset (createProcessorFromEmbeddedData());

        if (processor == nullptr)
            return;

        front = processor->getFrontInterfaceScript();
        processor->prepareToPlay (44100.0, 512);
        renderer.start (*processor);
    }

    ~PianoInterface() override
    {
        renderer.stop();
    }

    template <class T>
    T* find (const char* name) const
    {
        return dynamic_cast<T*> (front->getScriptingContent()->getComponentWithName (name).get());
    }

    // The settings the scale factor writes stay in a folder of the test's own.
    test::ScopedAppDataFolder appData { "piano-interface" };
    std::unique_ptr<FrontendProcessor> processor;
    JavascriptMidiProcessor* front = nullptr;
    test::BackgroundRenderer renderer;
};

TEST_F (PianoInterface, TheBackgroundPanelPaintsItsColourAndTheTitle)
{
    ASSERT_NE (front, nullptr);
    ASSERT_TRUE (front->wasLastCompileOK()) << front->getLastErrorMessage();

    auto* content = front->getScriptingContent();
    EXPECT_EQ (content->getContentWidth(), 900);
    EXPECT_EQ (content->getContentHeight(), 300);

    // Behind everything, over the whole interface; the knobs where they were.
    auto* background = find<ScriptPanel> ("Background");
    ASSERT_NE (background, nullptr);
    EXPECT_EQ (content->getComponent (0), background);
    EXPECT_EQ (background->getPosition(), juce::Rectangle<int> (0, 0, 900, 300));

    struct Knob
    {
        const char* name;
        int x, y;
    };

    for (const auto& k : { Knob { "Volume", 20, 64 }, Knob { "Release", 160, 64 }, Knob { "Reverb", 300, 64 } })
    {
        auto* knob = find<ScriptingApi::ScriptSlider> (k.name);
        ASSERT_NE (knob, nullptr) << k.name;
        EXPECT_EQ (knob->getPosition().getPosition(), juce::Point<int> (k.x, k.y)) << k.name;
    }

    // Painted when the view asks for it, on the scripting thread.
    ASSERT_TRUE (test::pumpUntil ([&] { return processor->getKillStateHandler().isInitialised(); }));
    background->repaint();
    ASSERT_TRUE (test::pumpUntil ([&] { return background->getNumPaints() >= 1; }));
    ASSERT_TRUE (test::pumpUntil ([&] { return DrawActions::Handler::ActionSnapshot (&background->getDrawActionHandler()).size() > 0; }));

    juce::Image image (juce::Image::ARGB, 900, 300, true);

    {
        juce::Graphics g (image);
        DrawActions::replay (g, DrawActions::Handler::ActionSnapshot (&background->getDrawActionHandler()), 900, 300);
    }

    for (const auto& p : { juce::Point<int> (0, 0), juce::Point<int> (899, 299), juce::Point<int> (400, 20), juce::Point<int> (300, 90) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), backgroundColour) << p.toString();

    // The title: light pixels inside its area, none beside it in the same rows.
    const auto countLight = [&image] (juce::Rectangle<int> area)
    {
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;

        return n;
    };

    const auto inTitle = countLight (titleArea);
    EXPECT_GT (inTitle, 40) << "the title's glyphs are drawn";
    EXPECT_LT (inTitle, titleArea.getWidth() * titleArea.getHeight() / 3) << "text, not a filled box";
    EXPECT_EQ (countLight (titleArea.withX (titleArea.getRight() + 20)), 0);
    EXPECT_EQ (countLight ({ 0, 0, titleArea.getX(), 300 }), 0) << "nothing light left of the title";
}

TEST_F (PianoInterface, TheBackgroundPanelsImageFollowsTheInterfaceScale)
{
    ASSERT_NE (front, nullptr);
    auto* background = find<ScriptPanel> ("Background");
    ASSERT_NE (background, nullptr);
    ASSERT_FALSE (front->getScriptingContent()->isUsingHighResolutionForPanels());

    struct Case
    {
        double scale;
        juce::Rectangle<int> image;
    };

    // The image is the panel times the scale, at most twice its size.
    for (const auto& c : { Case { 1.0, { 0, 0, 900, 300 } }, Case { 1.5, { 0, 0, 1350, 450 } },
                           Case { 0.85, { 0, 0, 765, 255 } }, Case { 3.0, { 0, 0, 1800, 600 } } })
    {
        processor->setGlobalScaleFactor (c.scale, juce::dontSendNotification);
        EXPECT_EQ (background->getBoundsForImage(), c.image) << c.scale;
    }
}

} // namespace
} // namespace orva
