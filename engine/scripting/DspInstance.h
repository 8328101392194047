#pragma once

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/modules/dsp/DspHelpers.h"
#include "engine/scripting/DspFactory.h"
#include "engine/scripting/interpreter/BlockProcessingObject.h"
#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{

class DebugLogger;
namespace ScriptingDsp { class PreparesAside; }

/** The script object that owns one DSP module made by a factory: scripts
    prepare it, set and read its parameters, read its constants by name,
    bypass it with a one-block crossfade and hand it buffers to process.

    Every call that reaches the module runs under the handle's spin lock, so
    a block on the audio thread and a parameter change on another thread
    never meet inside the module. processBlock() cleans the samples of
    denormals, infinities and NaNs before and after the module and allocates
    nothing; preparing (which allocates) is refused on the audio thread, and
    what it allocates is made outside the lock and swapped in under it: a
    built-in module's state (see ScriptingDsp::PreparesAside), or a new
    module of a library's, made with the parameters of the one it replaces
    (a library that makes none has its module prepared under the lock).
    A bypass change crossfades over the next block, whatever the layout of
    the data: one buffer, or an array of one to maxChannels buffers.

    The handle keeps its factory (counted) and attaches to the factory's
    processor while that exists; the factory belongs to one engine.

    Refused with a text (thrown): processing before preparing, more than
    maxChannels buffers, buffers of different sizes or longer than the
    prepared block size, negative parameter indexes, values that are not
    finite, any call to a module whose library is unloaded for recompiling,
    and any call once the engine that made the module is gone.
*/
class DspInstance : public ConstScriptingObject,
                    public AssignableObject,
                    public BlockProcessingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DspInstance>;

    static constexpr int maxChannels = 16;
    static constexpr int maxBlockSize = 65536;
    static constexpr int maxConstants = 48;

    /** Makes, attaches and initialises a handle for the factory's module of
        that name; fails with the handle's text (the handle is released then). */
    static juce::var create (DspFactory& factory, const juce::String& moduleName);

    ~DspInstance() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }
    juce::String dataTypeText() const override { return "DSP object"; }
    juce::Identifier instanceId() const override { return moduleName.isEmpty() ? juce::Identifier() : juce::Identifier (moduleName); }

    //==============================================================================
    /** Not the audio thread; preparations and releaseModule() take turns. */
    void prepareToPlay (double sampleRate, int blockSize);
    void processBlock (const juce::var& data);
    void setParameter (int index, float value);
    juce::var getParameter (int index) const;
    void setStringParameter (int index, const juce::String& text);
    juce::String getStringParameter (int index) const;
    bool isBypassed() const noexcept { return bypassed.load(); }
    void setBypassed (bool shouldBeBypassed);
    juce::String getInfo() const;
    int getNumParameters() const;
    int getNumModuleConstants() const;
    juce::var getConstant (int index) const;
    juce::String getConstantId (int index) const;

    bool isPrepared() const noexcept { return prepared; }
    const juce::String& getModuleName() const noexcept { return moduleName; }
    DspBaseObject* getModule() const noexcept { return module; }

    //==============================================================================
    // handle[index] and handle[index] = value

    void storeAt (int index, const juce::var& newValue) override { setParameter (index, (float) (double) newValue); }
    juce::var loadAt (int index) const override { return getParameter (index); }
    int indexForKey (const juce::var& key) const override;

    /** handle << data and handle >> data */
    void processScriptData (const juce::var& data) override { processBlock (data); }

    //==============================================================================
    enum class Release
    {
        forReload,  ///< the library closes for a recompile: recreateModule() brings a new one
        engineGone  ///< for good: every call fails from now on
    };

    /** The module goes (destroyed through its factory, whose library is
        still loaded; its parameters are kept for a reload); calls then fail
        until recreateModule(), or for good. Not the audio thread. */
    void releaseModule (Release why);

    /** A new module from the reloaded library, with the parameters the last
        one had, prepared as it was. Not the audio thread. */
    void recreateModule();

private:
    DspInstance (DspFactory& f, const juce::String& name);

    void initialise();
    void throwWhenUnloaded() const;
    void updateBufferConstants() noexcept;
    void detachBufferConstants() noexcept;
    DebugLogger* getLogger() const noexcept;

    /** Channel pointers of a block, checked; the number of channels. */
    int collectChannels (const juce::var& data, float** channels, int& numSamples);

    /** A module's numbers and texts. */
    struct SavedParameters
    {
        std::vector<float> values;
        std::vector<std::pair<int, juce::String>> texts;
    };

    /** Read from a module no other thread reaches (or under the lock). */
    static SavedParameters saveParameters (DspBaseObject& m);

    /** Given to a module no other thread reaches. */
    static void restoreParameters (DspBaseObject& m, const SavedParameters& saved);

    mutable SpinLock lock;
    std::mutex prepareLock;                                   // preparations and releases take turns, outside the spin lock
    const juce::String moduleName;
    DspBaseObject* module = nullptr;
    ScriptingDsp::PreparesAside* preparesAside = nullptr;   // the module's, for a built-in one that allocates
    juce::uint32 moduleGeneration = 0;                        // counts every change of module
    juce::uint32 parameterChanges = 0;                        // counts the parameters set on the module
    DspFactory::Ptr factory;
    DynamicDspFactory* libraryFactory = nullptr;
    const bool builtIn;                                       // a StaticDspFactory's module: never replaced to prepare it
    juce::AudioSampleBuffer bypassBuffer;
    std::atomic<bool> bypassed { false };
    bool bypassChangePending = false;
    bool prepared = false;
    bool waitingForReload = false;
    bool lostOnReload = false;
    bool engineGone = false;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;
    SavedParameters savedParameters;
    int constantSources[maxConstants];                        // the module's index of each table entry, -1 for none
    juce::Identifier debugId;
    DebugLogger* logger = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DspInstance)
};

} // namespace orva
