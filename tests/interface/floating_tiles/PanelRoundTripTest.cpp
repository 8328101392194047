// Layout JSON of the layout panels written, read and written again; the base
// keys and their order, colour texts, the catalogue's order and the
// expansion bar's type.

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/floating_tiles/LayoutPanels.h"
#include "interface/floating_tiles/panels/ExpansionEditBar.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

// Text that cannot be parsed is recorded as a failure and gives a void var. Looking up a key in
// that gives another void var, so callers fail their comparisons and do not crash.
juce::var parseRoundTripJson (const juce::String& json)
{
    juce::var v;
    const auto r = juce::JSON::parse (json, v);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage() << "\n" << json;
    return v;
}

// A DynamicObject keeps its properties in the order they were added, so the joined text pins the
// order of writing as well as the names. An empty object and a value that is no object both give
// an empty text.
juce::String roundTripKeysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());

    return keys.joinIntoString (",");
}

/** The panel's own JSON as one line, after a tile read the text. */
juce::String writtenBy (FloatingTile& tile, const juce::String& json)
{
    EXPECT_TRUE (tile.loadFromJSON (json)) << json;
    auto* panel = tile.getCurrentFloatingPanel();
    // One line with fixed spacing lets two writings be compared as plain text. A tile without a
    // panel gives an empty text.
    return panel != nullptr ? juce::JSON::toString (panel->toDynamicObject(), true) : juce::String();
}

// "Title" is not among them, since it is written only when it is not empty; it then comes right
// after "Type".
constexpr auto baseKeys = "Type,StyleData,Font,FontSize,LayoutData,ColourData";

// The input is not compared with the output, because a panel also writes keys the input left out.
// Instead the first writing is read by a second tile and has to be written again unchanged, while
// the keys and the type are checked on their own.
TEST (PanelRoundTrip, EveryLayoutPanelWritesWhatItReads)
{
    struct Case
    {
        const char* json;
        // A juce::String and not a plain pointer, because several cases append keys to baseKeys
        // with +.
        juce::String keys;
    };

    // Some cases use unusual forms: an empty title, a size given as text, a colour as decimal
    // digits or as true. For these only the keys and a stable second writing are checked. A popup
    // button or toggle bar without keys of its own in the input still writes them.
    const Case cases[] = {
        { R"({"Type": "Spacer"})", baseKeys },
        { R"({"Type": "Spacer", "Title": "Gap", "ColourData": {"bgColour": "0x12345678", "textColour": "ff00"}})",
          "Type,Title,StyleData,Font,FontSize,LayoutData,ColourData" },
        { R"({"Type": "Empty", "Title": ""})", baseKeys },
        { R"({"Type": "PopupButton", "ButtonText": "Open", "Width": 400, "Height": 250,
              "PopoutData": {"Type": "Spacer", "LayoutData": {"ID": "Inner"}}})",
          juce::String (baseKeys) + ",ButtonText,PopoutData,Width,Height" },
        { R"({"Type": "PopupButton"})", juce::String (baseKeys) + ",ButtonText,PopoutData,Width,Height" },
        { R"({"Type": "VisibilityToggleBar", "IconIds": ["Later", "Other"], "Alignment": 1})",
          juce::String (baseKeys) + ",IconIds,Alignment" },
        { R"({"Type": "VisibilityToggleBar"})", juce::String (baseKeys) + ",IconIds,Alignment" },
        { R"({"Type": "ExpansionEditBar", "FontSize": "18", "StyleData": {"k": 1}})", baseKeys },
        { R"({"Type": "ExpansionEditBar", "ColourData": {"bgColour": "16777215", "itemColour3": true}})", baseKeys },
    };

    for (const auto& c : cases)
    {
        // Two separate tiles, so that nothing left over from the first reading can make the second
        // one agree.
        FloatingTile first (nullptr, nullptr), second (nullptr, nullptr);
        first.setSize (300, 200);
        second.setSize (300, 200);

        const auto once = writtenBy (first, c.json);
        const auto twice = writtenBy (second, once);

        EXPECT_EQ (twice, once) << c.json;
        EXPECT_EQ (roundTripKeysOf (parseRoundTripJson (once)), c.keys) << once;
        // Catches a type that was replaced by another panel on loading, which could still be
        // written twice in the same way.
        EXPECT_EQ (parseRoundTripJson (once)["Type"].toString(), parseRoundTripJson (c.json)["Type"].toString()) << once;

        // Default colours (a panel's own defaults included) write an empty set.
        if (! parseRoundTripJson (c.json).hasProperty ("ColourData"))
        {
            // An empty text would also come from a missing "ColourData", but the comparison of the
            // keys above has already shown that it is there.
            EXPECT_EQ (roundTripKeysOf (parseRoundTripJson (once)["ColourData"]), "") << once;
        }
    }
}

