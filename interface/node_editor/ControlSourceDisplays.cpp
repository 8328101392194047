/*
 * Polls control source nodes on the updater's ticks and shows their state with a strip that
 * modulation connections are dragged from. The create functions at the end are the way in: they
 * cast the node to its concrete type and return a new display, or null when the type does not fit.
 * From then on timerCallback() pulls the state from the node and compares it with what is shown,
 * so an unchanged node causes no redraw. Where a display has two parts, resized() gives the top to
 * the meter, light or editor and the remaining height to the drag area.
 */
#include "interface/node_editor/ControlSourceDisplays.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"

namespace nodeloom
{
namespace core
{

namespace
{
// At the default height of 40 this leaves 16 pixels for the drag area.
constexpr int topHeight = 24;
}

template <int NV>
MidiDisplay<NV>::MidiDisplay (MidiSourceNode<NV>* object, orva::PooledUIUpdater* updater)
    : ExtraComponent<MidiSourceNode<NV>> (object, updater), dragArea (updater)
{
    meter.setColours (juce::Colour (0x45ffffff), juce::Colour (0xff333333), juce::Colour (0xff808080));
    meter.setType (orva::VuMeter::MonoHorizontal);
    this->addAndMakeVisible (meter);
    this->addAndMakeVisible (dragArea);
    this->setSize (256, 40);
}

template <int NV>
void MidiDisplay<NV>::timerCallback()
{
    if (auto* midi = this->getObject())
    {
        const auto v = (float) midi->getCurrentValue();

        if (v != meter.getLeftValue())
            meter.setPeak (v, 0.0f);
    }
}

template <int NV>
void MidiDisplay<NV>::resized()
{
    // jmin keeps the drag area from a negative height: 40 gives 24 and 16, 10 gives 10 and 0.
    const int top = juce::jmin (this->getHeight(), topHeight);
    meter.setBounds (0, 0, this->getWidth(), top);
    dragArea.setBounds (0, top, this->getWidth(), this->getHeight() - top);
}

// The member bodies are in this .cpp, so other sources can link just the voice counts instantiated
// here.
template class MidiDisplay<1>;
template class MidiDisplay<numPolyVoices>;

//==============================================================================
template <int NV>
TimerDisplay<NV>::TimerDisplay (TimerNode<NV>* object, orva::PooledUIUpdater* updater)
    : ExtraComponent<TimerNode<NV>> (object, updater), dragArea (updater)
{
    this->addAndMakeVisible (dragArea);
    this->setSize (256, 40);
}

template <int NV>
void TimerDisplay<NV>::timerCallback()
{
    auto* timer = this->getObject();

    if (timer == nullptr)
        return;

    const float old = lightLevel;
    // A tick of the timer sets full light; updater ticks without one take off 0.1, down to 0.
    // Three updater ticks after a hit the level is about 0.7.
    lightLevel = timer->takeTick() ? 1.0f : juce::jmax (0.0f, lightLevel - 0.1f);

    // At rest the level stays 0, so no repaint is asked for.
    if (lightLevel != old)
        this->repaint();
}

template <int NV>
void TimerDisplay<NV>::paint (juce::Graphics& g)
{
    const int top = juce::jmin (this->getHeight(), topHeight);
    // Full light gives 255, half gives 127 (127.998 cut off). The byte type matters: it picks the
    // withAlpha() that takes 0 to 255, not the float one that takes 0 to 1.
    const auto alpha = (juce::uint8) juce::jlimit (0, 255, (int) (lightLevel * 255.996f));
    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.fillEllipse ((float) ((this->getWidth() - 20) / 2), (float) ((top - 20) / 2), 20.0f, 20.0f);
}

template <int NV>
void TimerDisplay<NV>::resized()
{
    const int top = juce::jmin (this->getHeight(), topHeight);
    dragArea.setBounds (0, top, this->getWidth(), this->getHeight() - top);
}

template class TimerDisplay<1>;
template class TimerDisplay<numPolyVoices>;

//==============================================================================
namespace
{
// The table and the slider pack take the top strip, the drag area the rest.
constexpr int editorHeight = 80;
} // namespace

TempoDisplay::TempoDisplay (tempo_sync* o, orva::PooledUIUpdater* updater) : ModulationSourceBaseComponent (updater), object (o)
{
    setSize (0, 24);
}

void TempoDisplay::timerCallback()
{
    // The weak reference turns null when the node is deleted and a cast of null stays null, so one
    // test covers both a deleted node and a wrong type.
    auto* t = dynamic_cast<tempo_sync*> (object.get());

    if (t == nullptr)
        return;

    const double ms = t->getCurrentTempoMilliseconds();

    if (ms != shownTime)
    {
        shownTime = ms;
        repaint();
    }
}

void TempoDisplay::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont (orva::PopupLookAndFeel::getRegularFont (13.0f));
    g.drawText (getText(), getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
TableInterface::TableInterface (TableNode* object, orva::PooledUIUpdater* updater)
    : ExtraComponent<TableNode> (object, updater),
      editor (object != nullptr ? object->getUndoManager() : nullptr, object != nullptr ? object->getTable() : nullptr),
      dragArea (updater)
{
    addAndMakeVisible (editor);
    addAndMakeVisible (dragArea);
    setSize (512, 90);
}

void TableInterface::timerCallback()
{
    // Compares the table pointers: the editor is set again when the node has switched to another
    // table object, not when values inside the same table change.
    if (auto* t = getObject())
        if (auto* table = t->getTable(); table != editor.getEditedTable())
            editor.setEditedTable (table);
}

void TableInterface::resized()
{
    // The default 512 x 90 gives the editor 80 and the drag area 10; at 80 or less the drag area
    // gets 0.
    const int top = juce::jmin (getHeight(), editorHeight);
    editor.setBounds (0, 0, getWidth(), top);
    dragArea.setBounds (0, top, getWidth(), getHeight() - top);
}

//==============================================================================
SequencerInterface::SequencerInterface (orva::PooledUIUpdater* updater, orva::SliderPackData* pack)
    : SimpleTimer (updater), editor (pack), dragArea (updater)
{
    addAndMakeVisible (editor);
    addAndMakeVisible (dragArea);
    setSize (512, 100);
}

SequencerInterface::~SequencerInterface()
{
    // Ends the ticks while the editor still exists: timerCallback() reads it, and members are
    // destroyed before the SimpleTimer base.
    stop();
}

void SequencerInterface::timerCallback()
{
    // shownStep starts at -1, so the first step from 0 up differs from it and is drawn.
    if (auto* p = editor.getData(); p != nullptr && p->getDisplayedIndex() != shownStep)
    {
        shownStep = p->getDisplayedIndex();
        editor.repaint();
    }
}

void SequencerInterface::resized()
{
    const int top = juce::jmin (getHeight(), editorHeight);
    editor.setBounds (0, 0, getWidth(), top);
    dragArea.setBounds (0, top, getWidth(), getHeight() - top);
}

ExtraDisplay* createSequencerDisplay (OrvaDspBase& object, orva::PooledUIUpdater* updater)
{
    // The two voice counts are unrelated types to the compiler, hence a cast for each. The pack is
    // fetched once, here, and the display stays with it.
    if (auto* mono = dynamic_cast<seq_impl<1>*> (&object))
        return new SequencerInterface (updater, mono->getSliderPack());

    if (auto* poly = dynamic_cast<seq_impl<numPolyVoices>*> (&object))
        return new SequencerInterface (updater, poly->getSliderPack());

    return nullptr;
}

ExtraDisplay* createTableDisplay (OrvaDspBase& object, orva::PooledUIUpdater* updater)
{
    auto* t = dynamic_cast<TableNode*> (&object);
    return t != nullptr ? new TableInterface (t, updater) : nullptr;
}

ExtraDisplay* createTempoDisplay (OrvaDspBase& object, orva::PooledUIUpdater* updater)
{
    auto* t = dynamic_cast<tempo_sync*> (&object);
    return t != nullptr ? new TempoDisplay (t, updater) : nullptr;
}

ExtraDisplay* createMidiDisplay (OrvaDspBase& object, orva::PooledUIUpdater* updater)
{
    if (auto* mono = dynamic_cast<MidiSourceNode<1>*> (&object))
        return new MidiDisplay<1> (mono, updater);

    if (auto* poly = dynamic_cast<MidiSourceNode<numPolyVoices>*> (&object))
        return new MidiDisplay<numPolyVoices> (poly, updater);

    return nullptr;
}

ExtraDisplay* createTimerDisplay (OrvaDspBase& object, orva::PooledUIUpdater* updater)
{
    if (auto* mono = dynamic_cast<TimerNode<1>*> (&object))
        return new TimerDisplay<1> (mono, updater);

    if (auto* poly = dynamic_cast<TimerNode<numPolyVoices>*> (&object))
        return new TimerDisplay<numPolyVoices> (poly, updater);

    return nullptr;
}

} // namespace core
} // namespace nodeloom
