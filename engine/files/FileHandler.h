#pragma once

#include <functional>
#include <memory>
#include <vector>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/core/main_controller/MainController.h"

namespace orva
{

class FileHandlerBase;

class PoolCollection;

//==============================================================================
/** One folder tree of resources: a root folder with a sub-folder per resource
    kind, each of which may be redirected elsewhere by a "LinkWindows" file,
    and the pool collection that loads the resources of the tree.

    The static helpers build paths only and may run on any thread but the
    audio thread. The table is built and read on the thread that sets the
    handler up (message thread, or the sample-loading thread during an
    install); it isn't locked.
*/
class FileHandlerBase : public ControlledObject
{
public:
    /** The resource kinds, with their folder names and file patterns. */
    enum SubDirectories : int
    {
        AudioFiles = 0,
        Images,
        SampleMaps,
        MidiFiles,
        UserPresets,
        Samples,
        Scripts,
        Binaries,
        Presets,
        XmlPresetBackups,
        AdditionalSourceCode,
        Documentation,
        numSubDirectories
    };

    /** One row of the table. */
    struct SubDirectory
    {
        SubDirectories type;
        bool isReference; // the sub-folder holds a link file, whatever it resolved to
        juce::File file;  // the folder resources of this type are read from
    };

    /** Questions the handler may put to the user. Replaceable (tests, headless
        runs); set before any handler is used. */
    struct Dialogs
    {
        /** Returns at once; answered gets true for OK on the message thread.
            iconKind: 1 warning, 2 question. */
        std::function<void (const juce::String& title, const juce::String& message, int iconKind,
                            std::function<void (bool)> answered)> askOkCancel;

        /** Returns at once; chosen gets the folder, or a default File when cancelled. */
        std::function<void (const juce::String& title, std::function<void (const juce::File&)> chosen)> chooseFolder;
    };

    static void setDialogs (Dialogs newDialogs);
    static void resetDialogs();

    explicit FileHandlerBase (MainController* mc);

    /** Deletes the pool collection, then clears the table. */
    ~FileHandlerBase() override;

    /** The file of the first row of that type; a default File when there is none. */
    virtual juce::File getFolderOfType (SubDirectories type) const;

    virtual juce::File getRootDirectory() const = 0;

    /** The types updateSubDirectories() builds rows for: all twelve in order. */
    virtual juce::Array<SubDirectories> getSubDirectoryTypes() const;

    PoolCollection* getPoolCollection() const noexcept { return pool.get(); }

    /** Rebuilds the table from getSubDirectoryTypes(). */
    void updateSubDirectories();

    const juce::Array<SubDirectory>& getSubDirectoryTable() const noexcept { return subDirectories; }

    /** The folder to use for the type, following a link file in its sub-folder.
        When the link names a missing folder the user is asked for another
        (one question at a time); a folder chosen later is linked from
        "Samples/" and goes into the type's row of the table. */
    juce::File resolveFolderOfType (SubDirectories type);

    /** Writes a link in root/"Samples/" that redirects it to target; a
        failure says why and leaves the old link. */
    juce::Result linkSampleFolder (const juce::File& target);

    /** Every file below getFolderOfType(type) that matches the type's pattern,
        except names beginning with ".". */
    juce::Array<juce::File> getFilesOfType (SubDirectories type) const;

    //==============================================================================
    /** "AudioFiles/", "Images/", ...; empty for values outside the enumeration. */
    static juce::String getSubDirectoryName (SubDirectories type);

    /** The type's file pattern ("*.wav;*.aif;..."); "*.*" outside the enumeration. */
    static juce::String getFilePatternForType (SubDirectories type);

    /** False for wildcard references ("{..."); true for "X:\..." drive paths,
        "/..." paths, "\..." paths and any text whose second character is ":".
        False for text that is not valid UTF-8. */
    static bool isAbsolutePathOnAnyPlatform (const juce::String& text);

    /** Whether the text is absolute in the Windows sense the stored references
        use ("\..." or second character ":"), on every platform. */
    static bool isAbsoluteWindowsPath (const juce::String& text);

    /** The part of a stored sample path that follows the project root. */
    static juce::String getReferenceTail (const juce::String& text);

    /** The file that an absolute path text names on this system: a default
        File when the text isn't an absolute path here (a path of another
        platform, a relative path, a wildcard, text that is not valid UTF-8).
        Never resolves relative to the working folder. */
    static juce::File getFileForAbsolutePath (const juce::String& text);

    /** folder's child "LinkWindows". */
    static juce::File getLinkFileIn (const juce::File& folder);

