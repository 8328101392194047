/*
 * Shows a control's value as a text bubble in the floating tile above it and reads the bubble's
 * look from script data. An Owner opens the popup. From then on the popup polls the owner's text
 * by timer, sizes itself for each new text and calls back into the owner to be placed. It keeps no
 * look of its own but asks the owner for its Properties when it measures and when it paints. The
 * owner's hide timer ends the cycle by fading the popup out and deleting it.
 */
#include "interface/script_view/ValuePopup.h"

#include "interface/floating_tiles/FloatingTile.h"
#include "engine/core/main_controller/MainController.h"

#include <cmath>

namespace orva
{

namespace
{

// Indexed by Properties::Id, so the order must match the enum and there must be one name for each
// id below numProperties.
const char* const propertyNames[] = { "fontName", "fontSize", "borderSize", "borderRadius", "margin",
                                      "bgColour", "itemColour", "itemColour2", "textColour" };

// Defaults, and the range each number is kept in.
struct NumberRange
{
    float defaultValue, minimum, maximum;
};

// Serves the number properties only. The font name and the colours fall to the all-zero range,
// which would pin a value to 0, so setProperty() handles those ids before it gets here.
NumberRange numberRange (int index)
{
    switch (index)
    {
        case ValuePopup::Properties::fontSize:     return { 14.0f, 1.0f, 200.0f };
        case ValuePopup::Properties::borderSize:   return { 2.0f, 0.0f, 50.0f };
        case ValuePopup::Properties::borderRadius: return { 2.0f, 0.0f, 500.0f };
        case ValuePopup::Properties::margin:       return { 3.0f, 0.0f, 100.0f };
        default:                                   return { 0.0f, 0.0f, 0.0f };
    }
}

// Values are ARGB: 0xAA222222 is a dark grey with alpha 170 of 255, so the tile shines through the
// bubble.
juce::uint32 defaultColour (int index)
{
    switch (index)
    {
        case ValuePopup::Properties::bgColour:    return 0xFFFFFFFF;
        case ValuePopup::Properties::itemColour:  return 0xAA222222;
        case ValuePopup::Properties::itemColour2: return 0xAA222222;
        case ValuePopup::Properties::textColour:  return 0xFFFFFFFF;
        default:                                  return 0;
    }
}

// Relies on the colours being the last ids of the enum, from bgColour (5) to textColour (8). A new
// number property has to go before bgColour, or it would be stored and parsed as a colour.
bool isColour (int index) { return index >= ValuePopup::Properties::bgColour && index < ValuePopup::Properties::numProperties; }

} // namespace

//==============================================================================
ValuePopup::Properties::Properties (MainController* mc, const juce::var& data)
    : ControlledObject (mc)
{
    // The defaults go in first because fromDynamicObject() writes only the properties it finds.
    // Both arrays are indexed by the full id, so each id uses its slot in one of them and the
    // other stays 0.
    for (int i = 0; i < numProperties; ++i)
    {
        if (i == fontName)
            continue;

        if (isColour (i))
            colours[i] = defaultColour (i);
        else
            numbers[i] = numberRange (i).defaultValue;
    }

    // Needed even when data holds no object: this call also resolves the font, which would
    // otherwise stay a default-constructed one.
    fromDynamicObject (data);
}

juce::var ValuePopup::Properties::getDefaultProperty (int index) const
{
    if (index == fontName)
        return "Default";

    // Widened to 64 bits because 0xFFFFFFFF would turn into -1 as an int. toDynamicObject() writes
    // its colours in the same type.
    if (isColour (index))
        return (juce::int64) defaultColour (index);

    if (juce::isPositiveAndBelow (index, (int) numProperties))
        return numberRange (index).defaultValue;

    return {};
}

juce::Identifier ValuePopup::Properties::getDefaultablePropertyId (int index) const
{
    // An index out of range gives a null Identifier instead of reading past the name table.
    return juce::isPositiveAndBelow (index, (int) numProperties) ? juce::Identifier (propertyNames[index]) : juce::Identifier();
}

// Stores one value from script data. A value of the wrong kind leaves the current one in place, so
// bad data can't undo a default or an earlier setting. The index must be a valid id, as the arrays
// are written without a further check.
void ValuePopup::Properties::setProperty (int index, const juce::var& value)
{
    if (index == fontName)
    {
        // Names come from the script: bounded, and a non-text keeps the current one.
        if (value.isString())
            name = value.toString().substring (0, 256);

        return;
    }

    if (isColour (index))
    {
        juce::uint32 c = 0;

        // Parsed into a local, so the stored colour changes only when parsing succeeds.
        if (FloatingTileContent::ColourHolder::parseColour (value, c))
            colours[index] = c;

        return;
    }

    // Text is refused even if it reads as a number, such as "12". A bool is taken as 0 or 1.
    if (! (value.isInt() || value.isInt64() || value.isDouble() || value.isBool()))
        return;

    const auto v = (double) value;

    // Has to come before the clamp: NaN compares false with both limits and would pass through
    // jlimit() unchanged.
    if (! std::isfinite (v))
        return;

    const auto r = numberRange (index);
    // A fontSize of 500 becomes 200 and a margin of -4 becomes 0.
    numbers[index] = juce::jlimit (r.minimum, r.maximum, (float) v);
}

void ValuePopup::Properties::fromDynamicObject (const juce::var& data)
{
    if (auto* obj = data.getDynamicObject())
    {
        // A property missing from the data gives a null pointer and is left as it is, so several
        // calls add up.
        for (int i = 0; i < numProperties; ++i)
            if (auto* v = obj->getProperties().getVarPointer (getDefaultablePropertyId (i)); v != nullptr && ! v->isMethod())
                setProperty (i, *v);
    }

    // Read after the loop, since the data may have changed name and size together; the font is
    // then resolved once from both.
    const auto size = getFontSize();

    if (auto* mc = getMainController())
        font = mc->getFontFromString (name, size);
    else
        font = juce::Font (name == "Default" ? juce::Font::getDefaultSansSerifFontName() : name, size, juce::Font::plain);

    // The engine's "Default" font comes at its own height; the popup's size still applies.
    font = font.withHeight (size);
}

juce::var ValuePopup::Properties::toDynamicObject() const
{
    juce::var obj (new juce::DynamicObject());

    for (int i = 0; i < numProperties; ++i)
    {
        const juce::var value = i == fontName ? juce::var (name)
                                : isColour (i) ? juce::var ((juce::int64) colours[i])
                                               : juce::var (numbers[i]);
        // Hands over the current value together with its default, both in the same type, for the
        // base class to store.
        storePropertyInObject (obj, i, value, getDefaultProperty (i));
    }

    return obj;
}

juce::Colour ValuePopup::Properties::getColour (Id id) const noexcept
{
    // An id that isn't a colour gives transparent black.
    return isColour (id) ? juce::Colour (colours[id]) : juce::Colour();
}

//==============================================================================
ValuePopup::ValuePopup (Owner& o) : owner (o)
{
    shadower.setOwner (this);
    // Gives the popup its size before it has a parent. Placement is skipped at this point and
    // follows in openValuePopup().
    updateText();
    startTimer (30);
}

ValuePopup::~ValuePopup()
{
    stopTimer();
}

void ValuePopup::updateText()
{
    const auto text = owner.getValuePopupText();
    auto* props = owner.getValuePopupProperties();

    // Without properties currentText stays as it was, so the text is still picked up on the first
    // tick that finds them. A changed look alone doesn't resize the popup; that waits for the next
    // change of text.
    if (props == nullptr || text == currentText)
        return;

    currentText = text;

    const auto& f = props->getFont();
    const auto m = (int) props->getMargin();
    // The text width is rounded up and given 5 spare pixels, so that paint() doesn't have to
    // shorten the text. With a width of 30.2 and a margin of 3 this is 31 + 6 + 5 = 42.
    const auto width = (int) std::ceil (f.getStringWidthFloat (currentText)) + 2 * m + 5;
    const auto height = (int) f.getHeight() + 2 * m;

    setSize (width, height);
    ++numRepaintsAsked;
    repaint();

    // A wider text may reach what the popup was placed beside.
    if (getParentComponent() != nullptr)
        owner.placeValuePopup();
}

void ValuePopup::paint (juce::Graphics& g)
{
    auto* props = owner.getValuePopupProperties();

    if (props == nullptr)
        return;

    const auto border = props->getBorderSize();
    const auto radius = props->getBorderRadius();
    auto full = getLocalBounds().toFloat();
    const auto inset = border * 0.5f;
    // A stroke is centred on its outline, so the outline lies half a border inside the bounds.
    // With a border of 2 and a width of 42 it runs from 1 to 41, and the stroke fills 0 to 2 at
    // the left. A border wider than the popup gives an empty area, not a negative one.
    const juce::Rectangle<float> area (full.getX() + inset, full.getY() + inset,
                                       juce::jmax (0.0f, full.getWidth() - border),
                                       juce::jmax (0.0f, full.getHeight() - border));

    g.setGradientFill (juce::ColourGradient (props->getColour (Properties::itemColour), 0.0f, 0.0f,
                                             props->getColour (Properties::itemColour2), 0.0f, (float) getHeight(), false));
    g.fillRoundedRectangle (area, radius);

    // bgColour is the colour of the outline; the fill is the vertical gradient between the two
    // item colours.
    g.setColour (props->getColour (Properties::bgColour));
    g.drawRoundedRectangle (area, radius, border);

    g.setColour (props->getColour (Properties::textColour));
    g.setFont (props->getFont());
    g.drawText (currentText, getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
ValuePopup::Owner::Owner() = default;

ValuePopup::Owner::~Owner()
{
    // The derived class is already gone here, so its overrides can't be reached any more. The
    // popup calls them on each tick and must go now. hideAndRemove() can't be used for that, as it
    // asks for the target through a pure virtual method.
    hideTimer.stopTimer();
    currentPopup = nullptr;
}

juce::Point<int> ValuePopup::Owner::computeValuePopupPosition (juce::Rectangle<int>) const
{
    // Without an override the popup sits in the tile's top-left corner.
    return {};
}

FloatingTile* ValuePopup::Owner::findTileAbove (juce::Component* c)
{
    return c != nullptr ? c->findParentComponentOfClass<FloatingTile>() : nullptr;
}

juce::Point<int> ValuePopup::Owner::findFreePlace (juce::Rectangle<int> area, juce::Point<int> popupSize,
                                                   const juce::Array<juce::Point<int>>& candidates,
                                                   const juce::Array<juce::Rectangle<int>>& taken)
{
    const auto inside = [&] (juce::Point<int> p)
    {
        // Each axis is clamped only if the popup fits along it, as jlimit() needs its lower limit
        // below the upper one. In an area 100 wide, a popup 40 wide asked for at x = 80 moves to
        // 60.
        if (popupSize.x <= area.getWidth())
            p.x = juce::jlimit (area.getX(), area.getRight() - popupSize.x, p.x);

        if (popupSize.y <= area.getHeight())
            p.y = juce::jlimit (area.getY(), area.getBottom() - popupSize.y, p.y);

        return p;
    };

    for (const auto& c : candidates)
    {
        const auto p = inside (c);
        const juce::Rectangle<int> r (p.x, p.y, popupSize.x, popupSize.y);
        // A popup larger than the area can't be contained in it, so it always ends in the fallback
        // below. Touching a taken area along an edge is no overlap.
        bool free = area.contains (r);

        for (const auto& t : taken)
            free = free && ! t.intersects (r);

        if (free)
            return p;
    }

    return candidates.isEmpty() ? area.getPosition() : inside (candidates.getFirst());
}

void ValuePopup::Owner::openValuePopup()
{
    auto* tile = findTileAbove (getValuePopupTarget());

    if (tile == nullptr)
        return;

    // The old popup is deleted first; assigning directly would build the new one while the old one
    // still sits in the tile.
    currentPopup = nullptr;
    currentPopup = std::make_unique<ValuePopup> (*this);
    currentPopup->setVisible (true);
    tile->addAndMakeVisible (currentPopup.get());
    currentPopup->setAlwaysOnTop (true);
    placeValuePopup();
}

void ValuePopup::Owner::placeValuePopup()
{
    auto* widget = getValuePopupTarget();

    if (currentPopup == nullptr || widget == nullptr)
        return;

    if (auto* tile = findTileAbove (widget))
    {
        // The widget may be nested several components deep, so its bounds are converted to the
        // tile's coordinates, which are those of the popup's position.
        const auto area = tile->getLocalArea (widget, widget->getLocalBounds());
        currentPopup->setTopLeftPosition (computeValuePopupPosition (area));
    }
}

void ValuePopup::Owner::startValuePopupHideTimer (int milliseconds)
{
    // Starting a running timer begins its count again, so repeated calls keep the popup open.
    hideTimer.startTimer (juce::jmax (1, milliseconds));
}

void ValuePopup::Owner::HideTimer::timerCallback()
{
    owner.hideAndRemove();
}

void ValuePopup::Owner::hideAndRemove()
{
    // Returns before the timer is stopped, so without a target the next tick tries again.
    if (getValuePopupTarget() == nullptr)
        return;

    if (currentPopup != nullptr && currentPopup->isShowing())
    {
        juce::Desktop::getInstance().getAnimator().fadeOut (currentPopup.get(), 200);
        currentPopup->setVisible (false);
    }

    // The popup sits in the tile it was opened in, even when the control has
    // moved out of it since: it goes in any case.
    if (currentPopup != nullptr)
        if (auto* parent = currentPopup->getParentComponent())
            parent->removeChildComponent (currentPopup.get());

    currentPopup = nullptr;
    // A juce::Timer repeats until stopped; this makes the hide a single event.
    hideTimer.stopTimer();
}

} // namespace orva
