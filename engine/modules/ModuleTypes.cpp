/*
 * Fills the module registry from one table per list, each row pairing a position, two strings and
 * flags with a function that builds the module. registerModuleTypes() passes the tables to add(),
 * which makes one Registry::add() call per row. No module is constructed along the way: the
 * registry receives functions, and a module comes into being when one of them is called with
 * CreateArgs. These functions differ mainly in which arguments they forward, so a row must name
 * one that fits its class's constructor. The round-robin MIDI processor is registered apart from
 * the tables, together with a test of its owner.
 */
#include "engine/modules/ModuleTypes.h"

#include "engine/core/processors/FactoryType.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/processors/ModuleTypeRegistry.h"
#include "engine/modules/effects/convolution_analysis/AnalyserEffect.h"
#include "engine/modules/effects/convolution_analysis/ConvolutionEffect.h"
#include "engine/modules/effects/delay_modulation/ChorusEffect.h"
#include "engine/modules/effects/delay_modulation/DelayEffect.h"
#include "engine/modules/effects/delay_modulation/PhaseFX.h"
#include "engine/modules/effects/delay_modulation/SimpleReverbEffect.h"
#include "engine/modules/effects/dynamics_shaping/DynamicsEffect.h"
#include "engine/modules/effects/dynamics_shaping/MdaEffects.h"
#include "engine/modules/effects/dynamics_shaping/PolyshapeFX.h"
#include "engine/modules/effects/dynamics_shaping/SaturatorEffect.h"
#include "engine/modules/effects/dynamics_shaping/ShapeFX.h"
#include "engine/modules/effects/filters_eq/CurveEq.h"
#include "engine/modules/effects/filters_eq/HarmonicFilter.h"
#include "engine/modules/effects/filters_eq/PolyFilterEffect.h"
#include "engine/modules/effects/routing_utilities/GainCollector.h"
#include "engine/modules/effects/routing_utilities/GainEffect.h"
#include "engine/modules/effects/routing_utilities/MidiMetronome.h"
#include "engine/modules/effects/routing_utilities/RouteEffect.h"
#include "engine/modules/effects/routing_utilities/SlotFX.h"
#include "engine/modules/effects/routing_utilities/StereoEffect.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/midi/RoundRobinMidiProcessor.h"
#include "engine/modules/midi/Transposer.h"
#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "engine/modules/modulators/AudioFileEnvelope.h"
#include "engine/modules/modulators/CCDucker.h"
#include "engine/modules/modulators/CCEnvelope.h"
#include "engine/modules/modulators/ControlModulators.h"
#include "engine/modules/modulators/GlobalModulators.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/modulators/MPEEnvelopeModulator.h"
#include "engine/modules/modulators/SimpleEnvelope.h"
#include "engine/modules/modulators/TableEnvelope.h"
#include "engine/modules/modulators/VoiceStartModulators.h"
#include "engine/modules/synths/AudioLooper.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "engine/modules/synths/MacroModulationSource.h"
#include "engine/modules/synths/NoiseSynth.h"
#include "engine/modules/synths/SineSynth.h"
#include "engine/modules/synths/SynthGroup.h"
#include "engine/modules/synths/WaveSynth.h"
#include "engine/modules/synths/WavetableSynth.h"

