/*
 * Hosts one audio processor, chosen by id from a process-wide registry, inside a master effect,
 * and blends its output with the input by a modulated wet amount. A new processor is created and
 * prepared first; exchangeProcessor then swaps it in under the audio lock and processorLock,
 * rebuilds the attributes from its parameters and tells the open editors. Rendering only tries
 * processorLock and lets the block through when it fails, while the other methods wait for it. The
 * saved state is the id plus the processor's own state as text.
 */
#include "frontend/plugin_hosting/AudioProcessorWrapper.h"

#include <array>

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/threads/LockHelpers.h"
#include "frontend/plugin_hosting/WrappedAudioProcessorEditorContent.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace wrapper_detail {

// The id an exchange sets when it leaves no processor. Saved states carry it too, so restoring
// treats it like an empty id.
const juce::Identifier unusedId ("unused");

/** The process-wide list of processors that wrappers can host. */
struct Registry
{
    struct Entry
    {
        juce::Identifier id;
        AudioProcessorWrapper::CreateFunction create;
    };

    // Returns a copy, so that the caller can run the function after the lock is released. An
    // unknown id gives an empty one.
    AudioProcessorWrapper::CreateFunction find (const juce::Identifier& id)
    {
        const juce::ScopedLock sl (lock);

        for (int i = 0; i < numUsed; ++i)
            if (entries[(size_t) i].id == id)
                return entries[(size_t) i].create;

        return {};
    }

    juce::CriticalSection lock;
    std::array<Entry, (size_t) AudioProcessorWrapper::maxNumRegisteredProcessors> entries;
    int numUsed = 0;
};

Registry& getRegistry()
{
    // Made on first use, so a registration that runs during the static initialisation of another
    // source file finds it ready.
    static Registry registry;
    return registry;
}

/** True when the text is a memory block's Base64 form whose stated size
    matches its characters and is at most the largest state (checked before
    anything is allocated for it). */
bool isStateText (const juce::String& text)
{
    static const juce::String alphabet (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");

    // The count ends at the first point. Later points are data, since the point is also a
    // character of the alphabet.
    const auto countText = text.upToFirstOccurrenceOf (".", false, false);
    const auto chars = text.fromFirstOccurrenceOf (".", false, false);

    if (! text.containsChar ('.') || countText.isEmpty() || countText.length() > 10
        || ! countText.containsOnly ("0123456789") || ! chars.containsOnly (alphabet))
        return false;

    // Each character carries six bits, rounded up: 4 bytes are 32 bits, and (32 + 5) / 6 gives 6,
    // so "4." must be followed by six characters. With at most ten digits, numBytes * 8 can't
    // overflow 64 bits.
    const auto numBytes = (juce::int64) countText.getLargeIntValue();
    return numBytes <= AudioProcessorWrapper::maxStateSize && (juce::int64) chars.length() == (numBytes * 8 + 5) / 6;
}

// Takes the parameter's ID, else its display name, else "Parameter" and the index, because a
// juce::Identifier must not be made from an empty string. At index 3, a parameter with neither
// becomes "Parameter3".
juce::Identifier getParameterIdentifier (juce::AudioProcessorParameter& p, int index)
{
    juce::String name;

    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p))
        name = hosted->getParameterID();

    if (name.isEmpty())
        name = p.getName (128);

    if (name.isEmpty())
        name = "Parameter" + juce::String (index);

    return juce::Identifier (name);
}

} // namespace wrapper_detail

//==============================================================================
bool AudioProcessorWrapper::registerAudioProcessor (const juce::Identifier& id, CreateFunction createFunction)
{
    if (id.isNull() || ! createFunction)
    {
        juce::Logger::writeToLog ("A plug-in processor needs an id and a creation function: not registered");
        return false;
    }

    auto& r = wrapper_detail::getRegistry();
    const juce::ScopedLock sl (r.lock);

    for (int i = 0; i < r.numUsed; ++i)
    {
        // Registering an id again replaces its function and uses no new entry, so it works on a
        // full list too. A processor that is already hosted stays as it is.
        if (r.entries[(size_t) i].id == id)
        {
            r.entries[(size_t) i].create = std::move (createFunction);
            return true;
        }
    }

    if (r.numUsed >= maxNumRegisteredProcessors)
    {
        juce::Logger::writeToLog ("The list of plug-in processors is full: \"" + id.toString() + "\" is not registered");
        return false;
    }

    r.entries[(size_t) r.numUsed++] = { id, std::move (createFunction) };
    return true;
}

