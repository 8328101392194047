/*
 * Paints menus, combo boxes, alert windows, buttons, toggles and sliders in the engine's style,
 * and wraps one look-and-feel as the engine's global look. Engine colours are read from the
 * component first and from its look-and-feel next, so a colour set on a component wins. The knob
 * and toggle images are drawn in code on first use and shared through the image cache; the
 * filmstrip look draws frames of a given image instead and falls back to the engine's drawing when
 * that image can't be used. makeGlobalLook() puts off building the look until it is asked for, and
 * applyGlobalLookAndFeel() attaches it to a component.
 */
#include "interface/look/GlobalOrvaLookAndFeel.h"

#include <OvFontData.h>

#include "engine/core/main_controller/MainController.h"
#include "platform/LazyTypeface.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace orva
{

namespace
{

bool isEnabledWithAncestors (const juce::Component& c)
{
    // Component::isEnabled() already looks at the parents.
    return c.isEnabled();
}

// A float alpha as a byte: 0.2 is 0x33 and 0.1 is 0x19.
juce::uint8 alphaByte (float a)
{
    // The factor just below 256 gives the byte values nearly equal shares of the range: 0.5
    // becomes 127.998 and is cut to 0x7f. The ends are handled first because a product outside 0
    // to 255 would not fit the byte.
    return a <= 0.0f ? 0 : (a >= 1.0f ? 255 : (juce::uint8) (a * 255.996f));
}

// Colour::contrasting() with the overlay's alpha made by alphaByte().
juce::Colour contrasting (juce::Colour c, float amount)
{
    // Light colours get a black overlay and dark ones a white overlay, so the change shows on
    // either.
    const auto overlay = c.getPerceivedBrightness() >= 0.5f ? juce::Colours::black : juce::Colours::white;
    return c.overlaidWith (overlay.withAlpha (alphaByte (amount)));
}

// Scales the HSB brightness and caps it at 1; hue, saturation and alpha stay. 0xff333333 has a
// brightness of 0.2, so a factor of 1.1 gives 0.22. Black stays black whatever the factor.
juce::Colour brightness (juce::Colour c, float k)
{
    return c.withBrightness (juce::jmin (1.0f, c.getBrightness() * k));
}

// The down- and up-pointing triangles of the combo box, in a 20 x 25 box.
juce::Path makeComboBoxArrows()
{
    juce::Path p;
    // The 5 units between y 10 and y 15 stay empty, which keeps the two arrows apart. The box only
    // sets the proportions, since drawComboBox() scales the path to fit.
    p.addTriangle (0.0f, 15.0f, 20.0f, 15.0f, 10.0f, 25.0f);
    p.addTriangle (0.0f, 10.0f, 20.0f, 10.0f, 10.0f, 0.0f);
    return p;
}

// Runs make only when the framework's cache has no image for the key, so several look-and-feels
// share the same pixels. The cache may drop an image that nobody else holds, which is why the
// callers keep a copy in a member. Keys have to differ between makers, or one would be given the
// other's image.
juce::Image cachedImage (juce::int64 key, const std::function<juce::Image()>& make)
{
    auto image = juce::ImageCache::getFromHashCode (key);

    if (! image.isValid())
    {
        image = make();
        juce::ImageCache::addImageToCache (image, key);
    }

    return image;
}

// 128 frames of 96 x 96: a dark ring (A) and its value arc with a pointer (B).
juce::Image makeKnobStrip (bool overlay)
{
    // The frames are stacked downwards, frame i starting at row i * 96, in an image 12288 rows
    // high. drawRotarySlider() divides that height by 128 to get the frame size back, so the two
    // frame counts must change together.
    constexpr int size = 96, frames = 128;
    juce::Image image (juce::Image::ARGB, size, size * frames, true);
    juce::Graphics g (image);
    // Angles are radians, clockwise from the top: -2.4 to 2.4 spans about 275 degrees and leaves
    // the gap at the bottom.
    const auto start = -2.4f, end = 2.4f;

    for (int i = 0; i < frames; ++i)
    {
        const auto area = juce::Rectangle<float> (0.0f, (float) (i * size), (float) size, (float) size).reduced (10.0f);
        // Dividing by frames - 1 lets the last frame reach the end of the arc: frame 0 gives 0 and
        // frame 127 gives exactly 1.
        const auto fraction = (float) i / (float) (frames - 1);

        if (! overlay)
        {
            // every frame of the ring is the same: drawn once, copied below
            if (i > 0)
                break;

            g.setColour (juce::Colour (0xff2a2a2a));
            g.fillEllipse (area);
            juce::Path track;
            track.addPieSegment (area, start, end, 0.8f);
            g.setColour (juce::Colour (0xff505050));
            g.fillPath (track);
            continue;
        }

        juce::Path arc;
        arc.addPieSegment (area, start, start + (end - start) * fraction, 0.8f);
        g.setColour (juce::Colour (0xffd0d0d0));
        g.fillPath (arc);

        const auto angle = start + (end - start) * fraction;
        const auto centre = area.getCentre();
        // With the angle measured from the top, the sine gives the x offset and the negated cosine
        // the y offset, because y grows downwards; angle 0 points straight up. The circle is 76
        // pixels wide, so the pointer is about 23 long.
        g.drawLine (centre.x, centre.y, centre.x + std::sin (angle) * area.getWidth() * 0.3f,
                    centre.y - std::cos (angle) * area.getHeight() * 0.3f, 4.0f);
    }

    if (! overlay)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        // lineStride counts any padding at the end of a row, which width times pixel size would
        // miss. One block per frame is enough because the frames are stacked downwards; side by
        // side, they would need a copy for each row.
        const auto frameBytes = (size_t) pixels.lineStride * (size_t) size;

        for (int i = 1; i < frames; ++i)
            std::memcpy (pixels.getLinePointer (i * size), pixels.getLinePointer (0), frameBytes);
    }

    return image;
}

// Two frames of 32 x 32: an empty box above a filled one.
juce::Image makeToggleImage()
{
    // The order off, then on, is a rule for the reader: drawToggleButton() takes half the height
    // as the frame size and the lower half when the button is on.
    juce::Image image (juce::Image::ARGB, 32, 64, true);
    juce::Graphics g (image);

    for (int on = 0; on < 2; ++on)
    {
        const auto box = juce::Rectangle<float> (0.0f, (float) (on * 32), 32.0f, 32.0f).reduced (4.0f);
        g.setColour (juce::Colour (0xff303030));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (juce::Colour (0xffaaaaaa));
        g.drawRoundedRectangle (box, 4.0f, 2.0f);

        if (on == 1)
        {
            g.setColour (juce::Colour (0xff90ffb1));
            g.fillRoundedRectangle (box.reduced (6.0f), 2.0f);
        }
    }

    return image;
}

} // namespace

