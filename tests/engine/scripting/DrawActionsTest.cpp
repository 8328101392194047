/*
 * Checks how recorded draw steps reach the code that paints them: addDrawAction collects steps,
 * flush publishes them as a new list, and an ActionSnapshot reads that list. Listeners are
 * notified through the message loop, so the tests pump it before they look at a count. Small steps
 * that log a name or invert red make order, lifetime and the number of runs visible. Other tests
 * cover nested layers and the scratch entries that a PostEffectRenderer hands to a layer's
 * effects.
 */
#include "engine/scripting/interpreter/DrawActions.h"
#include "engine/scripting/interpreter/PostEffectRenderer.h"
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
    // Held by reference, so the array must outlive any perform call. Destroying a step does not
    // touch it, so a handler may delete its steps after the log is gone.
    juce::StringArray& log;
};

/** Inverts the red channel of every pixel; optionally takes a scratch entry. */
struct InvertRed : public DrawActions::PostActionBase
{
    explicit InvertRed (bool withEntry) : buffered (withEntry) {}

    void perform (PostEffectRenderer& r) override
    {
        if (buffered)
            seenEntry = &r.nextScratchEntry();

        auto& pixels = r.getPixels();

        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
            {
                const auto c = pixels.getPixelColour (x, y);
                // Inverting twice restores the value, so the final red tells whether an odd or
                // even number of effects ran.
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) (255 - c.getRed()), c.getGreen(), c.getBlue(), c.getAlpha()));
            }
    }

    // Has to agree with perform, which takes an entry under the same flag.
    bool needsScratchEntry() const noexcept override { return buffered; }

    bool buffered;
    // Not owned: the address is kept for comparison, and stays null until a buffered perform has
    // run.
    DrawActions::ScratchEntry* seenEntry = nullptr;
};

/** Counts notifications and what the published list held at each. */
struct CountingListener : public DrawActions::Handler::Listener
{
    explicit CountingListener (DrawActions::Handler& h) : handler (h) {}

    void actionsPublished() override
    {
        ++count;
        // The image is a throwaway target: perform needs a Graphics, but what counts is the names
        // the steps log.
        juce::Image img (juce::Image::ARGB, 4, 4, true);
        juce::Graphics g (img);

        // The temporary snapshot lives until the loop ends, which keeps its steps alive while they
        // are performed.
        for (auto* a : DrawActions::Handler::ActionSnapshot (&handler))
            a->perform (g);
    }

    DrawActions::Handler& handler;
    int count = 0;
};

// Lists the actions in order without performing them, so the logs stay unchanged. Accepts a
// snapshot as well as a layer's own list.
template <typename Actions>
juce::StringArray performAll (const Actions& actions)
{
    juce::StringArray names;

    for (auto* a : actions)
        if (auto* s = dynamic_cast<NamedStep*> (a))
            names.add (s->name);
        else
            names.add (a->needsCachedImage() ? "layer+post" : "layer");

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
    // Joining before pumping puts both flushes ahead of the first delivery, so they merge into one
    // notification and "first" is replaced before the listener can perform it.
    painter.join();

    // Pumps for a fixed time rather than until the count is 1, so that a surplus second
    // notification would have time to show up.
    test::pump (50);
    EXPECT_EQ (listener.count, 1);
    EXPECT_EQ (log, juce::StringArray ({ "second", "third" }));

    // Painting again reads the same published list.
    EXPECT_EQ (performAll (DrawActions::Handler::ActionSnapshot (&handler)), juce::StringArray ({ "second", "third" }));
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
    // Waiting here keeps the two flushes from sharing one notification.
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.count == 1; }));

    handler.flush();
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.count == 2; }));
    EXPECT_TRUE (DrawActions::Handler::ActionSnapshot (&handler).size() == 0);

    auto destroyed = std::make_unique<CountingListener> (handler);
    handler.addListener (destroyed.get());
    // This listener goes away while still registered. The next flush must pass over it and still
    // reach the first one.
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
    // Closes the inner layer alone, so the next step lands in the outer one.
    handler.closeLayer();
    handler.addDrawAction (new NamedStep ("in outer again", log));

    // Counts the top level: "before" and the outer layer. Steps inside layers are not included.
    EXPECT_EQ (handler.getNumPendingActions(), 2);
    EXPECT_TRUE (outer->drawsOnParent());
    EXPECT_FALSE (inner->drawsOnParent());
    EXPECT_EQ (performAll (outer->getActions()), juce::StringArray ({ "in outer", "layer", "in outer again" }));
    EXPECT_EQ (performAll (inner->getActions()), juce::StringArray ({ "in inner" }));

    // The outer layer is still open: the flush publishes it as it stands.
    handler.flush();
    EXPECT_EQ (performAll (DrawActions::Handler::ActionSnapshot (&handler)), juce::StringArray ({ "before", "layer" }));

    handler.addDrawAction (new NamedStep ("after flush", log));
    // The flush also ended the open layer: the new step is pending at the top level, and outer
    // keeps its 3 actions. The published list keeps outer alive for the calls below.
    EXPECT_EQ (handler.getNumPendingActions(), 1);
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

    auto copy = std::make_unique<DrawActions::Handler::ActionSnapshot> (&handler);
    // Observes the step without keeping it alive, so it turns null when the step is deleted.
    juce::WeakReference<DrawActions::ActionBase> watch ((*copy)[0]);

    handler.flush();
    EXPECT_TRUE (DrawActions::Handler::ActionSnapshot (&handler).size() == 0);
    ASSERT_NE (watch.get(), nullptr);
    EXPECT_EQ (performAll (*copy), juce::StringArray ({ "kept" }));

    // The handler already let go at the second flush, so releasing the copy deletes the step at
    // once.
    copy.reset();
    EXPECT_EQ (watch.get(), nullptr);
}

