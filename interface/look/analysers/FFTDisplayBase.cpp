/*
 * Computes and draws the spectrum and the two-channel waveform of an analyser ring buffer. For the
 * spectrum, the samples are put in time order, mixed to mono, windowed and transformed, then drawn
 * on a logarithmic axis with heights smoothed from paint to paint. The window and the smoothing
 * state are kept between calls and rebuilt when the buffer's length changes. The waveform keeps no
 * such state: each paint reduces a channel to its highest and lowest sample per pixel column.
 */
#include "interface/look/analysers/FFTDisplayBase.h"

#include <cmath>

namespace orva {

FFTDisplayBase::FFTDisplayBase (AnalyserRingBuffer& bufferToDraw)
    : ringBuffer (bufferToDraw)
{
}

FFTDisplayBase::~FFTDisplayBase() = default;

void FFTDisplayBase::fillWindow (float* data, int length, int type) noexcept
{
    // A single sample would make the divisor length - 1 below zero.
    if (length == 1)
    {
        data[0] = 1.0f;
        return;
    }

    const double twoPi = juce::MathConstants<double>::twoPi;

    for (int n = 0; n < length; ++n)
    {
        const double x = twoPi * n / (double) (length - 1);
        double w = 1.0;

        switch (type)
        {
            case BlackmanHarris:
                w = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x);
                break;

            case Hann:
                // Both ends are 0 and the middle is 1: a length of 5 gives 0, 0.5, 1, 0.5, 0.
                w = 0.5 - 0.5 * std::cos (x);
                break;

            case FlatTop:
            {
                // Negated so that c is 1 in the middle, where the terms add up to 1; at both ends
                // c is -1 and they leave 0.001.
                const double c = -std::cos (x);
                w = 0.0555 * c * c * c * c + 0.3344 * c * c * c + 0.5005 * c * c + 0.1651 * c - 0.0555;
                break;
            }

            default:
                break;
        }

        data[n] = (float) w;
    }
}

// Opens a reader of its own, whereas drawSpectrum() already holds one and passes it to
// computeSpectrumLocked().
bool FFTDisplayBase::computeSpectrum (std::vector<float>& result)
{
    AnalyserRingBuffer::ScopedReader reader (ringBuffer);
    return reader.isValid() && computeSpectrumLocked (reader, result);
}

bool FFTDisplayBase::computeSpectrumLocked (const AnalyserRingBuffer::ScopedReader& reader, std::vector<float>& result)
{
    const auto& buffer = reader.getBuffer();
    const int n = buffer.getNumSamples();

    if (n == 0 || buffer.getNumChannels() < 2)
        return false;

    // The smoothing is indexed like the result, so it must change length with it; old heights
    // would belong to other frequencies.
    if ((int) windowBuffer.size() != n)
    {
        windowBuffer.assign ((size_t) n, 0.0f);
        smoothing.assign ((size_t) n, 0.0f);
        windowComputed = false;
    }

    if (windowType != lastWindowType || ! windowComputed)
    {
        fillWindow (windowBuffer.data(), n, windowType);
        lastWindowType = windowType;
        windowComputed = true;
    }

    // Oldest sample first: from the write position to the end, then from the start.
    result.resize ((size_t) n);
    // With n = 8 and a write position of 5 the order is 5, 6, 7, 0 to 4. The modulo also turns a
    // position equal to n into 0.
    const int start = reader.getWritePosition() % n;
    const float* l = buffer.getReadPointer (0);
    const float* r = buffer.getReadPointer (1);

    for (int i = 0; i < n; ++i)
    {
        const int src = (start + i) % n;
        result[(size_t) i] = (l[src] + r[src]) * 0.5f * windowBuffer[(size_t) i];
    }

    float* data = result.data();

    // A length the transform doesn't take leaves the windowed samples as they are.
    fft.realFFT (data, n);

    if (domain == 1)
    {
        // Each pair of slots holds the two parts of one bin, and both receive its magnitude: 3 and
        // 4 become 5 and 5. Pair 0 is left as the transform wrote it.
        for (int k = 1; k < n / 2; ++k)
        {
            const float m = std::sqrt (data[2 * k] * data[2 * k] + data[2 * k + 1] * data[2 * k + 1]);
            data[2 * k] = data[2 * k + 1] = m;
        }
    }
    else
    {
        float largest = 0.0f;

        for (int i = 0; i < n; ++i)
            largest = juce::jmax (largest, data[i]);

        const float threshold = largest / 10000.0f;
        data[0] = data[1] = 0.0f;

        for (int k = 1; k < n / 2; ++k)
        {
            const float re = data[2 * k] < threshold ? 0.0f : data[2 * k];
            const float im = data[2 * k + 1] < threshold ? 0.0f : data[2 * k + 1];
            data[2 * k] = data[2 * k + 1] = std::atan2 (im, re);
        }
    }

    for (int i = 0; i < n; ++i)
        data[i] = std::abs (data[i]) * (1.0f / 95.0f);

    return true;
}

