/*
 * Runs scripts as modulation sources: a value computed once per voice start, a monophonic signal
 * written block by block, and a per-voice envelope filled in by a node network. An incoming event
 * is first copied for the script, then handed to the matching callback or, in the two signal
 * kinds, to the active network. Rendering then fills the value buffer: the monophonic kind
 * computes in memory of its own and copies the result over, the envelope writes straight into the
 * buffer. The envelope relies on order, as a note-on has to arrive as an event before the voices
 * it starts. Saving and restoring handle the module's own state first and the script's state after
 * it.
 */
#include "engine/script_processors/modules/JavascriptModulators.h"

#include <cmath>

#include "engine/core/synths/ModulatorSynth.h"
#include "engine/scripting/api/ScriptingApiMessage.h"
#include "engine/scripting/api/ScriptingApiSynth.h"
#include "engine/scripting/content/ScriptingContent.h"

namespace orva
{

namespace
{
// Keys under which the envelope stores its settings. Renaming one makes values saved under the old
// name unreadable, so the defaults for a missing key apply.
const juce::Identifier intensityId ("Intensity");
const juce::Identifier bipolarId ("Bipolar");
const juce::Identifier monophonicId ("Monophonic");
const juce::Identifier retriggerId ("Retrigger");

/** What every modulator kind does with an event before its callbacks: Message
    reads a copy of it (read-only), the Synth object counts the played keys. */
void setEventForScript (ScriptModuleObjects& objects, OrvaEvent& copy, const OrvaEvent& e, bool countKeys) noexcept
{
    // Without a Message object the function ends here, so the keys are not counted either.
    if (objects.message == nullptr)
        return;

    copy = e;
    objects.message->setEventReadOnly (copy);

    // Artificial events still reach Message above, but they do not change the key count.
    if (! countKeys || objects.synth == nullptr || e.isArtificial())
        return;

    // This happens before the caller runs its callback, so in onNoteOn the Synth object has
    // already been told of the new key, and in onNoteOff of the released one.
    if (e.isNoteOn())
        objects.synth->handleNoteOn (e.getNoteNumber());
    else if (e.isNoteOff())
        objects.synth->handleNoteOff (e.getNoteNumber());
}

/** "Bipolar" (true when missing); a number that is not finite leaves the flag. */
void restoreBipolarFlag (Modulation& m, const juce::ValueTree& v)
{
    // getProperty() with a default returns a temporary; binding it to a const reference keeps it
    // alive to the end of the function.
    const auto& stored = v.getProperty (bipolarId, true);

    // Converted to bool, a NaN would count as true because it differs from 0, so it has to be
    // caught before the cast.
    if (stored.isDouble() && ! std::isfinite ((double) stored))
        return;

    m.setBipolar ((bool) stored);
}

void appendEditorStates (juce::Array<juce::Identifier>& list, std::initializer_list<const char*> names)
{
    for (auto* n : names)
        list.add (n);
}
} // namespace

//==============================================================================
JavascriptVoiceStartModulator::JavascriptVoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      JavascriptProcessor (mc),
      ProcessorWithScriptingContent (mc),
      VoiceStartModulator (mc, id, numVoices, m),
      callbacks (*this, { { "onInit", "" },
                          { "onVoiceStart", "voiceIndex" },
                          { "onVoiceStop", "voiceIndex" },
                          { "onController", "" },
                          { "onControl", "number value" } })
{
    // The callbacks stand in the order of the Callback enum, whose entries serve as their indexes:
    // onVoiceStart is 1 in both. A callback added to one must be added at the same place in the
    // other.
    createContent();

    appendEditorStates (editorStateIdentifiers, { "contentShown", "onInitOpen", "onVoiceStartOpen", "onVoiceStopOpen",
                                                  "onControllerOpen", "onControlOpen", "externalPopupShown" });
}

JavascriptVoiceStartModulator::~JavascriptVoiceStartModulator()
{
    // The engine is cleaned up before the script objects that registerApiClasses() registered are
    // cleared.
    closeCallbackPopups();
    cleanupEngine();
    objects.clear();
}

juce::ValueTree JavascriptVoiceStartModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    saveScriptModuleState (v, *this, *this);
    return v;
}

void JavascriptVoiceStartModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    restoreScriptModuleState (v, *this, *this);
}

void JavascriptVoiceStartModulator::registerApiClasses()
{
    objects.registerIn (*this, *this, *this, ScriptModuleObjects::Set::voiceStartModulator);
}

float JavascriptVoiceStartModulator::startVoice (int voiceIndex) noexcept
{
    if (callbacks.isActive (onVoiceStart))
    {
        // Gain and pitch go back to 1 before the callback, so what an earlier note left on this
        // voice does not carry over. A negative index addresses voice 0 here, while the callback
        // gets the index as it came. If onVoiceStart is not active, both stay untouched.
        if (objects.synth != nullptr)
            if (auto* owner = objects.synth->getOwnerSynth(); owner != nullptr && voiceIndex < owner->getNumVoices())
            {
                owner->setVoiceGainValue (juce::jmax (0, voiceIndex), 1.0f);
                owner->setVoicePitchValue (juce::jmax (0, voiceIndex), 1.0);
            }

        const auto result = callbacks.runEvent (onVoiceStart, { voiceIndex });

        // A failed callback gives no number, and one that is not finite would
        // reach the voice's gain: the last value stays then.
        if (result.isDouble() || result.isInt() || result.isInt64() || result.isBool())
        {
            // The test follows the narrowing to float on purpose: 1e300 is a finite double but
            // becomes infinite as a float, and is then dropped. A bool counts as 0 or 1; strings,
            // objects and undefined never get this far.
            const auto value = (float) (double) result;

            if (std::isfinite (value))
                unsavedValue = value;
        }
    }

    // An index outside the array, such as -1, stores nothing, but the caller still gets the value.
    if (juce::isPositiveAndBelow (voiceIndex, (int) voiceValues.size()))
        voiceValues[(size_t) voiceIndex] = unsavedValue;

    return unsavedValue;
}

void JavascriptVoiceStartModulator::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    setEventForScript (objects, currentEvent, e, true);

    // A note-on runs no callback here, since onVoiceStart belongs to startVoice(). A note-off runs
    // onVoiceStop once per event, however many voices the note holds.
    if (e.isNoteOff())
    {
        if (callbacks.isActive (onVoiceStop))
            callbacks.runEvent (onVoiceStop, { 0 });
    }
    else if (e.isController())
    {
        if (callbacks.isActive (onController))
            callbacks.runEvent (onController, {});
    }
}

//==============================================================================
JavascriptTimeVariantModulator::JavascriptTimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      JavascriptProcessor (mc),
      ProcessorWithScriptingContent (mc),
      TimeVariantModulator (mc, id, m),
      callbacks (*this, { { "onInit", "" },
                          { "prepareToPlay", "sampleRate samplesPerBlock" },
                          { "processBlock", "buffer" },
                          { "onNoteOn", "" },
                          { "onNoteOff", "" },
                          { "onController", "" },
                          { "onControl", "number value" } }),
      bufferObject (new juce::VariantBuffer (0)),
      bufferValue (bufferObject.get())
{
    // Allocated once: buffers the script refers into never lose their memory.
    values.allocate ((size_t) maxBlockSize, true);

    // As above, list and enum share their order. The entry for the script's "prepareToPlay" is
    // called prepareToPlayCallback, because the class has a method of that name. The buffer object
    // still has length 0 here; prepareToPlay() points it at the allocated values.
    createContent();

    appendEditorStates (editorStateIdentifiers, { "contentShown", "onInitOpen", "prepareToPlayOpen", "processBlockOpen",
                                                  "onNoteOnOpen", "onNoteOffOpen", "onControllerOpen", "onControlOpen",
                                                  "externalPopupShown" });
}

JavascriptTimeVariantModulator::~JavascriptTimeVariantModulator()
{
    closeCallbackPopups();
    cleanupEngine();
    objects.clear();
    // Both members hold a counted reference to the buffer object. They let go while the memory it
    // points into still exists, as values is freed only after this body.
    bufferValue = juce::var();
    bufferObject = nullptr;
}

