#pragma once

#include <juce_core/juce_core.h>

#include "engine/core/services/WeakListenerList.h"

namespace orva {

class Processor;
class FactoryType;

/** The interface of every list of child modules in the module tree (MIDI
    processor chains, modulator chains, effect chains, the child lists of
    containers and groups). A chain class derives from Processor and from this;
    it offers a Handler that changes its contents and a FactoryType that says
    which module types it holds and creates them.

    @see Chain::Handler, FactoryType
*/
class Chain
{
public:
    /** Changes a chain's contents. Each chain class has its own subclass that
        holds a pointer to its chain and takes the locks that guard the chain.
    */
    class Handler
    {
    public:
        /** What a handler tells its listeners. */
        enum EventType
        {
            Added = 0,   ///< sent by add() once the processor is in the chain
            Removed,     ///< sent by remove() before anything changes
            Bypassed,    ///< a modulator of a modulator chain changed its bypass state
            Cleared      ///< sent by clear() before the processors are deleted (processor null)
        };

        /** Told about the changes of a handler. Message thread or loading thread. */
        class Listener
        {
        public:
            virtual ~Listener() { masterReference.clear(); }
            virtual void processorChanged (EventType type, Processor* processor) = 0;

        private:
            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        Handler() = default;
        virtual ~Handler();

        /** Inserts newProcessor before insertBefore, or appends it when insertBefore
            is null or not in the chain. The chain owns it afterwards.
            Message thread or loading thread, never the audio thread.
        */
        virtual void add (Processor* newProcessor, Processor* insertBefore) = 0;

        /** Takes the processor out of the chain and deletes it when asked. Not the audio thread. */
        virtual void remove (Processor* processor, bool deleteProcessor = true) = 0;

        /** The processor at index, or null when the index is out of range. */
        virtual Processor* getProcessor (int index) = 0;
        virtual const Processor* getProcessor (int index) const = 0;

        /** Moves a processor by delta places; only effect chains do this. */
        virtual void moveProcessor (Processor* processor, int delta);

        virtual int getNumProcessors() const = 0;

        /** Empties the chain at once. Only while the chain is not rendered. */
        virtual void clear() = 0;

        /** Empties the chain for a restore or a chain's destruction: removes the
            processors one by one without deleting them and hands each to the main
            controller, which deletes it later through the suspension machinery.
            With an owner, the owner and its subtree are first set not live (under
            the iterator and audio locks when the owner is live).
            Message thread or loading thread.
        */
        void clearAsync (Processor* owner = nullptr);

        /** Adds the listener unless it is already registered. Any thread but the audio thread. */
        void addListener (Listener* l);

        /** Removes every entry of the listener. Any thread but the audio thread. */
        void removeListener (Listener* l);

        /** Calls processorChanged on every live listener, in registration order,
            under the listener lock.
        */
        void notifyListeners (EventType type, Processor* processor);

    private:
        WeakListenerList<Listener, juce::CriticalSection> listeners;

        JUCE_DECLARE_NON_COPYABLE (Handler)
    };

    /** The module that owns the chain; null for the container's child list. */
    virtual Processor* getParentProcessor() = 0;
    virtual const Processor* getParentProcessor() const = 0;

    virtual Handler* getHandler() = 0;
    virtual const Handler* getHandler() const = 0;

    virtual ~Chain() = default;

    /** Takes ownership of newType; the previous factory type is deleted when it differs. */
    virtual void setFactoryType (FactoryType* newType) = 0;

    /** The owned factory type. */
    virtual FactoryType* getFactoryType() const = 0;
};

} // namespace orva
