#include "interface/node_editor/ContainerComponent.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/Processor.h"
#include "engine/node_graph/NodeContainer.h"
#include "engine/node_graph/WrapperNode.h"
#include "interface/markdown/MarkdownRenderer.h"
#include "interface/node_editor/DspNetworkGraph.h"
#include "interface/node_editor/KeyboardPopup.h"
#include "engine/core/services/MessageWindow.h"
#include "interface/node_editor/MacroParameterSlider.h"
#include "interface/node_editor/MacroPropertyEditor.h"

namespace nodeloom
{

using namespace PropertyIds;

namespace
{

struct HelpBox
{
    int width = 0, height = 0;
};

HelpBox getHelpBox (NodeBase* n)
{
    if (n == nullptr)
        return {};

    auto& help = n->getHelpManager();
    const auto h = help.getHeight();
    return { h > 0.0f ? juce::roundToInt (help.getWidth() + 30.0f) : 0, juce::roundToInt (h + 20.0f) };
}

void addPin (juce::Path& p, float x, float y)
{
    p.addPieSegment (x - 5.0f, y - 5.0f, 10.0f, 10.0f, 0.0f, juce::MathConstants<float>::twoPi, 0.5f);
}

void addLine (juce::Path& p, float x1, float y1, float x2, float y2)
{
    juce::Path line;
    line.startNewSubPath (x1, y1);
    line.lineTo (x2, y2);
    juce::PathStrokeType (2.0f).createStrokedPath (line, line);
    p.addPath (line);
}

/** The top of the cable area and what lies below it. */
std::pair<int, int> getCableArea (const juce::ValueTree& data, int h)
{
    int top = juce::jmin (h, 24);
    int rest = h - top;

    if ((bool) data[ShowParameters])
    {
        const int strip = juce::jmin (rest, 76);
        top += strip;
        rest -= strip;
    }

    return { top, rest };
}

int firstChildBelow (const juce::OwnedArray<NodeComponent>& children, juce::Point<int> p, bool horizontal)
{
    for (int i = 0; i < children.size(); ++i)
    {
        const auto b = children[i]->getBounds();

        if (horizontal ? (b.getX() + b.getWidth() / 2 > p.x) : (b.getY() + b.getHeight() / 2 > p.y))
            return i;
    }

    return children.size();
}

juce::Rectangle<float> stackedRuler (const juce::OwnedArray<NodeComponent>& children, int index, int w, int h)
{
    const int y = index < children.size() && index >= 0 ? children[index]->getY() : h - 24;
    return { 10.0f, (float) (y - 7), (float) (w - 20), 5.0f };
}

} // namespace

//==============================================================================
ContainerComponent::Updater::Updater (ContainerComponent& p) : parent (p), data (p.dataReference)
{
    data.addListener (this);

    if (auto* n = p.getNode())
        if (auto* network = n->getRootNetwork())
            if (auto* mc = network->getMainController())
                enablePooledUpdate (mc->getGlobalUIUpdater());

    addChangeListener (this);
}

ContainerComponent::Updater::~Updater()
{
    cancelPendingUpdate();
    data.removeListener (this);
    removeChangeListener (this);
}

void ContainerComponent::Updater::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id)
{
    if (id == Bypassed)
        triggerAsyncUpdate();
    else if (id == Folded || id == ShowParameters)
        sendPooledChangeMessage();
}

void ContainerComponent::Updater::structureChanged (const juce::ValueTree& parentTree)
{
    if (parentTree == data)
        sendPooledChangeMessage();
}

void ContainerComponent::Updater::valueTreeChildAdded (juce::ValueTree& parentTree, juce::ValueTree&) { structureChanged (parentTree); }
void ContainerComponent::Updater::valueTreeChildRemoved (juce::ValueTree& parentTree, juce::ValueTree&, int) { structureChanged (parentTree); }
void ContainerComponent::Updater::valueTreeChildOrderChanged (juce::ValueTree& parentTree, int, int) { structureChanged (parentTree); }

void ContainerComponent::Updater::handleAsyncUpdate()
{
    parent.repaint();
}

void ContainerComponent::Updater::changeListenerCallback (orva::SafeChangeBroadcaster*)
{
    parent.rebuildNodeComponents();
}

