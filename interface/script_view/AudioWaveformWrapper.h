#pragma once

#include <memory>

#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/sampler/SampleMap.h"
#include "engine/scripting/content/ScriptAudioWaveform.h"
#include "interface/script_view/ScriptCreatedComponentWrapper.h"
#include "interface/widgets/AudioSampleBufferComponent.h"
#include "interface/widgets/SamplerSoundWaveform.h"

namespace orva::ScriptCreatedComponentWrappers
{

/** The view of a script audio waveform: a sampler sound waveform when it is
    connected to a sampler, the display of its own audio file when
    "sampleIndex" selected one, else the display of the connected module that
    plays one audio file. Message thread.
*/
class AudioWaveformWrapper : public ScriptCreatedComponentWrapper,
                             public AudioDisplayComponent::Listener,
                             public juce::Timer
{
public:
    /** Keeps a sampler waveform on the sound "sampleIndex" selects, or on the
        sound the sampler started last for -1. */
    class SamplerListener : public SafeChangeListener,
                            public SampleMap::Listener
    {
    public:
        SamplerListener (ModulatorSampler* sampler, SamplerSoundWaveform* display);
        ~SamplerListener() override;

        void changeListenerCallback (SafeChangeBroadcaster* b) override;
        void onMapChanged (PoolReference) override { refreshCurrentSound(); }
        void onSoundCountChanged() override { refreshCurrentSound(); }

        /** The sound at the index (or nothing), unless the display follows the played sound. */
        void refreshCurrentSound();

        int soundIndex = -1;
        bool followPlayedSound = true;

    private:
        /** The sound of the sampler that is at that address, or null. */
        ModulatorSamplerSound* findSound (const ModulatorSamplerSound* s) const;

        ModulatorSampler* getSampler() const;

        juce::WeakReference<SafeChangeBroadcaster> sampler;
        SampleMap* sampleMap = nullptr;
        juce::Component::SafePointer<SamplerSoundWaveform> display;
        ModulatorSamplerSound::Ptr currentSound;

        JUCE_DECLARE_NON_COPYABLE (SamplerListener)
    };

    AudioWaveformWrapper (ScriptContentComponent& host, int index);
    ~AudioWaveformWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;
    void applyAllProperties() override {}

    /** A dragged area of a module's display becomes the module's range. */
    void rangeChanged (AudioDisplayComponent* display, int areaIndex) override;

    void timerCallback() override;

    AudioDisplayComponent* getDisplay() const noexcept { return dynamic_cast<AudioDisplayComponent*> (getComponent()); }
    SamplerListener* getSamplerListener() const noexcept { return samplerListener.get(); }
    ScriptingApi::ScriptAudioWaveform* getScriptWaveform() const noexcept
    {
        return dynamic_cast<ScriptingApi::ScriptAudioWaveform*> (getScriptComponent());
    }

private:
    void selectSound (int index);

    std::unique_ptr<SamplerListener> samplerListener;
    int lastSoundIndex = -1;
    juce::ReferenceCountedObjectPtr<ScriptingObjects::ScriptAudioFile> audioFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioWaveformWrapper)
};

} // namespace orva::ScriptCreatedComponentWrappers
