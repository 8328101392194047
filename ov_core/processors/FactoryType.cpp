#include "ov_core/processors/FactoryType.h"

#include "ov_core/processors/MidiProcessor.h"
#include "ov_core/processors/MidiProcessorChain.h"
#include "ov_core/synths/ModulatorSynthChain.h"
#include "ov_core/processors/Processor.h"
#include "ov_modules/effects/convolution_analysis/AnalyserEffect.h"
#include "ov_modules/effects/plugin_hosting/AudioProcessorWrapper.h"
#include "ov_modules/effects/delay_modulation/ChorusEffect.h"
#include "ov_modules/effects/convolution_analysis/ConvolutionEffect.h"
#include "ov_modules/effects/delay_modulation/DelayEffect.h"
#include "ov_modules/effects/filters_eq/CurveEq.h"
#include "ov_modules/effects/dynamics_shaping/DynamicsEffect.h"
#include "ov_modules/effects/routing_utilities/GainCollector.h"
#include "ov_modules/effects/routing_utilities/GainEffect.h"
#include "ov_modules/effects/filters_eq/HarmonicFilter.h"
#include "ov_modules/effects/dynamics_shaping/MdaEffects.h"
#include "ov_modules/effects/routing_utilities/MidiMetronome.h"
#include "ov_modules/effects/delay_modulation/PhaseFX.h"
#include "ov_modules/effects/filters_eq/PolyFilterEffect.h"
#include "ov_modules/effects/routing_utilities/RouteEffect.h"
#include "ov_modules/effects/dynamics_shaping/SaturatorEffect.h"
#include "ov_modules/effects/dynamics_shaping/PolyshapeFX.h"
#include "ov_modules/effects/dynamics_shaping/ShapeFX.h"
#include "ov_modules/effects/delay_modulation/SimpleReverbEffect.h"
#include "ov_modules/effects/routing_utilities/SlotFX.h"
#include "ov_modules/effects/routing_utilities/StereoEffect.h"
#include "ov_modules/modulators/AhdsrEnvelope.h"
#include "ov_modules/modulators/AudioFileEnvelope.h"
#include "ov_modules/modulators/CCDucker.h"
#include "ov_modules/modulators/CCEnvelope.h"
#include "ov_modules/modulators/ControlModulators.h"
#include "ov_modules/modulators/GlobalModulators.h"
#include "ov_modules/modulators/LfoModulator.h"
#include "ov_modules/modulators/MPEEnvelopeModulator.h"
#include "ov_modules/modulators/SimpleEnvelope.h"
#include "ov_modules/modulators/TableEnvelope.h"
#include "ov_modules/modulators/VoiceStartModulators.h"
#include "ov_modules/midi/MidiPlayer.h"
#include "ov_modules/midi/RoundRobinMidiProcessor.h"
#include "ov_modules/midi/Transposer.h"
#include "ov_modules/synths/AudioLooper.h"
#include "ov_modules/synths/GlobalModulatorContainer.h"
#include "ov_modules/synths/MacroModulationSource.h"
#include "ov_modules/synths/NoiseSynth.h"
#include "ov_modules/synths/SineSynth.h"
#include "ov_modules/synths/WaveSynth.h"
#include "ov_modules/synths/WavetableSynth.h"
#include "sampler/ModulatorSampler.h"
#include "ov_modules/synths/SynthGroup.h"

namespace orva {

namespace {

using TypeList = juce::Array<FactoryType::TypeEntry>;

/** The state of a module whose class is not built: written back as it was read. */
struct StoredModuleState
{
    juce::Identifier type;
    juce::String name;
    // Stays invalid until restore() has been given a valid tree; exportFrom() uses that to tell a
    // newly created module from a restored one.
    juce::ValueTree state;

