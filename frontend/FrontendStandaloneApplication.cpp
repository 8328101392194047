/*
 * Runs the instrument as a program of its own. initialise() opens the main window, whose content
 * builds the audio side first and then takes the editor from its processor. The close button and
 * shutdown() share one way out, MainWindow::requestQuit(), which leaves quitting to the
 * processor's kill-state handler, or ends the application directly when there is no processor.
 */
#include "frontend/FrontendStandaloneApplication.h"

#include "frontend/FrontendProcessor.h"
#include "frontend/StandaloneProcessor.h"

#if JUCE_LINUX
 #include <unistd.h>
#endif

namespace orva {

void FrontendStandaloneApplication::reserveEventLoopRoom()
{
   #if JUCE_LINUX
    // Each pipe is readable at once; its callback empties and closes it.
    constexpr int numPipes = 32;

    for (int i = 0; i < numPipes; ++i)
    {
        int ends[2] = { -1, -1 };

        // Pipes registered in earlier rounds need no clean-up on this early return: each is closed
        // by its own callback.
        if (::pipe (ends) != 0)
            return;

        const char byte = 0;

        if (::write (ends[1], &byte, 1) != 1)
        {
            ::close (ends[0]);
            ::close (ends[1]);
            return;
        }

        // The callback gets a copy, because the array is gone by the time it runs.
        const int writeEnd = ends[1];
        juce::LinuxEventLoop::registerFdCallback (ends[0], [writeEnd] (int fd)
        {
            char read = 0;
            [[maybe_unused]] const auto n = ::read (fd, &read, 1);
            // Unregistered before it is closed, so the loop never polls a closed descriptor, whose
            // number the system may already have given out again.
            juce::LinuxEventLoop::unregisterFdCallback (fd);
            ::close (fd);
            ::close (writeEnd);
        });
    }
   #endif
}

//==============================================================================
const juce::String FrontendStandaloneApplication::getApplicationName()    { return "Tessaro"; }
const juce::String FrontendStandaloneApplication::getApplicationVersion() { return "1.0.0"; }
bool FrontendStandaloneApplication::moreThanOneInstanceAllowed()          { return true; }

void FrontendStandaloneApplication::initialise (const juce::String&)
{
    reserveEventLoopRoom();
    // The old window goes first; otherwise the new one, with its whole audio side, would be built
    // while the old one still exists.
    mainWindow = nullptr;
    mainWindow = std::make_unique<MainWindow> ("Tessaro");
}

void FrontendStandaloneApplication::shutdown()
{
    if (mainWindow != nullptr)
        mainWindow->requestQuit();
}

void FrontendStandaloneApplication::anotherInstanceStarted (const juce::String&) {}

//==============================================================================
FrontendStandaloneApplication::AudioWrapper::AudioWrapper()
{
    init();
}

FrontendStandaloneApplication::AudioWrapper::~AudioWrapper()
{
    // The editor refers to the processor, so it goes first.
    editor = nullptr;
    standaloneProcessor = nullptr;
}

void FrontendStandaloneApplication::AudioWrapper::init()
{
    setOpaque (true);

    standaloneProcessor = std::make_unique<StandaloneProcessor>();

    auto* fp = standaloneProcessor->getCurrentProcessor();

    // Without a processor there is no editor and no size is set here; requestQuit() then finds no
    // processor either and quits directly.
    if (fp == nullptr)
        return;

    editor.reset (fp->createEditor());

    if (editor == nullptr)
        return;

    editor->setVisible (true);
    addAndMakeVisible (editor.get());

    const auto scale = standaloneProcessor->getScaleFactor();
    setSize ((int) ((float) editor->getWidth() * scale), (int) ((float) editor->getHeight() * scale));
}

FrontendProcessor* FrontendStandaloneApplication::AudioWrapper::getFrontendProcessor() const noexcept
{
    return standaloneProcessor != nullptr ? standaloneProcessor->getCurrentProcessor() : nullptr;
}

void FrontendStandaloneApplication::AudioWrapper::resized()
{
    if (editor != nullptr)
        editor->setBounds (0, 0, editor->getWidth(), editor->getHeight());
}

void FrontendStandaloneApplication::AudioWrapper::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

//==============================================================================
FrontendStandaloneApplication::MainWindow::MainWindow (const juce::String& title)
    : juce::DocumentWindow (title, juce::Colour (0xffd3d3d3), juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    // The window owns the wrapper and, through the second argument, follows its size, so a scale
    // change that resizes the wrapper resizes the window too.
    setContentOwned (new AudioWrapper(), true);

    centreWithSize (getWidth(), getHeight());
    setResizable (false, false);
    setVisible (true);
}

FrontendStandaloneApplication::AudioWrapper* FrontendStandaloneApplication::MainWindow::getAudioWrapper() const noexcept
{
    return dynamic_cast<AudioWrapper*> (getContentComponent());
}

void FrontendStandaloneApplication::MainWindow::closeButtonPressed()
{
    requestQuit();
}

void FrontendStandaloneApplication::MainWindow::requestQuit()
{
    if (auto* wrapper = getAudioWrapper())
    {
        if (auto* fp = wrapper->getFrontendProcessor())
        {
            fp->getKillStateHandler().requestQuit();
            // Going on to the direct quit below would cut off voices that the handler may still be
            // fading out.
            return;
        }
    }

    // No engine was built: nothing to fade out.
    juce::JUCEApplicationBase::quit();
}

} // namespace orva
