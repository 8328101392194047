/*
 * Holds the state that modules share: id, attributes, bypass, editor flags, listeners and the
 * place in the module tree. An attribute write goes from setAttribute() through
 * setInternalAttribute(), which checks and limits the value and then either applies it or, for a
 * structural attribute on the audio thread, parks it in a slot and queues it.
 * applyPendingAttributeChange() later drains that slot, and getAttribute() reports the parked
 * value until then. Deferred updates use a flag per processor, so that requests below a pending
 * ancestor collapse into its job. The free functions at the end look up processors and attribute
 * names.
 */
#include "engine/core/processors/Processor.h"

#include <new>

#include "engine/core/processors/ProcessorChangeHandler.h"

#include "engine/core/processors/AttributeChangeQueue.h"
#include "engine/core/processors/Chain.h"
#include "engine/core/processors/ProcessorIterator.h"

namespace orva {

namespace {

// An id with other characters gives a null identifier: "Lead_1" works, "Lead 1" does not because
// of the space. The id string itself is kept by the callers in both cases.
juce::Identifier makeIdIdentifier (const juce::String& id)
{
    static const juce::String allowed ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:#@$%");

    if (id.isEmpty() || ! id.containsOnly (allowed))
        return {};

    return juce::Identifier (id);
}


} // namespace

Processor::Processor (MainController* mc, const juce::String& idToUse, int numVoices)
    : ControlledObject (mc),
      id (idToUse),
      idAsIdentifier (makeIdIdentifier (idToUse)),
      voiceAmount (numVoices)
{
    reservePendingAttributes (defaultPendingAttributes);

    // The anchor exists before any thread builds a weak reference to the processor.
    juce::WeakReference<Processor> anchor (this);

    // The order is the index that the int overloads of setEditorState() and getEditorState() use:
    // 0 is Folded, 3 is Solo. "Folded" gets no value below and therefore reads as false.
    editorStateIdentifiers.add ("Folded");
    editorStateIdentifiers.add ("BodyShown");
    editorStateIdentifiers.add ("Visible");
    editorStateIdentifiers.add ("Solo");

    editorStateValues.set ("BodyShown", true);
    editorStateValues.set ("Visible", true);
    editorStateValues.set ("Solo", false);

    enablePooledUpdate (getEngine()->getGlobalUIUpdater());
}

Processor::~Processor()
{
    // The macro targets go while the processor can still be reached through weak references; those
    // turn null with the last line.
    if (auto* engine = getEngine())
        engine->removeMacroTargetsOf (this);
    removeAllChangeListeners();
    masterReference.clear();
}

void Processor::clearWeakReferences() noexcept
{
    // A fresh master in place of the cleared one: the references out there
    // keep the old shared pointer (null from now on) and nothing writes it
    // again; references made later get a new one.
    masterReference.~WeakRefMaster();
    // Built in the same storage, so that the destructor later clears whichever master lives here.
    new (&masterReference) WeakRefMaster();
}

DebugLogger* Processor::getEngineLogger() const noexcept
{
    auto* engine = getEngine();
    return engine != nullptr ? &engine->getDebugLogger() : nullptr;
}

//==============================================================================
float Processor::getDefaultValue (int) const
{
    return 1.0f;
}

juce::Colour Processor::getColour() const
{
    return juce::Colour (0xFF808080);
}

juce::String Processor::getName() const
{
    return getType().toString();
}

void Processor::setBypassed (bool shouldBeBypassed, juce::NotificationType notify)
{
    bypassed.store (shouldBeBypassed);

    // The meters drop to zero on both transitions, so no level from before the switch stays
    // visible.
    for (auto& m : meterValues)
        m.store (0.0f);

    // Bypass listeners are called whatever notify says; it decides just about the change message
    // below.
    notifyBypassListeners();

    if (notify != juce::dontSendNotification)
        getEngine()->getProcessorChangeHandler()
            .sendProcessorChangeMessage (this, ProcessorChangeHandler::ProcessorBypassed);
}

void Processor::prepareToPlay (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;
    largestBlockSize = blockSize;
}

juce::Identifier Processor::getIdentifierForParameterIndex (int index) const
{
    // An index without a declared name gives a null identifier, not an error.
    if (juce::isPositiveAndBelow (index, parameterNames.size()))
        return parameterNames.getReference (index);

    return {};
}

//==============================================================================
void Processor::setId (const juce::String& newId)
{
    id = newId;
    // Both forms of the id change together. A new id that cannot be an identifier is still
    // accepted and leaves the identifier null.
    idAsIdentifier = makeIdIdentifier (newId);
    sendChangeMessage();
}

//==============================================================================
void Processor::addAttribute (const juce::Identifier& attributeId, AttributeRange range)
{
    // The index of an attribute is the order of these calls, so the name is added first and its
    // range is stored at the same position.
    parameterNames.add (attributeId);
    setAttributeRange (parameterNames.size() - 1, range);
}

void Processor::clearAttributes()
{
    parameterNames.clearQuick();
    attributeRanges.clearQuick();
}

void Processor::setAttributeRange (int index, AttributeRange range)
{
    jassert (index >= 0 && range.minimum <= range.maximum);

    // Fills the gap up to the index: with an empty list and index 3, four undeclared entries are
    // added and the last one is then replaced.
    while (attributeRanges.size() <= index)
        attributeRanges.add (AttributeRanges::undeclared);

    attributeRanges.set (index, range);
}

AttributeRange Processor::getAttributeRange (int index) const
{
    if (juce::isPositiveAndBelow (index, attributeRanges.size()))
        return attributeRanges.getReference (index);

    return AttributeRanges::undeclared;
}

float Processor::getAttribute (int index) const
{
    // The counter spares the slot search for processors that have never had a structural request.
    // A claimed slot stays claimed, so the pending flag decides whether its value still counts.
    if (numPendingSlots.load (std::memory_order_acquire) > 0)
        if (const auto* slot = findPendingSlot (index))
            if (slot->pending.load (std::memory_order_acquire))
                return slot->value.load (std::memory_order_acquire);

    return readAttribute (index);
}

void Processor::setAttribute (int index, float newValue, juce::NotificationType notify)
{
    // A structural value may merely be queued at this point, but getAttribute() already returns
    // it, so listeners that react to the message read the requested value. A second message
    // follows when it is applied.
    setInternalAttribute (index, newValue);

    if (notify != juce::dontSendNotification)
        sendChangeMessageFromAnyThread();
}

void Processor::setInternalAttribute (int index, float newValue)
{
    if (index < 0)
        return;

    // Refused before the range is applied, since limiting is no reliable cure for a NaN:
    // comparisons with it are false.
    if (! std::isfinite (newValue))
    {
        reportRefusedValue (index, newValue);
        return;
    }

    const auto range = getAttributeRange (index);
    newValue = range.limit (newValue);

    // Structural changes are not applied on the audio thread; the limited value is queued for
    // applyPendingAttributeChange().
    if (range.isStructural()
        && getEngine()->isCurrentThreadAudio())
    {
        requestStructuralChange (index, newValue);
        return;
    }

    // A change made here supersedes one still waiting from the audio thread.
    if (numPendingSlots.load (std::memory_order_acquire) > 0)
        if (auto* slot = findPendingSlot (index, false))
            if (slot->pending.load())
                slot->value.store (newValue);

    applyAttribute (index, newValue);
}

bool Processor::isAttributeChangePending (int index) const noexcept
{
    const auto* slot = findPendingSlot (index);
    return slot != nullptr && slot->pending.load();
}

void Processor::reservePendingAttributes (int numAttributes)
{
    // Slots are claimed for good and found by the audio thread: only grown,
    // and only while nothing can claim one (the module is not live yet).
    jassert (! isLive());
    numAttributes = juce::jlimit (defaultPendingAttributes, 65536, numAttributes);

    // The jassert above vanishes in release builds, so a live processor is turned away here as
    // well.
    if (numAttributes <= numPendingAttributes || isLive())
        return;

    auto slots = std::make_unique<PendingAttribute[]> ((size_t) numAttributes);

    // The slots keep their positions: the search stops at the first free slot, so a gap would hide
    // the ones behind it.
    for (int i = 0; i < numPendingAttributes; ++i)
    {
        slots[i].index.store (pendingAttributes[i].index.load());
        slots[i].value.store (pendingAttributes[i].value.load());
        slots[i].pending.store (pendingAttributes[i].pending.load());
    }

    pendingAttributes = std::move (slots);
    numPendingAttributes = numAttributes;
}

// Slots are filled from the front and not given back, so the first free one (-1) ends the search.
// With the slots 5, 2, -1 a search for 7 stops at the third, which is claimed for 7 or answered
// with null, depending on claim. Null with claim set means that the other attributes hold the
// whole table.
Processor::PendingAttribute* Processor::findPendingSlot (int index, bool claim) noexcept
{
    for (int i = 0; i < numPendingAttributes; ++i)
    {
        auto& slot = pendingAttributes[i];
        const int owner = slot.index.load (std::memory_order_acquire);

        if (owner == index)
            return &slot;

        if (owner == -1)
        {
            if (! claim)
                return nullptr;

            int expected = -1;

            // When another thread wins the slot, the failed exchange leaves the winner's index in
            // expected. If that is the same attribute the slot is shared, otherwise the search
            // goes on with the next one.
            if (slot.index.compare_exchange_strong (expected, index))
            {
                numPendingSlots.fetch_add (1, std::memory_order_acq_rel);
                return &slot;
            }

            if (expected == index)
                return &slot;
        }
    }

    return nullptr;
}

// Claims nothing, so readers on other threads can look without using up a slot.
const Processor::PendingAttribute* Processor::findPendingSlot (int index) const noexcept
{
    for (int i = 0; i < numPendingAttributes; ++i)
    {
        const auto& slot = pendingAttributes[i];
        const int owner = slot.index.load (std::memory_order_acquire);

        if (owner == index)
            return &slot;

        if (owner == -1)
            return nullptr;
    }

    return nullptr;
}

void Processor::requestStructuralChange (int index, float value) noexcept
{
    auto& queue = getEngine()->getAttributeChangeQueue();
    auto* slot = findPendingSlot (index, true);

    if (slot == nullptr)
    {
        queue.reportRefusal (this, index, value, AttributeChangeQueue::Refusal::queueFull);
        return;
    }

    // The value is written before the flag, so a thread that sees the flag set finds at least this
    // value in the slot.
    slot->value.store (value, std::memory_order_release);

    // Queued once while it waits: later requests only replace the value.
    if (! slot->pending.exchange (true, std::memory_order_acq_rel) && ! queue.push (this, index))
    {
        // Without an entry in the queue nothing would ever clear the flag, and getAttribute()
        // would go on reporting a value that is not coming.
        slot->pending.store (false);
        queue.reportRefusal (this, index, value, AttributeChangeQueue::Refusal::queueFull);
    }
}

void Processor::applyPendingAttributeChange (int index)
{
    auto* slot = findPendingSlot (index, false);

    // An entry whose value was already taken over by an earlier run finds the flag clear and does
    // nothing.
    if (slot == nullptr || ! slot->pending.load())
        return;

    for (;;)
    {
        const float value = slot->value.load (std::memory_order_acquire);
        applyAttribute (index, value);

        // getAttribute() reports the requested value until it is applied. A
        // request made meanwhile found the flag set and queued nothing: take
        // it over here, unless it was queued after the flag was cleared.
        slot->pending.store (false, std::memory_order_release);

        // Say 8 was applied and 16 arrived meanwhile. The values differ, and if the exchange finds
        // the flag clear, nobody queued the 16, so the loop applies it. If it finds the flag set,
        // the requester has raised it again after the clearing and its own queue entry does the
        // work. Equal values need no second pass.
        if (slot->value.load (std::memory_order_acquire) == value || slot->pending.exchange (true))
            break;
    }

    // Sent once after the loop, however many values were applied in it.
    sendChangeMessage();
}

void Processor::reportRefusedValue (int index, float value)
{
    auto* mc = getEngine();

    // Building the text and writing the log allocate memory, so the audio thread leaves the report
    // to the queue.
    if (mc->isCurrentThreadAudio())
    {
        mc->getAttributeChangeQueue().reportRefusal (this, index, value, AttributeChangeQueue::Refusal::notFinite);
        return;
    }

    const auto text = AttributeChangeQueue::describeRefusal (*this, index, value, AttributeChangeQueue::Refusal::notFinite);
    juce::Logger::writeToLog (text);
    mc->getDebugLogger().logMessage (text);
}

void Processor::sendChangeMessageFromAnyThread()
{
    // Posting a framework message may lock and allocate: the audio thread queues a pooled one.
    if (getEngine()->isCurrentThreadAudio())
        sendPooledChangeMessage();
    else
        sendChangeMessage();
}

float Processor::getMeterValue (int index) const noexcept
{
    // There are four meters; another index reads as silence.
    return juce::isPositiveAndBelow (index, 4) ? meterValues[index].load() : 0.0f;
}

//==============================================================================
void Processor::setEditorState (int index, bool value)
{
    // An index outside the registered names is ignored here, and the reading counterpart answers
    // false.
    if (juce::isPositiveAndBelow (index, editorStateIdentifiers.size()))
        setEditorState (editorStateIdentifiers.getReference (index), value);
}

void Processor::setEditorState (const juce::Identifier& state, const juce::var& value)
{
    editorStateValues.set (state, value);
}

bool Processor::getEditorState (int index) const
{
    if (juce::isPositiveAndBelow (index, editorStateIdentifiers.size()))
        return (bool) getEditorState (editorStateIdentifiers.getReference (index));

    return false;
}

juce::var Processor::getEditorState (const juce::Identifier& state) const
{
    return editorStateValues[state];
}

//==============================================================================
void Processor::addBypassListener (BypassListener* l)
{
    bypassListeners.add (l);
}

void Processor::removeBypassListener (BypassListener* l)
{
    bypassListeners.remove (l);
}

void Processor::notifyBypassListeners()
{
    // Read once, so that the listeners are told the same state even if it changes during the
    // calls.
    const bool isNowBypassed = isBypassed();
    bypassListeners.call ([this, isNowBypassed] (BypassListener& l) { l.bypassStateChanged (this, isNowBypassed); });
}

void Processor::addDeleteListener (DeleteListener* l)
{
    deleteListeners.add (l);
}

void Processor::removeDeleteListener (DeleteListener* l)
{
    deleteListeners.remove (l);
}

void Processor::notifyDeleteListeners()
{
    deleteListeners.callLastAddedFirst ([this] (DeleteListener& l) { l.processorDeleted (this); });
}

//==============================================================================
void Processor::setParentProcessor (Processor* newParent)
{
    // The children are set again as well, which runs down the tree and repairs the links of a
    // subtree that was built before it was attached.
    parentProcessor = newParent;

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* c = getChildProcessor (i))
            c->setParentProcessor (this);
}

