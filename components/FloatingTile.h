#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ov_core/main_controller/MainController.h"

namespace orva {

class MainController;

/** A panel tile: a component whose content is a panel chosen by its type
    identifier. The root tile of the editor shows the scripted interface
    ("InterfacePanel"); until there is one, a panel shows nothing.

    Message thread only.
*/
class FloatingTile : public juce::Component
{
public:
    /** parent is null for the root tile. */
    FloatingTile (MainController* mc, FloatingTile* parent, const juce::var& data);
    ~FloatingTile() override;

    /** Replaces the content by a new panel of the given type. */
    void setNewContent (const juce::Identifier& panelType);

    juce::Identifier getCurrentPanelType() const { return panelType; }
    juce::Component* getCurrentContent() const noexcept { return content.get(); }

    MainController* getMainController() const noexcept { return mainController; }
    FloatingTile* getParentTile() const noexcept { return parentTile; }

    void resized() override;

private:
    MainController* mainController;
    FloatingTile* parentTile;
    juce::var data;
    juce::Identifier panelType;
    std::unique_ptr<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatingTile)
};

} // namespace orva
