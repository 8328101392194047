/*
 * Turns raw modulation values into changes of a target and holds the shared parts of the modulator
 * types. Values lie at the control rate in memory lent through setValueBuffer();
 * applyBlockValues() scales them by the intensity, ramped where a ramp length is set, and combines
 * them into the destination by mode. A display is swapped on the message thread and fed on the
 * audio thread, coordinated by an atomic pointer and a count of pushes in progress. Voice-start
 * modulators compute their value at the note-on and copy it to a voice when that voice starts, so
 * the event has to come first.
 */
#include "engine/core/modulation/Modulator.h"

#include <cmath>
#include <thread>

#include "engine/core/services/DebugLogger.h"
#include "engine/core/processors/ModuleIconSource.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/data/SliderPackData.h"

namespace orva {

//==============================================================================
void Modulation::IntensitySmoother::setTarget (float value) noexcept
{
    // A NaN counts as a new target.
    if (value == target)
        return;

    target = value;

    // The ramp restarts at full length from the present value, so a change midway causes no jump:
    // with 275 steps, current 0.5 and a new target of 1.0, each step is 0.5 / 275. With no ramp
    // length set, before prepareTimeModulation() or in a prepared envelope, the value jumps at
    // once.
    if (stepsToTarget > 0)
    {
        countdown = stepsToTarget;
        step = (value - current) / (float) stepsToTarget;
    }
    else
    {
        current = value;
        countdown = 0;
    }
}

void Modulation::IntensitySmoother::reset (double rate, double seconds, float intensity) noexcept
{
    // At 44100 Hz the control rate is 5512.5, and 0.05 seconds of it give 275.6, so 275 steps.
    const int steps = (int) std::floor (rate * seconds);

    // An unchanged intensity and ramp length return early, so that preparing again with the same
    // settings doesn't restart a ramp in progress.
    if (intensity != target)
        target = intensity;
    else if (steps == stepsToTarget)
        return;

    stepsToTarget = steps;
    countdown = steps;

    if (steps > 0)
        step = (target - current) / (float) steps;
    else
        current = target;
}

float Modulation::IntensitySmoother::getNext() noexcept
{
    if (countdown <= 0)
        return target;

    // The last step lands on the target itself instead of adding the step once more, so rounding
    // errors summed up over the ramp don't remain in the value.
    if (--countdown == 0)
    {
        current = target;
        return target;
    }

    current += step;
    return current;
}

//==============================================================================
Modulation::Modulation (Mode m)
    : mode (m),
      intensity (m == PitchMode ? 0.0f : 1.0f),
      bipolar (m != GainMode)
{
}

Modulation::~Modulation()
{
    detachPlotter();
}

bool Modulation::setIntensity (float newIntensity) noexcept
{
    if (! std::isfinite (newIntensity))
        return false;

    // Finite values outside the range are clamped and still count as accepted: 3.0 in gain mode is
    // stored as 1.0 and returns true.
    newIntensity = getIntensityRange (mode).clipValue (newIntensity);
    intensity = newIntensity;
    intensitySmoother.setTarget (newIntensity);
    return true;
}

void Modulation::detachPlotter() noexcept
{
    plotter = nullptr;
    // The pointer is taken away before the count is read, while a push raises the count before it
    // reads the pointer. So a push either finds null here or is seen by the wait below; swapping
    // either pair would open a gap between them.
    auto* display = plotterTarget.exchange (nullptr);

    if (display == nullptr)
        return;

    // The callback registered in setPlotter() captures this modulation, so it has to be dropped
    // before the modulation goes away.
    display->clearOnDeletion (this);

    // A push copies at most one block into the display's ring: microseconds.
    const auto start = juce::Time::getMillisecondCounter();

    while (plotterPushes.load() != 0)
    {
        if (juce::Time::getMillisecondCounter() - start > 1000)
        {
            juce::Logger::writeToLog ("A plotter push of the audio thread did not end within 1000 ms; the display is left to it");
            return;
        }

        std::this_thread::yield();
    }
}

void Modulation::setPlotter (PlotterFeed* newPlotter)
{
    // The old display is detached even when the new one is null or the same, so passing null is
    // the way to disconnect.
    detachPlotter();

    auto* display = newPlotter;

    if (display == nullptr)
        return;

    plotter = display;

    // Registered before the audio thread can see the display, so a published display already has
    // its way to detach itself.
    display->setOnDeletion (this, [this] { detachPlotter(); });
    plotterTarget.store (display);

    display->setDisplayMode ((int) mode);

    // The value text of the chain this modulation is, or of the chain it sits in.
    auto* owner = getProcessor();
    auto* chain = dynamic_cast<ModulatorChain*> (owner);

    if (chain == nullptr && owner != nullptr)
        chain = dynamic_cast<ModulatorChain*> (owner->findParentProcessor (false));

    if (chain != nullptr)
        display->setValueToTextFunction (chain->getModulatorHandler().valueToTextConverter);
}

void Modulation::pushPlotterValues (const float* values, int startIndex, int numValues) noexcept
{
    // Without a display there is nothing to count: the pointer is not used.
    if (plotterTarget.load() == nullptr)
        return;

    // Counted before the display is read: detachPlotter() waits for the count
    // after it took the display away.
    plotterPushes.fetch_add (1);

    // Read again because the display may have been taken away between the first check and the
    // count. Only this pointer, read while counted, may be used.
    if (auto* display = plotterTarget.load())
        if (shouldUpdatePlotter())
            display->addValues (values, startIndex, numValues);

    plotterPushes.fetch_sub (1);
}

// Works in place and treats the block as a straight line between its ends: values in between are
// discarded, which saves a pow() per value but flattens any curve inside the block. Four values
// running from 0 to 1 octave become 1.0, 1.25, 1.5 and 1.75, as the step is the difference divided
// by the number of values.
void Modulation::convertPitchBlock (float* values, int numValues) noexcept
{
    if (numValues <= 0)
        return;

    if (numValues == 1)
    {
        values[0] = std::pow (2.0f, values[0]);
        return;
    }

    const float a = std::pow (2.0f, values[0]);
    const float z = std::pow (2.0f, values[numValues - 1]);

    // Ends this close, about half a cent around ratio 1, are treated as constant and get their
    // mean.
    if (std::abs (z - a) < 0.0003f)
    {
        juce::FloatVectorOperations::fill (values, (a + z) * 0.5f, numValues);
        return;
    }

    const float delta = (z - a) / (float) numValues;

    for (int i = 0; i < numValues; ++i)
        values[i] = a + (float) i * delta;
}

//==============================================================================
VoiceModulation::VoiceModulation (int numVoices, Mode m)
    : Modulation (m), voiceCount (numVoices)
{
}

void VoiceModulation::stopAllVoices() noexcept
{
    for (int i = 0; i < voiceCount; ++i)
        stopVoice (i);
}

//==============================================================================
TimeModulation::TimeModulation (Mode m)
    : Modulation (m), internalBuffer (0, 0)
{
}

// Null until setValueBuffer() has lent memory, so callers have to check it.
float* TimeModulation::getBlockValues() noexcept
{
    return internalBuffer.getNumChannels() > 0 ? internalBuffer.getWritePointer (0) : nullptr;
}

void TimeModulation::prepareTimeModulation (double sampleRate)
{
    controlRate = sampleRate * 0.125;
    intensitySmoother.reset (controlRate, 0.05, getIntensity());
}

bool TimeModulation::isInitialised() const noexcept
{
    // getProcessor() isn't const, hence the cast; nothing is modified here. A sample rate of -1.0
    // marks a processor that has not been prepared.
    auto* p = const_cast<TimeModulation*> (this)->getProcessor();
    return p != nullptr && p->getSampleRate() != -1.0;
}

void TimeModulation::setValueBuffer (float* data, int size) noexcept
{
    // One channel fits the buffer's preallocated channel table: nothing is allocated.
    internalBuffer.setDataToReferTo (&data, 1, size);
}

void TimeModulation::applyBlockValues (float* destination, int startIndex, int numValues) noexcept
{
    if (numValues <= 0 || internalBuffer.getNumChannels() == 0)
        return;

    // The values may have been written straight into the lent memory, which the buffer's own
    // cleared flag doesn't notice.
    internalBuffer.setNotClear();

    // The same offset is applied to both pointers, so the destination has to be at the control
    // rate too, and startIndex counts values, not audio samples.
    float* v = internalBuffer.getWritePointer (0) + startIndex;
    float* d = destination + startIndex;
    const bool b = isBipolar();
    const auto m = getMode();

    // Without a ramp running the stored intensity is used directly, which spares the smoother call
    // per value. A ramp ending inside a block needs no special case in the loops further down,
    // because getNext() then keeps returning the target.
    if (intensitySmoother.countdown < 1)
    {
        const float I = getIntensity();

        switch (m)
        {
            case GainMode:
                for (int i = 0; i < numValues; ++i)
                {
                    // The intensity sets how far the value may pull the gain below 1: a value of
                    // 0.5 at intensity 0.4 gives 0.2 + 0.6 = 0.8, and intensity 0 gives 1.0, which
                    // leaves the destination as it is.
                    v[i] = v[i] * I + (1.0f - I);
                    d[i] *= v[i];
                }
                break;

            case PanMode:
                // Bipolar mapping turns 0 to 1 into -1 to 1, so 0.5 is the centre that adds
                // nothing; 0.75 at intensity 0.5 adds 0.25. The value buffer itself stays raw
                // here, unlike in the other two modes.
                for (int i = 0; i < numValues; ++i)
                    d[i] += (b ? 2.0f * v[i] - 1.0f : v[i]) * I;
                break;

            case PitchMode:
                // The buffer holds octaves until convertPitchBlock() makes ratios of them. At
                // intensity 1 a bipolar 0 becomes -1 octave and then 0.5, a 1 becomes 2.0.
                for (int i = 0; i < numValues; ++i)
                    v[i] = (b ? 2.0f * v[i] - 1.0f : v[i]) * I;

                convertPitchBlock (v, numValues);

                for (int i = 0; i < numValues; ++i)
                    d[i] *= v[i];
                break;

            default:
                break;
        }

        return;
    }

    switch (m)
    {
        case GainMode:
            for (int i = 0; i < numValues; ++i)
            {
                // The smoother has to advance exactly once per value, since its length is counted
                // in control-rate steps.
                const float s = intensitySmoother.getNext();
                v[i] = s * v[i] + 1.0f - s;
                d[i] *= v[i];
            }
            break;

        case PanMode:
            for (int i = 0; i < numValues; ++i)
            {
                const float s = intensitySmoother.getNext();
                d[i] += (b ? 2.0f * v[i] - 1.0f : v[i]) * s;
            }
            break;

        case PitchMode:
            for (int i = 0; i < numValues; ++i)
            {
                const float s = intensitySmoother.getNext();
                v[i] = (b ? 2.0f * v[i] - 1.0f : v[i]) * s;
            }

            convertPitchBlock (v, numValues);

            for (int i = 0; i < numValues; ++i)
                d[i] *= v[i];
            break;

        default:
            // The smoothed values are drawn whatever the mode.
            for (int i = 0; i < numValues; ++i)
                intensitySmoother.getNext();
            break;
    }
}

//==============================================================================
Modulator::Modulator (MainController* mc, const juce::String& id, int numVoices)
    : Processor (mc, id, numVoices)
{
}

Modulator::~Modulator()
{
    // Weak references must read null before the members of this class are destroyed.
    masterReference.clear();
}

void Modulator::setColour (juce::Colour newColour)
{
    colour = newColour;

    // Each level of nesting keeps 80% of its parent's alpha, as the call below recurses: 255
    // becomes 204 for children and 163 for their children.
    const auto alpha = (juce::uint8) juce::jmin (255, juce::roundToInt (newColour.getAlpha() * 0.8));
    const auto childColour = newColour.withAlpha (alpha);

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* m = dynamic_cast<Modulator*> (getChildProcessor (i)))
            m->setColour (childColour);
}

