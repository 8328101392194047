// The panel base (keys, defaults, colours, fonts), the panel catalogue and
// the layout panels (spacer, empty panel, popup button, toggle bar).

#include "interface/look/MessageWindow.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/floating_tiles/FloatingTilePopup.h"
#include "interface/floating_tiles/LayoutPanels.h"
#include "interface/floating_tiles/PanelWithProcessorConnection.h"
#include "engine/sampler/ModulatorSampler.h"
#include "tests/MessageLoop.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

// A failed parse is reported together with the text and the test then goes on with whatever the
// parser left in the var. ASSERT_TRUE can't stand here, because it needs a function that returns
// void.
juce::var parsePanelJson (const juce::String& json)
{
    juce::var v;
    EXPECT_TRUE (juce::JSON::parse (json, v).wasOk()) << json;
    return v;
}

// The names come in the order in which they were added, since a DynamicObject keeps that order;
// the tests on key order rest on this. A var that holds no object gives an empty list, the same as
// an object without keys.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());

    return keys;
}

/** A bare panel of the base class only. */
struct PlainPanel : public juce::Component, public FloatingTileContent
{
    // The tile may be null, so the property, colour and font tests can run without building a
    // tile.
    explicit PlainPanel (FloatingTile* t = nullptr) : FloatingTileContent (t) {}
    static juce::Identifier getPanelId() { return "PlainPanel"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
};

//==============================================================================
TEST (PanelProperties, StoreWritesUnlessAnEqualDefaultIsDefined)
{
    PlainPanel panel;

    // The flag tells whether the key must be in the object after the call. The value itself isn't
    // compared.
    struct Case
    {
        juce::var value, defaultValue;
        bool written;
    };

    // The first two rows have no default at all, neither a void nor an undefined one counts, so
    // the value is written. From the third row on a default exists, and only a value that differs
    // from it is written.
    const Case cases[] = {
        { "x", juce::var(), true },
        { "x", juce::var::undefined(), true },
        { "x", "x", false },
        { "x", "y", true },
        { 14.0, 14.0, false },
        { juce::String(), juce::String(), false },
    };

    for (const auto& c : cases)
    {
        // A new object for each case, or a key written by an earlier row would still be there when
        // a later row expects none.
        juce::var object (new juce::DynamicObject());
        panel.storePropertyInObject (object, FloatingTileContent::Title, c.value, c.defaultValue);
        EXPECT_EQ (object.getDynamicObject()->hasProperty ("Title"), c.written) << c.value.toString();
    }

    // Reading: a method or a missing key gives the default; a var that is no object too.
    auto object = parsePanelJson (R"({"Title": "T", "Font": "Mono"})");
    EXPECT_EQ (panel.getPropertyWithDefault (object, FloatingTileContent::Title).toString(), "T");
    // The parsed text has no "FontSize", so this is the default of the base class.
    EXPECT_EQ ((double) panel.getPropertyWithDefault (object, FloatingTileContent::FontSize), 14.0);
    EXPECT_EQ (panel.getPropertyWithDefault (juce::var (5), FloatingTileContent::Font).toString(), "Oxygen Bold");
    // This replaces the text "T" by a function under the same name. The read below must then give
    // the default title and not the function.
    object.getDynamicObject()->setMethod ("Title", [] (const juce::var::NativeFunctionArgs&) { return juce::var(); });
    EXPECT_EQ (panel.getPropertyWithDefault (object, FloatingTileContent::Title).toString(), "");
    // The indices run from 0 to 6, so 7 is the first one past the end and gives a null identifier.
    EXPECT_TRUE (panel.getDefaultablePropertyId (7).isNull());
    EXPECT_EQ (panel.getNumDefaultableProperties(), 7);
}

TEST (PanelProperties, ColoursReadHexDecimalAndNumbersAndWriteBackTheSame)
{
    struct Case
    {
        juce::var value;
        juce::uint32 expected;
    };

    // A "0x" prefix or a letter from a to f makes the text hexadecimal; otherwise it is decimal.
    // So "12345678" is the number 12345678 and not 0x12345678, while "FF90FFB1" needs no prefix.
    // Of more than eight hex digits the last eight count: "1ff90ffb1" loses its leading 1.
    const Case cases[] = {
        { "0xff90ffb1", 0xff90ffb1 },
        { "0xFF90FFB1", 0xff90ffb1 },
        { "FF90FFB1", 0xff90ffb1 },
        { "4278190080", 0xff000000 },      // no hex letter: decimal
        { "16777215", 0x00ffffff },
        { "12345678", 12345678u },
        { juce::var ((juce::int64) 4278190080), 0xff000000 },
        { 255, 0x000000ff },
        { "zz", 0 },                        // no hex letter, no digit: decimal, which reads 0
        { "0x112233445566", 0x33445566 },   // the last eight digits
        { "1ff90ffb1", 0xff90ffb1 },
        { true, 0xff123456 },               // another kind leaves the colour
        { 1.5, 0xff123456 },
    };

    for (const auto& c : cases)
    {
        PlainPanel panel;
        // A start colour that only the last two rows expect. In the other rows a value that wasn't
        // read would show up as this colour.
        panel.getColourHolder().setColour (FloatingTileContent::ColourHolder::bgColour, juce::Colour (0xff123456));

        auto colours = juce::var (new juce::DynamicObject());
        colours.getDynamicObject()->setProperty ("bgColour", c.value);
        auto object = juce::var (new juce::DynamicObject());
        object.getDynamicObject()->setProperty ("ColourData", colours);

        panel.fromDynamicObject (object);
        // Index 0 is the entry that was set as bgColour above, and the one the key "bgColour"
        // fills.
        EXPECT_EQ (panel.getColourHolder().getColour (0).getARGB(), c.expected) << c.value.toString();
    }

    // Written as lower-case hex without leading zeros, only where it differs;
    // a colour whose digits are all decimal reads back as itself.
    for (const juce::uint32 argb : { 0x0000ff00u, 0xff90ffb1u, 0x12345678u, 0x00000000u, 0x99999999u })
    {
        // The second panel starts with the default colours, so a colour that was dropped on
        // writing would come back as the default. The digits of 0x12345678 and 0x99999999 are the
        // hard case: as bare text "12345678" would be read as decimal and give 0x00bc614e.
        PlainPanel a, b;
        a.getColourHolder().setColour (FloatingTileContent::ColourHolder::textColour, juce::Colour (argb));
        const auto written = a.getColourHolder().toDynamicObject();
        b.getColourHolder().fromDynamicObject (written);
        EXPECT_EQ (b.getColourHolder().getColour (1).getARGB(), argb) << juce::JSON::toString (written);
    }

    PlainPanel p;
    p.getColourHolder().setColour (1, juce::Colour (0x0000ff00));
    // 0x0000ff00 loses its four leading zeros. The letters in "ff00" are enough for the reader to
    // take it as hexadecimal again.
    EXPECT_EQ (p.getColourHolder().toDynamicObject()["textColour"].toString(), "ff00");
    // A holder with nothing but default colours writes no key.
    EXPECT_EQ (keysOf (PlainPanel().getColourHolder().toDynamicObject()).size(), 0);
}

TEST (PanelProperties, DefaultsFontsAndStyle)
{
    PlainPanel panel;
    const auto& colours = panel.getColourHolder();

    // The first four colours share one opaque pink as their default; the fifth, checked after the
    // loop, is a white with an alpha of 0x99, which is 153 of 255 or 60 percent.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (colours.getColour (i).getARGB(), 0xffffc0cbu) << i;

    EXPECT_EQ (colours.getColour (4).getARGB(), 0x99ffffffu);

    // Reading an object without "ColourData" leaves the colours; without
    // "StyleData" gives an empty style.
    panel.getColourHolder().setColour (0, juce::Colours::red);
    // This key is put in before the read to show that reading replaces the style object and
    // doesn't merge into it.
    panel.styleData.getDynamicObject()->setProperty ("a", 1);
    panel.fromDynamicObject (parsePanelJson (R"({"Type": "PlainPanel", "FontSize": "18"})"));
    EXPECT_EQ (panel.getColourHolder().getColour (0), juce::Colours::red);
    EXPECT_EQ (keysOf (panel.styleData).size(), 0);
    // The size was given as the text "18", so a number in quotes is accepted too.
    EXPECT_FLOAT_EQ (panel.fontSize, 18.0f);
    EXPECT_EQ (panel.fontName, "Oxygen Bold");

    // An empty font name draws Oxygen Bold 14 whatever the size says.
    panel.fromDynamicObject (parsePanelJson (R"({"Font": "", "FontSize": 20, "StyleData": {"k": "v"}})"));
    EXPECT_EQ (panel.getFont().getHeight(), 14.0f);
    EXPECT_EQ (panel.getFont().getTypefaceName(), PopupLookAndFeel::getBoldFont (14.0f).getTypefaceName());
    EXPECT_EQ (panel.getStyleProperty ("k", "none").toString(), "v");
    EXPECT_EQ (panel.getStyleProperty ("missing", "none").toString(), "none");

    // Sizes that are no finite number or huge stay within range.
    panel.fromDynamicObject (parsePanelJson (R"({"FontSize": 1e400})"));
    // 1e400 is beyond the largest double, about 1.8e308, so the size may reach the panel as
    // infinity. The check for a finite value also catches minus infinity, which the upper limit
    // alone would let through.
    EXPECT_TRUE (std::isfinite (panel.fontSize));
    EXPECT_LE (panel.fontSize, 500.0f);

    // Titles: dynamic, else custom, else the type.
    EXPECT_EQ (panel.getBestTitle(), "PlainPanel");
    // The weaker title stays set while the stronger one is added, so the last check shows that the
    // dynamic title wins over a custom one that is still there.
    panel.setCustomTitle ("Custom");
    EXPECT_EQ (panel.getBestTitle(), "Custom");
    panel.setDynamicTitle ("Dynamic");
    EXPECT_EQ (panel.getBestTitle(), "Dynamic");
}

//==============================================================================
TEST (PanelCatalogue, TypesResolveToTheirPanelsAndUnknownOnesToASpacerLoggedOnce)
{
    FloatingTile root (nullptr, nullptr);
    auto& f = root.getPanelFactory();

    struct Case
    {
        juce::var description;
        juce::Identifier expected;
    };

    // Two fallbacks are kept apart: a name that no type has gives a spacer, while a description
    // without a "Type", or one that is no object, such as the number 5, gives the empty panel.
    const Case cases[] = {
        { parsePanelJson (R"({"Type": "Spacer"})"), SpacerPanel::getPanelId() },
        { parsePanelJson (R"({"Type": "NoSuchPanel1"})"), SpacerPanel::getPanelId() },
        { parsePanelJson (R"({"Type": ""})"), EmptyComponent::getPanelId() },
        { parsePanelJson (R"({})"), EmptyComponent::getPanelId() },
        { juce::var (5), EmptyComponent::getPanelId() },
        { parsePanelJson (R"({"Type": "PopupButton"})"), PopoutButtonPanel::getPanelId() },
        { parsePanelJson (R"({"Type": "VisibilityToggleBar"})"), VisibilityToggleBar::getPanelId() },
        { parsePanelJson (R"({"Type": "GlobalConnectorStreamingSampler"})"), GlobalConnectorPanel<ModulatorSampler>::getPanelId() },
        { parsePanelJson (R"({"Type": "spacer"})"), SpacerPanel::getPanelId() },   // ids are case-sensitive
    };

    for (const auto& c : cases)
    {
        // The factory hands out a raw pointer that the caller has to delete. The panel goes at the
        // end of each round, before the root tile it was given as its parent.
        std::unique_ptr<FloatingTileContent> panel (f.createFromJSON (c.description, &root));
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getIdentifierForBaseClass(), c.expected) << juce::JSON::toString (c.description);
    }

