#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/sampler/ModulatorSamplerSound.h"
#include "interface/widgets/AudioDisplayComponent.h"

namespace orva
{

class ModulatorSampler;

/** One sampler sound as a waveform with its playback window, sample-start
    range, loop and loop crossfade as four nested areas. While the sampler
    plays the sound it follows the playback position and sample start of the
    last started voice (values the audio thread publishes atomically).
    Message thread.
*/
class SamplerSoundWaveform : public AudioDisplayComponent,
                             public juce::Timer
{
public:
    enum AreaIndex
    {
        PlayArea = 0,
        SampleStartArea,
        LoopArea,
        LoopCrossfadeArea,
        numAreas
    };

    enum ColourIds
    {
        bgColour = 0,
        itemColour,
        itemColour2,
        textColour
    };

    explicit SamplerSoundWaveform (ModulatorSampler* sampler);
    ~SamplerSoundWaveform() override;

    /** Shows the sound, or clears the display for none, a purged sound, a
        sound with a missing or empty sample slot, or one no format reads. */
    void setSoundToDisplay (const ModulatorSamplerSound* sound);

    const ModulatorSamplerSound* getCurrentSound() const noexcept { return currentSound.get(); }

    /** Recomputes one area from the current sound (and lays all out with refresh). */
    void updateRange (int areaIndex, bool refreshBounds);

    void updateRanges (SampleArea* areaToSkip = nullptr) override;
    double getSampleRate() const override;
    float getNormalizedPeak() override;

    double getSampleStartPosition() const noexcept { return sampleStartPosition; }
    int getTotalLength() const noexcept { return totalLength; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** The sample-start marker. */
    void drawSampleStartPosition (juce::Graphics& g);

private:
    ModulatorSampler* sampler;
    ModulatorSamplerSound::Ptr currentSound;
    int totalLength = 0;
    double sampleStartPosition = -1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerSoundWaveform)
};

} // namespace orva
