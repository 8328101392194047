#pragma once

#include "engine/scripting/content/ScriptTable.h"
#include "interface/script_view/ScriptCreatedComponentWrapper.h"
#include "interface/widgets/TableEditor.h"

namespace orva::ScriptCreatedComponentWrappers
{

/** The view of a script table: a TableEditor on the table the component
    shows (its own, a module's or a data object's), connected to the module
    that owns it, with a value popup while a point is dragged or a segment
    bent. The popup text comes from the script's popup function when the
    engine is free, else from the editor. Message thread.
*/
class TableWrapper : public ScriptCreatedComponentWrapper,
                     public TableEditor::Listener
{
public:
    TableWrapper (ScriptContentComponent& host, int index);
    ~TableWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;
    void applyAllProperties() override;

    juce::Point<int> computeValuePopupPosition (juce::Rectangle<int> bounds) const override;
    juce::String getValuePopupText() const override { return popupText; }

    void pointGrabbed (juce::Point<int> position, float x, float y) override;
    void pointReleased() override;
    void pointMoved (juce::Point<int> position, float x, float y) override;
    void curveAdjusted (juce::Point<int> position, float curve) override;

    /** The script's popup text for the point, or the editor's own when there
        is no function, it fails, or the script lock is busy. */
    juce::String getTextForTablePopup (float x, float y);

    TableEditor* getTableEditor() const noexcept { return dynamic_cast<TableEditor*> (getComponent()); }
    ScriptingApi::ScriptTable* getScriptTable() const noexcept { return dynamic_cast<ScriptingApi::ScriptTable*> (getScriptComponent()); }

private:
    void updateConnectedTable();
    void updateSnapValues();

    juce::String popupText;
    juce::Point<int> popupOffset;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableWrapper)
};

} // namespace orva::ScriptCreatedComponentWrappers
