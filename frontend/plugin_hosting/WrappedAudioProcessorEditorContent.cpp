/*
 * Shows the hosted processor's own editor as a child component and exchanges it when another
 * processor is passed in, with the placeholder standing in while there is no editor.
 */
#include "frontend/plugin_hosting/WrappedAudioProcessorEditorContent.h"

#include "frontend/plugin_hosting/AudioProcessorWrapper.h"

namespace orva {

WrappedAudioProcessorEditorContent::WrappedAudioProcessorEditorContent (AudioProcessorWrapper* w)
    : wrapper (w)
{
    addAndMakeVisible (placeholder);

    if (w != nullptr)
    {
        w->addEditorContent (this);
        setAudioProcessor (w->getWrappedAudioProcessor());
    }
}

WrappedAudioProcessorEditorContent::~WrappedAudioProcessorEditorContent()
{
    editor = nullptr;

    if (auto* w = dynamic_cast<AudioProcessorWrapper*> (wrapper.get()))
        w->removeEditorContent (this);

    masterReference.clear();
}

void WrappedAudioProcessorEditorContent::setAudioProcessor (juce::AudioProcessor* newProcessor)
{
    // The old editor is deleted before anything else happens, because an editor must not outlive
    // its processor; passing nullptr is how the wrapper gets it released in time.
    if (editor != nullptr)
    {
        removeChildComponent (editor.get());
        editor = nullptr;
    }

    if (newProcessor != nullptr && wrapper.get() != nullptr && newProcessor->hasEditor())
        editor.reset (newProcessor->createEditor());

    if (editor != nullptr)
        addAndMakeVisible (*editor);

    placeholder.setVisible (editor == nullptr);
    resized();
}

void WrappedAudioProcessorEditorContent::resized()
{
    placeholder.setBounds (getLocalBounds());

    if (editor != nullptr)
        editor->setTopLeftPosition (0, 0);
}

} // namespace orva
