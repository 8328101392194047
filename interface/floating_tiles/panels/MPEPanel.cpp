/*
 * Shows the connected MPE modulators as a list of editable rows, with a curve editor and a plotter
 * for the selected one below. Reading goes straight from the modules into the controls, while
 * edits to the connections or the MPE mode pass through runSuspended(), which hands them to the
 * sample loading thread with the voices killed. News about the mode comes back as two atomic flags
 * that refreshIfPending() turns into a rebuilt list. Modules can be deleted at any time, so rows,
 * menus and queued work hold them by weak reference and look again before use. The selected
 * modulation holds a raw pointer to the panel's plotter, which has to be unhooked before the
 * plotter is deleted.
 */
#include "interface/floating_tiles/panels/MPEPanel.h"

#include "interface/look/Plotter.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/modulation/Modulation.h"
#include "engine/core/modulation/Modulator.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/modulators/MPEEnvelopeModulator.h"
#include "interface/widgets/TableEditor.h"

namespace orva {

namespace {

using Colours = FloatingTileContent::ColourHolder;
using MPEData = MidiControllerAutomationHandler::MPEData;

// Height of the title strips above the list and above the curve and plot. resized() keeps the
// strips free and paint() draws into them, so both have to use this value.
constexpr int headerHeight = 30;
// Widths in pixels, 710 in total; what is left of a row goes to the delete button. Row::resized()
// and Row::paint() write the first two (100 and 80) as literals and index only from the third on,
// so a change there has to be made in both places.
constexpr int columnWidths[] = { 100, 80, 100, 50, 100, 100, 100, 80 };
// Parallel to columnWidths: paint() reads both with the same index.
const char* const columnNames[] = { "Target", "Gesture", "Mode", "Curve", "Intensity", "Smoothing", "Default", "Meter" };

// Clipboard XML of one modulator: its state is a few kilobytes.
constexpr size_t maxPastedBytes = 256 * 1024;
constexpr int maxPastedDepth = 16;

// Gives nullptr for a null processor too, so callers can pass an expired weak reference straight
// in.
Modulation* modulationOf (Processor* p) { return dynamic_cast<Modulation*> (p); }

// The first table of the module, or nullptr if it is null, has no lookup tables or owns none yet.
// Callers have to handle nullptr.
Table* tableOf (Processor* p)
{
    auto* owner = dynamic_cast<LookupTableProcessor*> (p);
    return owner != nullptr && owner->getNumTables() > 0 ? owner->getTable (0) : nullptr;
}

// Curve data starts with digits and a dot.
bool isCurveData (const juce::String& text)
{
    // "12.5" stops at two digits followed by a dot and passes; ".5" has no digit in front and "12"
    // ends before a dot, so both fail. This is only a quick look at the start, not a check of the
    // whole text.
    int digits = 0;

    while (digits < text.length() && juce::CharacterFunctions::isDigit (text[digits]))
        ++digits;

    return digits > 0 && digits < text.length() && text[digits] == '.';
}

// Looks at the descendants and not at v itself: a "Processor" root with plain data below gives
// false, the same root with a "Processor" two levels down gives true. The recursion goes as deep
// as the tree, which the parse limits in pasteValues() keep to maxPastedDepth.
bool holdsAModule (const juce::ValueTree& v)
{
    for (const auto& child : v)
        if (child.hasType ("Processor") || holdsAModule (child))
            return true;

    return false;
}

// The icons in a 10 x 10 box, as path text (juce::Path::restoreFromString).
struct IconText
{
    const char* name;
    const char* path;
};

// Coordinates are absolute although the letters are lower case, unlike in SVG: "m 1 0 l 5 4" draws
// a line to the point (5, 4). The names are compared with the normalised form of the requested
// name.
const IconText mpeIcons[] = {
    { "delete", "m 1 0 l 5 4 l 9 0 l 10 1 l 6 5 l 10 9 l 9 10 l 5 6 l 1 10 l 0 9 l 4 5 l 0 1 z" },
    { "bypass", "m 7.58 1.81 l 8.86 3.19 l 9.47 4.98 l 9.29 6.85 l 8.36 8.49 l 6.84 9.61 l 5 10 l 3.16 9.61 "
                "l 1.64 8.49 l 0.71 6.85 l 0.53 4.98 l 1.14 3.19 l 2.42 1.81 l 3.28 3.04 l 2.42 3.96 l 2.02 5.15 "
                "l 2.14 6.4 l 2.76 7.49 l 3.77 8.24 l 5 8.5 l 6.23 8.24 l 7.24 7.49 l 7.86 6.4 l 7.98 5.15 "
                "l 7.58 3.96 l 6.72 3.04 z m 4.3 0 l 5.7 0 l 5.7 5 l 4.3 5 z" },
    { "stroke", "m 0 1 l 1 0 l 7.5 6.5 l 8.5 4.5 l 10 10 l 4.5 8.5 l 6.5 7.5 z" },
    { "press", "m 3 0 l 7 0 l 7 4 l 9.5 4 l 5 8 l 0.5 4 l 3 4 z m 0 9 l 10 9 l 10 10 l 0 10 z" },
    { "glide", "m 5 0 l 8 3 l 6 3 l 6 7 l 8 7 l 5 10 l 2 7 l 4 7 l 4 3 l 2 3 z" },
    { "lift", "m 3 8 l 7 8 l 7 4 l 9.5 4 l 5 0 l 0.5 4 l 3 4 z m 0 9 l 10 9 l 10 10 l 0 10 z" },
    { "slide", "m 0 5 l 3 2 l 3 4 l 7 4 l 7 2 l 10 5 l 7 8 l 7 6 l 3 6 l 3 8 z" },
};

// An unknown name gives an empty path, not an error. drawComboBox() depends on that to tell
// gesture names, which have icons, from mode names, which have none.
juce::Path mpeIcon (const juce::String& name)
{
    MPEPanel::Factory f;
    return f.createPath (name);
}

// Clipboard text that reads as bounded XML.
bool isBoundedXml (const juce::String& text)
{
    // The size is tested before parsing, so a huge clipboard costs no parse just to open the row
    // menu.
    if (text.isEmpty() || text.getNumBytesAsUTF8() > maxPastedBytes)
        return false;

    ParseLimits limits;
    limits.maxBytes = maxPastedBytes;
    limits.maxDepth = maxPastedDepth;
    return BoundedParsing::parseXml (text, limits).xml != nullptr;
}

} // namespace

//==============================================================================
juce::Path MPEPanel::Factory::createPath (const juce::String& requestedName)
{
    const auto name = normaliseName (requestedName);
    juce::Path path;

    // The loop goes on after a match because each pass also registers a name in the id list;
    // leaving early would cut that list short. The isEmpty() test keeps the first match.
    for (const auto& icon : mpeIcons)
    {
        addToIdList (icon.name);

        if (name == icon.name && path.isEmpty())
            path.restoreFromString (icon.path);
    }

    return path;
}

//==============================================================================
void MPEPanel::LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool isMouseOver, bool)
{
    if (b.getToggleState())
        g.fillAll (itemColour.withMultipliedAlpha (0.5f));
    else if (isMouseOver)
        g.fillAll (itemColour.withMultipliedAlpha (0.2f));

    // The button is recognised by its caption, so the caption and this text have to change
    // together or the icon disappears.
    if (b.getButtonText() == "Enable MPE Mode")
    {
        // Leaves 4 pixels above and below: a button 28 pixels high gets an icon of 20. The lower
        // bound keeps the side from going negative while the button has no size yet.
        const auto side = (float) juce::jmax (0, b.getHeight() - 8);
        auto icon = mpeIcon ("Bypass");
        icon.scaleToFit (4.0f, 4.0f, side, side, true);
        g.setColour (juce::Colours::white.withAlpha (b.getToggleState() ? 1.0f : 0.4f));
        g.fillPath (icon);
    }
}

