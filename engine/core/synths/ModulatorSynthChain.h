#pragma once

#include <atomic>

#include <memory>

#include "engine/core/processors/Chain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/synths/MacroControlBroadcaster.h"
#include "engine/core/synths/ModulatorSynth.h"

namespace orva {

/** The sound generator that holds other sound generators; the root of every
    module tree is one ("Master Chain").

    It has no voices of its own: it renders its child synths into its internal
    buffer, applies its own gain modulation and master effects and adds the sum
    to the buffer it is given. The root container filters incoming MIDI by
    channel; the main controller's render entry calls its
    renderNextBlockWithModulators() once per engine block on the audio thread,
    and the suspension asks it about voices (killAllVoices(), resetAllVoices(),
    needsRendering()).
*/
class ModulatorSynthChain : public ModulatorSynth,
                            public MacroControlBroadcaster,
                            public Chain
{
public:
    /** Adds, removes and lists the child synths. add() and remove() take the
        iterator and then the audio lock while the container is live; message
        thread or the loading thread.
    */
    class ModulatorSynthChainHandler : public Chain::Handler
    {
    public:
        explicit ModulatorSynthChainHandler (ModulatorSynthChain* chainToHandle) : chain (chainToHandle) {}

        /** Routes, prepares, parents and inserts a sound generator before the
            sibling (appends when the sibling is no child).
        */
        void add (Processor* newProcessor, Processor* sibling) override;

        /** Takes the child out (deleted after the locks are released when asked). */
        void remove (Processor* processor, bool deleteProcessor = true) override;

        Processor* getProcessor (int index) override;
        const Processor* getProcessor (int index) const override;
        int getNumProcessors() const override;

        /** Tells the listeners, then deletes every child under the audio lock. */
        void clear() override;

    private:
        ModulatorSynthChain* chain;

        JUCE_DECLARE_NON_COPYABLE (ModulatorSynthChainHandler)
    };

    /** Message thread (or the loading thread while suspended). */
    ModulatorSynthChain (MainController* mc, const juce::String& id, int numVoices);
    ~ModulatorSynthChain() override;

    static juce::Identifier getClassType() { return "SynthChain"; }

    //==============================================================================
    // Processor

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Container"; }
    juce::String getDescription() const override { return "A container for other Sound generators."; }

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains + children.size(); }

    /** The base synth's preparation, then every child's. Takes the audio lock. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    // Render cycle and voices

    /** Renders the children and adds the sum to output (never clears it). Audio thread. */
    void renderNextBlockWithModulators (juce::AudioSampleBuffer& output, const OrvaEventBuffer& events) override;

    /** Every child's kill, then the master-effect tails start. Audio thread. */
    void killAllVoices() override;

    /** Every child's reset, then the master effects are reset. */
    void resetAllVoices() override;

    /** True while a child needs rendering or the master-effect tail runs. */
    bool needsRendering() const override;

    /** The sum over the children. */
    int getNumActiveVoices() const override;

    /** A container needs no envelope. */
    void ensureDefaultEnvelope() override {}

    //==============================================================================
    // RoutableProcessor

    void numSourceChannelsChanged() override;
    void numDestinationChannelsChanged() override {}

    //==============================================================================
    // Chain

    Processor* getParentProcessor() override { return nullptr; }
    const Processor* getParentProcessor() const override { return nullptr; }
    Chain::Handler* getHandler() override { return &handler; }
    const Chain::Handler* getHandler() const override { return &handler; }
    void setFactoryType (FactoryType* newType) override;
    FactoryType* getFactoryType() const override { return factoryType.get(); }

    //==============================================================================
    // MIDI channel filter (written by the settings on the message thread,
    // read by the audio thread: each flag on its own)

    /** Sets the filter from a settings value: bit 0 all channels, bit k channel k. */
    void setActiveChannels (int channelBits) noexcept;

    /** channel 1 to 16. */
    void setChannelEnabled (int channel, bool enabled) noexcept;
    void setAllChannelsEnabled (bool enabled) noexcept { allChannels.store (enabled, std::memory_order_relaxed); }

    /** Whether events of the channel pass: all channels on, or the channel's own flag. */
    bool isChannelEnabled (int channel) const noexcept;

    /** The channel's own flag (1 to 16), whatever the all-channels flag says. */
    bool getChannelFlag (int channel) const noexcept;

    bool areAllChannelsEnabled() const noexcept { return allChannels.load (std::memory_order_relaxed); }

    const juce::String& getPackageName() const noexcept { return packageName; }
    void setPackageName (const juce::String& name) { packageName = name; }

    /** The child sound generators that render (stand-ins of unavailable types are left out). */
    int getNumChildSynths() const noexcept { return synths.size(); }
    ModulatorSynth* getChildSynth (int index) const noexcept { return synths[index]; }

private:
    /** Takes the silent-output flag and tells whether the children may render
        straight into this block of output: a stereo pair at unit gain, no
        voice-independent gain values and no effect of this container's. */
    bool takeStraightChildren (const juce::AudioSampleBuffer& output, int numSamples) noexcept;

    friend class ModulatorSynthChainHandler;

    /** Rebuilds the list of rendered children; under the audio lock when live. */
    void rebuildSynthList();

    std::atomic<bool> channels[16] {};
    std::atomic<bool> allChannels { true };
    ModulatorSynthChainHandler handler { this };
    [[maybe_unused]] const int vArraySize;
    juce::OwnedArray<Processor> children;  // every child, in order
    juce::Array<ModulatorSynth*> synths;   // the children that are sound generators
    std::unique_ptr<FactoryType> factoryType;
    std::unique_ptr<NoMidiInputConstrainer> constrainer;
    juce::String packageName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSynthChain)
};

} // namespace orva
