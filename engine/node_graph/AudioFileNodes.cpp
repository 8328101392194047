/*
 * Connects nodes to an audio file and renders its selected range, either as a looped player or as
 * a convolution impulse. The two stored properties lead to setIndex, which picks the audio file,
 * and setFile, which loads into it; contentChanged then swaps in the file's new buffer. Each
 * derived node calls that base version first and then refreshes what it derives from the buffer: a
 * playback speed or a convolution kernel. The player reads the shared buffer under try-locks,
 * while the convolution gets finished kernels through a handoff, so neither makes the audio thread
 * wait.
 */
#include "engine/node_graph/AudioFileNodes.h"

#include "engine/files/PoolReference.h"
#include "engine/modules/effects/convolution_analysis/ConvolutionEffect.h"
#include "engine/node_graph/NodeBase.h"
#include "engine/scripting/base/ComplexDataHolder.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace nodeloom
{

// Starting with an empty buffer object keeps currentBuffer non-null before the first file is
// connected.
AudioFileNodeBase::AudioFileNodeBase() : currentBuffer (new AudioFile::RefCountedBuffer()) {}

AudioFileNodeBase::~AudioFileNodeBase()
{
    // A slot's file is shared with the script processor and can outlive the node, so it must not
    // keep a listener that is gone.
    if (audioFile != nullptr)
        audioFile->removeListener (this);
}

void AudioFileNodeBase::createParameters (juce::Array<ParameterData>&)
{
    sampleIndex.initialise (nullptr, nullptr);
    file.initialise (nullptr, nullptr);
}

void AudioFileNodeBase::initialise (NodeBase* node)
{
    processor = node != nullptr ? dynamic_cast<orva::ProcessorWithScriptingContent*> (node->getScriptObjectOwner()) : nullptr;

    // Both callbacks are in place before either property is initialised, and the index goes first
    // because setFile ignores its text while there is no audio file.
    sampleIndex.setAdditionalCallback ([this] (const juce::Identifier&, const juce::var&) { setIndex (sampleIndex.getValue()); });
    file.setAdditionalCallback ([this] (const juce::Identifier&, const juce::var&) { setFile (file.getValue()); });

    sampleIndex.initialise (node, this);
    file.initialise (node, this);

    if (audioFile == nullptr)
        setIndex (sampleIndex.getValue());
}

bool AudioFileNodeBase::isAllowedReference (const juce::String& text)
{
    if (text.isEmpty())
        return true;

    // Backslashes count as slashes, so both spellings of a path meet the same checks below.
    const auto unified = text.replaceCharacter ('\\', '/');

    if (juce::File::isAbsolutePath (text) || unified.startsWithChar ('/') || (unified.length() > 1 && unified[1] == ':'))
        return false;

    // The wildcard is cut off so that the first folder is tested alone: "{PROJECT_FOLDER}../a.wav"
    // gives the parts ".." and "a.wav" and is refused, while a name such as "a..wav" passes.
    const auto path = unified.startsWithChar ('{') ? unified.fromFirstOccurrenceOf ("}", false, false) : unified;

    for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
        if (part.trim() == "..")
            return false;

    // A plain relative name such as "a.wav" is refused too, as it names no known root.
    return unified.startsWith ("{AUDIO_FILES}") || unified.startsWith ("{PROJECT_FOLDER}") || unified.startsWith ("{EXP::");
}

void AudioFileNodeBase::setIndex (int index)
{
    // A node that already has its own file keeps it with its content; another negative index must
    // not replace it with an empty one.
    if (index < 0 && ownsFile && audioFile != nullptr)
        return;

    juce::ReferenceCountedObjectPtr<AudioFile> next;

    if (index < 0)
        next = new AudioFile (processor);
    else if (auto* holder = dynamic_cast<orva::ComplexDataHolder*> (processor))
        next = holder->getOrCreateAudioFile (index);

    // Next stays null when the processor holds no complex data; the node then goes on with the
    // file it has.
    if (next == nullptr || next == audioFile)
        return;

    if (audioFile != nullptr)
        audioFile->removeListener (this);

    {
        // The audio thread reaches the file only under this lock: the old one may go after it.
        const juce::SpinLock::ScopedLockType sl (bufferLock);
        lockedAudioFile = next.get();
    }

    audioFile = next;
    ownsFile = index < 0;
    audioFile->addListener (this);

    // The list holds weak references, so a display deleted without removing itself reads as null
    // and is skipped.
    for (auto& l : displayListeners)
        if (auto* d = l.get())
            d->audioFileChanged (audioFile.get());

    // The slot's content is the node's at once.
    contentChanged();
}

void AudioFileNodeBase::addDisplayListener (DisplayListener* l)
{
    if (l == nullptr)
        return;

    // A second call adds no second entry but still reports the file, which is null until an index
    // has been set.
    if (! displayListeners.contains (l))
        displayListeners.add (l);

    l->audioFileChanged (audioFile.get());
}

void AudioFileNodeBase::removeDisplayListener (DisplayListener* l)
{
    displayListeners.removeAllInstancesOf (l);
    // Entries of deleted displays are cleared out on the same occasion.
    displayListeners.removeIf ([] (const auto& w) { return w.get() == nullptr; });
}

void AudioFileNodeBase::setFile (const juce::String& text)
{
    if (audioFile == nullptr || ! isAllowedReference (text))
        return;

    audioFile->loadFile (text);
}

void AudioFileNodeBase::contentChanged()
{
    if (audioFile == nullptr)
        return;

    // Next is declared outside the locked block: after the swap it holds the old buffer, whose
    // release then happens at the end of the method and not while the audio thread may want the
    // lock.
    auto next = audioFile->getBuffer();

    {
        const juce::SpinLock::ScopedLockType sl (bufferLock);
        std::swap (currentBuffer, next);
    }

    const auto reference = currentBuffer->reference.getReferenceString();

    // Keeps the stored property in step when the file was loaded by someone else, for instance
    // through a shared slot. An empty reference leaves the property as it is.
    if (reference.isNotEmpty() && reference != file.getValue())
        file.storeValue (reference);
}

AudioFileNodeBase::AudioFile::RefCountedBuffer::Ptr AudioFileNodeBase::copyCurrentBuffer()
{
    // The returned pointer counts as an owner, so the buffer stays alive for the caller even if a
    // swap follows at once.
    const juce::SpinLock::ScopedLockType sl (bufferLock);
    return currentBuffer;
}

//==============================================================================
namespace core
{

void file_player::prepare (PrepareSpecs specs)
{
    if (specs.sampleRate > 0.0)
        processingRate = specs.sampleRate;

    updateDelta();
}

void file_player::contentChanged()
{
    // The base must swap the buffer first, since updateDelta reads the sample rate from it.
    AudioFileNodeBase::contentChanged();
    updateDelta();
}

void file_player::updateDelta()
{
    auto buffer = copyCurrentBuffer();
    const double fileRate = buffer != nullptr ? buffer->sampleRate : 44100.0;

    // The step is in file samples per output sample: a 44100 Hz file at 48000 Hz gives 0.91875.
    // Before prepare, or with an unusable file rate, the last step stays.
    if (processingRate > 0.0 && fileRate > 0.0 && std::isfinite (fileRate))
        uptimeDelta.store (fileRate / processingRate);
}

// Runs fill with the interpolating reader while both locks are held, then moves the position by
// the sample count fill returns. When it leaves early the position stands still, so the loop later
// resumes where it was.
template <class Fill>
void file_player::withFile (Fill&& fill) noexcept
{
    // Neither lock is waited for: a swap holds them for a pointer exchange.
    const juce::SpinLock::ScopedTryLockType bufferLock (getBufferLock());

    if (! bufferLock.isLocked() || getLockedAudioFile() == nullptr)
        return;

    auto* file = getLockedAudioFile();
    // The file's own lock comes second because the file pointer is only valid under the buffer
    // lock.
    const juce::SpinLock::ScopedTryLockType fileLock (file->getLock());
    auto* b = getCurrentBuffer();

    if (! fileLock.isLocked() || b == nullptr || b->empty)
        return;

    const int length = b->range.getLength();
    const int numFileChannels = b->rangeBuffer.getNumChannels();

    // These checks keep the modulo below from dividing by zero and its indices inside the range
    // buffer.
    if (length <= 0 || numFileChannels <= 0 || b->rangeBuffer.getNumSamples() < length)
        return;

    const double delta = uptimeDelta.load (std::memory_order_relaxed);

    const auto value = [b, length] (double p, int channel) noexcept
    {
        // With a length of 10 and p = 9.25 this gives 0.75 * d[9] + 0.25 * d[0], which closes the
        // loop without a gap.
        const auto i = (juce::int64) p;
        const auto f = (float) std::fmod (p, 1.0);
        const float* d = b->rangeBuffer.getReadPointer (channel);
        return (1.0f - f) * d[i % length] + f * d[(i + 1) % length];
    };

    const int advanced = fill (value, numFileChannels, delta);
    uptime += (double) advanced * delta;
    file->setPlaybackPosition (std::fmod (uptime / (double) length, 1.0));
}

void file_player::process (SignalBlock& d) noexcept
{
    withFile ([&] (const auto& value, int numFileChannels, double delta) noexcept
    {
        for (int c = 0; c < d.numChannels; ++c)
        {
            // Each channel counts from the same start in a local copy; uptime itself moves once
            // per block, in withFile.
            double p = uptime;
            const int s = c % numFileChannels;

            for (int i = 0; i < d.numSamples; ++i, p += delta)
                d.data[c][i] += value (p, s);
        }

        return d.numSamples;
    });
}

void file_player::processSingle (float* frame, int numChannels) noexcept
{
    withFile ([&] (const auto& value, int numFileChannels, double) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            frame[c] += value (uptime, c % numFileChannels);

        // One frame is one step in time, however many channels it has.
        return 1;
    });
}

} // namespace core

