// The expression editor of a formula property (its curve, extremes and
// messages over a sequence of formulas; real keys into its text field; its
// large display, green and red, against stored images; a click on the preview
// opening the large display) and the node popup editor (its strip, its keys
// and a button click) in the graph window of the fixture network, driven by
// xdotool on an X display of their own.

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/node_graph/NodeGraph.h"
#include "engine/script_processors/modules/JavascriptEffects.h"
#include "frontend/FrontendProcessor.h"
#include "interface/node_editor/ExpressionPropertyEditor.h"
#include "interface/node_editor/NodeComponent.h"
#include "interface/node_editor/NodePopupEditor.h"
#include "interface/node_editor/ScrollableGraphWindow.h"
#include "interface/tamo_playground/TamoPlayground.h"
#include "test-tools/widget-gallery/NetworkEditorGallery.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace orva
{
namespace
{

namespace ids = nodeloom::PropertyIds;
using Display = nodeloom::ExpressionPropertyComponent::Comp::Display;
using Window = nodeloom::DspNetworkGraph::ScrollableParent;
using nodeloom::NodePopupEditor;

/** A formula property of a tree, bound as the node property factory binds it. */
struct Formula
{
    // The Value is taken with synchronous updates, so an assignment to it reaches its listeners
    // before it returns. The tests rely on this: they assign a formula and check the display on
    // the next line, without running the message loop.
    explicit Formula (const juce::String& text)
    {
        tree.setProperty ("Expression", text, nullptr);
        value = tree.getPropertyAsValue ("Expression", nullptr, true);
    }

    juce::ValueTree tree { "Node" };
    // Refers to the property in the tree and holds no text of its own. What an editor stores
    // through it can be read back as tree["Expression"], and a write to either one shows in the
    // other.
    juce::Value value;
};

// Passed to the image comparison as its folder for failures. It lies in the temp directory, so a
// test run leaves the source tree alone.
juce::File failureFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("node_editor_failures");
}

TEST (ExpressionDisplay, FollowsTheFormulaThroughCompilesErrorsAndBadValues)
{
    Formula f ("");
    // The second argument chooses between the preview (true) and the large display (false), which
    // differ in how many points they sample. The last checks of this test use a preview.
    Display d (f.value, false);
    d.setSize (Display::largeSize, Display::largeSize);
    const float w = (float) d.getWidth(), h = (float) d.getHeight();

    enum Curve
    {
        diagonal,  // the area under the rising diagonal, filling the bounds
        kept,      // the curve of the step before
        none       // empty
    };

    struct Step
    {
        const char* formula;
        bool valid;
        const char* status; // the start of the label's text
        double minimum, maximum;
        Curve curve;
    };

    // All rows run on one display, so their order matters. The maximum of 2.0 in the "1.0/input"
    // row is left over from "input * 2", and the constant keeps the extremes of the row before it.
    // The input runs from 0 to 1, which is why "input * 2" covers 0 to 2. A row put in between
    // changes what the rows after it must expect.
    const Step steps[] = {
        { "input", true, "", 0.0, 1.0, diagonal },
        { "input +", false, "Line 1: ", 0.0, 1.0, kept },             // the old curve stays
        { "input * 2", true, "", 0.0, 2.0, diagonal },                // the message goes once it is fixed
        { "1.0/input", false, "Invalid values", 0.0, 2.0, none },     // infinite at 0
        { "input + 1e7", true, "", 1.0e7, 1.0e7 + 1.0, diagonal },     // the range comes from the values
        { "0.5", true, "", 1.0e7, 1.0e7 + 1.0, none },                // constant: no curve, extremes kept
    };

    // A copy of the curve as the previous step left it, for the "kept" case. It starts empty, so
    // the first row can't be a "kept" one and still prove anything.
    juce::Path before;

    for (const auto& s : steps)
    {
        const juce::String formula (s.formula);
        f.value = formula;

        EXPECT_EQ (d.isValid(), s.valid) << formula;
        EXPECT_TRUE (d.getStatusText().startsWith (s.status)) << formula << ": \"" << d.getStatusText() << "\"";

        // Every text starts with an empty string, so the check above passes for any message when
        // no status is expected. This one makes sure that the label really is empty.
        if (juce::String (s.status).isEmpty())
            EXPECT_TRUE (d.getStatusText().isEmpty()) << formula << ": \"" << d.getStatusText() << "\"";

        EXPECT_DOUBLE_EQ (d.getMinimum(), s.minimum) << formula;
        EXPECT_DOUBLE_EQ (d.getMaximum(), s.maximum) << formula;

        // For the diagonal the two probes sit at half height on either side of the line. At three
        // quarters of the width the line is a quarter of the height from the top, so the middle
        // lies below it, inside the area. At one quarter of the width the line is three quarters
        // down, so the middle lies above it, outside.
        switch (s.curve)
        {
            case diagonal:
                EXPECT_EQ (d.getCurve().getBounds(), juce::Rectangle<float> (0.0f, 0.0f, w, h)) << formula;
                EXPECT_TRUE (d.getCurve().contains (w * 0.75f, h * 0.5f)) << formula << ": below the diagonal";
                EXPECT_FALSE (d.getCurve().contains (w * 0.25f, h * 0.5f)) << formula << ": above it";
                ASSERT_EQ (d.getValues().size(), (size_t) Display::largePoints);
                break;
            case kept: EXPECT_EQ (d.getCurve().toString(), before.toString()) << formula; break;
            case none: EXPECT_TRUE (d.getCurve().isEmpty()) << formula; break;
        }

        before = d.getCurve();
    }

    // An empty formula compiles nothing and covers at most the unit triangle.
    f.value = juce::String();
    EXPECT_TRUE (d.isEmpty());
    EXPECT_LE (d.getCurve().getBounds().getWidth(), 1.0f);

    // A constant formula on a fresh display: extremes 0 and 0, green.
    Formula constant ("0.5");
    Display fresh (constant.value, true);
    fresh.setSize (32, 32);
    EXPECT_TRUE (fresh.isValid());
    EXPECT_TRUE (fresh.getCurve().isEmpty());
    EXPECT_EQ (fresh.getMinimum(), 0.0);
    EXPECT_EQ (fresh.getMaximum(), 0.0);
    EXPECT_EQ (fresh.getValues().size(), (size_t) Display::previewPoints);
}

TEST (ExpressionDisplay, NumbersAndTheHoverBox)
{
    // Whole numbers keep one decimal and aren't shortened to an exponent at 1e7. Fractions are
    // rounded, so 0.123456789 ends in 457, and 1e20 is large enough to change to the exponent
    // form.
    EXPECT_EQ (Display::formatNumber (1.0), "1.0");
    EXPECT_EQ (Display::formatNumber (-3.0), "-3.0");
    EXPECT_EQ (Display::formatNumber (10000000.0), "10000000.0");
    EXPECT_EQ (Display::formatNumber (0.123456789), "0.123457");
    EXPECT_EQ (Display::formatNumber (1.0e20), "1e+20");

    Formula f ("input");
    Display d (f.value, false);
    d.setSize (300, 300);

    // The box stays inside the display at both edges and is centred between them.
    EXPECT_EQ (d.getHoverBox ({ 0.005f, 0.5f }).getX(), 0);
    // The position is given as a proportion of the display. 0.995 of 300 is pixel 298.5, where a
    // centred box would stick out on the right, so it must be pushed back until its right edge is
    // at 300.
    EXPECT_EQ (d.getHoverBox ({ 0.995f, 0.5f }).getRight(), 300);
    const auto middle = d.getHoverBox ({ 0.5f, 0.5f });
    // A box of odd width can't be centred exactly on pixel 150, hence the tolerance of one.
    EXPECT_NEAR (middle.getCentreX(), 150, 1);
    EXPECT_EQ (middle.getHeight(), 20);

    // Above the point in the lower half, below it in the upper half.
    EXPECT_LT (d.getHoverBox ({ 0.2f, 0.5f }).getY(), 300 - 60);
    // With extremes 0 and 1 a value v is drawn at row (1 - v) * 300. At 0.2 that is about row 240,
    // in the lower half, so the box must start above 240. At 0.9 the sample is number 115, with a
    // value near 0.9 and a row near 30, so the box starts 20 pixels below it, near row 50.
    EXPECT_EQ (d.getHoverBox ({ 0.9f, 0.5f }).getY(), juce::roundToInt ((1.0 - d.getValues()[115]) * 300) + 20);

    // A constant formula on a fresh display has equal extremes: the box sits in the middle.
    Formula constant ("0.5");
    Display flat (constant.value, false);
    flat.setSize (300, 300);
    // Maximum minus minimum is zero here, so a value can't be scaled into the range by dividing by
    // it. The expected row is the middle, 150, plus the same 20 pixels of distance as above.
    EXPECT_EQ (flat.getHoverBox ({ 0.5f, 0.5f }).getY(), 150 + 20);

    Formula none ("1.0/input");
    Display bad (none.value, false);
    bad.setSize (300, 300);
    EXPECT_FALSE (bad.getValues().empty()) << "the samples stay for the readout";
}

//==============================================================================
/** The fixture network's engine and its graph window. */
struct NodePopupEditorWindow : public ::testing::Test
{
    // The effect joins the engine's master chain first and is then given its networks in a tree of
    // the form Processor > Networks > network. The window comes last, because getActiveNetwork()
    // is asked for the network restored just before.
    NodePopupEditorWindow()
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

    ~NodePopupEditorWindow() override
    {
        // The pointer is parked off the window so that the next test doesn't begin with it
        // hovering there. The largest window used here is 900 high and starts at 40, so it ends at
        // row 940, above row 1000.
        test::xdotool ({ "mousemove", "1200", "1000" });
        // Both handlers are shared by all tests of the process. A test may install lambdas that
        // refer to its own local variables, so they are replaced here before another test can run
        // into them.
        NodePopupEditor::actionMenuHandler() = nullptr;
        NodePopupEditor::codeEditorHandler() = &NodePopupEditor::openPlayground;
        // The desktop holder was built from a reference to the window, so it has to go before the
        // window does.
        shown.reset();
        window.reset();
    }

    // Placing a window on an X display takes effect some time after the request. The wait for the
    // exact position is needed because clickAt() turns local points into screen points, and a
    // click worked out too early would land elsewhere. Focus is requested once the window is in
    // place; a false result means that one of the two steps didn't succeed.
    bool show (int w, int h)
    {
        window->setSize (w, h);
        shown = std::make_unique<test::OnDesktop> (*window, juce::Point<int> (40, 40));
        return test::pumpUntil ([this] { return window->isShowing() && window->getScreenPosition() == juce::Point<int> (40, 40); }, 5000)
            && test::focusWindow (*window);
    }

    // Needs a window placed by show(). In a window at (40, 40), its local point (5, 5) is clicked
    // at (45, 45). The result tells that both commands ran, not that the click has arrived, so
    // callers run the message loop until they see its effect.
    bool clickAt (juce::Component& c, juce::Point<int> local)
    {
        const auto p = c.localPointToGlobal (local);
        return test::xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) }) && test::xdotool ({ "click", "1" });
    }

    /** Runs the messages posted so far, and this one behind them. */
    static bool flushPosted()
    {
        // Shared with the callback rather than kept on the stack: after a timeout the callback may
        // still be waiting in the queue and would then write to a variable of a function that has
        // returned.
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        return test::pumpUntil ([done] { return *done; }, 10000);
    }

    nodeloom::NodeComponent* box (const juce::String& id)
    {
        return nodeloom::findNodeComponent (*window->getGraph(), fx->getActiveNetwork()->findNodeById (id));
    }

    // Declared first, so it is destroyed after the window, which shows a network belonging to an
    // effect in this engine.
    FrontendProcessor engine;
    // A plain pointer that nothing here deletes. The effect is handed to the engine's effect
    // chain, and a derived fixture may point this at another effect.
    JavascriptMasterEffect* fx = nullptr;
    std::unique_ptr<Window> window;
    std::unique_ptr<test::OnDesktop> shown;
};

