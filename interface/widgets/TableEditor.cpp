/*
 * Edits a table's curve with draggable points, keeping three forms of it in step: the DragPoint
 * components, the table's graph points and a path scaled to the editor. An edit changes
 * dragPoints, then updateTable sorts them and writes them to the table, and refreshGraph fetches
 * the path again. With an undo manager the edit is first wrapped in a TableAction, whose perform
 * calls the same method with useUndoManager false. Changes made elsewhere arrive in
 * changeListenerCallback and rebuild the points from the table, except while a point is held or
 * the editor sent the message itself.
 */
#include "interface/widgets/TableEditor.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/Processor.h"

namespace orva
{

//==============================================================================
class TableEditor::DragPoint : public juce::Component
{
public:
    // The ends get a larger component than inner points, and all sizes grow when currentDeviceType
    // is not 0. x and y are normalised, so centre has to be called again whenever one of them
    // changes.
    DragPoint (bool start, bool end, float xValue, float yValue, float curveValue, int editorWidth, int editorHeight)
        : isStart (start), isEnd (end), x (xValue), y (yValue), curve (curveValue)
    {
        const bool desktop = currentDeviceType == 0;
        const int size = isStart || isEnd ? (desktop ? 20 : 50) : (desktop ? 14 : 35);
        setSize (size, size);
        centre (editorWidth, editorHeight);
    }

    /** Placed by its centre: (int (width × x), int ((1 − y) × height)). */
    void centre (int editorWidth, int editorHeight)
    {
        // y grows upwards in the table but downwards on screen: in an editor of 200 by 100, x =
        // 0.25 and y = 0.75 put the centre at (50, 25).
        setCentrePosition ((int) ((float) editorWidth * x), (int) ((1.0f - y) * (float) editorHeight));
    }

    void paint (juce::Graphics& g) override
    {
        if (auto* te = findParentComponentOfClass<TableEditor>())
            if (te->drawingMethods != nullptr)
                te->drawingMethods->drawTablePoint (g, *te, getLocalBounds().toFloat(), isStart || isEnd, hover, false);
    }

    void mouseEnter (const juce::MouseEvent&) override { hover = true; repaint(); }

    // Not passed up: the editor hears it as the listener of its children.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void mouseExit (const juce::MouseEvent&) override { hover = false; repaint(); }

    // Fixed for the component's life: removeDragPoint refuses such points and
    // setNormalisedPosition leaves their x alone.
    const bool isStart, isEnd;
    // curve belongs to the segment that ends at this point, not to the one that starts here.
    float x, y, curve;
    bool hover = false;
};

//==============================================================================
class TableEditor::Ruler : public juce::Component
{
public:
    // The ruler covers the whole editor, so it must let the mouse through; otherwise presses on
    // the empty area would hit it instead of the editor.
    Ruler() { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics& g) override
    {
        if (auto* te = findParentComponentOfClass<TableEditor>())
            if (te->drawingMethods != nullptr)
                te->drawingMethods->drawTableRuler (g, *te, getLocalBounds().toFloat(), te->lineThickness, index);
    }

    // A normalised position, which the drawing methods multiply by the width of the area.
    float index = 0.0f;
};

//==============================================================================
/** Every edit of the editor: perform and undo give back the points exactly
    (the values before the edit are stored, not recomputed). */
class TableEditor::TableAction : public juce::UndoableAction
{
public:
    enum Kind { AddPoint, MovePoint, BendCurve, RemovePoint };

    // The editor is held weakly because the undo manager can outlive it; perform and undo then
    // return false without touching anything.
    TableAction (TableEditor& te, Kind k) : editor (&te), kind (k) {}

