/*
 * Drives the modulation chains of a sound generator's effects and renders three kinds of effect:
 * per voice, on the summed voices, and on a whole block. Chain descriptions gather in modChains,
 * finaliseModulationChains() turns them into chains, and the per-chain settings follow. The voice
 * and monophonic kinds evaluate their chains for a range and then process that range in short
 * pieces. The master kind splits the work: renderNextBlock() only fills the modulation values, and
 * renderWholeBuffer() processes the routed pair in place. Its soft bypass is shared state:
 * setSoftBypass() sets target and step, and each renderWholeBuffer() call that reaches the effect
 * during a ramp advances it by one step.
 */
#include "engine/core/effects/EffectProcessor.h"

#include <algorithm>
#include <cstdint>

#include "engine/core/threads/LockHelpers.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/events/OrvaEvent.h"

namespace orva {

namespace {

// Upper limit of samples in one applyEffect() or renderVoice() call of the monophonic and voice
// effects; an effect may size its scratch memory by it.
constexpr int maxPieceSize = 64;

// Takes the larger magnitude of the two extremes, so a range of -0.8 to 0.5 gives 0.8.
float getPeak (const juce::AudioSampleBuffer& b, int channel, int numSamples) noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (b.getReadPointer (channel), numSamples);
    return juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
}

} // namespace

//==============================================================================
EffectProcessor::EffectProcessor (MainController* mc, const juce::String& id, int numVoices)
    : Processor (mc, id, numVoices),
      modChains (std::make_unique<ModulatorChainCollection>())
{
}

// Defined here because the header only forward-declares ModulatorChainCollection, and unique_ptr
// needs the full type to delete it. The body runs before the members and the Processor base are
// destroyed, so the chains are cleared while the parent they were given still exists.
EffectProcessor::~EffectProcessor()
{
    modChains->clearChains();
}

void EffectProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    Processor::prepareToPlay (sampleRate, blockSize);

    for (auto& slot : *modChains)
        slot.prepareToPlay (sampleRate, blockSize);
}

void EffectProcessor::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    for (auto& slot : *modChains)
        slot.handleOrvaEvent (e);
}

// Handles each slot as voice 0, the voice that the monophonic and master effects also start, stop
// and reset. The order within a slot matters: the voice-independent values come first, then those
// of the voice, and the expansion works on the finished voice values.
void EffectProcessor::renderModulationChains (int startSample, int numSamples) noexcept
{
    for (auto& slot : *modChains)
    {
        if (slot.getChain() == nullptr)
            continue;

        // An inactive chain skips the calculation, but its values must still be cleared, or the
        // effect would go on reading those of an earlier segment.
        if (! slot.isActive())
        {
            slot.clearValues();
            continue;
        }

        slot.calculateMonophonicModulationValues (startSample, numSamples);
        slot.calculateModulationValuesForVoice (0, startSample, numSamples);

        if (slot.shouldExpandVoiceValues() && slot.getVoiceValuesForWriting (startSample) != nullptr)
            slot.expandModulationValues (0, startSample, numSamples);
    }
}

// The slots hold no chain to parent until createChains() has run, so the loop has to come second.
// A slot that still has none is skipped.
void EffectProcessor::finaliseModulationChains()
{
    modChains->createChains();

    // setParentProcessor() passes the chain on to the modulators inside it.
    for (auto& slot : *modChains)
        if (auto* c = slot.getChain())
            c->setParentProcessor (this);

    chainsFinalised = true;
}

Processor* EffectProcessor::getChildProcessor (int index)
{
    return modChains->getChain (index);
}

const Processor* EffectProcessor::getChildProcessor (int index) const
{
    return modChains->getChain (index);
}

int EffectProcessor::getNumChildProcessors() const
{
    return modChains->size();
}

int EffectProcessor::getNumInternalChains() const
{
    return modChains->size();
}

// The floor maps to true silence: -20 dB gives 0.1, while -100 dB and below give exactly 0.
float EffectProcessor::decibelsToGain (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}

// The test for a positive gain keeps log10 away from 0 and negative values. A gain of 0.1 gives
// -20 dB; 0.000001 would give -120 and is raised to -100.
float EffectProcessor::gainToDecibels (float gain) noexcept
{
    return gain > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (gain)) : -100.0f;
}

// The unit is chosen from the unrounded value, so 999.7 still takes the middle branch and reads
// "1000 Hz".
juce::String EffectProcessor::getFrequencyText (float hz)
{
    if (hz < 30.0f)
        return juce::String (hz, 1) + " Hz";

    if (hz < 1000.0f)
        return juce::String (juce::roundToInt (hz)) + " Hz";

    return juce::String (hz / 1000.0f, 1) + " kHz";
}

