#include "engine/core/processors/FactoryType.h"

#include "engine/core/processors/MidiProcessor.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/processors/Processor.h"

namespace orva {

namespace {

using Registry = ModuleTypeRegistry;

/** The state of a module whose class is not built: written back as it was read. */
struct StoredModuleState
{
    // Type and name come from the registry entry; state stays invalid until restore() has run.
    juce::Identifier type;
    juce::String name;
    juce::ValueTree state;

    juce::ValueTree exportFrom (const Processor& p, juce::ValueTree fresh) const
    {
        if (! state.isValid())
            return fresh;

        // A juce::ValueTree is a reference to shared data: without the copy, the setProperty()
        // calls below would alter the stored state itself.
        auto v = state.createCopy();

        // Only what changed since the restore is written anew, so that an
        // untouched state goes out byte for byte as it came in.
        if (v.getProperty ("Type").toString() != type.toString())
            v.setProperty ("Type", type.toString(), nullptr);

        if (v.getProperty ("ID").toString() != p.getId())
            v.setProperty ("ID", p.getId(), nullptr);

        // A missing property reads as false, so a state without "Bypassed" gains one only once the
        // module is bypassed.
        if ((bool) v.getProperty ("Bypassed", false) != p.isBypassed())
            v.setProperty ("Bypassed", p.isBypassed(), nullptr);

        return v;
    }

    void restore (Processor& p, const juce::ValueTree& v)
    {
        // The copy detaches the stored state from the caller's tree, whose later edits would
        // otherwise end up in the export.
        state = v.createCopy();
        // The live bypass flag has to match the stored one, or the next export would see a
        // difference and rewrite the property.
        p.setBypassed ((bool) v.getProperty ("Bypassed", false), juce::dontSendNotification);
    }
};

const char* const standInDescription = "A module whose type is not available in this build; it keeps its state";

/** Stands in for a module of any list but the MIDI processors'.

    It declares no attributes (its state keeps the module's values as they
    were stored): every index reads 0 and ignores what is written, so no
    value set on it can reach anything.
*/
class UnavailableModule : public Processor
{
public:
    UnavailableModule (MainController* mc, const juce::String& id, const FactoryType::TypeEntry& entry)
        : Processor (mc, id, 1), stored { entry.type, entry.name, {} }
    {
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    // Reports the type it stands in for, which is also what exportFrom() compares with the stored
    // "Type".
    juce::Identifier getType() const override { return stored.type; }
    juce::String getName() const override { return stored.name; }
    juce::String getDescription() const override { return standInDescription; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    // The qualified call reaches the base export without recursing into this override. It is
    // evaluated even when the stored state is returned in its place.
    juce::ValueTree exportAsValueTree() const override { return stored.exportFrom (*this, Processor::exportAsValueTree()); }
    void restoreFromValueTree (const juce::ValueTree& v) override { stored.restore (*this, v); }

private:
    StoredModuleState stored;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnavailableModule)
};

/** Stands in for a MIDI processor; lets every event pass unchanged. Like
    the other stand-in it declares no attributes and ignores every value. */
class UnavailableMidiProcessor : public MidiProcessor
{
public:
    UnavailableMidiProcessor (MainController* mc, const juce::String& id, const FactoryType::TypeEntry& entry)
        : MidiProcessor (mc, id), stored { entry.type, entry.name, {} }
    {
    }