/** Counts the keys that reach it (the ones nobody before it used). */
struct KeyCounter : public juce::KeyListener
{
    bool keyPressed (const juce::KeyPress& k, juce::Component*) override
    {
        keys.add (k);
        // Reports the key as unused, so that counting it doesn't change where it goes next.
        return false;
    }

    juce::Array<juce::KeyPress> keys;
};

TEST_F (NodePopupEditorWindow, ReturnWithoutModifiersStoresTheTypedFormula)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    Formula f ("input");
    nodeloom::ExpressionPropertyComponent property ("Expression", f.value);
    property.setBounds (20, 20, 400, 32);
    window->addAndMakeVisible (property);
    ASSERT_TRUE (show (600, 300));

    auto& comp = property.comp;
    // The preview is 3 pixels wider than the component is high, and the text field is 3 pixels
    // lower. For a component 32 high that means a preview of 35 by 32 at the right edge and a
    // field 29 high in the remaining width.
    const auto side = comp.getHeight() + 3;
    EXPECT_EQ (comp.display.getBounds(), juce::Rectangle<int> (comp.getWidth() - side, 0, side, comp.getHeight()));
    EXPECT_EQ (comp.editor.getBounds(), juce::Rectangle<int> (0, 0, comp.getWidth() - side, comp.getHeight() - 3));
    EXPECT_EQ (property.getPreferredHeight(), 32);
    EXPECT_EQ (property.getName(), "Expression");
    EXPECT_EQ (comp.editor.getText(), "input");

    KeyCounter passed;
    comp.editor.addKeyListener (&passed);
    ASSERT_TRUE (clickAt (comp.editor, { 20, 10 }));
    ASSERT_TRUE (test::pumpUntil ([&] { return comp.editor.hasKeyboardFocus (false); }, 10000));

    // Typing changes nothing; Return with Shift, Ctrl or Alt stores nothing.
    ASSERT_TRUE (test::xdotool ({ "key", "ctrl+a" }));
    // Ctrl+A has selected the old formula, so typing replaces it. Without the selection the field
    // would hold a mixture of both texts and the wait below would run out.
    ASSERT_TRUE (test::xdotool ({ "type", "--delay", "20", "input*0.5" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return comp.editor.getText() == "input*0.5"; }, 10000)) << comp.editor.getText();
    EXPECT_EQ (f.tree["Expression"].toString(), "input");

    // Earlier keys may have been counted too, so the three Returns are measured as a difference
    // from here.
    const auto before = passed.keys.size();
    ASSERT_TRUE (test::xdotool ({ "key", "shift+Return", "ctrl+Return", "alt+Return" }));
    // That nothing is stored can't be waited for directly. The test waits until all three keys
    // have arrived, and only then does an unchanged property say something.
    ASSERT_TRUE (test::pumpUntil ([&] { return passed.keys.size() - before >= 3; }, 10000)) << passed.keys.size() - before;
    EXPECT_EQ (f.tree["Expression"].toString(), "input");
    EXPECT_DOUBLE_EQ (comp.display.getMaximum(), 1.0);

    // Plain Return stores it, and the preview follows.
    ASSERT_TRUE (test::xdotool ({ "key", "Return" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return f.tree["Expression"].toString() == "input*0.5"; }, 10000));
    // The input reaches 1, so half of it reaches 0.5. No further wait is needed, as the preview is
    // updated within the assignment that changed the tree.
    EXPECT_DOUBLE_EQ (comp.display.getMaximum(), 0.5);
    EXPECT_TRUE (comp.display.isValid());

    // A value set elsewhere leaves the text field as it is.
    f.value = "input * 3";
    EXPECT_EQ (comp.editor.getText(), "input*0.5");
    EXPECT_DOUBLE_EQ (comp.display.getMaximum(), 3.0);

    // The listener is a local declared after the property, so it is destroyed first. It has to be
    // taken off the editor while both still exist.
    comp.editor.removeKeyListener (&passed);
    window->removeChildComponent (&property);
}

