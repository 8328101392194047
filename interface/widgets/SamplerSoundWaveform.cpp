// One sampler sound as a waveform with its playback window, sample start,
// loop and crossfade.

#include "interface/widgets/SamplerSoundWaveform.h"

#include "engine/codec/OrvaLosslessAudioFormat.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/StreamingSamplerSound.h"

#include <limits>

namespace orva
{

namespace
{

// Builds the format list on the first call and hands out the same one afterwards, so displays
// share it. The reference is const: callers can look formats up but not register more.
const juce::AudioFormatManager& sampleFormats()
{
    static const auto formats = []
    {
        auto m = std::make_unique<juce::AudioFormatManager>();
        m->registerBasicFormats();
        // The manager takes ownership of the format object. Passing false leaves the default
        // format as it is, and being registered last, this format is tried after the basic ones.
        m->registerFormat (new zorc::OrvaLosslessAudioFormat(), false);
        return m;
    }();

    return *formats;
}

/** The first format that claims the file and opens it; null when none does. */
juce::AudioFormatReader* createFileReader (const juce::File& file)
{
    auto& formats = sampleFormats();

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);

        if (! format->canHandleFile (file))
            continue;

        // Each attempt needs its own stream, because createReaderFor takes the previous one over.
        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (! stream->openedOk())
            continue;

        // Passing true makes the format delete the stream if it can't open it, so a failed attempt
        // leaks nothing and the loop goes on. On success the reader owns the stream and the caller
        // owns the reader.
        if (auto* r = format->createReaderFor (stream.release(), true))
            return r;
    }

    return nullptr;
}

int intProperty (const ModulatorSamplerSound& s, const juce::Identifier& id)
{
    return (int) s.getSampleProperty (id);
}

} // namespace

SamplerSoundWaveform::SamplerSoundWaveform (ModulatorSampler* s) : sampler (s)
{
    // The play area comes first because the other three are created with it as their parent.
    auto* play = addSampleArea (SampleArea::PlayArea, nullptr);
    auto* start = addSampleArea (SampleArea::SampleStartArea, play);
    addSampleArea (SampleArea::LoopArea, play);
    auto* crossfade = addSampleArea (SampleArea::LoopCrossfadeArea, play);

    play->setAreaEnabled (true);
    // The start area begins at the same sample as the play area, and the crossfade ends where the
    // loop begins. Each shared edge is therefore shown by one area only.
    start->showLeftEdge (false);
    crossfade->showRightEdge (false);

    setColour (bgColour, juce::Colour (0xff383838));
    setOpaque (true);
    startTimer (30);
}

SamplerSoundWaveform::~SamplerSoundWaveform()
{
    currentSound = nullptr;
    stopTimer();
}

void SamplerSoundWaveform::setSoundToDisplay (const ModulatorSamplerSound* constSound)
{
    // The reference-counted currentSound pointer holds a non-const sound, hence the cast.
    auto* sound = const_cast<ModulatorSamplerSound*> (constSound);

    const auto clearAll = [this]
    {
        currentSound = nullptr;
        totalLength = 0;
        sampleStartPosition = -1.0;

        for (auto* a : areas)
            a->setBounds (0, 0, 0, 0);

        preview->clear();
        repaint();
    };

    // A sound counts as playable only if it is loaded and each of its mic sounds exists and isn't
    // missing. The loop below stops at the first bad one.
    bool playable = sound != nullptr && ! sound->isPurged() && sound->getNumMicSounds() > 0;

    for (int i = 0; playable && i < sound->getNumMicSounds(); ++i)
        if (auto* mic = sound->getMicSound (i); mic == nullptr || mic->isMissing())
            playable = false;

    if (! playable)
    {
        clearAll();
        return;
    }

    // Set before the reader is opened; if that fails, clearAll drops the sound again.
    currentSound = sound;
    auto* first = sound->getMicSound (0);

    std::unique_ptr<juce::AudioFormatReader> reader (first->isMonolithic() ? first->createPreviewReader()
                                                                          : createFileReader (juce::File (first->getFileName (true))));

    // A sample no format reads: shown like a missing one, never over the previous waveform.
    if (reader == nullptr)
    {
        clearAll();
        return;
    }

    juce::int64 start = 0;
    // The reader's length is 64 bit, totalLength an int, so longer files are cut at 2147483647
    // samples.
    totalLength = (int) juce::jmin (reader->lengthInSamples, (juce::int64) std::numeric_limits<int>::max());

    // The scripted interface shows the playable part only.
    if (isScriptDisplay())
    {
        start = first->getSampleStart();
        totalLength = juce::jmax (0, first->getSampleLength());
    }

    // The thumbnail takes ownership of the reader. The areas follow only now, once sound and
    // length are in place.
    preview->setReader (reader.release(), totalLength, start);
    updateRanges();
}

