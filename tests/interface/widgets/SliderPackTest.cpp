// The slider pack driven by the framework's mouse events on a real window.

#include "tests/MessageLoop.h"
#include "tests/interface/widgets/DesktopMouse.h"
#include "interface/widgets/SliderPack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orva
{
namespace
{

using test::Mouse;
using test::OnDesktop;

std::vector<float> valuesOf (const SliderPackData& d)
{
    std::vector<float> v;

    for (int i = 0; i < d.getNumSliders(); ++i)
        v.push_back (d.getValue (i));

    return v;
}

struct PackFixture
{
    explicit PackFixture (int numSliders, int width = 100)
    {
        data.setNumSliders (numSliders);

        for (int i = 0; i < numSliders; ++i)
            data.setValue (i, 0.0f, juce::dontSendNotification);

        pack = std::make_unique<SliderPack> (&data);
        pack->setSize (width, 100);
        shown = std::make_unique<OnDesktop> (*pack);
        mouse = std::make_unique<Mouse> (*pack);
    }

    juce::UndoManager undoManager;
    SliderPackData data { &undoManager, nullptr };
    std::unique_ptr<SliderPack> pack;
    std::unique_ptr<OnDesktop> shown;
    std::unique_ptr<Mouse> mouse;
};

TEST (SliderPackLayout, BarsAndTheBarUnderTheMouse)
{
    PackFixture f (4);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (f.pack->getSlider (i)->getX(), i * 25);
        EXPECT_EQ (f.pack->getSlider (i)->getWidth(), 24);
    }

    // The bar changed is the bar drawn there, whatever the width list says:
    // three entries for four sliders are ignored by the layout and the lookup.
    f.pack->setSliderWidths (juce::Array<juce::var> { 0.0, 0.1, 1.0 });
    EXPECT_EQ (f.pack->getSlider (3)->getX(), 75);

    for (int x : { 0, 24, 25, 49, 74, 80, 99, 150, -20 })
    {
        const auto index = f.pack->getSliderIndexAt (x);
        auto* s = f.pack->getSlider (index);
        EXPECT_TRUE (x < 0 ? index == 0 : (x >= 100 ? index == 3 : x >= s->getX() && x < s->getX() + 25)) << x;
    }

    // A list of five entries gives the bars their widths (at least 5 pixels).
    f.pack->setSliderWidths (juce::Array<juce::var> { 0.0, 0.5, 0.52, 0.9, 1.0 });
    EXPECT_EQ (f.pack->getSlider (1)->getX(), 50);
    EXPECT_EQ (f.pack->getSlider (1)->getWidth(), 5);
    EXPECT_EQ (f.pack->getSliderIndexAt (53), 1);
    EXPECT_EQ (f.pack->getSliderIndexAt (56), 2);
}

TEST (SliderPackMouse, ClickDragAndLine)
{
    PackFixture f (4);

    // A click sets the bar under the mouse from its height.
    f.mouse->click ({ 30, 25 });
    EXPECT_NEAR (f.data.getValue (1), 0.75f, 0.011f);

    // A drag past the right edge (and below the pack) edits the last bar.
    f.mouse->dragFromTo ({ 60, 50 }, { 180, 140 });
    EXPECT_NEAR (f.data.getValue (3), 0.0f, 1.0e-6f);
    f.mouse->dragFromTo ({ 60, 50 }, { 180, -40 });
    EXPECT_NEAR (f.data.getValue (3), 1.0f, 1.0e-6f);

    // A right-button line from bottom left to top right: a rising ramp (set
    // through the sliders' asynchronous notifications).
    for (int i = 0; i < 4; ++i)
        f.data.setValue (i, 0.0f, juce::dontSendNotification);

    f.pack->updateSliders();
    f.mouse->dragFromTo ({ 0, 99 }, { 100, 0 }, juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (test::pumpUntil ([&] { return f.data.getValue (3) > 0.8f; }, 2000));

    const auto v = valuesOf (f.data);

    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (v[(size_t) i], (12.0f + 25.0f * (float) i) / 100.0f, 0.025f) << i;
}

TEST (SliderPackMouse, ALineInsideOneBarChangesOnlyThatBar)
{
    PackFixture f (4);
    f.mouse->dragFromTo ({ 30, 80 }, { 40, 20 }, juce::ModifierKeys::rightButtonModifier);
    test::pump (60);
    const auto v = valuesOf (f.data);
    EXPECT_EQ (v[0], 0.0f);
    // The extended line where it crosses the bar's centre (x 37).
    EXPECT_NEAR (v[1], 0.62f, 0.011f);
    EXPECT_EQ (v[2], 0.0f);
    EXPECT_EQ (v[3], 0.0f);
}

TEST (SliderPackMouse, DoubleClickResets)
{
    PackFixture f (4);

    for (int i = 0; i < 4; ++i)
        f.data.setValue (i, 0.5f, juce::dontSendNotification);

    f.pack->setDefaultValue (0.25);
    f.mouse->doubleClick ({ 60, 10 });
    EXPECT_EQ (valuesOf (f.data), (std::vector<float> { 0.5f, 0.5f, 0.25f, 0.5f }));

    f.mouse->doubleClick ({ 60, 10 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (valuesOf (f.data), (std::vector<float> { 0.25f, 0.25f, 0.25f, 0.25f }));
}

TEST (SliderPackValues, NotANumberShowsAsZero)
{
    SliderPackData data { nullptr, nullptr };
    data.setRange (-1.0, 1.0, 0.01);
    data.setNumSliders (3);
    data.setValue (0, std::nanf (""), juce::dontSendNotification);
    data.setValue (1, INFINITY, juce::dontSendNotification);
    data.setValue (2, 0.5f, juce::dontSendNotification);

    SliderPack pack (&data);
    EXPECT_EQ (pack.getSlider (0)->getValue(), 0.0);
    EXPECT_EQ (pack.getSlider (1)->getValue(), 0.0);
    EXPECT_EQ (pack.getSlider (2)->getValue(), 0.5);
}

} // namespace
} // namespace orva
