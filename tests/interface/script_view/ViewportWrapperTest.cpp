// The viewport wrapper over a compiled interface script while the engine
// renders: the list of items (rows, colours, font, the selection the value
// gives, a real click that reaches the control callback) and the scrolling
// viewport that shows the component placed into it.

#include "engine/scripting/api/ScriptingApiEngine.h"
#include "engine/scripting/content/ScriptedViewport.h"
#include "interface/script_view/PanelWrapper.h"
#include "interface/script_view/ScriptContentComponent.h"
#include "interface/script_view/ViewportWrapper.h"
#include "tests/MessageLoop.h"
#include "tests/interface/script_view/ViewTestHelpers.h"
#include "tests/engine/scripting/api/objects/ObjectTestRig.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

namespace orva::test
{
namespace
{

using namespace ScriptCreatedComponentWrappers;

/** The test rig's script processor with the Engine object (for the script's look-and-feel). */
class InterfaceScriptProcessor : public ObjectScriptProcessor
{
public:
    using ObjectScriptProcessor::ObjectScriptProcessor;

    // The base class registers its own API first and Engine joins it. Scripts can then call
    // Engine.createGlobalScriptLookAndFeel(), which the look-and-feel test relies on.
    void registerApiClasses() override
    {
        ObjectScriptProcessor::registerApiClasses();
        getScriptEngine()->addApiClass (new ScriptingApi::Engine (this));
    }
};

// Shared state of the tests: a rig with an engine, a script processor inside the rig's child, and
// the host component built from the compiled script. A test calls compile() first, because
// wrapper() dereferences the host and that is null until then.
struct ViewportWrappers : public ::testing::Test
{
    ViewportWrappers()
    {
        rig.controller.prepareToPlay (44100.0, 512);
        script = new InterfaceScriptProcessor (&rig.controller, "Interface", rig.child);
        rig.child->getMidiProcessorChain()->getHandler()->add (script, nullptr);
    }

    // Teardown runs from the outside in. The real pointer belongs to the desktop and outlives the
    // test, so it is moved away first. The host goes while the script it was built from still
    // exists, then rendering stops, and the remaining script jobs are cancelled before the rig
    // itself is destroyed.
    ~ViewportWrappers() override
    {
        xdotool ({ "mousemove", "1200", "1000" });
        host = nullptr;
        rig.stopRendering();
        JavascriptThreadPool::of (rig.controller).cancelAllJobs();
    }

    // The host is created after the script has compiled, so the components made in onInit are
    // there to be wrapped. Its 400 x 300 area holds every position the tests use.
    void compile (const juce::String& onInit)
    {
        compileInterface (rig, *script, onInit);
        host = std::make_unique<ScriptContentComponent> (*script);
        host->setBounds (0, 0, 400, 300);
    }

    // The component's index in the content is also the index of its wrapper in the host, which is
    // how a name leads to a wrapper. The cast gives null for a component of another kind, so tests
    // check the result before use, and the panel "P" is fetched from the host directly.
    ViewportWrapper* wrapper (const char* name) const
    {
        return dynamic_cast<ViewportWrapper*> (host->getWrapper (script->getScriptingContent()->getComponentIndex (name)));
    }

    ScriptingApi::Content::ScriptComponent* component (const char* name) const
    {
        return script->getScriptingContent()->getComponentWithName (name).get();
    }

    /** Sets a property as a script would, under the script lock; the wrapper hears of it later. */
    void set (const char* name, const char* property, const juce::var& v)
    {
        const juce::ScopedLock sl (LockHelpers::getLockForType (&rig.controller, LockHelpers::ScriptLock));
        // No pumping here, unlike setValue(): the caller has to run the message loop, for a fixed
        // time or until the expected change shows.
        component (name)->setScriptObjectPropertyWithChangeMessage (property, v);
    }

    // The inner block ends the lock before the message loop runs. Pumping with the script lock
    // held would keep the other threads that need it waiting for the whole 100 ms. That time
    // covers about three rounds of the 30 ms update timer.
    void setValue (const char* name, const juce::var& v)
    {
        {
            const juce::ScopedLock sl (LockHelpers::getLockForType (&rig.controller, LockHelpers::ScriptLock));
            component (name)->setValue (v);
        }

        pump (100);
    }