//==============================================================================
namespace {

juce::Path iconNamed (const char* name)
{
    return ModuleIconSource::get (name);
}

const juce::Identifier intensityId ("Intensity");
const juce::Identifier bipolarId ("Bipolar");
const juce::Identifier monophonicId ("Monophonic");
const juce::Identifier retriggerId ("Retrigger");

/** "Bipolar" (true when missing); a number that is not finite leaves the flag. */
void restoreBipolar (Modulation& m, Processor& p, const juce::ValueTree& v)
{
    const auto& stored = v.getProperty (bipolarId, true);

    // Checked before the conversion, because a NaN would otherwise turn into true and switch the
    // flag on.
    if (stored.isDouble() && ! std::isfinite ((double) stored))
    {
        logRefusedStateValue (p, bipolarId, juce::String ((double) stored) + " is not a finite number; the flag stays "
                                                + (m.isBipolar() ? "on" : "off"));
        return;
    }

    m.setBipolar ((bool) stored);
}

} // namespace

void logRefusedStateValue (Processor& p, const juce::Identifier& key, const juce::String& why)
{
    const auto text = p.getId() + ": the stored \"" + key.toString() + "\" was not restored: " + why;
    juce::Logger::writeToLog (text);

    // The log gets the message in any case; the engine's debug logger only when the processor has
    // an engine.
    if (auto* mc = p.getEngine())
        mc->getDebugLogger().logMessage (text);
}

