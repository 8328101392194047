// The sample map browser's shell: its two properties stay empty and are
// never written, its colours, the interface script it finds around it, and
// its columns: their layout and how a choice fills the next one.

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/panels/SampleMapBrowser.h"
#include "frontend/FrontendProcessor.h"

#include <gtest/gtest.h>

namespace orva
{
namespace
{

// One root tile loads three layouts in turn: one without the two properties, one with plausible
// values and one with values of the wrong type. The same expectations hold for each, so nothing
// from a layout may reach the browser.
TEST (SampleMapBrowser, KeepsItsListsEmptyWhateverTheLayoutSays)
{
    FrontendProcessor processor;
    FloatingTile root (&processor, nullptr);
    root.setSize (300, 200);

    const char* layouts[] = {
        R"({"Type": "SampleMapBrowser"})",
        R"({"Type": "SampleMapBrowser", "SamplerId": "Sampler1", "SampleList": ["a", "b"], "Title": "Maps"})",
        R"({"Type": "SampleMapBrowser", "SamplerId": 12, "SampleList": {"x": 1}})",
    };

    for (auto* layout : layouts)
    {
        ASSERT_TRUE (root.loadFromJSON (layout)) << layout;
        // Fetched again after each load, since a load can replace the panel.
        auto* browser = dynamic_cast<SampleMapBrowser*> (root.getCurrentFloatingPanel());
        ASSERT_NE (browser, nullptr) << layout;

        EXPECT_TRUE (browser->getSamplerId().isEmpty());
        EXPECT_TRUE (browser->getSampleList().isEmpty());
        EXPECT_EQ (browser->getNumColumns(), 0);

        // The second layout did give both properties, so their absence here shows they are dropped
        // rather than passed through.
        const auto written = browser->toDynamicObject();
        EXPECT_FALSE (written.hasProperty ("SamplerId")) << layout;
        EXPECT_FALSE (written.hasProperty ("SampleList")) << layout;
        EXPECT_EQ (written["Type"].toString(), "SampleMapBrowser");

        // Outside any interface it is connected to no script.
        EXPECT_EQ (browser->getConnectedProcessor(), nullptr);

        const auto& colours = browser->getColourHolder();
        EXPECT_EQ (colours.getColour (FloatingTileContent::ColourHolder::bgColour), juce::Colour (0xf8000000));
        EXPECT_EQ (colours.getDefaultColour (FloatingTileContent::ColourHolder::itemColour1), juce::Colour (0xff90ffb1));

        // Resizing without columns does nothing.
        browser->setSize (10, 10);
        EXPECT_EQ (browser->getNumChildComponents(), 0);
    }

    auto* browser = dynamic_cast<SampleMapBrowser*> (root.getCurrentFloatingPanel());
    // The indexes run from 0 to 8. The browser's own two come last, after shared ones such as
    // Title at 1, and 9 is one past the end: a null name and a void default.
    EXPECT_EQ (browser->getNumDefaultableProperties(), 9);
    EXPECT_EQ (browser->getDefaultablePropertyId (7).toString(), "SamplerId");
    EXPECT_EQ (browser->getDefaultablePropertyId (8).toString(), "SampleList");
    EXPECT_TRUE (browser->getDefaultablePropertyId (9).isNull());
    // The defaults are an empty string and an array, not void, which is what tells them from an
    // index out of range.
    EXPECT_EQ (browser->getDefaultProperty (7), juce::var (juce::String()));
    EXPECT_TRUE (browser->getDefaultProperty (8).isArray());
    EXPECT_TRUE (browser->getDefaultProperty (9).isVoid());
    EXPECT_EQ (browser->getDefaultablePropertyId (1).toString(), "Title");
}

// Builds a small component tree by hand and checks which host a browser finds when it looks up
// through its tile's parents.
TEST (SampleMapBrowser, InsideAnInterfaceItFindsTheInterfacesScript)
{
    FrontendProcessor processor;

    struct Host : public juce::Component, public ScriptInterfaceHost
    {
        Processor* getInterfaceProcessor() const override { return script; }
        Processor* script = nullptr;
    } outer, inner;

    // The host hands out a plain Processor pointer, so the main synth chain can serve as the
    // script.
    outer.script = processor.getMainSynthChain();
    inner.script = nullptr;

    // The nearest host counts, even when it has lost its script.
    juce::Component between;
    outer.addAndMakeVisible (between);
    auto tile = std::make_unique<FloatingTile> (&processor, nullptr);
    between.addAndMakeVisible (*tile);

    SampleMapBrowser inOuter (tile.get());
    EXPECT_EQ (inOuter.getConnectedProcessor(), processor.getMainSynthChain());

    // The tile moves so that the chain becomes outer, inner, tile. The outer host still has a
    // script, so a search that went on past the inner one would return the synth chain instead of
    // null.
    between.removeChildComponent (tile.get());
    inner.addAndMakeVisible (*tile);
    outer.addAndMakeVisible (inner);
    SampleMapBrowser inInner (tile.get());
    EXPECT_EQ (inInner.getConnectedProcessor(), nullptr);
}

TEST (SampleMapBrowser, ColumnsShareTheWidthAndAChoiceFillsTheNextOne)
{
    FrontendProcessor processor;
    FloatingTile root (&processor, nullptr);
    root.setSize (300, 200);
    ASSERT_TRUE (root.loadFromJSON (R"({"Type": "SampleMapBrowser"})"));
    auto* browser = dynamic_cast<SampleMapBrowser*> (root.getCurrentFloatingPanel());
    ASSERT_NE (browser, nullptr);

    // The banks hold A, without children, and B, which has the child B1. A ValueTree is a handle
    // to a shared node, so the comparisons below test for the same node, not for equal contents.
    juce::ValueTree banks ("Banks"), a ("Entry"), b ("Entry"), b1 ("Entry");
    a.setProperty ("Name", "A", nullptr);
    b.setProperty ("Name", "B", nullptr).setProperty ("ID", "b", nullptr);
    b1.setProperty ("Name", "B1", nullptr);
    b.appendChild (b1, nullptr);
    banks.appendChild (a, nullptr);
    banks.appendChild (b, nullptr);

    // The references are used after further columns are added, so adding one must not move the
    // others.
    auto& first = browser->addColumn (juce::Colours::orange, banks);
    auto& second = browser->addColumn (juce::Colours::orange);
    auto& third = browser->addColumn (juce::Colours::orange);
    EXPECT_EQ (second.getNumRows(), 0) << "no tree, no rows";

    // Each column gets a third of the width, rounded down, less 3 pixels on every side. At 301 a
    // third is 100, so the third column starts at 2 * 100 + 3 = 203 and is 94 wide. At 12 a third
    // is 4, which leaves -2 and is clamped to 0, with the third column at 2 * 4 + 3 = 11.
    const struct
    {
        int width, height;
        juce::Rectangle<int> first, third;
    } layouts[] = {
        { 301, 200, { 3, 3, 94, 194 }, { 203, 3, 94, 194 } },
        { 12, 5, { 3, 3, 0, 0 }, { 11, 3, 0, 0 } },
    };

    for (const auto& l : layouts)
    {
        browser->setSize (l.width, l.height);
        EXPECT_EQ (first.getBounds(), l.first) << l.width;
        EXPECT_EQ (third.getBounds(), l.third) << l.width;
    }

    // A choice fills only the column after it; outside an interface no script hears of it.
    first.selectRow (1);
    // Row 1 is B. Nothing is chosen in the second column yet, so the third has no tree.
    EXPECT_EQ (second.getTree(), b);
    EXPECT_FALSE (third.getTree().isValid());
    second.selectRow (0);
    // B1 has no children, so this column has a valid tree and still no rows.
    EXPECT_EQ (third.getTree(), b1);
    EXPECT_EQ (third.getNumRows(), 0);

    // A new tree in a column drops its old choice.
    first.selectRow (0);
    // Row 0 was chosen under B. Kept, that choice would point at a row A does not have.
    EXPECT_EQ (second.getTree(), a);
    EXPECT_EQ (second.getSelectedRow(), -1);
    EXPECT_FALSE (browser->sendValueToScript ("b"));
}

} // namespace
} // namespace orva