    bool perform() override
    {
        auto* te = editor.get();

        if (te == nullptr)
            return false;

        switch (kind)
        {
            case AddPoint:
                // undo needs the position found by the insertion to take the same point out again.
                index = te->addDragPoint (newX, newY, curve, false, false, false);
                break;

            case MovePoint:
                // The old position must be read before changePointPosition overwrites it.
                if (auto* p = te->dragPoints[index])
                {
                    oldX = p->x;
                    oldY = p->y;
                }

                te->changePointPosition (index, newX, newY, false);
                break;

            case BendCurve:
                // For this kind curve holds the value before the bend, while changeCurve finds the
                // segment again from newX.
                if (auto* p = te->dragPoints[index])
                    curve = p->curve;

                te->changeCurve (newX, delta, false);
                break;

            case RemovePoint:
                // The removal deletes the component, so everything that insertPoint needs for the
                // undo is copied first.
                if (auto* p = te->dragPoints[index])
                {
                    oldX = p->x;
                    oldY = p->y;
                    curve = p->curve;
                }

                te->removeDragPoint (index, false);
                break;
        }

        // Also refills the lookup table, which changePointPosition leaves out.
        te->refresh();
        return true;
    }

    bool undo() override
    {
        auto* te = editor.get();

        if (te == nullptr)
            return false;

        switch (kind)
        {
            case AddPoint:
                te->removeDragPoint (index, false);
                break;

            case MovePoint:
            case RemovePoint:
                // The removed point returns at its old index with the stored normalised values, so
                // no rounding to pixels comes in.
                if (kind == RemovePoint)
                    te->insertPoint (oldX, oldY, curve, index);
                else if (auto* p = te->dragPoints[index])
                    te->setNormalisedPosition (*p, oldX, oldY);
                break;

            case BendCurve:
                if (auto* p = te->dragPoints[index])
                    p->curve = curve;
                break;
        }

        te->refresh();
        return true;
    }

