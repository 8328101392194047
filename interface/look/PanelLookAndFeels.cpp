/*
 * Paints table headers, property panels and the preset browser, and implements two small
 * components, a number badge and an icon button. The painting methods take their geometry mostly
 * from the arguments, read public colours and fonts beside some fixed ones, and store nothing, so
 * a changed member shows at the next repaint. The label and the content of a property share one
 * width formula. The badge paints through its look-and-feel, by default one it owns, while the
 * button keeps its shape and colours in step with its toggle state.
 */
#include "interface/look/PanelLookAndFeels.h"

namespace orva
{

//==============================================================================
TableHeaderLookAndFeel::TableHeaderLookAndFeel() : headerFont (getBoldFont (14.0f))
{
}

void TableHeaderLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName,
                                                    int, int width, int height, bool, bool, int)
{
    if (width < 1)
        return;

    // The fill stops one pixel short of the right edge, so a thin gap parts neighbouring columns.
    // The mouse state isn't shown.
    g.setColour (headerBackgroundColour);
    g.fillRect (0, 0, width - 1, height);

    g.setFont (headerFont);
    g.setColour (headerTextColour);
    g.drawText (columnName, 3, 0, width - 3, height, juce::Justification::centredLeft, true);
}

//==============================================================================
OvPropertyPanelLookAndFeel::OvPropertyPanelLookAndFeel()
    : comboBoxFont (PopupLookAndFeel::getRegularFont (13.0f)),
      textButtonFont (comboBoxFont),
      labelFont (comboBoxFont),
      popupMenuFont (comboBoxFont)
{
    // A highlighted row swaps the two greys of a normal one. drawPopupMenuBackground() reads the
    // background back through findColour(), so it follows a later setColour() as well.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff333333));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xff999999));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff999999));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff333333));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xff999999));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x7f90ffb1));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff90ffb1));
}

void OvPropertyPanelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&,
                                                       bool isHighlighted, bool isDown)
{
    const auto r = b.getLocalBounds().toFloat();

    if (b.getToggleState())
    {
        g.setColour (juce::Colour (0x6690ffb1));
        g.fillRoundedRectangle (r, 2.0f);
    }

    // This white has an alpha of 25 out of 255, about 10 percent. Hover and press each add one
    // layer, so a button pressed under the mouse gets about 19 percent in all, on top of the green
    // of the on state.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x19));

    if (isHighlighted)
        g.fillRoundedRectangle (r, 2.0f);

    if (isDown)
        g.fillRoundedRectangle (r, 2.0f);
}

void OvPropertyPanelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    g.setFont (PopupLookAndFeel::getBoldFont (14.0f));
    g.setColour (b.getToggleState() ? juce::Colours::black : juce::Colours::white);
    g.drawText (b.getButtonText(), b.getLocalBounds(), juce::Justification::centred, true);
}

void OvPropertyPanelLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRect (0, 0, width, height);
}

// Ignores the positions the framework passes and computes the bar from the slider's own value and
// range. A range with zero strictly inside it gets a bar that grows from the middle of the track
// to either side; any other range gets one that grows from the left.
void OvPropertyPanelLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int width, int height, float, float, float,
                                                   const juce::Slider::SliderStyle, juce::Slider& s)
{
    g.fillAll (s.findColour (juce::Slider::backgroundColourId));

    const auto start = s.getMinimum(), end = s.getMaximum();
    const auto range = end - start;
    float barX = 2.0f, barWidth = 0.0f;

    if (start < 0.0 && end > 0.0)
    {
        // The range can't be zero here, as start lies below zero and end above it. With a width of
        // 102, u is 100: in a range of -1 to 1, a value of 0.5 gives t = 0.75 and a bar from 52 to
        // 77, while -0.5 gives t = 0.25 and a bar from 27 to 52.
        const auto t = (float) juce::jlimit (0.0, 1.0, (s.getValue() - start) / range);
        const auto u = (float) (width - 2);
        barX = (t < 0.5f ? u * t : u * 0.5f) + 2.0f;
        barWidth = std::abs (0.5f - t) * u;
    }
    else
    {
        barWidth = (float) GlobalOrvaLookAndFeel::getSkewedProportion (s) * (float) (width - 2);
    }

    g.setColour (s.findColour (juce::Slider::thumbColourId).withMultipliedAlpha (s.isEnabled() ? 0.8f : 0.4f));
    g.fillRect (barX, 2.0f, barWidth, (float) (height - 2));
}

