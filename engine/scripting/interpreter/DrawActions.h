#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>

namespace orva
{

class PostEffectRenderer;

/** The recorded drawing of scripted paint routines: a routine on the scripting
    thread records steps, flush() publishes them in one go, and the components
    that listen replay the published steps on the message thread. */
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

        /** True for a step that wants an image of its own at replay (a layer
            with effects, a shadow taken from alpha). */
        virtual bool needsCachedImage() const noexcept { return false; }

        /** True when the cached image should start as a capture of what lies
            under the view. */
        virtual bool drawsOnParent() const noexcept { return false; }

        /** The image the last replay gave the step; null unless it asked for one. */
        juce::Image cachedImage;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ActionBase)
    };

    /** The working memory of one effect, kept by its layer between replays. */
    struct ScratchEntry
    {
        ScratchEntry();
        ~ScratchEntry();

        /** Blur: a working copy of the pixels and the filter's own buffers. */
        juce::HeapBlock<juce::uint8> pixels;
        size_t numPixels = 0;
        int kernelSize = 0;
        juce::HeapBlock<float> kernel;
        juce::HeapBlock<juce::uint8> work;
        size_t workSize = 0;

        /** Mask: a single-channel image and what was last drawn into it. */
        juce::Image mask;
        const void* maskSource = nullptr;
    };

    /** A step applied to a layer's pixels after its drawing (blurs, noise, masks). */
    class PostActionBase : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<PostActionBase>;

        ~PostActionBase() override = default;

        virtual void perform (PostEffectRenderer& renderer) = 0;

        /** True for an effect that takes a scratch entry of its own. */
        virtual bool needsScratchEntry() const noexcept { return false; }
    };

    /** A group of steps; with effects it is drawn into an image of its own and
        the effects then work on that image's pixels. */
    class ActionLayer : public ActionBase
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ActionLayer>;

        explicit ActionLayer (bool shouldDrawOnParent);
        ~ActionLayer() override;

        /** Performs the layer's own steps on g, then, when it has effects and a
            cached image, applies the effects to the cached image. */
        void perform (juce::Graphics& g) override;

        bool needsCachedImage() const noexcept override { return ! postActions.isEmpty(); }
        bool drawsOnParent() const noexcept override { return onParent; }

        void addDrawAction (ActionBase* action) { actions.add (action); }
        void addPostAction (PostActionBase* action) { postActions.add (action); }

        const ActionBase::List& getActions() const noexcept { return actions; }
        int getNumPostActions() const noexcept { return postActions.size(); }
        int getNumScratchEntries() const noexcept { return scratch.size(); }

        /** Runs the effects on the cached image alone (nothing without one). */
        void applyPostActions();

    private:
        const bool onParent;
        ActionBase::List actions;
        juce::ReferenceCountedArray<PostActionBase> postActions;
        juce::OwnedArray<ScratchEntry> scratch;
    };

    /** Records steps between two flushes and publishes them.

        Recording (addDrawAction, the layer calls, flush) happens on the one
        thread that runs the paint routine and takes no lock except the short
        spin lock of flush. Readers copy the published list under that lock
        (ActionSnapshot) and replay their copy without it. Listeners hear of a
        flush on the message thread, once however many flushes came before.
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

        /** A counted copy of a handler's published steps, taken under its
            lock; a null handler gives an empty snapshot. */
        class ActionSnapshot
        {
        public:
            explicit ActionSnapshot (const Handler* handler);

            ActionBase* const* begin() const noexcept { return actions.begin(); }
            ActionBase* const* end() const noexcept { return actions.end(); }
            int size() const noexcept { return actions.size(); }
            ActionBase* operator[] (int index) const noexcept { return actions[index].get(); }

        private:
            ActionBase::List actions;
        };

        Handler() = default;
        ~Handler() override;

        /** Appends a new step: to the innermost open layer (which owns it), or
            to the pending list. */
        void addDrawAction (ActionBase* newAction);

        /** Makes the layers' stack end with this layer: later steps go into
            it until closeLayer(). */
        void openLayer (ActionLayer* layer);

        /** Closes the innermost open layer (nothing when none is open). */
        void closeLayer();

        /** The innermost open layer, or null. */
        ActionLayer* getOpenLayer() const noexcept { return layerStack.isEmpty() ? nullptr : layerStack.getLast().get(); }

        /** Records a new layer where the next step would go and opens it. */
        ActionLayer* beginLayer (bool drawOnParent);

        /** Publishes the recording, discards open layers and tells the
            listeners on the message thread. */
        void flush();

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

        JUCE_DECLARE_WEAK_REFERENCEABLE (Handler)
        JUCE_DECLARE_NON_COPYABLE (Handler)
    };

    /** What a replay asks of the view it draws (a component does it through
        ComponentDrawActions, interface/look/ComponentDrawActions.h). */
    struct ReplayView
    {
        virtual ~ReplayView() = default;

        /** True for a view that paints all of its area. */
        virtual bool isOpaque() const = 0;

        /** True while the view is being captured for a step that draws on its parent. */
        virtual bool isBeingCaptured() const = 0;

        /** Sets capture to what lies under the view in its parent, as an
            image of width x height; false (capture untouched) when there is
            nothing to capture: no parent, or captures nested too deep. */
        virtual bool captureParent (int width, int height, juce::Image& capture) = 0;
    };

    /** Replays published steps onto g, which draws an area of width x height
        (a view's size, or an offscreen image's).

        Steps that need a cached image get one of that size, made transparent,
        or, for a step that draws on its parent when a view is given that can
        capture it, the capture of the parent's area under the view; the step
        is performed on the image, which is then drawn onto g at the origin.
        The other steps are performed on g directly. With a view, an opaque
        one is first filled black, and a view that is being captured for a
        layer draws nothing. Message thread when a view is given.
    */
    static void replay (juce::Graphics& g, const Handler::ActionSnapshot& actions, int width, int height,
                        ReplayView* viewOrNull = nullptr);
};

} // namespace orva
