// The interface host over a compiled interface script while the engine
// renders: wrappers per component, nesting (and the fallback for parents
// without a widget), widgets following the script, coalesced rebuilds, the
// recompile veil and the panel wrapper's properties and drags.

#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "interface/script_view/PanelWrapper.h"
#include "interface/script_view/ScriptContentComponent.h"
#include "tests/MessageLoop.h"
#include "tests/TestHelpers.h"
#include "tests/interface/script_view/ViewTestHelpers.h"
#include "tests/engine/scripting/api/objects/ObjectTestRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace orva::test
{
namespace
{

using ScriptingApi::ScriptPanel;
using Wrapper = ScriptCreatedComponentWrappers::PanelWrapper;
using ScriptComponent = ScriptingApi::Content::ScriptComponent;

juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** A wrapper of the base alone that counts the properties it is given, by index. */
struct CountingWrapper : public ScriptCreatedComponentWrapper
{
    CountingWrapper (ScriptContentComponent& host, int index) : ScriptCreatedComponentWrapper (host, index)
    {
        setComponent (new juce::Component());
    }

    void applyProperty (int propertyIndex, const juce::var& newValue) override
    {
        ++counts[propertyIndex];
        ScriptCreatedComponentWrapper::applyProperty (propertyIndex, newValue);
    }

    void applyAllProperties() override {}

    std::map<int, int> counts;
};

struct InterfaceHost : public ::testing::Test
{
    InterfaceHost()
    {
        rig.controller.prepareToPlay (44100.0, 512);
        script = addObjectScript (rig, rig.child, "Interface");

        // A kind the view has no widget for.
        TestScriptComponent::registerType();
        script->getScriptingContent()->setMethod ("addTestComponent", ApiClass::notOnAudioThread,
                                                  ScriptingApi::Content::addComponentFromScript<TestScriptComponent>);
    }

    ~InterfaceHost() override
    {
        host = nullptr;
        rig.stopRendering();

        JavascriptThreadPool::of (rig.controller).cancelAllJobs();
    }

    void compile (const juce::String& onInit)
    {
        compileInterface (rig, *script, onInit);
    }

    void makeHost()
    {
        host = std::make_unique<ScriptContentComponent> (*script);
        host->setBounds (0, 0, 400, 300);
    }

    ScriptPanel* panel (const char* name) const
    {
        return dynamic_cast<ScriptPanel*> (script->getScriptingContent()->getComponentWithName (name).get());
    }

    juce::Component* widget (const char* name) const
    {
        auto* content = script->getScriptingContent();
        auto* w = host->getWrapper (content->getComponentIndex (name));
        return w != nullptr ? w->getComponent() : nullptr;
    }

    ModuleScriptRig rig;
    ObjectScriptProcessor* script = nullptr;
    std::unique_ptr<ScriptContentComponent> host;
};

//==============================================================================
TEST_F (InterfaceHost, NestsTheWidgetsAndShowsOrphansOnTheInterfaceWithAConsoleMessage)
{
    LogLines console;
    compile ("const var A = Content.addPanel(\"A\", 10, 20); A.set(\"width\", 100); A.set(\"height\", 50);\n"
             "const var B = Content.addPanel(\"B\", 5, 6); B.set(\"width\", 20); B.set(\"height\", 10);\n"
             "B.set(\"parentComponent\", \"A\");\n"
             // the parent comes later in the list
             "const var Early = Content.addPanel(\"Early\", 1, 2); Early.set(\"width\", 7); Early.set(\"height\", 8);\n"
             "const var Late = Content.addPanel(\"Late\", 200, 100); Late.set(\"width\", 50); Late.set(\"height\", 50);\n"
             "Early.set(\"parentComponent\", \"Late\");\n"
             // a kind without a widget, holding a panel
             "const var K = Content.addTestComponent(\"K\", 0, 0);\n"
             "const var InKnob = Content.addPanel(\"InKnob\", 3, 4); InKnob.set(\"parentComponent\", \"K\");\n"
             "A.set(\"allowCallbacks\", \"Everything please\");\n"
             "Late.set(\"allowCallbacks\", \"Clicks Only\");\n"
             "Late.set(\"visible\", false);\n");
    makeHost();

    auto* content = script->getScriptingContent();
    ASSERT_EQ (host->getNumWrappers(), content->getNumComponents());
    EXPECT_EQ (host->getWrapper (content->getComponentIndex ("K")), nullptr);

    struct Case
    {
        const char* name;
        juce::Component* parent;
    };

    // The one whose parent came later is nested once the parent is made.
    for (const auto& c : { Case { "A", host.get() }, Case { "B", widget ("A") }, Case { "Early", widget ("Late") },
                           Case { "Late", host.get() }, Case { "InKnob", host.get() } })
    {
        SCOPED_TRACE (c.name);
        auto* w = widget (c.name);
        ASSERT_NE (w, nullptr);
        EXPECT_EQ (w->getParentComponent(), c.parent);
        EXPECT_EQ (w->getBounds(), content->getComponentWithName (c.name)->getPosition());
        EXPECT_EQ (host->getScriptComponentFor (w), content->getComponentWithName (c.name).get());
    }

    EXPECT_FALSE (widget ("Late")->isVisible());
    EXPECT_TRUE (widget ("A")->isVisible());

    // An unknown level sends nothing; a known one is taken.
    EXPECT_EQ (dynamic_cast<BorderPanel*> (widget ("A"))->getCallbackLevel(), MouseCallbackComponent::CallbackLevel::NoCallbacks);
    EXPECT_EQ (dynamic_cast<BorderPanel*> (widget ("Late"))->getCallbackLevel(), MouseCallbackComponent::CallbackLevel::ClicksOnly);

    EXPECT_EQ (console.count ("Early: the parent component Late comes later in the interface"), 1) << console.get().joinIntoString ("\n");
    EXPECT_EQ (console.count ("InKnob: the parent component K has no widget"), 1);
    EXPECT_EQ (console.count ("no widget for K"), 1);
    EXPECT_EQ (console.count ("A: \"Everything please\" is no callback level"), 1);

    // A rebuild with the same kinds says nothing new about the knob.
    host->setNewContent (content);
    EXPECT_EQ (console.count ("no widget for K"), 1);
    EXPECT_EQ (host->getNumWrappers(), content->getNumComponents());

    // A later "parentComponent" moves the widget (after the next tick) into
    // its new parent, at its own position there; the empty name to the host.
    auto b = content->getComponentWithName ("B");
    b->setScriptObjectPropertyWithChangeMessage ("parentComponent", "Late");
    ASSERT_TRUE (pumpUntil ([&] { return widget ("B")->getParentComponent() == widget ("Late"); }, 2000));
    EXPECT_EQ (widget ("B")->getBounds(), b->getPosition());

    b->setScriptObjectPropertyWithChangeMessage ("parentComponent", "");
    ASSERT_TRUE (pumpUntil ([&] { return widget ("B")->getParentComponent() == host.get(); }, 2000));
}

TEST_F (InterfaceHost, WidgetsFollowAScriptThatMovesAndHidesThemEveryTenMilliseconds)
{
    compile ("const var P = Content.addPanel(\"P\", 0, 0); P.set(\"width\", 30); P.set(\"height\", 20);\n"
             "reg n = 0;\n"
             "P.setTimerCallback(function() { n++; P.set(\"x\", n); P.set(\"visible\", n % 2 == 0);\n"
             "                                if (n == 60) P.stopTimer(); });\n"
             "P.startTimer(10);\n");
    makeHost();

    // The timer may hold the script lock as the host is made: it builds its widgets once the lock is free.
    ASSERT_TRUE (pumpUntil ([&] { return widget ("P") != nullptr; }, 5000));
    CountingWrapper counter (*host, 0);
    const auto start = juce::Time::getMillisecondCounter();

    // The last value (x 60, shown) is there within two dispatcher ticks
    // of the model; on the way the widget never lags far behind.
    int maxLag = 0;
    auto* p = panel ("P");

    ASSERT_TRUE (pumpUntil ([&]
    {
        int modelX = 0;

        {
            // The script's timer writes the model under the script lock.
            const juce::ScopedLock sl (LockHelpers::getLockForType (&rig.controller, LockHelpers::ScriptLock));
            modelX = p->getPosition().getX();
        }

        maxLag = juce::jmax (maxLag, modelX - widget ("P")->getX());
        return widget ("P")->getX() == 60;
    }, 5000));

    EXPECT_TRUE (widget ("P")->isVisible());
    EXPECT_LE (maxLag, 12) << "a tick of 30 ms is three timer steps; two ticks and the scripting thread's jitter";

    // At most one delivery of "x" and of "visible" per 30 ms tick, far fewer than the 60 changes.
    const int maxTicks = (int) (juce::Time::getMillisecondCounter() - start) / 30 + 2;
    EXPECT_GE (counter.counts[ScriptComponent::X], 1);
    EXPECT_LE (counter.counts[ScriptComponent::X], maxTicks);
    EXPECT_LE (counter.counts[ScriptComponent::Visible], maxTicks);
    EXPECT_LT (counter.counts[ScriptComponent::X], 60);
}

TEST_F (InterfaceHost, PropertiesReachTheWrapperOncePerTickByIndexAndZLevelsOrderTheSiblings)
{
    compile ("const var A = Content.addPanel(\"A\", 0, 0);\n"
             "const var B = Content.addPanel(\"B\", 0, 0);\n"
             "const var C = Content.addPanel(\"C\", 0, 0);\n");
    makeHost();
    auto* content = script->getScriptingContent();
    CountingWrapper counter (*host, 0);

    // Three changes of "x" and one of "y" before the tick: one delivery each.
    auto a = content->getComponentWithName ("A");

    for (int x : { 5, 6, 7 })
        a->setScriptObjectPropertyWithChangeMessage ("x", x);

    a->setScriptObjectPropertyWithChangeMessage ("y", 9);
    ASSERT_TRUE (pumpUntil ([&] { return counter.counts[ScriptComponent::Y] == 1; }, 2000));
    pump (100);
    EXPECT_EQ (counter.counts[ScriptComponent::X], 1);
    EXPECT_EQ (counter.counts[ScriptComponent::Y], 1);
    EXPECT_EQ (widget ("A")->getPosition(), juce::Point<int> (7, 9));

    // Another tree's changes are not this wrapper's.
    content->getComponentWithName ("B")->setScriptObjectPropertyWithChangeMessage ("x", 3);
    pump (100);
    EXPECT_EQ (counter.counts[ScriptComponent::X], 1);

    // Front raises A above its siblings, Back lowers it below all of them.
    const auto indexOf = [&] (const char* name) { return host->getIndexOfChildComponent (widget (name)); };
    a->setZLevel ("Front");
    ASSERT_TRUE (pumpUntil ([&] { return indexOf ("A") > indexOf ("C"); }, 2000));
    a->setZLevel ("Back");
    ASSERT_TRUE (pumpUntil ([&] { return indexOf ("A") < indexOf ("B"); }, 2000));
    a->setZLevel ("AlwaysOnTop");
    ASSERT_TRUE (pumpUntil ([&] { return widget ("A")->isAlwaysOnTop(); }, 2000));
    a->setZLevel ("Default");
    ASSERT_TRUE (pumpUntil ([&] { return ! widget ("A")->isAlwaysOnTop(); }, 2000));
}

TEST_F (InterfaceHost, TwoRebuildRequestsFromAWorkerThreadGiveOneRebuildWithTheSecondContent)
{
    compile ("const var P = Content.addPanel(\"P\", 1, 2);\n");
    auto* second = addObjectScript (rig, rig.child, "Second");
    ASSERT_TRUE (ModuleScriptRig::compile (*second, "const var Q = Content.addPanel(\"Q\", 3, 4);\n"
                                                   "const var R = Content.addPanel(\"R\", 5, 6);\n").wasOk());
    makeHost();
    const int before = host->getNumRebuilds();

    std::thread worker ([&]
    {
        host->requestRebuild (script->getScriptingContent());
        host->requestRebuild (second->getScriptingContent());
    });
    worker.join();

    pump (100);
    EXPECT_EQ (host->getNumRebuilds(), before + 1);
    EXPECT_EQ (host->getContent(), second->getScriptingContent());
    ASSERT_EQ (host->getNumWrappers(), 2);
    EXPECT_EQ (host->getWrapper (1)->getComponent()->getName(), "R");

    // A null content changes nothing.
    host->setNewContent (nullptr);
    EXPECT_EQ (host->getNumRebuilds(), before + 1);
    EXPECT_EQ (host->getNumWrappers(), 2);
}

TEST_F (InterfaceHost, ARecompileShowsTheVeilAndRebuildsEveryWrapperToTheSamePicture)
{
    compile ("Content.setHeight(300);\n"
             "const var P = Content.addPanel(\"P\", 10, 10); P.set(\"width\", 200); P.set(\"height\", 100);\n"
             "P.setPaintRoutine(function(g) { g.fillAll(0xFF204080); g.setColour(0xFFFFFF00); g.fillRect([20, 20, 40, 30]); });\n"
             "");
    makeHost();
    panel ("P")->repaint();
    ASSERT_TRUE (pumpUntil ([&] { return paintOf (*host).getPixelAt (40, 40) == juce::Colour (0xFFFFFF00); }));
    const auto before = paintOf (*host);
    // The compile message: every wrapper goes and the veil is drawn.
    const int rebuilds = host->getNumRebuilds();
    host->scriptWasCompiled (script);
    EXPECT_TRUE (host->isRebuilding());
    EXPECT_EQ (host->getNumWrappers(), 0);

    const auto veil = paintOf (*host);
    EXPECT_EQ (veil.getPixelAt (5, 5), juce::Colour (0xCC000000)) << "black at alpha 0xCC over a transparent host";
    int light = 0;

    for (int y = 140; y < 160; ++y)
        for (int x = 150; x < 250; ++x)
            light += veil.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;

    EXPECT_GT (light, 20) << "\"Rebuilding...\" in the centre";

    ASSERT_TRUE (pumpUntil ([&] { return ! host->isRebuilding(); }, 2000));
    EXPECT_EQ (host->getNumRebuilds(), rebuilds + 1);
    ASSERT_EQ (host->getNumWrappers(), 1);

    // A real recompile of the same script (through the scripting thread): the same picture again.
    script->compileScript();
    ASSERT_TRUE (pumpUntil ([&] { return host->getNumRebuilds() >= rebuilds + 2 && ! host->isRebuilding(); }));
    panel ("P")->repaint();
    EXPECT_EQ (host->getHeight(), 300) << "the content's height";
    EXPECT_TRUE (pumpUntil ([&] { return sameImage (paintOf (*host), before); }, 3000));
}

TEST_F (InterfaceHost, ADraggedPanelWritesItsPositionBackAndTheModalOverlayCloses)
{
    compile ("const var P = Content.addPanel(\"P\", 10, 10); P.set(\"width\", 50); P.set(\"height\", 40);\n"
             "P.set(\"allowDragging\", true);\n"
             "P.set(\"min\", 2); P.set(\"max\", 1);\n"
             "P.set(\"itemColour\", 0xFF00FF00); P.set(\"itemColour2\", 0xFF00FF00);\n"
             "const var C = P.addChildPanel(); C.set(\"width\", 10); C.set(\"height\", 10);\n");
    makeHost();
    auto* pw = dynamic_cast<Wrapper*> (host->getWrapper (0));
    ASSERT_NE (pw, nullptr);

    // Child panels have wrappers of their own, their widgets inside the panel's.
    ASSERT_EQ (pw->getNumChildPanelWrappers(), 1);
    EXPECT_EQ (pw->getChildPanelWrapper (0)->getComponent()->getParentComponent(), pw->getComponent());
    EXPECT_EQ (pw->getChildPanelWrapper (0)->getComponent()->getBounds(), pw->getChildPanelWrapper (0)->getScriptComponent()->getPosition());

    // The panel's colours reach the widget.
    EXPECT_EQ (paintOf (*pw->getComponent()).getPixelAt (30, 30), juce::Colour (0xFF00FF00));

    // min >= max keeps a usable range.
    EXPECT_LT (pw->getBorderPanel()->getRange().start, pw->getBorderPanel()->getRange().end);

    // The constrainer's report writes "x" and "y"; the widget follows through the position update.
    pw->boundsChanged ({ 70, 80, 50, 40 });
    EXPECT_EQ (panel ("P")->getPosition(), juce::Rectangle<int> (70, 80, 50, 40));
    ASSERT_TRUE (pumpUntil ([&] { return widget ("P")->getBounds() == juce::Rectangle<int> (70, 80, 50, 40); }, 2000));

    // A modal popup: shown in the overlay, a click on the overlay closes it.
    host->setModalPopup (*pw, true);
    EXPECT_TRUE (host->getModalOverlay().isVisible());
    EXPECT_TRUE (panel ("P")->isVisibleAsPopup());
    host->getModalOverlay().mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f,
                                                         0.0f, 0.0f, &host->getModalOverlay(), &host->getModalOverlay(),
                                                         juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_FALSE (host->getModalOverlay().isVisible());
    EXPECT_FALSE (panel ("P")->isVisibleAsPopup());
}

TEST_F (InterfaceHost, APressOnAPanelRunsItsMouseRoutineOnTheScriptingThreadAtItsCallbackLevel)
{
    compile ("const var P = Content.addPanel(\"P\", 10, 10); P.set(\"width\", 50); P.set(\"height\", 40);\n"
             "P.set(\"allowCallbacks\", \"Clicks Only\");\n"
             "P.setMouseCallback(function(e) { if (e.clicked) Test.record(\"down \" + e.x + \" \" + e.y + \" \" + Test.threadName()); });\n"
             "const var Q = Content.addPanel(\"Q\", 100, 10);\n"
             "Q.set(\"allowCallbacks\", \"Nothing at all\");\n"
             "Q.setMouseCallback(function(e) { Test.record(\"q\"); });\n");
    makeHost();
    script->clearRecords();

    const auto press = [] (juce::Component& c, juce::Point<float> at)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent e (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f,
                                  0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
        c.mouseDown (e);
        c.mouseUp (e.withNewPosition (at));
    };

    press (*widget ("Q"), { 3.0f, 3.0f });
    press (*widget ("P"), { 7.0f, 8.0f });

    ASSERT_TRUE (pumpUntil ([&] { return script->getRecordedValues().size() >= 1; }, 3000));
    pump (100);
    const auto values = script->getRecordedValues();
    ASSERT_EQ (values.size(), 1) << values.joinIntoString ("|");
    EXPECT_TRUE (values[0].startsWith ("down 7 8 ")) << values[0];
    EXPECT_FALSE (values[0].endsWith ("Message Thread")) << values[0];
}

TEST_F (InterfaceHost, TheValuePopupsLookComesFromTheContentAtEveryRebuild)
{
    compile ("Content.setValuePopupData({\"fontSize\": 20, \"bgColour\": \"0xFF112233\"});\n"
             "const var P = Content.addPanel(\"P\", 0, 0);\n");
    makeHost();

    auto* props = host->getValuePopupProperties();
    ASSERT_NE (props, nullptr);
    EXPECT_FLOAT_EQ (props->getFontSize(), 20.0f);
    EXPECT_EQ (props->getColour (ValuePopup::Properties::bgColour).getARGB(), 0xFF112233u);
    EXPECT_EQ (host->getWrapper (0)->getValuePopupProperties(), props);

    // Outside a floating tile a wrapper shows no popup.
    host->getWrapper (0)->openValuePopup();
    EXPECT_EQ (host->getWrapper (0)->getCurrentValuePopup(), nullptr);
}

TEST_F (InterfaceHost, AMacroTargetWhoseNameIsNotItsWidgetsAnyMoreGoesAtTheNextRebuild)
{
    compile ("const var A = Content.addPanel(\"A\", 0, 0);\n"
             "const var B = Content.addPanel(\"B\", 0, 0);\n");
    makeHost();

    MacroControlBroadcaster& macros = *rig.controller.getMacroManager().getMacroChain();
    macros.addControlledParameter (0, "Interface", 0, "A", { 0.0, 1.0 });
    macros.addControlledParameter (1, "Interface", 1, "Before", { 0.0, 1.0 });
    ASSERT_TRUE (macros.getMacroControlData (1)->isConnectedTo (script, 1));

    host->setNewContent (script->getScriptingContent());
    EXPECT_TRUE (macros.getMacroControlData (0)->isConnectedTo (script, 0)) << "the name is still widget 0's";
    EXPECT_FALSE (macros.getMacroControlData (1)->isConnectedTo (script, 1)) << "widget 1 is \"B\" now";
}

TEST_F (InterfaceHost, ADeletedProcessorTakesEveryWrapperWithIt)
{
    compile ("const var P = Content.addPanel(\"P\", 0, 0);\n"
             "const var Q = Content.addPanel(\"Q\", 5, 5); Q.set(\"parentComponent\", \"P\");\n");
    makeHost();
    ASSERT_EQ (host->getNumWrappers(), 2);

    // Taken out of its chain with the voices killed, deleted on the message thread.
    auto* chain = rig.child->getMidiProcessorChain();
    rig.controller.removeModuleAsync (script, [chain] (Processor* p)
    {
        chain->getHandler()->remove (p, false);
        return ProcessorCallStatus::OK;
    });
    script = nullptr;

    ASSERT_TRUE (pumpUntil ([&] { return host->getProcessor() == nullptr; }, 5000));
    EXPECT_EQ (host->getNumWrappers(), 0);
    EXPECT_EQ (host->getNumChildComponents(), 1) << "only the modal overlay";

    // Late messages and a resize find nothing to do.
    host->changeListenerCallback (nullptr);
    host->setSize (300, 200);
    pump (50);
}

} // namespace
} // namespace orva::test