void Processor::setLive (bool shouldBeLive) noexcept
{
    // The flag runs down through the children, so a subtree joins or leaves rendering as a whole.
    // The MIDI chain's handler calls this with its locks held.
    live.store (shouldBeLive);

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* c = getChildProcessor (i))
            c->setLive (shouldBeLive);
}

void Processor::applyConstrainerToInternalChains (FactoryType::Constrainer* constrainer)
{
    // Looks at the internal chains alone, which come first among the children. The recursion then
    // continues in the modulators of a chain, since they may have modulator chains of their own.
    for (int i = 0; i < getNumInternalChains(); ++i)
    {
        auto* child = getChildProcessor (i);
        auto* chain = dynamic_cast<Chain*> (child);

        // Modulator chains are the chains that are also a modulator.
        if (chain == nullptr || ! child->isModulator())
            continue;

        if (auto* factory = chain->getFactoryType())
            factory->setConstrainer (constrainer, false);

        if (auto* handler = chain->getHandler())
            for (int m = 0; m < handler->getNumProcessors(); ++m)
                if (auto* modulator = handler->getProcessor (m))
                    modulator->applyConstrainerToInternalChains (constrainer);
    }
}

bool Processor::isDeferredUpdatePending() const noexcept
{
    // A flag on an ancestor counts too, because the ancestor's update covers this processor.
    for (auto* p = this; p != nullptr; p = p->parentProcessor.get())
        if (p->deferredUpdatePending.load())
            return true;

    return false;
}

