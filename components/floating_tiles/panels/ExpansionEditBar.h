#pragma once

#include "components/floating_tiles/FloatingTileContent.h"

namespace orva {

/** The bar of the expansions ("ExpansionEditBar"): a 28 pixel high strip in
    the dark grey of the editor's bars. Tile layouts give it its fixed height;
    its width follows the tile. Message thread.
    @see FloatingTileContent::Factory
*/
class ExpansionEditBar : public FloatingTileContent,
                         public juce::Component
{
public:
    static constexpr int barHeight = 28;

    explicit ExpansionEditBar (FloatingTile* parent);
    ~ExpansionEditBar() override;

    /** "ExpansionEditBar"; made once and kept. */
    static juce::Identifier getPanelId();
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    int getFixedHeight() const override { return barHeight; }

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExpansionEditBar)
};

} // namespace orva
