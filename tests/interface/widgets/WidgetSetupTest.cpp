// How the table editor and the slider pack are set up: the data they bind
// to, their colours, the table looks' drawing, the rebuilt points and
// sliders, and a drag on a real window that undo takes back.

#include "tests/MessageLoop.h"
#include "tests/interface/widgets/DesktopMouse.h"
#include "interface/widgets/SliderPack.h"
#include "interface/widgets/TableEditor.h"

#include <gtest/gtest.h>

#include <vector>

namespace orva
{
namespace
{

using test::Mouse;
using test::OnDesktop;

// The middle point lies below the diagonal, so lifting it in the drag test raises the curve. In a
// 200 x 100 editor it sits at x = 0.5 * 200 = 100 and y = (1 - 0.25) * 100 = 75.
juce::Array<Table::GraphPoint> threePoints()
{
    return { Table::GraphPoint { 0.0f, 0.0f, 0.5f }, Table::GraphPoint { 0.5f, 0.25f, 0.5f },
             Table::GraphPoint { 1.0f, 1.0f, 0.5f } };
}

// The image starts out fully transparent, so a pixel with an alpha above zero was touched by the
// paint callback. The checks on covered columns rely on this.
juce::Image paintedWith (int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

/** The columns of a row whose alpha is above zero. */
std::vector<int> coveredColumns (const juce::Image& image, int y)
{
    std::vector<int> xs;

    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, y).getAlpha() > 0)
            xs.push_back (x);

    return xs;
}

} // namespace

//==============================================================================
TEST (TableEditorSetup, WithoutATableItEditsItsOwnNeutralTable)
{
    TableEditor editor (nullptr, nullptr);
    editor.setSize (200, 100);

    auto* table = editor.getEditedTable();
    // Asserted rather than expected, because the lines below dereference the pointer.
    ASSERT_NE (table, nullptr);
    EXPECT_NE (dynamic_cast<MidiTable*> (table), nullptr);
    EXPECT_EQ (table->exportData(), "");
    EXPECT_EQ (editor.getComponentID(), "TableEditor");
    EXPECT_FLOAT_EQ (editor.getLineThickness(), 2.0f);

    struct Colour { int id; juce::uint32 argb; };

    // The ids are given as plain numbers, so a renumbered colour id fails here just as a changed
    // default colour does.
    for (const auto c : { Colour { 1024, 0x00000000 }, Colour { 1025, 0xffffffff }, Colour { 1026, 0x33ffffff },
                          Colour { 1027, 0xffffffff }, Colour { 1028, 0xdd000000 }, Colour { 1029, 0xbbffffff } })
        EXPECT_EQ (editor.findColour (c.id).getARGB(), c.argb) << c.id;

    // The identity line: the start point at the bottom left, the end at the top right.
    ASSERT_EQ (editor.getNumDragPoints(), 2);
    // Pixel y runs downwards while table values run upwards: y = (1 - value) * height, so the
    // value 0 lands on 100 and the value 1 on 0.
    EXPECT_EQ (editor.getPointPosition (0), juce::Point<int> (0, 100));
    EXPECT_EQ (editor.getPointPosition (1), juce::Point<int> (200, 0));

    // The outline spans the editor.
    const auto b = editor.getDisplayPath().getBounds();
    EXPECT_NEAR (b.getX(), 0.0f, 1.0e-3f);
    EXPECT_NEAR (b.getY(), 0.0f, 1.0e-3f);
    EXPECT_NEAR (b.getRight(), 200.0f, 1.0e-3f);
    EXPECT_NEAR (b.getBottom(), 100.0f, 1.0e-3f);
}

