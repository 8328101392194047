// A component that the interface script draws itself.

#include "engine/scripting/content/ScriptPanel.h"

#include <cmath>

#include "engine/scripting/content/RLottieAnimation.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/api/objects/drawing/PathObject.h"
#include "engine/scripting/api/objects/drawing/ScriptedDrawActions.h"
#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"
#include "engine/scripting/interpreter/ScriptValueRelease.h"
#include "engine/scripting/content/PropertyEditorRegistry.h"
#include "engine/files/FileHandler.h"
#include "engine/files/PoolReference.h"
#include "engine/core/services/InterfaceScale.h"
#include "engine/scripting/content/ScriptImage.h"
#include "engine/scripting/base/ScriptRunner.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingApi
{

namespace
{
using KSH = MainController::KillStateHandler;
using CallResult = EngineThreadKinds::CallResult;

// Runs a panel's script routines for painting, mouse, timer and loading, and keeps what the view
// draws from them. Paint and timer work goes through a slot that lets one task wait at a time and
// reaches the panel through its repaint anchor, so the destructor can cut it off; mouse and
// loading routines are copied and called directly. Fields that the view or another thread may read
// are guarded by fieldLock, which is released before a script routine is called. The script
// reaches all this through the methods registered at the end, which use this cast to get from the
// API object to the panel.
ScriptPanel* asPanel (ApiClass* o)
{
    return static_cast<ScriptPanel*> (static_cast<ConstScriptingObject*> (o));
}

// The shared answer of the registered methods that have nothing to return.
const juce::var undefined = juce::var::undefined();

/** The path of a path object, or null for any other value. */
const juce::Path* pathOfIcon (const juce::var& icon)
{
    auto* path = dynamic_cast<ScriptingObjects::PathObject*> (dynamic_cast<ConstScriptingObject*> (icon.getObject()));
    return path != nullptr ? &path->getPath() : nullptr;
}

juce::StringArray callbackLevels()
{
    return { "No Callbacks", "Context Menu", "Clicks Only", "Clicks & Hover", "Clicks, Hover & Dragging", "All Callbacks" };
}
} // namespace

//==============================================================================
ScriptPanel::ScriptPanel (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, content, componentName, 1),
      PreloadListener (owner->getMainControllerForScripting()->getSampleManager()),
      timerRoutine (owner, {}, 0),
      loadRoutine (owner, {}, 1),
      mouseRoutine (owner, {}, 1)
{
    // A panel made by the content counts as registered from the start; a child panel gets this
    // flag from addChildPanel().
    isRegistered = true;
    // Has to run before the two lines below: it sets X and Y to 3 and 4 itself and would overwrite
    // the caller's position.
    commonSetUp();
    setDefaultValue (X, x);
    setDefaultValue (Y, y);
}

// A child takes its processor and content from the parent and has no name. Its isRegistered flag
// isn't set here, so a paint that starts before addChildPanel() is through ends without running
// the routine.
ScriptPanel::ScriptPanel (ScriptPanel& parent)
    : ScriptComponent (parent.getScriptProcessor(), *parent.getParentContent(), {}, 1),
      PreloadListener (parent.getScriptProcessor()->getMainControllerForScripting()->getSampleManager()),
      timerRoutine (parent.getScriptProcessor(), {}, 0),
      loadRoutine (parent.getScriptProcessor(), {}, 1),
      mouseRoutine (parent.getScriptProcessor(), {}, 1)
{
    parentPanel = &parent;
    commonSetUp();
    setDefaultValue (X, 3);
    setDefaultValue (Y, 4);
}

void ScriptPanel::commonSetUp()
{
    if (auto* mc = getMainControllerToUse())
        mc->getSampleManager().addPreloadListener (this);

    // No index is passed, so the order of these calls ties each id to its enum entry, and the
    // defaults below rely on it.
    addPropertyId ("borderSize", SliderEditor, 0.0, 20.0, 1.0);
    addPropertyId ("borderRadius", SliderEditor, 0.0, 20.0, 1.0);
    addPropertyId ("opaque", ToggleEditor);
    addPropertyId ("allowDragging", ToggleEditor);
    addPropertyId ("allowCallbacks", ChoiceEditor);
    addPropertyId ("popupMenuItems", MultilineEditor);
    addPropertyId ("popupOnRightClick", ToggleEditor);
    addPropertyId ("popupMenuAlign", ToggleEditor);
    addPropertyId ("selectedPopupIndex");
    addPropertyId ("stepSize");
    addPropertyId ("enableMidiLearn", ToggleEditor);
    addPropertyId ("holdIsRightClick", ToggleEditor);
    addPropertyId ("isPopupPanel", ToggleEditor);

    setDefaultValue (X, 3);
    setDefaultValue (Y, 4);
    setDefaultValue (Width, 100);
    setDefaultValue (Height, 50);
    setDefaultValue (SaveInPreset, false);
    setDefaultValue (IsPluginParameter, false);
    setDefaultValue (ItemColour, (juce::int64) 0x30000000);
    setDefaultValue (ItemColour2, (juce::int64) 0x30000000);
    setDefaultValue (TextColour, (juce::int64) 0x23ffffff);
    setDefaultValue (BorderSize, 2.0);
    setDefaultValue (BorderRadius, 6.0);
    setDefaultValue (Opaque, false);
    setDefaultValue (AllowDragging, 0);
    setDefaultValue (AllowCallbacks, "No Callbacks");
    setDefaultValue (PopupMenuItems, "");
    setDefaultValue (PopupOnRightClick, true);
    setDefaultValue (PopupMenuAlign, false);
    setDefaultValue (SelectedPopupIndex, -1);
    setDefaultValue (StepSize, 0.0);
    setDefaultValue (EnableMidiLearn, false);
    setDefaultValue (HoldIsRightClick, true);
    setDefaultValue (IsPopupPanel, false);

    handleDefaultDeactivatedProperties();

    graphics = new ScriptingObjects::GraphicsObject (getScriptProcessor(), this);
    dataObject = juce::var (new juce::DynamicObject());
    // The constant is the second holder of the data object. The destructor compares the reference
    // count with exactly these two, so a further lasting holder in the panel would keep it from
    // emptying the object.
    addConstant ("data", dataObject);
    registerPanelMethods();
}

ScriptPanel::~ScriptPanel()
{
    // First: work for the panel that the scripting thread handles now ends
    // before anything of the panel goes, and no later work reaches it. A
    // running task body holds the panel itself, so this waits at most for a
    // task's check or a deferred request (never for a paint routine).
    detachRepaints();

    // A child leaves its parent's list only through removeFromParent(), which
    // tells the views; one that goes with its parent needs no message (and a
    // message naming a panel that is being deleted could revive it).
    SuspendableTimer::stopTimer();
    timerRoutine.clear();
    mouseRoutine.clear();
    loadRoutine.clear();

    // The children go after the lock: each waits for its own running task.
    // What the script kept in the panel is freed after it too; nothing runs
    // the panel's script any more, and a run of another holds none of it.
    juce::ReferenceCountedArray<ScriptPanel> children;
    // Collects the script's values under the lock; they are freed after it, because freeing a
    // large structure may take long and may run other destructors.
    std::vector<juce::var> held;

    {
        const juce::ScopedLock sl (fieldLock);
        paintRoutine = juce::var();
        loadedImages.clear();
        graphics = nullptr;
        children.swapWith (childPanels);
        dragBounds = juce::var();
        held.push_back (std::move (popupData));
        popupData = juce::var();

        // Only while this panel alone holds it (here and as its constant).
        if (auto* object = dataObject.getDynamicObject(); object != nullptr && object->getReferenceCount() == 2)
        {
            auto& properties = object->getProperties();

            for (int i = 0; i < properties.size(); ++i)
                held.push_back (std::move (*properties.getVarPointerAt (i)));

            object->clear();
        }

        {
            const juce::ScopedLock listenersLocked (animationListenerLock);
            animationListeners.clear();
        }

        animationData = juce::var();
        animation.reset();
        mouseCursorPath.clear();
    }

    freeHeldValues (held);
}

MainController* ScriptPanel::getMainControllerToUse() const
{
    auto* p = getScriptProcessor();
    return p != nullptr ? p->getMainControllerForScripting() : nullptr;
}

// The flag answers first and spares the walk through the components. Without a content an
// unregistered panel counts as not listed.
bool ScriptPanel::isListedOrRegistered() const
{
    if (isRegistered.load())
        return true;

    if (auto* content = getParentContent())
        for (int i = 0; i < content->getNumComponents(); ++i)
            if (content->getComponent (i) == this)
                return true;

    return false;
}

//==============================================================================
// Painting

void ScriptPanel::repaint()
{
    auto* mc = getMainControllerToUse();

    if (mc == nullptr)
        return;

    const auto thread = mc->getKillStateHandler().getCurrentThread();

    // Asked for by a script that runs now on this thread (a mouse or timer
    // routine): painted after it, never inside it, where the paint would
    // take the panel's anchor inside the run lock, against every other paint.
    auto* runner = dynamic_cast<ScriptRunner*> (getScriptProcessor());
    auto* engine = runner != nullptr ? runner->getScriptEngine() : nullptr;
    const bool insideScript = engine != nullptr && engine->getRunLock() != nullptr && engine->getRunLock()->isHeldByCurrentThread();

    // Direct queueing needs both: one of these three threads and no script running on it. Any
    // other caller, the audio thread included, takes the deferred way below.
    if (! insideScript && (thread == KSH::MessageThread || thread == KSH::SampleLoadingThread || thread == KSH::ScriptingThread))
    {
        repaintNow();
        return;
    }

    // Once while the panel waits in the queue: the queue never fills with one panel.
    const auto now = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());
    auto since = deferredSince.load();

    // A deferred request blocks others for a second at most. With since at 5000, a call at 5400 is
    // dropped and one at 6100 is queued again, in case the first was lost. The unsigned difference
    // also holds when the millisecond counter wraps round.
    if (since != 0 && now - since < 1000)
        return;

    // Of two threads that read the same old time, one wins the exchange and queues the job. If the
    // queue doesn't take it, the time goes back to 0 so that the next request can try at once.
    if (deferredSince.compare_exchange_strong (since, now)
        && ! JavascriptThreadPool::of (*mc).addDeferredPaintJob (*this))
        deferredSince = 0;
}

