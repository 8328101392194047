// Runs every registered effect benchmark case; with arguments only the cases
// whose name contains one of them.
#include <cstring>

#include <juce_events/juce_events.h>

#include "bench/engine/modules/effects/EffectsBench.h"

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    for (const auto& c : orva::bench::getEffectBenchCases())
    {
        bool wanted = argc < 2;

        for (int i = 1; i < argc && ! wanted; ++i)
            wanted = c.name.find (argv[i]) != std::string::npos;

        if (wanted)
            c.run();
    }

    return 0;
}
