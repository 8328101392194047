#pragma once

#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/look/ComponentWithBackendConnection.h"
#include "interface/look/DeactiveOverlay.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/dialogs/ModalBaseWindow.h"
#include "frontend/GlobalSettingManager.h"
#include "interface/look/DebugLoggerComponent.h"
#include "engine/core/services/OverlayMessageBroadcaster.h"
#include "interface/dialogs/ThreadWithQuasiModalProgressWindow.h"

namespace orva {

class FrontendProcessor;

/** The plain component that carries the editor's scale transform; parent of
    all the editor's children. */
class FrontendEditorHolder : public juce::Component
{
public:
    FrontendEditorHolder() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrontendEditorHolder)
};

/** The window content of the instrument, in the host's plug-in window or the
    program's main window.

    Hosts the root panel tile with the scripted interface and stacks above it
    the overlay for error and sample-folder states, the overlay of background
    tasks and the debug log view. Follows the global scale factor by scaling
    its content, and tells the processor when it opens and closes.

    Message thread only.
*/
class FrontendProcessorEditor : public juce::AudioProcessorEditor,
                                public ModalBaseWindow,
                                public OverlayMessageBroadcaster::Listener,
                                public ComponentWithBackendConnection,
                                public GlobalSettingManager::ScaleFactorListener
{
public:
    /** What the editor needs to know of the main display to pick its start scale. */
    struct DisplayInfo
    {
        bool exists = false;
        float scale = 1.0f;
        int usableHeight = 0;
    };

    using DisplayQuery = std::function<DisplayInfo()>;

    /** The main display, or the first one when none is marked main. */
    static DisplayInfo queryMainDisplay();

    /** 0.85 when the display has a scale of exactly 1.0 and its usable height
        is positive and less than 40 pixels above editorHeight; else storedScale. */
    static float getStartScale (const DisplayInfo& display, int editorHeight, double storedScale) noexcept;

    /** The editor's own size while no scripted interface gives one. */
    static constexpr int defaultWidth = 900, defaultHeight = 600;

    /** The largest side a front interface script's size gives the editor. */
    static constexpr int maxInterfaceSide = 4096;

    explicit FrontendProcessorEditor (FrontendProcessor& fp);

    /** As above, with the display taken from the given query instead of the
        desktop. A non-empty interfaceSize stands in for the interface size of
        a front interface script when the processor has none. */
    FrontendProcessorEditor (FrontendProcessor& fp, const DisplayQuery& displayQuery,
                             juce::Point<int> interfaceSize = {});

    ~FrontendProcessorEditor() override;

    /** Scales the content and resizes the editor (and the program's audio
        wrapper around it); 0.2 or less, or the current scale, is ignored. */
    void setGlobalScaleFactor (float newScale);

    void scaleFactorChanged (double newScale) override { setGlobalScaleFactor ((float) newScale); }
    void overlayMessageSent (int state, const juce::String& message) override;

    void resized() override;
    void paint (juce::Graphics& g) override;

    float getScaleFactor() const noexcept { return scaleFactor; }
    int getOriginalWidth() const noexcept { return originalSizeX; }
    int getOriginalHeight() const noexcept { return originalSizeY; }

    FrontendEditorHolder* getContainer() const noexcept { return container.get(); }
    FloatingTile* getRootTile() const noexcept { return rootTile.get(); }
    DeactiveOverlay* getDeactiveOverlay() const noexcept { return deactiveOverlay.get(); }
    ThreadWithQuasiModalProgressWindow::Overlay* getLoaderOverlay() const noexcept { return loaderOverlay.get(); }
    DebugLoggerComponent* getDebugLoggerComponent() const noexcept { return debugLoggerComponent.get(); }

private:
    /** Waits until the editor is on the screen, then tells once what the
        start found (the settings that couldn't be used), on the next message. */
    struct StartNotices : public juce::Timer
    {
        explicit StartNotices (FrontendProcessorEditor& e) : editor (e) { startTimer (100); }
        void timerCallback() override;
        FrontendProcessorEditor& editor;
    };

    FrontendProcessor& processor;

    juce::LookAndFeel_V3 lookAndFeel;

    std::unique_ptr<FrontendEditorHolder> container;
    std::unique_ptr<FloatingTile> rootTile;
    std::unique_ptr<DeactiveOverlay> deactiveOverlay;
    // The installer the overlay opened, which may have a window of its own.
    juce::Component::SafePointer<juce::Component> installer;
    std::unique_ptr<ThreadWithQuasiModalProgressWindow::Overlay> loaderOverlay;
    std::unique_ptr<DebugLoggerComponent> debugLoggerComponent;

    float scaleFactor = 1.0f;
    int originalSizeX = 0;
    int originalSizeY = 0;

    StartNotices startNotices { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrontendProcessorEditor)
};

} // namespace orva
