/*
 * Shows the node graph in a viewport that can be zoomed and centred, and puts popups over it.
 * Popups open, change and close through showPopup(): it drops the old holder, stacks the overlay
 * and the new holder above the viewport, places the holder and then takes its backdrop. The holder
 * listens to its content's size and passes its own bounds on to the overlay, which draws the
 * shadow from them. A click on the overlay leads back to showPopup().
 */
#include "interface/node_editor/ScrollableGraphWindow.h"

#include <juce_opengl/juce_opengl.h>

#include "interface/look/GlobalOrvaLookAndFeel.h"

#include <cstdlib>

namespace nodeloom
{

/** Centres the graph view whenever it changes its size. */
struct DspNetworkGraph::ScrollableParent::GraphResizeWatcher : public juce::ComponentListener
{
    // Registers with the graph here and unregisters in the destructor, so the watcher must be
    // destroyed while the graph still exists.
    GraphResizeWatcher (ScrollableParent& w, juce::Component& g) : window (w), graph (g) { graph.addComponentListener (this); }
    ~GraphResizeWatcher() override { graph.removeComponentListener (this); }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            window.centreGraph();
    }

    ScrollableParent& window;
    juce::Component& graph;
};

//==============================================================================
DspNetworkGraph::ScrollableParent::ScrollableParent (DspNetwork* network)
    : graphViewport (std::make_unique<juce::Viewport>())
{
    addAndMakeVisible (*graphViewport);

    auto* graph = new DspNetworkGraph (network);
    // The viewport deletes the graph (second argument), so the raw pointer needs no other owner.
    graphViewport->setViewedComponent (graph, true);
    resizeWatcher = std::make_unique<GraphResizeWatcher> (*this, *graph);

    addChildComponent (overlay);

    if (shouldUseOpenGL())
    {
        glContext = std::make_unique<juce::OpenGLContext>();
        glContext->attachTo (*this);
    }

    setOpaque (true);
}

DspNetworkGraph::ScrollableParent::~ScrollableParent()
{
    // Detaching first ends the OpenGL rendering before the components it draws are deleted.
    if (glContext != nullptr)
        glContext->detach();

    popupHolder = nullptr;
    // The watcher's destructor still calls the graph, which dies with the viewport, so the watcher
    // goes first.
    resizeWatcher = nullptr;
    graphViewport = nullptr;
}

bool DspNetworkGraph::ScrollableParent::shouldUseOpenGL()
{
    // Only the presence of the variable counts, not its value.
    return std::getenv ("OV_NO_OPENGL") == nullptr && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

bool DspNetworkGraph::ScrollableParent::isUsingOpenGL() const noexcept
{
    return glContext != nullptr && glContext->isAttached();
}

DspNetworkGraph* DspNetworkGraph::ScrollableParent::getGraph() const
{
    return graphViewport != nullptr ? dynamic_cast<DspNetworkGraph*> (graphViewport->getViewedComponent()) : nullptr;
}

// The viewport leaves wheel turns with Ctrl to its parent, and scrolls with the others.
void DspNetworkGraph::ScrollableParent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! e.mods.isCtrlDown())
        return;

    // One wheel event changes the zoom by one fixed step, however large the turn: from 1.0 a turn
    // down gives 0.98, while a turn up stays at 1.0.
    zoom = juce::jlimit (minZoom, maxZoom, zoom + (wheel.deltaY > 0.0f ? zoomStep : -zoomStep));

    if (auto* graph = getGraph())
        graph->setTransform (juce::AffineTransform::scale (zoom));
}

void DspNetworkGraph::ScrollableParent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void DspNetworkGraph::ScrollableParent::resized()
{
    graphViewport->setBounds (getLocalBounds());
    overlay.setBounds (getLocalBounds());
    centreGraph();
}

void DspNetworkGraph::ScrollableParent::centreGraph()
{
    auto* graph = getGraph();

    if (graph == nullptr)
        return;

    const int gw = graph->getWidth(), gh = graph->getHeight(), w = getWidth(), h = getHeight();
    // The viewport itself is moved, not the graph: a graph 400 wide in a window of 1000 puts it at
    // x = 300. On an axis where the graph fills the window or exceeds it, the viewport stays at 0.
    graphViewport->setTopLeftPosition (gw < w ? (w - gw) / 2 : 0, gh < h ? (h - gh) / 2 : 0);
}

