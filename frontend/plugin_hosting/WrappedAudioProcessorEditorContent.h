#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/core/processors/Processor.h"

namespace orva {

class AudioProcessorWrapper;

/** Shows the own editor of the processor that a plug-in wrapper effect hosts,
    or an empty placeholder while there is none.

    It registers with the wrapper, which hands it every new processor and
    tells it, before a processor is deleted, to let go of that processor's
    editor. Message thread only.

    @see AudioProcessorWrapper
*/
class WrappedAudioProcessorEditorContent : public juce::Component
{
public:
    /** Registers with the wrapper and shows its current processor. */
    explicit WrappedAudioProcessorEditorContent (AudioProcessorWrapper* wrapper);
    ~WrappedAudioProcessorEditorContent() override;

    /** With a processor while the wrapper exists: shows a new editor of it in
        place of the current one. Without one (or once the wrapper is gone):
        deletes the shown editor and shows the placeholder. */
    void setAudioProcessor (juce::AudioProcessor* newProcessor);

    /** The editor shown, or nullptr. */
    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    bool isShowingPlaceholder() const noexcept { return placeholder.isVisible(); }

    void resized() override;

private:
    juce::WeakReference<Processor> wrapper;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Component placeholder;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WrappedAudioProcessorEditorContent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedAudioProcessorEditorContent)
};

} // namespace orva