TEST (TableEditorSetup, DragPointsAndCurveFollowTheEditedTable)
{
    MidiTable table;
    table.setGraphPoints (threePoints(), -1);
    TableEditor editor (nullptr, nullptr);
    editor.setSize (200, 100);

    // The editor already has its size here, so switching the table alone has to place the new drag
    // points; no further resize follows.
    editor.setEditedTable (&table);
    ASSERT_EQ (editor.getNumDragPoints(), 3);
    EXPECT_EQ (editor.getPointPosition (1), juce::Point<int> (100, 75));

    // A change made elsewhere reaches the editor as a change message.
    table.setGraphPoints ({ Table::GraphPoint { 0.0f, 1.0f, 0.5f }, Table::GraphPoint { 1.0f, 0.0f, 0.5f } }, -1);
    // The synchronous message is delivered before the call returns, so the points can be checked
    // without running a message loop.
    table.sendSynchronousChangeMessage();
    ASSERT_EQ (editor.getNumDragPoints(), 2);
    EXPECT_EQ (editor.getPointPosition (0), juce::Point<int> (0, 0));

    // The curve is the table's outline scaled onto the editor: the falling line passes (100, 50).
    EXPECT_TRUE (editor.getDisplayPath().contains (100.0f, 60.0f));
    // The path encloses the area under the curve. At x = 100 the curve is at y = 50, so y = 60 is
    // below it and inside, while y = 40 is above it and outside.
    EXPECT_FALSE (editor.getDisplayPath().contains (100.0f, 40.0f));

    // No table: no points, and the editor says so instead of drawing a curve.
    editor.setEditedTable (nullptr);
    // Called directly to show that rebuilding the points copes with a null table and leaves none
    // of the earlier ones behind.
    editor.createDragPoints();
    EXPECT_EQ (editor.getNumDragPoints(), 0);
}

TEST (TableEditorSetup, TheRulerFollowsTheConnectedModuleUntilItIsDisconnected)
{
    // A minimal module that owns one table. Both instances are declared before the editor and so
    // outlive it.
    struct TableOwner : public LookupTableProcessor
    {
        TableOwner() : LookupTableProcessor (nullptr) {}
        // Within a const method the member is const too, but the interface asks for a mutable
        // table, hence the cast. Indices other than 0 have no table.
        Table* getTable (int index) const override { return index == 0 ? const_cast<MidiTable*> (&table) : nullptr; }
        MidiTable table;
    } owner, other;

    TableEditor editor (nullptr, &owner.table);
    editor.setSize (200, 100);
    // Connected twice on purpose: the single disconnection below must be enough to stop the
    // updates, so a repeated connection may not leave a second registration behind.
    editor.connectToLookupTableProcessor (&owner);
    editor.connectToLookupTableProcessor (&owner);

    // The index is read right after this call with no message loop in between, so the position has
    // to reach the editor before the call returns.
    owner.sendTableIndexChangeMessage (true, &owner.table, 0.25f);
    EXPECT_FLOAT_EQ (editor.getDisplayIndex(), 0.25f);

    // Another module's position, or one of a table the editor doesn't show, is not shown.
    other.sendTableIndexChangeMessage (true, &other.table, 0.5f);
    EXPECT_FLOAT_EQ (editor.getDisplayIndex(), 0.25f);

    editor.connectToLookupTableProcessor (nullptr);
    // Disconnecting from the module does not take the table away; its two points are still there.
    EXPECT_EQ (editor.getNumDragPoints(), 2);
    // 0.75 differs from the 0.25 shown last, so a connection that survived would be noticed.
    owner.sendTableIndexChangeMessage (true, &owner.table, 0.75f);
    EXPECT_FLOAT_EQ (editor.getDisplayIndex(), 0.25f);

    // Connected again after a disconnection it follows again.
    editor.connectToLookupTableProcessor (&owner);
    owner.sendTableIndexChangeMessage (true, &owner.table, 0.75f);
    EXPECT_FLOAT_EQ (editor.getDisplayIndex(), 0.75f);
    editor.connectToLookupTableProcessor (nullptr);
}

TEST (TableEditorSetup, PopupTextUsesTheTablesConvertersOrTwoDecimals)
{
    // Every combination of a removed x and y converter, which shows that each axis falls back to
    // two decimals on its own.
    struct Case
    {
        bool clearX, clearY;
        const char* expected;
    };

    for (const auto c : { Case { false, false, "50% | 25%" }, Case { true, false, "0.50 | 25%" },
                          Case { false, true, "50% | 0.25" }, Case { true, true, "0.50 | 0.25" } })
    {
        MidiTable table;

        if (c.clearX)
            table.setXTextConverter (nullptr);

        if (c.clearY)
            table.setYTextConverter (nullptr);

        TableEditor editor (nullptr, &table);
        // With both converters in place 0.5 and 0.25 read as percentages; a null converter turns
        // 0.5 into "0.50" and leaves the other half alone.
        EXPECT_EQ (editor.getPointText (0.5f, 0.25f), c.expected);
    }

    MidiTable table;
    table.setXTextConverter ([] (float x) { return juce::String (juce::roundToInt (x * 127.0f)); });
    TableEditor editor (nullptr, &table);
    // x = 1.0 goes through the replaced converter, 1.0 * 127 = 127, while y still uses the table's
    // own and gives 50%.
    EXPECT_EQ (editor.getPointText (1.0f, 0.5f), "127 | 50%");
}

