/*
 * Builds the instrument's window content and keeps it at the global scale factor. The constructor
 * stacks the root tile, the two overlays and the log view in one container, gives the editor its
 * unscaled size and then applies the start scale. Later scale changes take the same path:
 * setGlobalScaleFactor() sets the container's transform and resizes the editor, and resized()
 * divides by the factor to lay the children out in unscaled coordinates. The destructor leaves the
 * processor's listener lists before it deletes what their callbacks use.
 */
#include "frontend/FrontendProcessorEditor.h"

#include <cmath>

#include "interface/look/MessageWindow.h"
#include "interface/dialogs/SampleDataImporter.h"
#include "interface/floating_tiles/panels/InterfaceContentPanel.h"
#include "engine/files/FileHandler.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendStandaloneApplication.h"
#include "frontend/settings/OrvaSettings.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "interface/script_view/ScriptContentComponent.h"

namespace orva {

// Without any display, exists stays false, and getStartScale() then keeps the stored scale.
FrontendProcessorEditor::DisplayInfo FrontendProcessorEditor::queryMainDisplay()
{
    DisplayInfo info;
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;

    const juce::Displays::Display* chosen = nullptr;

    for (const auto& d : displays)
        if (d.isMain)
        {
            chosen = &d;
            break;
        }

    if (chosen == nullptr && ! displays.isEmpty())
        chosen = &displays.getReference (0);

    if (chosen != nullptr)
    {
        info.exists = true;
        info.scale = (float) chosen->scale;
        info.usableHeight = chosen->userArea.getHeight();
    }

    return info;
}

float FrontendProcessorEditor::getStartScale (const DisplayInfo& display, int editorHeight, double storedScale) noexcept
{
    // With a usable height of 630, an editor 600 high leaves 30 and starts at 0.85; with 640 it
    // leaves 40 and keeps the stored scale. An editor taller than the display gives a negative
    // rest and is shrunk too. A display with another scale, such as 2.0, never triggers this.
    if (display.exists && display.scale == 1.0f && display.usableHeight > 0
        && display.usableHeight - editorHeight < 40)
        return 0.85f;

    return (float) storedScale;
}

FrontendProcessorEditor::FrontendProcessorEditor (FrontendProcessor& fp)
    : FrontendProcessorEditor (fp, &FrontendProcessorEditor::queryMainDisplay)
{
}

FrontendProcessorEditor::FrontendProcessorEditor (FrontendProcessor& fp, const DisplayQuery& displayQuery,
                                                  juce::Point<int> interfaceSize)
    : juce::AudioProcessorEditor (fp), processor (fp)
{
    processor.addScaleFactorListener (this);
    processor.incActiveEditors();

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    installMessageBoxes();

    container = std::make_unique<FrontendEditorHolder>();
    addAndMakeVisible (container.get());

    rootTile = std::make_unique<FloatingTile> (&processor, nullptr, juce::var());
    container->addAndMakeVisible (rootTile.get());

    // The interface panel shows the front interface script through its host.
    InterfaceContentPanel::setHostCreator ([] (JavascriptMidiProcessor& script) -> std::unique_ptr<juce::Component>
                                           { return std::make_unique<ScriptContentComponent> (script); });

    // Until the interface panel is registered the root keeps its empty panel
    // (an unknown type would give the spacer).
    if (rootTile->getPanelFactory().contains ("InterfacePanel"))
        rootTile->setNewContent ("InterfacePanel");

    processor.addOverlayListener (this);

    deactiveOverlay = std::make_unique<DeactiveOverlay> (&processor);
    container->addChildComponent (deactiveOverlay.get());
    deactiveOverlay->setInstallerOpener ([this]
                                         {
                                             auto* importer = new SampleDataImporter (this, deactiveOverlay.get());
                                             // Held in a SafePointer, which turns null if the
                                             // importer is deleted elsewhere, so the destructor
                                             // can't delete it twice.
                                             installer = importer;
                                             importer->showOnDesktop (this);
                                         });

    {
        Processor::Iterator<ModulatorSampler> it (processor.getMainSynthChain());

        // One sampler is enough to make the sample folder matter; a module tree without any needs
        // no samples, so the state is cleared.
        if (it.getNextProcessor() != nullptr)
        {
            deactiveOverlay->setState (DeactiveOverlay::SamplesNotInstalled,
                                       ! FrontendHandler::getSampleFolderLinkFile().existsAsFile());
            deactiveOverlay->setState (DeactiveOverlay::SamplesNotFound,
                                       ! processor.getFrontendHandler().areSamplesAvailable());
        }
        else
        {
            deactiveOverlay->setState (DeactiveOverlay::SamplesNotFound, false);
        }
    }

    loaderOverlay = std::make_unique<ThreadWithQuasiModalProgressWindow::Overlay> (&processor);
    container->addChildComponent (loaderOverlay.get());
    loaderOverlay->setDialog (nullptr);
    ThreadWithQuasiModalProgressWindow::Holder::getFor (processor)->setOverlay (loaderOverlay.get());

    debugLoggerComponent = std::make_unique<DebugLoggerComponent> (processor.getDebugLogger(), &processor);
    container->addChildComponent (debugLoggerComponent.get());
    debugLoggerComponent->setVisible (debugLoggerComponent->shouldBeShown());

    // The front interface script's size, unless a size is given. A script
    // may set any size: one beyond a screen's is limited.
    if (interfaceSize.x <= 0 || interfaceSize.y <= 0)
        if (auto* front = processor.getFrontInterfaceScript())
            if (auto* content = front->getScriptingContent())
                interfaceSize = { juce::jmin (content->getContentWidth(), maxInterfaceSide),
                                  juce::jmin (content->getContentHeight(), maxInterfaceSide) };

    // setSize() leads to resized(), which uses every child without a null check, so all of them
    // must exist by here. The scale factor is still 1.0, so this is the unscaled size.
    if (interfaceSize.x > 0 && interfaceSize.y > 0)
        setSize (interfaceSize.x, interfaceSize.y);
    else
        setSize (defaultWidth, defaultHeight);

    // The unscaled size is kept because each scale change is computed from it and not from the
    // current size, so rounding doesn't add up over several changes.
    originalSizeX = getWidth();
    originalSizeY = getHeight();

    // An empty query counts as no display. A start scale of 1.0 equals the initial factor, so the
    // call below returns early and the size set above stays.
    const auto display = displayQuery != nullptr ? displayQuery() : DisplayInfo();
    setGlobalScaleFactor (getStartScale (display, getHeight(), processor.getGlobalScaleFactor()));
}

FrontendProcessorEditor::~FrontendProcessorEditor()
{
    // A dialog goes while the editor is whole (one whose task runs, once the task has returned).
    clearModalComponent();

    // An installer in a window of its own goes with the editor it works for:
    // its worker is stopped first.
    if (auto* own = installer.getComponent(); own != nullptr && own->isOnDesktop())
        delete own;

    processor.decActiveEditors();

    processor.removeScaleFactorListener (this);
    processor.removeOverlayListener (this);

    container->removeChildComponent (rootTile.get());
    rootTile = nullptr;

    // The container doesn't own its children: its destructor only detaches them, and the unique
    // pointers below delete them.
    container = nullptr;
    loaderOverlay = nullptr;
    debugLoggerComponent = nullptr;
    deactiveOverlay = nullptr;

    // The desktop must not keep drawing with a look-and-feel that is about to go.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void FrontendProcessorEditor::setGlobalScaleFactor (float newScale)
{
    // NaN and infinity are refused as well, since they would give an unusable transform and size.
    if (! std::isfinite (newScale) || newScale <= 0.2f || newScale == scaleFactor)
        return;

    // Must be stored before the setSize() calls, because resized() divides by it. At 1.5 an
    // interface of 900 by 600 makes the editor 1350 by 900, and resized() gets back to 900 by 600.
    scaleFactor = newScale;
    container->setTransform (juce::AffineTransform::scale (scaleFactor));

    const int newWidth = (int) ((float) originalSizeX * scaleFactor);
    const int newHeight = (int) ((float) originalSizeY * scaleFactor);

    // Null in a host's plug-in window, and while the constructor runs, when the editor has no
    // parent yet.
    if (auto* wrapper = findParentComponentOfClass<FrontendStandaloneApplication::AudioWrapper>())
        wrapper->setSize (newWidth, newHeight);

    setSize (newWidth, newHeight);
}

void FrontendProcessorEditor::StartNotices::timerCallback()
{
    // Not on the screen yet: the timer keeps running and asks again 100 ms later.
    if (! editor.isShowing() || editor.getPeer() == nullptr)
        return;

    stopTimer();
    juce::Component::SafePointer<FrontendProcessorEditor> safeEditor (&editor);

    juce::MessageManager::callAsync ([safeEditor]
    {
        // The editor may have been closed before this message is delivered.
        if (safeEditor != nullptr)
            if (auto* settings = safeEditor->processor.getSettingsObject())
                settings->showLoadNotice();
    });
}

void FrontendProcessorEditor::overlayMessageSent (int state, const juce::String& message)
{
    deactiveOverlay->setCustomMessage (message);
    deactiveOverlay->setState (state, true);
}

void FrontendProcessorEditor::resized()
{
    const int w = (int) ((float) getWidth() / scaleFactor);
    const int h = (int) ((float) getHeight() / scaleFactor);

    container->setBounds (0, 0, w, h);
    rootTile->setBounds (0, 0, w, h);
    deactiveOverlay->setBounds (0, 0, w, h);
    loaderOverlay->setBounds (0, 0, w, h);
    // The log view takes the bottom 90 unscaled pixels: at a height of 600 it starts at 510.
    debugLoggerComponent->setBounds (0, h - 90, w, 90);
}

void FrontendProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

} // namespace orva
