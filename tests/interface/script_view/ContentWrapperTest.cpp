// The label, image and floating-tile wrappers of the interface host over a
// compiled interface script while the engine renders: widgets at their
// components' bounds, what they draw, edits and clicks reaching the model and
// the control callback, a sample map chosen in a tile's browser reaching it
// too, and hostile values that leave the rest shown.

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/floating_tiles/FloatingTilePopup.h"
#include "interface/floating_tiles/panels/SampleMapBrowser.h"
#include "engine/files/FileHandler.h"
#include "engine/files/PoolCollection.h"
#include "engine/files/PoolReference.h"
#include "engine/files/Pool.h"
#include "engine/files/PoolMetadata.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "interface/script_view/FloatingTileWrapper.h"
#include "interface/script_view/ImageWrapper.h"
#include "interface/script_view/LabelWrapper.h"
#include "interface/script_view/ScriptContentComponent.h"
#include "tests/MessageLoop.h"
#include "tests/TestHelpers.h"
#include "tests/interface/script_view/ViewTestHelpers.h"
#include "tests/engine/scripting/api/objects/ObjectTestRig.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

namespace orva::test
{
namespace
{

using ScriptComponent = ScriptingApi::Content::ScriptComponent;
using ScriptCreatedComponentWrappers::FloatingTileWrapper;
using ScriptCreatedComponentWrappers::ImageWrapper;
using ScriptCreatedComponentWrappers::LabelWrapper;

// Paints the component and its children into a fresh image in the component's own coordinates, so
// pixel (0, 0) is its top left corner. The second argument of paintEntireComponent skips the
// opacity set on the component itself, so translucency found in the result comes from its painting
// or from its children.
juce::Image wrapperPaintOf (juce::Component& c)
{
    // An image needs at least one pixel each way. The last test paints a component of size 0 by 0,
    // which gets a 1 by 1 image here. The final true clears the image, so pixels nobody paints
    // stay transparent.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

/** The number of pixels of the image close to the colour. */
int countNear (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area = {})
{
    // The default argument means the whole image, and so does any other empty rectangle a caller
    // passes.
    if (area.isEmpty())
        area = image.getBounds();

    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Each channel may be off by at most 39 and the pixel must be nearly opaque. Against
            // white, a grey of 220 counts (35 off) and one of 210 doesn't (45 off). A half
            // transparent pixel never counts, whatever its colour.
            n += (std::abs (p.getRed() - colour.getRed()) < 40 && std::abs (p.getGreen() - colour.getGreen()) < 40
                  && std::abs (p.getBlue() - colour.getBlue()) < 40 && p.getAlpha() > 200) ? 1 : 0;
        }

    return n;
}

// Holds one engine rig, one interface script and the host that shows it. A test compiles its
// script first and then calls makeHost; wrapper() and widget() use the host without a check and so
// work only after that. Pool images go in before the script that names them is compiled.
struct ContentWrappers : public ::testing::Test
{
    ContentWrappers()
    {
        rig.controller.prepareToPlay (44100.0, 512);
        script = addObjectScript (rig, rig.child, "Interface");
    }

    // The order matters: the host goes first, while the script it was built on still exists, then
    // rendering stops and the pending script jobs are cancelled. The members are destroyed only
    // after this body, so the rig is still whole for each step.
    ~ContentWrappers() override
    {
        host = nullptr;
        rig.stopRendering();
        JavascriptThreadPool::of (rig.controller).cancelAllJobs();
        folder.deleteRecursively();
    }

    void compile (const juce::String& onInit)
    {
        compileInterface (rig, *script, onInit);
    }

    // Builds the widgets from the components the script has at this moment, so it follows
    // compile().
    void makeHost()
    {
        host = std::make_unique<ScriptContentComponent> (*script);
        host->setBounds (0, 0, 400, 300);
    }

    // Finds the model side of a control, where widget() finds the one on screen. The raw pointer
    // doesn't keep the component alive; the script's content has to do that.
    ScriptComponent* component (const char* name) const
    {
        return script->getScriptingContent()->getComponentWithName (name).get();
    }

    // The host knows its wrappers by component index, so the name is first turned into an index by
    // the script's content and then looked up in the host.
    ScriptCreatedComponentWrapper* wrapper (const char* name) const
    {
        return host->getWrapper (script->getScriptingContent()->getComponentIndex (name));
    }

    // Gives null when the host has no wrapper for the name, so a test can assert on it before
    // using the widget.
    juce::Component* widget (const char* name) const
    {
        auto* w = wrapper (name);
        return w != nullptr ? w->getComponent() : nullptr;
    }

    /** Sets a property as the script would, on the message thread under the script lock. */
    void set (const char* name, const char* id, const juce::var& value)
    {
        auto* c = component (name);
        // A fatal assertion leaves only this helper. The test goes on, with the failure recorded
        // under the control's name.
        ASSERT_NE (c, nullptr) << name;
        // The notification is what tells the widgets about the change. They catch up while the
        // message loop runs, so callers pump before they look.
        c->setScriptObjectPropertyWithChangeMessage (id, value, juce::sendNotification);
    }

