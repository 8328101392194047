/*
 * Builds the chosen MIDI player view through MidiOverlayFactory and dresses it in the panel's font
 * and colours. The index list offered to the user and the lookup in createContentComponent() both
 * read the factory's ids, so an index means the same view in each.
 */
#include "interface/floating_tiles/panels/MidiOverlayPanel.h"

#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/midi/MidiPlayerBaseType.h"
#include "interface/widgets/MidiFileDisplays.h"

namespace orva {

MidiOverlayPanel::MidiOverlayPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

juce::Component* MidiOverlayPanel::createContentComponent (int index)
{
    auto* player = getProcessorAs<MidiPlayer>();

    if (player == nullptr)
        return nullptr;

    auto* factory = MidiOverlayFactory::getInstance();
    // A StringArray returns an empty string for an index out of range, such as -1, so the check
    // below covers bad indices without a bounds test.
    const auto name = factory->getIds()[index];

    if (name.isEmpty())
        return nullptr;

    auto view = factory->create (name, player);

    if (view == nullptr)
        return nullptr;

    // The font goes through MidiPlayerBaseType, so a view that does not derive from it is still
    // shown, just without the panel's font.
    if (auto* overlay = dynamic_cast<MidiPlayerBaseType*> (view.get()))
        overlay->setFont (getFont());

    using C = FloatingTileContent::ColourHolder;
    using D = MidiDisplayColours;
    const auto& c = getColourHolder();
    view->setColour (D::backgroundColourId, c.getColour (C::bgColour));
    view->setColour (D::noteColourId, c.getColour (C::itemColour1));
    view->setColour (D::highlightColourId, c.getColour (C::itemColour2));
    view->setColour (D::frameColourId, c.getColour (C::itemColour3));
    view->setColour (D::textColourId, c.getColour (C::textColour));

    return view.release();
}

void MidiOverlayPanel::fillModuleList (juce::StringArray& ids)
{
    fillModuleListWithType<MidiPlayer> (getMainController(), ids);
}

void MidiOverlayPanel::fillIndexList (juce::StringArray& names)
{
    names.addArray (MidiOverlayFactory::getInstance()->getIds());
}

int MidiOverlayPanel::getFixedHeight() const
{
    if (auto* view = getContent())
        return MidiOverlayFactory::getPreferredHeightOf (*view);

    return 0;
}

} // namespace orva