juce::ValueTree JavascriptTimeVariantModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();
    saveScriptModuleState (v, *this, *this);
    return v;
}

void JavascriptTimeVariantModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);
    restoreScriptModuleState (v, *this, *this);
}

void JavascriptTimeVariantModulator::registerApiClasses()
{
    objects.registerIn (*this, *this, *this, ScriptModuleObjects::Set::modulator);
}

void JavascriptTimeVariantModulator::postCompileCallback()
{
    // This comes first because prepareToPlay() runs a callback of the freshly compiled script.
    callbacks.compiled();
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

void JavascriptTimeVariantModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The base goes first: prepareNetworkForPlayback() takes its numbers from getSampleRate() and
    // getLargestBlockSize(), not from these arguments.
    TimeVariantModulator::prepareToPlay (sampleRate, samplesPerBlock);

    if (auto* network = getActiveNetwork())
        prepareNetworkForPlayback (*network);

    // The length is held to the allocated memory: 1024 becomes 512 and a negative size becomes 0.
    // The script's callback below still receives the size as passed in.
    bufferObject->referToData (values.get(), juce::jlimit (0, (int) maxBlockSize, samplesPerBlock));
    bufferValue = juce::var (bufferObject.get());

    callbacks.run (prepareToPlayCallback, { sampleRate, samplesPerBlock });
}

void JavascriptTimeVariantModulator::prepareNetworkForPlayback (nodeloom::DspNetwork& network)
{
    // One value covers 8 samples: 48000 Hz and blocks of 512 give the network 6000 Hz and 64
    // values. The integer division rounds down, so a block of 100 gives 12.
    network.prepareToPlay (getSampleRate() * 0.125, getLargestBlockSize() / 8);
}

void JavascriptTimeVariantModulator::computeBlock (int startIndex, int numValues) noexcept
{
    // Both numbers are held inside the value buffer: a start of 500 with 20 values gives a count
    // of 12, up to index 512. A negative start computes from 0, but the checks on startIndex below
    // then keep the result from being copied.
    const int start = juce::jlimit (0, (int) maxBlockSize, startIndex);
    const int count = juce::jlimit (0, (int) maxBlockSize - start, numValues);

    if (auto* network = getActiveNetwork())
    {
        // The network's block starts from 0, one channel at the control rate;
        // while the network is busy (being edited) the last values stay.
        float* channel[1] = { values.get() + start };
        nodeloom::SignalBlock block;
        block.data = channel;
        block.numChannels = 1;
        block.numSamples = count;
        network->processVoice (-1, block, true);
    }
    else if (count > 0 && callbacks.isActive (processBlock) && ! callbacks.arePerBlockCallbacksPaused())
    {
        // The one buffer object is moved to the range, and bufferValue wraps that same object, so
        // the script sees the range without a copy. With a start of 16, the script's buffer[0] is
        // values[16].
        bufferObject->referToData (values.get() + start, count);
        callbacks.runPerBlockWithHeld (processBlock, bufferValue);
    }

    // The values are computed even when there is no destination, so a script or network keeps
    // advancing.
    auto* destination = getBlockValues();

    if (destination == nullptr)
        return;

    const int available = internalBuffer.getNumSamples();
    // The inner jmax keeps the upper limit from dropping below 0. With 64 values available, a
    // start of 48 and a count of 32, 16 are copied. With 600 available, a start of 500 and 40
    // requested, the count is 12, and the 28 values from index 512 on are cleared below.
    const int copied = juce::jlimit (0, juce::jmax (0, available - startIndex), count);

    if (startIndex >= 0 && copied > 0)
        juce::FloatVectorOperations::copy (destination + startIndex, values.get() + start, copied);

    // Beyond the value buffer (a range the engine never asks for) nothing is kept.
    if (startIndex >= 0 && numValues > copied && startIndex + copied < available)
        juce::FloatVectorOperations::clear (destination + startIndex + copied,
                                            juce::jmin (numValues - copied, available - startIndex - copied));
}