    juce::ValueTree exportFrom (const Processor& p, juce::ValueTree fresh) const
    {
        if (! state.isValid())
            return fresh;

        // A ValueTree is a handle to shared data, so writing through a plain assignment would
        // change the stored state from a const method. The deep copy also brings along child trees
        // and properties this build knows nothing about.
        auto v = state.createCopy();

        // Only what changed since the restore is written anew, so that an
        // untouched state goes out byte for byte as it came in.
        if (v.getProperty ("Type").toString() != type.toString())
            v.setProperty ("Type", type.toString(), nullptr);

        // The id comes from the live processor, because restore() does not take over the stored
        // one; a module renamed after loading is therefore saved under its new name.
        if (v.getProperty ("ID").toString() != p.getId())
            v.setProperty ("ID", p.getId(), nullptr);

        // A missing property reads as false, so a tree without it gains none while the module is
        // active. Once it is bypassed, false != true holds and the property is added.
        if ((bool) v.getProperty ("Bypassed", false) != p.isBypassed())
            v.setProperty ("Bypassed", p.isBypassed(), nullptr);

        return v;
    }

    // Keeps the whole tree and applies only the bypass flag to the processor. An invalid tree
    // clears the stored state, which makes the next export fall back to the fresh one, and turns
    // the bypass off.
    void restore (Processor& p, const juce::ValueTree& v)
    {
        // Copied so that later edits to the caller's tree cannot reach the stored state.
        state = v.createCopy();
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
    // The type and name are copied from the entry, so the module reports the type that was asked
    // for and not one of its own. The third member starts as an invalid tree, meaning nothing has
    // been restored.
    UnavailableModule (MainController* mc, const juce::String& id, const FactoryType::TypeEntry& entry)
        : Processor (mc, id, 1), stored { entry.type, entry.name, {} }
    {
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return stored.type; }
    juce::String getName() const override { return stored.name; }
    juce::String getDescription() const override { return standInDescription; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    // The base class tree is built on every export, but it is used only before the first restore.
    // The base class restore is not called by the method below, so only the bypass flag of a
    // loaded tree reaches the processor itself.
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
    return dynamic_cast<ModulatorSynth*> (owner);
}

// Appends in the order given and clears nothing, so it can be combined with addArray(). The order
// matters: an entry's position is the index createProcessor() receives.
void fill (TypeList& list, std::initializer_list<std::pair<const char*, const char*>> entries)
{
    for (const auto& e : entries)
        list.add ({ juce::Identifier (e.first), juce::String (e.second) });
}

} // namespace

//==============================================================================
FactoryType::FactoryType (Processor* ownerToUse)
    : owner (ownerToUse)
{
}

FactoryType::~FactoryType()
{
    // The raw pointer may refer to the owned object, so it is cleared before that object is
    // deleted.
    constrainer = nullptr;
    ownedConstrainer.reset();
}

Processor* FactoryType::getOwner() const noexcept
{
    return owner.get();
}

// Adds one enabled, unticked item per allowed type and returns the first id after them, so that
// calls can be chained. With startIndex 1 and eight types the ids are 1 to 8 and the result is 9.
// JUCE reports a dismissed menu as 0, so startIndex should be at least 1.
int FactoryType::fillPopupMenu (juce::PopupMenu& menu, int startIndex)
{
    const auto types = getAllowedTypes();

    // The ids count positions in the allowed list. They match positions in the full type list only
    // as long as the constrainer refuses nothing that comes before them.
    for (int i = 0; i < types.size(); ++i)
        menu.addItem (startIndex + i, types.getReference (i).name, true, false);

    return startIndex + types.size();
}

// Searches the full list and ignores the constrainer, so a refused type still has an index. The
// result can be passed to createProcessor() of the same factory; -1 means the type is not listed.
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

// A type has to pass both tests: the constrainer, if there is one, must accept it and the list
// must hold it. NoGlobalsConstrainer accepts "LFO", for example, but a voice start factory still
// answers false because its list has no such entry.
bool FactoryType::allowType (const juce::Identifier& type) const
{
    if (constrainer != nullptr && ! constrainer->allowType (type))
        return false;

    for (const auto& e : getTypeList())
        if (e.type == type)
            return true;

    return false;
}

// Builds a new array on every call and keeps the order of the type list. Without a constrainer the
// result equals the full list, which the composite factories rely on when they join their parts in
// the constructor.
juce::Array<FactoryType::TypeEntry> FactoryType::getAllowedTypes() const
{
    juce::Array<TypeEntry> allowed;

    for (const auto& e : getTypeList())
        if (allowType (e.type))
            allowed.add (e);

    return allowed;
}

// Null removes the restriction. Without takeOwnership the caller has to keep the object alive for
// as long as it is set here; a constrainer owned from an earlier call is then kept until it is
// replaced or this factory is destroyed.
void FactoryType::setConstrainer (Constrainer* newConstrainer, bool takeOwnership)
{
    constrainer = newConstrainer;

    // Resetting a unique_ptr to the pointer it already holds would delete the object and leave the
    // pointer dangling, so setting the owned constrainer a second time has to skip this step. The
    // raw pointer was switched above, so it no longer refers to the object deleted here.
    if (takeOwnership && ownedConstrainer.get() != newConstrainer)
        ownedConstrainer.reset (newConstrainer);
}

// The bounds check behind every createProcessor() that uses it: negative or too large indexes give
// null. The entry is not copied, so the pointer is valid only while the type list stays unchanged.
const FactoryType::TypeEntry* FactoryType::getEntry (int index) const noexcept
{
    const auto& list = getTypeList();
    return juce::isPositiveAndBelow (index, list.size()) ? &list.getReference (index) : nullptr;
}

Processor* FactoryType::createUnavailableProcessor (const TypeEntry& entry, const juce::String& id, bool asMidiProcessor) const
{
    auto* o = owner.get();

    // The main controller is reached through the owner, so without one nothing can be created.
    // Factories that skip their switch for lack of an owner end up here and return null through
    // this test.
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
    // The longer prefix leaves other global types alone: "GlobalVoiceStartModulator" passes here,
    // while NoGlobalsConstrainer refuses it.
    return ! type.toString().startsWith ("GlobalEnvelope");
}

bool NoGlobalsConstrainer::allowType (const juce::Identifier& type)
{
    // Matches by prefix, so one test covers "GlobalModulatorContainer" as well as the global
    // modulators, and a new type whose name begins this way is refused without a change here.
    return ! type.toString().startsWith ("Global");
}

bool SynthGroupConstrainer::allowType (const juce::Identifier& type)
{
    // Refuses containers and nested groups by exact name, unlike the prefix tests above. A new
    // container type has to be added here to be kept out.
    return type != juce::Identifier ("SynthChain")
        && type != juce::Identifier ("GlobalModulatorContainer")
        && type != juce::Identifier ("SynthGroup");
}

NoMidiInputConstrainer::NoMidiInputConstrainer()
{
    // Three effects are named one by one; the complete envelope and voice start lists follow
    // below, so types added to those factories are refused as well.
    fill (refusedTypes, {
        { "HarmonicFilter", "Harmonic Filter" },
        { "StereoFX", "Stereo FX" },
        { "PolyshapeFX", "Polyshape FX" },
    });

    // The temporary factory exists only for its list, which is copied before it is destroyed. Zero
    // voices and a null owner are enough, because the constructor merely stores them and nothing
    // is created.
    refusedTypes.addArray (EnvelopeModulatorFactoryType (0, Modulation::GainMode, nullptr).getTypeList());
    refusedTypes.addArray (VoiceStartModulatorFactoryType (0, Modulation::GainMode, nullptr).getTypeList());
}

bool NoMidiInputConstrainer::allowType (const juce::Identifier& type)
{
    // The entry searched for has an empty name, while the stored ones have their display names. A
    // match therefore depends on entries being compared by type alone.
    return ! refusedTypes.contains ({ type, {} });
}

//==============================================================================
ModulatorSynthChainFactoryType::ModulatorSynthChainFactoryType (int voices, Processor* ownerToUse)
    : FactoryType (ownerToUse), numVoices (voices)
{
    // The positions are used as literal numbers in createProcessor(). Inserting an entry anywhere
    // but at the end shifts the later ones and would make their indexes create the wrong class.
    fill (typeList, {
        { "StreamingSampler", "Sampler" },
        { "SineSynth", "Sine Wave Generator" },
        { "SynthChain", "Container" },
        { "GlobalModulatorContainer", "Global Modulator Container" },
        { "WaveSynth", "Waveform Generator" },
        { "Noise", "Noise Generator" },
        { "WavetableSynth", "Wavetable Synthesiser" },
        { "AudioLooper", "Audio Loop Player" },
        { "SynthGroup", "Syntesizer Group" },
        { "ScriptSynth", "Nodeloom Syntesiser" },
        { "MacroModulationSource", "Macro Modulation Source" },
    });
}

// Index 5 is the entry "Noise" and creates a NoiseSynth. Index 11 is one past the last entry, so
// getEntry() returns null and so does this method.
Processor* ModulatorSynthChainFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    const auto* entry = getEntry (typeIndex);
    auto* o = getOwner();

