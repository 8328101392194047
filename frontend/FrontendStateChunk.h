#pragma once

#include <functional>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/core/main_controller/MainController.h"

namespace orva {

class JavascriptMidiProcessor;

/** Writes and reads the plug-in state chunk "ControlData": the bytes of one
    value tree in the framework's stream format, holding what a host project
    keeps on top of the embedded instrument.

    The frontend processor owns one and forwards the host's state requests to
    it. Both operations run on the thread the host calls them on (usually its
    message thread) and take no lock of their own.

    A chunk is outside input: a "UserPreset" path is taken only when it lies
    inside the user-preset folder, and a "Modules" entry only when it names an
    existing module of the same type; a number must be finite and is limited
    to its range; refused entries are reported. A script
    processor's entry gives its values only: a script it carries is refused
    and the embedded one keeps running.
*/
class FrontendStateChunk
{
public:
    /** What the chunk touches beyond the main controller. Empty functions are skipped. */
    struct Hooks
    {
        /** The global settings value "GLOBAL_BPM" (-1.0: no tempo override). */
        std::function<double()> getGlobalBpm;
        std::function<void (double)> setGlobalBpm;

        /** Stores the global settings value "MIDI_CHANNELS". */
        std::function<void (int)> setMidiChannels;

        /** Lifts the interface-timer suspension when it is set; returns whether it did. */
        std::function<bool()> resumeSuspendedTimers;

        /** Suspends the interface timers again and restarts the 500 ms suspend timer. */
        std::function<void()> suspendTimersAgain;

        /** The folder a restored "UserPreset" path must lie in; empty: the product's user-preset folder. */
        juce::File userPresetFolder;
    };

    FrontendStateChunk (MainController& mc, Hooks hooks);

    /** Replaces the block's content with the chunk of the current state. */
    void getStateInformation (juce::MemoryBlock& destData);

    /** Reads a chunk from the bytes (without copying them) and applies it;
        bytes that give no tree apply every default.
    */
    void setStateInformation (const void* data, int sizeInBytes);

    /** The program number the last chunk carried (0 unless a chunk set it). */
    int getCurrentlyLoadedProgram() const noexcept { return currentlyLoadedProgram; }

    /** The messages of the last restore about refused or unreadable parts. */
    const juce::StringArray& getRestoreErrors() const noexcept { return restoreErrors; }

    /** Bit 0 when all channels pass, bit n when channel n (1 to 16) passes. */
    static int getChannelFilterBits (const ModulatorSynthChain& chain) noexcept;

private:
    void apply (const juce::ValueTree& v);
    void restoreModules (const juce::ValueTree& modules);

    /** The front interface scripts of the root chain's MIDI chain, in chain order. */
    juce::Array<JavascriptMidiProcessor*> getInterfaceScripts() const;

    /** Each front interface script takes the child of its id ("Processor"). */
    void restoreInterfaceValues (const juce::ValueTree& interfaceData);
    void restoreUserPreset (const juce::String& path);
    void refuse (const juce::String& message);

    /** A number of the chunk, finite and limited to minimum … maximum; the
        default when the chunk has none. A value that is no finite number gives
        the default, one outside the range is limited: both are reported, the
        first with whenRefused appended. */
    double readNumber (const juce::ValueTree& v, const juce::Identifier& name, double defaultValue,
                       double minimum, double maximum, const juce::String& whenRefused);

    MainController& mc;
    Hooks hooks;
    int currentlyLoadedProgram = 0;
    juce::StringArray restoreErrors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrontendStateChunk)
};

} // namespace orva
