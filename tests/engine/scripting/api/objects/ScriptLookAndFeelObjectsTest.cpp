// What the scripted look-and-feel hands its drawing functions: recording
// functions keep each call object, read back here with its keys in order and
// the types of their values. Also: a failing function's console line, icons
// of message types without one, and the global font in real menus and boxes.

#include <gtest/gtest.h>

#include <thread>

#include "interface/look/MessageWindow.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "interface/scripted_look/ScriptedLookAndFeel.h"
#include "engine/scripting/api/objects/drawing/DrawingValues.h"
#include "engine/scripting/api/objects/drawing/PathObject.h"
#include "engine/scripting/base/MessageThreadScriptLock.h"
#include "tests/MessageLoop.h"
#include "tests/TestHelpers.h"
#include "tests/engine/scripting/api/objects/ScriptLookAndFeelRig.h"
#include "tests/interface/widgets/DesktopMouse.h"

namespace orva
{
namespace
{

using ScriptingObjects::ScriptedLookAndFeel;
using test::render;

/** Every name the look-and-feel calls. */
const juce::StringArray allFunctionNames {
    "drawRotarySlider", "drawLinearSlider", "drawToggleButton", "drawNumberTag", "drawComboBox",
    "drawPopupMenuBackground", "drawPopupMenuItem", "drawDialogButton", "drawAlertWindow", "drawAlertWindowIcon",
    "drawPresetBrowserBackground", "drawPresetBrowserColumnBackground", "drawPresetBrowserTag", "drawPresetBrowserDialog",
    "drawPresetBrowserListItem", "drawPresetBrowserSearchBar", "drawScrollbar", "drawTablePath", "drawTablePoint",
    "drawTableRuler"
};

// Adds recording on top of the rig. A test compiles a script, paints something, and then reads
// what the script's functions were handed through calls(). Records pile up in the processor, so a
// test that counts calls clears them or compares against a known start. drawn() supplies a
// Graphics for look-and-feel methods that are called without a widget.
struct ScriptLookAndFeelObjects : public test::ScriptLookAndFeelRig
{
    /** Each name gets a function that records its call object (and fills the area). */
    void compileRecorders (const juce::StringArray& names = allFunctionNames, const juce::String& more = {})
    {
        // The fill is opaque and its colour is unlike the colours the cases set, so a pixel of
        // 0xff112233 shows that the script did the drawing. DialogButtonsInsideThePresetBrowser
        // relies on this and compares whole images with that value; changing the colour here means
        // changing it there too.
        juce::String code ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                           "const var recordIt = function(g, obj) { g.fillAll(0xff112233); Test.record(obj); };\n");

        // The same recorder is registered under the given names, so a record does not say which
        // name was called. Cases tell the functions apart by the keys of the recorded object, and
        // each must cause a single call.
        for (const auto& n : names)
            code << "laf.registerFunction(\"" << n << "\", recordIt);\n";

        compile (code + more);
    }

    // Returns the recorded values in the order in which they were recorded. Objects and arrays
    // inside a juce::var are reference-counted, so the result stays usable after the processor's
    // records are cleared.
    juce::Array<juce::var> calls() const
    {
        juce::Array<juce::var> result;

        for (const auto& r : processor->getRecords())
            result.add (r.value);

        return result;
    }

    // The image starts out cleared to transparent, so a pixel that f does not touch keeps an alpha
    // of 0. The last block of DefaultsAndWhatAFunctionTakesOver depends on that to prove that
    // nothing was drawn.
    juce::Image drawn (int w, int h, const std::function<void (juce::Graphics&)>& f)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        f (g);
        return image;
    }
};

// Lists the property names in the order the object stores them, which is the order they were set
// in. A value that is no object gives an empty list, so a wrong type shows up as a failed key
// comparison and not as a crash.
juce::StringArray keysOf (const juce::var& o)
{
    juce::StringArray keys;

    if (auto* d = o.getDynamicObject())
        for (const auto& p : d->getProperties())
            keys.add (p.name.toString());

    return keys;
}

/** A rectangle as the script gets it: four floating-point numbers. */
::testing::AssertionResult isArea (const juce::var& v, juce::Rectangle<float> expected)
{
    // getArray() returns null for a value that is not an array, so the type is checked before the
    // size and the elements are read.
    auto* a = v.getArray();

    if (a == nullptr || a->size() != 4)
        return ::testing::AssertionFailure() << "not an array of four: " << juce::JSON::toString (v, true);

    const float values[] = { expected.getX(), expected.getY(), expected.getWidth(), expected.getHeight() };

    // The type is tested before the number: an integer 60 fails even where 60.0 is expected,
    // because the script is meant to get floating-point elements. The numbers may differ by
    // 0.0001, which leaves room for float rounding.
    for (int i = 0; i < 4; ++i)
    {
        if (! (*a)[i].isDouble())
            return ::testing::AssertionFailure() << "element " << i << " is not floating-point";

        if (std::abs ((double) (*a)[i] - (double) values[i]) > 1.0e-4)
            return ::testing::AssertionFailure() << juce::JSON::toString (v, true);
    }

    return ::testing::AssertionSuccess();
}

/** A colour as the script gets it: its ARGB value in a non-negative 64-bit integer. */
::testing::AssertionResult isColour (const juce::var& v, juce::uint32 argb)
{
    // The type check is strict because the value alone could mislead. Opaque white, 0xffffffff,
    // has to arrive as 4294967295; held in a signed 32-bit integer the same bits would read as -1.
    if (! v.isInt64())
        return ::testing::AssertionFailure() << "not a 64-bit integer: " << v.toString();

    if ((juce::int64) v != (juce::int64) argb)
        return ::testing::AssertionFailure() << (juce::int64) v << " instead of " << (juce::int64) argb;

    return ::testing::AssertionSuccess();
}

// The order matters, since the cases compare key lists as joined text. The two lists differ in one
// name: widgets with the engine's colours have "itemColour1", while the browser, table and
// scrollbar objects use "itemColour".
const juce::StringArray engineColours { "bgColour", "itemColour1", "itemColour2", "textColour" };
const juce::StringArray browserColours { "bgColour", "itemColour", "itemColour2", "textColour" };

// Takes the left list by value, so the shared constant lists stay unchanged when a case extends
// them. At least the left operand must be spelled as juce::StringArray, because a bare braced list
// cannot stand beside an operator.
juce::StringArray operator+ (juce::StringArray a, const juce::StringArray& b)
{
    a.addArray (b);
    return a;
}

/** The engine's four colours, distinct, on a widget. */
void setEngineColours (juce::Component& c)
{
    // The numeric IDs do not follow the order of the script's keys: the one ending in 535 becomes
    // bgColour, 533 itemColour1, 534 itemColour2 and 536 textColour. Four different values make a
    // swapped pair visible, and 0x80040506 is half transparent to show that the alpha is handed
    // over as well.
    c.setColour ((int) 0xff123535, juce::Colour (0xffffffff));
    c.setColour ((int) 0xff123533, juce::Colour (0xff010203));
    c.setColour ((int) 0xff123534, juce::Colour (0x80040506));
    c.setColour ((int) 0xff123536, juce::Colour (0xfff0e0d0));
}

// Counterpart of setEngineColours: the values here must match the ones set there. It is meant for
// cases whose widget went through that function; the two-value slider did not, so that case checks
// its colour keys but not their values.
void expectEngineColours (const juce::DynamicObject& o)
{
    EXPECT_TRUE (isColour (o.getProperty ("bgColour"), 0xffffffff));
    EXPECT_TRUE (isColour (o.getProperty ("itemColour1"), 0xff010203));
    EXPECT_TRUE (isColour (o.getProperty ("itemColour2"), 0x80040506));
    EXPECT_TRUE (isColour (o.getProperty ("textColour"), 0xfff0e0d0));
}