    /** Puts a PNG of the test's own into the project's image pool under "{PROJECT_FOLDER}" + name. */
    void addPoolImage (const juce::String& name, const juce::Image& image)
    {
        folder.createDirectory();
        const auto file = folder.getChildFile (name);
        {
            // A juce::FileOutputStream opens an existing file at its end. Without the delete, a
            // second image of the same name would be appended to the first.
            file.deleteFile();
            // The stream lives only in this inner block. Leaving the block flushes and closes the
            // file, which must happen before the pool reads it further down.
            juce::FileOutputStream out (file);
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }

        auto* pool = rig.controller.getProjectFileHandler()->getPoolCollection()->getImagePool();
        // The var made from this object below counts references to it and frees it, so the plain
        // new needs no delete.
        auto description = new juce::DynamicObject();
        const auto reference = "{PROJECT_FOLDER}" + name;
        description->setProperty ("Reference", reference);
        description->setProperty ("Mode", (int) PoolReference::AbsoluteFile);
        // The hash is taken from the reference text, for example "{PROJECT_FOLDER}strips.png", and
        // not from the path in the temporary folder. The text is what a script sets as "fileName";
        // the path only says where to load from.
        description->setProperty ("HashCode", PoolReference::hashReferenceText (reference));
        description->setProperty ("Type", (int) FileHandlerBase::Images);
        description->setProperty ("File", file.getFullPathName());
        // The returned pointer stays in held until the fixture ends, so the entry isn't given up
        // while a test still draws it.
        held.push_back (pool->loadEntry (PoolReference (juce::var (description)), FindOrLoadStrongUncached));
        ASSERT_NE (held.back().getData(), nullptr) << name;
    }

    // Waits up to five seconds for the given number of values and returns all there are. On a
    // timeout the expectation fails and prints what did arrive, and the shorter list is still
    // returned.
    juce::StringArray recorded (int atLeast)
    {
        EXPECT_TRUE (pumpUntil ([&] { return script->getRecordedValues().size() >= atLeast; }, 5000))
            << script->getRecordedValues().joinIntoString ("|");
        // The extra time lets a surplus callback show up. Callers compare the whole list, so with
        // recorded (1) a second value arriving now makes the comparison fail instead of slipping
        // by.
        pump (100);
        return script->getRecordedValues();
    }