// Returns the ticket that now holds the slot, or 0 when it is taken. Two callers may both find it
// free; the exchange lets one of them in and the other gets 0.
juce::uint32 ScriptPanel::PendingTask::claim() noexcept
{
    if (holder.load() != 0)
        return 0;

    auto ticket = ++lastTicket;

    // The counter may wrap round to 0, which means "free" in the holder, so that number is
    // skipped.
    if (ticket == 0)
        ticket = ++lastTicket;

    juce::uint32 expected = 0;
    return holder.compare_exchange_strong (expected, ticket) ? ticket : 0;
}

// Frees the slot only for the ticket that holds it. If ticket 7 was released when its task started
// and a new task took 8, the late release of 7 changes nothing. That makes releasing twice
// harmless.
void ScriptPanel::PendingTask::release (juce::uint32 ticket) noexcept
{
    holder.compare_exchange_strong (ticket, 0);
}

/** Held by a queued task: frees the slot when the task goes, run or dropped
    (on whichever thread drops it; the panel may be gone by then). */
struct ScriptPanel::TicketRelease
{
    TicketRelease (std::shared_ptr<PendingTask> s, juce::uint32 t) : slot (std::move (s)), ticket (t) {}
    ~TicketRelease() { slot->release (ticket); }

    // Shared with the panel, so that the release still has a slot to write to when the task
    // outlives the panel.
    const std::shared_ptr<PendingTask> slot;
    const juce::uint32 ticket;
};

