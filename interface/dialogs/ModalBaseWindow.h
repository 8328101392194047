#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace orva
{

class MainController;

/** A top-level component that shows quasi-modal components (dialogs) inside
    itself, centred and with a shadow, one at a time. Message thread. */
class ModalBaseWindow
{
public:
    ModalBaseWindow();
    virtual ~ModalBaseWindow();

    virtual MainController* getMainController() { return nullptr; }
    virtual const MainController* getMainControllerConst() const { return nullptr; }

    /** Shows c (owned from now on) as the topmost child, centred, with the
        shadow; the previous one is deleted. */
    void setModalComponent (juce::Component* c);

    /** Deletes the shown component and its shadow. */
    void clearModalComponent();

    /** Gives up the shown component without deleting it; its shadow goes. */
    juce::Component* releaseModalComponent();

    juce::Component* getModalComponent() const noexcept { return modalComponent.get(); }

    /** getMainController(), else the main controller behind the editor's processor. */
    MainController* findMainController();

    juce::DropShadow shadow { juce::Colours::black, 20, {} };

private:
    void show (juce::Component* c);

    std::unique_ptr<juce::DropShadower> shadower;
    std::unique_ptr<juce::Component> modalComponent;
};

/** A component shown inside the nearest ModalBaseWindow instead of on the desktop. */
class QuasiModalComponent
{
public:
    virtual ~QuasiModalComponent() = default;

    /** Shows it inside the first ModalBaseWindow among parent and its
        ancestors, which owns it from then on; nothing without one. A
        component larger than that window opens in a window of its own,
        centred over it and modal to it, and owns itself (destroy()). */
    void showOnDesktop (juce::Component* parent);

    /** Removes and deletes it: from its host window when shown there, else
        from the desktop. */
    void destroy();

    bool isQuasiModal = false;
};

//==============================================================================
/** An alert window running a task on a worker thread, with a status line,
    a progress bar, "OK" and "Cancel".

    OK starts the worker (once; not while canStartTask() says no). Cancel asks
    the worker to stop and closes the window at once; the object stays alive
    until runTask() has returned, and is then deleted without taskFinished().
    A worker is never killed: runTask() must look at threadShouldExit().
    A finished task calls taskFinished() and finishCallback on the message
    thread, and the window closes.

    Close it with cancel() or destroy(), never with delete: the host window
    does so when it clears or replaces it, so the worker has stopped before
    any member of the subclass goes, and the message thread never waits.
*/
class DialogWindowWithBackgroundThread : public juce::AlertWindow,
                                         public QuasiModalComponent,
                                         public juce::AsyncUpdater
{
public:
    class LoadingThread : public juce::Thread
    {
    public:
        explicit LoadingThread (DialogWindowWithBackgroundThread& d);
        void run() override;

    private:
        DialogWindowWithBackgroundThread& dialog;
    };

    /** A row of controls inside a dialog (owned), laid out left to right with
        10-pixel gaps; a width of 0 shares the width the fixed ones leave. */
    class AdditionalRow : public juce::Component
    {
    public:
        void addComponent (juce::Component* c, int fixedWidth = 0);
        void resized() override;

    private:
        juce::OwnedArray<juce::Component> controls;
        juce::Array<int> widths;
    };

    explicit DialogWindowWithBackgroundThread (const juce::String& title);

    /** Deletes the worker, which has ended (see cancel()). */
    ~DialogWindowWithBackgroundThread() override;

    virtual void runTask() = 0;
    virtual void taskFinished() = 0;
    virtual void extraButtonClicked (const juce::String& /*buttonName*/) {}
    virtual bool canStartTask() { return true; }

    /** A read-only "state" editor, the progress bar, "OK" (when asked) and
        "Cancel"; then the engine's default colours on every child. */
    void addBasicComponents (bool addOkButton = true);

    /** Any thread: the status line and the log function, under the message
        manager's lock; dropped when the worker is asked to exit. */
    void showStatusMessage (const juce::String& message);

    /** Starts a new worker (any previous one has ended). */
    void runThread();

    bool threadShouldExit() const;

    /** Lets the task end early without closing: the window can start it again. */
    void reset();

    void runSynchronous();

    /** The Cancel button's path: while the task runs, asks the worker to
        exit, hides and detaches the window at once and deletes it on the
        message thread when runTask() has returned; otherwise destroy().
        Message thread; never waits. */
    void cancel();

    /** True while the worker thread runs. */
    bool isTaskRunning() const { return thread != nullptr && thread->isThreadRunning(); }

    /** Asks the worker to exit and waits for it at most threadTimeoutMs; a
        worker that is still in runTask() then is logged and kept, and false
        is returned. Not on the message thread while the task may block. */
    bool stopWorker();

    /** Routes a button added after addBasicComponents() through the dialog. */
    void routeButton (const juce::String& name);

    juce::Thread* getWorker() const noexcept { return thread.get(); }

    /** Progress 0..1, written by the task on any thread; the bar shows a copy. */
    std::atomic<double> progress { 0.0 };

    std::function<void (const juce::String&)> logFunction;
    std::function<void()> finishCallback;
    bool runSynchronously = false;

    /** How long stopWorker() waits for the worker (milliseconds). */
    int threadTimeoutMs = 6000;

    void handleAsyncUpdate() override;

private:
    void buttonPressed (const juce::String& name);

    struct ProgressCopy : public juce::Timer
    {
        explicit ProgressCopy (DialogWindowWithBackgroundThread& d) : dialog (d) {}
        void timerCallback() override { dialog.shownProgress = dialog.progress.load(); }
        DialogWindowWithBackgroundThread& dialog;
    };

    double shownProgress = 0.0;
    ProgressCopy progressCopy { *this };
    std::unique_ptr<juce::LookAndFeel> lookAndFeel;
    std::unique_ptr<LoadingThread> thread;
    bool isLogging = false;
    std::atomic<bool> resetRequested { false };
    bool closeWhenTaskEnds = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DialogWindowWithBackgroundThread)
};

} // namespace orva
