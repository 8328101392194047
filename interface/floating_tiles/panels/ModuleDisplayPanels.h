#pragma once

#include "interface/floating_tiles/PanelWithProcessorConnection.h"

namespace orva {

/** "AHDSRGraph": the shape of one AHDSR envelope of the tree with the stage
    its last started voice is in. The graph draws flat, in the panel's
    background and item colours; it is opaque when the background is.
    Message thread.

    @see AhdsrGraph
*/
class AhdsrGraphPanel : public PanelWithProcessorConnection
{
public:
    explicit AhdsrGraphPanel (FloatingTile* parent);

    static juce::Identifier getPanelId() { return "AHDSRGraph"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    juce::Identifier getProcessorTypeId() const override { return "AHDSR"; }

    /** An AhdsrGraph for the shown module (a still one for another kind). */
    juce::Component* createContentComponent (int index) override;
    void fillModuleList (juce::StringArray& ids) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AhdsrGraphPanel)
};

/** "Waveform": the waveform of one wavetable synth of the tree, drawn plain
    in the panel's colours (background, item colour 1 as fill, item colour 2
    as line); opaque when the background is. Index -1 shows table 0.
    Message thread.

    @see WaveformDisplay
*/
class WaveformPanel : public PanelWithProcessorConnection
{
public:
    explicit WaveformPanel (FloatingTile* parent);

    static juce::Identifier getPanelId() { return "Waveform"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    juce::Identifier getProcessorTypeId() const override { return "WavetableSynth"; }

    juce::Component* createContentComponent (int index) override;
    void fillModuleList (juce::StringArray& ids) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformPanel)
};

/** "AudioAnalyser": one display of an analyser effect of the tree, chosen
    by the index: 0 the goniometer, 1 the oscilloscope, 2 the spectrum; any
    other index shows nothing. The display takes the panel's background and
    its first two item colours; it is opaque when the background is.
    Message thread.

    @see AudioAnalyserComponent
*/
class AudioAnalyserPanel : public PanelWithProcessorConnection
{
public:
    explicit AudioAnalyserPanel (FloatingTile* parent);

    static juce::Identifier getPanelId() { return "AudioAnalyser"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    juce::Identifier getProcessorTypeId() const override { return "Analyser"; }

    juce::Component* createContentComponent (int index) override;
    void fillModuleList (juce::StringArray& ids) override;
    void fillIndexList (juce::StringArray& names) override;
    bool hasSubIndex() const override { return true; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioAnalyserPanel)
};

} // namespace orva
