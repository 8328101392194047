#pragma once

// The oscillator's display: an icon of the waveform its "Mode" selects.

#include "engine/node_graph/GeneratorNodes.h"
#include "interface/look/modules/WaveformDisplay.h"
#include "interface/node_editor/ModulationDisplays.h"

namespace nodeloom
{
namespace core
{

/** Follows the oscillator's mode on the updater's tick and draws the icon
    of that waveform centred, twice as wide as high. Message thread. */
template <int NV>
class OscDisplay : public ExtraComponent<oscillator_impl<NV>>
{
public:
    OscDisplay (oscillator_impl<NV>* object, orva::PooledUIUpdater* updater);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    int getShownMode() const noexcept { return shownMode; }
    const juce::Path& getPath() const noexcept { return path; }

    /** Repaints asked for by a change of the mode (tests). */
    int getNumModeChanges() const noexcept { return numModeChanges; }

private:
    int shownMode = 0;
    int numModeChanges = 0;
    orva::WaveformDisplay::WaveformFactory factory;
    juce::Path path;
};

/** The display for an oscillator object of either form; null for any other object. */
ExtraDisplay* createOscillatorDisplay (OrvaDspBase& object, orva::PooledUIUpdater* updater);

} // namespace core
} // namespace nodeloom
