#pragma once

// The generators' presets, made by a frontend processor: its project's
// audio-file folder is where the presets' files are referred to.

#include "frontend/FrontendProcessor.h"
#include "tests/engine/modules/synths/GeneratorPresets.h"

namespace orva::test::generator_presets {

/** The preset: the root container holding the generator (with its default
    envelope); invalid when the type can't be created. Writes the wavetable
    bank first. */
inline juce::ValueTree makePreset (const GeneratorCase& c)
{
    writeBank (FrontendHandler::getAudioFilesFolder().getChildFile ("bank.owt"));

    FrontendProcessor builder;
    auto* root = builder.getMainSynthChain();
    auto* factory = root->getFactoryType();
    auto* generator = dynamic_cast<ModulatorSynth*> (factory->createProcessor (factory->getProcessorTypeIndex (c.type), "Generator"));

    if (generator == nullptr)
        return {};

    generator->ensureDefaultEnvelope();
    root->getHandler()->add (generator, nullptr);
    c.setUp (*generator);

    auto preset = root->exportAsValueTree();
    preset.setProperty ("ID", "Generator Preset", nullptr);
    preset.setProperty ("Gain", 1.0, nullptr);
    preset.setProperty ("VoiceLimit", 64.0, nullptr);
    preset.setProperty ("KillFadeTime", 20.0, nullptr);
    return preset;
}

} // namespace orva::test::generator_presets
