/*
 * Sorts a reference text into a mode by its prefix and hashes the whole text, which is what
 * comparisons use later.
 */
#include "files/PoolReference.h"

namespace orva
{

PoolReference::PoolReference (MainController*, const juce::String& referenceText, Kind k)
    : reference (referenceText),
      kind (k),
      hashCode (referenceText.isEmpty() ? 0 : referenceText.hashCode64())
{
    // The project prefix alone is 16 characters long, so without a name after it the reference is
    // invalid.
    if (reference.isEmpty())
        mode = Invalid;
    else if (reference.startsWith ("{PROJECT_FOLDER}"))
        mode = reference.length() > 16 ? ProjectPath : Invalid;
    else if (reference.startsWith ("{EXP::"))
        mode = reference.containsChar ('}') ? ExpansionPath : Invalid;
    else if (juce::File::isAbsolutePath (reference))
        mode = AbsolutePath;
    else
        mode = Invalid;
}

juce::File PoolReference::getFile() const
{
    return mode == AbsolutePath ? juce::File (reference) : juce::File();
}

} // namespace orva
