#include "engine/script_processors/modules/JavascriptEffects.h"

#include "engine/core/services/DebugLogger.h"
#include "engine/scripting/content/ScriptingContent.h"

#include <cstring>

namespace orva
{

namespace
{
/** A channel not pointed at samples has none: the statement changes nothing. */
forcedinline void applyStatement (const OrvaJavascriptEngine::BufferStatement& s, float* const* channels,
                                  int numChannels, int numSamples) noexcept
{
    if (s.element < numChannels)
        s.applyTo (channels[s.element], numSamples);
}
} // namespace

//==============================================================================
JavascriptMasterEffect::JavascriptMasterEffect (MainController* mc, const juce::String& id)
    : JavascriptProcessor (mc),
      ProcessorWithScriptingContent (mc),
      MasterEffectProcessor (mc, id),
      callbacks (*this, { { "onInit", "" },
                          { "prepareToPlay", "sampleRate blockSize" },
                          { "processBlock", "channels" },
                          { "onControl", "number value" } })
{
    createContent();
    finaliseModulationChains();

    appendEditorStates ({ "contentShown", "onInitOpen", "prepareToPlayOpen", "processBlockOpen",
                          "onControlOpen", "externalPopupShown" });

    // A script may process every channel of its generator, not only one pair.
    getMatrix().setConnectionLimitMode (-1);

    for (size_t i = 0; i < buffers.size(); ++i)
    {
        buffers[i] = new juce::VariantBuffer (0);
        bufferValues[i] = juce::var (buffers[i].get());
    }

    connectionChanged();
}

JavascriptMasterEffect::~JavascriptMasterEffect()
{
    closeCallbackPopups();
    cleanupEngine();

    channelElements = nullptr;
    channelsValue = juce::var();
    objects.clear();
}

juce::ValueTree JavascriptMasterEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    saveScriptModuleState (v, *this, *this);
    return v;
}

void JavascriptMasterEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    restoreScriptModuleState (v, *this, *this);
}

void JavascriptMasterEffect::registerApiClasses()
{
    objects.registerIn (*this, *this, *this, ScriptModuleObjects::Set::effect);
}

void JavascriptMasterEffect::postCompileCallback()
{
    callbacks.compiled();
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

void JavascriptMasterEffect::prepareToPlay (double sampleRate, int blockSize)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);

    if (auto* network = getActiveNetwork())
        network->prepareToPlay (sampleRate, blockSize);

    callbacks.runPreparationPerBlock (prepareToPlayCallback, { sampleRate, blockSize });
}

void JavascriptMasterEffect::prepareNetworkForPlayback (nodeloom::DspNetwork& network)
{
    network.setNumChannels (numConnected);
    network.prepareToPlay (getSampleRate(), getLargestBlockSize());
}

float JavascriptMasterEffect::readAttribute (int index) const
{
    return readModuleAttribute (*this, getForwardingHandler (false), index);
}

void JavascriptMasterEffect::applyAttribute (int index, float newValue)
{
    applyModuleAttribute (*this, getForwardingHandler (false), index, newValue);
}

AttributeRange JavascriptMasterEffect::getAttributeRange (int index) const
{
    return getModuleAttributeRange (getForwardingHandler (false), index);
}

int JavascriptMasterEffect::getNumAttributes() const noexcept
{
    return getNumModuleAttributes (*this, getForwardingHandler (false));
}

juce::Identifier JavascriptMasterEffect::getIdentifierForParameterIndex (int index) const
{
    return getModuleAttributeId (*this, getForwardingHandler (false), index);
}

