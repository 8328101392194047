// The graph window on an X display of its own: zoom by real Ctrl + wheel
// turns (xdotool), the centring of a small graph, the popup holder's size and
// placement, one popup at a time, the dimming overlay (pixel probes) and a
// real click on it closing the popup.

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/script_processors/modules/JavascriptEffects.h"
#include "frontend/FrontendProcessor.h"
#include "interface/node_editor/ScrollableGraphWindow.h"
#include "test-tools/widget-gallery/NetworkEditorGallery.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace orva
{
namespace
{

using Window = nodeloom::DspNetworkGraph::ScrollableParent;

/** An engine whose script effect holds the fixture network, and a window over it. */
struct GraphWindow : public ::testing::Test
{
    GraphWindow()
    {
        setenv ("OV_NO_OPENGL", "1", 1);
        fx = new JavascriptMasterEffect (&engine, "Script FX");
        engine.getMainSynthChain()->getEffectChain()->getHandler()->add (fx, nullptr);
        juce::ValueTree state ("Processor"), networks ("Networks");
        networks.appendChild (gallery::createFixtureNetwork(), nullptr);
        state.appendChild (networks, nullptr);
        fx->restoreNetworks (state);
        window = std::make_unique<Window> (fx->getActiveNetwork());
    }

    ~GraphWindow() override
    {
        test::xdotool ({ "mousemove", "1200", "1000" });
        shown.reset();
        window.reset();
    }

    /** Puts the window of that size on the desktop at (40, 40). */
    bool show (int w, int h)
    {
        window->setSize (w, h);
        shown = std::make_unique<test::OnDesktop> (*window, juce::Point<int> (40, 40));
        return test::pumpUntil ([this] { return window->isShowing() && window->getScreenPosition() == juce::Point<int> (40, 40); }, 5000);
    }

    juce::Point<int> graphPosition() const { return window->getLocalPoint (window->getGraph(), juce::Point<int>()); }

    /** Turns the wheel on the window's point with the keys held, n notches
        (button 4 up, 5 down), and waits until the window saw them all. */
    bool turnWheel (juce::Point<int> local, int notches, bool withCtrl)
    {
        const auto p = window->getScreenPosition() + local;
        const auto before = wheelEvents;
        bool ok = test::xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });

        if (withCtrl)
            ok = ok && test::xdotool ({ "keydown", "ctrl" });

        ok = ok && test::xdotool ({ "click", "--repeat", juce::String (std::abs (notches)), "--delay", "5", notches > 0 ? "4" : "5" });

        if (withCtrl)
            ok = ok && test::xdotool ({ "keyup", "ctrl" });

        return ok && test::pumpUntil ([&] { return wheelEvents - before >= std::abs (notches); }, 20000);
    }

    /** Counts the wheel events that reach the window or any of its children. */
    struct WheelCounter : public juce::MouseListener
    {
        explicit WheelCounter (int& c) : count (c) {}
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++count; }
        int& count;
    };

    FrontendProcessor engine;
    JavascriptMasterEffect* fx = nullptr;
    std::unique_ptr<Window> window;
    std::unique_ptr<test::OnDesktop> shown;
    int wheelEvents = 0;
};

/** A popup content that says when it is deleted. */
struct Content : public juce::Component
{
    Content (int w, int h, bool* deletedFlag = nullptr) : deleted (deletedFlag)
    {
        setName ("Edit Parameter");
        setSize (w, h);
    }

    ~Content() override
    {
        if (deleted != nullptr)
            *deleted = true;
    }

    bool* deleted;
};

