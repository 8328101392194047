#pragma once

#include <memory>

#include "engine/core/processors/Chain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/processors/MidiProcessor.h"

namespace orva {

/** The chain of MIDI processors that every sound generator owns as its first
    internal chain. Once per block the generator hands it its copy of the
    block's events (processEventBuffer()): whole-buffer processors act first,
    then every processor sees every event in order, and events that lie beyond
    the block wait in the future buffer until their block comes.

    @see MidiProcessor, MidiProcessorFactoryType
*/
class MidiProcessorChain : public MidiProcessor,
                           public Chain
{
public:
    /** Inserts, removes and lists the chain's processors. Its add and remove
        take the iterator lock and then the audio lock while the chain is live.
    */
    class MidiProcessorChainHandler : public Chain::Handler
    {
    public:
        explicit MidiProcessorChainHandler (MidiProcessorChain* chainToHandle);

        /** Prepares, parents and inserts a MIDI processor; a whole-buffer processor
            moves in front of the ordinary ones. Not the audio thread.
        */
        void add (Processor* newProcessor, Processor* insertBefore) override;

        /** Takes a processor of this chain out; other processors are ignored. Not the audio thread. */
        void remove (Processor* processor, bool deleteProcessor = true) override;

        Processor* getProcessor (int index) override;
        const Processor* getProcessor (int index) const override;
        int getNumProcessors() const override;

        /** Deletes every processor at once, without locks: only while the chain
            is not rendered.
        */
        void clear() override;

    private:
        MidiProcessorChain* chain;

        JUCE_DECLARE_NON_COPYABLE (MidiProcessorChainHandler)
    };

    /** owner: the module whose chain this is. Message thread or the loading thread while suspended. */
    MidiProcessorChain (MainController* mc, const juce::String& id, Processor* owner);
    ~MidiProcessorChain() override;

    static juce::Identifier getClassType() { return "MidiProcessorChain"; }

    //==============================================================================
    // Processor

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Midi Processor Chain"; }
    juce::String getDescription() const override { return "chain"; }
    // A chain has no attributes: nothing written reaches anything.
    float readAttribute (int) const override { return 1.0f; }
    void applyAttribute (int, float) override {}

    Processor* getChildProcessor (int index) override { return handler.getProcessor (index); }
    const Processor* getChildProcessor (int index) const override { return handler.getProcessor (index); }
    int getNumChildProcessors() const override { return handler.getNumProcessors(); }

    /** Stores both values and prepares every processor. Not the audio thread. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** Lets every processor see the event in order; a processor that sets the
        ignored flag hides the event from the later ones. Audio thread.
    */
    void processOrvaEvent (OrvaEvent& e) noexcept override;

    /** The event through the processors from that index on. */
    void processFrom (int firstProcessor, OrvaEvent& e) noexcept;

    //==============================================================================
    // Chain

    Processor* getParentProcessor() override { return parentProcessor; }
    const Processor* getParentProcessor() const override { return parentProcessor; }
    Chain::Handler* getHandler() override { return &handler; }
    const Chain::Handler* getHandler() const override { return &handler; }
    void setFactoryType (FactoryType* newType) override;
    FactoryType* getFactoryType() const override { return factoryType.get(); }

    //==============================================================================

    /** The per-block entry, called by the owner sound generator with its copy
        of the block's events. Audio thread; never allocates or locks.
    */
    void processEventBuffer (OrvaEventBuffer& buffer, int numSamples) noexcept;

    /** No processor and no event waiting for a later block: processEventBuffer()
        would leave an empty buffer as it is. Audio thread. */
    bool isIdle() const noexcept
    {
        return processors.isEmpty() && wholeBufferProcessors.isEmpty() && futureEventBuffer.isEmpty();
    }

    /** Adds an event of a later block (dropped when 256 wait already). Audio thread. */
    void addEventToFutureBuffer (const OrvaEvent& e) noexcept { futureEventBuffer.addEvent (e); }

    /** Sets the timestamp of the first waiting event with this id (clamped to
        0 to 1,073,741,823, flags kept); false when none waits. Audio thread.
    */
    bool setFutureEventTimestamp (uint16_t eventId, int timestamp) noexcept;

    /** The events that wait for a later block. Audio thread, or while not rendered. */
    const OrvaEventBuffer& getFutureEventBuffer() const noexcept { return futureEventBuffer; }

private:
    std::unique_ptr<FactoryType> factoryType;
    Processor* parentProcessor;
    MidiProcessorChainHandler handler;
    juce::OwnedArray<MidiProcessor> processors;
    juce::Array<juce::WeakReference<MidiProcessor>> wholeBufferProcessors;
    OrvaEventBuffer futureEventBuffer;
    OrvaEventBuffer releasedEvents; // a processor's held events while they run

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiProcessorChain)
};

} // namespace orva