// The colour is set on the holder directly, so the first half tests only the writing; the reading
// is then tested by a second tile that knows nothing but the text.
TEST (PanelRoundTrip, ColoursComeBackAsTheyWereWritten)
{
    using Holder = FloatingTileContent::ColourHolder;

    // Colours set in code: the written text reads back to the same colour.
    struct Written
    {
        juce::uint32 colour;
        const char* expectedText; // nullptr: only the reading back is checked
    };

    // A colour whose hex digits include a letter is written bare, as in ff00. Digits that could
    // pass for a decimal number need the 0x in front: 12345678 read as decimal would be 0xbc614e,
    // another colour. The small and the round values are further numbers of that kind.
    const Written written[] = {
        { 0x12345678u, "0x12345678" }, // hex digits that are all decimal digits
        { 0x0000ff00u, "ff00" },
        { 0xffffc0cbu, nullptr },       // the default: not written at all
        { 0x00000009u, nullptr },
        { 0x00000000u, nullptr },
        { 0x99ffffffu, "99ffffff" },
        { 0x10000000u, nullptr },
    };

    for (const auto& w : written)
    {
        FloatingTile tile (nullptr, nullptr);
        tile.loadFromJSON (R"({"Type": "Spacer"})");
        auto* panel = tile.getCurrentFloatingPanel();
        ASSERT_NE (panel, nullptr);
        panel->getColourHolder().setColour (Holder::bgColour, juce::Colour (w.colour));

        const auto text = juce::JSON::toString (panel->toDynamicObject(), true);
        const auto colourData = parseRoundTripJson (text)["ColourData"];

        // For the default colour the key is missing, so the comparison at the end of the loop
        // shows that a new panel starts with that same default.
        if (w.colour == 0xffffc0cbu)
        {
            EXPECT_FALSE (colourData.hasProperty ("bgColour")) << text;
        }

        if (w.expectedText != nullptr)
        {
            EXPECT_EQ (colourData["bgColour"].toString(), w.expectedText);
        }

        FloatingTile again (nullptr, nullptr);
        again.loadFromJSON (text);
        // The whole 32 bit value is compared. Even the fully transparent 0x00000009 has to keep
        // its blue of 9.
        EXPECT_EQ (again.getCurrentFloatingPanel()->getColourHolder().getColour (Holder::bgColour).getARGB(), w.colour)
            << text;
    }
}

// One panel is used for both halves: it first gets values that differ from the defaults, then
// reads a description that has only a type. What remains and what is reset can be told apart only
// on a panel that had values before.
TEST (PanelRoundTrip, BaseKeysReadTheirDefaultsAndFontSizeText)
{
    FloatingTile tile (nullptr, nullptr);
    tile.setSize (300, 200);
    tile.loadFromJSON (R"({"Type": "ExpansionEditBar", "FontSize": "18", "Font": "Oxygen", "Title": "Bar",
                           "ColourData": {"bgColour": "ff101010"}, "LayoutData": {"ID": "B", "Size": 40}})");
    auto* panel = tile.getCurrentFloatingPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->fontSize, 18.0f);
    EXPECT_EQ (panel->fontName, "Oxygen");
    // The cast takes a number as well as a text, so this pins the value that is written, not its
    // form.
    EXPECT_EQ ((double) panel->toDynamicObject()["FontSize"], 18.0);

    // Without "ColourData" the colours stay; without "StyleData" and
    // "LayoutData" both go back to their defaults.
    panel->styleData.getDynamicObject()->setProperty ("k", 1);
    panel->fromDynamicObject (parseRoundTripJson (R"({"Type": "ExpansionEditBar"})"));
    // Colour 0 is the background, set to ff101010 by the first description.
    EXPECT_EQ (panel->getColourHolder().getColour (0).getARGB(), 0xff101010u);
    EXPECT_EQ (roundTripKeysOf (panel->styleData), "");
    // The layout data belongs to the tile, yet reading the panel's description resets it too: the
    // ID "B" set above is gone.
    EXPECT_EQ (tile.getLayoutData().getID(), juce::Identifier ("anonymous"));
    EXPECT_EQ (panel->fontName, "Oxygen Bold");
    EXPECT_EQ (panel->fontSize, 14.0f);
    // An empty custom title and a missing "Title" key are the same thing, in both directions.
    EXPECT_EQ (panel->getCustomTitle(), "");
    EXPECT_FALSE (panel->toDynamicObject().hasProperty ("Title"));
}