void MPEPanel::LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    g.setColour (textColour);
    g.setFont (font);
    g.drawText (b.getButtonText(), b.getLocalBounds(), juce::Justification::centred);
}

void MPEPanel::LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // The selected text doubles as the icon name. Where there is no such icon, as for the voice
    // modes, nothing is drawn here and the label shows the text.
    auto icon = mpeIcon (box.getText());

    if (icon.isEmpty())
        return;

    // Centres a 12 pixel icon vertically: in a row 36 pixels high it starts at y = 12. It begins
    // 20 pixels from the right edge, exactly where the label of positionComboBoxText() ends.
    icon.scaleToFit ((float) (width - 20), (float) (height - 12) * 0.5f, 12.0f, 12.0f, true);
    g.setColour (textColour.withMultipliedAlpha (box.isEnabled() ? 1.0f : 0.4f));
    g.fillPath (icon);
}

void MPEPanel::LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Low boxes get a smaller margin so that the text still fits: 36 pixels leave a label of 26,
    // while 16 pixels leave one of 12.
    const auto tall = box.getHeight() >= 20;
    label.setBounds (5, tall ? 5 : 2, box.getWidth() - 25, box.getHeight() - (tall ? 10 : 4));
    label.setFont (font);
    label.setColour (juce::Label::textColourId, textColour);
}

// The start and end of the filled part in pixels from the left edge of the bar; the caller adds
// the x position.
juce::Range<float> MPEPanel::LookAndFeel::getBarRange (const juce::Slider& s, float width)
{
    const auto lo = s.getMinimum(), hi = s.getMaximum();

    // Written as a negation so that NaN limits are caught along with an empty range, either of
    // which would spoil the division below.
    if (! (hi > lo))
        return {};

    const auto proportion = juce::jlimit (0.0, 1.0, (s.getValue() - lo) / (hi - lo));

    // A range across zero fills from the centre towards the value. With -12 to 12 and a width of
    // 100, the value 6 has the proportion 0.75 and fills 50 to 75, while -6 fills 25 to 50.
    if (lo < 0.0 && hi > 0.0)
    {
        const auto middle = width * 0.5f;
        const auto end = width * (float) proportion;
        return { juce::jmin (middle, end), juce::jmax (middle, end) };
    }

    // Applies the slider's skew so that the bar matches its scale: a quarter of the range with a
    // skew of 0.5 fills half the width.
    return { 0.0f, width * (float) std::pow (proportion, s.getSkewFactor()) };
}

