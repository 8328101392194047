/*
 * Checks how slider values are stored, announced, turned into text, undone and read from a second
 * thread. In the fixture, a change only marks a pooled message; deliver() then ticks the updater,
 * pumps the message loop and returns the callbacks counted since its last call. Tests that count
 * messages therefore call deliver() after their setup, to drop what resizing has sent. The tests
 * outside the fixture pass null for the undo manager and updater, and cover lifetime and
 * threading.
 */
#include "engine/core/data/SliderPackData.h"
#include "tests/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using orva::PooledUIUpdater;
using orva::SafeChangeBroadcaster;
using orva::SafeChangeListener;
using orva::SliderPackData;

namespace {

juce::String encodeSliderValues (const std::vector<float>& values)
{
    // Copies the floats' raw bytes, so the number before the dot is a byte count: two floats give
    // text that starts with "8.".
    juce::MemoryBlock block (values.data(), values.size() * sizeof (float));
    return block.toBase64Encoding();
}

std::vector<float> valuesOf (const SliderPackData& d)
{
    std::vector<float> values;

    for (int i = 0; i < d.getNumSliders(); ++i)
        values.push_back (d.getValue (i));

    return values;
}

struct CountingListener : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster*) override { ++calls; }
    int calls = 0;
};

// A data object wired to an updater that the test ticks by hand.
struct SliderPackFixture : public ::testing::Test
{
    // The listener is declared after data and so is destroyed before it; the destructor body
    // unregisters it while both still exist.
    SliderPackFixture()  { data.addChangeListener (&listener); }
    ~SliderPackFixture() override { data.removeChangeListener (&listener); }

    // Delivers pooled messages and runs the message loop briefly; returns the
    // number of callbacks since the last call.
    int deliver()
    {
        // The tick has to come before the pump, since a message may need both steps. Resetting the
        // counter makes each result cover only the time since the previous call.
        updater.timerCallback();
        orva::test::pump (20);
        const auto n = listener.calls;
        listener.calls = 0;
        return n;
    }

    PooledUIUpdater updater;
    juce::UndoManager undoManager;
    // Declared after the undo manager and the updater it points to, so that it is destroyed before
    // them.
    SliderPackData data { &undoManager, &updater };
    CountingListener listener;
};

TEST_F (SliderPackFixture, NewObjectHasNoSliders)
{
    EXPECT_EQ (data.getNumSliders(), 0);
    EXPECT_EQ (data.getValue (0), 0.0f);
    // Zero sliders are zero bytes: the count is 0 and nothing follows the dot.
    EXPECT_EQ (data.toBase64(), "0.");
    EXPECT_EQ (data.getRange(), juce::Range<double> (0.0, 1.0));
    EXPECT_EQ (data.getStepSize(), 0.01);
    EXPECT_EQ (data.getDisplayedIndex(), -1);
    EXPECT_TRUE (data.isFlashActive());
    EXPECT_TRUE (data.isValueOverlayShown());
    EXPECT_EQ (data.getValueBuffer().getSize(), 0);
}

TEST_F (SliderPackFixture, SetValueStoresAndSendsOnePooledMessage)
{
    data.setNumSliders (4);
    EXPECT_EQ (deliver(), 1);

    data.setValue (3, 0.5f, juce::sendNotification, false);
    EXPECT_TRUE (data.isPooledMessagePending());
    // Sliders that were added but never set hold 1.
    EXPECT_EQ (valuesOf (data), (std::vector<float> { 1, 1, 1, 0.5f }));
    EXPECT_EQ (deliver(), 1);

    // With four sliders the valid indices are 0 to 3, so 4 is the first one past the end. Such
    // writes must change nothing, send nothing and leave no undo step, whether or not undo is
    // requested.
    for (int index : { 4, -1, 100 })
    {
        SCOPED_TRACE (index);
        data.setValue (index, 0.25f, juce::sendNotification, false);
        data.setValue (index, 0.25f, juce::sendNotification, true);
        EXPECT_EQ (valuesOf (data), (std::vector<float> { 1, 1, 1, 0.5f }));
        EXPECT_EQ (deliver(), 0);
        EXPECT_FALSE (undoManager.canUndo());
    }

    EXPECT_EQ (data.getValue (4), 0.0f);
    EXPECT_EQ (data.getValue (-1), 0.0f);
}

