#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/look/PanelLookAndFeels.h"
#include "interface/widgets/WidgetHelpers.h"

#include <memory>
#include <vector>

namespace orva::gallery
{

/** The controls one look-and-feel draws, each in a tile at a fixed place:
    a popup menu (header, items, separator, tick, sub-menu, highlight), a
    combo box, text buttons normal, hovered and down, toggles off and on,
    knobs at 0, 0.5 and 1, bar and two-value sliders, progress bars at 0.3,
    1 and busy, a table header and a property panel; and beside them the
    black-text and 6-frame filmstrip toggles, a number badge and a shape
    button, which keep their own looks. Nothing moves by itself except the
    framework's spinning bars (full and busy) of the looks that don't draw
    progress bars, which the screenshots leave out.
    Message thread.
*/
class LookAndFeelGallery : public juce::Component
{
public:
    struct Tile
    {
        juce::String name;
        juce::Component* component = nullptr;
        std::vector<juce::Rectangle<int>> leftOut;   ///< relative to the tile: moving parts
    };

    static constexpr int width = 640;
    static constexpr int height = 420;

    /** The look-and-feels shown, by name: "popup", "alert", "global",
        "table_header", "property_panel". */
    static juce::StringArray getLookAndFeelNames();
    static std::unique_ptr<juce::LookAndFeel> createLookAndFeel (const juce::String& name);

    explicit LookAndFeelGallery (const juce::String& lookAndFeelName);
    ~LookAndFeelGallery() override;

    const std::vector<Tile>& getTiles() const noexcept { return tiles; }

    void paint (juce::Graphics& g) override;

private:
    void addTile (const juce::String& name, juce::Component& c, juce::Rectangle<int> bounds,
                  std::vector<juce::Rectangle<int>> leftOut = {});

    std::unique_ptr<juce::LookAndFeel> laf;
    juce::Value textValue { juce::var ("Value") }, flagValue { juce::var (true) };
    std::vector<std::unique_ptr<juce::Component>> owned;
    std::vector<Tile> tiles;
    double progress[3] = { 0.3, 1.0, -1.0 };
    FilmstripLookAndFeel filmstripLookAndFeel;
    BlackTextButtonLookAndFeel blackTextLookAndFeel;
    std::unique_ptr<PathFactory> icons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeelGallery)
};

} // namespace orva::gallery
