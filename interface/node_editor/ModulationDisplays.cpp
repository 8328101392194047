/*
 * Draws the strip a modulation source shows in its node box, starts the drag that connects it to a
 * parameter, and sets which display is built for each kind of node. The strip looks up its source
 * through the enclosing box when it is first needed, and the right click, the drag and the plot
 * share that lookup. The plotter rebuilds its bars on the updater's ticks and paint draws them
 * later, so the bar list is the link between the two.
 */
#include "interface/node_editor/ModulationDisplays.h"
#include "interface/node_editor/MacroPropertyEditor.h"
#include "interface/node_editor/RoutingDisplays.h"
#include "interface/node_editor/ContainerComponent.h"
#include "interface/node_editor/HardcodedNodeComponent.h"

#include "interface/node_editor/AnalyserDisplays.h"
#include "interface/node_editor/FilterNodeDisplays.h"

#include "interface/node_editor/ControlSourceDisplays.h"
#include "interface/node_editor/OscillatorDisplay.h"
#include "interface/node_editor/CodeLine.h"
#include "interface/node_editor/SoulNodeDisplay.h"

#include <cmath>

namespace nodeloom
{

ModulationSourceBaseComponent::ModulationSourceBaseComponent (orva::PooledUIUpdater* updater) : SimpleTimer (updater)
{
}

ModulationSourceBaseComponent::~ModulationSourceBaseComponent()
{
    stop();
}

ModulationSourceNode* ModulationSourceBaseComponent::getSourceNodeFromParent()
{
    // The node is kept weakly: once it is gone the reference reads null and the next call searches
    // again. The search ends at the nearest box, so a strip inside a box that is no modulation
    // source gets null.
    if (sourceNode.get() == nullptr)
        if (auto* box = findParentComponentOfClass<NodeComponent>())
            if (auto* m = dynamic_cast<ModulationSourceNode*> (box->getNode()); m != nullptr && m->isModulationSource())
                sourceNode = m;

    return sourceNode.get();
}

juce::var ModulationSourceBaseComponent::createDragDescription (const juce::String& sourceId)
{
    // The var takes its own reference to the counted object, so the description outlives this
    // local pointer.
    juce::DynamicObject::Ptr d (new juce::DynamicObject());
    d->setProperty (PropertyIds::ID, sourceId);
    d->setProperty (PropertyIds::ModulationTarget, true);
    return juce::var (d.get());
}

juce::Image ModulationSourceBaseComponent::createDragImage()
{
    juce::Image img (juce::Image::ARGB, 100, 60, true);
    juce::Graphics g (img);
    g.fillAll (juce::Colour (0x6690FFB1));
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (14.0f));

    if (auto* s = getSourceNodeFromParent())
        g.drawText (s->getId(), juce::Rectangle<int> (0, 0, 128, 48), juce::Justification::centred, true);

    return img;
}

void ModulationSourceBaseComponent::paint (juce::Graphics& g)
{
    // The cast picks the overload that takes 0 to 255: 0x19 is 25, about a tenth opaque.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x19));
    g.drawRect (getLocalBounds(), 1);
    g.setFont (juce::Font (14.0f));
    g.drawText ("Drag to modulation target", getLocalBounds(), juce::Justification::centred, true);
}

void ModulationSourceBaseComponent::mouseDown (const juce::MouseEvent& e)
{
    // The right click opens the editor of the source's targets in the graph
    // window; outside one there is nothing to open.
    if (e.mods.isRightButtonDown())
        if (auto* s = getSourceNodeFromParent())
            MacroPropertyEditor::showForModulationSource (*this, s);
}

void ModulationSourceBaseComponent::mouseDrag (const juce::MouseEvent&)
{
    auto* s = getSourceNodeFromParent();
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    if (s == nullptr || container == nullptr)
        return;

    const juce::ScaledImage image (createDragImage());
    container->startDragging (createDragDescription (s->getId()), this, image, false);
}

//==============================================================================
ModulationSourcePlotter::ModulationSourcePlotter (orva::PooledUIUpdater* updater)
    : ModulationSourceBaseComponent (updater),
      buffer (1, ModulationSourceNode::ringBufferSize)
{
    // An opaque component must cover its whole area, which paint does by filling with a solid
    // colour before anything else.
    setOpaque (true);
    setSize (0, 60);
    buffer.clear();
}

