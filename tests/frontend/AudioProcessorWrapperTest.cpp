/*
 * Checks AudioProcessorWrapper by hosting small JUCE processors whose output can be worked out by
 * hand, so a rendered sample tells which processor ran and with which values. A rig registers them
 * under string ids, creates an empty wrapper and sends constant signals through it in blocks of
 * 64. The tests swap processors by id, pass state through value trees, and compare samples,
 * attributes and log lines. The threaded tests render or set attributes on a second thread while
 * the test's own thread works on the wrapper; that thread has to be joined before the locals it
 * refers to go. The registry and two static members of the processors carry over from test to
 * test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/core/modulation/ModulatorChain.h"
#include "frontend/plugin_hosting/AudioProcessorWrapper.h"
#include "frontend/plugin_hosting/WrappedAudioProcessorEditorContent.h"
#include "tests/MessageLoop.h"
#include "tests/RealtimeChecks.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestModulators.h"
#include "tests/engine/modules/effects/EffectTestHelpers.h"

namespace orva {
namespace {

using test::EffectRig;

/** A stereo processor applying a known gain: "gain" (0 .. 1, default 0.5)
    and "invert" (flips the sign). Its state is an XML element "GainTest";
    anything else restores nothing. */
struct GainTestProcessor : juce::AudioProcessor
{
    GainTestProcessor()
        : AudioProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                           .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
        // The order of these two calls fixes the parameter indices, gain 0 and invert 1, which the
        // tests use as attribute indices. addParameter hands ownership to the processor; the raw
        // pointers serve for direct access.
        addParameter (gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f, 0.5f));
        addParameter (invert = new juce::AudioParameterBool (juce::ParameterID { "invert", 1 }, "Invert", false));
    }

    const juce::String getName() const override { return "GainTest"; }
    // Keeps the rate so a test can see whether and how the processor was prepared; 0.0 means it
    // never was.
    void prepareToPlay (double rate, int) override { preparedRate = rate; }
    void releaseResources() override {}

    // The expectations run for every block on whichever thread renders: the MIDI buffer must
    // arrive empty and the audio must have two channels. One factor covers the whole block, so an
    // input of 0.8 with gain 0.25 and invert set gives -0.2 in each sample.
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer& midi) override
    {
        EXPECT_TRUE (midi.isEmpty());
        EXPECT_EQ (b.getNumChannels(), 2);
        b.applyGain (gain->get() * (invert->get() ? -1.0f : 1.0f));
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    struct Editor : juce::AudioProcessorEditor
    {
        explicit Editor (juce::AudioProcessor& p) : AudioProcessorEditor (p) { setSize (40, 20); }
    };

    juce::AudioProcessorEditor* createEditor() override { return new Editor (*this); }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& m) override
    {
        juce::XmlElement xml ("GainTest");
        xml.setAttribute ("gain", gain->get());
        xml.setAttribute ("invert", invert->get() ? 1 : 0);
        copyXmlToBinary (xml, m);
    }

    void setStateInformation (const void* data, int size) override
    {
        // Counted before the data is looked at, so a block that doesn't decode counts too. A count
        // of zero therefore means that no processor was handed any block at all.
        ++numStatesGiven;

        // getXmlFromBinary gives null for data that isn't in its format, and the parameters then
        // keep their present values. Within a matching element, a missing attribute would read as
        // 0 rather than as the parameter's default.
        if (auto xml = getXmlFromBinary (data, size); xml != nullptr && xml->hasTagName ("GainTest"))
        {
            *gain = (float) xml->getDoubleAttribute ("gain");
            *invert = xml->getIntAttribute ("invert") != 0;
        }
    }

    // Both point into the base class's parameter list and live exactly as long as the processor;
    // nothing here deletes them.
    juce::AudioParameterFloat* gain;
    juce::AudioParameterBool* invert;
    double preparedRate = 0.0;
    // Static because restoring may create and drop instances that a test never gets a pointer to.
    // It sums over every instance and test, so it has to be reset before it is used.
    static inline std::atomic<int> numStatesGiven { 0 };
};