    juce::Identifier getType() const override { return stored.type; }
    juce::String getName() const override { return stored.name; }
    juce::String getDescription() const override { return standInDescription; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    void processOrvaEvent (OrvaEvent&) noexcept override {}

    juce::ValueTree exportAsValueTree() const override { return stored.exportFrom (*this, Processor::exportAsValueTree()); }
    void restoreFromValueTree (const juce::ValueTree& v) override { stored.restore (*this, v); }

private:
    StoredModuleState stored;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnavailableMidiProcessor)
};

/** The owner as a sound generator, or null when it is none. */
ModulatorSynth* getOwnerAsSoundGenerator (Processor* owner) noexcept
{
    return owner != nullptr ? owner->getAsSoundGenerator() : nullptr;
}

} // namespace

//==============================================================================
FactoryType::FactoryType (Processor* ownerToUse)
    : owner (ownerToUse)
{
}

FactoryType::~FactoryType()
{
    // The plain pointer may refer to the owned constrainer, so it is cleared before that object is
    // deleted.
    constrainer = nullptr;
    ownedConstrainer.reset();
}

Processor* FactoryType::getOwner() const noexcept
{
    return owner.get();
}

// Item ids count through the allowed types, not through the full type list. If a constrainer hides
// the first of three types, the second gets startIndex + 0. The return value is the first id still
// free, so that menus can be filled one after another.
int FactoryType::fillTypeMenu (TypeMenu& menu, int startIndex)
{
    const auto types = getAllowedTypes();

    for (int i = 0; i < types.size(); ++i)
        menu.addItem (startIndex + i, types.getReference (i).name);

    return startIndex + types.size();
}

// Searches the full list without asking the constrainer; the result is the kind of index that
// createRegistered() expects. Returns -1 for an unknown type.
int FactoryType::getProcessorTypeIndex (const juce::Identifier& type) const
{
    const auto& list = getTypeList();

    for (int i = 0; i < list.size(); ++i)
        if (list.getReference (i).type == type)
            return i;

    return -1;
}

int FactoryType::getNumAllowedTypes() const
{
    return getAllowedTypes().size();
}

bool FactoryType::allowType (const juce::Identifier& type) const
{
    // The constrainer can only take types away: one that it accepts must still be in this
    // factory's list.
    if (constrainer != nullptr && ! constrainer->allowType (type))
        return false;

    for (const auto& e : getTypeList())
        if (e.type == type)
            return true;

    return false;
}

juce::Array<FactoryType::TypeEntry> FactoryType::getAllowedTypes() const
{
    juce::Array<TypeEntry> allowed;

    for (const auto& e : getTypeList())
        if (allowType (e.type))
            allowed.add (e);

    return allowed;
}

// A null constrainer lifts the restriction. Without takeOwnership the caller has to keep the
// object alive for as long as it is set here; a constrainer owned from an earlier call stays
// allocated until it is replaced or the factory is destroyed.
void FactoryType::setConstrainer (Constrainer* newConstrainer, bool takeOwnership)
{
    constrainer = newConstrainer;

    // The comparison prevents a reset to the object already held, which for a std::unique_ptr
    // would delete the constrainer just set.
    if (takeOwnership && ownedConstrainer.get() != newConstrainer)
        ownedConstrainer.reset (newConstrainer);
}

const FactoryType::TypeEntry* FactoryType::getEntry (int index) const noexcept
{
    const auto& list = getTypeList();
    // The pointer leads into the type list itself, so it is valid only until that list changes.
    return juce::isPositiveAndBelow (index, list.size()) ? &list.getReference (index) : nullptr;
}

juce::Array<FactoryType::TypeEntry> FactoryType::getRegisteredTypes (ModuleTypeRegistry::List list)
{
    juce::Array<TypeEntry> types;

    // Keeps the registry's order and leaves nothing out, not even entries without a create
    // function. Because of this, an index into a factory's copy is also the index into the
    // registry list that createRegistered() reads.
    for (const auto& e : Registry::getEntries (list))
        types.add ({ e.type, e.name });

    return types;
}

Processor* FactoryType::createRegistered (ModuleTypeRegistry::List list, int index, const juce::String& id,
                                          int numVoices, ModulationModes::Mode mode, bool asMidiProcessor) const
{
    const auto& entries = Registry::getEntries (list);
    auto* o = owner.get();

    // Also catches the -1 of a failed type lookup, so callers may pass that result straight on. An
    // owner is required because it supplies the main controller.
    if (! juce::isPositiveAndBelow (index, (int) entries.size()) || o == nullptr)
        return nullptr;

    const auto& e = entries[(size_t) index];

    // A registered type without a create function still gets a processor, so that a stored tree
    // naming it keeps its place and its state.
    if (e.create == nullptr)
        return createUnavailableProcessor ({ e.type, e.name }, id, asMidiProcessor);

    return e.create ({ o->getMainController(), id, numVoices, mode, o });
}

Processor* FactoryType::createUnavailableProcessor (const TypeEntry& entry, const juce::String& id, bool asMidiProcessor) const
{
    auto* o = owner.get();

    if (o == nullptr)
        return nullptr;

    juce::Logger::writeToLog ("Module type \"" + entry.type.toString() + "\" (" + entry.name
                              + ") is not available in this build: \"" + id
                              + "\" is a stand-in that keeps its state and passes no signal.");

    auto* mc = o->getMainController();

    if (asMidiProcessor)
        return new UnavailableMidiProcessor (mc, id, entry);

    return new UnavailableModule (mc, id, entry);
}

//==============================================================================
bool NoGlobalEnvelopeConstrainer::allowType (const juce::Identifier& type)
{
    // Looks in the envelope list only. A type from another list isn't found there and is allowed,
    // even when it carries the Global flag.
    const auto* envelope = Registry::find (Registry::List::Envelopes, type);
    return envelope == nullptr || (envelope->flags & Registry::Global) == 0;
}

bool NoGlobalsConstrainer::allowType (const juce::Identifier& type)
{
    // Unlike the envelope constrainer above, this one asks for the flags without naming a list, so
    // global modulators of other kinds are refused too.
    return (Registry::getFlags (type) & Registry::Global) == 0;
}

bool SynthGroupConstrainer::allowType (const juce::Identifier& type)
{
    // Decides by the Container flag alone, so a new container type is kept out once its registry
    // entry carries that flag.
    return (Registry::getFlags (type) & Registry::Container) == 0;
}

bool NoMidiInputConstrainer::allowType (const juce::Identifier& type)
{
    return (Registry::getFlags (type) & Registry::NeedsMidiInput) == 0;
}

//==============================================================================
ModulatorSynthChainFactoryType::ModulatorSynthChainFactoryType (int voices, Processor* ownerToUse)
    : FactoryType (ownerToUse), numVoices (voices), typeList (getRegisteredTypes (Registry::List::SoundGenerators))
{
}

Processor* ModulatorSynthChainFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    // This factory has no modulation mode of its own, so GainMode merely fills the argument.
    return createRegistered (Registry::List::SoundGenerators, typeIndex, id, numVoices, ModulationModes::GainMode, false);
}

//==============================================================================
EnvelopeModulatorFactoryType::EnvelopeModulatorFactoryType (int voices, ModulationModes::Mode m, Processor* ownerToUse)
    : FactoryType (ownerToUse), numVoices (voices), mode (m), typeList (getRegisteredTypes (Registry::List::Envelopes))
{
}

Processor* EnvelopeModulatorFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    return createRegistered (Registry::List::Envelopes, typeIndex, id, numVoices, mode, false);
}

