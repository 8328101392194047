/*
 * Paints the white and black keys and the side shading of an on-screen keyboard in one of three
 * styles, picked on each call from two public flags. The flat style is tested first and so wins
 * when both flags are set; vector shapes come next and key images are the fallback. In those last
 * two styles the colour from the keyboard state goes on last, over the hover tint. The key images
 * are painted when the first instance is constructed and shared by later ones.
 */
#include "interface/controls/CustomKeyboardLookAndFeel.h"

#include "engine/core/main_controller/MainController.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace orva {

namespace {

// The look-and-feel's key artwork, painted once at this size and stretched into each key.
juce::Image makeKeyImage (bool black, bool down)
{
    const int w = black ? 16 : 24, h = black ? 64 : 100;
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    const auto area = image.getBounds().toFloat();

    if (black)
    {
        const auto face = down ? juce::Colour (0xff202020) : juce::Colour (0xff3a3a3a);
        g.setGradientFill (juce::ColourGradient (face.brighter (0.2f), 0.0f, 0.0f, face, 0.0f, (float) h, false));
        g.fillRoundedRectangle (area.reduced (0.5f), 2.0f);
        g.setColour (juce::Colours::white.withAlpha (down ? 0.05f : 0.15f));
        // The light strip near the front edge is 3 rows high and moves with the key: of 64 rows it
        // starts at 55 when the key is up and at 60 when it is down.
        g.fillRect (area.reduced (3.0f, 0.0f).withTop ((float) h - (down ? 4.0f : 9.0f)).withHeight (3.0f));
    }
    else
    {
        const auto top = down ? juce::Colour (0xffd0d0d0) : juce::Colour (0xfff4f4f4);
        g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, juce::Colour (0xffffffff), 0.0f, (float) h, false));
        g.fillRoundedRectangle (area.reduced (0.5f, 0.0f), 2.0f);
        g.setColour (juce::Colour (0xff606060));
        g.drawRect (area, 1.0f);
    }

    return image;
}

juce::String noteNameWithOctave (int note)
{
    // Middle C (60) is C3.
    return juce::MidiMessage::getMidiNoteName (note, true, true, 3);
}

} // namespace

//==============================================================================
CustomKeyboardLookAndFeel::CustomKeyboardLookAndFeel()
{
    // The function-local static paints the images on the first construction. juce::Image is a
    // reference-counted handle, so the members share these pixels instead of copying them. The
    // order here must match the indices used below.
    static const juce::Image images[4] = { makeKeyImage (true, true), makeKeyImage (true, false),
                                           makeKeyImage (false, true), makeKeyImage (false, false) };
    blackDown = images[0];
    blackUp = images[1];
    whiteDown = images[2];
    whiteUp = images[3];
}

void CustomKeyboardLookAndFeel::drawKeyboardBackground (juce::Graphics& g, int width, int height)
{
    if (useFlatStyle)
        return;

    const auto edge = juce::Colours::black.withAlpha ((juce::uint8) 0x7d);

    // The gradient fades out over 5 pixels and holds its transparent end colour beyond them, so
    // the rest of the 16-pixel strip shows nothing.
    g.setGradientFill (juce::ColourGradient (edge, 0.0f, 0.0f, juce::Colours::transparentBlack, 5.0f, 0.0f, false));
    g.fillRect (0, 0, 16, height);

    g.setGradientFill (juce::ColourGradient (edge, (float) width, 0.0f, juce::Colours::transparentBlack, (float) width - 5.0f, 0.0f, false));
    g.fillRect (width - 16, 0, 16, height);
}

void CustomKeyboardLookAndFeel::drawKeyColour (CustomKeyboardState* state, int midiNoteNumber, juce::Graphics& g,
                                               juce::Rectangle<float> area) const
{
    // A keyboard without a state is allowed and simply gets no key colours.
    if (state == nullptr || useFlatStyle)
        return;

    const auto c = state->getColourForSingleKey (midiNoteNumber);

    if (! c.isTransparent())
    {
        g.setColour (c);
        g.fillRect (area);
    }
}