/** A processor that only works on four channels. */
struct QuadProcessor : GainTestProcessor
{
    QuadProcessor()
    {
        // The base constructor has already set up stereo buses, so the wide layout must be
        // requested here. At this point virtual calls already reach this class's
        // isBusesLayoutSupported, which accepts four channels in and out.
        setBusesLayout ({ { juce::AudioChannelSet::quadraphonic() }, { juce::AudioChannelSet::quadraphonic() } });
    }

    // Refuses everything but four in and four out, so a request to switch to stereo fails.
    bool isBusesLayoutSupported (const BusesLayout& l) const override
    {
        return l.getMainInputChannels() == 4 && l.getMainOutputChannels() == 4;
    }
};

/** A GainTest that runs a function while it saves its state (with the
    wrapper's processor lock held by the caller). */
struct SlowStateProcessor : GainTestProcessor
{
    void getStateInformation (juce::MemoryBlock& m) override
    {
        // Runs on the saving thread, before anything is written, so the save lasts as long as the
        // function does. An empty function is skipped, which makes this an ordinary GainTest.
        if (whileSaving)
            whileSaving();

        GainTestProcessor::getStateInformation (m);
    }

    // Static because the wrapper creates the instance through its factory. The function may refer
    // to locals of a test, so it has to be cleared before those go out of scope.
    static inline std::function<void()> whileSaving;
};

/** A GainTest that writes as much MIDI into the block's MIDI buffer as the
    wrapper gives room for, and notes whether that took an allocation. */
struct MidiWritingProcessor : GainTestProcessor
{
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer& midi) override
    {
        // Has to come before the writing below: the base class expects an empty MIDI buffer, and
        // the events added here would break that expectation.
        GainTestProcessor::processBlock (b, midi);
        // The address of the buffer's bytes before writing; if the storage has to grow, it
        // normally moves. The event count is rounded down so the events never exceed the room:
        // with 2048 bytes, say, 227 events would take 2043. The modulo keeps their positions
        // inside the block.
        const auto* storage = midi.data.begin();
        const juce::uint8 noteOn[] = { 0x90, 60, 100 };

        // A three-byte event takes nine bytes with its time and size.
        for (int i = 0; i < AudioProcessorWrapper::midiBufferBytes / 9; ++i)
            midi.addEvent (noteOn, 3, i % b.getNumSamples());

        ++numBlocks;

        // Null storage means the buffer came without any room, so writing to it must have
        // allocated. Otherwise a changed address shows that it was reallocated.
        if (storage == nullptr || midi.data.begin() != storage)
            ++numAllocatingBlocks;
    }

    bool producesMidi() const override { return true; }

    // Plain integers are enough because the test that reads them renders on its own thread.
    int numBlocks = 0;
    int numAllocatingBlocks = 0;
};

// Called by every rig. Repeating it is fine because registering a known id replaces its function
// instead of taking another entry.
void registerTestProcessors()
{
    AudioProcessorWrapper::registerAudioProcessor ("GainTest", [] { return new GainTestProcessor(); });
    AudioProcessorWrapper::registerAudioProcessor ("SlowState", [] { return new SlowStateProcessor(); });
    AudioProcessorWrapper::registerAudioProcessor ("MidiWriting", [] { return new MidiWritingProcessor(); });
    // The same class under a second id: a swap between the two has to make a new instance although
    // the sound of a default one is the same.
    AudioProcessorWrapper::registerAudioProcessor ("OtherGain", [] { return new GainTestProcessor(); });
    // A factory that returns null plays the part of a creation that fails.
    AudioProcessorWrapper::registerAudioProcessor ("Failing", [] { return static_cast<juce::AudioProcessor*> (nullptr); });
    AudioProcessorWrapper::registerAudioProcessor ("Quad", [] { return new QuadProcessor(); });
}

// The wrapper is a member of the derived rig, so it is destroyed before the EffectRig base it was
// created from.
struct WrapperRig : EffectRig
{
    WrapperRig()
    {
        registerTestProcessors();
        wrapper = createAs<AudioProcessorWrapper> ("AudioProcessorWrapper");
    }

    // Null both when nothing is hosted and when the processor isn't a GainTest or derived from it.
    // The wrapper owns the result, so fetch it anew after each swap or restore instead of keeping
    // it.
    GainTestProcessor* hosted() const { return dynamic_cast<GainTestProcessor*> (wrapper->getWrappedAudioProcessor()); }

