#pragma once

#include "engine/files/Pool.h"
#include "engine/scripting/content/ScriptComponent.h"

namespace orva::ScriptingApi
{

/** The button of a scripted interface ("ScriptButton"): the base's value, a
    filmstrip from the image pool, the properties the view needs for radio
    groups, momentary use and MIDI learn, and the data of a popup (a layout and
    where it shows) that is not stored.

    Runs on the thread that runs the script, or on the message thread when the
    view writes a value; the view reads the popup data on the message thread.
*/
class ScriptButton : public Content::ScriptComponent
{
public:
    enum Properties
    {
        FilmstripImage = numBaseProperties,
        NumStrips,
        IsVertical,
        ScaleFactor,
        RadioGroup,
        IsMomentary,
        EnableMidiLearn,
        numButtonProperties
    };

    static juce::Identifier getStaticObjectName() { return "ScriptButton"; }

    ScriptButton (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& name, int x, int y);
    ~ScriptButton() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** Keeps a copy of the layout, and the position when it is an array of
        four numbers; otherwise the empty rectangle is kept and the text
        "position must be an array with this structure: [x, y, w, h]" thrown. */
    void setPopupData (const juce::var& layout, const juce::var& position);

    const juce::var& getPopupLayout() const noexcept { return popupLayout; }
    juce::Rectangle<int> getPopupPosition() const noexcept { return popupPosition; }

    /** The loaded filmstrip, or null. */
    const juce::Image* getFilmstrip() const noexcept { return image.getData(); }

    juce::StringArray getOptionsFor (const juce::Identifier& id) override;
    void resetValueToDefault() override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                   juce::NotificationType notify = juce::sendNotification) override;
    bool isAutomatable() const override { return true; }

    /** 0 to 1: a button is off or on. */
    bool getStoredValueRange (double& lo, double& hi) const override { lo = 0.0; hi = 1.0; return true; }
    void handleDefaultDeactivatedProperties() override;

private:
    juce::Rectangle<int> popupPosition;
    juce::var popupLayout;
    ImagePool::ItemPtr image;

};

} // namespace orva::ScriptingApi