    if (entry == nullptr || o == nullptr)
        return nullptr;

    if (typeIndex == 0)
        return new ModulatorSampler (o->getMainController(), id, numVoices);

    if (typeIndex == 1)
        return new SineSynth (o->getMainController(), id, numVoices);

    if (typeIndex == 2)
        return new ModulatorSynthChain (o->getMainController(), id, numVoices);

    if (typeIndex == 3)
        return new GlobalModulatorContainer (o->getMainController(), id, numVoices);

    if (typeIndex == 4)
        return new WaveSynth (o->getMainController(), id, numVoices);

    if (typeIndex == 5)
        return new NoiseSynth (o->getMainController(), id, numVoices);

    if (typeIndex == 6)
        return new WavetableSynth (o->getMainController(), id, numVoices);

    if (typeIndex == 7)
        return new AudioLooper (o->getMainController(), id, numVoices);

    if (typeIndex == 8)
        return new ModulatorSynthGroup (o->getMainController(), id, numVoices);

    if (typeIndex == 10)
        return new MacroModulationSource (o->getMainController(), id, numVoices);

    return createUnavailableProcessor (*entry, id, false);
}

//==============================================================================
EnvelopeModulatorFactoryType::EnvelopeModulatorFactoryType (int voices, Modulation::Mode m, Processor* ownerToUse)
    : FactoryType (ownerToUse), numVoices (voices), mode (m)
{
    fill (typeList, {
        { "SimpleEnvelope", "Simple Envelope" },
        { "AHDSR", "AHDSR Envelope" },
        { "TableEnvelope", "Table Envelope" },
        { "CCEnvelope", "Midi CC Attack Envelope" },
        { "ScriptEnvelopeModulator", "Script Envelope Modulator" },
        { "MPEModulator", "MPE Modulator" },
    });
}

// The index counts within the envelope list alone. When called through ModulatorChainFactoryType
// it has already been translated from the joined list.
Processor* EnvelopeModulatorFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    const auto* entry = getEntry (typeIndex);

