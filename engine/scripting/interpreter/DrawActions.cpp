/*
 * Recorded drawing steps pass from the thread that paints to the one that replays. Steps gather in
 * a pending list, or in the innermost open layer, until flush() swaps that list with the published
 * one under a spin lock and schedules the listener call. A reader copies the published pointers
 * into a snapshot and hands it to replay(), which performs them in order and gives an image to
 * each step that asks for one. A layer with effects draws its steps into that image first and then
 * lets the effects change its pixels.
 */
#include "engine/scripting/interpreter/DrawActions.h"

#include "engine/scripting/interpreter/PostEffectRenderer.h"

#include <thread>

namespace orva
{

DrawActions::ActionBase::~ActionBase()
{
    masterReference.clear();
}

DrawActions::ScratchEntry::ScratchEntry() = default;
DrawActions::ScratchEntry::~ScratchEntry() = default;

//==============================================================================
DrawActions::ActionLayer::ActionLayer (bool shouldDrawOnParent) : onParent (shouldDrawOnParent) {}

DrawActions::ActionLayer::~ActionLayer() = default;

void DrawActions::ActionLayer::perform (juce::Graphics& g)
{
    for (auto* a : actions)
        a->perform (g);

    applyPostActions();
}

void DrawActions::ActionLayer::applyPostActions()
{
    // The image is missing until a replay has assigned one, so a layer performed without it only
    // draws its steps.
    if (postActions.isEmpty() || ! cachedImage.isValid())
        return;

    // The effects work on four bytes a pixel.
    if (cachedImage.getFormat() != juce::Image::ARGB)
        cachedImage = cachedImage.convertedToFormat (juce::Image::ARGB);

    juce::Image::BitmapData pixels (cachedImage, 0, 0, cachedImage.getWidth(), cachedImage.getHeight(),
                                    juce::Image::BitmapData::readWrite);
    PostEffectRenderer renderer (pixels, scratch);

    int numNeeded = 0;

    for (auto* p : postActions)
        if (p->needsScratchEntry())
            ++numNeeded;

    renderer.ensureScratchEntries (numNeeded);

    for (auto* p : postActions)
        p->perform (renderer);
}

//==============================================================================
DrawActions::Handler::ScopedSpinLock::ScopedSpinLock (std::atomic<int>& word) : lockWord (word)
{
    const auto tryOnce = [this]
    {
        // A failed exchange writes the value it found into expected, so every attempt needs a
        // fresh 0. The acquire order pairs with the release store in the destructor.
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

DrawActions::Handler::ActionSnapshot::ActionSnapshot (const Handler* handler)
{
    if (handler == nullptr)
        return;

    // Room first, so that the lock is held only for copying pointers.
    for (int room = 0;;)
    {
        // With 3 published steps the first pass finds no room, leaves the lock, reserves 3 and
        // tries again. If a flush has published 5 by then, it goes round once more; an empty list
        // is done on the first pass.
        int needed = 0;

        {
            ScopedSpinLock sl (handler->lock);
            needed = handler->currentActions.size();

            if (needed <= room)
            {
                actions.addArray (handler->currentActions);
                return;
            }
        }

        actions.ensureStorageAllocated (needed);
        room = needed;
    }
}

DrawActions::Handler::~Handler()
{
    // Weak references read null from here on, before any member is destroyed; the pending update
    // is then cancelled so that no callback reaches a dead handler.
    masterReference.clear();
    cancelPendingUpdate();
}

void DrawActions::Handler::addDrawAction (ActionBase* newAction)
{
    if (newAction == nullptr)
        return;

    if (auto* layer = getOpenLayer())
        layer->addDrawAction (newAction);
    else
        pendingActions.add (newAction);
}

void DrawActions::Handler::openLayer (ActionLayer* layer)
{
    if (layer != nullptr)
        layerStack.add (layer);
}

void DrawActions::Handler::closeLayer()
{
    // Only the stack lets go of the layer; it stays recorded in the list it was added to.
    if (! layerStack.isEmpty())
        layerStack.removeLast();
}

DrawActions::ActionLayer* DrawActions::Handler::beginLayer (bool drawOnParent)
{
    ActionLayer::Ptr layer (new ActionLayer (drawOnParent));
    // The layer must be recorded before it is opened: the other way round it would be the
    // innermost open layer and be added to itself.
    addDrawAction (layer.get());
    openLayer (layer.get());
    return layer.get();
}

void DrawActions::Handler::flush()
{
    ActionBase::List previous;

    {
        ScopedSpinLock sl (lock);
        // After the first swap the pending list holds the old published steps; the second moves
        // them to previous and leaves pending empty for the next recording.
        currentActions.swapWith (pendingActions);
        previous.swapWith (pendingActions);
    }

    // The previously published steps are released outside the lock: a reader's
    // snapshot may keep some of them alive.
    previous.clear();
    layerStack.clear();
    triggerAsyncUpdate();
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
    // The list holds weak references, so a listener destroyed without being removed reads as null
    // and is passed over.
    for (int i = 0; i < listeners.size(); ++i)
        if (auto* l = listeners[i].get())
            l->actionsPublished();
}

//==============================================================================
namespace
{
/** A transparent image of the size: the step's last one, cleared, while nobody
    else holds it; otherwise a new one. */
juce::Image takeClearedCachedImage (juce::Image& previous, int width, int height)
{
    // A reference count of 1 means that only the step holds the pixels; clearing a shared image
    // would wipe it for the other holder too.
    if (previous.isValid() && previous.getWidth() == width && previous.getHeight() == height
        && previous.getFormat() == juce::Image::ARGB && previous.getReferenceCount() == 1)
    {
        juce::Image::BitmapData data (previous, juce::Image::BitmapData::writeOnly);

        // Cleared row by row, because a line in memory can be longer than width times the pixel
        // stride.
        for (int y = 0; y < height; ++y)
            std::memset (data.getLinePointer (y), 0, (size_t) width * (size_t) data.pixelStride);

        return previous;
    }

    return juce::Image (juce::Image::ARGB, width, height, true);
}
} // namespace

void DrawActions::replay (juce::Graphics& g, const Handler::ActionSnapshot& actions, int width, int height,
                          ReplayView* view)
{
    // Drawing here would put the view's own content into the backdrop captured for it.
    if (view != nullptr && view->isBeingCaptured())
        return;

    if (view != nullptr && view->isOpaque())
        g.fillAll (juce::Colour (0xff000000));

    bool anyNeedsImage = false;

    for (auto* a : actions)
        anyNeedsImage = anyNeedsImage || a->needsCachedImage();

    if (! anyNeedsImage)
    {
        for (auto* a : actions)
            a->perform (g);

        return;
    }

    // An image needs at least one pixel each way, so a view of 0 x 20 gets images of 1 x 20.
    width = juce::jmax (1, width);
    height = juce::jmax (1, height);

    for (auto* a : actions)
    {
        if (! a->needsCachedImage())
        {
            a->perform (g);
            continue;
        }

        juce::Image capture;

        // The capture is tried only for a step that wants it; when it fails, the step starts from
        // a transparent image like the others.
        if (a->drawsOnParent() && view != nullptr && view->captureParent (width, height, capture))
            a->cachedImage = capture.convertedToFormat (juce::Image::ARGB);
        else
            a->cachedImage = takeClearedCachedImage (a->cachedImage, width, height);

        {
            // The inner scope ends this context, and with it all drawing into the image, before
            // the image is drawn onto g.
            juce::Graphics ig (a->cachedImage);
            a->perform (ig);
        }

        g.drawImageAt (a->cachedImage, 0, 0);
    }
}

} // namespace orva