TEST_F (GraphWindow, CtrlAndTheWheelZoomInStepsBetweenTheLimits)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    ASSERT_TRUE (show (1000, 500));
    EXPECT_FALSE (window->isUsingOpenGL()) << "the tests switch it off";
    auto* graph = window->getGraph();
    ASSERT_NE (graph, nullptr);
    graph->setSize (2000, 1000);   // larger than the window: the viewport can scroll
    WheelCounter counter (wheelEvents);
    window->addMouseListener (&counter, true);
    const juce::Point<int> onGraph (500, 250);

    // Without Ctrl the wheel scrolls the viewport, it never zooms.
    ASSERT_TRUE (turnWheel (onGraph, -3, false));
    EXPECT_FLOAT_EQ (window->getZoomFactor(), 1.0f);
    EXPECT_GT (window->getViewport().getViewPositionY(), 0);
    window->getViewport().setViewPosition (0, 0);

    struct Step
    {
        int notches;
        float zoom;
    };

    // 42 notches down from 1.0 reach 0.16; then the lower limit holds; 42 up
    // reach 0.99 and one more stops at the upper limit.
    const Step steps[] = { { -42, 0.16f }, { -1, 0.15f }, { -1, 0.15f }, { 42, 0.99f }, { 1, 1.0f }, { 1, 1.0f } };

    for (const auto& s : steps)
    {
        const auto seen = wheelEvents;
        ASSERT_TRUE (turnWheel (onGraph, s.notches, true)) << s.notches << ": " << (wheelEvents - seen) << " turns seen, zoom " << window->getZoomFactor();
        EXPECT_NEAR (window->getZoomFactor(), s.zoom, 1.0e-4f) << s.notches;
        EXPECT_EQ (graph->getTransform(), juce::AffineTransform::scale (window->getZoomFactor()));
    }

    // Nor when the viewport has nothing to scroll and leaves the turn to the window.
    graph->setSize (500, 300);
    ASSERT_TRUE (turnWheel ({ 500, 250 }, -3, false));
    EXPECT_FLOAT_EQ (window->getZoomFactor(), 1.0f);

    window->removeMouseListener (&counter);
}

TEST_F (GraphWindow, ASmallGraphIsCentred)
{
    struct Case
    {
        juce::Rectangle<int> window;
        int graphWidth, graphHeight;
        juce::Point<int> expected;
    };

    const Case cases[] = {
        { { 0, 0, 1000, 500 }, 400, 300, { 300, 100 } },
        { { 0, 0, 1000, 500 }, 1200, 300, { 0, 100 } },
        { { 0, 0, 1000, 500 }, 400, 800, { 300, 0 } },
        { { 0, 0, 1000, 500 }, 1000, 500, { 0, 0 } },
    };

    auto* graph = window->getGraph();
    ASSERT_NE (graph, nullptr);

    for (const auto& c : cases)
    {
        window->setBounds (c.window);
        graph->setSize (c.graphWidth, c.graphHeight);
        EXPECT_EQ (graphPosition(), c.expected) << c.graphWidth << " x " << c.graphHeight;
    }

    // A window resize centres it again, the zoom aside.
    graph->setSize (400, 300);
    window->setSize (800, 400);
    EXPECT_EQ (graphPosition(), juce::Point<int> (200, 50));
}

