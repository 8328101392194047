#pragma once

#include <memory>

#include "interface/scripted_look/ScriptedLookAndFeel.h"
#include "engine/scripting/content/ScriptedViewport.h"
#include "interface/script_view/ScriptCreatedComponentWrapper.h"

namespace orva
{

/** The placeholder a viewport shows until a component is placed into it: a
    faint diagonal gradient with a light outline. */
class DummyComponent : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
};

namespace ScriptCreatedComponentWrappers
{

/** The view of a scripted viewport. With "useList" (read once, when the
    wrapper is made) a one-column list of the viewport's items whose clicked
    row becomes the value; otherwise a scrolling viewport that shows the
    component placed into it (the host places it) or a placeholder canvas.
    Message thread.
*/
class ViewportWrapper : public ScriptCreatedComponentWrapper
{
public:
    /** Draws the viewport's items as rows and sends a clicked row to the model. */
    class ColumnListBoxModel : public juce::ListBoxModel
    {
    public:
        explicit ColumnListBoxModel (ViewportWrapper& owner);

        int getNumRows() override { return items.size(); }
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void returnKeyPressed (int row) override;

        juce::Justification justification { juce::Justification::centredLeft };
        juce::Colour bgColour, itemColour, itemColour2, textColour;
        juce::Font font;
        ViewportWrapper& wrapper;
        juce::StringArray items;
    };

    ViewportWrapper (ScriptContentComponent& host, int index);
    ~ViewportWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;
    void applyAllProperties() override;
    void applyValue (const juce::var& newValue) override;

    bool isListMode() const noexcept { return listMode; }

    /** The list (list mode) or the viewport (viewport mode); null for the other. */
    juce::ListBox* getListBox() const noexcept { return dynamic_cast<juce::ListBox*> (getComponent()); }
    juce::Viewport* getViewport() const noexcept { return dynamic_cast<juce::Viewport*> (getComponent()); }

    ColumnListBoxModel* getListModel() const noexcept { return listModel.get(); }
    ScriptingObjects::ScriptedLookAndFeel::Laf* getScriptedLookAndFeel() const noexcept { return scriptedLookAndFeel.get(); }

    ScriptingApi::ScriptedViewport* getScriptViewport() const noexcept
    {
        return dynamic_cast<ScriptingApi::ScriptedViewport*> (getScriptComponent());
    }

    /** Largest "fontSize" the list takes (rows stay on a screen). */
    static constexpr double maxFontSize = 200.0;

private:
    void updateListColours();
    void updateItems();
    void updateListFont();
    void updateScrollBar();
    void selectValueRow();

    bool listMode = false;
    std::unique_ptr<ColumnListBoxModel> listModel;
    std::unique_ptr<ScriptingObjects::ScriptedLookAndFeel::Laf> scriptedLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewportWrapper)
};

} // namespace ScriptCreatedComponentWrappers
} // namespace orva