void JavascriptTimeVariantModulator::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    // The network gets the event first, and the script's callbacks run as well, with or without a
    // network.
    if (auto* network = getActiveNetwork())
        network->handleVoiceEvent (-1, e);

    setEventForScript (objects, currentEvent, e, true);

    if (e.isNoteOn())
    {
        if (callbacks.isActive (onNoteOn))
            callbacks.runEvent (onNoteOn, {});
    }
    else if (e.isNoteOff())
    {
        if (callbacks.isActive (onNoteOff))
            callbacks.runEvent (onNoteOff, {});
    }
    else if (e.isController())
    {
        if (callbacks.isActive (onController))
            callbacks.runEvent (onController, {});
    }
}

//==============================================================================
JavascriptEnvelopeModulator::JavascriptEnvelopeModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      JavascriptProcessor (mc),
      ProcessorWithScriptingContent (mc),
      EnvelopeModulator (mc, id, numVoices, m),
      callbacks (*this, { { "onInit", "" }, { "onControl", "number value" } })
{
    // The attributes are the script's controls, not the base's two switches.
    clearAttributes();

    createContent();

    appendEditorStates (editorStateIdentifiers, { "contentShown", "onInitOpen", "onControlOpen", "externalPopupShown" });

    // Called from this constructor because virtual calls made in a base constructor do not reach
    // this class. getScriptState() casts without a check, so every state has to come from this
    // class's createVoiceState().
    initStates();
}

JavascriptEnvelopeModulator::~JavascriptEnvelopeModulator()
{
    closeCallbackPopups();
    cleanupEngine();
    objects.clear();
}

juce::ValueTree JavascriptEnvelopeModulator::exportAsValueTree() const
{
    // The base's keys, from its switches themselves: index 0 and 1 are controls here.
    auto v = Processor::exportAsValueTree();
    v.setProperty (monophonicId, isInMonophonicMode(), nullptr);
    v.setProperty (retriggerId, shouldRetrigger(), nullptr);

    // In gain mode the key is left out, and restoring skips it under the same condition. The two
    // conditions have to stay alike.
    if (getMode() != GainMode)
        v.setProperty (bipolarId, isBipolar(), nullptr);

    v.setProperty (intensityId, getIntensity(), nullptr);

    saveScriptModuleState (v, *this, *this);
    return v;
}

void JavascriptEnvelopeModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);

    // The qualified call goes past this class's own applyAttribute(), which would set script
    // control 0 or a network parameter instead of the switch. A missing key turns the switch off,
    // whereas a missing "Bipolar" means true.
    EnvelopeModulator::applyAttribute (Monophonic, (bool) v.getProperty (monophonicId, false) ? 1.0f : 0.0f);
    EnvelopeModulator::applyAttribute (Retrigger, (bool) v.getProperty (retriggerId, false) ? 1.0f : 0.0f);

    if (getMode() != GainMode)
        restoreBipolarFlag (*this, v);

    restoreIntensityFromState (*this, *this, v);

    // This comes last because it may compile the script, and a compilation leads through
    // postCompileCallback() to prepareToPlay().
    restoreScriptModuleState (v, *this, *this);
}

void JavascriptEnvelopeModulator::registerApiClasses()
{
    objects.registerIn (*this, *this, *this, ScriptModuleObjects::Set::modulator);
}

void JavascriptEnvelopeModulator::postCompileCallback()
{
    callbacks.compiled();
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

void JavascriptEnvelopeModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (sampleRate, samplesPerBlock);

    if (auto* network = getActiveNetwork())
        prepareNetworkForPlayback (*network);
}

void JavascriptEnvelopeModulator::prepareNetworkForPlayback (nodeloom::DspNetwork& network)
{
    // Matches the single channel that computeBlock() hands over, and is set before the network is
    // prepared.
    network.setNumChannels (1);
    network.prepareToPlay (getControlRate(), getLargestBlockSize() / 8);
}