//==============================================================================
TEST_F (ScriptLookAndFeelObjects, EachOperationHandsItsKeysInOrder)
{
    // One compile serves the whole table of cases. They share its recorders, and the loop at the
    // end empties the records before each paint so that the cases do not see each other's calls.
    compileRecorders();
    ASSERT_NE (laf(), nullptr);
    auto& l = *laf();

    // One row of the table: paint triggers the drawing, keys is the exact list expected in the
    // recorded object, and check looks at its values. A row with empty keys may leave check unset,
    // because the loop moves on before using it.
    struct Case
    {
        // Labels a failure through SCOPED_TRACE and is not compared with the function that was
        // really called. Several rows may share a name, one for each variant of a widget.
        const char* name;
        std::function<void()> paint;
        juce::StringArray keys;   // empty: the function is not called
        std::function<void (const juce::DynamicObject&)> check;
    };

    // For widgets that can paint themselves: the call object is then built from the widget's real
    // state. The look-and-feel is taken off again afterwards, so the widget does not keep a
    // pointer to it.
    const auto painted = [&l] (juce::Component& c)
    {
        c.setLookAndFeel (&l);
        render (c);
        c.setLookAndFeel (nullptr);
    };

    // For methods called straight on the look-and-feel, which lets a case choose states such as
    // over and down without moving a mouse. The image is thrown away, since the recorded object is
    // what counts.
    const auto direct = [this] (const std::function<void (juce::Graphics&)>& f) { drawn (200, 200, f); };

    const juce::StringArray sliderKeys { "id", "text", "area", "value", "valueNormalized", "valueSuffixString", "suffix",
                                         "skew", "min", "max", "clicked", "hover" };
    // Not simply the rotary list with extras: value and valueNormalized come right after area for
    // a rotary slider, but after min and max here, followed by the four range-style keys.
    const juce::StringArray linearKeys { "id", "text", "area", "valueSuffixString", "suffix", "skew", "style", "min", "max",
                                         "value", "valueNormalized", "valueRangeStyleMin", "valueRangeStyleMax",
                                         "valueRangeStyleMinNormalized", "valueRangeStyleMaxNormalized", "clicked", "hover" };
    // These are the keys of a box outside a floating tile. Inside one, "parentType" follows after
    // the colours, which the case with the tile adds.
    const juce::StringArray comboKeys = juce::StringArray { "area", "text", "active", "enabled" } + engineColours;
    const juce::StringArray scrollKeys { "area", "handle", "vertical", "over", "down", "bgColour", "itemColour", "itemColour2" };

    // An ID of 0 means that nothing is selected, so the two placeholder texts become reachable: no
    // items gives "Nothing here", three items with ID 0 give "Choose", and three items with ID 2
    // give "Item 2".
    const auto comboBox = [] (int numItems, int selectedId)
    {
        auto box = std::make_unique<juce::ComboBox> ("box");
        box->setTextWhenNothingSelected ("Choose");
        box->setTextWhenNoChoicesAvailable ("Nothing here");

        for (int i = 1; i <= numItems; ++i)
            box->addItem ("Item " + juce::String (i), i);

        box->setSelectedId (selectedId, juce::dontSendNotification);
        box->setSize (120, 24);
        setEngineColours (*box);
        return box;
    };

    // Returns the paint function for a row. The numbers are captured by value because they are
    // parameters of this call and are gone by the time the loop runs the row; painted lives as
    // long as the test, so a reference to it is enough.
    const auto comboCase = [&] (int numItems, int selectedId, bool parentDisabled)
    {
        return [=, &painted]
        {
            // The box itself stays enabled. Disabling its parent is sufficient, because a JUCE
            // component counts as enabled only if its parents are too. The box is declared later,
            // so it is destroyed before the parent.
            juce::Component parent;
            auto box = comboBox (numItems, selectedId);
            parent.addAndMakeVisible (*box);
            parent.setEnabled (! parentDisabled);
            painted (*box);
        };
    };

    // "active" tells whether an item is selected, which is separate from "enabled". The latter is
    // false in two ways: a box with no items, even under an enabled parent, and a filled box under
    // a disabled one. The text pointer is kept in the returned lambda, which works because the
    // rows pass string literals.
    const auto comboCheck = [] (const char* text, bool active, bool enabled)
    {
        return [=] (const juce::DynamicObject& o)
        {
            EXPECT_EQ (o.getProperty ("text").toString(), text);
            EXPECT_TRUE (o.getProperty ("active").isBool());
            EXPECT_EQ ((bool) o.getProperty ("active"), active);
            EXPECT_EQ ((bool) o.getProperty ("enabled"), enabled);
            EXPECT_TRUE (isArea (o.getProperty ("area"), { 0, 0, 120, 24 }));
            expectEngineColours (o);
        };
    };

    TableEditor te (nullptr, nullptr);
    te.setSize (100, 50);
    te.setColour (TableEditor::backgroundColourId, juce::Colour (0xff000001));
    te.setColour (TableEditor::lineColourId, juce::Colour (0xff000002));
    te.setColour (TableEditor::fillColourId, juce::Colour (0xff000003));
    te.setColour (TableEditor::rulerColourId, juce::Colour (0xff000004));

    // The table's colours change their order on the way: the fill colour (3) becomes itemColour
    // and the line colour (2) becomes itemColour2. The ruler colour arrives as textColour.
    const auto expectTableColours = [] (const juce::DynamicObject& o)
    {
        EXPECT_TRUE (isColour (o.getProperty ("bgColour"), 0xff000001));
        EXPECT_TRUE (isColour (o.getProperty ("itemColour"), 0xff000003));
        EXPECT_TRUE (isColour (o.getProperty ("itemColour2"), 0xff000002));
        EXPECT_TRUE (isColour (o.getProperty ("textColour"), 0xff000004));
    };

    // The preset browser base's own colours.
    const auto expectBrowserColours = [] (const juce::DynamicObject& o)
    {
        // The background is fully transparent, and its 0 must still arrive as a 64-bit integer, as
        // isColour demands. None of the rows that use this check sets a colour, so these are the
        // values handed over when nothing overrides them.
        EXPECT_TRUE (isColour (o.getProperty ("bgColour"), 0x00000000));
        EXPECT_TRUE (isColour (o.getProperty ("itemColour"), 0xffffa8a8));
        EXPECT_TRUE (isColour (o.getProperty ("itemColour2"), 0xb3000000));
        EXPECT_TRUE (isColour (o.getProperty ("textColour"), 0xe6ffffff));
    };

    // Parent for the rows that need a widget inside a tile. Its content type, "Spacer", is what
    // the combo box row expects as "parentType". It outlives those rows, so they take their child
    // out again before it is destroyed.
    FloatingTile tile (&controller, nullptr, {});
    tile.setNewContent ("Spacer");
    tile.setSize (300, 300);

    // The lambdas capture by reference, which works because the table is run within this same
    // scope. Widgets are created inside paint, so a row starts with a fresh one and leaves no
    // state to the next.
    const Case cases[] = {
        { "drawRotarySlider", [&]
          {
              juce::Slider s (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
              s.setComponentID ("cutoff");
              s.setName ("Cutoff");
              s.setRange (20.0, 20000.0);
              s.setSkewFactor (0.5);
              // The value is chosen so that the skewed position is a round number: (5015 - 20) /
              // (20000 - 20) = 4995 / 19980 = 0.25, and 0.25 to the power of the skew 0.5 is 0.5.
              // Without the skew, valueNormalized would be 0.25.
              s.setValue (5015.0, juce::dontSendNotification);
              s.setTextValueSuffix (" Hz");
              s.setSize (60, 50);
              setEngineColours (s);
              painted (s);
          },
          sliderKeys + engineColours,
          [] (const juce::DynamicObject& o)
          {
              EXPECT_EQ (o.getProperty ("id").toString(), "cutoff");
              EXPECT_EQ (o.getProperty ("text").toString(), "Cutoff");
              EXPECT_TRUE (isArea (o.getProperty ("area"), { 0, 0, 60, 50 }));
              EXPECT_NEAR ((double) o.getProperty ("valueNormalized"), 0.5, 1.0e-9);
              EXPECT_DOUBLE_EQ ((double) o.getProperty ("value"), 5015.0);
              EXPECT_DOUBLE_EQ ((double) o.getProperty ("skew"), 0.5);
              EXPECT_DOUBLE_EQ ((double) o.getProperty ("min"), 20.0);
              EXPECT_DOUBLE_EQ ((double) o.getProperty ("max"), 20000.0);
              EXPECT_EQ (o.getProperty ("suffix").toString(), " Hz");
              // Just the ending is compared, so the number of decimals in front of the suffix is
              // left open.
              EXPECT_TRUE (o.getProperty ("valueSuffixString").toString().endsWith (" Hz"));
              EXPECT_TRUE (o.getProperty ("clicked").isBool());
              EXPECT_TRUE (o.getProperty ("hover").isBool());
              expectEngineColours (o);
          } },
        // A single-value style: the plain 0 and 1 put through the range.
        { "drawLinearSlider", [&]
          {
              juce::Slider s (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
              s.setRange (0.0, 100.0);
              s.setValue (25.0, juce::dontSendNotification);
              s.setSize (120, 30);
              setEngineColours (s);
              painted (s);
          },
          linearKeys + engineColours,
          [] (const juce::DynamicObject& o)
          {
              EXPECT_TRUE (o.getProperty ("style").isInt());
              EXPECT_EQ ((int) o.getProperty ("style"), (int) juce::Slider::LinearHorizontal);
              EXPECT_DOUBLE_EQ ((double) o.getProperty ("valueNormalized"), 0.25);
              // A slider with one value has no minimum and maximum thumb, and these keys do not
              // repeat its range: the upper one is 1, not 100. Normalised over 0 to 100, that 1
              // becomes 1 / 100 = 0.01, as the last check expects.
              EXPECT_DOUBLE_EQ ((double) o.getProperty ("valueRangeStyleMin"), 0.0);
              EXPECT_DOUBLE_EQ ((double) o.getProperty ("valueRangeStyleMax"), 1.0);
              EXPECT_DOUBLE_EQ ((double) o.getProperty ("valueRangeStyleMinNormalized"), 0.0);
              EXPECT_DOUBLE_EQ ((double) o.getProperty ("valueRangeStyleMaxNormalized"), 0.01);
          } },
        { "drawLinearSlider", [&]
          {
              juce::Slider s (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
              s.setRange (0.0, 10.0);
              // On a range from 0 to 10 the two thumbs at 2 and 8 normalise to 0.2 and 0.8. Here
              // the range-style keys carry the real thumb values, unlike in the row before.
              s.setMinAndMaxValues (2.0, 8.0, juce::dontSendNotification);
              s.setSize (120, 30);
              painted (s);
          },
          linearKeys + engineColours,
          [] (const juce::DynamicObject& o)
          {
              EXPECT_EQ ((int) o.getProperty ("style"), (int) juce::Slider::TwoValueHorizontal);
              EXPECT_DOUBLE_EQ ((double) o.getProperty ("valueRangeStyleMin"), 2.0);
              EXPECT_DOUBLE_EQ ((double) o.getProperty ("valueRangeStyleMax"), 8.0);
              EXPECT_NEAR ((double) o.getProperty ("valueRangeStyleMinNormalized"), 0.2, 1.0e-9);
              EXPECT_NEAR ((double) o.getProperty ("valueRangeStyleMaxNormalized"), 0.8, 1.0e-9);
          } },
        { "drawToggleButton", [&]
          {
              juce::ToggleButton b ("Mute");
              b.setToggleState (true, juce::dontSendNotification);
              b.setSize (80, 30);
              setEngineColours (b);
              // The states come from two sources: over and down are the arguments given here,
              // while "value" is the button's own toggle state set above.
              direct ([&] (juce::Graphics& g) { l.drawToggleButton (g, b, true, false); });
          },
          juce::StringArray { "area", "text", "over", "down", "value" } + engineColours,
          [] (const juce::DynamicObject& o)
          {
              EXPECT_EQ (o.getProperty ("value"), juce::var (true));
              EXPECT_EQ (o.getProperty ("over"), juce::var (true));
              EXPECT_EQ (o.getProperty ("down"), juce::var (false));
              EXPECT_TRUE (isArea (o.getProperty ("area"), { 0, 0, 80, 30 }));
              expectEngineColours (o);
          } },
        { "drawNumberTag", [&]
          {
              auto colour = juce::Colours::red;
              // The last argument counts from 1 and the script gets an index from 0, so 3 arrives
              // as 2. The area keeps its offset of 4, 6 and is not moved to the origin.
              direct ([&] (juce::Graphics& g) { l.drawNumberTag (g, colour, { 4, 6, 40, 30 }, 2, 12, 3); });
          },
          { "area", "macroIndex" },
          [] (const juce::DynamicObject& o)
          {
              EXPECT_TRUE (o.getProperty ("macroIndex").isInt());
              EXPECT_EQ ((int) o.getProperty ("macroIndex"), 2);
              EXPECT_TRUE (isArea (o.getProperty ("area"), { 4, 6, 40, 30 }));
          } },
        { "drawNumberTag", [&]
          {
              auto colour = juce::Colours::red;
              // 0 still calls the function and arrives as 0 - 1 = -1. This row also shows that the
              // index comes from the last argument: the 2 passed as the fourth would have matched
              // the row before by itself.
              direct ([&] (juce::Graphics& g) { l.drawNumberTag (g, colour, { 0, 0, 40, 30 }, 2, 12, 0); });
          },
          { "area", "macroIndex" },
          [] (const juce::DynamicObject& o) { EXPECT_EQ ((int) o.getProperty ("macroIndex"), -1); } },
        { "drawNumberTag", [&]
          {
              auto colour = juce::Colours::red;
              // With -1 the function is not called at all, which the empty key list states. So a
              // script can see a macroIndex of -1, but that stands for the argument 0 and not for
              // this one.
              direct ([&] (juce::Graphics& g) { l.drawNumberTag (g, colour, { 0, 0, 40, 30 }, 2, 12, -1); });
          },
          {}, {} },
        { "drawComboBox", comboCase (0, 0, false), comboKeys, comboCheck ("Nothing here", false, false) },
        { "drawComboBox", comboCase (3, 0, false), comboKeys, comboCheck ("Choose", false, true) },
        { "drawComboBox", comboCase (3, 2, false), comboKeys, comboCheck ("Item 2", true, true) },
        { "drawComboBox", comboCase (3, 2, true), comboKeys, comboCheck ("Item 2", true, false) },
        { "drawComboBox", [&]
          {
              auto box = comboBox (2, 1);
              // The box is a direct child of the tile here, and the tile's content type is what
              // appears as "parentType".
              tile.addAndMakeVisible (*box);
              painted (*box);
              tile.removeChildComponent (box.get());
          },
          comboKeys + juce::StringArray { "parentType" },
          [] (const juce::DynamicObject& o) { EXPECT_EQ (o.getProperty ("parentType").toString(), "Spacer"); } },
        { "drawPopupMenuBackground", [&] { direct ([&] (juce::Graphics& g) { l.drawPopupMenuBackground (g, 120, 80); }); },
          { "width", "height" },
          [] (const juce::DynamicObject& o)
          {
              EXPECT_TRUE (o.getProperty ("width").isInt());
              EXPECT_EQ ((int) o.getProperty ("width"), 120);
              EXPECT_EQ ((int) o.getProperty ("height"), 80);
          } },
        { "drawPopupMenuItem", [&]
          {
              direct ([&] (juce::Graphics& g)
              {
                  // The item is a separator with an empty text; the script is called for it all
                  // the same. The shortcut text "Ctrl+S" has no key in the object, so a script
                  // does not see it.
                  l.drawPopupMenuItem (g, { 0, 10, 120, 8 }, true, false, false, false, false, {}, "Ctrl+S", nullptr, nullptr);
              });
          },
          { "area", "isSeparator", "isActive", "isHighlighted", "isTicked", "hasSubMenu", "text" },
          [] (const juce::DynamicObject& o)
          {
              EXPECT_EQ (o.getProperty ("isSeparator"), juce::var (true));
              EXPECT_EQ (o.getProperty ("text").toString(), "");
              EXPECT_TRUE (isArea (o.getProperty ("area"), { 0, 10, 120, 8 }));
          } },
        { "drawScrollbar", [&]
          {
              juce::ScrollBar bar (true);
              bar.setSize (10, 200);
              bar.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff102030));
              // The thumb's start and size, 50 and 40, are turned into a rectangle along the bar:
              // for this vertical one that is y 50 and height 40 over the full width of 10. The
              // thumb colour set above arrives as itemColour.
              direct ([&] (juce::Graphics& g) { l.drawScrollbar (g, bar, 0, 0, 10, 200, true, 50, 40, false, true); });
          },
          scrollKeys,
          [] (const juce::DynamicObject& o)
          {
              EXPECT_TRUE (isArea (o.getProperty ("area"), { 0, 0, 10, 200 }));
              EXPECT_TRUE (isArea (o.getProperty ("handle"), { 0, 50, 10, 40 }));
              EXPECT_EQ (o.getProperty ("vertical"), juce::var (true));
              EXPECT_EQ (o.getProperty ("down"), juce::var (true));
              EXPECT_TRUE (isColour (o.getProperty ("itemColour"), 0xff102030));
          } },
        { "drawScrollbar", [&]
          {
              juce::ScrollBar bar (false);
              bar.setSize (200, 10);
              direct ([&] (juce::Graphics& g) { l.drawScrollbar (g, bar, 0, 0, 200, 10, false, 50, 40, true, false); });
          },
          scrollKeys,
          [] (const juce::DynamicObject& o)
          {
              // For a horizontal bar the same 50 and 40 become x and width, and the handle takes
              // the bar's height of 10.
              EXPECT_TRUE (isArea (o.getProperty ("handle"), { 50, 0, 40, 10 }));
              EXPECT_EQ (o.getProperty ("vertical"), juce::var (false));
              EXPECT_EQ (o.getProperty ("over"), juce::var (true));
          } },
        // The thumb position counts from the bar's own position.
        { "drawScrollbar", [&]
          {
              juce::ScrollBar bar (true);
              bar.setSize (20, 220);
              // The component is 20 x 220, yet the area is the 10 x 200 rectangle passed here, so
              // the arguments decide and not the widget's size. The handle starts at 4 + 50 = 54.
              direct ([&] (juce::Graphics& g) { l.drawScrollbar (g, bar, 3, 4, 10, 200, true, 50, 40, false, false); });
          },
          scrollKeys,
          [] (const juce::DynamicObject& o)
          {
              EXPECT_TRUE (isArea (o.getProperty ("area"), { 3, 4, 10, 200 }));
              EXPECT_TRUE (isArea (o.getProperty ("handle"), { 3, 54, 10, 40 }));
          } },
        { "drawAlertWindow", [&]
          {
              juce::AlertWindow w ("Careful", "Some text", juce::MessageBoxIconType::NoIcon);
              w.setSize (300, 120);
              juce::TextLayout layout;
              // The method is called drawAlertBox, but the script's function is "drawAlertWindow".
              // The rectangle passed is not what the script gets: its area is the whole window,
              // 300 x 120. The message text is not handed over either, just the title.
              direct ([&] (juce::Graphics& g) { l.drawAlertBox (g, w, { 10, 10, 100, 20 }, layout); });
          },
          { "area", "title" },
          [] (const juce::DynamicObject& o)
          {
              EXPECT_EQ (o.getProperty ("title").toString(), "Careful");
              EXPECT_TRUE (isArea (o.getProperty ("area"), { 0, 0, 300, 120 }));
          } },
        { "drawAlertWindowIcon", [&] { l.createIconImage (MessageWithIcon::warning); },
          { "type", "area" },
          [] (const juce::DynamicObject& o)
          {
              EXPECT_EQ (o.getProperty ("type").toString(), "Warning");
              EXPECT_TRUE (isArea (o.getProperty ("area"), { 0, 0, (float) MessageWithIcon::iconWidth, (float) MessageWithIcon::iconHeight }));
          } },
        { "drawDialogButton", [&]
          {
              juce::TextButton b ("OK");
              b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff445566));
              b.setSize (80, 30);
              // A JUCE text button paints its background and its text through two look-and-feel
              // calls. The loop accepts a single record, so together they must reach the script
              // once.
              painted (b);
          },
          { "area", "text", "over", "down", "value", "bgColour", "textColour" },
          [] (const juce::DynamicObject& o)
          {
              EXPECT_EQ (o.getProperty ("text").toString(), "OK");
              EXPECT_TRUE (isColour (o.getProperty ("bgColour"), 0xff445566));
              EXPECT_TRUE (isColour (o.getProperty ("textColour"), 0xe6ffffff)); // the preset browser base's
          } },
        { "drawPresetBrowserBackground", [&]
          {
              juce::Component browser;
              browser.setSize (400, 300);
              // The component sits in the tile, but the expected keys hold no "parentType", unlike
              // for a combo box placed there. It is added without being made visible, since the
              // background is drawn by a direct call.
              tile.addChildComponent (browser);
              direct ([&] (juce::Graphics& g) { l.drawPresetBrowserBackground (g, browser); });
              tile.removeChildComponent (&browser);
          },
          juce::StringArray { "area" } + browserColours,
          [&] (const juce::DynamicObject& o)
          {
              EXPECT_TRUE (isArea (o.getProperty ("area"), { 0, 0, 400, 300 }));
              expectBrowserColours (o);
          } },
        { "drawPresetBrowserColumnBackground", [&]
          {
              direct ([&] (juce::Graphics& g) { l.drawPresetBrowserColumnBackground (g, { 5, 5, 100, 150 }, "No presets"); });
          },
          juce::StringArray { "area", "text" } + browserColours,
          [] (const juce::DynamicObject& o) { EXPECT_EQ (o.getProperty ("text").toString(), "No presets"); } },
        { "drawPresetBrowserTag", [&]
          {
              direct ([&] (juce::Graphics& g) { l.drawPresetBrowserTag (g, true, true, false, "Soft", { 0, 0, 60, 20 }); });
          },
          juce::StringArray { "area", "text", "blinking", "value", "selected" } + browserColours,
          [] (const juce::DynamicObject& o)
          {
              EXPECT_EQ (o.getProperty ("blinking"), juce::var (true));
              EXPECT_EQ (o.getProperty ("value"), juce::var (true));
              EXPECT_EQ (o.getProperty ("selected"), juce::var (false));
          } },
        { "drawPresetBrowserDialog", [&]
          {
              direct ([&] (juce::Graphics& g)
              {
                  l.drawPresetBrowserDialog (g, { 0, 0, 200, 100 }, { 10, 40, 180, 20 }, "Rename", "Enter a name");
              });
          },
          juce::StringArray { "area", "labelArea", "title", "text" } + browserColours,
          [] (const juce::DynamicObject& o)
          {
              EXPECT_TRUE (isArea (o.getProperty ("labelArea"), { 10, 40, 180, 20 }));
              EXPECT_EQ (o.getProperty ("text").toString(), "Enter a name");
          } },
        // Delete mode is not handed over.
        { "drawPresetBrowserListItem", [&]
          {
              direct ([&] (juce::Graphics& g) { l.drawPresetBrowserListItem (g, 2, 5, "Warm", { 0, 100, 150, 20 }, false, true); });
          },
          juce::StringArray { "area", "columnIndex", "rowIndex", "text", "selected" } + browserColours,
          [] (const juce::DynamicObject& o)
          {
              EXPECT_TRUE (o.getProperty ("columnIndex").isInt());
              EXPECT_EQ ((int) o.getProperty ("columnIndex"), 2);
              EXPECT_EQ ((int) o.getProperty ("rowIndex"), 5);
          } },
        { "drawPresetBrowserSearchBar", [&]
          {
              direct ([&] (juce::Graphics& g) { l.drawPresetBrowserSearchBar (g, { 0, 0, 200, 28 }); });
          },
          juce::StringArray { "area" } + browserColours + juce::StringArray { "icon" },
          [] (const juce::DynamicObject& o)
          {
              // The icon is a path object and not a plain value, so a script can draw it. A failed
              // ASSERT leaves just this lambda; the loop goes on with the next row.
              auto* icon = dynamic_cast<ScriptingObjects::PathObject*> (o.getProperty ("icon").getObject());
              ASSERT_NE (icon, nullptr);
              const auto b = icon->getPath().getBounds();
              // The bounds must lie within x 6 to 24 and y 5 to 23, an 18 x 18 box centred in the
              // bar's height of 28: (28 - 18) / 2 = 5. The icon may be narrower or lower than the
              // box, so the last check asks that its longer side fills the 18.
              EXPECT_GE (b.getX(), 6.0f - 1.0e-3f);
              EXPECT_GE (b.getY(), 5.0f - 1.0e-3f);
              EXPECT_LE (b.getRight(), 24.0f + 1.0e-3f);
              EXPECT_LE (b.getBottom(), 23.0f + 1.0e-3f);
              EXPECT_NEAR (juce::jmax (b.getWidth(), b.getHeight()), 18.0f, 1.0e-3f) << "fitted to the 18 x 18 box";
          } },
        { "drawTablePath", [&]
          {
              juce::Path p;
              p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
              direct ([&] (juce::Graphics& g) { l.drawTablePath (g, te, p, { 0, 0, 100, 50 }, 2.0f); });
          },
          juce::StringArray { "path", "area", "lineThickness" } + browserColours,
          [&] (const juce::DynamicObject& o)
          {
              EXPECT_NE (dynamic_cast<ScriptingObjects::PathObject*> (o.getProperty ("path").getObject()), nullptr);
              EXPECT_DOUBLE_EQ ((double) o.getProperty ("lineThickness"), 2.0);
              expectTableColours (o);
          } },
        { "drawTablePoint", [&]
          {
              // The rectangle arrives as "tablePoint"; there is no "area" key in this object. The
              // three flags follow as isEdge, hover and clicked.
              direct ([&] (juce::Graphics& g) { l.drawTablePoint (g, te, { 0, 0, 8, 8 }, true, false, true); });
          },
          juce::StringArray { "tablePoint", "isEdge", "hover", "clicked" } + browserColours,
          [&] (const juce::DynamicObject& o)
          {
              EXPECT_TRUE (isArea (o.getProperty ("tablePoint"), { 0, 0, 8, 8 }));
              EXPECT_EQ (o.getProperty ("isEdge"), juce::var (true));
              EXPECT_EQ (o.getProperty ("clicked"), juce::var (true));
              expectTableColours (o);
          } },
        { "drawTableRuler", [&]
          {
              // The thickness comes before the position in the arguments, but after it in the
              // object's keys.
              direct ([&] (juce::Graphics& g) { l.drawTableRuler (g, te, { 0, 0, 100, 50 }, 1.0f, 0.25); });
          },
          juce::StringArray { "area", "position", "lineThickness" } + browserColours,
          [&] (const juce::DynamicObject& o)
          {
              EXPECT_DOUBLE_EQ ((double) o.getProperty ("position"), 0.25);
              expectTableColours (o);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Drops what the previous row recorded; without it the count of one call below would fail
        // from the second row on.
        processor->clearRecords();
        c.paint();

        const auto recorded = calls();

        if (c.keys.isEmpty())
        {
            EXPECT_TRUE (recorded.isEmpty());
            continue;
        }

        // Ends the test at the first row with a wrong number of calls, because the lines below
        // read the first record and would have nothing valid to read.
        ASSERT_EQ (recorded.size(), 1);
        // Comparing the joined names catches a missing key, an extra one and a changed order at
        // once, and a failure prints both lists in full.
        EXPECT_EQ (keysOf (recorded[0]).joinIntoString (", "), c.keys.joinIntoString (", "));

        if (auto* o = recorded[0].getDynamicObject())
            c.check (*o);
    }
}

//==============================================================================
// The interpreter has no throw: a write far past an array's end fails the drawing.
TEST_F (ScriptLookAndFeelObjects, AFunctionThatFailsAfterDrawingKeepsItsDrawingAndReportsOnce)
{
    // The colours tell how far the function got: green is filled before the failing write and red
    // after it. A green image therefore means that the script stopped at the error and that its
    // earlier drawing was kept.
    const juce::String failing ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                "const var store = [];\n"
                                "const var knob = function(g, obj) { g.fillAll(0xff00ff00); store[2000000] = obj; g.fillAll(0xffff0000); };\n"
                                "laf.registerFunction(\"drawRotarySlider\", knob);\n");
    // Created before the first compile and kept through the test. The checks below use fixed
    // positions, such as lines[0] and lines[3], so they also require that no other line is logged
    // in between.
    test::CapturingLogger log;
    compile (failing);
    ASSERT_NE (laf(), nullptr);

    const auto linesOf = [&log] { return log.lines.joinIntoString ("\n"); };
    const auto knobLines = [&log]
    {
        int n = 0;

        for (const auto& line : log.lines)
            n += line.contains ("drawRotarySlider") ? 1 : 0;

        return n;
    };

    // The knob is given its look-and-feel here once and keeps it through the recompiles that
    // follow. The later paints thus also show that an already attached widget follows the current
    // script.
    test::Knob k;
    k.setLookAndFeel (laf());

    // The function fails in both paints, but the count stays at 1: the second failure is not
    // reported again. The image has to be the same both times, so the silence does not mean that
    // the function was skipped.
    for (int paint = 0; paint < 2; ++paint)
    {
        const auto image = render (k);

        // What it drew before the error, and no built-in knob over it.
        for (auto [x, y] : { std::pair { 0, 0 }, { 50, 50 }, { 99, 99 } })
            EXPECT_EQ (image.getPixelAt (x, y).getARGB(), 0xff00ff00u) << "paint " << paint;

        EXPECT_EQ (knobLines(), 1) << linesOf();
    }

    EXPECT_TRUE (log.lines[0].startsWith (processor->getId() + ": drawRotarySlider: ")) << log.lines[0];
    EXPECT_TRUE (log.lines[0].contains ("exceeds the maximum array size")) << log.lines[0];

    // Registered again, it reports again (once).
    object()->registerFunction ("drawRotarySlider", object()->getFunction ("drawRotarySlider"));
    // Registering resets the report even though it is the very same function. Two paints add one
    // line, so the running total goes from 1 to 2.
    render (k);
    render (k);
    EXPECT_EQ (knobLines(), 2) << linesOf();

    // A recompile that registers it again: once more.
    compile (failing);
    ASSERT_TRUE (laf()->functionDefined ("drawRotarySlider"));
    render (k);
    render (k);
    EXPECT_EQ (knobLines(), 3) << linesOf();

    // One that no longer registers it draws the built-in knob, and reports nothing.
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();");
    // The old function must not linger after a recompile that leaves it out. The picture is
    // compared with the built-in knob, with a difference of up to 2 allowed, and the count stays
    // at 3.
    EXPECT_FALSE (laf()->functionDefined ("drawRotarySlider"));
    EXPECT_LE (test::maxDifference (render (k), builtInKnob()), 2);
    EXPECT_EQ (knobLines(), 3) << linesOf();

    // A function of another name reports its own error.
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
             "const var other = [];\n"
             "laf.registerFunction(\"drawToggleButton\", function(g, obj) { g.fillAll(0xff0000ff); other[3000000] = 1; });");
    juce::ToggleButton b ("Mute");
    b.setSize (40, 20);
    b.setLookAndFeel (laf());
    EXPECT_EQ (render (b).getPixelAt (20, 10).getARGB(), 0xff0000ffu);
    render (b);
    b.setLookAndFeel (nullptr);
    // Three lines from the knob and one from the toggle button, although the button was painted
    // twice. The once-only rule therefore holds for this function as well, and its report is the
    // fourth line, at index 3.
    EXPECT_EQ (log.lines.size(), 4) << linesOf();
    EXPECT_TRUE (log.lines[3].contains ("drawToggleButton"));

    // A function that works reports nothing.
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
             "laf.registerFunction(\"drawRotarySlider\", function(g, obj) { g.fillAll(0xff00ff00); });");
    render (k);
    EXPECT_EQ (log.lines.size(), 4) << linesOf();
    k.setLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (ScriptLookAndFeelObjects, IconsOfMessageTypes)
{
    // The type is recorded before it may be changed, so the record shows what the script was
    // handed. Just "Error" is turned into -1; the other types keep their icon, which lets one
    // script serve both checks.
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
             "laf.registerFunction(\"drawAlertWindowIcon\", function(g, obj)\n"
             "{\n  Test.record(obj.type);\n  g.fillAll(0xff00ff00);\n  if (obj.type == \"Error\") obj.type = -1;\n});");
    ASSERT_NE (laf(), nullptr);

    // A type without an icon: none, and the script is not asked.
    for (int type : { -1, 4, 100 })
    {
        processor->clearRecords();
        EXPECT_FALSE (laf()->createIconImage (type).isValid()) << type;
        EXPECT_TRUE (processor->getRecords().isEmpty()) << type;
    }

    // The script's drawing at the default icon's size.
    processor->clearRecords();
    // The script fills the whole image, so a green pixel at 10, 10 proves that it drew the icon.
    // The single record "Warning" shows that it was asked once and got the type as text, not as a
    // number.
    const auto warning = laf()->createIconImage (MessageWithIcon::warning);
    ASSERT_TRUE (warning.isValid());
    EXPECT_EQ (warning.getWidth(), MessageWithIcon::iconWidth);
    EXPECT_EQ (warning.getHeight(), MessageWithIcon::iconHeight);
    EXPECT_EQ (warning.getPixelAt (10, 10).getARGB(), 0xff00ff00u);
    EXPECT_EQ (processor->getRecordedValues().joinIntoString ("|"), "Warning");

    // "type" set to -1 removes the icon.
    EXPECT_FALSE (laf()->createIconImage (MessageWithIcon::error).isValid());

    // A message box of a type without an icon shows only its text.
    MessageWithIcon message (7, laf(), "Just text");
    EXPECT_FALSE (message.icon.isValid());
}

