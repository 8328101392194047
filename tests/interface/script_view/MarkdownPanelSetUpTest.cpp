// The documentation panel's set-up: the options word its switches give the
// viewer, one viewer per panel and the engine's current one, and which
// "ServerUpdateURL" addresses start the engine's documentation update.

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/script_view/MarkdownPreview.h"
#include "interface/script_view/MarkdownPreviewPanel.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/interface/script_view/ViewTestHelpers.h"
#include "tests/interface/markdown/LoopbackServer.h"
#include "interface/markdown/ProjectDocDatabaseHolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace orva
{
namespace
{

// The cast gives null when the tile's current panel is of another type or there is none, so the
// tests assert the result before they first rely on a new tile.
MarkdownPreviewPanel* panelIn (FloatingTile& tile)
{
    return dynamic_cast<MarkdownPreviewPanel*> (tile.getCurrentFloatingPanel());
}

// The address is set as a property of the parsed object instead of being spliced into the JSON
// text, so no character in it needs escaping. getDynamicObject() points at the object that the
// returned var refers to, which is why the change shows up in the result.
juce::var panelWithUpdateAddress (const juce::String& address)
{
    auto description = test::parseJson ("{\"Type\": \"MarkdownPanel\"}");
    description.getDynamicObject()->setProperty ("ServerUpdateURL", address);
    return description;
}

// Counts direct children only; a viewer nested deeper inside another child would not be found.
int numPreviews (juce::Component& panel)
{
    int n = 0;

    for (auto* c : panel.getChildren())
        n += dynamic_cast<MarkdownPreview*> (c) != nullptr ? 1 : 0;

    return n;
}

TEST (MarkdownPanelSetUp, SwitchesGiveTheViewersOptions)
{
    test::TestController tc;

    struct Case
    {
        const char* json;
        int options;
    };

    // The words are sums of bits. With all three switches off, 0x08 remains; ShowToc adds 0x40,
    // giving 0x48; search and back together add 0x86, giving 0xce. No row turns on just one of
    // those last two, so this table does not show how 0x86 is divided between them.
    const Case cases[] = {
        { R"({"Type": "MarkdownPanel", "ShowToc": true, "ShowSearch": false, "ShowBack": false})", 0x48 },
        { R"({"Type": "MarkdownPanel", "ShowToc": false, "ShowSearch": false, "ShowBack": false})", 0x08 },
        { R"({"Type": "MarkdownPanel", "ShowToc": true, "ShowSearch": true, "ShowBack": true})", 0xce },
    };

    for (const auto& c : cases)
    {
        // Each case needs a new tile, because a panel that already has a viewer keeps that
        // viewer's options when it reads another description.
        FloatingTile tile (&tc, nullptr, test::parseJson (c.json));
        auto* panel = panelIn (tile);
        ASSERT_NE (panel, nullptr);
        ASSERT_NE (panel->getPreview(), nullptr);
        EXPECT_EQ (panel->getViewOptions(), c.options) << c.json;
        // The word is checked on the panel and again on the viewer, so a value that is worked out
        // correctly but not passed on would still fail.
        EXPECT_EQ (panel->getPreview()->getViewOptions(), c.options) << c.json;
    }
}

TEST (MarkdownPanelSetUp, OneViewerPerPanelAndTheNewestIsCurrent)
{
    test::TestController tc;
    // Must run before the first tile is built: with no panel in this engine there is no current
    // viewer, and the answer is null.
    EXPECT_EQ (MarkdownPreviewPanel::getCurrentPreview (tc), nullptr);

    FloatingTile first (&tc, nullptr, test::parseJson (R"({"Type": "MarkdownPanel"})"));
    auto* a = panelIn (first);
    ASSERT_NE (a, nullptr);
    auto* previewA = a->getPreview();
    ASSERT_NE (previewA, nullptr);
    EXPECT_EQ (MarkdownPreviewPanel::getCurrentPreview (tc), previewA);
    EXPECT_EQ (previewA->getParentComponent(), a);
    EXPECT_TRUE (previewA->isVisible());

    // The engine's documentation holder, the same for every panel.
    ASSERT_NE (a->getHolder(), nullptr);
    EXPECT_EQ (a->getHolder(), ProjectDocDatabaseHolder::getFor (tc).get());

    // Reading descriptions again keeps the one viewer (and its options).
    for (int i = 0; i < 3; ++i)
        a->fromDynamicObject (test::parseJson (R"({"Type": "MarkdownPanel", "ShowToc": false, "ShowSearch": false})"));

    EXPECT_EQ (a->getPreview(), previewA);
    EXPECT_EQ (numPreviews (*a), 1);
    // The descriptions just read switch off the contents and the search, yet the word stays 0xce.
    // That is also the value for all three switches on, so a description that leaves them out, as
    // the first one here does, counts as having them on.
    EXPECT_EQ (previewA->getViewOptions(), 0xce);
    EXPECT_EQ (MarkdownPreviewPanel::getCurrentPreview (tc), previewA);

    {
        // The inner scope destroys the second tile before the last check. The first viewer is
        // still alive at that point, but the current one becomes null: there is no falling back to
        // an older viewer.
        FloatingTile second (&tc, nullptr, test::parseJson (R"({"Type": "MarkdownPanel"})"));
        auto* b = panelIn (second);
        ASSERT_NE (b, nullptr);
        EXPECT_NE (b->getPreview(), previewA);
        EXPECT_EQ (MarkdownPreviewPanel::getCurrentPreview (tc), b->getPreview());
        EXPECT_EQ (b->getHolder(), a->getHolder());
    }

    // Held weakly: a deleted viewer is no longer current.
    EXPECT_EQ (MarkdownPreviewPanel::getCurrentPreview (tc), nullptr);
}

TEST (MarkdownPanelSetUp, UpdateAddresses)
{
    struct Case
    {
        const char* address;
        bool allowed;
    };

    const Case cases[] = {
        { "https://docs.example.com/manual", true },
        { "HTTPS://docs.example.com", true },
        { "https://docs.example.com:8443/x?y#z", true },
        { "http://127.0.0.1", true },
        { "http://127.0.0.1:8080/docs/", true },
        { "http://127.12.0.254/", true },
        { "http://localhost:9000/", true },
        { "http://[::1]:8080/", true },
        { "http://[::1]/", true },
        { "", false },
        { "http://example.com", false },
        { "http://example.com/", false },
        { "http://10.0.0.1/", false },
        { "http://192.168.1.1/", false },
        { "http://128.0.0.1/", false },
        { "http://127.0.0.1.example.com/", false },
        { "http://127.0.0/", false },
        { "http://127.0.0.256/", false },
        { "http://127.0.0.1@example.com/", false },
        { "http://example.com@127.0.0.1/", false },
        { "http://localhost.example.com/", false },
        { "http://[::2]/", false },
        { "http://127.0.0.1:99999/", false },
        { "http://127.0.0.1:/", false },
        { "http://127.0.0.1:80x/", false },
        { "http:///docs", false },
        { "https://", false },
        { "https:///path", false },
        { "https://exa mple.com/", false },
        { "https://example.com/\n", false },
        { "file:///tmp/docs", false },
        { "file:", false },
        { "ftp://127.0.0.1/", false },
        { "127.0.0.1", false },
        { "javascript:alert(1)", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MarkdownPreviewPanel::isAllowedUpdateAddress (c.address), c.allowed) << c.address;
}

TEST (MarkdownPanelSetUp, OneUpdaterForALoopbackServerNoneForOtherAddresses)
{
    // Declared first, so it is destroyed last, after the server and every controller that ran
    // while the folder was in place.
    test::ScopedAppDataFolder appData ("markdown-panel");
    test::LoopbackServer server ({});
    ASSERT_TRUE (server.isListening()) << server.getFailure();
    const auto address = server.getAddress ("/");

    {
        test::TestController tc;

        // Two panels with the server's address: one update from it.
        FloatingTile first (&tc, nullptr, panelWithUpdateAddress (address));
        ASSERT_NE (panelIn (first), nullptr);
        auto* holder = panelIn (first)->getHolder();
        ASSERT_NE (holder, nullptr);
        // Kept as a plain pointer so that the later comparisons can tell the same updater from a
        // replacement.
        auto* updater = holder->getUpdater();
        ASSERT_NE (updater, nullptr);
        EXPECT_EQ (holder->getBaseURL().toString (true), address);

        FloatingTile second (&tc, nullptr, panelWithUpdateAddress (address));
        EXPECT_EQ (panelIn (second)->getHolder(), holder);
        EXPECT_EQ (holder->getUpdater(), updater);

        // Shown again: still the same update.
        panelIn (second)->setVisible (false);
        // Becoming visible is also a moment when an update can start, so hiding and showing must
        // find the existing updater and leave it alone.
        panelIn (second)->setVisible (true);
        EXPECT_EQ (holder->getUpdater(), updater);

        // The requests are read only after the update has ended; before that the list could still
        // be empty. The minute is an upper limit, not a delay.
        ASSERT_TRUE (updater->waitForEnd (60000));
        // The whole list is compared, so a second update asking for the same path would add an
        // entry and fail.
        EXPECT_EQ (server.getRequestedPaths(), juce::StringArray ("/cache/hash.json"));
    }

    // Other addresses: no update, nothing asked of any server.
    for (const auto* other : { "http://example.com", "http://example.com/docs", "file:///tmp/docs", "file:" })
    {
        // The documentation holder belongs to the engine, so a new controller for each address
        // keeps one case from seeing the state of another.
        test::TestController tc;
        FloatingTile tile (&tc, nullptr, panelWithUpdateAddress (other));
        auto* panel = panelIn (tile);
        ASSERT_NE (panel, nullptr);
        // A refused address is still stored in the panel as written; what it lacks is an updater
        // and a base URL in the holder.
        EXPECT_EQ (panel->serverUpdateURL, other);
        ASSERT_NE (panel->getHolder(), nullptr);
        EXPECT_EQ (panel->getHolder()->getUpdater(), nullptr) << other;
        EXPECT_TRUE (panel->getHolder()->getBaseURL().toString (true).isEmpty()) << other;
    }

    // The one request is the one from the first block; the refused addresses added none.
    EXPECT_EQ (server.getRequestedPaths().size(), 1);
}

TEST (MarkdownPanelSetUp, AHiddenPanelUpdatesOnceShown)
{
    test::ScopedAppDataFolder appData ("markdown-panel-hidden");
    test::LoopbackServer server ({});
    ASSERT_TRUE (server.isListening()) << server.getFailure();

    test::TestController tc;
    // Declared before the panel below, which is given a pointer to this tile and so has to be
    // destroyed first.
    FloatingTile tile (&tc, nullptr, test::parseJson (R"({"Type": "MarkdownPanel"})"));

    // A panel of the tile, not shown while it reads its description.
    MarkdownPreviewPanel panel (&tile);
    // The test depends on this: if the panel were already visible, reading the address could start
    // the update at once and showing it would prove nothing.
    ASSERT_FALSE (panel.isVisible());
    panel.fromDynamicObject (panelWithUpdateAddress (server.getAddress ("/")));
    ASSERT_NE (panel.getHolder(), nullptr);
    EXPECT_EQ (panel.getHolder()->getUpdater(), nullptr);

    panel.setVisible (true);
    // Read straight after setVisible, so the updater has to be created within that call and not in
    // a later message.
    auto* updater = panel.getHolder()->getUpdater();
    ASSERT_NE (updater, nullptr);
    ASSERT_TRUE (updater->waitForEnd (60000));
    EXPECT_EQ (server.getRequestedPaths(), juce::StringArray ("/cache/hash.json"));

    // An empty address starts nothing, shown or not.
    test::TestController other;
    // Uses a second engine because the first one's holder already has an updater, which would hide
    // the result.
    FloatingTile empty (&other, nullptr, test::parseJson (R"({"Type": "MarkdownPanel"})"));
    // A juce::Component reacts only when its visible flag really changes, so it is hidden first to
    // make the next call count as showing it.
    panelIn (empty)->setVisible (false);
    panelIn (empty)->setVisible (true);
    EXPECT_EQ (panelIn (empty)->getHolder()->getUpdater(), nullptr);
}

} // namespace
} // namespace orva
