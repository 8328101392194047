#pragma once

#include "interface/controls/MouseCallbackComponent.h"
#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/scripting/interpreter/DrawActions.h"
#include "engine/scripting/content/ScriptComponent.h"

namespace orva
{

namespace ScriptingApi
{
class ScriptPanel;
}

/** The component of a script panel: a bordered gradient box, or the drawing
    that the panel's paint routine recorded. A popup panel keeps a margin for
    its close button, which tells the script panel that its popup closed.
    Message thread.

    @see MouseCallbackComponent, DrawActions
*/
class BorderPanel : public MouseCallbackComponent,
                    public SafeChangeListener,
                    public juce::SettableTooltipClient,
                    public juce::Button::Listener,
                    public DrawActions::Handler::Listener
{
public:
    /** Listens to the handler (when given) while this lives. */
    explicit BorderPanel (DrawActions::Handler* drawActionHandler = nullptr);
    ~BorderPanel() override;

    void setColours (juce::Colour top, juce::Colour bottom, juce::Colour border);

    /** Sizes that are not finite count as 0; negative ones too. */
    void setBorder (float size, float radius);

    void setUseDrawActions (bool shouldUseDrawActions);
    bool isUsingDrawActions() const noexcept { return useDrawActions; }

    /** A popup panel is drawn 12 px inside on each side and shows the close button. */
    void setIsPopupPanel (bool shouldBePopup);
    bool isPopupPanel() const noexcept { return popupPanel; }

    /** The script panel this component shows: its animation, when it has
        one, draws instead of the panel, and the close button reports to it. */
    void setScriptPanel (ScriptingApi::ScriptPanel* panel);

    juce::Button& getCloseButton() noexcept { return closeButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void changeListenerCallback (SafeChangeBroadcaster* b) override;
    void actionsPublished() override;

private:
    juce::Colour colour1 { 0xffffffff }, colour2 { 0xffffffff }, borderColour { 0xff000000 };
    float borderSize = 1.0f;
    float borderRadius = 0.0f;
    juce::WeakReference<ScriptingApi::Content::ScriptComponent> scriptPanel;
    juce::WeakReference<DrawActions::Handler> drawHandler;
    bool useDrawActions = false;
    bool popupPanel = false;
    juce::ImageButton closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BorderPanel)
};

} // namespace orva
