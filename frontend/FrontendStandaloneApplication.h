#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orva {

class StandaloneProcessor;
class FrontendProcessor;

/** The program: one window whose content owns the audio side and the editor.

    All operations run on the message thread.
*/
class FrontendStandaloneApplication : public juce::JUCEApplication
{
public:
    FrontendStandaloneApplication() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    /** Creates the main window titled "Tessaro" (replacing one that exists),
        after reserveEventLoopRoom(). */
    void initialise (const juce::String& commandLine) override;

    /** The framework's event loop keeps one list for the callbacks of the
        file descriptors it finds ready, and a modal loop run inside one of
        those callbacks (none of the program's own: a host's or a driver's)
        dispatches into the same list: when
        that finds more descriptors ready than the list ever held, the list
        moves and the outer dispatch reads freed memory. This makes many
        descriptors ready at once for the next dispatch, which is to run
        outside any modal loop, so the list has room for more than the program
        ever has ready. Message thread; does nothing where the loop differs. */
    static void reserveEventLoopRoom();

    /** Runs the quit request; the window goes with the application object. */
    void shutdown() override;

    void anotherInstanceStarted (const juce::String& commandLine) override;

    /** The window's content: owns the editor and the standalone holder
        (device manager, player, processor), deleted in that order. */
    class AudioWrapper : public juce::Component,
                         public juce::Timer
    {
    public:
        AudioWrapper();
        ~AudioWrapper() override;

        /** Builds the audio side and the editor; called by the constructor. */
        void init();

        /** Places the editor at (0, 0) with its own size. */
        void resized() override;
        void paint (juce::Graphics& g) override;
        void timerCallback() override {}

        StandaloneProcessor* getStandaloneProcessor() const noexcept { return standaloneProcessor.get(); }
        FrontendProcessor* getFrontendProcessor() const noexcept;
        juce::Component* getEditor() const noexcept { return editor.get(); }

    private:
        std::unique_ptr<juce::Component> editor;
        std::unique_ptr<StandaloneProcessor> standaloneProcessor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioWrapper)
    };

    /** The one document window; owns its AudioWrapper as content. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& title);

        /** Runs the quit request. */
        void closeButtonPressed() override;

        AudioWrapper* getAudioWrapper() const noexcept;

        /** Asks the processor's suspension state machine to quit: with audio
            running the voices fade out first and the application quits later;
            otherwise the application quits at once. */
        void requestQuit();

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    std::unique_ptr<MainWindow> mainWindow;
};

} // namespace orva
