// Background tasks with their window and progress over the product's editor:
// a queue run in turn, Cancel, and tasks whose thread ignores the request to
// stop, which are kept until their thread has ended.

#include "interface/dialogs/ThreadWithQuasiModalProgressWindow.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"

#include <gtest/gtest.h>

#include <atomic>

namespace orva
{
namespace
{

using Task = ThreadWithQuasiModalProgressWindow;

/** Waits for its gate in bounded steps, then ends; unless told to ignore it,
    it also ends when asked to stop. */
struct GatedTask : public Task
{
    // Unless told otherwise, a task obeys the stop request, so tests that need a stubborn one pass
    // true.
    GatedTask (int n, bool ignoresStop = false) : Task ("Task " + juce::String (n), "waiting", 5000), ignoreStop (ignoresStop) {}

    // Holders own the tasks, so this count is how a test learns that its raw pointer to one has
    // gone stale.
    ~GatedTask() override { ++numDeleted; }

    void run() override
    {
        ++started;
        setStatusMessage ("running");

        // A signalled gate ends the loop at once. Otherwise the wait gives up after 20 ms and the
        // stop request is looked at, so an obedient task returns soon after being asked, while a
        // stubborn one goes round until its gate opens.
        while (! gate.wait (20))
            if (! ignoreStop && threadShouldExit())
                return;

        // Touches the task after the stop request: ASan sees a deleted one.
        setStatusMessage ("done");
        // Reached only through the gate; a task that returns on a stop request has started but
        // never counts as ended.
        ++ended;
    }

    // The first text button among the window's direct children, or null when there is none.
    juce::TextButton* cancelButton()
    {
        for (auto* c : getWindow().getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (c))
                return b;

        return nullptr;
    }

    const bool ignoreStop;
    juce::WaitableEvent gate;
    std::atomic<int> started { 0 }, ended { 0 };
    // Shared by all tests in the process and never reset, so a test takes the value beforehand and
    // compares with that plus the deletions it expects.
    static inline std::atomic<int> numDeleted { 0 };
};

// Keeps the three callbacks apart, so that a test can tell one task ending with others behind it
// from the end of the whole queue.
struct CountingListener : public Task::Holder::Listener
{
    void jobQueued() override { ++queued; }
    void jobFinished() override { ++finished; }
    void allJobsFinished() override { ++allFinished; }
    int queued = 0, finished = 0, allFinished = 0;
};

// An editor with its overlay, and the holder that belongs to the same processor: tasks added to
// the holder show up in the overlay.
class BackgroundTasks : public ::testing::Test
{
protected:
    BackgroundTasks()
    {
        processor = std::make_unique<FrontendProcessor>();
        editor = std::make_unique<FrontendProcessorEditor> (*processor, [] { return FrontendProcessorEditor::DisplayInfo(); },
                                                            juce::Point<int> (600, 400));
        // Owned by the editor, so the pointer is good only until the editor is reset.
        overlay = editor->getLoaderOverlay();
        holder = Task::Holder::getFor (*processor);
        holder->addListener (&listener);
    }

    // The listener leaves while the holder is still referenced, and the editor goes before the
    // processor it was built on. Messages are then pumped until no retiring task is left, so that
    // a thread still winding down does not run into the next test.
    ~BackgroundTasks() override
    {
        holder->removeListener (&listener);
        holder = nullptr;
        editor = nullptr;
        processor = nullptr;
        test::pumpUntil ([] { return Task::Holder::getNumRetiringJobs() == 0; }, 20000);
    }

    // The pointer is taken before ownership moves to the holder and must not be used once the task
    // has been deleted.
    GatedTask* queue (int n, bool ignoresStop = false)
    {
        auto task = std::make_unique<GatedTask> (n, ignoresStop);
        auto* t = task.get();
        holder->addJob (std::move (task));
        return t;
    }

