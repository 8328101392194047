#include "engine/scripting/DspInstance.h"

#include <cmath>
#include <memory>

#include "engine/core/data/VariantBuffer.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/services/DebugLogger.h"
#include "engine/scripting/DspModules.h"

namespace orva
{
namespace
{

/** A script number as an index; refuses what no int holds. */
int toIndex (const juce::var& v)
{
    const double d = (double) v;

    if (! std::isfinite (d) || std::abs (d) > 1.0e9)
        throw juce::String ("Parameter index out of range: " + v.toString());

    return (int) d;
}

void checkIndex (int index)
{
    if (index < 0)
        throw juce::String ("Parameter index must not be negative: " + juce::String (index));
}

bool isValidDebugId (const juce::String& name)
{
    return name.isNotEmpty()
           && name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:#@$%");
}

DspInstance* self (ApiClass* o) noexcept { return static_cast<DspInstance*> (o); }

// Destroys a module through the factory that made it.
struct FactoryDelete
{
    DspFactory* factory;
    void operator() (DspBaseObject* m) const { factory->destroyDspBaseObject (m); }
};

// The module's name of constant i, read into a bounded buffer; null when empty or not UTF-8.
juce::Identifier constantIdOf (DspBaseObject& module, int i)
{
    char name[64] = {};
    int size = 0;
    module.getIdForConstant (i, name, size);
    name[63] = 0;
    const auto length = (int) std::strlen (name);

    if (length == 0 || ! juce::CharPointer_UTF8::isValidString (name, length))
        return {};

    return juce::Identifier (juce::String::fromUTF8 (name, length));
}

} // namespace

//==============================================================================
juce::var DspInstance::create (DspFactory& factory, const juce::String& moduleName)
{
    Ptr handle (new DspInstance (factory, moduleName));
    handle->initialise();
    factory.addInstance (handle.get());
    return juce::var (static_cast<juce::ReferenceCountedObject*> (handle.get()));
}

DspInstance::DspInstance (DspFactory& f, const juce::String& name)
    : ConstScriptingObject (dynamic_cast<ScriptObjectOwner*> (f.getProcessor()), maxConstants),
      moduleName (name),
      factory (&f),
      libraryFactory (dynamic_cast<DynamicDspFactory*> (&f)),
      builtIn (dynamic_cast<StaticDspFactory*> (&f) != nullptr)
{
    instanceName = name;

    // The engine's threads, also when the processor the factory names is gone.
    setThreadsForRules (f.getEngineThreads());

    for (auto& source : constantSources)
        source = -1;

    if (auto* p = getProcessor())
        logger = p->getEngineLogger();

    if (isValidDebugId (name))
        debugId = juce::Identifier (name);
}

DspInstance::~DspInstance()
{
    factory->removeInstance (this);
    DspBaseObject* old = nullptr;

    {
        SpinLock::ScopedLock sl (lock);

        // Buffers that scripts still hold no longer reach the module's memory.
        detachBufferConstants();
        std::swap (old, module);
        preparesAside = nullptr;
    }

    if (old != nullptr)
        factory->destroyDspBaseObject (old);

    factory = nullptr;
}

juce::Identifier DspInstance::getStaticObjectName()
{
    static const juce::Identifier id ("DspModule");
    return id;
}

DebugLogger* DspInstance::getLogger() const noexcept
{
    return getProcessor() != nullptr ? logger : nullptr;
}

//==============================================================================
void DspInstance::initialise()
{
    SpinLock::ScopedLock sl (lock);

    if (libraryFactory != nullptr)
    {
        const int code = (int) libraryFactory->getErrorCode();

        if (code != 0)
        {
            const auto reason = libraryFactory->getErrorText();
            throw juce::String ("Library is not correctly loaded. Error code: " + juce::String (code)
                                + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String()));
        }
    }

    module = factory->createDspBaseObject (moduleName);

    if (module == nullptr)
        throw juce::String ("The module " + moduleName + " wasn't found in the Library.");

    // Only the built-in modules are asked: a library's types are its own.
    if (builtIn)
        preparesAside = dynamic_cast<ScriptingDsp::PreparesAside*> (module);

    registerMethod1 ("processBlock", anyThread, [] (ApiClass* o, juce::var data)
    {
        self (o)->processBlock (data);
        return juce::var();
    });

    registerMethod2 ("prepareToPlay", notOnAudioThread, [] (ApiClass* o, juce::var rate, juce::var blockSize)
    {
        const double size = (double) blockSize;
        self (o)->prepareToPlay ((double) rate, std::isfinite (size) ? (int) juce::jlimit (-1.0, 1.0e9, size) : 0);
        return juce::var();
    });

