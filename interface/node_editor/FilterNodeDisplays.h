#pragma once

// The displays of the filter and audio-file nodes: a filter's response
// curve, following the coefficients it reports, and the waveform of a
// node's audio file.

#include "engine/node_graph/AudioFileNodes.h"
#include "interface/node_editor/ModulationDisplays.h"
#include "interface/widgets/AudioSampleBufferComponent.h"
#include "interface/widgets/FilterGraph.h"

namespace nodeloom
{
namespace filters
{

/** One band of a FilterGraph fed with the node's coefficients on the
    updater's ticks; only a change of the five coefficients redraws. Until a
    first set arrives that is not five zeros, the band keeps the graph's
    initial curve. Message thread. */
class FilterNodeGraph : public ExtraComponent<OrvaDspBase>
{
public:
    FilterNodeGraph (OrvaDspBase* node, orva::PooledUIUpdater* updater);
    ~FilterNodeGraph() override;

    void timerCallback() override;
    void resized() override;

    const orva::FilterGraph& getGraph() const noexcept { return filterGraph; }

private:
    juce::IIRCoefficients lastCoefficients;
    orva::FilterGraph filterGraph { 1 };
};

} // namespace filters

/** The waveform of the node's audio file (256 by 100), shown anew when the
    node uses another audio file. Message thread. */
class AudioFileNodeDisplay : public juce::Component,
                             public ExtraDisplay,
                             public AudioFileNodeBase::DisplayListener
{
public:
    explicit AudioFileNodeDisplay (AudioFileNodeBase* node);
    ~AudioFileNodeDisplay() override;

    void audioFileChanged (AudioFileNodeBase::AudioFile* newFile) override;
    void resized() override;

    orva::ScriptAudioFileBufferComponent* getWaveform() const noexcept { return waveform.get(); }

private:
    juce::WeakReference<OrvaDspBase> node;
    std::unique_ptr<orva::ScriptAudioFileBufferComponent> waveform;
};

} // namespace nodeloom