//==============================================================================
ContainerComponent::ContainerComponent (NodeBase* containerNode)
    : NodeComponent (containerNode),
      updater (std::make_unique<Updater> (*this)),
      parameters (*this)
{
    addAndMakeVisible (parameters);
    setOpaque (true);
    rebuildNodeComponents();
}

ContainerComponent::~ContainerComponent()
{
    for (auto* c : childNodeComponents)
        if (auto* n = c->getNode())
            n->getHelpManager().removeHelpListener (this);

    updater.reset();
    childNodeComponents.clear();
}

void ContainerComponent::rebuildNodeComponents()
{
    for (auto* c : childNodeComponents)
        if (auto* n = c->getNode())
            n->getHelpManager().removeHelpListener (this);

    childNodeComponents.clear();

    if (auto* container = getNode() != nullptr ? getNode()->asContainer() : nullptr)
    {
        for (int i = 0; i < container->getNumChildren(); ++i)
        {
            auto* child = container->getChild (i);

            if (child == nullptr)
                continue;

            auto* c = createEditorComponent (child);
            child->getHelpManager().addHelpListener (this);
            addAndMakeVisible (c);
            childNodeComponents.add (c);
        }
    }

    resized();
    repaint();
}

void ContainerComponent::resized()
{
    NodeComponent::resized();
    const int w = getWidth(), h = getHeight();
    parameters.setVisible ((bool) dataReference[ShowParameters]);
    parameters.setBounds (10, juce::jmin (h, 24), juce::jmax (w - 20, 0), juce::jmin (h - juce::jmin (h, 24), 76));
}

juce::Point<int> ContainerComponent::getStartPosition() const
{
    return (bool) dataReference[ShowParameters] ? juce::Point<int> (10, 134) : juce::Point<int> (10, 58);
}

void ContainerComponent::mouseMove (const juce::MouseEvent& e)
{
    insertPosition = getInsertPosition (e.getPosition());
    repaint();
}

void ContainerComponent::mouseEnter (const juce::MouseEvent& e) { mouseMove (e); }

void ContainerComponent::mouseExit (const juce::MouseEvent&)
{
    insertPosition = -1;
    repaint();
}

void ContainerComponent::mouseDown (const juce::MouseEvent& e)
{
    if (auto* graph = getGraph(); graph != nullptr && ! e.mods.isPopupMenu())
        openCreationPopup (*graph);
}

void ContainerComponent::helpChanged (float, float)
{
    if (auto* graph = getGraph())
        graph->fitToRootLayout();

    repaint();
}

void ContainerComponent::setDropTarget (juce::Point<int> position)
{
    if (position.isOrigin())
    {
        clearDropTarget();
        return;
    }

    const int newPosition = getInsertPosition (position);

    if (newPosition != addPosition)
    {
        addPosition = newPosition;
        repaint();
    }
}

void ContainerComponent::clearDropTarget()
{
    if (addPosition != -1)
    {
        addPosition = -1;
        repaint();
    }

    for (auto* c : childNodeComponents)
        if (auto* container = dynamic_cast<ContainerComponent*> (c))
            container->clearDropTarget();
}

void ContainerComponent::removeDraggedNode (NodeComponent* c)
{
    const int i = childNodeComponents.indexOf (c);

    if (i < 0)
        return;

    removeChildComponent (c);
    childNodeComponents.removeObject (c, false);

    auto* placeholder = new DeactivatedComponent (c->getNode());
    placeholder->setBounds (c->getBounds());
    addAndMakeVisible (placeholder);
    childNodeComponents.insert (i, placeholder);

    resized();
    repaint();
}

