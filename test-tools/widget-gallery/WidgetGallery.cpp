/*
 * Lays out the project's own widgets at fixed places, with fixed data, so that each run shows the
 * same picture. The constructor works through them group by group: it fills the data object,
 * creates the widget over it, sets its state and registers it with addTile. Tables, slider packs
 * and code lines work on data held by the gallery, while plotters and meters are fed directly.
 * Other code finds a widget by its tile name through findTile. The drawn filmstrips come from
 * makeFilmstrip, which the look-and-feel gallery uses too.
 */
#include "test-tools/widget-gallery/WidgetGallery.h"

#include <cmath>

namespace orva::gallery
{

// Draws the frames below each other in one image, size wide and size * numFrames high: 32 frames
// of 48 pixels give 48 by 1536. Each frame is a grey disc with a green ring that grows from
// nothing in the first frame to its full length in the last.
juce::Image makeFilmstrip (int numFrames, int size)
{
    // The image starts out cleared, so everything outside the discs stays transparent.
    juce::Image image (juce::Image::ARGB, size, size * numFrames, true);
    juce::Graphics g (image);

    for (int i = 0; i < numFrames; ++i)
    {
        const auto frame = juce::Rectangle<float> (0.0f, (float) (i * size), (float) size, (float) size).reduced (4.0f);
        // Divides by the number of steps between frames, so that the last frame reaches exactly 1:
        // with 6 frames, frame 3 gets 3 / 5 = 0.6. A single frame would divide by zero and gets 0
        // instead.
        const auto fraction = numFrames > 1 ? (float) i / (float) (numFrames - 1) : 0.0f;

        g.setColour (juce::Colour (0xff444444));
        g.fillEllipse (frame);

        juce::Path arc;
        // Angles are in radians, clockwise from the top. The full ring runs from -2.4 to 2.4 and
        // leaves a gap at the bottom; at a fraction of 0.6 it ends at -2.4 + 2.88 = 0.48. The last
        // argument cuts out the middle, to 0.6 of the disc's size.
        arc.addPieSegment (frame, -2.4f, -2.4f + 4.8f * fraction, 0.6f);
        g.setColour (juce::Colour (0xff90ffb1));
        g.fillPath (arc);
    }

    return image;
}

WidgetGallery::WidgetGallery()
{
    setOpaque (true);

    // Tables: a curve with a bent segment, and the default design with its ruler.
    using P = Table::GraphPoint;
    using Points = juce::Array<Table::GraphPoint>;
    flatTable.setGraphPoints (Points { P { 0.0f, 0.0f, 0.5f }, P { 0.3f, 0.8f, 0.2f }, P { 0.7f, 0.4f, 0.8f }, P { 1.0f, 1.0f, 0.5f } }, -1);
    // The lookup table is filled after the points are set, so that it is worked out from the new
    // curve.
    flatTable.fillLookUpTable();
    engineTable.setGraphPoints (Points { P { 0.0f, 1.0f, 0.5f }, P { 0.5f, 0.2f, 0.7f }, P { 1.0f, 0.6f, 0.5f } }, -1);
    engineTable.fillLookUpTable();

    flatEditor = std::make_unique<TableEditor> (&undoManager, &flatTable);
    flatEditor->setUseFlatDesign (true);
    flatEditor->setColour (TableEditor::backgroundColourId, juce::Colour (0xff2b2b2b));
    flatEditor->setColour (TableEditor::fillColourId, juce::Colour (0x4490ffb1));
    flatEditor->setColour (TableEditor::lineColourId, juce::Colour (0xff90ffb1));
    flatEditor->setDisplayIndex (0.25f);
    addTile ("table_flat", *flatEditor, { 10, 10, 200, 150 });

    engineEditor = std::make_unique<TableEditor> (&undoManager, &engineTable);
    engineEditor->setDisplayIndex (0.6f);
    addTile ("table_engine", *engineEditor, { 220, 10, 200, 150 });

    // Slider packs: a rising ramp, and a bipolar range with a value that is no number.
    rampData.setRange (0.0, 1.0, 0.01);
    rampData.setNumSliders (8);

    // Values run from 1 / 8 = 0.125 to 1.0, so even the first slider has a visible bar.
    for (int i = 0; i < 8; ++i)
        rampData.setValue (i, (float) (i + 1) / 8.0f, juce::dontSendNotification);

    rampPack = std::make_unique<SliderPack> (&rampData);
    addTile ("slider_pack", *rampPack, { 430, 10, 150, 150 });

    bipolarData.setRange (-1.0, 1.0, 0.01);
    bipolarData.setNumSliders (6);
    // The number of values has to match setNumSliders above and the loop below.
    const float bipolarValues[] = { -1.0f, -0.5f, 0.0f, std::nanf (""), 0.5f, 1.0f };

    for (int i = 0; i < 6; ++i)
        bipolarData.setValue (i, bipolarValues[i], juce::dontSendNotification);

    bipolarPack = std::make_unique<SliderPack> (&bipolarData);
    addTile ("slider_pack_bipolar", *bipolarPack, { 590, 10, 160, 150 });

    // Plotters: one period of a sine per tile, fed once and frozen.
    const auto feed = [] (Plotter& p, int mode, float offset, float scale)
    {
        // The mode and the freeze are set before the first sample is added.
        p.setDisplayMode (mode);
        p.handleMenuResult (Plotter::freeze);
        std::vector<float> values ((size_t) Plotter::samplesPerSecond);

        // The period spans the whole buffer, whatever its length. Values stay within offset plus
        // or minus scale: 0.1 to 0.9 for the first plotter, -0.8 to 0.8 for the bipolar one.
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = offset + scale * std::sin (juce::MathConstants<float>::twoPi * (float) i / (float) values.size());

        for (size_t start = 0; start < values.size(); start += 4096)
        {
            // Hands over at most 4096 values at a time, with a refresh after each block. The last
            // block is cut to what is left: 10000 values would go as 4096, 4096 and 1808.
            p.addValues (values.data(), (int) start, (int) juce::jmin ((size_t) 4096, values.size() - start));
            p.refresh();
        }
    };

    plotter = std::make_unique<Plotter>();
    // The tile is added before the plotter is fed, so the plotter already has its final size when
    // the samples arrive. The two text areas are the top and bottom 16 rows of its 120.
    addTile ("plotter", *plotter, { 10, 170, 240, 120 }, { { 0, 0, 240, 16 }, { 0, 104, 240, 16 } });
    feed (*plotter, 0, 0.5f, 0.4f);

    bipolarPlotter = std::make_unique<Plotter>();
    addTile ("plotter_bipolar", *bipolarPlotter, { 260, 170, 240, 120 }, { { 0, 0, 240, 16 }, { 0, 104, 240, 16 } });
    feed (*bipolarPlotter, 2, 0.0f, 0.8f);

    // Meters at fixed levels.
    const auto led = juce::Colour (0xff90bbb8);
    monoHorizontal = std::make_unique<VuMeter>();
    monoHorizontal->setColours (juce::Colour (0x44ffffff), juce::Colours::black, led);
    monoHorizontal->setPeak (0.6f);
    addTile ("vu_mono_horizontal", *monoHorizontal, { 510, 170, 240, 20 });

    monoVertical = std::make_unique<VuMeter>();
    monoVertical->setType (VuMeter::MonoVertical);
    monoVertical->setColours (juce::Colour (0x44ffffff), juce::Colours::black, led);
    monoVertical->setPeak (0.7f);
    addTile ("vu_mono_vertical", *monoVertical, { 510, 200, 24, 90 });

    stereoHorizontal = std::make_unique<VuMeter> (-100.0f, -100.0f);
    stereoHorizontal->setType (VuMeter::StereoHorizontal);
    stereoHorizontal->setColours (juce::Colour (0x44ffffff), juce::Colours::black, led);
    // The channels get different levels, so they can be told apart in the picture.
    stereoHorizontal->setPeak (0.5f, 0.1f);
    addTile ("vu_stereo_horizontal", *stereoHorizontal, { 544, 200, 206, 24 });

    stereoVertical = std::make_unique<VuMeter> (-100.0f, -100.0f);
    stereoVertical->setType (VuMeter::StereoVertical);
    stereoVertical->setColours (juce::Colour (0x44ffffff), juce::Colours::black, led);
    stereoVertical->setPeak (1.0f, 0.03f);
    addTile ("vu_stereo_vertical", *stereoVertical, { 544, 230, 30, 60 });

    // Filmstrip controls, and the text-button look of the tool windows.
    filmstripLookAndFeel.setFilmstripImage (makeFilmstrip (32, 48), 32, true);
    filmstripKnob = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    filmstripKnob->setLookAndFeel (&filmstripLookAndFeel);
    filmstripKnob->setRange (0.0, 1.0);
    filmstripKnob->setValue (0.75, juce::dontSendNotification);
    addTile ("filmstrip_knob", *filmstripKnob, { 10, 300, 48, 48 });

    filmstripToggle = std::make_unique<OvToggleButton> ("Toggle");
    // A second look-and-feel is needed because this strip has two frames and the knob's has 32.
    // The first frame is the bare disc, the second has the full ring.
    toggleLookAndFeel.setFilmstripImage (makeFilmstrip (2, 48), 2, true);
    filmstripToggle->setLookAndFeel (&toggleLookAndFeel);
    filmstripToggle->setToggleState (true, juce::dontSendNotification);
    addTile ("filmstrip_toggle", *filmstripToggle, { 68, 300, 48, 48 });

    blackTextToggle = std::make_unique<juce::ToggleButton> ("Sustain");
    blackTextToggle->setLookAndFeel (&blackTextLookAndFeel);
    blackTextToggle->setToggleState (true, juce::dontSendNotification);
    // Only the label counts as text here: the area starts 24 pixels in, so the tick box to its
    // left stays outside it.
    addTile ("black_text_toggle", *blackTextToggle, { 126, 300, 200, 30 }, { { 24, 4, 174, 22 } });

    blackTextButton = std::make_unique<juce::TextButton> ("Load");
    blackTextButton->setLookAndFeel (&blackTextLookAndFeel);
    addTile ("black_text_button", *blackTextButton, { 336, 300, 100, 28 }, { { 0, 0, 100, 28 } });

    // Code lines: never compiled, compiled, and failed with the message below the field.
    newCodeLine = std::make_unique<nodeloom::core::SimpleJitComponent> (newCode);
    addTile ("code_line_new", *newCodeLine, { 10, 356, 384, 32 }, { { 0, 0, 384, 24 } });

    // The code has to be set before recompile, which works on the current text.
    goodCode.getCodeValue().setValue ("input * 0.5");
    goodCode.recompile();
    goodCodeLine = std::make_unique<nodeloom::core::SimpleJitComponent> (goodCode);
    addTile ("code_line_compiled", *goodCodeLine, { 10, 396, 384, 32 }, { { 0, 0, 384, 24 } });

    // The multiplication lacks its right operand, so compiling fails and there is an error to
    // show.
    badCode.getCodeValue().setValue ("input *");
    badCode.recompile();
    badCodeLine = std::make_unique<nodeloom::core::SimpleJitComponent> (badCode);
    // The second area is the message's strip, the 8 rows between the field's bottom edge at 24 and
    // the tile's at 32.
    addTile ("code_line_error", *badCodeLine, { 10, 436, 384, 32 }, { { 0, 0, 384, 24 }, { 2, 24, 380, 8 } });

    setSize (width, height);
}

// Takes the looks off the four controls that were given one, since a control doesn't own its look
// and must not refer to it once it is destroyed. Any further control with its own look needs a
// line here.
WidgetGallery::~WidgetGallery()
{
    filmstripKnob->setLookAndFeel (nullptr);
    filmstripToggle->setLookAndFeel (nullptr);
    blackTextToggle->setLookAndFeel (nullptr);
    blackTextButton->setLookAndFeel (nullptr);
}

// Records the component without owning it. The bounds are in the gallery's coordinates and
// textAreas are relative to the tile. Names are not checked for duplicates.
void WidgetGallery::addTile (const juce::String& name, juce::Component& c, juce::Rectangle<int> bounds,
                             std::vector<juce::Rectangle<int>> textAreas)
{
    addAndMakeVisible (c);
    c.setBounds (bounds);
    tiles.push_back ({ name, &c, std::move (textAreas) });
}

// Compares names exactly and returns the first match, so a second tile of the same name could
// never be found. The result points into tiles and is null for an unknown name, which callers have
// to check.
const WidgetGallery::Tile* WidgetGallery::findTile (const juce::String& name) const
{
    for (const auto& t : tiles)
        if (t.name == name)
            return &t;

    return nullptr;
}

// Fills everything with an opaque colour, as setOpaque in the constructor requires.
void WidgetGallery::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1e1e));
}

} // namespace orva::gallery
