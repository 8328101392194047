#pragma once

// The analyser nodes: they leave the signal as it is and copy its first two
// channels into a ring buffer their displays read on the message thread.

#include "engine/modules/effects/convolution_analysis/AnalyserDataProvider.h"
#include "engine/node_graph/OrvaDspBase.h"

namespace nodeloom
{

class NodeFactory;

namespace analyse
{

/** The display kind of an analyser H (Helpers::FFT or Helpers::Oscilloscope). */
template <class H>
constexpr NodeDisplays::Kind displayKindOf() noexcept
{
    if constexpr (std::is_same_v<H, Helpers::FFT>)
        return NodeDisplays::Kind::spectrum;
    else
        return NodeDisplays::Kind::oscilloscope;
}

/** An analyser node of the kind H. Until a display sizes the ring buffer
    every write is skipped; the ring keeps the size afterwards. Only channels
    0 and 1 of the prepared ones are read (a one-channel signal fills both
    ring channels); the signal is never changed. */
template <class H>
class analyse_base : public OrvaDspBase,
                     public Helpers::AnalyserDataProvider
{
public:
    static constexpr int displayWidth = 512;
    static constexpr int displayHeight = 128;
    static constexpr bool leavesSignalUnchanged = true;

    void createParameters (juce::Array<ParameterData>&) override {}

    int getExtraWidth() const override { return displayWidth; }
    int getExtraHeight() const override { return displayHeight; }

    /** The display sizes the ring buffer (H::displayBufferSize). Message thread. */
    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* u) override
    {
        return NodeDisplays::create (displayKindOf<H>(), *this, u);
    }

    void prepare (PrepareSpecs specs) override
    {
        preparedChannels = juce::jlimit (0, maxChannels, specs.numChannels);
        Helpers::AnalyserDataProvider::prepare (specs.sampleRate);
    }

    void process (SignalBlock& d) noexcept
    {
        const int n = usableChannels (d.numChannels);

        if (n > 0)
            getRingBuffer().write (d.data[0], d.data[n > 1 ? 1 : 0], d.numSamples);
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        const int n = usableChannels (numChannels);

        if (n > 0)
            getRingBuffer().write (frame, frame + (n > 1 ? 1 : 0), 1);
    }

    /** The display shows silence until new samples come. */
    void reset() noexcept { getRingBuffer().clearSamples(); }

private:
    // Channels beyond the prepared ones (or the first maxChannels) are not read.
    int usableChannels (int numChannels) const noexcept
    {
        const int limit = preparedChannels > 0 ? preparedChannels : maxChannels;
        return juce::jlimit (0, juce::jmin (2, limit), numChannels);
    }

    int preparedChannels = 0;
};

/** "fft" and "oscilloscope", mono only, in that order. */
void registerAnalyserNodes (NodeFactory& f);

} // namespace analyse
} // namespace nodeloom
