#pragma once

#include <cstdint>
#include <juce_gui_basics/juce_gui_basics.h>

namespace orva {

class MainController;

/** Covers the interface with a dark panel and a text while an error or
    sample-folder state is set. States are bits; the lowest set state is the
    one shown. State 8 and states above 10 show the custom text; 9 and 10 have
    fixed texts. Hidden while no state is set.

    Message thread only.
*/
class DeactiveOverlay : public juce::Component
{
public:
    enum State
    {
        CustomErrorMessage = 8,
        SamplesNotInstalled = 9,
        SamplesNotFound = 10
    };

    static constexpr int numStates = 64;

    explicit DeactiveOverlay (MainController* mc);
    ~DeactiveOverlay() override;

    /** Sets or clears one state bit; states outside 0 to 63 are ignored. */
    void setState (int state, bool shouldBeOn);
    bool isStateSet (int state) const noexcept;

    /** The lowest set state, or -1 when none is set. */
    int getCurrentState() const noexcept;

    void setCustomMessage (const juce::String& message);

    /** The text shown for the current state (empty when none is set). */
    juce::String getCurrentText() const;

    /** The fixed text of a state, or the custom text. */
    juce::String getTextForState (int state) const;

    void paint (juce::Graphics& g) override;

private:
    void refresh();

    [[maybe_unused]] MainController* mainController;
    uint64_t states = 0;
    juce::String customMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeactiveOverlay)
};

} // namespace orva