// Converts the sound's properties into one area's sample range. Without a sound the range stays as
// it was, but a requested layout still happens.
void SamplerSoundWaveform::updateRange (int areaIndex, bool refreshBounds)
{
    auto* s = currentSound.get();
    auto* a = getSampleArea (areaIndex);

    if (s != nullptr && a != nullptr && areaIndex < numAreas)
    {
        // The scripted interface's display starts at the sample start.
        const auto offset = isScriptDisplay() ? intProperty (*s, SampleIds::SampleStart) : 0;
        // Moves absolute sample positions into display positions. With a sample start of 1000 in
        // the scripted interface, 1000 to 5000 becomes 0 to 4000; elsewhere the offset is 0.
        const auto shifted = [offset] (juce::Range<int> r) { return r - offset; };

        const auto sampleStart = intProperty (*s, SampleIds::SampleStart);

        switch (areaIndex)
        {
            case PlayArea:
            {
                const auto end = intProperty (*s, SampleIds::SampleEnd);
                // An end before the start gives an empty range instead of a reversed one: start
                // 1000 and end 500 become 1000 to 1000.
                a->setSampleRange (shifted ({ sampleStart, juce::jmax (sampleStart, end) }));
                a->setAllowedPixelRanges (shifted (s->getValueRange (SampleIds::SampleStart)),
                                          shifted (s->getValueRange (SampleIds::SampleEnd)));
                break;
            }
            case SampleStartArea:
            {
                const auto mod = intProperty (*s, SampleIds::SampleStartMod);
                // A modulation of 0 or less leaves this range empty, and paint then draws no start
                // marker.
                a->setSampleRange (shifted ({ sampleStart, juce::jmax (sampleStart, sampleStart + mod) }));
                a->setAllowedPixelRanges (shifted (s->getValueRange (SampleIds::SampleStart)),
                                          s->getValueRange (SampleIds::SampleStartMod));
                break;
            }
            case LoopArea:
            {
                a->setVisible ((bool) s->getSampleProperty (SampleIds::LoopEnabled) && ! isScriptDisplay());
                const auto loopStart = intProperty (*s, SampleIds::LoopStart);
                const auto loopEnd = intProperty (*s, SampleIds::LoopEnd);
                a->setSampleRange (shifted ({ loopStart, juce::jmax (loopStart, loopEnd) }));
                a->setAllowedPixelRanges (shifted (s->getValueRange (SampleIds::LoopStart)),
                                          shifted (s->getValueRange (SampleIds::LoopEnd)));
                break;
            }
            case LoopCrossfadeArea:
            {
                const auto loopStart = (juce::int64) s->getSampleProperty (SampleIds::LoopStart);
                const auto xfade = (juce::int64) s->getSampleProperty (SampleIds::LoopXFade);
                // Subtracted in 64 bits and clamped, so extreme values can't overflow an int. Loop
                // start 5000 with a crossfade of 1000 gives 4000 to 5000; a crossfade longer than
                // the loop start gives a negative start.
                const auto from = (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                                      (juce::int64) std::numeric_limits<int>::max(), loopStart - xfade);
                const auto to = (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                                    (juce::int64) std::numeric_limits<int>::max(), loopStart);
                a->setSampleRange (shifted ({ from, juce::jmax (from, to) }));
                break;
            }
            default:
                break;
        }
    }

    if (refreshBounds)
        refreshSampleAreaBounds();
}

