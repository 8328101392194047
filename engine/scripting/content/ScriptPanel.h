#pragma once

#include <atomic>
#include <memory>

#include "engine/files/Pool.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/services/PooledUIUpdater.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/api/objects/drawing/GraphicsObject.h"
#include "engine/scripting/interpreter/DrawActions.h"
#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"
#include "engine/scripting/interpreter/WeakCallbackHolder.h"
#include "engine/scripting/content/ScriptComponent.h"

namespace orva
{

class RLottieAnimation;

namespace ScriptingApi
{

/** A component that the interface script draws itself ("ScriptPanel"): a
    paint routine records drawing that the view replays, a mouse callback
    receives the view's mouse events, and the panel can carry a timer, a
    loading callback, loaded images, a Lottie animation, child panels and a
    popup layout.

    Threads: script methods run on the thread of the calling script (the
    scripting thread). repaint() may be called on any thread: on the audio
    thread it only pushes the panel into the pool's deferred-panel queue
    (once while it waits there). The paint routine and the timer routine run
    as low-priority tasks of the scripting thread pool, at most one of each
    waiting per panel; the mouse and loading routines as high-priority tasks.
    The fields the view reads (popup, drag, cursor, children, animation
    listeners, paint routine) are guarded by one lock and handed out as copies.
*/
class ScriptPanel : public Content::ScriptComponent,
                    public SuspendableTimer,
                    public OrvaJavascriptEngine::CyclicReferenceCheckBase,
                    public MainController::SampleManager::PreloadListener,
                    public JavascriptThreadPool::RepaintTarget,
                    public ScriptingObjects::GraphicsObject::ImageSource
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptPanel>;

    enum Properties
    {
        BorderSize = numBaseProperties,
        BorderRadius,
        Opaque,
        AllowDragging,
        AllowCallbacks,
        PopupMenuItems,
        PopupOnRightClick,
        PopupMenuAlign,
        SelectedPopupIndex,
        StepSize,
        EnableMidiLearn,
        HoldIsRightClick,
        IsPopupPanel,
        numPanelProperties
    };

    /** Told when the panel's animation is set or removed. Implemented by the view. */
    class AnimationListener
    {
    public:
        virtual ~AnimationListener() { masterReference.clear(); }
        virtual void animationChanged() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (AnimationListener)
    };

    static juce::Identifier getStaticObjectName() { return "ScriptPanel"; }

    /** The panel the Content creates. */
    ScriptPanel (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& name, int x, int y);

    /** A child panel of the parent (see addChildPanel()). */
    explicit ScriptPanel (ScriptPanel& parent);

    ~ScriptPanel() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }
    bool isAutomatable() const override { return true; }
    bool repaintsWithItsModule() const noexcept override { return true; }

    //==============================================================================
    // Painting

    /** Asks for a paint: a paint task on the scripting thread pool from the
        message, sample-loading and scripting threads (none while one waits),
        the deferred-panel queue from any other thread. Any thread. */
    void repaint();

    /** Runs the paint routine once and publishes its drawing; the task body. Scripting thread. */
    juce::Result internalRepaint();

    /** Stores the paint routine; repaints unless the script is initialising. */
    void setPaintRoutine (const juce::var& paintFunction);

    /** (0, 0, width × s, height × s), s = (2 with high-resolution panels, else 1)
        × the global scale factor, at most 2. */
    juce::Rectangle<int> getBoundsForImage() const;

    /** The recording that paint routines and setImage() publish. */
    DrawActions::Handler& getDrawActionHandler() noexcept { return graphics->getDrawHandler(); }

    /** The object handed to the paint routine. */
    ScriptingObjects::GraphicsObject* getGraphicsObject() const noexcept { return graphics.get(); }

    /** A copy of the paint routine (void when none). Any thread. */
    juce::var getPaintRoutine() const;

    /** Number of paint routine runs so far. Any thread. */
    int getNumPaints() const noexcept { return numPaints.load(); }

