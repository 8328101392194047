/*
 * Prepares the engine for a host's sample rate and block size, then renders each host block
 * through the main synth chain. DelayedRenderer stands in front: it passes a block on, splits it,
 * rounds it up to a multiple of 8 and carries the surplus, or collects fixed chunks in rings, and
 * hands the pieces to processBlockCommon. That method turns MIDI into engine events, settles the
 * tempo and renders, oversampled if a factor is set. sampleRate and maxBlockSize hold host values
 * times oversamplingFactor, so host values need a division.
 */
#include "engine/core/main_controller/MainController.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/main_controller/SampleManager.h"

namespace orva {

namespace {
bool isNoteOffMessage (const juce::MidiMessage& m) noexcept
{
    const auto status = m.getRawData()[0] & 0xF0;
    // MIDI lets a note-on (0x90) with velocity 0 stand for a note-off, so both forms count. The
    // mask above drops the channel, so the test works for all 16 channels.
    return m.getRawDataSize() >= 3 && (status == 0x80 || (status == 0x90 && m.getRawData()[2] == 0));
}
} // namespace

//==============================================================================
int MainController::getRenderBlockSize() const noexcept
{
    // The carry-over path renders a host block rounded up to the next multiple
    // of 8, which the oversampler then multiplies by its factor.
    const int size = maxBlockSize.load();

    if (size <= 0)
        return size;

    // The stored size already includes the factor, so it is taken out before rounding and put back
    // after. A host block of 441 at factor 2 is stored as 882: 441 rounds up to 448, and the
    // result is 896.
    const int hostBlock = size / oversamplingFactor;
    return (hostBlock + 7) / 8 * 8 * oversamplingFactor;
}

juce::String MainController::getBufferSizeWarning (int blockSize)
{
    return "The buffer size " + juce::String (blockSize) + " is not supported. Use a multiple of " + "8";
}

// Can run inside itself: setNumInternalChannels may change the oversampling factor, and
// applyOversampling then calls this method again with the host's values. The inner call finds the
// factor as wanted and starts no further change. The later steps read sampleRate and
// getRenderBlockSize() afresh, because both may differ from what was stored at the top.
void MainController::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    maxBlockSize.store (samplesPerBlock * oversamplingFactor);
    sampleRate = newSampleRate * oversamplingFactor;

    if (maxBlockSize.load() % 8 != 0)
        sendOverlayMessage (OverlayMessageBroadcaster::CustomInformation, getBufferSizeWarning (maxBlockSize.load()));

    auto* chain = getMainSynthChain();

    if (chain == nullptr)
        return;

    setNumInternalChannels (chain->getMatrix().getNumSourceChannels());
    chain->getMatrix().setNumDestinationChannels (2);
    chain->prepareToPlay (sampleRate, getRenderBlockSize());

    // Lock order: iteratorLock first, then audioLock. Code that already holds audioLock must not
    // call in here, or two threads could each wait for the other's lock.
    const juce::ScopedLock itLock (iteratorLock);
    const juce::ScopedLock sl (audioLock);

    chain->setLive (true);

    // initProcessing expects the largest block before oversampling, so the factor is divided out:
    // 896 at factor 2 gives 448 samples.
    if (oversampler != nullptr)
        oversampler->initProcessing ((size_t) (getRenderBlockSize() / oversamplingFactor));
}

// The order counts: set the channel count, let refreshOversampling compare it with the
// oversampler's, then grow the buffer to a render size that may have changed with the factor. The
// audio lock is released in between, because a factor change can lead back into prepareToPlay,
// which takes iteratorLock before audioLock.
void MainController::setNumInternalChannels (int numChannels)
{
    {
        const juce::ScopedLock sl (audioLock);

        if (numChannels != internalBuffer.getNumChannels())
            internalBuffer.setSize (numChannels, internalBuffer.getNumSamples());
    }

    refreshOversampling();

    const juce::ScopedLock sl (audioLock);
    const int maxSize = getRenderBlockSize();

    // The buffer only grows here; after a change to smaller blocks the renderer uses just the part
    // it needs.
    if (maxSize > 0 && internalBuffer.getNumSamples() < maxSize)
    {
        internalBuffer.setSize (numChannels, maxSize, true, true);
        internalBuffer.clear();
    }
}

bool MainController::setMinimumSampleRate (double newMinimumSampleRate)
{
    minimumSampleRate = newMinimumSampleRate;
    return refreshOversampling();
}