void JavascriptMasterEffect::connectionChanged()
{
    // The matrix calls this with the audio lock held, never on the audio
    // thread: the new array is built here and the old one released here.
    int n = 0;
    const auto& matrix = getMatrix();
    const int numDestinations = matrix.getNumDestinationChannels();

    for (int i = 0; i < matrix.getNumSourceChannels() && n < maxChannels; ++i)
    {
        const int d = matrix.getConnectionForSourceChannel (i);

        if (d >= 0 && d < numDestinations)
            channelIndexes[(size_t) n++] = i;
    }

    juce::Array<juce::var> channels;

    for (int i = 0; i < n; ++i)
        channels.add (bufferValues[(size_t) i]);

    for (int i = n; i < maxChannels; ++i)
        channelIndexes[(size_t) i] = 0;

    numConnected = n;
    channelsValue = juce::var (channels);

    // The pair the base's stereo path would render, found as it finds it
    // (the matrix calls this after each of its changes): -1 when none is routed.
    const int left = getFirstConnectedSourceChannel();
    const int right = getLastConnectedSourceChannel();
    const bool routed = left >= 0 && right >= 0 && left < numDestinations && right < numDestinations
                        && matrix.getConnectionForSourceChannel (left) >= 0
                        && matrix.getConnectionForSourceChannel (right) >= 0;

    routedPair = { routed ? left : -1, routed ? right : -1 };

    // The script may change the array's elements, never which array it is:
    // found once here, not with a cast per block.
    channelElements = channelsValue.getArray();

    for (int i = 0; i < getNumNetworks(); ++i)
        getNetwork (i)->setNumChannels (numConnected);
}

void JavascriptMasterEffect::pointChannel (int i, float* data, int numSamples) noexcept
{
    // Referring to raw samples allocates nothing (one channel of preallocated space).
    buffers[(size_t) i]->referToData (data, numSamples);
}

void JavascriptMasterEffect::renderWholeBuffer (juce::AudioSampleBuffer& buffer) noexcept
{
    if (numConnected != 2)
        renderConnectedChannels (buffer);
    else if (getSoftBypassState() == Active)
        renderActivePair (buffer);
    else
        MasterEffectProcessor::renderWholeBuffer (buffer);
}

void JavascriptMasterEffect::renderConnectedChannels (juce::AudioSampleBuffer& buffer) noexcept
{
    // This path has no ramp: a bypass (or its end) takes effect at once, else
    // the soft bypass, which only the stereo path moves on, would never end.
    if (getSoftBypassState() == Ramping)
    {
        const bool bypassing = isFadingOut();
        setSoftBypass (bypassing, false);

        if (bypassing)
        {
            voicesKilled();
            return;
        }
    }

    if (getSoftBypassState() == Bypassed)
        return;

    if (auto* network = getActiveNetwork())
    {
        network->process (buffer, getEventBuffer());
        return;
    }

    if (! callbacks.isActive (processBlockCallback) || callbacks.arePerBlockCallbacksPaused())
        return;

    auto* logger = DebugLogger::anyLogging() ? getEngineLogger() : nullptr;
    const bool logging = logger != nullptr && logger->isLogging();
    const int numSamples = buffer.getNumSamples();

    std::array<float*, maxChannels> channels {};

    for (int i = 0; i < numConnected; ++i)
    {
        const int c = channelIndexes[(size_t) i];

        if (c >= buffer.getNumChannels())
            continue;

        if (logging)
            logger->checkSampleData (this, DebugLogger::Location::ScriptFXRendering, (c % 2) == 0,
                                     buffer.getReadPointer (c), numSamples);

        channels[(size_t) i] = buffer.getWritePointer (c);
    }

    processChannels (channels.data(), numConnected, numSamples);
}

void JavascriptMasterEffect::renderActivePair (juce::AudioSampleBuffer& buffer) noexcept
{
    // As MasterEffectProcessor::renderWholeBuffer() in the active state.
    const int left = routedPair[0];
    const int right = routedPair[1];

    if (left < 0 || left >= buffer.getNumChannels() || right >= buffer.getNumChannels())
        return;

    auto& matrix = getMatrix();

    const int numSamples = buffer.getNumSamples();
    float* channels[2] = { buffer.getWritePointer (left), buffer.getWritePointer (right) };
    processPair (channels, 2, numSamples, 0);

    // No tail to scan for (hasTail() is false).
    if (matrix.isEditorShown())
    {
        matrix.setSourcePeaks (buffer, numSamples);
        matrix.setDestinationPeaks (buffer, numSamples);
    }
}