void DspNetworkGraph::ScrollableParent::showPopup (juce::Component* newComponent, juce::Rectangle<int> targetArea)
{
    // Shown again (at another target, say): the content outlives its old holder.
    if (popupHolder != nullptr && newComponent != nullptr && popupHolder->getContent() == newComponent)
    {
        // Unregistered by hand, as the holder's destructor skips this once the content is
        // released; the content would otherwise keep a pointer to the deleted holder.
        newComponent->removeComponentListener (popupHolder.get());
        popupHolder->removeChildComponent (newComponent);
        popupHolder->content.release();
    }

    popupHolder = nullptr;

    // Taken out and added again so that it lies in front of the viewport, with the holder added
    // after it in front of both.
    removeChildComponent (&overlay);

    if (newComponent != nullptr)
    {
        addChildComponent (overlay);
    }
    else if (auto* graph = getGraph(); graph != nullptr && graph->isShowing())
    {
        graph->grabKeyboardFocus();
    }

    if (newComponent != nullptr)
    {
        popupHolder = std::make_unique<Holder> (newComponent, targetArea);
        addAndMakeVisible (*popupHolder);
        // Needs the parent set just before, and must precede the snapshot, which covers the
        // holder's placed bounds.
        popupHolder->placeNearTarget();

        // What lies under the holder, blurred, as its backdrop.
        popupHolder->setVisible (false);
        auto backdrop = createComponentSnapshot (popupHolder->getBounds(), true, 1.0f);
        popupHolder->setVisible (true);

        if (backdrop.isValid())
        {
            juce::ImageConvolutionKernel blur (7);
            // A radius this large makes the weights of the 7 x 7 kernel nearly equal, so each
            // pixel becomes almost a plain average of its neighbourhood.
            blur.createGaussianBlur (60.0f);
            blur.applyToImage (backdrop, backdrop, backdrop.getBounds());
        }

        // Set once per showPopup(); a dragged holder carries the same picture along.
        popupHolder->backdrop = backdrop;
        popupHolder->repaint();

        if (popupHolder->isShowing())
            popupHolder->grabKeyboardFocus();
    }

    overlay.targetMark = targetArea.toFloat();
    overlay.shadowArea = popupHolder != nullptr ? popupHolder->getBounds() : juce::Rectangle<int>();
    overlay.repaint();
    overlay.setVisible (popupHolder != nullptr);
}

//==============================================================================
DspNetworkGraph::ScrollableParent::Holder::Holder (juce::Component* c, juce::Rectangle<int> target)
    : targetArea (target), content (c)
{
    addAndMakeVisible (*content);
    // Comes before the listener is added, so the first layout of the content doesn't call back
    // into the holder.
    sizeToContent();
    content->addComponentListener (this);
}

DspNetworkGraph::ScrollableParent::Holder::~Holder()
{
    if (content != nullptr)
        content->removeComponentListener (this);
}

void DspNetworkGraph::ScrollableParent::Holder::sizeToContent()
{
    // Content of 200 x 100 gives a holder of 220 x 152. resized() takes the same amounts off
    // again, so the content keeps its size and the callbacks end there.
    setSize (content->getWidth() + 2 * margin, content->getHeight() + titleHeight + 2 * margin);
}

void DspNetworkGraph::ScrollableParent::Holder::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // resized() moves the content inside the holder, and such a move must not start another
    // layout.
    if (! wasResized)
        return;

    sizeToContent();
    placeNearTarget();
}

