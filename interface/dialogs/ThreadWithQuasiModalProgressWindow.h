#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orva {

class MainController;

/** A long job that runs on a thread of its own while its window, with a
    progress bar under it, is shown over the interface. A subclass
    implements run(), which looks at threadShouldExit() and reports through
    setStatusMessage().

    Tasks wait in the queue of their engine's Holder, which runs them one
    after the other. Everything but run() happens on the message thread.
*/
class ThreadWithQuasiModalProgressWindow : public juce::Thread,
                                           private juce::Timer
{
public:
    class Holder;

    /** The editor's layer that shows the window of the running task and the
        progress over the queue; hidden while there is none. It takes every
        mouse click while shown. Message thread only. */
    class Overlay : public juce::Component
    {
    public:
        /** The progress bar draws with the dialogs' look-and-feel of mc. */
        explicit Overlay (MainController* mc = nullptr);
        ~Overlay() override;

        /** Shows the task window with the progress bar, or hides itself and
            lets go of its children when null. */
        void setDialog (juce::Component* newDialog);

        juce::Component* getDialog() const noexcept { return dialog.getComponent(); }

        /** Counts a task that starts while queueSize tasks are queued (itself
            included) and shows its window. */
        void showJob (ThreadWithQuasiModalProgressWindow& job, int queueSize, juce::Button::Listener* cancelListener);

        /** Back to no task: counters and progress 0. */
        void resetCounters();

        int getNumFinished() const noexcept { return numFinished; }
        int getTotalJobs() const noexcept { return totalJobs; }
        double getTotalProgress() const noexcept { return totalProgress; }
        juce::ProgressBar& getProgressBar() noexcept { return *progressBar; }
        ThreadWithQuasiModalProgressWindow* getCurrentJob() const noexcept { return currentJob.get(); }

        void resized() override;

    private:
        juce::WeakReference<ThreadWithQuasiModalProgressWindow> currentJob;
        int numFinished = 0;
        int totalJobs = 0;
        double totalProgress = 0.0;
        std::unique_ptr<juce::LookAndFeel> lookAndFeel;
        juce::Component::SafePointer<juce::Component> dialog;
        std::unique_ptr<juce::ProgressBar> progressBar;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Overlay)
    };

    /** The queue of an engine's tasks (one per main controller: getFor()).
        The first task runs; Cancel in its window, or the holder's end,
        cancels them all. A cancelled task whose thread still runs is asked
        to stop and kept until its thread has ended, then deleted on the
        message thread; nothing waits for it. Message thread only. */
    class Holder : public juce::ReferenceCountedObject,
                   private juce::Button::Listener,
                   private juce::AsyncUpdater
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Holder>;

        /** Told about the queue. Held by weak reference. */
        class Listener
        {
        public:
            virtual ~Listener() { masterReference.clear(); }

            /** A task was queued. */
            virtual void jobQueued() {}

            /** A task ended while others wait. */
            virtual void jobFinished() {}

            /** The last task ended, or the queue was cancelled. */
            virtual void allJobsFinished() {}

        private:
            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        Holder();
        ~Holder() override;

        /** The holder that mc keeps for its lifetime, made on first use. */
        static Ptr getFor (MainController& mc);

        /** The editor's overlay; may be null or go away. */
        void setOverlay (Overlay* newOverlay);

        /** Queues a task (owned from now on); the first one starts from the
            message loop. */
        void addJob (std::unique_ptr<ThreadWithQuasiModalProgressWindow> job);

        /** Called by a task whose thread has ended: deletes it and starts the
            next one. */
        void jobFinished (ThreadWithQuasiModalProgressWindow& job);

        /** Tells every listener the queue is done, hides the overlay and
            drops every task (see the class comment). */
        void cancelAll();

        void addListener (Listener* l);
        void removeListener (Listener* l);

        int getNumJobs() const noexcept { return jobs.size(); }
        ThreadWithQuasiModalProgressWindow* getJob (int index) const noexcept { return jobs[index]; }

        /** Cancelled tasks of every holder whose threads have not ended yet. */
        static int getNumRetiringJobs() noexcept;

    private:
        void buttonClicked (juce::Button*) override;
        void handleAsyncUpdate() override;
        void resetOverlay();

        template <typename Call>
        void callListeners (Call&& call);

        juce::OwnedArray<ThreadWithQuasiModalProgressWindow> jobs;
        juce::Component::SafePointer<Overlay> overlay;
        juce::Array<juce::WeakReference<Listener>> listeners;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Holder)
    };

    /** A window with the title and the message and a "Cancel" button;
        stopping the thread may wait timeoutMs. */
    ThreadWithQuasiModalProgressWindow (const juce::String& title, const juce::String& message, int timeoutMs = 10000);

    /** Only once the thread has ended (the holder sees to it). */
    ~ThreadWithQuasiModalProgressWindow() override;

    /** The job. */
    void run() override = 0;

    /** Tells the holder that the thread has ended. */
    virtual void threadFinished();

    /** Any thread: the status text that the window's message shows from the
        next tick. */
    void setStatusMessage (const juce::String& message);

    juce::String getStatusMessage() const;

    juce::AlertWindow& getWindow() noexcept { return *window; }
    int getTimeoutMs() const noexcept { return timeoutMs; }

private:
    friend class Holder;

    void timerCallback() override;
    void showStatusInWindow();

    std::unique_ptr<juce::AlertWindow> window;
    juce::String statusMessage;
    juce::CriticalSection lock;
    const int timeoutMs;
    Holder* holder = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ThreadWithQuasiModalProgressWindow)
    JUCE_DECLARE_NON_COPYABLE (ThreadWithQuasiModalProgressWindow)
};

} // namespace orva
