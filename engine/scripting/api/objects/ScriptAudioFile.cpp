// The script's holder of one audio file of the pool.

#include "engine/scripting/api/objects/ScriptAudioFile.h"

#include <cmath>

#include "engine/files/AudioSampleProcessor.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/files/FileHandler.h"
#include "engine/files/PoolCollection.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingObjects
{

namespace
{
MainController* controllerOf (ProcessorWithScriptingContent* owner) noexcept
{
    return owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
}

PooledUIUpdater* updaterOf (ProcessorWithScriptingContent* owner) noexcept
{
    auto* mc = controllerOf (owner);
    return mc != nullptr ? mc->getGlobalUIUpdater() : nullptr;
}

ScriptAudioFile* asAudioFile (ApiClass* a) noexcept
{
    return static_cast<ScriptAudioFile*> (static_cast<ConstScriptingObject*> (a));
}

/** The pool entry of the reference: through the pool of the expansion that
    owns it, else the project's audio-file pool. Empty when nothing loads. */
AudioSampleBufferPool::ItemPtr loadFromPool (MainController* mc, const PoolReference& ref)
{
    if (mc == nullptr || ! ref.isValid())
        return {};

    if (ref.isAbsoluteFile() && ! ref.getFile().existsAsFile())
        return {};

    auto* pool = AudioSampleProcessor::getAudioFilePool (mc);

    if (auto* expansions = mc->getExpansionHandler())
        if (auto* e = expansions->getExpansionForReference (ref))
            pool = e->getPoolCollection()->getAudioFilePool();

    if (pool == nullptr)
        return {};

    auto entry = pool->loadEntry (ref, FindOrLoadWeak);

    // The pool keeps a file it can't decode as an empty buffer.
    if (entry.get() == nullptr || entry.getData() == nullptr || entry.getData()->getNumSamples() == 0)
        return {};

    return entry;
}
} // namespace

//==============================================================================
ScriptAudioFile::RefCountedBuffer::RefCountedBuffer() = default;

void ScriptAudioFile::RefCountedBuffer::setFrom (const juce::AudioBuffer<float>& source)
{
    const auto numChannels = juce::jmin (maxChannels, source.getNumChannels());
    const auto numSamples = source.getNumSamples();

    channelData.clear();

    for (int c = 0; c < numChannels; ++c)
    {
        auto* channel = new juce::VariantBuffer (numSamples);
        juce::FloatVectorOperations::copy (channel->getWritePointer(), source.getReadPointer (c), numSamples);
        channelData.add (channel);
        channels[c] = channel->getWritePointer();
    }

    all.setDataToReferTo (channels, numChannels, numSamples);
    empty = numChannels == 0;
    setRange (0, numSamples);
}

void ScriptAudioFile::RefCountedBuffer::setRange (int start, int end) noexcept
{
    const auto numSamples = all.getNumSamples();
    start = juce::jlimit (0, numSamples, start);
    end = juce::jlimit (start, numSamples, end);
    range = { start, end };

    float* rangeChannels[maxChannels] = {};
    const auto numChannels = channelData.size();

    for (int c = 0; c < numChannels; ++c)
        rangeChannels[c] = channels[c] + start;

    if (numChannels > 0)
        rangeBuffer.setDataToReferTo (rangeChannels, numChannels, range.getLength());
    else
        rangeBuffer.setSize (0, 0);
}

//==============================================================================
ScriptAudioFile::Listener::~Listener()
{
    masterReference.clear();
}

//==============================================================================
ScriptAudioFile::ScriptAudioFile (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 0),
      SimpleTimer (updaterOf (owner), false), // ticks while a file is loaded
      buffer (new RefCountedBuffer())
{
    // Named once: a stored state may ask for a thousand of these objects.
    static const juce::Identifier loadFileId ("loadFile"), setRangeId ("setRange"), getContentId ("getContent"),
                                  updateId ("update"), getNumSamplesId ("getNumSamples"),
                                  getSampleRateId ("getSampleRate");

    addFunction1 (loadFileId, notOnAudioThread, [] (ApiClass* a, juce::var path)
    {
        asAudioFile (a)->loadFile (path.toString());
        return juce::var::undefined();
    });

    addFunction2 (setRangeId, notOnAudioThread, [] (ApiClass* a, juce::var min, juce::var max)
    {
        asAudioFile (a)->setRange (ApiHelpers::toInt (min), ApiHelpers::toInt (max));
        return juce::var::undefined();
    });

    addFunction (getContentId, notOnAudioThread, [] (ApiClass* a) { return asAudioFile (a)->getContent(); });

    addFunction (updateId, notOnAudioThread, [] (ApiClass* a)
    {
        asAudioFile (a)->update();
        return juce::var::undefined();
    });

    addFunction (getNumSamplesId, anyThread, [] (ApiClass* a) { return juce::var (asAudioFile (a)->getNumSamples()); });
    addFunction (getSampleRateId, anyThread, [] (ApiClass* a) { return juce::var (asAudioFile (a)->getSampleRate()); });
}

ScriptAudioFile::~ScriptAudioFile()
{
    cancelPendingUpdate();
    stop();
    replaceBuffer (nullptr);
}

bool ScriptAudioFile::isOnAudioThread() const noexcept
{
    auto* mc = controllerOf (getScriptProcessor());
    return mc != nullptr && mc->getKillStateHandler().isCurrentThreadAudio();
}

ScriptAudioFile::RefCountedBuffer::Ptr ScriptAudioFile::getBuffer() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return buffer;
}

