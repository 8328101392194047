#pragma once

#include <utility>

#include <juce_core/juce_core.h>

namespace orva
{

class Processor;

/** Lists of the modules below a root module, all of them or the ids of one
    kind, for the components and namespaces that offer modules to connect to.

    Each function records the tree under the main controller's iterator lock
    (the root first, then depth first, each module before its children) and
    walks the record without the lock: modules deleted meanwhile are left
    out. Ids come in tree order; duplicates stay. A null root gives an empty
    list. Not the audio thread (the iterator lock).
*/
namespace ModuleLists
{

/** The modules below a root as recorded at construction, walked by the
    functions below; a module deleted after the recording is skipped. */
class Snapshot
{
public:
    /** Records the root and every module below it (under the iterator lock). */
    explicit Snapshot (Processor* root);

    juce::Array<juce::WeakReference<Processor>> getAllModules() const;

    /** Ids of the live recorded modules that are a Kind, in tree order. Kind
        is Processor, LookupTableProcessor, SliderPackProcessor,
        AudioSampleProcessor, ModulatorSampler or ComplexDataHolder. */
    template <class Kind>
    juce::StringArray getIdsOf() const;

private:
    juce::Array<juce::WeakReference<Processor>> recorded;
};

/** Every module, the root included. */
juce::Array<juce::WeakReference<Processor>> getAllModules (Processor* root);

/** Ids of the modules that hold curve tables (LookupTableProcessor). */
juce::StringArray getIdsOfTableProcessors (Processor* root);

/** Ids of the modules that hold slider packs (SliderPackProcessor). */
juce::StringArray getIdsOfSliderPackProcessors (Processor* root);

/** Ids of the modules that play an audio file (AudioSampleProcessor). */
juce::StringArray getIdsOfAudioSampleProcessors (Processor* root);

/** Ids of the samplers (ModulatorSampler). */
juce::StringArray getIdsOfSamplers (Processor* root);

/** Ids of the script modules that keep tables, slider packs and audio files
    of their own (ComplexDataHolder). */
juce::StringArray getIdsOfDataHoldingScriptModules (Processor* root);

/** The modules of a kind below the synth that owns a scripted MIDI processor,
    each with its module side, in the iterator's order; none when the script
    processor is no MIDI processor. Kind is LookupTableProcessor,
    SliderPackProcessor or AudioSampleProcessor. */
template <class Kind>
juce::Array<std::pair<Processor*, Kind*>> getModulesBelowOwnerSynth (Processor* scriptProcessor);

} // namespace ModuleLists
} // namespace orva