// Stops at the first processor whose flag was not set. A flag above such a gap stays for the job
// which that processor queued itself.
void Processor::clearDeferredUpdateFlagUpwards() noexcept
{
    for (auto* p = this; p != nullptr; p = p->parentProcessor.get())
        if (! p->deferredUpdatePending.exchange (false))
            return;
}

void Processor::requestDeferredUpdate()
{
    if (isDeferredUpdatePending())
        return;

    // Set before the job is queued, so a job that starts at once finds the flag and can clear it.
    deferredUpdatePending.store (true);

    // Always queued: every request of this message-loop turn is covered by one job.
    const bool queued = getEngine()->callOnMessageThreadLater (this, [] (Dispatchable* d, std::int64_t)
    {
        static_cast<Processor*> (d)->runDeferredUpdate();
        return Dispatchable::Status::OK;
    }, 0);

    // A refused job leaves no flag behind that would swallow the next request.
    if (! queued)
        deferredUpdatePending.store (false);
}

void Processor::runDeferredUpdate()
{
    // The listeners of the highest pending processor hear it; the flags of this
    // one and its pending ancestors are cleared, so no flag stays set.
    auto* target = this;

    // Climbs past unflagged parents as long as something above is pending: with A over B over C
    // and flags on A and C, the job of C skips B and calls the listeners of A.
    for (;;)
    {
        auto* parent = target->parentProcessor.get();

        if (parent == nullptr || ! parent->isDeferredUpdatePending())
            break;

        target = parent;
    }

    target->deleteListeners.call ([] (DeleteListener& l) { l.childListChanged (true); });

    // A flag already cleared by the job of a child means that the ancestors were dealt with, too.
    if (deferredUpdatePending.exchange (false))
        if (auto* parent = parentProcessor.get())
            parent->clearDeferredUpdateFlagUpwards();
}