void MPEPanel::LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                              float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& s)
{
    if (style != juce::Slider::LinearBar)
    {
        PopupLookAndFeel::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, s);
        return;
    }

    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat();
    g.setColour (backgroundColour);
    g.fillRect (area);

    const auto bar = getBarRange (s, area.getWidth());
    g.setColour (barColour.withMultipliedAlpha (s.isEnabled() ? 1.0f : 0.6f));
    g.fillRect (area.withX (area.getX() + bar.getStart()).withWidth (bar.getLength()));

    g.setColour (textColour.withMultipliedAlpha (s.isEnabled() ? 1.0f : 0.5f));
    g.setFont (font);
    // The value is drawn here because the rows switch off the sliders' own text boxes.
    g.drawText (s.getTextFromValue (s.getValue()), area, juce::Justification::centred);
}

//==============================================================================
int MPEPanel::Model::getNumRows()
{
    auto* d = panel.getMpeData();

    if (d == nullptr)
        return 0;

    // One extra row carries the add button as long as something is left to connect: three
    // connected and two unconnected modulators make four rows, three and none make three.
    return d->size() + (getUnconnectedModulators().isEmpty() ? 0 : 1);
}

// The row with the add button lies just past the data and gives nullptr, which is how clicks and
// the delete key pass over it.
MPEModulator* MPEPanel::Model::getModulator (int row) const
{
    auto* d = panel.getMpeData();
    return d != nullptr && juce::isPositiveAndBelow (row, d->size()) ? d->getModulator (row) : nullptr;
}

// Modulators in the module tree that have no connection, in the order of the walk. addModulation()
// uses the menu choice as an index into this array, so its order has to match the names LastRow
// puts in the menu.
juce::Array<MPEModulator*> MPEPanel::Model::getUnconnectedModulators() const
{
    juce::Array<MPEModulator*> result;
    auto* d = panel.getMpeData();
    auto* mc = panel.getMainController();

    if (d == nullptr || mc == nullptr)
        return result;

    // Held during the walk, since modules could otherwise be added or removed under the iterator.
    LockHelpers::SafeLock sl (mc, LockHelpers::IteratorLock);
    Processor::Iterator<Processor> it (mc->getMainSynthChain());

    while (auto* p = it.getNextProcessor())
        if (auto* m = dynamic_cast<MPEModulator*> (p); m != nullptr && ! d->contains (m))
            result.add (m);

    return result;
}

void MPEPanel::Model::paintListBoxItem (int, juce::Graphics& g, int, int, bool selected)
{
    if (selected)
        g.fillAll (panel.getColourHolder().getColour (Colours::itemColour2).withAlpha ((juce::uint8) 0x0c));
}

juce::Component* MPEPanel::Model::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    // The list box passes ownership of the old component in and takes over the one returned. A row
    // is bound to its module when it is constructed, so it is replaced instead of reused for
    // another one.
    delete existing;

    auto* d = panel.getMpeData();

    if (d == nullptr)
        return nullptr;

    // This test comes before the lookup because getModulator() gives nullptr for this index.
    if (row == d->size())
        return getUnconnectedModulators().isEmpty() ? nullptr : new LastRow (panel);

    if (auto* m = getModulator (row))
        return new Row (panel, *m);

    return nullptr;
}

void MPEPanel::Model::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    auto* m = getModulator (row);

    if (m == nullptr)
        return;

    if (! e.mods.isRightButtonDown())
    {
        panel.setCurrentMod (m);
        return;
    }

    const auto text = juce::SystemClipboard::getTextFromClipboard();
    // Read once when the menu opens. The results grey out the paste items and tick the copy items
    // whose kind of data is already on the clipboard.
    const auto curveData = isCurveData (text);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&panel.laf);
    menu.addItem (Reset, "Reset");
    menu.addSeparator();
    menu.addItem (CopyCurve, "Copy Curve Data", true, curveData);
    menu.addItem (PasteCurve, "Paste Curve Data", curveData);
    menu.addSeparator();
    const auto xml = isBoundedXml (text);
    menu.addItem (CopyValues, "Copy MPE values", true, xml);
    menu.addItem (PasteValues, "Paste values from clipboard", xml);

    // The menu returns at once and the choice arrives later, when the panel or the module may be
    // gone; hence both weak pointers and the new cast in the callback. A result of 0 means the
    // menu was dismissed, so no item may use that id.
    juce::Component::SafePointer<MPEPanel> safe (&panel);
    juce::WeakReference<Processor> module (m->getProcessor());

    menu.showMenuAsync (juce::PopupMenu::Options(), [safe, module] (int result)
    {
        if (safe != nullptr && result != 0)
            if (auto* mod = dynamic_cast<MPEModulator*> (module.get()))
                safe->performRowMenuAction (mod, result);
    });
}

void MPEPanel::Model::deleteKeyPressed (int lastRowSelected)
{
    if (auto* m = getModulator (lastRowSelected))
    {
        // Deselecting first unhooks the plotter from the modulation before its removal is
        // requested.
        panel.setCurrentMod (nullptr);
        panel.removeModulation (m);
    }
}