    /** The text of a link file without the line breaks that end it; empty
        when it doesn't exist as a file, can't be read or is too large to be
        a path. */
    static juce::String readLinkFile (const juce::File& linkFile);

    /** Writes (or, when target isn't an existing folder, removes) the link
        file in folder. On the message thread an existing link is replaced
        only after the user agreed, which may be later (declined: nothing
        changes; a later failure is told in a box). A failure says why;
        the old link stays. */
    static juce::Result createLinkFile (const juce::File& folder, const juce::File& target);

    /** Writes target's full path as the whole link file, then reads it back:
        ok only when the link now names target. Otherwise the old link stays
        and the result says why. */
    static juce::Result writeLinkFile (const juce::File& linkFile, const juce::File& target);

private:
    static juce::Result writeLinkIn (const juce::File& folder, const juce::File& target);
    void useFolderOfType (SubDirectories type, const juce::File& folder);

    std::unique_ptr<PoolCollection> pool;
    juce::Array<SubDirectory> subDirectories;
    bool askingForFolder = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileHandlerBase)
};

//==============================================================================
/** The product's own file handler: its folders live in the user's
    application-data folder, its samples wherever the "LinkWindows" link of
    that folder points. Records whether the samples of the product's sample
    maps are present and suspends the audio while they are missing.

    Members run on the message thread; the static folder functions also on
    the sample-loading thread (they build paths and create folders).
*/
class FrontendHandler : public FileHandlerBase
{
public:
    explicit FrontendHandler (MainController* mc);
    ~FrontendHandler() override;

    /** <user app data>/Quillory/Tessaro, created when it isn't a folder. */
    static juce::File getAppDataDirectory();

    /** appData/"AudioFiles", created when it isn't a folder. */
    static juce::File getAudioFilesFolder();

    static juce::File getUserPresetFolder();
    static juce::File getSampleFolderLinkFile();
    static bool hasSampleFolderLink();

    /** The folder the link names (created when missing); a default File when
        there is no link or it doesn't hold an absolute path of this system. */
    static juce::File getSampleFolder();

    /** While one lives, getSampleFolder() on the same thread reads the link
        once and answers the same folder: for loads that resolve hundreds of
        sample references at once. Nests; the outermost one holds the answer.
    */
    class ScopedSampleFolderCache
    {
    public:
        ScopedSampleFolderCache();
        ~ScopedSampleFolderCache();

    private:
        friend class FrontendHandler;

        static ScopedSampleFolderCache* getOutermost() noexcept;

        ScopedSampleFolderCache* const previous;
        juce::File folder;
        bool resolved = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedSampleFolderCache)
    };

    /** Writes the folder's full path into the link file and reads it back;
        a failure (a full disk, a folder that can't be written) says why and
        leaves the link as it was. */
    static juce::Result setSampleFolder (const juce::File& folder);

    /** "{AUDIO_FILES}" + relative path for files inside the audio-files
        folder; the full path otherwise. */
    static juce::String getAudioFileReference (const juce::File& file);

    juce::File getFolderOfType (SubDirectories type) const override;
    juce::File getRootDirectory() const override;

    /** Checks the loaded sample maps against the sample folder and sets
        samplesAvailable; sends overlay state 10 when samples are missing. */
    void checkAllSampleReferences();

    /** Copies of the loaded sample maps' trees, for a check on another
        thread. Message thread. */
    std::vector<juce::ValueTree> getLoadedSampleMaps();

    /** Every file below folder (following no link cycle), full paths: what
        checkSampleReferences() takes as existingFiles. Any thread. */
    static juce::StringArray listFilesBelow (const juce::File& folder);

    /** Resumes the audio and runs the deferred sampler loads when samples are
        available; suspends the audio otherwise. */
    void applySampleAvailability();

    bool areSamplesAvailable() const noexcept { return samplesAvailable; }
    void setSamplesAvailable (bool available) noexcept { samplesAvailable = available; }

    /** The first missing sample of one sample map in the folder; empty when
        none is missing. Monolith maps check their channel files on disk,
        other maps their samples' files against existingFiles. */
    static juce::String checkSampleReferences (MainController* mc, const juce::ValueTree& sampleMap,
                                               const juce::File& sampleFolder, const juce::StringArray& existingFiles);

    /** The control presets the product holds: top-level elements with
        "FileName", each holding "Content" elements with "Processor". Shared,
        not copied. Same thread as the script that reads it. */
    const juce::ValueTree& getPresetTree() const noexcept { return presetTree; }
    void setPresetTree (const juce::ValueTree& tree) { presetTree = tree; }

private:
    bool samplesAvailable = true;
    juce::ValueTree presetTree { "Presets" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrontendHandler)
};

} // namespace orva