juce::String EffectProcessor::getBalanceText (float balance)
{
    if (balance == 0.0f)
        return "C";

    return juce::String (std::abs (balance)) + (balance > 0.0f ? " R" : " L");
}

juce::String EffectProcessor::getDefaultValueText (float x)
{
    return juce::String (juce::roundToInt (x * 100.0f)) + "%";
}

void EffectProcessor::appendEditorStates (std::initializer_list<const char*> names)
{
    for (const auto* n : names)
        editorStateIdentifiers.add (n);
}

// Only records a description; the chain itself appears in finaliseModulationChains(). The order of
// these calls fixes the chain indices used by the setters below and by getChildProcessor().
void EffectProcessor::declareModulationChain (const juce::String& chainId, Modulation::Mode mode)
{
    modChains->addChainDescription ({ this, chainId, 0, (int) mode });
}

void EffectProcessor::setChainExpandsToAudioRate (int chainIndex)
{
    if (juce::isPositiveAndBelow (chainIndex, modChains->size()))
        (*modChains)[chainIndex].setExpandVoiceValues (true);
}

// The converter is stored inside the chain and may be called after this effect is gone, so it
// captures a weak reference instead of the raw pointer. An index without a chain, or an empty
// function, leaves the existing converter in place.
void EffectProcessor::setChainValueText (int chainIndex, std::function<juce::String (const Processor&, float)> text)
{
    auto* chain = modChains->getChain (chainIndex);

    if (chain == nullptr || text == nullptr)
        return;

    juce::WeakReference<Processor> self (this);

    chain->getModulatorHandler().valueToTextConverter = [self, text] (float x)
    {
        if (auto* p = self.get())
            return text (*p, x);

        return getDefaultValueText (x);
    };
}

// The range is half open: first 0 and end 3 write the attributes 0, 1 and 2. Subclasses must
// restore with the same identifiers, since the properties are found by name and not by position.
void EffectProcessor::exportAttributes (juce::ValueTree& v, int first, int end) const
{
    for (int i = first; i < end; ++i)
        v.setProperty (getIdentifierForParameterIndex (i), (double) getAttribute (i), nullptr);
}

void EffectProcessor::restoreAttributes (const juce::ValueTree& v, int first, int end, std::initializer_list<int> defaultWhenMissing)
{
    for (int i = first; i < end; ++i)
    {
        const bool useDefault = std::find (defaultWhenMissing.begin(), defaultWhenMissing.end(), i) != defaultWhenMissing.end();
        // The fallback matters for states saved without this property: 0 unless the caller listed
        // the index, in which case the attribute gets its own default.
        const double fallback = useDefault ? (double) getDefaultValue (i) : 0.0;
        setInternalAttribute (i, (float) (double) v.getProperty (getIdentifierForParameterIndex (i), fallback));
    }
}

bool EffectProcessor::isSilent (const juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    if (numSamples <= 0 || buffer.getNumChannels() == 0)
        return true;

    const float* l = buffer.getReadPointer (0, startSample);
    // For a mono buffer the index becomes 0, so both pointers read the same channel and the code
    // below needs no special case.
    const float* r = buffer.getReadPointer (juce::jmin (1, buffer.getNumChannels() - 1), startSample);

    constexpr float sampleThreshold = 0.001f;
    constexpr float groupThreshold = 0.0001f;

    auto loud = [&] (int i) noexcept
    {
        return std::abs (l[i]) > sampleThreshold || std::abs (r[i]) > sampleThreshold;
    };

    int i = 0;

    // One by one up to the first 16-byte boundary of the left channel.
    while (i < numSamples && (reinterpret_cast<std::uintptr_t> (l + i) & 15u) != 0)
    {
        if (loud (i))
            return false;

        ++i;
    }

    for (; numSamples - i >= 4; i += 4)
    {
        float energy = 0.0f;

        // Each position adds the louder channel's square. Four samples of 0.006 sum to 0.000144
        // and count as sound; four of 0.004 sum to 0.000064 and do not.
        for (int k = 0; k < 4; ++k)
            energy += juce::jmax (l[i + k] * l[i + k], r[i + k] * r[i + k]);

        if (energy > groupThreshold)
            return false;
    }

    // The last samples that make no group of four are tested one by one.
    for (; i < numSamples; ++i)
        if (loud (i))
            return false;

    return true;
}