void OvPropertyPanelLookAndFeel::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen,
                                                                 int width, int height)
{
    g.setColour (juce::Colour (0xff1b1b1b));
    g.fillRect (0, 0, width, height);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x06ffffff), 0.0f, 0.0f, juce::Colour (0x10000000), 0.0f, (float) height, false));
    g.fillRect (0, 0, width, height);

    if (width > 0)
    {
        g.setColour (juce::Colour (0x10ffffff));
        g.fillRect (0, 0, width, 1);
        g.setColour (juce::Colour (0x58000000));
        g.fillRect (0, height - 1, width, 1);
    }

    // The open/close box takes three quarters of the height and is centred in it. A height of 20
    // gives b = 15 and an indent of 2.5, so the name starts at x = 22 and ends 4 pixels before the
    // right edge.
    const auto b = (float) height * 0.75f;
    const auto indent = ((float) height - b) * 0.5f;
    drawTreeviewPlusMinusBox (g, { indent, indent, b, b }, juce::Colours::black, isOpen, false);

    const auto x = (int) (2.0f * indent + b + 2.0f);
    g.setColour (juce::Colour (0xffa2a2a2));
    g.setFont (PopupLookAndFeel::getBoldFont (14.0f));
    g.drawText (name, x, 0, width - x - 4, height, juce::Justification::centredLeft, true);
}

void OvPropertyPanelLookAndFeel::drawPropertyComponentBackground (juce::Graphics& g, int width, int height, juce::PropertyComponent&)
{
    g.setColour (propertyBgColour);
    // Fills the clip region rather than width by height, so whatever part is being repainted is
    // covered. The two edge lines follow the given size.
    g.fillRect (g.getClipBounds());

    if (width > 0)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x07));
        g.fillRect (0, 0, width, 1);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x0c));
        g.fillRect (0, height - 1, width, 1);
    }
}

void OvPropertyPanelLookAndFeel::drawPropertyComponentLabel (juce::Graphics& g, int, int, juce::PropertyComponent& c)
{
    const auto colour = juce::Colour (0xffdddddd);
    g.setColour (c.isEnabled() ? colour : colour.withMultipliedAlpha (0.6f));
    g.setFont (labelFont);

    // Has to match x in getPropertyComponentContentPosition(), or the label runs into the content.
    // A component 300 wide gives w = 100 and text from 3 to 95; with the default labelWidth, w
    // stays at 110 from a width of 330 on.
    const auto w = juce::jmin (c.getWidth() / 3, labelWidth);
    g.drawFittedText (c.getName(), 3, 1, w - 8, c.getHeight() - 3, juce::Justification::centredRight, 2);
}

juce::Rectangle<int> OvPropertyPanelLookAndFeel::getPropertyComponentContentPosition (juce::PropertyComponent& c)
{
    // The content gets what the label leaves, less one pixel at the right: a width of 300 puts it
    // at 100, 199 wide. Its y and height keep it clear of the lines that
    // drawPropertyComponentBackground() draws at the top and bottom.
    const auto x = juce::jmin (c.getWidth() / 3, labelWidth);
    return { x, 1, c.getWidth() - x - 1, c.getHeight() - 3 };
}

//==============================================================================
PresetBrowserLookAndFeelMethods::PresetBrowserLookAndFeelMethods() = default;
PresetBrowserLookAndFeelMethods::~PresetBrowserLookAndFeelMethods() = default;

juce::Path PresetBrowserLookAndFeelMethods::createMagnifierPath()
{
    // Drawn upside down, like the stored icon it stands for: it is turned by pi.
    juce::Path p;
    p.addEllipse (-10.0f, -10.0f, 20.0f, 20.0f);
    p.addEllipse (-7.0f, -7.0f, 14.0f, 14.0f);
    // With the even-odd rule the inner circle cuts a hole into the outer one, which leaves a ring
    // 3 units thick.
    p.setUsingNonZeroWinding (false);
    juce::Path handle;
    handle.addRectangle (-1.5f, 0.0f, 3.0f, 9.0f);
    // The handle points straight down at first. Turned by 135 degrees it points to the upper left,
    // and the half turn in drawPresetBrowserSearchBar() brings it to the lower right.
    handle.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi * 0.75f));
    juce::Path moved;
    moved.addPath (handle, juce::AffineTransform::translation (-6.0f, -6.0f));
    p.addPath (moved);
    return p;
}

// The centre lies at (outer, outer), so the star fits a square that starts at the origin. The
// start angle of 0 puts one point at the top.
static juce::Path makeStar (float outer, float inner)
{
    juce::Path p;
    p.addStar ({ outer, outer }, 5, inner, outer, 0.0f);
    return p;
}

