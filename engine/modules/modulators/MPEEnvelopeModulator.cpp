/*
 * Turns one chosen expression gesture into a smoothed control signal. A note-on leaves its channel
 * and velocity behind, startVoice() uses them for the start level, handleOrvaEvent() then moves
 * the target of the matching states, and computeBlock() runs a one-pole filter towards it.
 * Polyphonic voices have a state each, reached through the active list; monophonic mode uses one
 * state fed by a merge of the 16 channels. Setters store atomics and flag resets or new
 * coefficients, which the event and voice methods apply first, so filter states and list stay with
 * the audio thread.
 */
#include "engine/modules/modulators/MPEEnvelopeModulator.h"

#include <cmath>

#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace mpe_envelope_detail {

// These names serve both as attribute names and as property keys in the exported state, so
// changing one makes states stored earlier fall back to the defaults in restoreFromValueTree().
const juce::Identifier gestureId ("GestureCC");
const juce::Identifier smoothingTimeId ("SmoothingTime");
const juce::Identifier defaultValueId ("DefaultValue");
const juce::Identifier smoothedIntensityId ("SmoothedIntensity");
const juce::Identifier tableId ("Table");

juce::String midiValueText (float x) { return juce::String (juce::roundToInt (x * 127.0f)); }
juce::String pitchWheelText (float x) { return juce::String (juce::roundToInt (x * 16384.0f - 8192.0f)); }

} // namespace mpe_envelope_detail

using MPEState = MPEEnvelopeModulator::MPEState;

//==============================================================================
void MPEState::setSmoothing (float ms, float newX) noexcept
{
    smoothingTime = ms;
    x = newX;
    // With a0 = 1 - x the filter has unit gain at rest: y = x * y + a0 * target settles on the
    // target itself. An x of 0 gives a0 = 1, so the next value is the target at once, which is how
    // smoothing is switched off.
    a0 = 1.0f - newX;
}

void MPEState::restart (float start, float target) noexcept
{
    y = start;
    // Without smoothing the first computed value already equals the target, so currentValue takes
    // it now. Otherwise isVoicePlaying() and other readers see the start level until the first
    // block.
    currentValue = smoothingTime > 0.0f ? start : target;
    startValue = start;
    // The target is stored already multiplied by a0 to save a multiplication per value. A 0 here
    // therefore means a target of 0, which stopVoice() tests for.
    targetTerm = a0 * target;
}

//==============================================================================
void MPEEnvelopeModulator::MPEValues::reset() noexcept
{
    for (int i = 0; i < 16; ++i)
    {
        pressure[i] = slide[i] = lift[i] = stroke[i] = 0.0f;
        // Glide is bipolar around 0.5: a 0 would stand for a full bend down, and as the value
        // farthest from the centre it would win the merge in storeAndGetMaxValue().
        glide[i] = 0.5f;
    }
}

float MPEEnvelopeModulator::MPEValues::storeAndGetMaxValue (int g, int channel, float r) noexcept
{
    // MIDI channels count from 1, the arrays from 0. A channel outside 1..16 lands on the nearest
    // end instead of outside the array.
    const int c = juce::jlimit (0, 15, channel - 1);

    auto maxOf = [] (const float* a)
    {
        float m = a[0];

        for (int i = 1; i < 16; ++i)
            m = juce::jmax (m, a[i]);

        return m;
    };

    switch (g)
    {
        case Press: pressure[c] = r; return maxOf (pressure);
        case Slide: slide[c] = r; return maxOf (slide);

        case Glide:
        {
            // The channel bent farthest from the centre wins, whichever way it bends: with 0.3 on
            // one channel and 0.6 on another, the distances are 0.2 and 0.1, so the result is 0.3.
            // On equal distances the higher channel wins, because the comparison is >=.
            glide[c] = r;
            float best = 0.5f;

            for (int i = 0; i < 16; ++i)
                if (std::abs (glide[i] - 0.5f) >= std::abs (best - 0.5f))
                    best = glide[i];

            return best;
        }

        default: return 1.0f;
    }
}