    registerMethod2 ("setParameter", anyThread, [] (ApiClass* o, juce::var index, juce::var value)
    {
        self (o)->setParameter (toIndex (index), (float) (double) value);
        return juce::var();
    });

    registerMethod1 ("getParameter", anyThread, [] (ApiClass* o, juce::var index)
    {
        return self (o)->getParameter (toIndex (index));
    });

    registerMethod2 ("setStringParameter", anyThread, [] (ApiClass* o, juce::var index, juce::var text)
    {
        self (o)->setStringParameter (toIndex (index), text.toString());
        return juce::var();
    });

    registerMethod1 ("getStringParameter", notOnAudioThread, [] (ApiClass* o, juce::var index)
    {
        return juce::var (self (o)->getStringParameter (toIndex (index)));
    });

    registerMethod0 ("isBypassed", anyThread, [] (ApiClass* o) { return juce::var (self (o)->isBypassed()); });

    registerMethod1 ("setBypassed", anyThread, [] (ApiClass* o, juce::var shouldBeBypassed)
    {
        self (o)->setBypassed ((bool) shouldBeBypassed);
        return juce::var();
    });

    registerMethod0 ("getInfo", notOnAudioThread, [] (ApiClass* o) { return juce::var (self (o)->getInfo()); });
    registerMethod0 ("getNumParameters", anyThread, [] (ApiClass* o) { return juce::var (self (o)->getNumParameters()); });
    registerMethod0 ("getNumConstants", anyThread, [] (ApiClass* o) { return juce::var (self (o)->getNumModuleConstants()); });

    registerMethod1 ("getConstant", anyThread, [] (ApiClass* o, juce::var index)
    {
        return self (o)->getConstant (toIndex (index));
    });

    registerMethod1 ("getConstantId", anyThread, [] (ApiClass* o, juce::var index)
    {
        return juce::var (self (o)->getConstantId (toIndex (index)));
    });

    // The constants, in the module's order, until the table is full.
    const int numConstants = juce::jlimit (0, 4096, module->getNumConstants());
    int numRegistered = 0;

    for (int i = 0; i < numConstants; ++i)
    {
        const auto id = constantIdOf (*module, i);

        if (id.isNull())
            continue;

        int intValue = 0;
        float floatValue = 0.0f;
        char text[512] = {};
        size_t textSize = 0;
        float* data = nullptr;
        int dataSize = 0;

        juce::var value;

        if (module->getConstant (i, intValue))
            value = intValue;
        else if (module->getConstant (i, floatValue) && std::isfinite (floatValue))
            value = floatValue;
        else if (module->getConstant (i, text, textSize))
            value = juce::String::fromUTF8 (text, (int) juce::jmin ((size_t) 511, textSize));
        else if (module->getConstant (i, &data, dataSize) && data != nullptr && dataSize > 0)
            value = juce::var (new juce::VariantBuffer (data, dataSize));
        else
            continue;

        if (numRegistered == maxConstants)
            break;

        constantSources[numRegistered++] = i;
        registerConstant (id, value);
    }
}

void DspInstance::throwWhenUnloaded() const
{
    if (engineGone)
        throw juce::String ("The engine that made the module " + moduleName + " is gone");

    if (lostOnReload)
        throw juce::String ("The reloaded library has no module " + moduleName);

    if (waitingForReload)
        throw juce::String ("The library of " + moduleName + " is unloaded for recompiling: reload it first");
}

void DspInstance::updateBufferConstants() noexcept
{
    for (int k = 0; k < maxConstants; ++k)
    {
        auto* b = constantSources[k] >= 0 ? dynamic_cast<juce::VariantBuffer*> (getConstantValue (k).getObject()) : nullptr;

        if (b == nullptr)
            continue;

        float* data = nullptr;
        int dataSize = 0;

        if (module != nullptr && module->getConstant (constantSources[k], &data, dataSize) && data != nullptr && dataSize > 0)
            b->referToData (data, dataSize);
        else
            b->referToData (static_cast<float*> (nullptr), 0);
    }
}

void DspInstance::detachBufferConstants() noexcept
{
    for (int k = 0; k < maxConstants; ++k)
        if (auto* b = dynamic_cast<juce::VariantBuffer*> (getConstantValue (k).getObject()))
            b->referToData (static_cast<float*> (nullptr), 0);
}

