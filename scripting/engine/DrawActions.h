#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace orva
{

/** The recorded drawing of scripted paint routines: a routine on the scripting
    thread records steps, flush() publishes them in one go, and the components
    that listen paint the published steps on the message thread. */
struct DrawActions
{
    /** One recorded drawing step. */
    class ActionBase : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ActionBase>;
        using List = juce::ReferenceCountedArray<ActionBase>;

        ~ActionBase() override;

        virtual void perform (juce::Graphics& g) = 0;
        virtual bool hasPostActions() const noexcept { return false; }
        virtual bool drawOnParent() const noexcept { return false; }

        /** Empty unless a painter gives the step (a layer) an image of its own. */
        juce::Image image;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ActionBase)
    };

    /** Memory a post-processing step may use while it runs; kept by the layer for the next time. */
    struct ScratchBuffer
    {
        /** At least numBytes of memory (contents undefined); grows, never shrinks. */
        void* ensureSize (size_t numBytes);

        juce::HeapBlock<juce::uint8> data;
        size_t size = 0;
    };

    /** A step applied to a layer's pixels after its drawing (blur, noise, masks). */
    class PostActionBase
    {
    public:
        virtual ~PostActionBase() = default;

        /** Applies itself to the pixels; needsScratchBuffer() steps get their own buffer at their index. */
        virtual void apply (juce::Image::BitmapData& pixels, juce::OwnedArray<ScratchBuffer>& scratchBuffers, int bufferIndex) = 0;
        virtual bool needsScratchBuffer() const noexcept = 0;
    };

    /** A group of steps with its own image and post-processing. */
    class ActionLayer : public ActionBase
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ActionLayer>;

        explicit ActionLayer (bool shouldDrawOnParent) : onParent (shouldDrawOnParent) {}

        /** Performs the layer's own steps, then applies the post-processing to
            the layer's image (when it has one). */
        void perform (juce::Graphics& g) override;

        bool hasPostActions() const noexcept override { return ! postActions.isEmpty(); }
        bool drawOnParent() const noexcept override { return onParent; }

        void addDrawAction (ActionBase* action) { actions.add (action); }
        void addPostAction (PostActionBase* action) { postActions.add (action); }

        const List& getActions() const noexcept { return actions; }
        int getNumScratchBuffers() const noexcept { return scratchBuffers.size(); }

    private:
        const bool onParent;
        List actions;
        juce::OwnedArray<PostActionBase> postActions;
        juce::OwnedArray<ScratchBuffer> scratchBuffers;
    };

    /** Records steps between two flushes and publishes them.

        Recording (addDrawAction, the layer calls, flush) happens on the one
        thread that runs the paint routine and takes no lock except the short
        spin lock of flush. Readers copy the published list under that lock
        and paint their copy without it. Listeners hear of a flush on the
        message thread, once however many flushes came before.
    */
    class Handler : private juce::AsyncUpdater
    {
    public:
        struct Listener
        {
            virtual ~Listener() = default;

            /** Message thread, after one or more flushes. */
            virtual void actionsPublished() = 0;

            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        Handler() = default;
        ~Handler() override;

        /** Appends a new step: to the innermost open layer, or to the pending list. */
        void addDrawAction (ActionBase* newAction);

        /** Records a new layer and opens it: later steps go into it until endLayer(). */
        ActionLayer* beginLayer (bool drawOnParent);

        /** Closes the innermost open layer (nothing when none is open). */
        void endLayer();

        /** Publishes the recording, closes open layers and tells the listeners
            on the message thread. */
        void flush();

        /** A copy of the published steps, taken under the lock. */
        ActionBase::List getCurrentActions() const;

        /** Steps recorded since the last flush (recording thread only). */
        int getNumPendingActions() const noexcept { return pendingActions.size(); }

        void addListener (Listener* l);
        void removeListener (Listener* l);

    private:
        /** The lock word: 0 free, 1 taken. One attempt, then 20 more, then a
            yield before every further attempt. */
        struct ScopedSpinLock
        {
            explicit ScopedSpinLock (std::atomic<int>& word);
            ~ScopedSpinLock() { lockWord.store (0, std::memory_order_release); }

            std::atomic<int>& lockWord;
        };

        void handleAsyncUpdate() override;

        juce::Array<juce::WeakReference<Listener>> listeners;
        mutable std::atomic<int> lock { 0 };
        juce::Array<ActionLayer::Ptr> layerStack;
        ActionBase::List currentActions;
        ActionBase::List pendingActions;

        JUCE_DECLARE_NON_COPYABLE (Handler)
    };
};

} // namespace orva
