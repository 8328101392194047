/*
 * Turns a set of state bits into a blocking picture with a text and buttons. setState() is the
 * hub: it compares the set before and after the change to show the overlay or start the fade, then
 * refreshes the text and calls resized(), which picks the buttons and asks for a new picture.
 * handleAsyncUpdate() captures and blurs the parent, and paint() draws the result under a black
 * veil. Button clicks lead back to setState(), directly or after a dialog has been answered. The
 * fade counter sets both the blur and the darkness.
 */
#include "interface/look/DeactiveOverlay.h"

#include "interface/look/DialogLookAndFeel.h"
#include "interface/look/AsyncFileChooser.h"
#include "engine/files/FileHandler.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/MessageWindow.h"

namespace orva {

namespace
{
void chooseWithDialog (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> chosen)
{
    // A cancel is reported through chosen with a default File, so the caller has one callback to
    // handle both outcomes.
    launchAsyncFileChooser (title, start, "*.*", false, true, chosen, [chosen] { chosen ({}); });
}

DeactiveOverlay::FolderChooser& getFolderChooser()
{
    // One chooser is shared by all overlays. It is created on first use, starting with the dialog
    // above.
    static DeactiveOverlay::FolderChooser chooser = chooseWithDialog;
    return chooser;
}
} // namespace

void DeactiveOverlay::setFolderChooser (FolderChooser chooser)
{
    // Passing null brings the standard dialog back, so the stored function can be called without a
    // check.
    getFolderChooser() = chooser != nullptr ? std::move (chooser) : FolderChooser (chooseWithDialog);
}

DeactiveOverlay::DeactiveOverlay (MainController* mc)
    : mainController (mc),
      look (createDialogLookAndFeel (mc))
{
    setVisible (false);

    addAndMakeVisible (descriptionLabel);
    descriptionLabel.setFont (look->getAlertWindowMessageFont());
    descriptionLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    descriptionLabel.setEditable (false, false, false);
    descriptionLabel.setJustificationType (juce::Justification::centredTop);

    for (auto* b : { &installButton, &chooseFolderButton, &ignoreButton })
    {
        addAndMakeVisible (b);
        b->setLookAndFeel (look.get());
        b->addListener (this);
    }

    // Stays disabled until setInstallerOpener() provides something to open.
    installButton.setEnabled (false);
}

void DeactiveOverlay::setInstallerOpener (std::function<void()> opener)
{
    installerOpener = std::move (opener);
    installButton.setEnabled (installerOpener != nullptr);
}

void DeactiveOverlay::openInstaller()
{
    if (installerOpener != nullptr)
        installerOpener();
}

DeactiveOverlay::~DeactiveOverlay()
{
    // No tick or queued picture update may reach the overlay while it is being destroyed, and the
    // buttons let go of the look before it is deleted.
    stopTimer();
    cancelPendingUpdate();

    for (auto* b : { &installButton, &chooseFolderButton, &ignoreButton })
        b->setLookAndFeel (nullptr);
}

//==============================================================================
void DeactiveOverlay::setState (int state, bool shouldBeOn)
{
    // The check also protects the shift below: shifting a 64-bit value by 64 or more, or by a
    // negative count, is undefined.
    if (state < 0 || state >= numStates)
        return;

    // Only the step between no state and some state shows or fades the overlay. With state 10 set
    // (1024), adding state 8 gives 1280: the overlay stays up and just the text and buttons
    // change, to those of state 8.
    const bool wasEmpty = states == 0;
    const auto bit = (uint64_t) 1 << state;
    states = shouldBeOn ? (states | bit) : (states & ~bit);
    const bool isEmpty = states == 0;

    if (wasEmpty && ! isEmpty)
    {
        // Full strength. A fade may still be running from the last time; unless it is stopped, its
        // next ticks would lower the counter and hide the overlay again.
        fadeCounter = 10;
        stopTimer();
        setVisible (true);
    }
    else if (! wasEmpty && isEmpty)
    {
        // With the counter at 1, the first tick after 30 ms takes it to 0, and timerCallback()
        // hides the overlay and drops the picture.
        fadeCounter = 1;
        startTimer (30);
    }
    else if (wasEmpty && isEmpty)
    {
        setVisible (false);
    }

    refreshDescription();
    resized();
}

bool DeactiveOverlay::isStateSet (int state) const noexcept
{
    if (state < 0 || state >= numStates)
        return false;

    return (states & ((uint64_t) 1 << state)) != 0;
}

int DeactiveOverlay::getCurrentState() const noexcept
{
    // Searching upwards makes the lowest number win: with states 9 and 10 set, the result is 9.
    for (int i = 0; i < numStates; ++i)
        if (isStateSet (i))
            return i;

    return -1;
}

void DeactiveOverlay::setCustomMessage (const juce::String& message)
{
    customMessage = message;
    refreshDescription();
}

juce::String DeactiveOverlay::getTextForState (int state) const
{
    switch (state)
    {
        case ApplicationDirectoryNotFound:
            return "The application directory is not found. (The installation seems to be broken. Please reinstall this software.)";
        case SamplesNotInstalled:
            return "Please click below to install the samples from the downloaded archive or point to the location where you've already installed the samples.";
        case SamplesNotFound:
            return "The sample directory could not be located. \nClick below to choose the sample folder.";
        case CustomErrorMessage:
        case CustomInformation:
        case CriticalCustomErrorMessage:
            return customMessage;
        default:
            return {};
    }
}

juce::String DeactiveOverlay::getCurrentText() const
{
    const auto state = getCurrentState();
    return state < 0 ? juce::String() : getTextForState (state);
}

void DeactiveOverlay::refreshDescription()
{
    descriptionLabel.setText (getCurrentText(), juce::dontSendNotification);
}

//==============================================================================
void DeactiveOverlay::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto centred = [this] (juce::Component& c, int cw, int ch) { c.setBounds ((getWidth() - cw) / 2, (getHeight() - ch) / 2, cw, ch); };

