/*
 * Renders a two-oscillator synth whose voices run at four times the sample rate and are filtered
 * back down. Attribute changes arrive in applyAttribute(), which keeps the values in atomics on
 * the synth and pushes waveform, pulse width and frequency ratio into the voices, while pan, mix
 * and the switches are read from the synth by the voice itself. startNote() fixes the base
 * frequencies and whether the second oscillator plays. calculateBlock() then carries oscillator 1
 * in the left channel and oscillator 2 in the right through effects and gain, and blends them to
 * stereo as its last step. State is stored by attribute name, and the display tables are shared
 * between instances.
 */
#include "engine/modules/synths/WaveSynth.h"

#include <cmath>
#include <iterator>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/modules/dsp/DspHelpers.h"

namespace orva {

namespace wave_synth_detail {

// The order has to match the ranges array in the WaveSynth constructor, which pairs the two by
// position. The static_assert there catches a different length but not two swapped entries.
const char* const parameterIds[] = { "OctaveTranspose1", "WaveForm1", "Detune1", "Pan1",
                                     "OctaveTranspose2", "WaveForm2", "Detune2", "Pan2",
                                     "Mix", "EnableSecondOscillator", "PulseWidth1", "PulseWidth2" };

// Looked up as index - OctaveTranspose1, so the order must follow the attribute enum: Mix, for
// example, sits at position 8 and gives 0.5. HardSync has no entry and is handled separately in
// getDefaultValue().
const float defaults[] = { 0.0f, 3.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.5f, 1.0f, 0.5f, 0.5f };

/** Stored names in the order they are written and restored, with their attribute. */
const std::pair<const char*, int> storedOrder[] = {
    { "OctaveTranspose1", WaveSynth::OctaveTranspose1 }, { "OctaveTranspose2", WaveSynth::OctaveTranspose2 },
    { "Detune1", WaveSynth::Detune1 }, { "Detune2", WaveSynth::Detune2 },
    { "WaveForm1", WaveSynth::WaveForm1 }, { "WaveForm2", WaveSynth::WaveForm2 },
    { "Pan1", WaveSynth::Pan1 }, { "Pan2", WaveSynth::Pan2 },
    { "Mix", WaveSynth::Mix }, { "EnableSecondOscillator", WaveSynth::EnableSecondOscillator },
    { "PulseWidth1", WaveSynth::PulseWidth1 }, { "PulseWidth2", WaveSynth::PulseWidth2 },
    { "HardSync", WaveSynth::HardSync },
};

/** The display tables, filled once. */
struct DisplayTables
{
    // The shapes lie between 0 and 1 and are written for a cycle of 512 steps, with 256 as the
    // midpoint.
    DisplayTables()
    {
        // A fixed seed makes the noise picture the same on each run.
        juce::Random r (0x5eed);
        float held = 0.0f;

        for (int i = 0; i < WaveSynth::displayTableSize; ++i)
        {
            // Starts at 1 for i = 0, passes 0.5 at i = 128 and reaches 0 at i = 256, then rises
            // again.
            raisedCosine[i] = 0.5f * std::cos (juce::MathConstants<float>::pi * (float) i / 256.0f) + 0.5f;
            // Falls from 1 at i = 0 to 0 at i = 256 and climbs back, because abs() folds the
            // negative half upwards.
            triangle[i] = std::abs (1.0f - (float) i / 256.0f);
            ramp[i] = (float) i / 512.0f;
            square[i] = i < 256 ? 1.0f : 0.0f;

            // One random value is held for 32 entries, which draws noise as steps. The test is
            // true at i = 0, so the initial value of held never reaches the table.
            if (i % 32 == 0)
                held = r.nextFloat();

            noise[i] = held;
        }
    }