// Works out the factor from how often the host rate fits into the minimum rate. True means that a
// swap was asked for, not that it has finished: with a synth chain it goes through
// killVoicesAndCall.
bool MainController::refreshOversampling()
{
    if (sampleRate <= 0.0)
        return false;

    const double hostRate = sampleRate / oversamplingFactor;
    // Rounded down, then raised to a power of two of at most 8. At a host rate of 48000 a minimum
    // of 96000 gives 2 and factor 2, a minimum of 144000 gives 3 and factor 4, and a quotient of 0
    // or 1 gives factor 1.
    const int quotient = (int) std::floor (minimumSampleRate / hostRate);

    int wanted = 1;

    if (quotient > 1)
        while (wanted < quotient && wanted < 8)
            wanted *= 2;

    const int numChannels = internalBuffer.getNumChannels();
    // An oversampler is built for a fixed number of channels, so a changed count calls for a new
    // one even at the same factor. At factor 1 there is no oversampler to compare with.
    const bool channelsDiffer = oversampler != nullptr && (int) oversampler->numChannels != numChannels;

    if (wanted == oversamplingFactor && ! channelsDiffer)
        return false;

    allNotesOffPending = true;

    // The swap happens while the audio is suspended (at once while no audio runs).
    auto* chain = getMainSynthChain();

    if (chain == nullptr)
    {
        applyOversampling (wanted);
        return true;
    }

    killStateHandler.killVoicesAndCall (chain, [wanted] (Processor* p)
    {
        p->getMainController()->applyOversampling (wanted);
        return SafeFunctionCall::Status::OK;
    }, KillStateHandler::SampleLoadingThread);

    return true;
}

void MainController::applyOversampling (int wanted)
{
    const int numChannels = internalBuffer.getNumChannels();

    // Built here, swapped in under the audio lock, so the audio thread never waits for the allocation.
    std::unique_ptr<juce::dsp::Oversampling<float>> newOversampler;

    // At factor 1 the pointer stays null, which tells processBlockCommon to render without
    // oversampling. The constructor takes the exponent, not the factor: log2 turns 2, 4 and 8 into
    // 1, 2 and 3.
    if (wanted > 1)
        newOversampler = std::make_unique<juce::dsp::Oversampling<float>> (
            (size_t) juce::jmax (1, numChannels), (size_t) std::log2 (wanted),
            juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true);

    // Both host values must be worked out before the factor changes, since the members hold them
    // times the old one: 88200 at factor 2 is a host rate of 44100.
    const double previousRate = sampleRate / oversamplingFactor;
    const int previousBlock = maxBlockSize.load() / oversamplingFactor;

    {
        // Oversampler and factor change together under the lock, so a block can't scale its event
        // times by one factor and render with another.
        const juce::ScopedLock sl (audioLock);
        std::swap (oversampler, newOversampler);
        oversamplingFactor = wanted;
    }

    // After the swap this holds the previous oversampler, which is freed here, outside the lock.
    newOversampler = nullptr;
    prepareToPlay (previousRate, previousBlock);
}

//==============================================================================
void MainController::setBpm (double newTempo)
{
    // An unchanged tempo returns early, so listeners hear of real changes only. They can be called
    // on the audio thread, from processBlockCommon, and must not block there.
    if (newTempo == bpm.load())
        return;

    bpm.store (newTempo);

    tempoListeners.call ([newTempo] (TempoListener& l) { l.tempoChanged (newTempo); });
}

void MainController::setHostBpm (double newTempo)
{
    if (newTempo > 0.0)
    {
        tempoOverride.load()->store (juce::jlimit (32.0, 280.0, newTempo));
        setBpm (newTempo);
    }
    else
    {
        // A value of -1 counts as no override, because processBlockCommon prefers the override
        // only when it is above 0. The tempo goes back to the last one taken from the host.
        tempoOverride.load()->store (-1.0);
        setBpm (hostBpm.load());
    }
}

// Lets the override live in a value kept elsewhere; null goes back to the controller's own. The
// audio thread reads through this pointer while rendering, so the value has to stay alive as long
// as it is set here.
void MainController::setTempoOverride (std::atomic<double>* settingValue) noexcept
{
    tempoOverride.store (settingValue != nullptr ? settingValue : &ownTempoOverride);
}

void MainController::addTempoListener (TempoListener* l)
{
    const juce::ScopedLock sl (audioLock);

    if (! tempoListeners.add (l))
        return;

    // A new listener learns the tempo at once instead of waiting for the next change; while no
    // tempo above 0 is set it gets 120.
    const double current = bpm.load();
    l->tempoChanged (current > 0.0 ? current : 120.0);
}