void JavascriptMasterEffect::applyEffect (juce::AudioSampleBuffer& stereo, int startSample, int numSamples) noexcept
{
    const int n = juce::jmin (numConnected, 2, stereo.getNumChannels());

    // A network processes the pair whole, from its first sample.
    const int length = getActiveNetwork() != nullptr ? stereo.getNumSamples() : juce::jlimit (0, stereo.getNumSamples(), numSamples);
    float* channels[2] = {};

    for (int i = 0; i < n; ++i)
        channels[i] = stereo.getWritePointer (i);

    processPair (channels, n, length, startSample);
}

// The direct path's steps are inlined into their callers: a block of buffer
// statements then costs one call frame besides the passes over the samples.
forcedinline void JavascriptMasterEffect::processPair (float* const* channels, int n, int numSamples, int startSample) noexcept
{
    // The network gets the pair whole, from its first sample.
    if (auto* network = getActiveNetwork())
    {
        nodeloom::SignalBlock block;
        block.data = const_cast<float**> (channels);
        block.numChannels = n;
        block.numSamples = numSamples;
        block.events = getEventBuffer();
        network->process (block);
        return;
    }

    if (! callbacks.isActive (processBlockCallback) || callbacks.arePerBlockCallbacksPaused())
        return;

    if (DebugLogger::anyLogging())
        if (auto* logger = getEngineLogger(); logger != nullptr && logger->isLogging())
            logger->logFailure (this, DebugLogger::Location::ScriptFXRendering, startSample == 0, (double) startSample);

    processChannels (channels, n, numSamples);
}

forcedinline void JavascriptMasterEffect::processChannels (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! applyBufferStatements (channels, numChannels, numSamples))
        runProcessBlock (channels, numChannels, numSamples);
}

void JavascriptMasterEffect::runProcessBlock (float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int i = 0; i < numChannels; ++i)
        pointChannel (i, channels[i], channels[i] != nullptr ? numSamples : 0);

    callbacks.runPerBlockWithHeld (processBlockCallback, channelsValue);

    // A buffer the script kept must not reach the block's samples later.
    for (int i = 0; i < numChannels; ++i)
        pointChannel (i, nullptr, 0);
}

forcedinline bool JavascriptMasterEffect::applyBufferStatements (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Both callers checked that processBlock runs (active, not paused).
    auto* engine = getScriptEngine();
    const auto* elements = channelElements;

    if (engine == nullptr || elements == nullptr)
        return false;

    int numStatements = 0;
    const auto* statements = engine->getBufferStatements (processBlockCallback, numStatements);

    if (statements == nullptr)
        return false;

    // Only while each element they name still holds its channel's buffer (a
    // script may have changed the array before): else processBlock runs.
    const int numElements = juce::jmin (numConnected, elements->size());

    for (int i = 0; i < numStatements; ++i)
    {
        const int e = statements[i].element;

        if (e >= numElements)
            return false;

        // An element the same in every byte as the value it was built from
        // holds that buffer; only another one is asked for its object.
        const auto& element = elements->getReference (e);

        if (std::memcmp (&element, &bufferValues[(size_t) e], sizeof (juce::var)) != 0
            && element.getObject() != buffers[(size_t) e].get())
            return false;
    }

    // One call site for each of the first statements: after each one's pass
    // over the samples the next branch then always goes the same way, where
    // a loop's would be mispredicted on every block.
    if (numStatements > 0) applyStatement (statements[0], channels, numChannels, numSamples);
    if (numStatements > 1) applyStatement (statements[1], channels, numChannels, numSamples);
    if (numStatements > 2) applyStatement (statements[2], channels, numChannels, numSamples);
    if (numStatements > 3) applyStatement (statements[3], channels, numChannels, numSamples);

    for (int i = 4; i < numStatements; ++i)
        applyStatement (statements[i], channels, numChannels, numSamples);

    callbacks.ranWithoutError();
    return true;
}

//==============================================================================
JavascriptPolyphonicEffect::JavascriptPolyphonicEffect (MainController* mc, const juce::String& id, int numVoices)
    : JavascriptProcessor (mc),
      ProcessorWithScriptingContent (mc),
      VoiceEffectProcessor (mc, id, numVoices),
      callbacks (*this, { { "onInit", "" }, { "onControl", "number value" } })
{
    createContent();
    finaliseModulationChains();
    appendEditorStates ({ "contentShown", "onInitOpen", "onControlOpen", "externalPopupShown" });
}