// Returns false only when the size check refuses the text, leaving the pack untouched. True means
// the text was handed to the pack, not that it could be decoded.
bool restoreSliderPackFromState (SliderPackData& data, Processor& p, const juce::Identifier& key,
                                 const juce::String& text, int maxSliders)
{
    // The byte count before the dot; text without one is the pack's own business.
    const auto dot = text.indexOfChar ('.');
    const auto count = text.substring (0, juce::jmax (0, dot));

    // Checked before decoding, so the pack never sees an oversized count that is caught here. With
    // 128 sliders the limit is 512 bytes: text starting with "512." passes, "516." is refused.
    if (dot > 0 && dot <= 10 && count.containsOnly ("0123456789")
        && count.getLargeIntValue() > (juce::int64) maxSliders * (juce::int64) sizeof (float))
    {
        logRefusedStateValue (p, key, count + " bytes hold more than " + juce::String (maxSliders)
                                          + " values; the values stay");
        return false;
    }

    data.fromBase64 (text);
    return true;
}

void restoreIntensityFromState (Modulation& m, Processor& p, const juce::ValueTree& v)
{
    // A tree without the property gives 1.0 in every mode, which in pitch mode means a full octave
    // rather than the 0 a new modulation starts with.
    const float value = (float) v.getProperty (intensityId, 1.0);

    if (! m.setIntensity (value))
        logRefusedStateValue (p, intensityId, juce::String (value) + " is not a finite number; the intensity stays "
                                                  + juce::String (m.getIntensity()));
}