    // Each state below shows its own buttons; none stays from an earlier one.
    installButton.setVisible (false);
    chooseFolderButton.setVisible (false);
    ignoreButton.setVisible (false);

    // The picture is made later on the message loop, so several layout or state changes in a row
    // cost one capture and blur.
    if (getParentComponent() != nullptr && isVisible())
        triggerAsyncUpdate();

    if (states != 0)
        centred (descriptionLabel, w - 20, 150);

    // The blocks below are not exclusive, and a later one overrides an earlier one. With states 10
    // and 9 set, the block of 10 shows the ignore button and the block of 9 hides it again,
    // leaving install and choose. Changing the order changes which buttons appear.
    if (isStateSet (CriticalCustomErrorMessage))
    {
        chooseFolderButton.setVisible (false);
        ignoreButton.setVisible (true);
        centred (ignoreButton, 200, 32);
        ignoreButton.setButtonText ("OK");
    }

    if (isStateSet (CustomInformation))
    {
        chooseFolderButton.setVisible (false);
        ignoreButton.setVisible (true);
        centred (ignoreButton, 200, 32);
        ignoreButton.setButtonText ("Ignore");
    }

    if (isStateSet (SamplesNotFound))
    {
        chooseFolderButton.setVisible (true);
        ignoreButton.setVisible (true);
        centred (chooseFolderButton, 200, 32);
        centred (ignoreButton, 200, 32);
        // Both buttons were centred on the same spot, so this one moves down. At a height of 600
        // the folder button is at y 284 and this one at 324, a gap of 8 pixels.
        ignoreButton.setTopLeftPosition (ignoreButton.getX(), chooseFolderButton.getY() + 40);
        ignoreButton.setButtonText ("Ignore");
    }

    if (isStateSet (SamplesNotInstalled))
    {
        ignoreButton.setVisible (false);
        installButton.setVisible (true);
        chooseFolderButton.setVisible (true);
        installButton.setBounds ((w - 200) / 2, (h - 50) / 2, 200, 32);
        chooseFolderButton.setBounds (installButton.getX(), installButton.getBottom(), 200, 18);
    }

    // Comes last so that it wins over every block above: this error leaves no button, and the
    // overlay stays until the state is cleared by a setState() call.
    if (isStateSet (CustomErrorMessage))
    {
        chooseFolderButton.setVisible (false);
        installButton.setVisible (false);
        ignoreButton.setVisible (false);
    }
}

void DeactiveOverlay::handleAsyncUpdate()
{
    // A blur asked for before the fade ended would show the overlay again.
    if (states == 0 && ! isTimerRunning())
        return;

    auto* parent = getParentComponent();
    // A picture is captured only when none is kept. If a state is set again before the fade has
    // ended, the old picture is used.
    const bool first = snapshot.isNull() && parent != nullptr;

    if (first)
    {
        // The overlay is a child of the parent being captured, so it hides itself to stay out of
        // its own picture.
        setVisible (false);
        snapshot = parent->createComponentSnapshot (parent->getLocalBounds(), true, 1.0f)
                       .convertedToFormat (juce::Image::ARGB);
        setVisible (true);
    }

    if (snapshot.isValid())
    {
        // Filters work on a copy, so repeated updates don't add blur upon blur to the kept
        // picture.
        processedImage = snapshot.createCopy();
        PostEffectRenderer filters (filterData, processedImage);

        if (first)
        {
            // At the starting counter of 10 the noise amount is 0.1.
            filters.addNoise ((float) fadeCounter * 0.1f / 10.0f);
            filters.gaussianBlur (6);
        }

        filters.boxBlur (fadeCounter);

        if (first)
            filters.addNoise (0.03f);
    }

    repaint();
}

void DeactiveOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    if (processedImage.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageAt (processedImage, 0, 0);

    // The veil follows the counter: 10 gives an alpha of 0.66, 1 gives 0.066.
    g.setColour (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, (float) fadeCounter * 0.66f / 10.0f)));
    g.fillAll();
}

void DeactiveOverlay::timerCallback()
{
    --fadeCounter;

    if (fadeCounter > 0)
    {
        triggerAsyncUpdate();
        return;
    }

    stopTimer();
    cancelPendingUpdate();
    setVisible (false);
    // With the picture gone, the next state captures the parent as it looks by then.
    snapshot = {};
    processedImage = {};
}

//==============================================================================
void DeactiveOverlay::buttonClicked (juce::Button* b)
{
    if (b == &installButton)
    {
        openInstaller();
    }
    else if (b == &chooseFolderButton)
    {
        chooseSampleFolder();
    }
    else if (b == &ignoreButton)
    {
        // A click clears this notice together with one of the two states below. With 10, 11 and 12
        // set, the first click clears 11 and 12, and a second one clears 10.
        if (isStateSet (CustomInformation))
            setState (CustomInformation, false);

        if (isStateSet (CriticalCustomErrorMessage))
        {
            setState (CriticalCustomErrorMessage, false);
        }
        else if (isStateSet (SamplesNotFound))
        {
            if (auto* files = getFrontendHandler())
            {
                // Ignoring marks the samples as available without looking for them; the flag has
                // to be set before it is applied.
                files->setSamplesAvailable (true);
                files->applySampleAvailability();
            }

            setState (SamplesNotFound, false);
        }
    }
}

FrontendHandler* DeactiveOverlay::getFrontendHandler() const
{
    // Null without a controller, or when its project handler is of another type; callers must
    // check.
    return mainController != nullptr ? dynamic_cast<FrontendHandler*> (mainController->getProjectFileHandler()) : nullptr;
}

void DeactiveOverlay::chooseSampleFolder()
{
    // The question may be answered after the overlay is gone, so the callback holds a pointer that
    // turns null by then.
    juce::Component::SafePointer<DeactiveOverlay> safeThis (this);

    if (! isStateSet (SamplesNotInstalled))
    {
        chooseSampleLocation();
        return;
    }

    showYesNoWindow ("Have you installed the samples yet",
                     "Use this only if you have previously installed and extracted all samples from the .or1 file.\n"
                     "If you don't have installed them yet, press cancel to open the sample install dialogue instead", 2,
                     [safeThis] (bool installed)
    {
        if (safeThis == nullptr)
            return;

        if (installed)
            safeThis->chooseSampleLocation();
        else
            safeThis->openInstaller();
    });
}

void DeactiveOverlay::chooseSampleLocation()
{
    juce::Component::SafePointer<DeactiveOverlay> safeThis (this);

    getFolderChooser() ("Select Sample Location", FrontendHandler::getSampleFolder(), [safeThis] (const juce::File& chosen)
    {
        if (safeThis != nullptr && chosen != juce::File())
            safeThis->sampleLocationChosen (chosen);
    });
}

void DeactiveOverlay::sampleLocationChosen (const juce::File& chosen)
{
    // A link that can't be written leaves the old one: said, and nothing else changes.
    if (auto linked = FrontendHandler::setSampleFolder (chosen); linked.failed())
    {
        showMessageWindowAsync ("Sample folder not changed", linked.getErrorMessage(), 3, {});
        return;
    }

    // From here on the link has been changed, and the result of the check decides the states.
    auto* files = getFrontendHandler();

    if (! FrontendHandler::getSampleFolder().isDirectory() || files == nullptr)
    {
        setState (SamplesNotFound, true);
        return;
    }

    // Must run before the availability is read, so that the answer reflects the new folder.
    files->checkAllSampleReferences();
    const bool found = files->areSamplesAvailable();

    if (found)
    {
        files->applySampleAvailability();
        showMessageWindow ("Sample Folder changed", "The sample folder was relocated, but you might need to open a new instance of this plugin before it can be used.", 0);
    }

    // Both states follow the same result. If the samples are found, both are cleared and the
    // overlay fades unless another state is set; if not, both are set and the text is that of
    // SamplesNotInstalled, the lower number.
    setState (SamplesNotFound, ! found);
    setState (SamplesNotInstalled, ! found);
}

} // namespace orva
