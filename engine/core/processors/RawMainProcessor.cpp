/*
 * Holds a processor's parameters as objects and passes its events on to listeners outside the
 * audio callback. A parameter change is limited, stored and handed to the direct callbacks at
 * once, while the message-thread callbacks follow through an async update. Events are handled
 * first and then queued, if anyone listens, for a pooled message that drains the queue. Saving and
 * restoring go through each parameter's load and save functions, so a restored value takes the
 * same path as any other change.
 */
#include "engine/core/processors/RawMainProcessor.h"

#include <cmath>
#include <limits>

namespace orva::raw
{

SuspendableAsyncUpdater::SuspendableAsyncUpdater (MainController* mc)
    : ControlledObject (mc)
{
    if (mc != nullptr)
        enablePooledUpdate (getEngine()->getGlobalUIUpdater());

    // The object listens to its own change messages, so the destructor has to take it off the list
    // again.
    addChangeListener (this);
}

SuspendableAsyncUpdater::~SuspendableAsyncUpdater()
{
    removeChangeListener (this);
}

//==============================================================================
void LambdaStorage<float>::load (const juce::var& v)
{
    // Whatever cannot be read as a number leaves the current value alone, including the void value
    // of a missing property.
    if (! loadFunction)
        return;

    double x = 0.0;

    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        x = (double) v;
    }
    else if (v.isString())
    {
        // " 0.5 " is trimmed and loads as 0.5, while "nan" fails the character check. "1e40"
        // passes it but is beyond the float range and is dropped by the last test.
        const auto text = v.toString().trim();

        if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE"))
            return;

        x = text.getDoubleValue();
    }
    else
    {
        return;
    }

    // A stored state may hold anything: only what a float holds finitely loads.
    if (std::isfinite (x) && std::abs (x) <= (double) std::numeric_limits<float>::max())
        loadFunction ((float) x);
}

juce::var LambdaStorage<float>::save() const
{
    if (! saveFunction)
        return {};

    // Widened to double, the floating-point type a var stores.
    return (double) saveFunction();
}

//==============================================================================
MainProcessor::ParameterBase::ParameterBase (MainController* mc, const juce::String& parameterId, float initialValue,
                                             AttributeRange valueRange)
    : SuspendableAsyncUpdater (mc),
      id (parameterId),
      range (valueRange),
      value (std::isfinite (initialValue) ? valueRange.limit (initialValue) : valueRange.minimum)
{
    // Loading goes through setValue(), so a stored value is limited to the range and runs the
    // callbacks if it changes anything.
    setLoadFunction ([this] (float v) { setValue (v); });
    setSaveFunction ([this] { return getValue(); });
}

MainProcessor::ParameterBase::~ParameterBase() = default;

void MainProcessor::ParameterBase::setValue (float newValue)
{
    if (! std::isfinite (newValue))
        return;

    // Limited before the comparison: with a maximum of 1 and a value already at 1, setting 1.5
    // counts as no change and calls nobody.
    newValue = range.limit (newValue);

    if (value.load() == newValue)
        return;

    // Stored before the callbacks run, so one that reads the parameter sees the new value. They
    // run on the thread that called setValue().
    value.store (newValue);

    for (const auto& c : callbacks)
        if (c.owner.get() != nullptr && c.f)
            c.f (newValue);

    if (updateUI.load())
        triggerAsyncUpdate();
}

void MainProcessor::ParameterBase::addValueCallback (Connection* owner, const Callback& f)
{
    callbacks.add ({ f, owner });
}

void MainProcessor::ParameterBase::addMessageThreadCallback (Connection* owner, const Callback& f)
{
    messageThreadCallbacks.add ({ f, owner });
}

void MainProcessor::ParameterBase::handleAsyncUpdate()
{
    // Read at delivery, not at the trigger, so after several quick changes the callbacks get the
    // current value.
    const auto v = getValue();

    for (const auto& c : messageThreadCallbacks)
        if (c.owner.get() != nullptr && c.f)
            c.f (v);
}

void MainProcessor::ParameterBase::addConnectedObject (Connection* c)
{
    connectedObjects.add (c);
}

void MainProcessor::ParameterBase::updateConnectedObjects()
{
    connectedObjects.call ([this] (Connection& c)
    {
        if (c.handlesValueUpdates())
            c.updateValue (getValue());
    });
}

juce::ValueTree MainProcessor::ParameterBase::exportAsValueTree() const
{
    juce::ValueTree v ("Control");
    v.setProperty ("id", id, nullptr);
    v.setProperty ("value", save(), nullptr);
    return v;
}

void MainProcessor::ParameterBase::restoreFromValueTree (const juce::ValueTree& v)
{
    // A tree carrying another parameter's id is ignored.
    if (v["id"].toString() == id)
        load (v["value"]);
}

//==============================================================================
MainProcessor::AsyncOrvaEventListener::AsyncOrvaEventListener (MainProcessor* mp)
    : mainProcessor (mp)
{
    if (mp != nullptr)
        mp->addAsyncOrvaEventListener (this);
}

MainProcessor::AsyncOrvaEventListener::~AsyncOrvaEventListener()
{
    // Gives null when the processor was destroyed first; there is then no list to leave.
    if (auto* mp = mainProcessor.get())
        mp->removeAsyncOrvaEventListener (this);

    masterReference.clear();
}

