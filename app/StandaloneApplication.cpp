#include <juce_gui_basics/juce_gui_basics.h>

#include "frontend/FrontendProcessor.h"

namespace orva {

/** The program: a main window titled with the product name. */
class FrontendStandaloneApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override    { return "Tessaro"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String&) override
    {
        mainWindow = std::make_unique<MainWindow> (getApplicationName());
    }

    void shutdown() override { mainWindow = nullptr; }

    void systemRequestedQuit() override { quit(); }

private:
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name)
            : juce::DocumentWindow (name, juce::Colours::black, juce::DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);
            setResizable (false, false);
            centreWithSize (900, 600);
            setVisible (true);
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }
    };

    std::unique_ptr<MainWindow> mainWindow;
};

} // namespace orva

START_JUCE_APPLICATION (orva::FrontendStandaloneApplication)