TEST (TableEditorSetup, TheDesignSwitchKeepsTheOwnersDrawing)
{
    TableEditor editor (nullptr, nullptr);
    EXPECT_NE (dynamic_cast<TableEditor::OrvaTableLookAndFeel*> (editor.getDrawingMethods()), nullptr);

    editor.setUseFlatDesign (true);
    EXPECT_NE (dynamic_cast<TableEditor::FlatTableLookAndFeel*> (editor.getDrawingMethods()), nullptr);
    // The cast goes from the drawing interface across to the look-and-feel side of the same
    // object. Equal pointers mean that one object serves as both.
    EXPECT_EQ (dynamic_cast<juce::LookAndFeel*> (editor.getDrawingMethods()), &editor.getLookAndFeel());

    TableEditor::FlatTableLookAndFeel owners;
    editor.setSpecialLookAndFeel (&owners);
    editor.setUseFlatDesign (false);
    // A look set by the owner outranks the switch for drawing the table, while the editor's
    // general look-and-feel, checked next, still changes with the switch.
    EXPECT_EQ (editor.getDrawingMethods(), &owners);
    EXPECT_NE (dynamic_cast<TableEditor::OrvaTableLookAndFeel*> (&editor.getLookAndFeel()), nullptr);
}

TEST (TableEditorSetup, FlatLookDrawsFromTheEditorsColours)
{
    TableEditor editor (nullptr, nullptr);
    editor.setSize (40, 40);
    // The colours are set on the editor and not on the look, which has to fetch them from the
    // component it is handed.
    editor.setColour (TableEditor::lineColourId, juce::Colour (0xff00ff00));
    editor.setColour (TableEditor::rulerColourId, juce::Colour (0xff0000ff));
    editor.setColour (TableEditor::backgroundColourId, juce::Colour (0xff102030));
    TableEditor::FlatTableLookAndFeel flat;

    // A point inset by 3 pixels in the line colour; in a 4-pixel area nothing at all.
    const auto point = paintedWith (20, 20, [&] (juce::Graphics& g) { flat.drawTablePoint (g, editor, { 0, 0, 20, 20 }, false, false, false); });
    EXPECT_EQ (point.getPixelAt (10, 10), juce::Colour (0xff00ff00));
    EXPECT_EQ (point.getPixelAt (1, 10).getAlpha(), 0);
    // An inset of 3 on both sides of 20 pixels leaves columns 3 to 16, which is 14 columns.
    EXPECT_EQ (coveredColumns (point, 10).front(), 3);
    EXPECT_EQ (coveredColumns (point, 10).back(), 16);

    const auto tiny = paintedWith (4, 4, [&] (juce::Graphics& g) { flat.drawTablePoint (g, editor, { 0, 0, 4, 4 }, false, false, false); });
    // Taking 3 pixels from each side of 4 leaves no width, so nothing may be painted.
    EXPECT_TRUE (coveredColumns (tiny, 2).empty());

    // The ruler at a quarter of the width in the ruler colour.
    const auto ruler = paintedWith (40, 40, [&] (juce::Graphics& g) { flat.drawTableRuler (g, editor, { 0, 0, 40, 40 }, 2.0f, 0.25); });
    // A quarter of 40 is x = 10. Two pixels centred there span 9 to 11, which are columns 9 and
    // 10.
    EXPECT_EQ (coveredColumns (ruler, 20), (std::vector<int> { 9, 10 }));
    EXPECT_EQ (ruler.getPixelAt (9, 20), juce::Colour (0xff0000ff));

    // The background fills what is drawn, the path in the fill colour over it.
    juce::Path p;
    p.addRectangle (10.0f, 10.0f, 20.0f, 20.0f);
    editor.setColour (TableEditor::fillColourId, juce::Colour (0xffff0000));
    const auto bg = paintedWith (40, 40, [&] (juce::Graphics& g) { flat.drawTablePath (g, editor, p, { 0, 0, 40, 40 }, 2.0f); });
    // Three places tell the layers apart: (2, 2) is outside the rectangle, (20, 20) is inside it,
    // and (10, 20) is on its left edge, where the line covers the fill.
    EXPECT_EQ (bg.getPixelAt (2, 2), juce::Colour (0xff102030));
    EXPECT_EQ (bg.getPixelAt (20, 20), juce::Colour (0xffff0000));
    EXPECT_EQ (bg.getPixelAt (10, 20), juce::Colour (0xff00ff00));

    // A colour the editor doesn't define: the look-and-feel's, else black.
    editor.removeColour (TableEditor::lineColourId);
    const auto black = paintedWith (20, 20, [&] (juce::Graphics& g) { flat.drawTablePoint (g, editor, { 0, 0, 20, 20 }, false, false, false); });
    EXPECT_EQ (black.getPixelAt (10, 10), juce::Colour (0xff000000));
    // This look is not installed on the editor, so the colour must come from the look that does
    // the drawing and not from the editor's current one.
    flat.setColour (TableEditor::lineColourId, juce::Colour (0xffffff00));
    const auto own = paintedWith (20, 20, [&] (juce::Graphics& g) { flat.drawTablePoint (g, editor, { 0, 0, 20, 20 }, false, false, false); });
    EXPECT_EQ (own.getPixelAt (10, 10), juce::Colour (0xffffff00));
}

