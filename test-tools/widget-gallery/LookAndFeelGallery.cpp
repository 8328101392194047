/*
 * Builds one component that shows a chosen look-and-feel on a fixed set of controls. The
 * constructor creates the look by name, sets it on the gallery and then adds the controls as
 * children, which inherit it unless they are given a look of their own. Menus and button states
 * that normally need a mouse are painted by small tile components that call the look's drawing
 * methods directly. The controls are owned in one list and described in another, which callers
 * read through getTiles. The destructor takes the looks off the controls before anything they
 * point to is destroyed.
 */
#include "test-tools/widget-gallery/LookAndFeelGallery.h"

#include "test-tools/widget-gallery/WidgetGallery.h"

namespace orva::gallery
{

namespace
{

/** A popup menu drawn by the look-and-feel as the framework would lay it out. */
struct MenuTile : public juce::Component
{
    // Stacks the rows from the top: the header starts at y = 4 and is 24 high, so the first item
    // starts at 28, and each following one starts where the look's own height for the previous
    // item ends.
    void paint (juce::Graphics& g) override
    {
        auto& laf = getLookAndFeel();
        laf.drawPopupMenuBackground (g, getWidth(), getHeight());

        struct Item
        {
            const char* text;
            bool separator, active, highlighted, ticked, subMenu;
        };

        const Item items[] = {
            { "Open", false, true, false, false, false },
            { "Recent", false, true, false, false, true },
            { "", true, true, false, false, false },
            { "Ticked", false, true, false, true, false },
            { "Highlighted", false, true, true, false, false },
            { "Inactive", false, false, false, false, false },
        };

        int y = 4;
        laf.drawPopupMenuSectionHeader (g, { 0, y, getWidth(), 24 }, "Header");
        y += 24;

        for (const auto& item : items)
        {
            int w = 0, h = 0;
            // Only the height is used. The ideal width is dropped because the rows fill the tile's
            // width less 2 pixels on each side.
            laf.getIdealPopupMenuItemSize (item.text, item.separator, 24, w, h);
            laf.drawPopupMenuItem (g, { 2, y, getWidth() - 4, h }, item.separator, item.active, item.highlighted,
                                   item.ticked, item.subMenu, item.text, item.separator ? juce::String() : juce::String ("Ctrl+O"),
                                   nullptr, nullptr);
            y += h;
        }
    }
};

/** A text button painted by the look-and-feel in a fixed state. */
struct ButtonStateTile : public juce::Component
{
    // The button is never added as a child, so it gets no mouse events and its real state can't
    // disturb the picture. It only supplies text, colours and size to the drawing calls, and the
    // two flags stand in for the mouse.
    ButtonStateTile (bool h, bool d) : highlighted (h), down (d)
    {
        button.setButtonText ("Button");
        GlobalOrvaLookAndFeel::setDefaultColours (button, false);
    }

    // The button needs bounds of its own although it is never shown, since a look may read the
    // size from the button it is asked to draw.
    void resized() override { button.setBounds (getLocalBounds()); }

    void paint (juce::Graphics& g) override
    {
        // Without a parent the button can't inherit the gallery's look and would fall back to the
        // default one. It is lent the look for the length of this paint only, so it holds no
        // reference to it when the gallery destroys the look.
        button.setLookAndFeel (&getLookAndFeel());
        auto& laf = getLookAndFeel();
        laf.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), highlighted, down);
        laf.drawButtonText (g, button, highlighted, down);
        button.setLookAndFeel (nullptr);
    }

    juce::TextButton button;
    bool highlighted, down;
};

struct BadgeTile : public juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff333333));
        auto colour = juce::Colour (0xff90ffb1);
        laf.drawNumberTag (g, colour, getLocalBounds(), 3, 14, 7);
    }

    // A look of its own, so the badge is the same whichever look-and-feel the gallery shows.
    NumberTag::DefaultLookAndFeel laf;
};

struct GalleryIcons : public PathFactory
{
    juce::String getId() const override { return "Gallery Icons"; }

    juce::Path createPath (const juce::String& name) override
    {
        juce::Path p;

        // The star reaches 10 units around (10, 10), so it lies within a 20 by 20 square. Any
        // other name gives an empty path, which draws nothing.
        if (name == "star")
            p.addStar ({ 10.0f, 10.0f }, 5, 4.0f, 10.0f);

        return p;
    }
};

} // namespace

// Each name here must have its line in createLookAndFeel; the two lists are kept in step by hand.
juce::StringArray LookAndFeelGallery::getLookAndFeelNames()
{
    return { "popup", "alert", "global", "table_header", "property_panel" };
}