    juce::var value (const char* name)
    {
        const juce::ScopedLock sl (LockHelpers::getLockForType (&rig.controller, LockHelpers::ScriptLock));
        return component (name)->getValue();
    }

    // Declared first and so destroyed last, after the host and the script pointer that depend on
    // it.
    ModuleScriptRig rig;
    // Not deleted here: the constructor hands the processor to the handler of the child's MIDI
    // processor chain.
    ObjectScriptProcessor* script = nullptr;
    std::unique_ptr<ScriptContentComponent> host;
};

// Each colour is different, so a single pixel tells which property painted it. The doubled
// backslash in the items leaves \n for the script's own string, where it becomes the line break
// between two items. The callback records its text as "L " plus the value, for example "L 1".
const char* const listScript =
    "const var L = Content.addViewport(\"L\", 10, 10);\n"
    "L.set(\"width\", 200); L.set(\"height\", 150);\n"
    "L.set(\"useList\", true);\n"
    "L.set(\"items\", \"A\\nB\\nC\");\n"
    "L.set(\"fontName\", \"Oxygen\"); L.set(\"fontStyle\", \"Bold\"); L.set(\"fontSize\", 20);\n"
    "L.set(\"alignment\", \"right\");\n"
    "L.set(\"bgColour\", 0xFF102030); L.set(\"itemColour\", 0xFFC04010);\n"
    "L.set(\"itemColour2\", 0xFF20E040); L.set(\"textColour\", 0xFFFFFFFF);\n"
    "inline function onL(c, v) { Test.record(\"L \" + v); }\n"
    "L.setControlCallback(onL);\n";

//==============================================================================
TEST_F (ViewportWrappers, AListShowsTheItemsInItsFontAndColoursAndAClickedRowReachesTheCallback)
{
    compile (listScript);
    auto* w = wrapper ("L");
    ASSERT_NE (w, nullptr);
    ASSERT_TRUE (w->isListMode());
    auto* list = w->getListBox();
    ASSERT_NE (list, nullptr);
    auto* model = w->getListModel();

    EXPECT_EQ (list->getBounds(), juce::Rectangle<int> (10, 10, 200, 150));
    EXPECT_EQ (model->items, juce::StringArray ({ "A", "B", "C" }));
    EXPECT_EQ (list->getModel()->getNumRows(), 3);
    EXPECT_EQ (list->getRowHeight(), 35) << "a font of 20 gives rows of 35 pixels";
    EXPECT_FLOAT_EQ (model->font.getHeight(), 20.0f);
    EXPECT_TRUE (model->font.isBold());
    EXPECT_EQ (model->justification, juce::Justification (juce::Justification::right));

    EXPECT_EQ (model->bgColour, juce::Colour (0xFF102030));
    EXPECT_EQ (model->itemColour, juce::Colour (0xFFC04010));
    EXPECT_EQ (model->itemColour2, juce::Colour (0xFF20E040));
    EXPECT_EQ (list->findColour (juce::ListBox::backgroundColourId), juce::Colour (0xFF102030));
    EXPECT_EQ (list->findColour (juce::ListBox::outlineColourId), juce::Colour (0xFF20E040));
    EXPECT_EQ (list->getViewport()->getVerticalScrollBar().findColour (juce::ScrollBar::thumbColourId), juce::Colour (0xFFC04010));

    // What the rows draw: the background, the selected row in the item colour
    // with an outline in the second one, the text towards the right.
    list->selectRow (1);
    // As large as the list, so pixel positions are list positions. With rows of 35 pixels, A
    // covers y 0 to 34, B 35 to 69 and C 70 to 104.
    juce::Image image (juce::Image::ARGB, 200, 150, true);

    {
        juce::Graphics g (image);
        list->paintEntireComponent (g, true);
    }

    // The sample points follow from the row height: y 17 is the middle of A, 52 is 35 + 17 and so
    // the middle of B, 36 lies just inside B's top edge, and 120 is past the last row, which ends
    // at 104.
    EXPECT_EQ (image.getPixelAt (20, 17), juce::Colour (0xFF102030)) << "row A: the background";
    EXPECT_EQ (image.getPixelAt (20, 52), juce::Colour (0xFFC04010)) << "row B, selected: the item colour";
    EXPECT_EQ (image.getPixelAt (20, 36), juce::Colour (0xFF20E040)) << "row B's outline";
    EXPECT_EQ (image.getPixelAt (20, 120), juce::Colour (0xFF102030)) << "below the rows: the list's background";

    // Looks for text by brightness, which is the largest colour channel divided by 255. White
    // gives 1.0, while the item colours reach only 0.75 (0xC0) and 0.88 (0xE0), so nothing but the
    // text passes 0.9. The upper bounds x1 and y1 are exclusive.
    const auto brightIn = [&] (int x0, int x1, int y0, int y1)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.9f)
                    return true;

