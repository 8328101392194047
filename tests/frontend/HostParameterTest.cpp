/*
 * Checks what a host learns from the instrument: its names, programs, buses and offline flag. The
 * tests ask a small processor whose audio and state callbacks are empty, so the answers come from
 * the host-parameter layer beneath it. It is also the main controller and owns a real root chain,
 * which the engine's services need for an orderly start and shutdown.
 */
#include <gtest/gtest.h>

#include "frontend/EngineComposition.h"
#include "frontend/PluginParameterAudioProcessor.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/core/main_controller/MainController.h"

using namespace orva;

namespace {

/** The smallest processor on the host-parameter layer that is also the main controller. */
class HostProcessor : private ComposedEngineLibraries,
                      public PluginParameterAudioProcessor,
                      public MainController
{
public:
    // The base classes are complete before the chain is built, so the chain can be given this
    // object as its controller. The engine libraries are the first base and so outlive the rest.
    HostProcessor()
        : PluginParameterAudioProcessor ("Tessaro"),
          chain (std::make_unique<ModulatorSynthChain> (this, "Master Chain", 256))
    {
    }

    ~HostProcessor() override
    {
        // The order matters: shutdown is announced first, then the script and sample jobs are
        // cancelled, and only then is the chain released, so that no job is left to work on it.
        getKillStateHandler().setState (KillStateHandler::ShuttingDown);
        setIsBeingDeleted();
        getScriptingService().cancelAllJobs();
        getSampleManager().cancelAllJobs();
        // Released here rather than with the members, while this class's overrides still apply;
        // getMainSynthChain() already returns null as the chain is torn down.
        chain = nullptr;
    }

    ModulatorSynthChain* getMainSynthChain() override { return chain.get(); }
    const ModulatorSynthChain* getMainSynthChain() const override { return chain.get(); }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioSampleBuffer&, juce::MidiBuffer&) override {}
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    std::unique_ptr<ModulatorSynthChain> chain;
};

using Set = juce::AudioChannelSet;

// The position in each list is the bus index. An empty list means no bus at all, which differs
// from one bus that is disabled.
juce::AudioProcessor::BusesLayout layout (std::vector<Set> in, std::vector<Set> out)
{
    juce::AudioProcessor::BusesLayout l;
    for (auto& s : in) l.inputBuses.add (s);
    for (auto& s : out) l.outputBuses.add (s);
    return l;
}

} // namespace

TEST (HostParameters, DescribesTheInstrumentToTheHost)
{
    HostProcessor p;

    EXPECT_EQ (p.getName(), "Tessaro");
    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Channel 1+2");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabled());

    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // There is one program, so the request for index 4 is ignored rather than stored.
    p.setCurrentProgram (4);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getProgramName (7), "Default");

    // Only index 1 is "Right". Channel 3 shows that the name isn't chosen by odd and even, and -1
    // that an index out of range still gets a name.
    for (int i : { -1, 0, 2, 3, 100 })
    {
        EXPECT_EQ (p.getOutputChannelName (i), "Left") << i;
        EXPECT_EQ (p.getInputChannelName (i), "Left") << i;
    }

    EXPECT_EQ (p.getOutputChannelName (1), "Right");
    EXPECT_EQ (p.getInputChannelName (1), "Right");
}

TEST (HostParameters, BusLayoutCheckAcceptsTheOwnLayout)
{
    HostProcessor p;

    struct Case { const char* name; juce::AudioProcessor::BusesLayout l; bool supported; };
    // The output has to be stereo, and an input may be absent, disabled or stereo. Stereo input
    // passes this check although the processor itself has no input bus.
    const Case cases[] = {
        { "own layout: no input, stereo out", layout ({}, { Set::stereo() }), true },
        { "disabled input, stereo out", layout ({ Set::disabled() }, { Set::stereo() }), true },
        { "stereo in, stereo out", layout ({ Set::stereo() }, { Set::stereo() }), true },
        { "mono out", layout ({}, { Set::mono() }), false },
        { "5.1 out", layout ({}, { Set::create5point1() }), false },
        { "stereo in, mono out", layout ({ Set::stereo() }, { Set::mono() }), false },
        { "mono in, stereo out", layout ({ Set::mono() }, { Set::stereo() }), false },
        { "no output", layout ({}, { Set::disabled() }), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (c.l), c.supported) << c.name;

    EXPECT_TRUE (p.checkBusesLayoutSupported (p.getBusesLayout()));

    // A host that applies the layout the processor was built with succeeds;
    // one that asks for mono is refused and the layout stays.
    EXPECT_TRUE (p.setBusesLayout (layout ({}, { Set::stereo() })));
    // Refusal has to leave the former layout in place, which the next line checks.
    EXPECT_FALSE (p.setBusesLayout (layout ({}, { Set::mono() })));
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), Set::stereo());
}

TEST (HostParameters, NonRealtimeReachesTheSampleManager)
{
    HostProcessor p;

    p.setNonRealtime (true);
    EXPECT_TRUE (p.isNonRealtime());
    // The sample manager is asked separately because the processor's own flag could change without
    // it. Switching back is tested too, as a flag that stuck would leave it in offline mode.
    EXPECT_TRUE (p.getSampleManager().isNonRealtime());

    p.setNonRealtime (false);
    EXPECT_FALSE (p.isNonRealtime());
    EXPECT_FALSE (p.getSampleManager().isNonRealtime());
}
