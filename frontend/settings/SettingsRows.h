#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "tools/widgets/WidgetHelpers.h"

namespace orva {

/** A vertical list of toggle buttons, one per name, that tells its listener
    about clicks and asks it on each timer tick (the owner starts the timer).
    Message thread. */
class ToggleButtonList : public juce::Component,
                         public juce::Button::Listener,
                         public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void toggleButtonWasClicked (ToggleButtonList* list, int index, bool value) = 0;
        virtual void periodicCheckCallback (ToggleButtonList* list) = 0;
    };

    ToggleButtonList (const juce::StringArray& names, Listener* listener);
    ~ToggleButtonList() override;

    /** New buttons for names: 26 pixels each, 2 apart; the list is 28 a button high. */
    void rebuildList (const juce::StringArray& names);

    /** Button index without notification; an index outside the list does nothing. */
    void setValue (int index, bool value);

    int getNumButtons() const noexcept { return buttons.size(); }
    juce::ToggleButton* getButton (int index) const noexcept { return buttons[index]; }

    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void timerCallback() override;

    BlackTextButtonLookAndFeel laf;

private:
    juce::OwnedArray<juce::ToggleButton> buttons;
    Listener* listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleButtonList)
};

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
