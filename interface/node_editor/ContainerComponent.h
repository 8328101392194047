#pragma once

// The box of a container: its children's boxes, the macro strip, the
// children's help, the hover and drop markers; and the three layouts.

#include <memory>

#include "engine/core/services/SafeChangeBroadcaster.h"
#include "interface/node_editor/ContainerParameterList.h"
#include "interface/node_editor/NodeComponent.h"

namespace nodeloom
{

/** Message thread. */
class ContainerComponent : public NodeComponent,
                           public juce::DragAndDropContainer,
                           public NodeBase::HelpManager::Listener
{
public:
    using ParameterComponent = ContainerParameterList;

    /** Rebuilds the children on structural and folding changes (pooled:
        a burst gives one rebuild), repaints on "Bypassed". The tree may
        change on any thread: both reach the box on the message thread. */
    class Updater : public orva::SafeChangeBroadcaster,
                    public orva::SafeChangeListener,
                    public juce::ValueTree::Listener,
                    private juce::AsyncUpdater
    {
    public:
        explicit Updater (ContainerComponent& parent);
        ~Updater() override;

        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override;
        void valueTreeChildAdded (juce::ValueTree& parentTree, juce::ValueTree&) override;
        void valueTreeChildRemoved (juce::ValueTree& parentTree, juce::ValueTree&, int) override;
        void valueTreeChildOrderChanged (juce::ValueTree& parentTree, int, int) override;
        void changeListenerCallback (orva::SafeChangeBroadcaster*) override;

    private:
        /** The repaint for "Bypassed", on the message thread whichever thread changed it. */
        void handleAsyncUpdate() override;

        void structureChanged (const juce::ValueTree& parentTree);

        ContainerComponent& parent;
        juce::ValueTree data;
    };

    explicit ContainerComponent (NodeBase* containerNode);
    ~ContainerComponent() override;

    void rebuildNodeComponents();

    /** The child index a dropped or created node would get at the point. */
    virtual int getInsertPosition (juce::Point<int> position) const = 0;

    /** The marker of the index. */
    virtual juce::Rectangle<float> getInsertRuler (int index) const { juce::ignoreUnused (index); return {}; }

    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    /** Opens the node creation popup at the position it marks. */
    void mouseDown (const juce::MouseEvent& e) override;

    void helpChanged (float newWidth, float newHeight) override;
    void repaintHelp() override { repaint(); }

    /** (10, 58), or (10, 134) with the macro strip shown. */
    juce::Point<int> getStartPosition() const;

    /** During a node drag: the drop index at the point; (0, 0) clears it. */
    void setDropTarget (juce::Point<int> position);
    void clearDropTarget();

    /** A drag starts: the child leaves (the caller owns it), a placeholder takes its place. */
    void removeDraggedNode (NodeComponent* c);

    /** A drag ends here: the node moved (or copied) to the drop index. */
    void insertDraggedNode (NodeComponent* c, bool copyNode);

    /** The x offset of a channel's pin from the middle. */
    float getPinXOffset (int channel) const;

    int getAddPosition() const noexcept { return addPosition; }
    int getHoverPosition() const noexcept { return insertPosition; }

    juce::OwnedArray<NodeComponent> childNodeComponents;

protected:
    void paintHelp (juce::Graphics& g);

    /** The hover and drop markers, drawn last by every layout. */
    void paintMarkers (juce::Graphics& g, juce::Colour dropRulerColour);

    void paintGrid (juce::Graphics& g);

    int addPosition = -1;
    int insertPosition = -1;

private:
    std::unique_ptr<Updater> updater;

public:
    ParameterComponent parameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContainerComponent)
};

/** Chains (also MIDI, frame, fixed-block and oversampling containers):
    children stacked and centred, one cable per channel through them. */
class SerialNodeComponent : public ContainerComponent
{
public:
    using ContainerComponent::ContainerComponent;

    void paint (juce::Graphics& g) override;
    void resized() override;
    int getInsertPosition (juce::Point<int> position) const override;
    juce::Rectangle<float> getInsertRuler (int index) const override;
};

/** Split, parallel and multi-channel containers: children side by side. */
class ParallelNodeComponent : public ContainerComponent
{
public:
    using ContainerComponent::ContainerComponent;

    void paint (juce::Graphics& g) override;
    void resized() override;
    int getInsertPosition (juce::Point<int> position) const override;
    juce::Rectangle<float> getInsertRuler (int index) const override;
};

/** Modulation chains: stacked like a chain, folded children 128 x 24, no cables. */
class ModChainNodeComponent : public ContainerComponent
{
public:
    using ContainerComponent::ContainerComponent;

    void paint (juce::Graphics& g) override;
    void resized() override;
    int getInsertPosition (juce::Point<int> position) const override;
    juce::Rectangle<float> getInsertRuler (int index) const override;
};

/** Gives the nodes' help (their "Comment") its height as markdown at its width. Part of installNodeDisplays(). */
void installNodeHelpMeasure();

} // namespace nodeloom