// The shared virtual base is initialised here by the most-derived class; the mode that
// VoiceModulation passes on to it is ignored by the language in that case.
VoiceStartModulator::VoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      Modulator (mc, id, numVoices),
      VoiceModulation (numVoices, m),
      voiceValues ((size_t) juce::jmax (0, numVoices), 1.0f)
{
}

void VoiceStartModulator::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    // The voice isn't known yet at this point, so the value waits in unsavedValue until
    // startVoice() copies it. Voices started before the next note-on all get the same value.
    if (e.isNoteOn())
        unsavedValue = computeVoiceStartValue (e);
}

float VoiceStartModulator::startVoice (int voiceIndex) noexcept
{
    if (juce::isPositiveAndBelow (voiceIndex, (int) voiceValues.size()))
        voiceValues[(size_t) voiceIndex] = unsavedValue;

    return unsavedValue;
}

void VoiceStartModulator::stopVoice (int voiceIndex) noexcept
{
    // -1 marks a stopped voice, and getVoiceValue() returns it unchanged until the voice starts
    // again.
    if (juce::isPositiveAndBelow (voiceIndex, (int) voiceValues.size()))
        voiceValues[(size_t) voiceIndex] = -1.0f;
}

float VoiceStartModulator::getVoiceValue (int voiceIndex) const noexcept
{
    // An index outside the table reads as 1.0, the value the slots also start with.
    return juce::isPositiveAndBelow (voiceIndex, (int) voiceValues.size()) ? voiceValues[(size_t) voiceIndex] : 1.0f;
}

juce::Path VoiceStartModulator::getSpecialSymbol() const
{
    return iconNamed ("voice-start-modulator");
}

juce::ValueTree VoiceStartModulator::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();
    v.setProperty (intensityId, getIntensity(), nullptr);

    // Gain mode never reads the flag in applyBlockValues(), so it is neither stored nor restored
    // there.
    if (getMode() != GainMode)
        v.setProperty (bipolarId, isBipolar(), nullptr);

    return v;
}

void VoiceStartModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);

    if (getMode() != GainMode)
        restoreBipolar (*this, *this, v);

    restoreIntensityFromState (*this, *this, v);
}

//==============================================================================
TimeVariantModulator::TimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      Modulator (mc, id, 1),
      TimeModulation (m),
      lastConstantValue (m == PanMode ? 0.0f : 1.0f)
{
}

void TimeVariantModulator::prepareToPlay (double sampleRate, int blockSize)
{
    Processor::prepareToPlay (sampleRate, blockSize);
    // Sets up the 50 ms intensity ramp, which envelopes do without.
    prepareTimeModulation (sampleRate);
}

juce::Path TimeVariantModulator::getSpecialSymbol() const
{
    return iconNamed ("time-variant-modulator");
}

juce::ValueTree TimeVariantModulator::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();
    v.setProperty (intensityId, getIntensity(), nullptr);

    if (getMode() != GainMode)
        v.setProperty (bipolarId, isBipolar(), nullptr);

    return v;
}

void TimeVariantModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);

    restoreIntensityFromState (*this, *this, v);

    if (getMode() != GainMode)
        restoreBipolar (*this, *this, v);
}

