#pragma once

#include <cstdlib>

#include <juce_core/juce_core.h>

#include "frontend/FrontendProcessor.h"
#include "engine/modules/synths/SineSynth.h"

namespace orva::bench {

/** Points the application-data folder at a temporary folder for the whole
    run, so the processors read and write no settings of the user's; the
    folder goes when the run ends. Create it before any processor. */
class TemporaryAppData
{
public:
    TemporaryAppData() : folder (juce::File::createTempFile ("bench_appdata"))
    {
        folder.createDirectory();
        setenv ("OV_APP_DATA_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryAppData() { folder.deleteRecursively(); }

private:
    juce::File folder;
};

/** Gives the root container its attributes' defaults (gain 1, 64 voices, a
    20 ms kill fade): a processor made without a preset restores its root from
    an empty tree, where every missing key reads 0, so it would render silence.
    Message thread, before prepareToPlay. */
inline void useDefaultRootAttributes (FrontendProcessor& processor)
{
    auto* root = processor.getMainSynthChain();

    for (int i = 0; i < ModulatorSynth::numModulatorSynthParameters; ++i)
        root->setAttribute (i, root->getDefaultValue (i), juce::dontSendNotification);
}

/** Adds a sine generator with its default envelope and 256 voices to the
    processor's root container, whose attributes get their defaults, and
    returns it. Message thread, before
    prepareToPlay. */
inline SineSynth* addSineGenerator (FrontendProcessor& processor)
{
    auto* sine = new SineSynth (&processor, "Sine Wave Generator", 256);
    sine->ensureDefaultEnvelope();
    processor.getMainSynthChain()->getHandler()->add (sine, nullptr);
    useDefaultRootAttributes (processor);
    return sine;
}

} // namespace orva::bench
