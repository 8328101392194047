/*
 * Routes messages, yes/no questions and name prompts to the first handler registered for them: a
 * presenter, then the engine's box, then the plain box, then a fallback that needs no box. The
 * handlers live in function-local statics, which the setters at the end replace and the asking
 * functions read without a lock, so both belong on the message thread. Callers elsewhere get there
 * by posting a lambda that runs showNow() or askNow(). waitForYesNoAnswer() also blocks its worker
 * until the posted question is answered, refused or given up.
 */
#include "engine/core/services/MessageWindow.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace orva {

namespace {

// Built on first use, so a setter may run during start-up. The reference lets the setter assign in
// place; an empty function tests false, which lets the callers fall through to the boxes.
MessageWindowPresenter& getPresenter()
{
    static MessageWindowPresenter presenter;
    return presenter;
}

YesNoWindowPresenter& getYesNoPresenter()
{
    static YesNoWindowPresenter presenter;
    return presenter;
}

NameWindowPresenter& getNamePresenter()
{
    static NameWindowPresenter presenter;
    return presenter;
}

// Atomic, unlike the handlers, because waiting workers read it while another thread may set it.
std::atomic<int>& getQuestionWaitLimit()
{
    static std::atomic<int> limit { defaultQuestionWaitLimitMs };
    return limit;
}

MessageBoxes& getBoxes()
{
    static MessageBoxes boxes;
    return boxes;
}

// Kept apart from getBoxes() so that installing the engine's boxes leaves these reachable, both as
// a fallback and for askPlainOkCancel().
MessageBoxes& getPlainBoxes()
{
    static MessageBoxes boxes;
    return boxes;
}

// False on every thread while no message manager exists; asking must not create one.
bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

// Either done() runs closed here or a box takes it over by move, never both, so done() must not be
// called after a box branch.
void showNow (const juce::String& title, const juce::String& message, int iconType, std::function<void()> closed)
{
    const auto done = [&closed]
    {
        if (closed)
            closed();
    };

    if (auto& presenter = getPresenter())
    {
        presenter (title, message, iconType);
        done();
    }
    else if (auto& box = getBoxes().message)
    {
        box (title, message, iconType, std::move (closed));
    }
    else if (auto& plain = getPlainBoxes().message)
    {
        plain (title, message, iconType, std::move (closed));
    }
    else
    {
        juce::Logger::writeToLog ("No message box to show \"" + title + "\": " + message);
        done();
    }
}

// Each member is tested by itself: if the engine's boxes set message but not yesNo, messages use
// the engine's box while questions go on to the plain one.
void askNow (const juce::String& title, const juce::String& message, int iconType, std::function<void (bool)> answered)
{
    const auto answer = [&answered] (bool ok)
    {
        if (answered)
            answered (ok);
    };

    if (auto& presenter = getYesNoPresenter())
    {
        answer (presenter (title, message, iconType));
    }
    else if (auto& box = getBoxes().yesNo)
    {
        box (title, message, iconType, std::move (answered));
    }
    else if (auto& plain = getPlainBoxes().yesNo)
    {
        plain (title, message, iconType, std::move (answered));
    }
    else
    {
        juce::Logger::writeToLog ("No message box to ask \"" + title + "\": answered with no");
        answer (false);
    }
}

} // namespace

int showMessageWindow (const juce::String& title, const juce::String& message, int iconType)
{
    if (isMessageThread())
        showNow (title, message, iconType, {});
    else
        juce::MessageManager::callAsync ([title, message, iconType] { showNow (title, message, iconType, {}); });

    return 0;
}

void showMessageWindowAsync (const juce::String& title, const juce::String& message, int iconType,
                             std::function<void()> closed)
{
    // Nothing is posted here, unlike in showMessageWindow(), so the caller itself must be on the
    // message thread.
    showNow (title, message, iconType, std::move (closed));
}

void showYesNoWindow (const juce::String& title, const juce::String& message, int iconType,
                      std::function<void (bool ok)> answered)
{
    if (isMessageThread())
    {
        askNow (title, message, iconType, std::move (answered));
        return;
    }

    // The lambda is mutable so that answered can be moved out of its capture; in a const lambda
    // std::move would only copy it.
    if (! juce::MessageManager::callAsync ([title, message, iconType, answered = std::move (answered)]() mutable
                                           {
                                               askNow (title, message, iconType, std::move (answered));
                                           }))
        juce::Logger::writeToLog ("The question \"" + title + "\" was not asked: the message thread doesn't run");
}