// An engine colour where opaque black counts as unset: the component's, else
// its look-and-feel's, else the fallback.
juce::Colour getSetColour (const juce::Component& c, int colourId, juce::Colour fallback)
{
    // The comparison includes alpha: opaque black is passed over, while a transparent black such
    // as 0x00000000 counts as set and is returned.
    if (c.isColourSpecified (colourId) && c.findColour (colourId) != juce::Colours::black)
        return c.findColour (colourId);

    auto& laf = c.getLookAndFeel();

    // The test for a set colour comes first because findColour() asserts in debug builds when a
    // look-and-feel doesn't know the id.
    if (laf.isColourSpecified (colourId) && laf.findColour (colourId) != juce::Colours::black)
        return laf.findColour (colourId);

    return fallback;
}

// The component's colour, else its look-and-feel's, else opaque black. Unlike getSetColour() it
// takes a black that was set at face value, so black stays usable as a text or background colour.
juce::Colour getEngineColour (const juce::Component& c, int colourId)
{
    if (c.isColourSpecified (colourId))
        return c.findColour (colourId);

    auto& laf = c.getLookAndFeel();

    if (laf.isColourSpecified (colourId))
        return laf.findColour (colourId);

    return juce::Colours::black;
}

//==============================================================================
juce::Typeface::Ptr PopupLookAndFeel::getRegularTypeface()
{
    // Made on the first call and kept for the rest of the process, so the fonts that use it share
    // one typeface object.
    static juce::Typeface::Ptr t = new platform::LazyTypeface ("Oxygen-Sans", "Sans-Book", OvFontData::OxygenRegular_ttf, (size_t) OvFontData::OxygenRegular_ttfSize);
    return t;
}

juce::Typeface::Ptr PopupLookAndFeel::getBoldTypeface()
{
    static juce::Typeface::Ptr t = new platform::LazyTypeface ("Oxygen-Sans", "Sans-Bold", OvFontData::OxygenBold_ttf, (size_t) OvFontData::OxygenBold_ttfSize);
    return t;
}

juce::Typeface::Ptr PopupLookAndFeel::getCodeTypeface()
{
    static juce::Typeface::Ptr t = new platform::LazyTypeface ("Oxygen Mono", "Regular", OvFontData::OxygenMonoRegular_ttf, (size_t) OvFontData::OxygenMonoRegular_ttfSize);
    return t;
}

// Combo boxes use this font as it stands, while getPopupMenuFont() may change its size for menus.
PopupLookAndFeel::PopupLookAndFeel() : font (getBoldFont (14.0f))
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff333333));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffaaaaaa));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xffaaaaaa));
    // The highlighted pair is the normal pair swapped, so a highlighted row reads dark on light.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffaaaaaa));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff333333));
}

PopupLookAndFeel::~PopupLookAndFeel() = default;

// Gives opaque black for an id that was never set, where findColour() on its own would assert.
juce::Colour PopupLookAndFeel::getOwnColour (int colourId) const
{
    return isColourSpecified (colourId) ? findColour (colourId) : juce::Colours::black;
}

// The gradient runs from y 0 to gradientHeight in the coordinates of g, not from the top of area,
// so it fits areas that start at or near y 0. A highlight colour of 0xffaaaaaa goes from a
// brightness of 0.93 at the top to 0.73 at the bottom.
void PopupLookAndFeel::fillHighlight (juce::Graphics& g, juce::Rectangle<int> area, int gradientHeight) const
{
    const auto c = getOwnColour (juce::PopupMenu::highlightedBackgroundColourId);
    g.setGradientFill (juce::ColourGradient (brightness (c, 1.4f), 0.0f, 0.0f, brightness (c, 1.1f), 0.0f, (float) gradientHeight, false));
    g.fillRect (area);
}

void PopupLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto c = getOwnColour (juce::PopupMenu::backgroundColourId);
    g.setGradientFill (juce::ColourGradient (brightness (c, 1.1f), 0.0f, 0.0f, brightness (c, 0.9f), 0.0f, (float) height, false));
    g.fillRect (0, 0, width, height);
    // The outline comes after the fill, which would otherwise cover it.
    g.setColour (juce::Colour (0xff555555));
    g.drawRect (0, 0, width, height, 1);
}