//==============================================================================
/** Ends the modal alert window once it shows, after handing it to action. */
struct WhenAlertShows : public juce::Timer
{
    // Must be created on the message thread before the box is requested. It polls every 20 ms,
    // because the box opens at some later point while the test is pumping messages.
    explicit WhenAlertShows (std::function<void (juce::AlertWindow&)> a) : action (std::move (a)) { startTimer (20); }

    void timerCallback() override
    {
        // The modal component may be missing or of another kind; the cast gives null for both, and
        // the timer tries again. A box that is modal but not yet on screen is left alone too,
        // since its layout is to be measured.
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());

        if (box == nullptr || ! box->isShowing())
        {
            // Gives up after 20 seconds and leaves shown false, so the test fails instead of
            // hanging. The subtraction is unsigned and stays right when the millisecond counter
            // wraps around.
            if (juce::Time::getMillisecondCounter() - started > 20000)
                stopTimer();

            return;
        }

        // Stopped before the action, so the action runs once even if it should run the message
        // loop itself. Closing comes last: the box may be deleted after it leaves its modal state,
        // so action must not keep the reference.
        stopTimer();
        action (*box);
        shown = true;
        box->exitModalState (1);
    }

    std::function<void (juce::AlertWindow&)> action;
    const juce::uint32 started = juce::Time::getMillisecondCounter();
    bool shown = false;
};

