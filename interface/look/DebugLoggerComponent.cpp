/*
 * Shows a translucent panel while the debug log runs, with the logger's error summary and controls
 * to stop it or set its warning level. The panel registers as a listener of the logger, whose
 * start and stop calls show and hide it and whose error call makes it flash red until a timer
 * tick. Clicks and level changes go the other way, straight to the logger. Files and folders are
 * opened through a replaceable function.
 */
#include "interface/look/DebugLoggerComponent.h"

#include "interface/look/DialogLookAndFeel.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"

namespace orva {

DebugLoggerComponent::DebugLoggerComponent (DebugLogger& l, MainController* mc)
    : logger (l), revealer ([] (const juce::File& f) { f.revealToUser(); })
{
    logger.addListener (this);

    logFolderButton = std::make_unique<juce::TextButton> ("Open log folder");
    stopButton = std::make_unique<juce::TextButton> ("Stop & show file");
    warningLevelBox = std::make_unique<juce::ComboBox> ("Warning Level");

    addAndMakeVisible (logFolderButton.get());
    addAndMakeVisible (stopButton.get());
    addAndMakeVisible (warningLevelBox.get());

    // Item ids start at 1 because a combo box keeps 0 for no selection. The logger is given the
    // index, 0 to 2, not the id.
    warningLevelBox->addItemList ({ "Low", "Mid", "High" }, 1);
    // The logger's default level 2 is the index of "High".
    warningLevelBox->setSelectedItemIndex (2, juce::dontSendNotification);

    controlLookAndFeel.reset (createDialogLookAndFeel (mc));

    warningLevelBox->setLookAndFeel (controlLookAndFeel.get());
    // The engine's control colours, which the box's drawing reads.
    warningLevelBox->setColour (EngineColourIds::backgroundTop, juce::Colour (0x66333333));
    warningLevelBox->setColour (EngineColourIds::backgroundBottom, juce::Colour (0xfb111111));
    warningLevelBox->setColour (EngineColourIds::outline, juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    warningLevelBox->setColour (EngineColourIds::text, juce::Colours::white);

    for (auto* b : { logFolderButton.get(), stopButton.get() })
    {
        b->setLookAndFeel (controlLookAndFeel.get());
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        b->addListener (this);
    }

    warningLevelBox->addListener (this);

    // The first tick clears the flash flag, repaints and stops the timer.
    startTimer (30);
}

DebugLoggerComponent::~DebugLoggerComponent()
{
    // The logger must not call a half-destroyed panel, so the listener goes first. The controls
    // are then deleted before the look they draw with.
    logger.removeListener (this);

    logFolderButton = nullptr;
    stopButton = nullptr;
    warningLevelBox = nullptr;
    controlLookAndFeel = nullptr;
}

bool DebugLoggerComponent::shouldBeShown() const noexcept
{
    return logger.isLogging();
}

void DebugLoggerComponent::setFileRevealer (FileRevealer newRevealer)
{
    // Null is ignored and the present function kept, so buttonClicked() can call it unchecked.
    if (newRevealer != nullptr)
        revealer = std::move (newRevealer);
}

void DebugLoggerComponent::logStarted()
{
    setVisible (true);
}

void DebugLoggerComponent::logStopped()
{
    setVisible (false);
}

void DebugLoggerComponent::errorsWritten()
{
    // Red for about 100 ms. Further errors within that time restart the countdown and prolong the
    // flash.
    flash = true;
    repaint();
    startTimer (100);
}

void DebugLoggerComponent::timerCallback()
{
    flash = false;
    // Stopping here makes each start of the timer a single tick.
    stopTimer();
    repaint();
}

void DebugLoggerComponent::buttonClicked (juce::Button* b)
{
    if (b == logFolderButton.get())
    {
        revealer (DebugLogger::getLogFolder());
    }
    else if (b == stopButton.get())
    {
        // The file that was written: a new start would pick another name.
        const auto written = logger.getCurrentLogFile();
        logger.stopLogging();
        revealer (written);
    }
}

void DebugLoggerComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == warningLevelBox.get())
        logger.setWarningLevel (box->getSelectedItemIndex());
}

void DebugLoggerComponent::resized()
{
    const auto w = getWidth();

    // The controls keep their distance from the right edge: at a width of 600 the buttons span x
    // 480 to 580 and the box 320 to 460.
    logFolderButton->setBounds (w - 120, 5, 100, 20);
    stopButton->setBounds (w - 120, 35, 100, 20);
    warningLevelBox->setBounds (w - 280, 25, 140, 30);
}

void DebugLoggerComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    // An alpha of 0xCC is 80 percent, so what lies behind the panel still shows through faintly.
    g.fillAll ((flash ? juce::Colours::red : juce::Colours::black).withAlpha ((juce::uint8) 0xCC));

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
    g.drawLine (0.0f, 0.0f, (float) w, 0.0f, 2.0f);

    // Below a height of 40 the subtraction would go negative; the area is then empty instead.
    const juce::Rectangle<int> textArea (20, 20, w - 200, juce::jmax (h - 40, 0));

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x19));
    g.setFont (juce::Font (40.0f));
    g.drawText ("DEBUG LOG ENABLED", textArea, juce::Justification::centred);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f));
    // Drawn over the large faint heading in the same area, and shortened with an ellipsis when it
    // doesn't fit.
    g.drawText (logger.getErrorSummary(), textArea, juce::Justification::centredLeft, true);

    // Takes its x from the box, so the caption stays above it wherever resized() places it.
    g.drawText ("Warning Level:", juce::Rectangle<int> (warningLevelBox->getX(), 5, 140, 20), juce::Justification::centred);
}

} // namespace orva