// Works from the outside in: after the highlight, r loses the icon column on the left and the
// arrow strip on the right, and the text gets what is left. The colour and opacity set near the
// start stay current, so the tick, a path icon, the arrow, the text and the shortcut are all drawn
// in them.
void PopupLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                          bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                          const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                          const juce::Colour* textColourToUse)
{
    if (isSeparator)
    {
        g.setColour (juce::Colour (0x55999999));
        g.fillRect (area.getX(), area.getY() + area.getHeight() / 2 - 1, area.getWidth(), 1);
        return;
    }

    // A colour passed in for the item applies only while the row isn't highlighted; on the
    // highlight fill the highlighted text colour is used, to stay readable.
    const auto textColour = textColourToUse != nullptr ? *textColourToUse : getOwnColour (juce::PopupMenu::textColourId);
    auto r = area.reduced (1);

    if (isHighlighted)
    {
        fillHighlight (g, r, r.getHeight());
        g.setColour (getOwnColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (textColour);
    }

    if (! isActive)
        g.setOpacity (0.3f);

    auto f = getPopupMenuFont();
    // Keeps the font within the row, with the same 1.3 as getIdealPopupMenuItemSize(): a row of 18
    // allows about 13.8, so a font of 16 is reduced to that.
    const auto maxFontHeight = (float) area.getHeight() / 1.3f;

    if (f.getHeight() > maxFontHeight)
        f.setHeight (maxFontHeight);

    g.setFont (f);

    // The column is cut off even without an icon or a tick, so the texts of all rows start at the
    // same x. In a row of 20, r is 18 high, the column 22 wide and the icon area 16 x 12.
    const auto iconArea = r.removeFromLeft (juce::jmin (r.getWidth(), r.getHeight() * 5 / 4)).reduced (3).toFloat();

    if (icon != nullptr)
    {
        if (auto* pathDrawable = dynamic_cast<const juce::DrawablePath*> (icon))
        {
            // A path icon is filled in the current text colour and follows the highlight; any
            // other drawable is drawn by itself, shrunk if it is too large but never enlarged.
            const auto p = pathDrawable->getPath();
            g.fillPath (p, p.getTransformToScaleToFit (iconArea, true));
        }
        else
        {
            icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        }
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea, true));
    }

    if (hasSubMenu)
    {
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        // Taking the strip out of r keeps a long text from running under the arrow.
        const auto strip = r.removeFromRight ((int) arrowH);
        const auto x = (float) strip.getX();
        const auto y = (float) r.getY() + (float) r.getHeight() / 2.0f;

        juce::Path arrow;
        arrow.addTriangle (x, y - arrowH * 0.5f, x, y + arrowH * 0.5f, x + arrowH * 0.6f, y);
        g.fillPath (arrow);
    }

    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        // A copy, so that the shortcut can be smaller and narrower than the item's text. Both
        // share r, one aligned left and the other right.
        auto f2 = f;
        f2.setHeight (f2.getHeight() * 0.75f);
        f2.setHorizontalScale (0.95f);
        g.setFont (f2);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void PopupLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                   const juce::String& sectionName)
{
    g.setFont (getPopupMenuFont());
    g.setColour (juce::Colours::white);
    // The text sits at the bottom of the upper 80 per cent of the row: a header of 30 has a text
    // box of 24 and leaves 6 pixels before the first item.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16, (int) ((float) area.getHeight() * 0.8f),
                      juce::Justification::bottomLeft, 1);
}

// A font of the embedded family is set to a height of 16 for menus; a font of another family keeps
// the size it has.
juce::Font PopupLookAndFeel::getPopupMenuFont()
{
    // The embedded Oxygen faces share one family name.
    if (font.getTypefaceName() == getBoldTypeface()->getName())
        return font.withHeight (16.0f);

    return font;
}

// A height below 1 means that none was asked for, and then the font decides: 16 * 1.3 is 20.8,
// rounded to 21. The width adds two row heights to the text, as room for the icon column and the
// arrow, so a text of 100 in a row of 21 gives 142.
void PopupLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                  int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
        return;
    }

    auto f = getPopupMenuFont();

    if (standardMenuItemHeight < 1)
        standardMenuItemHeight = juce::roundToInt (f.getHeight() * 1.3f);
    else if (f.getHeight() > (float) standardMenuItemHeight / 1.3f)
        f.setHeight ((float) standardMenuItemHeight / 1.3f);

    // Rows are never lower than 18. A requested height of 12 first caps the font at about 9.2 and
    // then still gives a row of 18; the width is measured with the capped font.
    idealHeight = juce::jmax (standardMenuItemHeight, 18);
    idealWidth = (int) std::ceil (f.getStringWidthFloat (text)) + idealHeight * 2;
}

void PopupLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    g.setColour (juce::Colour (0xff282828));
    g.fillRect (0, 0, width, 1);
    g.fillRect (0, height - 1, width, 1);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff282828), 0.0f, 0.0f, juce::Colour (0xff232323), 0.0f, (float) height, false));
    // Fills only between the two edge lines; jmax keeps a bar less than 2 pixels high from asking
    // for a negative height.
    g.fillRect (0, 1, width, juce::jmax (0, height - 2));

    g.setColour (juce::Colour (0xff959595));
    g.drawLine (0.0f, (float) height, (float) width, (float) height);
}

void PopupLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int, const juce::String& itemText,
                                        bool isMouseOverItem, bool isMenuOpen, bool, juce::MenuBarComponent& bar)
{
    // Tested first, so that a disabled bar shows no highlight under the mouse.
    if (! bar.isEnabled())
    {
        g.setColour (bar.findColour (juce::PopupMenu::textColourId));
    }
    else if (isMenuOpen || isMouseOverItem)
    {
        fillHighlight (g, { 0, 0, width, height }, height);
        g.setColour (juce::Colour (0xff444444));
    }
    else
    {
        g.setColour (juce::Colour (0xffbdbdbd));
    }

    g.setFont (getPopupMenuFont());
    g.drawFittedText (itemText, 0, 0, width, height, juce::Justification::centred, 1);
}

juce::Component* PopupLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    // Null when the options name no parent; the menu then opens as a window of its own.
    return options.getParentComponent();
}

bool PopupLookAndFeel::shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options&)
{
    // Menus keep their own size when the component they were opened for is scaled.
    return false;
}

void PopupLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                     juce::ComboBox& box)
{
    const auto textColour = getEngineColour (box, EngineColourIds::text);
    // The box's text is drawn by its label, which takes the framework's colour id, so the engine's
    // colour is copied there. The framework reports a colour change only when the value differs,
    // so setting it in each paint doesn't start an endless round of repaints.
    box.setColour (juce::ComboBox::textColourId, textColour);

    GlobalOrvaLookAndFeel::drawControlBackground (g, 0, 0, width, height - 2, &box, isButtonDown);

    static const juce::Path arrows = makeComboBoxArrows();
    // A 12 x 12 square that starts 20 pixels before the right edge and is centred in the height:
    // in a box of 100 x 28 it covers x 80 to 92 and y 8 to 20.
    const auto area = juce::Rectangle<float> ((float) width - 20.0f, (float) (height - 12) * 0.5f, 12.0f, 12.0f);
    g.setColour (textColour);
    g.fillPath (arrows, arrows.getTransformToScaleToFit (area, true));
}

juce::Font PopupLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return font;
}

// The label ends 20 pixels before the right edge, just where drawComboBox() starts its arrows. In
// boxes lower than 20 the vertical margin goes from 5 to 2, so a box of 19 keeps 15 pixels for its
// text and not 9.
void PopupLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    if (box.getHeight() >= 20)
        label.setBounds (5, 5, box.getWidth() - 25, box.getHeight() - 10);
    else
        label.setBounds (5, 2, box.getWidth() - 25, box.getHeight() - 4);

    label.setFont (getComboBoxFont (box));
}

void PopupLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    g.setColour (getEngineColour (box, EngineColourIds::text).withMultipliedAlpha (0.5f));
    g.setFont (font);

    // The same rectangle as positionComboBoxText() gives the label, so the placeholder stands
    // where a chosen item will appear. The two must be changed together.
    const auto area = box.getHeight() > 19 ? juce::Rectangle<int> (5, 5, box.getWidth() - 25, box.getHeight() - 10)
                                           : juce::Rectangle<int> (5, 2, box.getWidth() - 25, box.getHeight() - 4);
    g.drawFittedText (box.getTextWhenNothingSelected(), area, label.getJustificationType(), 1);
}

void PopupLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (juce::Colour (0xff444444));
    g.setColour (juce::Colour (0xccffffff));
    g.drawRect (0, 0, width, height, 1);
    g.setFont (getBoldFont (14.0f));
    g.drawText (text, 0, 0, width, height, juce::Justification::centred, true);
}

// The name gets a third of the width, at most 200, and a square as wide as the row is high stays
// free on the right. A row of 400 x 30 gives x 133, width 235 and height 27.
juce::Rectangle<int> PopupLookAndFeel::getPropertyComponentContentPosition (juce::PropertyComponent& c)
{
    const auto w = c.getWidth(), h = c.getHeight();
    const auto x = juce::jmin (w / 3, 200);
    return { x, 1, w - h - x - 2, h - 3 };
}

//==============================================================================
AlertWindowLookAndFeel::AlertWindowLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, dark);
    setColour (juce::PopupMenu::textColourId, bright);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, bright);
    setColour (juce::PopupMenu::highlightedTextColourId, dark);
    setColour (juce::PopupMenu::headerTextColourId, dark);
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x7f90ffb1));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff90ffb1));
}

// The colour handed in by the framework is ignored: the fill comes from the engine's own id, or is
// the bright default when that is unset or opaque black.
void AlertWindowLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&,
                                                   bool isHighlighted, bool isDown)
{
    auto c = getSetColour (b, EngineColourIds::textButtonFill, bright);

    // Focus in the button or a child of it raises the saturation, which leaves a pure grey as it
    // is. The alpha is multiplied, so a fill that is already translucent stays so.
    c = c.withMultipliedSaturation (b.hasKeyboardFocus (true) ? 1.3f : 0.9f)
         .withMultipliedAlpha (isEnabledWithAncestors (b) ? 0.9f : 0.5f);

    // Pressed is tested before hovered because a pressed button usually has the mouse over it too,
    // and the stronger overlay has to win.
    if (isDown)
        c = contrasting (c, 0.2f);
    else if (isHighlighted)
        c = contrasting (c, 0.1f);

    g.setColour (c);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) b.getWidth(), (float) b.getHeight(), 3.0f);
}

juce::Font AlertWindowLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return getAlertWindowFont();
}

void AlertWindowLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    const auto f = getTextButtonFont (b, b.getHeight());
    g.setFont (f);

    const auto c = getSetColour (b, EngineColourIds::text, dark);
    g.setColour (c.withMultipliedAlpha (b.isEnabled() ? 1.0f : 0.5f));

    // With a font height of 14, a button of 100 x 28 gets a yIndent of 4, a corner of 14 and a
    // fontHeight of 8. Each free side is indented by the smaller of 8 and 9, which leaves 84 for
    // the text; a side connected to another button needs only 2 + 14 / 4, so 5.
    const auto yIndent = juce::jmin (4, juce::roundToInt ((float) b.getHeight() * 0.3f));
    const auto corner = juce::jmin (b.getWidth(), b.getHeight()) / 2;
    const auto fontHeight = juce::roundToInt (f.getHeight() * 0.6f);
    const auto left = juce::jmin (fontHeight, 2 + corner / (b.isConnectedOnLeft() ? 4 : 2));
    const auto right = juce::jmin (fontHeight, 2 + corner / (b.isConnectedOnRight() ? 4 : 2));

    g.drawFittedText (b.getButtonText(), left, yIndent, b.getWidth() - left - right, b.getHeight() - yIndent * 2,
                      juce::Justification::centred, 2);
}

void AlertWindowLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                           juce::TextLayout& textLayout)
{
    g.setGradientFill (juce::ColourGradient (brightness (dark, 1.4f), 0.0f, 0.0f, dark, 0.0f, (float) alert.getHeight(), false));
    // Only the part being repainted is filled, but the gradient spans the whole alert, so a
    // partial repaint matches the pixels around it.
    g.fillRect (g.getClipBounds());

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x19));
    g.fillRect (0, 0, alert.getWidth(), 37);

    // A text layout carries a colour in each run and doesn't use the one set on g, so the runs are
    // recoloured before the layout is drawn.
    for (int i = 0; i < textLayout.getNumLines(); ++i)
        for (auto* run : textLayout.getLine (i).runs)
            run->colour = bright;

    textLayout.draw (g, textArea.toFloat());

    g.setColour (bright);
    g.drawRect (0, 0, alert.getWidth(), alert.getHeight(), 1);
}