void MainController::removeTempoListener (TempoListener* l)
{
    const juce::ScopedLock sl (audioLock);
    tempoListeners.remove (l);
}

//==============================================================================
void MainController::advanceUptime() noexcept
{
    // lastBlockSize counts host samples, so the host rate is needed: 512 samples at an engine rate
    // of 88200 and factor 2 add 512 / 44100, about 11.6 ms.
    if (sampleRate > 0.0)
        uptime += lastBlockSize / (sampleRate / oversamplingFactor);
}

// Keeps the note-offs of a block that is held back by the kill state, so that their notes can
// still be released afterwards. processBlockCommon adds them to the next block it renders and then
// empties the list. An event equal to one already queued is skipped, so repeats don't use up the
// fixed array.
void MainController::queueNoteOffs (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();

        if (! isNoteOffMessage (message))
            continue;

        OrvaEvent e (message);
        e.setTimeStamp (metadata.samplePosition);

        bool alreadyQueued = false;

        for (int i = 0; i < numQueuedNoteOffs; ++i)
            alreadyQueued = alreadyQueued || queuedNoteOffs[i] == e;

        if (alreadyQueued)
            continue;

        queuedNoteOffs[juce::jmin (numQueuedNoteOffs, OrvaEventBuffer::bufferSize - 1)] = e;
        numQueuedNoteOffs = juce::jmin (numQueuedNoteOffs + 1, OrvaEventBuffer::bufferSize - 1);
    }
}

// Before audio has started there are no sounding voices to stop, so a request left from setting up
// is dropped. Once audio runs, the request stays pending.
void MainController::discardPendingAllNotesOff() noexcept
{
    if (! killStateHandler.hasAudioStarted())
        allNotesOffPending = false;
}