// Searches depth first and returns the first text button with exactly this text, or null. The
// component passed in is not tested itself. The button still belongs to its parent, so the pointer
// is good just as long as the window is.
juce::TextButton* findButton (juce::Component& c, const juce::String& text)
{
    for (auto* child : c.getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;

        if (auto* inner = findButton (*child, text))
            return inner;
    }

    return nullptr;
}

/** The height of a real popup menu of three items drawn with the look-and-feel. */
int menuHeight (juce::LookAndFeel& l)
{
    // The menu opens as a new desktop window, so the number of windows beforehand is what reveals
    // it. This requires that no other window opens or closes during the measurement.
    const int before = juce::Desktop::getInstance().getNumComponents();
    juce::PopupMenu m;
    m.setLookAndFeel (&l);
    m.addItem (1, "One");
    m.addItem (2, "Two");
    m.addItem (3, "Three");
    m.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 100, 100, 10, 10 }));

    juce::Component* window = nullptr;
    test::pumpUntil ([&]
    {
        auto& d = juce::Desktop::getInstance();

        if (d.getNumComponents() > before)
            window = d.getComponent (d.getNumComponents() - 1);

        return window != nullptr && window->isShowing();
    }, 10000);

    // Read before the menu is dismissed, since the window goes away with it. If none appeared in
    // 10 seconds the result is -1, which the caller rejects with its check for a height above 0.
    const int height = window != nullptr ? window->getHeight() : -1;
    juce::PopupMenu::dismissAllActiveMenus();
    // Waits until the window is really gone. Otherwise the next call would count it in its
    // starting number, and the menu could still be using a look-and-feel that its owner is about
    // to delete.
    test::pumpUntil ([&] { return juce::Desktop::getInstance().getNumComponents() == before; }, 10000);
    return height;
}

