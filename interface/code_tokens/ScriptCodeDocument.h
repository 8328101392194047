#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "engine/scripting/base/ScriptDocument.h"

namespace orva
{

/** A code editor's document bound to a script's text: it starts as a copy,
    writes every edit back and follows changes made elsewhere (a restore, a
    compile from a file). Its undo history is the editor's own. Message
    thread; the script's text may go first. */
class ScriptCodeDocument : public juce::CodeDocument,
                           private juce::CodeDocument::Listener,
                           private ScriptDocument::Listener
{
public:
    explicit ScriptCodeDocument (ScriptDocument& source);
    ~ScriptCodeDocument() override;

    /** The bound text; null once it has gone. */
    ScriptDocument* getSource() const noexcept { return source.get(); }

private:
    void codeDocumentTextInserted (const juce::String&, int) override { writeBack(); }
    void codeDocumentTextDeleted (int, int) override { writeBack(); }
    void scriptTextChanged (ScriptDocument& d) override;
    void writeBack();

    juce::WeakReference<ScriptDocument> source;
    bool following = false;
};

} // namespace orva