juce::Path PresetBrowserLookAndFeelMethods::createStarPath()
{
    auto p = makeStar (12.5f, 12.5f * 0.41f);
    p.setUsingNonZeroWinding (true);
    return p;
}

juce::Path PresetBrowserLookAndFeelMethods::createStarOutlinePath()
{
    // The hole is a smaller star in the middle, filled with the even-odd rule.
    auto p = makeStar (12.5f, 12.5f * 0.41f);
    const auto hole = makeStar (6.8f, 6.8f * 0.41f);
    // The shift of 12.5 - 6.8 = 5.7 puts one centre on the other, and the extra 0.8 lowers the
    // hole a little. The hole stays within the bounds of the outer star, so this path has the same
    // bounds as createStarPath() and both scale alike.
    p.addPath (hole, juce::AffineTransform::translation (12.5f - 6.8f, 12.5f - 6.8f + 0.8f));
    p.setUsingNonZeroWinding (false);
    return p;
}

juce::Path PresetBrowserLookAndFeelMethods::createCrossPath()
{
    juce::Path cross;
    // Both bars are 4 units thick and overlap in the middle. The path keeps its default non-zero
    // winding, which fills the overlap; the even-odd rule would leave a hole there.
    cross.addLineSegment ({ 0.0f, 0.0f, 25.6f, 25.6f }, 4.0f);
    cross.addLineSegment ({ 25.6f, 0.0f, 0.0f, 25.6f }, 4.0f);
    return cross;
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserBackground (juce::Graphics& g, juce::Component& browser)
{
    // The default backgroundColour is fully transparent, so nothing is painted until a look sets
    // another one.
    if (backgroundColour.getAlpha() == 0)
        return;

    // The top is 20 percent brighter: a brightness of 0.5 becomes 0.6, while 0.9 would give 1.08
    // and is held at 1.
    const auto top = backgroundColour.withBrightness (juce::jmin (1.0f, backgroundColour.getBrightness() * 1.2f));
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, backgroundColour, 0.0f, (float) browser.getHeight(), false));
    g.fillAll();
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Rectangle<int> area,
                                                                         const juce::String& emptyText)
{
    g.setColour (highlightColour.withAlpha ((juce::uint8) 0x19));
    g.drawRoundedRectangle (area.toFloat(), 2.0f, 2.0f);

    if (emptyText.isNotEmpty())
    {
        g.setFont (font);
        g.setColour (textColour.withAlpha ((juce::uint8) 0x4c));
        // The text is centred in a box at the origin, so it sits in the middle of the frame when
        // the area starts at 0, 0.
        g.drawText (emptyText, 0, 0, area.getWidth(), area.getHeight(), juce::Justification::centred, true);
    }
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserTag (juce::Graphics& g, bool blinking, bool onPreset, bool selected,
                                                            const juce::String& name, juce::Rectangle<int> area)
{
    // An outline is drawn centred on its edge, so the inset keeps even the 2 pixel one of a
    // selected tag inside the area.
    const auto r = area.reduced (1).toFloat();
    // The two flags give four alphas: 0.1 for a plain tag, 0.3 when it blinks, 0.4 on the preset
    // and 0.6 for both.
    const auto c = highlightColour.withAlpha ((onPreset ? 0.4f : 0.1f) + (blinking ? 0.2f : 0.0f));

    g.setColour (c);
    g.fillRoundedRectangle (r, 2.0f);
    g.drawRoundedRectangle (r, 2.0f, 1.0f);

    g.setFont (font.withHeight (14.0f));
    g.setColour (juce::Colours::white.withAlpha (selected ? 0.9f : 0.6f));
    // Only the drawn text is respelled; the name the caller passed stays as it is.
    g.drawText (name == "Agressive" ? juce::String ("Aggressive") : name, r, juce::Justification::centred, true);

    if (selected)
        g.drawRoundedRectangle (r, 2.0f, 2.0f);
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserDialog (juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<int> labelArea,
                                                               const juce::String& title, const juce::String& command)
{
    // Dims the whole clip region before the panel is drawn. The panel reaches 40 pixels beyond the
    // area on each side, so an area of 300 by 150 gets one of 380 by 230.
    g.fillAll (modalBackgroundColour);
    g.setColour (juce::Colour (0xfa212121));
    g.fillRoundedRectangle (area.expanded (40).toFloat(), 2.0f);

    if (! labelArea.isEmpty())
    {
        g.setColour (juce::Colour (0x228e8e8e));
        g.fillRect (labelArea);
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.setFont (font.withHeight (18.0f));
    // The title is placed from the y of labelArea even when that rectangle is empty, so a caller
    // without a label still has to give it a fitting y.
    g.drawText (title, area.getX(), labelArea.getY() - 80, area.getWidth(), 30, juce::Justification::centredTop, true);
    g.setFont (font);
    g.drawText (command, area, juce::Justification::centredTop, true);
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserListItem (juce::Graphics& g, int columnIndex, int, const juce::String& itemName,
                                                                 juce::Rectangle<int> area, bool selected, bool deleteMode,
                                                                 juce::Component*)
{
    if (selected)
    {
        g.setGradientFill (juce::ColourGradient (highlightColour.withAlpha ((juce::uint8) 0x4c), 0.0f, 0.0f,
                                                 highlightColour.withAlpha ((juce::uint8) 0x33), 0.0f, (float) area.getHeight(), false));
        g.fillRect (area);
    }

    if (deleteMode)
    {
        // removeFromRight() also shrinks area, so the name gives way to the cross: in a row of 200
        // by 28 the text gets 152 pixels instead of 180, and the cross a square of 22. The
        // selection has to be filled before this, while area still spans the whole row.
        const auto square = area.removeFromRight (area.getHeight()).reduced (3).toFloat();
        const auto cross = createCrossPath();
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xe6));
        g.fillPath (cross, cross.getTransformToScaleToFit (square, true));
    }

    const auto x = columnIndex == 2 ? 36 : 10;
    g.setColour (textColour);
    g.setFont (font.withHeight (16.0f));
    g.drawText (itemName, x, 0, area.getWidth() - 20, area.getHeight(), juce::Justification::centredLeft, true);
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserSearchBar (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (highlightColour);
    // The inset keeps the outline inside the area, and jmax() stops a tiny area from giving a
    // negative size.
    g.drawRoundedRectangle ((float) area.getX() + 1.0f, (float) area.getY() + 1.0f, (float) juce::jmax (area.getWidth() - 2, 0),
                            (float) juce::jmax (area.getHeight() - 2, 0), 2.0f, 1.0f);

    auto icon = createMagnifierPath();
    // The turn is about the origin, so it has to come before the fit. In the other order it would
    // throw the icon out of its place at 6, 5 to negative coordinates.
    icon.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi));
    icon.applyTransform (icon.getTransformToScaleToFit ({ 6.0f, 5.0f, 18.0f, 18.0f }, true));
    g.fillPath (icon);
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool, bool)
{
    if (b.getToggleState())
    {
        g.setColour (highlightColour.withAlpha ((juce::uint8) 0x19));
        g.fillRoundedRectangle (3.0f, 1.0f, (float) juce::jmax (0, b.getWidth() - 6), (float) juce::jmax (0, b.getHeight() - 2), 2.0f);
    }
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserButtonText (juce::Graphics& g, juce::TextButton& b, bool isHighlighted, bool isDown)
{
    g.setColour (highlightColour.withAlpha (isHighlighted || b.getToggleState() ? 1.0f : 0.7f));
    g.setFont (font);
    // A pressed button shows its text one pixel lower.
    g.drawText (b.getButtonText(), 0, isDown ? 1 : 0, b.getWidth(), b.getHeight(), juce::Justification::centred, true);

    // This layer goes over the text and has the shape of the on-state background, so a hovered
    // button that is on shows both.
    if (isHighlighted)
    {
        g.setColour (highlightColour.withAlpha ((juce::uint8) 0x19));
        g.fillRoundedRectangle (3.0f, 1.0f, (float) juce::jmax (0, b.getWidth() - 6), (float) juce::jmax (0, b.getHeight() - 2), 2.0f);
    }
}

//==============================================================================
juce::Rectangle<int> NumberTag::LookAndFeelMethods::getTagArea (juce::Rectangle<int> area, int offset, int size)
{
    // An area of 100 by 50 at the origin with an offset of 3 and a size of 20 gives a badge at x =
    // 77, y = 3, whose right edge at 97 keeps the inset. If the inset area is smaller than size,
    // the badge shrinks to it, down to an empty rectangle.
    const auto w = juce::jmax (area.getWidth() - 2 * offset, 0);
    const auto h = juce::jmax (area.getHeight() - 2 * offset, 0);
    const auto bw = juce::jmin (w, size), bh = juce::jmin (h, size);
    return { area.getX() + offset + w - bw, area.getY() + offset, bw, bh };
}

void NumberTag::LookAndFeelMethods::drawNumberTag (juce::Graphics& g, juce::Colour& colour, juce::Rectangle<int> area,
                                                   int offset, int size, int number)
{
    if (number <= 0)
        return;

    const auto r = getTagArea (area, offset, size);
    // No fill follows, so the tag's colour shows only through this shadow. Its radius grows with
    // the inset: an offset of 3 gives 6.
    juce::DropShadow (colour.withAlpha ((juce::uint8) 0x4c), 2 * offset, {}).drawForRectangle (g, r);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb3));
    g.drawRoundedRectangle ((float) r.getX() + 1.0f, (float) r.getY() + 1.0f, (float) juce::jmax (r.getWidth() - 2, 0),
                            (float) juce::jmax (r.getHeight() - 2, 0), 4.0f, 1.0f);

    g.setFont (juce::Font (14.0f));
    g.drawText (juce::String (number), r, juce::Justification::centred, false);
}