    // Waits for both sides: the overlay has taken up the task and its thread has entered run(),
    // exactly once.
    bool runs (GatedTask* t)
    {
        return test::pumpUntil ([this, t] { return overlay->getCurrentJob() == t && t->started.load() == 1; }, 10000);
    }

    test::ScopedAppDataFolder appData { "tasks" };
    std::unique_ptr<FrontendProcessor> processor;
    std::unique_ptr<FrontendProcessorEditor> editor;
    Task::Overlay* overlay = nullptr;
    Task::Holder::Ptr holder;
    CountingListener listener;
};

TEST_F (BackgroundTasks, QueuedTasksRunInTurnWithTheProgressOverTheQueue)
{
    EXPECT_EQ (Task::Holder::getFor (*processor), holder);

    GatedTask* tasks[] = { queue (0), queue (1), queue (2) };
    EXPECT_EQ (listener.queued, 3);
    EXPECT_EQ (holder->getNumJobs(), 3);
    // Nothing can have been deleted yet, since every queued task is held at its closed gate or has
    // not started.
    const auto deletedBefore = GatedTask::numDeleted.load();

    for (int i = 0; i < 3; ++i)
    {
        auto* t = tasks[i];
        ASSERT_TRUE (runs (t)) << i;

        // Later tasks wait without running.
        for (int later = i + 1; later < 3; ++later)
            EXPECT_EQ (tasks[later]->started.load(), 0) << i;

        EXPECT_TRUE (overlay->isVisible());
        EXPECT_TRUE (overlay->getBounds() == editor->getContainer()->getLocalBounds());
        ASSERT_EQ (overlay->getDialog(), &t->getWindow());

        const auto window = t->getWindow().getBounds();
        EXPECT_FALSE (window.isEmpty());
        EXPECT_EQ (window.getCentre(), overlay->getLocalBounds().getCentre()) << i;
        EXPECT_EQ (overlay->getProgressBar().getBounds(),
                   juce::Rectangle<int> (window.getX(), window.getBottom() + 20, window.getWidth(), 24)) << i;
        EXPECT_TRUE (overlay->getProgressBar().isVisible());
        // The two figures count differently: progress covers only the tasks already done, while
        // the number includes the current one. For the second task (i = 1) progress is 1/3 and the
        // number is 2 of 3.
        EXPECT_DOUBLE_EQ (overlay->getTotalProgress(), i / 3.0) << i;
        EXPECT_EQ (overlay->getTotalJobs(), 3);
        EXPECT_EQ (overlay->getNumFinished(), i + 1);

        t->gate.signal();
        // From here t may dangle, so the wait watches the static count and not the task.
        ASSERT_TRUE (test::pumpUntil ([i, deletedBefore] { return GatedTask::numDeleted.load() == deletedBefore + i + 1; }, 10000)) << i;
        // The last task is reported by allJobsFinished() and not by jobFinished(), so the count
        // runs 1, 2, 2.
        EXPECT_EQ (listener.finished, juce::jmin (i + 1, 2)) << i;
    }

    EXPECT_EQ (listener.allFinished, 1);
    EXPECT_EQ (holder->getNumJobs(), 0);
    EXPECT_FALSE (overlay->isVisible());
    EXPECT_EQ (overlay->getDialog(), nullptr);
    EXPECT_EQ (overlay->getCurrentJob(), nullptr);
    EXPECT_EQ (overlay->getNumFinished(), 0);
    EXPECT_EQ (overlay->getTotalProgress(), 0.0);
}

TEST_F (BackgroundTasks, CancelHidesTheOverlayAndEndsTheQueueOnce)
{
    const auto deletedBefore = GatedTask::numDeleted.load();
    auto* first = queue (0);
    auto* second = queue (1);
    ASSERT_TRUE (runs (first));

    auto* cancel = first->cancelButton();
    ASSERT_NE (cancel, nullptr);
    EXPECT_EQ (cancel->getButtonText(), "Cancel");
    // The click is delivered as a message, so its effect shows only once messages are pumped.
    cancel->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([this] { return ! overlay->isVisible(); }, 10000));

