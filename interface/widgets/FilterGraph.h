#pragma once

#include <complex>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/services/SafeChangeBroadcaster.h"

namespace orva {

/** The combined frequency response of a chain of biquad bands on a
    logarithmic frequency axis, with the value under the mouse as a tooltip.

    It filters nothing: each band's coefficients come from its owner, or from
    the graph's own designs (addFilter(), addGainFilter()). Listening to a
    CurveEq, it follows that equaliser's bands.

    Points where the response is not a finite number (a denominator of 0)
    are left out of the path.

    Message thread.
*/
class FilterGraph : public juce::Component,
                    public juce::SettableTooltipClient,
                    public SafeChangeListener
{
public:
    enum ColourIds
    {
        bgColour = 1024,
        lineColour = 1025,
        fillColour = 1026,
        gridColour = 1027,
        textColour = 1028
    };

    enum DrawType
    {
        Area = 0,
        Line = 1,
        DarkPanel = 2
    };

    enum Domain
    {
        Magnitude = 0,
        Phase = 1
    };

    explicit FilterGraph (int numBands = 0);
    ~FilterGraph() override;

    /** Appends a second-order Butterworth band at 100 Hz: kind 0 low pass, 1 high pass. */
    void addFilter (int kind);

    /** Appends a band at 100 Hz, Q 1 and gain factor 0: kind 0 low shelf,
        1 high shelf, 2 peak; any other kind a band that passes nothing
        through (all coefficients 0 but a0).
    */
    void addGainFilter (int kind);

    /** Gives band index the five normalised coefficients (b0, b1, b2, a1, a2)
        at the rate; an index past the bands is ignored.
    */
    void setFilterParameters (int index, double sampleRate, const juce::IIRCoefficients& coefficients);

    /** Draws a flat 0 dB line instead of the response. */
    void setBypassed (bool shouldBeBypassed);
    bool isBypassed() const noexcept { return bypassed; }

    void setBandEnabled (int index, bool shouldBeEnabled);
    bool isBandEnabled (int index) const;

    /** Sets the band's coefficients without touching the graph's rate. */
    void setBandCoefficients (int index, const juce::IIRCoefficients& coefficients);

    /** Makes the band pass everything through unchanged. */
    void clearBand (int index);

    void setBandSampleRate (int index, double sampleRate);

    /** Deletes every band. */
    void clearBands();

    int getNumBands() const noexcept { return numBands; }

    void setDrawType (int newType) { drawType = newType; repaint(); }
    void setDomain (int newDomain) { domain = newDomain; }
    void setShowGrid (bool shouldShow) { showGrid = shouldShow; repaint(); }
    void setUseFlatDesign (bool shouldUse) { useFlatDesign = shouldUse; repaint(); }

    //==============================================================================
    /** The product of the enabled bands' magnitudes at each frequency (Hz);
        1 where no band is enabled.
    */
    void getMagnitudes (const double* frequencies, double* magnitudes, int numFrequencies) const noexcept;

    /** The enabled bands' response at f in dB. */
    double getResponseDecibels (double frequency) const noexcept;

    /** The tooltip text for a mouse at x; empty without bands. */
    juce::String getTooltipAt (float x) const;

    //==============================================================================
    float xFromFrequency (float frequency) const noexcept;
    float frequencyFromX (float x) const noexcept;

    /** The y of the gain on the grid's scale: +gain range on the first grid line. */
    float yFromGain (float decibels) const noexcept;

    /** y for the gain with the range at the top and bottom edge, limited to the height. */
    float clampedYFromGain (float decibels, float range) const noexcept;

    /** The inverse of clampedYFromGain(); 0 for a graph of no height. */
    float clampedGainFromY (float y, float range) const noexcept;

    /** The frequencies of the vertical grid lines: the step above low, then
        one step of the decade each, while below high.
    */
    static juce::Array<double> getGridFrequencies (double low, double high);

    /** The response path as the last paint built it. */
    const juce::Path& getResponsePath() const noexcept { return responsePath; }

    /** Rebuilds the response path for the present size. */
    void buildResponsePath();

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override {}
    void mouseMove (const juce::MouseEvent& e) override;
    void changeListenerCallback (SafeChangeBroadcaster* b) override;

    float gainRange = 18.0f;
    float traceThickness = 1.0f;
    juce::Colour traceColour { 0xff990000 };
    int numGridLines = 7;
    float lowFrequency = 20.0f;
    float highFrequency = 20000.0f;

private:
    struct Band
    {
        explicit Band (double rate) : sampleRate (rate) {}

        void setCoefficients (const juce::IIRCoefficients& c) noexcept;
        void clear() noexcept;

        /** |H| and arg H at f; magnitude is |N| / |D| times the gain factor. */
        void getResponse (double frequency, double& magnitude, double& phase) const noexcept;

        /** |H|^2 / gain^2 at the z^-1 of a frequency. */
        double getSquaredMagnitude (std::complex<double> zInverse) const noexcept;

        float coefficients[5] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        double sampleRate = 44100.0;
        int numeratorOrder = 1, denominatorOrder = 1;
        double numerator[3] = { 1.0, 0.0, 0.0 };
        double denominator[3] = { 1.0, 0.0, 0.0 };
        double gainFactor = 1.0;
        bool enabled = true;
    };

    Band* getBand (int index) const noexcept;
    double getProductOfAllMagnitudes (double frequency) const noexcept;
    bool anyBandEnabled() const noexcept;
    void buildFlatPath (float w, float h);

    int domain = Magnitude;
    double sampleRate = 44100.0;
    int numBands = 0;
    int drawType = Line;
    juce::OwnedArray<Band> bands;
    juce::Path gridPath, responsePath;
    bool bypassed = false;
    bool showGrid = true;
    bool useFlatDesign = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGraph)
};

} // namespace orva