TEST_F (NodePopupEditorWindow, AClickOnThePreviewOpensTheLargeDisplayInTheWindow)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    Formula f ("input");
    nodeloom::ExpressionPropertyComponent property ("Expression", f.value);
    property.setBounds (20, 20, 400, 32);
    window->addAndMakeVisible (property);
    ASSERT_TRUE (show (800, 600));

    juce::CallOutBox* callout = nullptr;
    ASSERT_TRUE (clickAt (property.comp.display, { 10, 10 }));
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        // The box is looked for among the window's direct children. The cast assigns the outer
        // pointer in every round and the search stops at the first hit, so after a successful wait
        // the pointer refers to the box and not to the last child tried.
        for (auto* c : window->getChildren())
            if ((callout = dynamic_cast<juce::CallOutBox*> (c)) != nullptr)
                return true;
        return false;
    }, 10000));

    Display* large = nullptr;

    // The large display is the content of the box and therefore its direct child, so no deeper
    // search is needed.
    for (auto* c : callout->getChildren())
        if (auto* d = dynamic_cast<Display*> (c))
            large = d;

    ASSERT_NE (large, nullptr);
    EXPECT_FALSE (large->isPreview());
    EXPECT_EQ (large->getWidth(), 300);
    EXPECT_EQ (large->getValues().size(), (size_t) Display::largePoints);
    EXPECT_DOUBLE_EQ (large->getMaximum(), 1.0);

    // It follows the value while it is open, with its own compile.
    f.value = "input - 4";
    // For inputs from 0 to 1 the formula gives -4 to -3. Both displays are bound to the same
    // value, so one assignment must move the minimum of each.
    EXPECT_DOUBLE_EQ (large->getMinimum(), -4.0);
    EXPECT_DOUBLE_EQ (property.comp.display.getMinimum(), -4.0);

    // dismiss() just posts a message. The box remains a child of the window until the message loop
    // has run, so the test waits for it to disappear before it takes the property out.
    callout->dismiss();
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        for (auto* c : window->getChildren())
            if (dynamic_cast<juce::CallOutBox*> (c) != nullptr)
                return false;
        return true;
    }, 10000));
    window->removeChildComponent (&property);
}

