/*
 * Draws the multiplied magnitude response of a list of biquad bands and reports the value under
 * the mouse. Coefficients arrive through the setters, the built-in designs or
 * changeListenerCallback(), which copies a CurveEq's bands, and are kept per band as numerator and
 * denominator polynomials in 1 / z. paint() has buildResponsePath() turn each pixel column into a
 * frequency, getMagnitudes() evaluate the bands there, and yFromGain() place the result in dB.
 * numBands and bands.size() are separate values that may differ, so the loops over bands stop at
 * the smaller one.
 */
#include "interface/widgets/FilterGraph.h"

#include <cmath>

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/modules/effects/filters_eq/CurveEq.h"

namespace orva {

namespace filter_graph_detail {

// The exponential's base as the response maths writes it: z = base^(jw).
const double logOfBase = std::log (2.71828183);

// Gives e^(-jw) for w = 2 pi f / rate, the point on the unit circle where the bands' polynomials
// are evaluated. At 11025 Hz and a rate of 44100 Hz, w is about pi / 2 and the result about -j.
// The rate must not be 0.
std::complex<double> inverseZ (double frequency, double sampleRate) noexcept
{
    const double w = juce::MathConstants<double>::twoPi * frequency / sampleRate * logOfBase;
    return { std::cos (w), -std::sin (w) };
}

} // namespace filter_graph_detail

//==============================================================================
void FilterGraph::Band::setCoefficients (const juce::IIRCoefficients& c) noexcept
{
    // The raw floats are kept beside the double polynomials; the response maths below reads only
    // the polynomials.
    for (int i = 0; i < 5; ++i)
        coefficients[i] = c.coefficients[i];

    // The orders count coefficients rather than the highest power, so 3 means terms up to z^-2.
    numeratorOrder = denominatorOrder = 3;
    numerator[0] = c.coefficients[0];
    numerator[1] = c.coefficients[1];
    numerator[2] = c.coefficients[2];
    // IIRCoefficients holds five values already divided by a0, so a0 is put back here as 1, and a1
    // and a2 come from slots 3 and 4.
    denominator[0] = 1.0;
    denominator[1] = c.coefficients[3];
    denominator[2] = c.coefficients[4];
    gainFactor = 1.0;
}

void FilterGraph::Band::clear() noexcept
{
    for (auto& c : coefficients)
        c = 0.0f;

    // With an all-zero numerator |H| is 0 at every frequency. a0 stays 1, so the division by the
    // denominator remains defined.
    numeratorOrder = denominatorOrder = 3;
    numerator[0] = numerator[1] = numerator[2] = 0.0;
    denominator[0] = 1.0;
    denominator[1] = denominator[2] = 0.0;
    gainFactor = 1.0;
}

// Leaves out gainFactor and takes no square root, so getMagnitudes() can multiply the squares of
// all bands and take one root at the end. A denominator of 0 gives a non-finite result, which
// buildResponsePath() filters out later.
double FilterGraph::Band::getSquaredMagnitude (std::complex<double> zi) const noexcept
{
    // N and D as polynomials in 1 / z.
    std::complex<double> n (numerator[0], 0.0), d (denominator[0], 0.0), power (1.0, 0.0);

    for (int i = 1; i < juce::jmax (numeratorOrder, denominatorOrder); ++i)
    {
        // power is z^-i at this point: zi in the first pass, zi squared in the second.
        power *= zi;

        if (i < numeratorOrder)
            n += numerator[i] * power;

        if (i < denominatorOrder)
            d += denominator[i] * power;
    }

    return std::norm (n) / std::norm (d);
}

// Evaluates one band on its own at its own rate. Unlike getSquaredMagnitude() it also yields the
// phase and applies gainFactor.
void FilterGraph::Band::getResponse (double frequency, double& magnitude, double& phase) const noexcept
{
    const auto zi = frequency == 0.0 ? std::complex<double> (1.0, 0.0)
                                     : filter_graph_detail::inverseZ (frequency, sampleRate);
    std::complex<double> n (numerator[0], 0.0), d (denominator[0], 0.0), power (1.0, 0.0);

    for (int i = 1; i < juce::jmax (numeratorOrder, denominatorOrder); ++i)
    {
        power *= zi;

        if (i < numeratorOrder)
            n += numerator[i] * power;

        if (i < denominatorOrder)
            d += denominator[i] * power;
    }

    // At a pole on the unit circle neither value is defined, so both outputs become NaN and carry
    // through any product or sum made from them.
    if (std::norm (d) == 0.0)
    {
        magnitude = phase = std::numeric_limits<double>::quiet_NaN();
        return;
    }

    const auto h = n / d;
    magnitude = std::abs (h) * gainFactor;
    // atan2 wraps the phase of each band to -pi..pi, so a sum over several bands can lie outside
    // that range.
    phase = std::atan2 (h.imag(), h.real());
}

//==============================================================================
FilterGraph::FilterGraph (int numBandsToUse)
    : numBands (numBandsToUse)
{
    // The colours are registered on the component itself, so findColour() in paint() has a value
    // even when the look and feel defines none for these ids.
    setColour (bgColour, juce::Colour (0xff333333));
    setColour (lineColour, juce::Colours::white);
    setColour (fillColour, juce::Colours::white.withAlpha ((juce::uint8) 0x7f));
    setColour (gridColour, juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    setColour (textColour, juce::Colours::white);

    // An opaque component must cover its whole area in paint(); each drawing branch there starts
    // with a full background fill for that reason.
    setOpaque (true);
    setSize (500, 300);
}

FilterGraph::~FilterGraph() = default;

// OwnedArray's operator[] returns nullptr for an index out of range, which is why the callers test
// the pointer instead of the index.
FilterGraph::Band* FilterGraph::getBand (int index) const noexcept
{
    return bands[index];
}

// Designs the band with the bilinear transform, the tangent mapping the 100 Hz corner exactly onto
// the digital frequency axis. Any kind other than 0 takes the high pass branch. The new band
// starts at 44100 Hz, and a later change of its rate alone moves the corner, because the
// coefficients are not designed again.
void FilterGraph::addFilter (int kind)
{
    auto* band = bands.add (new Band (44100.0));
    const double f = 100.0;
    const double sr = band->sampleRate;
    const double sqrt2 = std::sqrt (2.0);
    double b[3], a1, a2;

    if (kind == 0)
    {
        // The low pass uses the reciprocal of the tangent, about 140.4 here. At 0 Hz the numerator
        // sums to 4e and so does 1 + a1 + a2, which gives a gain of exactly 1.
        const double c = 1.0 / std::tan (juce::MathConstants<double>::pi * f / sr);
        const double e = 1.0 / (1.0 + sqrt2 * c + c * c);
        b[0] = e, b[1] = 2.0 * e, b[2] = e;
        a1 = 2.0 * (1.0 - c * c) * e;
        a2 = (1.0 - sqrt2 * c + c * c) * e;
    }
    else
    {
        // The high pass uses the tangent itself. At 0 Hz the numerator is e - 2e + e = 0, while at
        // half the rate numerator and denominator are both 4e, a gain of 1.
        const double c = std::tan (juce::MathConstants<double>::pi * f / sr);
        const double e = 1.0 / (1.0 + sqrt2 * c + c * c);
        b[0] = e, b[1] = -2.0 * e, b[2] = e;
        a1 = 2.0 * (c * c - 1.0) * e;
        a2 = (1.0 - sqrt2 * c + c * c) * e;
    }

    band->setCoefficients (juce::IIRCoefficients (b[0], b[1], b[2], 1.0, a1, a2));
    // Brings the count back in line with the array: a graph constructed with 3 bands holds no Band
    // objects yet, so after the first call the count is 1.
    numBands = bands.size();
}

void FilterGraph::addGainFilter (int kind)
{
    auto* band = bands.add (new Band (44100.0));

    switch (kind)
    {
        case 0:  band->setCoefficients (juce::IIRCoefficients::makeLowShelf (band->sampleRate, 100.0, 1.0, 0.0f)); break;
        case 1:  band->setCoefficients (juce::IIRCoefficients::makeHighShelf (band->sampleRate, 100.0, 1.0, 0.0f)); break;
        case 2:  band->setCoefficients (juce::IIRCoefficients::makePeakFilter (band->sampleRate, 100.0, 1.0, 0.0f)); break;
        default: band->clear(); break;
    }

    numBands = bands.size();
}

// Besides the band's rate this updates the graph's own, which setBandSampleRate() leaves alone.
// Coefficients are taken over even when the rate is rejected.
void FilterGraph::setFilterParameters (int index, double newSampleRate, const juce::IIRCoefficients& c)
{
    auto* band = juce::isPositiveAndBelow (index, bands.size()) ? bands[index] : nullptr;

    if (band == nullptr)
        return;

    // A module not prepared yet has no rate: the band keeps the one it has.
    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
        band->sampleRate = sampleRate = newSampleRate;

    band->setCoefficients (c);
    repaint();
}

void FilterGraph::setBypassed (bool shouldBeBypassed)
{
    // Repaints only on a real change, so repeated calls with the same value cost nothing.
    if (bypassed != shouldBeBypassed)
    {
        bypassed = shouldBeBypassed;
        repaint();
    }
}

// Does not repaint: the new state shows at the next paint. An index out of range is ignored.
void FilterGraph::setBandEnabled (int index, bool shouldBeEnabled)
{
    if (auto* b = getBand (index))
        b->enabled = shouldBeEnabled;
}

bool FilterGraph::isBandEnabled (int index) const
{
    auto* b = getBand (index);
    return b != nullptr && b->enabled;
}

void FilterGraph::setBandCoefficients (int index, const juce::IIRCoefficients& c)
{
    if (auto* b = getBand (index))
        b->setCoefficients (c);
}

void FilterGraph::clearBand (int index)
{
    if (auto* b = getBand (index))
        b->clear();
}

// Rejecting zero, negative and non-finite rates keeps the division in inverseZ() valid and lets
// getMagnitudes() use 0 as a rate no band has.
void FilterGraph::setBandSampleRate (int index, double newSampleRate)
{
    if (auto* b = getBand (index))
        if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
            b->sampleRate = newSampleRate;
}

void FilterGraph::clearBands()
{
    bands.clear();
    numBands = 0;
}

//==============================================================================
bool FilterGraph::anyBandEnabled() const noexcept
{
    for (int i = 0; i < juce::jmin (numBands, bands.size()); ++i)
        if (bands.getUnchecked (i)->enabled)
            return true;

    return false;
}

// Multiplies squared magnitudes and gain factors separately and joins them after the band loop,
// which saves a square root for each band. With no enabled band both products stay 1, which is 0
// dB.
void FilterGraph::getMagnitudes (const double* frequencies, double* magnitudes, int numFrequencies) const noexcept
{
    const int n = juce::jmin (numBands, bands.size());

    for (int k = 0; k < numFrequencies; ++k)
    {
        const double f = frequencies[k];
        double squared = 1.0, gain = 1.0;
        // No band can have a rate of 0, so the first enabled band always computes zi.
        double lastRate = 0.0;
        std::complex<double> zi;

        for (int i = 0; i < n; ++i)
        {
            const auto* b = bands.getUnchecked (i);

            if (! b->enabled)
                continue;

            // Bands share the rate as a rule: one sine and cosine a frequency.
            if (b->sampleRate != lastRate)
            {
                lastRate = b->sampleRate;
                zi = f == 0.0 ? std::complex<double> (1.0, 0.0) : filter_graph_detail::inverseZ (f, lastRate);
            }

            squared *= b->getSquaredMagnitude (zi);
            gain *= b->gainFactor;
        }

        magnitudes[k] = std::sqrt (squared) * gain;
    }
}

// A magnitude of 0 comes out as minus infinity, so callers must be ready for a non-finite value.
double FilterGraph::getResponseDecibels (double frequency) const noexcept
{
    double m = 1.0;
    getMagnitudes (&frequency, &m, 1);
    return 20.0 * std::log10 (m);
}

// Disabled bands count here too, in contrast to getMagnitudes(). A NaN from one band makes the
// whole product NaN.
double FilterGraph::getProductOfAllMagnitudes (double frequency) const noexcept
{
    double product = 1.0;

    for (int i = 0; i < juce::jmin (numBands, bands.size()); ++i)
    {
        double m = 0.0, p = 0.0;
        bands.getUnchecked (i)->getResponse (frequency, m, p);
        product *= m;
    }

    return product;
}

juce::String FilterGraph::getTooltipAt (float x) const
{
    const int n = juce::jmin (numBands, bands.size());

    if (n == 0)
        return {};

    const double f = frequencyFromX (x);

    if (domain == Magnitude)
        return juce::String (f, 1) + "Hz, " + juce::String (20.0 * std::log10 (getProductOfAllMagnitudes (f)), 1) + "dB";

    // In the phase domain the bands' phases add up, as their responses multiply. The sum is shown
    // in units of pi: 1.5708 becomes 0.50.
    double sum = 0.0;

    for (int i = 0; i < n; ++i)
    {
        double m = 0.0, p = 0.0;
        bands.getUnchecked (i)->getResponse (f, m, p);
        sum += p;
    }

    return juce::String (f, 1) + "Hz, " + juce::String (sum / 3.1415927, 2) + juce::String (juce::CharPointer_UTF8 ("\xcf\x80")) + "rad";
}

//==============================================================================
float FilterGraph::xFromFrequency (float frequency) const noexcept
{
    // Logarithmic axis with a margin of 2.5 pixels on both sides. At a width of 500 and the
    // default range, 20 Hz lies at 2.5, 20000 Hz at 497.5 and their geometric mean, about 632 Hz,
    // at 250.
    return std::log (frequency / lowFrequency) / std::log (highFrequency / lowFrequency) * ((float) getWidth() - 5.0f) + 2.5f;
}

float FilterGraph::frequencyFromX (float x) const noexcept
{
    // The exact inverse of xFromFrequency(). An x inside the margins gives a frequency slightly
    // outside the low to high range; nothing is clamped.
    return lowFrequency * std::pow (highFrequency / lowFrequency, (x - 2.5f) / ((float) getWidth() - 5.0f));
}

float FilterGraph::yFromGain (float decibels) const noexcept
{
    const float h = (float) getHeight();
    // Pixels per dB, chosen so that gainRange falls on the first grid line as paint() places it.
    // With a height of 300, 7 lines and 18 dB the scale is (150 - 36.875 - 2.5) / 18, about 6.146,
    // so +18 dB is at y 39.375, equal to 295 / 8 + 2.5.
    const float scale = (h / 2.0f - (h - 5.0f) / (float) (numGridLines + 1) - 2.5f) / gainRange;
    return h / 2.0f - decibels * scale;
}

float FilterGraph::clampedYFromGain (float decibels, float range) const noexcept
{
    // At a height of 300 and a range of 18, 9 dB gives 0.5 - 0.25 = 0.25 and so y 75. The range
    // must not be 0.
    return (float) getHeight() * juce::jlimit (0.0f, 1.0f, 0.5f - decibels / (2.0f * range));
}

float FilterGraph::clampedGainFromY (float y, float range) const noexcept
{
    if (getHeight() == 0)
        return 0.0f;

    return range - 2.0f * range * juce::jlimit (0.0f, 1.0f, y / (float) getHeight());
}

juce::Array<double> FilterGraph::getGridFrequencies (double low, double high)
{
    juce::Array<double> result;

    // Written as a negated comparison so that a NaN is refused as well as zero and negative
    // values, for which the logarithm below has no use.
    if (! (low > 0.0) || ! std::isfinite (low) || ! std::isfinite (high))
        return result;

    // For 20 Hz the decade is 10 and the first line (2 + 1) * 10 = 30, so a line never falls on
    // low itself.
    const double decade = std::pow (10.0, std::floor (std::log10 (low)));
    double f = (std::floor (low / decade) + 1.0) * decade;

    // At most a few hundred lines for any sane range.
    while (f < high && result.size() < 1000)
    {
        result.add (f);
        // The step is the decade f has reached: 90, 100, 200 and so on. The small offset keeps a
        // logarithm that rounds to just under a whole number, as may happen at 1000, from choosing
        // the smaller step. From 20 to 20000 the last line is 10000, as 20000 is not below high.
        f += std::pow (10.0, std::floor (std::log10 (f) + 1.0e-9));
    }

    return result;
}

//==============================================================================
void FilterGraph::buildFlatPath (float w, float h)
{
    const float c = h / 2.0f;

    switch (drawType)
    {
        case Line:
            responsePath.startNewSubPath (-3.0f, c);
            responsePath.lineTo (w + 3.0f, c);
            break;

        case DarkPanel:
            responsePath.startNewSubPath (0.0f, h);
            responsePath.lineTo (0.0f, c);
            responsePath.lineTo (w, c);
            responsePath.lineTo (w, h);
            responsePath.closeSubPath();
            break;

        default:
            responsePath.startNewSubPath (-1.0f, h + 1.0f);
            responsePath.lineTo (-1.0f, c);
            responsePath.lineTo (w + 1.0f, c);
            responsePath.lineTo (w + 1.0f, h + 1.0f);
            responsePath.closeSubPath();
            break;
    }
}

// Runs at every paint, so size, range and band changes need no invalidation of their own. The path
// holds one point per pixel column, framed by start and end points that depend on the draw type.
void FilterGraph::buildResponsePath()
{
    responsePath.clear();

    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float c = h / 2.0f;

    if (numBands == 0 || bypassed || ! anyBandEnabled())
    {
        buildFlatPath (w, h);
        return;
    }

    const int numPoints = juce::jmax (0, (int) std::ceil (w));
    // The extra element holds the response at lowFrequency, so column x is found at index x + 1.
    // It also keeps index 0 valid when the width is 0.
    juce::HeapBlock<double> frequencies ((size_t) numPoints + 1), magnitudes ((size_t) numPoints + 1);

    frequencies[0] = lowFrequency;

    for (int x = 0; x < numPoints; ++x)
        frequencies[x + 1] = frequencyFromX ((float) x);

    getMagnitudes (frequencies, magnitudes, numPoints + 1);

    auto yAt = [&] (int k) { return yFromGain ((float) (20.0 * std::log10 (magnitudes[k]))); };

    switch (drawType)
    {
        case Line:
            // The line starts and ends at 0 dB, 3 pixels outside the component. The ends stay out
            // of sight, and a fill covers the area between curve and 0 dB line.
            responsePath.startNewSubPath (-3.0f, c);
            break;

        case DarkPanel:
            responsePath.startNewSubPath (0.0f, h);
            break;

        default:
            responsePath.startNewSubPath (-1.0f, h + 1.0f);

            if (std::isfinite (yAt (0)))
                responsePath.lineTo (-1.0f, yAt (0));

            break;
    }

    // Holds the last drawable height, so the area's right edge continues level from it. Without
    // any finite point it stays at 0 dB.
    float lastY = c;

    for (int x = 0; x < numPoints; ++x)
    {
        const float y = yAt (x + 1);

        // A band whose denominator is 0 at this frequency has no response to draw.
        if (! std::isfinite (y))
            continue;

        responsePath.lineTo ((float) x, y);
        lastY = y;
    }

    switch (drawType)
    {
        case Line:
            responsePath.lineTo (w + 3.0f, c);
            break;

        case DarkPanel:
            responsePath.lineTo (w, h);
            responsePath.closeSubPath();
            break;

        default:
            responsePath.lineTo (w + 1.0f, lastY);
            responsePath.lineTo (w + 1.0f, h + 1.0f);
            responsePath.closeSubPath();
            break;
    }
}

void FilterGraph::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    // The dark panel has its own background and gradient and returns early, so grid, labels and
    // the flat design setting do not affect it.
    if (drawType == DarkPanel)
    {
        g.fillAll (juce::Colour (0xff111111));
        buildResponsePath();

        const juce::ColourGradient gradient (juce::Colour (0x55ffffff), 0.0f, 0.0f, juce::Colour (0xaaffffff), 0.0f, h, false);
        g.setGradientFill (gradient);
        g.fillPath (responsePath);
        g.drawRect (getLocalBounds(), 1);
        return;
    }

    if (useFlatDesign)
    {
        g.setColour (findColour (bgColour));
        g.fillAll();
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff222222), 0.0f, 0.0f, juce::Colour (0xff444444), 0.0f, h, false));
        g.fillRect (g.getClipBounds());
        g.setColour (juce::Colours::lightgrey.withAlpha ((juce::uint8) 0x66));
        g.drawRect (getLocalBounds(), 1);
    }

    if (showGrid)
    {
        const float lines = (float) (numGridLines + 1);
        const auto label = juce::String (gainRange, 1) + "dB";

        g.setColour (juce::Colour (0x22ffffff));
        g.setFont (juce::Font ("Arial Rounded MT", 10.0f, juce::Font::plain));
        // The labels sit just above the first grid line and just below the last, the two lines
        // that stand for plus and minus gainRange on the scale of yFromGain().
        g.drawText (label, 6, (int) ((h - 5.0f) / lines - 9.5f), 45, 12, juce::Justification::centredLeft);
        g.drawText ("-" + label, 6, (int) ((float) numGridLines * (h - 5.0f) / lines + 3.5f), 45, 12, juce::Justification::centredLeft);

        // gridPath is a member that keeps its contents between paints, so without the clear the
        // old lines would pile up.
        gridPath.clear();

        for (int i = 1; i <= numGridLines; ++i)
        {
            const float y = (float) i * (h - 5.0f) / lines + 2.5f;
            gridPath.startNewSubPath (0.0f, y);
            gridPath.lineTo (w, y);
        }

        for (auto f : getGridFrequencies (lowFrequency, highFrequency))
        {
            const float x = xFromFrequency ((float) f);
            gridPath.startNewSubPath (x, 2.5f);
            gridPath.lineTo (x, h - 2.5f);
        }

        g.strokePath (gridPath, juce::PathStrokeType (0.5f));
    }

    buildResponsePath();

    if (useFlatDesign)
    {
        g.setColour (findColour (fillColour));
        g.fillPath (responsePath);
        g.setColour (findColour (lineColour));
        g.strokePath (responsePath, juce::PathStrokeType (1.0f));
    }
    else
    {
        GlobalOrvaLookAndFeel::fillStyledPath (g, responsePath, getWidth(), getHeight(), true);
    }
}