void ContainerComponent::insertDraggedNode (NodeComponent* c, bool copyNode)
{
    for (int i = 0; i < childNodeComponents.size(); ++i)
    {
        if (dynamic_cast<DeactivatedComponent*> (childNodeComponents[i]) != nullptr)
        {
            if (! copyNode && i < addPosition)
                --addPosition;

            childNodeComponents.remove (i);
            break;
        }
    }

    auto* container = getNode();
    auto* dragged = c != nullptr ? c->getNode() : nullptr;

    if (addPosition == -1 || container == nullptr || dragged == nullptr)
        return;

    const int index = addPosition;
    addPosition = -1;

    if (copyNode)
    {
        auto* network = container->getRootNetwork();

        if (network == nullptr)
            return;

        auto copy = network->copyTreeWithFreshIds (dragged->getValueTree());
        const bool poly = container->asContainer()->isInPolyphonicNetwork();
        network->createNodeFromTree (poly, copy, true);
        container->getValueTree().getOrCreateChildWithName (Nodes, network->getUndoManager())
            .addChild (copy, index, network->getUndoManager());
    }
    else
        dragged->setParent (juce::var (container), index);
}

float ContainerComponent::getPinXOffset (int channel) const
{
    const int n = (int) dataReference[NumChannels];
    const int w = getWidth();
    return (float) (w / 2 + 24 * channel - 12 * n + 12) - (float) w / 2.0f;
}

void ContainerComponent::paintHelp (juce::Graphics& g)
{
    for (auto* c : childNodeComponents)
    {
        auto* n = c->getNode();

        if (n == nullptr || n->getHelpManager().getHeight() <= 0.0f)
            continue;

        auto& help = n->getHelpManager();
        const float hw = help.getWidth() + 30.0f, hh = help.getHeight() + 20.0f;

        if (hw <= 0.0f || hh <= 0.0f)
            continue;

        const float gap = juce::jmin (hw, 10.0f);
        const auto cb = c->getBounds().toFloat();
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x19));
        g.fillRoundedRectangle (cb.getRight() + gap, cb.getY(), hw - gap, hh, 2.0f);

        orva::MarkdownRenderer renderer (help.getText());
        renderer.parse();
        juce::Rectangle<float> area (cb.getRight() + gap + 10.0f, cb.getY() + 10.0f, juce::jmax (hw - gap - 20.0f, 0.0f),
                                     juce::jmax (hh - 20.0f, 0.0f));
        renderer.draw (g, area);
    }
}

void ContainerComponent::paintMarkers (juce::Graphics& g, juce::Colour dropRulerColour)
{
    if (insertPosition != -1)
    {
        g.fillAll (juce::Colours::white.withAlpha ((juce::uint8) 0x02));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        g.fillRoundedRectangle (getInsertRuler (insertPosition), 2.5f);
    }

    if (addPosition != -1)
    {
        g.setColour (juce::Colour (0x0c90ffb1));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
        g.setColour (dropRulerColour);
        g.fillRoundedRectangle (getInsertRuler (addPosition), 2.5f);
    }
}

void ContainerComponent::paintGrid (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x07));
    int y = 0;

    if (auto* graph = getGraph())
        y = ((graph->getLocalPoint (this, juce::Point<int>()).y + 15) % 10 + 10) % 10;

    if (getWidth() - 3 > 3)
        for (; y < getHeight(); y += 10)
            g.fillRect (3, y, getWidth() - 6, 1);
}

//==============================================================================
void SerialNodeComponent::resized()
{
    ContainerComponent::resized();
    auto p = getStartPosition();

    for (auto* c : childNodeComponents)
    {
        auto* n = c->getNode();

        if (n == nullptr)
            continue;

        auto b = n->getPositionInCanvas (p);

        if ((bool) n->getValueTree()[Folded])
            b.setHeight (24);

        const auto help = getHelpBox (n);
        c->setBounds (b);
        c->setTopLeftPosition ((getWidth() - help.width - b.getWidth()) / 2, b.getY());
        p = { 10, b.getY() + juce::jmax (b.getHeight(), help.height) + 10 };
    }
}

int SerialNodeComponent::getInsertPosition (juce::Point<int> position) const
{
    return firstChildBelow (childNodeComponents, position, false);
}

juce::Rectangle<float> SerialNodeComponent::getInsertRuler (int index) const
{
    return stackedRuler (childNodeComponents, index, getWidth(), getHeight());
}

void SerialNodeComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    auto background = juce::Colour (0xff3f363a);

    if (getParentComponent() != nullptr && getParentComponent() == getGraph())
    {
        background = getOutlineColour();
        background = background.withSaturation (juce::jmin (1.0f, background.getSaturation() * 0.6f));
        background = background.withBrightness (juce::jmin (1.0f, background.getBrightness() * 0.8f));
    }

    g.setColour (background);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    g.setColour (getOutlineColour());
    g.drawRect (getLocalBounds().toFloat().reduced (1.5f), 3.0f);
    paintGrid (g);

    const auto [top, rest] = getCableArea (dataReference, h);
    juce::Path cables;

    for (int channel = 0; channel < (int) dataReference[NumChannels]; ++channel)
    {
        const float xo = getPinXOffset (channel);
        const float x = (float) (w / 2) + xo;
        const float yIn = (float) (top + juce::jmin (rest, 24) / 2);
        const float yOut = (float) (top + rest - juce::jmin (rest - juce::jmin (rest, 24), 10));

        addPin (cables, x, yIn);
        addPin (cables, x, yOut);

        if (childNodeComponents.isEmpty())
        {
            addLine (cables, x, yIn, x, yIn + 22.0f);
            addLine (cables, x, yOut, x, (float) (h - 34));
            continue;
        }

        const auto first = childNodeComponents.getFirst()->getBounds().toFloat();
        const auto last = childNodeComponents.getLast()->getBounds().toFloat();
        addLine (cables, x, yIn, first.getCentreX() + xo, first.getY());
        addLine (cables, x, yOut, last.getCentreX() + xo, last.getBottom());

        for (int i = 0; i + 1 < childNodeComponents.size(); ++i)
        {
            const auto a = childNodeComponents[i]->getBounds();
            const auto b = childNodeComponents[i + 1]->getBounds().toFloat();
            addLine (cables, (float) (a.getX() + a.getWidth() / 2) + xo, (float) a.getBottom(), b.getCentreX() + xo, b.getY());
        }
    }

    g.setColour (juce::Colour (0xffaaaaaa));
    g.fillPath (cables);

    paintHelp (g);
    paintMarkers (g, juce::Colour (0xff90ffb1));
}

//==============================================================================
void ParallelNodeComponent::resized()
{
    ContainerComponent::resized();
    const auto start = getStartPosition();
    auto p = start;

    for (auto* c : childNodeComponents)
    {
        auto* n = c->getNode();

        if (n == nullptr)
            continue;

        auto b = n->getPositionInCanvas (p);

        if ((bool) n->getValueTree()[Folded])
            b.setHeight (24);

        c->setBounds (b);
        p = { b.getX() + b.getWidth() + getHelpBox (n).width + 10, start.y };
    }
}

int ParallelNodeComponent::getInsertPosition (juce::Point<int> position) const
{
    return firstChildBelow (childNodeComponents, position, true);
}

juce::Rectangle<float> ParallelNodeComponent::getInsertRuler (int index) const
{
    const int h = getHeight();

    if (childNodeComponents.isEmpty())
        return { (float) (getWidth() / 2 - 2), 24.0f, 5.0f, (float) (h - 24) };

    const int x = index >= 0 && index < childNodeComponents.size() ? childNodeComponents[index]->getX() : getWidth();
    return { (float) (x - 7), 24.0f, 5.0f, (float) (h - 24) };
}

void ParallelNodeComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (header.isDragging)
        g.beginTransparencyLayer (0.3f);

    const bool multi = dataReference[FactoryPath].toString() == "container.multi";
    g.setColour (juce::Colour (multi ? 0xff393f36 : 0xff39363f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    g.setColour (getOutlineColour());
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.5f), 5.0f, 3.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x07));

    if (h > 0)
        for (int x = 0; x < w; x += 10)
            g.fillRect (x, 0, 1, h);

    auto* node = getNode();
    const bool bypassed = node != nullptr && node->isBypassed();
    const auto [top, rest] = getCableArea (dataReference, h);
    juce::Path cables;

    for (int channel = 0; ! bypassed && channel < (int) dataReference[NumChannels]; ++channel)
    {
        const float xo = getPinXOffset (channel);
        const float x = (float) (w / 2) + xo;
        const int m = rest - juce::jmin (rest, 5) - juce::jmin (rest - juce::jmin (rest, 5), 5);
        const int a = juce::jmin (m, 24);
        const float yIn = (float) (top + juce::jmin (rest, 5) + a / 2);
        const int b = juce::jmin (m - a, 24);
        const float yOut = (float) (top + juce::jmin (rest, 5) + m - b + b / 2);

        addPin (cables, x, yIn);
        addPin (cables, x, yOut);

        if (multi)
        {
            int d = 0;

            for (auto* c : childNodeComponents)
            {
                auto* childNode = c->getNode();
                const int count = childNode != nullptr ? (int) childNode->getValueTree()[NumChannels] : 0;

                if (channel >= d && channel < d + count)
                {
                    if (! childNode->isBypassed())
                    {
                        const auto cb = c->getBounds().toFloat();
                        const float xc = cb.getCentreX() + getPinXOffset (channel - d);
                        addLine (cables, x, yIn, xc, cb.getY());
                        addLine (cables, xc, cb.getBottom(), x, yOut);
                    }

                    break;
                }

                d += count;
            }
        }
        else
        {
            for (auto* c : childNodeComponents)
            {
                const auto cb = c->getBounds().toFloat();
                addLine (cables, x, yIn, cb.getCentreX() + xo, cb.getY());
                addLine (cables, cb.getCentreX() + xo, cb.getBottom(), x, yOut);
            }
        }
    }

    g.setColour (juce::Colour (0xffaaaaaa));
    g.fillPath (cables);

    paintHelp (g);
    paintMarkers (g, juce::Colour (0xcc90ffb1));

    if (header.isDragging)
        g.endTransparencyLayer();
}

//==============================================================================
void ModChainNodeComponent::resized()
{
    ContainerComponent::resized();
    auto p = getStartPosition();

    for (auto* c : childNodeComponents)
    {
        auto* n = c->getNode();

        if (n == nullptr)
            continue;

        const auto help = getHelpBox (n);
        auto b = n->getBoundsToDisplay (n->getPositionInCanvas (p));

        if ((bool) n->getValueTree()[Folded])
            b = { p.x, p.y, 128, 24 };

        c->setBounds (b);
        c->setTopLeftPosition ((getWidth() - help.width - b.getWidth()) / 2, b.getY());
        p = { 10, b.getY() + juce::jmax (b.getHeight(), help.height) + 10 };
    }
}

int ModChainNodeComponent::getInsertPosition (juce::Point<int> position) const
{
    return firstChildBelow (childNodeComponents, position, false);
}

juce::Rectangle<float> ModChainNodeComponent::getInsertRuler (int index) const
{
    return stackedRuler (childNodeComponents, index, getWidth(), getHeight());
}

void ModChainNodeComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xcd403c32));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    g.setColour (getOutlineColour());
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.5f), 5.0f, 3.0f);
    paintGrid (g);
    paintHelp (g);
    paintMarkers (g, juce::Colour (0xcc90ffb1));
}

//==============================================================================
void installNodeHelpMeasure()
{
    NodeBase::HelpManager::setMeasure ([] (const juce::String& text, float width, juce::Colour)
    {
        orva::MarkdownRenderer renderer (text);
        renderer.parse();
        return renderer.getHeightForWidth (width);
    });
}

//==============================================================================
NodeComponent* createEditorComponent (NodeBase* n)
{
    if (n == nullptr)
        return nullptr;

    if (n->asContainer() != nullptr)
    {
        const auto path = n->getValueTree()[FactoryPath].toString();

        if (path == "container.modchain")
            return new ModChainNodeComponent (n);

        if (dynamic_cast<ParallelNode*> (n) != nullptr)
            return new ParallelNodeComponent (n);

        return new SerialNodeComponent (n);
    }

    if (auto* w = dynamic_cast<WrapperNode*> (n))
    {
        auto* box = new DefaultParameterNodeComponent (n);

        if (auto* display = dynamic_cast<juce::Component*> (w->createExtraComponent()))
            box->setExtraComponent (display);

        return box;
    }

    return new NodeComponent (n);
}

//==============================================================================
juce::Path ContainerParameterList::Factory::createPath (const juce::String& id)
{
    NodeComponent::Factory icons;
    const auto name = normaliseName (id);

    if (name == "add")
        return icons.createPath ("newnode");

    if (name == "drag")
        return icons.createPath ("goto");

    return {};
}