// Returns false only while a state restore is in progress; buffer and MIDI are then untouched, and
// the carry-over code passes the host input through. Each other path returns true, with the audio
// rendered or silenced and the MIDI buffer emptied.
bool MainController::processBlockCommon (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) noexcept
{
    if (killStateHandler.isRestoreInProgress())
        return false;

    const KillStateHandler::ScopedBlock blockInFlight (killStateHandler);

    sampleManager->handleNonRealtimeState();

    DebugLogger::ScopedPerformanceWarning callbackTiming (DebugLogger::Location::MainRenderCallback, getMainSynthChain());

    // Only a logging logger checks anything; no logger logging leaves one relaxed load.
    const bool anyLogging = DebugLogger::anyLogging();

    if (anyLogging)
        debugLogger.checkAudioCallbackProperties (sampleRate, buffer.getNumSamples());

    platform::ScopedFlushDenormals noDenormals;

    if (anyLogging)
        debugLogger.checkPriorityInversion (audioLock);

    // Set before the early returns below, because advanceUptime also counts blocks that stay
    // silent.
    lastBlockSize = buffer.getNumSamples();

    // The block's start serves the kill-state handler and the CPU meter; the
    // cycle clock reads the steady clock only now and then.
    const double blockStart = renderClock.secondsAt (platform::CycleCounter::read());

    if (! killStateHandler.handleKillState (KillStateHandler::millisecondsOf (blockStart)))
    {
        buffer.clear();
        // Has to read the MIDI before the next line clears it.
        queueNoteOffs (midi);
        midi.clear();
        advanceUptime();
        return true;
    }

    // Only tried: another thread may hold the lock while it resizes buffers or swaps the
    // oversampler, and waiting for it could miss the audio deadline.
    const juce::ScopedTryLock sl (audioLock);

    if (! sl.isLocked())
    {
        cpuUsage.store (0.0f);
        buffer.clear();
        midi.clear();
        advanceUptime();
        return true;
    }

    // The caller's buffer is only read: what the engine adds goes into room made beforehand.
    blockMidi.clear();

    if (! midi.isEmpty())
        blockMidi.addEvents (midi, 0, -1, 0);

    keyboardState.processBlockMidi (blockMidi);
    macroManager->getMidiControlAutomationHandler()->handleControllerMessages (blockMidi.get());

    // A block without MIDI (most of them) leaves an empty event buffer as it is.
    if (! blockMidi.isEmpty())
        eventBuffer.addEvents (blockMidi.get());
    else if (! eventBuffer.isEmpty())
        eventBuffer.clear();

    if (timestampLimit != 0)
    {
        // The carry-over path sets the limit; 0 means none. A limit of 100 becomes 96, so an event
        // at 99 moves to 96 and one at 40 stays.
        const int limit = timestampLimit - timestampLimit % 8;

        for (auto& e : eventBuffer)
            if (e.getTimeStamp() > limit)
                e.setTimeStamp (limit);
    }

    for (int i = 0; i < numQueuedNoteOffs; ++i)
        eventBuffer.addEvent (queuedNoteOffs[i]);

    numQueuedNoteOffs = 0;

    if (! eventBuffer.isEmpty())
    {
        midiReceived.store (true, std::memory_order_relaxed);
        eventIdHandler.handleEventIds();
    }

    if (anyLogging)
        debugLogger.logEvents (eventBuffer);

    juce::Optional<juce::AudioPlayHead::PositionInfo> position;

    if (hostConnection != nullptr)
        if (auto* playHead = hostConnection->getHostPlayHead())
            position = playHead->getPosition();

    if (position.hasValue())
    {
        hostPosition = *position;
        hostPositionIsDefault = false;
    }
    else if (! hostPositionIsDefault)
    {
        // Without a host position the engine runs on 120 BPM in 4/4. The flag keeps this default
        // from being written again in each block.
        hostPosition = {};
        hostPosition.setBpm (120.0);
        hostPosition.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        hostPositionIsDefault = true;
    }

    double newHostBpm = hostPosition.getBpm().orFallback (120.0);

    // A host tempo that is no tempo (0, negative, not finite) reads as 120.
    if (! (std::isfinite (newHostBpm) && newHostBpm > 0.0))
        newHostBpm = 120.0;

    // Values published for other threads, each on its own: plain stores.
    hostBpm.store (newHostBpm, std::memory_order_relaxed);
    isPlaying.store (hostPosition.getIsPlaying(), std::memory_order_relaxed);

    const double overriddenBpm = tempoOverride.load (std::memory_order_acquire)->load (std::memory_order_relaxed);

    // The same tempo as before (the usual case) tells no listener.
    if (const double tempo = overriddenBpm > 0.0 ? overriddenBpm : newHostBpm; tempo != bpm.load (std::memory_order_relaxed))
        setBpm (tempo);

    currentBlockSize.store (lastBlockSize, std::memory_order_relaxed);
    blockStartTime.store (blockStart, std::memory_order_relaxed);

    auto* chain = getMainSynthChain();
    // At most 16, the size of the channel pointer table further down.
    const int numInternal = juce::jmin (internalBuffer.getNumChannels(), 16);
    const int numToRender = juce::jmin (lastBlockSize, internalBuffer.getNumSamples());
    const bool renders = chain != nullptr && numInternal > 0 && numToRender > 0;

    // The channels that get the rendered block are overwritten whole below.
    int numOut = 0;

    if (renders)
    {
        // Without a render numOut stays 0, so the clearing loop below silences the whole buffer.
        // Otherwise it ends up no larger than the internal channel count, so each copied channel
        // has a source.
        numOut = buffer.getNumChannels();

        if (numOut != 2)
            numOut = juce::jmin (numOut, chain->getMatrix().getNumSourceChannels(), numInternal);

        numOut = juce::jmin (numOut, numInternal);
    }

    const int numCopied = juce::jmin (numToRender, buffer.getNumSamples());

    // Usually every channel gets the whole block.
    if (numOut != buffer.getNumChannels() || numCopied != buffer.getNumSamples())
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const int from = c < numOut ? numCopied : 0;

            if (from < buffer.getNumSamples())
                buffer.clear (c, from, buffer.getNumSamples() - from);
        }
    }

    // Read first: the exchange is a full barrier, and it is rarely due.
    if (allNotesOffPending.load (std::memory_order_relaxed) && allNotesOffPending.exchange (false))
    {
        // Dropping the block's own events first keeps a note-on among them from starting right
        // beside the reset.
        eventBuffer.clear();
        eventBuffer.addEvent (OrvaEvent (OrvaEvent::Type::AllNotesOff, 0, 0, 1));

        // The ids were given before: the note-ons they keep are closed too, so
        // a key pressed again is released by its own note-off.
        eventIdHandler.handleEventIds();

        keyboardState.releaseAllShownKeys();
    }

    // Comes after the last event was added, so each one is scaled exactly once: at factor 4 an
    // event at sample 100 moves to 400.
    if (oversampler != nullptr)
        eventBuffer.multiplyTimestamps (oversamplingFactor);

    if (renders && oversampler == nullptr && numOut == numInternal && numCopied == numToRender)
    {
        // Every internal channel has its output channel: the chain renders straight into the block.
        auto* const* channels = buffer.getArrayOfWritePointers();

        // The host's buffer may still hold input samples, which must not mix with the rendered
        // sound.
        for (int c = 0; c < numInternal; ++c)
            juce::FloatVectorOperations::clear (channels[c], numToRender);

        chain->setOutputIsSilent (true);

        // A block of just the render's size is its own view.
        if (buffer.getNumChannels() == numInternal && buffer.getNumSamples() == numToRender)
        {
            chain->renderNextBlockWithModulators (buffer, eventBuffer);
        }
        else
        {
            auto view = ModulatorSynth::makeBlockView (channels, numInternal, numToRender);
            chain->renderNextBlockWithModulators (view, eventBuffer);
        }

        debugLogger.recordAudio (buffer, numCopied);
    }
    else if (renders)
    {
        // Taken when channel counts or lengths differ or oversampling is on. The block is a view
        // of internalBuffer, so what processSamplesDown writes into it is what the copy at the end
        // reads.
        juce::dsp::AudioBlock<float> internalBlock (internalBuffer.getArrayOfWritePointers(),
                                                    (size_t) numInternal, (size_t) numToRender);
        internalBlock.clear();

        float* channels[16] {};
        int numRenderSamples = numToRender;

        if (oversampler != nullptr)
        {
            // Upsampling the silent block yields the oversampler's own block to render into,
            // longer by the factor: 512 samples at factor 4 become 2048.
            auto upBlock = oversampler->processSamplesUp (internalBlock);
            numRenderSamples = (int) upBlock.getNumSamples();

            for (int c = 0; c < numInternal; ++c)
                channels[c] = upBlock.getChannelPointer ((size_t) c);
        }
        else
        {
            for (int c = 0; c < numInternal; ++c)
                channels[c] = internalBuffer.getWritePointer (c);
        }

        juce::AudioSampleBuffer view (channels, numInternal, numRenderSamples);
        chain->setOutputIsSilent (false);
        chain->renderNextBlockWithModulators (view, eventBuffer);

        if (oversampler != nullptr)
            oversampler->processSamplesDown (internalBlock);

        for (int c = 0; c < numOut; ++c)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (c), internalBuffer.getReadPointer (c), numCopied);

        debugLogger.recordAudio (buffer, numCopied);
    }

    const double now = renderClock.secondsAt (platform::CycleCounter::read());
    const int blockSize = currentBlockSize.load (std::memory_order_relaxed);

    if (blockSize > 0 && sampleRate > 0.0)
    {
        // Elapsed time as a share of the time the block lasts: 512 samples at 44100 last about
        // 11.6 ms, so 2.9 ms show as 25 percent. A higher figure is taken at once; otherwise the
        // shown one shrinks by 1 percent per block, so short peaks stay visible.
        const auto usage = (float) (100.0 * (now - blockStartTime.load (std::memory_order_relaxed)) * (sampleRate / oversamplingFactor) / blockSize);
        const float current = cpuUsage.load (std::memory_order_relaxed);
        cpuUsage.store (usage > current ? usage : current * 0.99f, std::memory_order_relaxed);
    }

    advanceUptime();
    midi.clear();
    return true;
}

