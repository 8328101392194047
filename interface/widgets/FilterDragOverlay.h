#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/look/analysers/FFTDisplayBase.h"
#include "interface/paths/PathFactory.h"
#include "interface/widgets/FilterGraph.h"

namespace orva {

class CurveEq;

/** The face of a parametric equaliser: the response of its bands over its
    input spectrum, with a handle per band. Dragging a handle sets its band's
    frequency and gain, the wheel over it the Q, a click on empty space adds
    a peak band, and the menus delete bands, switch them, choose their type
    and switch the spectrum.

    The gain axis spans +-24 dB over the graph's height, whatever the graph's
    own range. Message thread.
*/
class FilterDragOverlay : public juce::Component,
                          public juce::SettableTooltipClient,
                          public SafeChangeListener,
                          public juce::Timer
{
public:
    enum ColourIds
    {
        bgColour = 125160,
        dragColour = 125161
    };

    enum MenuItems
    {
        DeleteAllBands = 1,
        EnableSpectrum = 2,
        Cancel = 3,
        TypeOffset = 8000,
        DeleteBand = 9000,
        EnableBand = 10000
    };

    /** The margin between the overlay's edge and the graph. */
    static constexpr int inset = 12;

    /** Told about bands deleted and handles selected. */
    struct Listener
    {
        virtual ~Listener();
        virtual void bandRemoved (int index) = 0;
        virtual void bandSelected (int index) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** The filter-type icons of the band menu: "low-pass", "high-pass",
        "low-shelf", "high-shelf" and "peak".
    */
    class Factory : public PathFactory
    {
    public:
        juce::String getId() const override { return "FilterIcons"; }
        juce::Path createPath (const juce::String& name) override;
    };

    /** The equaliser's input spectrum behind the graph, on the graph's
        frequency axis; drawn only while the analyser is on and the
        equaliser is not bypassed.
    */
    class FFTDisplay : public juce::Component,
                       public FFTDisplayBase
    {
    public:
        FFTDisplay (FilterDragOverlay& owner);

        juce::Colour getDisplayColour (int colourId) const override;
        double getDisplaySampleRate() const override;
        void paint (juce::Graphics& g) override;

    private:
        FilterDragOverlay& parent;
    };

    /** The 24-pixel handle of a band. */
    class FilterDragComponent : public juce::Component
    {
    public:
        FilterDragComponent (FilterDragOverlay& owner, int bandIndex);

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

        void setSelected (bool shouldBeSelected);
        bool isSelected() const noexcept { return selected; }
        int getIndex() const noexcept { return index; }

    private:
        FilterDragOverlay& parent;
        const int index;
        bool selected = false;
        bool dragging = false;
        juce::ComponentDragger dragger;
    };

    explicit FilterDragOverlay (CurveEq* eq);
    ~FilterDragOverlay() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;
    void changeListenerCallback (SafeChangeBroadcaster* b) override;

    /** The band menu's items for a band, the background menu's for -1. */
    virtual void fillPopupMenu (juce::PopupMenu& m, int bandIndex);

    /** What a menu result does for the band (or the background, -1). */
    virtual void popupMenuAction (int result, int bandIndex);

    void selectHandle (int index);
    int getSelectedIndex() const noexcept { return selectedIndex; }

    /** Removes the band from the equaliser and tells the listeners. */
    void removeBand (int index);

    /** Appends a graph band of the equaliser type's kind, then gives it band index's coefficients. */
    void setGraphBandKind (int bandIndex, int equaliserType);

    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) { listeners.removeAllInstancesOf (l); }

    //==============================================================================
    /** The frequency at an x of the overlay. */
    double getFrequencyAt (float x) const noexcept;

    /** The gain (dB) at a y of the overlay: +24 at the graph's top, -24 at its bottom. */
    double getGainAt (float y) const noexcept;

    /** Where band index's handle belongs, in the overlay. */
    juce::Point<int> getHandleCentre (int bandIndex) const;

    FilterGraph& getGraph() noexcept { return graph; }
    FFTDisplay& getSpectrum() noexcept { return *spectrum; }
    FilterDragComponent* getHandle (int index) const noexcept { return handles[index]; }
    int getNumHandles() const noexcept { return handles.size(); }
    CurveEq* getEqualiser() const noexcept { return eq.get(); }

    const juce::Font& getHandleFont() const noexcept { return font; }

    /** The font of the handles' numbers; repaints them. */
    void setHandleFont (const juce::Font& newFont);

private:
    void addBandAt (juce::Point<float> p);
    void rebuild (int numBands);
    void addHandle (int bandIndex);
    void placeHandles (bool force);
    void copyCoefficients();
    void setBandAttribute (int bandIndex, int parameter, float value);

    juce::WeakReference<CurveEq> eq;
    int numBands = 0;
    std::unique_ptr<FFTDisplay> spectrum;
    FilterGraph graph;
    std::unique_ptr<PopupLookAndFeel> look;
    juce::Font font;
    juce::OwnedArray<FilterDragComponent> handles;
    int selectedIndex = -1;
    std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterDragOverlay)
};

} // namespace orva
