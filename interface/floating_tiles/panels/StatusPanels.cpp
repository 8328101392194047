/*
 * Builds four tiles of a layout: a tooltip bar, a line of engine load figures, a text note and a
 * MIDI light. A tile is restored through fromDynamicObject(), which first lets the base class read
 * the shared colours and font and then passes them, or the tile's own properties, to what it
 * shows. The note and the light also write their properties back in toDynamicObject(), under
 * indexes that start where the base class's end. The load line and the light take their data from
 * the main controller on timers started in their constructors, so between ticks they show the last
 * state polled.
 */
#include "interface/floating_tiles/panels/StatusPanels.h"

#include "interface/floating_tiles/FloatingTile.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/files/PoolCollection.h"
#include "engine/files/PoolReference.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"

namespace orva {

namespace {

using Colours = FloatingTileContent::ColourHolder;

// Texts a layout holds are kept within these lengths.
constexpr int maxNoteLength = 100000;
constexpr int maxImageNameLength = 1024;

// Gives 0 for a null handler, a handler without a pool collection, or a sample pool of another
// type, so callers can add the result without checks of their own.
juce::int64 getSamplePoolMemory (const FileHandlerBase* handler)
{
    if (handler == nullptr || handler->getPoolCollection() == nullptr)
        return 0;

    auto* pool = dynamic_cast<ModulatorSamplerSoundPool*> (handler->getPoolCollection()->getDataPool (FileHandlerBase::Samples));
    return pool != nullptr ? pool->getMemoryUsage() : 0;
}

// Returns an empty item when there is no controller or no expansion handler. The name is resolved
// as a reference of type Images, through the expansion handler.
ImagePool::ItemPtr loadProjectImage (MainController* mc, const juce::String& name)
{
    if (mc == nullptr || mc->getExpansionHandler() == nullptr)
        return {};

    const PoolReference ref (mc, name, FileHandlerBase::Images);
    return mc->getExpansionHandler()->loadImageReference (ref);
}

// Folds "nothing loaded" and "loaded but not a valid image" into one null result, so a caller has
// a single test to make. The caller doesn't own the pointer.
const juce::Image* validImageOf (const ImagePool::ItemPtr& item) noexcept
{
    auto* image = item.getData();
    return image != nullptr && image->isValid() ? image : nullptr;
}

} // namespace

//==============================================================================
TooltipPanel::TooltipPanel (FloatingTile* parent)
    : FloatingTileContent (parent), tooltipBar (std::make_unique<TooltipBar>())
{
    setDefaultPanelColour (Colours::bgColour, juce::Colour (0xff383838));
    setDefaultPanelColour (Colours::itemColour1, juce::Colour (0x33ffffff));
    setDefaultPanelColour (Colours::textColour, juce::Colour (0xccffffff));

    addAndMakeVisible (*tooltipBar);
}

TooltipPanel::~TooltipPanel() = default;

void TooltipPanel::fromDynamicObject (const juce::var& object)
{
    // Has to run first: the colours and font handed to the bar below are read back from the base
    // class.
    FloatingTileContent::fromDynamicObject (object);

    const auto& c = getColourHolder();
    tooltipBar->setColour (TooltipBar::backgroundColour, c.getColour (Colours::bgColour));
    tooltipBar->setColour (TooltipBar::iconColour, c.getColour (Colours::itemColour1));
    tooltipBar->setColour (TooltipBar::textColour, c.getColour (Colours::textColour));
    tooltipBar->setFont (getFont());
    tooltipBar->repaint();
}

void TooltipPanel::resized()
{
    tooltipBar->setBounds (getLocalBounds());
}

//==============================================================================
PerformanceLabelPanel::PerformanceLabelPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    setDefaultPanelColour (Colours::bgColour, juce::Colour (0x00000000));
    setDefaultPanelColour (Colours::textColour, juce::Colour (0xffffffff));

    label.setEditable (false, false);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setFont (PopupLookAndFeel::getBoldFont (14.0f));
    addAndMakeVisible (label);

    // The label stays empty until the first tick, 200 ms after construction.
    startTimer (200);
}

PerformanceLabelPanel::~PerformanceLabelPanel()
{
    // The callback writes to the label, so the timer ends before the members are destroyed.
    stopTimer();
}

void PerformanceLabelPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    label.setColour (juce::Label::textColourId, getColourHolder().getColour (Colours::textColour));
    label.setFont (getFont());
}

void PerformanceLabelPanel::resized()
{
    label.setBounds (getLocalBounds());
}

// For example, 45.9f, 1572864 bytes and 3 voices give "CPU: 45%, RAM: 1.5MB , Voices: 3". The cast
// drops the fraction instead of rounding. The limits of one million come before it because
// converting a float outside the range of int is undefined.
juce::String PerformanceLabelPanel::getPerformanceText (float cpuPercent, juce::int64 sampleMemoryBytes, int numVoices)
{
    // A figure that is no number shows as 0.
    const auto cpu = std::isfinite (cpuPercent) ? (int) juce::jlimit (-1.0e6f, 1.0e6f, cpuPercent) : 0;
    // Converted to double before dividing, as integer division would lose the decimal shown in the
    // text.
    const auto megabytes = (double) sampleMemoryBytes / 1024.0 / 1024.0;

    return "CPU: " + juce::String (cpu) + "%, RAM: " + juce::String (megabytes, 1) + "MB , Voices: " + juce::String (numVoices);
}