ContainerParameterList::ContainerParameterList (ContainerComponent& p)
    : parent (p),
      parameterTree (p.dataReference.getChildWithName (Parameters)),
      dragButton ("drag", this, pathFactory),
      addButton ("add", this, pathFactory)
{
    if (! parameterTree.isValid())
    {
        auto* n = p.getNode();
        auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
        parameterTree = p.dataReference.getOrCreateChildWithName (Parameters, network != nullptr ? network->getUndoManager() : nullptr);
    }

    parameterTree.addListener (this);
    addAndMakeVisible (dragButton);
    addAndMakeVisible (addButton);
    dragButton.enableToggleMode();
    rebuildSliders();
}

ContainerParameterList::~ContainerParameterList()
{
    cancelPendingUpdate();
    parameterTree.removeListener (this);
    sliders.clear();
    masterReference.clear();
}

void ContainerParameterList::rebuildSliders()
{
    sliders.clear();

    if (auto* n = parent.getNode())
    {
        for (int i = 0; i < n->getNumParameters(); ++i)
        {
            auto* s = sliders.add (new MacroParameterSlider (n, i));
            s->slider.onEditParameter = MacroPropertyEditor::showForSlider;
            s->setWantsKeyboardFocus (true);
            addAndMakeVisible (s);
        }
    }

    resized();
}

void ContainerParameterList::parameterListChanged (const juce::ValueTree& parentTree)
{
    if (! parentTree.hasType (Connections))
        triggerAsyncUpdate();
}

void ContainerParameterList::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x19));
}

void ContainerParameterList::resized()
{
    const int w = getWidth(), h = getHeight();
    const int c = juce::jmin (w, h / 3);
    addButton.setBounds (3, 3, juce::jmax (c - 6, 0), juce::jmax (juce::jmin (h, c) - 6, 0));
    dragButton.setBounds (3, juce::jmin (h, c) + 3, juce::jmax (c - 6, 0), juce::jmax (juce::jmin (h - juce::jmin (h, c), c) - 6, 0));

    int x = c;

    for (auto* s : sliders)
    {
        const int sw = juce::jmin (100, juce::jmax (w - x, 0));
        s->setBounds (x, 0, sw, h);
        x += sw;
    }
}

void ContainerParameterList::buttonClicked (juce::Button* b)
{
    if (b == &addButton)
        addParameter();
    else if (b == &dragButton)
        for (auto* s : sliders)
            s->setEditEnabled (dragButton.getToggleState());
}

void ContainerParameterList::addParameter()
{
    juce::WeakReference<ContainerParameterList> safeThis (this);

    orva::getCustomName ("Parameter", "Enter the parameter name", [safeThis] (const juce::String& name)
    {
        if (auto* list = safeThis.get())
            list->nameEntered (name);
    });
}

void ContainerParameterList::nameEntered (const juce::String& name)
{
    auto* n = parent.getNode();

    if (name.isEmpty() || n == nullptr)
        return;

    if (n->getParameter (name) != nullptr)
    {
        juce::WeakReference<ContainerParameterList> safeThis (this);

        orva::showMessageWindowAsync ("Already there", "The parameter " + name + " already exists. You need to be more creative.", 1,
                                      [safeThis]
                                      {
                                          if (safeThis.get() == nullptr)
                                              return;

                                          orva::getCustomName ("Parameter", "Enter a new parameter name", [safeThis] (const juce::String& next)
                                          {
                                              if (auto* list = safeThis.get())
                                                  list->nameEntered (next);
                                          });
                                      });
        return;
    }

    juce::ValueTree p (Parameter);
    p.setProperty (ID, name, nullptr);
    p.setProperty (MinValue, 0.0, nullptr);
    p.setProperty (MaxValue, 1.0, nullptr);
    p.setProperty (StepSize, 0.01, nullptr);
    p.setProperty (SkewFactor, 1.0, nullptr);
    p.setProperty (Value, 1.0, nullptr);

    auto* network = n->getRootNetwork();
    parameterTree.appendChild (p, network != nullptr ? network->getUndoManager() : nullptr);
}

} // namespace nodeloom
