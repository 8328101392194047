#pragma once

// The displays of the control sources: the MIDI source's meter and the
// timer's light, each above the strip modulation connections are dragged
// from, and the tempo sync's time in that strip.

#include "engine/node_graph/ControlSourceNodes.h"
#include "interface/node_editor/ModulationDisplays.h"
#include "interface/widgets/SliderPack.h"
#include "interface/widgets/TableEditor.h"
#include "interface/widgets/VuMeter.h"

namespace nodeloom
{
namespace core
{

/** A meter of the value the MIDI source sent last (the first voice's in the
    256-voice form) above the drag strip. Message thread. */
template <int NV>
class MidiDisplay : public ExtraComponent<MidiSourceNode<NV>>
{
public:
    MidiDisplay (MidiSourceNode<NV>* object, orva::PooledUIUpdater* updater);

    void timerCallback() override;
    void resized() override;

    const orva::VuMeter& getMeter() const noexcept { return meter; }

private:
    orva::VuMeter meter { 0.0f, 0.0f };
    ModulationSourceBaseComponent dragArea;
};

/** A light that is full at each tick of the timer and fades over ten
    updater ticks, above the drag strip. Message thread. */
template <int NV>
class TimerDisplay : public ExtraComponent<TimerNode<NV>>
{
public:
    TimerDisplay (TimerNode<NV>* object, orva::PooledUIUpdater* updater);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    float getLightLevel() const noexcept { return lightLevel; }

private:
    float lightLevel = 0.0f;
    ModulationSourceBaseComponent dragArea;
};

/** The tempo sync's length ("500 ms") in the drag strip. Message thread. */
class TempoDisplay : public ModulationSourceBaseComponent
{
public:
    TempoDisplay (tempo_sync* object, orva::PooledUIUpdater* updater);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    /** The text it shows. */
    juce::String getText() const { return juce::String ((int) shownTime) + " ms"; }

private:
    juce::WeakReference<OrvaDspBase> object;
    double shownTime = 0.0;
};

/** The table node's table in an editor above the drag strip; it follows
    the node to another table on the next tick. Message thread. */
class TableInterface : public ExtraComponent<TableNode>
{
public:
    TableInterface (TableNode* object, orva::PooledUIUpdater* updater);

    void timerCallback() override;
    void resized() override;

    const orva::TableEditor& getEditor() const noexcept { return editor; }

private:
    orva::TableEditor editor;
    ModulationSourceBaseComponent dragArea;
};

/** The sequencer's slider pack (the one selected when the display was made)
    in an editor above the drag strip, redrawn when the step it plays
    moves. Message thread. */
class SequencerInterface : public juce::Component,
                           public orva::PooledUIUpdater::SimpleTimer,
                           public ExtraDisplay
{
public:
    SequencerInterface (orva::PooledUIUpdater* updater, orva::SliderPackData* pack);
    ~SequencerInterface() override;

    void timerCallback() override;
    void resized() override;

    const orva::SliderPack& getEditor() const noexcept { return editor; }
    int getShownStep() const noexcept { return shownStep; }

private:
    orva::SliderPack editor;
    ModulationSourceBaseComponent dragArea;
    int shownStep = -1;
};

ExtraDisplay* createSequencerDisplay (OrvaDspBase& object, orva::PooledUIUpdater* updater);
ExtraDisplay* createTableDisplay (OrvaDspBase& object, orva::PooledUIUpdater* updater);
ExtraDisplay* createTempoDisplay (OrvaDspBase& object, orva::PooledUIUpdater* updater);
ExtraDisplay* createMidiDisplay (OrvaDspBase& object, orva::PooledUIUpdater* updater);
ExtraDisplay* createTimerDisplay (OrvaDspBase& object, orva::PooledUIUpdater* updater);

} // namespace core
} // namespace nodeloom