//==============================================================================
MainController::DelayedRenderer::DelayedRenderer (MainController& mainController) : mc (mainController)
{
    // Room for the widest bus and the longest carry-over render, so the audio thread never allocates.
    carryRenderBuffer.setSize (16, maxEngineBlock + carryCapacity);
}

int MainController::DelayedRenderer::getNumRefusedMidiEvents() const noexcept
{
    return chunkMidi.getNumRefused() + deferredMidi.getNumRefused() + inputMidi.data.getNumRefused();
}

int MainController::getNumRefusedMidiEvents() const noexcept
{
    return blockMidi.getNumRefused() + delayedRenderer->getNumRefusedMidiEvents()
         + macroManager->getMidiControlAutomationHandler()->getNumRefusedEvents();
}

// Without delayed rendering the engine is prepared for at most maxEngineBlock samples, as
// processWrapped splits longer blocks. With it the engine is prepared for chunkSize, whatever the
// host's block size.
void MainController::DelayedRenderer::prepareToPlayWrapped (double newSampleRate, int samplesPerBlock)
{
    if (! shouldDelayRendering())
    {
        mc.prepareToPlay (newSampleRate, juce::jmin (samplesPerBlock, maxEngineBlock));
        return;
    }

    // A smaller host block keeps the rings and the samples in them. A larger one rebuilds them
    // empty, which is why the silence is written again.
    if (samplesPerBlock > maxBlockSeen)
    {
        maxBlockSeen = samplesPerBlock;
        chunkSize = juce::jmin (samplesPerBlock, 256);

        const int capacity = 3 * samplesPerBlock;
        inputRing.setSize (capacity, 2);
        outputRing.setSize (capacity, 2);
        inputMidi.setSize (capacity, chunkSize);
        // One chunk of silence is the delay that fixed chunks cost. While host blocks stay within
        // the prepared size, the samples left in both rings after a block add up to chunkSize, so
        // the output doesn't run short: with chunks of 256 and blocks of 300, the first block
        // leaves 44 in the input ring and 212 in the output ring.
        outputRing.writeSilence (chunkSize);
        chunkBuffer.setSize (2, chunkSize);
    }

    if (newSampleRate != lastPreparedRate || chunkSize != lastPreparedChunk)
    {
        lastPreparedRate = newSampleRate;
        lastPreparedChunk = chunkSize;
        mc.prepareToPlay (newSampleRate, chunkSize);
    }
}

