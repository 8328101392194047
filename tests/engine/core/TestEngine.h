#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

#include "engine/core/processors/Chain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/threads/HostConnection.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "tests/MessageLoop.h"

namespace orva::test {

/** Item ids and texts of a menu, sub-menus flattened in order; sub-menu names get a "/" prefix. */
inline void collectMenuItems (const std::vector<TypeMenu::Entry>& entries, juce::Array<int>& ids, juce::StringArray& texts)
{
    for (const auto& e : entries)
    {
        if (e.isSubMenu)
        {
            texts.add ("/" + e.name);
            collectMenuItems (e.subMenu, ids, texts);
        }
        else
        {
            ids.add (e.id);
            texts.add (e.name);
        }
    }
}

inline void collectMenuItems (const TypeMenu& m, juce::Array<int>& ids, juce::StringArray& texts)
{
    collectMenuItems (m.entries, ids, texts);
}

/** The smallest concrete module: no attributes, no children. */
class TestProcessor : public Processor
{
public:
    TestProcessor (MainController* mc, const juce::String& id, int numVoices = 1)
        : Processor (mc, id, numVoices)
    {
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "TestProcessor"; }
    juce::String getDescription() const override { return "A module for tests"; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
};

/** A module with two attributes, "Gain" and "Mix", written to its state. */
class TestModule : public Processor
{
public:
    TestModule (MainController* mc, const juce::String& id)
        : Processor (mc, id, 1)
    {
        addAttribute ("Gain", AttributeRanges::undeclared);
        addAttribute ("Mix", AttributeRanges::undeclared);
    }