    /** Renders a constant through the wrapper; returns sample i of each channel. */
    std::pair<float, float> renderConstant (float value, int numSamples = 256, int i = 200)
    {
        // The default sample 200 lies in the fourth block of 64 (192 .. 255), so the value
        // returned comes from a later block and not from the first. A caller passing its own i
        // must keep it below numSamples.
        auto b = makeSignal (numSamples, [value] (int) { return value; });
        render (*wrapper, b, 64);
        return { b.getSample (0, i), b.getSample (1, i) };
    }

    std::unique_ptr<AudioProcessorWrapper> wrapper;
};

} // namespace

//==============================================================================
TEST (AudioProcessorWrapper, WithoutProcessorPassesAudioAndStoresOnlyItsId)
{
    WrapperRig rig;
    auto& w = *rig.wrapper;

    EXPECT_EQ (w.getType().toString(), "AudioProcessorWrapper");
    EXPECT_EQ (w.getName(), "Plugin Wrapper");
    EXPECT_EQ (w.getDescription(), "deprecated");
    ASSERT_EQ (w.getNumChildProcessors(), 1);
    EXPECT_EQ (w.getNumInternalChains(), 1);
    EXPECT_EQ (w.getChildProcessor (0)->getId(), "Wet Amount");

    w.prepareToPlay (48000.0, 64);
    // Compared exactly, not approximately: without a processor the samples must come through
    // untouched.
    EXPECT_EQ (rig.renderConstant (0.8f), std::make_pair (0.8f, 0.8f));
    EXPECT_EQ (w.getAttribute (0), 0.0f);
    EXPECT_EQ (w.getDefaultValue (0), 0.0f);
    EXPECT_EQ (getNumAttributesOfProcessor (&w), 0);

    const auto state = w.exportAsValueTree();
    EXPECT_EQ (state["AudioProcessorId"].toString(), "unused");
    EXPECT_FALSE (state.hasProperty ("AudioProcessorData"));
    EXPECT_TRUE (state.getChildWithName ("RoutingMatrix").isValid());
}

TEST (AudioProcessorWrapper, HostsARegisteredProcessorWithItsParametersAsAttributes)
{
    WrapperRig rig;
    auto& w = *rig.wrapper;
    // The wrapper is prepared before it hosts anything, so the rate checked below can only have
    // reached the processor when it was set.
    w.prepareToPlay (48000.0, 64);

    ASSERT_TRUE (w.setAudioProcessor ("GainTest"));
    ASSERT_NE (rig.hosted(), nullptr);
    EXPECT_EQ (w.getProcessorId().toString(), "GainTest");
    EXPECT_EQ (rig.hosted()->preparedRate, 48000.0);

    // The processor's gain of 0.5 applies to both channels.
    auto out = rig.renderConstant (0.8f);
    EXPECT_FLOAT_EQ (out.first, 0.4f);
    EXPECT_FLOAT_EQ (out.second, 0.4f);

    EXPECT_EQ (getNumAttributesOfProcessor (&w), 2);
    EXPECT_EQ (w.getIdentifierForParameterIndex (0).toString(), "gain");
    EXPECT_EQ (w.getIdentifierForParameterIndex (1).toString(), "invert");
    EXPECT_FLOAT_EQ (w.getAttribute (0), 0.5f);
    EXPECT_FLOAT_EQ (w.getDefaultValue (0), 0.5f);
    // Valid indices are 0 and 1. One past the end reads as 0 instead of failing.
    EXPECT_EQ (w.getAttribute (2), 0.0f);

    // Both values show in the sign and size of the output: 0.8 × 0.25 × -1 = -0.2. The write to
    // index 7 must leave that result alone.
    w.setInternalAttribute (0, 0.25f);
    w.setInternalAttribute (1, 1.0f);
    w.setInternalAttribute (7, 1.0f); // no such parameter
    EXPECT_FLOAT_EQ (rig.hosted()->gain->get(), 0.25f);
    EXPECT_FLOAT_EQ (rig.renderConstant (0.8f).first, -0.2f);

    // Another id makes a new processor with its defaults.
    ASSERT_TRUE (w.setAudioProcessor ("OtherGain"));
    EXPECT_EQ (w.getProcessorId().toString(), "OtherGain");
    EXPECT_FLOAT_EQ (rig.renderConstant (0.8f).first, 0.4f);
}