    if (entry == nullptr)
        return nullptr;

    if (auto* o = getOwner())
    {
        auto* mc = o->getMainController();

        switch (typeIndex)
        {
            case 0: return new SimpleEnvelope (mc, id, numVoices, mode);
            case 1: return new AhdsrEnvelope (mc, id, numVoices, mode);
            case 2: return new TableEnvelope (mc, id, numVoices, mode, 20.0f, 20.0f);
            case 3: return new CCEnvelope (mc, id, numVoices, mode);
            case 5: return new MPEEnvelopeModulator (mc, id, numVoices, mode);
            default: break;
        }
    }

    return createUnavailableProcessor (*entry, id, false);
}

//==============================================================================
VoiceStartModulatorFactoryType::VoiceStartModulatorFactoryType (int voices, Modulation::Mode m, Processor* ownerToUse)
    : FactoryType (ownerToUse), numVoices (voices), mode (m)
{
    // This list comes first in ModulatorChainFactoryType, so its eight positions are the same
    // there.
    fill (typeList, {
        { "Constant", "Constant" },
        { "Velocity", "Velocity Modulator" },
        { "KeyNumber", "Notenumber Modulator" },
        { "Random", "Random Modulator" },
        { "GlobalVoiceStartModulator", "Global Voice Start Modulator" },
        { "GlobalStaticTimeVariantModulator", "Global Static Time Variant Modulator" },
        { "ArrayModulator", "Array Modulator" },
        { "ScriptVoiceStartModulator", "Script Voice Start Modulator" },
    });
}

Processor* VoiceStartModulatorFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    const auto* entry = getEntry (typeIndex);

