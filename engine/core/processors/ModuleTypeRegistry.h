#pragma once

#include <vector>

#include <juce_core/juce_core.h>

#include "engine/core/processors/ModulationModes.h"

namespace orva {

class MainController;
class Processor;

//==============================================================================
/** The module types the factory types list, registered by the libraries that
    build them.

    Each library registers its types in one place of its own, and the product
    registers every library once per process (composeEngineLibraries() in
    frontend/EngineComposition.h) before any module is built; that seals the
    registry, which is read-only from then on and read from any thread.
    Reading it before it is sealed, registering into a sealed one or giving a
    list two entries of one type or position are programming errors that
    stop the program with a message.

    @see FactoryType
*/
class ModuleTypeRegistry
{
public:
    /** The type lists of the factory types. */
    enum class List
    {
        SoundGenerators,
        Envelopes,
        VoiceStartModulators,
        TimeVariantModulators,
        Effects,
        MidiProcessors,
        HardcodedScripts,
        numLists
    };

    /** The rules of the constrainers: each refuses the entries with its flag. */
    enum Flags : unsigned
    {
        /** A global modulator or their container: NoGlobalsConstrainer; an envelope with it, NoGlobalEnvelopeConstrainer. */
        Global = 1u << 0,
        /** A module that holds sound generators or global modulators: SynthGroupConstrainer. */
        Container = 1u << 1,
        /** A module that needs the voices notes start: NoMidiInputConstrainer. */
        NeedsMidiInput = 1u << 2
    };

    /** What a factory type passes to a create function. A factory without a
        voice count passes 1, one without a modulation mode GainMode. */
    struct CreateArgs
    {
        MainController* mc;
        const juce::String& id;
        int numVoices;
        ModulationModes::Mode mode;
        Processor* owner;
    };

    using CreateFunction = Processor* (*) (const CreateArgs&);
    using AdmitFunction = bool (*) (Processor* owner);

    struct Entry
    {
        List list;
        int position;             ///< the order in the list; a hidden entry's type index
        juce::Identifier type;    ///< the type id ("Type" in the state)
        juce::String name;        ///< the display name
        unsigned flags = 0;

        /** A new module; null when the class is not built, and the factory
            gives a stand-in that keeps the module's state. */
        CreateFunction create = nullptr;

        /** Set for a hidden type, in no list and no menu: whether the owner of
            the factory admits one now. A hidden type needs a create function. */
        AdmitFunction admits = nullptr;
    };

    /** Adds an entry; before the registry is sealed, on one thread at a time. */
    static void add (Entry entry);

    /** Makes the registry read-only; the lists are in position order from then on. */
    static void seal();

    static bool isSealed() noexcept;

    /** The entries of the list that are not hidden, in position order. */
    static const std::vector<Entry>& getEntries (List list);

    /** The hidden entries of the list. */
    static const std::vector<Entry>& getHiddenEntries (List list);

    /** The entry of the list (hidden or not) with this type, or null. */
    static const Entry* find (List list, const juce::Identifier& type);

    /** The flags of every entry with this type, in any list. */
    static unsigned getFlags (const juce::Identifier& type);

private:
    ModuleTypeRegistry() = delete;
};

} // namespace orva