    float raisedCosine[WaveSynth::displayTableSize];
    float triangle[WaveSynth::displayTableSize];
    float ramp[WaveSynth::displayTableSize];
    float square[WaveSynth::displayTableSize];
    float noise[WaveSynth::displayTableSize];
};

const DisplayTables& getDisplayTables()
{
    // A function-local static is constructed once, even when several threads arrive together, and
    // lives until the program ends, so pointers into its tables stay valid for callers.
    static const DisplayTables tables;
    return tables;
}

// Several waveforms share a picture: 6 is drawn as the triangle, 7 as the square, 8 and 9 as the
// ramp. Waveform 0 and numbers outside the list give null, which getDisplayTable() reports as zero
// values.
const float* displayTableFor (int waveform)
{
    const auto& t = getDisplayTables();

    switch (waveform)
    {
        case 1: return t.raisedCosine;
        case 2: case 6: return t.triangle;
        case 3: case 8: case 9: return t.ramp;
        case 4: case 7: return t.square;
        case 5: return t.noise;
        default: return nullptr;
    }
}

} // namespace wave_synth_detail

//==============================================================================
WaveSynthVoice::WaveSynthVoice (ModulatorSynth* owner)
    : ModulatorSynthVoice (owner)
{
    // Matches the default waveform number 3, which getOscillatorKind() maps to RisingSaw, so a new
    // voice agrees with the defaults before any waveform is applied.
    osc1.setWaveformKind (PolyBLEP::RisingSaw);
    osc2.setWaveformKind (PolyBLEP::RisingSaw);
}

void WaveSynthVoice::setCurrentPlaybackSampleRate (double sampleRate, int blockSize)
{
    // A rate of zero or less leaves the oscillators at their previous rate; the base class is
    // still told about it.
    if (sampleRate > 0.0)
    {
        // The oscillators run at the raised rate: 44100 Hz for the voice means 176400 Hz here.
        // Frequencies can therefore be given to them in plain Hz.
        osc1.setSampleRate (sampleRate * oversampling);
        osc2.setSampleRate (sampleRate * oversampling);
    }

    ModulatorSynthVoice::setCurrentPlaybackSampleRate (sampleRate, blockSize);
}

void WaveSynthVoice::setOscillatorKind (int oscillator, int kind) noexcept
{
    (oscillator == 0 ? osc1 : osc2).setWaveformKind (kind);
}

void WaveSynthVoice::setPulseWidth (int oscillator, double width) noexcept
{
    (oscillator == 0 ? osc1 : osc2).setPulseWidth (width);
}

// Stores the ratio without touching the oscillator. It is read in startNote(), so a sounding note
// keeps its tuning and the next one picks up the change.
void WaveSynthVoice::setFrequencyRatio (int oscillator, double ratio) noexcept
{
    (oscillator == 0 ? ratio1 : ratio2) = ratio;
}

void WaveSynthVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheel);

    auto* owner = static_cast<WaveSynth*> (getOwnerSynth());
    // Latched for the whole note. Switching the second oscillator during a note affects the notes
    // started afterwards, so calculateBlock() never renders an oscillator 2 that this note did not
    // set up.
    secondOscillatorOn = owner->isSecondOscillatorEnabled();

    // Equal temperament around note 69 at 440 Hz: with a global factor of 1, note 57 with no
    // transposition gives 2^(-12/12) * 440 = 220 Hz. The transposition counts in semitones, like
    // the note number.
    const auto f = std::pow (2.0, (double) (midiNoteNumber + getTransposeAmount() - 69) / 12.0) * 440.0
                   * owner->getMainController()->getGlobalPitchFactor();

    // The working increment is then the pure pitch-chain factor.
    pitchIncrement = 1.0;

    // (in the oscillators' samples, four to one of the voice's)
    const auto offset = (double) getCurrentOrvaEvent().getStartOffset() * oversampling;

    // calculateBlock() puts the decimators' histories in front of the first new samples, so
    // without the reset the end of the voice's previous note would be filtered into this one.
    decimator1.reset();
    decimator2.reset();

    osc1.setFrequencyHz (f * ratio1);
    osc1.setPhaseFromOffset (offset);

    if (secondOscillatorOn)
    {
        osc2.setFrequencyHz (f * ratio2);
        osc2.setPhaseFromOffset (offset);
    }
}