        return false;
    };

    EXPECT_TRUE (brightIn (150, 190, 0, 35)) << "row A's text, at the right";
    EXPECT_FALSE (brightIn (0, 100, 0, 35)) << "nothing at the left of row A";
    // Row B was selected for the drawing; without clearing it, the selection checked at the end
    // would not prove that the click made it.
    list->deselectAllRows();

    // The real pointer on "B": the value and the callback get its index.
    script->clearRecords();
    OnDesktop shown (*host);
    // xdotool works in screen coordinates, so the row's centre is converted once the host is on
    // the desktop.
    const auto rowB = list->localPointToGlobal (list->getRowPosition (1, true).getCentre());
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (rowB.x), juce::String (rowB.y) }));
    pump (50);
    ASSERT_TRUE (xdotool ({ "click", "1" }));

    // Accepts "L 1" and "L 1.0", since the script may turn the number into text either way.
    const auto recorded = [this] (const juce::String& text)
    {
        for (const auto& r : script->getRecordedValues())
            if (r == text || r == text + ".0")
                return true;

        return false;
    };

    ASSERT_TRUE (pumpUntil ([&] { return recorded ("L 1"); }, 5000)) << script->getRecordedValues().joinIntoString ("|");
    EXPECT_EQ (script->getRecordedValues().size(), 1) << "one callback for one click";
    EXPECT_EQ ((int) value ("L"), 1);
    EXPECT_EQ (list->getSelectedRow(), 1);
}

TEST_F (ViewportWrappers, TheValueSelectsItsRowAndOnlyNewItemsClearTheSelection)
{
    compile (listScript);
    setValue ("L", 2);
    // A second host built while the value is already 2 shows that a wrapper reads the value when
    // it is made, not just when it changes. The list pointers are taken afterwards, because the
    // assignment destroys the first host with its wrappers.
    host = std::make_unique<ScriptContentComponent> (*script);
    auto* w = wrapper ("L");
    ASSERT_NE (w, nullptr);
    auto* list = w->getListBox();
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getSelectedRow(), 2) << "the value's row at construction";

    struct Case
    {
        juce::var value;
        int row;
    };

    // Valid rows are 0 to 2, and -1 stands for no selection. Values that select nothing mostly
    // follow one that selects a row, so they have to clear it: 3 comes after 0, and "B" after 1.0.
    // A whole double counts as an index, 1.5 does not, and an item's text is no index.
    for (const auto& c : { Case { 0, 0 }, Case { 3, -1 }, Case { 1, 1 }, Case { -1, -1 }, Case { 2, 2 }, Case { 1.5, -1 },
                           Case { 1.0, 1 }, Case { "B", -1 }, Case { 100000, -1 } })
    {
        SCOPED_TRACE (c.value.toString());
        setValue ("L", c.value);
        EXPECT_EQ (list->getNumSelectedRows(), c.row < 0 ? 0 : 1);
        EXPECT_EQ (list->getSelectedRow(), c.row);
    }

    setValue ("L", 1);
    ASSERT_EQ (list->getSelectedRow(), 1);

    set ("L", "items", "A\nB\nC");
    // Nothing visible is expected to change, so there is no condition to wait for; 200 ms leaves
    // several update rounds in which a wrong clearing would show.
    pump (200);
    EXPECT_EQ (list->getSelectedRow(), 1) << "the same items keep the selection";

    set ("L", "items", "A\nB\nD\nE");
    ASSERT_TRUE (pumpUntil ([&] { return w->getListModel()->items.size() == 4; }, 3000));
    // The value 1 would still be a valid row among the four new items, so the empty selection
    // comes from the change of items and not from the range.
    EXPECT_EQ (list->getNumSelectedRows(), 0) << "new items clear it";
    EXPECT_EQ ((int) value ("L"), 1) << "the model keeps its value";
    EXPECT_EQ (list->getModel()->getNumRows(), 4);

    // Rows that aren't there draw nothing.
    juce::Image image (juce::Image::ARGB, 200, 35, true);

    {
        juce::Graphics g (image);
        // The four rows are 0 to 3, so 4 is the first one past the end. It is even passed as
        // selected, yet the image must stay transparent.
        w->getListModel()->paintListBoxItem (4, g, 200, 35, true);
    }

    EXPECT_EQ (image.getPixelAt (100, 17).getAlpha(), 0);

    // A font size and an alignment from outside: the rows stay on a screen, an unknown name centres.
    set ("L", "fontSize", 1.0e9);
    set ("L", "alignment", "sideways");
    ASSERT_TRUE (pumpUntil ([&] { return list->getRowHeight() != 35; }, 3000));
    // The size is limited to maxFontSize before the same 15 pixels are added that turn a font of
    // 20 into rows of 35.
    EXPECT_EQ (list->getRowHeight(), (int) ViewportWrapper::maxFontSize + 15);
    ASSERT_TRUE (pumpUntil ([&] { return w->getListModel()->justification == juce::Justification (juce::Justification::centred); }, 3000));
}

