#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "ov_core/threads/LockFreeQueue.h"
#include "ov_core/processors/MidiProcessor.h"
#include "ov_core/services/SafeChangeBroadcaster.h"
#include "ov_core/services/WeakListenerList.h"

namespace orva::raw
{

/** The MIDI processor of a front end that is compiled into the program
    instead of being scripted: owns a list of named float parameters (its
    attributes), stores them as a flat "Preset" tree and hands every MIDI
    event it processes to listeners on the message thread.

    Parameters are added while the front end is built (message thread).
*/
class MainProcessor : public MidiProcessor
{
public:
    //==============================================================================
    /** Something that follows a parameter: owner of value callbacks, or a
        connected object told the value on request. Held by weak reference. */
    class Connection
    {
    public:
        virtual ~Connection() { masterReference.clear(); }

        /** True when updateValue() should be called by updateConnectedObjects(). */
        virtual bool handlesValueUpdates() const { return false; }

        /** Called with the parameter's current value. */
        virtual void updateValue (float) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Connection)
    };

    //==============================================================================
    /** One named float parameter. */
    class ParameterBase : public SafeChangeBroadcaster
    {
    public:
        using Callback = std::function<void (float)>;

        /** Writes the value to a var and reads it back. */
        struct Storage
        {
            virtual ~Storage() = default;
            virtual juce::var toVar (float value) const { return value; }

            /** The value a stored var stands for; the current value when the
                var holds no number (a missing property is void). */
            virtual float fromVar (const juce::var& v, float currentValue) const;
        };

        /** The change messages go through the main controller's pooled updater. */
        ParameterBase (MainController* mc, const juce::String& id, float initialValue = 0.0f);
        ~ParameterBase() override;

        const juce::String& getId() const noexcept { return id; }
        float getValue() const noexcept { return value.load(); }

        /** Stores a changed value, calls every callback whose owner is alive
            and, when asked for, sends the pooled change message. The same
            value again does nothing. The calling thread runs the callbacks. */
        void setValue (float newValue);

        /** Adds a callback that lives as long as its owner. Message thread. */
        void addValueCallback (Connection* owner, const Callback& f);

        /** Adds an object told the value by updateConnectedObjects(). Message thread. */
        void addConnectedObject (Connection* c);

        /** Tells every live connected object that handles value updates the
            current value. Message thread. */
        void updateConnectedObjects();

        /** Asks for a pooled change message on every value change. */
        void setSendChangeMessageOnValueChange (bool shouldSend) noexcept { sendChangeMessageOnChange = shouldSend; }

        void setStorage (std::unique_ptr<Storage> newStorage);
        const Storage& getStorage() const noexcept { return *storage; }

    private:
        struct ValueCallback
        {
            Callback f;
            juce::WeakReference<Connection> owner;
        };

        const juce::String id;
        std::atomic<float> value;
        juce::Array<ValueCallback> callbacks;
        WeakListenerList<Connection> connectedObjects;
        bool sendChangeMessageOnChange = false;
        std::unique_ptr<Storage> storage;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterBase)
    };

    //==============================================================================
    /** Receives, on the message thread, a copy of every event the main
        processor processed. Removes itself from the processor when destroyed. */
    class AsyncOrvaEventListener
    {
    public:
        /** Registers with the processor. Message thread. */
        explicit AsyncOrvaEventListener (MainProcessor* mp);
        virtual ~AsyncOrvaEventListener();

        /** One call per event, in the order the events were processed. */
        virtual void onOrvaEvent (OrvaEvent e) = 0;

    private:
        juce::WeakReference<MainProcessor> mainProcessor;
        JUCE_DECLARE_WEAK_REFERENCEABLE (AsyncOrvaEventListener)
    };

    //==============================================================================
    /** Carries the events from the audio thread to the message thread. */
    class AsyncMessageHandler : public SafeChangeBroadcaster,
                                public SafeChangeListener
    {
    public:
        static constexpr size_t queueCapacity = 1024;

        AsyncMessageHandler (MainProcessor& parent, MainController* mc);
        ~AsyncMessageHandler() override;

        /** Queues an event and sends the pooled change message; an event that
            finds the queue full is dropped. Audio thread; never blocks or allocates. */
        void pushEvent (const OrvaEvent& e) noexcept;

        /** Empties the queue into the live listeners. Message thread. */
        void changeListenerCallback (SafeChangeBroadcaster*) override;

    private:
        MainProcessor& parent;
        LockFreeQueue<OrvaEvent, QueueProducers::one> queue { queueCapacity };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsyncMessageHandler)
    };

    //==============================================================================
    MainProcessor (MainController* mc, const juce::String& id);
    ~MainProcessor() override;

    juce::Identifier getType() const override { return "Interface"; }
    juce::String getName() const override { return "Interface"; }
    juce::String getDescription() const override { return "the main interface"; }

    /** The value of parameter i; 0 when there is no such parameter. */
    float getAttribute (int index) const override;

    /** Sets parameter i (ParameterBase::setValue); nothing when there is none. */
    void setInternalAttribute (int index, float newValue) override;

    /** The id of parameter i; empty when there is none. */
    juce::Identifier getIdentifierForParameterIndex (int index) const override;

    /** Runs handleOrvaEvent(), then queues a copy for the asynchronous
        listeners when there are any. Audio thread. */
    void processOrvaEvent (OrvaEvent& e) noexcept override;

    /** The processor's state with a "Preset" child: one property per
        parameter, named by its id. */
    juce::ValueTree exportAsValueTree() const override;

    /** Restores the processor's state, then each parameter from the property
        of its id in the "Preset" child (or in the tree itself when it is a
        "Preset" tree). */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The flat "Preset" tree of the parameters. */
    juce::ValueTree exportParameters() const;

    /** Hands each parameter the property of its id (void when missing). */
    void restoreParameters (const juce::ValueTree& preset);

    /** Takes ownership; the parameter's index is the number of parameters
        before. Message thread, before the processor is live. */
    ParameterBase* addParameter (std::unique_ptr<ParameterBase> p);

    ParameterBase* getParameter (int index) const noexcept { return parameters[index]; }
    int getNumParameters() const noexcept { return parameters.size(); }

    /** Adds the listener unless present. Message thread. */
    void addAsyncOrvaEventListener (AsyncOrvaEventListener* l);

    /** Removes every entry of the listener. Message thread. */
    void removeAsyncOrvaEventListener (AsyncOrvaEventListener* l);

protected:
    /** Called first for every processed event. Audio thread. */
    virtual void handleOrvaEvent (OrvaEvent&) noexcept {}

private:
    friend class AsyncMessageHandler;

    juce::OwnedArray<ParameterBase> parameters;
    WeakListenerList<AsyncOrvaEventListener> asyncListeners;
    std::atomic<int> numAsyncListeners { 0 };
    std::unique_ptr<AsyncMessageHandler> messageHandler;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainProcessor)
};

} // namespace orva::raw