juce::Font AlertWindowLookAndFeel::getAlertWindowTitleFont() { return getBoldFont (17.0f); }
juce::Font AlertWindowLookAndFeel::getAlertWindowMessageFont() { return getBoldFont (14.0f); }
juce::Font AlertWindowLookAndFeel::getAlertWindowFont() { return getBoldFont (14.0f); }
// A fixed 14, where the inherited version would raise the embedded family to 16. A menu row
// without a requested height then comes to 18.
juce::Font AlertWindowLookAndFeel::getPopupMenuFont() { return getBoldFont (14.0f); }
juce::Font AlertWindowLookAndFeel::getComboBoxFont (juce::ComboBox&) { return getRegularFont (13.0f); }

// A flat fill, without the inherited gradient and outline.
void AlertWindowLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (getOwnColour (juce::PopupMenu::backgroundColourId));
    g.fillRect (0, 0, width, height);
}

void AlertWindowLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar&, int width, int height, double progress,
                                              const juce::String& textToShow)
{
    g.fillAll (dark);

    // A negative progress, or one of 1 and more, draws no bar: just the background and the text
    // are left. At 0.5 a width of 204 has 100 pixels filled, starting 2 pixels in from the frame.
    if (progress >= 0.0 && progress < 1.0)
    {
        g.setColour (bright);
        g.drawRect (0, 0, width, height, 1);
        g.setGradientFill (juce::ColourGradient (bright.withAlpha ((juce::uint8) 0x99), 0.0f, 0.0f, bright, 0.0f, (float) height, false));
        g.fillRect (2, 2, (int) ((double) (width - 4) * progress), height - 4);
    }

    if (textToShow.isNotEmpty())
    {
        // The text may lie partly on the bar and partly on the background, so its colour is chosen
        // to stand out from both.
        g.setColour (juce::Colour::contrasting (bright, dark));
        g.setFont (getRegularFont (13.0f));
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

//==============================================================================
GlobalOrvaLookAndFeel::GlobalOrvaLookAndFeel()
{
    font = getRegularFont (13.0f);

    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff252525));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xff999999));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff999999));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff252525));

}

// Made at the first paint that needs it, so a look that never draws a knob doesn't pay for the
// strip. The member then keeps the image alive, and the returned reference stays good as long as
// this look does.
const juce::Image& GlobalOrvaLookAndFeel::getKnobImageA() const
{
    if (! knobImageA.isValid())
        knobImageA = cachedImage (0x4f76a001, [] { return makeKnobStrip (false); });

    return knobImageA;
}

const juce::Image& GlobalOrvaLookAndFeel::getKnobImageB() const
{
    // The overlay needs a key of its own; with the key of the ring the cache would return the
    // ring.
    if (! knobImageB.isValid())
        knobImageB = cachedImage (0x4f76a002, [] { return makeKnobStrip (true); });

    return knobImageB;
}

const juce::Image& GlobalOrvaLookAndFeel::getToggleImage() const
{
    if (! toggleImage.isValid())
        toggleImage = cachedImage (0x4f76a003, [] { return makeToggleImage(); });

    return toggleImage;
}

GlobalOrvaLookAndFeel::~GlobalOrvaLookAndFeel() = default;

// Sets the colours on the component itself, where they take precedence over its look-and-feel in
// getEngineColour(). The recursion reaches the children present at the time of the call; one added
// later has to be given them separately. sharedColourIds holds the same five values.
void GlobalOrvaLookAndFeel::setDefaultColours (juce::Component& c, bool recursive)
{
    c.setColour (EngineColourIds::textButtonFill, juce::Colour (0x00000000));
    c.setColour (EngineColourIds::backgroundTop, juce::Colour (0x66333333));
    c.setColour (EngineColourIds::backgroundBottom, juce::Colour (0xfb111111));
    c.setColour (EngineColourIds::outline, juce::Colour (0x4cffffff));
    c.setColour (EngineColourIds::text, juce::Colour (0xffffffff));

    if (recursive)
        for (auto* child : c.getChildren())
            setDefaultColours (*child, true);
}

// Background and outline shared by combo boxes, toggles and knobs. Without a component it uses
// fixed colours, the same values that setDefaultColours() gives.
void GlobalOrvaLookAndFeel::drawControlBackground (juce::Graphics& g, int x, int y, int width, int height,
                                                   juce::Component* c, bool isMouseOver)
{
    auto top = c != nullptr ? getEngineColour (*c, EngineColourIds::backgroundTop) : juce::Colour (0x66333333);
    auto bottom = c != nullptr ? getEngineColour (*c, EngineColourIds::backgroundBottom) : juce::Colour (0xfb111111);

    // Only the brightness moves: 0x66333333 goes from 0.2 to 0.32 under the mouse and to 0.22
    // otherwise, with its alpha unchanged.
    top = brightness (top, isMouseOver ? 1.6f : 1.1f);
    bottom = brightness (bottom, isMouseOver ? 1.9f : 1.0f);

    // Both ends have the same x, so the gradient is vertical. It runs to 32 below the height: a
    // control 28 high, drawn at y 0, stops well before y 60 and doesn't reach the full bottom
    // colour.
    g.setGradientFill (juce::ColourGradient (top, 64.0f, 8.0f, bottom, 64.0f, (float) height + 32.0f, false));
    g.fillRect (x, y, width, height);

    // Callers pass their height less 2, which can come to nothing for a tiny control; no outline
    // is drawn then.
    if (width > 0 && height > 0)
    {
        g.setColour (c != nullptr ? getEngineColour (*c, EngineColourIds::outline) : juce::Colour (0x4cffffff));
        g.drawRect (x, y, width, height, 1);
    }
}