TEST_F (ScriptLookAndFeelObjects, TheGlobalFontReachesButtonsBoxesMenusAndMessageBoxes)
{
    test::makeWindowManagerAtoms();
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();");
    ASSERT_NE (laf(), nullptr);
    // Measured before the script sets a font. The later check uses the difference of two heights,
    // so the menu's borders cancel out and need not be known.
    const auto defaultMenuHeight = menuHeight (*laf());
    ASSERT_GT (defaultMenuHeight, 0);

    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();\nlaf.setGlobalFont(\"Default\", 20);");
    ASSERT_NE (laf(), nullptr);
    const auto expected = controller.getFontFromString ("Default", 20.0f).withHeight (20.0f);
    ASSERT_FLOAT_EQ (expected.getHeight(), 20.0f);

    // Every Laf of the object, whatever the widget asks about.
    std::unique_ptr<juce::LookAndFeel> second (ScriptedLookAndFeel::createLookAndFeel (&controller));
    // A second look-and-feel that is never given a font itself. It has to answer with the global
    // font as well, which shows that the font belongs to the shared script object and not to one
    // instance.
    auto* other = dynamic_cast<ScriptedLookAndFeel::Laf*> (second.get());
    ASSERT_NE (other, nullptr);

    for (auto* l : { laf(), other })
    {
        juce::TextButton b ("OK");
        juce::ComboBox box;
        EXPECT_EQ (l->getTextButtonFont (b, 50), expected);
        // The button is 12 high and thus lower than the font's 20. The font is still returned at
        // full height and not fitted to the button.
        EXPECT_EQ (l->getTextButtonFont (b, 12), expected);
        EXPECT_EQ (l->getComboBoxFont (box), expected);
        EXPECT_EQ (l->getPopupMenuFont(), expected);
        EXPECT_EQ (l->getAlertWindowTitleFont(), expected);
        EXPECT_EQ (l->getAlertWindowMessageFont(), expected);
        EXPECT_EQ (l->getAlertWindowFont(), expected);
    }

    // A combo box's label, also for a box too low for it.
    {
        juce::ComboBox box;
        box.setLookAndFeel (laf());
        box.addItem ("One", 1);
        box.setSize (100, 18);
        box.resized();
        auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
        ASSERT_NE (label, nullptr);
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 20.0f);
        // The label keeps 2 pixels free above and below in the 18-pixel box, 18 - 4 = 14, and
        // leaves 25 of the width: 100 - 25 = 75. The font stays at 20 although the label is just
        // 14 high.
        EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (5, 2, 75, 14));
        box.setLookAndFeel (nullptr);
    }

    // A real menu: three rows at 1.3 times the font's height.
    const auto bigMenuHeight = menuHeight (*laf());
    // With the numbers: 20 x 1.3 gives 26 and 14 x 1.3 gives 18.2, rounded to 18. Three rows that
    // are 8 higher make the menu 24 pixels taller.
    EXPECT_EQ (bigMenuHeight - defaultMenuHeight, 3 * (juce::roundToInt (20.0f * 1.3f) - juce::roundToInt (14.0f * 1.3f)));

    // A real message box (the engine's, shown on the message thread): its OK button is measured in the font.
    installMessageBoxes();
    int okWidth = 0;
    float titleHeight = 0.0f;
    bool drewThroughTheScript = false;

    // Reads the box while it is open, because it no longer exists once the test goes on. The
    // results go to locals declared above the timer, so they are still there when it fires.
    WhenAlertShows whenShown ([&] (juce::AlertWindow& box)
    {
        drewThroughTheScript = dynamic_cast<ScriptedLookAndFeel::Laf*> (&box.getLookAndFeel()) != nullptr;
        titleHeight = box.getLookAndFeel().getAlertWindowTitleFont().getHeight();

        if (auto* ok = findButton (box, "OK"))
            okWidth = ok->getWidth();
    });

    bool closed = false;
    showMessageWindowAsync ("Title", "Some text", 0, [&closed] { closed = true; });
    // Waits longer than the 20 seconds after which the timer gives up, so a box that shows late
    // can still be closed. The message boxes are uninstalled after this, when the box is done with
    // them.
    EXPECT_TRUE (test::pumpUntil ([&] { return closed; }, 30000)) << "the box opens later and closes";
    setMessageBoxes ({});

    EXPECT_TRUE (whenShown.shown);
    EXPECT_TRUE (drewThroughTheScript);
    EXPECT_FLOAT_EQ (titleHeight, 20.0f);

    juce::TextButton probe ("OK");
    GlobalOrvaLookAndFeel plain;
    const auto buttonHeight = plain.getAlertWindowButtonHeight();
    // Two bounds on the same width. The lower one is the text in the global font plus the button's
    // height as padding; the second shows that the plain look-and-feel would have made the button
    // narrower, so the larger font really was used.
    EXPECT_GE (okWidth, expected.getStringWidth ("OK") + buttonHeight) << "measured in the global font";
    EXPECT_GT (okWidth, plain.getTextButtonWidthToFitText (probe, buttonHeight)) << "wider than in the engine's font";
}

