/*
 * Shows one component at a time inside a window and runs dialog tasks on a background thread. In a
 * dialog, OK leads through runThread() to runTask() on the worker, which ends by triggering
 * handleAsyncUpdate(); back on the message thread that calls taskFinished() and then destroy().
 * Cancelling a running task hides the dialog at once and defers its deletion until the task has
 * returned. Ownership therefore moves between the window's modalComponent and the dialog itself,
 * with isQuasiModal telling destroy() which of them applies.
 */
#include "interface/dialogs/ModalBaseWindow.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/core/threads/ThreadStop.h"
#include "engine/core/main_controller/MainController.h"
#include "interface/look/DialogLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orva
{

ModalBaseWindow::ModalBaseWindow() = default;

ModalBaseWindow::~ModalBaseWindow()
{
    clearModalComponent();
}

// Takes ownership of c. The component shown before is cleared first, so c must not be that one;
// showOnDesktop() releases it beforehand for this reason.
void ModalBaseWindow::show (juce::Component* c)
{
    auto* window = dynamic_cast<juce::Component*> (this);
    jassert (window != nullptr);

    c->setWantsKeyboardFocus (true);
    clearModalComponent();

    shadower = std::make_unique<juce::DropShadower> (shadow);
    modalComponent.reset (c);
    window->addAndMakeVisible (c);
    c->toFront (false);
    c->setCentrePosition (window->getLocalBounds().getCentre());
    shadower->setOwner (c);
}

void ModalBaseWindow::setModalComponent (juce::Component* c)
{
    show (c);
}

void ModalBaseWindow::clearModalComponent()
{
    shadower = nullptr;
    // Emptied before anything is deleted or cancelled, so calls that come back to this window find
    // no component.
    auto* c = modalComponent.release();

    if (c == nullptr)
        return;

    // A dialog whose task runs closes through its Cancel path: it goes once the task has returned.
    if (auto* dialog = dynamic_cast<DialogWindowWithBackgroundThread*> (c))
    {
        if (auto* parent = c->getParentComponent())
            parent->removeChildComponent (c);

        // Makes destroy() delete the dialog directly instead of looking for a window that holds
        // it. An idle dialog is deleted inside cancel(), so it must not be touched afterwards.
        dialog->isQuasiModal = false;
        dialog->cancel();
        return;
    }

    delete c;
}

// Hands ownership to the caller: the component is detached from its parent but not deleted.
// Returns null if nothing was shown.
juce::Component* ModalBaseWindow::releaseModalComponent()
{
    shadower = nullptr;
    auto* c = modalComponent.release();

    if (c != nullptr)
        if (auto* parent = c->getParentComponent())
            parent->removeChildComponent (c);

    return c;
}

MainController* ModalBaseWindow::findMainController()
{
    if (auto* mc = getMainController())
        return mc;

    // Without a controller of its own, a plugin editor falls back to its processor, provided that
    // is a MainController; otherwise the result is null.
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (this))
        return dynamic_cast<MainController*> (editor->getAudioProcessor());

    return nullptr;
}

//==============================================================================
void QuasiModalComponent::showOnDesktop (juce::Component* parent)
{
    auto* self = dynamic_cast<juce::Component*> (this);

    // Uses the nearest ModalBaseWindow among parent and its ancestors. If there is none, the
    // function returns with nothing shown.
    for (auto* p = parent; p != nullptr && self != nullptr; p = p->getParentComponent())
    {
        if (auto* window = dynamic_cast<ModalBaseWindow*> (p))
        {
            // Larger than the window that would hold it: a window of its own,
            // centred over that one and modal to it, so nothing is cut off.
            if (auto* host = dynamic_cast<juce::Component*> (window);
                host != nullptr && (self->getWidth() > host->getWidth() || self->getHeight() > host->getHeight()))
            {
                if (window->getModalComponent() == self)
                    window->releaseModalComponent();

                // On the desktop no window owns the component, so destroy() has to end the modal
                // state and delete it. A 700 x 300 dialog over a 600 x 400 window takes this path,
                // as one side being too large is enough.
                isQuasiModal = false;
                self->setOpaque (true);
                self->addToDesktop (juce::ComponentPeer::windowHasDropShadow);
                self->setCentrePosition (host->getScreenBounds().getCentre());
                self->setVisible (true);
                self->enterModalState (true);
                self->grabKeyboardFocus();
                return;
            }

            // The window starts by deleting its shown component, which may be this one.
            if (window->getModalComponent() == self)
                window->releaseModalComponent();

            // The window owns the component from here on, and destroy() goes through it.
            window->setModalComponent (self);
            isQuasiModal = true;
            self->grabKeyboardFocus();
            return;
        }
    }
}