    juce::WeakReference<TableEditor> editor;
    const Kind kind;
    int index = -1;
    int newX = 0, newY = 0;
    float oldX = 0.0f, oldY = 0.0f;
    float curve = 0.5f;
    float delta = 0.0f;
};

//==============================================================================
namespace
{

juce::Colour colourOf (const TableEditor& te, const juce::LookAndFeel& laf, int id)
{
    // A colour set on the editor wins over one set in the look and feel, and black stands in when
    // neither has it.
    if (te.isColourSpecified (id))
        return te.findColour (id);

    return laf.isColourSpecified (id) ? laf.findColour (id) : juce::Colours::black;
}

} // namespace

void TableEditor::FlatTableLookAndFeel::drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p,
                                                       juce::Rectangle<float>, float lineThickness)
{
    g.setColour (colourOf (te, *this, backgroundColourId));
    g.fillRect (g.getClipBounds());
    g.setColour (colourOf (te, *this, fillColourId));
    g.fillPath (p);
    g.setColour (colourOf (te, *this, lineColourId));
    g.strokePath (p, juce::PathStrokeType (lineThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void TableEditor::FlatTableLookAndFeel::drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area,
                                                        bool, bool, bool)
{
    // The dot is drawn 3 pixels inside the component on each side, so the area to grab is larger
    // than what is seen: a component of 14 pixels shows a dot of 8.
    const auto w = juce::jmax (0.0f, area.getWidth() - 6.0f);
    const auto h = juce::jmax (0.0f, area.getHeight() - 6.0f);
    g.setColour (colourOf (te, *this, lineColourId));
    g.fillRoundedRectangle (area.getX() + 3.0f, area.getY() + 3.0f, w, h, 0.2f * w);
}

void TableEditor::FlatTableLookAndFeel::drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area,
                                                        float lineThickness, double rulerPosition)
{
    const auto x = area.getX() + (float) rulerPosition * area.getWidth();
    g.setColour (colourOf (te, *this, rulerColourId));
    g.drawLine (x, area.getY(), x, area.getBottom(), lineThickness);
}

void TableEditor::OrvaTableLookAndFeel::drawTablePath (juce::Graphics& g, TableEditor&, juce::Path& p,
                                                       juce::Rectangle<float> area, float)
{
    g.setColour (juce::Colour (0xffd3d3d3).withAlpha ((juce::uint8) 0x19));
    g.drawRect (area, 1.0f);
    GlobalOrvaLookAndFeel::fillStyledPath (g, p, (int) area.getWidth(), (int) area.getHeight(), true);
}

void TableEditor::OrvaTableLookAndFeel::drawTablePoint (juce::Graphics& g, TableEditor&, juce::Rectangle<float> area,
                                                        bool, bool isHover, bool)
{
    const auto size = juce::jmax (0.0f, area.getWidth() - 6.0f);
    const juce::Rectangle<float> r (3.0f, 3.0f, size, size);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    g.drawRoundedRectangle (r, 0.2f * size, isHover ? 2.0f : 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    g.fillRoundedRectangle (r, 0.2f * size);
}

void TableEditor::OrvaTableLookAndFeel::drawTableRuler (juce::Graphics& g, TableEditor&, juce::Rectangle<float> area,
                                                        float, double rulerPosition)
{
    const auto x = (float) rulerPosition * area.getWidth();
    g.setColour (juce::Colour (0xffd3d3d3).withAlpha ((juce::uint8) 0x0c));
    // The band is 10 pixels wide around the ruler. At exactly 0 its left half would lie outside
    // the editor, so just the right 5 pixels are drawn.
    g.fillRect (juce::jmax (x - 5.0f, 0.0f), 0.0f, rulerPosition == 0.0 ? 5.0f : 10.0f, area.getHeight());
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    g.drawLine (x, 0.0f, x, area.getHeight(), 0.5f);
}

//==============================================================================
TableEditor::TableEditor (juce::UndoManager* um, Table* table)
    : defaultTable (std::make_unique<MidiTable>()),
      undoManager (um),
      ruler (std::make_unique<Ruler>()),
      popupFont (GlobalOrvaLookAndFeel::getBoldFont (14.0f))
{
    // defaultTable steps in for a null table here only; setEditedTable with null leaves the editor
    // without one.
    editedTable = table != nullptr ? table : defaultTable.get();
    setUseFlatDesign (false);
    setComponentID ("TableEditor");
    // Added before any DragPoint, so the points lie above it. The points themselves are first made
    // in resized, once there is a size to place them in.
    addAndMakeVisible (*ruler);

    setColour (backgroundColourId, juce::Colour (0x00000000));
    setColour (lineColourId, juce::Colour (0xffffffff));
    setColour (fillColourId, juce::Colour (0x33ffffff));
    setColour (rulerColourId, juce::Colour (0xffffffff));
    setColour (overlayTextColourId, juce::Colour (0xdd000000));
    setColour (overlayBackgroundColourId, juce::Colour (0xbbffffff));

    editedTable->addChangeListener (this);
    popupText = [this] (float x, float y) { return getPointText (x, y); };
}

TableEditor::~TableEditor()
{
    if (auto* t = editedTable.get())
        t->removeChangeListener (this);

    if (auto* p = connectedProcessor.get())
        p->getTableChangeBroadcaster().removeChangeListener (this);

    removeMouseListener (this);
    dragPoints.clear();
    ruler = nullptr;
    // The component must let go of its look and feel before ownedLookAndFeel is destroyed.
    setLookAndFeel (nullptr);
    // From here on, a TableAction still held by the undo manager finds a null editor.
    masterReference.clear();
}

void TableEditor::setUseFlatDesign (bool shouldUseFlatDesign)
{
    std::unique_ptr<juce::LookAndFeel> laf;
    LookAndFeelMethods* methods = nullptr;

    if (shouldUseFlatDesign)
    {
        auto* flat = new FlatTableLookAndFeel();
        methods = flat;
        laf.reset (flat);
    }
    else
    {
        auto* engine = new OrvaTableLookAndFeel();
        methods = engine;
        laf.reset (engine);
    }

    // The new look and feel is installed before the assignment below destroys the old one, so the
    // editor does not refer to a deleted object in between.
    setLookAndFeel (laf.get());
    ownedLookAndFeel = std::move (laf);

    // Methods given to setSpecialLookAndFeel stay in force; in that case only the look and feel is
    // exchanged.
    if (! drawingMethodsFixed)
        drawingMethods = methods;

    repaint();
}

// The methods remain the caller's property. Passing null lifts the hold, and the next
// setUseFlatDesign installs its own methods again.
void TableEditor::setSpecialLookAndFeel (LookAndFeelMethods* methods)
{
    drawingMethods = methods;
    drawingMethodsFixed = methods != nullptr;
    repaint();
}

void TableEditor::setEditedTable (Table* table)
{
    if (auto* old = editedTable.get())
        old->removeChangeListener (this);

    editedTable = table;

    if (table != nullptr)
    {
        table->addChangeListener (this);
        createDragPoints();
        refreshGraph();
    }
}

void TableEditor::setSnapValues (const juce::var& snapArray)
{
    // Anything but an array is ignored and keeps the old values, while an empty array turns
    // snapping off.
    if (auto* a = snapArray.getArray())
    {
        snapValues.clearQuick();

        for (const auto& v : *a)
            snapValues.add ((float) v);
    }
}

void TableEditor::setDisplayIndex (float index)
{
    if (index != ruler->index)
    {
        ruler->index = index;
        ruler->repaint();
    }
}

float TableEditor::getDisplayIndex() const noexcept
{
    return ruler->index;
}

void TableEditor::connectToLookupTableProcessor (LookupTableProcessor* p)
{
    // Connecting the same processor again is a no-op, whereas null goes on and rebuilds the points
    // and the path.
    if (p == connectedProcessor.get() && p != nullptr)
        return;

    if (auto* old = connectedProcessor.get())
        old->getTableChangeBroadcaster().removeChangeListener (this);

    connectedProcessor = p;

    if (p == nullptr)
    {
        createDragPoints();
        updateCurve();
        return;
    }

    // popupFont changes only if p is also a Processor with a main controller; otherwise it keeps
    // the font it has.
    if (auto* processor = dynamic_cast<Processor*> (p))
        if (auto* mc = processor->getMainController())
            popupFont = mc->getFontFromString ("Default", 14.0f);

    p->getTableChangeBroadcaster().addChangeListener (this);
}

juce::String TableEditor::getPointText (float x, float y) const
{
    const auto* t = editedTable.get();
    // Each axis falls back on its own to two decimals, so without converters the text reads like
    // 0.25 | 0.50.
    const auto xText = t != nullptr && t->hasXTextConverter() ? t->getXValueText (x) : juce::String (x, 2);
    const auto yText = t != nullptr && t->hasYTextConverter() ? t->getYValueText (y) : juce::String (y, 2);
    return xText + " | " + yText;
}

void TableEditor::addEditListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void TableEditor::removeEditListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeAllInstancesOf (l);
}

template <typename Fn>
void TableEditor::callListeners (Fn&& fn)
{
    // The lock stays held during the callbacks and the loop walks the array itself, so a callback
    // must not add or remove edit listeners.
    const juce::ScopedLock sl (listenerLock);

    for (auto& l : listeners)
        if (auto* listener = l.get())
            fn (*listener);
}

//==============================================================================
juce::Point<int> TableEditor::getPointPosition (int index) const
{
    // Uses the same rounding as DragPoint::centre, so the result is the middle of the point. An
    // unknown index gives (0, 0).
    if (auto* p = dragPoints[index])
        return { (int) ((float) getWidth() * p->x), (int) ((1.0f - p->y) * (float) getHeight()) };

    return {};
}

void TableEditor::createDragPoints()
{
    // Deletes every DragPoint, so no pointer to one may be kept across a call; a held point is
    // released as well.
    dragPoints.clear();
    currentPoint = nullptr;

    auto* t = editedTable.get();

    if (t == nullptr)
        return;

    const auto& points = t->getGraphPoints();

    for (int i = 0; i < points.size(); ++i)
    {
        const auto& gp = points.getReference (i);
        // A table with a single point has a start but no end.
        auto* p = new DragPoint (i == 0, i == points.size() - 1 && i > 0, gp.x, gp.y, gp.curve, getWidth(), getHeight());
        addAndMakeVisible (p);
        dragPoints.add (p);
    }
}

void TableEditor::updateCurve()
{
    refreshGraph();
}

void TableEditor::refreshGraph()
{
    if (auto* t = editedTable.get())
    {
        t->createPath (path);

        const auto b = path.getBounds();

        // Stretches the path's bounds to the whole editor: a path 512 wide and 1 high in an editor
        // of 256 by 100 gets sx = 0.5 and sy = 100. A path without width or height stays unscaled,
        // as there is nothing to divide by.
        if (b.getWidth() > 0.0f && b.getHeight() > 0.0f)
        {
            const auto sx = (float) getWidth() / b.getWidth();
            const auto sy = (float) getHeight() / b.getHeight();
            path.applyTransform (juce::AffineTransform::scale (sx, sy).translated (-b.getX() * sx, -b.getY() * sy));
        }
    }

    repaint();
}

void TableEditor::refresh()
{
    updateTable (true);
    refreshGraph();
}

int TableEditor::snapX (int x) const
{
    const auto w = (float) getWidth();

    if (w <= 0.0f)
        return x;

    const auto normalised = (float) x / w;

    // Snapping reaches about 10 pixels to either side. At w = 200 that is 0.05, so with a snap
    // value of 0.5 an x of 95 (0.475) becomes 100. The first value in the array that fits wins.
    for (auto s : snapValues)
        if (normalised >= s - 10.0f / w && normalised < s + 10.0f / w)
            return (int) (w * s);

    return x;
}

TableEditor::DragPoint* TableEditor::getPointUnder (int x, int y)
{
    // getComponentAt can return the editor itself, which matches no point and so gives null.
    auto* c = getComponentAt (x, y);

    for (auto* p : dragPoints)
        if (p == c)
            return p;

    return nullptr;
}

int TableEditor::getNextPointAfter (int x) const
{
    // The result is the right-hand point of the segment and therefore at least 1; with fewer than
    // two points it is -1. The comparison uses the left edges of the components, and on a shared
    // edge the left segment wins.
    for (int i = 0; i < dragPoints.size() - 1; ++i)
        if (dragPoints[i]->getX() <= x && x <= dragPoints[i + 1]->getX())
            return i + 1;

    return -1;
}

void TableEditor::insertPoint (float x, float y, float curve, int index)
{
    // Inserts at the given index without sorting and without writing to the table; the undo that
    // calls it runs refresh afterwards.
    auto* p = new DragPoint (false, false, x, y, juce::jlimit (0.0f, 1.0f, curve), getWidth(), getHeight());
    addAndMakeVisible (p);
    dragPoints.insert (index, p);
}

void TableEditor::setNormalisedPosition (DragPoint& p, float x, float y)
{
    // The ends move only vertically, so dragging them does not shorten the curve.
    if (! p.isStart && ! p.isEnd)
        p.x = x;

    p.y = y;
    p.centre (getWidth(), getHeight());
}

int TableEditor::addDragPoint (int x, int y, float curve, bool isStart, bool isEnd, bool useUndoManager)
{
    if (useUndoManager && undoManager != nullptr)
    {
        // The undo manager takes ownership of the action and performs it at once, which leads back
        // here with useUndoManager false. The position ends up in the action's index, so this
        // outer call returns -1.
        auto* a = new TableAction (*this, TableAction::AddPoint);
        a->newX = x;
        a->newY = y;
        a->curve = curve;
        undoManager->perform (a);
        return -1;
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    // Turns pixels into normalised values: at h = 100, y = 25 becomes 0.75. An editor without size
    // gives 0 instead of dividing by 0.
    auto* p = new DragPoint (isStart, isEnd, w > 0.0f ? (float) x / w : 0.0f, h > 0.0f ? 1.0f - (float) y / h : 0.0f,
                             juce::jlimit (0.0f, 1.0f, curve), getWidth(), getHeight());
    addAndMakeVisible (p);

    // After every point with an x not greater than the new one.
    int position = dragPoints.size();

    for (int i = 0; i < dragPoints.size(); ++i)
    {
        if (dragPoints[i]->x > p->x)
        {
            position = i;
            break;
        }
    }

    dragPoints.insert (position, p);

    if (! isStart && ! isEnd)
        currentPoint = nullptr;

    return position;
}

void TableEditor::removeDragPoint (int index, bool useUndoManager)
{
    auto* p = dragPoints[index];

    // Tested ahead of the undo branch, so trying to remove an end or an unknown index leaves no
    // entry in the undo history.
    if (p == nullptr || p->isStart || p->isEnd)
        return;

    if (useUndoManager && undoManager != nullptr)
    {
        auto* a = new TableAction (*this, TableAction::RemovePoint);
        a->index = index;
        undoManager->perform (a);
        return;
    }

    if (currentPoint.getComponent() == p)
        currentPoint = nullptr;

    dragPoints.removeObject (p);
    updateTable (true);
    refreshGraph();
}

void TableEditor::changePointPosition (int index, int x, int y, bool useUndoManager)
{
    auto* p = dragPoints[index];

    if (p == nullptr)
        return;

    if (useUndoManager && undoManager != nullptr)
    {
        auto* a = new TableAction (*this, TableAction::MovePoint);
        a->index = index;
        a->newX = x;
        a->newY = y;
        undoManager->perform (a);
        return;
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    // In an editor without size the point keeps its coordinates.
    setNormalisedPosition (*p, w > 0.0f ? (float) x / w : p->x, h > 0.0f ? 1.0f - (float) y / h : p->y);
    // The lookup table is not refilled at this stage. TableAction does that through refresh, and
    // without an undo manager mouseUp does it when the drag ends.
    updateTable (false);
    refreshGraph();
}

void TableEditor::changeCurve (int x, float delta, bool useUndoManager)
{
    const auto index = getNextPointAfter (x);

    if (index < 0)
        return;

    if (useUndoManager && undoManager != nullptr)
    {
        auto* a = new TableAction (*this, TableAction::BendCurve);
        a->index = index;
        a->newX = x;
        a->delta = delta;
        undoManager->perform (a);
        return;
    }

    auto* p = dragPoints[index];
    // A wheel delta of 1 moves the curve by 0.1, for example from 0.5 to 0.6, and the result stays
    // within 0 and 1.
    p->curve = juce::jlimit (0.0f, 1.0f, p->curve + delta * 0.1f);
    updateTable (true);
    refreshGraph();
}

void TableEditor::updateTable (bool refreshLookupTable)
{
    auto* t = editedTable.get();

    if (t == nullptr)
        return;

    // A point dragged past its neighbour changes places here, so an index into dragPoints can mean
    // another point afterwards. The stable sort keeps points with equal x in their present order.
    std::stable_sort (dragPoints.begin(), dragPoints.end(), [] (const DragPoint* a, const DragPoint* b) { return a->x < b->x; });

    juce::Array<Table::GraphPoint> points;

    for (auto* p : dragPoints)
        points.add ({ p->x, p->y, p->curve });

    t->setGraphPoints (points, points.size());

    if (refreshLookupTable)
        t->fillLookUpTable();
}

//==============================================================================
void TableEditor::paint (juce::Graphics& g)
{
    if (editedTable == nullptr)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x7f));
        g.setFont (GlobalOrvaLookAndFeel::getBoldFont (14.0f));
        g.drawText ("No table", getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    if (drawingMethods != nullptr)
        drawingMethods->drawTablePath (g, *this, path, getLocalBounds().toFloat(), lineThickness);

    // A parent that shows the popups itself (the scripted interface) gets no second one.
    if (auto* p = currentPoint.getComponent(); p != nullptr && findParentComponentOfClass<PopupShowingParent>() == nullptr)
    {
        const auto text = popupText != nullptr ? popupText (p->x, p->y) : getPointText (p->x, p->y);
        const auto boxWidth = popupFont.getStringWidth (text) + 10;
        const auto boxHeight = (int) popupFont.getHeight() + 10;
        // The box is centred on the point and then pushed back inside the editor. With a width of
        // 200, a box of 60 and a point at x = 1, boxX starts at 170 and is limited to 140. The
        // outer jmax lets a box wider than the editor start at 0.
        auto boxX = (int) ((float) getWidth() * p->x) - boxWidth / 2;
        boxX = juce::jmax (0, juce::jmin (boxX, getWidth() - boxWidth));
        auto boxY = (int) ((1.0f - p->y) * (float) getHeight()) - 20;
        boxY = juce::jmax (0, juce::jmin (boxY, getHeight() - (int) popupFont.getHeight() - 10));

        const juce::Rectangle<int> box (boxX, boxY, boxWidth, boxHeight);
        g.setColour (findColour (overlayBackgroundColourId));
        g.fillRect (box);
        g.setColour (findColour (overlayTextColourId));
        g.drawRect (box, 1);
        g.setFont (popupFont);
        g.drawText (text, box, juce::Justification::centred, false);

        g.setColour (juce::Colour (0xff555555).withAlpha ((juce::uint8) 0x66));
        g.drawLine (0.0f, (float) getHeight(), (float) getWidth(), (float) getHeight());
    }
}

void TableEditor::paintOverChildren (juce::Graphics& g)
{
    paintOutlineIfSelected (g);
}

void TableEditor::resized()
{
    ruler->setBounds (getLocalBounds());

    if (editedTable != nullptr)
    {
        // Listening to itself with nested children included brings the editor the events of its
        // DragPoints. Events on its own empty area then arrive twice, once directly and once as
        // listener, which mouseDown and beginTransactionFor have to cope with.
        removeMouseListener (this);
        addMouseListener (this, true);
    }

    if (getWidth() >= 1 && getHeight() >= 1)
    {
        // The points come from the table again, so a change that has not gone through updateTable
        // is lost by resizing.
        createDragPoints();
        refreshGraph();
    }
}

// Makes a press and the drag after it one undo step: mouseDrag does not call this, so its moves
// join the transaction opened by the press. Without the time check, the second delivery of an
// event would open a transaction of its own.
void TableEditor::beginTransactionFor (const juce::MouseEvent& e)
{
    // Both deliveries of one event carry its time.
    if (undoManager != nullptr && e.eventTime != lastGestureTime)
        undoManager->beginNewTransaction();

    lastGestureTime = e.eventTime;
}

void TableEditor::mouseDown (const juce::MouseEvent& event)
{
    if (! isEnabled())
        return;

    const auto e = event.getEventRelativeTo (this);
    const auto x = e.getPosition().x, y = e.getPosition().y;

    beginTransactionFor (e);
    grabCopyAndPasteFocus();

    auto* point = getPointUnder (x, y);

    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        if (point != nullptr)
        {
            removeDragPoint (indexOf (point), true);
            sendOwnChangeMessage();
        }

        return;
    }

    if (point != nullptr)
    {
        currentPoint = point;
        const auto origin = point->getPosition();
        const auto px = point->x, py = point->y;
        callListeners ([&] (Listener& l) { l.pointGrabbed (origin, px, py); });
    }
    else
    {
        // On the empty area the first delivery of the press adds the point and leaves currentPoint
        // null. The second delivery grabs the new point if it lies under the mouse, so the same
        // gesture can go on to drag it.
        addDragPoint (snapX (x), y, 0.5f, false, false, true);
    }

    updateTable (false);
    refreshGraph();
}

void TableEditor::mouseDrag (const juce::MouseEvent& event)
{
    if (! isEnabled())
        return;

    auto* p = currentPoint.getComponent();

    if (p == nullptr)
        return;

    const auto e = event.getEventRelativeTo (this);
    const auto down = e.getMouseDownPosition();
    // Shift holds x at the place of the press, so the point moves only up and down.
    int x = e.mods.isShiftDown() ? down.x : down.x + e.getDistanceFromDragStartX();
    int y = down.y + e.getDistanceFromDragStartY();

    // x is kept between 1 and the width less 1, but snapping comes afterwards, so a snap value of
    // 0 or 1 can still put a point on the edge.
    if (x >= getWidth()) x = getWidth() - 1;
    if (y > getHeight()) y = getHeight();
    if (y < 0) y = 0;
    if (x < 1) x = 1;

    x = snapX (x);

    // The index is looked up for every event because updateTable may have sorted the point to
    // another place during the last one.
    changePointPosition (indexOf (p), x, y, true);

    // Fetched again, since the edit can run code that deletes the held point; the SafePointer is
    // then null.
    if (auto* moved = currentPoint.getComponent())
    {
        const auto origin = moved->getPosition();
        const auto px = moved->x, py = moved->y;
        callListeners ([&] (Listener& l) { l.pointMoved (origin, px, py); });
    }
}

void TableEditor::mouseUp (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;

    currentPoint = nullptr;
    // Brings the lookup table in line with the final points before the change message tells others
    // to read the table.
    updateTable (true);
    sendOwnChangeMessage();
    repaint();
    callListeners ([] (Listener& l) { l.pointReleased(); });
}

void TableEditor::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (! isEnabled())
        return;

    const auto e = event.getEventRelativeTo (this);

    // No new transaction is begun, so the removal joins the one opened by the press before it.
    if (auto* p = getPointUnder (e.getPosition().x, e.getPosition().y))
        if (! p->isStart && ! p->isEnd)
            removeDragPoint (indexOf (p), true);

    updateTable (false);
    refreshGraph();
}

