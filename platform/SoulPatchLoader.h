#pragma once

// The operations of the outside patch loader library that patch nodes load
// at run time (never linked): reference-counted interfaces that both sides
// implement, and the library's two entry points. Only declarations: the
// library brings the patch runtime, the engine the files and the cache.

#include <cstdint>

namespace orva::platform::soulpatch
{

/** The version the engine accepts from getSOULPatchLibraryVersion(). */
constexpr int requiredLibraryVersion = 4101;

constexpr const char* versionFunctionName = "getSOULPatchLibraryVersion";
constexpr const char* createBundleFunctionName = "createSOULPatchBundle";

/** Counted by both sides: release() of the last reference deletes it. */
class RefCounted
{
public:
    virtual int addRef() noexcept = 0;
    virtual int release() noexcept = 0;

protected:
    virtual ~RefCounted() = default;
};

/** A counted reference to one of these objects. */
template <class T>
class Ref
{
public:
    Ref() noexcept = default;
    explicit Ref (T* o) noexcept : object (o) { if (object != nullptr) object->addRef(); }
    Ref (const Ref& other) noexcept : Ref (other.object) {}
    Ref (Ref&& other) noexcept : object (other.object) { other.object = nullptr; }
    ~Ref() { reset(); }

    Ref& operator= (Ref other) noexcept
    {
        T* o = other.object;
        other.object = object;
        object = o;
        return *this;
    }

    /** Takes a reference the callee already counted for the caller (a "new ..." result). */
    static Ref adopt (T* o) noexcept
    {
        Ref r;
        r.object = o;
        return r;
    }

    void reset() noexcept
    {
        if (auto* o = object)
        {
            object = nullptr;
            o->release();
        }
    }

    T* get() const noexcept { return object; }
    T* operator->() const noexcept { return object; }
    explicit operator bool() const noexcept { return object != nullptr; }

private:
    T* object = nullptr;
};

/** A file or folder the engine hands the library (the patch and what it
    names). Texts stay valid while the object lives. */
class VirtualFile : public RefCounted
{
public:
    virtual const char* getName() = 0;
    virtual const char* getAbsolutePath() = 0;
    /** New objects, counted for the caller, or null. */
    virtual VirtualFile* getParent() = 0;
    virtual VirtualFile* getChildFile (const char* subPath) = 0;
    virtual std::int64_t getSize() = 0;
    virtual std::int64_t getLastModificationTime() = 0;
    /** Bytes read, 0 without content, -1 when the position can't be reached. */
    virtual std::int64_t read (std::uint64_t position, void* target, std::uint64_t numBytes) = 0;
};

/** Where the library keeps compiled code between runs: named items. */
class CompilerCache : public RefCounted
{
public:
    virtual void storeItemInCache (const char* key, const void* data, std::uint64_t size) = 0;
    /** The item's size; with a target of at least that size, the item is copied into it. 0 when missing. */
    virtual std::uint64_t readItemFromCache (const char* key, void* target, std::uint64_t targetSize) = 0;
};

/** The library's compile and run messages. */
class DebugMessageHandler : public RefCounted
{
public:
    virtual void handleDebugMessage (const char* message) = 0;
};

class Parameter : public RefCounted
{
public:
    virtual const char* getID() = 0;
    virtual float getMinValue() = 0;
    virtual float getMaxValue() = 0;
    virtual float getStep() = 0;
    virtual void setValue (float newValue) noexcept = 0;
};

struct PlayerConfiguration
{
    double sampleRate = 0.0;
    std::uint32_t maxFramesPerBlock = 0;
};

/** One MIDI message of a block: its frame and three bytes. */
struct MidiMessage
{
    std::uint32_t frameIndex = 0;
    std::uint8_t bytes[3] = {};
};

struct RenderContext
{
    const float* const* inputChannels = nullptr;
    float* const* outputChannels = nullptr;
    const MidiMessage* incomingMIDI = nullptr;
    MidiMessage* outgoingMIDI = nullptr;
    std::uint32_t numFrames = 0;
    std::uint32_t numInputChannels = 0;
    std::uint32_t numOutputChannels = 0;
    std::uint32_t numMIDIMessagesIn = 0;
    std::uint32_t maximumMIDIMessagesOut = 0;
    std::uint32_t numMIDIMessagesOut = 0;
};

class PatchPlayer : public RefCounted
{
public:
    enum RenderResult : int { ok = 0, noProgramLoaded = 1, wrongNumberOfChannels = 2 };

    virtual bool isPlayable() = 0;
    virtual bool needsRebuilding (const PlayerConfiguration& config) = 0;
    virtual int getNumInputBuses() = 0;
    virtual int getInputBusChannels (int bus) = 0;
    virtual int getNumOutputBuses() = 0;
    virtual int getOutputBusChannels (int bus) = 0;
    virtual int getNumParameters() = 0;
    /** Not counted for the caller: valid while the player lives. */
    virtual Parameter* getParameter (int index) = 0;
    virtual void reset() noexcept = 0;
    /** Audio thread: no allocation, no lock. */
    virtual int render (RenderContext& context) noexcept = 0;
};

class PatchBundle : public RefCounted
{
public:
    /** A new player, counted for the caller, or null. */
    virtual PatchPlayer* compileNewPlayer (const PlayerConfiguration& config, CompilerCache* cache,
                                           void* reserved1, void* reserved2, DebugMessageHandler* messages) = 0;
};

extern "C"
{
using GetLibraryVersionFunction = int (*)();
/** A new bundle for the patch file, counted for the caller, or null. */
using CreateBundleFunction = PatchBundle* (*) (VirtualFile* patchFile, void* reserved);
}

} // namespace orva::platform::soulpatch
