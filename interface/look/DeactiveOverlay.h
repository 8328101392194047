#pragma once

#include <cstdint>
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/scripting/interpreter/PostEffectRenderer.h"

namespace orva {

class MainController;
class FrontendHandler;

/** Lies over the whole interface while the instrument can't play: the
    application folder is missing, the samples aren't installed or can't be
    found, or the engine sent an error or a notice. It blocks the interface,
    shows a blurred and darkened picture of it with the reason, and offers
    the ways out: install the samples, choose the sample folder, ignore.

    States are bits, several may be set; the text is the lowest one's. On the
    first state the overlay appears with a new picture of its parent; when
    the last one goes it fades out in 30 ms steps and drops the picture.

    Message thread only.
*/
class DeactiveOverlay : public juce::Component,
                        public juce::Button::Listener,
                        public juce::Timer,
                        public juce::AsyncUpdater
{
public:
    enum State
    {
        ApplicationDirectoryNotFound = 0,
        CustomErrorMessage = 8,
        SamplesNotInstalled = 9,
        SamplesNotFound = 10,
        CustomInformation = 11,
        CriticalCustomErrorMessage = 12
    };

    static constexpr int numStates = 64;

    /** Asks for a folder, starting at the given one, and returns at once;
        chosen gets it on the message thread (a default File when cancelled).
        Tests replace it. */
    using FolderChooser = std::function<void (const juce::String& title, const juce::File& start,
                                              std::function<void (const juce::File&)> chosen)>;
    static void setFolderChooser (FolderChooser chooser);

    explicit DeactiveOverlay (MainController* mc);

    /** Opens the sample installer ("Install Samples", and Cancel on the
        question of "Choose Sample Folder"); the button is enabled only with one. */
    void setInstallerOpener (std::function<void()> opener);
    ~DeactiveOverlay() override;

    /** Sets or clears one state bit; states outside 0 to 63 are ignored. */
    void setState (int state, bool shouldBeOn);
    bool isStateSet (int state) const noexcept;

    /** The lowest set state, or -1 when none is set. */
    int getCurrentState() const noexcept;

    /** The text of states 8, 11 and 12; set before the state. */
    void setCustomMessage (const juce::String& message);

    /** The text shown for the current state (empty when none is set). */
    juce::String getCurrentText() const;

    /** The fixed text of a state, or the custom text. */
    juce::String getTextForState (int state) const;

    juce::Button& getInstallButton() noexcept { return installButton; }
    juce::Button& getChooseFolderButton() noexcept { return chooseFolderButton; }
    juce::Button& getIgnoreButton() noexcept { return ignoreButton; }
    const juce::Label& getDescription() const noexcept { return descriptionLabel; }

    int getFadeCounter() const noexcept { return fadeCounter; }
    const juce::Image& getSnapshot() const noexcept { return snapshot; }
    const juce::Image& getProcessedImage() const noexcept { return processedImage; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

private:
    void refreshDescription();
    void chooseSampleFolder();
    void chooseSampleLocation();
    void sampleLocationChosen (const juce::File& chosen);
    FrontendHandler* getFrontendHandler() const;
    void openInstaller();

    MainController* mainController;
    int fadeCounter = 0;
    PostEffectRenderer::DataStack filterData;
    juce::Image snapshot, processedImage;
    std::unique_ptr<juce::LookAndFeel> look;
    juce::String customMessage;
    juce::Label descriptionLabel;
    juce::TextButton installButton { "Install Samples" }, chooseFolderButton { "Choose Sample Folder" }, ignoreButton { "Ignore" };
    uint64_t states = 0;
    std::function<void()> installerOpener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeactiveOverlay)
};

} // namespace orva