TEST (AudioProcessorWrapper, StoresTheProcessorStateInsideItsOwn)
{
    // Only this text leaves the inner scope. The first rig is gone before the second exists, so
    // the restored values can't come from a processor that is still alive.
    juce::String stored;

    {
        WrapperRig rig;
        rig.wrapper->prepareToPlay (48000.0, 64);
        ASSERT_TRUE (rig.wrapper->setAudioProcessor ("GainTest"));
        rig.wrapper->setInternalAttribute (0, 0.75f);
        rig.wrapper->setInternalAttribute (1, 1.0f);

        const auto state = rig.wrapper->exportAsValueTree();
        EXPECT_EQ (state["AudioProcessorId"].toString(), "GainTest");
        EXPECT_TRUE (state["AudioProcessorData"].toString().isNotEmpty());
        stored = state.toXmlString();
    }

    // A fresh engine: the restored effect hosts a new processor with the stored state.
    WrapperRig rig;
    // A rate other than the first rig's 48000 shows that the new processor is prepared with the
    // current rate and not with one from the stored state.
    rig.wrapper->prepareToPlay (44100.0, 64);
    rig.wrapper->restoreFromValueTree (juce::ValueTree::fromXml (stored));

    ASSERT_NE (rig.hosted(), nullptr);
    EXPECT_EQ (rig.hosted()->preparedRate, 44100.0);
    EXPECT_FLOAT_EQ (rig.wrapper->getAttribute (0), 0.75f);
    EXPECT_FLOAT_EQ (rig.wrapper->getAttribute (1), 1.0f);
    // 0.8 × 0.75 × -1 = -0.6, so both restored parameters take part in the sound and not just in
    // the attributes.
    EXPECT_FLOAT_EQ (rig.renderConstant (0.8f).first, -0.6f);
    EXPECT_TRUE (rig.wrapper->exportAsValueTree().isEquivalentTo (juce::ValueTree::fromXml (stored)));

    // Restoring "unused" lets the processor go.
    auto empty = juce::ValueTree::fromXml (stored);
    // setProperty returns the tree itself, which is why the removal can be chained onto it.
    empty.setProperty ("AudioProcessorId", "unused", nullptr).removeProperty ("AudioProcessorData", nullptr);
    rig.wrapper->restoreFromValueTree (empty);
    EXPECT_EQ (rig.wrapper->getWrappedAudioProcessor(), nullptr);
    EXPECT_EQ (rig.renderConstant (0.8f).first, 0.8f);
}

TEST (AudioProcessorWrapper, WetAmountCrossfadesDryAndProcessed)
{
    WrapperRig rig;
    auto& w = *rig.wrapper;
    auto* stream = new test::TestStream (&rig.tc, "Wet", Modulation::GainMode);
    w.getModulationChains().getChain (0)->getHandler()->add (stream, nullptr);
    // The ramp starts with preparation, so the long render below has to follow it: 4800 samples at
    // 48 kHz are 100 ms, twice the ramp. Measuring earlier would mix the ramp into the wet
    // amounts.
    w.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (w.setAudioProcessor ("GainTest")); // gain 0.5

    // The modulator's intensity ramps in over 50 ms after preparation.
    rig.renderConstant (1.0f, 4800);

    // input × (1 − w) + processed × w, with input 1 and processed 0.5.
    for (const float wet : { 0.0f, 0.25f, 1.0f })
    {
        SCOPED_TRACE (wet);
        stream->value = wet;
        const auto out = rig.renderConstant (1.0f);
        // A wet amount of 0.25 gives 1 × 0.75 + 0.5 × 0.25 = 0.875, the same as 1 - 0.5 × 0.25.
        EXPECT_NEAR (out.first, 1.0f - 0.5f * wet, 1.0e-5f);
        EXPECT_NEAR (out.second, 1.0f - 0.5f * wet, 1.0e-5f);
    }

    // A wet amount that changes within the block follows per sample.
    stream->value = 0.0f;
    stream->slope = 1.0f / 8.0f; // one control value per 8 samples: 0 .. 1 over 64
    auto b = EffectRig::makeSignal (64, [] (int) { return 1.0f; });
    EffectRig::render (w, b, 64);
    // The output falls as the wet amount rises. Around sample 60 the amount is roughly 0.9, which
    // gives about 0.55; the bound of 0.65 corresponds to an amount of 0.7 and leaves room for how
    // control values are spread over samples.
    EXPECT_GT (b.getSample (0, 2), b.getSample (0, 60));
    EXPECT_LT (b.getSample (0, 60), 0.65f);

    // A bypassed chain: the processor renders in place.
    stream->slope = 0.0f;
    stream->value = 0.0f;
    // The stream still says 0, which would mean a fully dry 1.0 if the chain were used. Getting
    // 0.5 shows that bypassing skips the crossfade and not the processor.
    w.getModulationChains().getChain (0)->setBypassed (true);
    EXPECT_FLOAT_EQ (rig.renderConstant (1.0f).first, 0.5f);
}

