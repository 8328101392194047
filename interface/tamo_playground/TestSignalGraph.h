#pragma once

// The playground's "Test signal" panel: four selectors that pick the signal
// of a callback run, and a zoomable picture of the buffer a run produced.

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace tamo
{
namespace jit
{

/** The selectors beside a viewport over the drawn buffer, with each
    channel's maximum and minimum in the right margin. Message thread. */
class Graph : public juce::Component
{
public:
    Graph();
    ~Graph() override;

    /** The drawing: a filled curve (at most 10 pixels a sample) or a line,
        a grid above 20 pixels a sample, the breakpoint marker and the value
        under a mouse that has rested. */
    class InternalGraph : public juce::Component,
                          private juce::Timer
    {
    public:
        InternalGraph();
        ~InternalGraph() override;

        /** Copies the buffer (unless it is the graph's own) and builds the
            curves for the current size; an empty buffer changes nothing. */
        void rebuildFromBuffer (const juce::AudioBuffer<float>& source);

        /** The x of a sample on the drawn curve; 0 with nothing drawn. */
        int sampleToX (int sampleIndex) const;

        /** The sample the run stopped at (0: none); repaints. */
        void setBreakpointSample (int sampleIndex);

        /** What a wheel turn with Shift, Ctrl or Alt does: zoom limited to
            1 … 32, the graph laid out again and rebuilt. */
        void setZoom (float newZoom);
        float getZoom() const noexcept { return zoom; }

        /** What a mouse move does: the position kept, the rest timer restarted. */
        void mouseMovedTo (juce::Point<int> p);

        /** The rest timer's end, for tests that do not wait 1200 ms. */
        void fireRestTimer() { timerCallback(); }

        /** The box of the value readout; empty while none shows. */
        juce::Rectangle<int> getReadoutBounds() const;
        juce::String getReadoutText() const;

        bool isFilled() const noexcept { return pixelsPerSample <= 10.0f; }
        bool isStereo() const noexcept { return stereo; }
        float getPixelsPerSample() const noexcept { return pixelsPerSample; }
        int getNumGridLines() const noexcept { return pixelsPerSample > 20.0f ? sampleCount : 0; }
        juce::Range<float> getRange (int channel) const noexcept { return channel == 0 ? leftRange : rightRange; }
        const juce::Path& getCurve (int channel) const noexcept { return channel == 0 ? leftCurve : rightCurve; }
        const juce::AudioBuffer<float>& getSamples() const noexcept { return samples; }

        void mouseMove (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        static constexpr int restTimeMs = 1200;
        static constexpr float maxZoom = 32.0f;

    private:
        void timerCallback() override;
        void buildCurve (juce::Path& curve, const float* data, int numSamples);

        /** The x of the first left-curve point at or after that x; 0 when none. */
        float firstPointAtOrAfter (float x) const;
        int readoutIndex() const;
        float curveYAt (float x) const;

        juce::AudioBuffer<float> samples;
        float pixelsPerSample = 0.0f;
        juce::Point<int> mousePosition;
        int sampleCount = 0;
        int breakpointSample = 0;
        juce::Path leftCurve, rightCurve;
        juce::Range<float> leftRange, rightRange;
        bool stereo = false;
        float zoom = 1.0f;

        JUCE_DECLARE_NON_COPYABLE (InternalGraph)
    };

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The drawn buffer, its copy and its curves: what a run delivered. */
    void rebuildFromBuffer (const juce::AudioBuffer<float>& b) { graph.rebuildFromBuffer (b); }
    void setBreakpointSample (int sampleIndex) { graph.setBreakpointSample (sampleIndex); }

    InternalGraph& getInternalGraph() noexcept { return graph; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    /** The texts of the value labels, top to bottom (two in mono, four in stereo). */
    juce::StringArray getValueLabels() const;

    /** The label areas in the right margin, matching getValueLabels(). */
    juce::Array<juce::Rectangle<int>> getValueLabelAreas() const;

    static constexpr int selectorHeight = 30, labelMarginWidth = 60, labelWidth = 50, labelHeight = 18;

    const int selectorColumnWidth = 128;

private:
    InternalGraph graph;
    juce::Viewport viewport;

public:
    juce::ComboBox testSignalSelector { "TestSignal" }, channelSelector { "ChannelMode" }, bufferSizeSelector,
        processingSelector;

    /** The four selectors, in the order they are stacked. */
    std::array<juce::ComboBox*, 4> getSelectors() noexcept
    {
        return { &testSignalSelector, &channelSelector, &bufferSizeSelector, &processingSelector };
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Graph)
};

} // namespace jit
} // namespace tamo