// Queues the body as low-priority work unless a task of the same slot still waits. Paint and timer
// have a slot each and don't hold each other up. The body gets the panel from the anchor at the
// time it runs, never from a pointer kept in the queue.
void ScriptPanel::addPendingTask (const std::shared_ptr<PendingTask>& slot, std::function<juce::Result (ScriptPanel&, Processor&)> body)
{
    auto* mc = getMainControllerToUse();
    const auto ticket = slot->claim();

    // A task that waits already does the newest work.
    if (ticket == 0)
        return;

    if (mc == nullptr)
    {
        // The ticket is already claimed here; without this release the slot would stay taken and
        // no later task could be queued.
        slot->release (ticket);
        return;
    }

    // Shared because a std::function may be copied: the slot is freed when the last copy of the
    // task goes, not with the first one.
    auto release = std::make_shared<TicketRelease> (slot, ticket);

    const auto result = JavascriptThreadPool::of (*mc).addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, getProcessor(),
        [release, anchor = getRepaintAnchor(), body] (Processor& p)
        {
            // Stays ok when the anchor no longer leads to a panel: a task that comes too late is
            // no error.
            auto result = juce::Result::ok();

            // The panel's destructor waits for this call to end.
            anchor->call ([&] (JavascriptThreadPool::RepaintTarget& target)
            {
                auto& panel = static_cast<ScriptPanel&> (target);

                // No reference left: its destructor has begun and waits here.
                if (panel.getReferenceCount() <= 0)
                    return;

                // The body holds the panel: one released meanwhile elsewhere
                // goes when the body ends, on this thread.
                const Ptr keepAlive (&panel);
                // Before the body, not after it: a change made while the body runs may come too
                // late for it, and its request has to be able to queue another task.
                release->slot->release (release->ticket); // requests from now on queue a new task
                result = body (panel, p);
            });

            return result;
        });

    // A refused task never runs, so the slot is given back at once. The ticket holder may have
    // done so already, which does no harm.
    if (result == CallResult::refused)
        slot->release (ticket);
}

void ScriptPanel::repaintNow()
{
    // Cleared before the checks, so that a deferred request which ends in nothing doesn't block
    // the next one for a second.
    deferredSince = 0;

    auto* mc = getMainControllerToUse();

    // A panel that shows a fixed image from setImage() queues no paint, nor does one without a
    // script function as its routine.
    if (mc == nullptr || usesClippedFixedImage.load() || ! OrvaJavascriptEngine::isScriptFunction (getPaintRoutine()))
        return;

    addPendingTask (paintTask, [] (ScriptPanel& panel, Processor&) { return panel.internalRepaint(); });
}

// The body of the paint task. Time has passed since the request, so the panel may have been
// hidden, resized or given another routine meanwhile; everything is tested again here. A panel
// that has nothing to paint answers ok, not with an error.
juce::Result ScriptPanel::internalRepaint()
{
    if (! isListedOrRegistered())
        return juce::Result::ok();

    auto* content = getParentContent();
    auto* jp = dynamic_cast<ScriptRunner*> (getScriptProcessor());
    auto* engine = jp != nullptr ? jp->getScriptEngine() : nullptr;

    if (content == nullptr || ! content->isInitialised() || engine == nullptr)
        return juce::Result::ok();

    const auto area = getBoundsForImage();

    if (! isShowing (true) || area.getWidth() <= 0 || area.getHeight() <= 0)
        return juce::Result::ok();

    // A copy, so that the routine stays alive through the call even if another thread replaces it.
    const auto routine = getPaintRoutine();

    if (! OrvaJavascriptEngine::isScriptFunction (routine))
        return juce::Result::ok();

    // Counts the paints that get as far as running the routine; those ended by the checks above
    // are not included.
    ++numPaints;
    auto result = juce::Result::ok();

    {
        // The run lock only while the routine records; the replay needs none.
        const ScriptRunLock::Scoped run (engine->getRunLock());

        // A paint may run 0.2 seconds; the engine's own limit comes back afterwards.
        const auto previousLimit = engine->executionTimeLimit;

        // While the engine compiles, its limit is left as it is.
        if (! engine->compileInProgress)
            engine->executionTimeLimit = 0.2;

        // Holding the panel in a var also adds a reference for the length of the call. The routine
        // gets the panel as "this" and the graphics object as its one argument.
        const juce::var thisObject (static_cast<juce::ReferenceCountedObject*> (static_cast<ConstScriptingObject*> (this)));
        const juce::var argument (static_cast<juce::ReferenceCountedObject*> (static_cast<ConstScriptingObject*> (graphics.get())));
        engine->callFunctionObjectDirect (routine, juce::var::NativeFunctionArgs (thisObject, &argument, 1), &result);
        engine->executionTimeLimit = previousLimit;
    }

    // What was recorded up to an error is shown as well.
    getDrawActionHandler().flush();
    return result;
}

// While the interface is being built the routine is only stored; once that is over, a new routine
// asks for a paint at once. The lock is released before repaint(), since the paint path takes it
// again to read the routine.
void ScriptPanel::setPaintRoutine (const juce::var& paintFunction)
{
    {
        const juce::ScopedLock sl (fieldLock);
        paintRoutine = paintFunction;
    }

    auto* content = getParentContent();

    if (content == nullptr || ! content->isAllowedToCreateComponents())
        repaint();
}

juce::var ScriptPanel::getPaintRoutine() const
{
    const juce::ScopedLock sl (fieldLock);
    return paintRoutine;
}

// The area that a paint needs in image pixels, not in interface units; internalRepaint() skips the
// routine when either side is 0.
juce::Rectangle<int> ScriptPanel::getBoundsForImage() const
{
    auto* content = getParentContent();
    float globalScale = 1.0f;

    // The interface's scale factor, where the engine is a frontend with settings;
    // the drawing follows a change at its next paint.
    if (auto* p = getProcessor())
        if (auto* settings = dynamic_cast<const InterfaceScale*> (p->getMainController()))
            globalScale = (float) settings->getGlobalScaleFactor();

    const float resolution = (content != nullptr && content->isUsingHighResolutionForPanels()) ? 2.0f : 1.0f;
    // The scale stops at 2. A panel of 100 x 50 at a global factor of 1.5 gives 150 x 75; with
    // high resolution the product is 3, which is cut to 2 and gives 200 x 100. A factor that is
    // zero, negative or not finite counts as 1.
    const float scale = juce::jmin (2.0f, resolution * (std::isfinite (globalScale) && globalScale > 0.0f ? globalScale : 1.0f));
    const auto w = (double) getScriptObjectPropertyByIndex (Width);
    const auto h = (double) getScriptObjectPropertyByIndex (Height);

    // Sizes a script gives: no number or nothing above the largest image side counts.
    auto side = [scale] (double v)
    {
        const double scaled = v * (double) scale;
        return std::isfinite (scaled) ? (int) juce::jlimit (0.0, 16384.0, scaled) : 0;
    };

    return { 0, 0, side (w), side (h) };
}

