#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva {

class MainController;

/** A component that shows an engine's panels (the floating tile): a control
    without a module finds its engine through the one it sits in. */
class EngineTile
{
public:
    virtual ~EngineTile() = default;
    virtual MainController* getMainController() const noexcept = 0;
};

/** Opens a control's layout popup (the panels its object data describes, in
    the enclosing tile's root popup), or closes the one it shows. */
using LayoutPopupToggle = std::function<void (juce::Component& control, const juce::var& data, juce::Rectangle<int> area,
                                              juce::Component::SafePointer<juce::Component>& shown)>;

/** The floating tiles register their popup at start-up (orva::composeEngineLibraries()). */
void setLayoutPopupToggle (LayoutPopupToggle toggle);

/** Toggles the control's layout popup through the registered toggle (and
    does nothing without one). Message thread. */
void toggleLayoutPopup (juce::Component& control, const juce::var& data, juce::Rectangle<int> area,
                        juce::Component::SafePointer<juce::Component>& shown);

/** The close icon of popups (48 × 48): a light cross in a ring, drawn once and kept in the image cache. */
juce::Image getPopupCloseImage();

} // namespace orva