TEST_F (NodePopupEditorWindow, TheLargeDisplayIsGreenForACurveAndRedForAnError)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    Formula f ("input");
    Display large (f.value, false);
    large.setBounds (20, 20, 300, 300);
    window->addAndMakeVisible (large);
    ASSERT_TRUE (show (400, 400));

    // The same reduction of saturation and brightness gives both backgrounds: green becomes about
    // (71, 102, 71) and red about (102, 71, 71).
    const auto green = juce::Colour (0xff008000).withSaturation (0.3f).withBrightness (0.4f);
    const auto red = juce::Colour (0xffff0000).withSaturation (0.3f).withBrightness (0.4f);
    // Allows a difference of 3 in each channel, which covers rounding when colours are converted
    // and blended.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3 && std::abs (a.getBlue() - b.getBlue()) <= 3;
    };

    // The number boxes and the label hold text: left out of the comparison.
    const std::vector<juce::Rectangle<int>> textAreas { { 0, 268, 300, 32 }, { 200, 0, 100, 26 } };

    struct Case
    {
        const char* formula;
        const char* image;
        juce::Colour background;
    };

    // The order matters. "input +" doesn't compile and keeps the curve of "input", so the pixel
    // under the curve can be checked in the red case as well. The status text checked after the
    // loop belongs to this last case.
    const Case cases[] = { { "input", "expression_green.png", green }, { "input +", "expression_red.png", red } };

    for (const auto& c : cases)
    {
        f.value = juce::String (c.formula);
        const auto image = test::captureComponent (large);
        ASSERT_TRUE (image.isValid());

        // The curve is the diagonal, so in column 200 of 300 it passes at row 100. Row 60 shows
        // the plain background and row 200 the filled area.
        const auto above = image.getPixelAt (200, 60), under = image.getPixelAt (200, 200);
        EXPECT_TRUE (near (above, c.background)) << c.formula << ": " << above.toDisplayString (true);
        // The fill is white with alpha 0x99, which is 60 percent. Over the green of about (71,
        // 102, 71) this gives about (181, 194, 181).
        EXPECT_TRUE (near (under, c.background.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0x99)))) << c.formula << ": the curve, " << under.toDisplayString (true);

        const auto result = test::compareWithStoredImage (image, juce::File (OV_NODE_EDITOR_IMAGES).getChildFile (c.image), textAreas, failureFolder());
        EXPECT_TRUE (result.matches) << c.formula << ": " << result.message;
    }

    EXPECT_TRUE (large.getStatusText().startsWith ("Line 1: ")) << large.getStatusText();
    window->removeChildComponent (&large);
}

