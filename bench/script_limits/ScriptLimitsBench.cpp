// The time and memory that hostile scripts take before their limit ends
// them: each file runs as initialisation code (2 s, as a compilation) and
// through exec in a control callback (3 s), with the default memory budget.
// One file per run under /usr/bin/time -v gives the peak resident memory.
// Leading options set other budgets for both runs: --memory-mb=N (the data
// limit) and --seconds=S (the time limit), e.g. the fuzz target's 48 MB and
// 0.01 s.

#include "engine/scripting/interpreter/ScriptParser.h"

#include <chrono>
#include <cstdio>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

void report (const juce::String& name, const char* where, Clock::time_point start, const juce::Result& r)
{
    std::printf ("script=%s run=%s seconds=%.3f error=\"%s\"\n", name.toRawUTF8(), where, secondsSince (start),
                 r.getErrorMessage().trim().replace ("\n", " ").toRawUTF8());
}
} // namespace

int main (int argc, char** argv)
{
    juce::uint64 memoryLimit = 0;
    double initSeconds = 2.0, controlSeconds = 3.0;
    int first = 1;

    for (; first < argc && juce::String (argv[first]).startsWith ("--"); ++first)
    {
        const juce::String option (argv[first]);

        if (option.startsWith ("--memory-mb="))
            memoryLimit = (juce::uint64) option.fromFirstOccurrenceOf ("=", false, false).getLargeIntValue() << 20;
        else if (option.startsWith ("--seconds="))
            initSeconds = controlSeconds = option.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
    }

    for (int i = first; i < argc; ++i)
    {
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
        const auto text = file.loadFileAsString();
        const auto name = file.getFileNameWithoutExtension();

        {
            orva::OrvaJavascriptEngine engine;
            engine.executionTimeLimit = initSeconds;

            if (memoryLimit > 0)
                engine.getRootObject()->memoryLimit = memoryLimit;

            const auto start = Clock::now();
            const auto r = engine.execute (text, true);
            report (name, "init", start, r);
        }

        {
            orva::OrvaJavascriptEngine engine;
            engine.addCallback ("onControl", 2, 0.0);
            engine.getRootObject()->setProperty ("hostile", text);
            engine.execute ("function onControl(number, value) { exec(hostile); }", true);
            engine.executionTimeLimit = controlSeconds;

            if (memoryLimit > 0)
                engine.getRootObject()->memoryLimit = memoryLimit;

            juce::Result r = juce::Result::ok();
            const auto start = Clock::now();
            engine.runCallback (0, &r);
            report (name, "control", start, r);
        }
    }

    return 0;
}