TEST (DrawActions, LayerEffectsTakeTheirOwnScratchEntriesAndKeepThem)
{
    DrawActions::ActionLayer layer (false);
    auto* buffered1 = new InvertRed (true);
    auto* plain = new InvertRed (false);
    auto* buffered2 = new InvertRed (true);
    layer.addPostAction (buffered1);
    layer.addPostAction (plain);
    layer.addPostAction (buffered2);
    EXPECT_TRUE (layer.needsCachedImage());

    layer.cachedImage = juce::Image (juce::Image::ARGB, 3, 2, true);
    layer.cachedImage.clear (layer.cachedImage.getBounds(), juce::Colour (0xff102030));

    juce::Graphics g (layer.cachedImage);
    layer.perform (g);

    EXPECT_EQ (layer.getNumScratchEntries(), 2);
    ASSERT_NE (buffered1->seenEntry, nullptr);
    EXPECT_NE (buffered1->seenEntry, buffered2->seenEntry);
    EXPECT_EQ (plain->seenEntry, nullptr);
    // Three inversions of red.
    EXPECT_EQ (layer.cachedImage.getPixelAt (2, 1).getRed(), 255 - 0x10);

    auto* firstEntry = buffered1->seenEntry;
    auto* secondEntry = buffered2->seenEntry;
    // A second run starts again at the first entry instead of adding more, and three further
    // inversions take red from 239 back to 16.
    layer.perform (g);
    EXPECT_EQ (layer.getNumScratchEntries(), 2);
    EXPECT_EQ (buffered1->seenEntry, firstEntry);
    EXPECT_EQ (buffered2->seenEntry, secondEntry);
    EXPECT_EQ (layer.cachedImage.getPixelAt (0, 0).getRed(), 0x10);

    // Without an image nothing is post-processed.
    DrawActions::ActionLayer noImage (false);
    noImage.addPostAction (new InvertRed (true));
    noImage.perform (g);
    EXPECT_EQ (noImage.getNumScratchEntries(), 0);
}

TEST (DrawActions, ScratchEntriesAreHandedOutInOrderAndTheLastOneAgainPastTheEnd)
{
    juce::Image image (juce::Image::ARGB, 1, 1, true);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    juce::OwnedArray<DrawActions::ScratchEntry> none;
    PostEffectRenderer first (pixels, none);
    // With no entries prepared, the first request creates one in the caller's array. It is then
    // also the last, so asking again returns it.
    auto* made = &first.nextScratchEntry();
    EXPECT_EQ (none.size(), 1);
    EXPECT_EQ (&first.nextScratchEntry(), made);

    juce::OwnedArray<DrawActions::ScratchEntry> two;
    PostEffectRenderer second (pixels, two);
    second.ensureScratchEntries (2);
    // The number is a minimum: asking for 1 after 2 removes nothing.
    second.ensureScratchEntries (1);
    ASSERT_EQ (two.size(), 2);
    EXPECT_EQ (&second.nextScratchEntry(), two[0]);
    EXPECT_EQ (&second.nextScratchEntry(), two[1]);
    EXPECT_EQ (&second.nextScratchEntry(), two[1]);
    EXPECT_EQ (two.size(), 2);
}

TEST (DrawActions, ANullHandlerGivesAnEmptySnapshot)
{
    EXPECT_EQ (DrawActions::Handler::ActionSnapshot (nullptr).size(), 0);
}

TEST (DrawActions, PaintingWhileRecordingOnAnotherThread)
{
    DrawActions::Handler handler;
    CountingListener listener (handler);
    handler.addListener (&listener);
    std::atomic<bool> done { false };
    // The painter thread just passes this reference on. Names are added when the listener performs
    // the steps during a pump on the test thread, so the log needs no lock.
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
        const DrawActions::Handler::ActionSnapshot copy (&handler);
        // Size 0 is possible before the first flush. Any size other than 0 or 5 would mean a
        // half-recorded round became visible.
        EXPECT_TRUE (copy.size() == 0 || copy.size() == 5);
        test::pump (1);
    }

    painter.join();
    // How many of the 300 flushes share a notification depends on timing, so at least one is all
    // that can be expected.
    test::pumpUntil ([&] { return listener.count > 0; });
    EXPECT_EQ (DrawActions::Handler::ActionSnapshot (&handler).size(), 5);
    handler.removeListener (&listener);
}

} // namespace
} // namespace orva