JavascriptPolyphonicEffect::~JavascriptPolyphonicEffect()
{
    closeCallbackPopups();
    cleanupEngine();
    objects.clear();
}

juce::ValueTree JavascriptPolyphonicEffect::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    saveScriptModuleState (v, *this, *this);
    return v;
}

void JavascriptPolyphonicEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);
    restoreScriptModuleState (v, *this, *this);
}

void JavascriptPolyphonicEffect::registerApiClasses()
{
    objects.registerIn (*this, *this, *this, ScriptModuleObjects::Set::effect);
}

void JavascriptPolyphonicEffect::postCompileCallback()
{
    callbacks.compiled();
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

void JavascriptPolyphonicEffect::prepareToPlay (double sampleRate, int blockSize)
{
    VoiceEffectProcessor::prepareToPlay (sampleRate, blockSize);

    if (auto* network = getActiveNetwork(); network != nullptr && sampleRate != -1.0)
        network->prepareToPlay (sampleRate, blockSize);
}

void JavascriptPolyphonicEffect::prepareNetworkForPlayback (nodeloom::DspNetwork& network)
{
    network.prepareToPlay (getSampleRate(), getLargestBlockSize());
}

float JavascriptPolyphonicEffect::readAttribute (int index) const
{
    return readModuleAttribute (*this, getForwardingHandler (false), index);
}

void JavascriptPolyphonicEffect::applyAttribute (int index, float newValue)
{
    applyModuleAttribute (*this, getForwardingHandler (false), index, newValue);
}

AttributeRange JavascriptPolyphonicEffect::getAttributeRange (int index) const
{
    return getModuleAttributeRange (getForwardingHandler (false), index);
}

int JavascriptPolyphonicEffect::getNumAttributes() const noexcept
{
    return getNumModuleAttributes (*this, getForwardingHandler (false));
}

juce::Identifier JavascriptPolyphonicEffect::getIdentifierForParameterIndex (int index) const
{
    return getModuleAttributeId (*this, getForwardingHandler (false), index);
}

void JavascriptPolyphonicEffect::startVoice (int voiceIndex, const OrvaEvent& e) noexcept
{
    auto* network = getActiveNetwork();

    if (network == nullptr)
        return;

    // A voice restarted without a reset keeps one record.
    activeVoices.remove (voiceIndex);
    activeVoices.add (voiceIndex, e);
    network->resetVoice (voiceIndex);
    network->handleVoiceEvent (voiceIndex, e);
}

void JavascriptPolyphonicEffect::reset (int voiceIndex) noexcept
{
    activeVoices.remove (voiceIndex);
}

void JavascriptPolyphonicEffect::renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    auto* network = getActiveNetwork();

    if (network == nullptr)
        return;

    float* channels[nodeloom::maxChannels];
    const int numChannels = juce::jmin (buffer.getNumChannels(), nodeloom::maxChannels);
    const int start = juce::jlimit (0, buffer.getNumSamples(), startSample);

    for (int c = 0; c < numChannels; ++c)
        channels[c] = buffer.getWritePointer (c, start);

    nodeloom::SignalBlock block;
    block.data = channels;
    block.numChannels = numChannels;
    block.numSamples = juce::jlimit (0, buffer.getNumSamples() - start, numSamples);
    network->processVoice (voiceIndex, block);
}

void JavascriptPolyphonicEffect::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    auto* network = getActiveNetwork();

    // Voices learn their note-on through startVoice().
    if (network == nullptr || e.isNoteOn())
        return;

    bool reachedAVoice = false;

    if (e.isNoteOff())
    {
        activeVoices.forEachStartedBy (e.getEventId(), [&] (const ActiveVoiceList::Record& r)
        {
            network->handleVoiceEvent (r.voiceIndex, e);
            reachedAVoice = true;
        });
    }

    if (! reachedAVoice)
        network->handleVoiceEvent (-1, e);
}

} // namespace orva
