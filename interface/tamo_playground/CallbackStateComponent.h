#pragma once

// The playground's "Info" panel: the rate, block size and channels last
// handed to the compiled callbacks and the callback a run uses, as a line of
// markdown.

#include "engine/dsp_language/api/CallbackCollection.h"
#include "interface/markdown/MarkdownRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace tamo
{
namespace jit
{

/** Listens to the playground's callback collection. The collection tells it
    from the run thread: it only stores numbers there and updates its text on
    the message thread. Its height follows the text. */
class CallbackStateComponent : public juce::Component,
                               public CallbackCollection::Listener,
                               private juce::AsyncUpdater
{
public:
    CallbackStateComponent();
    ~CallbackStateComponent() override;

    void paint (juce::Graphics& g) override;

    /** The choices of both process types; the used one follows. */
    void initialised (CallbackCollection& c) override;

    /** Any thread: stores the values, the text follows on the message thread. */
    void prepareCalled (double sampleRate, int blockSize, int numChannels) override;

    /** Frame or block processing, as the playground's selector says; shows
        the callback that processing would use (message thread). */
    void setFrameProcessing (bool shouldUseFrames);

    /** Writes the text from the stored values and fits the height to it. */
    void updateText();

    /** The width of the side column: the height follows the text. */
    void fitToWidth (int width);

    /** "processChannel()", "processFrame()", "processSample()", else "inactive". */
    static juce::String getCallbackText (int callback);

    const juce::String& getText() const noexcept { return text; }
    int getUsedCallback() const noexcept { return usedCallback; }

private:
    void handleAsyncUpdate() override;
    void chooseCallback();

    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> blockSize { 0 }, numChannels { 0 };
    std::atomic<int> frameChoice { CallbackCollection::InactiveCallback },
        blockChoice { CallbackCollection::InactiveCallback };
    std::atomic<bool> choicesChanged { false };

    int usedCallback = CallbackCollection::InactiveCallback;
    bool frameProcessing = false;

    orva::MarkdownRenderer renderer { juce::String() };
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CallbackStateComponent)
};

} // namespace jit
} // namespace tamo