//==============================================================================
VoiceStartModulatorFactoryType::VoiceStartModulatorFactoryType (int voices, ModulationModes::Mode m, Processor* ownerToUse)
    : FactoryType (ownerToUse), numVoices (voices), mode (m), typeList (getRegisteredTypes (Registry::List::VoiceStartModulators))
{
}

Processor* VoiceStartModulatorFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    return createRegistered (Registry::List::VoiceStartModulators, typeIndex, id, numVoices, mode, false);
}

//==============================================================================
TimeVariantModulatorFactoryType::TimeVariantModulatorFactoryType (ModulationModes::Mode m, Processor* ownerToUse)
    : FactoryType (ownerToUse), mode (m), typeList (getRegisteredTypes (Registry::List::TimeVariantModulators))
{
}

Processor* TimeVariantModulatorFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    // Time-variant modulators are created with one voice; this factory takes no voice count.
    return createRegistered (Registry::List::TimeVariantModulators, typeIndex, id, 1, mode, false);
}

//==============================================================================
ModulatorChainFactoryType::ModulatorChainFactoryType (int voices, ModulationModes::Mode m, Processor* ownerToUse)
    : FactoryType (ownerToUse),
      voiceStartFactory (std::make_unique<VoiceStartModulatorFactoryType> (voices, m, ownerToUse)),
      timeVariantFactory (std::make_unique<TimeVariantModulatorFactoryType> (m, ownerToUse)),
      envelopeFactory (std::make_unique<EnvelopeModulatorFactoryType> (voices, m, ownerToUse))
{
    // The parts have no constrainer yet, so their allowed types are their full lists. The order
    // must stay the same as in fillTypeMenu(), where the ids run through the parts in this
    // sequence.
    typeList.addArray (voiceStartFactory->getAllowedTypes());
    typeList.addArray (timeVariantFactory->getAllowedTypes());
    typeList.addArray (envelopeFactory->getAllowedTypes());
}