//==============================================================================
TEST_F (NodePopupEditorWindow, TheStripCentresEachIconInItsThird)
{
    std::unique_ptr<nodeloom::NodeComponent> gain (nodeloom::createEditorComponent (fx->getActiveNetwork()->findNodeById ("gain")));
    ASSERT_NE (gain, nullptr);
    // The popup is given a plain pointer to the component and is declared after it, so it is
    // destroyed first. Nothing is put on screen in this test: sizes are set and read directly.
    NodePopupEditor popup (gain.get());
    EXPECT_EQ (popup.getName(), "Edit Node Properties");
    EXPECT_EQ (popup.getHeight(), popup.getPropertyEditor()->getHeight() + NodePopupEditor::stripHeight);
    EXPECT_GT (popup.getPropertyEditor()->getHeight(), 0);

    popup.setSize (400, 200);
    // Whole-number division gives 133, and the offset inside a third is (133 - 32) / 2 = 50. The
    // icons therefore start at 50, 183 and 316. The row of 9 centres 32 pixels in a strip 50 high.
    const int third = 400 / 3;

    for (auto kind : { NodePopupEditor::wrapMenu, NodePopupEditor::surroundMenu, NodePopupEditor::exportMenu })
    {
        const auto b = popup.getButton (kind).getBounds();
        // The position in the strip is spelled out for each kind, so the test doesn't depend on
        // the numeric values of the enum.
        const int slot = kind == NodePopupEditor::wrapMenu ? 0 : (kind == NodePopupEditor::surroundMenu ? 1 : 2);
        EXPECT_EQ (b, juce::Rectangle<int> (slot * third + (third - 32) / 2, 9, 32, 32)) << popup.getButton (kind).getName();
    }

    EXPECT_EQ (popup.getPropertyEditor()->getBounds(), juce::Rectangle<int> (0, 50, 400, 150));

    NodePopupEditor::Factory f;
    EXPECT_EQ (f.getId(), "edit");
    // This list has an order of its own, with "export" first, while the strip shows that icon
    // last.
    EXPECT_EQ (f.getIdList(), juce::StringArray ({ "export", "wrap", "surround" }));

    for (auto* name : { "export", "wrap", "surround" })
        EXPECT_FALSE (f.createPath (name).isEmpty()) << name;

    EXPECT_TRUE (f.createPath ("nothing").isEmpty());

    // Outside a graph window "O" is not used.
    EXPECT_FALSE (popup.keyPressed (juce::KeyPress ('o')));
}

