/*
 * Keeps one child component that fills the tile: setNewContent() swaps it and resized() refits it.
 */
#include "components/FloatingTile.h"

namespace orva {

FloatingTile::FloatingTile (MainController* mc, FloatingTile* parent, const juce::var& d)
    : mainController (mc), parentTile (parent), data (d)
{
    setOpaque (false);
}

FloatingTile::~FloatingTile() = default;

void FloatingTile::setNewContent (const juce::Identifier& newType)
{
    // The old panel leaves the child list here and is deleted by the assignment below, so a
    // pointer from getCurrentContent() is invalid after a type change.
    if (content != nullptr)
        removeChildComponent (content.get());

    panelType = newType;

    // No panel class is built: every type gets an empty, transparent panel.
    content = std::make_unique<juce::Component>();
    content->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (content.get());
    resized();
}

void FloatingTile::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());
}

} // namespace orva
