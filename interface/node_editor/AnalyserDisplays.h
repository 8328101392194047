#pragma once

// The displays of the analyser nodes: the spectrum and the waveform of the
// node's ring buffer, drawn only while the node lives.

#include "engine/node_graph/OrvaDspBase.h"
#include "interface/look/analysers/AnalyserNodeDisplays.h"

namespace nodeloom
{
namespace analyse
{

/** The display of the kind H (Helpers::FFT or Helpers::Oscilloscope) of an
    analyser node, 512 by 128. Making one sizes the node's ring buffer for
    the kind. Once the node is gone it shows the bare background and stops
    reading. Message thread. */
template <class H>
class AnalyserNodeDisplay : public H::Display,
                            public ExtraDisplay
{
public:
    AnalyserNodeDisplay (OrvaDspBase& object, Helpers::AnalyserDataProvider& provider)
        : H::Display (provider), node (&object)
    {
    }

    bool isShowingNode() const noexcept { return node.get() != nullptr; }

    void timerCallback() override
    {
        if (isShowingNode())
            this->repaint();
        else
            this->stopTimer();
    }

    void paint (juce::Graphics& g) override
    {
        if (isShowingNode())
            H::Display::paint (g);
        else
            g.fillAll (getNodeDisplayColour (12));
    }

private:
    juce::WeakReference<OrvaDspBase> node;
};

/** The display of the kind for an object that is an analyser's data
    provider, else null. */
ExtraDisplay* createSpectrumDisplay (OrvaDspBase& object);
ExtraDisplay* createOscilloscopeDisplay (OrvaDspBase& object);

} // namespace analyse
} // namespace nodeloom