TEST_F (SliderPackFixture, NotificationTypes)
{
    data.setNumSliders (2);
    deliver();

    struct Case { juce::NotificationType type; int messages; };

    for (const auto& c : { Case { juce::dontSendNotification, 0 }, Case { juce::sendNotification, 1 },
                            Case { juce::sendNotificationSync, 1 }, Case { juce::sendNotificationAsync, 1 } })
    {
        SCOPED_TRACE ((int) c.type);
        // The enum values 0 to 3 double as test data, giving 0, 0.1, 0.2 and 0.3. Each differs
        // from the value before it, so every pass is a real change.
        data.setValue (0, 0.1f * (float) c.type, c.type, false);
        EXPECT_EQ (data.getValue (0), 0.1f * (float) c.type);
        EXPECT_EQ (deliver(), c.messages);
    }
}

TEST_F (SliderPackFixture, ResizingKeepsLeadingValuesAndTheArrayObject)
{
    data.setNumSliders (4);
    data.setValue (1, 0.25f, juce::dontSendNotification);
    data.setValue (3, 0.5f, juce::dontSendNotification);

    // Remembered to prove at the end that resizing works inside the same array object, so holders
    // of this pointer stay connected. The null check matters because two null pointers would also
    // compare equal.
    auto* array = data.getValueArray().getArray();
    ASSERT_NE (array, nullptr);

    data.setNumSliders (2);
    EXPECT_EQ (valuesOf (data), (std::vector<float> { 1, 0.25f }));
    // Two resizes, to 4 and then to 2, have happened since the start, yet pooling merges them into
    // one callback.
    EXPECT_EQ (deliver(), 1);

    data.setNumSliders (4);
    // Slider 3 held 0.5 before the shrink; growing again gives it a fresh 1, not the old value.
    EXPECT_EQ (valuesOf (data), (std::vector<float> { 1, 0.25f, 1, 1 }));

    data.setNumSliders (0);
    EXPECT_EQ (data.getNumSliders(), 0);
    data.setNumSliders (-3);
    EXPECT_EQ (data.getNumSliders(), 0);

    EXPECT_EQ (data.getValueArray().getArray(), array);
}

TEST_F (SliderPackFixture, RangeKeepsMaximumAtLeastMinimum)
{
    // A maximum below the minimum is raised to it, so 1 to 0 becomes the empty range 1 to 1.
    data.setRange (1.0, 0.0, 0.1);
    EXPECT_EQ (data.getRange(), juce::Range<double> (1.0, 1.0));
    EXPECT_EQ (data.getStepSize(), 0.1);

    data.setRange (-1.0, 2.0, 0.5);
    EXPECT_EQ (data.getRange(), juce::Range<double> (-1.0, 2.0));
    EXPECT_EQ (deliver(), 0);
}

TEST_F (SliderPackFixture, Base64RoundTrip)
{
    data.setNumSliders (16);

    // The values run from -1 to about 1.14, beyond the default range of 0 to 1, so clamping on the
    // way would show. Many are not exact in binary, so the equality checks need a bit-exact round
    // trip.
    for (int i = 0; i < 16; ++i)
        data.setValue (i, (float) i / 7.0f - 1.0f, juce::dontSendNotification);

    const auto text = data.toBase64();
    // 16 floats of 4 bytes each make 64 bytes.
    EXPECT_TRUE (text.startsWith ("64."));

    SliderPackData other (nullptr, nullptr);
    other.fromBase64 (text);

    EXPECT_EQ (other.getNumSliders(), 16);
    EXPECT_EQ (valuesOf (other), valuesOf (data));
    EXPECT_EQ (other.toBase64(), text);
}

