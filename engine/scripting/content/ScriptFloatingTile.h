#pragma once

#include "engine/core/threads/Dispatchable.h"
#include "engine/scripting/content/ScriptComponent.h"

namespace orva::ScriptingApi
{

/** One of the engine's ready-made panels placed in a scripted interface
    ("ScriptFloatingTile"): a preset browser, a keyboard, an analyser...

    The component holds the panel's description, an object with the panel
    "Type", its "ColourData", "Font", "FontSize" and whatever the "Data"
    property or setContentData() brings in. Its properties are folded into
    the description whenever they change; the view builds its tile from the
    description when the property tree announces a change.

    The description is the script's own object and changes on the thread
    that runs the script. The view never reads that object: every change
    publishes a copy of its plain data (texts, numbers, arrays, objects) under
    a small lock, and getDescriptionForView() hands out a copy of that.
    Nothing here is for the audio thread.
*/
class ScriptFloatingTile : public Content::ScriptComponent,
                           public Dispatchable
{
public:
    enum Properties
    {
        ItemColour3 = numBaseProperties,
        UpdateAfterInit,
        ContentType,
        Font,
        FontSize,
        Data,
        numTileProperties
    };

    static juce::Identifier getStaticObjectName() { return "ScriptFloatingTile"; }

    /** The panel types the tile can show, in the order the panel factory registers them. */
    static const juce::StringArray& getPanelTypeNames();

    /** How deep the view's copy of the description goes; deeper members (and
        objects that hold themselves) are left out of it. */
    static constexpr int maxDescriptionDepth = 32;

    /** The most values (texts, numbers, arrays, objects...) in the view's copy
        of the description; the members past them are left out. A value the
        script holds in several places counts each time. */
    static constexpr int maxDescriptionNodes = 65536;

    ScriptFloatingTile (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& name, int x, int y);
    ~ScriptFloatingTile() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** The description as the script holds it: void until a property or
        setContentData() makes one. The thread that runs the script. */
    const juce::var& getContentData() const noexcept { return jsonData; }

    /** Replaces the description by that value (the same object, not a copy)
        and announces "ContentType" with its "Type", even when the type is
        the one shown, so that the view builds the panel again. A value that
        is no object replaces the description and announces nothing. */
    void setContentData (const juce::var& data);

    /** A copy of the description's data as the last change left it: void for
        none, otherwise a new object the caller owns. Any thread but the
        audio thread. */
    juce::var getDescriptionForView() const;

    //==============================================================================
    /** The value is only stored: no links, views or callbacks. */
    void setValue (const juce::var& newValue) override;

    /** "ContentType" lists the panel types, "Font" the fonts; the others are the base's. */
    juce::StringArray getOptionsFor (const juce::Identifier& id) override;

    /** Folds "ContentType", "Data", the colours, "Font" and "FontSize" into
        the description; then the base stores the property and announces it. */
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                   juce::NotificationType notify = juce::sendNotification) override;

    void handleDefaultDeactivatedProperties() override;

private:
    /** The description, made first when it holds no object. */
    juce::DynamicObject& getOrCreateDescription();
    void publishDescription();

    juce::var jsonData;

    mutable juce::SpinLock publishedLock;
    juce::var publishedDescription;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptFloatingTile)
};

} // namespace orva::ScriptingApi