//==============================================================================
TEST_F (ScriptLookAndFeelObjects, DefaultsAndWhatAFunctionTakesOver)
{
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();");
    ASSERT_NE (laf(), nullptr);

    // A scrollbar without a function: the framework's own drawing.
    {
        juce::LookAndFeel_V3 framework;
        juce::ScrollBar bar (true);
        bar.setSize (12, 120);
        // Both images come from the same bar and the same arguments, so the look-and-feel is the
        // one thing that differs. The comparison allows no difference at all.
        const auto ours = drawn (12, 120, [&] (juce::Graphics& g) { laf()->drawScrollbar (g, bar, 0, 0, 12, 120, true, 30, 40, true, false); });
        const auto theirs = drawn (12, 120, [&] (juce::Graphics& g) { framework.drawScrollbar (g, bar, 0, 0, 12, 120, true, 30, 40, true, false); });
        EXPECT_EQ (test::maxDifference (ours, theirs), 0);
    }

    // A Laf of its own, as dialogs and controls have: it outlives the objects below.
    std::unique_ptr<juce::LookAndFeel> own (ScriptedLookAndFeel::createLookAndFeel (&controller));
    // Created while the first script object is current and kept through the changes below. It has
    // to follow whichever object is current, including none, without being created anew.
    auto* ownLaf = dynamic_cast<ScriptedLookAndFeel::Laf*> (own.get());
    ASSERT_NE (ownLaf, nullptr);

    // A combo box's label: placed without the function, hidden while it is registered.
    juce::ComboBox box;
    box.addItem ("One", 1);
    box.setLookAndFeel (ownLaf);
    box.setSize (100, 30);
    box.resized();
    auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    // The default font applies here. In a box 30 high the label is 20 high and centred, (30 - 20)
    // / 2 = 5; at a height of 18 further down it shrinks to 14 and starts at 2.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (5, 5, 75, 20));
    EXPECT_TRUE (label->isVisible());

    // A knob with a text box loses it at its first script-drawn paint.
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setSize (80, 80);
    knob.setLookAndFeel (ownLaf);

    compileRecorders ({ "drawComboBox", "drawRotarySlider" });
    // The size has not changed, so nothing would lay out the box by itself. This call makes it
    // place its label again, which is where the newly registered function gets to hide it.
    box.resized();
    EXPECT_FALSE (label->isVisible());
    // Painting has a lasting effect on the slider: its text box is gone afterwards, not just left
    // out of this picture.
    render (knob);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);

    // The object cleared: the same Laf draws the built-in way with the default font.
    controller.setCurrentScriptLookAndFeel (nullptr);
    // With no object left there are no functions and no global font to ask for. The calls below
    // must cope with that and fall back to the default font of height 14.
    EXPECT_EQ (ownLaf->get(), nullptr);
    EXPECT_FALSE (ownLaf->functionDefined ("drawComboBox"));
    juce::ComboBox query;
    EXPECT_EQ (ownLaf->getComboBoxFont (query), ScriptedLookAndFeel::getDefaultFont());
    EXPECT_FLOAT_EQ (ownLaf->getComboBoxFont (query).getHeight(), 14.0f);

    // A new object without the functions: the label is placed again but stays hidden.
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();");
    EXPECT_EQ (ownLaf->get(), object());
    box.setSize (100, 18);
    box.resized();
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (5, 2, 75, 14));
    // The placing code sets the bounds again but does not turn visibility back on, so a label once
    // hidden stays hidden for this box.
    EXPECT_FALSE (label->isVisible());
    processor->clearRecords();
    // The knob was drawn by the script earlier, so an empty record list shows that it has gone
    // back to the built-in drawing under the new object.
    render (knob);
    EXPECT_TRUE (processor->getRecords().isEmpty());

    // A function registered later is used from the next paint on.
    compileRecorders ({ "drawRotarySlider" });
    render (knob);
    EXPECT_EQ (processor->getRecords().size(), 1);

    box.setLookAndFeel (nullptr);
    knob.setLookAndFeel (nullptr);

    // A table editor without a table drawing on its own look-and-feel draws no curve, points or ruler.
    {
        // The table methods are called on the scripted look-and-feel, but the editor carries this
        // plain one, which has no table drawing to fall back on. The script has no table functions
        // either, so nothing is left that could draw.
        juce::LookAndFeel_V3 plain;
        TableEditor te (nullptr, nullptr);
        te.setSize (100, 50);
        te.setLookAndFeel (&plain);
        const auto image = drawn (100, 50, [&] (juce::Graphics& g)
        {
            juce::Path p;
            // The path covers the whole 100 x 50 image, so even a faint fill would show up in the
            // alpha check below, which looks at each pixel.
            p.addRectangle (0.0f, 0.0f, 100.0f, 50.0f);
            laf()->drawTablePath (g, te, p, { 0, 0, 100, 50 }, 2.0f);
            laf()->drawTablePoint (g, te, { 40, 20, 10, 10 }, false, true, false);
            laf()->drawTableRuler (g, te, { 0, 0, 100, 50 }, 1.0f, 0.5);
        });
        te.setLookAndFeel (nullptr);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
    }
}

