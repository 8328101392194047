#include "interface/dialogs/ThreadWithQuasiModalProgressWindow.h"

#include "interface/look/DialogLookAndFeel.h"
#include "engine/core/main_controller/MainController.h"

#include <vector>

namespace orva {

namespace
{

/** Keeps cancelled tasks whose threads still run, and deletes each on the
    message thread once its thread has ended. Exists while it keeps any. */
class RetiredJobs : private juce::Timer
{
public:
    using Job = ThreadWithQuasiModalProgressWindow;

    static void take (std::unique_ptr<Job> job)
    {
        auto*& instance = get();

        if (instance == nullptr)
            instance = new RetiredJobs();

        instance->jobs.push_back (std::move (job));
        instance->startTimer (20);
    }

    static int size() noexcept
    {
        auto* instance = get();
        return instance != nullptr ? (int) instance->jobs.size() : 0;
    }

private:
    static RetiredJobs*& get() noexcept
    {
        static RetiredJobs* instance = nullptr;
        return instance;
    }

    void timerCallback() override
    {
        // Taken out first: deleting a task may queue or cancel others.
        std::vector<std::unique_ptr<Job>> ended;

        for (auto it = jobs.begin(); it != jobs.end();)
        {
            if ((*it)->isThreadRunning())
            {
                ++it;
            }
            else
            {
                ended.push_back (std::move (*it));
                it = jobs.erase (it);
            }
        }

        ended.clear();

        if (jobs.empty())
        {
            get() = nullptr;
            delete this;
        }
    }

    std::vector<std::unique_ptr<Job>> jobs;
};

} // namespace

//==============================================================================
ThreadWithQuasiModalProgressWindow::ThreadWithQuasiModalProgressWindow (const juce::String& title,
                                                                        const juce::String& message, int timeout)
    : juce::Thread (title),
      window (std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::NoIcon)),
      statusMessage (message),
      timeoutMs (juce::jmax (0, timeout))
{
    window->addButton ("Cancel", 0);
}

ThreadWithQuasiModalProgressWindow::~ThreadWithQuasiModalProgressWindow()
{
    stopTimer();
    jassert (! isThreadRunning());
    masterReference.clear();
    window = nullptr;
}

void ThreadWithQuasiModalProgressWindow::threadFinished()
{
    if (holder != nullptr)
        holder->jobFinished (*this);
}

void ThreadWithQuasiModalProgressWindow::setStatusMessage (const juce::String& message)
{
    const juce::ScopedLock sl (lock);
    statusMessage = message;
}

juce::String ThreadWithQuasiModalProgressWindow::getStatusMessage() const
{
    const juce::ScopedLock sl (lock);
    return statusMessage;
}

void ThreadWithQuasiModalProgressWindow::showStatusInWindow()
{
    const juce::ScopedLock sl (lock);
    window->setMessage (statusMessage);
}

void ThreadWithQuasiModalProgressWindow::timerCallback()
{
    if (isThreadRunning())
    {
        showStatusInWindow();
        return;
    }

    stopTimer();
    stopThread (timeoutMs); // has ended: returns at once
    threadFinished();       // may delete this
}

//==============================================================================
ThreadWithQuasiModalProgressWindow::Overlay::Overlay (MainController* mc)
    : lookAndFeel (createDialogLookAndFeel (mc)),
      progressBar (std::make_unique<juce::ProgressBar> (totalProgress))
{
    progressBar->setLookAndFeel (lookAndFeel.get());
    setInterceptsMouseClicks (true, true);
    setVisible (false);
}

ThreadWithQuasiModalProgressWindow::Overlay::~Overlay()
{
    removeAllChildren();
    progressBar = nullptr;
    lookAndFeel = nullptr;
}

void ThreadWithQuasiModalProgressWindow::Overlay::setDialog (juce::Component* newDialog)
{
    removeAllChildren();
    dialog = newDialog;

    if (newDialog != nullptr)
    {
        addAndMakeVisible (newDialog);
        addAndMakeVisible (progressBar.get());
    }

    setVisible (newDialog != nullptr);
    resized();
}

void ThreadWithQuasiModalProgressWindow::Overlay::showJob (ThreadWithQuasiModalProgressWindow& job, int queueSize,
                                                           juce::Button::Listener* cancelListener)
{
    currentJob = &job;
    totalJobs = juce::jmax (totalJobs, queueSize);
    totalProgress = totalJobs > 0 ? (double) numFinished / (double) totalJobs : 0.0;
    ++numFinished;

    // The window's first text button cancels (a listener list holds each once).
    for (auto* c : job.getWindow().getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (c))
        {
            b->addListener (cancelListener);
            break;
        }
    }

    setDialog (&job.getWindow());
}

