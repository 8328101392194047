// The table editor driven by the framework's mouse events on a real window:
// its handlers hear an event on empty space twice and one on a point once.

#include "tests/MessageLoop.h"
#include "tests/interface/widgets/DesktopMouse.h"
#include "interface/widgets/TableEditor.h"

#include <gtest/gtest.h>

#include <vector>

namespace orva
{
namespace
{

using test::Mouse;
using test::OnDesktop;
using Points = std::vector<std::vector<float>>;

Points tablePointsOf (const Table& t)
{
    Points result;

    for (const auto& p : t.getGraphPoints())
        result.push_back ({ p.x, p.y, p.curve });

    return result;
}

struct TableFixture
{
    TableFixture()
    {
        editor.setSize (200, 100);
        editor.setSnapValues (juce::Array<juce::var> { 0.5 });
    }

    juce::UndoManager undoManager;
    MidiTable table;
    TableEditor editor { &undoManager, &table };
    OnDesktop shown { editor };
    Mouse mouse { editor };
};

TEST (TableEditorMouse, AClickAddsASnappedPointAndTheSameDragMovesIt)
{
    TableFixture f;

    // Snapped: 95 lies within 10 pixels of 0.5 × 200.
    f.mouse.dragFromTo ({ 95, 50 }, { 95, 20 });
    EXPECT_EQ (tablePointsOf (f.table), (Points { { 0, 0, 0.5f }, { 0.5f, 0.8f, 0.5f }, { 1, 1, 0.5f } }));

    // Not snapped, but grabbed all the same; a drag never leaves 1..width-1.
    f.mouse.dragFromTo ({ 40, 60 }, { -30, 60 });
    EXPECT_EQ (tablePointsOf (f.table)[1], (std::vector<float> { 1.0f / 200.0f, 1.0f - 60.0f / 100.0f, 0.5f }));

    // At 89 no snap: the point stays at 89.
    MidiTable other;
    f.editor.setEditedTable (&other);
    f.mouse.click ({ 89, 50 });
    EXPECT_EQ (tablePointsOf (other)[1], (std::vector<float> { 89.0f / 200.0f, 0.5f, 0.5f }));
}

TEST (TableEditorMouse, RightClickRemovesAPointButNeverAnEdge)
{
    TableFixture f;
    f.mouse.click ({ 60, 50 });
    ASSERT_EQ (tablePointsOf (f.table).size(), 3u);

    f.mouse.click ({ 60, 50 }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (tablePointsOf (f.table).size(), 2u);

    // The start point (at the bottom left) stays; empty space gets no point.
    f.mouse.click ({ 1, 99 }, juce::ModifierKeys::rightButtonModifier);
    f.mouse.click ({ 60, 50 }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (tablePointsOf (f.table), (Points { { 0, 0, 0.5f }, { 1, 1, 0.5f } }));

    // Control-click and double-click remove too.
    f.mouse.click ({ 60, 50 });
    f.mouse.click ({ 60, 50 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (tablePointsOf (f.table).size(), 2u);
    f.mouse.click ({ 60, 50 });
    f.mouse.doubleClick ({ 60, 50 });
    EXPECT_EQ (tablePointsOf (f.table).size(), 2u);
}

TEST (TableEditorMouse, OneWheelStepBendsTwiceOverEmptySpaceAndOnceOverAPoint)
{
    TableFixture f;
    f.mouse.click ({ 100, 50 });
    ASSERT_EQ (tablePointsOf (f.table).size(), 3u);

    // Empty space of the second segment: its right point (the end) bends by 2 × 0.1 × 1.
    f.mouse.wheel ({ 150, 20 }, 1.0f);
    EXPECT_NEAR (tablePointsOf (f.table)[2][2], 0.7f, 1.0e-6f);

    // Over the middle point (its left edge begins the second segment): once.
    f.mouse.wheel ({ 100, 50 }, -1.0f);
    EXPECT_NEAR (tablePointsOf (f.table)[2][2], 0.6f, 1.0e-6f);
    EXPECT_EQ (tablePointsOf (f.table)[1][2], 0.5f);
}

// Every edit undone and redone gives back the table's stored text exactly:
// removals are recorded with the moves, and a bend restores the curve it
// found (not the clamped value minus the delta).
TEST (TableEditorMouse, UndoAndRedoOfEveryEditGiveBackTheStoredText)
{
    TableFixture f;
    std::vector<juce::String> states { f.table.exportData() };
    const auto record = [&] { f.undoManager.beginNewTransaction(); states.push_back (f.table.exportData()); };

    f.mouse.click ({ 50, 60 });             record();   // add P1
    f.mouse.dragFromTo ({ 150, 50 }, { 140, 30 }); record();   // add and move P2
    f.mouse.dragFromTo ({ 140, 30 }, { 120, 10 }); record();   // move P2 again
    f.mouse.wheel ({ 170, 5 }, 1.0f);       record();   // bend the last segment
    f.mouse.click ({ 50, 60 }, juce::ModifierKeys::rightButtonModifier); record();   // remove P1
    f.mouse.dragFromTo ({ 120, 10 }, { 90, 40 }); record();    // move P2, now at index 1

    for (size_t i = 1; i < states.size(); ++i)
        ASSERT_NE (states[i], states[i - 1]) << "edit " << i << " changed nothing";

    for (size_t i = states.size() - 1; i > 0; --i)
    {
        ASSERT_TRUE (f.undoManager.undo());
        EXPECT_EQ (f.table.exportData(), states[i - 1]) << "undo to state " << (i - 1);
    }

    for (size_t i = 1; i < states.size(); ++i)
    {
        ASSERT_TRUE (f.undoManager.redo());
        EXPECT_EQ (f.table.exportData(), states[i]) << "redo to state " << i;
    }
}

TEST (TableEditorMouse, UndoOfABendAtTheLimitRestoresTheCurve)
{
    TableFixture f;
    f.table.setGraphPoints (juce::Array<Table::GraphPoint> { Table::GraphPoint { 0.0f, 0.0f, 0.5f }, Table::GraphPoint { 1.0f, 1.0f, 0.98f } }, -1);
    f.editor.setEditedTable (&f.table);

    f.editor.changeCurve (100, 0.5f, true);
    EXPECT_EQ (tablePointsOf (f.table)[1][2], 1.0f);

    f.undoManager.undo();
    EXPECT_EQ (tablePointsOf (f.table)[1][2], 0.98f);
}

TEST (TableEditorMouse, ListenersHearGrabMoveReleaseAndBend)
{
    TableFixture f;

    struct Recorder : TableEditor::Listener
    {
        void pointGrabbed (juce::Point<int>, float, float) override { events.add ("grab"); }
        void pointMoved (juce::Point<int>, float, float) override { if (events[events.size() - 1] != "move") events.add ("move"); }
        void pointReleased() override { if (events[events.size() - 1] != "release") events.add ("release"); }
        void curveAdjusted (juce::Point<int>, float) override { events.add ("bend"); }
        juce::StringArray events;
    } r;

    f.editor.addEditListener (&r);
    f.mouse.dragFromTo ({ 60, 50 }, { 70, 40 });
    f.mouse.wheel ({ 150, 20 }, 1.0f);
    f.editor.removeEditListener (&r);
    f.mouse.click ({ 30, 30 });

    EXPECT_EQ (r.events, juce::StringArray ({ "grab", "move", "release", "bend", "bend" }));
}

} // namespace
} // namespace orva
