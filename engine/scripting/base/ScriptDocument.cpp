/*
 * Changes a script's text through one private setter, which stores it and then tells the
 * listeners. Undoable replacements wrap the old and new text in an Edit whose perform and undo
 * both call that setter, while an editor's text goes straight to it.
 */
#include "engine/scripting/base/ScriptDocument.h"

namespace orva
{

struct ScriptDocument::Edit : public juce::UndoableAction
{
    Edit (ScriptDocument& d, juce::String before, juce::String after)
        : document (d), oldText (std::move (before)), newText (std::move (after)) {}

    bool perform() override
    {
        document.setText (newText, nullptr);
        return true;
    }

    bool undo() override
    {
        document.setText (oldText, nullptr);
        return true;
    }

    // Counts text length towards the undo manager's limit, so long scripts fill the history
    // sooner: replacing "ab" with "abcd" costs 2 + 4 + 10 = 16 units.
    int getSizeInUnits() override { return oldText.length() + newText.length() + 10; }

    ScriptDocument& document;
    const juce::String oldText, newText;
};

ScriptDocument::~ScriptDocument()
{
    undoManager.clearUndoHistory();
    masterReference.clear();
}

void ScriptDocument::replaceAllContent (const juce::String& newText)
{
    if (newText == text)
        return;

    undoManager.beginNewTransaction();
    // The undo manager owns the Edit and runs perform() at once, which is what stores the text.
    undoManager.perform (new Edit (*this, text, newText));
}

void ScriptDocument::setTextFromEditor (const juce::String& newText, Listener* source)
{
    if (newText != text)
        setText (newText, source);
}

void ScriptDocument::setText (const juce::String& newText, Listener* source)
{
    text = newText;
    listeners.callExcluding (source, [this] (Listener& l) { l.scriptTextChanged (*this); });
}

} // namespace orva