// Turns four oscillator samples into one output. x must hold numTaps samples of history followed
// by 4 * numOutputs new ones. With x + 4 as the start, a window of numTaps samples ends at
// x[numTaps + 3], the last of the first four new samples and the same one the noise branch picks
// for output 0.
void WaveSynthVoice::decimate (const PolyBLEP& osc, Decimator4& decimator, const float* x, int numOutputs, float* out) noexcept
{
    // The noise skips the filter: the newest of every four samples.
    if (osc.getWaveformKind() == PolyBLEP::WhiteNoise)
        for (int i = 0; i < numOutputs; ++i)
            out[i] = x[Decimator4::numTaps + oversampling * i + oversampling - 1];
    else
        Decimator4::filter (x + oversampling, numOutputs, out);

    // Keeps the final numTaps samples of x for the next chunk. This also happens for noise, so a
    // change of waveform during a note finds a current history.
    decimator.setHistory (x + oversampling * numOutputs);
}

// Works in three stages: render and decimate the oscillators in chunks, run effects and gain on
// the voice buffer, then mix and pan. Until the last stage the two channels are not left and right
// but oscillator 1 and oscillator 2.
void WaveSynthVoice::calculateBlock (int startSample, int numSamples)
{
    auto* owner = static_cast<WaveSynth*> (getOwnerSynth());
    auto* left = voiceBuffer.getWritePointer (0, startSample);
    auto* right = voiceBuffer.getWritePointer (1, startSample);

    const auto w = pitchIncrement;
    const auto* pitch = owner->getPitchValuesForVoice();
    // The values are fetched from position 0 and moved on by startSample below, to line up with
    // the oscillator 1 pitch values. The mix values further down are requested at startSample
    // directly and must not be moved again.
    auto* osc2Slot = owner->getModulationChainSlot (WaveSynth::osc2PitchSlot);
    const auto* pitch2 = osc2Slot != nullptr ? osc2Slot->getVoiceValuesForReading (0) : nullptr;
    const auto c2 = osc2Slot != nullptr ? (double) osc2Slot->getConstantValue() : 1.0;
    const bool sync = owner->isHardSyncOn();

    if (pitch != nullptr)
        pitch += startSample;

    if (pitch2 != nullptr)
        pitch2 += startSample;

    // One modulated pitch is enough to choose the slower path, where the factor is updated for
    // each output sample. Otherwise it is set once here for the whole block.
    const bool perSample = pitch != nullptr || pitch2 != nullptr;

    if (! perSample)
    {
        osc1.setIncrementFactor (w);
        osc2.setIncrementFactor (w * c2);
    }

    // A chunk at a time: the oscillators write their samples after the
    // decimators' histories, which filter them in one pass.
    constexpr int taps = Decimator4::numTaps;
    // These arrays start uninitialised. In each chunk copyHistory() fills the first part and
    // render() the rest, before decimate() reads them.
    float x1[taps + oversampling * chunkSize], x2[taps + oversampling * chunkSize];
    uint8_t wrapped[oversampling * chunkSize];

    const bool second = secondOscillatorOn;
    // Non-null when hard sync is on and oscillator 2 plays. Oscillator 1 then marks its wraps per
    // oversampled sample and oscillator 2 reads the marks, so oscillator 1 has to render a span
    // first.
    auto* wraps = second && sync ? wrapped : nullptr;

    for (int done = 0; done < numSamples;)
    {
        // The last chunk may be shorter than chunkSize, and a block of zero samples skips the
        // loop.
        const int n = juce::jmin (chunkSize, numSamples - done);
        auto* y1 = x1 + taps;
        auto* y2 = x2 + taps;

        decimator1.copyHistory (x1);

        if (second)
            decimator2.copyHistory (x2);

        if (perSample)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto p = pitch != nullptr ? (double) pitch[done + i] : 1.0;
                // Position of this output's group of four in the oversampled data: output 3 uses
                // samples 12 to 15. The pitch stays constant within a group.
                const int k = oversampling * i;

                osc1.setIncrementFactor (w * p);
                osc1.render (y1 + k, oversampling, wraps != nullptr ? wraps + k : nullptr);

                if (second)
                {
                    // Oscillator 2 follows the common pitch as well as its own modulation, so the
                    // factors multiply. A missing array counts as 1.
                    osc2.setIncrementFactor (w * p * (pitch2 != nullptr ? (double) pitch2[done + i] : 1.0));
                    osc2.render (y2 + k, oversampling, nullptr, wraps != nullptr ? wraps + k : nullptr);
                }
            }
        }
        else
        {
            osc1.render (y1, oversampling * n, wraps);

            if (second)
                osc2.render (y2, oversampling * n, nullptr, wraps);
        }

        decimate (osc1, decimator1, x1, n, left + done);

        // With one oscillator its signal goes to both channels, giving a centred mono voice that
        // needs no mixing.
        if (second)
            decimate (osc2, decimator2, x2, n, right + done);
        else
            std::copy (left + done, left + done + n, right + done);

        done += n;
    }

    // Runs before the mix, so while both oscillators play an effect gets oscillator 1 in channel 0
    // and oscillator 2 in channel 1.
    if (auto* fx = owner->getEffectChain())
        fx->renderVoice (getVoiceIndex(), voiceBuffer, startSample, numSamples);

    applyGainModulation (startSample, numSamples);

    // A single oscillator is finished at this point; mix and pan apply when both play.
    if (! secondOscillatorOn)
        return;

    const auto l1 = owner->getPanGain (0, 0), r1 = owner->getPanGain (0, 1);
    const auto l2 = owner->getPanGain (1, 0), r2 = owner->getPanGain (1, 1);
    auto* mixSlot = owner->getModulationChainSlot (WaveSynth::mixSlot);
    const auto* m = mixSlot != nullptr ? mixSlot->getVoiceValuesForReading (startSample) : nullptr;

    // Modulated mix values replace the Mix attribute instead of scaling it.
    if (m != nullptr)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // Both scaled samples are taken before either channel is written, because left and
            // right are source and destination at once.
            const auto a = left[i] * (1.0f - m[i]);
            const auto b = right[i] * m[i];
            left[i] = a * l1 + b * l2;
            right[i] = a * r1 + b * r2;
        }
    }
    else
    {
        auto* chain = owner->getMixChain();
        // Without active modulators the Mix attribute is used, otherwise the chain's constant
        // value for this block. A mix of 0.25 weights oscillator 1 by 0.75 and oscillator 2 by
        // 0.25 before panning.
        const auto mix = (chain == nullptr || ! chain->hasActiveMods()) ? owner->getMix() : mixSlot->getConstantValue();

        for (int i = 0; i < numSamples; ++i)
        {
            const auto a = left[i] * (1.0f - mix);
            const auto b = right[i] * mix;
            left[i] = a * l1 + b * l2;
            right[i] = a * r1 + b * r2;
        }
    }
}