void ThreadWithQuasiModalProgressWindow::Overlay::resetCounters()
{
    numFinished = 0;
    totalProgress = 0.0;
    currentJob = nullptr;
}

void ThreadWithQuasiModalProgressWindow::Overlay::resized()
{
    auto* d = dialog.getComponent();

    if (d == nullptr)
        return;

    d->setCentrePosition (getLocalBounds().getCentre());
    progressBar->setBounds (d->getX(), d->getBottom() + 20, d->getWidth(), 24);
}

//==============================================================================
ThreadWithQuasiModalProgressWindow::Holder::Holder() = default;

ThreadWithQuasiModalProgressWindow::Holder::~Holder()
{
    cancelAll();
}

ThreadWithQuasiModalProgressWindow::Holder::Ptr ThreadWithQuasiModalProgressWindow::Holder::getFor (MainController& mc)
{
    static const juce::Identifier id ("BackgroundTaskHolder");

    const auto object = mc.getInterfaceObject (id, [] { return MainController::InterfaceObjectPtr (new Holder()); });
    return Ptr (dynamic_cast<Holder*> (object.get()));
}

void ThreadWithQuasiModalProgressWindow::Holder::setOverlay (Overlay* newOverlay)
{
    overlay = newOverlay;
}

void ThreadWithQuasiModalProgressWindow::Holder::addJob (std::unique_ptr<ThreadWithQuasiModalProgressWindow> job)
{
    if (job == nullptr)
        return;

    job->holder = this;
    jobs.add (job.release());
    callListeners ([] (Listener& l) { l.jobQueued(); });

    // A running first task is not started again.
    if (jobs.size() == 1)
        triggerAsyncUpdate();
}

void ThreadWithQuasiModalProgressWindow::Holder::handleAsyncUpdate()
{
    auto* job = jobs.getFirst();

    if (job == nullptr)
        return;

    if (auto* o = overlay.getComponent())
        o->showJob (*job, jobs.size(), this);

    if (! job->isThreadRunning())
        job->startThread (juce::Thread::Priority::normal);

    job->startTimer (100);
    job->showStatusInWindow();
}

void ThreadWithQuasiModalProgressWindow::Holder::jobFinished (ThreadWithQuasiModalProgressWindow& job)
{
    const auto index = jobs.indexOf (&job);

    if (index < 0)
        return;

    jobs.remove (index);

    if (jobs.isEmpty())
    {
        callListeners ([] (Listener& l) { l.allJobsFinished(); });
        resetOverlay();
    }
    else
    {
        callListeners ([] (Listener& l) { l.jobFinished(); });
        triggerAsyncUpdate();
    }
}

void ThreadWithQuasiModalProgressWindow::Holder::cancelAll()
{
    cancelPendingUpdate();
    callListeners ([] (Listener& l) { l.allJobsFinished(); });
    resetOverlay();

    // Out of the queue first: deleting a task must not see it there.
    juce::OwnedArray<ThreadWithQuasiModalProgressWindow> cancelled;
    cancelled.swapWith (jobs);

    while (! cancelled.isEmpty())
    {
        std::unique_ptr<ThreadWithQuasiModalProgressWindow> job (cancelled.removeAndReturn (0));
        job->stopTimer();
        job->holder = nullptr;
        job->signalThreadShouldExit();

        if (job->isThreadRunning())
            RetiredJobs::take (std::move (job));
    }
}

void ThreadWithQuasiModalProgressWindow::Holder::resetOverlay()
{
    if (auto* o = overlay.getComponent())
    {
        o->setDialog (nullptr);
        o->resetCounters();
    }
}

void ThreadWithQuasiModalProgressWindow::Holder::buttonClicked (juce::Button*)
{
    cancelAll();
}

void ThreadWithQuasiModalProgressWindow::Holder::addListener (Listener* l)
{
    if (l != nullptr)
        listeners.addIfNotAlreadyThere (l);
}

void ThreadWithQuasiModalProgressWindow::Holder::removeListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
}

template <typename Call>
void ThreadWithQuasiModalProgressWindow::Holder::callListeners (Call&& call)
{
    // A copy: a callback may add or remove listeners.
    const auto current = listeners;

    for (const auto& l : current)
        if (auto* listener = l.get())
            call (*listener);
}

int ThreadWithQuasiModalProgressWindow::Holder::getNumRetiringJobs() noexcept
{
    return RetiredJobs::size();
}

} // namespace orva
