/*
 * Records drawing steps through the handler's add, layer and flush calls, in some tests on a
 * second thread, and checks what the message thread then reads. Steps stay pending until a flush
 * publishes them as one list, which replaces the list before it. Notifications arrive later
 * through the message loop, so the tests pump it before they look at a listener's count. Named
 * steps make order visible as text, and inverted pixels show how often post-processing ran.
 */
#include "scripting/engine/DrawActions.h"
#include "tests/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orva
{
namespace
{

/** Writes its name into the log when performed. */
struct NamedStep : public DrawActions::ActionBase
{
    NamedStep (juce::String n, juce::StringArray& l) : name (std::move (n)), log (l) {}
    void perform (juce::Graphics&) override { log.add (name); }

    juce::String name;
    // Only perform touches the referenced log. It must be alive at each perform, but a step may be
    // destroyed after it.
    juce::StringArray& log;
};

/** Inverts the red channel of every pixel; optionally asks for a scratch buffer. */
struct InvertRed : public DrawActions::PostActionBase
{
    explicit InvertRed (bool withBuffer) : buffered (withBuffer) {}

    void apply (juce::Image::BitmapData& pixels, juce::OwnedArray<DrawActions::ScratchBuffer>& buffers, int index) override
    {
        if (buffered)
        {
            // Recorded in the buffered case only, so an action without a buffer keeps its start
            // values. The size asked for covers all rows with their padding, since lineStride can
            // exceed the width in bytes.
            seenIndex = index;
            seenBuffer = buffers[index];
            buffers[index]->ensureSize ((size_t) pixels.lineStride * (size_t) pixels.height);
        }

        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
            {
                // Inverting twice restores the value: 0x10 becomes 0xef, then 0x10 again. The red
                // channel therefore tells whether an odd or even number of inversions ran.
                const auto c = pixels.getPixelColour (x, y);
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) (255 - c.getRed()), c.getGreen(), c.getBlue(), c.getAlpha()));
            }
    }

    bool needsScratchBuffer() const noexcept override { return buffered; }

    bool buffered;
    // Neither a buffer index nor the common -1, so an untouched value can't be mistaken for one
    // passed in.
    int seenIndex = -2;
    DrawActions::ScratchBuffer* seenBuffer = nullptr;
};

/** Counts notifications and what the published list held at each. */
struct CountingListener : public DrawActions::Handler::Listener
{
    explicit CountingListener (DrawActions::Handler& h) : handler (h) {}

    // Paints the list as it stands when the notification arrives, not as it stood at the flush.
    // The 4 by 4 image is thrown away; what counts is the names the steps leave in their log.
    void actionsPublished() override
    {
        ++count;
        juce::Image img (juce::Image::ARGB, 4, 4, true);
        juce::Graphics g (img);

        for (auto* a : handler.getCurrentActions())
            a->perform (g);
    }

    DrawActions::Handler& handler;
    int count = 0;
};

// Performs nothing and leaves the logs alone: it reads the names in list order. Any entry that is
// not a NamedStep is written as a layer and not descended into, so nested steps need a call with
// the layer's own list.
juce::StringArray performAll (const DrawActions::ActionBase::List& actions)
{
    juce::StringArray names;

    for (auto* a : actions)
        if (auto* s = dynamic_cast<NamedStep*> (a))
            names.add (s->name);
        else
            names.add (a->hasPostActions() ? "layer+post" : "layer");

    return names;
}

TEST (DrawActions, TwoFlushesGiveOneNotificationThatSeesTheSecondRecording)
{
    DrawActions::Handler handler;
    CountingListener listener (handler);
    juce::StringArray log;
    handler.addListener (&listener);

    std::thread painter ([&]
    {
        handler.addDrawAction (new NamedStep ("first", log));
        handler.flush();
        handler.addDrawAction (new NamedStep ("second", log));
        handler.addDrawAction (new NamedStep ("third", log));
        handler.flush();
    });
    // Both flushes are over before the message loop runs here, so their notifications have to
    // merge into one.
    painter.join();

    // A fixed wait instead of one that ends at the first notification: a surplus second one must
    // get its chance to arrive.
    test::pump (50);
    EXPECT_EQ (listener.count, 1);
    EXPECT_EQ (log, juce::StringArray ({ "second", "third" }));

    // Painting again reads the same published list.
    EXPECT_EQ (performAll (handler.getCurrentActions()), juce::StringArray ({ "second", "third" }));
    handler.removeListener (&listener);
}

TEST (DrawActions, EmptyFlushPublishesAnEmptyListAndStillNotifies)
{
    DrawActions::Handler handler;
    CountingListener listener (handler);
    juce::StringArray log;
    handler.addListener (&listener);

    handler.addDrawAction (new NamedStep ("old", log));
    handler.flush();
    // Without this wait the two flushes could merge into one notification and the count would
    // never reach 2.
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.count == 1; }));

    handler.flush();
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.count == 2; }));
    EXPECT_TRUE (handler.getCurrentActions().isEmpty());

    // This listener is destroyed without being removed. The next flush must pass over it and still
    // reach the first one.
    auto destroyed = std::make_unique<CountingListener> (handler);
    handler.addListener (destroyed.get());
    destroyed.reset();
    handler.flush();
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.count == 3; }));
}