//==============================================================================
TEST (PanelFactory, RegistersTheBuiltTypesInMenuOrder)
{
    FloatingTileContent::Factory f;
    f.registerAllPanelTypes();

    // The catalogue's order with each type's option; the types built so far
    // are registered (every one of them: dropping one fails), the others not.
    const struct
    {
        // The text that names the type in a layout, paired below with its option number. The
        // numbers do not follow the order of the rows, so both have to be checked.
        const char* id;
        int option;
        bool built;
    } catalogue[] = {
        { "Spacer", 2, true }, { "VisibilityToggleBar", 3, true }, { "HorizontalTile", 5, true }, { "VerticalTile", 6, true },
        { "Tabs", 7, true }, { "Note", 8, true }, { "RLottieDevPanel", 31, true }, { "ExpansionEditBar", 37, true },
        { "ImagePool", 41, true }, { "MidiFilePool", 45, true }, { "AudioFilePool", 42, true }, { "SampleMapPool", 44, true },
        { "Empty", 1, true }, { "PresetBrowser", 15, true }, { "AboutPagePanel", 55, true }, { "Keyboard", 12, true },
        { "PerformanceLabel", 47, true }, { "MidiOverlayPanel", 13, true }, { "ActivityLed", 48, true },
        { "CustomSettings", 51, true }, { "MidiSources", 53, true }, { "MidiChannelList", 54, true },
        { "TooltipPanel", 52, true }, { "MidiLearnPanel", 11, true }, { "FrontendMacroPanel", 14, true },
        { "AudioAnalyser", 28, true }, { "Waveform", 57, true }, { "FilterDisplay", 62, true },
        { "DraggableFilterPanel", 63, true }, { "MPEPanel", 64, true }, { "AHDSRGraph", 58, true },
        { "MarkdownPanel", 61, true }, { "Markdown Editor", 65, true }, { "PopupButton", 46, true }, { "InterfacePanel", 24, true },
        { "SampleMapBrowser", 56, true }, { "GlobalConnectorStreamingSampler", 16, true }, { "TableEditor", 25, true },
        { "SliderPackEditor", 26, true }, { "Plotter", 27, true },
    };

    // Counts only rows marked as built, so that a row marked false would not shift the comparison
    // with the factory's ids.
    int position = 0;

    for (const auto& c : catalogue)
    {
        ASSERT_EQ (f.contains (c.id), c.built) << c.id;

        if (! c.built)
            continue;

        // Keeps the index below inside the list when fewer ids are registered than the catalogue
        // names.
        ASSERT_LT (position, f.getIds().size());
        EXPECT_EQ (f.getIds()[position].toString(), c.id) << position;
        EXPECT_EQ (f.getOption (c.id), c.option) << c.id;
        ++position;
    }

    EXPECT_EQ (position, f.getIds().size()) << "a registered type outside the catalogue";
    // An unknown id gives 0, which no row of the catalogue uses.
    EXPECT_EQ (f.getOption ("Nothing"), 0);

    // The same id twice is kept once.
    f.registerType<SpacerPanel> (99);
    // The first registration wins: the option stays 2 and does not become 99.
    EXPECT_EQ (f.getOption ("Spacer"), 2);
    EXPECT_EQ (f.getIds().size(), position);

    FloatingTileContent::Factory frontend;
    frontend.registerFrontendPanelTypes();
    // The frontend's list begins with "Empty", where the full list begins with "Spacer".
    EXPECT_EQ (frontend.getIds().getFirst().toString(), "Empty");

    // Icons: the options that have one, shared where the menu shares them.
    using F = FloatingTileContent::Factory;

    // Icons are found by number alone, without a factory object. Some of these numbers, such as 9
    // and 10001, belong to no type in the catalogue.
    for (int option : { 2, 3, 5, 6, 7, 8, 9, 10, 15, 16, 17, 18, 19, 20, 21, 25, 26, 27, 34, 35, 36, 59, 61, 10001 })
    {
        EXPECT_FALSE (F::getPath (option).isEmpty()) << option;
        EXPECT_NE (F::getDrawable (option), nullptr) << option;
    }

    // Having no icon is normal for a registered type: 1, 11, 24, 37 and 46 are all in the
    // catalogue. A caller has to expect an empty path and a null drawable.
    for (int option : { 0, 1, 4, 11, 24, 33, 37, 46, 10000 })
    {
        EXPECT_TRUE (F::getPath (option).isEmpty()) << option;
        EXPECT_EQ (F::getDrawable (option), nullptr) << option;
    }

    // Compares the shapes as text, so two options count as sharing an icon when their outlines are
    // equal.
    const auto same = [] (int a, int b) { return F::getPath (a).toString() == F::getPath (b).toString(); };
    EXPECT_TRUE (same (16, 20));
    EXPECT_TRUE (same (21, 59));
    EXPECT_TRUE (same (34, 35) && same (35, 36));
    // Without this the checks above would also pass if each option gave the same path.
    EXPECT_FALSE (same (16, 21));
}