//==============================================================================
MPEEnvelopeModulator::MPEEnvelopeModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      EnvelopeModulator (mc, id, numVoices, m),
      LookupTableProcessor (mc),
      table (std::make_unique<SampleLookupTable>())
{
    // The member initialisers leave glide at 0, so the neutral 0.5 has to be set here before the
    // first merge.
    values.reset();
    // The merged state must be an MPEState, since applyChanges() and getMpeState() cast to that
    // type without a check. Its voice index of -1 is what handleOrvaEvent() recognises when it
    // updates the table display.
    monophonicState.reset (new MPEState (-1));

    // The gesture has to be set before the default value, because getDefaultValue (DefaultValue)
    // depends on it.
    gesture = m == GainMode ? Press : Glide;
    smoothedIntensity = getIntensity();
    setInternalAttribute (DefaultValue, getDefaultValue (DefaultValue));

    // MIDI values on the axis; pitch-wheel values once GestureCC selects Glide.
    // The table is this modulator's own: it never outlives it.
    table->setXTextConverter ([this] (float x)
    {
        return pitchWheelLabels ? mpe_envelope_detail::pitchWheelText (x) : mpe_envelope_detail::midiValueText (x);
    });

    // Display units: semitones in pitch mode, percent in pan mode.
    const auto displayRange = m == PitchMode ? AttributeRange { -12.0f, 12.0f }
                            : m == PanMode   ? AttributeRange { -100.0f, 100.0f }
                                             : AttributeRanges::normalised;

    addAttribute (mpe_envelope_detail::gestureId, { 0.0f, (float) Lift });
    addAttribute (mpe_envelope_detail::smoothingTimeId, AttributeRanges::milliseconds);
    addAttribute (mpe_envelope_detail::defaultValueId, displayRange);
    addAttribute (mpe_envelope_detail::smoothedIntensityId, displayRange);

    // Called here and not left to a base constructor: createVoiceState() resolves to the override
    // of this class only once the base classes are built, and the casts to MPEState rely on that.
    initStates();
    // smoothingTime starts at -1, so this counts as a change and flags the coefficient update for
    // the voice states just made.
    setSmoothingTime (200.0f);

    if (auto* mpe = getMpeData())
    {
        mpe->sendModulatorListChangedMessage();
        mpe->addListener (this);
    }
}

MPEEnvelopeModulator::~MPEEnvelopeModulator()
{
    if (auto* mpe = getMpeData())
    {
        // Leaving the listener list first keeps removeConnection() from calling back into an
        // object that is being destroyed.
        mpe->removeListener (this);

        if (mpe->contains (this))
            mpe->removeConnection (this);
    }
}

// Returns null without a main controller or an automation handler, so each caller tests the
// result.
MidiControllerAutomationHandler::MPEData* MPEEnvelopeModulator::getMpeData() const
{
    auto* mc = const_cast<MPEEnvelopeModulator*> (this)->getMainController();

    if (mc == nullptr)
        return nullptr;

    auto* handler = mc->getMacroManager().getMidiControlAutomationHandler();
    return handler != nullptr ? &handler->getMpeData() : nullptr;
}

MPEState* MPEEnvelopeModulator::getMpeState (int voiceIndex) const noexcept
{
    if (isInMonophonicMode())
        return static_cast<MPEState*> (monophonicState.get());

    return juce::isPositiveAndBelow (voiceIndex, states.size()) ? static_cast<MPEState*> (states.getUnchecked (voiceIndex)) : nullptr;
}