//==============================================================================
WaveSynth::WaveSynth (MainController* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices)
{
    // The chains are described first, then finalised, and their slots and chain pointers are
    // fetched after that. The order of the two descriptions has to agree with mixSlot and
    // osc2PitchSlot.
    getModulationChains().addChainDescription ({ this, "Mix Modulation", 0, Modulation::GainMode });
    getModulationChains().addChainDescription ({ this, "Osc2 Pitch Modulation", 0, Modulation::PitchMode });
    finaliseModulationChains();

    const int mixSlotIndex = mixSlot;
    const int pitchSlotIndex = osc2PitchSlot;

    // calculateBlock() indexes the values of both slots sample by sample, so both are set to
    // expand them.
    getModulationChainSlot (mixSlotIndex)->setExpandVoiceValues (true);
    getModulationChainSlot (mixSlotIndex)->setUseMonophonicBufferDirectly (false);
    getModulationChainSlot (pitchSlotIndex)->setExpandVoiceValues (true);

    mixChain = getModulationChains().getChain (mixSlotIndex);
    osc2PitchChain = getModulationChains().getChain (pitchSlotIndex);

    // Maps 0..1 to -1..1: 0.5 becomes 0.
    transform = [] (float x) { return 2.0f * x - 1.0f; };

    // What reaches the voices goes through the synthesiser's lock (the ratios
    // also through the audio lock): structural. Pan, mix and the switches are
    // plain stores.
    const AttributeRange octave { -5.0f, 5.0f }, waveform { 0.0f, 9.0f }, cents { -1200.0f, 1200.0f }, pan { -100.0f, 100.0f };
    // Listed in the order of parameterIds, since the loop below pairs them by position.
    const AttributeRange ranges[] = { octave.structural(), waveform.structural(), cents.structural(), pan,
                                      octave.structural(), waveform.structural(), cents.structural(), pan,
                                      AttributeRanges::normalised, AttributeRanges::toggle,
                                      AttributeRanges::normalised.structural(), AttributeRanges::normalised.structural() };

    static_assert (std::size (ranges) == std::size (wave_synth_detail::parameterIds));

    for (size_t i = 0; i < std::size (ranges); ++i)
        addAttribute (wave_synth_detail::parameterIds[i], ranges[i]);

    // Not in the identifier list, but set and stored by its name.
    setAttributeRange (HardSync, AttributeRanges::toggle);

    editorStateIdentifiers.add ("MixChainShown");

    // Fills the shared tables during construction rather than at the first display request.
    wave_synth_detail::getDisplayTables();
    mixChain->setColour (juce::Colour (0xFF4D54B3));

    // The update methods cast each voice to WaveSynthVoice without a check, so no other voice type
    // may be added to this synth.
    for (int i = 0; i < numVoices; ++i)
        addVoice (new WaveSynthVoice (this));

    addSound (new WaveSound());
}

