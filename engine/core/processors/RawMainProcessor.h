#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "engine/core/threads/LockFreeQueue.h"
#include "engine/core/processors/MidiProcessor.h"
#include "engine/core/processors/RestorableObject.h"
#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/core/services/WeakListenerList.h"

namespace orva::raw
{

//==============================================================================
/** A pooled asynchronous update: triggerAsyncUpdate() sends a pooled change
    message through the main controller's UI updater, and handleAsyncUpdate()
    runs on the message thread at the updater's next tick. Other change
    listeners of the broadcaster hear the same message.
*/
class SuspendableAsyncUpdater : public ControlledObject,
                                public SafeChangeBroadcaster,
                                public SafeChangeListener
{
public:
    /** Without a main controller the update is never delivered. Message thread. */
    explicit SuspendableAsyncUpdater (MainController* mc);

    /** Stops listening before anything else goes. */
    ~SuspendableAsyncUpdater() override;

    /** Any thread, the audio thread included; merged while one is pending. */
    void triggerAsyncUpdate() noexcept { sendPooledChangeMessage(); }

    /** The update. Message thread. */
    virtual void handleAsyncUpdate() = 0;

    void changeListenerCallback (SafeChangeBroadcaster*) override { handleAsyncUpdate(); }

private:
    JUCE_DECLARE_NON_COPYABLE (SuspendableAsyncUpdater)
};

//==============================================================================
/** Storage of one value in a var. */
class GenericStorage
{
public:
    virtual ~GenericStorage() = default;
};

/** Loads a value of type T and saves one. */
template <typename T>
class Data : public GenericStorage
{
public:
    virtual void load (const T& value) = 0;
    virtual T save() const = 0;
};

/** Stores one value through a load function and a save function. */
template <typename T>
class LambdaStorage;

template <>
class LambdaStorage<float> : public Data<juce::var>
{
public:
    using LoadFunction = std::function<void (float)>;
    using SaveFunction = std::function<float()>;

    /** Hands a number (or a text holding only a number) to the load function
        as a float. Anything else, a void value and a number that is not
        finite as a float among them, loads nothing, so a value missing from a
        stored state keeps the current one. Nothing without a load function. */
    void load (const juce::var& value) override;

    /** The save function's float as a double, or void without one. */
    juce::var save() const override;

    void setLoadFunction (const LoadFunction& f) { loadFunction = f; }
    void setSaveFunction (const SaveFunction& f) { saveFunction = f; }

private:
    LoadFunction loadFunction;
    SaveFunction saveFunction;
};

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
    /** One named float parameter: a value with callbacks on the thread that
        sets it and on the message thread, stored as its own "Control" tree
        ("id", "value") or as a property of the processor's "Preset" tree.
        Its storage loads into setValue() and saves getValue() unless other
        functions are given.
    */
    class ParameterBase : public SuspendableAsyncUpdater,
                          public LambdaStorage<float>,
                          public RestorableObject
    {
    public:
        using Callback = std::function<void (float)>;

        /** The change messages go through the main controller's pooled
            updater. The value keeps to the range (0 to 1 unless given), which
            the processor that takes the parameter declares for its attribute. */
        ParameterBase (MainController* mc, const juce::String& id, float initialValue = 0.0f,
                       AttributeRange range = AttributeRanges::normalised);
        ~ParameterBase() override;

        const juce::String& getId() const noexcept { return id; }
        float getValue() const noexcept { return value.load(); }
        const AttributeRange& getRange() const noexcept { return range; }

        /** Stores a changed value, limited to the range, calls every
            audio-thread callback whose owner is alive and, when the UI is to
            be updated, triggers the message-thread callbacks. The same value
            again, or one that is not finite, does nothing. The calling thread
            runs the audio-thread callbacks. */
        void setValue (float newValue);

        /** Adds a callback run by setValue() while its owner lives. Message thread. */
        void addValueCallback (Connection* owner, const Callback& f);

        /** Adds a callback run on the message thread after a change (when
            the UI is to be updated) while its owner lives. Message thread. */
        void addMessageThreadCallback (Connection* owner, const Callback& f);

        /** Adds an object told the value by updateConnectedObjects(). Message thread. */
        void addConnectedObject (Connection* c);

        /** Tells every live connected object that handles value updates the
            current value. Message thread. */
        void updateConnectedObjects();

        /** Asks for the pooled change message (and the message-thread
            callbacks) on every value change. */
        void setSendChangeMessageOnValueChange (bool shouldSend) noexcept { updateUI = shouldSend; }

        /** Calls each message-thread callback of a live owner with the current value. */
        void handleAsyncUpdate() override;

        /** A "Control" tree with "id" and the saved "value". */
        juce::ValueTree exportAsValueTree() const override;

        /** Loads "value" when the tree's "id" is this parameter's id. */
        void restoreFromValueTree (const juce::ValueTree& v) override;

    private:
        struct ValueCallback
        {
            Callback f;
            juce::WeakReference<Connection> owner;
        };

        const juce::String id;
        const AttributeRange range;
        std::atomic<float> value;
        juce::Array<ValueCallback> callbacks;
        juce::Array<ValueCallback> messageThreadCallbacks;
        WeakListenerList<Connection> connectedObjects;
        std::atomic<bool> updateUI { false };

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
    float readAttribute (int index) const override;

    /** Sets parameter i (ParameterBase::setValue); nothing when there is none. */
    void applyAttribute (int index, float newValue) override;

    /** The id of parameter i; empty when there is none. */
    juce::Identifier getIdentifierForParameterIndex (int index) const override;

    /** Runs handleOrvaEvent(), then queues a copy for the asynchronous
        listeners when there are any. Audio thread. */
    void processOrvaEvent (OrvaEvent& e) noexcept override;

    /** The processor's state with a "Preset" child: one property per
        parameter, named by its id. */
    juce::ValueTree exportAsValueTree() const override;

    /** Restores the processor's state, then the parameters from its "Preset"
        child (or from the tree itself when it is a "Preset" tree). */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The flat "Preset" tree of the parameters. */
    juce::ValueTree exportParameters() const;

    /** Each parameter loads the property of its id (void when missing); one
        that has a "Control" child of its id in the tree restores from that. */
    void restoreParameters (const juce::ValueTree& preset);

    /** Takes ownership; the parameter's index is the number of parameters
        before, and its attribute takes the parameter's range (a real-time
        attribute: the value callbacks run on the thread that sets it).
        Message thread, before the processor is live. */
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