    if (entry == nullptr)
        return nullptr;

    if (auto* o = getOwner())
    {
        auto* mc = o->getMainController();

        switch (typeIndex)
        {
            case 0: return new ConstantModulator (mc, id, numVoices, mode);
            case 1: return new VelocityModulator (mc, id, numVoices, mode);
            case 2: return new KeyModulator (mc, id, numVoices, mode);
            case 3: return new RandomModulator (mc, id, numVoices, mode);
            case 4: return new GlobalVoiceStartModulator (mc, id, numVoices, mode);
            case 5: return new GlobalStaticTimeVariantModulator (mc, id, numVoices, mode);
            case 6: return new ArrayModulator (mc, id, numVoices, mode);
            // Only index 7, "ScriptVoiceStartModulator", arrives here, because getEntry() has
            // already turned away everything outside 0 to 7.
            default: break;
        }
    }

    return createUnavailableProcessor (*entry, id, false);
}

//==============================================================================
TimeVariantModulatorFactoryType::TimeVariantModulatorFactoryType (Modulation::Mode m, Processor* ownerToUse)
    : FactoryType (ownerToUse), mode (m)
{
    // In the joined list of ModulatorChainFactoryType these entries follow the eight voice start
    // types, so "LFO" is 0 here and 8 there.
    fill (typeList, {
        { "LFO", "LFO Modulator" },
        { "MidiController", "Midi Controller" },
        { "PitchWheel", "Pitch Wheel Modulator" },
        { "MacroModulator", "Macro Control Modulator" },
        { "AudioFileEnvelope", "Audio File Envelope" },
        { "GlobalTimeVariantModulator", "Global Time Variant Modulator" },
        { "CCDucker", "CC Ducker" },
        { "ScriptTimeVariantModulator", "Script Time Variant Modulator" },
    });
}

Processor* TimeVariantModulatorFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    const auto* entry = getEntry (typeIndex);

    if (entry == nullptr)
        return nullptr;

    if (auto* o = getOwner())
    {
        auto* mc = o->getMainController();
        switch (typeIndex)
        {
            case 0: return new LfoModulator (mc, id, mode);
            case 1: return new ControlModulator (mc, id, mode);
            case 2: return new PitchwheelModulator (mc, id, mode);
            case 3: return new MacroModulator (mc, id, mode);
            case 4: return new AudioFileEnvelope (mc, id, mode);
            case 5: return new GlobalTimeVariantModulator (mc, id, mode);
            case 6: return new CCDucker (mc, id, mode);
            default: break;
        }
    }

    return createUnavailableProcessor (*entry, id, false);
}

//==============================================================================
ModulatorChainFactoryType::ModulatorChainFactoryType (int voices, Modulation::Mode m, Processor* ownerToUse)
    : FactoryType (ownerToUse),
      voiceStartFactory (std::make_unique<VoiceStartModulatorFactoryType> (voices, m, ownerToUse)),
      timeVariantFactory (std::make_unique<TimeVariantModulatorFactoryType> (m, ownerToUse)),
      envelopeFactory (std::make_unique<EnvelopeModulatorFactoryType> (voices, m, ownerToUse))
{
    // The parts have no constrainer yet, so their allowed types are their full lists: 8 + 8 + 6 =
    // 22 entries. A constrainer set later filters this list through allowType() but does not
    // shorten it, which keeps the indexes stable.
    typeList.addArray (voiceStartFactory->getAllowedTypes());
    typeList.addArray (timeVariantFactory->getAllowedTypes());
    typeList.addArray (envelopeFactory->getAllowedTypes());
}

ModulatorChainFactoryType::~ModulatorChainFactoryType() = default;

