/*
 * Builds a MIDI processor around a list of owned parameters, where a parameter's position is its
 * attribute index. Attribute changes and restored presets both go through
 * ParameterBase::setValue(), which stores the value, runs the callbacks on the calling thread and
 * may send a pooled change message. Events are handled immediately and, while asynchronous
 * listeners exist, also queued for delivery from the pooled updater's callback.
 */
#include "ov_core/main_controller/RawMainProcessor.h"

namespace orva::raw
{

float MainProcessor::ParameterBase::Storage::fromVar (const juce::var& v, float currentValue) const
{
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        return (float) v;

    // The character check keeps text such as "abc", which getFloatValue() would read as 0, from
    // replacing the current value.
    if (v.isString() && v.toString().trim().containsOnly ("0123456789.-+eE") && v.toString().isNotEmpty())
        return v.toString().getFloatValue();

    return currentValue;
}

//==============================================================================
MainProcessor::ParameterBase::ParameterBase (MainController* mc, const juce::String& parameterId, float initialValue)
    : id (parameterId),
      value (initialValue),
      storage (std::make_unique<Storage>())
{
    if (mc != nullptr)
        enablePooledUpdate (mc->getGlobalUIUpdater());
}

MainProcessor::ParameterBase::~ParameterBase() = default;

void MainProcessor::ParameterBase::setValue (float newValue)
{
    // An unchanged value triggers neither callbacks nor a message. As the store precedes the
    // callbacks, a callback that sets the same value again also ends here instead of recursing.
    if (value.load() == newValue)
        return;

    value.store (newValue);

    // Callbacks whose owner has been deleted stay in the list but are skipped.
    for (const auto& c : callbacks)
        if (c.owner.get() != nullptr && c.f)
            c.f (newValue);

    if (sendChangeMessageOnChange)
        sendPooledChangeMessage();
}

void MainProcessor::ParameterBase::addValueCallback (Connection* owner, const Callback& f)
{
    callbacks.add ({ f, owner });
}

void MainProcessor::ParameterBase::addConnectedObject (Connection* c)
{
    connectedObjects.add (c);
}

void MainProcessor::ParameterBase::updateConnectedObjects()
{
    // Unlike setValue(), this passes the value on even when it has not changed.
    connectedObjects.call ([this] (Connection& c)
    {
        if (c.handlesValueUpdates())
            c.updateValue (getValue());
    });
}

void MainProcessor::ParameterBase::setStorage (std::unique_ptr<Storage> newStorage)
{
    // Ignoring null keeps the invariant that getStorage() has an object to refer to.
    if (newStorage != nullptr)
        storage = std::move (newStorage);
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
    // The processor may be deleted before its listener, in which case there is nothing to
    // unregister from.
    if (auto* mp = mainProcessor.get())
        mp->removeAsyncOrvaEventListener (this);

    masterReference.clear();
}

//==============================================================================
MainProcessor::AsyncMessageHandler::AsyncMessageHandler (MainProcessor& p, MainController* mc)
    : parent (p)
{
    if (mc != nullptr)
        enablePooledUpdate (mc->getGlobalUIUpdater());

    // The handler listens to itself: pushEvent() sends the pooled message that leads to
    // changeListenerCallback().
    addChangeListener (this);
}

MainProcessor::AsyncMessageHandler::~AsyncMessageHandler()
{
    removeChangeListener (this);
}

void MainProcessor::AsyncMessageHandler::pushEvent (const OrvaEvent& e) noexcept
{
    queue.tryPush (e);
    sendPooledChangeMessage();
}

void MainProcessor::AsyncMessageHandler::changeListenerCallback (SafeChangeBroadcaster*)
{
    OrvaEvent e;

    // Several pushes can share one pooled message, so the queue is emptied completely; taking one
    // event per message would leave the others waiting.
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
    // Destroyed while the other members still exist, because its callback reaches asyncListeners
    // through the parent reference.
    messageHandler = nullptr;
    masterReference.clear();
}

float MainProcessor::getAttribute (int index) const
{
    // The array returns nullptr for an index out of range, so an unknown attribute reads as 0 and
    // setting one does nothing.
    if (auto* p = parameters[index])
        return p->getValue();

    return 0.0f;
}

void MainProcessor::setInternalAttribute (int index, float newValue)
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

    // Queued after handling, so listeners see any change that handleOrvaEvent() made to e. The
    // atomic count avoids reading the listener list here.
    if (numAsyncListeners.load() > 0)
        messageHandler->pushEvent (e);
}

juce::ValueTree MainProcessor::exportParameters() const
{
    juce::ValueTree preset ("Preset");

    // Parameters without an id have no property name to be stored under and are left out.
    for (auto* p : parameters)
        if (p->getId().isNotEmpty())
            preset.setProperty (p->getId(), p->getStorage().toVar (p->getValue()), nullptr);

    return preset;
}

void MainProcessor::restoreParameters (const juce::ValueTree& preset)
{
    for (auto* p : parameters)
    {
        // A missing property yields a void var, for which the default Storage returns the current
        // value, so setValue() then changes nothing.
        const auto stored = p->getId().isNotEmpty() ? preset.getProperty (p->getId()) : juce::var();
        p->setValue (p->getStorage().fromVar (stored, p->getValue()));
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
    // Accepts both forms: the bare tree from exportParameters() and the full one from
    // exportAsValueTree(), which carries it as a child.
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
    parameterNames.add (p->getId().isNotEmpty() ? juce::Identifier (p->getId()) : juce::Identifier());

    // The list takes ownership, and the position becomes the attribute index: the third parameter
    // added gets index 2.
    return parameters.add (p.release());
}

void MainProcessor::addAsyncOrvaEventListener (AsyncOrvaEventListener* l)
{
    asyncListeners.add (l);
    // Must follow each change of the list, since processOrvaEvent() decides by this count whether
    // to queue events.
    numAsyncListeners.store (asyncListeners.size());
}

void MainProcessor::removeAsyncOrvaEventListener (AsyncOrvaEventListener* l)
{
    asyncListeners.remove (l);
    numAsyncListeners.store (asyncListeners.size());
}

} // namespace orva::raw
