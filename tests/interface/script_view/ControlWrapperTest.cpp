// The slider, button and combo box wrappers over a compiled interface script
// while the engine renders: ranges and what the console says about ranges and
// filmstrips the widgets can't show, and clicks that reach the model and the
// script's control callback.

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/files/PoolCollection.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "interface/script_view/ButtonWrapper.h"
#include "interface/script_view/ComboBoxWrapper.h"
#include "interface/script_view/ScriptContentComponent.h"
#include "interface/script_view/SliderWrapper.h"
#include "interface/script_view/TableWrapper.h"
#include "interface/widgets/TableEditor.h"
#include "tests/MessageLoop.h"
#include "tests/interface/script_view/ViewTestHelpers.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/TestHelpers.h"
#include "tests/engine/scripting/api/objects/ObjectTestRig.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <cmath>


namespace orva::test
{
namespace
{

using namespace ScriptCreatedComponentWrappers;

/** Moves the X pointer there and clicks the left button. */
bool clickWithThePointer (juce::Point<int> p)
{
    // The button goes down only after the message loop has run for 50 ms, so a widget can notice
    // the pointer arriving before it is clicked. If the move fails, the click isn't sent and the
    // result is false.
    const auto ok = xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
    pump (50);
    return ok && xdotool ({ "click", "1" });
}

// Fixture for one script on the rig's child synth. host stays null until compile() has run, so a
// test calls that first and only then asks for wrappers. The model is read through value(), the
// widgets through wrapper().
struct ControlWrappers : public ::testing::Test
{
    ControlWrappers()
    {
        rig.controller.prepareToPlay (44100.0, 512);
        script = addObjectScript (rig, rig.child, "Interface");
    }

    ~ControlWrappers() override
    {
        // An open menu or a pointer left over a widget would carry into the next test, so both are
        // cleared while the view still exists.
        juce::PopupMenu::dismissAllActiveMenus();
        xdotool ({ "mousemove", "1200", "1000" });
        // The view was built over *script and goes first, while the script and its model are still
        // alive. Rendering and the scripting jobs end after it, before the rig itself is
        // destroyed.
        host = nullptr;
        rig.stopRendering();
        JavascriptThreadPool::of (rig.controller).cancelAllJobs();
    }

    // Compiles the script and then builds the view over the finished model. A second call replaces
    // the host, so wrapper and widget pointers taken before it no longer hold.
    void compile (const juce::String& onInit)
    {
        compileInterface (rig, *script, onInit);
        host = std::make_unique<ScriptContentComponent> (*script);
        host->setBounds (0, 0, 400, 300);
    }

    template <typename W>
    W* wrapper (const char* name) const
    {
        // The lookup goes from name to index to wrapper. The cast gives null when the component's
        // wrapper is of another type, which is what the tests' null checks catch.
        return dynamic_cast<W*> (host->getWrapper (script->getScriptingContent()->getComponentIndex (name)));
    }

    // Reads the model's value under the script lock, because the scripting thread may be writing
    // it. The name has to exist: the component found is used without a check.
    juce::var value (const char* name)
    {
        const juce::ScopedLock sl (LockHelpers::getLockForType (&rig.controller, LockHelpers::ScriptLock));
        return script->getScriptingContent()->getComponentWithName (name)->getValue();
    }