// width and height are those of the surrounding area, used for the frame and the gradient; the
// path itself is not scaled to them.
void GlobalOrvaLookAndFeel::fillStyledPath (juce::Graphics& g, const juce::Path& p, int width, int height, bool drawBorders)
{
    if (drawBorders)
    {
        g.setColour (juce::Colour (0xccd3d3d3));
        g.strokePath (p, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        g.setColour (juce::Colour (0x19d3d3d3));
        g.drawRect (0, 0, width, height, 1);
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x88ffffff), 0.0f, 0.0f, juce::Colour (0x11ffffff), 0.0f, (float) height, false));
    g.fillPath (p);

    // White and without an offset, the shadow works as a glow. Drawn last, it also lightens the
    // fill, and it is twice as strong when borders are drawn.
    juce::DropShadow (juce::Colours::white.withAlpha ((juce::uint8) (drawBorders ? 0x33 : 0x19)), 5, {}).drawForPath (g, p);
}

// The slider's value as a share of its range, bent by the skew factor: 250 in a range of 0 to 1000
// is 0.25, and with a skew of 0.5 it becomes 0.5. The result is always within 0 to 1, so callers
// can turn it into a frame index without checking.
double GlobalOrvaLookAndFeel::getSkewedProportion (const juce::Slider& s) noexcept
{
    const auto range = s.getMaximum() - s.getMinimum();

    // Written as a negated comparison so that a range that is not a number is caught along with an
    // empty one.
    if (! (range > 0.0) || ! std::isfinite (range))
        return 0.0;

    const auto t = (s.getValue() - s.getMinimum()) / range;
    // Limited before the power is taken, because a negative base with a fractional exponent gives
    // no number.
    const auto p = std::pow (std::isfinite (t) ? juce::jlimit (0.0, 1.0, t) : 0.0, s.getSkewFactor());
    return std::isfinite (p) ? juce::jlimit (0.0, 1.0, p) : 0.0;
}

int GlobalOrvaLookAndFeel::getNumDecimalsForInterval (double interval) noexcept
{
    constexpr int forContinuous = 2, maxDecimals = 10;

    // An interval of 0 is the framework's sign for a slider without steps; it gets two decimals.
    if (! (interval > 0.0) || ! std::isfinite (interval))
        return forContinuous;

    // The tolerance keeps 0.01 at two decimals where log10 rounds below -2.
    const auto d = -std::log10 (interval) + 1.0e-9;
    // Steps of 1 or more need no decimals: 10 makes d about -1 and gives 0, while 0.001 gives 3.
    // The upper limit keeps the text short for a tiny interval.
    return d <= 0.0 ? 0 : juce::jmin (maxDecimals, (int) d);
}

// Both ends of a two-value slider, with the decimals its interval calls for: 0.25 and 0.75 at an
// interval of 0.01 give "0.25 - 0.75".
juce::String GlobalOrvaLookAndFeel::getRangeText (const juce::Slider& s)
{
    const auto decimals = getNumDecimalsForInterval (s.getInterval());

    const auto format = [decimals] (double v)
    {
        // Rounded through an integer because the string constructor doesn't take 0 as a request
        // for no decimals.
        if (decimals == 0)
            return juce::String ((juce::int64) std::llround (v));

        return juce::String (v, decimals, false);
    };

    return format (s.getMinValue()) + " - " + format (s.getMaxValue());
}

void GlobalOrvaLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isHighlighted, bool)
{
    drawControlBackground (g, 0, 0, b.getWidth(), b.getHeight() - 2, &b, isHighlighted);

    const auto& toggleImage = getToggleImage();
    const auto s = toggleImage.getHeight() / 2;
    const auto on = b.getToggleState();

    // Starts at 30, clear of the box image, which covers x 7 to 23.
    const auto textArea = juce::Rectangle<int> (30, 6, b.getWidth() - 36, b.getHeight() - 12);

    if (! textArea.isEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (on ? 0xe6 : 0x66)));
        g.setFont (getRegularFont (13.0f));
        g.drawText (b.getButtonText(), textArea, juce::Justification::centredLeft, true);
    }

    // Only the alpha of this colour counts for drawImage(), which uses it as the image's opacity;
    // the black doesn't tint anything.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (isEnabledWithAncestors (b) ? 0xff : 0x7f)));
    g.drawImage (toggleImage, 7, (b.getHeight() - 16) / 2, 16, 16, 0, on ? s : 0, s, s);
}

// Handles three cases: a two-value range with its text, a horizontal or vertical bar filled from
// the value, and any other style, which gets the background and the outline alone.
void GlobalOrvaLookAndFeel::drawLinearSlider (juce::Graphics& g, int /*x*/, int /*y*/, int width, int height, float /*sliderPos*/,
                                              float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle style,
                                              juce::Slider& s)
{
    const auto w = (float) width, h = (float) height;
    const auto bounds = juce::Rectangle<float> (0.0f, 0.0f, w, h);

    if (style == juce::Slider::TwoValueHorizontal)
    {
        // An empty range gives no positions.
        minSliderPos = std::isfinite (minSliderPos) ? minSliderPos : 0.0f;
        maxSliderPos = std::isfinite (maxSliderPos) ? maxSliderPos : w;

        g.fillAll (s.findColour (juce::Slider::backgroundColourId));

        g.setColour (s.findColour (juce::Slider::thumbColourId));
        // Reaches one pixel past each position and past the top and bottom, so that the lines
        // drawn next cover its edges: positions 20 and 60 fill x 19 to 61. jmax turns a reversed
        // pair into an empty fill.
        g.fillRect (minSliderPos - 1.0f, -1.0f, juce::jmax (0.0f, maxSliderPos - minSliderPos + 2.0f), juce::jmax (0.0f, h + 2.0f));

        g.setColour (s.findColour (juce::Slider::trackColourId));
        g.drawRect (bounds, 1.0f);
        g.drawLine (minSliderPos, 0.0f, minSliderPos, h, 1.0f);
        g.drawLine (maxSliderPos, 0.0f, maxSliderPos, h, 1.0f);

        g.setColour (s.findColour (juce::Slider::textBoxTextColourId));
        g.setFont (getRegularFont (13.0f));
        g.drawText (getRangeText (s), bounds, juce::Justification::centred, false);
        return;
    }

    // The framework's opacity is replaced by the next colour, so the colours carry it.
    const float alpha = s.isEnabled() ? 1.0f : 0.4f;
    const auto colour = [&s, alpha] (int id) { return s.findColour (id).withMultipliedAlpha (alpha); };

    g.fillAll (colour (juce::Slider::backgroundColourId));
    g.setColour (colour (juce::Slider::thumbColourId));

    if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
    {
        // Taken from the value and not from the position passed in, so the bar can use the whole
        // width or height of the component.
        const auto p = (float) getSkewedProportion (s);

        // A horizontal bar grows from the left and a vertical one from the bottom: 0.25 in a
        // height of 100 fills y 75 to 100.
        if (style == juce::Slider::LinearBar)
            g.fillRect (0.0f, 0.0f, p * w, h);
        else
            g.fillRect (0.0f, (1.0f - p) * h, w, p * h);
    }

    g.setColour (colour (juce::Slider::trackColourId));
    g.drawRect (bounds, 1.0f);
}