TEST (AudioProcessorWrapper, UnknownProcessorsAndForeignStatesGiveAMessageAndPassThrough)
{
    WrapperRig rig;
    auto& w = *rig.wrapper;
    w.prepareToPlay (48000.0, 64);
    // Lines add up until they are cleared, so the expected sizes below are running totals: one
    // after the unknown id, two after the foreign state.
    test::CapturingLogger log;

    // An id that isn't registered leaves the hosted processor in place.
    ASSERT_TRUE (w.setAudioProcessor ("GainTest"));
    auto* first = w.getWrappedAudioProcessor();
    EXPECT_FALSE (w.setAudioProcessor ("NotThere"));
    EXPECT_EQ (w.getWrappedAudioProcessor(), first);
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].contains ("\"NotThere\""));

    // A stored state for another processor: the hosted one never sees its block.
    auto foreign = w.exportAsValueTree();
    // Only the id changes. The data is still a valid GainTest block, so nothing but the id keeps
    // it away from a processor.
    foreign.setProperty ("AudioProcessorId", "SomePluginOfAnotherBuild", nullptr);
    GainTestProcessor::numStatesGiven = 0;
    w.restoreFromValueTree (foreign);
    EXPECT_EQ (GainTestProcessor::numStatesGiven.load(), 0);
    EXPECT_EQ (w.getWrappedAudioProcessor(), nullptr);
    // A restore with an unknown id differs from setAudioProcessor with one: the processor hosted
    // so far is dropped and the id goes back to "unused".
    EXPECT_EQ (w.getProcessorId().toString(), "unused");
    EXPECT_EQ (rig.renderConstant (0.8f).first, 0.8f);
    ASSERT_EQ (log.lines.size(), 2);
    EXPECT_TRUE (log.lines[1].contains ("SomePluginOfAnotherBuild"));

    struct Case
    {
        const char* id;
        const char* data;
        // Whether a processor is expected in the wrapper afterwards. Data that can't be read costs
        // only the settings, while a failed creation or an unsuitable layout leaves the wrapper
        // empty.
        bool hosted;
    };

    // A block that doesn't decode, a creation that fails, a layout wider than stereo.
    for (const auto& c : { Case { "GainTest", "99.abc", true }, Case { "GainTest", "not base64 at all", true },
                           Case { "Failing", "", false }, Case { "Quad", "", false } })
    {
        SCOPED_TRACE (c.id);
        // Cleared for each case so that the single message counted below belongs to it.
        log.lines.clear();
        auto v = w.exportAsValueTree();
        v.setProperty ("AudioProcessorId", c.id, nullptr).setProperty ("AudioProcessorData", c.data, nullptr);
        w.restoreFromValueTree (v);

        EXPECT_EQ (w.getWrappedAudioProcessor() != nullptr, c.hosted);
        EXPECT_EQ (log.lines.size(), 1);
        // A hosted processor that got no usable state runs at its default gain, 0.8 × 0.5 = 0.4;
        // an empty wrapper returns the input.
        EXPECT_FLOAT_EQ (rig.renderConstant (0.8f).first, c.hosted ? 0.4f : 0.8f);
    }

    // Not prepared yet: a hosted processor isn't rendered.
    WrapperRig fresh;
    // Hosting succeeds without preparation; only rendering has to wait for it.
    ASSERT_TRUE (fresh.wrapper->setAudioProcessor ("GainTest"));
    EXPECT_EQ (fresh.hosted()->preparedRate, 0.0);
    EXPECT_EQ (fresh.renderConstant (0.8f).first, 0.8f);
}