    static juce::Identifier getClassType() { return "TestModule"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getDescription() const override { return "A module with two attributes"; }

    float readAttribute (int index) const override
    {
        return juce::isPositiveAndBelow (index, 2) ? values[index] : 0.0f;
    }

    void applyAttribute (int index, float v) override
    {
        if (juce::isPositiveAndBelow (index, 2))
            values[index] = v;
    }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    juce::ValueTree exportAsValueTree() const override
    {
        auto v = Processor::exportAsValueTree();

        for (int i = 0; i < 2; ++i)
            v.setProperty (getIdentifierForParameterIndex (i), values[i], nullptr);

        return v;
    }

    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        Processor::restoreFromValueTree (v);

        for (int i = 0; i < 2; ++i)
            values[i] = (float) v.getProperty (getIdentifierForParameterIndex (i), getDefaultValue (i));
    }

private:
    float values[2] = { 1.0f, 1.0f };
};

/** A chain of test modules, test chains and test synths. Owns its processors
    and deletes them with itself.
*/
class TestChain : public Processor,
                  public Chain
{
public:
    class Factory : public FactoryType
    {
    public:
        explicit Factory (Processor* owner) : FactoryType (owner)
        {
            types.add ({ "TestModule", "Test Module" });
            types.add ({ "TestChain", "Test Chain" });
            types.add ({ "TestSynth", "Test Synth" });
        }

        Processor* createProcessor (int typeIndex, const juce::String& id) override;
        const juce::Array<TypeEntry>& getTypeList() const override { return types; }

    private:
        juce::Array<TypeEntry> types;
    };

    class TestHandler : public Chain::Handler
    {
    public:
        explicit TestHandler (TestChain& c) : chain (c) {}

        void add (Processor* p, Processor* insertBefore) override
        {
            LockHelpers::SafeLock itLock (chain.getMainController(), LockHelpers::IteratorLock, chain.isLive());
            LockHelpers::SafeLock audioLock (chain.getMainController(), LockHelpers::AudioLock, chain.isLive());

            const int index = chain.processors.indexOf (insertBefore);
            chain.processors.insert (index, p);
            p->setParentProcessor (&chain);
            p->setLive (chain.isLive());
            notifyListeners (Added, p);
        }

        void remove (Processor* p, bool deleteProcessor) override
        {
            LockHelpers::SafeLock itLock (chain.getMainController(), LockHelpers::IteratorLock, chain.isLive());
            LockHelpers::SafeLock audioLock (chain.getMainController(), LockHelpers::AudioLock, chain.isLive());
            chain.processors.removeObject (p, deleteProcessor);
        }

        Processor* getProcessor (int index) override { return chain.processors[index]; }
        const Processor* getProcessor (int index) const override { return chain.processors[index]; }
        int getNumProcessors() const override { return chain.processors.size(); }
        void clear() override { chain.processors.clear(); }

    private:
        TestChain& chain;
    };

    TestChain (MainController* mc, const juce::String& id, Processor* owner = nullptr)
        : Processor (mc, id, 1), parent (owner)
    {
        setFactoryType (new Factory (this));
    }

    ~TestChain() override { processors.clear(); }

    static juce::Identifier getClassType() { return "TestChain"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getDescription() const override { return "A chain for tests"; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}

    Processor* getChildProcessor (int index) override { return processors[index]; }
    const Processor* getChildProcessor (int index) const override { return processors[index]; }
    int getNumChildProcessors() const override { return processors.size(); }

    Processor* getParentProcessor() override { return parent; }
    const Processor* getParentProcessor() const override { return parent; }
    Handler* getHandler() override { return &handler; }
    const Handler* getHandler() const override { return &handler; }

    void setFactoryType (FactoryType* newType) override
    {
        if (newType != factory.get())
            factory.reset (newType);
    }

    FactoryType* getFactoryType() const override { return factory.get(); }

private:
    Processor* parent;
    juce::OwnedArray<Processor> processors;
    TestHandler handler { *this };
    std::unique_ptr<FactoryType> factory;
};

/** A module with one fixed internal chain ("<id>_chain"), like a sound generator. */
class TestSynth : public Processor
{
public:
    TestSynth (MainController* mc, const juce::String& id)
        : Processor (mc, id, 1), internalChain (mc, id + "_chain", this)
    {
        internalChain.setParentProcessor (this);
    }

    static juce::Identifier getClassType() { return "TestSynth"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getDescription() const override { return "A module with an internal chain"; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    int getNumInternalChains() const override { return 1; }

    Processor* getChildProcessor (int index) override { return index == 0 ? &internalChain : nullptr; }
    const Processor* getChildProcessor (int index) const override { return index == 0 ? &internalChain : nullptr; }
    int getNumChildProcessors() const override { return 1; }

    TestChain& getInternalChain() { return internalChain; }

private:
    TestChain internalChain;
};

inline Processor* TestChain::Factory::createProcessor (int typeIndex, const juce::String& id)
{
    auto* mc = getOwner()->getMainController();

    switch (typeIndex)
    {
        case 0: return new TestModule (mc, id);
        case 1: return new TestChain (mc, id, getOwner());
        case 2: return new TestSynth (mc, id);
        default: return nullptr;
    }
}

/** A root container that records what the render entry hands it and plays a
    sine per held note, so that splitter and carry-over paths can be compared
    sample by sample. Never allocates while rendering.
*/
class RecordingChain : public ModulatorSynthChain
{
public:
    using ModulatorSynthChain::ModulatorSynthChain;

    struct Block
    {
        int numSamples = 0;
        int numEvents = 0;
        OrvaEvent events[8];
    };

    void prepareToPlay (double sr, int blockSize) override
    {
        Processor::prepareToPlay (sr, blockSize);
        blocks.reserve (4096);
    }

    void renderNextBlockWithModulators (juce::AudioSampleBuffer& output, const OrvaEventBuffer& events) override
    {
        if (blocks.size() < blocks.capacity())
        {
            Block b;
            b.numSamples = output.getNumSamples();
            b.numEvents = events.getNumUsed();

            for (int i = 0; i < juce::jmin (8, events.getNumUsed()); ++i)
                b.events[i] = events.getEvent (i);

            blocks.push_back (b);
        }

        int eventIndex = 0;

        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            while (eventIndex < events.getNumUsed() && events.getEvent (eventIndex).getTimeStamp() <= i)
            {
                const auto& e = events.getEvent (eventIndex++);

                if (e.isNoteOn())
                {
                    gain = (float) e.getVelocity() / 127.0f;
                    increment = 2.0 * juce::MathConstants<double>::pi * e.getFrequency() / 44100.0;
                    phase = 0.0;
                }
                else if (e.isNoteOff() || e.isAllNotesOff())
                {
                    gain = 0.0f;
                }
            }

            const float v = gain * (float) std::sin (phase);
            phase += increment;

            for (int c = 0; c < output.getNumChannels(); ++c)
                output.addSample (c, i, v);
        }

        renderDrone (output);
    }

    //==============================================================================
    // The drone: a constant signal that plays while rendered, so that silence is
    // observable. killAllVoices() lets it fade for fadeBlocks rendered blocks
    // (needsRendering() stays true meanwhile); resetAllVoices() starts it again.

    void killAllVoices() noexcept override
    {
        ++numKills;

        if (! killed.exchange (true))
            fadeRemaining.store (fadeBlocks.load());
    }

    void resetAllVoices() noexcept override
    {
        ++numResets;
        fadeRemaining.store (0);
        killed.store (false);
    }

    bool needsRendering() const noexcept override { return fadeRemaining.load() > 0; }

    std::atomic<bool> droneEnabled { false };
    std::atomic<int> fadeBlocks { 0 };
    std::atomic<int> numKills { 0 }, numResets { 0 }, numRenderedBlocks { 0 };
    std::atomic<bool> killed { false };

    std::vector<Block> blocks;

private:
    void renderDrone (juce::AudioSampleBuffer& output) noexcept
    {
        ++numRenderedBlocks;

        if (! droneEnabled.load())
            return;

        const bool sounding = ! killed.load() || fadeRemaining.load() > 0;

        if (killed.load() && fadeRemaining.load() > 0)
            --fadeRemaining;

        if (sounding)
            for (int c = 0; c < output.getNumChannels(); ++c)
                for (int i = 0; i < output.getNumSamples(); ++i)
                    output.addSample (c, i, droneLevel);
    }

    static constexpr float droneLevel = 0.25f;
    std::atomic<int> fadeRemaining { 0 };
    float gain = 0.0f;
    double phase = 0.0, increment = 0.0;
};

//==============================================================================
/** A sound for every channel and velocity, over a key range. */
class TestSound : public ModulatorSynthSound
{
public:
    explicit TestSound (int lowKey = 0, int highKey = 127) : low (lowKey), high (highKey) {}

    bool appliesToNote (int note) override { return note >= low && note <= high; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }

private:
    const int low, high;
};

/** A voice that plays a constant level of 1.0 on both channels. It needs no
    envelope: it ends at its note-off, or once its kill fade is done.
*/
class ConstantVoice : public ModulatorSynthVoice
{
public:
    using ModulatorSynthVoice::ModulatorSynthVoice;

    void calculateBlock (int startSample, int numSamples) override
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (voiceBuffer.getWritePointer (c, startSample), 1.0f, numSamples);
    }

    void checkRelease() override;
};

/** A sound generator of constant voices (one sound per key range given). */
class ConstantSynth : public ModulatorSynth
{
public:
    ConstantSynth (MainController* mc, const juce::String& id, int numVoices, std::initializer_list<std::pair<int, int>> ranges = { { 0, 127 } })
        : ModulatorSynth (mc, id, numVoices)
    {
        for (int i = 0; i < numVoices; ++i)
            addVoice (new ConstantVoice (this));

        for (const auto& r : ranges)
            addSound (new TestSound (r.first, r.second));

        finaliseModulationChains();
    }

    juce::Identifier getType() const override { return "ConstantSynth"; }
    juce::String getDescription() const override { return "A synth of constant voices for tests"; }

    void prepareToPlay (double sr, int blockSize) override
    {
        ModulatorSynth::prepareToPlay (sr, blockSize);
        setRequiresEnvelope (false);
    }

    /** When set, released voices keep sounding until they are killed. */
    bool ringsAfterRelease = false;
};

inline void ConstantVoice::checkRelease()
{
    const bool rings = static_cast<ConstantSynth*> (getOwnerSynth())->ringsAfterRelease;

    if ((isBeingKilled() && getKillFadeLevel() < 0.001f) || (isReleased() && ! rings))
        resetVoice();
}

/** A main controller whose root container is a ChainType ("Master Chain",
    256 voices), driven like the audio processor of a host: prepareToPlay()
    and processBlock() go through the render entry, and the controller is its
    own host connection, with a settable play head. The program's main
    composes the engine's libraries before any controller is built.
*/
template <class ChainType>
class ControllerWithRoot : public MainController,
                           private HostConnection
{
public:
    ControllerWithRoot()
        : chain (std::make_unique<ChainType> (this, "Master Chain", 256))
    {
        setHostConnection (this);
    }

    ~ControllerWithRoot() override
    {
        getKillStateHandler().setState (KillStateHandler::ShuttingDown);
        setIsBeingDeleted();

        // No worker may run on the tree while it is deleted.
        getScriptingService().cancelAllJobs();
        getSampleManager().cancelAllJobs();
        chain = nullptr;
    }

    ModulatorSynthChain* getMainSynthChain() override { return chain.get(); }
    const ModulatorSynthChain* getMainSynthChain() const override { return chain.get(); }
    ChainType& getChain() { return *chain; }

    void prepareToPlay (double sr, int bs) { getDelayedRenderer().prepareToPlayWrapped (sr, bs); }
    void processBlock (juce::AudioSampleBuffer& b, juce::MidiBuffer& m) { getDelayedRenderer().processWrapped (b, m); }

    /** The play head the engine reads in every block (null: none). */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) noexcept { playHead.store (newPlayHead); }
    juce::AudioPlayHead* getPlayHead() const noexcept { return playHead.load(); }

    /** Whether the engine held the host's callback back. */
    bool isSuspended() const noexcept { return suspended.load(); }
    void suspendProcessing (bool shouldBeSuspended) noexcept { suspended.store (shouldBeSuspended); }

    /** The latency the engine told the host of. */
    int getLatencySamples() const noexcept { return latency.load(); }
    void setLatencySamples (int samples) noexcept { latency.store (samples); }

    /** Called with each latency the engine tells the host of, on the thread that tells it. */
    std::function<void (int)> onHostLatency;

    /** How often the engine asked the host to refresh its parameters' display. */
    std::atomic<int> numHostDisplayRefreshes { 0 };

private:
    juce::AudioPlayHead* getHostPlayHead() noexcept override { return getPlayHead(); }
    bool isHostCallbackSuspended() const noexcept override { return isSuspended(); }
    void suspendHostCallback (bool shouldBeSuspended) override { suspendProcessing (shouldBeSuspended); }
    void refreshHostDisplay() override { ++numHostDisplayRefreshes; }
    int getHostLatency() const noexcept override { return getLatencySamples(); }

    void setHostLatency (int samples) override
    {
        setLatencySamples (samples);

        if (onHostLatency)
            onHostLatency (samples);
    }

    bool isHostPlugin() const noexcept override { return false; }

    std::atomic<juce::AudioPlayHead*> playHead { nullptr };
    std::atomic<bool> suspended { false };
    std::atomic<int> latency { 0 };
    std::unique_ptr<ChainType> chain;
};

/** A main controller with a recording root container and a settable play head. */
class TestController : public ControllerWithRoot<RecordingChain>
{
};

/** A main controller whose root is the real container. */
class SynthController : public ControllerWithRoot<ModulatorSynthChain>
{
};

/** Calls the render entry like an audio device: one block every few
    milliseconds on its own thread, recording whether each block was silent.
*/
class AudioDriver
{
public:
    explicit AudioDriver (TestController& controller, int blockSizeToUse = 256, int intervalMsToUse = 3)
        : tc (controller), blockSize (blockSizeToUse), intervalMs (intervalMsToUse)
    {
    }

