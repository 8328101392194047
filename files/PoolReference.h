#pragma once

#include <juce_core/juce_core.h>

namespace orva
{

class MainController;

/** Names one resource of a pool: the reference text as a preset stores it
    ("FileName"), what kind of location it names and a hash that identifies
    it. Two references name the same resource when their hashes are equal.

    A plain value; any thread.
*/
class PoolReference
{
public:
    /** What the reference text names. */
    enum Mode
    {
        Invalid = 0,
        AbsolutePath = 1,
        ProjectPath = 2,
        ExpansionPath = 3
    };

    /** The resource kinds a pool holds. */
    enum class Kind
    {
        AudioFiles = 0
    };

    PoolReference() = default;

    /** Parses the text: "{PROJECT_FOLDER}" + name is a project reference,
        "{EXP::" + expansion + "}" + name an expansion reference, an absolute
        path names a file; anything else (the empty text too) is invalid. */
    PoolReference (MainController* mc, const juce::String& referenceText, Kind kind);

    const juce::String& getReferenceString() const noexcept { return reference; }
    Mode getMode() const noexcept { return mode; }
    bool isValid() const noexcept { return mode != Invalid; }
    bool isAbsoluteFile() const noexcept { return mode == AbsolutePath; }

    /** The file an absolute reference names; a default file otherwise. */
    juce::File getFile() const;

    /** 64-bit hash of the reference text (0 for an empty text). */
    juce::int64 getHashCode() const noexcept { return hashCode; }

    bool operator== (const PoolReference& other) const noexcept { return hashCode == other.hashCode; }
    bool operator!= (const PoolReference& other) const noexcept { return hashCode != other.hashCode; }

private:
    juce::String reference;
    Mode mode = Invalid;
    Kind kind = Kind::AudioFiles;
    juce::int64 hashCode = 0;
};

} // namespace orva