TEST (AudioProcessorWrapper, RegistryRefusesBadEntriesAndHoldsAFixedNumber)
{
    test::CapturingLogger log;
    EXPECT_FALSE (AudioProcessorWrapper::registerAudioProcessor ("NoFunction", nullptr));
    EXPECT_FALSE (AudioProcessorWrapper::isRegistered ("NoFunction"));
    EXPECT_FALSE (AudioProcessorWrapper::isRegistered ({}));

    // A second registration of an id replaces its function.
    ASSERT_TRUE (AudioProcessorWrapper::registerAudioProcessor ("Replaced", [] { return static_cast<juce::AudioProcessor*> (nullptr); }));
    // The first function returns null and could never lead to a hosted processor, so the
    // successful setAudioProcessor below proves that the second one is in use.
    ASSERT_TRUE (AudioProcessorWrapper::registerAudioProcessor ("Replaced", [] { return new GainTestProcessor(); }));
    // Created before the registry is filled, so the ids the rig registers already have their
    // entries. Nothing here empties the registry again, and rigs made later in the same run can
    // only replace existing entries.
    WrapperRig rig;
    EXPECT_TRUE (rig.wrapper->setAudioProcessor ("Replaced"));

    // Counts the fillers accepted and also names the next one. When the loop stops, it is the
    // number of the filler that was refused, which is the id checked afterwards. The assertion in
    // the loop ends the test if the registry never reports that it is full.
    int added = 0;

    while (AudioProcessorWrapper::registerAudioProcessor ("Filler" + juce::String (added), [] { return new GainTestProcessor(); }))
        ASSERT_LE (++added, AudioProcessorWrapper::maxNumRegisteredProcessors);

    EXPECT_FALSE (AudioProcessorWrapper::isRegistered ("Filler" + juce::String (added)));
    // Replacing takes no new entry, so it has to work even when the registry is full.
    EXPECT_TRUE (AudioProcessorWrapper::registerAudioProcessor ("Replaced", [] { return new GainTestProcessor(); }));
    EXPECT_TRUE (log.lines[log.lines.size() - 1].contains ("full"));
}

TEST (AudioProcessorWrapper, EditorContentsFollowTheHostedProcessor)
{
    WrapperRig rig;
    // Made while the wrapper is still empty and kept through every change below, so it has to
    // learn of each swap, and of the wrapper's end, without being asked.
    WrappedAudioProcessorEditorContent before (rig.wrapper.get());
    EXPECT_EQ (before.getEditor(), nullptr);
    EXPECT_TRUE (before.isShowingPlaceholder());

    ASSERT_TRUE (rig.wrapper->setAudioProcessor ("GainTest"));
    auto* firstEditor = before.getEditor();
    ASSERT_NE (firstEditor, nullptr);
    EXPECT_EQ (firstEditor->getAudioProcessor(), rig.wrapper->getWrappedAudioProcessor());
    EXPECT_FALSE (before.isShowingPlaceholder());

    auto after = std::make_unique<WrappedAudioProcessorEditorContent> (rig.wrapper.get());
    EXPECT_NE (after->getEditor(), nullptr);

    // A new processor: new editors of it. A gone content is skipped.
    after = nullptr;
    ASSERT_TRUE (rig.wrapper->setAudioProcessor ("OtherGain"));
    ASSERT_NE (before.getEditor(), nullptr);
    // Compares the processor the editor belongs to and not the editor's address, since a new
    // editor may be allocated where the old one was.
    EXPECT_EQ (before.getEditor()->getAudioProcessor(), rig.wrapper->getWrappedAudioProcessor());

    // The wrapper goes: its editor goes first, the placeholder shows.
    rig.wrapper = nullptr;
    EXPECT_EQ (before.getEditor(), nullptr);
    EXPECT_TRUE (before.isShowingPlaceholder());
    // No expectation follows; the call has to cope with the wrapper already being gone and there
    // being no editor to remove.
    before.setAudioProcessor (nullptr);
}