//==============================================================================
float MPEEnvelopeModulator::readAttribute (int index) const
{
    if (index < numEnvelopeParameters)
        return EnvelopeModulator::readAttribute (index);

    switch (index)
    {
        case GestureCC:     return (float) gesture.load();
        case SmoothingTime: return smoothingTime.load();

        // The value is kept as 0..1 and converted to display units here, the inverse of
        // applyAttribute(). In pitch mode -6 semitones are stored as -6 / 24 + 0.5 = 0.25 and read
        // back as (0.25 - 0.5) * 24 = -6.
        case DefaultValue:
            switch (getMode())
            {
                case GainMode:  return defaultValue.load();
                case PitchMode: return (defaultValue.load() - 0.5f) * 24.0f;
                case PanMode:   return (defaultValue.load() - 0.5f) * 200.0f;
                default:        return 0.0f;
            }

        case SmoothedIntensity:
            switch (getMode())
            {
                case GainMode:  return smoothedIntensity.load();
                case PitchMode: return smoothedIntensity.load() * 12.0f;
                case PanMode:   return smoothedIntensity.load() * 100.0f;
                default:        return 0.0f;
            }

        default: return 0.0f;
    }
}

float MPEEnvelopeModulator::getDefaultValue (int index) const
{
    if (index < numEnvelopeParameters)
        return EnvelopeModulator::getDefaultValue (index);

    switch (index)
    {
        case GestureCC:         return getMode() == GainMode ? (float) Press : (float) Glide;
        case SmoothingTime:     return 200.0f;
        case DefaultValue:      return getMode() != PitchMode && (gesture.load() == Slide || gesture.load() == Glide) ? 0.5f : 0.0f;
        case SmoothedIntensity: return getMode() == GainMode ? 1.0f : 0.0f;
        default:                return 0.0f;
    }
}

void MPEEnvelopeModulator::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case Monophonic:
            EnvelopeModulator::applyAttribute (index, newValue);
            // The flag is raised after the base class has taken the new mode, so that
            // applyChanges() decides by it whether the merged state is listed.
            requestChange (resetVoices);
            break;

        case Retrigger:
            EnvelopeModulator::applyAttribute (index, newValue);
            break;

        case GestureCC:
            gesture = (int) newValue;
            pitchWheelLabels = (int) newValue == Glide;
            // A new gesture overwrites the default value, since the neutral level differs between
            // gestures. Whoever wants another default must set it after the gesture.
            setInternalAttribute (DefaultValue, getDefaultValue (DefaultValue));
            requestChange (resetVoices);
            break;

        case SmoothingTime:
            setSmoothingTime (newValue);
            break;

        case DefaultValue:
            switch (getMode())
            {
                case GainMode:  defaultValue = juce::jlimit (0.0f, 1.0f, newValue); break;
                case PitchMode: defaultValue = juce::jlimit (0.0f, 1.0f, newValue / 24.0f + 0.5f); break;
                case PanMode:   defaultValue = juce::jlimit (0.0f, 1.0f, newValue / 200.0f + 0.5f); break;
                default:        break;
            }
            break;

        case SmoothedIntensity:
            switch (getMode())
            {
                case GainMode:  smoothedIntensity = newValue; break;
                case PitchMode: smoothedIntensity = newValue / 12.0f; break;
                case PanMode:   smoothedIntensity = newValue / 100.0f; break;
                default:        break;
            }

            setIntensity (smoothedIntensity);
            break;

        default: break;
    }
}

void MPEEnvelopeModulator::setSmoothingTime (float ms)
{
    // The exchange stores the time and compares it with the old one in a single step, so setting
    // the same time again does not cost a new round of coefficients.
    if (smoothingTime.exchange (ms) != ms)
        requestChange (updateSmoothing);
}

void MPEEnvelopeModulator::prepareToPlay (double sampleRate, int blockSize)
{
    EnvelopeModulator::prepareToPlay (sampleRate, blockSize);
    // The rate is stored before the flag is raised. The audio thread reads the flag with acquire
    // order and so sees this rate when it computes the coefficients.
    smoothingRate = (float) getControlRate();
    requestChange (updateSmoothing);
}