    ~AudioDriver() { stop(); }

    void start()
    {
        stop();
        running = true;
        thread = std::thread ([this] { run(); });
    }

    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    /** Waits (pumping the message thread) until pred() holds; false after timeoutMs. */
    static bool waitFor (const std::function<bool()>& pred, int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! pred())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            orva::test::pump (2);
        }

        return true;
    }

    /** Waits until n more blocks were rendered. */
    bool waitForBlocks (int n, int timeoutMs = 20000)
    {
        const int target = numBlocks.load() + n;
        return waitFor ([&] { return numBlocks.load() >= target; }, timeoutMs);
    }

    std::atomic<int> numBlocks { 0 }, numLoudBlocks { 0 }, numSilentBlocks { 0 };
    std::atomic<bool> lastBlockLoud { false };

    /** While set, every loud block counts in loudWhileWatched. */
    std::atomic<bool> watch { false };
    std::atomic<int> loudWhileWatched { 0 }, silentWhileWatched { 0 };

private:
    void run()
    {
        juce::AudioSampleBuffer buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        while (running)
        {
            buffer.clear();
            tc.processBlock (buffer, midi);

            const bool loud = buffer.getMagnitude (0, blockSize) > 0.0f;
            const bool watched = watch.load();

            lastBlockLoud = loud;
            ++(loud ? numLoudBlocks : numSilentBlocks);

            if (watched)
                ++(loud ? loudWhileWatched : silentWhileWatched);

            ++numBlocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (intervalMs));
        }
    }

    TestController& tc;
    const int blockSize, intervalMs;
    std::atomic<bool> running { false };
    std::thread thread;
};

/** A host play head with a fixed position. */
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

} // namespace orva::test
