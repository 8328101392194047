/*
 * Shows a script's waveform component through one of three displays, chosen once in the
 * constructor: for a sampler, for an audio file, or for the connected processor. Property changes
 * are passed from the script component to that display. With a sampler, a listener sets the
 * displayed sound, either the one started last or one at a fixed index. With a connected
 * processor, a timer moves the playback position and a range changed in the display is written
 * back to the processor.
 */
#include "interface/script_view/AudioWaveformWrapper.h"

#include "engine/files/AudioSampleProcessor.h"
#include "engine/core/processors/Processor.h"
#include "engine/sampler/ModulatorSampler.h"
#include "interface/script_view/ScriptContentComponent.h"

#include <limits>

namespace orva::ScriptCreatedComponentWrappers
{

namespace
{
using SC = ScriptingApi::Content::ScriptComponent;
using SW = ScriptingApi::ScriptAudioWaveform;
} // namespace

//==============================================================================
AudioWaveformWrapper::SamplerListener::SamplerListener (ModulatorSampler* s, SamplerSoundWaveform* d)
    : sampler (s), display (d)
{
    if (s == nullptr)
        return;

    // The map is remembered so that the destructor can compare it with the one the sampler holds
    // by then.
    sampleMap = s->getSampleMap();

    if (sampleMap != nullptr)
        sampleMap->addListener (this);

    s->addChangeListener (this);

    // The stored pointer is looked up among the sampler's present sounds before it is kept.
    if (auto* last = findSound (s->getDisplayValues().lastStartedSound.load()))
        currentSound = last;
}

AudioWaveformWrapper::SamplerListener::~SamplerListener()
{
    if (auto* s = getSampler())
    {
        s->removeChangeListener (this);

        if (sampleMap != nullptr && s->getSampleMap() == sampleMap)
            sampleMap->removeListener (this);
    }

    currentSound = nullptr;
}

ModulatorSampler* AudioWaveformWrapper::SamplerListener::getSampler() const
{
    // Gives null for an empty reference as well as for a processor of another type, so callers
    // test the result each time.
    return dynamic_cast<ModulatorSampler*> (sampler.get());
}

// Compares addresses without dereferencing the argument, so a pointer to a sound that has left the
// sampler yields null and is not used. The pointer returned comes from the sampler itself and is
// therefore not const.
ModulatorSamplerSound* AudioWaveformWrapper::SamplerListener::findSound (const ModulatorSamplerSound* s) const
{
    auto* sam = getSampler();

    if (s == nullptr || sam == nullptr)
        return nullptr;

    for (int i = 0; i < sam->getNumSounds(); ++i)
        if (sam->getSamplerSound (i) == s)
            return sam->getSamplerSound (i);

    return nullptr;
}

void AudioWaveformWrapper::SamplerListener::changeListenerCallback (SafeChangeBroadcaster*)
{
    // Cleared by selectSound while a fixed index is chosen, so played notes don't replace that
    // sound.
    if (! followPlayedSound)
        return;

    auto* sam = getSampler();

    if (sam == nullptr)
        return;

    const auto* last = sam->getDisplayValues().lastStartedSound.load();

    // Change messages can arrive without a new sound having started; the display is then left
    // alone.
    if (last == currentSound.get())
        return;

    // May become null, when no sound was started or the sound is no longer in the sampler. The
    // display is given that null too.
    currentSound = findSound (last);

    if (display != nullptr)
        display->setSoundToDisplay (currentSound.get());
}

void AudioWaveformWrapper::SamplerListener::refreshCurrentSound()
{
    auto* sam = getSampler();

    // An index of -1 means that the played sound is followed, so there is no fixed sound to fetch
    // again.
    if (soundIndex == -1 || sam == nullptr)
        return;

    currentSound = sam->getSamplerSound (soundIndex);

    if (display != nullptr)
        display->setSoundToDisplay (currentSound.get());
}

//==============================================================================
AudioWaveformWrapper::AudioWaveformWrapper (ScriptContentComponent& h, int i) : ScriptCreatedComponentWrapper (h, i)
{
    auto* waveform = getScriptWaveform();

    if (waveform == nullptr)
        return;

    const auto name = waveform->getName().toString();

    // The order decides the display: a sampler wins over an audio file, and the processor display
    // is used when there is neither, even if no processor is connected.
    if (auto* sampler = waveform->getSampler())
    {
        auto* display = new SamplerSoundWaveform (sampler);
        display->setName (name);
        // The area starts disabled; the Enabled case in applyProperty can switch it on.
        display->getSampleArea (0)->setAreaEnabled (false);
        display->setScriptDisplay (true);
        setComponent (display);
        samplerListener = std::make_unique<SamplerListener> (sampler, display);
    }
    else if (auto* file = waveform->getAudioFile())
    {
        audioFile = file;
        auto* display = new ScriptAudioFileBufferComponent (file);
        display->setName (name);
        setComponent (display);
    }
    else
    {
        auto* display = new AudioSampleProcessorBufferComponent (waveform->getConnectedProcessor());
        display->setName (name);
        // This is the one display that reports range changes to rangeChanged, which passes them on
        // to the processor.
        display->addAreaListener (this);
        setComponent (display);
    }

    // Has to come after the display and the listener are set up: applyProperty stops early without
    // a display and ignores SampleIndex without a samplerListener.
    applyInitialProperties();
}

AudioWaveformWrapper::~AudioWaveformWrapper()
{
    // Goes first because it holds a pointer to the display and would still hand it sounds when the
    // sampler sends a change.
    samplerListener = nullptr;

    if (auto* d = getDisplay())
        d->removeAreaListener (this);

    audioFile = nullptr;
    stopTimer();
}

void AudioWaveformWrapper::selectSound (int index)
{
    if (samplerListener == nullptr)
        return;

    // An index of -1 turns following on and leaves the shown sound in place until the sampler's
    // next change message. An index of 2 turns following off and shows the sampler's sound at 2.
    samplerListener->followPlayedSound = index == -1;
    samplerListener->soundIndex = index;

    if (index != -1 && index != lastSoundIndex)
    {
        if (auto* display = dynamic_cast<SamplerSoundWaveform*> (getDisplay()))
        {
            auto* sampler = getScriptWaveform() != nullptr ? getScriptWaveform()->getSampler() : nullptr;
            display->setSoundToDisplay (sampler != nullptr ? sampler->getSamplerSound (index) : nullptr);
        }

        lastSoundIndex = index;
    }
}

void AudioWaveformWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    // The base class handles the property first, also for the cases that return early below.
    ScriptCreatedComponentWrapper::applyProperty (propertyIndex, newValue);