    // The count is static and shared by all factories, and the cases above have already raised it,
    // so only the difference is checked. The name used below must be one that hasn't been asked
    // for yet, since a known unknown name isn't counted again: three calls add 1.
    const auto before = FloatingTileContent::Factory::getNumUnknownTypesLogged();

    for (int i = 0; i < 3; ++i)
        delete f.createFromId ("NoSuchPanel2", &root);

    EXPECT_EQ (FloatingTileContent::Factory::getNumUnknownTypesLogged(), before + 1);

    // A spacer from an unknown type reads the rest and writes itself as a spacer.
    root.loadFromJSON (R"({"Type": "NoSuchPanel2", "Title": "Kept", "ColourData": {"bgColour": "ff112233"}})");
    auto* panel = root.getCurrentFloatingPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getCustomTitle(), "Kept");
    EXPECT_EQ (panel->getColourHolder().getColour (0).getARGB(), 0xff112233u);
    const auto written = panel->toDynamicObject();
    // The unknown name itself isn't kept. Loading a layout with such a type and saving it turns
    // that panel into a spacer for good.
    EXPECT_EQ (written["Type"].toString(), "Spacer");
}

TEST (PanelCatalogue, EveryTileListsTheSameTypesAndKeepsWhatItAddsToItself)
{
    // Registered one by one into a factory that holds some already.
    FloatingTileContent::Factory listed;
    listed.registerLayoutPanelTypes();
    listed.registerAllPanelTypes();

    FloatingTile first (nullptr, nullptr);
    EXPECT_EQ (first.getPanelFactory().getIds(), listed.getIds());

    // The new type goes into the first tile's factory only. It makes a spacer, as only its
    // presence in the list matters here.
    first.getPanelFactory().registerType ("OnlyInFirst", 9100, [] (FloatingTile* p) -> FloatingTileContent* { return new SpacerPanel (p); });
    // Built after the registration on purpose: if the tiles shared one list, the new type would
    // already be in it.
    FloatingTile second (nullptr, nullptr);

    EXPECT_TRUE (first.getPanelFactory().contains ("OnlyInFirst"));
    EXPECT_FALSE (second.getPanelFactory().contains ("OnlyInFirst"));
    EXPECT_EQ (second.getPanelFactory().getIds(), listed.getIds());
    EXPECT_EQ (second.getPanelFactory().getOption (FloatingTabComponent::getPanelId()), 7);
}