// Relies on handleOrvaEvent() having stored the note-on that starts this voice. Called before it,
// the voice would be recorded under the previous note and would miss its own note-off.
float JavascriptEnvelopeModulator::startVoice (int voiceIndex) noexcept
{
    // A voice restarted without a reset keeps one record.
    activeVoices.remove (voiceIndex);
    // A voice the full list refuses still plays, but handleOrvaEvent() finds no record through
    // which to pass it a note-off.
    activeVoices.add (voiceIndex, lastNoteOn);

    if (auto* s = getScriptState (voiceIndex))
    {
        s->playing = true;
        s->released = false;
    }

    if (auto* network = getActiveNetwork())
    {
        // The reset has to precede the note-on, or it would wipe out what the note-on has just set
        // up.
        network->resetVoice (voiceIndex);
        network->handleVoiceEvent (voiceIndex, lastNoteOn);
    }

    return 0.0f;
}

void JavascriptEnvelopeModulator::stopVoice (int voiceIndex) noexcept
{
    // Only the flag changes. The network learns of the release from the note-off in
    // handleOrvaEvent(), and the voice keeps playing until reset().
    if (auto* s = getScriptState (voiceIndex))
        s->released = true;
}

void JavascriptEnvelopeModulator::reset (int voiceIndex) noexcept
{
    // Also called from computeBlock() when the network ends the voice. The network's own voice
    // state is not touched here; the next startVoice() resets it.
    if (auto* s = getScriptState (voiceIndex))
    {
        s->playing = false;
        s->released = false;
    }

    activeVoices.remove (voiceIndex);
}

bool JavascriptEnvelopeModulator::isVoicePlaying (int voiceIndex) const noexcept
{
    auto* s = getScriptState (voiceIndex);
    return s != nullptr && s->playing;
}

bool JavascriptEnvelopeModulator::isVoiceReleased (int voiceIndex) const noexcept
{
    auto* s = getScriptState (voiceIndex);
    return s != nullptr && s->released;
}

void JavascriptEnvelopeModulator::computeBlock (int startIndex, int numValues) noexcept
{
    // The value buffer is lent by the chain and holds what ran before: the
    // range is cleared, as a network's block starts from 0.
    auto* destination = getBlockValues();
    const int available = internalBuffer.getNumSamples();

    // Past these checks the start lies inside the buffer, so the count below is at least 1: 64
    // available, a start of 48 and 32 requested give 16.
    if (destination == nullptr || startIndex < 0 || startIndex >= available || numValues <= 0)
        return;

    const int count = juce::jmin (numValues, available - startIndex);
    juce::FloatVectorOperations::clear (destination + startIndex, count);

    auto* network = getActiveNetwork();
    const int voice = getCurrentVoice();

    // The range is already cleared at this point, so the envelope gives 0 without a network or a
    // current voice.
    if (network == nullptr || voice < 0)
        return;

    float* channel[1] = { destination + startIndex };
    nodeloom::SignalBlock block;
    block.data = channel;
    block.numChannels = 1;
    block.numSamples = count;

    // The request counts only if the network really processed the voice. The values just written
    // stay in the buffer; from here on isVoicePlaying() gives false.
    if (network->processVoice (voice, block) && block.resetRequested)
        reset (voice);
}

void JavascriptEnvelopeModulator::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    // Keys are not counted for this kind, hence the false.
    setEventForScript (objects, currentEvent, e, false);

    if (e.isNoteOn())
    {
        // The network does not get the note-on here: startVoice() hands it over for each voice,
        // after resetting that voice.
        lastNoteOn = e;
        return;
    }

    // Every voice the note-on started (several sounds of one note) hears it.
    if (auto* network = getActiveNetwork(); network != nullptr && e.isNoteOff())
        activeVoices.forEachStartedBy (e.getEventId(), [&] (const ActiveVoiceList::Record& r)
        {
            // Voices are found by event id, not by note number. If one key is played twice with
            // ids 7 and 8, the note-off with id 7 leaves the voices of 8 sounding.
            network->handleVoiceEvent (r.voiceIndex, e);
        });
}

} // namespace orva