void CustomKeyboardLookAndFeel::drawWhiteNote (CustomKeyboardState* state, int midiNoteNumber, juce::Graphics& g,
                                               int x, int y, int w, int h, bool isDown, bool isOver,
                                               juce::Colour /*lineColour*/, juce::Colour /*textColour*/)
{
    const juce::Rectangle<int> key (x, y, w, h);

    if (useFlatStyle)
    {
        // Rounded to whole pixels: a key 24 wide gets a radius of 1 (24 * 0.05 = 1.2).
        const auto radius = (float) juce::roundToInt ((float) w * 0.05f);
        // Lowers the top edge by up to 4 pixels without using up more height than there is: h =
        // 100 gives inset 4 and a height of 94, h = 5 gives inset 3 and a height of 0.
        const auto inset = h < 3 ? 0 : juce::jmin (h - 2, 4);
        const auto r = juce::Rectangle<int> (x + 2, y + inset + 1, juce::jmax (0, w - 4), juce::jmax (0, h - 2 - inset)).toFloat();

        g.setColour (topLineColour);
        g.fillRoundedRectangle (r, radius);
        g.setColour (overlayColour);
        g.drawRoundedRectangle (r, radius, 1.0f);

        // Painted over fill and outline, so a translucent activityColour tints the key and a fully
        // transparent one leaves it looking unpressed.
        if (isDown)
        {
            g.setColour (activityColour);
            g.fillRoundedRectangle (r, radius);
        }

        return;
    }

    if (useVectorGraphics)
    {
        const auto radius = (float) w * 0.1f;
        // The body starts one radius above the key, so its upper rounded corners lie outside the
        // key and the top looks straight. The added height keeps the bottom at y + h.
        auto body = juce::Rectangle<float> ((float) x + 1.0f, (float) y - radius, (float) w - 2.0f, (float) h + radius);

        // A raised key is a twentieth shorter: at h = 100 it ends 5 pixels early, and pressing it
        // makes it fill the full length.
        if (! isDown)
            body = body.withTrimmedBottom ((float) h / 20.0f);

        g.setGradientFill (juce::ColourGradient (juce::Colour (isDown ? 0xffaaaaaa : 0xffcccccc), 0.0f, (float) y,
                                                 juce::Colour (0xffeeeeee), 0.0f, (float) (y + h), false));
        g.fillRoundedRectangle (body, radius);

        if (isOver)
        {
            g.setColour (overlayColour);
            g.fillRoundedRectangle (body, radius);
        }

        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x33), 0.0f, (float) y,
                                                 juce::Colours::transparentBlack, 0.0f, (float) y + 8.0f, false));
        g.fillRect ((float) x, (float) y, (float) w, 8.0f);
        g.setColour (juce::Colour (0xff646464));
        g.fillRect ((float) x, (float) y, (float) w, 2.0f);

        drawKeyColour (state, midiNoteNumber, g, key.toFloat());
        return;
    }

    // drawImage uses the current opacity, which may still be that of a translucent colour set for
    // an earlier key.
    g.setOpacity (1.0f);
    g.drawImage (isDown ? whiteDown : whiteUp, key.toFloat());

    if (! isDown)
    {
        g.setColour (juce::Colour (0xff808080).withAlpha ((juce::uint8) 0x33));
        g.fillRect (key);
    }

    // Multiples of 12 are the Cs, so each octave gets one label: note 48 reads C2 and note 60
    // reads C3.
    if (midiNoteNumber % 12 == 0)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x7f));
        g.setFont (9.0f);
        g.drawText (noteNameWithOctave (midiNoteNumber), juce::Rectangle<int> (x, y, w, h - 3), juce::Justification::centredBottom, false);
    }

    if (isOver)
    {
        // Image style takes its hover colour from the look-and-feel's colour table, so changing
        // overlayColour has no effect here.
        g.setColour (findColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId));
        g.fillRect (key);
    }

    drawKeyColour (state, midiNoteNumber, g, key.toFloat());
}

void CustomKeyboardLookAndFeel::drawBlackNote (CustomKeyboardState* state, int midiNoteNumber, juce::Graphics& g,
                                               int x, int y, int w, int h, bool isDown, bool isOver,
                                               juce::Colour /*noteFillColour*/)
{
    const juce::Rectangle<int> key (x, y, w, h);

    if (useFlatStyle)
    {
        const auto radius = (float) juce::roundToInt ((float) w * 0.09f);
        const auto r = juce::Rectangle<int> (x + 1, y + 1, juce::jmax (0, w - 2), juce::jmax (0, h - 2)).toFloat();

        g.setColour (bgColour);
        g.fillRoundedRectangle (r, radius);
        g.setColour (overlayColour);
        g.drawRoundedRectangle (r, radius, 1.0f);

        if (isDown)
        {
            g.setColour (activityColour);
            g.fillRoundedRectangle (r, radius);
        }

        return;
    }

    if (useVectorGraphics)
    {
        const auto radius = (float) w * 0.1f;
        // As with white keys, the upper corners lie above the key. With w = 10 and h = 60 the
        // radius is 1 and the body runs from y - 1 over 53.1 pixels, which leaves the front end of
        // the key area free.
        const auto body = juce::Rectangle<float> ((float) x, (float) y - radius, (float) w, ((float) h - radius) * 0.9f);

        g.setColour (juce::Colour (0xff333333));
        g.fillRoundedRectangle (body, radius);

        const auto side = (float) w * 0.22f;
        // The trim at each end of the raised face: 18% of the key height when up (10.8 pixels at h
        // = 60) and next to nothing when down, so a pressed key's face stretches over almost the
        // whole body.
        const auto ends = isDown ? 0.05f : (float) h * 0.18f;
        const auto face = body.reduced (side, 0.0f).withTrimmedTop (ends).withTrimmedBottom (ends);

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff505050), 0.0f, face.getY(),
                                                 juce::Colour (isDown ? 0xff333333 : 0xff505050), 0.0f, face.getBottom(), false));
        g.fillRoundedRectangle (face, radius);

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x36));
        // These lines join the lower corners of the face to those of the body and so suggest a
        // sloping front edge.
        g.drawLine (face.getX(), face.getBottom(), body.getX(), body.getBottom(), 1.0f);
        g.drawLine (face.getRight(), face.getBottom(), body.getRight(), body.getBottom(), 1.0f);

        if (isOver)
        {
            g.setColour (overlayColour);
            g.fillRoundedRectangle (body, radius);
        }

        drawKeyColour (state, midiNoteNumber, g, key.toFloat());
        return;
    }

    // Shifts the image sideways by pitch class: note 61 (61 % 12 = 1) moves 2 pixels right, note
    // 70 (10) moves 1 left, and note 63 (3) takes the default and stays put.
    int offset = 0;

    switch (midiNoteNumber % 12)
    {
        case 1:  offset = 2; break;
        case 6:  offset = 4; break;
        case 8:  offset = 2; break;
        case 10: offset = -1; break;
        default: break;
    }

    g.setOpacity (1.0f);
    g.drawImage (isDown ? blackDown : blackUp, juce::Rectangle<int> (x + offset, y, w, h - 4).toFloat());

    if (isOver)
    {
        g.setColour (juce::Colours::red.withAlpha ((juce::uint8) 0x19));
        g.fillRect (x + offset, y, w - 2, h - 4);
    }

    drawKeyColour (state, midiNoteNumber, g, key.toFloat());
}

} // namespace orva
