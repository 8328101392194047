/*
 * Turns mouse gestures into band attributes of a CurveEq and draws the result as stacked children:
 * spectrum at the back, response graph above it, handles on top. Gestures write to the equaliser,
 * and its change message comes back through changeListenerCallback, which rebuilds or moves the
 * handles; a 50 ms timer separately copies the filter coefficients into the graph. Graph bands,
 * handles and equaliser bands share one index, so a changed band count recreates graph bands and
 * handles together. While selectedIndex is not -1, change messages leave the handles where they
 * are, so a drag is not disturbed by its own edits.
 */
#include "interface/widgets/FilterDragOverlay.h"

#include <cmath>

#include "engine/core/threads/LockHelpers.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/modules/effects/filters_eq/CurveEq.h"

namespace orva {

namespace filter_drag_overlay_detail {

constexpr float lowFrequency = 20.0f;
constexpr float highFrequency = 20000.0f;
// Half the gain axis: the scale runs from +24 to -24 dB, hence the factor 2 wherever it is used.
constexpr float gainSpan = 24.0f;

// The position in this list is the equaliser's type number: the menu ticks and sets types by it,
// and makeSilhouette takes it as the filter type. Reordering the names would select the wrong
// filters.
const char* const typeNames[] = { "Low Pass", "High Pass", "Low Shelf", "High Shelf", "Peak" };

/** Black on a bright colour, white on a dark one. */
juce::Colour contrastingColour (juce::Colour c)
{
    // The weights add up to 1, so white scores 1 and black 0. Green counts most: pure green gives
    // about 0.83 and gets black, pure red about 0.49 and gets white.
    const float r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b) >= 0.5f ? juce::Colours::black : juce::Colours::white;
}

/** The filled silhouette of a biquad's response over 20 Hz .. 20 kHz, in a
    box of 100 by 60 (+-24 dB), for the type's icon. */
juce::Path makeSilhouette (int type)
{
    const double rate = 44100.0;
    const double f = type == StaticBiquadSubType::HighPass || type == StaticBiquadSubType::HighShelf ? 2000.0 : 500.0;
    // The comparison relies on both shelves and the peak being numbered from LowShelf upwards,
    // with the two pass filters below it.
    const auto c = StaticBiquadSubType::makeCoefficients (type, rate, f, type == StaticBiquadSubType::Peak ? 2.0 : 1.0,
                                                          type >= StaticBiquadSubType::LowShelf ? 4.0 : 1.0);
    FilterGraph response (1);
    response.setFilterParameters (0, rate, c);

    juce::Path p;
    // Starts in the bottom left corner and returns to the bottom right one after the curve, so
    // that the closed shape fills the area below the response.
    p.startNewSubPath (0.0f, 60.0f);

    for (int x = 0; x <= 100; x += 4)
    {
        // Equal steps in x are equal frequency ratios: x = 0 is 20 Hz, x = 50 about 632 Hz and x =
        // 100 is 20 kHz.
        const double hz = 20.0 * std::pow (1000.0, x / 100.0);
        const double db = juce::jlimit (-24.0, 24.0, response.getResponseDecibels (hz));
        // 1.25 units per dB puts +24 dB at y = 0, 0 dB at 30 and -24 dB at 60; the limit above
        // keeps steep slopes inside the box.
        p.lineTo ((float) x, (float) (30.0 - db * 1.25));
    }

    p.lineTo (100.0f, 60.0f);
    p.closeSubPath();
    return p;
}

} // namespace filter_drag_overlay_detail

using namespace filter_drag_overlay_detail;

//==============================================================================
FilterDragOverlay::Listener::~Listener() = default;

juce::Path FilterDragOverlay::Factory::createPath (const juce::String& name)
{
    // Both sides are normalised, so the menu can pass its display names directly. An unknown name
    // returns an empty path.
    const auto requested = normaliseName (name);
    juce::Path p;

    for (int t = 0; t < 5; ++t)
    {
        const auto id = normaliseName (typeNames[t]);
        // Every id is registered on each call, which is why the loop runs on after a match.
        addToIdList (id);

        if (id == requested && p.isEmpty())
            p = makeSilhouette (t);
    }

    return p;
}