TEST (AudioProcessorWrapper, ProcessorChangesNeverOverlapARender)
{
    WrapperRig rig;
    auto& w = *rig.wrapper;
    w.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (w.setAudioProcessor ("GainTest"));

    // The thread refers to these by reference, as it does to the wrapper, so it is stopped and
    // joined before the test reads the count and leaves the scope.
    std::atomic<bool> running { true };
    std::atomic<int> numBad { 0 };

    std::thread audio ([&]
    {
        auto b = EffectRig::makeSignal (64, [] (int) { return 1.0f; });

        // Rendering works in place, so the buffer is filled with 1.0 again each time; otherwise
        // the gains would multiply from block to block. The resulting level may differ between
        // blocks, as the gain changes meanwhile, but within a block each sample must equal the
        // first.
        while (running)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, 64);

            w.renderNextBlock (b, 0, 64);
            w.applyEffect (b, 0, 64);

            // Each block is rendered whole by one processor, or passes unchanged.
            const float v = b.getSample (0, 0);

            for (int i = 1; i < 64; ++i)
                if (b.getSample (0, i) != v || b.getSample (1, i) != v)
                    ++numBad;
        }
    });

    // Taken while the other thread is already rendering, so saving is tried against a running
    // render as well.
    const auto state = w.exportAsValueTree();

    for (int i = 0; i < 200; ++i)
    {
        // Even rounds ask for OtherGain and odd ones for GainTest, so the hosted processor keeps
        // being replaced. The gain steps through 0.0 .. 0.9, and every twentieth round also
        // restores the GainTest state, ten times in all.
        w.setAudioProcessor (i % 2 == 0 ? "OtherGain" : "GainTest");
        w.setInternalAttribute (0, (float) (i % 10) / 10.0f);
        w.getAttribute (0);

        if (i % 20 == 0)
            w.restoreFromValueTree (state);
    }

    running = false;
    audio.join();
    EXPECT_EQ (numBad.load(), 0);
}

