#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/main_controller/MacroManager.h"

namespace orva {

class NumberTag;

/** A control that drives a module attribute and shows the macro it is a
    target of as a number badge over itself. The control adds the badge
    (getNumberTag()) as its child. The badge draws through the interface
    script's look-and-feel when that one draws badges. Message thread.
*/
class MacroControlWithBadge : public MacroControlledObject
{
public:
    MacroControlWithBadge();
    ~MacroControlWithBadge() override;

    void setup (Processor* p, int parameterIndex, const juce::String& parameterName) override;
    void showMacroBadge (int index) override;
    void hideMacroBadge() override;

    // The control's component (and slider) on the screen
    juce::String getControlName() const override;
    void repaintControl() override;
    juce::NormalisableRange<double> getLearnRange() const override;

    /** The badge, made on the first call. */
    NumberTag* getNumberTag();

private:
    std::unique_ptr<NumberTag> numberTag;
    std::unique_ptr<juce::LookAndFeel> numberTagLookAndFeel;
};

} // namespace orva