// Nesting is read from the property trees, at any depth, and covers the panels that the content
// lists. Each one decides for itself whether it has something to paint.
void ScriptPanel::repaintWithNested()
{
    repaint();

    auto* content = getParentContent();

    if (content == nullptr)
        return;

    const auto& ownTree = getPropertyValueTree();

    for (int i = 0; i < content->getNumComponents(); ++i)
        if (auto* other = dynamic_cast<ScriptPanel*> (content->getComponent (i)); other != nullptr && other != this)
            if (other->getPropertyValueTree().isAChildOf (ownTree))
                other->repaint();
}

//==============================================================================
// Mouse and popups

void ScriptPanel::setMouseCallback (const juce::var& mouseFunction)
{
    // Set up in full before the lock is taken, then moved in, so a mouse event on another thread
    // copies either the old holder or the finished new one.
    WeakCallbackHolder holder (getScriptProcessor(), mouseFunction, 1);
    holder.holdFunctionStrongly();
    holder.bindThisObject (static_cast<ConstScriptingObject*> (this));
    holder.highPriority = true;

    const juce::ScopedLock sl (fieldLock);
    mouseRoutine = std::move (holder);
}

void ScriptPanel::mouseCallback (const juce::var& mouseInformation)
{
    auto* content = getParentContent();

    // Mouse events that arrive before onInit() is through are dropped, not kept for later.
    if (! isListedOrRegistered() || content == nullptr || ! content->isInitialised())
        return;

    std::unique_ptr<WeakCallbackHolder> routine;

    {
        const juce::ScopedLock sl (fieldLock);

        if (! OrvaJavascriptEngine::isScriptFunction (mouseRoutine.getFunction()))
            return;

        // The call works on a copy outside the lock: the routine may set a new mouse callback,
        // which replaces the member while this one still runs.
        routine = std::make_unique<WeakCallbackHolder> (mouseRoutine);
    }

    routine->call (&mouseInformation, 1);
}

juce::StringArray ScriptPanel::getPopupMenuItems() const
{
    juce::StringArray items;
    items.addTokens (getScriptObjectPropertyByIndex (PopupMenuItems).toString(), "\n", "");
    // True also drops lines made of blanks, so a line with nothing but spaces is no menu item
    // here.
    items.removeEmptyStrings (true);
    return items;
}

void ScriptPanel::setDraggingBounds (const juce::var& bounds)
{
    const juce::ScopedLock sl (fieldLock);
    dragBounds = bounds;
}

juce::Rectangle<int> ScriptPanel::getDragBounds() const
{
    const juce::ScopedLock sl (fieldLock);

    // Anything but an array gives an empty rectangle; that is also the state before the script
    // sets any bounds.
    if (! dragBounds.isArray())
        return {};

    auto r = juce::Result::ok();
    return ApiHelpers::getIntRectangleFromVar (dragBounds, &r);
}

// The data is taken over even when the position is no rectangle: the bounds are then empty and the
// error is thrown at the end. The throw comes after the old data is freed and the lock released,
// so the panel is in order when the script sees the error.
void ScriptPanel::setPopupData (const juce::var& data, const juce::var& position)
{
    auto r = juce::Result::ok();
    const auto bounds = ApiHelpers::getIntRectangleFromVar (position, &r);

    std::vector<juce::var> old (1);

    {
        const juce::ScopedLock sl (fieldLock);
        old[0] = std::move (popupData);
        popupData = data;
        popupBounds = r.wasOk() ? bounds : juce::Rectangle<int>();
    }

    // Outside the lock: the view reads the new data meanwhile.
    freeHeldValues (old);

    if (r.failed())
        throw r.getErrorMessage();
}

juce::var ScriptPanel::getPopupData() const
{
    const juce::ScopedLock sl (fieldLock);
    return popupData;
}

juce::Rectangle<int> ScriptPanel::getPopupBounds() const
{
    const juce::ScopedLock sl (fieldLock);
    return popupBounds;
}

void ScriptPanel::queueAsyncUpdate()
{
    triggerAsyncUpdate(); // once however often it is asked before the delivery
}

void ScriptPanel::showAsPopup (bool closeOthers)
{
    // Set before the repaint: for a popup panel isShowing() reads this flag, and a paint task that
    // still finds it false would skip the routine.
    shownAsPopup = true;

    if (auto* content = getParentContent())
        content->addPanelPopup (this, closeOthers);

    repaintWithNested();
    queueAsyncUpdate();
}

void ScriptPanel::closeAsPopup()
{
    hidePopupFromContent();
}

void ScriptPanel::hidePopupFromContent()
{
    shownAsPopup = false;
    // Still useful while the popup closes: panels nested in this one are asked too, and each paint
    // task tests the new state on its own.
    repaintWithNested();
    queueAsyncUpdate();
}

void ScriptPanel::setValueWithUndo (const juce::var& oldValue, const juce::var& newValue, const juce::var& actionName)
{
    juce::ignoreUnused (actionName);
    // Both numbers go through single precision, and the new value is passed first, unlike in the
    // order of this method's own arguments.
    performValueChangeWithUndo ((float) (double) newValue, (float) (double) oldValue);
}

void ScriptPanel::setMouseCursor (const juce::var& pathIcon, const juce::var& colour, const juce::var& hitPoint)
{
    const auto* path = pathOfIcon (pathIcon);

    // Icon and hit point are checked apart from each other. A wrong icon is reported and leaves
    // the old path and colour, but the hit point below is still read.
    if (path == nullptr)
    {
        reportScriptError ("pathIcon is not a path");
    }
    else
    {
        const juce::ScopedLock sl (fieldLock);
        mouseCursorPath = *path;
        mouseCursorColour = Content::colourFromVar (colour);
    }

    const auto* point = hitPoint.getArray();

    // Without exactly two entries the old hit point stays.
    if (point == nullptr || point->size() != 2)
    {
        reportScriptError ("hitPoint must be a [x, y] array");
        return;
    }

    const auto sanitised = [] (const juce::var& v)
    {
        // A coordinate that is infinite or not a number becomes 0, so the view never gets one.
        // This also covers a double too large for a float.
        const auto f = (float) (double) v;
        return std::isfinite (f) ? f : 0.0f;
    };

    const juce::Point<float> p (sanitised (point->getReference (0)), sanitised (point->getReference (1)));

    {
        const juce::ScopedLock sl (fieldLock);
        mouseCursorHitPoint = p;
    }

    // The range includes 0 but not 1: 0.999 passes and 1.0 is reported.
    auto inside = [] (float v) { return v >= 0.0f && v < 1.0f; };

    if (! inside (p.x) || ! inside (p.y))
        reportScriptError ("hitPoint must be within [0, 0, 1, 1] area");
}