// Tries the stored parent links first and searches the tree from the root if they give no answer,
// for instance before a parent was set. With ownerSynth the result is the sound generator above
// this processor, otherwise the direct parent. The root has neither and gives null.
Processor* Processor::findParentProcessor (bool ownerSynth)
{
    auto* mc = getEngine();
    auto* root = mc->getRootProcessor();

    if (this == root)
        return nullptr;

    if (auto* parent = parentProcessor.get())
    {
        if (! ownerSynth)
            return parent;

        for (auto* p = parent; p != nullptr; p = p->parentProcessor.get())
        {
            if (p->isSoundGenerator())
                return p;

            if (p->parentProcessor == nullptr)
                break;
        }
    }

    Processor::Iterator<Processor> it (root);

    if (! ownerSynth)
    {
        while (auto* p = it.getNextProcessor())
            for (int i = 0; i < p->getNumChildProcessors(); ++i)
                if (p->getChildProcessor (i) == this)
                    return p;

        return nullptr;
    }

    // Without usable links the owner is taken to be the last sound generator that the iterator
    // returned before this processor, so the result depends on the iterator's order.
    if (! isSoundGenerator())
    {
        Processor* lastSynth = nullptr;

        while (auto* p = it.getNextProcessor())
        {
            if (p == this)
                return lastSynth;

            if (p->isSoundGenerator())
                lastSynth = p;
        }

        return nullptr;
    }

    // A sound generator cannot use that rule, as the one before it may be a sibling. It is looked
    // up in the handlers of the chains instead, and the chain that lists it is returned.
    while (auto* p = it.getNextProcessor())
    {
        if (auto* chain = dynamic_cast<Chain*> (p))
        {
            if (auto* handler = chain->getHandler())
                for (int i = 0; i < handler->getNumProcessors(); ++i)
                    if (handler->getProcessor (i) == this)
                        return p;
        }
    }

    return nullptr;
}

