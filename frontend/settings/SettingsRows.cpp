#include "frontend/settings/SettingsRows.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"

namespace orva {

//==============================================================================
ToggleButtonListPropertyComponent::ToggleButtonListPropertyComponent (const juce::String& name, const juce::Value& v,
                                                                      const juce::StringArray& choices)
    : juce::PropertyComponent (name, 25),
      value (v),
      list (choices, this)
{
    flags = juce::BigInteger ((juce::int64) value.getValue());
    addAndMakeVisible (list);
    refresh();
    preferredHeight = juce::jmax (25, list.getHeight());
    value.addListener (this);
}

ToggleButtonListPropertyComponent::~ToggleButtonListPropertyComponent()
{
    value.removeListener (this);
}

void ToggleButtonListPropertyComponent::refresh()
{
    flags = juce::BigInteger ((juce::int64) value.getValue());

    for (int i = 0; i < list.getNumButtons(); ++i)
        list.setValue (i, flags[i]);
}

void ToggleButtonListPropertyComponent::toggleButtonWasClicked (ToggleButtonList*, int index, bool newState)
{
    if (! juce::isPositiveAndBelow (index, 64))
        return;

    flags.setBit (index, newState);
    value.setValue ((juce::int64) flags.toInt64());
}

//==============================================================================
FileNameValuePropertyComponent::FileNameValuePropertyComponent (const juce::String& name, const juce::File&, const juce::Value& v)
    : juce::PropertyComponent (name, 25),
      component (*this),
      value (v)
{
    addAndMakeVisible (component);
    refresh();
}

void FileNameValuePropertyComponent::refresh()
{
    component.editor.setText (value.toString(), juce::dontSendNotification);
}

FileNameValuePropertyComponent::MyFunkyFilenameComponent::MyFunkyFilenameComponent (FileNameValuePropertyComponent& owner)
    : parent (owner),
      buttonLaf (std::make_unique<AlertWindowLookAndFeel>())
{
    editor.setFont (juce::Font (14.0f));
    editor.setTextToShowWhenEmpty ("No folder selected", juce::Colour::fromRGB (128, 128, 128));
    editor.addListener (this);
    addAndMakeVisible (editor);

    browseButton.setLookAndFeel (buttonLaf.get());
    browseButton.addListener (this);
    addAndMakeVisible (browseButton);
}

FileNameValuePropertyComponent::MyFunkyFilenameComponent::~MyFunkyFilenameComponent()
{
    browseButton.setLookAndFeel (nullptr);
}

void FileNameValuePropertyComponent::MyFunkyFilenameComponent::resized()
{
    auto area = getLocalBounds();
    browseButton.setBounds (area.removeFromRight (juce::jmin (getWidth(), 60)));
    area.removeFromRight (juce::jmin (5, area.getWidth()));
    editor.setBounds (area);
}

void FileNameValuePropertyComponent::MyFunkyFilenameComponent::buttonClicked (juce::Button*)
{
    chooser = std::make_unique<juce::FileChooser> ("Select Folder", juce::File(), juce::String());
    juce::Component::SafePointer<MyFunkyFilenameComponent> safeThis (this);

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safeThis] (const juce::FileChooser& fc)
    {
        if (safeThis == nullptr || fc.getResult() == juce::File())
            return;

        safeThis->parent.value.setValue (fc.getResult().getFullPathName());
        safeThis->editor.setText (safeThis->parent.value.toString(), juce::dontSendNotification);
    });
}

void FileNameValuePropertyComponent::MyFunkyFilenameComponent::textEditorTextChanged (juce::TextEditor&)
{
    const auto text = editor.getText();

    if (text.isEmpty() || (juce::File::isAbsolutePath (text) && juce::File (text).isDirectory()))
        parent.value.setValue (text);
}

} // namespace orva
