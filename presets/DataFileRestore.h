#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orva {

class MainController;
class Processor;

/** What a data file may change in the instrument.

    User presets, control presets and a host's chunk are data that anyone may
    have written: they set values, never code or structure. The module tree,
    its scripts and every chain's children come only from the instrument's own
    embedded content. Every outside module entry passes restoreModules(),
    which is the one place that decides what such an entry changes.

    Call it where the engine may be changed (the preset load's thread, or the
    message thread while the audio is suspended), never on the audio thread.
    @see UserPresetFiles::restoreRegisteredModules, FrontendStateChunk
*/
struct DataFileRestore
{
    /** The ids of the modules that the front interface script registered
        for presets (Engine.addModuleStateToUserPreset), in that order; empty
        without a front interface script. */
    static juce::StringArray getRegisteredModuleIds (MainController* mc);

    /** The entry of a module as a data file stores it: exactly what
        restoreModules() takes, a "Processor" with "Type", "ID", "Bypassed"
        and each attribute under its parameter id. No script, child modules
        or editor states. */
    static juce::ValueTree exportModuleValues (Processor& p);

    /** Applies the module entries of a data file (the children of its
        "Modules", each a "Processor" with "ID" and "Type") below root.

        An entry changes a module only when its id is one of registeredIds and
        names a module below root (never root itself) whose type is exactly
        the entry's "Type". Even then only that module's own values change:
        its bypass state and its attributes, each a finite number limited to
        the attribute's range. A script's text, a chain's children and the
        modules below the named one stay as they are.

        Returns one line for every entry or value refused or limited, each
        starting with origin (for example "User preset"). */
    static juce::StringArray restoreModules (Processor& root, const juce::ValueTree& modules,
                                             const juce::StringArray& registeredIds, const juce::String& origin);
};

} // namespace orva