TEST (DrawActions, LayersCollectTheirStepsAndFlushClosesThem)
{
    DrawActions::Handler handler;
    juce::StringArray log;

    handler.addDrawAction (new NamedStep ("before", log));
    auto* outer = handler.beginLayer (true);
    handler.addDrawAction (new NamedStep ("in outer", log));
    auto* inner = handler.beginLayer (false);
    handler.addDrawAction (new NamedStep ("in inner", log));
    handler.endLayer();
    handler.addDrawAction (new NamedStep ("in outer again", log));

    // Only top-level entries count: "before" and the outer layer. The inner layer is an entry of
    // the outer one.
    EXPECT_EQ (handler.getNumPendingActions(), 2);
    EXPECT_TRUE (outer->drawOnParent());
    EXPECT_FALSE (inner->drawOnParent());
    EXPECT_EQ (performAll (outer->getActions()), juce::StringArray ({ "in outer", "layer", "in outer again" }));
    EXPECT_EQ (performAll (inner->getActions()), juce::StringArray ({ "in inner" }));

    // The outer layer is still open: the flush publishes it as it stands.
    handler.flush();
    EXPECT_EQ (performAll (handler.getCurrentActions()), juce::StringArray ({ "before", "layer" }));

    handler.addDrawAction (new NamedStep ("after flush", log));
    EXPECT_EQ (handler.getNumPendingActions(), 1);
    // The flush ended the recording into the outer layer, so it keeps its two steps and the inner
    // layer. The raw pointer stays usable because the published list holds the layer.
    EXPECT_EQ (outer->getActions().size(), 3);

    juce::Image img (juce::Image::ARGB, 2, 2, true);
    juce::Graphics g (img);
    outer->perform (g);
    EXPECT_EQ (log, juce::StringArray ({ "in outer", "in inner", "in outer again" }));
}

TEST (DrawActions, ReaderCopyKeepsStepsAliveAcrossAFlush)
{
    DrawActions::Handler handler;
    juce::StringArray log;

    handler.addDrawAction (new NamedStep ("kept", log));
    handler.flush();

    auto copy = handler.getCurrentActions();
    // Watches the step without owning it, so it turns null as soon as the last owner lets go.
    juce::WeakReference<DrawActions::ActionBase> watch (copy[0].get());

    handler.flush();
    EXPECT_TRUE (handler.getCurrentActions().isEmpty());
    ASSERT_NE (watch.get(), nullptr);
    EXPECT_EQ (performAll (copy), juce::StringArray ({ "kept" }));

    // The handler dropped its reference at the second flush, so the copy is the last owner and
    // clearing it deletes the step.
    copy.clear();
    EXPECT_EQ (watch.get(), nullptr);
}

TEST (DrawActions, LayerPostProcessingUsesAndKeepsScratchBuffers)
{
    DrawActions::ActionLayer layer (false);
    auto* buffered1 = new InvertRed (true);
    auto* plain = new InvertRed (false);
    auto* buffered2 = new InvertRed (true);
    layer.addPostAction (buffered1);
    layer.addPostAction (plain);
    layer.addPostAction (buffered2);
    EXPECT_TRUE (layer.hasPostActions());

    layer.image = juce::Image (juce::Image::ARGB, 3, 2, true);
    layer.image.clear (layer.image.getBounds(), juce::Colour (0xff102030));

    juce::Graphics g (layer.image);
    layer.perform (g);

    EXPECT_EQ (layer.getNumScratchBuffers(), 2);
    // Indices count only the actions that ask for a buffer: the plain one in between takes none,
    // so the last gets 1, not 2.
    EXPECT_EQ (buffered1->seenIndex, 0);
    EXPECT_EQ (buffered2->seenIndex, 1);
    EXPECT_EQ (plain->seenIndex, -2);
    // Three inversions of red.
    EXPECT_EQ (layer.image.getPixelAt (2, 1).getRed(), 255 - 0x10);

    auto* firstBuffer = buffered1->seenBuffer;
    // The image is not reset between performs: three more inversions make six, which bring red
    // back to 0x10. The buffers are reused, as the unchanged pointer shows.
    layer.perform (g);
    EXPECT_EQ (layer.getNumScratchBuffers(), 2);
    EXPECT_EQ (buffered1->seenBuffer, firstBuffer);
    EXPECT_EQ (layer.image.getPixelAt (0, 0).getRed(), 0x10);

    // Without an image nothing is post-processed.
    DrawActions::ActionLayer noImage (false);
    noImage.addPostAction (new InvertRed (true));
    noImage.perform (g);
    EXPECT_EQ (noImage.getNumScratchBuffers(), 0);
}

TEST (DrawActions, PaintingWhileRecordingOnAnotherThread)
{
    DrawActions::Handler handler;
    CountingListener listener (handler);
    handler.addListener (&listener);
    std::atomic<bool> done { false };
    // The painter thread only binds this by reference. Names are added when the listener performs
    // the steps, which happens on the message thread.
    juce::StringArray painterLog;

    std::thread painter ([&]
    {
        for (int round = 0; round < 300; ++round)
        {
            for (int i = 0; i < 5; ++i)
                handler.addDrawAction (new NamedStep (juce::String (round), painterLog));

            handler.flush();
        }

        done = true;
    });

    while (! done)
    {
        const auto copy = handler.getCurrentActions();
        // Empty before the first flush, afterwards one whole round of five. Any other size would
        // be a half-recorded list.
        EXPECT_TRUE (copy.isEmpty() || copy.size() == 5);
        test::pump (1);
    }

    painter.join();
    // The loop can end before a notification was delivered. The exact count is left open, since
    // flushes merge depending on timing.
    test::pumpUntil ([&] { return listener.count > 0; });
    EXPECT_EQ (handler.getCurrentActions().size(), 5);
    handler.removeListener (&listener);
}

} // namespace
} // namespace orva
