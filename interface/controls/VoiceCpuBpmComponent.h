#pragma once

#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/services/DebugLogger.h"
#include "interface/widgets/VuMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva {

/** A small status strip for one or more engines: their summed voice count
    and CPU load (a meter with its percentage), the first engine's tempo and
    MIDI light, a button that resets every voice, a red frame while the
    first engine's debug logger records and a banner while it preloads.

    Polls every 300 ms (30 ms while preloading). The figures are read without
    locks: the audio thread writes them. Message thread only.
*/
class VoiceCpuBpmComponent : public juce::Component,
                             public juce::Timer,
                             public juce::Button::Listener,
                             public MainController::SampleManager::PreloadListener,
                             public DebugLogger::Listener
{
public:
    /** Shows the first engine (it may be extended with addController()). */
    explicit VoiceCpuBpmComponent (MainController* first);
    ~VoiceCpuBpmComponent() override;

    /** Adds an engine whose voices and load are summed. */
    void addController (MainController* mc);

    /** The engines still alive; dead ones are dropped on the way. */
    int getNumLiveControllers();

    void timerCallback() override;
    void buttonClicked (juce::Button* b) override;
    void preloadStateChanged (bool isPreloading) override;
    void logStarted() override { setLoggerActive (true); }
    void logStopped() override { setLoggerActive (false); }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

    /** The summed CPU load in percent of the live engines. */
    float getSummedCpuUsage();

    /** A load in percent with one decimal and "%". */
    static juce::String getCpuText (float percent);

    /** The banner's text while preloading. */
    juce::String getPreloadText();

    juce::Label& getVoiceLabel() noexcept { return voiceLabel; }
    juce::Label& getBpmLabel() noexcept { return bpmLabel; }
    VuMeter& getCpuMeter() noexcept { return cpuMeter; }
    juce::ShapeButton& getResetButton() noexcept { return resetButton; }
    juce::ShapeButton& getMidiButton() noexcept { return midiButton; }

    bool isMidiLightOn() const noexcept { return midiLightOn; }
    bool isLoggerActive() const noexcept { return loggerActive; }
    bool isShowingPreload() const noexcept { return isPreloading; }

    /** The colour of a lit and of a dark MIDI light. */
    static constexpr juce::uint32 midiOnColour = 0xff90ffb1, midiOffColour = 0x99ffffff;

private:
    void setLoggerActive (bool shouldBeActive);
    void setMidiLight (bool on);

    juce::Array<juce::WeakReference<MainController>> controllers;

    bool loggerActive = false;
    bool isPreloading = false;
    bool midiLightOn = false;

    juce::ShapeButton resetButton { "Reset Voices", juce::Colours::white.withAlpha (0.6f), juce::Colours::white.withAlpha (0.8f),
                                    juce::Colours::white };
    juce::ShapeButton midiButton { "MIDI Activity", juce::Colour (midiOffColour), juce::Colour (midiOffColour), juce::Colour (midiOffColour) };
    juce::Label voiceLabel, bpmLabel;
    VuMeter cpuMeter;

    juce::Font boldFont, regularFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceCpuBpmComponent)
};

} // namespace orva