TEST (PanelCatalogue, APanelWritesTheBaseKeysInOrder)
{
    FloatingTile root (nullptr, nullptr);
    root.loadFromJSON (R"({"Type": "Spacer"})");
    const auto written = root.getCurrentFloatingPanel()->toDynamicObject();

    // "Font" and "FontSize" are written even though they hold their defaults, whereas "Title" is
    // missing because none was set. Code that reads an export can't count on a title.
    EXPECT_EQ (keysOf (written).joinIntoString (","), "Type,StyleData,Font,FontSize,LayoutData,ColourData");
    EXPECT_EQ (keysOf (written["ColourData"]).size(), 0);
    EXPECT_EQ (written["Font"].toString(), "Oxygen Bold");

    // The layout object is the tile's own, shared.
    EXPECT_EQ (written["LayoutData"].getDynamicObject(), root.getLayoutData().toDynamicObject().getDynamicObject());
}

//==============================================================================
TEST (LayoutPanels, EmptyPanelAndSpacer)
{
    FloatingTile root (nullptr, nullptr);
    root.setSize (200, 100);

    // Two empty panels in the same tile, to show that each has a fill colour of its own.
    EmptyComponent a (&root), b (&root);
    EXPECT_EQ (a.getTooltip(), "Right click to create a Panel");
    EXPECT_EQ (a.getFillColour().getAlpha(), 25);
    EXPECT_NE (a.getFillColour(), b.getFillColour());

    // Both flags start as the opposite of what the empty panel must give, so a call that left them
    // alone would fail.
    bool self = true, children = false;
    a.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);

    SpacerPanel s (&root);
    // The flag for the children is still true from the call before, so the spacer has to clear it.
    s.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
    EXPECT_FALSE (s.wantsTitleBar());
}