//==============================================================================
MasterEffectProcessor::MasterEffectProcessor (MainController* mc, const juce::String& id)
    : EffectProcessor (mc, id, 1)
{
    getMatrix().setOwnerProcessor (this);
    getMatrix().resetConnections();
    getMatrix().setConnectionLimitMode (2);
}

MasterEffectProcessor::~MasterEffectProcessor() = default;

juce::Path MasterEffectProcessor::getSpecialSymbol() const
{
    // Two channels entering one box.
    juce::Path p;
    p.addRoundedRectangle (30.0f, 10.0f, 40.0f, 80.0f, 6.0f);
    p.addRectangle (0.0f, 30.0f, 30.0f, 8.0f);
    p.addRectangle (0.0f, 62.0f, 30.0f, 8.0f);
    p.addRectangle (70.0f, 46.0f, 30.0f, 8.0f);
    return p;
}

// The flag is set first, then the fade starts in both directions, unlike updateSoftBypass(), which
// drops a bypassed effect at once.
void MasterEffectProcessor::setBypassed (bool shouldBeBypassed, juce::NotificationType notify)
{
    Processor::setBypassed (shouldBeBypassed, notify);

    // renderWholeBuffer() reads and advances the same ramp members on the audio thread, so a live
    // effect may change them only under this lock.
    LockHelpers::SafeLock sl (getEngine(), LockHelpers::AudioLock, isLive());
    setSoftBypass (shouldBeBypassed, true);
}

void MasterEffectProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    EffectProcessor::prepareToPlay (sampleRate, blockSize);

    if (sampleRate > 0.0 && blockSize > 0)
    {
        // At 48000 Hz and 512 samples this is 9.375, so 9 blocks. Blocks longer than a tenth of a
        // second give 0, and setSoftBypass() then jumps instead of ramping. The guard above keeps
        // a zero block size out of the division.
        rampTotalSteps = (int) std::floor (sampleRate / (double) blockSize * 0.1);
        // A ramp counted in the old block size is ended here. If the state was Ramping it stays
        // so, and the next rendered block finds no steps left and settles it.
        rampCurrent = rampTarget;
        rampRemainingSteps = 0;
        rampStep = 0.0f;
    }
}

void MasterEffectProcessor::renderNextBlock (juce::AudioSampleBuffer&, int startSample, int numSamples) noexcept
{
    renderModulationChains (startSample, numSamples);
}

// Ramping covers both directions; the target, which is only ever 0 or 1, tells them apart.
bool MasterEffectProcessor::isFadingOut() const noexcept
{
    return softBypassState == Ramping && rampTarget < 0.5f;
}

void MasterEffectProcessor::updateSoftBypass() noexcept
{
    const bool b = isBypassed();
    setSoftBypass (b, ! b);
}

// Sets up the ramp but does not advance it. A jump also drops any ramp in progress, so no leftover
// step can move the gain later.
void MasterEffectProcessor::setSoftBypass (bool shouldBeSoftBypassed, bool useRamp) noexcept
{
    if (! useRamp)
    {
        softBypassState = shouldBeSoftBypassed ? Bypassed : Active;
        rampCurrent = rampTarget = shouldBeSoftBypassed ? 0.0f : 1.0f;
        rampRemainingSteps = 0;
        rampStep = 0.0f;
        return;
    }

    const float t = shouldBeSoftBypassed ? 0.0f : 1.0f;

    // Repeating the current request leaves a running ramp alone. A reversal starts from the gain
    // reached so far and takes the full number of blocks: from 0.5 back to 1 in 8 blocks, the step
    // is 0.0625.
    if (t != rampTarget)
    {
        rampTarget = t;

        if (rampTotalSteps > 0)
        {
            rampRemainingSteps = rampTotalSteps;
            rampStep = (t - rampCurrent) / (float) rampTotalSteps;
        }
        else
        {
            rampCurrent = t;
        }
    }

    if ((! shouldBeSoftBypassed && softBypassState != Active) || (shouldBeSoftBypassed && softBypassState != Bypassed))
        softBypassState = Ramping;

    // Settles at once when there is nothing to fade: with a ramp length of 0, or when a request is
    // reversed before any block has moved the gain.
    if (rampCurrent == rampTarget)
        softBypassState = shouldBeSoftBypassed ? Bypassed : Active;
}

void MasterEffectProcessor::startMonophonicVoice() noexcept
{
    for (auto& slot : getModulationChains())
        slot.startVoice (0);
}

void MasterEffectProcessor::stopMonophonicVoice() noexcept
{
    for (auto& slot : getModulationChains())
        slot.stopVoice (0);
}