ScriptPanel::MouseCursorInfo ScriptPanel::getMouseCursor() const
{
    const juce::ScopedLock sl (fieldLock);
    return { mouseCursorPath, mouseCursorColour, mouseCursorHitPoint };
}

//==============================================================================
// Timer and loading callback

void ScriptPanel::setTimerCallback (const juce::var& timerFunction)
{
    WeakCallbackHolder holder (getScriptProcessor(), timerFunction, 0);
    holder.holdFunctionStrongly();
    holder.bindThisObject (static_cast<ConstScriptingObject*> (this));

    const juce::ScopedLock sl (fieldLock);
    timerRoutine = std::move (holder);
}

void ScriptPanel::startTimerFromScript (int milliseconds)
{
    // The interval is kept as the script gave it, while the timer itself runs at 1 ms or more:
    // startTimer (0) stores 0 and ticks every millisecond.
    timerInterval = milliseconds;
    SuspendableTimer::startTimer (juce::jmax (1, milliseconds));
}

void ScriptPanel::stopTimerFromScript()
{
    // A negative interval marks the stopped timer, since 0 may have come from the script.
    timerInterval = -1;
    SuspendableTimer::stopTimer();
}

// A tick doesn't run the routine itself; it queues a task for it. Without a script function as the
// routine the tick ends here, even though the timer goes on.
void ScriptPanel::timerCallback()
{
    auto* mc = getMainControllerToUse();

    if (mc == nullptr)
        return;

    std::shared_ptr<WeakCallbackHolder> routine;

    {
        const juce::ScopedLock sl (fieldLock);

        if (! OrvaJavascriptEngine::isScriptFunction (timerRoutine.getFunction()))
            return;

        // The task takes along the routine as it was at the tick. It is shared because the task's
        // function object has to be copyable, and it stays valid if the script sets another
        // routine before the task runs.
        routine = std::make_shared<WeakCallbackHolder> (timerRoutine);
    }

    // A tick while the last one waits adds nothing: a slow routine doesn't fill the pool.
    addPendingTask (timerTask, [routine] (ScriptPanel&, Processor&)
    {
        return (*routine)();
    });
}

// A function subscribes the panel to the sample manager and stores the routine. Any other value
// does the reverse, which is how clearScriptFunctions() ends the subscription: it passes a void
// value.
void ScriptPanel::setLoadingCallback (const juce::var& loadingFunction)
{
    auto* mc = getMainControllerToUse();

    if (OrvaJavascriptEngine::isScriptFunction (loadingFunction))
    {
        if (mc != nullptr)
            mc->getSampleManager().addPreloadListener (this);

        WeakCallbackHolder holder (getScriptProcessor(), loadingFunction, 1);
        holder.holdFunctionStrongly();
        holder.bindThisObject (static_cast<ConstScriptingObject*> (this));
        holder.highPriority = true;

        const juce::ScopedLock sl (fieldLock);
        loadRoutine = std::move (holder);
        return;
    }

    if (mc != nullptr)
        mc->getSampleManager().removePreloadListener (this);

    const juce::ScopedLock sl (fieldLock);
    // An empty holder in place of the old one; preloadStateChanged() then finds no function and
    // returns, even for a notification already on its way.
    loadRoutine = WeakCallbackHolder (getScriptProcessor(), {}, 1);
}

void ScriptPanel::preloadStateChanged (bool isPreloading)
{
    std::unique_ptr<WeakCallbackHolder> routine;

    {
        const juce::ScopedLock sl (fieldLock);

        if (! OrvaJavascriptEngine::isScriptFunction (loadRoutine.getFunction()))
            return;

        // Copied for the same reason as the mouse routine: the loading callback may replace itself
        // while it runs.
        routine = std::make_unique<WeakCallbackHolder> (loadRoutine);
    }

    const juce::var argument (isPreloading);
    routine->call (&argument, 1);
}

//==============================================================================
// Images

void ScriptPanel::loadImage (const juce::String& imageName, const juce::String& prettyName)
{
    auto* mc = getMainControllerToUse();

    if (mc == nullptr)
        return;

    const PoolReference ref (mc, imageName, FileHandlerBase::Images);

    for (auto& entry : loadedImages)
    {
        if (entry.second != prettyName)
            continue;

        // Compared by the reference's hash, so the pool isn't asked again for a picture that the
        // panel already holds.
        if (entry.first.getRef().getHashCode() != ref.getHashCode())
        {
            auto replacement = ScriptImage::loadPoolImage (getScriptProcessor(), imageName);

            const juce::ScopedLock sl (fieldLock);
            entry.first = replacement;
        }

        return;
    }

    // The pool may have to read a file, so it is asked outside the lock; the lock covers just the
    // change to the list that the view may be reading.
    auto image = ScriptImage::loadPoolImage (getScriptProcessor(), imageName);

    if (image.getData() == nullptr || ! image.getData()->isValid())
    {
        reportScriptError ("Image " + imageName + " not found. ");
        return;
    }

    const juce::ScopedLock sl (fieldLock);
    loadedImages.add ({ image, prettyName });
}

juce::Image ScriptPanel::getLoadedImage (const juce::String& prettyName) const
{
    const juce::ScopedLock sl (fieldLock);

    for (const auto& entry : loadedImages)
        if (entry.second == prettyName)
            if (auto* image = entry.first.getData())
                return *image;

    return {};
}