//==============================================================================
EnvelopeModulator::EnvelopeModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      Modulator (mc, id, numVoices),
      VoiceModulation (numVoices, m),
      TimeModulation (m)
{
    // Switching the mode makes the owning chain move the envelope between its
    // lists under the audio lock and tell the chain's listeners.
    addAttribute (monophonicId, AttributeRanges::toggle.structural());
    addAttribute (retriggerId, AttributeRanges::toggle);
}

EnvelopeModulator::~EnvelopeModulator()
{
    states.clear();
    monophonicState.reset();
}

void EnvelopeModulator::initStates()
{
    // Cleared first so that a repeated call replaces the states instead of appending a second set.
    states.clear();

    for (int i = 0; i < voiceCount; ++i)
        if (auto* s = createVoiceState (i))
            states.add (s);

    // Index -1 asks for the state used in monophonic mode, which belongs to no voice and is kept
    // apart from the list.
    monophonicState.reset (createVoiceState (-1));
}

float EnvelopeModulator::readAttribute (int index) const
{
    switch (index)
    {
        case Monophonic: return monophonic.load() ? 1.0f : 0.0f;
        case Retrigger:  return retrigger.load() ? 1.0f : 0.0f;
        default:         return 0.0f;
    }
}

float EnvelopeModulator::getDefaultValue (int index) const
{
    return index == Retrigger ? 1.0f : 0.0f;
}

void EnvelopeModulator::applyAttribute (int index, float newValue)
{
    if (index == Monophonic)
    {
        // Stored before the listeners are told, so that whoever reacts to the call reads the new
        // mode.
        monophonic.store (newValue > 0.5f);

        // The owning chain moves the envelope between its mono and poly lists.
        notifyBypassListeners();
    }
    else if (index == Retrigger)
    {
        retrigger.store (newValue > 0.5f);
    }
}

void EnvelopeModulator::prepareToPlay (double sampleRate, int blockSize)
{
    Processor::prepareToPlay (sampleRate, blockSize);
    controlRate = sampleRate * 0.125;

    // Intensity changes of envelopes act at once.
    intensitySmoother.stepsToTarget = 0;
    // With no ramp length left, later setTarget() calls jump too, and applyBlockValues() takes the
    // branch that reads the intensity directly.
    intensitySmoother.setStill();
}

void EnvelopeModulator::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    if (monophonic.load())
    {
        if (e.isNoteOn())
        {
            // The mask keeps the index inside the 128 keys.
            const int n = e.getNoteNumber() & 127;

            // A repeated note-on for a held key isn't counted twice; otherwise one note-off would
            // leave the count above the number of keys held.
            if (! pressedKeys[(size_t) n])
            {
                pressedKeys.set ((size_t) n);
                ++numPressedKeys;
            }
        }
        else if (e.isNoteOff())
        {
            const int n = e.getNoteNumber() & 127;

            // A key pressed while the envelope was polyphonic was never recorded, so its note-off
            // is ignored here.
            if (pressedKeys[(size_t) n])
            {
                pressedKeys.reset ((size_t) n);
                // Limited at 0, since an unsigned 8-bit count would wrap round to 255.
                numPressedKeys = (juce::uint8) juce::jmax (0, (int) numPressedKeys - 1);
            }
        }
        else if (e.isAllNotesOff())
        {
            pressedKeys.reset();
            numPressedKeys = 0;
        }
    }

    // Outside the monophonic branch on purpose of both modes: voices are stopped whether or not
    // keys are being tracked.
    if (e.isAllNotesOff())
        stopAllVoices();
}

bool EnvelopeModulator::shouldUpdatePlotter() const
{
    // A polyphonic envelope computes several voices per block; only the last started one is drawn,
    // so their curves don't mix in one display. Outside a per-voice calculation currentVoice is
    // -1.
    return monophonic.load() || currentVoice == lastStartedVoice;
}

juce::Path EnvelopeModulator::getSpecialSymbol() const
{
    return iconNamed ("envelope");
}

juce::ValueTree EnvelopeModulator::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();
    v.setProperty (monophonicId, getAttribute (Monophonic), nullptr);
    v.setProperty (retriggerId, getAttribute (Retrigger), nullptr);

    if (getMode() != GainMode)
        v.setProperty (bipolarId, isBipolar(), nullptr);

    v.setProperty (intensityId, getIntensity(), nullptr);
    return v;
}

void EnvelopeModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);

    setInternalAttribute (Monophonic, (float) v.getProperty (monophonicId, false));
    setInternalAttribute (Retrigger, (float) v.getProperty (retriggerId, false));

    if (getMode() != GainMode)
        restoreBipolar (*this, *this, v);

    restoreIntensityFromState (*this, *this, v);
}

} // namespace orva
