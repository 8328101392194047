#pragma once

#include <atomic>

#include "engine/modules/effects/convolution_analysis/AnalyserRingBuffer.h"

namespace nodeloom {
namespace analyse {

/** The analyser nodes' shared parts: what a node hands its displays, and
    the two kinds of display with the ring buffer size each asks for. The
    displays themselves draw, so they live with the other analyser views
    (interface/look/analysers/AnalyserNodeDisplays.h).
*/
struct Helpers
{
    /** Common base of the display kinds; no data. */
    struct Base
    {
    };

    /** The sample rate an analyser node was prepared with and the ring
        buffer its audio fills: what its displays show. The node owns it; a
        display keeps a plain pointer and must go before the node.
    */
    class AnalyserDataProvider
    {
    public:
        AnalyserDataProvider() = default;
        virtual ~AnalyserDataProvider() = default;

        /** Stores the rate the displays show; nothing else. */
        void prepare (double newSampleRate) noexcept { sampleRate.store (newSampleRate); }

        /** 0 until the first prepare(). Any thread. */
        double getSampleRate() const noexcept { return sampleRate.load(); }

        orva::AnalyserRingBuffer& getRingBuffer() noexcept { return ringBuffer; }

    private:
        std::atomic<double> sampleRate { 0.0 };
        orva::AnalyserRingBuffer ringBuffer;

        JUCE_DECLARE_NON_COPYABLE (AnalyserDataProvider)
    };

    /** The spectrum. */
    struct FFT
    {
        static constexpr int displayBufferSize = 16384;
        class Display;
    };

    /** The waveform of both channels. */
    struct Oscilloscope
    {
        static constexpr int displayBufferSize = 2048;
        class Display;
    };
};

} // namespace analyse
} // namespace nodeloom