    // Declared first and therefore destroyed last, after the held pool entries and the host that
    // depend on it.
    ModuleScriptRig rig;
    ObjectScriptProcessor* script = nullptr;
    std::unique_ptr<ScriptContentComponent> host;
    // The random suffix keeps test processes that run at the same time out of each other's files.
    // The folder itself is created only when addPoolImage is called.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("content-wrapper-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
    std::vector<ImagePool::ItemPtr> held;
};

// The colours the scripts below use, fully opaque so that painted pixels can be compared exactly.
// Note that green is 0xFF00C000, the tiles' "bgColour", and not the full green of juce::Colours.
const juce::Colour red (0xFFFF0000), blue (0xFF0000FF), green (0xFF00C000), white (0xFFFFFFFF);

/** 20 wide, two strips of 20 rows: red above, blue below. */
juce::Image twoStrips()
{
    // The image starts uncleared, which is fine because the two clears cover every row: 0 to 19
    // and 20 to 39.
    juce::Image image (juce::Image::ARGB, 20, 40, false);
    image.clear ({ 0, 0, 20, 20 }, red);
    image.clear ({ 0, 20, 20, 20 }, blue);
    return image;
}

//==============================================================================
TEST_F (ContentWrappers, EachWidgetSitsAtItsComponentsBoundsAndDrawsIt)
{
    // The image has to be in the pool before the script names it. A name the pool doesn't know
    // gives the placeholder, as the last test shows.
    addPoolImage ("strips.png", twoStrips());
    compile ("const var L = Content.addLabel(\"L\", 10, 10); L.set(\"width\", 120); L.set(\"height\", 30);\n"
             "L.set(\"text\", \"Hello\"); L.setValue(\"Hello\"); L.set(\"fontName\", \"Oxygen\"); L.set(\"fontStyle\", \"Bold\");\n"
             "L.set(\"fontSize\", 24); L.set(\"textColour\", 0xFFFFFFFF); L.set(\"bgColour\", 0xFF000000);\n"
             "const var P = Content.addLabel(\"P\", 10, 50); P.set(\"width\", 120); P.set(\"height\", 30);\n"
             "P.setValue(\"Hello\"); P.set(\"fontStyle\", \"Password\"); P.set(\"fontSize\", 24);\n"
             "P.set(\"textColour\", 0xFFFFFFFF); P.set(\"bgColour\", 0xFF000000);\n"
             "const var C = Content.addLabel(\"C\", 10, 90); C.set(\"fontName\", \"Source Code Pro\"); C.set(\"fontSize\", 11.5);\n"
             "C.set(\"alignment\", \"topRight\");\n"
             "const var I = Content.addImage(\"I\", 150, 10); I.set(\"width\", 20); I.set(\"height\", 20);\n"
             "I.set(\"fileName\", \"{PROJECT_FOLDER}strips.png\");\n"
             "const var J = Content.addImage(\"J\", 180, 10); J.set(\"width\", 20); J.set(\"height\", 20);\n"
             "J.set(\"fileName\", \"{PROJECT_FOLDER}strips.png\"); J.set(\"offset\", 20); J.set(\"alpha\", 0.5);\n"
             "const var T = Content.addFloatingTile(\"T\", 220, 10); T.set(\"width\", 60); T.set(\"height\", 50);\n"
             "T.set(\"bgColour\", 0xFF00C000); T.set(\"ContentType\", \"Spacer\");\n");
    makeHost();

    for (const char* name : { "L", "P", "C", "I", "J", "T" })
    {
        SCOPED_TRACE (name);
        auto* w = widget (name);
        ASSERT_NE (w, nullptr);
        EXPECT_EQ (w->getParentComponent(), host.get());
        // The bounds can be compared directly because each widget is a direct child of the host,
        // as the line before checks, and the components have no parent component either.
        EXPECT_EQ (w->getBounds(), component (name)->getPosition());
        EXPECT_TRUE (w->isVisible());
    }

    // The font rule: embedded faces by name and style, the size as height.
    auto* l = dynamic_cast<LabelWrapper*> (wrapper ("L"))->getLabel();
    auto* p = dynamic_cast<LabelWrapper*> (wrapper ("P"))->getLabel();
    auto* c = dynamic_cast<LabelWrapper*> (wrapper ("C"))->getLabel();
    // The expected name is asked of the embedded typeface, so the check doesn't depend on how that
    // font names itself.
    EXPECT_EQ (l->getFont().getTypefaceName(), PopupLookAndFeel::getBoldTypeface()->getName());
    EXPECT_FLOAT_EQ (l->getFont().getHeight(), 24.0f);
    EXPECT_EQ (c->getFont().getTypefaceName(), PopupLookAndFeel::getCodeTypeface()->getName());
    EXPECT_FLOAT_EQ (c->getFont().getHeight(), 11.5f);
    EXPECT_EQ (c->getJustificationType(), juce::Justification (juce::Justification::topRight));
    EXPECT_EQ (l->getText(), "Hello");
    EXPECT_EQ (l->findColour (juce::Label::textColourId), white);
    // The expected value is the label's own "bgColour", 0xFF000000: text selected in the editor
    // takes the background's colour.
    EXPECT_EQ (l->findColour (juce::TextEditor::highlightedTextColourId), juce::Colour (0xFF000000));
    EXPECT_FALSE (l->isPasswordMode());
    EXPECT_TRUE (p->isPasswordMode());
    EXPECT_EQ (p->getText(), "Hello") << "the text stays; only the drawing masks it";

    // Both draw white text on black; the masked one differs from the plain one.
    const auto plain = wrapperPaintOf (*l), masked = wrapperPaintOf (*p);
    // These are floors and not exact counts, since glyph edges are blended with the background and
    // the number of nearly white pixels depends on the font rendering.
    EXPECT_GT (countNear (plain, white), 30);
    EXPECT_GT (countNear (masked, white), 10);
    int differing = 0;

    // Both labels are 120 by 30, so the bounds of one image serve for both.
    for (int y = 0; y < plain.getHeight(); ++y)
        for (int x = 0; x < plain.getWidth(); ++x)
            differing += plain.getPixelAt (x, y) != masked.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (differing, 30);

    // The first strip, and the second at offset 20 at half opacity.
    auto* i = dynamic_cast<ImageWrapper*> (wrapper ("I"))->getImageComponent();
    auto* j = dynamic_cast<ImageWrapper*> (wrapper ("J"))->getImageComponent();
    EXPECT_EQ (i->getSourceArea(), juce::Rectangle<int> (0, 0, 20, 20));
    // The offset moves the source area down by 20 rows, from the red strip onto the blue one. Its
    // size remains that of the component.
    EXPECT_EQ (j->getSourceArea(), juce::Rectangle<int> (0, 20, 20, 20));
    // 20 by 20 is 400, so the strip has to cover the widget completely, with no blended edge.
    EXPECT_EQ (countNear (wrapperPaintOf (*i), red), 400);
    const auto half = wrapperPaintOf (*j).getPixelAt (10, 10);
    // Half of 255 is 127.5, hence 128 with a little room for rounding. No red and some blue then
    // show that the offset and the alpha work together.
    EXPECT_NEAR (half.getAlpha(), 128, 3);
    EXPECT_EQ (half.getRed(), 0);
    EXPECT_GT (half.getBlue(), 0);
    EXPECT_FLOAT_EQ (j->getAlpha(), 0.5f);

    // The spacer tile fills itself with the component's colour.
    auto* t = dynamic_cast<FloatingTileWrapper*> (wrapper ("T"))->getFloatingTile();
    ASSERT_NE (t->getCurrentFloatingPanel(), nullptr);
    EXPECT_EQ (t->getCurrentFloatingPanel()->getIdentifierForBaseClass(), juce::Identifier ("Spacer"));
    EXPECT_FALSE (t->isOpaque());
    EXPECT_EQ (t->getName(), "T");
    EXPECT_EQ (wrapperPaintOf (*t).getPixelAt (30, 45), green);

    // The whole interface as drawn: each widget's colour inside its bounds.
    const auto all = wrapperPaintOf (*host);
    EXPECT_EQ (countNear (all, red, { 150, 10, 20, 20 }), 400);
    // The same spot of the tile as above, in the host's coordinates: (220 + 30, 10 + 45) is (250,
    // 55).
    EXPECT_EQ (all.getPixelAt (250, 55), green);
    EXPECT_GT (countNear (all, white, { 10, 10, 120, 30 }), 30);
}

// Changes the model after the host is built and follows each change to the widget on screen.
TEST_F (ContentWrappers, ScriptChangesReachTheWidgets)
{
    addPoolImage ("strips.png", twoStrips());
    compile ("const var L = Content.addLabel(\"L\", 10, 10);\n"
             "const var I = Content.addImage(\"I\", 150, 10); I.set(\"width\", 20); I.set(\"height\", 20);\n"
             "const var T = Content.addFloatingTile(\"T\", 220, 10); T.set(\"width\", 60); T.set(\"height\", 50);\n"
             "T.set(\"bgColour\", 0xFF00C000); T.set(\"ContentType\", \"Spacer\");\n"
             "const var U = Content.addFloatingTile(\"U\", 300, 10); U.set(\"width\", 40); U.set(\"height\", 40);\n"
             "U.set(\"bgColour\", 0xFF00C000); U.set(\"ContentType\", \"Spacer\");\n");
    makeHost();

    // The widgets are looked up once, before the changes, and used to the end of the test. That
    // requires the wrappers to update them in place and not to replace them.
    auto* l = dynamic_cast<LabelWrapper*> (wrapper ("L"))->getLabel();
    auto* i = dynamic_cast<ImageWrapper*> (wrapper ("I"))->getImageComponent();
    auto* t = dynamic_cast<FloatingTileWrapper*> (wrapper ("T"))->getFloatingTile();
    auto* u = dynamic_cast<FloatingTileWrapper*> (wrapper ("U"))->getFloatingTile();

    // No file yet: the placeholder of the component's size.
    EXPECT_EQ (wrapperPaintOf (*i).getPixelAt (10, 10), createMissingImagePlaceholder (20, 20).getPixelAt (10, 10));

    set ("L", "fontSize", 30);
    set ("L", "multiline", true);
    set ("L", "alignment", "left");
    set ("I", "fileName", "{PROJECT_FOLDER}strips.png");
    set ("I", "offset", 20);
    // Below the smallest scale of 0.1, so the widget has to raise it.
    set ("I", "scale", 0.05);
    // The tile starts green from its "bgColour". The colour in the JSON data has to win over it
    // and turn the spacer blue.
    set ("T", "Data", "{\"ColourData\": {\"bgColour\": \"0xFF0000FF\"}}");
    set ("U", "updateAfterInit", false);
    component ("L")->setValue ("Changed");
    component ("U")->setValue (3);

    // The changes arrive through the message loop, so this waits for one visible effect on each
    // kind of widget before the exact checks begin.
    ASSERT_TRUE (pumpUntil ([&] { return wrapperPaintOf (*t).getPixelAt (30, 45) == blue && i->getOffset() == 20
                                          && l->getText() == "Changed"; }, 3000));
    EXPECT_FLOAT_EQ (l->getFont().getHeight(), 30.0f);
    EXPECT_TRUE (l->isMultiline());
    EXPECT_EQ (l->getJustificationType(), juce::Justification (juce::Justification::left));
    EXPECT_EQ (countNear (wrapperPaintOf (*i), blue), 400);
    EXPECT_DOUBLE_EQ (i->getScale(), 0.1) << "the smallest scale";

    // A floating tile's value without "updateAfterInit" leaves its panel alone.
    auto* uPanel = u->getCurrentFloatingPanel();
    // Gives a late rebuild time to happen, so that an unchanged pointer means something.
    pump (100);
    EXPECT_EQ (u->getCurrentFloatingPanel(), uPanel);

    // With it, a value builds the panel again (the model only stores a tile's value, so the host's delivery is called here).
    set ("U", "updateAfterInit", true);
    // The property has to reach the wrapper before the value does, or the value would still meet
    // the old setting.
    pump (100);
    wrapper ("U")->applyValue (4);
    // Only the two addresses are compared. The old panel may be gone by now and mustn't be used
    // through uPanel.
    EXPECT_NE (u->getCurrentFloatingPanel(), uPanel);
    EXPECT_EQ (wrapperPaintOf (*u).getPixelAt (20, 35), green);
}

// Follows input the other way, from mouse and keyboard through the widgets to the component's
// value and on to the script's callback.
TEST_F (ContentWrappers, EditsAndClicksReachTheModelAndTheControlCallback)
{
    addPoolImage ("strips.png", twoStrips());
    // Back is added first and fills the whole interface, so it lies behind the other controls and
    // records a click that passes through them. N has a callback that must not run, and its
    // "never" would show up in the exact lists below.
    compile ("const var Back = Content.addPanel(\"Back\", 0, 0); Back.set(\"width\", 400); Back.set(\"height\", 300);\n"
             "Back.set(\"allowCallbacks\", \"Clicks Only\");\n"
             "Back.setMouseCallback(function(e) { if (e.clicked) Test.record(\"back \" + e.x + \" \" + e.y); });\n"
             "const var E = Content.addLabel(\"E\", 10, 10); E.set(\"width\", 150); E.set(\"height\", 30); E.set(\"editable\", true);\n"
             "inline function onE(c, v) { Test.record(\"edited \" + v); }\nE.setControlCallback(onE);\n"
             "const var N = Content.addLabel(\"N\", 10, 60); N.set(\"width\", 150); N.set(\"height\", 30); N.set(\"editable\", false);\n"
             "N.setValue(\"fixed\");\n"
             "inline function onN(c, v) { Test.record(\"never \" + v); }\nN.setControlCallback(onN);\n"
             "const var I = Content.addImage(\"I\", 200, 10); I.set(\"width\", 20); I.set(\"height\", 20);\n"
             "I.set(\"fileName\", \"{PROJECT_FOLDER}strips.png\"); I.set(\"allowCallbacks\", \"Clicks Only\");\n"
             "I.set(\"popupMenuItems\", \"One\\n\\nTwo\\n\");\n"
             "inline function onI(c, v) { if (v.clicked) Test.record(\"image \" + v.x + \" \" + v.y); }\nI.setControlCallback(onI);\n");
    makeHost();

    // The host sits at (0, 0), so window and interface coordinates are the same. The window
    // doesn't own the host and, as a local, is gone before the fixture destroys it.
    juce::Component window;
    window.setSize (400, 300);
    window.addAndMakeVisible (*host);
    OnDesktop desk (window);
    Mouse mouse (window);
    // Drops whatever was recorded while the interface was set up, so the lists below hold only the
    // effects of the clicks.
    script->clearRecords();

    // A click on the label that isn't editable reaches the panel behind it.
    auto* n = dynamic_cast<LabelWrapper*> (wrapper ("N"))->getLabel();
    EXPECT_FALSE (n->isEditableOnSingleClick());
    // N covers x 10 to 160 and y 60 to 90, so the point is inside it. Back starts at (0, 0) and
    // therefore reports the same numbers.
    mouse.click ({ 30.0f, 70.0f });
    EXPECT_EQ (n->getCurrentTextEditor(), nullptr);
    EXPECT_EQ (recorded (1), juce::StringArray ("back 30 70"));
    script->clearRecords();

    // A click on the editable one opens its editor; typed text and Return end the edit.
    auto* e = dynamic_cast<LabelWrapper*> (wrapper ("E"))->getLabel();
    mouse.click ({ 20.0f, 20.0f });
    ASSERT_TRUE (pumpUntil ([&] { return e->getCurrentTextEditor() != nullptr; }, 2000));
    // An open editor isn't enough: the peer hands keys to the focused component, and keys sent
    // earlier would miss the editor.
    ASSERT_TRUE (pumpUntil ([&] { return e->getCurrentTextEditor()->hasKeyboardFocus (true); }, 2000));

    // Keys through the window's peer, as the system delivers them to the focused editor.
    for (auto ch : juce::String ("typed text"))
        window.getPeer()->handleKeyPress (juce::KeyPress ((int) ch, {}, ch));

    window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&] { return e->getCurrentTextEditor() == nullptr; }, 2000));

    const auto edits = recorded (1);
    // One record for ten typed characters: the value is sent when the edit ends and not with each
    // key.
    EXPECT_EQ (edits, juce::StringArray ("edited typed text"));
    EXPECT_EQ (component ("E")->getValue().toString(), "typed text");
    EXPECT_EQ (component ("N")->getValue().toString(), "fixed");
    script->clearRecords();

    // A click on the image: its event object becomes the value and runs the callback.
    auto* ic = dynamic_cast<ImageWrapper*> (wrapper ("I"))->getImageComponent();
    EXPECT_EQ (ic->getCallbackLevel(), MouseCallbackComponent::CallbackLevel::ClicksOnly);
    // The script's list has an empty line in the middle and one at the end; both are dropped.
    EXPECT_EQ (ic->getPopupMenuItems(), juce::StringArray ({ "One", "Two" }));
    // The event is relative to the image at (200, 10), so (207, 15) arrives as (7, 5).
    mouse.click ({ 207.0f, 15.0f });
    EXPECT_EQ (recorded (1), juce::StringArray ("image 7 5"));
    // The value is the last event object (the release that followed).
    const auto value = component ("I")->getValue();
    ASSERT_TRUE (value.isObject());
    // The default of -1 makes a missing property fail the check instead of passing as a position.
    EXPECT_EQ ((int) value.getProperty ("x", -1), 7);
}