void MainController::DelayedRenderer::processWrapped (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) noexcept
{
    if (shouldDelayRendering() && chunkSize > 0)
    {
        processFixedChunks (buffer, midi);
        return;
    }

    const int n = buffer.getNumSamples();

    if (n > maxEngineBlock)
    {
        for (int offset = 0; offset < n; offset += maxEngineBlock)
        {
            const int length = juce::jmin (maxEngineBlock, n - offset);
            // The view refers to the host's own samples, so each part is rendered in place. Its
            // MIDI is shifted by -offset to count from the part's start.
            passView.setDataToReferTo (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, length);

            chunkMidi.clear();
            chunkMidi.addEvents (midi, offset, length, -offset);
            mc.processBlockCommon (passView, chunkMidi.get());
        }

        return;
    }

    // Carried samples must be played before anything new, so direct rendering needs an empty carry
    // as well as a multiple of 8.
    if (n % 8 == 0 && carryCount == 0)
    {
        mc.processBlockCommon (buffer, midi);
        return;
    }

    processCarryOver (buffer, midi);
}

// Makes other block sizes work by rendering up to 7 samples ahead and playing them at the start of
// the next block. A block of 100 with nothing carried renders 104 and carries 4; the next block of
// 100 plays those 4 and renders exactly 96. carryStart and carryCount mark the unplayed part, and
// their sum stays at 7 or less.
void MainController::DelayedRenderer::processCarryOver (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) noexcept
{
    const int n = buffer.getNumSamples();
    const int numChannels = juce::jmin (buffer.getNumChannels(), carryRenderBuffer.getNumChannels());
    const int L = carryCount;

    if (n <= L)
    {
        // Too short to render: play out the carry-over and keep this block's MIDI for the next render.
        // At most 7 samples, the usual case of one-sample host blocks: plain
        // loops over the pointer table read once, no library calls.
        // The carried samples stay in place: the read position moves past the played ones.
        float* const* outChannels = buffer.getArrayOfWritePointers();
        const int numOutChannels = buffer.getNumChannels();
        const int start = carryStart;

        for (int c = 0; c < numOutChannels; ++c)
        {
            auto* out = outChannels[c];

            for (int i = 0; i < n; ++i)
                out[i] = c < 2 ? carry[c][start + i] : 0.0f;
        }

        carryStart = start + n;

        // Across several short blocks this fills up to one render's worth; the rest is refused.
        for (const auto metadata : midi)
            deferredMidi.addEvent (metadata.data, metadata.numBytes, 0);

        hasDeferredMidi = ! deferredMidi.isEmpty();
        carryCount = L - n;
        midi.clear();
        return;
    }

    const int m = n - L;
    // The outer modulo turns 8 into 0 when m is already a multiple of 8. For m = 1 the pad is 7,
    // for m = 100 it is 4.
    const int pad = (8 - m % 8) % 8;
    const int R = m + pad;

    juce::MidiBuffer* renderMidi = &midi;

    if (hasDeferredMidi)
    {
        chunkMidi.clear();
        chunkMidi.addEvents (deferredMidi.get(), 0, -1, 0);
        chunkMidi.addEvents (midi, 0, -1, 0);
        deferredMidi.clear();
        hasDeferredMidi = false;
        renderMidi = &chunkMidi.get();
    }

    if (pad == 0)
    {
        renderAfterCarry (buffer, *renderMidi, L);
        midi.clear();
        return;
    }

    auto& temp = passView;
    temp.setDataToReferTo (carryRenderBuffer.getArrayOfWritePointers(), numChannels, 0, R);

    mc.timestampLimit = m;
    const bool rendered = mc.processBlockCommon (temp, *renderMidi);
    // The limit holds for this one call; 0 switches it off for renders outside the carry-over
    // path.
    mc.timestampLimit = 0;

    // A block skipped for a state restore passes the host input through; a
    // rendered block overwrites all of the render buffer, so it needs no copy.
    if (! rendered)
        for (int c = 0; c < numChannels; ++c)
            temp.copyFrom (c, 0, buffer, c, 0, juce::jmin (n, R));
    midi.clear();

    // The carried parts are at most 7 samples: plain loops, no library calls.
    // The pointer tables are read once: a write through the buffer's accessors
    // would make the compiler read its sizes again for every channel.
    float* const* outChannels = buffer.getArrayOfWritePointers();
    const int numOutChannels = buffer.getNumChannels();
    const float* const* renderedChannels = carryRenderBuffer.getArrayOfReadPointers();

    const int start = carryStart;

    for (int c = 0; c < numOutChannels; ++c)
    {
        auto* out = outChannels[c];

        for (int i = 0; i < L; ++i)
            out[i] = c < 2 ? carry[c][start + i] : 0.0f;

        if (c < numChannels)
            std::memcpy (out + L, renderedChannels[c], sizeof (float) * (size_t) m);
        else
            std::memset (out + L, 0, sizeof (float) * (size_t) m);
    }

    for (int c = 0; c < 2; ++c)
    {
        // The samples from m on lie past the end of this host block and become the start of the
        // next one. Two channels are carried; further ones get silence in their place.
        const float* rendered = c < numChannels ? renderedChannels[c] + m : nullptr;

        for (int i = 0; i < pad; ++i)
            carry[c][i] = rendered != nullptr ? rendered[i] : 0.0f;
    }

    carryStart = 0;
    carryCount = pad;
}