// Shows one part of a loaded image, such as a frame of a film strip, without a paint routine. The
// part has the panel's proportions, and the offset, in image pixels, moves it along one axis. An
// unknown name gives an empty image, which adds no draw action.
void ScriptPanel::setImage (const juce::String& prettyName, int xOffset, int yOffset)
{
    {
        const juce::ScopedLock sl (fieldLock);
        paintRoutine = juce::var();
    }

    // From here on repaintNow() queues no paint, so a later repaint request doesn't draw over the
    // image.
    usesClippedFixedImage = true;

    const auto image = getLoadedImage (prettyName);

    const int W = ApiHelpers::toInt (getScriptObjectPropertyByIndex (Width));
    const int H = ApiHelpers::toInt (getScriptObjectPropertyByIndex (Height));
    const int w = image.getWidth(), h = image.getHeight();

    juce::Rectangle<int> clip;

    // One of the offsets has to be 0, as the part slides either down or across the image. With
    // both set, the clip stays empty and no image is drawn.
    if (xOffset != 0 && yOffset != 0)
    {
        reportScriptError ("Can't offset both dimensions. Either x or y must be 0");
        clip = { 0, yOffset, 0, 0 };
    }
    else if (W > 0 && H > 0 && w > 0 && h > 0)
    {
        // A zero size on either side has no part to show (and nothing to divide by).
        if (xOffset == 0)
        {
            // The part takes the full image width and a height to match. A 100 x 50 panel and a
            // 200 x 400 strip give 200 * 50 / 100 = 100 rows; offset 100 shows rows 100 to 199,
            // and offset 500 is held at 400 - 100 = 300. The 64-bit product keeps large sizes from
            // overflowing.
            const int c = (int) ((juce::int64) w * H / W);
            clip = { 0, juce::jmax (0, juce::jmin (yOffset, h - c)), w, c };
        }
        else
        {
            // The same sideways: for a 100 x 50 panel and an 800 x 100 strip the part is 100 * 100
            // / 50 = 200 columns wide, and an offset of 700 is held at 600.
            const int c = (int) ((juce::int64) h * W / H);
            clip = { juce::jmax (0, juce::jmin (xOffset, w - c)), 0, c, h };
        }
    }

    // The part can be larger than the image when the image is short: 100 rows wanted from an image
    // of 80 start at 0 and are cut to 80 here.
    clip = clip.getIntersection (image.getBounds());
    const auto clipped = clip.isEmpty() ? juce::Image() : image.getClippedImage (clip);

    auto& handler = getDrawActionHandler();
    handler.flush(); // what a paint routine recorded and did not publish goes first

    if (clipped.isValid())
        handler.addDrawAction (new ScriptedDrawActions::drawImageWithin (clipped, { 0.0f, 0.0f, (float) W, (float) H }));

    handler.flush();
}

//==============================================================================
// Animation

void ScriptPanel::setAnimation (const juce::String& base64LottieAnimation)
{
    std::unique_ptr<RLottieAnimation> newAnimation;

    if (base64LottieAnimation.isNotEmpty())
    {
        auto* mc = getMainControllerToUse();
        newAnimation = std::make_unique<RLottieAnimation> (mc != nullptr ? OrvaRLottieManager::getFor (*mc).get() : nullptr, base64LottieAnimation);

        if (newAnimation->getScaleFactor() != 2.0f)
        {
            newAnimation->setScaleFactor (2.0f);
            newAnimation->setSize (newAnimation->getWidth(), newAnimation->getHeight());
        }

        newAnimation->setSize (ApiHelpers::toInt (getScriptObjectPropertyByIndex (Width)),
                               ApiHelpers::toInt (getScriptObjectPropertyByIndex (Height)));

        // A text that gives an error is reported, but the object is still put in place; "active"
        // in the animation data then follows its isValid().
        if (newAnimation->getErrorMessage().isNotEmpty())
            reportScriptError (newAnimation->getErrorMessage());
    }

    std::unique_ptr<RLottieAnimation> old;
    bool hasAnimation = false;

    {
        const juce::ScopedLock sl (fieldLock);
        // The old animation leaves the lock alive and is destroyed after it, so the view doesn't
        // wait for that.
        old = std::move (animation);
        animation = std::move (newAnimation);
        hasAnimation = animation != nullptr;

        if (hasAnimation)
            animation->setFrame (0);
    }

    old.reset();

    if (hasAnimation)
    {
        updateAnimationData();
        getDrawActionHandler().flush();
    }

    // Told under the listeners' lock: a view that removes itself waits until
    // the notification is over, so none is told after it went.
    const juce::ScopedLock sl (animationListenerLock);

    for (auto& l : animationListeners)
        if (auto* listener = l.get())
            listener->animationChanged();
}

// The lock is held for the whole drawing, so the animation can't be replaced or moved to another
// frame halfway. False tells the caller that nothing was drawn.
bool ScriptPanel::renderAnimation (juce::Graphics& g)
{
    const juce::ScopedLock sl (fieldLock);

    if (animation == nullptr)
        return false;

    animation->render (g);
    return true;
}

void ScriptPanel::setAnimationFrame (int frame)
{
    {
        const juce::ScopedLock sl (fieldLock);

        if (animation == nullptr)
            return;

        animation->setFrame (frame);
    }

    // Reads the frame back from the animation, so the script sees the frame the animation reports,
    // not simply the number it asked for.
    updateAnimationData();
    getDrawActionHandler().flush();
}

juce::var ScriptPanel::getAnimationData()
{
    // Brought up to date on every request, which also covers a removed animation: setAnimation()
    // with an empty text doesn't refresh the data itself.
    updateAnimationData();
    const juce::ScopedLock sl (fieldLock);
    return animationData;
}

// Writes into the same object each time, so a script that has kept the result of
// getAnimationData() sees the new frame without asking again. Without an animation the numbers are
// 0 and "active" is false.
void ScriptPanel::updateAnimationData()
{
    const juce::ScopedLock sl (fieldLock);

    auto* object = animationData.getDynamicObject();

    if (object == nullptr)
    {
        object = new juce::DynamicObject();
        animationData = juce::var (object);
    }

    object->setProperty ("active", animation != nullptr && animation->isValid());

    if (animation != nullptr)
    {
        object->setProperty ("currentFrame", animation->getCurrentFrame());
        object->setProperty ("numFrames", animation->getNumFrames());
        object->setProperty ("frameRate", animation->getFrameRate());
    }
    else
    {
        object->setProperty ("currentFrame", 0);
        object->setProperty ("numFrames", 0);
        object->setProperty ("frameRate", 0);
    }
}

void ScriptPanel::addAnimationListener (AnimationListener* l)
{
    const juce::ScopedLock sl (animationListenerLock);

    // A listener that registers twice is still told once.
    for (auto& existing : animationListeners)
        if (existing.get() == l)
            return;

    animationListeners.add (l);
}

void ScriptPanel::removeAnimationListener (AnimationListener* l)
{
    const juce::ScopedLock sl (animationListenerLock);
    animationListeners.removeIf ([l] (const juce::WeakReference<AnimationListener>& w) { return w.get() == l; });
}

//==============================================================================
// Child panels