// Checks that events queue up while the scripting thread is held. If only the latest value were
// kept, the press would be lost and both callbacks would see the release.
TEST_F (ContentWrappers, AClickWhileTheScriptIsBusyReachesTheModelWholeAfterwards)
{
    addPoolImage ("strips.png", twoStrips());
    compile ("const var Busy = Content.addPanel(\"Busy\", 0, 0); Busy.set(\"width\", 100); Busy.set(\"height\", 100);\n"
             "Busy.set(\"allowCallbacks\", \"Clicks Only\");\n"
             "Busy.setMouseCallback(function(e) { if (e.clicked) { Test.record(\"busy\"); Test.sleep(600); } });\n"
             "const var I = Content.addImage(\"I\", 200, 10); I.set(\"width\", 20); I.set(\"height\", 20);\n"
             "I.set(\"fileName\", \"{PROJECT_FOLDER}strips.png\"); I.set(\"allowCallbacks\", \"Clicks Only\");\n"
             "inline function onI(c, v) { Test.record(v.clicked ? \"press\" : \"release\"); }\nI.setControlCallback(onI);\n");
    makeHost();

    juce::Component window;
    window.setSize (400, 300);
    window.addAndMakeVisible (*host);
    OnDesktop desk (window);
    Mouse mouse (window);
    script->clearRecords();

    // The panel's routine holds the scripting thread while the image is pressed and released.
    mouse.click ({ 50.0f, 50.0f });
    // The second click may come only once the panel's callback has recorded "busy", because it
    // then goes straight into its sleep of 600 ms.
    ASSERT_TRUE (pumpUntil ([&] { return script->getRecordedValues().contains ("busy"); }, 3000));
    mouse.click ({ 205.0f, 15.0f });

    EXPECT_EQ (recorded (3), juce::StringArray ({ "busy", "press", "release" }));
}

