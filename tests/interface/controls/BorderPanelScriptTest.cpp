// The border panel showing a script panel of a compiled interface script: the
// paint routine's drawing reaches it, and its close button closes the panel's
// popup.

#include "interface/controls/BorderPanel.h"
#include "engine/scripting/content/OrvaRLottieManager.h"
#include "engine/scripting/content/RLottieAnimation.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "tests/MessageLoop.h"
#include "tests/engine/scripting/api/objects/ObjectTestRig.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orva::test
{
namespace
{

using ScriptingApi::ScriptPanel;

/** An interface script compiled while the engine renders empty blocks on an audio thread of its own. */
struct BorderPanelScriptView : public ::testing::Test
{
    BorderPanelScriptView()
    {
        rig.controller.prepareToPlay (44100.0, 512);
        script = addObjectScript (rig, rig.child, "Interface");
    }

    ~BorderPanelScriptView() override
    {
        rig.stopRendering();

        JavascriptThreadPool::of (rig.controller).cancelAllJobs();
    }

    ScriptPanel* compile (const juce::String& onInit)
    {
        const auto r = ModuleScriptRig::compile (*script, onInit);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();

        rig.startRendering();

        EXPECT_TRUE (pumpUntil ([this] { return rig.controller.getKillStateHandler().isInitialised(); }));
        return dynamic_cast<ScriptPanel*> (script->getScriptingContent()->getComponentWithName ("P").get());
    }

    ModuleScriptRig rig;
    ObjectScriptProcessor* script = nullptr;
};

juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

TEST_F (BorderPanelScriptView, ShowsThePaintRoutinesDrawingAndClosesThePopup)
{
    auto* panel = compile ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                           "p.set(\"width\", 60); p.set(\"height\", 40);\n"
                           "p.setPaintRoutine(function(g) { g.fillAll(0xFFFF0000); });\n");
    ASSERT_NE (panel, nullptr);

    BorderPanel view (&panel->getDrawActionHandler());
    view.setSize (60, 40);
    view.setUseDrawActions (true);
    view.setScriptPanel (panel);

    panel->repaint();
    ASSERT_TRUE (pumpUntil ([&] { return paintOf (view).getPixelAt (30, 20) == juce::Colour (0xffff0000); }));

    // Shown as a popup, the close button closes it.
    view.setIsPopupPanel (true);
    panel->showAsPopup (false);
    ASSERT_TRUE (panel->isVisibleAsPopup());
    ASSERT_TRUE (view.getCloseButton().isVisible());
    view.getCloseButton().triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return ! panel->isVisibleAsPopup(); }));

    // The panel is gone: the button does nothing.
    view.setScriptPanel (nullptr);
    view.getCloseButton().triggerClick();
    pump (50);
}

const char* borderPanelMovingSquare = R"({"v":"5.5.2","fr":30,"ip":0,"op":60,"w":100,"h":100,"nm":"a","ddd":0,"assets":[],"layers":[{"ddd":0,"ind":1,"ty":4,"nm":"s","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":1,"k":[{"t":0,"s":[20,50,0],"e":[80,50,0]},{"t":60}]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"shapes":[{"ty":"rc","d":1,"s":{"a":0,"k":[20,20]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0},"nm":"r"},{"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1,"nm":"f"}],"ip":0,"op":60,"st":0,"bm":0}]})";

TEST_F (BorderPanelScriptView, DrawsTheAnimationWhileTheScriptReplacesIt)
{
    auto* panel = compile ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                           "p.set(\"width\", 100); p.set(\"height\", 100);\n");
    ASSERT_NE (panel, nullptr);

    if (! OrvaRLottieManager::getFor (rig.controller)->isInitialised())
        GTEST_SKIP() << OrvaRLottieManager::getFor (rig.controller)->getInitError();

    BorderPanel view (&panel->getDrawActionHandler());
    view.setSize (100, 100);
    view.setUseDrawActions (true);
    view.setScriptPanel (panel);

    panel->setAnimation (borderPanelMovingSquare);
    panel->setAnimationFrame (30);
    const auto shown = paintOf (view);
    EXPECT_EQ (shown.getPixelAt (2, 2), juce::Colour (0xffff0000)) << "the red square's corner";

    // The script swaps, moves and resizes the animation on its own thread
    // while the view draws it: each change waits (bounded) for a paint after
    // the last one, so the two interleave even on one core.
    std::atomic<bool> done { false };
    std::atomic<int> paints { 0 };

    std::thread script ([&]
    {
        for (int i = 0; i < 40; ++i)
        {
            const int seen = paints.load();
            test::yieldUntil ([&] { return paints.load() != seen; }, std::chrono::seconds (5));

            panel->setAnimation (i % 4 == 3 ? juce::String() : juce::String (borderPanelMovingSquare));
            panel->setAnimationFrame (i);
            panel->setScriptObjectPropertyWithChangeMessage ("width", 90 + i % 20, juce::dontSendNotification);
        }

        done = true;
    });

    while (! done.load())
    {
        paintOf (view);
        ++paints;
    }

    script.join();
    EXPECT_GE (paints.load(), 40);
}

} // namespace
} // namespace orva::test