TEST_F (NodePopupEditorWindow, KeysOpenTheActionMenusAndPassShiftTabOn)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    ASSERT_TRUE (show (1000, 700));
    auto* gain = box ("gain");
    ASSERT_NE (gain, nullptr);

    struct Request
    {
        nodeloom::NodeComponent* node;
        int kind;
        juce::Button* button;
        Window* window;
    };

    // The handler installed below notes each request here instead of opening a menu, so the loop
    // can compare kind, node, window and button.
    std::vector<Request> menus;
    NodePopupEditor::actionMenuHandler() = [&] (nodeloom::NodeComponent& n, int kind, Window* w, juce::Component::SafePointer<juce::Button> b)
    { menus.push_back ({ &n, kind, b.getComponent(), w }); };

    int codeEditors = 0;
    juce::String code;
    NodePopupEditor::codeEditorHandler() = [&] (nodeloom::NodeBase&, juce::Value v, Window&, bool)
    {
        ++codeEditors;
        code = v.toString();
    };

    // The popup becomes the content of the window's popup holder, and the test takes its pointer
    // from there.
    ASSERT_TRUE (NodePopupEditor::showFor (*gain));
    auto* popup = dynamic_cast<NodePopupEditor*> (window->getPopupHolder()->getContent());
    ASSERT_NE (popup, nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return popup->isShowing(); }, 5000));

    KeyCounter passedOn;
    // A key that the focused component doesn't use travels up through its parents. A listener on
    // the window therefore sees those that the popup let through.
    window->addKeyListener (&passedOn);

    struct Key
    {
        const char* keys;
        int menu;             // the kind asked for, -1 for none
        bool focusInEditor;   // the keyboard focus went into the property editor
        bool passedOn;        // the popup did not use it
    };

    // Each menu key must work with and without Shift. "W" is the shifted key as well, just written
    // in another way for xdotool.
    const Key table[] = {
        { "e", NodePopupEditor::exportMenu, false, false },
        { "shift+e", NodePopupEditor::exportMenu, false, false },
        { "w", NodePopupEditor::wrapMenu, false, false },
        { "W", NodePopupEditor::wrapMenu, false, false },
        { "s", NodePopupEditor::surroundMenu, false, false },
        { "Tab", -1, true, false },
        { "shift+Tab", -1, false, true },
        { "o", -1, false, false },   // used, but gain has no "Code": nothing opens
        { "x", -1, false, true },
    };

    for (const auto& k : table)
    {
        // Each round starts with the focus on the popup itself. The "Tab" row leaves it inside the
        // property editor, where the keys of the following rows would go otherwise.
        popup->grabKeyboardFocus();
        ASSERT_TRUE (test::pumpUntil ([&] { return popup->hasKeyboardFocus (false); }, 5000)) << k.keys;

        const auto menusBefore = menus.size();
        // The "o" row leaves no trace of its own. An "x" is sent after it, and since keys are
        // handled in order, its arrival at the window shows that the "o" has been dealt with. The
        // count must then have grown by one, not two.
        const auto passedBefore = passedOn.keys.size();
        ASSERT_TRUE (test::xdotool ({ "key", k.keys }));

        // A key that is used leaves a trace; wait for the one expected.
        if (k.passedOn)
            ASSERT_TRUE (test::pumpUntil ([&] { return passedOn.keys.size() > passedBefore; }, 10000)) << k.keys;
        else if (k.menu >= 0)
            ASSERT_TRUE (test::pumpUntil ([&] { return menus.size() > menusBefore; }, 10000)) << k.keys;
        else if (k.focusInEditor)
            ASSERT_TRUE (test::pumpUntil ([&] { return popup->getPropertyEditor()->isParentOf (juce::Component::getCurrentlyFocusedComponent()); }, 10000)) << k.keys;
        else
            ASSERT_TRUE (test::xdotool ({ "key", "x" }) && test::pumpUntil ([&] { return passedOn.keys.size() > passedBefore; }, 10000)) << k.keys;

        // The waits above end at the first sign of the key. Running the messages still queued
        // gives a second, unwanted request the chance to show up before the counts are compared.
        ASSERT_TRUE (flushPosted());
        EXPECT_EQ (menus.size(), menusBefore + (k.menu >= 0 ? 1 : 0)) << k.keys;

        if (k.menu >= 0 && menus.size() > menusBefore)
        {
            EXPECT_EQ (menus.back().kind, k.menu) << k.keys;
            EXPECT_EQ (menus.back().node, gain) << k.keys;
            EXPECT_EQ (menus.back().window, window.get()) << k.keys;
            EXPECT_EQ (menus.back().button, &popup->getButton ((NodePopupEditor::MenuKind) k.menu)) << k.keys;
        }

        // Only the stray "x" sent after a used key, or the key itself, reached the window.
        if (! k.passedOn && ! k.focusInEditor && k.menu < 0)
            EXPECT_EQ (passedOn.keys.size(), passedBefore + 1) << k.keys << ": only the following x";
        else if (! k.passedOn)
            EXPECT_EQ (passedOn.keys.size(), passedBefore) << k.keys;
        else if (! passedOn.keys.isEmpty())
            EXPECT_EQ (passedOn.keys.getLast().getModifiers().isShiftDown(), juce::String (k.keys).startsWith ("shift")) << k.keys;
    }

    EXPECT_EQ (codeEditors, 0) << "gain has no code property";

    // With a "Code" property "O" hands its text to the code editor.
    juce::ValueTree property (ids::Property);
    // Added to the node's tree while the popup is already open, so the key has to find a code
    // property that wasn't there when the popup was built.
    property.setProperty (ids::ID, ids::Code.toString(), nullptr);
    property.setProperty (ids::Value, "void process() {}", nullptr);
    auto properties = gain->getNode()->getValueTree().getOrCreateChildWithName (ids::Properties, nullptr);
    properties.appendChild (property, nullptr);

    popup->grabKeyboardFocus();
    ASSERT_TRUE (test::pumpUntil ([&] { return popup->hasKeyboardFocus (false); }, 5000));
    ASSERT_TRUE (test::xdotool ({ "key", "O" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return codeEditors == 1; }, 10000));
    EXPECT_EQ (code, "void process() {}");
    // Leaves the node without the extra property again, as the rest of the test found it.
    properties.removeChild (property, nullptr);

    // A real click on the wrap button asks for the wrap menu at that button.
    const auto before = menus.size();
    auto& wrap = popup->getButton (NodePopupEditor::wrapMenu);
    ASSERT_TRUE (clickAt (wrap, wrap.getLocalBounds().getCentre()));
    ASSERT_TRUE (test::pumpUntil ([&] { return menus.size() > before; }, 10000));
    EXPECT_EQ (menus.back().kind, NodePopupEditor::wrapMenu);
    EXPECT_EQ (menus.back().button, &wrap);

    // The counter is a local of this test, while the window lives on until the fixture is
    // destroyed.
    window->removeKeyListener (&passedOn);
}