/** Two banks of sample maps, each entry with a name and the id the script gets. */
juce::ValueTree sampleMapBanks()
{
    // The id is given apart from the name, as with "Pizzicato" and "strings/pizz", so a test can
    // tell which of the two reaches the script.
    const auto entry = [] (const char* name, const char* id)
    {
        juce::ValueTree v ("Entry");
        v.setProperty ("Name", name, nullptr);
        v.setProperty ("ID", id, nullptr);
        return v;
    };

    juce::ValueTree banks ("Banks");
    auto strings = entry ("Strings", "strings");
    strings.appendChild (entry ("Long Bows", "strings/long"), nullptr);
    strings.appendChild (entry ("Pizzicato", "strings/pizz"), nullptr);
    auto pads = entry ("Pads", "pads");
    pads.appendChild (entry ("Warm", "pads/warm"), nullptr);
    banks.appendChild (strings, nullptr);
    banks.appendChild (pads, nullptr);
    return banks;
}

// Clicks through the two columns of a browser and then tries the three places a browser can be in:
// a tile of the interface, a popup pointing at a control, and neither.
TEST_F (ContentWrappers, AMapChosenInTheBrowserReachesTheTilesControlCallback)
{
    compile ("const var T = Content.addFloatingTile(\"T\", 0, 0); T.set(\"width\", 400); T.set(\"height\", 200);\n"
             "T.set(\"ContentType\", \"SampleMapBrowser\");\n"
             "inline function onT(c, v) { Test.record(\"chosen \" + v); }\nT.setControlCallback(onT);\n"
             "const var L = Content.addLabel(\"L\", 10, 250);\n"
             "inline function onL(c, v) { Test.record(\"label \" + v); }\nL.setControlCallback(onL);\n");
    makeHost();

    juce::Component window;
    window.setSize (400, 300);
    window.addAndMakeVisible (*host);
    OnDesktop desk (window);
    Mouse mouse (window);

    auto* tile = dynamic_cast<FloatingTileWrapper*> (wrapper ("T"))->getFloatingTile();
    auto* browser = dynamic_cast<SampleMapBrowser*> (tile->getCurrentFloatingPanel());
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getConnectedProcessor(), static_cast<Processor*> (script));

    const auto banks = sampleMapBanks();
    // A column given a tree lists its children, here two banks. The second is added without one
    // and stays empty until a row of the first is chosen.
    auto& first = browser->addColumn (juce::Colours::orange, banks);
    auto& second = browser->addColumn (juce::Colours::orange);
    EXPECT_EQ (first.getNumRows(), 2);
    EXPECT_EQ (second.getNumRows(), 0);
    // With two columns the second starts in the middle, plus 3 pixels: in a browser 400 wide that
    // is 203.
    EXPECT_EQ (second.getX(), 3 + browser->getWidth() / 2);
    script->clearRecords();

    const auto rowCentre = [&] (SampleMapBrowser::Column& c, int row)
    {
        // The row's position is taken relative to the column and then converted to the window,
        // because the mouse works in window coordinates.
        return window.getLocalPoint (&c, c.getRowPosition (row, true).getCentre()).toFloat();
    };

    // The second bank: its maps fill the next column and its id reaches the script.
    mouse.click (rowCentre (first, 1));
    EXPECT_EQ (recorded (1), juce::StringArray ("chosen pads"));
    EXPECT_EQ (component ("T")->getValue().toString(), "pads");
    ASSERT_EQ (script->getRecords().size(), 1);
    EXPECT_NE (script->getRecords()[0].thread, "message") << "the callback runs on the scripting thread";
    // Comparing value trees asks whether both refer to the same data, so the column must show the
    // bank itself; an equal copy would fail.
    EXPECT_EQ (second.getTree(), banks.getChild (1));
    EXPECT_EQ (second.getNumRows(), 1);
    script->clearRecords();

    // Going back to the first bank replaces the rows of the second column: one map becomes two.
    mouse.click (rowCentre (first, 0));
    EXPECT_EQ (recorded (1), juce::StringArray ("chosen strings"));
    EXPECT_EQ (second.getNumRows(), 2);
    script->clearRecords();

    mouse.click (rowCentre (second, 1));
    EXPECT_EQ (recorded (1), juce::StringArray ("chosen strings/pizz"));
    EXPECT_EQ (component ("T")->getValue().toString(), "strings/pizz");
    EXPECT_EQ (first.getSelectedRow(), 0) << "the first column keeps its choice";
    script->clearRecords();

    // In a popup the value goes to the control the popup points at.
    auto* label = widget ("L");
    ASSERT_NE (label, nullptr);
    auto* popupTile = new FloatingTile (&rig.controller, nullptr, juce::var());
    ASSERT_TRUE (popupTile->loadFromJSON (R"({"Type": "SampleMapBrowser"})"));
    popupTile->setSize (200, 100);
    FloatingTilePopup popup (popupTile, label, {});
    auto* inPopup = dynamic_cast<SampleMapBrowser*> (popupTile->getCurrentFloatingPanel());
    ASSERT_NE (inPopup, nullptr);
    EXPECT_EQ (inPopup->getConnectedProcessor(), nullptr) << "not inside the interface";
    // The popup isn't placed in the window, so the row is selected directly and not with the
    // mouse.
    inPopup->addColumn (juce::Colours::orange, banks).selectRow (1);
    EXPECT_EQ (recorded (1), juce::StringArray ("label pads"));
    EXPECT_EQ (component ("L")->getValue().toString(), "pads");
    EXPECT_EQ (component ("T")->getValue().toString(), "strings/pizz");

    // A browser outside any interface hands its value to no one.
    FloatingTile loose (&rig.controller, nullptr, juce::var());
    ASSERT_TRUE (loose.loadFromJSON (R"({"Type": "SampleMapBrowser"})"));
    auto* outside = dynamic_cast<SampleMapBrowser*> (loose.getCurrentFloatingPanel());
    ASSERT_NE (outside, nullptr);
    // The return value tells the caller that no control took the value.
    EXPECT_FALSE (outside->sendValueToScript ("x"));
    script->clearRecords();
    outside->addColumn (juce::Colours::orange, banks).selectRow (0);
    // There is no event to wait for when nothing should happen, so a fixed time passes before the
    // list is checked.
    pump (100);
    EXPECT_TRUE (script->getRecordedValues().isEmpty());
}