juce::var ScriptPanel::addChildPanel()
{
    Ptr child (new ScriptPanel (*this));

    {
        const juce::ScopedLock sl (fieldLock);
        // Listed before the message goes out, so whoever asks for the children on hearing it finds
        // the new one. The lock is released first, since getChildPanels() takes it too.
        childPanels.add (child);
    }

    sendSubComponentChangeMessage (child.get(), true);
    // Last step: until now a paint task for the child would have ended in its first check.
    child->isRegistered = true;
    return juce::var (static_cast<juce::ReferenceCountedObject*> (static_cast<ConstScriptingObject*> (child.get())));
}

// Answers false, without a message, for a panel that has no parent or is no longer in the parent's
// list.
bool ScriptPanel::removeFromParent()
{
    auto* parent = dynamic_cast<ScriptPanel*> (parentPanel.get());

    if (parent == nullptr)
        return false;

    // The parent's list may hold the last reference; without this one the panel could be deleted
    // by its own removal, before the lines after it.
    const Ptr keepAlive (this);

    {
        const juce::ScopedLock sl (parent->fieldLock);

        if (! parent->childPanels.contains (this))
            return false;
    }

    // Sent while the child is still listed, and outside the lock, which the receivers may need to
    // read the children.
    parent->sendSubComponentChangeMessage (this, false);

    {
        const juce::ScopedLock sl (parent->fieldLock);
        parent->childPanels.removeObject (this);
    }

    parentPanel = nullptr;
    return true;
}

juce::var ScriptPanel::getChildPanelList() const
{
    juce::Array<juce::var> list;

    for (auto* c : getChildPanels())
        list.add (juce::var (static_cast<juce::ReferenceCountedObject*> (static_cast<ConstScriptingObject*> (c))));

    return juce::var (list);
}

juce::var ScriptPanel::getParentPanel() const
{
    if (auto* parent = dynamic_cast<ScriptPanel*> (parentPanel.get()))
        return juce::var (static_cast<juce::ReferenceCountedObject*> (static_cast<ConstScriptingObject*> (parent)));

    return {};
}

// Returns a copy that holds a reference to each child, so callers can walk it without the lock
// even if a child is removed meanwhile.
juce::ReferenceCountedArray<ScriptPanel> ScriptPanel::getChildPanels() const
{
    const juce::ScopedLock sl (fieldLock);
    return childPanels;
}

//==============================================================================
// Overrides

juce::StringArray ScriptPanel::getOptionsFor (const juce::Identifier& id)
{
    if (id == getIdFor (AllowCallbacks))
        return callbackLevels();

    return ScriptComponent::getOptionsFor (id);
}

// Drops the routines that could still call into the script and then stops the timer. A tick that
// falls between the two finds no function and does nothing.
void ScriptPanel::cancelChangedControlCallback()
{
    ScriptComponent::cancelChangedControlCallback();

    {
        const juce::ScopedLock sl (fieldLock);
        timerRoutine.clear();
        loadRoutine.clear();
        mouseRoutine.clear();
    }

    stopTimerFromScript();
}

void ScriptPanel::resetValueToDefault()
{
    // A restore resets every panel not stored with presets: one already at
    // its default draws the same, and a paint would hold the script lock
    // while the host plays on (its notes then wait a block).
    const auto target = (float) (double) getScriptObjectPropertyByIndex (DefaultValue);
    const auto current = getValue();
    // A value that is no number, such as a text or an object, always counts as a change. Both
    // sides are compared as floats: a stored double 0.1 equals a default of 0.1 although the
    // target has lost digits.
    const bool changes = ! (current.isDouble() || current.isInt() || current.isInt64() || current.isBool())
                         || (float) (double) current != target;

    setValue (target);

    if (changes)
        repaint();
}

void ScriptPanel::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    if (id == getIdFor (Visible))
    {
        const bool wasVisible = (bool) getScriptObjectPropertyByIndex (Visible);
        // Stored ahead of the base's own handling, so that the paints requested below already read
        // the new visibility. The message is left to the base, which would otherwise announce it a
        // second time.
        setScriptObjectProperty (Visible, newValue, juce::dontSendNotification);

        if (wasVisible != (bool) newValue)
            repaintWithNested();
    }

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue, notify);

    // After the base has stored the size, because the animation is resized from the properties,
    // not from the new value.
    if (id == getIdFor (Width) || id == getIdFor (Height))
    {
        const juce::ScopedLock sl (fieldLock);

        if (animation != nullptr)
        {
            const auto before = animation->getErrorMessage();
            animation->setSize (ApiHelpers::toInt (getScriptObjectPropertyByIndex (Width)),
                                ApiHelpers::toInt (getScriptObjectPropertyByIndex (Height)));

            // Reports an error only if this resize brought it: one that was there before, from a
            // faulty text for example, isn't repeated at every change of size.
            if (animation->getErrorMessage() != before)
                reportScriptError (animation->getErrorMessage());
        }
    }
}

void ScriptPanel::handleDefaultDeactivatedProperties()
{
    ScriptComponent::handleDefaultDeactivatedProperties();
    deactivatedProperties.addIfNotAlreadyThere (getIdFor (LinkedTo));
}

// Stops the timer before the functions go, then detaches the children. Each child does the same
// for its own children, so the whole tree below the panel is taken apart.
void ScriptPanel::preRecompileCallback()
{
    stopTimerFromScript();
    clearScriptFunctions();

    // The panel outlives the compile; its children are made again by the new onInit.
    juce::ReferenceCountedArray<ScriptPanel> oldChildren;

    {
        const juce::ScopedLock sl (fieldLock);
        // Swapped out under the lock, so the messages and the calls below run without it while the
        // local list keeps the children alive.
        oldChildren.swapWith (childPanels);
    }

    for (auto* child : oldChildren)
    {
        sendSubComponentChangeMessage (child, false);
        child->parentPanel = nullptr;
        child->preRecompileCallback(); // its timer and functions belong to the old run
    }
}

// Offers the two places where a script can store values of its own in the panel: the "data" object
// and the popup data.
bool ScriptPanel::checkReferences (CheckState& state, const juce::Identifier&)
{
    static const juce::Identifier dataId ("data"), popupDataId ("popupData");
    state.offer (dataId, dataObject);
    state.offer (popupDataId, getPopupData());
    return true;
}