//==============================================================================
FilterDragOverlay::FFTDisplay::FFTDisplay (FilterDragOverlay& owner)
    : FFTDisplayBase (owner.getEqualiser()->getFFTBuffer()),
      parent (owner)
{
    // The cast picks the 0 to 255 overload of withAlpha rather than the one taking a 0 to 1 float;
    // 0x26 is about 15 percent.
    setColour (fillColour, juce::Colours::black.withAlpha ((juce::uint8) 0x26));
    // Borrows the graph's own mapping, looked up at each call, so the spectrum stays aligned with
    // the curve after a resize.
    frequencyToX = [this] (float f) { return parent.getGraph().xFromFrequency (f); };
}

juce::Colour FilterDragOverlay::FFTDisplay::getDisplayColour (int colourId) const
{
    switch (colourId)
    {
        case backgroundColour: return juce::Colours::transparentBlack;
        case fillColour:       return findColour (fillColour);
        case lineColour:       return juce::Colours::white.withAlpha ((juce::uint8) 0x33);
        default:               return juce::Colour (0xff0000ff);
    }
}

double FilterDragOverlay::FFTDisplay::getDisplaySampleRate() const
{
    auto* eq = parent.getEqualiser();
    return eq != nullptr ? eq->getSampleRate() : 0.0;
}

void FilterDragOverlay::FFTDisplay::paint (juce::Graphics& g)
{
    auto* eq = parent.getEqualiser();

    // The equaliser is tested first because the ring buffer came from it. A requested size of 0
    // means the analyser is off, the same test the background menu uses for its tick.
    if (eq != nullptr && ringBuffer.getRequestedSize() != 0 && ! eq->isBypassed())
        drawSpectrum (g, getLocalBounds());
}

//==============================================================================
FilterDragOverlay::FilterDragComponent::FilterDragComponent (FilterDragOverlay& owner, int bandIndex)
    : parent (owner), index (bandIndex)
{
    setSize (24, 24);
}

void FilterDragOverlay::FilterDragComponent::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    repaint();
}

void FilterDragOverlay::FilterDragComponent::paint (juce::Graphics& g)
{
    const auto colour = parent.findColour (dragColour);
    // Leaves a 12-pixel box in the middle of the 24-pixel component; the 6-pixel rim is invisible
    // but can still be grabbed.
    const auto r = getLocalBounds().reduced (6).toFloat();

    g.setColour (contrastingColour (colour).withAlpha ((juce::uint8) 0x4c));
    g.fillRoundedRectangle (r, 3.0f);

    auto* eq = parent.getEqualiser();

    // A handle can outlive its band until the next rebuild; it then shows just the fill, without
    // outline or number.
    if (eq == nullptr || eq->getFilterBand (index) == nullptr)
        return;

    // Attributes lie in one flat list, numBandParameters per band, so band 2 starts at 2 *
    // numBandParameters. Switches are floats, on above 0.5.
    const bool enabled = eq->getAttribute (index * CurveEq::numBandParameters + CurveEq::BandEnabled) > 0.5f;
    g.setColour (colour.withAlpha ((juce::uint8) (enabled ? 0xff : 0x4c)));
    g.drawRoundedRectangle (r, 3.0f, selected ? 2.0f : 1.0f);
    g.setFont (parent.getHandleFont());
    g.drawText (juce::String (index), getLocalBounds(), juce::Justification::centred);
}

void FilterDragOverlay::FilterDragComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        juce::PopupMenu m;
        m.setLookAndFeel (&parent.getLookAndFeel());
        parent.fillPopupMenu (m, index);

        // The handles may be rebuilt while the menu is open: nothing of this one is read after it.
        const int bandIndex = index;
        juce::Component::SafePointer<FilterDragOverlay> overlay (&parent);

        m.showMenuAsync (juce::PopupMenu::Options().withDeletionCheck (parent), [overlay, bandIndex] (int result)
        {
            // A result of 0 means the menu was dismissed without a choice.
            if (result != 0 && overlay != nullptr)
                overlay->popupMenuAction (result, bandIndex);
        });

        return;
    }

    // Selecting first makes placeHandles (false) return early, so the change messages sent while
    // dragging can't move the handle under the mouse.
    parent.selectHandle (index);
    dragger.startDraggingComponent (this, e);
}