TEST_F (ContentWrappers, HostileValuesWriteToTheConsoleAndLeaveTheRestShown)
{
    // Listens before the script is compiled, so messages from compiling and from building the host
    // are both counted.
    LogLines console;
    // The values go wrong in different ways: unknown names, 1e400 beyond the largest double, 1e12
    // beyond a 32 bit integer, a negative scale and a size of zero. Back and B are ordinary
    // controls that must come through unharmed.
    compile ("const var Back = Content.addLabel(\"Back\", 0, 0); Back.set(\"width\", 50); Back.set(\"height\", 50);\n"
             "Back.set(\"bgColour\", 0xFFFF0000);\n"
             "const var F = Content.addLabel(\"F\", 60, 0); F.set(\"fontName\", \"No Such Font 123\");\n"
             "F.set(\"fontSize\", 1e400);\n"
             "const var G = Content.addLabel(\"G\", 60, 40); G.set(\"alignment\", \"sideways\");\n"
             "const var M = Content.addImage(\"M\", 200, 0); M.set(\"width\", 30); M.set(\"height\", 30);\n"
             "M.set(\"fileName\", \"{PROJECT_FOLDER}missing.png\"); M.set(\"allowCallbacks\", \"Every click\");\n"
             "const var Z = Content.addImage(\"Z\", 240, 0); Z.set(\"width\", 0); Z.set(\"height\", 0);\n"
             "Z.set(\"offset\", 1e12); Z.set(\"scale\", -5); Z.set(\"alpha\", 7);\n"
             "const var B = Content.addFloatingTile(\"B\", 300, 0); B.set(\"width\", 40); B.set(\"height\", 40);\n"
             "B.set(\"ContentType\", \"Spacer\"); B.set(\"bgColour\", 0xFF00C000);\n"
             "const var X = Content.addFloatingTile(\"X\", 300, 50); X.set(\"width\", 40); X.set(\"height\", 40);\n"
             "X.set(\"ContentType\", \"NoSuchPanel\");\n");
    makeHost();

    for (const char* name : { "Back", "F", "G", "M", "Z", "B", "X" })
    {
        SCOPED_TRACE (name);
        ASSERT_NE (widget (name), nullptr);
        EXPECT_EQ (widget (name)->getBounds(), component (name)->getPosition());
    }

    // An unknown font: the system font of that name, at a finite height.
    auto* f = dynamic_cast<LabelWrapper*> (wrapper ("F"))->getLabel();
    EXPECT_EQ (f->getFont().getTypefaceName(), "No Such Font 123");
    EXPECT_TRUE (std::isfinite (f->getFont().getHeight()));
    EXPECT_EQ (dynamic_cast<LabelWrapper*> (wrapper ("G"))->getLabel()->getJustificationType(),
               juce::Justification (juce::Justification::centred));
    EXPECT_EQ (console.count ("F: \"No Such Font 123\" is neither an embedded nor a custom font"), 1) << console.joined();

    // A missing image: the placeholder and a message; an unknown level sends nothing.
    auto* m = dynamic_cast<ImageWrapper*> (wrapper ("M"))->getImageComponent();
    // The properties are applied once more, yet the count below has to stay at 1: the same missing
    // image is reported once and not on every update.
    wrapper ("M")->applyAllProperties();
    EXPECT_EQ (wrapperPaintOf (*m).getPixelAt (15, 15), createMissingImagePlaceholder (30, 30).getPixelAt (15, 15));
    EXPECT_EQ (console.count ("M: the image \"{PROJECT_FOLDER}missing.png\" is not in the image pool"), 1) << console.joined();
    EXPECT_EQ (m->getCallbackLevel(), MouseCallbackComponent::CallbackLevel::NoCallbacks);
    EXPECT_EQ (console.count ("M: \"Every click\" is no callback level"), 1);

    // An image with no room for a strip draws nothing and keeps its values in range.
    auto* z = dynamic_cast<ImageWrapper*> (wrapper ("Z"))->getImageComponent();
    EXPECT_TRUE (z->getSourceArea().isEmpty());
    EXPECT_LE (z->getOffset(), ImageComponentWithMouseCallback::maxOffset);
    // The script asked for -5, which is raised to the smallest scale.
    EXPECT_DOUBLE_EQ (z->getScale(), 0.1);
    // Nothing is compared here; painting with an empty source area only has to finish.
    wrapperPaintOf (*z);

    // An unknown panel type shows a spacer; broken "Data" keeps the panel as it is.
    auto* x = dynamic_cast<FloatingTileWrapper*> (wrapper ("X"))->getFloatingTile();
    ASSERT_NE (x->getCurrentFloatingPanel(), nullptr);
    EXPECT_EQ (x->getCurrentFloatingPanel()->getIdentifierForBaseClass(), juce::Identifier ("Spacer"));
    EXPECT_EQ (console.count ("X: \"NoSuchPanel\" is no panel type"), 1) << console.joined();

    // The text breaks off after the colon, so it can't be parsed.
    set ("B", "Data", "{ \"ColourData\": { \"bgColour\": ");
    ASSERT_TRUE (pumpUntil ([&] { return console.count ("B: the \"Data\" of the tile is no JSON object") == 1; }, 3000))
        << console.joined();
    auto* b = dynamic_cast<FloatingTileWrapper*> (wrapper ("B"))->getFloatingTile();
    // The message has arrived by now, so the broken data has been dealt with and the old colour
    // must still be there.
    EXPECT_EQ (wrapperPaintOf (*b).getPixelAt (20, 35), green);

    // The rest is shown.
    const auto all = wrapperPaintOf (*host);
    EXPECT_EQ (all.getPixelAt (25, 25), red);
    // B sits at (300, 0), so this is the pixel (20, 35) of the tile checked above, now seen
    // through the host.
    EXPECT_EQ (all.getPixelAt (320, 35), green);
}

} // namespace
} // namespace orva::test