TEST_F (SliderPackFixture, FromBase64Cases)
{
    struct Case
    {
        const char* name;
        juce::String text;
        std::vector<float> expected;
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // Malformed text must yield no sliders rather than a huge allocation or a read past the end.
    // Six bytes hold one whole float and two spare bytes, which are dropped. NaN, infinity and the
    // denormal 1e-40 become 0 while their neighbour 3 survives.
    const Case cases[] = {
        { "empty text keeps the values", "", { 1, 1, 1 } },
        { "no dot", "abc", {} },
        { "zero bytes", "0.", {} },
        { "two floats", encodeSliderValues ({ 0.5f, -2.0f }), { 0.5f, -2.0f } },
        { "trailing partial float ignored", juce::MemoryBlock ("\0\0\0\x3f\x01\x02", 6).toBase64Encoding(), { 0.5f } },
        { "harmful numbers become 0", encodeSliderValues ({ nan, std::numeric_limits<float>::infinity(), 1e-40f, 3.0f }), { 0, 0, 0, 3.0f } },
        { "negative count", "-4.AAAAAA", {} },
        { "count beyond the text", "1000000000.AAAAAA", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Resizing keeps leading values, so leftovers of one case reach the next. The case that
        // expects three untouched ones must therefore stay first.
        data.setNumSliders (3);
        // Drops the message from the resize, so that the count below belongs to fromBase64()
        // alone, which must send none.
        deliver();

        data.fromBase64 (c.text);
        EXPECT_EQ (valuesOf (data), c.expected);
        EXPECT_EQ (deliver(), 0);
    }
}

TEST_F (SliderPackFixture, UndoRestoresTheOldValueAndNotifiesAgain)
{
    data.setNumSliders (4);
    deliver();

    // undo() reverts a whole transaction, so each part of the test opens its own.
    undoManager.beginNewTransaction();
    data.setValue (2, 0.25f, juce::sendNotification, true);
    EXPECT_EQ (data.getValue (2), 0.25f);
    EXPECT_EQ (deliver(), 1);

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (data.getValue (2), 1.0f);
    EXPECT_EQ (deliver(), 1);

    ASSERT_TRUE (undoManager.redo());
    EXPECT_EQ (data.getValue (2), 0.25f);
    EXPECT_EQ (deliver(), 1);

    // Without notification the undo stays silent too.
    undoManager.beginNewTransaction();
    data.setValue (0, 0.75f, juce::dontSendNotification, true);
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (data.getValue (0), 1.0f);
    EXPECT_EQ (deliver(), 0);
}

TEST (SliderPackDataTest, ActionFailsOnceTheDataIsGone)
{
    auto data = std::make_unique<SliderPackData> (nullptr, nullptr);
    data->setNumSliders (2);

    // The old value comes before the new one: perform() writes 0.5 and undo() returns to 1.
    SliderPackData::SliderPackAction action (data.get(), 1, 1.0f, 0.5f, juce::dontSendNotification);
    EXPECT_TRUE (action.perform());
    EXPECT_EQ (data->getValue (1), 0.5f);
    EXPECT_TRUE (action.undo());
    EXPECT_EQ (data->getValue (1), 1.0f);

    data.reset();
    // The action outlives its data and has to notice that, reporting failure instead of using the
    // dead pointer.
    EXPECT_FALSE (action.perform());
    EXPECT_FALSE (action.undo());
}

TEST (SliderPackDataTest, WithoutUndoManagerUndoIsIgnored)
{
    SliderPackData data (nullptr, nullptr);
    data.setNumSliders (2);
    // Undo is requested but there is no manager, so the value must be written directly.
    data.setValue (1, 0.5f, juce::sendNotification, true);
    EXPECT_EQ (data.getValue (1), 0.5f);
}

// The audio thread reads single values while another thread resizes and restores.
TEST (SliderPackDataTest, ReaderSeesOnlyStoredValues)
{
    SliderPackData data (nullptr, nullptr);
    data.setNumSliders (8);

    // 0.25 and 0.75, like the other values used here, are exact in binary, so the reader can
    // compare with ==.
    const auto low = encodeSliderValues (std::vector<float> (8, 0.25f));
    const auto high = encodeSliderValues (std::vector<float> (16, 0.75f));

    std::atomic<bool> stop { false };
    std::atomic<int> wrong { 0 }, reads { 0 };

    std::thread reader ([&]
    {
        while (! stop.load())
        {
            // Index 19 lies beyond the largest size of 16, so the reader also crosses the end,
            // where 0 is the right answer.
            for (int i = 0; i < 20; ++i)
            {
                const auto v = data.getValue (i);
                // 0 means out of range, 1 an untouched slider, 0.25 and 0.75 the restored texts
                // and 0.5 the single writes. Anything else would be a torn or stale read.
                wrong += (v == 0.0f || v == 0.25f || v == 0.5f || v == 0.75f || v == 1.0f) ? 0 : 1;
            }

            ++reads;
        }
    });

    // Runs until there were at least 300 writes and 300 full reader passes, so a reader thread
    // that starts late still overlaps with the changes.
    for (int i = 0; i < 300 || reads.load() < 300; ++i)
    {
        switch (i % 4)
        {
            case 0: data.fromBase64 (high); break;
            case 1: data.setNumSliders (12); break;
            case 2: data.fromBase64 (low); break;
            // The preceding step restored 8 sliders, so i % 8 is a valid index.
            default: data.setValue (i % 8, 0.5f, juce::dontSendNotification); break;
        }
    }

    stop = true;
    // The reader uses these locals by reference, so it must end before the result is checked and
    // data is destroyed.
    reader.join();

    EXPECT_EQ (wrong.load(), 0);
}

} // namespace