//==============================================================================
MPEPanel::Model::Row::Row (MPEPanel& p, MPEModulator& m) : panel (p), module (m.getProcessor())
{
    auto* processor = m.getProcessor();
    auto* modulation = modulationOf (processor);
    // The mode decides the unit of the sliders below and whether bipolar entries are offered. A
    // module that is no Modulation is treated like a gain modulator.
    const auto modMode = modulation != nullptr ? modulation->getMode() : Modulation::GainMode;

    gesture.addItemList ({ "Press", "Slide", "Glide", "Stroke", "Lift" }, 1);
    gesture.setup (processor, MPEEnvelopeModulator::GestureCC, "Gesture");

    mode.addItemList ({ "Polyphonic", "Legato", "Retrigger" }, 1);

    // The bipolar entries repeat the first three with ids higher by 3, so (id - 1) % 3 gives the
    // voice mode and id >= 4 the polarity. comboBoxChanged() and updateFromModule() depend on this
    // numbering.
    if (modMode == Modulation::PanMode)
        mode.addItemList ({ "Polyphonic Bipolar", "Legato Bipolar", "Retrigger Bipolar" }, 4);

    mode.addListener (this);

    // A small preview without an undo manager, and disabled; the editing happens in the panel's
    // large curve editor.
    curve = std::make_unique<TableEditor> (nullptr, tableOf (processor));
    curve->setUseFlatDesign (true);
    curve->setEnabled (false);

    // Intensity and default value are in the unit of the modulation target: percent for gain, a
    // pan position for pan, and otherwise semitones from -12 to 12 in steps of 0.01.
    for (auto* s : { &intensity, &defaultValue })
    {
        if (modMode == Modulation::GainMode)
            s->setMode (OvSlider::NormalizedPercentage);
        else if (modMode == Modulation::PanMode)
            s->setMode (OvSlider::Pan);
        else
        {
            s->setMode (OvSlider::Linear, -12.0, 12.0, 0.0, 0.01);
            s->setTextValueSuffix (" st.");
        }
    }

    smoothing.setMode (OvSlider::Time, 0.0, 2000.0, 200.0, 0.1);

    intensity.setup (processor, MPEEnvelopeModulator::SmoothedIntensity, "Intensity");
    smoothing.setup (processor, MPEEnvelopeModulator::SmoothingTime, "Smoothing");
    defaultValue.setup (processor, MPEEnvelopeModulator::DefaultValue, "Default");

    for (auto* s : { &intensity, &smoothing, &defaultValue })
    {
        s->setSliderStyle (juce::Slider::LinearBar);
        s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    }

    meter.setRange (0.0, 1.0, 0.01);
    meter.setSliderStyle (juce::Slider::LinearBar);
    meter.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    meter.setEnabled (false);

    deleteButton.setShape (mpeIcon ("Delete"), false, true, false);

    for (auto* c : std::initializer_list<juce::Component*> { &gesture, &mode, &intensity, &smoothing, &defaultValue, &meter })
        c->setLookAndFeel (&panel.laf);
    deleteButton.addListener (this);

    for (auto* c : std::initializer_list<juce::Component*> { &gesture, &mode, curve.get(), &intensity, &smoothing, &defaultValue, &meter, &deleteButton })
        addAndMakeVisible (c);

    // Registers for later change messages, then fills the controls at once so the row does not
    // show defaults until the first message. The timer moves the meter 20 times a second.
    processor->addChangeListener (this);
    updateFromModule();
    startTimer (50);
}

MPEPanel::Model::Row::~Row()
{
    // The look and feel belongs to the panel, and JUCE requires that no component still refers to
    // one when it is deleted. A control given it in the constructor has to be listed here as well.
    for (auto* c : std::initializer_list<juce::Component*> { &gesture, &mode, &intensity, &smoothing, &defaultValue, &meter })
        c->setLookAndFeel (nullptr);

    // The module may have been deleted before its row. If it is still there, it must forget this
    // listener or it would call a deleted object.
    if (auto* p = module.get())
        p->removeChangeListener (this);
}

MPEModulator* MPEPanel::Model::Row::getModulator() const
{
    return dynamic_cast<MPEModulator*> (module.get());
}

void MPEPanel::Model::Row::updateFromModule()
{
    auto* p = module.get();

    if (p == nullptr)
        return;

    gesture.updateValue();
    intensity.updateValue();
    smoothing.updateValue();
    defaultValue.updateValue();

    const bool mono = p->getAttribute (EnvelopeModulator::Monophonic) > 0.5f;
    const bool retrigger = p->getAttribute (EnvelopeModulator::Retrigger) > 0.5f;
    // Polyphonic is 1 whatever the retrigger attribute says, legato is 2 and retrigger 3. A
    // bipolar pan modulator adds 3, so bipolar legato selects 5.
    auto id = ! mono ? 1 : (retrigger ? 3 : 2);

    if (auto* modulation = modulationOf (p); modulation != nullptr && modulation->getMode() == Modulation::PanMode && modulation->isBipolar())
        id += 3;

    // Silent, because a notification would reach comboBoxChanged(), which writes the attributes
    // back and sends another change message.
    mode.setSelectedId (id, juce::dontSendNotification);

    // Bypassing locks gesture, intensity and smoothing; mode and default value stay editable.
    const bool active = ! p->isBypassed();
    gesture.setEnabled (active);
    intensity.setEnabled (active);
    smoothing.setEnabled (active);
    repaint();
}

