#pragma once

// The node editor's outer window: a viewport over the graph view, zoomed with
// Ctrl and the wheel, a small graph kept centred, and one popup at a time in
// a framed holder over a dimming overlay.

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/node_editor/DspNetworkGraph.h"

#include <memory>

namespace juce
{
class OpenGLContext;
}

namespace nodeloom
{

/** Owns the viewport (which owns the graph view), the overlay and the popup
    holder. Renders through an OpenGL context where one can be made and the
    environment doesn't switch it off (OV_NO_OPENGL, which the tests set);
    it draws the same either way. Message thread.
*/
class DspNetworkGraph::ScrollableParent : public juce::Component
{
public:
    static constexpr float minZoom = 0.15f, maxZoom = 1.0f, zoomStep = 0.02f;
    static constexpr juce::uint32 backgroundColour = 0xff262626;

    /** The frame of one popup: a 32-pixel title bar with the content's name,
        the content below it with a margin of 10, over a blurred, darkened
        picture of what lies under it. Follows the content's size, stays near
        its target area and is dragged with the mouse. */
    class Holder : public juce::Component,
                   private juce::ComponentListener
    {
    public:
        static constexpr int titleHeight = 32, margin = 10;

        /** Takes ownership of the content. */
        Holder (juce::Component* content, juce::Rectangle<int> targetArea);
        ~Holder() override;

        /** Centres the holder in its parent, or puts it beside the target
            area when the parent is not much larger; nothing without a parent. */
        void placeNearTarget();

        /** Gives the parent window's overlay this holder's target and bounds. */
        void refreshDarkOverlay();

        juce::Component* getContent() const noexcept { return content.get(); }
        juce::Rectangle<int> getTargetArea() const noexcept { return targetArea; }
        bool isPlaced() const noexcept { return placed; }

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

    private:
        friend class ScrollableParent;

        void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;
        void sizeToContent();

        juce::Image backdrop;
        juce::Rectangle<int> targetArea;
        std::unique_ptr<juce::Component> content;
        bool placed = false;
        juce::ComponentDragger mover;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Holder)
    };

    /** Dims the window while a popup is shown, marks its target area and
        casts the holder's shadow; a click on it closes the popup. */
    class Dark : public juce::Component
    {
    public:
        static constexpr juce::uint8 dimAlpha = 127;

        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        juce::Rectangle<float> targetMark;
        juce::Rectangle<int> shadowArea;
    };

    explicit ScrollableParent (DspNetwork* network);
    ~ScrollableParent() override;

    /** Shows the component (taking ownership) in a new holder near the
        target area (window coordinates), replacing any popup; null closes
        the popup and gives the keyboard focus back to the graph view. */
    void showPopup (juce::Component* newComponent, juce::Rectangle<int> targetArea);
    void setCurrentModalWindow (juce::Component* newComponent, juce::Rectangle<int> targetBounds)
    {
        showPopup (newComponent, targetBounds);
    }

    /** Puts a graph view smaller than the window in its middle. */
    void centreGraph();

    float getZoomFactor() const noexcept { return zoom; }

    DspNetworkGraph* getGraph() const;
    juce::Viewport& getViewport() noexcept { return *graphViewport; }
    Holder* getPopupHolder() const noexcept { return popupHolder.get(); }
    Dark& getOverlay() noexcept { return overlay; }

    /** Whether an OpenGL context is attached to the window. */
    bool isUsingOpenGL() const noexcept;

    /** False when the environment has OV_NO_OPENGL or there is no display. */
    static bool shouldUseOpenGL();

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct GraphResizeWatcher;

    Dark overlay;
    float zoom = 1.0f;
    std::unique_ptr<juce::Viewport> graphViewport;
    std::unique_ptr<juce::OpenGLContext> glContext;
    std::unique_ptr<Holder> popupHolder;
    std::unique_ptr<GraphResizeWatcher> resizeWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrollableParent)
};

} // namespace nodeloom
