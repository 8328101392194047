#pragma once

#include <atomic>

#include "engine/scripting/content/ScriptComponent.h"

namespace orva::ScriptingApi
{

/** The scrollable area of a scripted interface ("ScriptedViewport").

    As a plain viewport it holds the components whose "parentComponent" names
    it, and the view scrolls them. With "useList" set the view shows the
    lines of "items" as a list instead, in the viewport's font and alignment;
    the value is then the index of the selected line.

    Properties change on the thread that runs the script or restores the
    interface; the view reads the item list on the message thread, so the
    list is built aside and swapped in under a small lock, and the view gets
    a copy. Nothing here is for the audio thread.
*/
class ScriptedViewport : public Content::ScriptComponent
{
public:
    enum Properties
    {
        ScrollBarThickness = numBaseProperties,
        AutoHide,
        UseList,
        Items,
        FontName,
        FontSize,
        FontStyle,
        Alignment,
        numViewportProperties
    };

    static juce::Identifier getStaticObjectName() { return "ScriptedViewport"; }

    /** Takes "items" from the stored property tree (or its default) at once,
        so that a rebuilt viewport has its list before any script runs. */
    ScriptedViewport (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& name, int x, int y);
    ~ScriptedViewport() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    //==============================================================================
    // For the view

    /** The lines of "items" (a copy). Any thread but the audio thread. */
    juce::StringArray getItemList() const;

    int getNumItems() const noexcept { return numItems.load (std::memory_order_acquire); }

    /** The line the value selects in list mode: the value's whole number when
        it is the index of a line, -1 when it is none (no number, not finite,
        a fraction, or outside the list). The stored value is left as it is,
        so a selection restored before its items still shows once they come. */
    int getSelectedRow() const;

    /** The justification flags of "alignment"; 0 for a name that isn't one
        of the alignment names. */
    int getJustification() const;

    //==============================================================================
    /** "fontName", "fontStyle" and "alignment" list their choices; the others
        are the base's. */
    juce::StringArray getOptionsFor (const juce::Identifier& id) override;

    /** "items" rebuilds the item list; then the base stores the property. */
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                   juce::NotificationType notify = juce::sendNotification) override;

    /** "max" and "min". */
    void handleDefaultDeactivatedProperties() override;

    /** The base's, then "items" and "useList" of the linked viewport. */
    juce::Array<std::pair<int, juce::var>> getLinkProperties() const override;

private:
    mutable juce::SpinLock itemLock;
    juce::StringArray itemList;
    std::atomic<int> numItems { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptedViewport)
};

} // namespace orva::ScriptingApi