// Adds everything up anew on each call, so expansions that come or go are counted at the next
// tick. A handler without a usable pool adds 0.
juce::int64 PerformanceLabelPanel::getSampleMemory (MainController& mc)
{
    auto bytes = getSamplePoolMemory (mc.getProjectFileHandler());

    if (auto* expansions = mc.getExpansionHandler())
        for (int i = 0; i < expansions->getNumExpansions(); ++i)
            bytes += getSamplePoolMemory (expansions->getExpansion (i));

    return bytes;
}

void PerformanceLabelPanel::timerCallback()
{
    auto* mc = getMainController();

    // Without a controller the label keeps its last text.
    if (mc == nullptr)
        return;

    label.setText (getPerformanceText (mc->getCpuUsage(), getSampleMemory (*mc), mc->getNumActiveVoices()),
                   juce::dontSendNotification);
}

//==============================================================================
Note::Note (FloatingTile* parent) : FloatingTileContent (parent)
{
    editor.setFont (PopupLookAndFeel::getBoldFont (14.0f));
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xccffffff));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x7fffffff));
    editor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff90ffb1));
    editor.setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffffffff));
    editor.setMultiLine (true, true);
    editor.setReturnKeyStartsNewLine (true);
    editor.addListener (this);
    editor.setLookAndFeel (&plaf);
    addAndMakeVisible (editor);
}

Note::~Note()
{
    // The editor refers to plaf without owning it, so the link is cut before either is destroyed.
    editor.removeListener (this);
    editor.setLookAndFeel (nullptr);
}

juce::Identifier Note::getDefaultablePropertyId (int index) const
{
    // Text equals the base class's numPropertyIds, so lower indexes belong to the base class and
    // are passed on to it.
    if (index == Text)
        return "Text";

    return FloatingTileContent::getDefaultablePropertyId (index);
}

juce::var Note::getDefaultProperty (int index) const
{
    if (index == Text)
        return juce::String();

    return FloatingTileContent::getDefaultProperty (index);
}

juce::var Note::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyInObject (object, Text, editor.getText());
    return object;
}

void Note::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    // Cuts the stored text to its first 100000 characters; a shorter one passes unchanged. The
    // final true lets the editor send its change message.
    editor.setText (getPropertyWithDefault (object, Text).toString().substring (0, maxNoteLength), true);
}

void Note::resized()
{
    // Leaves the top 16 pixels free: at the fixed height of 150 the editor gets 134. Below 16 the
    // height stops at 0 instead of going negative.
    editor.setBounds (0, 16, getWidth(), juce::jmax (0, getHeight() - 16));
}

//==============================================================================
ActivityLedPanel::ActivityLedPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    // An opaque component promises JUCE to cover its whole area, because what lies behind it isn't
    // drawn. paint() keeps that promise by filling everything first.
    setOpaque (true);
    startTimer (100);
}

ActivityLedPanel::~ActivityLedPanel()
{
    stopTimer();
}

juce::Identifier ActivityLedPanel::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case OnImage:       return "OnImage";
        case OffImage:      return "OffImage";
        case ShowMidiLabel: return "ShowMidiLabel";
        default:            return FloatingTileContent::getDefaultablePropertyId (index);
    }
}

juce::var ActivityLedPanel::getDefaultProperty (int index) const
{
    switch (index)
    {
        case OnImage:
        case OffImage:      return juce::String();
        case ShowMidiLabel: return true;
        default:            return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::var ActivityLedPanel::toDynamicObject() const
{
    // The names are stored, not the images; fromDynamicObject() loads the images again from them.
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyInObject (object, OffImage, offName);
    storePropertyInObject (object, OnImage, onName);
    storePropertyInObject (object, ShowMidiLabel, showMidiLabel);
    return object;
}

void ActivityLedPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    showMidiLabel = (bool) getPropertyWithDefault (object, ShowMidiLabel);
    // Cut before use, so the same shortened name is used for loading and for later saving.
    onName = getPropertyWithDefault (object, OnImage).toString().substring (0, maxImageNameLength);
    offName = getPropertyWithDefault (object, OffImage).toString().substring (0, maxImageNameLength);

    if (onName.isNotEmpty())
        onImage = loadProjectImage (getMainController(), onName);

    if (offName.isNotEmpty())
        offImage = loadProjectImage (getMainController(), offName);

    repaint();
}

void ActivityLedPanel::timerCallback()
{
    // Reading the flag also clears it, so a single MIDI event lights the panel for one interval of
    // about 100 ms, and the next poll without new input turns it off.
    if (auto* mc = getMainController())
        setOn (mc->checkAndResetMidiInputFlag());
}

void ActivityLedPanel::setOn (bool shouldBeOn)
{
    on = shouldBeOn;
    repaint();
}

const juce::Image* ActivityLedPanel::getOnImage() const noexcept { return validImageOf (onImage); }
const juce::Image* ActivityLedPanel::getOffImage() const noexcept { return validImageOf (offImage); }

// The image moves from x = 2 to x = 38 when the label is shown, which leaves room for the word
// "MIDI". Its width is 24 in both cases.
juce::Rectangle<int> ActivityLedPanel::getImageArea() const
{
    return { showMidiLabel ? 38 : 2, 2, 24, getHeight() };
}

void ActivityLedPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0xffffffff));
    g.setFont (getFont());

    if (showMidiLabel)
        g.drawText ("MIDI", juce::Rectangle<int> (0, 0, 100, getHeight()), juce::Justification::centredLeft, false);

    // A state whose image is missing or invalid draws nothing here, leaving the black fill and the
    // label if it is on. The image is fitted into the area with its proportions kept.
    if (auto* image = on ? getOnImage() : getOffImage())
        g.drawImageWithin (*image, getImageArea().getX(), getImageArea().getY(), getImageArea().getWidth(),
                           getImageArea().getHeight(), juce::RectanglePlacement::centred);
}

} // namespace orva