const Processor* Processor::findParentProcessor (bool ownerSynth) const
{
    // The cast is sound because the search modifies nothing in the object.
    return const_cast<Processor*> (this)->findParentProcessor (ownerSynth);
}

Processor* findFirstProcessorWithId (Processor* root, const juce::String& id)
{
    Processor::Iterator<Processor> it (root);

    // If several processors share the id, the first in the iterator's order wins.
    while (auto* p = it.getNextProcessor())
        if (p->getId() == id)
            return p;

    return nullptr;
}

juce::StringArray getProcessorIdList (Processor* excluded)
{
    // The leading blank entry stands for no selection and shifts the ids by one.
    juce::StringArray ids { " " };

    if (excluded == nullptr)
        return ids;

    Processor::Iterator<Processor> it (excluded->getEngine()->getRootProcessor());

    while (auto* p = it.getNextProcessor())
    {
        // Plain chains are left out; a chain that is itself a sound generator stays in.
        if (p == excluded || (dynamic_cast<Chain*> (p) != nullptr && ! p->isSoundGenerator()))
            continue;

        ids.add (p->getId());
    }

    return ids;
}

//==============================================================================
int getNumAttributesOfProcessor (const Processor* p)
{
    return p != nullptr ? p->getNumAttributes() : 0;
}