TEST (TableEditorSetup, EngineLookDrawsPointsAndRuler)
{
    TableEditor editor (nullptr, nullptr);
    TableEditor::OrvaTableLookAndFeel look;

    // A 1-pixel frame only when the mouse is off the point, 2 pixels over it.
    const auto off = paintedWith (20, 20, [&] (juce::Graphics& g) { look.drawTablePoint (g, editor, { 0, 0, 20, 20 }, false, false, false); });
    // Only the second flag, the mouse being over the point, differs from the image before.
    const auto over = paintedWith (20, 20, [&] (juce::Graphics& g) { look.drawTablePoint (g, editor, { 0, 0, 20, 20 }, false, true, false); });
    EXPECT_EQ (off.getPixelAt (1, 10).getAlpha(), 0);
    EXPECT_GT (over.getPixelAt (2, 10).getAlpha(), off.getPixelAt (2, 10).getAlpha());
    EXPECT_GT (off.getPixelAt (10, 10).getAlpha(), 0) << "filled inside";

    // The band around the ruler: 10 pixels, 5 at the start.
    const auto middle = paintedWith (40, 10, [&] (juce::Graphics& g) { look.drawTableRuler (g, editor, { 0, 0, 40, 10 }, 2.0f, 0.5); });
    // Half of 40 is x = 20, and 5 pixels to either side cover columns 15 to 24.
    EXPECT_EQ (coveredColumns (middle, 5).front(), 15);
    EXPECT_EQ (coveredColumns (middle, 5).back(), 24);

    const auto start = paintedWith (40, 10, [&] (juce::Graphics& g) { look.drawTableRuler (g, editor, { 0, 0, 40, 10 }, 2.0f, 0.0); });
    // Centred on x = 0 the band would reach from -5 to 5; the part left of the area is lost and
    // five columns remain.
    EXPECT_EQ (coveredColumns (start, 5), (std::vector<int> { 0, 1, 2, 3, 4 }));
}