namespace orva {

namespace {

using Registry = ModuleTypeRegistry;
using List = Registry::List;
using Args = Registry::CreateArgs;

// The result is a bare pointer from new that nothing here keeps, so the caller of a create
// function has to take ownership. This form drops numVoices and mode; a class whose constructor
// requires either one does not compile with it.
template <typename T> Processor* plain (const Args& a)              { return new T (a.mc, a.id); }
template <typename T> Processor* withVoices (const Args& a)         { return new T (a.mc, a.id, a.numVoices); }
template <typename T> Processor* withMode (const Args& a)           { return new T (a.mc, a.id, a.mode); }
// The voice count comes before the mode, so a class used with this template must declare its
// constructor parameters in that order.
template <typename T> Processor* withVoicesAndMode (const Args& a)  { return new T (a.mc, a.id, a.numVoices, a.mode); }

// Written out by hand because TableEnvelope gets two more constructor arguments, both 20.0f, which
// are not part of CreateArgs and which no template above supplies.
Processor* tableEnvelope (const Args& a)
{
    return new TableEnvelope (a.mc, a.id, a.numVoices, a.mode, 20.0f, 20.0f);
}

/** A synth group admits one round-robin processor in its MIDI chain. */
bool admitsRoundRobin (Processor* owner)
{
    // The cast gives null both for a null owner and for an owner of another class; either way
    // chain becomes null too and the answer is false.
    auto* group = dynamic_cast<ModulatorSynthGroup*> (owner);
    auto* chain = group != nullptr ? group->getMidiProcessorChain() : nullptr;

    if (chain == nullptr)
        return false;

    // Compares type identifiers rather than classes, and skips null children. An empty chain runs
    // no iteration and so admits the processor; with one round-robin processor already among, say,
    // three children, the loop ends there with false.
    for (int i = 0; i < chain->getNumChildProcessors(); ++i)
        if (auto* p = chain->getChildProcessor (i); p != nullptr && p->getType() == RoundRobinMidiProcessor::getClassType())
            return false;

    return true;
}

// One table row. The tables fill it by position in braces, so the order of the fields is part of
// every row: type and name are both plain strings, and swapping them would still compile.
struct Type
{
    int position;
    // The identifier, as opposed to the display name. It need not match the C++ class: "Noise"
    // creates a NoiseSynth and "LFO" an LfoModulator. The pointer is handed on as it is, which
    // suits string literals because they live as long as the program.
    const char* type;
    const char* name;
    // A bit set: values of Registry joined with |, or none.
    unsigned flags;
    Registry::CreateFunction create;
};

// Puts the list in front of the row's own fields, so that a table names its list once. Rows are
// registered in the order written. No admission test is passed on, which is why a type that needs
// one has to call Registry::add() directly.
void add (List list, std::initializer_list<Type> types)
{
    for (const auto& t : types)
        Registry::add ({ list, t.position, t.type, t.name, t.flags, t.create });
}

constexpr unsigned none = 0;

} // namespace

// Keeps no record of having run, so calling it a single time is up to the caller.
void registerModuleTypes()
{
    // Positions are written out instead of counted, so a row can be moved or removed without
    // renumbering the others; 2 and 9 have no row in this table. Every generator receives the
    // voice count and none the mode.
    add (List::SoundGenerators, {
        { 1, "SineSynth", "Sine Wave Generator", none, withVoices<SineSynth> },
        { 3, "GlobalModulatorContainer", "Global Modulator Container", Registry::Global | Registry::Container, withVoices<GlobalModulatorContainer> },
        { 4, "WaveSynth", "Waveform Generator", none, withVoices<WaveSynth> },
        { 5, "Noise", "Noise Generator", none, withVoices<NoiseSynth> },
        { 6, "WavetableSynth", "Wavetable Synthesiser", none, withVoices<WavetableSynth> },
        { 7, "AudioLooper", "Audio Loop Player", none, withVoices<AudioLooper> },
        { 8, "SynthGroup", "Syntesizer Group", Registry::Container, withVoices<ModulatorSynthGroup> },
        { 10, "MacroModulationSource", "Macro Modulation Source", none, withVoices<MacroModulationSource> },
    });

    // Each envelope gets both the voice count and the mode, and each carries NeedsMidiInput.
    // TableEnvelope is the one row with a create function of its own.
    add (List::Envelopes, {
        { 0, "SimpleEnvelope", "Simple Envelope", Registry::NeedsMidiInput, withVoicesAndMode<SimpleEnvelope> },
        { 1, "AHDSR", "AHDSR Envelope", Registry::NeedsMidiInput, withVoicesAndMode<AhdsrEnvelope> },
        { 2, "TableEnvelope", "Table Envelope", Registry::NeedsMidiInput, tableEnvelope },
        { 3, "CCEnvelope", "Midi CC Attack Envelope", Registry::NeedsMidiInput, withVoicesAndMode<CCEnvelope> },
        { 5, "MPEModulator", "MPE Modulator", Registry::NeedsMidiInput, withVoicesAndMode<MPEEnvelopeModulator> },
    });

    // All of these need MIDI input; the two that also carry Global combine both bits, so a test
    // for one flag has to mask it and not compare the whole value.
    add (List::VoiceStartModulators, {
        { 0, "Constant", "Constant", Registry::NeedsMidiInput, withVoicesAndMode<ConstantModulator> },
        { 1, "Velocity", "Velocity Modulator", Registry::NeedsMidiInput, withVoicesAndMode<VelocityModulator> },
        { 2, "KeyNumber", "Notenumber Modulator", Registry::NeedsMidiInput, withVoicesAndMode<KeyModulator> },
        { 3, "Random", "Random Modulator", Registry::NeedsMidiInput, withVoicesAndMode<RandomModulator> },
        { 4, "GlobalVoiceStartModulator", "Global Voice Start Modulator", Registry::NeedsMidiInput | Registry::Global,
          withVoicesAndMode<GlobalVoiceStartModulator> },
        { 5, "GlobalStaticTimeVariantModulator", "Global Static Time Variant Modulator", Registry::NeedsMidiInput | Registry::Global,
          withVoicesAndMode<GlobalStaticTimeVariantModulator> },
        { 6, "ArrayModulator", "Array Modulator", Registry::NeedsMidiInput, withVoicesAndMode<ArrayModulator> },
    });

    // These constructors take the mode but no voice count. AudioFileEnvelope belongs here despite
    // its name: it is created without a number of voices, unlike the types in the envelope list.
    add (List::TimeVariantModulators, {
        { 0, "LFO", "LFO Modulator", none, withMode<LfoModulator> },
        { 1, "MidiController", "Midi Controller", none, withMode<ControlModulator> },
        { 2, "PitchWheel", "Pitch Wheel Modulator", none, withMode<PitchwheelModulator> },
        { 3, "MacroModulator", "Macro Control Modulator", none, withMode<MacroModulator> },
        { 4, "AudioFileEnvelope", "Audio File Envelope", none, withMode<AudioFileEnvelope> },
        { 5, "GlobalTimeVariantModulator", "Global Time Variant Modulator", Registry::Global, withMode<GlobalTimeVariantModulator> },
        { 6, "CCDucker", "CC Ducker", none, withMode<CCDucker> },
    });

    // Four rows pass the voice count: PolyphonicFilter, HarmonicFilter, StereoFX and PolyshapeFX.
    // The voice count and NeedsMidiInput are separate choices, since PolyphonicFilter takes voices
    // without setting the flag. Positions jump from 15 to 19.
    add (List::Effects, {
        { 0, "PolyphonicFilter", "Filter", none, withVoices<PolyFilterEffect> },
        { 1, "HarmonicFilter", "Harmonic Filter", Registry::NeedsMidiInput, withVoices<HarmonicFilter> },
        { 2, "HarmonicFilterMono", "Harmonic Filter Monophonic", none, plain<HarmonicMonophonicFilter> },
        { 3, "CurveEq", "Parametriq EQ", none, plain<CurveEq> },
        { 4, "StereoFX", "Stereo FX", Registry::NeedsMidiInput, withVoices<StereoEffect> },
        { 5, "SimpleReverb", "Simple Reverb", none, plain<SimpleReverbEffect> },
        { 6, "SimpleGain", "Simple Gain", none, plain<GainEffect> },
        { 7, "Convolution", "Convolution Reverb", none, plain<ConvolutionEffect> },
        { 8, "Delay", "Delay", none, plain<DelayEffect> },
        { 9, "Limiter", "Limiter", none, plain<MdaLimiterEffect> },
        { 10, "Degrade", "Degrade", none, plain<MdaDegradeEffect> },
        { 11, "Chorus", "Chorus", none, plain<ChorusEffect> },
        { 12, "PhaseFX", "Phase FX", none, plain<PhaseFX> },
        { 13, "GainCollector", "Gain Collector", none, plain<GainCollector> },
        { 14, "RouteFX", "Routing Matrix", none, plain<RouteEffect> },
        { 15, "Saturator", "Saturator", none, plain<SaturatorEffect> },
        { 19, "SlotFX", "Effect Slot", none, plain<SlotFX> },
        { 20, "EmptyFX", "Empty", none, plain<EmptyFX> },
        { 21, "Dynamics", "Dynamics", none, plain<DynamicsEffect> },
        { 22, "Analyser", "Analyser", none, plain<AnalyserEffect> },
        { 23, "ShapeFX", "Shape FX", none, plain<ShapeFX> },
        { 24, "PolyshapeFX", "Polyshape FX", Registry::NeedsMidiInput, withVoices<PolyshapeFX> },
        { 25, "MidiMetronome", "MidiMetronome", none, plain<MidiMetronome> },
    });

    // The round-robin processor goes to this same list below, but by a direct call, because Type
    // has no field for admitsRoundRobin.
    add (List::MidiProcessors, {
        { 1, "Transposer", "Transposer", none, plain<Transposer> },
        { 2, "MidiPlayer", "MIDI Player", none, plain<MidiPlayer> },
    });

    // In no list and no menu: a synth group's MIDI chain admits one.
    Registry::add ({ List::MidiProcessors, MidiProcessorFactoryType::roundRobinTypeIndex,
                     RoundRobinMidiProcessor::getClassType(), "Round Robin", none,
                     plain<RoundRobinMidiProcessor>, admitsRoundRobin });
}

} // namespace orva