void TableEditor::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
        return;

    const auto e = event.getEventRelativeTo (this);
    const auto x = e.getPosition().x;
    const auto index = getNextPointAfter (x);

    // Without a segment under the mouse, or when neither wheelEditsCurve nor the control key
    // allows the edit, the event goes on to the parent, for example to scroll it.
    if (index < 0 || (! wheelEditsCurve && ! e.mods.isCtrlDown()))
    {
        if (auto* parent = getParentComponent())
            parent->mouseWheelMove (e.getEventRelativeTo (parent), wheel);

        return;
    }

    beginTransactionFor (e);
    changeCurve (x, wheel.deltaY, true);

    if (index > 0)
    {
        const auto a = getPointPosition (index - 1), b = getPointPosition (index);
        const auto mid = juce::Point<int> ((a.x + b.x) / 2, (a.y + b.y) / 2);
        // The index is still valid after the edit, because bending a curve changes no x and so
        // leaves the order alone.
        const auto curve = dragPoints[index]->curve;
        callListeners ([&] (Listener& l) { l.curveAdjusted (mid, curve); });
    }

    sendOwnChangeMessage();
}

void TableEditor::sendOwnChangeMessage()
{
    if (auto* t = editedTable.get())
    {
        // The flag holds only for the length of this scope, so the message must be synchronous;
        // one delivered later would find it reset and make changeListenerCallback rebuild the
        // points.
        const juce::ScopedValueSetter<bool> svs (sendingOwnChange, true);
        t->sendSynchronousChangeMessage();
    }
}

//==============================================================================
void TableEditor::changeListenerCallback (SafeChangeBroadcaster* b)
{
    auto* t = editedTable.get();

    if (t != nullptr && b == t)
    {
        // The editor's own edits come back here too: its points are up to date.
        if (! sendingOwnChange && currentPoint == nullptr)
            createDragPoints();

        refreshGraph();
        return;
    }

    // The ruler follows the processor only while the table it displayed last is the one edited
    // here, so the other tables of the same processor do not move it.
    if (auto* p = connectedProcessor.get())
        if (b == &p->getTableChangeBroadcaster() && p->getLastDisplayedTable() == t && t != nullptr)
            setDisplayIndex (p->getLastDisplayedIndex());
}

void TableEditor::copyAction()
{
    if (auto* t = editedTable.get())
        juce::SystemClipboard::copyTextToClipboard (t->exportData());
}

void TableEditor::pasteAction()
{
    if (auto* t = editedTable.get())
    {
        // The table takes over the pasted points, so the components are rebuilt from it. No
        // TableAction is made, which means the undo manager does not record a paste.
        t->restoreData (juce::SystemClipboard::getTextFromClipboard());
        createDragPoints();
        refreshGraph();
    }
}

} // namespace orva