bool AudioProcessorWrapper::isRegistered (const juce::Identifier& id)
{
    return id.isValid() && wrapper_detail::getRegistry().find (id) != nullptr;
}

//==============================================================================
AudioProcessorWrapper::AudioProcessorWrapper (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    declareModulationChain ("Wet Amount", Modulation::GainMode);
    finaliseModulationChains();
    setChainExpandsToAudioRate (WetAmountChain);

    // The processor may write MIDI into it: room ahead, so that the audio thread doesn't allocate.
    midiBuffer.ensureSize ((size_t) midiBufferBytes);
}

AudioProcessorWrapper::~AudioProcessorWrapper()
{
    // The editors go before the processor they show.
    tellEditorContents (nullptr);
    editorContents.clear();

    // Declared outside the inner block, so that the processor's destructor runs after
    // processorLock is released.
    std::unique_ptr<juce::AudioProcessor> old;

    {
        const juce::ScopedLock sl (processorLock);
        old = std::move (wrappedProcessor);
    }
}

//==============================================================================
bool AudioProcessorWrapper::setAudioProcessor (const juce::Identifier& newId)
{
    if (! isRegistered (newId))
    {
        if (newId.isValid())
            juce::Logger::writeToLog (getId() + ": no plug-in processor \"" + newId.toString()
                                      + "\" is registered; the hosted processor stays");
        return false;
    }

    // If the creation fails, the exchange still goes ahead with null: the old processor is removed
    // and the method returns false. An unregistered id, by contrast, changes nothing.
    exchangeProcessor (createProcessor (newId), newId);
    return getWrappedAudioProcessor() != nullptr;
}

juce::Identifier AudioProcessorWrapper::getProcessorId() const
{
    const juce::ScopedLock sl (processorLock);
    return processorId;
}

std::unique_ptr<juce::AudioProcessor> AudioProcessorWrapper::createProcessor (const juce::Identifier& newId) const
{
    const auto create = wrapper_detail::getRegistry().find (newId);

    if (! create)
        return {};

    std::unique_ptr<juce::AudioProcessor> p (create());

    if (p == nullptr)
    {
        juce::Logger::writeToLog (getId() + ": the plug-in processor \"" + newId.toString()
                                  + "\" could not be created; the effect passes the audio through");
        return {};
    }

    const double rate = getSampleRate();
    const int blockSize = getLargestBlockSize();

    // The effect renders one stereo pair: a wider layout is narrowed or refused.
    if (p->getTotalNumInputChannels() > 2 || p->getTotalNumOutputChannels() > 2)
        p->setPlayConfigDetails (2, 2, rate > 0.0 ? rate : 44100.0, blockSize > 0 ? blockSize : 512);

    // A processor can refuse the stereo layout, so the channel counts are read again.
    if (p->getTotalNumInputChannels() > 2 || p->getTotalNumOutputChannels() > 2)
    {
        juce::Logger::writeToLog (getId() + ": the plug-in processor \"" + newId.toString()
                                  + "\" needs more than two channels; the effect passes the audio through");
        return {};
    }

    // Without a rate and a block size yet, this is left to the effect's own prepareToPlay, which
    // prepares the processor hosted by then.
    if (rate > 0.0 && blockSize > 0)
    {
        p->setRateAndBufferSizeDetails (rate, blockSize);
        p->prepareToPlay (rate, blockSize);
    }

    return p;
}

// Takes ownership of newProcessor. Null means that none is hosted afterwards, and newId is then
// ignored. The names are collected first, so that the new processor isn't queried while the audio
// lock is held.
void AudioProcessorWrapper::exchangeProcessor (std::unique_ptr<juce::AudioProcessor> newProcessor, const juce::Identifier& newId)
{
    juce::Array<juce::Identifier> names;

    if (newProcessor != nullptr)
    {
        const auto& parameters = newProcessor->getParameters();

        // One name for each parameter, in order, so that an attribute's index is also its index in
        // getParameters(); readAttribute and applyAttribute depend on this.
        for (int i = 0; i < parameters.size(); ++i)
            names.add (wrapper_detail::getParameterIdentifier (*parameters[i], i));
    }

    std::unique_ptr<juce::AudioProcessor> old;

    {
        // The audio thread reads the attribute list (a controller or a macro
        // checks its index) while it holds the audio lock.
        LockHelpers::SafeLock audioLock (getMainController(), LockHelpers::AudioLock, isLive());

        // A value requested for the old processor must not reach the new one.
        for (int i = 0; i < getNumParameters(); ++i)
            if (isAttributeChangePending (i))
                applyPendingAttributeChange (i);

        // The order is the audio lock first, then processorLock. A path that takes them the other
        // way round could deadlock with this one.
        const juce::ScopedLock sl (processorLock);
        old = std::move (wrappedProcessor);
        wrappedProcessor = std::move (newProcessor);
        processorId = wrappedProcessor != nullptr ? newId : wrapper_detail::unusedId;
        clearAttributes();

        for (const auto& name : names)
            addAttribute (name, AttributeRanges::undeclared);
    }

    // The old processor's editors are gone before the processor is.
    tellEditorContents (wrappedProcessor.get());
    // Deleted after both locks are released, so that a slow destructor doesn't hold up the audio.
    old = nullptr;
}

