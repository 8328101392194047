#include "interface/look/ComponentDrawActions.h"

namespace orva
{

namespace
{
// Message thread only: the views whose parents are being captured right now.
// A capture paints the parent's other children, whose own captures nest.
struct ReplayCaptures
{
    static constexpr int maxDepth = 16;
    const juce::Component* views[maxDepth] {};
    int depth = 0;

    bool contains (const juce::Component* view) const noexcept
    {
        for (int i = 0; i < depth; ++i)
            if (views[i] == view)
                return true;

        return false;
    }
};

ReplayCaptures replayCaptures;

struct ComponentView : public DrawActions::ReplayView
{
    explicit ComponentView (juce::Component& c) : view (c) {}

    bool isOpaque() const override { return view.isOpaque(); }
    bool isBeingCaptured() const override { return replayCaptures.contains (&view); }

    bool captureParent (int width, int height, juce::Image& result) override
    {
        auto* parent = view.getParentComponent();

        // Captures nested deeper than the limit start transparent instead.
        if (parent == nullptr || replayCaptures.depth >= ReplayCaptures::maxDepth)
            return false;

        const auto area = view.getBoundsInParent();
        replayCaptures.views[replayCaptures.depth++] = &view;
        auto capture = parent->createComponentSnapshot (area, true, 1.0f);
        --replayCaptures.depth;

        // The capture is clipped to the parent: place it in an image of the view's size.
        if (capture.getWidth() != width || capture.getHeight() != height)
        {
            juce::Image sized (juce::Image::ARGB, width, height, true);
            juce::Graphics sg (sized);
            sg.drawImageAt (capture, area.getIntersection (parent->getLocalBounds()).getX() - area.getX(),
                            area.getIntersection (parent->getLocalBounds()).getY() - area.getY());
            capture = sized;
        }

        result = capture;
        return true;
    }

    juce::Component& view;
};
} // namespace

void ComponentDrawActions::replay (juce::Graphics& g, const DrawActions::Handler::ActionSnapshot& actions, int width,
                                   int height, juce::Component* view)
{
    if (view == nullptr)
    {
        DrawActions::replay (g, actions, width, height);
        return;
    }

    ComponentView replayView (*view);
    DrawActions::replay (g, actions, width, height, &replayView);
}

bool ComponentDrawActions::isBeingCaptured (const juce::Component* view) noexcept
{
    return view != nullptr && replayCaptures.contains (view);
}

} // namespace orva