TEST_F (ViewportWrappers, AViewportShowsThePanelPlacedIntoItAndTheWheelScrollsIt)
{
    // The panel is 600 high in a viewport of 150, so it can scroll by up to 450. Its width of 180
    // fits beside the 12 pixel scroll bar.
    compile ("const var V = Content.addViewport(\"V\", 20, 20);\n"
             "V.set(\"width\", 200); V.set(\"height\", 150);\n"
             "V.set(\"itemColour\", 0xFF30A0F0); V.set(\"scrollBarThickness\", 12);\n"
             "const var Empty = Content.addViewport(\"Empty\", 250, 20);\n"
             "const var P = Content.addPanel(\"P\", 0, 0);\n"
             "P.set(\"width\", 180); P.set(\"height\", 600);\n"
             "P.set(\"parentComponent\", \"V\");\n"
             "P.setPaintRoutine(function(g) { g.fillAll(0xFF804020); });\n");

    auto* w = wrapper ("V");
    ASSERT_NE (w, nullptr);
    EXPECT_FALSE (w->isListMode());
    auto* viewport = w->getViewport();
    ASSERT_NE (viewport, nullptr);
    EXPECT_EQ (viewport->getName(), "V");
    EXPECT_EQ (viewport->getBounds(), juce::Rectangle<int> (20, 20, 200, 150));
    EXPECT_EQ (viewport->getScrollBarThickness(), 12);
    EXPECT_EQ (viewport->getVerticalScrollBar().findColour (juce::ScrollBar::thumbColourId), juce::Colour (0xFF30A0F0));
    EXPECT_EQ (w->getScriptedLookAndFeel(), nullptr) << "no script look-and-feel was made";

    // Without a component placed into it, the placeholder canvas.
    auto* empty = wrapper ("Empty")->getViewport();
    ASSERT_NE (empty, nullptr);
    ASSERT_NE (dynamic_cast<DummyComponent*> (empty->getViewedComponent()), nullptr);
    EXPECT_EQ (empty->getViewedComponent()->getBounds(), juce::Rectangle<int> (4000, 4000));

    auto* panel = host->getWrapper (script->getScriptingContent()->getComponentIndex ("P"))->getComponent();
    ASSERT_NE (panel, nullptr);
    ASSERT_EQ (viewport->getViewedComponent(), panel) << "the panel is what the viewport shows";
    EXPECT_EQ (ScriptContentComponent::viewportShowing (*panel), viewport);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 180, 600));

    // The wheel over it scrolls the panel up; the script's position stays.
    OnDesktop shown (*host);
    const auto centre = viewport->getScreenBounds().getCentre();
    const auto panelTop = panel->getScreenPosition().y;
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (centre.x), juce::String (centre.y) }));
    pump (50);

    // Button 5 is the wheel turned down under X11. Up to four rounds of three clicks are sent, and
    // the loop ends as soon as the view has moved, so a round that has no effect doesn't fail the
    // test.
    for (int i = 0; i < 4 && viewport->getViewPositionY() == 0; ++i)
    {
        ASSERT_TRUE (xdotool ({ "click", "--repeat", "3", "5" }));
        pumpUntil ([&] { return viewport->getViewPositionY() > 0; }, 1500);
    }

    // The distance depends on the wheel step, so it is measured here and serves as the reference
    // for the checks below.
    const int scrolled = viewport->getViewPositionY();
    ASSERT_GT (scrolled, 0) << "the wheel scrolled the viewport";
    EXPECT_EQ (panel->getScreenPosition().y, panelTop - scrolled);
    EXPECT_EQ ((int) component ("P")->getScriptObjectPropertyByIndex (ScriptingApi::Content::ScriptComponent::Y), 0);

    // The script moves the panel: the viewport keeps its scroll position; a new size is taken.
    set ("P", "y", 40);
    pump (300);
    EXPECT_EQ (viewport->getViewPositionY(), scrolled);
    EXPECT_EQ (viewport->getViewedComponent(), panel);

    set ("P", "height", 900);
    ASSERT_TRUE (pumpUntil ([&] { return panel->getHeight() == 900; }, 3000));
    EXPECT_EQ (viewport->getViewPositionY(), scrolled);
    EXPECT_EQ (viewport->getViewedComponent(), panel);

    // A host resize keeps the scroll position too.
    host->setSize (410, 300);
    EXPECT_EQ (viewport->getViewPositionY(), scrolled);

    // Taken out of the viewport, the panel goes onto the interface.
    set ("P", "parentComponent", "");
    ASSERT_TRUE (pumpUntil ([&] { return panel->getParentComponent() == host.get(); }, 3000));
    EXPECT_EQ (viewport->getViewedComponent(), nullptr);
    // Inside the viewport the script's y of 40 had no effect on the scroll position; on the
    // interface it places the panel again, with the height of 900 set before.
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 40, 180, 900));

    // And back in.
    set ("P", "parentComponent", "V");
    ASSERT_TRUE (pumpUntil ([&] { return viewport->getViewedComponent() == panel; }, 3000));
    EXPECT_EQ (ScriptContentComponent::viewportShowing (*panel), viewport);
}