void FilterDragOverlay::FilterDragComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Also needed for drags forwarded by the overlay's mouseDrag: a handle just created under a
    // held button never received a mouseDown, so the dragger has no start point yet.
    if (! dragging)
    {
        // The grab point in whole pixels, where the drag itself starts.
        dragging = true;
        dragger.startDraggingComponent (this, e);
    }

    // Moves the component first; the band's values are then read back from its new centre, so they
    // follow whole pixels and the constrainer's limits.
    dragger.dragComponent (this, e, parent.constrainer.get());

    const auto centre = getBounds().getCentre().toFloat();
    // The limit matters at the edges: with a graph 405 pixels wide, a centre at x = 12 maps to
    // about 19.2 Hz and is raised to 20. getGainAt limits the gain itself.
    const double f = juce::jlimit ((double) lowFrequency, (double) highFrequency, parent.getFrequencyAt (centre.x));
    parent.setBandAttribute (index, CurveEq::BandFreq, (float) f);
    parent.setBandAttribute (index, CurveEq::BandGain, (float) parent.getGainAt (centre.y));
}

void FilterDragOverlay::FilterDragComponent::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    parent.selectHandle (-1);
}

void FilterDragOverlay::FilterDragComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    auto* eq = parent.getEqualiser();

    if (eq == nullptr || eq->getFilterBand (index) == nullptr)
        return;

    const double q = eq->getAttribute (index * CurveEq::numBandParameters + CurveEq::BandQ);
    // Each wheel event scales Q by 1.3 and keeps it within 0.1 to 8: 1.0 goes up to 1.3, while 7.0
    // would reach 9.1 and stops at 8.
    const double newQ = wheel.deltaY > 0.0f ? juce::jmin (q * 1.3, 8.0) : juce::jmax (q / 1.3, 0.1);
    parent.setBandAttribute (index, CurveEq::BandQ, (float) newQ);
}

//==============================================================================
FilterDragOverlay::FilterDragOverlay (CurveEq* equaliser)
    : eq (equaliser),
      numBands (equaliser != nullptr ? equaliser->getNumFilterBands() : 0),
      graph (numBands),
      look (std::make_unique<PopupLookAndFeel>()),
      font (PopupLookAndFeel::getBoldFont (11.0f)),
      constrainer (std::make_unique<juce::ComponentBoundsConstrainer>())
{
    jassert (equaliser != nullptr);

    setLookAndFeel (look.get());
    setColour (bgColour, juce::Colour (0xff333333));
    setColour (dragColour, juce::Colours::white);

    // The order of adding is the stacking order: spectrum, graph, then the handles made by
    // rebuild.
    spectrum = std::make_unique<FFTDisplay> (*this);
    spectrum->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*spectrum);

    graph.setUseFlatDesign (true);
    graph.setOpaque (false);
    graph.setColour (FilterGraph::bgColour, juce::Colours::transparentBlack);
    // Like the spectrum, the graph lets clicks through, so that they reach the overlay and can add
    // a band.
    graph.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (graph);

    // The graph was made with the band count: the rebuild only starts again
    // when the handles differ, so it starts from no bands.
    graph.clearBands();
    rebuild (numBands);
    copyCoefficients();
    placeHandles (true);

    startTimer (50);
    // Registered last, when the graph and handles that the callback uses exist.
    eq->addChangeListener (this);
}

FilterDragOverlay::~FilterDragOverlay()
{
    stopTimer();

    // The weak reference is null if the equaliser was deleted first; there is then nothing to
    // unregister from.
    if (eq != nullptr)
        eq->removeChangeListener (this);

    // Handles and spectrum refer back to this overlay and its graph, so they go while both are
    // still whole.
    handles.clear();
    constrainer.reset();
    removeChildComponent (&graph);
    spectrum.reset();
    // The look must be detached before it is deleted, as the component would otherwise keep a
    // pointer to a destroyed object.
    setLookAndFeel (nullptr);
    look.reset();
}