WaveSynth::~WaveSynth() = default;

Processor* WaveSynth::getChildProcessor (int index)
{
    switch (index)
    {
        case MixModulation:       return mixChain;
        case Osc2PitchModulation: return osc2PitchChain;
        default:                  return ModulatorSynth::getChildProcessor (index);
    }
}

const Processor* WaveSynth::getChildProcessor (int index) const
{
    return const_cast<WaveSynth*> (this)->getChildProcessor (index);
}

// Translates the stored waveform number to an oscillator kind. Waveform 0 lies within the
// attribute's range but has no kind and gives -1, which updateWaveform() takes as "leave the
// voices as they are".
int WaveSynth::getOscillatorKind (int waveform) noexcept
{
    switch (waveform)
    {
        case 1: return PolyBLEP::Sine;
        case 2: return PolyBLEP::Triangle;
        case 3: return PolyBLEP::RisingSaw;
        case 4: return PolyBLEP::Pulse;
        case 5: return PolyBLEP::WhiteNoise;
        case 6: return PolyBLEP::TriangularPulse;
        case 7: return PolyBLEP::ModifiedSquare;
        case 8: return PolyBLEP::Trapezoid;
        case 9: return PolyBLEP::VariableTrapezoid;
        default: return -1;
    }
}

float WaveSynth::readAttribute (int index) const
{
    switch (index)
    {
        case OctaveTranspose1:       return (float) octave1.load();
        case WaveForm1:              return (float) waveform1.load();
        case Detune1:                return detune1.load();
        case Pan1:                   return pan1.load();
        case OctaveTranspose2:       return (float) octave2.load();
        case WaveForm2:              return (float) waveform2.load();
        case Detune2:                return detune2.load();
        case Pan2:                   return pan2.load();
        case Mix:                    return mix.load();
        case EnableSecondOscillator: return secondOscillatorOn.load() ? 1.0f : 0.0f;
        case PulseWidth1:            return (float) pulseWidth1.load();
        case PulseWidth2:            return (float) pulseWidth2.load();
        case HardSync:               return hardSync.load() ? 1.0f : 0.0f;
        default:                     break;
    }

    // The synth's own attributes have returned by now. Lower indices belong to the base class and
    // unknown ones read as -1.
    return index < numModulatorSynthParameters ? ModulatorSynth::readAttribute (index) : -1.0f;
}

float WaveSynth::getDefaultValue (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getDefaultValue (index);

    if (index == HardSync)
        return 0.0f;

    return index < HardSync ? wave_synth_detail::defaults[index - OctaveTranspose1] : -1.0f;
}

// Octaves and waveforms are cut towards zero, so 1.9 becomes 1 and -1.9 becomes -1. Switches turn
// on above 0.5; exactly 0.5 is off.
void WaveSynth::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        // The store must come before updateRatio(), which rebuilds the ratio from the stored
        // octave and detune.
        case OctaveTranspose1:       octave1.store ((int) newValue); updateRatio (0); break;
        case OctaveTranspose2:       octave2.store ((int) newValue); updateRatio (1); break;
        case Detune1:                detune1.store (newValue); updateRatio (0); break;
        case Detune2:                detune2.store (newValue); updateRatio (1); break;
        case WaveForm1:              updateWaveform (0, (int) newValue); break;
        case WaveForm2:              updateWaveform (1, (int) newValue); break;
        case Pan1:                   updatePan (0, newValue); break;
        case Pan2:                   updatePan (1, newValue); break;
        case Mix:                    mix.store (newValue); break;
        case EnableSecondOscillator: secondOscillatorOn.store (newValue > 0.5f); break;
        case PulseWidth1:            updatePulseWidth (0, (double) newValue); break;
        case PulseWidth2:            updatePulseWidth (1, (double) newValue); break;
        case HardSync:               hardSync.store (newValue > 0.5f); break;
        default:
            if (index < numModulatorSynthParameters)
                ModulatorSynth::applyAttribute (index, newValue);
            break;
    }
}

