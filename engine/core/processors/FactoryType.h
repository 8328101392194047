#pragma once

#include <memory>

#include <vector>

#include <juce_core/juce_core.h>

#include "engine/core/processors/ModulationModes.h"
#include "engine/core/processors/ModuleTypeRegistry.h"

namespace orva {

class Processor;

/** Empty base of every constrainer. */
/** The types a factory offers as a menu tree, in order: each entry an item
    (its result id and name) or a named sub-menu. The interface shows it. */
struct TypeMenu
{
    struct Entry
    {
        juce::String name;
        int id = 0;
        bool isSubMenu = false;
        std::vector<Entry> subMenu;
    };

    void addItem (int id, const juce::String& name) { entries.push_back ({ name, id, false, {} }); }
    void addSubMenu (const juce::String& name, TypeMenu menu) { entries.push_back ({ name, 0, true, std::move (menu.entries) }); }

    std::vector<Entry> entries;
};

class BaseConstrainer
{
public:
    virtual ~BaseConstrainer() = default;
};

//==============================================================================
/** Says which module types a chain may hold and creates them by index.

    Each concrete factory type fills its type list (type id and display name)
    in its constructor from the types the module libraries registered
    (ModuleTypeRegistry) and never changes it; the lists together are the
    engine's module vocabulary. A Constrainer installed by the chain's owner
    refuses further types in the choice offered to the user (allowType(),
    getAllowedTypes(), fillTypeMenu()); creation by index ignores it.

    Used on the thread that builds or restores the module tree (message thread,
    or the loading thread while the audio is suspended); takes no locks.

    @see Chain
*/
class FactoryType
{
public:
    /** One entry of a type list. */
    struct TypeEntry
    {
        juce::Identifier type;   ///< the type id ("Type" in the state)
        juce::String name;       ///< the display name

        bool operator== (const TypeEntry& other) const noexcept { return type == other.type; }
    };

    /** Refuses types of a factory type. Shared without ownership with nested chains. */
    class Constrainer : public BaseConstrainer
    {
    public:
        virtual bool allowType (const juce::Identifier& type) = 0;
        virtual juce::String getDescription() const = 0;
    };

    /** owner is the processor that owns the chain; modules are created with its main controller. */
    explicit FactoryType (Processor* owner);

    virtual ~FactoryType();

    /** Adds one item per allowed type, with ids from startIndex on; returns the next free id. */
    virtual int fillTypeMenu (TypeMenu& menu, int startIndex = 1);

    /** A new, unowned module of the type at typeIndex with the given id, or null
        when the index is out of range. A type whose module class is not
        available in this build gives a stand-in that keeps the state it is
        restored from and writes it back unchanged (a console message says so).
    */
    virtual Processor* createProcessor (int typeIndex, const juce::String& id) = 0;

    /** The index of the first entry of getTypeList() with this type, -1 when none. */
    virtual int getProcessorTypeIndex (const juce::Identifier& type) const;

    virtual int getNumAllowedTypes() const;

    /** False when the constrainer refuses the type; otherwise whether the list has it. */
    virtual bool allowType (const juce::Identifier& type) const;

    /** The entries of getTypeList() that allowType() accepts, in order. */
    virtual juce::Array<TypeEntry> getAllowedTypes() const;

    /** Installs the constrainer in use; with takeOwnership this factory type
        also owns it (a different one it owned before is deleted).
    */
    virtual void setConstrainer (Constrainer* newConstrainer, bool takeOwnership = true);

    virtual const juce::Array<TypeEntry>& getTypeList() const = 0;

    /** The constrainer in use, or null. */
    Constrainer* getConstrainer() const noexcept { return constrainer; }

    Processor* getOwner() const noexcept;

protected:
    /** The registered types of a list that are not hidden, in order. */
    static juce::Array<TypeEntry> getRegisteredTypes (ModuleTypeRegistry::List list);

    /** A new module of the registered entry at index of the list, created with
        these arguments, or its stand-in when the entry has no create function;
        null when the index is out of range or there is no owner.
    */
    Processor* createRegistered (ModuleTypeRegistry::List list, int index, const juce::String& id,
                                 int numVoices, ModulationModes::Mode mode, bool asMidiProcessor) const;

    /** The stand-in for a type of the list whose module class is not built;
        tells the console once per call.
    */
    Processor* createUnavailableProcessor (const TypeEntry& entry, const juce::String& id, bool asMidiProcessor) const;

    /** The entry at index, or null when out of range. */
    const TypeEntry* getEntry (int index) const noexcept;

private:
    juce::WeakReference<Processor> owner;
    std::unique_ptr<Constrainer> ownedConstrainer;
    Constrainer* constrainer = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FactoryType)
};

//==============================================================================
// The constrainers refuse by the flags the libraries register with their
// types (ModuleTypeRegistry::Flags); a type no library registered passes.

/** Refuses the registered envelopes flagged Global. */
class NoGlobalEnvelopeConstrainer : public FactoryType::Constrainer
{
public:
    bool allowType (const juce::Identifier& type) override;
    juce::String getDescription() const override { return "No global modulators"; }
};

/** Refuses the types flagged Global: the global modulators and their container. */
class NoGlobalsConstrainer : public FactoryType::Constrainer
{
public:
    bool allowType (const juce::Identifier& type) override;
    juce::String getDescription() const override { return "No global modulators"; }
};

/** Keeps containers out of a synth group: refuses the types flagged Container. */
class SynthGroupConstrainer : public FactoryType::Constrainer
{
public:
    bool allowType (const juce::Identifier& type) override;
    juce::String getDescription() const override { return "No container modules"; }
};