/** The fixture network with a JIT node "jit" beside the others, in an
    effect of its own. */
struct PlaygroundFromTheGraph : public NodePopupEditorWindow
{
    PlaygroundFromTheGraph()
    {
        // The base constructor has already opened a window on its own network. It is closed before
        // fx is pointed at another effect, so that the window and the helpers which use fx speak
        // of the same network again.
        window.reset();

        auto network = gallery::createFixtureNetwork();
        juce::ValueTree jit (ids::Node), properties (ids::Properties), property (ids::Property);
        jit.setProperty (ids::ID, "jit", nullptr);
        jit.setProperty (ids::FactoryPath, "core.jit", nullptr);
        property.setProperty (ids::ID, ids::Code.toString(), nullptr);
        property.setProperty (ids::Value, startCode, nullptr);
        properties.appendChild (property, nullptr);
        jit.appendChild (properties, nullptr);
        // The first child of the network is its root node, and the new node joins the list of
        // nodes inside it. This has to happen before restoreNetworks() builds the nodes from the
        // tree.
        network.getChild (0).getChildWithName (ids::Nodes).appendChild (jit, nullptr);

        // Replaces the pointer, not the effect: the one from the base fixture stays in the chain.
        // box() and codeOfNode() follow the new one from here on.
        fx = new JavascriptMasterEffect (&engine, "Code FX");
        engine.getMainSynthChain()->getEffectChain()->getHandler()->add (fx, nullptr);
        juce::ValueTree state ("Processor"), networks ("Networks");
        networks.appendChild (network, nullptr);
        state.appendChild (networks, nullptr);
        fx->restoreNetworks (state);
        window = std::make_unique<Window> (fx->getActiveNetwork());
    }

    // Reads the text from the node's tree and not from an open editor, so it shows what has been
    // written back. A missing node gives an empty text.
    juce::String codeOfNode()
    {
        auto* n = fx->getActiveNetwork()->findNodeById ("jit");
        return n != nullptr ? NodePopupEditor::findCodeProperty (*n)[ids::Value].toString() : juce::String();
    }

    // Null when no popup is open and also when the popup holds something else, such as the node
    // popup editor. The tests use it to wait both for the playground to open and for it to close.
    tamo::jit::TamoPlayground* shownPlayground() const
    {
        auto* holder = window->getPopupHolder();
        return holder != nullptr ? dynamic_cast<tamo::jit::TamoPlayground*> (holder->getContent()) : nullptr;
    }