void AudioProcessorWrapper::tellEditorContents (juce::AudioProcessor* p)
{
    // Deleted editors leave null weak references. The loop runs backwards, so that removing one
    // doesn't shift those still to be visited.
    for (int i = editorContents.size(); --i >= 0;)
        if (editorContents.getReference (i).get() == nullptr)
            editorContents.remove (i);

    // Walks a copy, so that the list may change through addEditorContent or removeEditorContent
    // while an editor is being told.
    for (auto& c : juce::Array<juce::WeakReference<WrappedAudioProcessorEditorContent>> (editorContents))
        if (auto* content = c.get())
            content->setAudioProcessor (p);
}

void AudioProcessorWrapper::addEditorContent (WrappedAudioProcessorEditorContent* content)
{
    if (content != nullptr)
        editorContents.addIfNotAlreadyThere (content);
}

void AudioProcessorWrapper::removeEditorContent (WrappedAudioProcessorEditorContent* content)
{
    editorContents.removeAllInstancesOf (content);
}

//==============================================================================
float AudioProcessorWrapper::readAttribute (int index) const
{
    const juce::ScopedLock sl (processorLock);

    // juce::Array gives null for an index out of range, so a bad index reads as 0, as does an
    // effect without a processor.
    if (wrappedProcessor != nullptr)
        if (auto* p = wrappedProcessor->getParameters()[index])
            return p->getValue();

    return 0.0f;
}

void AudioProcessorWrapper::applyAttribute (int index, float newValue)
{
    const juce::ScopedLock sl (processorLock);

    if (wrappedProcessor != nullptr)
    {
        if (auto* p = wrappedProcessor->getParameters()[index])
        {
            // Hosted parameters run from 0 to 1, so 1.5 becomes 1. setValue doesn't inform the
            // parameter's listeners; that takes the second call, with the same clamped value.
            const float v = juce::jlimit (0.0f, 1.0f, newValue);
            p->setValue (v);
            p->sendValueChangedMessageToListeners (v);
        }
    }
}

AttributeRange AudioProcessorWrapper::getAttributeRange (int) const
{
    return AttributeRanges::normalised.structural();
}

float AudioProcessorWrapper::getDefaultValue (int index) const
{
    const juce::ScopedLock sl (processorLock);

    if (wrappedProcessor != nullptr)
        if (auto* p = wrappedProcessor->getParameters()[index])
            return p->getDefaultValue();

    return 0.0f;
}

//==============================================================================
void AudioProcessorWrapper::prepareToPlay (double sampleRate, int blockSize)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);

    const juce::ScopedLock sl (processorLock);

    // The size set here is the most that applyEffect renders in one go. A block size of 0 leaves
    // the buffers as they were.
    if (blockSize > 0)
    {
        workBuffer.setSize (2, blockSize);
        wetAmountBuffer.setSize (1, blockSize);
    }

    if (wrappedProcessor != nullptr && sampleRate > 0.0 && blockSize > 0)
    {
        wrappedProcessor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        wrappedProcessor->prepareToPlay (sampleRate, blockSize);
    }
}

// Renders n samples in place, through a buffer that only refers to left and right. The caller must
// hold processorLock and have checked wrappedProcessor, which is used here without a test.
void AudioProcessorWrapper::renderProcessor (float* left, float* right, int n) noexcept
{
    float* channels[2] = { left, right };
    juce::AudioSampleBuffer view (channels, 2, n);

    // The processor holds its callback lock while it changes: the block passes unchanged.
    const juce::GenericScopedTryLock<juce::CriticalSection> cl (wrappedProcessor->getCallbackLock());

    if (! cl.isLocked())
        return;

    // The processor gets no MIDI, and whatever it writes is dropped after the call. Clearing keeps
    // the storage reserved in the constructor.
    midiBuffer.clear();
    wrappedProcessor->processBlock (view, midiBuffer);
    midiBuffer.clear();
}

