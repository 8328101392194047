#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva {

class DebugLogger;

/** The strip at the bottom of the editor that shows the debug logger. The
    editor shows it only while the logger is recording.

    Message thread only.
*/
class DebugLoggerComponent : public juce::Component
{
public:
    explicit DebugLoggerComponent (DebugLogger& logger);
    ~DebugLoggerComponent() override;

    /** The logger is on and has recorded fewer than its maximum of failures. */
    bool shouldBeShown() const noexcept;

    void paint (juce::Graphics& g) override;

private:
    DebugLogger& logger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugLoggerComponent)
};

} // namespace orva
