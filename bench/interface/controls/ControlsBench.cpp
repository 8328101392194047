// Restoring the values of an interface: a "Content" of 500 knobs, each bound
// to an attribute of a module, applied with restoreAllControlsFromPreset,
// beside the framework's parameter state (replaceState of 500 parameters
// whose listeners set the same attributes), the same run. Two stored states
// alternate so that every restore changes every value. ratio= is ours over
// the framework's.

#include "bench/BenchFrame.h"
#include "frontend/EngineComposition.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace
{

using namespace orva;

constexpr int numKnobs = 500;
// Two knobs share one module: knob i goes to module i / 2 and attribute i % 2, so knob 499 is
// attribute 1 of module 249. Keep numKnobs even: 501 would still give 250 modules, and knob 500
// would index past the end.
constexpr int numModules = numKnobs / 2;

/** A processor that only holds the framework's parameter state. */
struct ParameterHost : public juce::AudioProcessor
{
    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The IDs K0 to K499 are the ones controlValues writes, so each stored value finds its
    // parameter. The range 0 to 1 holds every value that fmod can return there.
    for (int i = 0; i < numKnobs; ++i)
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("K" + juce::String (i), 1), "K" + juce::String (i),
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));

    return layout;
}

/** Sets the module attribute of each parameter, as the knobs do. */
struct AttributeSetter : public juce::AudioProcessorValueTreeState::Listener
{
    // Gets the index back from the ID: "K7" gives 7, hence module 3 and attribute 1. The modules
    // vector must be filled before the first replaceState, since there is no range check here.
    void parameterChanged (const juce::String& parameterID, float newValue) override
    {
        const int i = parameterID.substring (1).getIntValue();
        modules[(size_t) (i / 2)]->setAttribute (i % 2, newValue, juce::sendNotificationAsync);
        ++calls;
    }

    std::vector<Processor*> modules;
    int calls = 0;
};

// Builds the stored state of the knobs, with values that rise by 0.001 per knob and wrap below 1:
// offset 0.25 gives knob 499 the value 0.749, offset 0.5 gives it 0.999.
juce::ValueTree controlValues (double offset)
{
    juce::ValueTree v ("Content");

    for (int i = 0; i < numKnobs; ++i)
    {
        juce::ValueTree c ("Control");
        c.setProperty ("type", "ScriptSlider", nullptr);
        c.setProperty ("id", "K" + juce::String (i), nullptr);
        // Rounded to float first, so the stored double is exactly a float and the later == against
        // the module's float attribute needs no tolerance.
        c.setProperty ("value", (double) (float) std::fmod (offset + i * 0.001, 1.0), nullptr);
        v.appendChild (c, nullptr);
    }

    return v;
}

// Rewrites a control state in the shape the framework's parameter state reads, PARAM children with
// id and value. Both sides thus restore the same numbers.
juce::ValueTree parameterValues (const juce::ValueTree& controls)
{
    juce::ValueTree v ("Parameters");

    for (const auto& c : controls)
    {
        juce::ValueTree p ("PARAM");
        p.setProperty ("id", c.getProperty ("id"), nullptr);
        p.setProperty ("value", c.getProperty ("value"), nullptr);
        v.appendChild (p, nullptr);
    }

    return v;
}

} // namespace

