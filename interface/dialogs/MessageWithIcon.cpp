/*
 * Turns a message into markdown paragraphs, picks an icon and style, and sizes itself to fit both.
 * The constructor does the measuring, so later painting only draws into the finished layout.
 * Style, icon and painting come from the look-and-feel if it implements LookAndFeelMethods,
 * otherwise from defaultMethods. Default icons are drawn once and shared through the image cache.
 */
#include "interface/dialogs/MessageWithIcon.h"

namespace orva
{

namespace
{

// A light green glyph with a dark rim in a 74 x 82 image.
juce::Image drawIcon (int type)
{
    juce::Image image (juce::Image::ARGB, MessageWithIcon::iconWidth, MessageWithIcon::iconHeight, true);
    juce::Graphics g (image);
    // Centred in the image: 7 + 30 = 37 is half of 74 and 11 + 30 = 41 is half of 82. The glyphs
    // are placed relative to this centre.
    const auto circle = juce::Rectangle<float> (7.0f, 11.0f, 60.0f, 60.0f);

    g.setColour (juce::Colour (0xff1f2b23));
    g.fillEllipse (circle);
    g.setColour (juce::Colour (0xff90ffb1));
    g.drawEllipse (circle.reduced (3.0f), 4.0f);

    juce::Path glyph;
    const auto c = circle.getCentre();

    switch (type)
    {
        case MessageWithIcon::information:
            glyph.addEllipse (c.x - 4.0f, c.y - 20.0f, 8.0f, 8.0f);
            glyph.addRoundedRectangle (c.x - 4.0f, c.y - 8.0f, 8.0f, 26.0f, 2.0f);
            break;
        case MessageWithIcon::warning:
            glyph.addRoundedRectangle (c.x - 4.0f, c.y - 20.0f, 8.0f, 28.0f, 2.0f);
            glyph.addEllipse (c.x - 4.0f, c.y + 12.0f, 8.0f, 8.0f);
            break;
        case MessageWithIcon::question:
        {
            juce::Path arc;
            // Angles run clockwise from the top in radians, so the hook starts at the left, passes
            // over the top and ends at the lower right.
            arc.addCentredArc (c.x, c.y - 8.0f, 10.0f, 10.0f, 0.0f, -1.6f, 2.8f, true);
            // The stroke has to come before the dot, because createStrokedPath() replaces whatever
            // glyph already holds.
            juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (glyph, arc);
            glyph.addEllipse (c.x - 4.0f, c.y + 12.0f, 8.0f, 8.0f);
            break;
        }
        // Reached by the error type alone, as createIconImage() turns away values outside 0 to 3.
        default:
        {
            juce::Path cross;
            cross.startNewSubPath (c.x - 14.0f, c.y - 14.0f);
            cross.lineTo (c.x + 14.0f, c.y + 14.0f);
            cross.startNewSubPath (c.x + 14.0f, c.y - 14.0f);
            cross.lineTo (c.x - 14.0f, c.y + 14.0f);
            juce::PathStrokeType (8.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded).createStrokedPath (glyph, cross);
            break;
        }
    }

    g.fillPath (glyph);
    return image;
}

} // namespace

void MessageWithIcon::LookAndFeelMethods::paintMessage (juce::Graphics& g, MessageWithIcon& c)
{
    const auto image = createIconImage (c.type);

    if (image.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageAt (image, 0, 0);

    // The text starts where the icon ends. A null image has width 0, so the text then takes the
    // full width; the minimum keeps the remaining width from going negative.
    const auto x = juce::jmin (c.getWidth(), image.getWidth());
    auto area = juce::Rectangle<float> ((float) x, 0.0f, (float) (c.getWidth() - x), (float) c.getHeight());
    c.renderer.draw (g, area);
}

MarkdownStyleData MessageWithIcon::LookAndFeelMethods::getMessageStyle()
{
    MarkdownStyleData s;
    s.fontSize = 14.0f;
    s.textColour = juce::Colours::white.withAlpha ((juce::uint8) 0xcc);
    return s;
}

juce::Image MessageWithIcon::LookAndFeelMethods::createIconImage (int type)
{
    if (type < information || type > error)
        return {};

    // Each type has its own cache key, the base plus the type, and it must not collide with other
    // images in the process-wide cache.
    const auto key = (juce::int64) 0x4f76b000 + type;
    auto image = juce::ImageCache::getFromHashCode (key);

    // Also true again after the cache has dropped an unused image; it is then simply redrawn.
    if (! image.isValid())
    {
        image = drawIcon (type);
        juce::ImageCache::addImageToCache (image, key);
    }

    return image;
}

// "a\nb" becomes "a\n\nb", while "a\n- b" and "a\n\nb" stay as they are. Text that has already
// been converted passes through unchanged.
juce::String MessageWithIcon::toParagraphs (const juce::String& text)
{
    juce::StringArray lines;
    lines.addTokens (text.replace ("\r\n", "\n"), "\n", {});

    // What the parser ends a paragraph at (MarkdownParser::isBlockStart) needs no blank line before it.
    const auto startsBlock = [] (const juce::String& line)
    {
        // An empty line yields 0 here and counts as a block start, so existing blank lines are not
        // doubled.
        const auto c = line[0];
        return c == 0 || c == '!' || c == '#' || c == '-' || c == '>' || c == '|' || (c >= '0' && c <= '9');
    };

    juce::String result;
    bool inCode = false;

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        const bool fence = line.startsWith ("```");
        result << line;

        if (i == lines.size() - 1)
            break;

        result << "\n";

        // Toggled before the check below: the line after an opening fence gets no blank line, the
        // one after a closing fence does.
        if (fence)
            inCode = ! inCode;

        const auto& next = lines[i + 1];

        // a line that the next one would be joined to: a blank line between them
        if (! inCode && line.isNotEmpty() && (! startsBlock (next) || next.startsWith ("```")))
            result << "\n";
    }

    return result;
}

MessageWithIcon::MessageWithIcon (int t, juce::LookAndFeel* laf, const juce::String& message)
    : renderer (toParagraphs (message)), type (t)
{
    const auto text = toParagraphs (message);

    icon = defaultMethods.createIconImage (type);
    auto style = defaultMethods.getMessageStyle();

    if (laf != nullptr)
    {
        style.f = laf->getAlertWindowFont();
        style.boldFont = laf->getAlertWindowTitleFont();

        if (auto* methods = dynamic_cast<LookAndFeelMethods*> (laf))
        {
            // Replaces the whole style, including the two fonts just taken from the look-and-feel.
            style = methods->getMessageStyle();
            icon = methods->createIconImage (type);
        }
    }

    // Has to precede the height measurement below, which depends on the fonts.
    renderer.setStyleData (style);

    if (text.isNotEmpty())
        renderer.setNewText (text);

    // The text is measured as one run, line breaks included, plus 30 pixels, and capped at 600:
    // 200 gives 230, 900 gives 600.
    textWidth = juce::jmin ((float) maxTextWidth, style.f.withHeight (style.fontSize).getStringWidthFloat (text) + 30.0f);
    // Truncated to the same whole width that setSize() adds to the icon, so the height is measured
    // for the width the text is painted in.
    const auto textHeight = renderer.getHeightForWidth ((float) (int) textWidth);

    setSize (icon.getWidth() + (int) textWidth, juce::jmax ((int) textHeight, icon.getHeight()));
}

MessageWithIcon::~MessageWithIcon() = default;

void MessageWithIcon::paint (juce::Graphics& g)
{
    // The look-and-feel is looked up again from the enclosing window at each paint, not kept from
    // the constructor.
    if (auto* alert = findParentComponentOfClass<juce::AlertWindow>())
    {
        if (auto* methods = dynamic_cast<LookAndFeelMethods*> (&alert->getLookAndFeel()))
        {
            methods->paintMessage (g, *this);
            return;
        }
    }

    defaultMethods.paintMessage (g, *this);
}

} // namespace orva