void MPEEnvelopeModulator::applyChanges (int changes) noexcept
{
    auto* mono = static_cast<MPEState*> (monophonicState.get());

    if ((changes & updateSmoothing) != 0)
    {
        const float ms = smoothingTime.load();
        const float rate = smoothingRate.load();

        // The time is turned into a cutoff of 1000 / ms hertz. For 200 ms that is 5 Hz; at a
        // control rate of 1000 Hz, x = exp (-2 pi * 5 / 1000), about 0.969, and a0 is about 0.031.
        // A time of 0 gives x = 0, no smoothing.
        const float x = ms > 0.0f && rate > 0.0f ? std::exp (-juce::MathConstants<float>::twoPi * (1000.0f / ms) / rate) : 0.0f;

        // Without a rate the coefficients stay as they are.
        const auto apply = [ms, rate, x] (MPEState& s)
        {
            if (rate > 0.0f)
                s.setSmoothing (ms, x);
            else
                s.smoothingTime = ms;
        };

        apply (*mono);

        for (auto* s : states)
            apply (*static_cast<MPEState*> (s));
    }

    if ((changes & resetVoices) != 0)
    {
        // Every state stops taking gestures; in monophonic mode the merged
        // state stays listed and falls to 0.
        for (int i = 0; i < numActive; ++i)
            activeStates[i] = nullptr;

        numActive = 0;
        numPressedKeys = 0;
        values.reset();

        for (auto* s : states)
        {
            auto* state = static_cast<MPEState*> (s);
            state->channel = -1;
            state->isPlaying = false;
        }

        // The merged state keeps its y, so the output glides down instead of jumping. With
        // isPlaying cleared it ignores gestures until the next startVoice().
        mono->targetTerm = 0.0f;
        mono->isPlaying = false;

        if (isInMonophonicMode())
            activeStates[numActive++] = mono;
    }
}

//==============================================================================
float MPEEnvelopeModulator::getRawValue (int g, const OrvaEvent& e) noexcept
{
    float r;

    if (g == Press && e.isAftertouch())
        r = (float) e.getControllerNumber() / 127.0f;
    else if (g == Slide && e.isController() && e.getControllerNumber() == 74)
        r = (float) e.getControllerValue() / 127.0f;
    else if (g == Glide && e.isPitchWheel())
        r = ((float) e.getPitchWheelValue() - 8192.0f) / 2048.0f * 0.5f + 0.5f;
    else if (g == Lift && e.isNoteOff())
        r = (float) e.getVelocity() / 127.0f;
    else
        return -1.0f;

    return juce::jlimit (0.0f, 1.0f, r);
}

void MPEEnvelopeModulator::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    applyPendingChanges();
    EnvelopeModulator::handleOrvaEvent (e);

    if (e.isNoteOn())
    {
        // startVoice() receives just a voice index, so channel and velocity are left here for it.
        // The note-on must therefore be handled before its voice is started.
        lastNoteOnChannel = e.getChannel();
        const float v = juce::jlimit (0.0f, 1.0f, (float) e.getVelocity() / 127.0f);

        if (gesture.load() == Stroke)
        {
            // For Stroke the velocity is the gesture and runs through the curve. With the other
            // gestures it stays linear, and of those just Press uses it, to scale its start level.
            strokeValue = tableValue (v);
            sendTableIndexChangeMessage (false, table.get(), v);
        }
        else
        {
            strokeValue = v;
        }

        return;
    }

    const int g = gesture.load();
    float r = getRawValue (g, e);

    if (r == -1.0f)
        return;

    const bool mono = isInMonophonicMode();

    if (mono)
        r = values.storeAndGetMaxValue (g, e.getChannel(), r);

    // The curve is applied after the merge, so in monophonic mode it shapes the winning value and
    // not each channel's own.
    const float t = tableValue (r);
    bool displayed = false;

    for (int i = 0; i < numActive; ++i)
    {
        auto* s = activeStates[i];

        // Each playing voice on the event's channel follows, so two notes sharing a channel move
        // together. A stopped voice no longer does: a note-off velocity reaches its voice only if
        // the event is handled before stopVoice() clears isPlaying.
        if ((mono || s->channel == e.getChannel()) && s->isPlaying)
        {
            s->targetTerm = t * s->a0;

            if (! displayed && (s->voiceIndex == -1 || s->voiceIndex == getLastStartedVoice()))
            {
                sendTableIndexChangeMessage (false, table.get(), r);
                displayed = true;
            }
        }
    }
}