//==============================================================================
void DspInstance::prepareToPlay (double sampleRate, int blockSize)
{
    if (blockSize <= 0 || ! (sampleRate > 0.0))
        return;

    if (! std::isfinite (sampleRate) || sampleRate > 1.0e6)
        throw juce::String ("Sample rate out of range: " + juce::String (sampleRate));

    if (blockSize > maxBlockSize)
        throw juce::String ("Block size " + juce::String (blockSize) + " is larger than " + juce::String (maxBlockSize));

    // Preparations take turns, each on the module the last one left.
    const std::lock_guard<std::mutex> turn (prepareLock);

    ScriptingDsp::PreparesAside* aside = nullptr;
    juce::uint32 generation = 0, changes = 0;
    SavedParameters saved;

    {
        SpinLock::ScopedLock sl (lock);
        throwWhenUnloaded();

        if (module == nullptr)
            return;

        aside = preparesAside;
        generation = moduleGeneration;

        if (! builtIn)
        {
            saved = saveParameters (*module);
            changes = parameterChanges;
        }
    }

    // Made aside, while blocks may run: only the swaps happen under the lock
    // the audio thread takes, and the old buffer, state and module are freed after it.
    juce::AudioSampleBuffer newBypassBuffer (maxChannels, blockSize);
    std::unique_ptr<ScriptingDsp::PreparesAside::State> state;
    std::unique_ptr<DspBaseObject, FactoryDelete> fresh (nullptr, FactoryDelete { factory.get() });
    SavedParameters latest;

    if (aside != nullptr)
        state = aside->prepareAside (sampleRate, blockSize);

    // A library's module: a new one with the same parameters, prepared here
    // (without one, the module is prepared in place under the lock).
    if (! builtIn)
    {
        fresh.reset (factory->createDspBaseObject (moduleName));

        if (fresh != nullptr)
        {
            restoreParameters (*fresh, saved);
            fresh->prepareToPlay (sampleRate, blockSize);
        }
    }

    SpinLock::ScopedLock sl (lock);
    throwWhenUnloaded();

    if (module == nullptr || moduleGeneration != generation)
        return;

    if (aside != nullptr)
    {
        aside->swapPrepared (state, sampleRate, blockSize);
    }
    else if (fresh != nullptr)
    {
        // parameters set on the module while the new one was prepared
        if (parameterChanges != changes)
        {
            latest = saveParameters (*module);
            restoreParameters (*fresh, latest);
        }

        auto* old = module;
        module = fresh.release();
        fresh.reset (old);
        ++moduleGeneration;
    }
    else
    {
        module->prepareToPlay (sampleRate, blockSize);
    }

    std::swap (bypassBuffer, newBypassBuffer);
    updateBufferConstants();
    preparedRate = sampleRate;
    preparedBlockSize = blockSize;
    prepared = true;
}

int DspInstance::collectChannels (const juce::var& data, float** channels, int& numSamples)
{
    auto* array = data.getArray();
    jassert (array != nullptr);

    if (auto* l = getLogger())
        l->logFailure (getProcessor(), DebugLogger::Location::ScriptFXRendering, array->size() == 2, 165.0);

    const int numChannels = array->size();

    if (numChannels > maxChannels)
        throw juce::String ("processBlock takes at most " + juce::String (maxChannels) + " buffers, not "
                            + juce::String (numChannels));

    numSamples = 0;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* b = dynamic_cast<juce::VariantBuffer*> (array->getReference (c).getObject());

        if (b == nullptr)
            throw juce::String ("processBlock must be called on array of buffers");

        if (c == 0)
            numSamples = b->getSize();
        else if (b->getSize() != numSamples)
            throw juce::String ("Buffer size mismatch");

        channels[c] = b->getWritePointer();
    }

    if (numSamples > preparedBlockSize)
        throw juce::String ("Buffers of " + juce::String (numSamples) + " samples are longer than the prepared block size "
                            + juce::String (preparedBlockSize));

    return numChannels;
}

