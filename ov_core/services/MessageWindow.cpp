/*
 * Routes messages, questions and name requests to whichever box is registered. A presenter comes
 * first, then the engine's box, then the plain one; with none, a fixed fallback answers. The
 * presenters and boxes are held without a lock, so they belong to the message thread, and calls
 * from elsewhere are posted there or refused. A yes/no question from another thread also blocks
 * its caller until an answer, an exit request or the time limit.
 */
#include "ov_core/services/MessageWindow.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace orva {

namespace {

// Like the other holders below, a local static built on first use, so it can be set during static
// initialisation whatever the order.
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

// Atomic because, unlike the presenters and boxes, it is read and set from any thread.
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

MessageBoxes& getPlainBoxes()
{
    static MessageBoxes boxes;
    return boxes;
}

// False while no message manager exists, and asking doesn't create one.
bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

// The choice is made when the box is due, so a posted message uses what is registered by then, not
// at the time of the call.
void showNow (const juce::String& title, const juce::String& message, int iconType)
{
    if (auto& presenter = getPresenter())
        presenter (title, message, iconType);
    else if (auto& box = getBoxes().message)
        box (title, message, iconType);
    else if (auto& plain = getPlainBoxes().message)
        plain (title, message, iconType);
    else
        juce::Logger::writeToLog ("No message box to show \"" + title + "\": " + message);
}

bool askNow (const juce::String& title, const juce::String& message, int iconType)
{
    if (auto& presenter = getYesNoPresenter())
        return presenter (title, message, iconType);

    if (auto& box = getBoxes().yesNo)
        return box (title, message, iconType);

    if (auto& plain = getPlainBoxes().yesNo)
        return plain (title, message, iconType);

    juce::Logger::writeToLog ("No message box to ask \"" + title + "\": answered with no");
    return false;
}

} // namespace

int showMessageWindow (const juce::String& title, const juce::String& message, int iconType)
{
    if (isMessageThread())
    {
        showNow (title, message, iconType);
        return 0;
    }

    // Captured by value: the caller's strings may be gone when this runs.
    juce::MessageManager::callAsync ([title, message, iconType] { showNow (title, message, iconType); });
    return 0;
}

void showMessageWindowAsync (const juce::String& title, const juce::String& message, int iconType,
                             std::function<void()> closed)
{
    // Holds closed by reference, which is enough as it runs before the function returns. The
    // branches that move closed into a box must not call it, since the box then has the duty to
    // run it.
    const auto done = [&closed]
    {
        if (closed)
            closed();
    };

    // a box without an asynchronous form is shown as it is (boxes of test rigs)
    if (auto& presenter = getPresenter())
    {
        presenter (title, message, iconType);
        done();
    }
    else if (auto& box = getBoxes().messageAsync)
    {
        box (title, message, iconType, std::move (closed));
    }
    else if (auto& sync = getBoxes().message)
    {
        sync (title, message, iconType);
        done();
    }
    else if (auto& plain = getPlainBoxes().messageAsync)
    {
        plain (title, message, iconType, std::move (closed));
    }
    else if (auto& plainSync = getPlainBoxes().message)
    {
        plainSync (title, message, iconType);
        done();
    }
    else
    {
        juce::Logger::writeToLog ("No message box to show \"" + title + "\": " + message);
        done();
    }
}

bool showYesNoWindow (const juce::String& title, const juce::String& message, int iconType)
{
    if (isMessageThread())
        return askNow (title, message, iconType);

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

    // Shared by the caller and the posted call, so whichever finishes last frees it.
    auto answer = std::make_shared<Answer>();

    if (! juce::MessageManager::callAsync ([answer, title, message, iconType]
                                           {
                                               // Stored before the signal, so a caller woken by it
                                               // reads the final answer.
                                               answer->yes = askNow (title, message, iconType);
                                               answer->answered.signal();
                                           }))
        return false;

    // Null for a thread that juce::Thread didn't start; such a caller has no exit request to watch
    // and stops only at the limit.
    auto* caller = juce::Thread::getCurrentThread();
    // Read once, so a later change doesn't affect a question already waiting.
    const auto limit = getQuestionWaitLimit().load();
    const auto start = juce::Time::getMillisecondCounter();

    // Waits in slices of 20 ms, so that an exit request is noticed soon. With a limit of 0 the
    // caller still waits one slice before it gives up.
    while (! answer->answered.wait (20))
    {
        if (caller != nullptr && caller->threadShouldExit())
            return false;

        // Unsigned subtraction stays right when the counter wraps: from 4294967290 to 14 it gives
        // 20. The cast is sound because the limit is never negative.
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
    // 700000 becomes 600000 and -5 becomes 0.
    getQuestionWaitLimit() = juce::jlimit (0, defaultQuestionWaitLimitMs, milliseconds);
}

juce::String getCustomName (const juce::String& typeName, const juce::String& description)
{
    // Unlike a yes/no question, this is neither posted nor waited for.
    if (! isMessageThread())
        return {};

    if (auto& presenter = getNamePresenter())
        return presenter (typeName, description);

    if (auto& box = getBoxes().name)
        return box (typeName, description);

    if (auto& plain = getPlainBoxes().name)
        return plain (typeName, description);

    return {};
}

void setMessageBoxes (MessageBoxes boxes)
{
    // Replaces the whole set. Members are tested one by one, so one left empty falls back to its
    // plain counterpart.
    getBoxes() = std::move (boxes);
}

// Goes past presenters and the engine's boxes. The empty optional keeps "nobody was asked" apart
// from Cancel, which is false.
std::optional<bool> askPlainOkCancel (const juce::String& title, const juce::String& message, int iconType)
{
    if (auto& plain = getPlainBoxes().yesNo)
        return plain (title, message, iconType);

    return std::nullopt;
}

juce::File choosePlainFolder (const juce::String& title)
{
    if (auto& plain = getPlainBoxes().folder)
        return plain (title);

    return {};
}

void setPlainMessageBoxes (MessageBoxes boxes)
{
    getPlainBoxes() = std::move (boxes);
}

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
