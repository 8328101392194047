/*
 * Checks the routing matrix of a RoutableProcessor: how connections are added, removed and
 * limited, how the owner is told, and how the state is stored and restored. The tests change the
 * matrix through getMatrix() and then compare three views: the connections as readers see them,
 * the first and last connection cached in the owner, and the exported tree. An entry of -1 means
 * that a channel goes nowhere. The last test puts the matrix in a module of an engine and shows
 * that changes from another thread wait for the audio lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/core/processors/RoutableProcessor.h"
#include "tests/engine/core/TestEngine.h"

using orva::RoutableProcessor;

namespace {

/** A matrix owner that counts what it is told. */
struct Owner : public RoutableProcessor
{
    // Gives each test a known start: channel 0 to 0, channel 1 to 1, further sources unconnected.
    // The counters are cleared last because the set-up calls notify the owner too, and the tests
    // should count only their own changes.
    explicit Owner (int limitMode = -1, int numSources = 2, int numDestinations = 2)
    {
        getMatrix().resetConnections();
        getMatrix().setConnectionLimitMode (limitMode);
        getMatrix().setNumSourceChannels (numSources);
        getMatrix().setNumDestinationChannels (numDestinations);
        sourceChanges = destinationChanges = connectionChanges = 0;
    }

    void numSourceChannelsChanged() override { ++sourceChanges; }
    void numDestinationChannelsChanged() override { ++destinationChanges; }
    void connectionChanged() override { ++connectionChanges; }

    /** The destination of every source channel, as readers see it. */
    std::vector<int> connections() const
    {
        std::vector<int> c;
        for (int i = 0; i < getMatrix().getNumSourceChannels(); ++i)
            c.push_back (getMatrix().getConnectionForSourceChannel (i));
        return c;
    }

    // The order is first source, its destination, last source, its destination. For connections 1
    // to 2 and 4 to 0 that reads 1, 2, 4, 0.
    std::vector<int> caches() const
    {
        return { getFirstConnectedSourceChannel(), getFirstConnectedDestination(),
                 getLastConnectedSourceChannel(), getLastConnectedDestination() };
    }

    /** Sets the connections to exactly these destinations (-1 for none). */
    void connect (const std::vector<int>& destinations)
    {
        // addConnection() obeys the limit mode, so an exact pattern needs the limit to be off. The
        // tests that call this construct their owner with mode -1.
        getMatrix().clearAllConnections();
        for (int i = 0; i < (int) destinations.size(); ++i)
            if (destinations[(size_t) i] >= 0)
                getMatrix().addConnection (i, destinations[(size_t) i]);
    }

    int sourceChanges = 0, destinationChanges = 0, connectionChanges = 0;
};

/** A module of the tree that owns a matrix guarded by its engine's audio lock. */
struct RoutedModule : public orva::test::TestProcessor,
                      public RoutableProcessor
{
    explicit RoutedModule (orva::MainController* mc) : TestProcessor (mc, "Routed")
    {
        // Ties the matrix to this module, through which it belongs to an engine and its lock. The
        // plain Owner above has no such processor.
        getMatrix().setOwnerProcessor (this);
        getMatrix().resetConnections();
    }

    void numSourceChannelsChanged() override {}
    void numDestinationChannelsChanged() override {}
};

/** Collects what is written to the log while it lives. */
struct LogCapture : public juce::Logger
{
    // The current logger is global to the process, so the previous one is remembered here and put
    // back by the destructor, even when a failed ASSERT leaves the scope early.
    LogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }
    void logMessage (const juce::String& m) override { lines.add (m); }

    juce::Logger* previous;
    juce::StringArray lines;
};

// The binary form holds property order and value types as well as the values, so equal bytes are a
// stricter test than comparing trees: an int 1 and a text "1" differ.
juce::MemoryBlock matrixBytes (const juce::ValueTree& v)
{
    juce::MemoryOutputStream out;
    v.writeToStream (out);
    return out.getMemoryBlock();
}

} // namespace