    /** Types at the end of the playground's text, closes it with a click on
        the dimmed window and checks the text went back into the node. */
    void typeAndClose (tamo::jit::TamoPlayground& p, const char* typed)
    {
        auto& editor = p.getEditor();
        ASSERT_TRUE (test::pumpUntil ([&] { return editor.isShowing(); }, 5000));
        editor.grabKeyboardFocus();
        // Moves the caret without selecting, since a selection would be replaced by the first
        // typed character.
        editor.moveCaretToEnd (false);
        // Focus on a child of the editor counts as well.
        ASSERT_TRUE (test::pumpUntil ([&] { return editor.hasKeyboardFocus (true); }, 5000));
        ASSERT_TRUE (test::xdotool ({ "type", "--delay", "20", typed }));
        ASSERT_TRUE (test::pumpUntil ([&] { return p.doc.getAllContent().endsWith (typed); }, 20000)) << p.doc.getAllContent();

        // Nothing is written back before the close.
        const auto before = codeOfNode();
        // This holds just as long as the node has the old text. Had the typed part been written
        // back already, it would appear twice on the left side.
        EXPECT_EQ (before + typed, p.doc.getAllContent());

        // A click on the dark area outside the popup closes it.
        const auto holder = window->getLocalArea (window->getPopupHolder(), window->getPopupHolder()->getLocalBounds());
        // Tries the top left corner first and then the opposite one. In a window of 1200 by 900
        // the second point is (1195, 895). The assertion below stops the test if the popup covers
        // both.
        juce::Point<int> outside (5, 5);
        if (holder.contains (outside))
            outside = { window->getWidth() - 5, window->getHeight() - 5 };
        ASSERT_FALSE (holder.contains (outside));
        ASSERT_TRUE (clickAt (*window, outside));
        ASSERT_TRUE (test::pumpUntil ([&] { return shownPlayground() == nullptr; }, 10000));
        // The holder no longer shows the playground at this point, so the text is read from the
        // node and p isn't used again.
        EXPECT_EQ (codeOfNode(), before + typed);
    }

    // Ends with a line break, so that text typed at the end starts a line of its own.
    static inline const juce::String startCode = "float processSample(float input) { return input; }\n";
};

TEST_F (PlaygroundFromTheGraph, OOnTheCodeOpensThePlaygroundAndClosingWritesTheCodeBack)
{
    ASSERT_TRUE (show (1200, 900));
    auto* jit = box ("jit");
    ASSERT_NE (jit, nullptr);

    // "O" in the node's popup editor.
    ASSERT_TRUE (NodePopupEditor::showFor (*jit));
    auto* popup = dynamic_cast<NodePopupEditor*> (window->getPopupHolder()->getContent());
    ASSERT_NE (popup, nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return popup->isShowing(); }, 5000));
    popup->grabKeyboardFocus();
    ASSERT_TRUE (test::pumpUntil ([&] { return popup->hasKeyboardFocus (false); }, 5000));
    ASSERT_TRUE (test::xdotool ({ "key", "o" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return shownPlayground() != nullptr; }, 10000));

    auto* p = shownPlayground();
    EXPECT_EQ (p->doc.getAllContent(), startCode);
    // The playground is smaller than the window of 1200 by 900, which leaves the dark margin that
    // typeAndClose() needs for its click.
    EXPECT_EQ (p->getWidth(), 1000);
    EXPECT_EQ (p->getHeight(), 700);
    typeAndClose (*p, "// one");

    // "Edit Code" of the code property opens the same, on the new text.
    const auto afterFirst = codeOfNode();
    ASSERT_TRUE (NodePopupEditor::showFor (*jit));
    // The pointer is fetched again because the playground took the place of the first popup in the
    // holder.
    popup = dynamic_cast<NodePopupEditor*> (window->getPopupHolder()->getContent());
    ASSERT_NE (popup, nullptr);
    juce::TextButton* editCode = nullptr;
    // Kept in a std::function because a lambda can't call itself by name. It visits the whole tree
    // of children, as the button may sit at any depth inside the property editor.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c) {
        if (auto* b = dynamic_cast<juce::TextButton*> (&c); b != nullptr && b->getButtonText() == "Edit Code")
            editCode = b;
        for (auto* child : c.getChildren())
            find (*child);
    };
    find (*popup);
    ASSERT_NE (editCode, nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return editCode->isShowing(); }, 5000));
    ASSERT_TRUE (clickAt (*editCode, editCode->getLocalBounds().getCentre()));
    ASSERT_TRUE (test::pumpUntil ([&] { return shownPlayground() != nullptr; }, 10000));
    // This is a new playground, opened after the first was closed, so the old pointer must not be
    // reused.
    p = shownPlayground();
    EXPECT_EQ (p->doc.getAllContent(), afterFirst);
    // The text now ends in "// one" without a line break, so the addition continues the same
    // comment line and the code stays valid.
    typeAndClose (*p, " two");
    EXPECT_EQ (codeOfNode(), startCode + "// one two");
}

} // namespace
} // namespace orva