// Octaves and cents combine by multiplication: octave 1 with -1200 cents gives 2 * 0.5 = 1, and
// 100 cents alone is one semitone, about 1.0595.
double WaveSynth::getFrequencyRatio (int oscillator) const noexcept
{
    const auto octave = oscillator == 0 ? octave1.load() : octave2.load();
    const auto detune = oscillator == 0 ? detune1.load() : detune2.load();
    return std::pow (2.0, (double) octave) * std::pow (2.0, (double) detune / 1200.0);
}

void WaveSynth::updateRatio (int oscillator)
{
    const auto ratio = getFrequencyRatio (oscillator);
    const juce::ScopedLock sl (getSynthesiserLock());

    for (int i = 0; i < getNumVoices(); ++i)
    {
        // The synthesiser's lock is held across the loop, while the audio lock is taken for one
        // voice at a time inside it. Keep this nesting order when adding code that needs both.
        LockHelpers::SafeLock audioLock (getMainController(), LockHelpers::AudioLock, isLive());
        static_cast<WaveSynthVoice*> (getVoice (i))->setFrequencyRatio (oscillator, ratio);
    }
}

void WaveSynth::updatePan (int oscillator, float pan)
{
    (oscillator == 0 ? pan1 : pan2).store (pan);

    // The gains are worked out when the pan changes, so rendering just loads four stored numbers.
    // The second index is 0 for left and 1 for right.
    const auto gains = getPanGains (pan);
    panGains[oscillator][0].store (gains.left);
    panGains[oscillator][1].store (gains.right);
}

void WaveSynth::updateWaveform (int oscillator, int waveform)
{
    (oscillator == 0 ? waveform1 : waveform2).store (waveform);

    // A number without a kind is still stored and read back, but the voices go on with their
    // previous waveform.
    if (const auto kind = getOscillatorKind (waveform); kind >= 0)
        for (int i = 0; i < getNumVoices(); ++i)
            static_cast<WaveSynthVoice*> (getVoice (i))->setOscillatorKind (oscillator, kind);

    triggerWaveformUpdate();
}

void WaveSynth::updatePulseWidth (int oscillator, double width)
{
    // Limited before it is stored, so reading the attribute back after setting 1.3 returns 1.
    width = juce::jlimit (0.0, 1.0, width);
    (oscillator == 0 ? pulseWidth1 : pulseWidth2).store (width);

    for (int i = 0; i < getNumVoices(); ++i)
        static_cast<WaveSynthVoice*> (getVoice (i))->setPulseWidth (oscillator, width);
}

juce::ValueTree WaveSynth::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    // Writes each value under its name, including HardSync, which is not in parameterIds and is
    // covered by this list.
    for (const auto& [name, index] : wave_synth_detail::storedOrder)
        v.setProperty (name, (double) getAttribute (index), nullptr);

    return v;
}

void WaveSynth::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);

    // Applied in list order after the base class has restored its part. A property absent from the
    // tree reads as 0, so a tree without HardSync restores with sync off.
    for (const auto& [name, index] : wave_synth_detail::storedOrder)
        setInternalAttribute (index, (float) (double) v.getProperty (name, 0.0));
}

// Index 1 selects oscillator 2 and any other index oscillator 1. The caller receives a pointer
// into the shared tables and must not free it; for a waveform without a picture it is null with a
// count of 0.
void WaveSynth::getDisplayTable (int index, const float*& values, int& numValues, float& normalisation)
{
    values = wave_synth_detail::displayTableFor (getWaveform (index == 1 ? 1 : 0));
    numValues = values != nullptr ? displayTableSize : 0;
    normalisation = 1.0f;
}

} // namespace orva