void MPEPanel::Model::Row::comboBoxChanged (juce::ComboBox* box)
{
    auto* p = module.get();

    if (box != &mode || p == nullptr)
        return;

    const auto id = mode.getSelectedId();

    // The ids from 4 up exist for pan modulators only, so the polarity of other modulators is left
    // alone.
    if (auto* modulation = modulationOf (p); modulation != nullptr && modulation->getMode() == Modulation::PanMode)
        modulation->setBipolar (id >= 4);

    // Undoes the numbering of updateFromModule(): id 5 gives (5 - 1) % 3 = 1, which is legato. The
    // polyphonic case leaves the retrigger attribute as it is, since it has no say there.
    switch ((id - 1) % 3)
    {
        case 0: p->setAttribute (EnvelopeModulator::Monophonic, 0.0f, juce::dontSendNotification); break;
        case 1:
            p->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
            p->setAttribute (EnvelopeModulator::Retrigger, 0.0f, juce::dontSendNotification);
            break;
        default:
            p->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
            p->setAttribute (EnvelopeModulator::Retrigger, 1.0f, juce::dontSendNotification);
            break;
    }

    // The attributes above are set silently and announced once, so listeners do not see a
    // half-changed mode.
    p->sendChangeMessage();
}

void MPEPanel::Model::Row::buttonClicked (juce::Button* b)
{
    if (b != &deleteButton)
        return;

    if (auto* m = getModulator())
    {
        panel.setCurrentMod (nullptr);
        panel.removeModulation (m);
    }
}

void MPEPanel::Model::Row::timerCallback()
{
    if (auto* p = module.get())
        meter.setValue (p->getMeterValue (0), juce::dontSendNotification);
}

void MPEPanel::Model::Row::paint (juce::Graphics& g)
{
    auto* p = module.get();

    if (p == nullptr)
        return;

    g.setColour (juce::Colours::white.withAlpha (p->isBypassed() ? 0.4f : 1.0f));
    g.setFont (panel.getFont());
    g.drawText (MPEData::getPrettyName (p->getId()), 0, 0, juce::jmin (getWidth(), 100), getHeight(), juce::Justification::centred);
}

void MPEPanel::Model::Row::resized()
{
    // x is the left edge of the next column, and rest() captures it by reference, so it gives the
    // space still free. In a row that is too narrow the last columns shrink to zero width instead
    // of going negative.
    auto x = juce::jmin (getWidth(), 100);
    const auto rest = [&] { return juce::jmax (0, getWidth() - x); };

    const auto w0 = juce::jmin (rest(), 80);
    gesture.setBounds (x, 0, w0, getHeight());
    x += w0;

    juce::Component* columns[] = { &mode, curve.get(), &intensity, &smoothing, &defaultValue, &meter };

    for (int i = 0; i < 6; ++i)
    {
        const auto w = juce::jmin (rest(), columnWidths[i + 2]);
        columns[i]->setBounds (x + 2, 2, juce::jmax (0, w - 4), juce::jmax (0, getHeight() - 4));
        x += w;
    }

    // A square at the right edge, at most as wide as the space after the columns. A row of 750 by
    // 36 pixels has 40 left, so the square is 36 wide and the button 20 after the margin of 8.
    const auto side = juce::jmin (rest(), getHeight());
    deleteButton.setBounds (juce::Rectangle<int> (getWidth() - side, 0, side, side).reduced (8));
}

// The component covers its list row, so the list gets no clicks there and they are passed on to
// the model from here. A right click opens the menu without changing the list's selection.
void MPEPanel::Model::Row::mouseDown (const juce::MouseEvent& e)
{
    auto& list = panel.getList();
    const auto row = list.getRowNumberOfComponent (this);

    if (row < 0)
        return;

    if (! e.mods.isRightButtonDown())
        list.selectRow (row);

    panel.getModel().listBoxItemClicked (row, e);
}

//==============================================================================
MPEPanel::Model::LastRow::LastRow (MPEPanel& p) : panel (p)
{
    addButton.setLookAndFeel (&panel.laf);
    addButton.addListener (this);
    addAndMakeVisible (addButton);
}

void MPEPanel::Model::LastRow::buttonClicked (juce::Button*)
{
    auto* d = panel.getMpeData();

    if (d == nullptr)
        return;

    juce::PopupMenu menu;
    menu.setLookAndFeel (&panel.laf);
    // Ids start at 1 because 0 stands for a dismissed menu; addModulation() subtracts the 1 again.
    int id = 1;

    for (const auto& name : d->getModulatorNames (true))
        menu.addItem (id++, name);

    juce::Component::SafePointer<MPEPanel> safe (&panel);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addButton), [safe] (int result)
    {
        if (safe != nullptr && result > 0)
            safe->addModulation (result);
    });
}