//==============================================================================
double FilterDragOverlay::getFrequencyAt (float x) const noexcept
{
    const double wg = graph.getWidth();

    // At 5 pixels or less the divisor below would be zero or negative.
    if (wg <= 5.0)
        return lowFrequency;

    // The axis keeps 2.5 pixels free at each end of the graph. With a width of 405, x = 14.5 gives
    // 20 Hz, 214.5 about 632 Hz and 414.5 gives 20 kHz; positions further out are not limited
    // here.
    return lowFrequency * std::pow ((double) (highFrequency / lowFrequency), ((double) x - inset - 2.5) / (wg - 5.0));
}

double FilterDragOverlay::getGainAt (float y) const noexcept
{
    const double hg = graph.getHeight();

    if (hg == 0.0)
        return 0.0;

    // With a graph 400 pixels high, y = 12 gives +24 dB, 112 gives +12, 212 gives 0 and 412 gives
    // -24; the limit holds the end values in the margins.
    return gainSpan - juce::jlimit (0.0, 1.0, ((double) y - inset) / hg) * 2.0 * gainSpan;
}

juce::Point<int> FilterDragOverlay::getHandleCentre (int bandIndex) const
{
    // The inverse of getFrequencyAt and getGainAt, cut to whole pixels. The equaliser and the band
    // must exist, which placeHandles checks before calling.
    const auto base = bandIndex * CurveEq::numBandParameters;
    const double f = eq->getAttribute (base + CurveEq::BandFreq);
    const double gain = eq->getAttribute (base + CurveEq::BandGain);
    const double wg = graph.getWidth(), hg = graph.getHeight();

    const int x = inset + (int) (std::log (f / lowFrequency) / std::log ((double) (highFrequency / lowFrequency)) * (wg - 5.0) + 2.5);
    // For example +12 dB on a graph 400 pixels high: 0.5 - 12 / 48 = 0.25, so y = 12 + 100 = 112.
    // Gains beyond 24 dB stay at the edge.
    const int y = inset + (int) (hg * juce::jlimit (0.0, 1.0, 0.5 - gain / (2.0 * gainSpan)));
    return { x, y };
}

void FilterDragOverlay::resized()
{
    // As much as the handle's own size, so it can't leave the overlay even partly and its centre
    // stays at least 12 pixels, the inset, from each edge.
    constrainer->setMinimumOnscreenAmounts (24, 24, 24, 24);

    const auto area = getLocalBounds().reduced (inset);
    const juce::Rectangle<int> inner (area.getX(), area.getY(), juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    spectrum->setBounds (inner);
    graph.setBounds (inner);
    // Comes after the graph's bounds, from which the positions are computed, and is forced because
    // a selected handle has to follow a resize too.
    placeHandles (true);
}

void FilterDragOverlay::paint (juce::Graphics& g)
{
    g.fillAll (findColour (bgColour));
}

void FilterDragOverlay::mouseMove (const juce::MouseEvent& e)
{
    setTooltip (juce::String (getGainAt ((float) e.y), 1) + " dB / " + juce::String ((int) getFrequencyAt ((float) e.x)) + " Hz");
}

void FilterDragOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        juce::PopupMenu m;
        m.setLookAndFeel (look.get());
        fillPopupMenu (m, -1);

        juce::Component::SafePointer<FilterDragOverlay> self (this);

        m.showMenuAsync (juce::PopupMenu::Options().withDeletionCheck (*this), [self] (int result)
        {
            if (self != nullptr)
                self->popupMenuAction (result, -1);
        });

        return;
    }

    addBandAt (e.position);
}

void FilterDragOverlay::mouseDrag (const juce::MouseEvent& e)
{
    // With no selection the index is -1, for which the array returns null. Otherwise a click that
    // added a band carries on as a drag of its new handle, with the event converted to that
    // handle's coordinates.
    if (auto* h = handles[selectedIndex])
        h->mouseDrag (e.getEventRelativeTo (h));
}

void FilterDragOverlay::mouseUp (const juce::MouseEvent&)
{
    selectHandle (-1);
}

void FilterDragOverlay::timerCallback()
{
    // Polling keeps the curve current without depending on a change message.
    copyCoefficients();
    graph.repaint();
}