// Takes values that have already left the panel's fields, and must be called without fieldLock. No
// exception gets out, as the destructor uses it too.
void ScriptPanel::freeHeldValues (std::vector<juce::var>& values) noexcept
{
    try
    {
        ScriptValueRelease::release (values);
    }
    catch (const std::exception&)
    {
        // no memory for the walk: dropped as they are
    }

    values.clear();
}

void ScriptPanel::clearScriptFunctions()
{
    if (auto* object = dataObject.getDynamicObject())
    {
        // Taken out first: a value the script's next run reads is a fresh one.
        std::vector<juce::var> held;
        auto& properties = object->getProperties();

        for (int i = 0; i < properties.size(); ++i)
            held.push_back (std::move (*properties.getVarPointerAt (i)));

        // The object itself stays, since it is also the panel's "data" constant; just its
        // properties go, and the next run finds it empty.
        object->clear();
        freeHeldValues (held);
    }

    // A void value is no script function, so each of these turns its routine off. The setters do
    // it rather than direct assignments because they also take the lock, and the last one ends the
    // loading subscription.
    setPaintRoutine (juce::var());
    setTimerCallback (juce::var());
    setMouseCallback (juce::var());
    setLoadingCallback (juce::var());
}

// A popup panel has to pass both tests: the base's visibility and the flag that showAsPopup()
// sets. Until it is opened it doesn't paint.
bool ScriptPanel::isShowing (bool checkParents) const
{
    if (! ScriptComponent::isShowing (checkParents))
        return false;

    if ((bool) getScriptObjectPropertyByIndex (IsPopupPanel))
        return shownAsPopup.load();

    return true;
}

//==============================================================================
void ScriptPanel::registerPanelMethods()
{
    addFunction ("repaint", notOnAudioThread, [] (ApiClass* o) { asPanel (o)->repaint(); return undefined; });
    // Takes the same way as "repaint": the request is queued or deferred, and the routine hasn't
    // necessarily run when the call returns.
    addFunction ("repaintImmediately", notOnAudioThread, [] (ApiClass* o) { asPanel (o)->repaint(); return undefined; });
    addFunction1 ("setPaintRoutine", notOnAudioThread, [] (ApiClass* o, juce::var f) { asPanel (o)->setPaintRoutine (f); return undefined; });
    addFunction3 ("setImage", notOnAudioThread, [] (ApiClass* o, juce::var name, juce::var x, juce::var y)
    {
        // Offsets arrive as script values and are made whole numbers here, as setImage() counts in
        // image pixels.
        asPanel (o)->setImage (name.toString(), ApiHelpers::toInt (x), ApiHelpers::toInt (y));
        return undefined;
    });
    addFunction1 ("setMouseCallback", notOnAudioThread, [] (ApiClass* o, juce::var f) { asPanel (o)->setMouseCallback (f); return undefined; });
    addFunction1 ("setLoadingCallback", notOnAudioThread, [] (ApiClass* o, juce::var f) { asPanel (o)->setLoadingCallback (f); return undefined; });
    addFunction1 ("setTimerCallback", notOnAudioThread, [] (ApiClass* o, juce::var f) { asPanel (o)->setTimerCallback (f); return undefined; });
    addFunction1 ("startTimer", notOnAudioThread, [] (ApiClass* o, juce::var ms) { asPanel (o)->startTimerFromScript (ApiHelpers::toInt (ms)); return undefined; });
    addFunction ("stopTimer", notOnAudioThread, [] (ApiClass* o) { asPanel (o)->stopTimerFromScript(); return undefined; });
    addFunction2 ("loadImage", notOnAudioThread, [] (ApiClass* o, juce::var image, juce::var prettyName)
    {
        asPanel (o)->loadImage (image.toString(), prettyName.toString());
        return undefined;
    });
    addFunction1 ("setDraggingBounds", notOnAudioThread, [] (ApiClass* o, juce::var b) { asPanel (o)->setDraggingBounds (b); return undefined; });
    addFunction2 ("setPopupData", notOnAudioThread, [] (ApiClass* o, juce::var d, juce::var p) { asPanel (o)->setPopupData (d, p); return undefined; });
    addFunction3 ("setValueWithUndo", notOnAudioThread, [] (ApiClass* o, juce::var oldV, juce::var newV, juce::var n)
    {
        asPanel (o)->setValueWithUndo (oldV, newV, n);
        return undefined;
    });
    addFunction1 ("showAsPopup", notOnAudioThread, [] (ApiClass* o, juce::var closeOthers) { asPanel (o)->showAsPopup ((bool) closeOthers); return undefined; });
    addFunction ("closeAsPopup", notOnAudioThread, [] (ApiClass* o) { asPanel (o)->closeAsPopup(); return undefined; });
    addFunction1 ("setIsModalPopup", notOnAudioThread, [] (ApiClass* o, juce::var b) { asPanel (o)->setIsModalPopup ((bool) b); return undefined; });
    // Open to any thread, unlike most methods here, which are marked as not for the audio thread.
    addFunction ("isVisibleAsPopup", anyThread, [] (ApiClass* o) { return juce::var (asPanel (o)->isVisibleAsPopup()); });
    addFunction ("addChildPanel", notOnAudioThread, [] (ApiClass* o) { return asPanel (o)->addChildPanel(); });
    addFunction ("removeFromParent", notOnAudioThread, [] (ApiClass* o) { return juce::var (asPanel (o)->removeFromParent()); });
    addFunction ("getChildPanelList", notOnAudioThread, [] (ApiClass* o) { return asPanel (o)->getChildPanelList(); });
    addFunction ("getParentPanel", anyThread, [] (ApiClass* o) { return asPanel (o)->getParentPanel(); });
    addFunction3 ("setMouseCursor", notOnAudioThread, [] (ApiClass* o, juce::var path, juce::var colour, juce::var hitPoint)
    {
        asPanel (o)->setMouseCursor (path, colour, hitPoint);
        return undefined;
    });
    addFunction ("getAnimationData", notOnAudioThread, [] (ApiClass* o) { return asPanel (o)->getAnimationData(); });
    addFunction1 ("setAnimation", notOnAudioThread, [] (ApiClass* o, juce::var text) { asPanel (o)->setAnimation (text.toString()); return undefined; });
    addFunction1 ("setAnimationFrame", notOnAudioThread, [] (ApiClass* o, juce::var f) { asPanel (o)->setAnimationFrame (ApiHelpers::toInt (f)); return undefined; });
}

} // namespace orva::ScriptingApi