void AudioProcessorWrapper::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    // Another thread uses the processor (saving its state, exchanging it,
    // setting a parameter): the block passes unchanged.
    const juce::GenericScopedTryLock<juce::CriticalSection> sl (processorLock);

    if (! sl.isLocked())
        return;

    // Unprepared, the processor isn't rendered: the block passes unchanged.
    const int maxBlock = workBuffer.getNumSamples();

    if (wrappedProcessor == nullptr || maxBlock == 0 || buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    auto& slot = getModulationChains()[WetAmountChain];
    auto* chain = slot.getChain();
    // With the chain empty or bypassed, the processed signal replaces the input in full and needs
    // no copy.
    const bool crossfade = chain != nullptr && ! chain->isBypassed() && chain->getHandler()->getNumProcessors() > 0;

    for (int offset = 0; offset < numSamples;)
    {
        // A block larger than the prepared size is rendered in pieces: with maxBlock 512 and
        // numSamples 1200 they are 512, 512 and 176 samples, at offsets 0, 512 and 1024.
        const int n = juce::jmin (maxBlock, numSamples - offset);
        const int s = startSample + offset;
        float* out[2] = { buffer.getWritePointer (0, s), buffer.getWritePointer (1, s) };

        if (! crossfade)
        {
            renderProcessor (out[0], out[1], n);
        }
        else
        {
            // A copy is processed, so that out still holds the input for the mix. If
            // renderProcessor returns without rendering, both are equal and the mix changes
            // nothing.
            float* processed[2] = { workBuffer.getWritePointer (0), workBuffer.getWritePointer (1) };

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::copy (processed[c], out[c], n);

            renderProcessor (processed[0], processed[1], n);

            float* wet = wetAmountBuffer.getWritePointer (0);

            if (const float* values = slot.getVoiceValuesForReading (s))
                juce::FloatVectorOperations::copy (wet, values, n);
            else
                juce::FloatVectorOperations::fill (wet, slot.getConstantValue(), n);

            // input * (1 - w) + processed * w
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    out[c][i] += (processed[c][i] - out[c][i]) * wet[i];
        }

        offset += n;
    }
}

//==============================================================================
juce::ValueTree AudioProcessorWrapper::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    // The id and the state are read under one lock, so that an exchange in between can't pair one
    // processor's id with another's state.
    const juce::ScopedLock sl (processorLock);
    v.setProperty ("AudioProcessorId", processorId.toString(), nullptr);

    if (wrappedProcessor != nullptr)
    {
        juce::MemoryBlock state;
        wrappedProcessor->getStateInformation (state);
        v.setProperty ("AudioProcessorData", state.toBase64Encoding(), nullptr);
    }

    return v;
}

void AudioProcessorWrapper::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    const auto storedId = v.getProperty ("AudioProcessorId", wrapper_detail::unusedId.toString()).toString();

    // The stored state says which processor the effect hosts: none, or a new
    // one of the stored id, never the one it hosted before.
    if (storedId.isEmpty() || storedId == wrapper_detail::unusedId.toString())
    {
        exchangeProcessor (nullptr, {});
        return;
    }

    const juce::Identifier id (storedId);

    if (! isRegistered (id))
    {
        juce::Logger::writeToLog ("Restoring " + getId() + ": no plug-in processor \"" + storedId
                                  + "\" is registered; the effect passes the audio through");
        exchangeProcessor (nullptr, {});
        return;
    }

    auto p = createProcessor (id);

    if (p != nullptr)
    {
        // The state goes in before the exchange, while the audio thread can't reach the new
        // processor, so it is never rendered half restored.
        const auto data = v.getProperty ("AudioProcessorData", "").toString();
        juce::MemoryBlock state;

        // A missing or empty state is no error: the processor keeps its initial values and nothing
        // is logged.
        if (data.isEmpty())
            ;
        else if (wrapper_detail::isStateText (data) && state.fromBase64Encoding (data))
            p->setStateInformation (state.getData(), (int) state.getSize());
        else
            juce::Logger::writeToLog ("Restoring " + getId() + ": the state of the plug-in processor \"" + storedId
                                      + "\" does not decode; it starts with its defaults");
    }

    // If the creation failed, p is null, and the exchange removes the processor hosted before.
    exchangeProcessor (std::move (p), id);
}

} // namespace orva
