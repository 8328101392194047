/*
 * Draws a label that can hide its text behind asterisks, and gives its inline editor the matching
 * multi-line and password settings.
 */
#include "interface/controls/MultilineLabel.h"

namespace orva
{

MultilineLabel::MultilineLabel (const juce::String& name) : juce::Label (name)
{
}

void MultilineLabel::setUsePasswordCharacter (bool shouldUsePassword)
{
    passwordMode = shouldUsePassword;
    repaint();
}

juce::TextEditor* MultilineLabel::createEditorComponent()
{
    // The flags are read only when an editor is created, so changing them leaves an editor that is
    // already open as it was.
    auto* editor = juce::Label::createEditorComponent();
    editor->setMultiLine (multiline, true);
    editor->setReturnKeyStartsNewLine (multiline);

    if (passwordMode)
        editor->setPasswordCharacter ((juce::juce_wchar) '*');

    return editor;
}

void MultilineLabel::paint (juce::Graphics& g)
{
    if (! passwordMode)
    {
        getLookAndFeel().drawLabel (g, *this);
        return;
    }

    // The look-and-feel would draw the plain text, so password mode paints itself: "abc" becomes
    // "***", and no stars are drawn behind an open editor.
    g.fillAll (findColour (backgroundColourId));

    if (! isBeingEdited())
    {
        g.setColour (findColour (textColourId));
        g.setFont (getFont());
        g.drawFittedText (juce::String::repeatedString ("*", getText().length()),
                          getBorderSize().subtractedFrom (getLocalBounds()), getJustificationType(), 1);
    }

    g.setColour (isColourSpecified (outlineColourId) ? findColour (outlineColourId) : juce::Colours::black);
    g.drawRect (getLocalBounds(), 2);
}

} // namespace orva