//==============================================================================
namespace filters
{

convolution::~convolution()
{
    freeLeftovers();
}

void convolution::freeLeftovers()
{
    // The locals take over what the handoff gives back and free it when the method ends. Prepare
    // relies on this so that a kernel built for earlier specs can't replace the new one later.
    auto replaced = handoff.collectReplaced();
    auto withdrawn = handoff.withdraw();
}

void convolution::prepare (PrepareSpecs specs)
{
    numChannels = juce::jlimit (0, maxChannels, specs.numChannels);
    blockSize = juce::jmax (0, specs.blockSize);

    if (specs.sampleRate > 0.0)
        sampleRate = specs.sampleRate;

    // Nothing renders while the network prepares: the kernel goes in at once.
    freeLeftovers();
    auto next = buildKernel();
    std::swap (active, *next);
}

void convolution::contentChanged()
{
    AudioFileNodeBase::contentChanged();

    // Before prepare the channel count is unknown; prepare builds the kernel from the current
    // buffer anyway.
    if (numChannels == 0)
        return;

    auto next = buildKernel();
    // Kernels the audio thread has finished with, or never took, are freed here on the message
    // thread.
    auto replaced = handoff.collectReplaced();
    auto superseded = handoff.publish (std::move (next));
}

std::unique_ptr<convolution::Kernel> convolution::buildKernel()
{
    auto k = std::make_unique<Kernel>();
    auto buffer = copyCurrentBuffer();

    juce::AudioSampleBuffer impulse;

    if (buffer != nullptr && ! buffer->empty && buffer->all.getNumSamples() > 0)
    {
        // A file rate that is no positive number would make the ratio infinite: 1.
        const double fileRate = buffer->sampleRate;
        // The ratio is output rate over file rate, so an impulse from a 44100 Hz file grows by
        // about 1.088 at 48000 Hz.
        const double ratio = fileRate > 0.0 && std::isfinite (fileRate) ? sampleRate / fileRate : 1.0;
        if (! orva::ConvolutionEffect::resampleImpulse (buffer->all, buffer->range, ratio, impulse, [] { return false; }))
            impulse.setSize (0, 0);

        // A sample that is no finite number (a damaged file) would poison every output sample.
        for (int c = 0; c < impulse.getNumChannels(); ++c)
            for (auto* s = impulse.getWritePointer (c), *e = s + impulse.getNumSamples(); s != e; ++s)
                if (! std::isfinite (*s))
                    *s = 0.0f;
    }

    k->impulseLength = impulse.getNumChannels() > 0 ? impulse.getNumSamples() : 0;
    // The head covers one block and the tail the rest, both rounded up to powers of two: a block
    // of 480 and an impulse of 48000 samples give 512 and 65536. An impulse no longer than the
    // head has no tail.
    const int head = juce::nextPowerOfTwo (juce::jmax (1, blockSize));
    const int tail = k->impulseLength > head ? juce::nextPowerOfTwo (k->impulseLength - head) : 0;

    for (int c = 0; c < numChannels; ++c)
    {
        auto convolver = std::make_unique<orva::MultithreadedConvolver> (0);

        // A convolver is added even without an impulse, because process only handles channels that
        // have one. The length check also guards the modulo against an impulse with no channels.
        if (k->impulseLength > 0)
            convolver->init ((size_t) head, (size_t) tail, impulse.getReadPointer (c % impulse.getNumChannels()), (size_t) k->impulseLength);

        k->convolvers.push_back (std::move (convolver));
    }

    return k;
}

void convolution::process (SignalBlock& d) noexcept
{
    handoff.take ([this] (Kernel& next) noexcept
    {
        // After the swap, next holds the old convolvers; returning it hands them back to be freed
        // elsewhere, not on the audio thread.
        std::swap (active, next);
        return &next;
    });

    // Channels without a convolver stay untouched, which before prepare means all of them.
    const int n = juce::jmin (d.numChannels, (int) active.convolvers.size());

    for (int c = 0; c < n; ++c)
        active.convolvers[(size_t) c]->process (d.data[c], d.data[c], (size_t) d.numSamples);
}

void convolution::reset() noexcept
{
    // Clears the running histories but keeps the impulse, so no new kernel is needed.
    for (auto& c : active.convolvers)
        c->clear();
}

} // namespace filters
} // namespace nodeloom
