#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "ov_core/Processor.h"
#include "ov_core/RoutableProcessor.h"

namespace orva {

class OrvaEventBuffer;

/** The sound generator that holds other sound generators; the root of every
    module tree is one ("Master Chain").

    Renders its children into the output block it is given; the render entry of
    the main controller calls renderNextBlockWithModulators() once per engine
    block on the audio thread.
*/
class ModulatorSynthChain : public Processor,
                            public RoutableProcessor
{
public:
    ModulatorSynthChain (MainController* mc, const juce::String& id, int numVoices);
    ~ModulatorSynthChain() override;

    /** Renders one block; output channels are added to, never cleared. Audio thread. */
    virtual void renderNextBlockWithModulators (juce::AudioSampleBuffer& output,
                                                const OrvaEventBuffer& events);

    /** Starts the fade-out of every voice. Audio thread. */
    virtual void killAllVoices() noexcept {}

    /** Silences every voice at once. Audio thread, or while suspended. */
    virtual void resetAllVoices() noexcept {}

    /** True while any voice still sounds (a fade-out included). */
    virtual bool needsRendering() const noexcept { return false; }

    virtual int getNumActiveVoices() const noexcept { return 0; }

    //==============================================================================
    // Processor (the container holds no children yet)

    static juce::Identifier getClassType() { return "SynthChain"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Container"; }
    juce::String getDescription() const override { return "A container for sound generators"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    //==============================================================================
    // RoutableProcessor

    void numSourceChannelsChanged() override {}
    void numDestinationChannelsChanged() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSynthChain)
};

} // namespace orva
