/*
 * Builds the content of three panels from data owned by the connected module: a curve table, a
 * slider pack and a plotter. Each panel lists modules by the same type that it later casts the
 * connected module to. When that cast fails or the data is absent, the result is nullptr instead
 * of an editor.
 */
#include "interface/floating_tiles/panels/ProcessorDataPanels.h"

#include "interface/look/Plotter.h"
#include "engine/core/modulation/Modulation.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "interface/widgets/SliderPack.h"
#include "interface/widgets/TableEditor.h"

namespace orva {

//==============================================================================
TableEditorPanel::TableEditorPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

juce::Component* TableEditorPanel::createContentComponent (int index)
{
    auto* owner = getProcessorAs<LookupTableProcessor>();

    // With two tables, indices 0 and 1 pass, while -1 and 2 give no editor.
    if (owner == nullptr || ! juce::isPositiveAndBelow (index, owner->getNumTables()))
        return nullptr;

    auto* table = owner->getTable (index);

    if (table == nullptr)
        return nullptr;

    auto* mc = getMainController();
    // Without a main controller the editor is built with a null undo manager.
    return new TableEditor (mc != nullptr ? mc->getControlUndoManager() : nullptr, table);
}

void TableEditorPanel::fillModuleList (juce::StringArray& ids)
{
    fillModuleListWithType<LookupTableProcessor> (getMainController(), ids);
}

void TableEditorPanel::fillIndexList (juce::StringArray& names)
{
    // A name's position is the zero-based index of its table, so "Table 1" stands for index 0.
    if (auto* owner = dynamic_cast<LookupTableProcessor*> (getConnectedProcessor()))
        for (int i = 0; i < owner->getNumTables(); ++i)
            names.add ("Table " + juce::String (i + 1));
}

//==============================================================================
SliderPackPanel::SliderPackPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

juce::Component* SliderPackPanel::createContentComponent (int)
{
    auto* owner = getProcessorAs<SliderPackProcessor>();

    if (owner == nullptr || owner->getNumSliderPacks() <= 0)
        return nullptr;

    auto* data = owner->getSliderPackData (0);

    if (data == nullptr)
        return nullptr;

    auto* pack = new SliderPack (data);
    pack->setOpaque (true);
    pack->setColour (0x1001200, juce::Colour (0xff333333));
    return pack;
}

void SliderPackPanel::fillModuleList (juce::StringArray& ids)
{
    fillModuleListWithType<SliderPackProcessor> (getMainController(), ids);
}

void SliderPackPanel::resized()
{
    PanelWithProcessorConnection::resized();

    auto* pack = dynamic_cast<SliderPack*> (getContent());

    if (pack == nullptr || pack->getNumSliders() <= 0)
        return;

    // Only x and width change; y and height stay as they are. A panel 500 wide with 16 sliders has
    // 4 spare pixels, so the pack starts at 2 and is 496 wide, exactly 31 per slider. The check
    // above also prevents a remainder by zero.
    const auto n = pack->getNumSliders();
    const auto spare = getWidth() % n;
    pack->setBounds (spare / 2, pack->getY(), getWidth() - spare, pack->getHeight());
}

//==============================================================================
PlotterPanel::PlotterPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

juce::Component* PlotterPanel::createContentComponent (int)
{
    if (getProcessorAs<TimeModulation>() == nullptr)
        return nullptr;

    auto* plotter = new Plotter();

    // The plotter is returned even when this cast fails; it then has no modulation attached.
    if (auto* modulation = dynamic_cast<Modulation*> (getConnectedProcessor()))
        modulation->setPlotter (plotter);

    return plotter;
}

void PlotterPanel::fillModuleList (juce::StringArray& ids)
{
    fillModuleListWithType<TimeModulation> (getMainController(), ids);
}

} // namespace orva