bool waitForYesNoAnswer (const juce::String& title, const juce::String& message, int iconType)
{
    if (isMessageThread())
    {
        juce::Logger::writeToLog ("The question \"" + title + "\" was refused: the message thread can't wait for its own box");
        return false;
    }

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr)
        return false;

    // The message thread would wait for this caller's lock while it waits for the answer.
    if (mm->currentThreadHasLockedMessageManager())
    {
        juce::Logger::writeToLog ("The question \"" + title + "\" was refused: its caller holds the message manager's lock");
        return false;
    }

    // The answer outlives a caller that stopped waiting.
    struct Answer
    {
        juce::WaitableEvent answered;
        std::atomic<bool> yes { false };
    };

    // Shared by this caller, the posted lambda and the answer callback, so a late answer still
    // writes to a live object.
    auto answer = std::make_shared<Answer>();

    if (! juce::MessageManager::callAsync ([answer, title, message, iconType]
                                           {
                                               askNow (title, message, iconType, [answer] (bool ok)
                                               {
                                                   // Stored before the signal: in the reverse order the
                                                   // woken caller could read the initial false.
                                                   answer->yes = ok;
                                                   answer->answered.signal();
                                               });
                                           }))
        return false;

    // Null for a thread that juce::Thread didn't start; only an answer or the limit ends its wait.
    auto* caller = juce::Thread::getCurrentThread();
    // Read once, so a later setQuestionWaitLimit() doesn't affect a wait under way.
    const auto limit = getQuestionWaitLimit().load();
    const auto start = juce::Time::getMillisecondCounter();

    // Waits in slices of 20 ms to notice an exit request or the limit soon. Even a limit of 0
    // waits one slice, and an answer within it counts.
    while (! answer->answered.wait (20))
    {
        if (caller != nullptr && caller->threadShouldExit())
            return false;

        // Unsigned subtraction survives the counter's wrap: from 4294967290 to 10 gives 16 ms.
        if (juce::Time::getMillisecondCounter() - start >= (juce::uint32) limit)
        {
            juce::Logger::writeToLog ("The question \"" + title + "\" was not answered within " + juce::String (limit)
                                      + " ms; " + (caller != nullptr ? caller->getThreadName() : juce::String ("a thread"))
                                      + " goes on with no");
            return false;
        }
    }

    return answer->yes.load();
}

void setQuestionWaitLimit (int milliseconds)
{
    // 700000 becomes 600000 and -5 becomes 0; a negative limit would turn huge in the unsigned
    // comparison of the wait.
    getQuestionWaitLimit() = juce::jlimit (0, defaultQuestionWaitLimitMs, milliseconds);
}

void getCustomName (const juce::String& typeName, const juce::String& description,
                    std::function<void (const juce::String& name)> named)
{
    const auto give = [&named] (const juce::String& name)
    {
        if (named)
            named (name);
    };

    // The thread is tested first, so other threads never touch the unlocked handlers.
    if (! isMessageThread())
        give ({});
    else if (auto& presenter = getNamePresenter())
        give (presenter (typeName, description));
    else if (auto& box = getBoxes().name)
        box (typeName, description, std::move (named));
    else if (auto& plain = getPlainBoxes().name)
        plain (typeName, description, std::move (named));
    else
        give ({});
}

// Replaces the whole set: a member left empty falls back to its plain box.
void setMessageBoxes (MessageBoxes boxes)
{
    getBoxes() = std::move (boxes);
}

bool askPlainOkCancel (const juce::String& title, const juce::String& message, int iconType,
                       std::function<void (bool ok)> answered)
{
    // Presenters aren't consulted, so one installed with setYesNoWindowPresenter() doesn't
    // intercept this question.
    if (auto& plain = getPlainBoxes().yesNo)
    {
        plain (title, message, iconType, std::move (answered));
        return true;
    }

    return false;
}

// True means only that the dialog took the request, not that a folder was chosen.
bool choosePlainFolder (const juce::String& title, std::function<void (const juce::File&)> chosen)
{
    if (auto& plain = getPlainBoxes().folder)
    {
        plain (title, std::move (chosen));
        return true;
    }

    return false;
}

void setPlainMessageBoxes (MessageBoxes boxes)
{
    getPlainBoxes() = std::move (boxes);
}

// Not to be called from inside the running presenter: showNow() calls the stored function by
// reference, and assigning would destroy it mid-call.
void setMessageWindowPresenter (MessageWindowPresenter presenter)
{
    getPresenter() = std::move (presenter);
}

void setYesNoWindowPresenter (YesNoWindowPresenter presenter)
{
    getYesNoPresenter() = std::move (presenter);
}

void setNameWindowPresenter (NameWindowPresenter presenter)
{
    getNamePresenter() = std::move (presenter);
}

} // namespace orva