void MPEEnvelopeModulator::addActive (MPEState* s) noexcept
{
    // A voice restarted without a reset() in between is still listed; a second entry would survive
    // removeActive(), which takes out one.
    for (int i = 0; i < numActive; ++i)
        if (activeStates[i] == s)
            return;

    if (numActive < maxActiveStates)
        activeStates[numActive++] = s;
}

void MPEEnvelopeModulator::removeActive (MPEState* s) noexcept
{
    for (int i = 0; i < numActive; ++i)
    {
        if (activeStates[i] == s)
        {
            // The last entry fills the gap, so removal needs no shifting but does not keep the
            // order. If the entry is itself the last, it is copied onto itself and then cleared.
            activeStates[i] = activeStates[numActive - 1];
            activeStates[--numActive] = nullptr;
            return;
        }
    }
}

float MPEEnvelopeModulator::startVoice (int voiceIndex) noexcept
{
    applyPendingChanges();
    auto* s = getMpeState (voiceIndex);

    if (s == nullptr)
        return 0.0f;

    s->isRingingOff = false;
    const int g = gesture.load();
    // Press scales the default by the velocity: a default of 0.8 and velocity 64 start at 0.8 * 64
    // / 127, about 0.4. The other gestures start at the plain default.
    const float start = g == Press ? defaultValue.load() * strokeValue : defaultValue.load();
    s->channel = lastNoteOnChannel;

    if (isInMonophonicMode())
    {
        // A further key leaves the merged state as it is unless retriggering is on. The count
        // rises here and falls in reset(), not in stopVoice(), so a key counts until its voice has
        // been reset.
        if (numPressedKeys > 0)
        {
            if (shouldRetrigger())
                s->restart (start, start);
        }
        else
        {
            s->isPlaying = true;
            s->restart (start, g == Stroke ? strokeValue : start);
        }

        ++numPressedKeys;
        return start;
    }

    s->isPlaying = true;
    // Stroke moves from the default to the velocity value. The other gestures use the start level
    // as target too, so the signal stays flat until the first gesture arrives.
    s->restart (start, g == Stroke ? strokeValue : start);
    addActive (s);
    return start;
}

void MPEEnvelopeModulator::stopVoice (int voiceIndex) noexcept
{
    applyPendingChanges();

    if (isInMonophonicMode())
        return;

    if (auto* s = getMpeState (voiceIndex))
    {
        s->isPlaying = false;
        // A voice can fade to silence by itself only if its target is 0. With any other target it
        // is not marked, and isVoicePlaying() goes on returning true.
        s->isRingingOff = s->targetTerm == 0.0f;
    }
}

void MPEEnvelopeModulator::reset (int voiceIndex) noexcept
{
    applyPendingChanges();

    if (isInMonophonicMode())
    {
        // Limited at 0 because a pending resetVoices may have cleared the count while keys were
        // still held; their later resets must not drive it negative.
        numPressedKeys = juce::jmax (0, numPressedKeys - 1);

        if (numPressedKeys == 0)
        {
            auto* s = static_cast<MPEState*> (monophonicState.get());
            s->targetTerm = 0.0f;
            s->isPlaying = false;
            // Forgets the channel values, so an old pressure or bend cannot win the merge for the
            // next note.
            values.reset();
        }

        return;
    }

    if (auto* s = getMpeState (voiceIndex))
    {
        removeActive (s);
        s->channel = -1;
        s->isPlaying = false;
    }
}

bool MPEEnvelopeModulator::isVoicePlaying (int voiceIndex) const noexcept
{
    if (isInMonophonicMode() || getIntensity() < 1.0f)
        return true;

    auto* s = getMpeState (voiceIndex);

    if (s == nullptr)
        return true;

    return ! (s->isRingingOff && s->currentValue == 0.0f);
}

