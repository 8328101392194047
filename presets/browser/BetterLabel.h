#pragma once

#include "components/NiceLabel.h"
#include "presets/browser/PresetBrowserChildComponentBase.h"

namespace orva
{

/** A label of the preset browser: a faint highlight behind the drawing font. */
class BetterLabel : public NiceLabel,
                    public PresetBrowserChildComponentBase
{
public:
    explicit BetterLabel (PresetBrowser* browser) : PresetBrowserChildComponentBase (browser) {}

    void refreshLook() override
    {
        auto& m = getDrawingMethods();
        setColour (juce::Label::backgroundColourId, m.highlightColour.withAlpha ((juce::uint8) 0x19));
        setFont (m.font);
    }
};

} // namespace orva