    //==============================================================================
    // Mouse and popups

    void setMouseCallback (const juce::var& mouseFunction);

    /** The view's mouse event: the mouse routine runs later as a high-priority
        task on the scripting thread. Message thread. */
    void mouseCallback (const juce::var& mouseInformation);

    /** "popupMenuItems" split into its non-blank lines. */
    juce::StringArray getPopupMenuItems() const;

    void setDraggingBounds (const juce::var& bounds);

    /** The dragging area, empty unless the script gave an array. Any thread. */
    juce::Rectangle<int> getDragBounds() const;

    /** Throws the rectangle conversion's error text for a bad position. */
    void setPopupData (const juce::var& data, const juce::var& position);
    juce::var getPopupData() const;
    juce::Rectangle<int> getPopupBounds() const;

    void showAsPopup (bool closeOthers);
    void closeAsPopup();

    /** Hides the popup without telling the Content (used when another panel closes it). */
    void hidePopupFromContent();

    bool isVisibleAsPopup() const noexcept { return shownAsPopup.load(); }
    void setIsModalPopup (bool shouldBeModal) noexcept { isModalPopup = shouldBeModal; }
    bool isModal() const noexcept { return isModalPopup.load(); }

    void setValueWithUndo (const juce::var& oldValue, const juce::var& newValue, const juce::var& actionName);

    /** Reports a wrong icon or hit point (non-fatal). */
    void setMouseCursor (const juce::var& pathIcon, const juce::var& colour, const juce::var& hitPoint);

    struct MouseCursorInfo
    {
        juce::Path path;
        juce::Colour colour { 0xffffffff };
        juce::Point<float> hitPoint;
    };

    /** A copy of the cursor settings. Any thread. */
    MouseCursorInfo getMouseCursor() const;

    //==============================================================================
    // Timer and loading callback

    void setTimerCallback (const juce::var& timerFunction);
    void startTimerFromScript (int milliseconds);
    void stopTimerFromScript();

    /** The interval the script asked for, -1 when stopped. */
    int getTimerInterval() const noexcept { return timerInterval.load(); }

    /** Message thread: queues the timer routine unless it still waits. */
    void timerCallback() override;

    void setLoadingCallback (const juce::var& loadingFunction);
    void preloadStateChanged (bool isPreloading) override;

    //==============================================================================
    // Images

    /** Loads the image under the pretty name (once per reference). */
    void loadImage (const juce::String& imageName, const juce::String& prettyName);

    /** The first image loaded under that pretty name, or a null image. Any thread. */
    juce::Image getLoadedImage (const juce::String& prettyName) const override;

    int getNumLoadedImages() const noexcept { return loadedImages.size(); }

    /** Shows a part of a loaded image instead of the paint routine. */
    void setImage (const juce::String& prettyName, int xOffset, int yOffset);

    bool isUsingClippedFixedImage() const noexcept { return usesClippedFixedImage.load(); }

    //==============================================================================
    // Animation

    void setAnimation (const juce::String& base64LottieAnimation);
    void setAnimationFrame (int frame);
    juce::var getAnimationData();
    void updateAnimationData();

    /** Null without an animation. The thread that changes the panel only: the
        view draws through renderAnimation(). */
    RLottieAnimation* getAnimation() const noexcept { return animation.get(); }

    /** Draws the current frame of the animation, under the lock the scripting
        thread swaps and resizes it under; false without one. Message thread. */
    bool renderAnimation (juce::Graphics& g);

    /** Held weakly; listeners are told on the thread that changes the
        animation, and removing one waits for a notification under way. Any thread. */
    void addAnimationListener (AnimationListener* l);
    void removeAnimationListener (AnimationListener* l);

    //==============================================================================
    // Child panels

    juce::var addChildPanel();
    bool removeFromParent();
    juce::var getChildPanelList() const;
    juce::var getParentPanel() const;

