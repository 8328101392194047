#include "interface/code_tokens/ScriptCodeDocument.h"

namespace orva
{

ScriptCodeDocument::ScriptCodeDocument (ScriptDocument& s) : source (&s)
{
    juce::CodeDocument::replaceAllContent (s.getAllContent());
    juce::CodeDocument::clearUndoHistory();
    juce::CodeDocument::addListener (this);
    s.addListener (this);
}

ScriptCodeDocument::~ScriptCodeDocument()
{
    juce::CodeDocument::removeListener (this);

    if (auto* s = source.get())
        s->removeListener (this);
}

void ScriptCodeDocument::scriptTextChanged (ScriptDocument& d)
{
    const juce::ScopedValueSetter<bool> guard (following, true);
    juce::CodeDocument::replaceAllContent (d.getAllContent());
}

void ScriptCodeDocument::writeBack()
{
    if (following)
        return;

    if (auto* s = source.get())
        s->setTextFromEditor (getAllContent(), this);
}

} // namespace orva