void DspInstance::processBlock (const juce::var& data)
{
    auto* l = getLogger();
    auto* p = getProcessor();
    const auto id = debugId.toString();

    // Shows in the log when this thread had to wait for another one.
    if (l != nullptr && l->isLogging())
    {
        if (lock.tryEnter())
        {
            lock.exit();
        }
        else
        {
            DebugLogger::Failure f;
            f.failureType = (int) DebugLogger::FailureType::PriorityInversion;
            f.location = (int) DebugLogger::Location::DspInstanceRendering;
            f.id = id;
            f.processorId = p->getId();
            l->addFailure (f);
        }
    }

    SpinLock::ScopedLock sl (lock);

    if (! prepared)
        throw juce::String (moduleName + ": prepareToPlay must be called before processing buffers.");

    throwWhenUnloaded();

    if (module == nullptr || (bypassed.load() && ! bypassChangePending))
        return;

    float* channels[maxChannels] = {};
    int numSamples = 0;
    int numChannels = 0;

    if (data.isArray())
    {
        numChannels = collectChannels (data, channels, numSamples);
    }
    else
    {
        auto* buffer = dynamic_cast<juce::VariantBuffer*> (data.getObject());

        if (buffer == nullptr)
            throw juce::String ("Data Buffer is not valid");

        numSamples = buffer->getSize();

        if (numSamples > preparedBlockSize)
            throw juce::String ("Buffers of " + juce::String (numSamples) + " samples are longer than the prepared block size "
                                + juce::String (preparedBlockSize));

        channels[0] = buffer->getWritePointer();
        numChannels = 1;
    }

    if (numChannels == 0 || numSamples == 0)
        return;

    const auto check = [&] (DebugLogger::Location location)
    {
        if (l != nullptr)
            for (int c = 0; c < juce::jmin (2, numChannels); ++c)
                l->checkSampleData (p, location, c == 0, channels[c], numSamples, id);
    };

    check (DebugLogger::Location::DspInstanceRendering);

    for (int c = 0; c < numChannels; ++c)
        FloatSanitizers::sanitizeArray (channels[c], numSamples);

    const bool crossfade = bypassChangePending;

    // the dry signal of every channel, for the crossfade
    if (crossfade)
        for (int c = 0; c < numChannels; ++c)
            bypassBuffer.copyFrom (c, 0, channels[c], numSamples);

    module->processBlock (channels, numChannels, numSamples);

    if (! crossfade)
        check (DebugLogger::Location::DspInstanceRenderingPost);

    for (int c = 0; c < numChannels; ++c)
        FloatSanitizers::sanitizeArray (channels[c], numSamples);

    if (crossfade)
    {
        // dry from a to b, processed from b to a
        const float a = bypassed.load() ? 0.0f : 1.0f;
        const float b = 1.0f - a;

        for (int c = 0; c < numChannels; ++c)
        {
            bypassBuffer.applyGainRamp (c, 0, numSamples, a, b);
            bypassBuffer.addFromWithRamp (c, 0, channels[c], numSamples, b, a);
            juce::FloatVectorOperations::copy (channels[c], bypassBuffer.getReadPointer (c), numSamples);
        }

        bypassChangePending = false;
        check (DebugLogger::Location::DspInstanceRenderingPost);
    }
}

//==============================================================================
void DspInstance::setParameter (int index, float value)
{
    checkIndex (index);

    if (! std::isfinite (value))
        throw juce::String ("Parameter values must be finite numbers");

    SpinLock::ScopedLock sl (lock);
    throwWhenUnloaded();

    if (module != nullptr && index < module->getNumParameters())
    {
        module->setParameter (index, value);
        ++parameterChanges;
    }
}

juce::var DspInstance::getParameter (int index) const
{
    checkIndex (index);
    SpinLock::ScopedLock sl (lock);
    throwWhenUnloaded();

    if (module == nullptr)
        return juce::var::undefined();

    return (double) module->getParameter (index);
}

void DspInstance::setStringParameter (int index, const juce::String& text)
{
    checkIndex (index);
    SpinLock::ScopedLock sl (lock);
    throwWhenUnloaded();

    if (module != nullptr)
    {
        module->setStringParameter (index, text.toRawUTF8(), text.getNumBytesAsUTF8());
        ++parameterChanges;
    }
}

juce::String DspInstance::getStringParameter (int index) const
{
    checkIndex (index);
    SpinLock::ScopedLock sl (lock);
    throwWhenUnloaded();

    if (module == nullptr)
        return {};

    size_t length = 0;
    const char* text = module->getStringParameter (index, length);

    if (text == nullptr)
        return {};

    return juce::String::fromUTF8 (text, (int) juce::jmin ((size_t) 65536, length));
}

void DspInstance::setBypassed (bool shouldBeBypassed)
{
    SpinLock::ScopedLock sl (lock);
    bypassed = shouldBeBypassed;
    bypassChangePending = true;
}

int DspInstance::getNumParameters() const
{
    SpinLock::ScopedLock sl (lock);
    return module != nullptr ? module->getNumParameters() : 0;
}

int DspInstance::getNumModuleConstants() const
{
    SpinLock::ScopedLock sl (lock);
    return module != nullptr ? module->getNumConstants() : 0;
}

juce::var DspInstance::getConstant (int index) const
{
    SpinLock::ScopedLock sl (lock);

    if (module == nullptr && ! waitingForReload)
        return 0;

    return getConstantValue (index);
}