NumberTag::NumberTag (float d, float s, juce::Colour c)
    : depth (d), size (s), colour (c)
{
    setInterceptsMouseClicks (false, false);
    // Set on the tag itself, so the look of a parent doesn't reach it. Another look has to be set
    // on the tag too, and has to derive from LookAndFeelMethods, or paint() draws nothing.
    setLookAndFeel (&defaultLookAndFeel);
}

NumberTag::~NumberTag()
{
    // The member look is destroyed before the component base, so the base has to let go of it
    // first.
    setLookAndFeel (nullptr);
}

void NumberTag::setNumber (int newNumber)
{
    if (number != newNumber)
    {
        number = newNumber;
        repaint();
    }
}

void NumberTag::paint (juce::Graphics& g)
{
    // Only 0 stops here. A negative number reaches the look, whose default drawing leaves it out
    // as well.
    if (number == 0)
        return;

    if (auto* l = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        l->drawNumberTag (g, colour, getLocalBounds(), juce::roundToInt (depth), juce::roundToInt (size), number);
}

//==============================================================================
OrvaShapeButton::OrvaShapeButton (const juce::String& name, juce::Button::Listener* listener, PathFactory& factory,
                                  const juce::String& offShapeName)
    : juce::ShapeButton (name, juce::Colours::white.withAlpha ((juce::uint8) 0x7f),
                         juce::Colours::white.withAlpha ((juce::uint8) 0xcc), juce::Colours::white)
{
    onShape = factory.createPath (name);
    // Without a second name both states share one shape and differ only in colour.
    offShape = offShapeName.isNotEmpty() ? factory.createPath (offShapeName) : onShape;

    if (listener != nullptr)
    {
        removeListener (listener);
        addListener (listener);
    }

    refreshShape();
    refreshColours();
}

OrvaShapeButton::~OrvaShapeButton()
{
    // Takes the button off its own listener list while its listener base still exists.
    if (listeningToItself)
        removeListener (this);
}

void OrvaShapeButton::enableToggleMode()
{
    setClickingTogglesState (true);

    // The flag keeps a repeated call from registering again and tells the destructor whether there
    // is anything to undo.
    if (! listeningToItself)
    {
        addListener (this);
        listeningToItself = true;
    }
}

void OrvaShapeButton::setToggleStateAndShape (bool shouldBeOn)
{
    if (shouldBeOn == getToggleState())
        return;

    // Without a notification buttonClicked() doesn't run, so the colours and shape are refreshed
    // by hand.
    setToggleState (shouldBeOn, juce::dontSendNotification);
    refreshColours();
    refreshShape();
}

void OrvaShapeButton::buttonClicked (juce::Button*)
{
    // Reached through the button's own listener entry, which enableToggleMode() adds. The toggle
    // state has already flipped by then, so both refreshes read the new one.
    refreshShape();
    refreshColours();
}

void OrvaShapeButton::refreshShape()
{
    // The first flag keeps the button's size, so a toggle between shapes of different sizes
    // doesn't disturb the layout. The others keep the shape's proportions and add a drop shadow.
    setShape (getToggleState() ? onShape : offShape, false, true, true);
}

void OrvaShapeButton::refreshColours()
{
    // The colours stand for normal, hover and pressed. They are copied into the button here, so a
    // new onColour shows only after the next refresh; the same goes for onShape and offShape.
    if (getToggleState())
        setColours (onColour.withAlpha ((juce::uint8) 0xcc), onColour, onColour);
    else
        setColours (juce::Colours::white.withAlpha ((juce::uint8) 0x7f), juce::Colours::white.withAlpha ((juce::uint8) 0xcc),
                    juce::Colours::white);
}

} // namespace orva