// Each part numbers its items from where the previous one stopped. With startIndex 1 and no
// constrainer, voice start gets 1 to 8, time variant 9 to 16 and envelopes 17 to 22, and 23 is
// returned. The order of the calls has to follow the order of the joined list, or id minus
// startIndex would name a different type.
int ModulatorChainFactoryType::fillPopupMenu (juce::PopupMenu& menu, int startIndex)
{
    juce::PopupMenu voiceStartMenu, timeVariantMenu, envelopeMenu;

    const int afterVoiceStart = voiceStartFactory->fillPopupMenu (voiceStartMenu, startIndex);
    const int afterTimeVariant = timeVariantFactory->fillPopupMenu (timeVariantMenu, afterVoiceStart);
    const int afterEnvelopes = envelopeFactory->fillPopupMenu (envelopeMenu, afterTimeVariant);

    menu.addSubMenu ("VoiceStart", voiceStartMenu);
    menu.addSubMenu ("TimeVariant", timeVariantMenu);
    menu.addSubMenu ("Envelopes", envelopeMenu);

    return afterEnvelopes;
}

// Goes from the joined index to the type and from there to the index within a part, so no offsets
// have to be kept. Index 17 is "AHDSR": the first two parts answer -1, the envelope factory
// answers 1 and creates an AhdsrEnvelope.
Processor* ModulatorChainFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    const auto* entry = getEntry (typeIndex);
    const auto type = entry != nullptr ? entry->type : juce::Identifier();

    // Covers an index outside the joined list, for which getEntry() gave no entry.
    if (type.isNull())
        return nullptr;

    for (FactoryType* part : { static_cast<FactoryType*> (voiceStartFactory.get()),
                               static_cast<FactoryType*> (timeVariantFactory.get()),
                               static_cast<FactoryType*> (envelopeFactory.get()) })
    {
        // The part's own numbering is needed here; passing on the joined index would pick another
        // class or none.
        const int index = part->getProcessorTypeIndex (type);

        if (index != -1)
            return part->createProcessor (index, id);
    }

    return nullptr;
}

// The parts need the same constrainer because the submenus are filled from their allowed types,
// not from the joined list. Setting it on the base class alone would leave the menus unrestricted.
void ModulatorChainFactoryType::setConstrainer (Constrainer* newConstrainer, bool takeOwnership)
{
    FactoryType::setConstrainer (newConstrainer, takeOwnership);

    // The parts never take ownership, since several unique_ptrs to one object would delete it more
    // than once. The owned constrainer lives in the base class, which is destroyed after the part
    // factories.
    voiceStartFactory->setConstrainer (newConstrainer, false);
    timeVariantFactory->setConstrainer (newConstrainer, false);
    envelopeFactory->setConstrainer (newConstrainer, false);
}

//==============================================================================
EffectProcessorChainFactoryType::EffectProcessorChainFactoryType (int voices, Processor* ownerToUse)
    : FactoryType (ownerToUse), numVoices (voices)
{
    // The case numbers in createProcessor() are positions in this list, so new effects belong at
    // the end.
    fill (typeList, {
        { "PolyphonicFilter", "Filter" },
        { "HarmonicFilter", "Harmonic Filter" },
        { "HarmonicFilterMono", "Harmonic Filter Monophonic" },
        { "CurveEq", "Parametriq EQ" },
        { "StereoFX", "Stereo FX" },
        { "SimpleReverb", "Simple Reverb" },
        { "SimpleGain", "Simple Gain" },
        { "Convolution", "Convolution Reverb" },
        { "Delay", "Delay" },
        { "Limiter", "Limiter" },
        { "Degrade", "Degrade" },
        { "Chorus", "Chorus" },
        { "PhaseFX", "Phase FX" },
        { "GainCollector", "Gain Collector" },
        { "RouteFX", "Routing Matrix" },
        { "Saturator", "Saturator" },
        { "AudioProcessorWrapper", "Plugin Wrapper" },
        { "ScriptFX", "Script FX" },
        { "PolyScriptFX", "Polyphonic Script FX" },
        { "SlotFX", "Effect Slot" },
        { "EmptyFX", "Empty" },
        { "Dynamics", "Dynamics" },
        { "Analyser", "Analyser" },
        { "ShapeFX", "Shape FX" },
        { "PolyshapeFX", "Polyshape FX" },
        { "MidiMetronome", "MidiMetronome" },
    });
}

