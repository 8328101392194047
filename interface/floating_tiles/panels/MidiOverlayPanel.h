#pragma once

#include "interface/floating_tiles/PanelWithProcessorConnection.h"

namespace orva {

/** "MidiOverlayPanel": one view of a MIDI player of the tree, chosen by the
    index among the views of MidiOverlayFactory ("Drag 'n Drop", "Midi
    Viewer", "Looper"); an index outside that list, or a module that is no
    MIDI player, shows nothing. The view gets the panel's font and colours;
    its preferred height is the panel's fixed height. Message thread.

    @see MidiOverlayFactory
*/
class MidiOverlayPanel : public PanelWithProcessorConnection
{
public:
    explicit MidiOverlayPanel (FloatingTile* parent);

    static juce::Identifier getPanelId() { return "MidiOverlayPanel"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    juce::Identifier getProcessorTypeId() const override { return "MidiPlayer"; }

    juce::Component* createContentComponent (int index) override;
    void fillModuleList (juce::StringArray& ids) override;

    /** The names of the factory's views, in its order. */
    void fillIndexList (juce::StringArray& names) override;
    bool hasSubIndex() const override { return true; }

    /** The view's preferred height; 0 without a view. */
    int getFixedHeight() const override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiOverlayPanel)
};

} // namespace orva