TEST (RoutingMatrixTest, NewMatrixRoutesTheFirstPairAndOwnerCachesStartUnset)
{
    // Never calls resetConnections(), which shows that the matrix has its default connections from
    // the start while the owner's caches stay at -1 until a reset.
    struct Unreset : public RoutableProcessor
    {
        void numSourceChannelsChanged() override {}
        void numDestinationChannelsChanged() override {}
    } unreset;

    EXPECT_EQ (unreset.getMatrix().getNumSourceChannels(), 2);
    EXPECT_EQ (unreset.getMatrix().getNumDestinationChannels(), 2);
    EXPECT_EQ (unreset.getMatrix().getConnectionForSourceChannel (0), 0);
    EXPECT_EQ (unreset.getMatrix().getConnectionForSourceChannel (1), 1);
    EXPECT_EQ (unreset.getFirstConnectedSourceChannel(), -1);
    EXPECT_EQ (unreset.getLastConnectedDestination(), -1);

    // Once the owner resets the matrix, the caches follow the connections.
    Owner owner;
    EXPECT_EQ (owner.caches(), (std::vector<int> { 0, 0, 1, 1 }));
}

TEST (RoutingMatrixTest, ChannelCountsStayBetweenOneAndSixteen)
{
    struct Case { int requested, expected; };
    // Requests are limited to 1 to 16: 40 becomes 16, while 0 and -3 become 1.
    for (const auto c : { Case { 40, 16 }, Case { 0, 1 }, Case { -3, 1 }, Case { 5, 5 }, Case { 16, 16 } })
    {
        SCOPED_TRACE (c.requested);
        // Starts at three channels because no case ends up at 3, so each request is a real change
        // and exactly one notification is due.
        Owner owner (-1, 3, 3);

        owner.getMatrix().setNumSourceChannels (c.requested);
        owner.getMatrix().setNumDestinationChannels (c.requested);

        EXPECT_EQ (owner.getMatrix().getNumSourceChannels(), c.expected);
        EXPECT_EQ (owner.getMatrix().getNumDestinationChannels(), c.expected);
        EXPECT_EQ (owner.sourceChanges, 1);
        EXPECT_EQ (owner.destinationChanges, 1);
    }

    // An unchanged source count tells nobody; the destination owner is told every time.
    Owner owner (-1, 4, 4);
    owner.getMatrix().setNumSourceChannels (4);
    owner.getMatrix().setNumDestinationChannels (4);
    EXPECT_EQ (owner.sourceChanges, 0);
    EXPECT_EQ (owner.destinationChanges, 1);
    EXPECT_EQ (owner.connectionChanges, 0);
}

TEST (RoutingMatrixTest, IndicesOutOfRangeChangeNothing)
{
    // With four sources and two destinations, the pairs cover below zero, just past the current
    // count (4 and 2), and past the maximum of 16 channels, on each side in turn.
    const std::pair<int, int> bad[] = { { -1, 0 }, { 4, 0 }, { 16, 0 }, { 0, -1 }, { 0, 2 }, { 0, 16 } };

    for (const auto& [source, destination] : bad)
    {
        SCOPED_TRACE (juce::String (source) + " -> " + juce::String (destination));
        // Mode 2 is on so that a rejected index is also shown not to set off the pair rule:
        // neither a replacement nor a restored default may happen.
        Owner owner (2, 4, 2);

        EXPECT_FALSE (owner.getMatrix().addConnection (source, destination));
        EXPECT_FALSE (owner.getMatrix().removeConnection (source, destination));
        EXPECT_EQ (owner.connections(), (std::vector<int> { 0, 1, -1, -1 }));
        EXPECT_EQ (owner.connectionChanges, 0);
    }

    Owner owner;
    EXPECT_EQ (owner.getMatrix().getConnectionForSourceChannel (-1), -1);
    // Two sources exist, so 2 is the first index past the end. It reads as -1, just like a channel
    // without a connection.
    EXPECT_EQ (owner.getMatrix().getConnectionForSourceChannel (2), -1);
    EXPECT_EQ (owner.getMatrix().getSendForSourceChannel (100), -1);
}