// May delete this object before returning, so callers must not use it afterwards.
void QuasiModalComponent::destroy()
{
    auto* self = dynamic_cast<juce::Component*> (this);

    if (self == nullptr)
        return;

    // A running task closes through its Cancel path, which comes back here when it has ended.
    if (auto* dialog = dynamic_cast<DialogWindowWithBackgroundThread*> (this); dialog != nullptr && dialog->isTaskRunning())
    {
        dialog->cancel();
        return;
    }

    if (! isQuasiModal)
    {
        self->exitModalState (0);
        self->removeFromDesktop();
        delete this;
        return;
    }

    if (auto* window = self->findParentComponentOfClass<ModalBaseWindow>())
    {
        if (window->getModalComponent() == self)
        {
            // The window deletes the component. For a dialog this goes through cancel() and back
            // into destroy(), now with isQuasiModal false, which takes the branch above.
            window->clearModalComponent();
            return;
        }
    }

    // Shown nowhere any more: nobody else owns it.
    delete this;
}

//==============================================================================
void DialogWindowWithBackgroundThread::AdditionalRow::addComponent (juce::Component* c, int fixedWidth)
{
    controls.add (c);
    // A width of 0, or a negative one, marks a control that shares the space left over by the
    // fixed ones.
    widths.add (juce::jmax (0, fixedWidth));
    addAndMakeVisible (c);
    resized();
}

void DialogWindowWithBackgroundThread::AdditionalRow::resized()
{
    if (getWidth() == 0)
        return;

    int fixed = 0, numSharing = 0;

    for (auto w : widths)
    {
        fixed += w;
        numSharing += w == 0 ? 1 : 0;
    }

    // n controls have n - 1 gaps of 10 pixels, hence the + 10. With a width of 310, one control
    // fixed at 100 and two sharing, 310 - 30 + 10 - 100 = 190 is left, so each sharing control
    // gets 95.
    const auto free = getWidth() - 10 * controls.size() + 10 - fixed;
    const auto shared = numSharing > 0 ? free / numSharing : 0;
    int x = 0;

    for (int i = 0; i < controls.size(); ++i)
    {
        const auto w = widths[i] > 0 ? widths[i] : shared;
        controls[i]->setBounds (x, 0, w, getHeight());
        x += w + 10;
    }
}

//==============================================================================
DialogWindowWithBackgroundThread::LoadingThread::LoadingThread (DialogWindowWithBackgroundThread& d)
    : juce::Thread (d.getName()), dialog (d)
{
}

void DialogWindowWithBackgroundThread::LoadingThread::run()
{
    dialog.runTask();
    // The last step on the worker: it moves the rest of the work to the message thread.
    dialog.triggerAsyncUpdate();
}

DialogWindowWithBackgroundThread::DialogWindowWithBackgroundThread (const juce::String& title)
    : juce::AlertWindow (title, {}, juce::MessageBoxIconType::NoIcon),
      lookAndFeel (createDialogLookAndFeel())
{
    setLookAndFeel (lookAndFeel.get());
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff222222));
    setColour (juce::AlertWindow::textColourId, juce::Colours::white);

    // Held weakly, as copies of this function can outlive the dialog. showStatusMessage() calls
    // logFunction in turn, so without the isLogging check the two would call each other endlessly.
    logFunction = [weak = juce::WeakReference<DialogWindowWithBackgroundThread> (this)] (const juce::String& m)
    {
        if (auto* d = weak.get())
            if (! d->isLogging)
                d->showStatusMessage (m);
    };
}

DialogWindowWithBackgroundThread::~DialogWindowWithBackgroundThread()
{
    // Deleted while its task runs, the subclass's members are gone already:
    // owners close a dialog with cancel() (the window does) instead.
    jassert (thread == nullptr || ! thread->isThreadRunning());
    // The worker is stopped before the pending update is cancelled, since it may still trigger one
    // on its way out.
    stopWorker();
    cancelPendingUpdate();
    progressCopy.stopTimer();
    masterReference.clear();

    // The children go before the look-and-feel they draw with.
    removeAllChildren();
    setLookAndFeel (nullptr);
}

// True means no worker is running any more. False means it did not stop within the timeout; thread
// is then null, but the task may still be using the dialog.
bool DialogWindowWithBackgroundThread::stopWorker()
{
    if (thread == nullptr)
        return true;

    if (ThreadStop::stop (*thread, threadTimeoutMs, [this] { return getName(); }))
        return true;

    // Still in runTask(): the thread object is kept, as it may still run.
    ThreadStop::keepForever (std::move (thread));
    return false;
}