void FilterGraph::mouseMove (const juce::MouseEvent& e)
{
    if (drawType == DarkPanel)
        return;

    const auto text = getTooltipAt ((float) e.x);

    // An empty text, which means no bands, leaves the previous tooltip in place.
    if (text.isNotEmpty())
        setTooltip (text);
}

void FilterGraph::changeListenerCallback (SafeChangeBroadcaster* b)
{
    // The listener interface hands over only the base type; a broadcaster that is not a CurveEq is
    // ignored.
    auto* eq = dynamic_cast<CurveEq*> (b);

    if (eq == nullptr)
        return;

    const int n = eq->getNumFilterBands();

    // Both counts are compared because a constructed graph can have a count without Band objects.
    // When they match, the existing bands are reused and only their contents change.
    if (n != numBands || n != bands.size())
    {
        bands.clear();

        for (int i = 0; i < n; ++i)
            bands.add (new Band (44100.0));

        numBands = n;
    }

    for (int i = 0; i < n; ++i)
    {
        if (auto* eqBand = eq->getFilterBand (i))
        {
            // Must come after the resize above, since an index past the bands is ignored. With an
            // equaliser that has no valid rate yet, a new band stays at 44100 Hz.
            setFilterParameters (i, eq->getSampleRate(), eqBand->getDisplayCoefficients());
            bands.getUnchecked (i)->enabled = eqBand->enabled;
        }
    }

    // Needed although setFilterParameters() repaints too: with no bands left the loop does not
    // run, and enabled is set outside that method.
    repaint();
}

} // namespace orva
