// Lists of the modules below a root, all of them or the ids of one kind.

#include "engine/scripting/api/objects/ModuleLists.h"

#include "engine/files/AudioSampleProcessor.h"
#include "engine/core/processors/MidiProcessor.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/scripting/base/ComplexDataHolder.h"

namespace orva::ModuleLists
{

Snapshot::Snapshot (Processor* root)
{
    // A null root leaves the snapshot empty, so the lists taken from it are empty too.
    if (root == nullptr)
        return;

    Processor::Iterator<Processor> it (root);

    // The tree is walked only here; the lists below are drawn from the recorded modules.
    while (auto* p = it.getNextProcessor())
        recorded.add (p);
}

juce::Array<juce::WeakReference<Processor>> Snapshot::getAllModules() const
{
    juce::Array<juce::WeakReference<Processor>> modules;

    // A module deleted since the walk yields null and is skipped, so the result may be shorter
    // than the recording but keeps its order.
    for (const auto& r : recorded)
        if (auto* p = r.get())
            modules.add (p);

    return modules;
}

template <class Kind>
juce::StringArray Snapshot::getIdsOf() const
{
    juce::StringArray ids;

    // The cast of a null pointer is null, so one test drops both deleted modules and those of
    // another kind. Ids are read now, not during the walk, and duplicates are kept.
    for (const auto& r : recorded)
        if (auto* p = r.get(); dynamic_cast<Kind*> (p) != nullptr)
            ids.add (p->getId());

    return ids;
}

// The template's body is in this source file, so another Kind used elsewhere needs its own line
// here to link.
template juce::StringArray Snapshot::getIdsOf<Processor>() const;
template juce::StringArray Snapshot::getIdsOf<LookupTableProcessor>() const;
template juce::StringArray Snapshot::getIdsOf<SliderPackProcessor>() const;
template juce::StringArray Snapshot::getIdsOf<AudioSampleProcessor>() const;
template juce::StringArray Snapshot::getIdsOf<ModulatorSampler>() const;
template juce::StringArray Snapshot::getIdsOf<ComplexDataHolder>() const;

namespace
{
template <class Kind>
juce::StringArray idsOf (Processor* root)
{
    // The temporary snapshot lives until the ids have been collected, and each call walks the tree
    // anew.
    return Snapshot (root).getIdsOf<Kind>();
}
} // namespace

juce::Array<juce::WeakReference<Processor>> getAllModules (Processor* root)
{
    return Snapshot (root).getAllModules();
}

juce::StringArray getIdsOfTableProcessors (Processor* root) { return idsOf<LookupTableProcessor> (root); }
juce::StringArray getIdsOfSliderPackProcessors (Processor* root) { return idsOf<SliderPackProcessor> (root); }
juce::StringArray getIdsOfAudioSampleProcessors (Processor* root) { return idsOf<AudioSampleProcessor> (root); }
juce::StringArray getIdsOfSamplers (Processor* root) { return idsOf<ModulatorSampler> (root); }
juce::StringArray getIdsOfDataHoldingScriptModules (Processor* root) { return idsOf<ComplexDataHolder> (root); }

template <class Kind>
juce::Array<std::pair<Processor*, Kind*>> getModulesBelowOwnerSynth (Processor* scriptProcessor)
{
    juce::Array<std::pair<Processor*, Kind*>> modules;
    // Anything but a MidiProcessor with an owner synth, null included, ends in an empty list.
    auto* midi = dynamic_cast<MidiProcessor*> (scriptProcessor);
    auto* synth = midi != nullptr ? midi->getOwnerSynth() : nullptr;

    if (synth == nullptr)
        return modules;

    Processor::Iterator<Kind> it (synth);

    // Kind need not derive from Processor, so the module is found by a cross-cast and paired with
    // its interface. These are raw pointers, unlike the weak references above, and are valid only
    // while the modules exist.
    while (auto* k = it.getNextProcessor())
        if (auto* p = dynamic_cast<Processor*> (k))
            modules.add ({ p, k });

    return modules;
}

// Kind is deduced from the return type in these instantiations.
template juce::Array<std::pair<Processor*, LookupTableProcessor*>> getModulesBelowOwnerSynth (Processor*);
template juce::Array<std::pair<Processor*, SliderPackProcessor*>> getModulesBelowOwnerSynth (Processor*);
template juce::Array<std::pair<Processor*, AudioSampleProcessor*>> getModulesBelowOwnerSynth (Processor*);

} // namespace orva::ModuleLists