TEST (LayoutPanels, PopupButtonReadsItsKeysAndOpensItsLayout)
{
    FloatingTile root (nullptr, nullptr);
    root.setSize (900, 600);

    root.loadFromJSON (R"({"Type": "PopupButton"})");
    auto* button = dynamic_cast<PopoutButtonPanel*> (root.getCurrentFloatingPanel());
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getPopupWidth(), 300);
    EXPECT_EQ (button->getPopupHeight(), 300);
    EXPECT_EQ (button->getButton().getButtonText(), "Popout Button");

    const auto written = button->toDynamicObject();
    // The panel's own four keys follow the six of the base class, and "PopoutData" is there even
    // when no popup layout was given.
    EXPECT_EQ (keysOf (written).joinIntoString (","),
               "Type,StyleData,Font,FontSize,LayoutData,ColourData,ButtonText,PopoutData,Width,Height");

    // Without "PopoutData" the written layout still reads back.
    juce::var reread;
    // JUCE prints an undefined value as a bare word that its own parser rejects, so an unset popup
    // layout must not be written as one.
    EXPECT_TRUE (juce::JSON::parse (root.exportAsJSON(), reread).wasOk()) << root.exportAsJSON();

    root.loadFromJSON (R"({"Type": "PopupButton", "ButtonText": "Open", "Width": 400, "Height": 250,
                           "PopoutData": {"Type": "Spacer", "LayoutData": {"ID": "Inner"}}})");
    // The load puts a new panel into the tile, so the pointer from before must not be used again.
    button = dynamic_cast<PopoutButtonPanel*> (root.getCurrentFloatingPanel());
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getButton().getButtonText(), "Open");

    // triggerClick only posts a message; the popup can't exist until the message loop has run. The
    // wait's result is ignored, since the assertion on the popup below reports a timeout.
    button->getButton().triggerClick();
    test::pumpUntil ([&] { return root.getCurrentFloatingTilePopup() != nullptr; }, 2000);
    auto* popup = root.getCurrentFloatingTilePopup();
    ASSERT_NE (popup, nullptr);

    // The popup's content is a floating tile of its own, built from "PopoutData". "Width" and
    // "Height" of the button give its size, and the "ID" in the layout data becomes its name.
    auto* tile = dynamic_cast<FloatingTile*> (popup->getContent());
    ASSERT_NE (tile, nullptr);
    EXPECT_EQ (tile->getBounds().getWidth(), 400);
    EXPECT_EQ (tile->getBounds().getHeight(), 250);
    EXPECT_EQ (tile->getName(), "Inner");
    EXPECT_EQ (tile->getCurrentFloatingPanel()->getIdentifierForBaseClass(), SpacerPanel::getPanelId());

    // Sizes from outside stay within range.
    root.loadFromJSON (R"({"Type": "PopupButton", "Width": 1e300, "Height": -5})");
    button = dynamic_cast<PopoutButtonPanel*> (root.getCurrentFloatingPanel());
    ASSERT_NE (button, nullptr);
    // 1e300 fits no int, and converting it to one is undefined in C++, so the limit has to be
    // applied while the value is still a double. At the other end -5 becomes 1.
    EXPECT_EQ (button->getPopupWidth(), PopoutButtonPanel::maxPopupSize);
    EXPECT_EQ (button->getPopupHeight(), 1);
}