    EXPECT_EQ (listener.allFinished, 1);
    // Cancelling reports the end of the queue but no single task as finished.
    EXPECT_EQ (listener.finished, 0);
    EXPECT_EQ (holder->getNumJobs(), 0);
    EXPECT_EQ (overlay->getDialog(), nullptr);
    EXPECT_EQ (overlay->getNumChildComponents(), 0);
    EXPECT_EQ (overlay->getNumFinished(), 0);

    // The running one stops at its next look; the waiting one never ran.
    ASSERT_TRUE (test::pumpUntil ([deletedBefore] { return GatedTask::numDeleted.load() == deletedBefore + 2; }, 10000));
    // Checked again after both deletions: a cancelled thread that ends later must not report the
    // queue's end a second time.
    EXPECT_EQ (listener.allFinished, 1);
    EXPECT_EQ (Task::Holder::getNumRetiringJobs(), 0);
    juce::ignoreUnused (second);
}

TEST_F (BackgroundTasks, ATaskThatIgnoresTheStopRequestIsKeptUntilItsThreadEnds)
{
    // Cancelled through its button, and with its holder gone (no overlay:
    // the holder of no editor still runs and ends its tasks).
    for (const bool holderGoes : { false, true })
    {
        // The second pass has a holder of its own, with h as the test's only reference to it and
        // no listener attached.
        Task::Holder::Ptr h = holderGoes ? Task::Holder::Ptr (new Task::Holder()) : holder;
        const auto deletedBefore = GatedTask::numDeleted.load();

        if (holderGoes)
        {
            auto plain = std::make_unique<GatedTask> (0);
            auto* p = plain.get();
            h->addJob (std::move (plain));
            ASSERT_TRUE (test::pumpUntil ([p] { return p->started.load() == 1; }, 10000));
            p->gate.signal();
            ASSERT_TRUE (test::pumpUntil ([&] { return GatedTask::numDeleted.load() == deletedBefore + 1; }, 10000));
        }

        auto stubborn = std::make_unique<GatedTask> (1, true);
        auto* s = stubborn.get();
        // Taken anew, because in the second pass the plain task has already raised the count.
        const auto deletedBeforeStubborn = GatedTask::numDeleted.load();
        h->addJob (std::move (stubborn));
        ASSERT_TRUE (test::pumpUntil ([s] { return s->started.load() == 1; }, 10000)) << holderGoes;

        // Two ways to the same state: dropping the reference to the holder, or cancelling through
        // the window.
        if (holderGoes)
            h = nullptr;
        else
            s->cancelButton()->triggerClick();

        ASSERT_TRUE (test::pumpUntil ([] { return Task::Holder::getNumRetiringJobs() == 1; }, 10000)) << holderGoes;
        EXPECT_FALSE (overlay->isVisible());

        // Many ticks of the holder's timers go by: the task is kept while it runs.
        test::pump (300);
        EXPECT_EQ (GatedTask::numDeleted.load(), deletedBeforeStubborn) << holderGoes;
        // Reading s is valid here only because the task is still kept. It has been asked to stop
        // and runs on regardless.
        EXPECT_TRUE (s->isThreadRunning());
        EXPECT_TRUE (s->threadShouldExit());

        // The gate is the only way out for this task, and run() still sets a status message after
        // it, so the object has to outlive the signal.
        s->gate.signal();
        ASSERT_TRUE (test::pumpUntil ([&] { return GatedTask::numDeleted.load() == deletedBeforeStubborn + 1; }, 10000)) << holderGoes;
        EXPECT_EQ (Task::Holder::getNumRetiringJobs(), 0);
    }

    // This one comes from the cancelled first pass; the listener hears nothing of the second
    // pass's holder.
    EXPECT_EQ (listener.allFinished, 1);
}

} // namespace
} // namespace orva
