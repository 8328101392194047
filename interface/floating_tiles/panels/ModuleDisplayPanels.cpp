/*
 * Provides three panels that each show a display for a connected module: an envelope graph, a
 * waveform and an audio analyser. In each, fillModuleList() offers the modules of the matching
 * type and createContentComponent() builds the display and copies the panel's colours into it. A
 * background with full alpha also makes the display opaque. The finished display is returned as a
 * raw pointer that the caller has to own.
 */
#include "interface/floating_tiles/panels/ModuleDisplayPanels.h"

#include "interface/look/analysers/AudioAnalyserComponent.h"
#include "interface/look/modules/AhdsrGraph.h"
#include "interface/look/modules/WaveformDisplay.h"
#include "engine/modules/effects/convolution_analysis/AnalyserEffect.h"
#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "engine/modules/synths/WavetableSynth.h"

namespace orva {

namespace {

using Colours = FloatingTileContent::ColourHolder;

} // namespace

//==============================================================================
AhdsrGraphPanel::AhdsrGraphPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent)
{
    // The default background is fully transparent, so unless a layout sets another colour the
    // graph is not opaque and what lies behind it shows through.
    setDefaultPanelColour (Colours::bgColour, juce::Colour (0x00000000));
    setDefaultPanelColour (Colours::itemColour1, juce::Colours::white.withAlpha ((juce::uint8) 0x19));
    setDefaultPanelColour (Colours::itemColour2, juce::Colour (0x7fffffff));
    setDefaultPanelColour (Colours::itemColour3, juce::Colour (0x0cffffff));
}

// The index is ignored, as an envelope has just one graph here.
juce::Component* AhdsrGraphPanel::createContentComponent (int)
{
    auto* graph = new AhdsrGraph (getCurrentProcessor());
    graph->setFlatDesign (true);

    const auto& c = getColourHolder();
    graph->setColour (AhdsrGraph::bgColour, c.getColour (Colours::bgColour));
    graph->setColour (AhdsrGraph::fillColour, c.getColour (Colours::itemColour1));
    graph->setColour (AhdsrGraph::lineColour, c.getColour (Colours::itemColour2));
    graph->setColour (AhdsrGraph::outlineColour, c.getColour (Colours::itemColour3));
    // JUCE does not paint what lies behind an opaque component, so the flag is set only at alpha
    // 0xff; at 0xfe the parent must still be drawn underneath.
    graph->setOpaque (graph->findColour (AhdsrGraph::bgColour).getAlpha() == 0xff);
    return graph;
}

void AhdsrGraphPanel::fillModuleList (juce::StringArray& ids)
{
    fillModuleListWithType<AhdsrEnvelope> (getMainController(), ids);
}

//==============================================================================
WaveformPanel::WaveformPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

juce::Component* WaveformPanel::createContentComponent (int index)
{
    auto* shown = getCurrentProcessor();

    if (shown == nullptr)
        return nullptr;

    // An index of -1 is shown as 0; other values are passed on unchanged.
    auto* display = new WaveformDisplay (shown, index == -1 ? 0 : index);
    display->setPlainStyle (true);

    const auto& c = getColourHolder();
    display->setColour (WaveformDisplay::bgColour, c.getColour (Colours::bgColour));
    display->setColour (WaveformDisplay::fillColour, c.getColour (Colours::itemColour1));
    display->setColour (WaveformDisplay::lineColour, c.getColour (Colours::itemColour2));
    display->setOpaque (display->findColour (WaveformDisplay::bgColour).getAlpha() == 0xff);
    display->repaint();
    return display;
}

void WaveformPanel::fillModuleList (juce::StringArray& ids)
{
    fillModuleListWithType<WavetableSynth> (getMainController(), ids);
}

//==============================================================================
AudioAnalyserPanel::AudioAnalyserPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

juce::Component* AudioAnalyserPanel::createContentComponent (int index)
{
    auto* effect = getProcessorAs<AnalyserEffect>();

    // The limit of 3 matches the three names in fillIndexList(), so indices 0 to 2 pass. Adding a
    // display means changing both. Returning before the holder is created also leaves nothing to
    // free.
    if (effect == nullptr || ! juce::isPositiveAndBelow (index, 3))
        return nullptr;

    // The holder gives the display its colours.
    auto* holder = new AudioAnalyserComponent::Panel();
    const auto& c = getColourHolder();
    holder->backgroundColour = c.getColour (Colours::bgColour);
    holder->itemColour1 = c.getColour (Colours::itemColour1);
    holder->itemColour2 = c.getColour (Colours::itemColour2);
    holder->showDisplay (effect, index);

    // One test on the background's alpha serves holder and display alike, so neither claims to
    // cover its area while the colour lets something through.
    const auto opaque = holder->backgroundColour.getAlpha() == 0xff;
    holder->setOpaque (opaque);

    if (auto* display = holder->getDisplay())
        display->setOpaque (opaque);

    return holder;
}

void AudioAnalyserPanel::fillModuleList (juce::StringArray& ids)
{
    fillModuleListWithType<AnalyserEffect> (getMainController(), ids);
}

void AudioAnalyserPanel::fillIndexList (juce::StringArray& names)
{
    // The position of a name is the index handed to showDisplay(), so "Oscilloscope" asks for
    // display 1; the order must not change on its own.
    names.addArray ({ "Goniometer", "Oscilloscope", "Spectral Analyser" });
}

} // namespace orva