TEST_F (ViewportWrappers, AViewportDrawsThroughTheScriptsLookAndFeelWhenTheScriptMadeOne)
{
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
             "laf.registerFunction(\"drawScrollbar\", function(g, obj) { g.fillAll(0xFFFF00FF); });\n"
             "const var V = Content.addViewport(\"V\", 0, 0);\n"
             "V.set(\"width\", 200); V.set(\"height\", 150);\n"
             "const var L = Content.addViewport(\"L\", 0, 160);\n"
             "L.set(\"useList\", true);\n");

    auto* w = wrapper ("V");
    ASSERT_NE (w, nullptr);
    auto* laf = w->getScriptedLookAndFeel();
    ASSERT_NE (laf, nullptr);
    EXPECT_EQ (&w->getViewport()->getLookAndFeel(), laf);
    EXPECT_EQ (wrapper ("L")->getScriptedLookAndFeel(), nullptr) << "a list keeps the host's look";

    // The placeholder is larger than the viewport: the script draws its scroll bars.
    auto* viewport = w->getViewport();
    ASSERT_TRUE (viewport->getVerticalScrollBar().isVisible());
    // Relative to the viewport, which is also what gets painted into the image, so the bar's
    // centre can be used as a pixel position.
    const auto bar = viewport->getVerticalScrollBar().getBoundsInParent();

    juce::Image image (juce::Image::ARGB, 200, 150, true);

    // Paints again on every try, because the script's drawing may not be ready for the first one.
    // Clearing the image before each try makes sure the pixel comes from the latest painting.
    ASSERT_TRUE (pumpUntil ([&]
    {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        viewport->paintEntireComponent (g, true);
        return image.getPixelAt (bar.getCentreX(), bar.getCentreY()) == juce::Colour (0xFFFF00FF);
    }, 5000)) << "the scroll bar is the script's";

    // The wrapper goes before the script's object: nothing is left pointing at its look-and-feel.
    host = nullptr;
}

} // namespace
} // namespace orva::test