    /** A copy of the child list. Any thread. */
    juce::ReferenceCountedArray<ScriptPanel> getChildPanels() const;

    //==============================================================================
    // Overrides

    juce::StringArray getOptionsFor (const juce::Identifier& id) override;
    void cancelChangedControlCallback() override;
    void resetValueToDefault() override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                   juce::NotificationType notify = juce::sendNotification) override;
    void handleDefaultDeactivatedProperties() override;
    void preRecompileCallback() override;
    bool isShowing (bool checkParents = true) const override;

    // RepaintTarget
    void repaintNow() override;
    Processor* getProcessorToRepaintFor() const override { return getProcessor(); }

    /** Empties the data object and drops every script function (before a
        recompilation). What "data" held is freed, cycles included, unless
        something else still holds it. */
    void clearScriptFunctions();

    // CyclicReferenceCheckBase: "data" and "popupData".
    bool checkReferences (CheckState& state, const juce::Identifier& id) override;

private:
    void commonSetUp();
    bool isListedOrRegistered() const;
    void repaintWithNested();
    void queueAsyncUpdate();
    MainController* getMainControllerToUse() const;
    void registerPanelMethods();

    /** Frees the values, those that lead back to themselves too, unless
        something else holds them as well. */
    static void freeHeldValues (std::vector<juce::var>& values) noexcept;

    mutable juce::CriticalSection fieldLock; // the fields the view reads
    juce::CriticalSection animationListenerLock;

    juce::Path mouseCursorPath;
    juce::Colour mouseCursorColour { 0xffffffff };
    juce::Point<float> mouseCursorHitPoint;
    std::unique_ptr<RLottieAnimation> animation;
    juce::var animationData;
    juce::Array<juce::WeakReference<AnimationListener>> animationListeners;
    std::atomic<bool> shownAsPopup { false };
    std::atomic<bool> isModalPopup { false };
    std::atomic<bool> usesClippedFixedImage { false };
    juce::var popupData;
    juce::Rectangle<int> popupBounds;
    juce::ReferenceCountedObjectPtr<ScriptingObjects::GraphicsObject> graphics;
    juce::var paintRoutine;
    WeakCallbackHolder timerRoutine;
    WeakCallbackHolder loadRoutine;
    WeakCallbackHolder mouseRoutine;
    juce::var dragBounds;
    juce::WeakReference<ScriptComponent> parentPanel;
    juce::ReferenceCountedArray<ScriptPanel> childPanels;
    std::atomic<bool> isRegistered { false };
    juce::Array<std::pair<ImagePool::ItemPtr, juce::String>> loadedImages;
    juce::var dataObject;

    /** The one task of a kind that may wait in the pool: claimed when it is
        queued, released when it starts or when the pool drops it unrun.
        Shared with the queued task, which may go after the panel. */
    struct PendingTask
    {
        /** A non-zero ticket, or 0 while another task waits. */
        juce::uint32 claim() noexcept;

        /** Frees the slot if the ticket still holds it. */
        void release (juce::uint32 ticket) noexcept;

        std::atomic<juce::uint32> holder { 0 };
        std::atomic<juce::uint32> lastTicket { 0 };
    };

    struct TicketRelease;
    void addPendingTask (const std::shared_ptr<PendingTask>& slot, std::function<juce::Result (ScriptPanel&, Processor&)> body);

    const std::shared_ptr<PendingTask> paintTask { std::make_shared<PendingTask>() };
    const std::shared_ptr<PendingTask> timerTask { std::make_shared<PendingTask>() };

    // The panel waits in the deferred-panel queue since this millisecond
    // counter value (0: it does not). A queue that was emptied unrun lets
    // the panel in again after a second.
    std::atomic<juce::uint32> deferredSince { 0 };
    std::atomic<int> timerInterval { -1 };
    std::atomic<int> numPaints { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptPanel)
};

} // namespace ScriptingApi
} // namespace orva