void MainController::DelayedRenderer::renderAfterCarry (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& renderMidi, int numCarried) noexcept
{
    // The rest of the host block is a whole number of render steps: it is
    // rendered in place behind the carried samples, with nothing left over.
    const int L = numCarried;
    const int n = buffer.getNumSamples();
    const int m = n - L;
    const int numChannels = juce::jmin (buffer.getNumChannels(), carryRenderBuffer.getNumChannels());

    passView.setDataToReferTo (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), L, m);

    mc.timestampLimit = m;
    const bool rendered = mc.processBlockCommon (passView, renderMidi);
    mc.timestampLimit = 0;

    float* const* outChannels = buffer.getArrayOfWritePointers();
    const int numOutChannels = buffer.getNumChannels();

    for (int c = 0; c < numOutChannels; ++c)
    {
        auto* out = outChannels[c];

        // A block skipped for a state restore passes the host input through, behind the carry.
        if (! rendered)
        {
            // Source and target overlap, so memmove is needed. It also has to come before the
            // carried samples are written, as those overwrite the first L input samples.
            if (c < numChannels)
                std::memmove (out + L, out, sizeof (float) * (size_t) m);
            else
                std::memset (out + L, 0, sizeof (float) * (size_t) m);
        }

        for (int i = 0; i < L; ++i)
            out[i] = c < 2 ? carry[c][carryStart + i] : 0.0f;
    }

    carryStart = 0;
    carryCount = 0;
}

//==============================================================================
void MainController::DelayedRenderer::Ring::setSize (int capacity, int channels)
{
    audio.setSize (channels, capacity);
    audio.clear();
    readPos = writePos = available = 0;
}

// Writes as much as fits; samples beyond the free space are dropped instead of overwriting unread
// ones. available is counted separately, because readPos equals writePos both in an empty and in a
// full ring.
void MainController::DelayedRenderer::Ring::write (const juce::AudioSampleBuffer& src, int numSamples) noexcept
{
    const int capacity = audio.getNumSamples();
    numSamples = juce::jmin (numSamples, capacity - available);

    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            audio.setSample (c, writePos, c < src.getNumChannels() ? src.getSample (c, i) : 0.0f);

        writePos = (writePos + 1) % capacity;
    }

    available += numSamples;
}

