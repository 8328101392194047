#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/floating_tiles/panels/SettingsPanels.h"
#include "interface/widgets/WidgetHelpers.h"

namespace orva {

/** A settings row that edits a set of flags (a 64-bit integer, bit n for
    choice n) as a list of toggle buttons. */
class ToggleButtonListPropertyComponent : public juce::PropertyComponent,
                                          public ToggleButtonList::Listener,
                                          private juce::Value::Listener
{
public:
    ToggleButtonListPropertyComponent (const juce::String& name, const juce::Value& valueToControl,
                                       const juce::StringArray& choices);
    ~ToggleButtonListPropertyComponent() override;

    void refresh() override;
    void toggleButtonWasClicked (ToggleButtonList* list, int index, bool value) override;
    void periodicCheckCallback (ToggleButtonList*) override {}

    ToggleButtonList& getList() noexcept { return list; }

private:
    void valueChanged (juce::Value&) override { refresh(); }

    juce::Value value;
    juce::BigInteger flags;
    ToggleButtonList list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleButtonListPropertyComponent)
};

/** A settings row that edits a folder path: a text field and "Browse".
    Typed text is stored only when it is empty or the absolute path of an
    existing folder. */
class FileNameValuePropertyComponent : public juce::PropertyComponent
{
public:
    FileNameValuePropertyComponent (const juce::String& name, const juce::File& initialFolder, const juce::Value& v);

    void refresh() override;

    class MyFunkyFilenameComponent : public juce::Component,
                                     public juce::Button::Listener,
                                     public juce::TextEditor::Listener
    {
    public:
        explicit MyFunkyFilenameComponent (FileNameValuePropertyComponent& owner);
        ~MyFunkyFilenameComponent() override;

        void resized() override;
        void buttonClicked (juce::Button*) override;
        void textEditorTextChanged (juce::TextEditor&) override;

        FileNameValuePropertyComponent& parent;
        juce::TextEditor editor;
        juce::TextButton browseButton { "Browse" };
        std::unique_ptr<juce::LookAndFeel> buttonLaf;
        std::unique_ptr<juce::FileChooser> chooser;
    };

    MyFunkyFilenameComponent component;
    juce::Value value;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileNameValuePropertyComponent)
};

} // namespace orva