void DspNetworkGraph::ScrollableParent::Holder::placeNearTarget()
{
    auto* p = getParentComponent();

    if (p == nullptr)
        return;

    const int W = getWidth(), H = getHeight(), PW = p->getWidth(), PH = p->getHeight();
    const auto& T = targetArea;

    // Room on one axis is enough to centre: a holder of 900 x 500 in a parent of 1000 x 700 fails
    // on the width (850) but passes on the height (550), and goes to (50, 100).
    if (PW - 150 > W || PH - 150 > H)
    {
        setTopLeftPosition ((PW - W) / 2, (PH - H) / 2);
        placed = true;
    }
    else
    {
        // This position would centre the holder over the target; the branches below shift it off,
        // leaving a gap of 20.
        const int cx = T.getX() + (T.getWidth() - W) / 2;
        const int cy = T.getY() + (T.getHeight() - H) / 2;
        const auto ratio = [] (int position, int size) { return size > 0 ? (float) position / (float) size : 0.0f; };

        if (T.getWidth() > T.getHeight())
        {
            if (ratio (T.getY(), PH) > 0.5f)
            {
                // Above or left of the target, the position is set only if the holder wasn't
                // placed before; a later change of size keeps it.
                if (! placed)
                {
                    // Target y 600 and height 40, holder height 500: cy is 370 and the top 80, so
                    // the bottom edge at 580 ends 20 above the target.
                    setTopLeftPosition (cx, cy - H / 2 - (T.getHeight() / 2 + 20));
                    placed = true;
                }
            }
            else
            {
                // Comes to the target's bottom edge plus 20 whatever the holder's height, so it
                // can be set again after each change of size.
                setTopLeftPosition (cx, cy + H / 2 + T.getHeight() / 2 + 20);
            }
        }
        else
        {
            if (ratio (T.getX(), PW) > 0.5f)
            {
                if (! placed)
                {
                    setTopLeftPosition (cx - W / 2 - (T.getWidth() / 2 + 20), T.getY());
                    placed = true;
                }
            }
            else
            {
                setTopLeftPosition (cx + W / 2 + T.getWidth() / 2 + 20, T.getY());
            }
        }
    }

    // Needed even where the position was kept, since the holder's size may have changed and the
    // shadow follows its bounds.
    refreshDarkOverlay();
}

void DspNetworkGraph::ScrollableParent::Holder::refreshDarkOverlay()
{
    auto* window = findParentComponentOfClass<ScrollableParent>();

    if (window == nullptr)
        return;

    auto& dark = window->getOverlay();
    dark.targetMark = targetArea.toFloat();
    dark.shadowArea = window->getLocalArea (getParentComponent(), getBounds());
    dark.repaint();
}

void DspNetworkGraph::ScrollableParent::Holder::mouseDown (const juce::MouseEvent& e)
{
    mover.startDraggingComponent (this, e);
}

void DspNetworkGraph::ScrollableParent::Holder::mouseDrag (const juce::MouseEvent& e)
{
    // Without a constrainer the holder can be dragged past the window's edges.
    mover.dragComponent (this, e, nullptr);
    refreshDarkOverlay();
}

void DspNetworkGraph::ScrollableParent::Holder::paint (juce::Graphics& g)
{
    if (backdrop.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageAt (backdrop, 0, 0);

    g.fillAll (juce::Colour (0xb8383838));

    const auto titleBar = juce::Rectangle<int> (1, 1, juce::jmax (0, getWidth() - 2),
                                                juce::jmax (0, juce::jmin (getHeight(), titleHeight) - 2));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 25));
    g.drawRect (getLocalBounds(), 1);
    g.fillRect (titleBar);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 153));
    g.setFont (orva::GlobalOrvaLookAndFeel::getBoldFont (16.0f));
    g.drawText (content->getName(), titleBar, juce::Justification::centred, true);
}

void DspNetworkGraph::ScrollableParent::Holder::resized()
{
    // The title height is capped and the sizes are clamped at 0, so a very small holder gives the
    // content an empty area, not a negative one.
    const int t = juce::jmin (getHeight(), titleHeight);
    content->setBounds (margin, t + margin, juce::jmax (0, getWidth() - 2 * margin), juce::jmax (0, getHeight() - t - 2 * margin));
}

//==============================================================================
void DspNetworkGraph::ScrollableParent::Dark::mouseDown (const juce::MouseEvent&)
{
    // This deletes the holder with its content and takes the overlay out of the window during its
    // own callback; the overlay survives as a member of the window.
    if (auto* window = findParentComponentOfClass<ScrollableParent>())
        window->showPopup (nullptr, {});
}

void DspNetworkGraph::ScrollableParent::Dark::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour).withAlpha (dimAlpha));
    g.setColour (juce::Colour (0xff90ffb1).withAlpha ((juce::uint8) 76));
    g.fillRoundedRectangle (targetMark, 2.0f);
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 76), 40, {}).drawForRectangle (g, shadowArea);
}

} // namespace nodeloom
