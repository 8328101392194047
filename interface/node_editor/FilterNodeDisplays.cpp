/*
 * Keeps two node displays up to date, one by polling and one by listening. The filter graph asks
 * its node for coefficients on each timer tick and passes them on when they differ from the last
 * set; the file display registers with its node and builds a new waveform component for each file
 * it is told about.
 */
#include "interface/node_editor/FilterNodeDisplays.h"

#include "engine/node_graph/FilterNodes.h"

namespace nodeloom
{
namespace filters
{

FilterNodeGraph::FilterNodeGraph (OrvaDspBase* node, orva::PooledUIUpdater* updater) : ExtraComponent<OrvaDspBase> (node, updater)
{
    for (auto& c : lastCoefficients.coefficients)
        c = 0.0f;

    addAndMakeVisible (filterGraph);
    filterGraph.addFilter (1);
    timerCallback();
}

FilterNodeGraph::~FilterNodeGraph()
{
    // Called here because filterGraph is already destroyed when the base class destructor runs.
    stop();
}

void FilterNodeGraph::timerCallback()
{
    auto* provider = dynamic_cast<CoefficientProvider*> (getObject());

    if (provider == nullptr)
        return;

    const auto c = provider->getCoefficients();
    bool same = true;

    // A value that is not a number never equals the last one: it is handed on every tick.
    for (int i = 0; i < 5; ++i)
        same = same && c.coefficients[i] == lastCoefficients.coefficients[i];

    if (same)
        return;

    lastCoefficients = c;
    filterGraph.setFilterParameters (0, provider->sampleRate.load(), c);
}

void FilterNodeGraph::resized()
{
    if (getWidth() > 0)
        filterGraph.setBounds (getLocalBounds());
}

} // namespace filters

//==============================================================================
AudioFileNodeDisplay::AudioFileNodeDisplay (AudioFileNodeBase* n) : node (n)
{
    setSize (256, 100);

    if (n != nullptr)
        n->addDisplayListener (this);
}

AudioFileNodeDisplay::~AudioFileNodeDisplay()
{
    // Null when the node was deleted first; there is nothing to unregister from then.
    if (auto* n = dynamic_cast<AudioFileNodeBase*> (node.get()))
        n->removeDisplayListener (this);
}

void AudioFileNodeDisplay::audioFileChanged (AudioFileNodeBase::AudioFile* newFile)
{
    waveform = std::make_unique<orva::ScriptAudioFileBufferComponent> (newFile);
    addAndMakeVisible (*waveform);
    // This display's size has not changed, so JUCE would not call resized() for the new child.
    resized();
}

void AudioFileNodeDisplay::resized()
{
    if (waveform != nullptr)
        waveform->setBounds (getLocalBounds());
}

} // namespace nodeloom