void FilterDragOverlay::changeListenerCallback (SafeChangeBroadcaster*)
{
    if (eq == nullptr)
        return;

    // The on/off state is not part of the coefficients the timer copies, so it is passed on here.
    for (int i = 0; i < eq->getNumFilterBands(); ++i)
        graph.setBandEnabled (i, eq->getFilterBand (i)->enabled);

    graph.repaint();

    // Handles store just an index and read everything else from the equaliser, so an unchanged
    // count needs no rebuild.
    if (eq->getNumFilterBands() != numBands || eq->getNumFilterBands() != handles.size())
        rebuild (eq->getNumFilterBands());

    placeHandles (false);
}

//==============================================================================
void FilterDragOverlay::fillPopupMenu (juce::PopupMenu& m, int bandIndex)
{
    if (eq == nullptr)
        return;

    if (bandIndex == -1)
    {
        m.addItem (DeleteAllBands, "Delete all bands");
        // The tick shows whether the buffer has a size; choosing the item flips that state in
        // popupMenuAction.
        m.addItem (EnableSpectrum, "Enable Spectrum Analyser", true, eq->getFFTBuffer().getRequestedSize() != 0);
        m.addItem (Cancel, "Cancel");
        return;
    }

    if (eq->getFilterBand (bandIndex) == nullptr)
        return;

    const auto base = bandIndex * CurveEq::numBandParameters;
    const int type = (int) eq->getAttribute (base + CurveEq::BandType);
    Factory icons;

    m.addItem (DeleteBand, "Delete Band");
    m.addItem (EnableBand, "Enable Band", true, eq->getAttribute (base + CurveEq::BandEnabled) > 0.5f);
    m.addSeparator();
    m.addSectionHeader ("Select Type");

    for (int t = 0; t < 5; ++t)
    {
        auto icon = std::make_unique<juce::DrawablePath>();
        icon->setPath (icons.createPath (typeNames[t]));
        icon->setFill (juce::Colours::white.withAlpha (0.8f));

        juce::PopupMenu::Item item (typeNames[t]);
        // Ids 8000 to 8004 carry the type, which popupMenuAction gets back by subtracting the
        // offset: High Shelf is 8003, hence type 3.
        item.itemID = TypeOffset + t;
        item.isTicked = t == type;
        item.image = std::move (icon);
        m.addItem (std::move (item));
    }

    m.addSeparator();
    m.addItem (Cancel, "Cancel");
}

void FilterDragOverlay::popupMenuAction (int result, int bandIndex)
{
    if (eq == nullptr)
        return;

    if (bandIndex == -1)
    {
        if (result == DeleteAllBands)
        {
            // Takes the first band each time, so no index goes stale as the list shrinks.
            while (eq->getNumFilterBands() > 0)
                eq->removeFilterBand (0);
        }
        else if (result == EnableSpectrum)
        {
            eq->enableSpectrumAnalyser (eq->getFFTBuffer().getRequestedSize() == 0);
        }

        return;
    }

    if (eq->getFilterBand (bandIndex) == nullptr || result == 0 || result == Cancel)
        return;

    const auto base = bandIndex * CurveEq::numBandParameters;

    if (result == DeleteBand)
    {
        // Deferred so that the menu's callback has returned before the band goes; the overlay may
        // be deleted in between, hence the safe pointer.
        juce::Component::SafePointer<FilterDragOverlay> self (this);
        juce::MessageManager::callAsync ([self, bandIndex]
        {
            if (self != nullptr)
                self->removeBand (bandIndex);
        });
    }
    else if (result == EnableBand)
    {
        setBandAttribute (bandIndex, CurveEq::BandEnabled, eq->getAttribute (base + CurveEq::BandEnabled) > 0.5f ? 0.0f : 1.0f);
    }
    else if (result >= TypeOffset && result < TypeOffset + 5)
    {
        setBandAttribute (bandIndex, CurveEq::BandType, (float) (result - TypeOffset));
    }
}

void FilterDragOverlay::setHandleFont (const juce::Font& newFont)
{
    font = newFont;

    // Handles fetch the font from the overlay when they paint, so a repaint is enough.
    for (auto* h : handles)
        h->repaint();
}

