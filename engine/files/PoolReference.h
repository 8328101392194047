#pragma once

#include <juce_core/juce_core.h>

#include "engine/files/FileHandler.h"

namespace orva
{

class MainController;
class PoolBase;
class ExpansionHandler;

/** Names one pooled resource (audio file, image, sample map, MIDI file, text
    or sample) independently of where it lives: a file on disk, a file inside
    an expansion, a file in the project's sample folder or an item of a pool's
    embedded data.

    The text is resolved once, when the reference is built, into a mode and a
    file; the 64-bit hash of the resolved text is the reference's identity:
    two references are equal exactly when their hashes are equal.

    A plain value. Building one from text may create the audio-files folder or
    the sample folder, so do that on the message thread or the sample-loading
    thread; copies and queries are fine on any thread.
*/
class PoolReference
{
public:
    /** How the resource is reached. The numbers are stored in descriptions. */
    enum Mode : int
    {
        Invalid = 0,
        AbsoluteFile = 1,
        ExpansionFile = 2,
        ProjectFile = 3,
        EmbeddedResource = 4
    };

    /** An invalid reference: empty text and file, hash 0. */
    PoolReference() = default;

    /** Resolves text as stored by modules, scripts and sample maps: an
        "{AUDIO_FILES}" reference, an absolute path (inside the expansion
        folder: an expansion reference), an "{EXP::name}" reference to a
        listed expansion, a "{PROJECT_FOLDER}" reference or a sample-map name.
        Anything else, and any reference whose file would lie outside the
        folder it names, is invalid. */
    PoolReference (MainController* mc, const juce::String& text, FileHandlerBase::SubDirectories type);

    /** An item of the embedded data of the given pool. */
    PoolReference (PoolBase* pool, const juce::String& text, FileHandlerBase::SubDirectories type);

    /** Rebuilds a reference from a description made by
        createAdditionalDataObject(). The stored hash is taken as it is; a
        value that isn't an object gives an invalid reference. */
    explicit PoolReference (const juce::var& description);

    PoolReference (const PoolReference&) = default;
    PoolReference (PoolReference&&) = default;
    PoolReference& operator= (const PoolReference&) = default;
    PoolReference& operator= (PoolReference&&) = default;
    ~PoolReference() = default;

    juce::String getReferenceString() const { return referenceString; }
    juce::File getFile() const { return file; }
    FileHandlerBase::SubDirectories getFileType() const noexcept { return directoryType; }
    juce::int64 getHashCode() const noexcept { return hashCode; }
    Mode getMode() const noexcept { return mode; }

    bool isValid() const noexcept { return mode != Invalid; }
    bool isEmbeddedReference() const noexcept { return mode == EmbeddedResource; }
    bool isAbsoluteFile() const noexcept { return mode == AbsoluteFile; }

    /** True when the file is set and exists as a file (not a folder). */
    bool fileExists() const;

    bool operator== (const PoolReference& other) const noexcept { return hashCode == other.hashCode; }
    bool operator!= (const PoolReference& other) const noexcept { return hashCode != other.hashCode; }

    /** A stream on the resource, owned by the caller, or null when it can't
        be opened. Reads the disk: never on the audio thread. */
    juce::InputStream* createInputStream() const;

    /** A description of the reference ("HashCode", "Mode", "Reference",
        "Type", "File"), the payload of drag-and-drop of pool entries. */
    juce::var createAdditionalDataObject() const;

    /** The hash of a reference text: h = h * 101 + c over its code points,
        in 64-bit arithmetic with wrap-around. Stored in pool resource files. */
    static juce::int64 hashReferenceText (const juce::String& text) noexcept;

private:
    void resolve (MainController* mc, const juce::String& text, FileHandlerBase::SubDirectories type);
    void resolveInsideExpansionFolder (ExpansionHandler& expansions, FileHandlerBase::SubDirectories type);
    void refuse (const juce::String& input);

    juce::String referenceString;
    juce::File file;
    Mode mode = Invalid;
    juce::int64 hashCode = 0;
    PoolBase* pool = nullptr;
    FileHandlerBase::SubDirectories directoryType = FileHandlerBase::AudioFiles;
};

} // namespace orva