    auto* display = getDisplay();

    if (display == nullptr || getScriptComponent() == nullptr || propertyIndex < 0)
        return;

    // A value back at its default leaves the tree: the component answers with it.
    const auto value = getScriptComponent()->getScriptObjectPropertyByIndex (propertyIndex);

    using Content = ScriptingApi::Content;

    switch (propertyIndex)
    {
        case SC::Visible:
        case SW::ItemColour3:
            if ((bool) value)
                startTimer (50);
            else
                stopTimer();
            break;
        case SC::Enabled:
            if (auto* a = display->getSampleArea (0))
                a->setAreaEnabled ((bool) value);
            break;
        case SC::BgColour:
        case SC::ItemColour:
        case SC::ItemColour2:
        case SC::TextColour:
        {
            // The colour id is the distance from BgColour, so BgColour itself gives 0. The order
            // of these property constants therefore decides which colour of the display is set;
            // reordering them would mix up the colours.
            const auto id = propertyIndex - SC::BgColour;
            const auto c = Content::colourFromVar (value);
            display->setColour (id, c);

            // The waveform draws its outline and fill in colours of its own.
            if (auto* thumbnail = display->getThumbnail(); thumbnail != nullptr && (id == 1 || id == 2))
                thumbnail->setColour (id, c);

            display->repaint();
            break;
        }
        case SW::Opaque:
            display->setOpaque ((bool) value);
            break;
        case SW::ShowLines:
            if (auto* thumbnail = display->getThumbnail())
                thumbnail->setDrawHorizontalLines ((bool) value);
            display->repaint();
            break;
        case SW::SampleIndex:
            // The number is limited as a double before the cast, since converting a double outside
            // the int range is undefined. A value of 1e12 becomes 2147483647, and -1 selects
            // following.
            if (samplerListener != nullptr)
                selectSound ((int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), finiteOr (value, -1.0)));
            break;
        case SC::ProcessorId:
            // Just the processor display can be given another processor. The kind of display stays
            // as the constructor chose it, so for the other two this case does nothing.
            if (auto* p = dynamic_cast<AudioSampleProcessorBufferComponent*> (display))
                if (auto* w = getScriptWaveform())
                    p->setProcessor (w->getConnectedProcessor());
            break;
        case SW::ShowFileName:
            if (auto* p = dynamic_cast<AudioSampleProcessorBufferComponent*> (display))
                p->setShowFileName ((bool) value);
            break;
        default:
            break;
    }
}

void AudioWaveformWrapper::rangeChanged (AudioDisplayComponent* display, int areaIndex)
{
    auto* w = getScriptWaveform();
    auto* asp = w != nullptr ? w->getAudioProcessor() : nullptr;

    if (asp == nullptr || display == nullptr)
        return;

    // An index without an area leaves the processor's range as it was.
    if (auto* a = display->getSampleArea (areaIndex))
        asp->setRange (a->getSampleRange());
}

// Runs every 50 ms while started by applyProperty. For the sampler and audio file displays the
// cast gives null and the tick has no effect.
void AudioWaveformWrapper::timerCallback()
{
    if (auto* p = dynamic_cast<AudioSampleProcessorBufferComponent*> (getDisplay()))
        p->updatePlaybackPosition();
}

} // namespace orva::ScriptCreatedComponentWrappers
