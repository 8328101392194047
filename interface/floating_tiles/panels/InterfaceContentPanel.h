#pragma once

#include "interface/floating_tiles/FloatingTile.h"
#include "engine/core/main_controller/MainController.h"
#include "interface/widgets/WidgetHelpers.h"

#include <functional>
#include <memory>

namespace orva {

class JavascriptMidiProcessor;

/** "InterfacePanel": the on-screen interface of the engine's front interface
    script. Without one it shows "No interface found" and, when it found none
    at construction, a "Refresh" button that looks again. Every preset load
    drops the interface and connects to the front script of the new preset.

    The interface host is made through one creator (setHostCreator()); the
    interface host sets it. Without a creator the panel finds no interface.
    Message thread.

    @see FloatingTileContent
*/
class InterfaceContentPanel : public FloatingTileContent,
                              public juce::Component,
                              public juce::Button::Listener,
                              public MainController::LockFreeDispatcher::PresetLoadListener
{
public:
    /** Makes the host of a script processor's interface, or nullptr. The
        panel owns the host; a preset load deletes it after the script is
        gone, so the host holds the script weakly. */
    using HostCreator = std::function<std::unique_ptr<juce::Component> (JavascriptMidiProcessor& script)>;

    /** Sets the creator of the interface host that every interface panel
        uses from now on (an empty function for none). Message thread. */
    static void setHostCreator (HostCreator creator);

    explicit InterfaceContentPanel (FloatingTile* parent);
    ~InterfaceContentPanel() override;

    static juce::Identifier getPanelId() { return "InterfacePanel"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    /** Makes the host of the front interface script the content unless there
        is one; true when there is a content. */
    bool connectToScript();

    juce::Component* getContent() const noexcept { return content.get(); }
    juce::TextButton* getRefreshButton() const noexcept { return refreshButton.get(); }
    JavascriptMidiProcessor* getConnectedScript() const;

    void buttonClicked (juce::Button* b) override;
    void newPresetLoaded() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    BlackTextButtonLookAndFeel buttonLookAndFeel;
    std::unique_ptr<juce::TextButton> refreshButton;
    juce::WeakReference<Processor> connectedScript;
    std::unique_ptr<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterfaceContentPanel)
};

} // namespace orva