void MPEEnvelopeModulator::computeBlock (int startIndex, int numValues) noexcept
{
    applyPendingChanges();
    auto* s = isInMonophonicMode() ? static_cast<MPEState*> (monophonicState.get()) : getMpeState (getCurrentVoice());
    auto* out = getBlockValues();

    if (s == nullptr || out == nullptr || numValues <= 0)
        return;

    out += startIndex;

    for (int i = 0; i < numValues; ++i)
    {
        // With x = 0.9, a0 = 0.1 and a target of 1, a state at 0 gives 0.1, 0.19, 0.271 and so on.
        // y lives in the state, so the curve continues across blocks.
        s->y = s->x * s->y + s->targetTerm;
        s->currentValue = s->y;
        out[i] = s->y;
    }
}

//==============================================================================
void MPEEnvelopeModulator::onMpeModeChanged (bool enabled)
{
    auto* mpe = getMpeData();
    const bool connected = mpe != nullptr && mpe->contains (this);
    mpeEnabled = enabled;
    requestChange (resetVoices);
    setBypassed (! (enabled && connected), juce::dontSendNotification);
    sendChangeMessageFromAnyThread();
}

void MPEEnvelopeModulator::onMpeConnectionChanged (MPEModulator* m, bool connected)
{
    // The listener is told about the connections of other modulators too; those must not change
    // this one's bypass.
    if (m != this)
        return;

    setBypassed (! (mpeEnabled && connected), juce::sendNotification);
    sendChangeMessageFromAnyThread();
}

void MPEEnvelopeModulator::resetToDefault()
{
    // Setting the gesture also resets the default value, so DefaultValue needs no line of its own
    // here.
    setInternalAttribute (GestureCC, getDefaultValue (GestureCC));
    setSmoothingTime (getDefaultValue (SmoothingTime));
    setInternalAttribute (SmoothedIntensity, getDefaultValue (SmoothedIntensity));
    table->resetToDefault();
    table->sendChangeMessage();
    sendTableIndexChangeMessage (false, table.get(), 0.0f);
    sendChangeMessageFromAnyThread();
}

//==============================================================================
juce::ValueTree MPEEnvelopeModulator::exportAsValueTree() const
{
    using namespace mpe_envelope_detail;

    auto v = EnvelopeModulator::exportAsValueTree();
    v.setProperty (gestureId, getAttribute (GestureCC), nullptr);
    v.setProperty (smoothingTimeId, getAttribute (SmoothingTime), nullptr);
    v.setProperty (defaultValueId, getAttribute (DefaultValue), nullptr);
    v.setProperty (smoothedIntensityId, getAttribute (SmoothedIntensity), nullptr);
    v.setProperty (tableId, table->exportData(), nullptr);
    return v;
}

void MPEEnvelopeModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    using namespace mpe_envelope_detail;

    EnvelopeModulator::restoreFromValueTree (v);

    // The gesture first: setting it resets the default value.
    setInternalAttribute (GestureCC, (float) v.getProperty (gestureId, 0.0f));
    // A missing property is read as 0; for the smoothing time this means x = 0 and a0 = 1, an
    // unsmoothed signal.
    setInternalAttribute (SmoothingTime, (float) v.getProperty (smoothingTimeId, 0.0f));
    setInternalAttribute (DefaultValue, (float) v.getProperty (defaultValueId, 0.0f));
    setInternalAttribute (SmoothedIntensity, (float) v.getProperty (smoothedIntensityId, 0.0f));

    // A stored value that was refused (not a number) leaves the smoothed
    // intensity as it was: the intensity follows it all the same, so that the
    // state exported next restores to itself.
    setInternalAttribute (SmoothedIntensity, getAttribute (SmoothedIntensity));
    table->restoreData (v.getProperty (tableId).toString());
}

} // namespace orva
