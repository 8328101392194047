#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/processors/ProcessorWithData.h"
#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/core/data/Table.h"
#include "interface/widgets/WidgetHelpers.h"

#include <functional>
#include <memory>

namespace orva
{

/** The on-screen editor of a curve table: a click on empty space adds a
    point (and grabs it, so the same drag moves it), a drag moves the point
    under the mouse, a right-click, control-click or double-click removes
    it, and the wheel bends the segment under the mouse. Every edit goes
    through the undo manager when one is given, removals included, one
    transaction per click or wheel step. A vertical ruler shows the index
    the audio side read last.

    The editor listens to the mouse events of its children too, so an event
    on a drag point reaches a handler once, and one on empty space twice:
    the first delivery of a click adds the point, the second grabs it.

    Message thread only.
*/
class TableEditor : public juce::Component,
                    public juce::SettableTooltipClient,
                    public SafeChangeListener,
                    public CopyPasteTarget,
                    public Table::Updater::Listener
{
public:
    enum ColourIds
    {
        backgroundColourId = 1024,
        lineColourId,
        fillColourId,
        rulerColourId,
        overlayTextColourId,
        overlayBackgroundColourId
    };

    /** Draws the curve, the points and the ruler. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        virtual void drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area,
                                    float lineThickness) = 0;
        virtual void drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, bool isEdge,
                                     bool isHover, bool isDragged) = 0;
        virtual void drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area,
                                     float lineThickness, double rulerPosition) = 0;
    };

    /** Drawn from the editor's colour ids; one the editor doesn't define
        comes from the look-and-feel, else black. */
    class FlatTableLookAndFeel : public juce::LookAndFeel_V3,
                                 public LookAndFeelMethods
    {
    public:
        void drawTablePath (juce::Graphics&, TableEditor&, juce::Path&, juce::Rectangle<float>, float) override;
        void drawTablePoint (juce::Graphics&, TableEditor&, juce::Rectangle<float>, bool, bool, bool) override;
        void drawTableRuler (juce::Graphics&, TableEditor&, juce::Rectangle<float>, float, double) override;
    };

    /** The engine's default look: fixed greys and white, the curve in the
        engine's styled fill. */
    class OrvaTableLookAndFeel : public juce::LookAndFeel_V3,
                                 public LookAndFeelMethods
    {
    public:
        void drawTablePath (juce::Graphics&, TableEditor&, juce::Path&, juce::Rectangle<float>, float) override;
        void drawTablePoint (juce::Graphics&, TableEditor&, juce::Rectangle<float>, bool, bool, bool) override;
        void drawTableRuler (juce::Graphics&, TableEditor&, juce::Rectangle<float>, float, double) override;
    };

    /** Told of the user's edits. */
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        virtual void pointGrabbed (juce::Point<int> position, float x, float y) { juce::ignoreUnused (position, x, y); }
        virtual void pointReleased() {}
        virtual void pointMoved (juce::Point<int> position, float x, float y) { juce::ignoreUnused (position, x, y); }
        virtual void curveAdjusted (juce::Point<int> position, float curve) { juce::ignoreUnused (position, curve); }

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** A component that shows the value popups of the editors inside it in
        its own way: an editor below it draws none while a point is dragged. */
    class PopupShowingParent
    {
    public:
        virtual ~PopupShowingParent() = default;
    };

    using PopupTextFunction = std::function<juce::String (float x, float y)>;

    /** Edits the table, or an internal one when it is null. */
    TableEditor (juce::UndoManager* undoManager, Table* table);
    ~TableEditor() override;

    void setUseFlatDesign (bool shouldUseFlatDesign);

    /** Installs drawing methods of the owner's; the design switch keeps them. */
    void setSpecialLookAndFeel (LookAndFeelMethods* methods);

    void setEditedTable (Table* table);
    Table* getEditedTable() const noexcept { return editedTable.get(); }

    /** Snap positions (normalised x) from an array; anything else changes nothing. */
    void setSnapValues (const juce::var& snapArray);

    /** Shows the ruler at the index (0..1) when it differs from the shown one. */
    void setDisplayIndex (float index);
    float getDisplayIndex() const noexcept;

    void connectToLookupTableProcessor (LookupTableProcessor* p);

    void setPopupTextFunction (PopupTextFunction f) { popupText = std::move (f); }

    /** The default popup text: the table's x text, " | ", its y text; a
        value without a converter with two decimals. */
    juce::String getPointText (float x, float y) const;

    void addEditListener (Listener* l);
    void removeEditListener (Listener* l);

    //==============================================================================
    // The edits; with useUndoManager (and an undo manager) each is an undoable action.

    /** Adds a point at the pixel position (curve limited to 0..1), after the
        points whose x is not greater; returns its index (-1 when the undo
        manager performed it). */
    int addDragPoint (int x, int y, float curve, bool isStart = false, bool isEnd = false, bool useUndoManager = false);

    /** Removes the point at the index (never the start or the end point). */
    void removeDragPoint (int index, bool useUndoManager = false);

    /** Moves the point at the index to the pixel position; start and end keep their x. */
    void changePointPosition (int index, int x, int y, bool useUndoManager = false);

    /** Bends the segment under x by delta × 0.1 (limited to 0..1). */
    void changeCurve (int x, float delta, bool useUndoManager = false);

    /** Writes the points into the table (sorted by x); renders its lookup table on request. */
    void updateTable (bool refreshLookupTable);

    int getNumDragPoints() const noexcept { return dragPoints.size(); }

    /** Rebuilds the drag points from the edited table's points. */
    void createDragPoints();

    /** Rebuilds the curve outline, scaled to the editor, and repaints. */
    void updateCurve();

    const juce::Path& getDisplayPath() const noexcept { return path; }

    /** The drawing methods in use: the owned table look-and-feel's, or the owner's. */
    LookAndFeelMethods* getDrawingMethods() const noexcept { return drawingMethods; }

    /** The point's pixel centre in the editor. */
    juce::Point<int> getPointPosition (int index) const;

    float getLineThickness() const noexcept { return lineThickness; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    void changeListenerCallback (SafeChangeBroadcaster* b) override;
    void onTableIndexChange (float index) override { setDisplayIndex (index); }

    juce::String getObjectTypeName() override { return "Table Data"; }
    void copyAction() override;
    void pasteAction() override;

private:
    class DragPoint;
    class Ruler;
    class TableAction;

    void refreshGraph();
    void refresh();
    void insertPoint (float x, float y, float curve, int index);
    void setNormalisedPosition (DragPoint& p, float x, float y);
    int snapX (int x) const;
    DragPoint* getPointUnder (int x, int y);
    int indexOf (const DragPoint* p) const { return dragPoints.indexOf (p); }

    /** The index of the segment's right point under x, or -1. */
    int getNextPointAfter (int x) const;

    /** The table's synchronous change message for an edit of this editor,
        which keeps its points (a rebuild would end a double click). */
    void sendOwnChangeMessage();

    /** One transaction per gesture: the editor gets each event on its own area twice. */
    void beginTransactionFor (const juce::MouseEvent& e);

    template <typename Fn>
    void callListeners (Fn&& fn);

    juce::WeakReference<Table> editedTable;
    std::unique_ptr<MidiTable> defaultTable;
    juce::UndoManager* undoManager;
    juce::OwnedArray<DragPoint> dragPoints;
    juce::Component::SafePointer<DragPoint> currentPoint;
    juce::Path path;
    std::unique_ptr<Ruler> ruler;
    float lineThickness = 2.0f;
    juce::Array<float> snapValues;
    const bool wheelEditsCurve = true;
    juce::Font popupFont;
    PopupTextFunction popupText;
    std::unique_ptr<juce::LookAndFeel> ownedLookAndFeel;
    LookAndFeelMethods* drawingMethods = nullptr;
    bool drawingMethodsFixed = false;
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    juce::WeakReference<LookupTableProcessor> connectedProcessor;
    juce::Time lastGestureTime;
    bool sendingOwnChange = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TableEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableEditor)
};

} // namespace orva