void ScriptAudioFile::replaceBuffer (RefCountedBuffer::Ptr newBuffer)
{
    RefCountedBuffer::Ptr old;

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        old = buffer;
        buffer = newBuffer;
    }

    // old goes here, outside the lock
}

//==============================================================================
void ScriptAudioFile::loadFile (const juce::String& filePath)
{
    if (filePath == getBuffer()->reference.getReferenceString())
        return;

    if (filePath.isEmpty())
    {
        replaceBuffer (new RefCountedBuffer());
        triggerAsyncUpdate();
        stop();
        return;
    }

    auto* mc = controllerOf (getScriptProcessor());

    if (mc == nullptr)
        return;

    const PoolReference ref (mc, filePath, FileHandlerBase::AudioFiles);

    if (ref.getReferenceString() == getBuffer()->reference.getReferenceString())
        return;

    const auto entry = loadFromPool (mc, ref);

    if (entry.get() == nullptr)
        return;

    const auto& source = *entry.getData();

    if (source.getNumChannels() > maxChannels)
    {
        reportScriptError ("Audio files with more than " + juce::String (maxChannels) + " channels can't be loaded");
        return;
    }

    RefCountedBuffer::Ptr loaded (new RefCountedBuffer());
    loaded->reference = ref;
    loaded->setFrom (source);

    const auto rate = entry.getAdditionalData().getProperty ("SampleRate", 44100.0);
    loaded->sampleRate = (double) rate > 0.0 && std::isfinite ((double) rate) ? (double) rate : 44100.0;

    replaceBuffer (loaded);
    triggerAsyncUpdate();
    start();
}

void ScriptAudioFile::setRange (int min, int max)
{
    auto current = getBuffer();
    const auto numSamples = current->getNumSamples();

    if (current->getNumChannels() > 0)
    {
        const auto start = juce::jlimit (0, numSamples, min);
        const auto end = juce::jmin (max, numSamples);

        if (start != end)
        {
            {
                const juce::SpinLock::ScopedLockType sl (lock);
                current->setRange (start, juce::jmax (start, end));
            }

            triggerAsyncUpdate();
            return;
        }
    }

    replaceBuffer (new RefCountedBuffer());
}

juce::var ScriptAudioFile::getContent() const
{
    juce::Array<juce::var> channels;

    RefCountedBuffer::Ptr current;
    juce::Range<int> range;

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        current = buffer;
        range = current->range;
    }

    if (current->empty)
        return juce::var (channels);

    for (int c = 0; c < current->getNumChannels(); ++c)
    {
        juce::VariantBuffer::Ptr b (new juce::VariantBuffer (0));
        b->referToData (current->getChannel (c), range.getStart(), range.getLength());
        channels.add (juce::var (b.get()));
    }

    return juce::var (channels);
}

void ScriptAudioFile::update()
{
    triggerAsyncUpdate();
}

namespace
{
/** The lock is only held to exchange the buffer: tried a bounded number of
    times, never waited on (these two run on the audio thread). */
bool tryBounded (juce::SpinLock& l) noexcept
{
    for (int i = 0; i < 512; ++i)
        if (l.tryEnter())
            return true;

    return false;
}
} // namespace

int ScriptAudioFile::getNumSamples() const
{
    if (! tryBounded (lock))
        return 0;

    const int n = buffer->empty ? 0 : buffer->range.getLength();
    lock.exit();
    return n;
}

double ScriptAudioFile::getSampleRate() const
{
    if (! tryBounded (lock))
        return 0.0;

    const double rate = buffer->sampleRate;
    lock.exit();
    return rate;
}

//==============================================================================
void ScriptAudioFile::addListener (Listener* l)
{
    for (auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void ScriptAudioFile::removeListener (Listener* l)
{
    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

void ScriptAudioFile::handleAsyncUpdate()
{
    // A copy: a listener may remove itself meanwhile.
    const auto copy = listeners;

    for (auto& l : copy)
        if (auto* listener = l.get())
            listener->contentChanged();
}

void ScriptAudioFile::timerCallback()
{
    const auto now = position.load();

    if (now == lastPosition)
        return;

    lastPosition = now;
    const auto copy = listeners;

    for (auto& l : copy)
        if (auto* listener = l.get())
            listener->playbackPositionChanged (now);
}

} // namespace orva::ScriptingObjects
