/*
 * Turns the position of a followed MIDI player into audible clicks. Each block reads the
 * sequence's length and time signature, converts the playback position into a beat number and
 * starts a click when that number changes; the click then decays over the following samples and
 * blocks. Attributes are atomics because the message thread writes them while the audio thread
 * reads them. The player reference is swapped under the audio lock, and the remaining click state
 * belongs to the audio thread.
 */
#include "engine/modules/effects/routing_utilities/MidiMetronome.h"

#include <cmath>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/threads/LockHelpers.h"

namespace orva {

namespace {

/** A stored time-signature value as an int; what no int holds counts as 0. */
int toSignatureInt (double value) noexcept
{
    // Converting a double that an int cannot hold is undefined, so such values are caught before
    // the cast. The cast drops fractions: 3.9 becomes 3.
    if (! std::isfinite (value) || std::abs (value) > 65536.0)
        return 0;

    return (int) value;
}

} // namespace

MidiMetronome::MidiMetronome (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    finaliseModulationChains();

    // Addressed by index only: the ranges are declared without identifiers.
    setAttributeRange (Enabled, AttributeRanges::toggle);
    setAttributeRange (Volume, AttributeRange { -100.0f, maxVolumeDecibels });
    setAttributeRange (NoiseAmount, AttributeRanges::normalised);
}

MidiMetronome::~MidiMetronome()
{
    // Weak references to this object have to turn null before its members are destroyed.
    masterReference.clear();
}

float MidiMetronome::readAttribute (int index) const
{
    switch (index)
    {
        case Enabled:
            return enabled.load() ? 1.0f : 0.0f;

        case Volume:
        {
            const auto v = volume.load();
            // A gain of zero has no logarithm and reads as the bottom of the range. A gain of 0.25
            // reads as about -12 dB.
            return v > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (v)) : -100.0f;
        }

        case NoiseAmount:
            return noiseAmount.load();

        default:
            return 0.0f;
    }
}

float MidiMetronome::getDefaultValue (int index) const
{
    switch (index)
    {
        case Enabled:     return 0.0f;
        case Volume:      return -12.0f;
        case NoiseAmount: return 0.5f;
        default:          return 0.0f;
    }
}

void MidiMetronome::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case Enabled:
            enabled = newValue > 0.5f;
            break;

        case Volume:
            // The bottom of the range is true silence, not a very small gain. Above it, 6 dB gives
            // about 1.995.
            volume = newValue > -100.0f ? std::pow (10.0f, newValue / 20.0f) : 0.0f;
            break;

        case NoiseAmount:
            noiseAmount = newValue;
            break;

        default:
            break;
    }
}

juce::ValueTree MidiMetronome::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    auto* p = getPlayer();
    // Only the player's id is stored, and restoring looks the player up again. It stays empty when
    // no player is followed.
    v.setProperty ("PlayerID", p != nullptr ? p->getId() : juce::String(), nullptr);
    v.setProperty ("Enabled", enabled.load() ? 1 : 0, nullptr);
    v.setProperty ("Volume", getAttribute (Volume), nullptr);
    v.setProperty ("NoiseAmount", getAttribute (NoiseAmount), nullptr);

    return v;
}

void MidiMetronome::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    const auto playerId = v.getProperty ("PlayerID", "").toString();
    MidiPlayer* found = nullptr;

    // The lookup can only find a player that is already in the main chain at this moment.
    if (playerId.isNotEmpty())
        if (auto* root = getMainController()->getMainSynthChain())
            found = dynamic_cast<MidiPlayer*> (findFirstProcessorWithId (root, playerId));

    // This also runs when nothing was found, so a player followed earlier is dropped.
    setPlayer (found);
    sendChangeMessage();

    setInternalAttribute (Enabled, (float) v.getProperty ("Enabled", 0.0));
    setInternalAttribute (Volume, (float) v.getProperty ("Volume", 0.0));
    setInternalAttribute (NoiseAmount, (float) v.getProperty ("NoiseAmount", 0.0));
}

void MidiMetronome::setPlayer (MidiPlayer* newPlayer)
{
    // The audio thread reads the reference: swap it where no block runs.
    LockHelpers::SafeLock sl (getMainController(), LockHelpers::AudioLock, isLive());
    player = newPlayer;
}

void MidiMetronome::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    if (! enabled.load())
        return;

    auto* p = getPlayer();

    if (p == nullptr)
        return;

    // No counted reference: the audio thread never frees a sequence.
    double lengthInQuarters = 0.0;
    bool hasSequence = false;

    {
        // The sequence is only used inside this scope. What the rest of the block needs is copied
        // out as plain numbers.
        const MidiPlayer::ScopedCurrentSequence current (*p);

        if (current)
        {
            const OrvaMidiSequence::ScopedPlayback sequence (*current.get());
            const auto& signature = sequence.getTimeSignature();
            numerator = toSignatureInt (signature.nominator);
            denominator = toSignatureInt (signature.denominator);
            lengthInQuarters = sequence.lengthInQuarters();
            hasSequence = true;
        }
    }

    if (p->getPlayState() == MidiPlayer::Stop || ! hasSequence)
    {
        // Forgetting the last beat lets playback click again even when it resumes on the same
        // beat.
        lastBeat = -1;
        phaseIncrement = 0.0;
        return;
    }

    // Scales quarters to the beat unit of the signature. Halfway through 12 quarters in 6/8 this
    // gives 0.5 * 12 * 8 * 0.25 = 12 eighths, and since 12 % 6 is 0, that beat starts a bar.
    beatPosition = p->getPlaybackPosition() * lengthInQuarters * (double) denominator * 0.25;

    // The bounds keep the conversion to int below within range.
    if (! std::isfinite (beatPosition) || beatPosition < -1.0 || beatPosition > 1.0e9)
    {
        lastBeat = -1;
        phaseIncrement = 0.0;
        return;
    }

    const int beat = (int) std::floor (beatPosition);

    // A position just before the start, from -1 up to but not including 0, belongs to no beat.
    if (beat == -1)
    {
        lastBeat = -1;
        phaseIncrement = 0.0;
        return;
    }

    // Comparing for a difference, not for a larger number, makes a loop or a jump backwards click
    // as well. The position is read once per block, so a click begins with the block's first
    // sample.
    if (beat != lastBeat && beat >= 0)
    {
        // Without beats in a bar (numerator below 1) no beat starts a bar.
        const bool firstOfBar = numerator > 0 && beat % numerator == 0;

        clickGain = 1.0f;
        phase = 0.0;
        // The step is in radians per sample. Doubling it gives the octave on the first beat of a
        // bar.
        phaseIncrement = firstOfBar ? 0.2 : 0.1;
        lastBeat = beat;
    }

    // The gain is zero until the first beat has started a click.
    if (clickGain == 0.0f)
        return;

    const auto noise = noiseAmount.load();
    const auto gain = volume.load();
    auto* left = buffer.getWritePointer (0, startSample);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, startSample) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        // The decay is counted in samples and halves the click about every 577. The gain is a
        // member, so a click continues across block borders.
        clickGain *= 0.9988f;
        const auto u = random.nextFloat();
        const auto s = ((float) std::sin (phase) * clickGain * (1.0f - noise)
                        + (0.5f * u - 0.5f) * clickGain * noise) * gain;
        phase += phaseIncrement;

        left[i] += s;

        if (right != nullptr)
            right[i] += s;
    }
}

} // namespace orva