int main()
{
    bench::BenchFrame frame ("controls");
    composeEngineLibraries();

    test::SynthController tc;
    std::vector<Processor*> modules;

    for (int i = 0; i < numModules; ++i)
    {
        auto* m = new test::TestModule (&tc, "M" + juce::String (i));
        tc.getChain().getHandler()->add (m, nullptr);
        modules.push_back (m);
    }

    auto* interface = new test::TestScriptProcessor (&tc, "Interface");
    tc.getChain().getMidiProcessorChain()->getHandler()->add (interface, nullptr);

    // The script names its knobs K0, K1 and so on, to match the ids in the stored states.
    // onControl has an empty body, so no script work of its own adds to the measured time.
    const juce::String script = "for (i = 0; i < " + juce::String (numKnobs) + "; i++)\n{\n"
                                "\tContent.addKnob(\"K\" + i, 0, 0);\n}\n"
                                "function onControl(number, value)\n{\n}\n";
    const auto compiled = interface->setScriptAndCompile (script);

    // The count is checked as well, because a script can compile and still create another number
    // of knobs, and the loops below index all numKnobs of them.
    if (compiled.r.failed() || interface->getScriptingContent()->getNumComponents() != numKnobs)
    {
        std::fprintf (stderr, "the interface script failed: %s\n", compiled.r.getErrorMessage().toRawUTF8());
        return 1;
    }

    auto& content = *interface->getScriptingContent();

    // Bound as the interface designer binds them: each knob to one attribute.
    for (int i = 0; i < numKnobs; ++i)
    {
        auto* knob = content.getComponent (i);
        // Must pair up as AttributeSetter does: knob 7 gets M3 and Mix, and the setter sends K7 to
        // module 3, attribute 1.
        knob->setScriptObjectPropertyWithChangeMessage ("processorId", "M" + juce::String (i / 2));
        knob->setScriptObjectPropertyWithChangeMessage ("parameterId", i % 2 == 0 ? "Gain" : "Mix");

        // An unbound knob would be restored without setting an attribute, which would make our
        // time look better than it is.
        if (! knob->isConnectedToProcessor())
        {
            std::fprintf (stderr, "knob %d is not bound\n", i);
            return 1;
        }
    }
    const juce::ValueTree controls[] = { controlValues (0.25), controlValues (0.5) };

    ParameterHost host;
    juce::AudioProcessorValueTreeState parameters (host, nullptr, "Parameters", createLayout());
    AttributeSetter setter;
    setter.modules = modules;

    for (int i = 0; i < numKnobs; ++i)
        parameters.addParameterListener ("K" + juce::String (i), &setter);

    const juce::ValueTree states[] = { parameterValues (controls[0]), parameterValues (controls[1]) };

    // Must be even. The counter "which" runs through both loops, so with 20 each side starts on
    // state 0 and ends on state 1. With 3, the framework would end on state 1 and start its next
    // run on state 1 again, a restore that changes nothing.
    constexpr int restoresPerRun = 20;
    constexpr int repetitions = 25;
    int which = 0;
    double ours = 1.0e30, peer = 1.0e30;
    bool oursSet = true;
    setter.calls = 0;

    // Interleaved, so that both see the same load of the machine.
    for (int rep = 0; rep < repetitions; ++rep)
    {
        ours = std::min (ours, bench::BenchFrame::timeBest (1, [&]
        {
            for (int r = 0; r < restoresPerRun; ++r)
                content.restoreAllControlsFromPreset (controls[which++ & 1]);
        }));

        // which - 1 is the index of the state restored last. This has to be read before the
        // framework's run, whose listener writes the same attribute and would hide a restore that
        // did not arrive.
        const auto expected = (float) (double) controls[(which - 1) & 1].getChild (numKnobs - 1).getProperty ("value");
        // The last module's attribute 1 belongs to knob 499, the last child of the state. One
        // mismatch keeps oursSet false for the rest of the run.
        oursSet = oursSet && modules.back()->getAttribute (1) == expected;

        peer = std::min (peer, bench::BenchFrame::timeBest (1, [&]
        {
            for (int r = 0; r < restoresPerRun; ++r)
                parameters.replaceState (states[which++ & 1]);
        }));
    }

    const double perRestore = (double) restoresPerRun;
    // Times are seconds per run of 20 restores: 0.04 s becomes 2 ms per restore. The ratio needs
    // no division, as both sides do 20. The listener calls are spread over 20 * 25 = 500 restores,
    // so 500 per restore means that every parameter reported its change once.
    frame.report ("restore_500_knobs", { { "ours_ms", ours / perRestore * 1000.0 },
                                         { "framework_ms", peer / perRestore * 1000.0 },
                                         { "ratio", ours / peer },
                                         { "ours_applied", oursSet ? 1.0 : 0.0 },
                                         { "framework_listener_calls", (double) setter.calls / (restoresPerRun * repetitions) } });

    // The setter is declared after the parameters and so is destroyed before them; without this
    // they would keep pointers to a dead listener.
    for (int i = 0; i < numKnobs; ++i)
        parameters.removeParameterListener ("K" + juce::String (i), &setter);

    return 0;
}