TEST (TableEditorSetup, DraggingAPointRewritesTheTableAndUndoRestoresIt)
{
    // The undo manager and the table are declared before the editor that gets their addresses, so
    // both outlive it.
    juce::UndoManager undoManager;
    MidiTable table;
    table.setGraphPoints (threePoints(), -1);
    // Rendered before the reference value is read, so that lookupBefore belongs to the three
    // points set above.
    table.fillLookUpTable();
    const auto before = table.exportData();
    const auto lookupBefore = table.getReadPointer()[64];

    TableEditor editor (&undoManager, &table);
    editor.setSize (200, 100);
    // The editor already has its size when it goes on the desktop, and the two helpers are
    // destroyed before it, in reverse order.
    OnDesktop shown (editor);
    Mouse mouse (editor);

    // The middle point sits at (100, 75); drag it up to (120, 20).
    ASSERT_EQ (editor.getPointPosition (1), juce::Point<int> (100, 75));
    mouse.dragFromTo ({ 100, 75 }, { 120, 20 });

    // Still three points: pressing on an existing point must move it and not add another.
    ASSERT_EQ (table.getGraphPoints().size(), 3);
    // The pixels turn back into table values: x = 120 / 200 = 0.6 and y = 1 - 20 / 100 = 0.8.
    EXPECT_FLOAT_EQ (table.getGraphPoints()[1].x, 120.0f / 200.0f);
    EXPECT_FLOAT_EQ (table.getGraphPoints()[1].y, 1.0f - 20.0f / 100.0f);
    EXPECT_NE (table.exportData(), before);
    EXPECT_GT (table.getReadPointer()[64], lookupBefore) << "the lookup table is rendered again";

    // One undo has to cover the whole drag. If its steps were separate transactions, the table
    // would stop part of the way back and the export would differ.
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (table.exportData(), before);
    EXPECT_FLOAT_EQ (table.getReadPointer()[64], lookupBefore);
    EXPECT_EQ (editor.getPointPosition (1), juce::Point<int> (100, 75));
}

//==============================================================================
TEST (SliderPackSetup, WithoutDataItShows128SlidersAtOne)
{
    SliderPack pack;
    // This gives each of the 128 sliders two pixels, enough for the width check in the loop to
    // hold.
    pack.setSize (256, 50);

    ASSERT_EQ (pack.getNumSliders(), 128);
    ASSERT_NE (pack.getData(), nullptr);
    EXPECT_EQ (pack.getData()->getNumSliders(), 128);
    EXPECT_EQ (pack.getDisplayAlphas().size(), 128);

    for (int i = 0; i < 128; ++i)
    {
        auto* s = pack.getSlider (i);
        ASSERT_NE (s, nullptr);
        EXPECT_EQ (s->getValue(), 1.0) << i;
        EXPECT_EQ (s->getSliderStyle(), juce::Slider::LinearBarVertical);
        EXPECT_EQ (s->getTextBoxPosition(), juce::Slider::NoTextBox);
        // Both start as true, so the check fails if the call does not write them. A slider that
        // takes no clicks leaves the mouse to the pack, which can then drag across several bars.
        bool clicks = true, childClicks = true;
        s->getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks || childClicks);
        EXPECT_EQ (s->getRange(), juce::Range<double> (0.0, 1.0));
        // Of the three colours checked, this is the one where slider and pack differ: transparent
        // on the slider, 0x33ffffff on the pack.
        EXPECT_EQ (s->findColour (juce::Slider::textBoxOutlineColourId).getARGB(), 0x00000000u);
        EXPECT_EQ (s->findColour (juce::Slider::thumbColourId).getARGB(), 0x99ffffff);
        EXPECT_EQ (s->findColour (juce::Slider::backgroundColourId).getARGB(), 0x22000000u);
        EXPECT_GT (s->getWidth(), 0) << "laid out";
    }

    struct Colour { int id; juce::uint32 argb; };

    for (const auto c : { Colour { juce::Slider::backgroundColourId, 0x22000000 }, Colour { juce::Slider::textBoxOutlineColourId, 0x33ffffff },
                          Colour { juce::Slider::thumbColourId, 0x99ffffff } })
        EXPECT_EQ (pack.findColour (c.id).getARGB(), c.argb) << c.id;
}