void MainController::DelayedRenderer::Ring::writeSilence (int numSamples) noexcept
{
    const int capacity = audio.getNumSamples();
    numSamples = juce::jmin (numSamples, capacity - available);

    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            audio.setSample (c, writePos, 0.0f);

        writePos = (writePos + 1) % capacity;
    }

    available += numSamples;
}

// If fewer samples are waiting than asked for, the rest of dst is filled with silence, so the
// caller gets numSamples defined samples.
void MainController::DelayedRenderer::Ring::read (juce::AudioSampleBuffer& dst, int numSamples) noexcept
{
    const int capacity = audio.getNumSamples();
    const int numToRead = juce::jmin (numSamples, available);

    for (int i = 0; i < numToRead; ++i)
    {
        for (int c = 0; c < dst.getNumChannels(); ++c)
            dst.setSample (c, i, c < audio.getNumChannels() ? audio.getSample (c, readPos) : 0.0f);

        readPos = (readPos + 1) % capacity;
    }

    for (int c = 0; c < dst.getNumChannels(); ++c)
        if (numToRead < numSamples)
            dst.clear (c, numToRead, numSamples - numToRead);

    available -= numToRead;
}

void MainController::DelayedRenderer::MidiRing::setSize (int newCapacity, int chunkSize)
{
    // Every chunk read from the ring is one render of at most the event buffer's maximum.
    const int numChunks = chunkSize > 0 ? (newCapacity + chunkSize - 1) / chunkSize + 1 : 1;
    capacity = newCapacity;
    // For 900 samples and chunks of 256 this makes 4 chunks plus one, so 5 full event buffers'
    // worth of bytes.
    data.setCapacity (numChunks * BoundedMidiBuffer::eventBufferBytes);
    readPos = writePos = 0;
}

// Events are kept at their place in the ring, which has to advance by the same counts as the audio
// ring or the two drift apart. With a capacity of 900, a write position of 800 and 300 samples, it
// clears 800 to 899 and 0 to 199; an event at 150 lands at 950 % 900 = 50.
void MainController::DelayedRenderer::MidiRing::write (const juce::MidiBuffer& src, int numSamples) noexcept
{
    if (capacity <= 0)
        return;

    // Clear the target range first, wrapping at the capacity.
    const int end = writePos + numSamples;
    data.removeRange (writePos, juce::jmin (end, capacity) - writePos);

    if (end > capacity)
        data.removeRange (0, end - capacity);

    for (const auto metadata : src)
        if (metadata.samplePosition < numSamples)
            data.addEvent (metadata.data, metadata.numBytes, (writePos + metadata.samplePosition) % capacity);

    writePos = end % capacity;
}

void MainController::DelayedRenderer::MidiRing::read (BoundedMidiBuffer& dst, int numSamples) noexcept
{
    if (capacity <= 0)
        return;

    const int firstLength = juce::jmin (numSamples, capacity - readPos);
    dst.addEvents (data.get(), readPos, firstLength, -readPos);
    data.removeRange (readPos, firstLength);

    if (firstLength < numSamples)
    {
        // Continues where the first part ended: from read position 800 a chunk of 256 takes 100
        // positions to the end and 156 from the start, so an event stored at 50 comes out at 150.
        // Read ranges are removed, so no event is delivered twice.
        dst.addEvents (data.get(), 0, numSamples - firstLength, firstLength);
        data.removeRange (0, numSamples - firstLength);
    }

    readPos = (readPos + numSamples) % capacity;
}

void MainController::DelayedRenderer::processFixedChunks (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) noexcept
{
    const int n = buffer.getNumSamples();

    // Audio and MIDI go into the rings before the clear, because the same buffer receives the
    // output at the end.
    inputRing.write (buffer, n);
    inputMidi.write (midi, n);
    buffer.clear();

    // Runs as often as full chunks are waiting: a block of 1024 with chunks of 256 takes four
    // rounds, while small blocks gather over several calls.
    while (inputRing.getNumAvailable() >= chunkSize)
    {
        chunkMidi.clear();
        inputRing.read (chunkBuffer, chunkSize);
        inputMidi.read (chunkMidi, chunkSize);
        mc.processBlockCommon (chunkBuffer, chunkMidi.get());
        outputRing.write (chunkBuffer, chunkSize);
    }

    outputRing.read (buffer, n);
    midi.clear();
}

} // namespace orva
