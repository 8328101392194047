#pragma once

#include <juce_core/juce_core.h>

namespace orva {

/** The user-preset handler of an engine as the libraries below the preset
    library call it (the script API's preset calls). The preset library's
    handler implements it; EngineLibraries::userPresetServiceOf finds it.

    None of these may be called on the audio thread (files, allocation).
    @see MainController::UserPresetHandler
*/
class UserPresetService
{
public:
    virtual ~UserPresetService() = default;

    /** Reads the preset file, makes it the current one and loads it with
        undo. A file that can't be read is reported on the console and
        returned; nothing changes then. */
    virtual juce::Result loadPresetAndMakeCurrent (const juce::File& file) = 0;

    /** Loads the next or previous preset of the user preset folder, wrapping
        around (of the current file's folder only with stayInFolder). */
    virtual juce::Result stepUserPreset (bool next, bool stayInFolder) = 0;

    /** Saves the current state under that name (an empty name: over the
        current file) 300 ms later on the message thread, asking there before
        an overwrite. Returns at once; a name that isn't a plain file name is
        refused at once. */
    virtual juce::Result saveNamedPresetLater (const juce::String& name) = 0;

    /** Saves the current state into the file later on the message thread,
        asking there before an overwrite; the written file becomes current.
        Returns at once. */
    virtual juce::Result savePresetFileLater (const juce::File& file) = 0;

    /** The last loaded or saved preset file; a default File when none. Any thread but the audio thread. */
    virtual juce::File getCurrentFile() const = 0;

    /** The tag names the preset browser offers; they reach it on the message thread. */
    virtual void setTagNames (const juce::StringArray& tags) = 0;
};

} // namespace orva