// The positions and angles from the framework are ignored. The knob is a 48 pixel frame at the
// left, chosen by the value, with the name to the right of it.
void GlobalOrvaLookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& s)
{
    s.setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, 28);

    const auto enabled = isEnabledWithAncestors (s);

    // The opacity of a disabled knob covers everything it draws.
    if (! enabled)
        g.beginTransparencyLayer (0.4f);

    drawControlBackground (g, 12, 10, s.getWidth() - 12, 30, &s, false);

    // The last of the 128 frames is 127, reached only at the very top of the range; halfway gives
    // 63.5 and is cut to 63.
    const auto index = (int) (getSkewedProportion (s) * 127.0);
    const auto& knobImageA = getKnobImageA();
    const auto& knobImageB = getKnobImageB();
    const auto size = knobImageA.getHeight() / 128;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (enabled ? 0xff : 0x7f)));
    g.drawImage (knobImageA, 0, 3, 48, 48, 0, index * size, size, size);
    g.drawImage (knobImageB, 0, 3, 48, 48, 0, index * size, size, size);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb3));
    g.setFont (getBoldFont (14.0f));
    g.drawText (s.getName(), 45, 13, 10 + (int) (0.5391 * s.getWidth()), 12, juce::Justification::centred, true);

    if (auto* filter = s.getComponentEffect())
    {
        // A clipped image shares its pixels with the strip, and the strip is shared through the
        // cache. The copy lets the effect work on the frame without changing other knobs.
        auto frame = knobImageA.getClippedImage ({ 0, index * size, size, size }).createCopy();
        filter->applyEffect (frame, g, 1.0f, 1.0f);
    }

    // Pairs with the layer begun above; a return placed between the two would leave it open.
    if (! enabled)
        g.endTransparencyLayer();
}

// The new label belongs to the slider that asked for it.
juce::Label* GlobalOrvaLookAndFeel::createSliderTextBox (juce::Slider& s)
{
    auto* l = new juce::Label ("Textbox", {});
    l->setFont (getRegularFont (13.0f));
    l->setEditable (false, false, false);
    l->setJustificationType (juce::Justification::centred);

    juce::Colour a, b;

    if (s.getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
    {
        a = juce::Colour (0x66ffffff);
        b = juce::Colours::black;
    }
    else
    {
        a = s.findColour (juce::Slider::textBoxTextColourId);
        // The text colour also serves as the highlight behind selected text, so selected text
        // needs a colour that contrasts with it.
        b = a.contrasting (1.0f);
    }

    l->setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    l->setColour (juce::Label::textColourId, a);
    l->setColour (juce::Label::textWhenEditingColourId, a);
    l->setColour (juce::TextEditor::highlightColourId, a);
    l->setColour (juce::TextEditor::highlightedTextColourId, b);
    l->setColour (juce::TextEditor::focusedOutlineColourId, a);
    return l;
}

juce::Slider::SliderLayout GlobalOrvaLookAndFeel::getSliderLayout (juce::Slider& s)
{
    auto layout = juce::LookAndFeel_V2::getSliderLayout (s);

    if (s.getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
        layout.textBoxBounds.setY (s.getHeight() - layout.textBoxBounds.getHeight() - 3);

    return layout;
}

//==============================================================================
void FilmstripLookAndFeel::setFilmstripImage (const juce::Image& image, int n, bool vertical)
{
    // Stored even when n is 0. The old strip size then stays in place, but hasUsableFilmstrip()
    // refuses the image, so it isn't used.
    filmstripImage = image;
    numStrips = n;
    isVertical = vertical;

    if (n == 0)
        return;

    if (vertical)
    {
        // An image of 48 x 6144 with 128 strips gives frames of 48 x 48. The division drops a
        // remainder, so left-over rows at the end are never shown.
        heightOfEachStrip = image.getHeight() / n;
        widthOfEachStrip = image.getWidth();
    }
    else
    {
        heightOfEachStrip = image.getHeight();
        widthOfEachStrip = image.getWidth() / n;
    }
}

bool FilmstripLookAndFeel::hasUsableFilmstrip() const noexcept
{
    if (! filmstripImage.isValid() || numStrips < 1)
        return false;

    // With more strips than pixels along the strip, the frame size would come to 0: 100 strips in
    // 64 pixels leave nothing to draw.
    return numStrips <= (isVertical ? filmstripImage.getHeight() : filmstripImage.getWidth());
}

// Callers have checked hasUsableFilmstrip() and pass an index from 0 to numStrips - 1. scaleFactor
// changes only the size on screen: at 0.5 a frame of 96 is drawn as 48, from the top left corner.
void FilmstripLookAndFeel::drawFrame (juce::Graphics& g, int index, bool enabled) const
{
    const auto sx = isVertical ? 0 : index * widthOfEachStrip;
    const auto sy = isVertical ? index * heightOfEachStrip : 0;

    g.setColour (juce::Colours::black.withAlpha (enabled ? (juce::uint8) 0xff : (juce::uint8) 0x7f));
    g.drawImage (filmstripImage, 0, 0, (int) ((float) widthOfEachStrip * scaleFactor), (int) ((float) heightOfEachStrip * scaleFactor),
                 sx, sy, widthOfEachStrip, heightOfEachStrip);
}

void FilmstripLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isHighlighted, bool isDown)
{
    // Buttons know just two strip layouts, of 2 and of 6 frames; with any other count the engine's
    // own toggle is drawn.
    if (! hasUsableFilmstrip() || (numStrips != 2 && numStrips != 6))
    {
        GlobalOrvaLookAndFeel::drawToggleButton (g, b, isHighlighted, isDown);
        return;
    }

    const int on = b.getToggleState() ? 1 : 0;
    // Six frames are three pairs of off and on: 0 and 1 at rest, 2 and 3 pressed, 4 and 5 hovered.
    // A hovered button that is on shows frame 5, and pressed goes before hovered.
    const int index = numStrips == 2 ? on : (isDown ? 2 : (isHighlighted ? 4 : 0)) + on;
    drawFrame (g, index, isEnabledWithAncestors (b));
}

void FilmstripLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float startAngle, float endAngle, juce::Slider& s)
{
    if (! hasUsableFilmstrip())
    {
        GlobalOrvaLookAndFeel::drawRotarySlider (g, x, y, width, height, sliderPos, startAngle, endAngle, s);
        return;
    }

    // The proportion is within 0 to 1, so the index stays inside the strip: with 128 strips, 0.5
    // gives 63 and 1 gives 127.
    drawFrame (g, (int) ((double) (numStrips - 1) * getSkewedProportion (s)), isEnabledWithAncestors (s));
}