void FFTDisplayBase::drawSpectrum (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (getDisplayColour (backgroundColour));
    g.fillRect (area);

    AnalyserRingBuffer::ScopedReader reader (ringBuffer);
    std::vector<float> values;

    if (! reader.isValid() || ! computeSpectrumLocked (reader, values))
        return;

    const int n = (int) values.size();
    const float w = (float) area.getWidth();
    const float h = (float) area.getHeight();
    const float x0 = (float) area.getX();
    const float y0 = (float) area.getY();

    double sampleRate = getDisplaySampleRate();

    // The rate is 0 while it isn't known; the divisions below need a real one.
    if (sampleRate == 0.0)
        sampleRate = 44100.0;

    spectrumPath.clear();
    spectrumPath.startNewSubPath (x0, y0 + h);

    const int firstIndex = (int) (10.0 / (sampleRate / 2.0) * n + 1.0);
    const double logN = std::log10 ((double) n);
    // Pulls the axis to the left so the lowest frequencies take less room, while index n stays at
    // w. With n = 16384, 44100 Hz and w = 512, firstIndex is 8 and a is 110, which puts index 8 at
    // about 23 instead of 110.
    const float a = (float) juce::roundToInt (std::log10 ((double) juce::jmax (1, firstIndex)) / logN * w);

    g.setColour (getDisplayColour (lineColour));

    int lastDecade = 1;
    float lastX = -1.0e9f;
    int lastIndex = -1000;
    float sum = 0.0f;
    int count = 0;

    for (int i = juce::jmax (1, firstIndex); i < n; i += 2)
    {
        const double f = (double) i / n * sampleRate * 0.5;
        // The whole part of log10: 10 to 99 Hz is decade 1. Starting from lastDecade = 1, grid
        // lines fall at the first index reaching 100, 1000 and 10000 Hz.
        const int decade = (int) std::log10 (f);

        if (decade == 0)
            continue;

        const float x = frequencyToX ? frequencyToX ((float) f)
                                     : (w + a) * (float) (std::log10 ((double) i) / logN) - a;

        if (decade != lastDecade && h > 0.0f)
        {
            g.fillRect ((float) (int) x + x0, y0, 1.0f, h);
            lastDecade = decade;
        }

        const float v = std::abs (values[(size_t) i]);
        float height = 0.0f;

        if (gainToY)
        {
            height = gainToY (v);
        }
        else
        {
            // Zero goes straight to the -90 dB floor, as it has no logarithm. A value of 0.1 is
            // -20 dB and gives a height of about 0.84.
            const float m = v > 0.0f ? juce::jlimit (-90.0f, 0.0f, juce::jmax (20.0f * std::log10 (v), -100.0f)) : -90.0f;
            height = std::pow (m / 90.0f + 1.0f, 0.707f);
        }

        sum += height;
        ++count;

        // Where indices crowd together, heights are gathered until the next point is over a pixel
        // away and at least five indices on; the point then shows their mean.
        if (x > lastX + 1.0f && i >= lastIndex + 5)
        {
            float& s = smoothing[(size_t) i];
            const float next = 0.4f * s + 0.6f * (sum / (float) count);
            // Rises quickly and falls by at most 0.02 per paint. From s = 0.5, a mean of 1 gives
            // 0.8 at once, while a mean of 0.2 gives 0.48.
            s = next > s ? next : juce::jmax (s - 0.02f, 0.0f);

            spectrumPath.lineTo (x0 + x, y0 + (1.0f - s) * h);
            lastX = x;
            lastIndex = i;
            sum = 0.0f;
            count = 0;
        }
    }

    spectrumPath.lineTo (x0 + w, y0 + h);
    spectrumPath.closeSubPath();

    g.setColour (getDisplayColour (fillColour));
    g.fillPath (spectrumPath);
}

