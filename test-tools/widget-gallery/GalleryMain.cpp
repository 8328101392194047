// Opens the widget gallery in a window: every widget on fixed data.

#include "test-tools/widget-gallery/WidgetGallery.h"

namespace
{

class GalleryWindow : public juce::DocumentWindow
{
public:
    GalleryWindow() : juce::DocumentWindow ("Widget Gallery", juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new orva::gallery::WidgetGallery(), true);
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

    void initialise (const juce::String&) override { window = std::make_unique<GalleryWindow>(); }
    void shutdown() override { window = nullptr; }

private:
    std::unique_ptr<GalleryWindow> window;
};

} // namespace

START_JUCE_APPLICATION (GalleryApplication)