//==============================================================================
MPEPanel::MPEPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    // Without a main controller this stays null, and the methods that use it then show an empty
    // list or do nothing.
    if (auto* mc = getMainController())
        data = &mc->getMacroManager().getMidiControlAutomationHandler()->getMpeData();

    curveEditor = std::make_unique<TableEditor> (getMainController() != nullptr ? getMainController()->getControlUndoManager() : nullptr, nullptr);

    notifier.startTimer (50);

    // The toggle state flips before the listener is called, so buttonClicked() reads the state
    // that is wanted, not the old one.
    enableButton.setClickingTogglesState (true);
    addAndMakeVisible (enableButton);
    enableButton.setLookAndFeel (&laf);
    enableButton.addListener (this);

    list.setModel (&model);
    list.updateContent();
    list.setRowHeight (36);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);

    setDefaultPanelColour (Colours::bgColour, juce::Colour (0x00000000));
    setDefaultPanelColour (Colours::textColour, juce::Colour (0xffffffff));
    setDefaultPanelColour (Colours::itemColour1, juce::Colour (0x7fffffff));
    setDefaultPanelColour (Colours::itemColour2, juce::Colours::white.withAlpha ((juce::uint8) 0x19));

    curveEditor->setUseFlatDesign (true);
    addAndMakeVisible (*curveEditor);
    addAndMakeVisible (list);
    setWantsKeyboardFocus (true);

    if (auto* d = data.get())
        d->addListener (this);
}

MPEPanel::~MPEPanel()
{
    // Stopped first, so that no tick arrives while the panel is being taken apart.
    notifier.stopTimer();

    if (auto* d = data.get())
        d->removeListener (this);

    // The plotter is deleted with the panel, and the modulation may live on with a raw pointer to
    // it.
    if (auto* modulation = modulationOf (currentMod.get()))
        modulation->setPlotter (nullptr);

    // Detaches the list from the model, which is a member of this panel, before the members are
    // destroyed.
    list.setModel (nullptr);
    enableButton.setLookAndFeel (nullptr);
}

void MPEPanel::fromDynamicObject (const juce::var& object)
{
    // The base class has to read the object first, as the colours and font below come from what it
    // stored. The look and feel keeps copies because its draw methods do not ask the panel.
    FloatingTileContent::fromDynamicObject (object);
    laf.itemColour = getColourHolder().getColour (Colours::itemColour1);
    laf.textColour = getColourHolder().getColour (Colours::textColour);
    laf.font = getFont();
    // Rows scale with the font: a height of 14 gives 30.8, rounded to 31. The lower bound keeps a
    // tiny font from giving rows of no height.
    list.setRowHeight (juce::jmax (1, juce::roundToInt (getFont().getHeight() * 2.2f)));
    repaint();
}

void MPEPanel::onMpeModeChanged (bool enabled)
{
    // This can be called from the loading thread, so it touches no component. The state is stored
    // before the flag, so whoever sees the flag also reads the new state.
    enabledState.store (enabled);
    changed.store (true);
}

void MPEPanel::refreshIfPending()
{
    // Clears the flag before the state is read: a change that arrives during the refresh sets it
    // again and gets a refresh of its own. Several changes in between are handled by one.
    if (! changed.exchange (false))
        return;

    ++numRefreshes;
    // Silent, or the button would send the mode it has just been told back to the data.
    enableButton.setToggleState (enabledState.load(), juce::dontSendNotification);
    setCurrentMod (nullptr);
    list.updateContent();
    list.repaint();
    // Needed even after setCurrentMod(), which returns early when nothing was selected, since the
    // toggle state decides which children are visible.
    resized();
    repaint();
}

MPEModulator* MPEPanel::getCurrentMod() const
{
    return dynamic_cast<MPEModulator*> (currentMod.get());
}

void MPEPanel::setCurrentMod (MPEModulator* m)
{
    auto* p = m != nullptr ? m->getProcessor() : nullptr;

    // Choosing the selected modulator again keeps its plotter instead of starting an empty one.
    if (p == currentMod.get())
        return;

    // The old modulation has to let go before the next statement deletes the plotter it points to.
    if (auto* modulation = modulationOf (currentMod.get()))
        modulation->setPlotter (nullptr);

    plotter = nullptr;
    currentMod = p;

    if (p != nullptr)
    {
        // Runs only for a new selection. After deselecting, the editor keeps its last table and
        // resized() hides it.
        curveEditor->setEditedTable (tableOf (p));
        curveEditor->connectToLookupTableProcessor (dynamic_cast<LookupTableProcessor*> (p));

        plotter = std::make_unique<Plotter>();
        addAndMakeVisible (*plotter);

        if (auto* modulation = modulationOf (p))
            modulation->setPlotter (plotter.get());

        const auto& c = getColourHolder();
        const auto item2 = c.getColour (Colours::itemColour2);
        plotter->setColour (Plotter::textColour, c.getColour (Colours::textColour));
        plotter->setColour (Plotter::pathColour, item2.withMultipliedAlpha (1.05f));
        plotter->setColour (Plotter::pathColour2, item2);
        plotter->setColour (Plotter::backgroundColour, item2.withAlpha ((juce::uint8) 12));
    }

    // Gives the new plotter its bounds and shows or hides the curve editor to match the selection.
    resized();
    repaint();
}