void ModulationSourcePlotter::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF333333));
    g.setColour (juce::Colour (0xFF999999));
    g.fillRectList (bars);
    ModulationSourceBaseComponent::paint (g);
}

void ModulationSourcePlotter::timerCallback()
{
    // The first call finds tick false, sets it and leaves; the second goes on to the work.
    const bool wasTicked = tick;
    tick = ! tick;

    if (! wasTicked)
        return;

    auto* s = getSourceNodeFromParent();

    if (s == nullptr)
        return;

    const int newValues = s->fillAnalysisBuffer (buffer);
    const float w = (float) getWidth() - 4.0f;
    // Were the ring 4000 values long and the strip 204 wide, the 200 columns would hold 20 values
    // each, and 50 new values would add 2.5 pending pixels. jmax keeps the divisor above zero
    // while the strip has no width.
    const float samplesPerPixel = (float) ModulationSourceNode::ringBufferSize / (float) juce::jmax (1, (int) w);

    pendingPixels += (float) newValues / samplesPerPixel;
    bars.clear();

    const float hh = (float) getHeight() - 4.0f;

    for (int x = 0; (float) x < w; ++x)
    {
        const int start = juce::jlimit (0, buffer.getNumSamples(), (int) ((float) x * samplesPerPixel));
        const int end = juce::jlimit (start, buffer.getNumSamples(), (int) ((float) (x + 1) * samplesPerPixel));
        const float peak = buffer.hasBeenCleared() || end <= start ? 0.0f : juce::jlimit (0.0f, 1.0f, buffer.getMagnitude (0, start, end - start));
        // The bar stands on the bottom margin: at height 60, hh is 56, so a peak of 0.5 gives top
        // 30 and height 28, ending at 58.
        bars.addWithoutMerging ({ (float) x + 2.0f, hh + 2.0f - peak * hh, 1.0f, peak * hh });
    }

    if (pendingPixels > 4.0f)
    {
        // The remainder is carried over, so 9.5 pending pixels leave 1.5 and the pace of the
        // repaints follows the incoming values.
        pendingPixels = std::fmod (pendingPixels, 4.0f);
        repaint();
    }
}

//==============================================================================
void installNodeDisplays()
{
    installHardcodedNodeDisplays();
    installSoulNodeDisplays();
    installNodeHelpMeasure();

    NodeDisplays::setMaker ([] (NodeDisplays::Kind kind, OrvaDspBase& object, orva::PooledUIUpdater* updater) -> ExtraDisplay*
    {
        // There is no default case, so a compiler that warns about unhandled kinds can point out a
        // newly added one, which would get no display here.
        switch (kind)
        {
            case NodeDisplays::Kind::modulationSource:  return new ModulationSourceBaseComponent (updater);
            case NodeDisplays::Kind::modulationPlotter: return new ModulationSourcePlotter (updater);
            case NodeDisplays::Kind::filterCurve:       return new filters::FilterNodeGraph (&object, updater);
            case NodeDisplays::Kind::audioFile:         return new AudioFileNodeDisplay (dynamic_cast<AudioFileNodeBase*> (&object));
            case NodeDisplays::Kind::sendConnection:    return new routing::SendBaseComponent (&object, updater);
            case NodeDisplays::Kind::oscillatorWaveform: return core::createOscillatorDisplay (object, updater);
            case NodeDisplays::Kind::midiMeter:         return core::createMidiDisplay (object, updater);
            case NodeDisplays::Kind::timerLight:        return core::createTimerDisplay (object, updater);
            case NodeDisplays::Kind::tempoTime:         return core::createTempoDisplay (object, updater);
            case NodeDisplays::Kind::tableEditor:       return core::createTableDisplay (object, updater);
            case NodeDisplays::Kind::sliderPackEditor:  return core::createSequencerDisplay (object, updater);
            case NodeDisplays::Kind::spectrum:          return analyse::createSpectrumDisplay (object);
            case NodeDisplays::Kind::oscilloscope:      return analyse::createOscilloscopeDisplay (object);
            case NodeDisplays::Kind::codeLine:          return core::createCodeLine (object);
        }

        return nullptr;
    });
}

} // namespace nodeloom