TEST_F (GraphWindow, TheHolderFollowsItsContentAndIsPlacedNearItsTarget)
{
    window->setSize (1000, 500);

    // Title bar 32, margin 10.
    window->showPopup (new Content (280, 150), { 20, 400, 100, 40 });
    auto* holder = window->getPopupHolder();
    ASSERT_NE (holder, nullptr);
    EXPECT_EQ (holder->getLocalBounds(), juce::Rectangle<int> (0, 0, 300, 202));
    EXPECT_EQ (holder->getContent()->getBounds(), juce::Rectangle<int> (10, 42, 280, 150));

    struct Case
    {
        const char* where;
        juce::Rectangle<int> window, target;
        juce::Point<int> expected, afterResize;   // content 280 x 150, then 270 x 140
    };

    // Content 280 x 150 gives a 300 x 202 holder. A window more than 150 wider
    // (or taller) than that centres it; otherwise it goes beside the target:
    // above a wide target in the lower half, below one in the upper half, left
    // of a tall target in the right half, right of one in the left half. Once
    // centred, above or left, a resize of the content doesn't move it there again.
    const Case cases[] = {
        { "centred", { 0, 0, 500, 400 }, { 10, 10, 50, 20 }, { 100, 99 }, { 105, 104 } },
        { "above", { 0, 0, 400, 300 }, { 10, 250, 100, 20 }, { -90, 28 }, { -90, 28 } },
        { "below", { 0, 0, 400, 300 }, { 10, 10, 100, 20 }, { -90, 50 }, { -85, 50 } },
        { "left", { 0, 0, 400, 300 }, { 300, 10, 20, 100 }, { -20, 10 }, { -20, 10 } },
        { "right", { 0, 0, 400, 300 }, { 10, 10, 20, 100 }, { 50, 10 }, { 50, 10 } },
    };

    for (const auto& c : cases)
    {
        window->setBounds (c.window);
        window->showPopup (new Content (280, 150), c.target);
        holder = window->getPopupHolder();
        ASSERT_NE (holder, nullptr);
        EXPECT_EQ (holder->getPosition(), c.expected) << c.where;

        holder->getContent()->setSize (270, 140);
        EXPECT_EQ (holder->getLocalBounds(), juce::Rectangle<int> (0, 0, 290, 192)) << c.where;
        EXPECT_EQ (holder->getPosition(), c.afterResize) << c.where;

        // The overlay marks the target and casts the holder's shadow where it is now.
        EXPECT_EQ (window->getOverlay().targetMark, c.target.toFloat()) << c.where;
        EXPECT_EQ (window->getOverlay().shadowArea, holder->getBounds()) << c.where;
    }
}

TEST_F (GraphWindow, OnePopupAtATime)
{
    window->setSize (1000, 500);
    bool firstDeleted = false, secondDeleted = false;

    EXPECT_FALSE (window->getOverlay().isVisible());
    window->showPopup (new Content (100, 100, &firstDeleted), { 10, 10, 10, 10 });
    EXPECT_TRUE (window->getOverlay().isVisible());

    // The holder lies over the overlay, the overlay over the graph.
    auto* holder = window->getPopupHolder();
    ASSERT_NE (holder, nullptr);
    EXPECT_GT (window->getIndexOfChildComponent (holder), window->getIndexOfChildComponent (&window->getOverlay()));
    EXPECT_GT (window->getIndexOfChildComponent (&window->getOverlay()), window->getIndexOfChildComponent (&window->getViewport()));

    // A second popup replaces the first and deletes its content.
    window->setCurrentModalWindow (new Content (120, 80, &secondDeleted), { 30, 30, 10, 10 });
    EXPECT_TRUE (firstDeleted);
    EXPECT_FALSE (secondDeleted);
    ASSERT_NE (window->getPopupHolder(), nullptr);
    EXPECT_EQ (window->getPopupHolder()->getContent()->getWidth(), 120);
    EXPECT_TRUE (window->getOverlay().isVisible());

    // The shown content shown again moves into a new holder, alive.
    auto* second = window->getPopupHolder()->getContent();
    window->showPopup (second, { 60, 60, 10, 10 });
    EXPECT_FALSE (secondDeleted);
    ASSERT_NE (window->getPopupHolder(), nullptr);
    EXPECT_EQ (window->getPopupHolder()->getContent(), second);
    EXPECT_EQ (second->getParentComponent(), window->getPopupHolder());
    EXPECT_EQ (window->getOverlay().targetMark, juce::Rectangle<float> (60.0f, 60.0f, 10.0f, 10.0f));

    // Null closes it.
    window->showPopup (nullptr, {});
    EXPECT_TRUE (secondDeleted);
    EXPECT_EQ (window->getPopupHolder(), nullptr);
    EXPECT_FALSE (window->getOverlay().isVisible());
    EXPECT_TRUE (window->getOverlay().shadowArea.isEmpty());
}