Processor* EffectProcessorChainFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    const auto* entry = getEntry (typeIndex);

    if (entry == nullptr)
        return nullptr;

    if (auto* o = getOwner())
    {
        auto* mc = o->getMainController();

        // Only the effects at 0, 1, 4 and 24 are given the voice count; the others are built from
        // the controller and the id alone.
        switch (typeIndex)
        {
            case 0:  return new PolyFilterEffect (mc, id, numVoices);
            case 1:  return new HarmonicFilter (mc, id, numVoices);
            case 2:  return new HarmonicMonophonicFilter (mc, id);
            case 3:  return new CurveEq (mc, id);
            case 4:  return new StereoEffect (mc, id, numVoices);
            case 5:  return new SimpleReverbEffect (mc, id);
            case 6:  return new GainEffect (mc, id);
            case 7:  return new ConvolutionEffect (mc, id);
            case 8:  return new DelayEffect (mc, id);
            case 9:  return new MdaLimiterEffect (mc, id);
            case 10: return new MdaDegradeEffect (mc, id);
            case 11: return new ChorusEffect (mc, id);
            case 12: return new PhaseFX (mc, id);
            case 13: return new GainCollector (mc, id);
            case 14: return new RouteEffect (mc, id);
            case 15: return new SaturatorEffect (mc, id);
            case 16: return new AudioProcessorWrapper (mc, id);
            case 19: return new SlotFX (mc, id);
            case 20: return new EmptyFX (mc, id);
            case 21: return new DynamicsEffect (mc, id);
            case 22: return new AnalyserEffect (mc, id);
            case 23: return new ShapeFX (mc, id);
            case 24: return new PolyshapeFX (mc, id, numVoices);
            case 25: return new MidiMetronome (mc, id);
            default: break;
        }
    }

    return createUnavailableProcessor (*entry, id, false);
}

//==============================================================================
HardcodedScriptFactoryType::HardcodedScriptFactoryType (Processor* ownerToUse)
    : FactoryType (ownerToUse)
{
    // MidiProcessorFactoryType appends these entries to its own three, so position 0 here is index
    // 3 there.
    fill (typeList, {
        { "LegatoWithRetrigger", "Legato with Retrigger" },
        { "CCSwapper", "CC Swapper" },
        { "ReleaseTrigger", "Release Trigger" },
        { "CC2Note", "MIDI CC to Note Generator" },
        { "ChannelFilter", "MIDI Channel Filter" },
        { "ChannelSetter", "MIDI Channel Setter" },
        { "MidiMuter", "MidiMuter" },
        { "Arpeggiator", "Arpeggiator" },
    });
}

Processor* HardcodedScriptFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    // Counted as in the MIDI processor factory, whose first three types come before these.
    const auto* entry = getEntry (typeIndex - 3);
    // Index 3 reads entry 0, "LegatoWithRetrigger", and index 10 reads entry 7, "Arpeggiator".
    // Below 3 the difference is negative and from 11 on it is past the end, so both give null.
    return entry != nullptr ? createUnavailableProcessor (*entry, id, true) : nullptr;
}

//==============================================================================
MidiProcessorFactoryType::MidiProcessorFactoryType (Processor* ownerToUse)
    : FactoryType (ownerToUse),
      hardcodedScripts (std::make_unique<HardcodedScriptFactoryType> (ownerToUse))
{
    // The number of these entries is repeated as a literal 3 in fillPopupMenu() and in
    // HardcodedScriptFactoryType, and as the test for indexes above 2 in createProcessor(). Adding
    // a type here means changing all of them.
    fill (typeList, {
        { "ScriptProcessor", "Script Processor" },
        { "Transposer", "Transposer" },
        { "MidiPlayer", "MIDI Player" },
    });

    // RoundRobinMidiProcessor is left out of the list on purpose of lookup: it has its own index,
    // so neither the menu nor getAllowedTypes() offers it.
    typeList.addArray (hardcodedScripts->getAllowedTypes());
}