//==============================================================================
TEST_F (ScriptLookAndFeelObjects, TheMarkdownStyleTheScriptHandsBack)
{
    // body is the inside of the script function that receives the default style; the remaining
    // fields are the style expected back in C++. A body is placed into the function as it is, so
    // it needs its own return and semicolon.
    struct Case
    {
        const char* body;
        juce::uint32 text, link, code, headline;
        float fontSize;
    };

    // The expected values for kept keys are read from here and not written out, so the rows follow
    // the defaults. Text colour and font size are pinned first because the rows use 14 as a
    // literal.
    const auto defaults = MessageWithIcon::LookAndFeelMethods().getMessageStyle();
    ASSERT_FLOAT_EQ (defaults.fontSize, 14.0f);
    ASSERT_EQ (defaults.textColour.getARGB(), 0xccffffffu);

    const auto text = defaults.textColour.getARGB();
    const auto link = defaults.linkColour.getARGB();
    const auto code = defaults.codeColour.getARGB();
    const auto headline = defaults.headlineColour.getARGB();

    // Each key is judged by itself, so one bad value does not discard the others. For instance,
    // "abc" has no "0x" and no digits and gives the colour 0, while the size 16 in the same object
    // is taken and the link colour is kept. Infinite sizes are rejected, but 1.0e30 is finite and
    // is cut to the limit.
    const Case cases[] = {
        // Unchanged: the same colours and size.
        { "return style;", text, link, code, headline, 14.0f },
        // Missing (or undefined) keys keep the style handed in.
        { "return {};", text, link, code, headline, 14.0f },
        { "return { textColour: undefined, fontSize: undefined };", text, link, code, headline, 14.0f },
        { "return { linkColour: 0xff0000ff };", text, 0xff0000ff, code, headline, 14.0f },
        // A colour given is taken as it reads, a transparent one too.
        { "return { textColour: 0, codeColour: \"abc\", fontSize: 16 };", 0, link, 0, headline, 16.0f },
        // Texts as hexadecimal ("0x") or decimal numbers.
        { "return { textColour: \"0xff102030\", linkColour: \"255\", codeColour: 0xff00ff00, headlineColour: 0xffff0000, fontSize: 18 };",
          0xff102030, 0x000000ff, 0xff00ff00, 0xffff0000, 18.0f },
        // Not an object: the default style.
        { "return 5;", text, link, code, headline, 14.0f },

        // A size that is no finite number above 0 keeps the one handed in.
        { "return { fontSize: Math.sqrt(-1) };", text, link, code, headline, 14.0f },
        { "return { fontSize: 1.0 / 0.0 };", text, link, code, headline, 14.0f },
        { "return { fontSize: -1.0 / 0.0 };", text, link, code, headline, 14.0f },
        { "return { fontSize: 0 };", text, link, code, headline, 14.0f },
        { "return { fontSize: -3 };", text, link, code, headline, 14.0f },
        { "return { fontSize: 1.0e-40 };", text, link, code, headline, 14.0f }, // not a normal float
        { "return { fontSize: \"big\" };", text, link, code, headline, 14.0f },
        { "return { fontSize: [18] };", text, link, code, headline, 14.0f },
        { "return { fontSize: { size: 18 } };", text, link, code, headline, 14.0f },
        // Other sizes as before: a numeric text is read, a size above the limit is limited.
        { "return { fontSize: 0.5 };", text, link, code, headline, 0.5f },
        { "return { fontSize: \"18\" };", text, link, code, headline, 18.0f },
        { "return { fontSize: 1.0e30 };", text, link, code, headline, DrawingValues::maxFontHeight },
    };

    for (const auto& c : cases)
    {
        // Compiled anew for each row, so a style from the row before cannot carry over. The body
        // is added to every failure message below, as that is what tells the rows apart.
        compile (juce::String ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                               "laf.registerFunction(\"getAlertWindowMarkdownStyleData\", function(style) { ") + c.body + " });");
        ASSERT_NE (laf(), nullptr);
        const auto style = laf()->getMessageStyle();

        EXPECT_EQ (style.textColour.getARGB(), c.text) << c.body;
        EXPECT_EQ (style.linkColour.getARGB(), c.link) << c.body;
        EXPECT_EQ (style.codeColour.getARGB(), c.code) << c.body;
        EXPECT_EQ (style.headlineColour.getARGB(), c.headline) << c.body;
        EXPECT_FLOAT_EQ (style.fontSize, c.fontSize) << c.body;
    }
}