TEST_F (GraphWindow, TheOverlayDimsAndAClickOnItClosesThePopup)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    ASSERT_TRUE (show (1000, 500));
    auto* graph = window->getGraph();
    ASSERT_NE (graph, nullptr);
    graph->setSize (1000, 500);

    // Something other than the window's background under every probe.
    struct Fill : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff5a6a7a)); }
    } fill;

    fill.setInterceptsMouseClicks (false, false);
    graph->addAndMakeVisible (fill);
    fill.setBounds (graph->getLocalBounds());

    const juce::Point<int> dimProbe (20, 20), markProbe (70, 420);
    const juce::Rectangle<int> target (20, 400, 100, 40);
    const auto before = test::captureComponent (*window);
    ASSERT_TRUE (before.isValid());

    bool deleted = false;
    auto* content = new Content (280, 150, &deleted);
    content->setWantsKeyboardFocus (true);
    window->showPopup (content, target);
    auto* holder = window->getPopupHolder();
    ASSERT_NE (holder, nullptr);
    EXPECT_EQ (holder->getBounds(), juce::Rectangle<int> (350, 149, 300, 202));
    EXPECT_TRUE (content->hasKeyboardFocus (false)) << "the holder passes its focus on";

    const auto dim = [] (juce::Colour under, juce::Colour over, int alpha)
    {
        const auto mix = [&] (juce::uint8 u, juce::uint8 o) { return (int) std::lround ((u * (255 - alpha) + o * alpha) / 255.0); };
        return juce::Colour ((juce::uint8) mix (under.getRed(), over.getRed()), (juce::uint8) mix (under.getGreen(), over.getGreen()),
                             (juce::uint8) mix (under.getBlue(), over.getBlue()));
    };

    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3
            && std::abs (a.getBlue() - b.getBlue()) <= 3;
    };

    const auto dimmed = dim (before.getPixelAt (dimProbe.x, dimProbe.y), juce::Colour (0xff262626), 127);
    const auto marked = dim (dim (before.getPixelAt (markProbe.x, markProbe.y), juce::Colour (0xff262626), 127), juce::Colour (0xff90ffb1), 76);
    juce::Image after;
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        after = test::captureComponent (*window);
        return after.isValid() && near (after.getPixelAt (dimProbe.x, dimProbe.y), dimmed);
    }, 10000)) << "dimmed " << after.getPixelAt (dimProbe.x, dimProbe.y).toString() << ", expected " << dimmed.toString()
               << " over " << before.getPixelAt (dimProbe.x, dimProbe.y).toString();
    EXPECT_NE (before.getPixelAt (dimProbe.x, dimProbe.y), after.getPixelAt (dimProbe.x, dimProbe.y)) << "the probe shows the dimming";
    EXPECT_TRUE (near (after.getPixelAt (markProbe.x, markProbe.y), marked))
        << after.getPixelAt (markProbe.x, markProbe.y).toString() << ", expected " << marked.toString();

    // The holder shows the blurred graph darkened by its fill, the title bar lighter still.
    const auto body = dim (before.getPixelAt (500, 250), juce::Colour (0xff383838), 0xb8);
    const auto title = dim (body, juce::Colours::white, 25);
    EXPECT_TRUE (near (after.getPixelAt (500, 250), body)) << after.getPixelAt (500, 250).toString() << ", expected " << body.toString();
    EXPECT_TRUE (near (after.getPixelAt (370, 165), title)) << after.getPixelAt (370, 165).toString() << ", expected " << title.toString();

    // Dragged by its title bar, the holder moves and its shadow follows.
    {
        const auto from = window->getScreenPosition() + juce::Point<int> (360, 160);
        bool ok = test::xdotool ({ "mousemove", juce::String (from.x), juce::String (from.y) }) && test::xdotool ({ "mousedown", "1" });

        for (int i = 1; i <= 4; ++i)
            ok = ok && test::xdotool ({ "mousemove", juce::String (from.x + 10 * i), juce::String (from.y + 5 * i) });

        ok = ok && test::xdotool ({ "mouseup", "1" });
        ASSERT_TRUE (ok);
        EXPECT_TRUE (test::pumpUntil ([&] { return holder->getPosition() == juce::Point<int> (390, 169); }, 10000)) << holder->getPosition().toString();
        EXPECT_EQ (window->getOverlay().shadowArea, holder->getBounds());
    }

    // A click inside the holder keeps it; one on the overlay closes it and the graph gets the keys.
    const auto click = [&] (juce::Point<int> local)
    {
        const auto p = window->getScreenPosition() + local;
        return test::xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) }) && test::xdotool ({ "click", "1" });
    };

    ASSERT_TRUE (click ({ 500, 300 }));
    test::pump (300);
    EXPECT_EQ (window->getPopupHolder(), holder);
    EXPECT_FALSE (deleted);

    ASSERT_TRUE (click ({ 100, 100 }));
    EXPECT_TRUE (test::pumpUntil ([&] { return window->getPopupHolder() == nullptr; }, 10000));
    EXPECT_TRUE (deleted);
    EXPECT_FALSE (window->getOverlay().isVisible());
    EXPECT_TRUE (graph->hasKeyboardFocus (false));
}