TEST (RoutingMatrixTest, PairRuleKeepsOneConnectionPerSideInModeTwo)
{
    struct Case
    {
        const char* name;
        int mode;
        std::vector<int> before;
        bool add;
        int source, destination;
        std::vector<int> after;
    };

    // In mode 2 a third connection pushes one out: adding 2 to 0 to the pair { 0, 1 } disconnects
    // channel 0 and keeps channel 1. A removal that leaves fewer than two brings the default back,
    // so removing 1 from 1 ends where it began. Removing one of three leaves two, so nothing is
    // restored. That row also passes destination 0 for a channel connected to 1, and the channel
    // is still disconnected.
    const Case cases[] = {
        { "third channel replaces its side", 2, { 0, 1, -1, -1 }, true, 2, 0, { -1, 1, 0, -1 } },
        { "fourth channel replaces the right side", 2, { 0, 1, -1, -1 }, true, 3, 1, { 0, -1, -1, 1 } },
        { "two connections are left alone", 2, { 0, -1, -1, -1 }, true, 2, 1, { 0, -1, 1, -1 } },
        { "rerouting a connected channel", 2, { 0, 1, -1, -1 }, true, 0, 1, { 1, 1, -1, -1 } },
        { "without the limit channels share a destination", -1, { 0, 1, -1, -1 }, true, 2, 0, { 0, 1, 0, -1 } },
        { "the limit counts only mode 2", 1, { 0, 1, 0, -1 }, true, 3, 0, { 0, 1, 0, 0 } },
        { "removing the last one restores the side's default", 2, { -1, 1, -1, -1 }, false, 1, 1, { -1, 1, -1, -1 } },
        { "removing from a pair restores the default", 2, { 0, 1, -1, -1 }, false, 0, 0, { 0, 1, -1, -1 } },
        { "removing one of three keeps two", 2, { 0, 1, 0, -1 }, false, 1, 0, { 0, -1, 0, -1 } },
        { "without the limit a removal just disconnects", -1, { 0, 1, -1, -1 }, false, 0, 0, { -1, 1, -1, -1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Owner owner (-1, 4, 2);
        // Built before the limit is switched on, since one row starts with three connections,
        // which mode 2 would not let addConnection() create.
        owner.connect (c.before);
        ASSERT_EQ (owner.connections(), c.before);
        owner.getMatrix().setConnectionLimitMode (c.mode);

        if (c.add)
            EXPECT_TRUE (owner.getMatrix().addConnection (c.source, c.destination));
        else
            EXPECT_TRUE (owner.getMatrix().removeConnection (c.source, c.destination));

        EXPECT_EQ (owner.connections(), c.after);
    }
}

TEST (RoutingMatrixTest, OwnerCachesFollowTheFirstAndLastConnection)
{
    Owner owner (-1, 6, 4);
    owner.connect ({ -1, 2, -1, -1, 0, -1 });
    EXPECT_EQ (owner.caches(), (std::vector<int> { 1, 2, 4, 0 }));
    // connect() has already notified the owner several times, so the removals below are counted
    // from here.
    const int changes = owner.connectionChanges;

    // Removing every connection leaves the caches where they were.
    owner.getMatrix().removeConnection (1, 0);
    // Channel 4 is now the only connection and therefore both the first and the last. Channel 1
    // went to destination 2, yet the removal naming destination 0 took it out.
    EXPECT_EQ (owner.caches(), (std::vector<int> { 4, 0, 4, 0 }));
    owner.getMatrix().removeConnection (4, 0);
    EXPECT_EQ (owner.caches(), (std::vector<int> { 4, 0, 4, 0 }));
    // The second removal notifies as well, although it left the caches as they were.
    EXPECT_EQ (owner.connectionChanges, changes + 2);

    // Kept values never point past the channel counts.
    owner.connect ({ -1, -1, -1, -1, -1, 3 });
    EXPECT_EQ (owner.caches(), (std::vector<int> { 5, 3, 5, 3 }));
    // The only connection came from channel 5, which no longer exists with three sources. Nothing
    // else is connected, so the caches are cleared instead of keeping 5.
    owner.getMatrix().setNumSourceChannels (3);
    EXPECT_EQ (owner.connections(), (std::vector<int> { -1, -1, -1 }));
    EXPECT_EQ (owner.caches(), (std::vector<int> { -1, -1, -1, -1 }));

    owner.connect ({ -1, 3, -1 });
    owner.getMatrix().removeConnection (1, 0);
    EXPECT_EQ (owner.caches(), (std::vector<int> { 1, 3, 1, 3 }));
    // The same rule on the other side: after the removal the caches still hold destination 3,
    // which is past the new count of two.
    owner.getMatrix().setNumDestinationChannels (2);
    EXPECT_EQ (owner.caches(), (std::vector<int> { -1, -1, -1, -1 }));
}

TEST (RoutingMatrixTest, ExportWritesTheSourceChannelsInOrder)
{
    Owner owner (-1, 3, 4);
    owner.connect ({ 3, -1, 0 });

    const auto v = owner.getMatrix().exportAsValueTree();
    EXPECT_EQ (v.getType().toString(), "RoutingMatrix");

    // The count comes first, then a Channel and Send pair for each source. The values below run in
    // the same order, with -1 for the sends because none was set.
    const juce::StringArray expectedNames { "NumSourceChannels", "Channel0", "Send0", "Channel1", "Send1", "Channel2", "Send2" };
    const int expectedValues[] = { 3, 3, -1, -1, -1, 0, -1 };

    ASSERT_EQ (v.getNumProperties(), expectedNames.size());
    for (int i = 0; i < expectedNames.size(); ++i)
    {
        EXPECT_EQ (v.getPropertyName (i).toString(), expectedNames[i]);
        // The type matters for the byte comparisons of stored states, since a double with the same
        // value would be written differently.
        EXPECT_TRUE (v.getProperty (v.getPropertyName (i)).isInt());
        EXPECT_EQ ((int) v.getProperty (v.getPropertyName (i)), expectedValues[i]) << expectedNames[i];
    }
}

TEST (RoutingMatrixTest, StateRoundTripsByteForByte)
{
    // Sends only come from a state, so the source state carries some.
    juce::ValueTree source ("RoutingMatrix");
    // Properties are added as ints and in the order the export uses, as otherwise the byte
    // comparison below would fail even for equal values.
    source.setProperty ("NumSourceChannels", 6, nullptr);
    const int channels[] = { 2, -1, 0, 3, -1, 1 };
    const int sends[] = { -1, 1, -1, -1, 2, -1 };
    for (int i = 0; i < 6; ++i)
    {
        source.setProperty ("Channel" + juce::String (i), channels[i], nullptr);
        source.setProperty ("Send" + juce::String (i), sends[i], nullptr);
    }

    // Four destinations leave room for the highest one in the state, 3. The two sources grow to
    // six through the restore itself.
    Owner first (-1, 2, 4);
    first.getMatrix().restoreFromValueTree (source);
    const auto exported = first.getMatrix().exportAsValueTree();
    EXPECT_EQ (matrixBytes (exported), matrixBytes (source));
    EXPECT_EQ (first.connections(), (std::vector<int> { 2, -1, 0, 3, -1, 1 }));
    EXPECT_EQ (first.getMatrix().getSendForSourceChannel (4), 2);
    // Restoring refreshes the owner's caches too: the first connection is 0 to 2 and the last is 5
    // to 1.
    EXPECT_EQ (first.caches(), (std::vector<int> { 0, 2, 5, 1 }));

    // Into a fresh owner, also through the XML form (whose values are texts).
    Owner second (-1, 2, 4);
    // The texts must come back as ints, or the second export would not match the first byte for
    // byte.
    second.getMatrix().restoreFromValueTree (juce::ValueTree::fromXml (exported.toXmlString()));
    EXPECT_EQ (matrixBytes (second.getMatrix().exportAsValueTree()), matrixBytes (exported));
    EXPECT_EQ (second.connections(), first.connections());
    EXPECT_EQ (second.caches(), first.caches());
    // Going from two to six sources is one change, so a restore must not report it per channel.
    EXPECT_EQ (second.sourceChanges, 1);
}

TEST (RoutingMatrixTest, RestoreIgnoresTreesOfAnotherType)
{
    Owner owner (-1, 4, 4);
    owner.connect ({ 1, 2, 3, 0 });
    const auto before = matrixBytes (owner.getMatrix().exportAsValueTree());
    const int changes = owner.connectionChanges;

    // Carries property names that a matrix does read, so only the tree's type can be the reason
    // for ignoring it.
    juce::ValueTree other ("Processor");
    other.setProperty ("NumSourceChannels", 2, nullptr);
    other.setProperty ("Channel0", -1, nullptr);
    owner.getMatrix().restoreFromValueTree (other);
    // An invalid, empty tree has no matching type either and must not reset the matrix to
    // defaults.
    owner.getMatrix().restoreFromValueTree ({});

    EXPECT_EQ (matrixBytes (owner.getMatrix().exportAsValueTree()), before);
    EXPECT_EQ (owner.connectionChanges, changes);
}

TEST (RoutingMatrixTest, BadStatesAreReportedAndReadSafely)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::String, juce::var>> properties;
        std::vector<int> stored;          // Channel<i> as exported afterwards
        std::vector<int> readable;        // the connections as readers see them
        juce::StringArray reported;       // words every expected message holds
    };

    // A missing or unreadable count gives two channels, while a count out of range is limited, so
    // 40 gives 16 and 0 gives 1. A bad channel or send becomes -1 and is reported. 4294967296 is 2
    // to the power of 32 and would turn into a valid 0 if cut to 32 bits. Destination 5 is within
    // 0 to 15, so it is stored, but with two destinations readers see -1 and nothing is reported.
    const Case cases[] = {
        { "missing keys: two channels, nothing connected", {}, { -1, -1 }, { -1, -1 }, {} },
        { "too many source channels", { { "NumSourceChannels", 40 } }, std::vector<int> (16, -1), std::vector<int> (16, -1), { "NumSourceChannels 40" } },
        { "no source channels", { { "NumSourceChannels", 0 }, { "Channel0", 1 } }, { 1 }, { 1 }, { "NumSourceChannels 0" } },
        { "source count is no number", { { "NumSourceChannels", "many" }, { "Channel1", 0 } }, { -1, 0 }, { -1, 0 }, { "NumSourceChannels \"many\"" } },
        { "channel above 15", { { "Channel0", 99 }, { "Channel1", 1 } }, { -1, 1 }, { -1, 1 }, { "Channel0 \"99\"" } },
        { "channel below -1", { { "Channel0", -7 } }, { -1, -1 }, { -1, -1 }, { "Channel0 \"-7\"" } },
        { "send above 15", { { "Send1", 16 } }, { -1, -1 }, { -1, -1 }, { "Send1 \"16\"" } },
        { "channel is no number", { { "Channel1", "left" } }, { -1, -1 }, { -1, -1 }, { "Channel1 \"left\"" } },
        { "channel that wraps to 0 as int", { { "Channel0", (juce::int64) 4294967296LL } }, { -1, -1 }, { -1, -1 }, { "Channel0" } },
        { "channel that is no finite number", { { "Channel0", std::numeric_limits<double>::infinity() } }, { -1, -1 }, { -1, -1 }, { "Channel0" } },
        { "destination above the count is kept but not connected", { { "Channel0", 5 }, { "Channel1", 0 } }, { 5, 0 }, { -1, 0 }, {} },
        { "channels above the source count are not read", { { "Channel2", 99 }, { "Channel1", 1 } }, { -1, 1 }, { -1, 1 }, {} },
        { "whole-number doubles and texts", { { "Channel0", 1.0 }, { "Channel1", " 0 " } }, { 1, 0 }, { 1, 0 }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new capture for each case keeps the line count below free of messages from earlier
        // cases.
        LogCapture log;

        Owner owner (-1, 4, 2);
        // With the pair rule active, the rows that end in -1 for both channels show that a restore
        // doesn't bring back the default connections.
        owner.getMatrix().setConnectionLimitMode (2);

        juce::ValueTree v ("RoutingMatrix");
        for (const auto& [name, value] : c.properties)
            v.setProperty (name, value, nullptr);

        owner.getMatrix().restoreFromValueTree (v);

        const auto exported = owner.getMatrix().exportAsValueTree();
        // Stops here if the count is wrong, as the loop below reads one Channel property for each
        // expected entry.
        ASSERT_EQ ((int) exported["NumSourceChannels"], (int) c.stored.size());

        std::vector<int> stored;
        for (int i = 0; i < (int) c.stored.size(); ++i)
        {
            stored.push_back ((int) exported["Channel" + juce::String (i)]);
            EXPECT_EQ (owner.getMatrix().getSendForSourceChannel (i), -1);
        }

        EXPECT_EQ (stored, c.stored);
        EXPECT_EQ (owner.connections(), c.readable);

        // The number of messages must match exactly, so the rows with an empty list also prove
        // that acceptable input is restored silently.
        ASSERT_EQ (log.lines.size(), c.reported.size()) << log.lines.joinIntoString ("\n");
        for (int i = 0; i < c.reported.size(); ++i)
        {
            EXPECT_TRUE (log.lines[i].contains (c.reported[i])) << log.lines[i];
            EXPECT_TRUE (log.lines[i].startsWith ("Restoring ")) << log.lines[i];
        }
    }
}

TEST (RoutingMatrixTest, ChangesWaitForTheAudioLock)
{
    orva::test::TestController tc;
    RoutedModule module (&tc);
    auto& matrix = module.getMatrix();

    ASSERT_EQ (matrix.getOwnerProcessor(), &module);
    // Channel 2, which the other thread connects, exists only after this.
    matrix.setNumSourceChannels (4);

    std::atomic<int> done { 0 };
    // Declared outside the locked block so that it can be joined after the lock is released.
    // Joining inside would wait forever for a thread that is itself waiting for the lock.
    std::thread changer;

    {
        // The render entry holds this lock while it reads the matrix.
        const juce::ScopedLock audio (tc.getLock());

        changer = std::thread ([&]
        {
            matrix.addConnection (2, 0);
            matrix.removeConnection (0, 0);
            matrix.setNumDestinationChannels (4);
            ++done;
        });

        // Gives the other thread time to start and reach the lock. If it didn't wait there, done
        // would normally be 1 by now and channel 2 connected.
        juce::Thread::sleep (50);
        EXPECT_EQ (done.load(), 0);
        EXPECT_EQ (matrix.getConnectionForSourceChannel (2), -1);
    }

    changer.join();
    EXPECT_EQ (done.load(), 1);

    const juce::ScopedLock audio (tc.getLock());
    // All three changes went through once the lock was free: channel 0 is disconnected, channel 2
    // goes to 0 and there are four destinations.
    EXPECT_EQ (matrix.getConnectionForSourceChannel (0), -1);
    EXPECT_EQ (matrix.getConnectionForSourceChannel (2), 0);
    EXPECT_EQ (matrix.getNumDestinationChannels(), 4);
}