// Runs f on the sample loading thread once the voices are killed, so the audio side does not play
// while connections change. The caller goes on without waiting: f must not touch components and
// has to capture its values by copy or weakly. Nothing happens without a controller or data.
void MPEPanel::runSuspended (std::function<void (MPEData&)> f)
{
    auto* mc = getMainController();

    if (mc == nullptr || data.get() == nullptr)
        return;

    // The data may be deleted before the call is made, and the panel may be too, so the lambda
    // captures this weak reference and not the panel.
    juce::WeakReference<MPEData> target (data);

    mc->getKillStateHandler().killVoicesAndCall (mc->getMainSynthChain(), [target, f] (Processor*)
    {
        if (auto* d = target.get())
            f (*d);

        return ProcessorCallStatus::OK;
    }, MainController::KillStateHandler::SampleLoadingThread);
}

void MPEPanel::buttonClicked (juce::Button* b)
{
    if (b != &enableButton)
        return;

    const bool on = enableButton.getToggleState();
    runSuspended ([on] (MPEData& d) { d.setMpeMode (on); });
}

void MPEPanel::addModulation (int choice)
{
    auto* d = data.get();
    const auto candidates = model.getUnconnectedModulators();

    // The helper accepts 0, so that is excluded separately: with three candidates the choices 1 to
    // 3 pass and become the indices 0 to 2.
    if (d == nullptr || ! juce::isPositiveAndNotGreaterThan (choice, candidates.size()) || choice == 0)
        return;

    const auto id = candidates[choice - 1]->getProcessor()->getId();
    auto* m = d->findMPEModulator (id);

    if (m == nullptr)
        return;

    juce::WeakReference<Processor> module (m->getProcessor());
    runSuspended ([module] (MPEData& mpe)
    {
        if (auto* mod = dynamic_cast<MPEModulator*> (module.get()))
            mpe.addConnection (mod, juce::sendNotification);
    });

    // The connection is made on the loading thread: the new row is shown
    // once it is there, looked for every 51 ms (a minute at the most).
    juce::Component::SafePointer<MPEPanel> safe (this);
    // On the heap, like the function below, because this method has long returned when the first
    // check runs.
    auto attempts = std::make_shared<int> (0);
    auto show = std::make_shared<std::function<void()>>();

    *show = [safe, module, attempts, show]
    {
        if (safe == nullptr)
            return;

        auto* mod = dynamic_cast<MPEModulator*> (module.get());
        auto* mpe = safe->getMpeData();

        if (mod == nullptr || mpe == nullptr)
            return;

        if (! mpe->contains (mod))
        {
            if (++*attempts < 1200)
                juce::Timer::callAfterDelay (51, [show] { (*show)(); });
            else
                *show = nullptr;

            return;
        }

        // Sets the flag by hand so that the list is rebuilt now and not at a later tick; the new
        // row has to exist before it can be selected. The refresh also clears the selection, so
        // the modulator is chosen after it.
        safe->changed.store (true);
        safe->refreshIfPending();
        safe->setCurrentMod (mod);
        // Selects the last connected row but scrolls to the last row of all, so the add button
        // stays in view: with four connected and more to add, row 3 is selected and row 4 scrolled
        // to.
        safe->list.selectRow (mpe->size() - 1);
        safe->list.scrollToEnsureRowIsOnscreen (safe->model.getNumRows() - 1);

        // Breaks the cycle of the function holding itself.
        juce::MessageManager::callAsync ([show] { *show = nullptr; });
    };

    juce::Timer::callAfterDelay (51, [show] { (*show)(); });
}

void MPEPanel::removeModulation (MPEModulator* m)
{
    if (m == nullptr)
        return;

    juce::WeakReference<Processor> module (m->getProcessor());
    runSuspended ([module] (MPEData& mpe)
    {
        if (auto* mod = dynamic_cast<MPEModulator*> (module.get()))
        {
            mpe.removeConnection (mod);
            // Tells the listeners of the module, such as its row, that something changed. The
            // successful cast above shows that the module still exists here.
            module->sendChangeMessage();
        }
    });

    // Clears the curve and plot at once, without waiting for the loading thread.
    setCurrentMod (nullptr);
}

void MPEPanel::performRowMenuAction (MPEModulator* m, int item)
{
    auto* p = m != nullptr ? m->getProcessor() : nullptr;

    if (p == nullptr)
        return;

    auto* table = tableOf (p);

    switch (item)
    {
        case Reset:
            m->resetToDefault();
            p->sendChangeMessage();
            break;
        case CopyCurve:
            if (table != nullptr)
                juce::SystemClipboard::copyTextToClipboard (table->exportData());
            break;
        case PasteCurve:
        {
            // Read again instead of taken from the opening of the menu, since the clipboard may
            // have changed while it was open.
            const auto text = juce::SystemClipboard::getTextFromClipboard();

            if (table != nullptr && isCurveData (text))
                table->restoreData (text);

            break;
        }
        case CopyValues:
            // Copies the complete state of the module, in the form that pasteValues() accepts.
            juce::SystemClipboard::copyTextToClipboard (p->exportAsValueTree().toXmlString());
            break;
        case PasteValues:
            pasteValues (m, juce::SystemClipboard::getTextFromClipboard());
            break;
        default:
            break;
    }
}

