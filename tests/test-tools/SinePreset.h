#pragma once

// The presets render-rig tests build around a sine generator, and the
// modules and scripts they add to them.

#include "frontend/FrontendProcessor.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/modulators/SimpleEnvelope.h"
#include "engine/script_processors/hardcoded/HardcodedScriptProcessor.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

namespace orva::test
{

/** A module of the type, added to the chain; null where none of type T is made. */
template <typename T = Processor>
T* addModule (Chain& chain, const juce::String& type, const juce::String& id)
{
    auto* factory = chain.getFactoryType();
    auto* p = dynamic_cast<T*> (factory->createProcessor (factory->getProcessorTypeIndex (type), id));

    if (p != nullptr)
        chain.getHandler()->add (p, nullptr);

    return p;
}

/** A MIDI script's text: `onInit`, then the callbacks, with the bodies given
    for note on and note off. */
inline juce::String midiScriptText (const juce::String& onInit, const juce::String& noteOn = {}, const juce::String& noteOff = {})
{
    return onInit + "\nfunction onNoteOn()\n{\n" + noteOn + "\n}\nfunction onNoteOff()\n{\n" + noteOff
           + "\n}\nfunction onController()\n{\n\t\n}\nfunction onTimer()\n{\n\t\n}\nfunction onControl(number, value)\n{\n\t\n}\n";
}

/** A script processor in the synth's MIDI chain, the text parsed into it. */
inline JavascriptMidiProcessor* addScriptProcessor (ModulatorSynth& synth, const juce::String& id, const juce::String& text)
{
    auto* script = addModule<JavascriptMidiProcessor> (*synth.getMidiProcessorChain(), "ScriptProcessor", id);

    if (script != nullptr)
        script->parseSnippetsFromString (text, true);

    return script;
}

/** A built-in script processor of the type in the synth's MIDI chain, with
    its controls set by name; null where a name is no control of it. */
inline HardcodedScriptProcessor* addHardcodedScript (ModulatorSynth& synth, const juce::String& type, const juce::String& id,
                                                     std::initializer_list<std::pair<const char*, double>> controls)
{
    auto* p = addModule<HardcodedScriptProcessor> (*synth.getMidiProcessorChain(), type, id);

    if (p == nullptr)
        return nullptr;

    for (const auto& [name, value] : controls)
    {
        const int index = p->getContent().getComponentIndex (name);

        if (index < 0)
            return nullptr;

        p->setControlValue (index, (float) value);
    }

    return p;
}

/** The sine generator's gain and its default envelope's times (unset: the envelope's own). */
struct SineSetup
{
    float gain = 0.5f;
    std::optional<float> attackMs, releaseMs;
};

/** What a test adds to the root container and its sine generator. */
using AddModules = std::function<bool (ModulatorSynthChain& root, ModulatorSynth& sine)>;

/** The root container with the sine generator "Sine" (with its default
    envelope) and what `addModules` adds, as a preset of the id. Invalid where
    a module can't be made or `addModules` returns false. */
inline juce::ValueTree makeSinePreset (const juce::String& id, const SineSetup& setup, const AddModules& addModules)
{
    FrontendProcessor builder;
    auto* root = builder.getMainSynthChain();
    auto* factory = root->getFactoryType();
    auto* sine = dynamic_cast<ModulatorSynth*> (factory->createProcessor (factory->getProcessorTypeIndex ("SineSynth"), "Sine"));

    if (sine == nullptr)
        return {};

    sine->ensureDefaultEnvelope();
    root->getHandler()->add (sine, nullptr);
    sine->setAttribute (ModulatorSynth::Gain, setup.gain, juce::dontSendNotification);

    if (auto* env = sine->getGainChain()->getHandler()->getProcessor (0))
    {
        if (setup.attackMs.has_value())
            env->setAttribute (SimpleEnvelope::Attack, *setup.attackMs, juce::dontSendNotification);

        if (setup.releaseMs.has_value())
            env->setAttribute (SimpleEnvelope::Release, *setup.releaseMs, juce::dontSendNotification);
    }

    if (addModules && ! addModules (*root, *sine))
        return {};

    auto preset = root->exportAsValueTree();
    preset.setProperty ("ID", id, nullptr);
    preset.setProperty ("Gain", 1.0, nullptr);
    return preset;
}

} // namespace orva::test
