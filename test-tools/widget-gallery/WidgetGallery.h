#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/controls/OvToggleButton.h"
#include "interface/look/Plotter.h"
#include "engine/core/data/SliderPackData.h"
#include "engine/core/data/Table.h"
#include "interface/widgets/SliderPack.h"
#include "interface/widgets/TableEditor.h"
#include "interface/widgets/VuMeter.h"
#include "interface/widgets/WidgetHelpers.h"
#include "engine/node_graph/ExpressionNode.h"
#include "interface/node_editor/CodeLine.h"

#include <memory>
#include <vector>

namespace orva::gallery
{

/** Every widget on fixed data, each in a tile of its own at a fixed place,
    for looking at them and for screenshots (tests compare each tile with a
    stored image). Nothing in it moves by itself: the plotters are fed once
    and frozen. Message thread.
*/
class WidgetGallery : public juce::Component
{
public:
    /** A widget's place in the gallery and the parts of it where text is drawn
        (font rendering may differ there between machines). */
    struct Tile
    {
        juce::String name;
        juce::Component* component = nullptr;
        std::vector<juce::Rectangle<int>> textAreas;   ///< relative to the tile
    };

    static constexpr int width = 760;
    static constexpr int height = 480;

    WidgetGallery();
    ~WidgetGallery() override;

    const std::vector<Tile>& getTiles() const noexcept { return tiles; }
    const Tile* findTile (const juce::String& name) const;

    // The widgets and their data, for tests that drive them.
    juce::UndoManager undoManager;
    MidiTable flatTable, engineTable;
    SliderPackData rampData { &undoManager, nullptr }, bipolarData { &undoManager, nullptr };
    std::unique_ptr<TableEditor> flatEditor, engineEditor;
    std::unique_ptr<SliderPack> rampPack, bipolarPack;
    std::unique_ptr<Plotter> plotter, bipolarPlotter;
    std::unique_ptr<VuMeter> monoHorizontal, monoVertical, stereoHorizontal, stereoVertical;
    FilmstripLookAndFeel filmstripLookAndFeel, toggleLookAndFeel;
    std::unique_ptr<juce::Slider> filmstripKnob;
    std::unique_ptr<OvToggleButton> filmstripToggle;
    BlackTextButtonLookAndFeel blackTextLookAndFeel;
    std::unique_ptr<juce::ToggleButton> blackTextToggle;
    std::unique_ptr<juce::TextButton> blackTextButton;

    // Expression nodes without a network (their code value compiles) and their code lines.
    nodeloom::core::simple_jit newCode, goodCode, badCode;
    std::unique_ptr<nodeloom::core::SimpleJitComponent> newCodeLine, goodCodeLine, badCodeLine;

    void paint (juce::Graphics& g) override;

private:
    void addTile (const juce::String& name, juce::Component& c, juce::Rectangle<int> bounds,
                  std::vector<juce::Rectangle<int>> textAreas = {});

    std::vector<Tile> tiles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidgetGallery)
};

/** A filmstrip of n frames of size x size: frame i shows a ring filled to i / (n - 1). */
juce::Image makeFilmstrip (int numFrames, int size);

} // namespace orva::gallery