juce::String DspInstance::getConstantId (int index) const
{
    SpinLock::ScopedLock sl (lock);

    if (module == nullptr && ! waitingForReload)
        return {};

    return getConstantName (index).toString();
}

int DspInstance::indexForKey (const juce::var& key) const
{
    if (key.isString())
    {
        const auto name = key.toString();
        const int i = name.isNotEmpty() ? indexOfConstant (juce::Identifier (name)) : -1;
        return i >= 0 && getConstantValue (i).isInt() ? (int) getConstantValue (i) : -1;
    }

    const auto value = getConstantValue (toIndex (key));
    return value.isInt() ? (int) value : 0;
}

juce::String DspInstance::getInfo() const
{
    SpinLock::ScopedLock sl (lock);
    throwWhenUnloaded();

    if (module == nullptr)
        return "No module loaded";

    juce::String info;
    info << "Name: " << moduleName << "\n";

    const int numParameters = module->getNumParameters();
    info << "Parameters: " << numParameters << "\n";

    for (int i = 0; i < juce::jlimit (0, 4096, numParameters); ++i)
        info << "Parameter #" << i << ": current value: " << juce::String (module->getParameter (i)) << "\n";

    info << "\n";

    const int numConstants = module->getNumConstants();
    info << "Constants: " << numConstants << "\n";

    for (int i = 0; i < juce::jlimit (0, maxConstants, numConstants); ++i)
        info << "Constant #" << i << ": " << getConstantName (i).toString() << " = " << getConstantValue (i).toString() << "\n";

    return info;
}

//==============================================================================
DspInstance::SavedParameters DspInstance::saveParameters (DspBaseObject& m)
{
    SavedParameters saved;
    const int numParameters = juce::jlimit (0, 4096, m.getNumParameters());

    for (int i = 0; i < numParameters; ++i)
    {
        saved.values.push_back (m.getParameter (i));
        size_t length = 0;

        if (const char* text = m.getStringParameter (i, length))
            saved.texts.emplace_back (i, juce::String::fromUTF8 (text, (int) juce::jmin ((size_t) 65536, length)));
    }

    return saved;
}

void DspInstance::restoreParameters (DspBaseObject& m, const SavedParameters& saved)
{
    const int numParameters = juce::jmin ((int) saved.values.size(), m.getNumParameters());

    for (int i = 0; i < numParameters; ++i)
        if (std::isfinite (saved.values[(size_t) i]))
            m.setParameter (i, saved.values[(size_t) i]);

    for (const auto& [index, text] : saved.texts)
        if (index < m.getNumParameters())
            m.setStringParameter (index, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void DspInstance::releaseModule (Release why)
{
    // Waits for a preparation: a library's new module is in place before the library closes.
    const std::lock_guard<std::mutex> turn (prepareLock);
    DspBaseObject* old = nullptr;

    {
        SpinLock::ScopedLock sl (lock);

        if (why == Release::engineGone)
        {
            engineGone = true;
            logger = nullptr;
            setThreadsForRules (nullptr);
        }
        else if (module != nullptr)
        {
            waitingForReload = true;
        }

        if (module == nullptr)
            return;

        detachBufferConstants();
        std::swap (old, module);
        preparesAside = nullptr;
        ++moduleGeneration;
    }

    // No other thread reaches the module now: its parameters are read and it
    // is destroyed outside the lock.
    if (why == Release::forReload)
        savedParameters = saveParameters (*old);

    factory->destroyDspBaseObject (old);
}

void DspInstance::recreateModule()
{
    bool wasPrepared = false;
    double rate = 0.0;
    int blockSize = 0;
    SavedParameters saved;

    {
        SpinLock::ScopedLock sl (lock);

        if (! waitingForReload || engineGone)
            return;

        wasPrepared = prepared;
        rate = preparedRate;
        blockSize = preparedBlockSize;
        std::swap (saved, savedParameters);
    }

    // Set up before any other thread reaches it.
    auto* fresh = factory->createDspBaseObject (moduleName);

    if (fresh == nullptr)
    {
        SpinLock::ScopedLock sl (lock);
        lostOnReload = true;
        std::swap (saved, savedParameters);
        return;
    }

    restoreParameters (*fresh, saved);

    if (wasPrepared)
        fresh->prepareToPlay (rate, blockSize);

    SpinLock::ScopedLock sl (lock);
    module = fresh;
    ++moduleGeneration;
    waitingForReload = false;
    lostOnReload = false;
    updateBufferConstants();
}

} // namespace orva