//==============================================================================
namespace
{

/** A look-and-feel owned as the engine's global look, made when first asked
    for: its typefaces are the first to make the framework scan the system's
    fonts, which an engine that never draws doesn't need. A default typeface
    set before then is given to it when it is made. */
class OwnedGlobalLook : public GlobalLook
{
public:
    using Maker = std::function<std::unique_ptr<juce::LookAndFeel>()>;

    explicit OwnedGlobalLook (Maker m) : make (std::move (m)) {}

    // The first call makes the look; later calls return the same object, which lives as long as
    // this one.
    juce::LookAndFeel& getLookAndFeel() override
    {
        if (laf == nullptr)
        {
            laf = make();
            // Dropping the maker also lets go of what it captured, such as the script object held
            // by makeGlobalLook().
            make = nullptr;

            // a source that makes none draws the engine's own way
            if (laf == nullptr)
                laf = std::make_unique<GlobalOrvaLookAndFeel>();

            if (pendingTypeface)
                applyTypeface (*pendingTypeface);

            pendingTypeface.reset();
        }

        return *laf;
    }

    // Before the look exists the typeface is only remembered, so that setting one doesn't force
    // the look to be made. The last one set wins.
    void setDefaultTypeface (juce::Typeface::Ptr typeface) override
    {
        if (laf != nullptr)
            applyTypeface (typeface);
        else
            pendingTypeface = typeface;
    }

private:
    void applyTypeface (juce::Typeface::Ptr typeface)
    {
        // A look that doesn't derive from LookAndFeel_V2 keeps its own typeface.
        if (auto* v2 = dynamic_cast<juce::LookAndFeel_V2*> (laf.get()))
            v2->setDefaultSansSerifTypeface (typeface);
    }

    Maker make;
    std::unique_ptr<juce::LookAndFeel> laf;
    // The optional tells a null typeface that was set, which is passed on too, from none having
    // been set.
    std::optional<juce::Typeface::Ptr> pendingTypeface;
};

// Colour ids that the engine's controls and panels read when they paint.
constexpr std::pair<int, juce::uint32> sharedColourIds[] = {
    { EngineColourIds::textButtonFill, 0x00000000 },
    { EngineColourIds::backgroundTop, 0x66333333 },
    { EngineColourIds::backgroundBottom, 0xfb111111 },
    { EngineColourIds::outline, 0x4cffffff },
    { EngineColourIds::text, 0xffffffff },
};

} // namespace

// Null gives the engine's own look, an object that can make a look gives one built from it, and
// any other object gives a null result, which the caller has to expect.
std::unique_ptr<GlobalLook> makeGlobalLook (juce::ReferenceCountedObject* scriptLookAndFeel)
{
    if (scriptLookAndFeel == nullptr)
        return std::make_unique<OwnedGlobalLook> ([] { return std::make_unique<GlobalOrvaLookAndFeel>(); });

    // Points into the same object as scriptLookAndFeel and owns nothing; the reference captured
    // below keeps it valid until the maker runs.
    auto* source = dynamic_cast<ScriptLookAndFeelSource*> (scriptLookAndFeel);

    if (source == nullptr)
        return nullptr;

    // the look holds the object until it has made its look-and-feel from it
    return std::make_unique<OwnedGlobalLook> ([source, keep = juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> (scriptLookAndFeel)]
                                              { return source->createGlobalLookAndFeel(); });
}

void applyGlobalLookAndFeel (MainController& mc, juce::Component& c)
{
    auto* laf = mc.getGlobalLookAndFeel();

    // getLookAndFeel() also finds one inherited from a parent, so a component that already draws
    // with the global look is left alone.
    if (&c.getLookAndFeel() != laf)
        c.setLookAndFeel (laf);

    // Overwrites these five colours on c, so a component that wants its own has to set them
    // afterwards. Children aren't touched.
    for (const auto& [id, colour] : sharedColourIds)
        c.setColour (id, juce::Colour (colour));
}

} // namespace orva
