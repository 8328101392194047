/*
 * Supplies what tests of expansion packs share: a helper that writes a minimal info file, a
 * listener that records the handler's calls, and a fixture that runs an engine on its own data
 * folder. A test fills the folder, lets the handler scan it, and compares the recorded calls and
 * listed names.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "engine/files/ExpansionHandler.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/engine/core/TestEngine.h"

namespace orva::test {

/** Writes an info file naming the pack into the folder; returns the folder. */
inline juce::File writeInfo (const juce::File& folder, const juce::String& name)
{
    folder.createDirectory();
    const auto f = folder.getChildFile ("expansion_info.xml");
    f.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ExpansionInfo Name=\"" + name + "\"/>\r\n");
    return folder;
}

/** Records what the handler tells, and on which thread. */
struct ExpansionRecorder : public ExpansionHandler::Listener
{
    void expansionListChanged (Expansion* current) override { record ("list", current); }
    void currentExpansionChanged (Expansion* current) override { record ("current", current); }

    void expansionMessage (const juce::String& text, bool isCritical) override
    {
        const juce::ScopedLock sl (lock);
        messages.add ((isCritical ? "error: " : "status: ") + text);
    }

    // The callback runs with the lock held. The lock is re-entrant, so the callback may read the
    // calls on the same thread, while other threads wait.
    void record (const juce::String& what, Expansion* current)
    {
        const juce::ScopedLock sl (lock);
        calls.add (what + ":" + (current != nullptr ? current->getName() : juce::String ("none")));
        allOnMessageThread = allOnMessageThread && test::isMessageThread();

        if (onCall)
            onCall();
    }

    juce::StringArray getCalls() const
    {
        const juce::ScopedLock sl (lock);
        return calls;
    }

    juce::CriticalSection lock;
    juce::StringArray calls, messages;
    bool allOnMessageThread = true;
    std::function<void()> onCall;
};

/** An engine with its own application-data folder and a handler set up for
    folder-based expansions. */
class ExpansionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        handler().setExpansionMode ("FilesOnly");
        folder = handler().getExpansionFolder();
        ASSERT_TRUE (folder.isDirectory());
    }

    // The listener is destroyed before the engine, so the handler must let go of it first.
    void TearDown() override { handler().removeListener (&listener); }

    ExpansionHandler& handler() { return *tc.getExpansionHandler(); }

    juce::StringArray listedNames()
    {
        juce::StringArray names;

        for (int i = 0; i < handler().getNumExpansions(); ++i)
            names.add (handler().getExpansion (i)->getName());

        return names;
    }

    // Declared before the engine, so the folder is in place when the engine starts and outlives
    // it.
    test::ScopedAppDataFolder appData { "expansions" };
    test::TestController tc;
    juce::File folder;
    ExpansionRecorder listener;
};

} // namespace orva::test
