#pragma once

// The displays a leaf node shows in the graph editor: the base of an
// implementation's display, the strip a modulation source's connections are
// dragged from and the strip that plots what the source sends.

#include <type_traits>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/services/PooledUIUpdater.h"
#include "engine/node_graph/ModulationSourceNode.h"
#include "engine/node_graph/OrvaDspBase.h"
#include "interface/node_editor/NodeComponent.h"

namespace nodeloom
{

/** The base of an implementation's display: it reads the object (held
    weakly: gone, it reads null) on the updater's tick. Message thread. */
template <class T>
class ExtraComponent : public juce::Component,
                       public orva::PooledUIUpdater::SimpleTimer,
                       public ExtraDisplay
{
public:
    using WeakBase = std::conditional_t<std::is_base_of_v<OrvaDspBase, T>, OrvaDspBase, T>;

    ExtraComponent (T* object, orva::PooledUIUpdater* updater) : SimpleTimer (updater), displayed (object) {}

    ~ExtraComponent() override
    {
        displayed = nullptr;
        stop();
    }

protected:
    /** The displayed object, null once it is gone. */
    T* getObject() const noexcept { return static_cast<T*> (displayed.get()); }

private:
    juce::WeakReference<WeakBase> displayed;
};

/** The strip of a modulation source: "Drag to modulation target", from
    which a drag carries the description ("ID" the source's id,
    "ModulationTarget" true) to a parameter's knob. */
class ModulationSourceBaseComponent : public juce::Component,
                                      public orva::PooledUIUpdater::SimpleTimer,
                                      public ExtraDisplay
{
public:
    explicit ModulationSourceBaseComponent (orva::PooledUIUpdater* updater);
    ~ModulationSourceBaseComponent() override;

    /** The node of the first node box among the parents, when it is a modulation source. */
    ModulationSourceNode* getSourceNodeFromParent();

    juce::Image createDragImage();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void timerCallback() override {}

    /** The drag's description for a source of that id. */
    static juce::var createDragDescription (const juce::String& sourceId);

protected:
    juce::WeakReference<ModulationSourceNode> sourceNode;
};

/** The strip with bars of the last two seconds the source sent, oldest at
    the left: it scrolls from right to left as values come. */
class ModulationSourcePlotter : public ModulationSourceBaseComponent
{
public:
    explicit ModulationSourcePlotter (orva::PooledUIUpdater* updater);

    void paint (juce::Graphics& g) override;

    /** Every second tick: the bars rebuilt from the source's values, a repaint once more than 4 pixels' worth came. */
    void timerCallback() override;

    const juce::RectangleList<float>& getBars() const noexcept { return bars; }

private:
    float pendingPixels = 0.0f;
    bool tick = false;
    juce::RectangleList<float> bars;
    juce::AudioSampleBuffer buffer;
};

/** Gives the engine's nodes these displays (NodeDisplays). Called once by the composition. */
void installNodeDisplays();

} // namespace nodeloom