    ModuleScriptRig rig;
    ObjectScriptProcessor* script = nullptr;
    std::unique_ptr<ScriptContentComponent> host;
};

//==============================================================================
TEST_F (ControlWrappers, SliderRangesFollowTheModelAndOnesThatCantBeShownGiveADisabledKnobAndAConsoleLine)
{
    // Listens from before the compile, since the range messages come while the view is being
    // built.
    LogLines console;
    // Two knobs test the middle position, one inside the range and one at its minimum. Four have
    // ranges a slider can't show: empty, reversed, without a step, and 200000 steps long. The last
    // two take their range from a mode.
    compile ("const var Skewed = Content.addKnob(\"Skewed\", 0, 0); Skewed.setRange(0, 100, 1); Skewed.set(\"middlePosition\", 25);\n"
             "const var Same = Content.addKnob(\"Same\", 0, 0); Same.set(\"min\", 5); Same.set(\"max\", 5);\n"
             "const var Reversed = Content.addKnob(\"Reversed\", 0, 0); Reversed.setRange(10, 2, 1);\n"
             "const var NoStep = Content.addKnob(\"NoStep\", 0, 0); NoStep.setRange(0, 10, 0);\n"
             "const var Huge = Content.addKnob(\"Huge\", 0, 0); Huge.setRange(0, 200000, 1);\n"
             "const var Sync = Content.addKnob(\"Sync\", 0, 0); Sync.setMode(\"TempoSync\"); Sync.set(\"min\", -3); Sync.set(\"max\", 40);\n"
             "const var AtMin = Content.addKnob(\"AtMin\", 0, 0); AtMin.setRange(0, 10, 1); AtMin.set(\"middlePosition\", 0);\n"
             "const var Db = Content.addKnob(\"Db\", 0, 0); Db.setMode(\"Decibel\");\n");

    struct Case
    {
        const char* name;
        // valueAtCentre is the value at half of the slider's travel. It tells a skewed range from
        // a linear one, which the two limits alone can't.
        double min, max, valueAtCentre;
        bool enabled;
    };

    // A refused range becomes a linear 0 to 1, hence 0.5 at the centre. Sync's -3 to 40 is cut to
    // the 19 tempo steps 0 to 18. AtMin has its middle at the minimum, which no skew can give, so
    // it stays linear with 5 at the centre.
    for (const auto& c : { Case { "Skewed", 0.0, 100.0, 25.0, true }, Case { "Same", 0.0, 1.0, 0.5, false },
                           Case { "Reversed", 0.0, 1.0, 0.5, false }, Case { "NoStep", 0.0, 1.0, 0.5, false },
                           Case { "Huge", 0.0, 1.0, 0.5, false }, Case { "Sync", 0.0, 18.0, 9.0, true },
                           Case { "AtMin", 0.0, 10.0, 5.0, true }, Case { "Db", -100.0, 0.0, -18.0, true } })
    {
        SCOPED_TRACE (c.name);
        auto* w = wrapper<SliderWrapper> (c.name);
        ASSERT_NE (w, nullptr);
        auto* s = w->getSlider();
        ASSERT_NE (s, nullptr);
        EXPECT_DOUBLE_EQ (s->getMinimum(), c.min);
        EXPECT_DOUBLE_EQ (s->getMaximum(), c.max);
        // For Skewed a middle of 25 in 0 to 100 means a skew of log 0.5 / log 0.25 = 0.5, and half
        // the travel gives 0.5^(1 / 0.5) = 0.25 of the range, which is 25. The tolerance leaves
        // room for rounding in such powers.
        EXPECT_NEAR (s->proportionOfLengthToValue (0.5), c.valueAtCentre, 0.05);
        EXPECT_EQ (s->isEnabled(), c.enabled);
        // A refused range is reported exactly once and a valid one not at all. The name in front
        // keeps the knobs' lines apart.
        EXPECT_EQ (console.count (juce::String (c.name) + ": the range"), c.enabled ? 0 : 1) << console.joined();
        EXPECT_EQ (s->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    }

    EXPECT_EQ (wrapper<SliderWrapper> ("Db")->getSlider()->getTextFromValue (-18.0), "-18.0 dB");

    // A valid range later shows it, but only "enabled" enables the knob again.
    auto same = script->getScriptingContent()->getComponentWithName ("Same");
    // Same was 5 to 5, so a maximum of 8 makes it a valid 5 to 8. The change reaches the slider
    // through the message loop, hence the wait.
    same->setScriptObjectPropertyWithChangeMessage ("max", 8.0);
    ASSERT_TRUE (pumpUntil ([&] { return wrapper<SliderWrapper> ("Same")->getSlider()->getMaximum() == 8.0; }, 3000));
    EXPECT_FALSE (wrapper<SliderWrapper> ("Same")->getSlider()->isEnabled());

    // "{VALUE}" in the tooltip shows the value text at every refresh; the property keeps the placeholder.
    auto db = script->getScriptingContent()->getComponentWithName ("Db");
    db->setScriptObjectPropertyWithChangeMessage ("tooltip", "now {VALUE}, was {VALUE}");
    auto* dbWrapper = wrapper<SliderWrapper> ("Db");
    // The property change puts the raw text on the slider. Waiting for it here makes sure the
    // refresh below works on the new tooltip and isn't overwritten by a late message.
    ASSERT_TRUE (pumpUntil ([&] { return dbWrapper->getSlider()->getTooltip() == "now {VALUE}, was {VALUE}"; }, 3000));
    dbWrapper->applyValue ({});
    // The expected text comes from the slider's own formatting of its current value, so the check
    // doesn't depend on what that value is. Both placeholders must be filled.
    const auto text = dbWrapper->getSlider()->getTextFromValue (dbWrapper->getSlider()->getValue());
    EXPECT_EQ (dbWrapper->getSlider()->getTooltip(), "now " + text + ", was " + text);
    // Were the filled text written back to the property, the next refresh would find no
    // placeholder and the tooltip would stay at an old value.
    EXPECT_EQ (db->getScriptObjectProperty ("tooltip").toString(), "now {VALUE}, was {VALUE}");

    // The rest of the interface is there.
    EXPECT_EQ (host->getNumWrappers(), script->getScriptingContent()->getNumComponents());
}

TEST_F (ControlWrappers, ARangeSliderSendsTheThumbThatMovedToTheModelAndTheCallback)
{
    compile ("const var R = Content.addKnob(\"R\", 0, 0); R.set(\"width\", 200); R.set(\"height\", 20);\n"
             "R.setStyle(\"Range\"); R.setRange(0, 100, 1);\n"
             "inline function onR(c, v) { Test.record(\"R \" + v); }\n"
             "R.setControlCallback(onR);\n");
    // Drops what the compile may have recorded, so a match below can only come from the slider
    // change.
    script->clearRecords();

    auto* w = wrapper<SliderWrapper> ("R");
    ASSERT_NE (w, nullptr);
    auto* s = w->getSlider();
    ASSERT_EQ (s->getSliderStyle(), juce::Slider::TwoValueHorizontal);
    EXPECT_EQ (s->getTextBoxPosition(), juce::Slider::NoTextBox);

    // Without a dragged lower thumb the change is the upper value's.
    s->setMinAndMaxValues (0.0, 100.0, juce::dontSendNotification);
    // The pair was set silently above, so this is the only change the wrapper hears of. The slider
    // notifies its listeners before the call returns, but the script's callback runs later and has
    // to be waited for.
    s->setMaxValue (70.0, juce::sendNotificationSync);

    auto* r = dynamic_cast<ScriptingApi::ScriptSlider*> (script->getScriptingContent()->getComponentWithName ("R").get());
    ASSERT_TRUE (pumpUntil ([&] { return script->getRecordedValues().contains ("R 70") || script->getRecordedValues().contains ("R 70.0"); }, 3000))
        << script->getRecordedValues().joinIntoString ("|");

    // Taken only after the wait, so that the callback could get the lock while the loop ran. The
    // upper thumb's 70 must be in the model twice, as the maximum of the pair and as the
    // component's plain value.
    const juce::ScopedLock sl (LockHelpers::getLockForType (&rig.controller, LockHelpers::ScriptLock));
    EXPECT_DOUBLE_EQ (r->getMaxValue(), 70.0);
    EXPECT_DOUBLE_EQ ((double) r->getValue(), 70.0);
}

// The host shows a range's pair and a table's ruler as the script sets them:
// at the build, and on each later change message of the component.
TEST_F (ControlWrappers, TheHostShowsTheRangeAndTheTableRulerThatTheScriptSets)
{
    // The ruler's value runs from 0 to 127 and is shown as a position from 0 to 1, so 63.5 is 63.5
    // / 127 = 0.5, the middle of the table.
    compile ("const var R = Content.addKnob(\"R\", 0, 0); R.set(\"width\", 200); R.set(\"height\", 20);\n"
             "R.setStyle(\"Range\"); R.setRange(0, 100, 1); R.setMinValue(20); R.setMaxValue(80);\n"
             "const var T = Content.addTable(\"T\", 0, 40);\n"
             "T.setValue(63.5);\n");

    auto* s = wrapper<SliderWrapper> ("R")->getSlider();
    auto* table = wrapper<TableWrapper> ("T")->getTableEditor();
    ASSERT_NE (s, nullptr);
    ASSERT_NE (table, nullptr);
    ASSERT_EQ (s->getSliderStyle(), juce::Slider::TwoValueHorizontal);

    // Nothing is pumped before these checks: the pair and the ruler have to be right as soon as
    // the host is built.
    EXPECT_DOUBLE_EQ (s->getMinValue(), 20.0);
    EXPECT_DOUBLE_EQ (s->getMaxValue(), 80.0);
    EXPECT_FLOAT_EQ (table->getDisplayIndex(), 0.5f);

    auto content = script->getScriptingContent();
    auto* r = dynamic_cast<ScriptingApi::ScriptSlider*> (content->getComponentWithName ("R").get());
    auto t = content->getComponentWithName ("T");
    ASSERT_NE (r, nullptr);

    {
        // The three changes are made under one hold of the script lock, which is released before
        // the waits below so that the scripting side isn't held up.
        const juce::ScopedLock sl (LockHelpers::getLockForType (&rig.controller, LockHelpers::ScriptLock));
        r->setMinValue (35.0);
        r->setMaxValue (60.0);
        t->setValue (127.0);
    }

    // s and table are the pointers from the first build, so the waits succeed only if the existing
    // widgets are updated.
    EXPECT_TRUE (pumpUntil ([&] { return s->getMinValue() == 35.0 && s->getMaxValue() == 60.0; }, 3000))
        << s->getMinValue() << " .. " << s->getMaxValue();
    // 127 / 127 = 1, the right end of the table.
    EXPECT_TRUE (pumpUntil ([&] { return table->getDisplayIndex() == 1.0f; }, 3000)) << table->getDisplayIndex();
}

TEST_F (ControlWrappers, FilmstripsWithoutUsableStripsKeepThePlainDrawingAndSaySo)
{
    ScopedProjectHandler project (rig.controller);
    auto* pool = project.getPools().getImagePool();

    // A vertical strip of four 8 x 8 frames in the project's image pool.
    juce::Image image (juce::Image::ARGB, 8, 32, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    const auto file = juce::File::createTempFile ("strip.png");
    {
        // The stream closes at the end of this block, which puts the whole image on disk before
        // the pool reads the file.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Ties the reference text the script uses to the temporary file: Reference and HashCode come
    // from the same string, File holds the real path. The object is reference counted and the var
    // made from it below takes it over, so it isn't deleted here.
    auto description = new juce::DynamicObject();
    const juce::String reference = "{PROJECT_FOLDER}strip.png";
    description->setProperty ("Reference", reference);
    description->setProperty ("Mode", (int) PoolReference::AbsoluteFile);
    description->setProperty ("HashCode", PoolReference::hashReferenceText (reference));
    description->setProperty ("Type", (int) FileHandlerBase::Images);
    description->setProperty ("File", file.getFullPathName());
    // held keeps a reference to the loaded image until the test ends, so it is there when the
    // wrappers look it up during the compile.
    auto held = pool->loadEntry (PoolReference (juce::var (description)), FindOrLoadStrongUncached);
    ASSERT_NE (held.getData(), nullptr);

    LogLines console;
    // Four strips cut the 32 px height into frames of 8 px. Zero strips give no frame size at all,
    // once for a knob and once for a button.
    compile ("const var Good = Content.addKnob(\"Good\", 0, 0); Good.set(\"filmstripImage\", \"{PROJECT_FOLDER}strip.png\"); Good.set(\"numStrips\", 4);\n"
             "const var Empty = Content.addKnob(\"Empty\", 0, 0); Empty.set(\"filmstripImage\", \"{PROJECT_FOLDER}strip.png\"); Empty.set(\"numStrips\", 0);\n"
             "const var B = Content.addButton(\"B\", 0, 0); B.set(\"filmstripImage\", \"{PROJECT_FOLDER}strip.png\"); B.set(\"numStrips\", 0);\n"
             "const var After = Content.addButton(\"After\", 0, 50);\n");

    auto* good = wrapper<SliderWrapper> ("Good")->getSlider();
    auto* empty = wrapper<SliderWrapper> ("Empty")->getSlider();
    ASSERT_NE (good, nullptr);
    ASSERT_NE (empty, nullptr);
    // The knob with four strips gets its own filmstrip look-and-feel, while the one with zero
    // strips never gets one, rather than getting one that can't draw.
    ASSERT_NE (dynamic_cast<FilmstripLookAndFeel*> (&good->getLookAndFeel()), nullptr);
    EXPECT_TRUE (dynamic_cast<FilmstripLookAndFeel*> (&good->getLookAndFeel())->hasUsableFilmstrip());
    EXPECT_EQ (dynamic_cast<FilmstripLookAndFeel*> (&empty->getLookAndFeel()), nullptr);
    EXPECT_EQ (console.count ("Empty: 0 strips don't fit the filmstrip"), 1) << console.joined();
    EXPECT_EQ (console.count ("Good:"), 0);
    EXPECT_EQ (console.count ("B: 0 strips don't fit the filmstrip"), 1);

    // Everything paints (the button with its plain drawing), the rest is shown.
    for (auto* name : { "Good", "Empty", "B", "After" })
    {
        auto* c = host->getWrapper (script->getScriptingContent()->getComponentIndex (name))->getComponent();
        ASSERT_NE (c, nullptr) << name;
        c->setSize (40, 40);
        // Painting goes into an image without a window. No pixels are compared: the loop shows
        // that each component can be drawn from start to end with the look it ended up with.
        juce::Image shot (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (shot);
        c->paintEntireComponent (g, true);
    }

    // The same filmstrip again makes no new look-and-feel.
    auto* before = &good->getLookAndFeel();
    script->getScriptingContent()->getComponentWithName ("Good")->setScriptObjectPropertyWithChangeMessage ("numStrips", 4);
    // No change is expected, so there is no condition to wait for, and a fixed time gives the
    // message the chance to do its work. The address then tells whether the look-and-feel was
    // replaced.
    pump (120);
    EXPECT_EQ (&good->getLookAndFeel(), before);

    file.deleteFile();
}

TEST_F (ControlWrappers, ClicksOnAButtonAndAComboBoxReachTheModelAndTheControlCallback)
{
    // The doubled backslash reaches the script as a line break inside its string, and each line
    // becomes an item. The items' ids count from 1, so "Two" has id 2.
    compile ("const var B = Content.addButton(\"B\", 10, 10); B.set(\"width\", 100); B.set(\"height\", 30);\n"
             "inline function onB(c, v) { Test.record(\"B \" + v); }\n"
             "B.setControlCallback(onB);\n"
             "const var C = Content.addComboBox(\"C\", 10, 60); C.set(\"width\", 120); C.set(\"height\", 30);\n"
             "C.set(\"items\", \"One\\nTwo\\nThree\");\n"
             "inline function onC(c, v) { Test.record(\"C \" + v); }\n"
             "C.setControlCallback(onC);\n"
             "const var U = Content.addKnob(\"U\", 200, 10); U.set(\"useUndoManager\", true);\n"
             "inline function onU(c, v) { Test.record(\"U\"); }\n"
             "U.setControlCallback(onU);\n");
    script->clearRecords();

    // The callback's value as the script prints it ("1" or "1.0").
    const auto recorded = [this] (const juce::String& text)
    {
        for (const auto& r : script->getRecordedValues())
            if (r == text || r == text + ".0")
                return true;

        return false;
    };

    auto* button = wrapper<ButtonWrapper> ("B")->getButton();
    auto* box = wrapper<ComboBoxWrapper> ("C")->getComboBox();
    ASSERT_NE (button, nullptr);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getNumItems(), 3);
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (10, 10, 100, 30));

    // The host needs a real window before the mouse can act on it. The mouse takes positions
    // relative to the host, so (60, 25) is the centre of the button at (10, 10) with size 100 x
    // 30.
    OnDesktop shown (*host);
    Mouse mouse (*host);

    mouse.click ({ 60.0f, 25.0f });
    ASSERT_TRUE (pumpUntil ([&] { return recorded ("B 1"); }, 3000))
        << script->getRecordedValues().joinIntoString ("|");
    EXPECT_TRUE ((bool) value ("B"));
    EXPECT_TRUE (button->getToggleState());

    mouse.click ({ 60.0f, 25.0f });
    ASSERT_TRUE (pumpUntil ([&] { return recorded ("B 0"); }, 3000));
    EXPECT_FALSE ((bool) value ("B"));

    // Real clicks through the X server: one opens the list, one on its second
    // item chooses it. The list ignores clicks right after it opened and a
    // loaded server may lose one: the item is clicked 400 ms after the list
    // showed, again if nothing came, four times at the most.
    for (int attempt = 0; attempt < 4 && ! recorded ("C 2"); ++attempt)
    {
        // A menu left open by the attempt before would take the next click as a request to close,
        // so each attempt starts without one.
        juce::PopupMenu::dismissAllActiveMenus();
        pump (100);
        ASSERT_TRUE (clickWithThePointer (box->getScreenBounds().getCentre()));

        juce::Component* list = nullptr;
        // The result is ignored on purpose, as the check below decides whether to try again. Three
        // children mean that the items are laid out and the second one can be asked for its
        // position.
        pumpUntil ([&]
        {
            list = juce::Component::getCurrentlyModalComponent();
            return box->isPopupActive() && list != nullptr && list->isShowing() && list->getNumChildComponents() >= 3;
        }, 3000);

        if (list == nullptr || ! box->isPopupActive())
            continue;

        pump (400);
        ASSERT_TRUE (clickWithThePointer (list->getChildComponent (1)->getScreenBounds().getCentre()));
        // Not asserted, so that a lost click leads to another attempt. The loop ends as soon as
        // the record is there, and the check after it decides.
        pumpUntil ([&] { return recorded ("C 2"); }, 6000);
    }

    ASSERT_TRUE (recorded ("C 2")) << script->getRecordedValues().joinIntoString ("|");
    EXPECT_FALSE (box->isPopupActive()) << "the choice closed the list";
    EXPECT_EQ ((int) value ("C"), 2);
    EXPECT_EQ (box->getSelectedId(), 2);

    // A drag on a knob that uses the undo manager: the model and the callback follow, undo goes back.
    auto* knob = wrapper<SliderWrapper> ("U")->getSlider();
    ASSERT_NE (knob, nullptr);
    const double before = (double) value ("U");
    // The knob's height serves for both coordinates, which puts the start in the middle of the
    // square at its left end even if the knob is wider than it is high. Dragging up by 60 px
    // raises the value.
    const auto dial = host->getLocalPoint (knob, juce::Point<float> (knob->getHeight() * 0.5f, knob->getHeight() * 0.5f));
    mouse.dragFromTo (dial, dial + juce::Point<float> (0.0f, -60.0f));
    EXPECT_GT (knob->getValue(), before);
    ASSERT_TRUE (pumpUntil ([&] { return script->getRecordedValues().contains ("U"); }, 3000));
    EXPECT_NEAR ((double) value ("U"), knob->getValue(), 1.0e-6);

    // A single undo has to bring back the value from before the whole drag.
    ASSERT_TRUE (rig.controller.getControlUndoManager()->undo());
    EXPECT_TRUE (pumpUntil ([&] { return std::abs ((double) value ("U") - before) < 1.0e-6; }, 3000)) << (double) value ("U");

    // New items drop the selection without telling the model; the next value refresh selects again.
    script->clearRecords();
    auto c = script->getScriptingContent()->getComponentWithName ("C");
    c->setScriptObjectPropertyWithChangeMessage ("items", "Uno\nDos");
    // Applies the items directly as well, so the checks that follow don't depend on when the
    // change message arrives.
    wrapper<ComboBoxWrapper> ("C")->applyProperty (ScriptingApi::ScriptComboBox::Items, c->getScriptObjectProperty ("items"));
    ASSERT_EQ (box->getNumItems(), 2);
    EXPECT_EQ (box->getItemText (1), "Dos");
    // An id of 0 means that nothing is selected. The model still holds 2, which the refresh below
    // turns into a selection of "Dos".
    EXPECT_EQ (box->getSelectedId(), 0);
    host->updateValue (script->getScriptingContent()->getComponentIndex ("C"));
    EXPECT_EQ (box->getSelectedId(), 2);
    // Leaves time for a callback that shouldn't come: without the pause the loop below could pass
    // merely because it looked too early.
    pump (100);
    for (const auto& r : script->getRecordedValues())
        EXPECT_FALSE (r.startsWith ("C")) << r;
}

} // namespace
} // namespace orva::test
