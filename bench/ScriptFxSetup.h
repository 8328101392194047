#pragma once

#include <cstdio>
#include <cstdlib>

#include "frontend/FrontendProcessor.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/script_processors/modules/JavascriptEffects.h"

namespace orva::bench {

/** Adds a sine generator to the engine's root with a script master effect in
    its effect chain, compiled from script. A bench that can't make it has
    nothing to measure: the message is printed and the run ends. Message thread. */
inline JavascriptMasterEffect* addCompiledScriptFx (FrontendProcessor& engine, const juce::String& script)
{
    auto* root = engine.getMainSynthChain();
    auto* factory = root->getFactoryType();
    auto* sine = dynamic_cast<ModulatorSynth*> (factory->createProcessor (factory->getProcessorTypeIndex ("SineSynth"), "Sine"));
    root->getHandler()->add (sine, nullptr);

    auto* chain = sine->getEffectChain();
    auto* fxFactory = chain->getFactoryType();
    auto* fx = dynamic_cast<JavascriptMasterEffect*> (fxFactory->createProcessor (fxFactory->getProcessorTypeIndex ("ScriptFX"), "FX"));

    if (fx == nullptr)
    {
        std::printf ("no script effect\n");
        std::exit (1);
    }

    chain->getHandler()->add (fx, nullptr);
    fx->parseSnippetsFromString (script, true);

    if (const auto r = fx->compileInternal(); r.r.failed())
    {
        std::printf ("compile failed: %s\n", r.r.getErrorMessage().toRawUTF8());
        std::exit (1);
    }

    return fx;
}

} // namespace orva::bench