MidiProcessorFactoryType::~MidiProcessorFactoryType() = default;

int MidiProcessorFactoryType::fillPopupMenu (juce::PopupMenu& menu, int startIndex)
{
    const auto types = getAllowedTypes();

    // Only the first three entries go to the top level; the rest appear in the submenu. The
    // minimum covers a constrainer that leaves fewer than three types.
    for (int i = 0; i < juce::jmin (3, types.size()); ++i)
        menu.addItem (startIndex + i, types.getReference (i).name, true, false);

    juce::PopupMenu hardcodedMenu;
    // With startIndex 1 and no constrainer the top level uses ids 1 to 3, the submenu 4 to 11, and
    // 12 is returned, so id minus startIndex equals the index in the joined list.
    const int next = hardcodedScripts->fillPopupMenu (hardcodedMenu, startIndex + 3);
    menu.addSubMenu ("Hardcoded Scripts", hardcodedMenu);

    return next;
}

// True only if the owner is a synth group whose MIDI chain exists and does not yet hold a round
// robin processor, which limits a group to one of them. The chain is searched on every call, so
// the answer changes once one has been added.
bool MidiProcessorFactoryType::admitsRoundRobin() const
{
    auto* group = dynamic_cast<ModulatorSynthGroup*> (getOwner());

    if (group == nullptr)
        return false;

    auto* chain = group->getMidiProcessorChain();

    if (chain == nullptr)
        return false;

    for (int i = 0; i < chain->getNumChildProcessors(); ++i)
        if (auto* p = chain->getChildProcessor (i); p != nullptr && p->getType() == RoundRobinMidiProcessor::getClassType())
            return false;

    return true;
}

// The round robin type gets an index only while it may be added; in every other case it is
// reported as unknown, like a type that is not listed.
int MidiProcessorFactoryType::getProcessorTypeIndex (const juce::Identifier& type) const
{
    if (type == RoundRobinMidiProcessor::getClassType())
        return admitsRoundRobin() ? roundRobinTypeIndex : -1;

    return FactoryType::getProcessorTypeIndex (type);
}

// Several branches set mp and share the last step, which connects the new processor to its synth.
// Indexes without a type leave mp null and return null.
Processor* MidiProcessorFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    MidiProcessor* mp = nullptr;
    auto* o = getOwner();

    // Tested first because this index does not stand for a list entry; the later branches would
    // treat it as one. The condition is checked again here, since the chain may have changed after
    // the index was looked up.
    if (typeIndex == roundRobinTypeIndex)
    {
        if (o != nullptr && admitsRoundRobin())
            mp = new RoundRobinMidiProcessor (o->getMainController(), id);
    }
    else if (typeIndex == 1)
    {
        if (o != nullptr)
            mp = new Transposer (o->getMainController(), id);
    }
    else if (typeIndex > 2)
    {
        // The index is passed on unshifted because the hardcoded factory subtracts the 3 itself;
        // subtracting here too would pick the wrong entry.
        auto* created = hardcodedScripts->createProcessor (typeIndex, id);
        mp = dynamic_cast<MidiProcessor*> (created);

        if (mp == nullptr)
        {
            // Frees an object that turned out not to be a MIDI processor. For an index past the
            // end created is null, and deleting null does nothing.
            delete created;
            return nullptr;
        }
    }
    else if (const auto* entry = getEntry (typeIndex))
    {
        // The remaining indexes are 0 and 2, as well as negative ones, for which getEntry()
        // returned null. The static_cast in the else branch holds because passing true yields
        // either an UnavailableMidiProcessor or null.
        if (entry->type == MidiPlayer::getClassType())
            mp = new MidiPlayer (getOwner()->getMainController(), id);
        else
            mp = static_cast<MidiProcessor*> (createUnavailableProcessor (*entry, id, true));
    }

    if (mp != nullptr)
        mp->setOwnerSynth (getOwnerAsSoundGenerator (getOwner()));

    return mp;
}

} // namespace orva