void MasterEffectProcessor::resetMonophonicVoice() noexcept
{
    for (auto& slot : getModulationChains())
        slot.resetVoice (0);
}

// Must run after the block's modulation values were computed by renderNextBlock(), since it does
// not evaluate the chains itself. The early exits for missing routing leave the ramp untouched, so
// a fade continues from the same step once a pair is available again.
void MasterEffectProcessor::renderWholeBuffer (juce::AudioSampleBuffer& buffer) noexcept
{
    if (softBypassState == Bypassed)
        return;

    const int left = getFirstConnectedSourceChannel();
    const int right = getLastConnectedSourceChannel();
    const int numDestinations = getMatrix().getNumDestinationChannels();

    if (left < 0 || right < 0 || left >= numDestinations || right >= numDestinations)
        return;

    // The matrix keeps its last pair when every connection is gone: then nothing is routed.
    if (getMatrix().getConnectionForSourceChannel (left) < 0 || getMatrix().getConnectionForSourceChannel (right) < 0)
        return;

    if (left >= buffer.getNumChannels() || right >= buffer.getNumChannels())
        return;

    const int numSamples = buffer.getNumSamples();
    // Has to be read before getWritePointer(), which resets the cleared flag of a JUCE buffer.
    const bool wasClear = buffer.hasBeenCleared();

    // Refers to the two channels; a view of up to 32 channels allocates nothing.
    float* channels[2] = { buffer.getWritePointer (left), buffer.getWritePointer (right) };
    juce::AudioSampleBuffer stereo (channels, 2, numSamples);

    if (softBypassState == Ramping)
    {
        // d and e are the gains of the processed signal at the start and end of this block. In an
        // 8-block fade-out the first block runs from 1 to 0.875 while the dry copy rises from 0 to
        // 0.125, so the two always add up to 1.
        const float d = juce::jmin (rampCurrent, 1.0f);

        if (rampRemainingSteps > 0)
        {
            --rampRemainingSteps;
            // The last step takes the target itself instead of adding once more, so rounding
            // errors cannot leave a small remainder, and setSoftBypass() can compare the two
            // values exactly.
            rampCurrent = rampRemainingSteps == 0 ? rampTarget : rampCurrent + rampStep;
        }

        const float e = juce::jmax (rampCurrent, 0.0f);

        const bool hasDry = dryBuffer != nullptr && dryBuffer->getNumChannels() >= 2
                            && dryBuffer->getNumSamples() >= numSamples;

        // The dry copy must be taken before applyEffect(), which overwrites the pair in place.
        // Without a usable dry buffer the processed signal is merely faded.
        if (hasDry)
            for (int c = 0; c < 2; ++c)
                dryBuffer->copyFromWithRamp (c, 0, stereo.getReadPointer (c), numSamples, 1.0f - d, 1.0f - e);

        applyEffect (stereo, 0, numSamples);

        // Only an effect with a tail is asked whether it still rings: the scan costs.
        if (hasTail())
            setTailingOff (! isSilent (stereo, 0, numSamples));

        stereo.applyGainRamp (0, numSamples, d, e);

        if (hasDry)
            for (int c = 0; c < 2; ++c)
                stereo.addFrom (c, 0, *dryBuffer, c, 0, numSamples);

        if (rampRemainingSteps == 0)
        {
            // With no steps left, e is the target, so this separates a finished fade-out from a
            // finished fade-in. Clearing the effect here, when it is no longer heard, keeps its
            // old tail from returning on reactivation.
            if (e < 0.5f)
            {
                voicesKilled();
                softBypassState = Bypassed;
            }
            else
            {
                softBypassState = Active;
            }
        }

        const bool silentMeters = softBypassState == Bypassed || wasClear;
        meterValues[1].store (silentMeters ? 0.0f : getPeak (stereo, 0, numSamples));
        meterValues[3].store (silentMeters ? 0.0f : getPeak (stereo, 1, numSamples));
    }
    else
    {
        applyEffect (stereo, 0, numSamples);

        if (hasTail())
            setTailingOff (! isSilent (stereo, 0, numSamples));
    }

    if (getMatrix().isEditorShown())
    {
        getMatrix().setSourcePeaks (buffer, numSamples);
        getMatrix().setDestinationPeaks (buffer, numSamples);
    }
}

juce::ValueTree MasterEffectProcessor::exportAsValueTree() const
{
    auto v = EffectProcessor::exportAsValueTree();
    v.addChild (getMatrix().exportAsValueTree(), -1, nullptr);
    return v;
}

void MasterEffectProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    EffectProcessor::restoreFromValueTree (v);

    const auto matrix = v.getChildWithName ("RoutingMatrix");

    // A state without this child leaves the current routing as it is.
    if (matrix.isValid())
        getMatrix().restoreFromValueTree (matrix);
}

//==============================================================================
MonophonicEffectProcessor::MonophonicEffectProcessor (MainController* mc, const juce::String& id)
    : EffectProcessor (mc, id, 1)
{
}

MonophonicEffectProcessor::~MonophonicEffectProcessor() = default;

juce::Path MonophonicEffectProcessor::getSpecialSymbol() const
{
    // One circle: the sum of the voices.
    juce::Path p;
    p.addEllipse (20.0f, 20.0f, 60.0f, 60.0f);
    p.addRectangle (0.0f, 46.0f, 100.0f, 8.0f);
    return p;
}

void MonophonicEffectProcessor::renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    // The chains are evaluated once for the full segment, before it is cut up. Each piece then
    // carries its own startSample: 150 samples become pieces of 64, 64 and 22.
    renderModulationChains (startSample, numSamples);

    while (numSamples > 0)
    {
        const int n = juce::jmin (numSamples, maxPieceSize);
        applyEffect (buffer, startSample, n);
        startSample += n;
        numSamples -= n;
    }
}

void MonophonicEffectProcessor::startMonophonicVoice (const OrvaEvent&) noexcept
{
    for (auto& slot : getModulationChains())
        slot.startVoice (0);
}

void MonophonicEffectProcessor::stopMonophonicVoice() noexcept
{
    for (auto& slot : getModulationChains())
        slot.stopVoice (0);
}

void MonophonicEffectProcessor::resetMonophonicVoice() noexcept
{
    for (auto& slot : getModulationChains())
        slot.resetVoice (0);
}

//==============================================================================
VoiceEffectProcessor::VoiceEffectProcessor (MainController* mc, const juce::String& id, int numVoices)
    : EffectProcessor (mc, id, numVoices)
{
}

VoiceEffectProcessor::~VoiceEffectProcessor() = default;

juce::Path VoiceEffectProcessor::getSpecialSymbol() const
{
    // Three small circles: one per voice.
    juce::Path p;
    p.addEllipse (0.0f, 35.0f, 30.0f, 30.0f);
    p.addEllipse (35.0f, 35.0f, 30.0f, 30.0f);
    p.addEllipse (70.0f, 35.0f, 30.0f, 30.0f);
    return p;
}

// Has to precede renderVoiceRange() for the same range, because that method computes only the
// values of its voice and relies on the voice-independent ones from here.
void VoiceEffectProcessor::preRenderCallback (int startSample, int numSamples) noexcept
{
    for (auto& slot : getModulationChains())
        slot.calculateMonophonicModulationValues (startSample, numSamples);

    // A container has no voices of its own: voice 0 stands for the whole sound.
    if (inContainerChain)
        for (auto& slot : getModulationChains())
            slot.calculateModulationValuesForVoice (0, startSample, numSamples);
}

void VoiceEffectProcessor::renderVoiceRange (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    for (auto& slot : getModulationChains())
    {
        slot.calculateModulationValuesForVoice (voiceIndex, startSample, numSamples);

        if (slot.shouldExpandVoiceValues() && slot.getVoiceValuesForWriting (startSample) != nullptr)
            slot.expandModulationValues (voiceIndex, startSample, numSamples);
    }

    // Works on copies because the tail scan at the end needs the original start and length; it
    // covers the full range, not just the last piece.
    int s = startSample;
    int remaining = numSamples;

    while (remaining > 0)
    {
        const int n = juce::jmin (remaining, maxPieceSize);
        renderVoice (voiceIndex, buffer, s, n);
        s += n;
        remaining -= n;
    }

    if (hasTail())
        setTailingOff (! isSilent (buffer, startSample, numSamples));
}

// The index must be the one later given to renderVoiceRange(), stopVoice() and reset(), since the
// slots keep their modulation per voice.
void VoiceEffectProcessor::startVoice (int voiceIndex, const OrvaEvent&) noexcept
{
    for (auto& slot : getModulationChains())
        slot.startVoice (voiceIndex);
}

void VoiceEffectProcessor::stopVoice (int voiceIndex) noexcept
{
    for (auto& slot : getModulationChains())
        slot.stopVoice (voiceIndex);
}

void VoiceEffectProcessor::reset (int voiceIndex) noexcept
{
    for (auto& slot : getModulationChains())
        slot.resetVoice (voiceIndex);
}

} // namespace orva
