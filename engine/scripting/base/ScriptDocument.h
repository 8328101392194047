#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orva
{

/** A script's text as the engine keeps it: the text, an undo history of its
    replacements and listeners told of every change. A code editor keeps a
    document of its own bound to it (ScriptCodeDocument, on the screen side).

    Edited and read on one thread at a time; listeners are called on the
    thread that changed the text.
*/
class ScriptDocument
{
public:
    struct Listener
    {
        virtual ~Listener() = default;

        /** The text changed (by an edit, an undo or a redo). */
        virtual void scriptTextChanged (ScriptDocument& document) = 0;
    };

    ScriptDocument() = default;
    virtual ~ScriptDocument();

    const juce::String& getAllContent() const noexcept { return text; }

    /** Replaces the text as one undoable edit; nothing when it is the same. */
    void replaceAllContent (const juce::String& newText);

    /** Takes the text of an editor that keeps its own undo history: not
        undoable here, and the source isn't told. */
    void setTextFromEditor (const juce::String& newText, Listener* source);

    void clearUndoHistory() { undoManager.clearUndoHistory(); }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    struct Edit;

    void setText (const juce::String& newText, Listener* source);

    juce::String text;
    juce::UndoManager undoManager;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptDocument)
    JUCE_DECLARE_NON_COPYABLE (ScriptDocument)
};

} // namespace orva