//==============================================================================
// While the scripting thread runs a task of the engine (holding the script
// lock), widgets paint the built-in way and are repainted through the
// script once it is done.
TEST_F (ScriptLookAndFeelObjects, WhileTheScriptingThreadRunsTheDefaultIsDrawnAndRepaintedAfterwards)
{
    compileRecorders ({ "drawRotarySlider", "drawDialogButton" });
    ASSERT_NE (laf(), nullptr);

    test::Knob k;
    k.setLookAndFeel (laf());
    const test::OnDesktop shown (k);
    // Waits for a first paint while the script is free. After that the knob has no reason of its
    // own to paint, so a later record can be put down to the repaint that follows the task.
    test::pumpUntil ([&] { return k.numPaints.load() > 0; }, 5000);

    // Atomic because two threads use them: the task reports its start through running, and the
    // test ends it through release.
    std::atomic<bool> running { false }, release { false };

    // The job is handed over from a separate thread. join() waits for addJob to return and not for
    // the job to end, which must still be running for the checks below; the wait for running makes
    // sure that it has begun.
    std::thread ([&]
    {
        JavascriptThreadPool::of (controller).addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, processor,
                                                     [&] (Processor&)
                                                     {
                                                         running = true;
                                                         const auto start = juce::Time::getMillisecondCounter();

                                                         // Keeps the scripting thread busy until the test
                                                         // lets go. The limit of 30 seconds ends the task
                                                         // even if release is never set.
                                                         while (! release.load() && juce::Time::getMillisecondCounter() - start < 30000)
                                                             juce::Thread::sleep (1);

                                                         return juce::Result::ok();
                                                     });
    }).join();

    ASSERT_TRUE (test::pumpUntil ([&] { return running.load(); }, 20000));
    // Removes the records of the knob's earlier paint through the script, so that an empty list
    // below really means that nothing was called while the thread was busy.
    processor->clearRecords();

    // The built-in knob, and a button with its built-in text (no script, no half-drawn button).
    EXPECT_LE (test::maxDifference (render (k), builtInKnob()), 2);

    juce::TextButton ok ("OK");
    ok.setSize (80, 30);
    ok.setLookAndFeel (laf());
    // Painted while the scripting thread is busy. Comparing it with a background drawn alone shows
    // whether the text is there: a strong difference, above 30, can come from the letters, whereas
    // a button missing its text would look much like the plain background.
    const auto busyButton = render (ok);
    ok.setLookAndFeel (nullptr);
    AlertWindowLookAndFeel alertLook;
    const auto backgroundOnly = drawn (80, 30, [&] (juce::Graphics& g)
    {
        alertLook.drawButtonBackground (g, ok, ok.findColour (juce::TextButton::buttonColourId), false, false);
    });
    EXPECT_GT (test::maxDifference (busyButton, backgroundOnly), 30) << "the built-in text is drawn";
    EXPECT_TRUE (processor->getRecords().isEmpty());

    // Paints until the task has ended may still be built-in ones; a repaint once it is free draws through the script.
    release = true;
    // The test does not ask for a repaint itself. A record can appear here just because the paint
    // that was refused the script was noted and repeated later.
    EXPECT_TRUE (test::pumpUntil ([&] { return ! processor->getRecords().isEmpty(); }, 20000)) << "the repaint drew through the script";
    // Lets the outstanding repaint requests finish before the look-and-feel is taken off the knob
    // and the knob leaves the desktop.
    EXPECT_TRUE (test::pumpUntil ([] { return MessageThreadScriptLock::getNumPending() == 0; }, 20000));
    k.setLookAndFeel (nullptr);
}

//==============================================================================
/** A panel standing in for the preset browser: only its type matters here. */
struct BrowserStandIn : public FloatingTileContent,
                        public juce::Component
{
    explicit BrowserStandIn (FloatingTile* p) : FloatingTileContent (p) {}
    // This name is what the scripted look-and-feel sees as the type of the surrounding tile, and
    // it comes back as "parentType" in the last check of the test.
    juce::Identifier getIdentifierForBaseClass() const override { return "PresetBrowser"; }
};

// Without "drawDialogButton" a button inside the preset browser's tile is drawn
// as the preset browser draws its buttons; with it, only what the script draws.
TEST_F (ScriptLookAndFeelObjects, DialogButtonsInsideThePresetBrowser)
{
    compile ("const var laf = Engine.createGlobalScriptLookAndFeel();");
    ASSERT_NE (laf(), nullptr);

    FloatingTile tile (&controller, nullptr, {});
    tile.getPanelFactory().registerType ("PresetBrowser", 99, [] (FloatingTile* p) -> FloatingTileContent* { return new BrowserStandIn (p); });
    tile.setNewContent ("PresetBrowser");
    ASSERT_NE (tile.getCurrentFloatingPanel(), nullptr);
    ASSERT_EQ (tile.getCurrentFloatingPanel()->getIdentifierForBaseClass().toString(), "PresetBrowser");
    tile.setSize (200, 100);

    juce::TextButton button ("Save");
    // The button is switched on, so the comparison covers the toggled look as well.
    button.setClickingTogglesState (true);
    button.setToggleState (true, juce::dontSendNotification);
    button.setSize (80, 24);
    tile.addAndMakeVisible (button);

    DefaultPresetBrowserLookAndFeel browserLook;
    button.setLookAndFeel (&browserLook);
    // The reference image is taken from the same button in the same tile, so size, text and toggle
    // state are equal and the pictures must match exactly.
    const auto expected = render (button);

    button.setLookAndFeel (laf());
    EXPECT_EQ (test::maxDifference (render (button), expected), 0);

    // With the function the script draws the whole button, text included.
    compileRecorders ({ "drawDialogButton" });
    const auto scripted = render (button);

    // Checks each pixel and not a sample, because built-in text drawn over the script's fill would
    // change just a few of them.
    for (int y = 0; y < scripted.getHeight(); ++y)
        for (int x = 0; x < scripted.getWidth(); ++x)
            ASSERT_EQ (scripted.getPixelAt (x, y).getARGB(), 0xff112233u) << x << ", " << y;

    // One call for the whole button, background and text together. Inside a tile the object also
    // has "parentType", which the dialog button outside a tile in the first test does not have.
    ASSERT_EQ (calls().size(), 1);
    EXPECT_EQ (calls()[0].getProperty ("parentType", {}).toString(), "PresetBrowser");

    button.setLookAndFeel (nullptr);
    tile.removeChildComponent (&button);
}

} // namespace
} // namespace orva
