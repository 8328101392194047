#pragma once

#include <juce_core/juce_core.h>

#include "engine/files/Expansion.h"
#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{

class ProcessorWithScriptingContent;

namespace ScriptingObjects
{

/** "Expansion": the script's handle to one expansion. It lists the pack's
    resources, reads its properties, reads and writes JSON data files in its
    "AdditionalSourceCode/" folder, and gives and moves its sample folder.

    The handle never keeps its expansion alive: once the handler drops the
    expansion every method answers with its refusal value. Methods run on the
    scripting or message thread (the audio thread is refused) and touch the
    disk on the calling thread. Every relative path a script gives stays
    inside the data folder: absolute paths and ".." are refused.

    @see ScriptExpansionHandler
*/
class ScriptExpansionReference : public ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptExpansionReference>;

    ScriptExpansionReference (ProcessorWithScriptingContent* owner, Expansion* expansion);
    ~ScriptExpansionReference() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    bool targetExists() const override { return expansion.get() != nullptr; }
    bool wasTargetDeleted() const override { return expansion.get() == nullptr; }

    /** The expansion while it lives; null once it is gone. */
    Expansion* getExpansion() const noexcept { return expansion.get(); }

    //==============================================================================
    juce::var getSampleMapList() const;
    juce::var getImageList() const;
    juce::var getAudioFileList() const;
    juce::var getMidiFileList() const;
    juce::var getDataFileList() const;
    juce::var getProperties() const;

    /** The JSON value of a file below the data folder; void when it is
        missing, outside the folder, too large or no valid JSON. */
    juce::var loadDataFile (const juce::String& relativePath) const;

    /** Replaces a file below the data folder with the value as JSON (CR LF
        line ends, 15 decimals); false when the path is refused or the
        write failed. */
    bool writeDataFile (const juce::String& relativePath, const juce::var& data) const;

    juce::var getRootFolder() const;
    int getExpansionType() const;
    juce::String getWildcardReference (const juce::String& text) const;

    /** Links the pack's "Samples/" to an existing folder; false for anything
        that is no File object of an existing folder, or the same folder. */
    bool setSampleFolder (const juce::var& folder) const;
    juce::var getSampleFolder() const;

    /** The file below the data folder that the relative path names; a
        default File for an empty, absolute or climbing path. */
    static juce::File getDataFile (const juce::File& dataFolder, const juce::String& relativePath);

    /** The largest data file read. */
    static constexpr juce::int64 maxDataFileBytes = 16 * 1024 * 1024;

private:
    /** The expansion, or null with "Expansion was deleted" reported. */
    Expansion* getOrReport() const;

    juce::WeakReference<Expansion> expansion;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptExpansionReference)
};

} // namespace ScriptingObjects
} // namespace orva