TEST (SliderPackSetup, SlidersAreRebuiltFromTheData)
{
    SliderPackData data (nullptr, nullptr);
    data.setRange (-1.0, 1.0, 0.5);
    data.setNumSliders (4);
    // -0.5 is a step of the range (-1.0 + 0.5), so no rounding can blur the comparison below. No
    // pack exists yet; it has to pick the value up when it is built.
    data.setValue (2, -0.5f, juce::dontSendNotification);

    SliderPack pack (&data);
    pack.setSize (100, 50);
    ASSERT_EQ (pack.getNumSliders(), 4);
    EXPECT_EQ (pack.getSlider (2)->getValue(), -0.5);
    EXPECT_EQ (pack.getSlider (0)->getRange(), juce::Range<double> (-1.0, 1.0));
    EXPECT_EQ (pack.getSlider (0)->getInterval(), 0.5);

    // A colour set on the pack reaches every slider, and those made later.
    pack.setColour (juce::Slider::thumbColourId, juce::Colour (0xff123456));
    pack.setColour (juce::Slider::trackColourId, juce::Colour (0xff654321));
    EXPECT_EQ (pack.getSlider (3)->findColour (juce::Slider::thumbColourId).getARGB(), 0xff123456u);

    // The count is changed through the pack but has to arrive in the data as well, and the sliders
    // made for it must take over the two colours set earlier.
    pack.setNumSliders (6);
    ASSERT_EQ (pack.getNumSliders(), 6);
    EXPECT_EQ (data.getNumSliders(), 6);
    EXPECT_EQ (pack.getDisplayAlphas().size(), 6);
    EXPECT_EQ (pack.getSlider (5)->findColour (juce::Slider::thumbColourId).getARGB(), 0xff123456u);
    EXPECT_EQ (pack.getSlider (5)->findColour (juce::Slider::trackColourId).getARGB(), 0xff654321u);
    EXPECT_EQ (pack.getSlider (5)->getValue(), 1.0) << "a new slider";
    EXPECT_EQ (pack.getSlider (2)->getValue(), -0.5) << "kept";
    // Six slots of 100 / 6 = 16.67 pixels: whole 16-pixel slots would end at 96, so the fractions
    // must be carried along for the last bar to end at 99, one pixel short of the edge.
    EXPECT_EQ (pack.getSlider (5)->getRight(), 100 - 1);

    // Zero is a valid count and must leave no slider and no display alpha behind.
    pack.setNumSliders (0);
    EXPECT_EQ (pack.getNumSliders(), 0);
    EXPECT_TRUE (pack.getDisplayAlphas().isEmpty());

    // The flags live in the data.
    pack.setFlashActive (false);
    pack.setShowValueOverlay (false);
    EXPECT_FALSE (data.isFlashActive());
    EXPECT_FALSE (data.isValueOverlayShown());
}

TEST (SliderPackSetup, DraggingABarRewritesTheDataAndUndoRestoresIt)
{
    juce::UndoManager undoManager;
    PooledUIUpdater updater;
    SliderPackData data (&undoManager, &updater);
    // The timer has to run for the last check, where the bar catches up with the data while
    // messages are pumped.
    updater.startTimer (30);
    data.setNumSliders (4);

    // New sliders start at 1.0; zeros give the drag a known start and the undo a known target.
    for (int i = 0; i < 4; ++i)
        data.setValue (i, 0.0f, juce::dontSendNotification);

    SliderPack pack (&data);
    pack.setSize (100, 100);
    OnDesktop shown (pack);
    Mouse mouse (pack);

    undoManager.beginNewTransaction();
    // Four slots of 25 pixels put x = 60 in slider 2, which spans 50 to 75. Releasing at y = 25
    // gives 1 - 25 / 100 = 0.75. As x stays the same, slider 1 must keep its zero.
    mouse.dragFromTo ({ 60, 90 }, { 60, 25 });
    EXPECT_NEAR (data.getValue (2), 0.75f, 0.011f);
    EXPECT_EQ (data.getValue (1), 0.0f);

    // Closes the drag's transaction. JUCE opens the next one only when another action is
    // performed, so the undo still meets the drag first.
    undoManager.beginNewTransaction();
    ASSERT_TRUE (undoManager.undo());
    // The data is back as soon as undo returns; the slider on screen follows later, hence the wait
    // on the next line.
    EXPECT_EQ (data.getValue (2), 0.0f);
    EXPECT_TRUE (test::pumpUntil ([&] { return pack.getSlider (2)->getValue() == 0.0; }, 5000)) << "the bar follows the data";
}

} // namespace orva