// Returns true only if the state was restored. Text that is refused leaves the module untouched
// and shows a message.
bool MPEPanel::pasteValues (MPEModulator* m, const juce::String& clipboardText)
{
    auto* p = m != nullptr ? m->getProcessor() : nullptr;

    if (p == nullptr)
        return false;

    // Stays invalid if the text is too large or does not parse, so the one test below covers these
    // cases too.
    juce::ValueTree tree;

    if (clipboardText.getNumBytesAsUTF8() <= maxPastedBytes)
    {
        ParseLimits limits;
        limits.maxBytes = maxPastedBytes;
        limits.maxDepth = maxPastedDepth;

        if (auto parsed = BoundedParsing::parseXml (clipboardText, limits); parsed.xml != nullptr)
            tree = juce::ValueTree::fromXml (*parsed.xml);
    }

    // Data only: the modulator's own type, no module inside.
    const bool valid = tree.isValid() && tree.hasType ("Processor") && tree.hasProperty ("ID")
                    && tree["Type"].toString() == p->getType().toString() && ! holdsAModule (tree);

    if (! valid)
    {
        showMessageWindow ("No Valid Data", "The clipboard contains no valid MPE data.", 1);
        return false;
    }

    // The module keeps its own id: values copied from "A" and pasted into "B" leave it named "B".
    // This has to come before the restore, which gets the whole tree.
    tree.setProperty ("ID", p->getId(), nullptr);
    p->restoreFromValueTree (tree);
    p->sendChangeMessage();

    if (currentMod.get() == p)
        curveEditor->setDisplayIndex (0.0f);

    return true;
}

bool MPEPanel::keyPressed (const juce::KeyPress& k)
{
    if (k == juce::KeyPress (juce::KeyPress::escapeKey))
    {
        setCurrentMod (nullptr);
        list.deselectAllRows();
        return true;
    }

    // Other keys are reported as unused so that they can travel on to the parent components.
    return false;
}

void MPEPanel::resized()
{
    auto area = getLocalBounds();
    const auto top = juce::jmin (getHeight(), 32);
    enableButton.setBounds (area.removeFromTop (top).reduced (2));

    // The two areas are kept as members because paint() draws titles into them. A panel 332 pixels
    // high has 300 left under the button: 150 for the list and 150 for the details, each with 30
    // taken off for titles.
    listArea = area.removeFromTop (area.getHeight() / 2);
    detailArea = area;

    const bool on = enableButton.getToggleState();
    list.setVisible (on);
    list.setBounds (listArea.withTrimmedTop (headerHeight).reduced (2));

    auto details = detailArea.withTrimmedTop (headerHeight);
    const auto left = details.removeFromLeft (details.getWidth() / 2);
    curveEditor->setVisible (on && currentMod.get() != nullptr);
    curveEditor->setBounds (left.reduced (2));

    // The plotter exists only for a selected modulator, so there may be none to place.
    if (plotter != nullptr)
    {
        plotter->setVisible (on);
        plotter->setBounds (details.reduced (2));
    }
}

void MPEPanel::paint (juce::Graphics& g)
{
    const auto& c = getColourHolder();
    const auto text = c.getColour (Colours::textColour);
    g.fillAll (c.getColour (Colours::bgColour));
    g.setFont (getFont());

    // Stops here because resized() has hidden the list, editor and plotter in this state, which
    // leaves the text alone on the background.
    if (! enableButton.getToggleState())
    {
        g.setColour (text.withMultipliedAlpha (0.4f));
        g.drawText ("MPE is disabled", getLocalBounds(), juce::Justification::centred);
        return;
    }

    auto* d = data.get();

    if (d == nullptr || d->size() == 0)
    {
        g.setColour (text.withMultipliedAlpha (0.4f));
        g.drawText ("No Active Modulations", listArea, juce::Justification::centred);
    }
    else
    {
        auto header = listArea.withHeight (headerHeight);

        // Eight titled cells, then a ninth without a title that takes the remaining width above
        // the delete buttons.
        for (int i = 0; i <= 8; ++i)
        {
            const auto cell = i < 8 ? header.removeFromLeft (columnWidths[i]) : header;
            g.setColour (c.getColour (Colours::itemColour2).withAlpha ((juce::uint8) 0x19));
            g.fillRect (cell.reduced (1));

            if (i < 8)
            {
                g.setColour (text);
                g.drawText (columnNames[i], cell, juce::Justification::centred);
            }
        }
    }

    if (currentMod.get() != nullptr)
    {
        // Split in half the same way as in resized(), so the titles stand above the editor and the
        // plotter.
        auto titles = detailArea.withHeight (headerHeight);
        g.setColour (text);
        g.drawText ("Curve", titles.removeFromLeft (titles.getWidth() / 2), juce::Justification::centred);
        g.drawText ("Plot", titles, juce::Justification::centred);
    }
}

} // namespace orva
