#pragma once

#include "interface/look/PanelLookAndFeels.h"

namespace orva
{

class PresetBrowser;

/** A child of the preset browser: finds the drawing methods in force, those
    of the browser's look-and-feel when it has them, else the browser's own. */
class PresetBrowserChildComponentBase
{
public:
    explicit PresetBrowserChildComponentBase (PresetBrowser* b);
    virtual ~PresetBrowserChildComponentBase();

    /** Takes the colours and fonts of the drawing methods again. */
    virtual void refreshLook() {}

    PresetBrowserLookAndFeelMethods& getDrawingMethods();

    PresetBrowser* getPresetBrowser() const;

private:
    juce::Component::SafePointer<juce::Component> browser;
};

} // namespace orva
