/*
 * Supplies the chain tests with an owner module, probe effects of the voice, monophonic and master
 * kinds, and a fixture that holds one chain. The probes do little or no audio work: they count
 * calls or store the ranges they are given, and tests read those public fields afterwards. add()
 * builds an effect on the shared controller and hands it to the chain's handler, order() and
 * allOrder() read back the two orders the chain keeps, and renderBlocks() drives the master
 * effects.
 */
#pragma once

#include <gtest/gtest.h>

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/events/OrvaEvent.h"
#include "tests/engine/core/TestEngine.h"

// The effect chain of a routable test owner, with effects of every kind.

using namespace orva;
using orva::test::TestController;

namespace {

/** The owner of the chain in these tests: a routable module with settable channels. */
class TestOwner : public Processor,
                  public RoutableProcessor
{
public:
    TestOwner (MainController* mc, int numChannels)
        : Processor (mc, "Owner", 16)
    {
        getMatrix().setOwnerProcessor (this);
        getMatrix().resetConnections();
        // An effect added to the owner's chain takes its matrix size from this count: an owner
        // with 4 source channels gives the effect 4 sources and 4 destinations.
        getMatrix().setNumSourceChannels (numChannels);
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "TestOwner"; }
    juce::String getDescription() const override { return "owner"; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    void numSourceChannelsChanged() override {}
    void numDestinationChannelsChanged() override {}
};

/** Scales its pair by a gain; counts the calls the chain makes. */
class GainMaster : public MasterEffectProcessor
{
public:
    GainMaster (MainController* mc, const juce::String& id, float g = 0.5f, bool tail = false)
        : MasterEffectProcessor (mc, id), gain (g), tail (tail)
    {
        finaliseModulationChains();
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "GainMaster"; }
    juce::String getDescription() const override { return "gain"; }
    float readAttribute (int) const override { return gain; }
    void applyAttribute (int, float v) override { gain = v; }
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    bool hasTail() const override { return tail; }
    // Goes up once when a fade-out ramp reaches its end, and once more for an effect with a tail
    // when the chain's countdown runs out.
    void voicesKilled() noexcept override { ++numVoicesKilled; }

    void applyEffect (juce::AudioSampleBuffer& b, int s, int n) noexcept override
    {
        // Stays unchanged while the effect is fully bypassed or has no connections, which tells a
        // skipped effect from one applied without audible result.
        ++numApplied;
        b.applyGain (s, n, gain);
    }

    void stopMonophonicVoice() noexcept override { ++numStopped; MasterEffectProcessor::stopMonophonicVoice(); }
    void resetMonophonicVoice() noexcept override { ++numReset; MasterEffectProcessor::resetMonophonicVoice(); }

    float gain;
    bool tail;
    int numVoicesKilled = 0, numApplied = 0, numStopped = 0, numReset = 0;
};

/** Records the pieces it is given per voice. */
class PieceVoiceEffect : public VoiceEffectProcessor
{
public:
    PieceVoiceEffect (MainController* mc, const juce::String& id, bool tail = false)
        : VoiceEffectProcessor (mc, id, 16), tail (tail)
    {
        // Room is made up front because renderVoice() is noexcept and stores a piece just while
        // there is spare capacity, so push_back never reallocates there.
        pieces.reserve (64);
        finaliseModulationChains();
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "PieceVoice"; }
    juce::String getDescription() const override { return "pieces"; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    bool hasTail() const override { return tail; }
    void renderNextBlock (juce::AudioSampleBuffer&, int, int) noexcept override {}

    void renderVoice (int voiceIndex, juce::AudioSampleBuffer&, int s, int n) noexcept override
    {
        // Once the reserved room is full, further pieces are dropped without notice; a test that
        // expects more than 64 needs a larger reserve.
        if (pieces.size() < pieces.capacity())
            pieces.push_back ({ voiceIndex, s, n });
    }

    void stopVoice (int v) noexcept override { lastStopped = v; VoiceEffectProcessor::stopVoice (v); }
    void reset (int v) noexcept override { lastReset = v; VoiceEffectProcessor::reset (v); }

    struct Piece { int voice, start, length; };
    std::vector<Piece> pieces;
    bool tail;
    int lastStopped = -1, lastReset = -1;
};

/** Records the pieces of the sum it is given. */
class PieceMonoEffect : public MonophonicEffectProcessor
{
public:
    PieceMonoEffect (MainController* mc, const juce::String& id)
        : MonophonicEffectProcessor (mc, id)
    {
        finaliseModulationChains();
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "PieceMono"; }
    juce::String getDescription() const override { return "pieces"; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    bool hasTail() const override { return false; }
    // The start is dropped, so this shows how a range is split but not where the pieces lie: 150
    // samples are stored as 64, 64, 22.
    void applyEffect (juce::AudioSampleBuffer&, int, int n) noexcept override { lengths.push_back (n); }
    void stopMonophonicVoice() noexcept override { ++numStopped; }

    std::vector<int> lengths;
    int numStopped = 0;
};

/** A master effect with one modulation chain of its own. */
class ModulatedMaster : public MasterEffectProcessor
{
public:
    ModulatedMaster (MainController* mc, const juce::String& id)
        : MasterEffectProcessor (mc, id)
    {
        getModulationChains().addChainDescription ({ this, "FX Modulation", 0, Modulation::GainMode });
        // The chain is described first and finalised second, so that getChain (0) has a chain to
        // return once the constructor is done.
        finaliseModulationChains();
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "ModulatedMaster"; }
    juce::String getDescription() const override { return "modulated"; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    // The index is ignored because getNumChildProcessors() reports a single child; index 1 would
    // give the same chain again.
    Processor* getChildProcessor (int) override { return getModulationChains().getChain (0); }
    const Processor* getChildProcessor (int) const override { return getModulationChains().getChain (0); }
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    bool hasTail() const override { return false; }
    void applyEffect (juce::AudioSampleBuffer&, int, int) noexcept override {}
};

struct EffectChainFixture : ::testing::Test
{
    ~EffectChainFixture() override
    {
        // Runs before the members are destroyed, so the chain is emptied while controller and
        // owner still exist. It dereferences the chain, so a test that resets the pointer has to
        // put a new chain in its place.
        chain->getHandler()->clear();
    }

    // Puts the controller in front of the given arguments and lets the handler own the new effect.
    // With a null sibling the effect goes last among its kind; a sibling of the same kind puts it
    // in front of that one. The returned pointer doesn't own the effect and must not be used after
    // remove() or clear().
    template <class T, class... Args>
    T* add (Processor* sibling, Args&&... args)
    {
        auto* fx = new T (&tc, std::forward<Args> (args)...);
        chain->getHandler()->add (fx, sibling);
        return fx;
    }

    juce::StringArray order() const
    {
        juce::StringArray ids;

        for (int i = 0; i < chain->getNumChildProcessors(); ++i)
            ids.add (chain->getChildProcessor (i)->getId());

        return ids;
    }

    juce::StringArray allOrder() const
    {
        juce::StringArray ids;

        // The flat list follows insertion, whatever sibling was passed, until moveProcessor()
        // swaps entries in it.
        for (auto* fx : chain->getAllEffects())
            ids.add (fx->getId());

        return ids;
    }

    /** Renders blocks of a constant 1.0 through the master effects; returns the last block. */
    juce::AudioSampleBuffer renderBlocks (int numBlocks, int blockSize, int numChannels = 2)
    {
        juce::AudioSampleBuffer b (numChannels, blockSize);

        for (int i = 0; i < numBlocks; ++i)
        {
            // Refilled for each block because the effects work in place; otherwise a gain of 0.5
            // would give 0.25 after the second block.
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, blockSize);

            chain->renderMasterEffects (b);
        }

        // numBlocks has to be at least 1: a new buffer isn't cleared, so without a block its
        // samples are undefined.
        return b;
    }

    // The order of these three matters: the owner takes the controller's address and the chain the
    // owner's, and destruction runs in reverse.
    TestController tc;
    TestOwner owner { &tc, 2 };
    std::unique_ptr<EffectProcessorChain> chain = std::make_unique<EffectProcessorChain> (&owner, "FX", 16);
};

} // namespace