void FilterDragOverlay::selectHandle (int index)
{
    selectedIndex = index;

    for (auto* h : handles)
        h->setSelected (h->getIndex() == index);

    // Clearing the selection with -1 is not reported. Since addHandle selects what it adds,
    // rebuilding three bands reports 0, 1 and 2 in turn. Listeners already deleted read as null
    // and are skipped.
    if (index != -1)
        for (auto& l : listeners)
            if (l != nullptr)
                l->bandSelected (index);
}

void FilterDragOverlay::removeBand (int index)
{
    if (eq != nullptr)
        eq->removeFilterBand (index);

    for (auto& l : listeners)
        if (l != nullptr)
            l->bandRemoved (index);
}

void FilterDragOverlay::setGraphBandKind (int bandIndex, int equaliserType)
{
    // Types 0 and 1 are pass filters; 2 to 4 become gain kinds 0 to 2, so Peak (4) is kind 2. The
    // new graph band goes to the end whatever bandIndex is, so both name the same band just when
    // bands are appended in order.
    if (equaliserType == 0 || equaliserType == 1)
        graph.addFilter (equaliserType);
    else if (equaliserType >= 2 && equaliserType <= 4)
        graph.addGainFilter (equaliserType - 2);

    if (eq != nullptr)
        if (auto* b = eq->getFilterBand (bandIndex))
            graph.setFilterParameters (bandIndex, eq->getSampleRate(), b->getDisplayCoefficients());
}

//==============================================================================
void FilterDragOverlay::addBandAt (juce::Point<float> p)
{
    if (eq == nullptr)
        return;

    const double f = getFrequencyAt (p.x);
    const double db = getGainAt (p.y);

    // The equaliser's lock and its asynchronous message come with the band;
    // the handle follows in the change callback.
    eq->addFilterBand (f, db > -100.0 ? db : -100.0);
}

void FilterDragOverlay::rebuild (int n)
{
    numBands = n;

    // Does nothing to the bands when the handle count already matches, which is why the
    // constructor empties the graph before calling this.
    if (n != handles.size())
    {
        graph.clearBands();
        handles.clear();
        selectedIndex = -1;

        for (int i = 0; i < n; ++i)
        {
            // Each band starts as kind 2, and its coefficients are set straight after.
            graph.addGainFilter (2);

            if (auto* b = eq->getFilterBand (i))
                graph.setFilterParameters (i, eq->getSampleRate(), b->getDisplayCoefficients());

            addHandle (i);
        }
    }

    // No handle was added to refresh the view, so the emptied graph is repainted explicitly.
    if (n == 0)
        graph.repaint();
}

void FilterDragOverlay::addHandle (int bandIndex)
{
    if (eq->getFilterBand (bandIndex) != nullptr)
    {
        auto* h = handles.add (new FilterDragComponent (*this, bandIndex));
        addAndMakeVisible (h);
        // Selecting the newcomer lets a mouse button still held from the adding click drag it at
        // once.
        selectHandle (handles.size() - 1);
    }

    // Must be forced: the selection just made would otherwise stop the placement.
    placeHandles (true);
}

void FilterDragOverlay::placeHandles (bool force)
{
    // Any selection holds all handles still, not just the selected one.
    if (! force && selectedIndex != -1)
        return;

    for (auto* h : handles)
    {
        // A handle without a band is centred on the overlay's top left corner, leaving a quarter
        // of it inside.
        if (eq != nullptr && eq->getFilterBand (h->getIndex()) != nullptr)
            h->setBounds (juce::Rectangle<int> (24, 24).withCentre (getHandleCentre (h->getIndex())));
        else
            h->setBounds (-12, -12, 24, 24);
    }
}

void FilterDragOverlay::copyCoefficients()
{
    if (eq == nullptr)
        return;

    for (int i = 0; i < eq->getNumFilterBands(); ++i)
        graph.setFilterParameters (i, eq->getSampleRate(), eq->getFilterBand (i)->getDisplayCoefficients());
}

void FilterDragOverlay::setBandAttribute (int bandIndex, int parameter, float value)
{
    if (eq == nullptr)
        return;

    // The attribute is set silently and one change message follows, which also brings this
    // overlay's own callback.
    eq->setAttribute (bandIndex * CurveEq::numBandParameters + parameter, value, juce::dontSendNotification);
    eq->sendChangeMessage();
}

} // namespace orva