TEST (AudioProcessorWrapper, BlocksPassUnchangedWhileAnotherThreadHoldsTheProcessor)
{
    WrapperRig rig;
    auto& w = *rig.wrapper;
    w.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (w.setAudioProcessor ("SlowState")); // gain 0.5
    // Stays valid for the whole test because nothing below swaps or restores the processor.
    auto* hosted = w.getWrappedAudioProcessor();

    std::atomic<bool> running { true };
    // blockingCalls starts at -1, so a thread that never stored its result can't be mistaken for
    // one that counted zero.
    std::atomic<int> passed { 0 }, processed { 0 }, other { 0 }, blockingCalls { -1 };

    std::thread audio ([&]
    {
        auto b = EffectRig::makeSignal (64, [] (int) { return 1.0f; });
        // Starts after the buffer is built, so that setup stays outside the watched span. The
        // count is read while the watch is still in scope.
        realtime_checks::ScopedWatch watch;

        while (running)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, 64);

            w.applyEffect (b, 0, 64);

            // Each block is processed whole or passes whole.
            const auto range = b.findMinMax (0, 0, 64);
            // Exact comparison works because 1.0 × 0.5 has no rounding error. A block that is only
            // partly processed has a minimum of 0.5 and a maximum of 1.0, matches neither case and
            // counts as other.
            auto& count = range.getStart() == 1.0f && range.getEnd() == 1.0f ? passed
                        : (range.getStart() == 0.5f && range.getEnd() == 0.5f ? processed : other);
            ++count;
        }

        blockingCalls = realtime_checks::blockingCalls.load();
    });

    // While held, ten blocks pass (at most 5 s).
    const auto tenBlocksPass = [&]
    {
        // Counts from the moment of the call, so blocks that passed before the lock was taken
        // don't help. The deadline turns a render that stalls on the lock into a failed
        // expectation instead of a test that hangs.
        const int start = passed.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        while (passed.load() < start + 10 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        return passed.load() >= start + 10;
    };

    struct Case
    {
        const char* what;
        // Takes the lock, waits while holding it and releases it before returning; the result says
        // whether enough blocks passed in the meantime.
        std::function<bool()> hold;
    };

    const Case cases[] = {
        { "the message thread saves the processor's state",
          [&]
          {
              bool passedWhileSaving = false;
              // exportAsValueTree calls this on the test's own thread, in the middle of saving. If
              // it is never called, the flag stays false and the case fails. It is cleared
              // afterwards because it refers to a local variable.
              SlowStateProcessor::whileSaving = [&] { passedWhileSaving = tenBlocksPass(); };
              w.exportAsValueTree();
              SlowStateProcessor::whileSaving = nullptr;
              return passedWhileSaving;
          } },
        { "the processor holds its callback lock",
          [&]
          {
              // The return value is computed before the lock object is destroyed, so the whole
              // wait happens with the lock held.
              const juce::ScopedLock sl (hosted->getCallbackLock());
              return tenBlocksPass();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (c.hold());

        // Processed again once it is released.
        const int before = processed.load();
        // The starting count is taken after the release, so a rise means that processing has
        // resumed and the wrapper didn't stay in pass-through.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        while (processed.load() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        EXPECT_GT (processed.load(), before);
    }

    running = false;
    audio.join();

    EXPECT_EQ (other.load(), 0);
    EXPECT_EQ (blockingCalls.load(), 0) << realtime_checks::lastCall.load();
}

TEST (AudioProcessorWrapper, TheMidiBufferHasRoomBeforeTheAudioThreadRuns)
{
    WrapperRig rig;
    auto& w = *rig.wrapper;
    w.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (w.setAudioProcessor ("MidiWriting"));
    // The counters belong to the instance, so the concrete type is needed to read them.
    auto* hosted = dynamic_cast<MidiWritingProcessor*> (w.getWrappedAudioProcessor());
    ASSERT_NE (hosted, nullptr);

    // Each block starts from an empty buffer (GainTest checks) with its room kept.
    EXPECT_FLOAT_EQ (rig.renderConstant (0.8f, 256).first, 0.4f);
    // 256 samples in blocks of 64 make four calls. The allocation count covers the first of them
    // too, so the room must have been there before any rendering.
    EXPECT_EQ (hosted->numBlocks, 4);
    EXPECT_EQ (hosted->numAllocatingBlocks, 0);
}

TEST (AudioProcessorWrapper, ParametersFromTheAudioThreadReachOnlyTheProcessorTheyWereMeantFor)
{
    WrapperRig rig;
    auto& w = *rig.wrapper;
    w.prepareToPlay (48000.0, 64);
    // The controller is prepared as well, because its own processBlock is called on the second
    // thread below.
    rig.tc.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (w.setAudioProcessor ("GainTest"));

    // Every parameter of every processor: 0 .. 1, set on the message thread
    // (the processor lock, the parameter's listeners).
    for (int i : { 0, 1, 5, 1000 })
    {
        EXPECT_EQ (w.getAttributeRange (i).minimum, 0.0f) << i;
        EXPECT_EQ (w.getAttributeRange (i).maximum, 1.0f) << i;
        EXPECT_TRUE (w.getAttributeRange (i).isStructural()) << i;
    }

    // The thread is joined before this returns, while the message thread hasn't been pumped yet.
    // The request is therefore known to have been made and can still be seen waiting, without
    // depending on timing.
    const auto requestOnAudioThread = [&] (float value)
    {
        std::thread audio ([&]
        {
            juce::AudioSampleBuffer buffer (2, 64);
            juce::MidiBuffer midi;
            rig.tc.processBlock (buffer, midi); // makes this an audio thread
            w.setAttribute (0, value, juce::dontSendNotification);
        });
        audio.join();
    };

    requestOnAudioThread (0.25f);
    // While the change waits, the two views differ: the processor still has 0.5, but the attribute
    // already reads as the requested 0.25. Pumping messages brings them together.
    EXPECT_FLOAT_EQ (rig.hosted()->gain->get(), 0.5f);
    EXPECT_FLOAT_EQ (w.getAttribute (0), 0.25f);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! w.isAttributeChangePending (0); }));
    EXPECT_FLOAT_EQ (rig.hosted()->gain->get(), 0.25f);

    // A value still waiting when the processor is replaced goes with the old one.
    requestOnAudioThread (0.9f);
    ASSERT_TRUE (w.isAttributeChangePending (0));
    ASSERT_TRUE (w.setAudioProcessor ("OtherGain"));
    EXPECT_FALSE (w.isAttributeChangePending (0));
    // Gives a leftover request time to arrive. If 0.9 were still delivered, the new processor's
    // gain would no longer be its default of 0.5.
    test::pump (50);
    EXPECT_FLOAT_EQ (rig.hosted()->gain->get(), 0.5f);
    EXPECT_FLOAT_EQ (w.getAttribute (0), 0.5f);
}

} // namespace orva
