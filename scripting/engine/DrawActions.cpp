/*
 * Records drawing steps into a pending list, swaps that list in as the published one, and paints
 * layers with their post-processing. A step goes into the innermost open layer, or into the
 * pending list when none is open, so nested recording builds a tree. flush() makes the whole tree
 * visible by one swap under the spin lock, and readers copy the list under the same lock.
 */
#include "scripting/engine/DrawActions.h"

#include <thread>

namespace orva
{

DrawActions::ActionBase::~ActionBase()
{
    masterReference.clear();
}

void* DrawActions::ScratchBuffer::ensureSize (size_t numBytes)
{
    if (numBytes > size)
    {
        data.realloc (numBytes);
        size = numBytes;
    }

    return data.get();
}

void DrawActions::ActionLayer::perform (juce::Graphics& g)
{
    for (auto* a : actions)
        a->perform (g);

    if (postActions.isEmpty() || ! image.isValid())
        return;

    juce::Image::BitmapData pixels (image, 0, 0, image.getWidth(), image.getHeight(), juce::Image::BitmapData::readWrite);

    int numNeeded = 0;

    for (auto* p : postActions)
        if (p->needsScratchBuffer())
            ++numNeeded;

    while (scratchBuffers.size() < numNeeded)
        scratchBuffers.add (new ScratchBuffer());

    // Only steps that need memory advance the index: for needs of yes, no, yes the steps get 0, -1
    // and 1.
    int bufferIndex = 0;

    for (auto* p : postActions)
    {
        const bool usesBuffer = p->needsScratchBuffer();
        p->apply (pixels, scratchBuffers, usesBuffer ? bufferIndex : -1);

        if (usesBuffer)
            ++bufferIndex;
    }
}

//==============================================================================
DrawActions::Handler::ScopedSpinLock::ScopedSpinLock (std::atomic<int>& word) : lockWord (word)
{
    const auto tryOnce = [this]
    {
        // A failed exchange writes the word's value into expected, so each attempt needs a fresh
        // 0.
        int expected = 0;
        return lockWord.compare_exchange_strong (expected, 1, std::memory_order_acquire);
    };

    if (tryOnce())
        return;

    for (int i = 0; i < 20; ++i)
        if (tryOnce())
            return;

    do
        std::this_thread::yield();
    while (! tryOnce());
}

DrawActions::Handler::~Handler()
{
    cancelPendingUpdate();
}

void DrawActions::Handler::addDrawAction (ActionBase* newAction)
{
    if (! layerStack.isEmpty())
        layerStack.getLast()->addDrawAction (newAction);
    else
        pendingActions.add (newAction);
}

DrawActions::ActionLayer* DrawActions::Handler::beginLayer (bool drawOnParent)
{
    ActionLayer::Ptr layer (new ActionLayer (drawOnParent));
    // The layer is recorded before it is opened; the other way round it would be added to itself
    // and perform() would never end.
    addDrawAction (layer.get());
    layerStack.add (layer);
    return layer.get();
}

void DrawActions::Handler::endLayer()
{
    if (! layerStack.isEmpty())
        layerStack.removeLast();
}

void DrawActions::Handler::flush()
{
    ActionBase::List previous;

    {
        ScopedSpinLock sl (lock);
        currentActions.swapWith (pendingActions);
        // At this point pendingActions holds the old published list; this swap leaves it empty for
        // the next recording.
        previous.swapWith (pendingActions);
    }

    // The previously published steps are released outside the lock: a reader's
    // copy may keep some of them alive.
    previous.clear();
    layerStack.clear();
    triggerAsyncUpdate();
}

DrawActions::ActionBase::List DrawActions::Handler::getCurrentActions() const
{
    ActionBase::List copy;
    ScopedSpinLock sl (lock);
    copy.addArray (currentActions);
    return copy;
}

void DrawActions::Handler::addListener (Listener* l)
{
    listeners.addIfNotAlreadyThere (l);
}

void DrawActions::Handler::removeListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
}

void DrawActions::Handler::handleAsyncUpdate()
{
    // The size is read again on each pass, and a listener that was deleted gives null and is
    // passed over.
    for (int i = 0; i < listeners.size(); ++i)
        if (auto* l = listeners[i].get())
            l->actionsPublished();
}

} // namespace orva
