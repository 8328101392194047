#pragma once

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/services/DebugLogger.h"

namespace orva {

class MainController;

/** The strip at the bottom of the editor while the debug logger records: it
    says that logging is on, shows the error count and the last error type,
    and offers the warning level, the log folder and "Stop & show file". It
    shows itself when logging starts, hides when it stops, and flashes red
    until its next tick (100 ms later) after a flush that wrote failures or
    performance warnings.

    Message thread only.
*/
class DebugLoggerComponent : public juce::Component,
                             public DebugLogger::Listener,
                             private juce::Button::Listener,
                             private juce::ComboBox::Listener,
                             private juce::Timer
{
public:
    /** Shows a file or folder in the system's file browser. */
    using FileRevealer = std::function<void (const juce::File&)>;

    /** The controls draw with the dialogs' look-and-feel of mc (see
        createDialogLookAndFeel()). The logger outlives the strip. */
    explicit DebugLoggerComponent (DebugLogger& logger, MainController* mc = nullptr);
    ~DebugLoggerComponent() override;

    /** The logger is on and has recorded fewer than its maximum of failures. */
    bool shouldBeShown() const noexcept;

    /** Replaces how the log folder and the stopped log file are shown; the
        default asks the system's file browser. */
    void setFileRevealer (FileRevealer newRevealer);

    bool isFlashing() const noexcept { return flash; }

    juce::TextButton& getLogFolderButton() noexcept { return *logFolderButton; }
    juce::TextButton& getStopButton() noexcept { return *stopButton; }
    juce::ComboBox& getWarningLevelBox() noexcept { return *warningLevelBox; }

    void logStarted() override;
    void logStopped() override;
    void errorsWritten() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked (juce::Button* b) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void timerCallback() override;

    DebugLogger& logger;
    bool flash = false;
    FileRevealer revealer;

    std::unique_ptr<juce::LookAndFeel> controlLookAndFeel;
    std::unique_ptr<juce::TextButton> logFolderButton, stopButton;
    std::unique_ptr<juce::ComboBox> warningLevelBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugLoggerComponent)
};

} // namespace orva