//==============================================================================
juce::Path OscilloscopeBase::createEnvelopePath (const float* samples, int numSamples, int firstIndex,
                                                 juce::Rectangle<float> area)
{
    juce::Path p;
    const int columns = juce::jmax (1, (int) area.getWidth());

    if (numSamples <= 0)
        return p;

    std::vector<float> top ((size_t) columns), bottom ((size_t) columns);

    for (int c = 0; c < columns; ++c)
    {
        const int from = (int) ((juce::int64) c * numSamples / columns);
        // Each column takes at least one sample, even with more columns than samples: 4 samples on
        // 8 columns use every sample twice.
        const int to = juce::jmax (from + 1, (int) ((juce::int64) (c + 1) * numSamples / columns));
        // Starts inverted, so the first sample sets both ends.
        float lo = 1.0f, hi = -1.0f;

        for (int i = from; i < to && i < numSamples; ++i)
        {
            const float s = juce::jlimit (-1.0f, 1.0f, samples[(firstIndex + i) % numSamples]);
            lo = juce::jmin (lo, s);
            hi = juce::jmax (hi, s);
        }

        top[(size_t) c] = hi;
        bottom[(size_t) c] = lo;
    }

    const float centre = area.getCentreY();
    const float half = area.getHeight() * 0.5f;
    const float step = area.getWidth() / (float) columns;

    p.startNewSubPath (area.getX(), centre - top[0] * half);

    for (int c = 1; c < columns; ++c)
        p.lineTo (area.getX() + (float) c * step, centre - top[(size_t) c] * half);

    // Runs back along the lowest samples, so the outline closes into a band that can be filled.
    for (int c = columns; --c >= 0;)
        p.lineTo (area.getX() + (float) c * step, centre - bottom[(size_t) c] * half);

    p.closeSubPath();
    return p;
}

void OscilloscopeBase::drawWaveform (juce::Graphics& g, juce::Rectangle<int> area)
{
    AnalyserRingBuffer::ScopedReader reader (ringBuffer);

    if (! reader.isValid())
        return;

    g.setColour (getDisplayColour (backgroundColour));
    g.fillRect (area);

    const auto& buffer = reader.getBuffer();
    const int n = buffer.getNumSamples();

    if (n == 0 || buffer.getNumChannels() < 2)
        return;

    const int start = reader.getWritePosition() % n;
    auto bounds = area.toFloat();
    // removeFromTop() also shrinks bounds, which is the lower half from here on.
    const auto upper = bounds.removeFromTop (bounds.getHeight() * 0.5f);

    firstChannelPath = createEnvelopePath (buffer.getReadPointer (0), n, start, upper);
    secondChannelPath = createEnvelopePath (buffer.getReadPointer (1), n, start, bounds);

    g.setColour (getDisplayColour (waveformColour));
    g.fillPath (firstChannelPath);
    g.fillPath (secondChannelPath);
}

} // namespace orva