// An unknown name gives a null pointer rather than an error. The gallery then has no look set on
// itself, and its controls use whatever they inherit or the framework's default.
std::unique_ptr<juce::LookAndFeel> LookAndFeelGallery::createLookAndFeel (const juce::String& name)
{
    if (name == "popup") return std::make_unique<PopupLookAndFeel>();
    if (name == "alert") return std::make_unique<AlertWindowLookAndFeel>();
    if (name == "global") return std::make_unique<GlobalOrvaLookAndFeel>();
    if (name == "table_header") return std::make_unique<TableHeaderLookAndFeel>();
    if (name == "property_panel") return std::make_unique<OvPropertyPanelLookAndFeel>();
    return {};
}

LookAndFeelGallery::LookAndFeelGallery (const juce::String& name)
    : laf (createLookAndFeel (name)), icons (std::make_unique<GalleryIcons>())
{
    // Promises that paint covers the whole area, which its fill with an opaque colour does.
    setOpaque (true);
    setLookAndFeel (laf.get());

    // Takes ownership of a new component and returns the same pointer with its concrete type, so
    // the caller can go on setting it up. Components wrapped this way must not be deleted
    // elsewhere.
    const auto add = [this] (auto* c) { owned.emplace_back (c); return c; };

    addTile ("menu", *add (new MenuTile()), { 10, 10, 200, 200 });

    auto* combo = add (new juce::ComboBox());
    combo->addItem ("First item", 1);
    combo->addItem ("Second item", 2);
    combo->setSelectedId (2, juce::dontSendNotification);
    GlobalOrvaLookAndFeel::setDefaultColours (*combo, false);
    addTile ("combo", *combo, { 220, 10, 130, 28 });

    auto* emptyCombo = add (new juce::ComboBox());
    emptyCombo->setTextWhenNothingSelected ("Nothing");
    GlobalOrvaLookAndFeel::setDefaultColours (*emptyCombo, false);
    addTile ("combo_empty", *emptyCombo, { 220, 44, 130, 19 });

    // The pressed state is highlighted as well, as it is when a mouse presses a button it is
    // hovering over.
    const struct { const char* name; bool highlighted, down; } buttonStates[] = {
        { "button_normal", false, false }, { "button_hover", true, false }, { "button_down", true, true } };

    // The tiles start at x = 360, 450 and 540 and are 80 wide, so the last ends at 620, inside the
    // gallery's 640.
    for (int i = 0; i < 3; ++i)
        addTile (buttonStates[i].name, *add (new ButtonStateTile (buttonStates[i].highlighted, buttonStates[i].down)),
                 { 360 + i * 90, 10, 80, 28 });

    for (int on = 0; on < 2; ++on)
    {
        auto* toggle = add (new juce::ToggleButton (on ? "On" : "Off"));
        toggle->setToggleState (on == 1, juce::dontSendNotification);
        GlobalOrvaLookAndFeel::setDefaultColours (*toggle, false);
        addTile (on ? "toggle_on" : "toggle_off", *toggle, { 360 + on * 135, 48, 125, 32 });
    }

    // Both ends and the middle of the range. The values are set without notification, as for the
    // other controls here.
    const double knobValues[] = { 0.0, 0.5, 1.0 };

    for (int i = 0; i < 3; ++i)
    {
        auto* knob = add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
        knob->setName ("Knob");
        knob->setRange (0.0, 1.0, 0.01);
        knob->setValue (knobValues[i], juce::dontSendNotification);
        GlobalOrvaLookAndFeel::setDefaultColours (*knob, false);
        addTile ("knob_" + juce::String (i), *knob, { 220 + i * 140, 90, 130, 56 });
    }

    auto* bar = add (new juce::Slider (juce::Slider::LinearBar, juce::Slider::NoTextBox));
    bar->setRange (0.0, 1.0);
    bar->setValue (0.6, juce::dontSendNotification);
    bar->setColour (juce::Slider::backgroundColourId, juce::Colour (0xff222222));
    bar->setColour (juce::Slider::thumbColourId, juce::Colour (0xff90ffb1));
    bar->setColour (juce::Slider::trackColourId, juce::Colour (0xff888888));
    addTile ("slider_bar", *bar, { 220, 156, 200, 20 });

    auto* twoValue = add (new juce::Slider (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox));
    twoValue->setRange (0.0, 1.0, 0.01);
    twoValue->setMinAndMaxValues (0.25, 0.75, juce::dontSendNotification);
    twoValue->setColour (juce::Slider::backgroundColourId, juce::Colour (0xff222222));
    twoValue->setColour (juce::Slider::thumbColourId, juce::Colour (0x6690ffb1));
    twoValue->setColour (juce::Slider::trackColourId, juce::Colour (0xff888888));
    twoValue->setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    addTile ("slider_two_value", *twoValue, { 430, 156, 200, 20 });

    for (int i = 0; i < 3; ++i)
    {
        // The bar keeps a reference to the array element and not a copy of its value, so progress
        // has to outlive the bar.
        auto* p = add (new juce::ProgressBar (progress[i]));
        p->setPercentageDisplay (false);
        // The framework's bar spins outside 0 <= p < 1; the alert look draws it still.
        const auto busy = (progress[i] < 0.0 || progress[i] >= 1.0) && dynamic_cast<AlertWindowLookAndFeel*> (laf.get()) == nullptr;
        // The area left out is relative to the tile, hence the origin at 0, 0. A progress of 0.3
        // leaves nothing out, while 1.0 and -1.0 leave out the whole 130 by 20 tile unless the
        // look is the alert one.
        addTile ("progress_" + juce::String (i), *p, { 220 + i * 140, 186, 130, 20 },
                 busy ? std::vector<juce::Rectangle<int>> { { 0, 0, 130, 20 } } : std::vector<juce::Rectangle<int>> {});
    }

    auto* header = add (new juce::TableHeaderComponent());
    // Column ids have to be unique and not zero. The widths add up to the tile's: 120 + 80 + 60 =
    // 260.
    header->addColumn ("Name", 1, 120);
    header->addColumn ("Type", 2, 80);
    header->addColumn ("Size", 3, 60);
    addTile ("table_header", *header, { 10, 220, 260, 24 });

    auto* panel = add (new juce::PropertyPanel());
    // The panel takes ownership of the property components in addSection, so they are not passed
    // through add. They refer to textValue and flagValue, and an edit in the panel changes those
    // members.
    juce::Array<juce::PropertyComponent*> properties;
    properties.add (new juce::TextPropertyComponent (textValue, "Text", 40, false));
    properties.add (new juce::BooleanPropertyComponent (flagValue, "Flag", "On"));
    panel->addSection ("Section", properties);
    addTile ("property_panel", *panel, { 10, 254, 300, 90 });

    // The looks of their own.
    auto* blackText = add (new juce::ToggleButton ("Black text"));
    // A look set on the control itself wins over the one inherited from the gallery. The control
    // doesn't own it, so the destructor has to take it off again.
    blackText->setLookAndFeel (&blackTextLookAndFeel);
    blackText->setToggleState (true, juce::dontSendNotification);
    addTile ("black_text_toggle", *blackText, { 320, 220, 150, 30 });

    // Six frames of 40 pixels make a strip 40 wide and 240 high. The frame count passed here has
    // to match the one the strip was drawn with, and the toggle's tile is the size of one frame.
    filmstripLookAndFeel.setFilmstripImage (makeFilmstrip (6, 40), 6, true);
    auto* filmstripToggle = add (new juce::ToggleButton ("Filmstrip"));
    filmstripToggle->setLookAndFeel (&filmstripLookAndFeel);
    filmstripToggle->setToggleState (true, juce::dontSendNotification);
    addTile ("filmstrip_toggle", *filmstripToggle, { 480, 220, 40, 40 });

    addTile ("badge", *add (new BadgeTile()), { 320, 270, 60, 40 });

    auto* shape = add (new OrvaShapeButton ("star", nullptr, *icons));
    shape->setToggleStateAndShape (true);
    addTile ("shape_button", *shape, { 390, 270, 24, 24 });

    setSize (width, height);
}

LookAndFeelGallery::~LookAndFeelGallery()
{
    // Covers the toggles with looks of their own; for the other controls it changes nothing.
    for (auto& c : owned)
        c->setLookAndFeel (nullptr);

    // Has to happen here. The progress values, the extra looks and the icons are declared after
    // owned, so they would otherwise be destroyed before the controls that use them. From here on
    // the pointers in tiles are dangling and must not be read.
    owned.clear();
    setLookAndFeel (nullptr);
}

// Shows a component and records it, without taking ownership: it must already be in owned. The
// bounds are in the gallery's coordinates, but leftOut is relative to the tile. The order of the
// calls is the order in getTiles.
void LookAndFeelGallery::addTile (const juce::String& name, juce::Component& c, juce::Rectangle<int> bounds,
                                  std::vector<juce::Rectangle<int>> leftOut)
{
    addAndMakeVisible (c);
    c.setBounds (bounds);
    tiles.push_back ({ name, &c, std::move (leftOut) });
}

void LookAndFeelGallery::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1e1e));
}

} // namespace orva::gallery
