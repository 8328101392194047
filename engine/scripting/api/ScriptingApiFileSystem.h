#pragma once

#include <functional>

#include <juce_core/juce_core.h>

#include "engine/core/threads/EngineServices.h"
#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{
class MainController;
class ProcessorWithScriptingContent;
}

namespace orva::ScriptingApi
{

/** "FileSystem": the interface script's file objects for the engine's and
    the user's standard folders, folder listings, the machine's identifier
    and the file and folder choosers.

    The scripted MIDI processor makes one for its interpreter. The location
    constants (Samples, Expansions, AudioFiles, UserPresets, AppData,
    UserHome, Documents, Desktop, Downloads) name the folders; only
    AudioFiles is created when it is missing.

    Every method touches the disk or posts to the message thread, so none
    may run on the audio thread (the dispatcher refuses them there). The
    folder methods work on the calling thread; a chooser opens later on the
    message thread and its callback runs on the scripting thread, and only
    when the user confirms.
*/
class FileSystem : public ApiClass,
                   public ScriptingObject,
                   public ControlledObject
{
public:
    /** The location types, the values of the constants. */
    enum SpecialLocations
    {
        AudioFiles = 0,
        Expansions,
        Samples,
        UserPresets,
        AppData,
        UserHome,
        Documents,
        Desktop,
        Downloads,
        numSpecialLocations
    };

    explicit FileSystem (ProcessorWithScriptingContent* owner);
    ~FileSystem() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    //==============================================================================
    /** The folder of a location type while it exists as a folder, else undefined. */
    juce::var getFolder (int locationType);

    /** Every child file and folder of a File object's folder whose name
        matches the wildcard (hidden ones too), searched recursively when
        asked; links that lead back into a searched folder are not followed.
        An empty array unless directory is a File object of a folder. */
    juce::var findFiles (const juce::var& directory, const juce::String& wildcard, bool recursive);

    /** The machine's first device identifier; empty when there is none. */
    juce::String getSystemId() const;

    /** Opens a chooser for a file to open, or to save (asking before an
        existing file is replaced), at the start folder (a location type or
        a File object; anything else leaves the chooser's own). Returns at
        once; a confirmed choice reaches the callback as a File object. */
    void browse (const juce::var& startFolder, bool forSaving, const juce::String& wildcard, const juce::var& callback);

    /** The same for a folder. */
    void browseForDirectory (const juce::var& startFolder, const juce::var& callback);

    //==============================================================================
    /** The folder a location type names, created only for AudioFiles; a
        default File for any other number. The main controller gives the
        sample and expansion folders; without one they are default Files. */
    static juce::File getFileForLocation (MainController* mc, int locationType);

    /** What a chooser shows. */
    struct ChooserRequest
    {
        juce::String title;       ///< "Open file", "Save file" or "Browse for directory"
        juce::File startFolder;   ///< a default File: the chooser's own
        juce::String wildcard;    ///< the file pattern; empty for a folder
        bool forSaving = false;
        bool forDirectory = false;
    };

    /** Shows a chooser on the message thread and returns; calls chosen with
        the first chosen file once the user confirms, never when the user
        cancels. */
    using ChooserLauncher = std::function<void (const ChooserRequest& request, std::function<void (const juce::File&)> chosen)>;

    /** The choosers of the interface (set where the libraries are composed;
        tests set their own). Without one a request shows nothing. Message
        thread, before any engine or while none shows a chooser. */
    static void setChooserLauncher (ChooserLauncher launcher);

private:
    void openChooser (ChooserRequest request, const juce::var& callback);

    MainController* getController() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileSystem)
};

} // namespace orva::ScriptingApi