void DialogWindowWithBackgroundThread::addBasicComponents (bool addOkButton)
{
    addTextEditor ("state", {}, "Status", false);
    getTextEditor ("state")->setReadOnly (true);
    // The bar keeps a reference to shownProgress and reads it while it is displayed.
    addProgressBarComponent (shownProgress);

    if (addOkButton)
    {
        addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        routeButton ("OK");
    }

    addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    routeButton ("Cancel");

    // Reaches only the children added so far, so subclasses add their own controls before calling
    // this.
    for (auto* c : getChildren())
        GlobalOrvaLookAndFeel::setDefaultColours (*c, true);

    progressCopy.startTimer (30);
}

// Replaces the click handler AlertWindow installed, which would end the modal state with the
// button's return value. Buttons are found by their text, so the name has to match it exactly.
void DialogWindowWithBackgroundThread::routeButton (const juce::String& name)
{
    for (auto* c : getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c))
            if (b->getButtonText() == name)
                b->onClick = [this, name] { buttonPressed (name); };
}

void DialogWindowWithBackgroundThread::buttonPressed (const juce::String& name)
{
    if (name == "OK")
    {
        if (! canStartTask())
            return;

        if (runSynchronously)
        {
            runSynchronous();
            return;
        }

        // The thread object remains after a task has begun, so pressing OK again does not start a
        // second one. Only a reset() clears it for another run.
        if (thread == nullptr)
            runThread();

        return;
    }

    if (name == "Cancel")
    {
        cancel();
        return;
    }

    extraButtonClicked (name);
}

// With no task running this deletes the dialog through destroy(), so callers return straight
// afterwards.
void DialogWindowWithBackgroundThread::cancel()
{
    if (thread == nullptr || ! thread->isThreadRunning())
    {
        destroy();
        return;
    }

    // Closed at once; deleted on the message thread when the task has returned.
    thread->signalThreadShouldExit();
    // Wakes a task that is sleeping in wait(), so it can notice the exit request.
    thread->notify();
    closeWhenTaskEnds = true;
    setVisible (false);

    if (isQuasiModal)
    {
        // Taken back from the window, which would otherwise still own a dialog whose task is
        // running. From here handleAsyncUpdate() is responsible for deleting it.
        if (auto* window = findParentComponentOfClass<ModalBaseWindow>())
            if (window->getModalComponent() == this)
                window->releaseModalComponent();

        isQuasiModal = false;
    }

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    if (isOnDesktop())
        removeFromDesktop();
}

void DialogWindowWithBackgroundThread::showStatusMessage (const juce::String& message)
{
    // On the worker this waits for the message thread but gives up once the thread is told to
    // exit, so messages from a cancelled task are dropped instead of blocking it.
    const juce::MessageManagerLock lock (thread.get());

    if (! lock.lockWasGained())
        return;

    if (auto* editor = getTextEditor ("state"))
        editor->setText (message, juce::dontSendNotification);

    // Set while logFunction runs and restored on return; the default function checks it to avoid
    // calling back in here.
    const juce::ScopedValueSetter<bool> logging (isLogging, true);

    if (logFunction)
        logFunction (message);
}

void DialogWindowWithBackgroundThread::runThread()
{
    // If the previous worker could not be stopped, no new one starts: two tasks would otherwise
    // use the same members at once.
    if (! stopWorker())
        return;

    thread = std::make_unique<LoadingThread> (*this);
    thread->startThread();
}

bool DialogWindowWithBackgroundThread::threadShouldExit() const
{
    // False when there is no worker, so a task run synchronously never sees an exit request.
    return thread != nullptr && thread->threadShouldExit();
}

// Asks the running task to stop but keeps the dialog open: handleAsyncUpdate() then skips
// taskFinished() and allows a new start.
void DialogWindowWithBackgroundThread::reset()
{
    resetRequested = true;

    if (thread != nullptr)
        thread->signalThreadShouldExit();
}

void DialogWindowWithBackgroundThread::runSynchronous()
{
    runTask();
    taskFinished();
    // Has to be the last call, since it can delete this dialog.
    destroy();
}

void DialogWindowWithBackgroundThread::handleAsyncUpdate()
{
    // The worker is past runTask() and ends right after triggering this:
    // looked at again later rather than waited for.
    if (thread != nullptr && thread->isThreadRunning())
    {
        triggerAsyncUpdate();
        return;
    }

    // A cancelled dialog is deleted without taskFinished() or finishCallback, and this takes
    // priority over a requested reset.
    if (closeWhenTaskEnds)
    {
        delete this;
        return;
    }

    // Reads and clears the flag in one step, so the next task finishes normally.
    if (resetRequested.exchange (false))
    {
        thread = nullptr;
        return;
    }

    // Shows the worker's final progress before taskFinished() runs, which may open a message box.
    shownProgress = progress.load();
    taskFinished();

    if (finishCallback)
        finishCallback();

    destroy();
}

} // namespace orva