// Recomputes all four areas whichever one is passed in. Only the last call asks for new bounds, so
// the layout runs once, with every range up to date.
void SamplerSoundWaveform::updateRanges (SampleArea*)
{
    if (currentSound == nullptr)
    {
        refreshSampleAreaBounds();
        return;
    }

    updateRange (PlayArea, false);
    updateRange (SampleStartArea, false);
    updateRange (LoopArea, false);
    updateRange (LoopCrossfadeArea, true);
}

// The first mic sound stands for the whole sound; -1.0 means there is none to ask.
double SamplerSoundWaveform::getSampleRate() const
{
    if (currentSound != nullptr)
        if (auto* first = currentSound->getMicSound (0))
            return first->getSampleRate();

    return -1.0;
}

float SamplerSoundWaveform::getNormalizedPeak()
{
    return currentSound != nullptr ? currentSound->getNormalisationGain() : 1.0f;
}

void SamplerSoundWaveform::resized()
{
    preview->setBounds (getLocalBounds());
    refreshSampleAreaBounds();

    if (isScriptDisplay())
        for (auto* a : areas)
            a->setVisible (false);
}

void SamplerSoundWaveform::timerCallback()
{
    if (sampler == nullptr)
        return;

    const auto& values = sampler->getDisplayValues();
    // This pointer is only compared with the shown sound, never dereferenced here.
    const auto* playing = values.playingSound.load();

    if (playing != nullptr && playing == currentSound.get())
    {
        const auto start = values.sampleStartPosition.load();

        if (start != sampleStartPosition)
        {
            sampleStartPosition = start;
            repaint();
        }

        // Passed on at every tick while the sound plays, whether or not the sample start moved.
        setPlaybackPosition (values.currentSamplePosition.load());
    }
    else if (getPlaybackPosition() != 0.0)
    {
        // Another sound or none is playing. The check for a non-zero position makes this reset
        // happen once, not at every tick.
        setPlaybackPosition (0.0);
        repaint();
    }
}

void SamplerSoundWaveform::paint (juce::Graphics& g)
{
    const auto bg = findColour (bgColour);

    if (! bg.isTransparent())
        g.fillAll (bg);

    // Seconds times sample rate gives the length in samples; under one whole sample, only the
    // background is drawn.
    if ((int) (preview->getTotalLength() * getSampleRate()) == 0)
        return;

    drawSampleGrid (g);

    auto* startArea = getSampleArea (SampleStartArea);

    if (startArea != nullptr && ! startArea->getSampleRange().isEmpty() && sampleStartPosition != -1.0)
        drawSampleStartPosition (g);

    if (isScriptDisplay())
        return;

    if (currentSound != nullptr)
        if (auto* first = currentSound->getMicSound (0); first != nullptr && first->isMonolithic())
        {
            const juce::Rectangle<int> label (0, 0, 80, 20);
            g.setColour (juce::Colour (0x22000000));
            g.fillRect (label);
            g.setFont (PopupLookAndFeel::getBoldFont (14.0f));
            g.setColour (findColour (textColour));
            g.drawText ("Monolith", label, juce::Justification::centred, true);
        }
}

void SamplerSoundWaveform::drawSampleStartPosition (juce::Graphics& g)
{
    auto* play = getSampleArea (PlayArea);
    auto* startArea = getSampleArea (SampleStartArea);

    if (play == nullptr || startArea == nullptr)
        return;

    // The position is a fraction of the start area's width, counted from the play area's left
    // edge: play area at 100, width 50 and position 0.5 give x = 125.
    const auto x = play->getX() + (int) ((double) startArea->getWidth() * sampleStartPosition);
    const auto bottom = getY() + getHeight();

    g.setColour (juce::Colour (0x7f00008b));
    g.drawLine ((float) x, 0.0f, (float) x, (float) (bottom - 2), 1.0f);
    g.setColour (juce::Colour (0x190000ff));
    // A 10 pixel band around the line, here 120 to 130. Near the left border it is held at 0 and
    // keeps its width, so it is no longer centred.
    g.fillRect (juce::jmax (x - 5, 0), 0, 10, getHeight());
}

} // namespace orva