ModulatorChainFactoryType::~ModulatorChainFactoryType() = default;

int ModulatorChainFactoryType::fillTypeMenu (TypeMenu& menu, int startIndex)
{
    TypeMenu voiceStartMenu, timeVariantMenu, envelopeMenu;

    // Each part starts at the id where the previous one ended. With startIndex 1 and 3, 2 and 4
    // allowed types, the submenus hold the ids 1 to 3, 4 to 5 and 6 to 9, and 10 is returned. An
    // id minus startIndex is therefore the position in this factory's getAllowedTypes(), as long
    // as all parts share its constrainer.
    const int afterVoiceStart = voiceStartFactory->fillTypeMenu (voiceStartMenu, startIndex);
    const int afterTimeVariant = timeVariantFactory->fillTypeMenu (timeVariantMenu, afterVoiceStart);
    const int afterEnvelopes = envelopeFactory->fillTypeMenu (envelopeMenu, afterTimeVariant);

    menu.addSubMenu ("VoiceStart", std::move (voiceStartMenu));
    menu.addSubMenu ("TimeVariant", std::move (timeVariantMenu));
    menu.addSubMenu ("Envelopes", std::move (envelopeMenu));

    return afterEnvelopes;
}

Processor* ModulatorChainFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    const auto* entry = getEntry (typeIndex);
    // An index out of range becomes a null identifier and ends in the null return below.
    const auto type = entry != nullptr ? entry->type : juce::Identifier();

    if (type.isNull())
        return nullptr;

    for (FactoryType* part : { static_cast<FactoryType*> (voiceStartFactory.get()),
                               static_cast<FactoryType*> (timeVariantFactory.get()),
                               static_cast<FactoryType*> (envelopeFactory.get()) })
    {
        // The joint index means nothing to a part, so the type is looked up again in the part's
        // own list. With 3 voice-start and 2 time-variant types, joint index 6 is index 1 of the
        // envelopes.
        const int index = part->getProcessorTypeIndex (type);

        if (index != -1)
            return part->createProcessor (index, id);
    }

    return nullptr;
}

void ModulatorChainFactoryType::setConstrainer (Constrainer* newConstrainer, bool takeOwnership)
{
    FactoryType::setConstrainer (newConstrainer, takeOwnership);

    // The parts only borrow the constrainer. Ownership, if asked for, was taken by the base call
    // above; passing it on as well would have several owners delete the same object.
    voiceStartFactory->setConstrainer (newConstrainer, false);
    timeVariantFactory->setConstrainer (newConstrainer, false);
    envelopeFactory->setConstrainer (newConstrainer, false);
}

//==============================================================================
EffectProcessorChainFactoryType::EffectProcessorChainFactoryType (int voices, Processor* ownerToUse)
    : FactoryType (ownerToUse), numVoices (voices), typeList (getRegisteredTypes (Registry::List::Effects))
{
}

Processor* EffectProcessorChainFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    return createRegistered (Registry::List::Effects, typeIndex, id, numVoices, ModulationModes::GainMode, false);
}

//==============================================================================
HardcodedScriptFactoryType::HardcodedScriptFactoryType (Processor* ownerToUse)
    : FactoryType (ownerToUse), typeList (getRegisteredTypes (Registry::List::HardcodedScripts))
{
}

Processor* HardcodedScriptFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    // Counted as in the MIDI processor factory, whose own types come before these.
    const auto numMidiProcessorTypes = (int) Registry::getEntries (Registry::List::MidiProcessors).size();
    // With 5 MIDI processor types, index 7 selects script 2. An index below 5 turns negative here
    // and makes createRegistered() return null.
    auto* created = createRegistered (Registry::List::HardcodedScripts, typeIndex - numMidiProcessorTypes, id, 1, ModulationModes::GainMode, true);

    // The cast of a null result is null as well, so a failed creation passes through. The synth
    // set here is null when the owner is not a sound generator.
    if (auto* mp = dynamic_cast<MidiProcessor*> (created))
        mp->setOwnerSynth (getOwnerAsSoundGenerator (getOwner()));

    return created;
}