/** Runs this test program's case in a child process with the extra
    environment, and says whether it passed (its output in the log). */
bool passesInChild (const juce::String& testName, const std::vector<std::pair<const char*, juce::String>>& environment)
{
    std::vector<std::pair<std::string, std::string>> saved;

    for (const auto& [name, value] : environment)
    {
        const auto* old = std::getenv (name);
        saved.emplace_back (name, old != nullptr ? std::string (old) : std::string ("\x01"));
        setenv (name, value.toRawUTF8(), 1);
    }

    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const bool started = child.start (juce::StringArray { self, "--gtest_filter=" + testName });

    for (const auto& [name, value] : saved)
    {
        if (value == "\x01")
            unsetenv (name.c_str());
        else
            setenv (name.c_str(), value.c_str(), 1);
    }

    if (! started)
        return false;

    const auto output = child.readAllProcessOutput();
    const bool finished = child.waitForProcessToFinish (120000);
    juce::Logger::writeToLog (output);
    return finished && child.getExitCode() == 0 && output.contains ("[  PASSED  ] 1 test");
}

// With an OpenGL context where the display can make one, the window draws
// what it draws without. The framework's context keeps its X visual record
// past its end on this system, so the comparison runs in a child process
// without leak checking.
TEST_F (GraphWindow, DrawsTheSameWithOpenGL)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    if (std::getenv ("OV_OPENGL_COMPARISON") == nullptr)
    {
        const auto* asan = std::getenv ("ASAN_OPTIONS");
        const juce::String options = juce::String (asan != nullptr ? asan : "") + ":detect_leaks=0";
        EXPECT_TRUE (passesInChild ("GraphWindow.DrawsTheSameWithOpenGL", { { "OV_OPENGL_COMPARISON", "1" }, { "ASAN_OPTIONS", options } }));
        return;
    }

    ASSERT_TRUE (show (600, 400));
    const auto without = test::captureComponent (*window);
    shown.reset();
    window.reset();

    unsetenv ("OV_NO_OPENGL");
    window = std::make_unique<Window> (fx->getActiveNetwork());
    setenv ("OV_NO_OPENGL", "1", 1);
    ASSERT_TRUE (show (600, 400));

    juce::Image with;
    EXPECT_TRUE (test::pumpUntil ([&]
    {
        with = test::captureComponent (*window);
        return test::imagesMatch (with, without);
    }, 10000)) << (window->isUsingOpenGL() ? "with" : "without") << " a context";
    std::cout << (window->isUsingOpenGL() ? "drawn through an OpenGL context" : "no OpenGL context could be made") << std::endl;
}

} // namespace
} // namespace orva