TEST (PanelFactory, ExpansionBarIsTwentyEightHighInAnyLayout)
{
    FloatingTile root (nullptr, nullptr);
    root.setSize (400, 300);

    struct Case
    {
        const char* json;
        // The size along the direction in which the container lines up its children: the height in
        // a HorizontalTile, the width in a VerticalTile. 0 means that nothing is fixed, and the
        // bar fixes only its height.
        int fixedSize;
    };

    const Case cases[] = {
        { R"({"Type": "HorizontalTile", "Content": [{"Type": "ExpansionEditBar"}, {"Type": "Spacer"}]})", 28 },
        { R"({"Type": "VerticalTile", "Content": [{"Type": "ExpansionEditBar"}, {"Type": "Spacer"}]})", 0 },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (root.loadFromJSON (c.json));
        // Each load replaces the root's former content, so the tile and the bar are looked up anew
        // for each case.
        auto* tile = root.getContainer()->getComponent (0);
        auto* bar = dynamic_cast<ExpansionEditBar*> (tile->getCurrentFloatingPanel());
        ASSERT_NE (bar, nullptr) << c.json;
        EXPECT_EQ (bar->getFixedHeight(), 28);
        EXPECT_EQ (bar->getFixedWidth(), 0);
        EXPECT_EQ (bar->getFixedSizeForOrientation(), c.fixedSize) << c.json;

        if (c.fixedSize > 0)
        {
            EXPECT_EQ (tile->getHeight(), 28);
        }

        // The option is found from the tile alone and equals the catalogue's number for this
        // panel.
        EXPECT_EQ (root.getPanelFactory().getMenuOption (tile), 37);
    }

    // The image starts out cleared, so a pixel the bar did not paint is transparent and fails the
    // comparison.
    juce::Image image (juce::Image::ARGB, 50, 28, true);
    // Built without a tile around it: the bar has to be able to paint itself with no parent at
    // all.
    ExpansionEditBar bar (nullptr);
    bar.setSize (50, 28);
    {
        // The Graphics object lives only inside this block, so the drawing is finished before the
        // pixels are read.
        juce::Graphics g (image);
        bar.paintEntireComponent (g, false);
    }

    // The background around the buttons and the selector.
    const juce::Point<int> samples[] = { { 0, 0 }, { 49, 27 }, { 1, 14 } };

    for (auto p : samples)
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), 0xff333333u) << p.toString();
}

} // namespace
} // namespace orva