//==============================================================================
MidiProcessorFactoryType::MidiProcessorFactoryType (Processor* ownerToUse)
    : FactoryType (ownerToUse),
      hardcodedScripts (std::make_unique<HardcodedScriptFactoryType> (ownerToUse)),
      typeList (getRegisteredTypes (Registry::List::MidiProcessors))
{
    // The scripts follow the registry's own MIDI types, so the first script's index equals the
    // number of those types. HardcodedScriptFactoryType::createProcessor() subtracts that same
    // number.
    typeList.addArray (hardcodedScripts->getAllowedTypes());
}

MidiProcessorFactoryType::~MidiProcessorFactoryType() = default;

int MidiProcessorFactoryType::fillTypeMenu (TypeMenu& menu, int startIndex)
{
    const auto types = getAllowedTypes();
    const int numOwnTypes = (int) Registry::getEntries (Registry::List::MidiProcessors).size();

    // The limit keeps the loop inside the allowed list when a constrainer leaves fewer types than
    // the registry holds.
    for (int i = 0; i < juce::jmin (numOwnTypes, types.size()); ++i)
        menu.addItem (startIndex + i, types.getReference (i).name);

    TypeMenu hardcodedMenu;
    // Script ids start after the full number of own types, however many items were added above.
    // With 5 own types and startIndex 1, the first script gets id 6, which is joint index 5.
    const int next = hardcodedScripts->fillTypeMenu (hardcodedMenu, startIndex + numOwnTypes);
    menu.addSubMenu ("Hardcoded Scripts", std::move (hardcodedMenu));

    return next;
}

const ModuleTypeRegistry::Entry* MidiProcessorFactoryType::findAdmittedHiddenType (int typeIndex) const
{
    // The first entry at this position decides. If it doesn't admit the owner the result is null,
    // and createProcessor() treats the index as an ordinary one.
    for (const auto& e : Registry::getHiddenEntries (Registry::List::MidiProcessors))
        if (e.position == typeIndex)
            return e.admits (getOwner()) ? &e : nullptr;

    return nullptr;
}

int MidiProcessorFactoryType::getProcessorTypeIndex (const juce::Identifier& type) const
{
    for (const auto& e : Registry::getHiddenEntries (Registry::List::MidiProcessors))
        if (e.type == type)
            return e.admits (getOwner()) ? e.position : -1;

    return FactoryType::getProcessorTypeIndex (type);
}

Processor* MidiProcessorFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    auto* o = getOwner();

    // Checked before anything else because the hidden branch below dereferences the owner
    // directly.
    if (o == nullptr)
        return nullptr;

    const int numOwnTypes = (int) Registry::getEntries (Registry::List::MidiProcessors).size();
    Processor* created = nullptr;

    // Hidden types are tried first, so an admitted one takes precedence over an ordinary entry
    // with the same index. Scripts receive the joint index unchanged, since their factory does the
    // subtraction itself.
    if (const auto* hidden = findAdmittedHiddenType (typeIndex))
        created = hidden->create ({ o->getMainController(), id, 1, ModulationModes::GainMode, o });
    else if (typeIndex >= numOwnTypes)
        created = hardcodedScripts->createProcessor (typeIndex, id);
    else
        created = createRegistered (Registry::List::MidiProcessors, typeIndex, id, 1, ModulationModes::GainMode, true);

    auto* mp = dynamic_cast<MidiProcessor*> (created);

    if (mp == nullptr)
    {
        // A create function that returned some other kind of processor leaves an object nobody
        // owns, so it is deleted here. When nothing was created, the delete does nothing.
        delete created;
        return nullptr;
    }

    // Scripts already got this synth from their own factory, and setting it again gives them the
    // same one; own and hidden types receive it here.
    mp->setOwnerSynth (getOwnerAsSoundGenerator (o));
    return mp;
}

} // namespace orva