TEST (LayoutPanels, ToggleBarShowsAndHidesTheTilesItNames)
{
    FloatingTile root (nullptr, nullptr);
    root.setSize (200, 300);

    // The bar is component 0 of the container, so the tiles "A", "B" and "C" are components 1 to
    // 3. The spacer has an id too but isn't named by the bar.
    root.loadFromJSON (R"({"Type": "HorizontalTile", "Content": [
        {"Type": "VisibilityToggleBar", "IconIds": ["A", "B", "C"], "LayoutData": {"ID": "Bar"}},
        {"Type": "PopupButton", "LayoutData": {"ID": "A"}},
        {"Type": "PopupButton", "LayoutData": {"ID": "B"}},
        {"Type": "PopupButton", "LayoutData": {"ID": "C"}},
        {"Type": "Spacer", "LayoutData": {"ID": "S"}}]})");

    auto* container = root.getContainer();
    ASSERT_NE (container, nullptr);
    auto* barTile = container->getComponent (0);
    auto* bar = dynamic_cast<VisibilityToggleBar*> (barTile->getCurrentFloatingPanel());
    ASSERT_NE (bar, nullptr);

    // In a "HorizontalTile" the fixed size is the height of the bar's tile. In the "VerticalTile"
    // further down it is the width, which is 32 there.
    EXPECT_EQ (bar->getFixedSizeForOrientation(), 26);
    EXPECT_EQ (barTile->getHeight(), 26);
    ASSERT_EQ (bar->getNumIcons(), 3);

    // The bar is sized by hand to get round numbers, as its tile is only 26 high.
    bar->setSize (200, 30);
    // The first icon starts at (200 - 3 * 30) / 2 = 55. Each next one lies 35 further on, its 30
    // pixels of width plus a gap of 5; the gaps don't count in the centring.
    const int expectedX[] = { 55, 90, 125 };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (bar->getIcon (i)->getBounds(), juce::Rectangle<int> (expectedX[i], 0, 30, 30)) << i;
        // The button keeps 3 pixels free on each side of its icon: 30 - 2 * 3 = 24.
        EXPECT_EQ (bar->getIcon (i)->getButton().getBounds(), juce::Rectangle<int> (3, 3, 24, 24)) << i;
    }

    auto* icon = bar->getIcon (1);
    // Icon 1 stands for the id "B", which is component 2 because the bar comes first.
    EXPECT_EQ (icon->getControlledTile(), container->getComponent (2));
    EXPECT_TRUE (icon->getButton().getTooltip().startsWith ("Hide "));

    icon->getButton().triggerClick();
    // The click is only posted by triggerClick, so the messages have to be dispatched before the
    // tile's state is checked.
    test::dispatchWaitingMessages();
    EXPECT_FALSE (container->getComponent (2)->getLayoutData().isVisibleInLayout());
    // The tooltip names what the next click will do, not the present state.
    EXPECT_TRUE (icon->getButton().getTooltip().startsWith ("Show "));

    const auto written = bar->toDynamicObject();
    EXPECT_EQ (juce::JSON::toString (written["IconIds"], true), R"(["A", "B", "C"])");
    EXPECT_EQ ((int) written["Alignment"], 36);

    // Without ids: one icon per other tile of the container, the spacer left out.
    root.loadFromJSON (R"({"Type": "HorizontalTile", "Content": [
        {"Type": "VisibilityToggleBar"},
        {"Type": "PopupButton"}, {"Type": "Spacer"}, {"Type": "PopupButton"}]})");
    bar = dynamic_cast<VisibilityToggleBar*> (root.getContainer()->getComponent (0)->getCurrentFloatingPanel());
    ASSERT_NE (bar, nullptr);
    // Four tiles less the bar itself and the spacer leave the two popup buttons.
    EXPECT_EQ (bar->getNumIcons(), 2);

    // A missing id shows nothing until every named tile exists.
    root.loadFromJSON (R"({"Type": "VerticalTile", "Content": [
        {"Type": "VisibilityToggleBar", "IconIds": ["A", "Later"]},
        {"Type": "PopupButton", "LayoutData": {"ID": "A"}}]})");
    bar = dynamic_cast<VisibilityToggleBar*> (root.getContainer()->getComponent (0)->getCurrentFloatingPanel());
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getNumIcons(), 0);
    EXPECT_EQ (root.getContainer()->getComponent (0)->getWidth(), 32);

    // Names of any kind are kept as text until they are found; an export loads back the same.
    {
        juce::StringArray messages;
        // The presenter is global and holds a reference to the local list. It has to be taken out
        // again before this block ends, or a later message would write to a list that is gone.
        setMessageWindowPresenter ([&messages] (const juce::String& t, const juce::String& m, int) { messages.add (t + ": " + m); });
        FloatingTile odd (nullptr, nullptr);
        odd.setSize (300, 200);
        // The ids hold a number, an array, a duplicate and a name no tile has, and the bar's own
        // tile is called "A", so the bar names itself.
        odd.loadFromJSON (R"({"Type":"VerticalTile","Content":[{"Type":"VisibilityToggleBar","Alignment":1e300,
            "IconIds":["A",5,["x"],"A","Missing",""],"LayoutData":{"ID":"A"}},{"Type":"PopupButton","LayoutData":{"ID":"B"}}]})");
        const auto exported = odd.exportAsJSON();
        FloatingTile again (nullptr, nullptr);
        again.setSize (300, 200);
        EXPECT_TRUE (again.loadFromJSON (exported));
        // Export is compared with export, not with the text above, because the first load may
        // write values in another form. Both tiles have the same size, so that can't make the two
        // differ.
        EXPECT_EQ (again.exportAsJSON(), exported);
        EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
        setMessageWindowPresenter ({});
    }

    auto* later = new FloatingTile (nullptr, root.getContainer(),
                                    parsePanelJson (R"({"Type": "PopupButton", "LayoutData": {"ID": "Later"}})"));
    root.getContainer()->addFloatingTile (later);
    // The bar looks up its ids again when it hears of a change among its siblings. Now both "A"
    // and "Later" are found, so the count goes from 0 to 2.
    root.getContainer()->notifySiblingChange();
    EXPECT_EQ (bar->getNumIcons(), 2);
}

} // namespace
} // namespace orva