bool isAttributeOf (const Processor* p, int index) noexcept
{
    return p != nullptr && juce::isPositiveAndBelow (index, getNumAttributesOfProcessor (p));
}

// The three fixed names come before the null check and give -2, -3 and -4 even without a
// processor; they also win over an attribute of the same name. -1 means not found. The negative
// results are no attribute indexes, and setInternalAttribute() ignores them.
int findParameterIndex (const Processor* p, const juce::Identifier& id)
{
    if (id == juce::Identifier ("Intensity"))
        return -2;

    if (id == juce::Identifier ("Bypass"))
        return -3;

    if (id == juce::Identifier ("Enabled"))
        return -4;

    if (p == nullptr)
        return -1;

    const int numAttributes = getNumAttributesOfProcessor (p);

    for (int i = 0; i < numAttributes; ++i)
        if (p->getIdentifierForParameterIndex (i) == id)
            return i;

    return -1;
}

juce::StringArray getParameterNameList (const Processor* p)
{
    // Positions in this list are not attribute indexes: attribute 0 stands at 2, or at 3 for a
    // modulator. The name has to go through findParameterIndex() to get the index.
    juce::StringArray names { "Bypass", "Enabled" };

    if (p == nullptr)
        return names;

    if (p->isModulator())
        names.add ("Intensity");

    const int numAttributes = getNumAttributesOfProcessor (p);

    for (int i = 0; i < numAttributes; ++i)
        names.add (p->getIdentifierForParameterIndex (i).toString());

    return names;
}

} // namespace orva
