#pragma once

#include <map>

#include <juce_data_structures/juce_data_structures.h>

#include "engine/core/processors/RestoreBoundary.h"

namespace orva {

class MainController;
class Processor;

/** What a data file may change in the instrument.

    User presets, control presets and a host's chunk are data that anyone may
    have written: they set values, never code or structure. The module tree,
    its scripts and every chain's children come only from the instrument's own
    embedded content. Every outside module entry passes restoreModules(),
    which is the one place that decides what such an entry changes; every
    outside mapping (learned controllers, macro targets, MPE gestures) passes
    InterfaceBoundary, which decides what it may drive.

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
        the attribute's range. A script's text, a chain's children, a script
        processor's node networks and the modules below the named one stay as
        they are.

        Returns one line for every entry or value refused or limited, each
        starting with origin (for example "User preset"). */
    static juce::StringArray restoreModules (Processor& root, const juce::ValueTree& modules,
                                             const juce::StringArray& registeredIds, const juce::String& origin);

    /** What a data file's mappings (learned controllers, macro targets, MPE
        gestures) may drive: what the interface itself could map.

        An attribute is exposed when it is a control of the front interface
        script that offers MIDI learn ("enableMidiLearn": a knob, a button, a
        combo box or a panel), in that control's range; or an attribute of a
        module the interface registers for presets (not the root), in the
        attribute's range. An MPE modulator is exposed when it is the gesture
        of such a control (the control's name and "MPE") or registered.

        Made where the engine may be read (the preset load's thread, or the
        message thread while the audio is suspended) for one restore: it
        keeps what the interface offered then.
        @see MidiControllerAutomationHandler::restoreFromOutside,
             MacroControlBroadcaster::loadMacrosFromOutside
    */
    class InterfaceBoundary : public RestoreBoundary
    {
    public:
        explicit InterfaceBoundary (MainController* mc);

        std::optional<juce::Range<double>> getExposedRange (Processor& p, int attributeIndex, juce::String& why) const override;
        bool exposesMpeModulator (Processor& p, juce::String& why) const override;

    private:
        bool isRegistered (const Processor& p) const;

        const Processor* root = nullptr;
        const Processor* interfaceScript = nullptr;
        std::map<int, juce::Range<double>> controls;   // component index: its range
        juce::StringArray controlNames;
        juce::StringArray registeredIds;
    };

    /** Each line with the origin before it ("User preset: ..."). */
    static juce::StringArray withOrigin (const juce::String& origin, const juce::StringArray& lines);
};

} // namespace orva