/** Keeps what needs voices out of a container's gain and effect chains (the
    envelopes, the voice-start modulators and some polyphonic effects):
    refuses the types flagged NeedsMidiInput.
*/
class NoMidiInputConstrainer : public FactoryType::Constrainer
{
public:
    bool allowType (const juce::Identifier& type) override;
    juce::String getDescription() const override { return "No voice modulators"; }
};

//==============================================================================
/** Sound generators: the child lists of containers and synth groups. */
class ModulatorSynthChainFactoryType : public FactoryType
{
public:
    ModulatorSynthChainFactoryType (int numVoices, Processor* owner);

    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    const juce::Array<TypeEntry>& getTypeList() const override { return typeList; }

private:
    const int numVoices;
    juce::Array<TypeEntry> typeList;
};

/** Envelope modulators. */
class EnvelopeModulatorFactoryType : public FactoryType
{
public:
    EnvelopeModulatorFactoryType (int numVoices, ModulationModes::Mode mode, Processor* owner);

    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    const juce::Array<TypeEntry>& getTypeList() const override { return typeList; }

private:
    const int numVoices;
    const ModulationModes::Mode mode;
    juce::Array<TypeEntry> typeList;
};

/** Voice-start modulators. */
class VoiceStartModulatorFactoryType : public FactoryType
{
public:
    VoiceStartModulatorFactoryType (int numVoices, ModulationModes::Mode mode, Processor* owner);

    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    const juce::Array<TypeEntry>& getTypeList() const override { return typeList; }

private:
    const int numVoices;
    const ModulationModes::Mode mode;
    juce::Array<TypeEntry> typeList;
};

/** Time-variant modulators. */
class TimeVariantModulatorFactoryType : public FactoryType
{
public:
    TimeVariantModulatorFactoryType (ModulationModes::Mode mode, Processor* owner);

    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    const juce::Array<TypeEntry>& getTypeList() const override { return typeList; }

private:
    const ModulationModes::Mode mode;
    juce::Array<TypeEntry> typeList;
};

/** Every modulator chain: voice-start, time-variant and envelope modulators,
    through three owned parts. Its list is the three parts' allowed types, in
    that order (22 entries).
*/
class ModulatorChainFactoryType : public FactoryType
{
public:
    ModulatorChainFactoryType (int numVoices, ModulationModes::Mode mode, Processor* owner);
    ~ModulatorChainFactoryType() override;

    /** Three sub-menus "VoiceStart", "TimeVariant" and "Envelopes" with ids running on. */
    int fillTypeMenu (TypeMenu& menu, int startIndex = 1) override;

    /** Creates the entry's type through the first part that knows it. */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;

    /** Installs the constrainer here and, never owned, in the three parts. */
    void setConstrainer (Constrainer* newConstrainer, bool takeOwnership = true) override;

    const juce::Array<TypeEntry>& getTypeList() const override { return typeList; }

private:
    std::unique_ptr<VoiceStartModulatorFactoryType> voiceStartFactory;
    std::unique_ptr<TimeVariantModulatorFactoryType> timeVariantFactory;
    std::unique_ptr<EnvelopeModulatorFactoryType> envelopeFactory;
    juce::Array<TypeEntry> typeList;
};

/** Effects; the polyphonic ones receive the voice count. */
class EffectProcessorChainFactoryType : public FactoryType
{
public:
    EffectProcessorChainFactoryType (int numVoices, Processor* owner);

    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    const juce::Array<TypeEntry>& getTypeList() const override { return typeList; }

private:
    const int numVoices;
    juce::Array<TypeEntry> typeList;
};

/** The built-in script processors: indices 3 to 10 of the MIDI processor
    factory's numbering (its own list holds these eight entries).
*/
class HardcodedScriptFactoryType : public FactoryType
{
public:
    explicit HardcodedScriptFactoryType (Processor* owner);

    /** typeIndex counts as in the MIDI processor factory: 3 to 10, else null. */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    const juce::Array<TypeEntry>& getTypeList() const override { return typeList; }

private:
    juce::Array<TypeEntry> typeList;
};

/** MIDI processors: script processor, transposer, MIDI player and the
    built-in script processors. Every MIDI processor it creates gets the owner
    as its sound generator when the owner is one.

    The round-robin processor ("RoundRobin") is in no list and no menu: it is
    a hidden type, which the MIDI chain of a synth group admits, by type id,
    when it holds none yet (the library that registers it says when).
*/
class MidiProcessorFactoryType : public FactoryType
{
public:
    /** The index getProcessorTypeIndex() gives an admitted "RoundRobin". */
    static constexpr int roundRobinTypeIndex = 256;

    explicit MidiProcessorFactoryType (Processor* owner);
    ~MidiProcessorFactoryType() override;

    /** Three items, then a sub-menu "Hardcoded Scripts"; returns the next free id. */
    int fillTypeMenu (TypeMenu& menu, int startIndex = 1) override;

    /** As the base; a hidden type gives its index (roundRobinTypeIndex for
        "RoundRobin") where the owner admits it, else -1. */
    int getProcessorTypeIndex (const juce::Identifier& type) const override;

    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    const juce::Array<TypeEntry>& getTypeList() const override { return typeList; }

private:
    /** The hidden entry with this index that the owner admits, or null. */
    const ModuleTypeRegistry::Entry* findAdmittedHiddenType (int typeIndex) const;

    std::unique_ptr<HardcodedScriptFactoryType> hardcodedScripts;
    juce::Array<TypeEntry> typeList;
};

} // namespace orva
