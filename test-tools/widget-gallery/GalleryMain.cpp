// Opens the widget gallery in a window: every widget on fixed data. With
// --window "Network editor" it opens the network editor over an engine that
// holds the fixture network instead; with --window "Tamo playground" the DSP
// language's playground on an empty source.

#include "test-tools/widget-gallery/NetworkEditorGallery.h"
#include "test-tools/widget-gallery/WidgetGallery.h"
#include "interface/tamo_playground/TamoPlayground.h"

#include <iostream>

namespace
{

// The order matters: initialise picks the content by index, and entry 0 is what opens when no name
// is given. A new entry needs a branch there too, or its name is refused although the error text
// lists it.
const juce::StringArray windowNames { "Widget Gallery", "Network editor", "Tamo playground" };

class GalleryWindow : public juce::DocumentWindow
{
public:
    GalleryWindow (const juce::String& name, juce::Component* content)
        : juce::DocumentWindow (name, juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        // The window deletes the content and takes its size from it, so the content has to have
        // called setSize in its constructor. getWidth and getHeight on the next line then already
        // fit it.
        setContentOwned (content, true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class GalleryApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Widget Gallery"; }
    const juce::String getApplicationVersion() override { return "1.0"; }

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();
        juce::String name = windowNames[0];
        const int option = args.indexOf ("--window");

        // indexOf gives -1 when the option is absent. With "--window" as the last argument,
        // args[option + 1] is out of range and yields an empty string, which ends in the error
        // branch. Names are compared exactly, including case.
        if (option >= 0)
            name = args[option + 1];

        if (name == windowNames[0])
            window = std::make_unique<GalleryWindow> (name, new orva::gallery::WidgetGallery());
        else if (name == windowNames[1])
            window = std::make_unique<GalleryWindow> (name, new orva::gallery::NetworkEditorGallery());
        else if (name == windowNames[2])
            window = std::make_unique<GalleryWindow> (name, new tamo::jit::TamoPlayground (juce::Value (juce::String())));
        else
        {
            std::cerr << "Unknown window \"" << name << "\"; --window takes one of: \""
                      << windowNames.joinIntoString ("\", \"") << "\"\n";
            // No window exists on this path. The process ends with code 2, so a calling script can
            // tell a bad name from a normal close.
            setApplicationReturnValue (2);
            quit();
        }
    }

    // The window has to go here, while the framework is still running, and not in the application
    // object's destructor.
    void shutdown() override { window = nullptr; }

private:
    std::unique_ptr<GalleryWindow> window;
};

} // namespace

START_JUCE_APPLICATION (GalleryApplication)
