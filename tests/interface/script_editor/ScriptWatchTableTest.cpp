// The watch table over a script that runs on a thread of its own: values
// polled on the message thread under the script's lock, the marks of
// changed values, the search field and a holder taken away.

#include "engine/core/debug/DebugableObject.h"
#include "tests/MessageLoop.h"
#include "interface/script_editor/ScriptWatchTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace orva {
namespace {

/** A "script": a thread that increments a plain counter under the lock the
    script's values are guarded by, as long as it runs. */
struct CountingScript
{
    ~CountingScript() { stop(); }

    void start()
    {
        running = true;
        thread = std::thread ([this]
        {
            while (running.load())
            {
                {
                    std::lock_guard<std::mutex> sl (lock);
                    ++counter;
                }

                std::this_thread::yield();
            }
        });
    }

    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    std::mutex lock;
    int counter = 0; // written by the script, read under the lock
    std::atomic<bool> running { false };
    std::thread thread;
};

/** A row whose value text is the script's counter. */
struct CounterRow : public DebugInformationBase
{
    explicit CounterRow (CountingScript& s, juce::String n) : script (s), name (std::move (n)) {}

    juce::String nameText() const override { return name; }
    juce::String dataTypeText() const override { return "int"; }
    juce::String valueText() const override { return juce::String (script.counter); }
    juce::String codeToInsert() const override { return name; }

    CountingScript& script;
    juce::String name;
};

struct ScriptProvider : public ApiProviderBase
{
    int rowCount() const override { return (int) rows.size(); }
    DebugInformationBase::Ptr rowAt (int index) const override
    {
        return index >= 0 && index < (int) rows.size() ? rows[(size_t) index] : nullptr;
    }

    std::vector<DebugInformationBase::Ptr> rows;
};

/** Reads the provider as the thread contract says: under the script's lock. */
struct ScriptHolder : public ApiProviderBase::Holder
{
    explicit ScriptHolder (CountingScript& s) : script (s) {}

    ApiProviderBase* getProviderBase() override { return &provider; }

    void readProvider (const std::function<void (ApiProviderBase*)>& reader) override
    {
        std::lock_guard<std::mutex> sl (script.lock);
        ++reads;
        reader (&provider);
    }

    CountingScript& script;
    ScriptProvider provider;
    int reads = 0;
};

struct WatchTableFixture : public ::testing::Test
{
    WatchTableFixture()
    {
        for (auto* name : { "counter", "Counter2", "other" })
            holder.provider.rows.push_back (std::make_shared<CounterRow> (script, name));

        table.setSize (500, 300);
        table.setHolder (&holder);
    }

    /** True when some pixel of the row's value cell has exactly that colour. */
    bool valueCellHasColour (int row, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, 200, 20, true);
        juce::Graphics g (image);
        table.paintCell (g, row, 4, 200, 20, false);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) == colour)
                    return true;

        return false;
    }

    juce::StringArray visibleNames()
    {
        juce::StringArray names;

        for (int i = 0; i < table.getNumRows(); ++i)
            names.add (table.getVisibleLine (i).name);

        return names;
    }

    CountingScript script;
    ScriptHolder holder { script };
    ScriptWatchTable table;
};

TEST_F (WatchTableFixture, ARunningCounterIsMarkedUntilItStops)
{
    ASSERT_EQ (table.getNumRows(), 3);
    EXPECT_TRUE (table.isTimerRunning());
    EXPECT_EQ (table.getTimerInterval(), ScriptWatchTable::pollIntervalMs);

    script.start();
    ASSERT_TRUE (test::pumpUntil ([&] { return table.isRowChanged (0); }));
    EXPECT_TRUE (valueCellHasColour (0, juce::Colour (ScriptWatchTable::changedColour)));
    EXPECT_FALSE (valueCellHasColour (0, juce::Colours::white));

    // It stays marked while the script runs.
    const int polls = table.getNumPolls();
    ASSERT_TRUE (test::pumpUntil ([&] { return table.getNumPolls() >= polls + 2; }));
    EXPECT_TRUE (table.isRowChanged (0));

    // The poll after the last write may still see a change; the next one does not.
    script.stop();
    const int stoppedAt = table.getNumPolls();
    ASSERT_TRUE (test::pumpUntil ([&] { return table.getNumPolls() >= stoppedAt + 2; }));
    EXPECT_FALSE (table.isRowChanged (0));
    EXPECT_TRUE (valueCellHasColour (0, juce::Colours::white));
    EXPECT_FALSE (valueCellHasColour (0, juce::Colour (ScriptWatchTable::changedColour)));
    EXPECT_EQ (table.getVisibleLine (0).value, juce::String (script.counter));
    EXPECT_GT (holder.reads, 0);
}

TEST_F (WatchTableFixture, SearchKeepsNamesContainingTheTextInItsCase)
{
    struct Case
    {
        const char* text;
        juce::StringArray expected;
    };

    const Case cases[] = {
        { "", { "counter", "Counter2", "other" } },
        { "ounter", { "counter", "Counter2" } },
        { "Count", { "Counter2" } },
        { "count", { "counter" } },
        { "x", {} },
    };

    for (const auto& c : cases)
    {
        table.getSearchField().setText (c.text, true);
        test::dispatchWaitingMessages(); // the field tells its listeners by a message
        EXPECT_EQ (visibleNames(), c.expected) << c.text;
    }
}

TEST_F (WatchTableFixture, WithoutAHolderTheTableIsEmptyAndStill)
{
    table.setHolder (nullptr);
    EXPECT_EQ (table.getNumRows(), 0);
    EXPECT_FALSE (table.isTimerRunning());
    EXPECT_EQ (holder.getNumRegisteredComponents(), 0);

    const int reads = holder.reads;
    table.refreshValues();
    table.rebuildLines();
    EXPECT_EQ (holder.reads, reads);
    EXPECT_FALSE (valueCellHasColour (0, juce::Colours::white));

    table.setHolder (&holder);
    EXPECT_EQ (table.getNumRows(), 3);
    EXPECT_TRUE (table.isTimerRunning());
    EXPECT_EQ (table.getTimerInterval(), 400);
    EXPECT_EQ (holder.getNumRegisteredComponents(), 1);

    // A rebuild message of the holder reaches the table.
    holder.provider.rows.pop_back();
    holder.sendRebuildMessage();
    EXPECT_EQ (table.getNumRows(), 2);
}

TEST_F (WatchTableFixture, AHolderThatGoesLeavesNothingToRead)
{
    auto gone = std::make_unique<ScriptHolder> (script);
    gone->provider.rows = holder.provider.rows;
    table.setHolder (gone.get());
    ASSERT_EQ (table.getNumRows(), 3);

    gone.reset();
    table.refreshValues();
    EXPECT_FALSE (valueCellHasColour (0, juce::Colours::white)) << "cells show only their line";
}

} // namespace
} // namespace orva