//==============================================================================
MainProcessor::AsyncMessageHandler::AsyncMessageHandler (MainProcessor& p, MainController* mc)
    : parent (p)
{
    if (mc != nullptr)
        enablePooledUpdate (p.getEngine()->getGlobalUIUpdater());

    addChangeListener (this);
}

MainProcessor::AsyncMessageHandler::~AsyncMessageHandler()
{
    removeChangeListener (this);
}

void MainProcessor::AsyncMessageHandler::pushEvent (const OrvaEvent& e) noexcept
{
    // Queued before the message is sent, so the delivery it causes finds the event.
    queue.tryPush (e);
    sendPooledChangeMessage();
}

void MainProcessor::AsyncMessageHandler::changeListenerCallback (SafeChangeBroadcaster*)
{
    OrvaEvent e;

    // Drains the whole queue, because one message may stand for several events: after three pushes
    // the first delivery hands out all three, and a later one finds nothing to do.
    while (queue.tryPop (e))
    {
        parent.asyncListeners.callWithoutLock ([&e] (AsyncOrvaEventListener& l) { l.onOrvaEvent (e); }, AddedDuringWalk::skipped);
    }
}

//==============================================================================
MainProcessor::MainProcessor (MainController* mc, const juce::String& id)
    : MidiProcessor (mc, id),
      messageHandler (std::make_unique<AsyncMessageHandler> (*this, mc))
{
}

MainProcessor::~MainProcessor()
{
    // The handler goes first because its callback uses this processor's listener list. Clearing
    // the weak references then lets listeners that outlive the processor see that it is gone.
    messageHandler = nullptr;
    masterReference.clear();
}

float MainProcessor::readAttribute (int index) const
{
    // The array gives nullptr for an index out of range, so an unknown attribute reads as 0 and
    // writing one does nothing.
    if (auto* p = parameters[index])
        return p->getValue();

    return 0.0f;
}

void MainProcessor::applyAttribute (int index, float newValue)
{
    if (auto* p = parameters[index])
        p->setValue (newValue);
}

juce::Identifier MainProcessor::getIdentifierForParameterIndex (int index) const
{
    if (auto* p = parameters[index])
        if (p->getId().isNotEmpty())
            return juce::Identifier (p->getId());

    return {};
}

void MainProcessor::processOrvaEvent (OrvaEvent& e) noexcept
{
    handleOrvaEvent (e);

    // The atomic count spares the audio path the queue and the listener list when nobody listens.
    // The event is copied after handling, so listeners see any changes the handler made to it.
    if (numAsyncListeners.load() > 0)
        messageHandler->pushEvent (e);
}

juce::ValueTree MainProcessor::exportParameters() const
{
    juce::ValueTree preset ("Preset");

    // Parameters without an id have no property name to be stored under and are left out.
    for (auto* p : parameters)
        if (p->getId().isNotEmpty())
            preset.setProperty (p->getId(), p->save(), nullptr);

    return preset;
}

void MainProcessor::restoreParameters (const juce::ValueTree& preset)
{
    for (auto* p : parameters)
    {
        if (p->getId().isEmpty())
            continue;

        juce::ValueTree control;

        // Two layouts are read: a "Control" child with the parameter's id, the last one if there
        // are several, or else a property named after the id, as exportParameters() writes it.
        for (const auto& child : preset)
            if (child.hasType ("Control") && child["id"].toString() == p->getId())
                control = child;

        if (control.isValid())
            p->restoreFromValueTree (control);
        else
            p->load (preset.getProperty (p->getId()));
    }
}

juce::ValueTree MainProcessor::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();
    v.appendChild (exportParameters(), nullptr);
    return v;
}

void MainProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    // A bare "Preset" tree sets the parameters only and leaves bypass state and children
    // untouched. A full state restores the base class first, then its "Preset" child; without that
    // child the parameters keep their values.
    if (v.hasType ("Preset"))
    {
        restoreParameters (v);
        return;
    }

    MidiProcessor::restoreFromValueTree (v);
    restoreParameters (v.getChildWithName ("Preset"));
}

MainProcessor::ParameterBase* MainProcessor::addParameter (std::unique_ptr<ParameterBase> p)
{
    if (p == nullptr)
        return nullptr;

    // Keeps the processor's identifier list in attribute-index order.
    addAttribute (p->getId().isNotEmpty() ? juce::Identifier (p->getId()) : juce::Identifier(), p->getRange());

    // The array takes ownership; the returned pointer is only for access.
    return parameters.add (p.release());
}

void MainProcessor::addAsyncOrvaEventListener (AsyncOrvaEventListener* l)
{
    asyncListeners.add (l);
    // Copied from the list's size instead of counted up, so adding a listener twice or removing an
    // unknown one cannot make the two disagree.
    numAsyncListeners.store (asyncListeners.size());
}

void MainProcessor::removeAsyncOrvaEventListener (AsyncOrvaEventListener* l)
{
    asyncListeners.remove (l);
    numAsyncListeners.store (asyncListeners.size());
}

} // namespace orva::raw
