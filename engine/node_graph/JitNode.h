#pragma once

// Nodes that run Tamo code: the implementation object that compiles the
// node's "Code" and calls the compiled callbacks, the buffer handler that
// hands the processor's audio files to the code, and the mono and 256-voice
// nodes with their parameter list kept in step with the code.

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "engine/core/services/UpdateDispatcher.h"
#include "engine/core/threads/TryReadWriteLock.h"
#include "engine/dsp_language/api/CallbackCollection.h"
#include "engine/dsp_language/compiler/BaseCompiler.h"
#include "engine/dsp_language/compiler/DebugHandlers.h"
#include "engine/node_graph/NodeProperty.h"
#include "engine/node_graph/OrvaDspNodeBase.h"
#include "engine/scripting/api/objects/ScriptAudioFile.h"

namespace tamo::jit
{
class GlobalScope;
}

namespace nodeloom
{

/** Publishes the non-empty audio files of the processor's slots as
    "AudioFile0", "AudioFile1", ... (empty slots get a new audio file). The
    buffers stay alive as long as the handler. Compiling thread. */
class OrvaBufferHandler : public tamo::jit::BufferHandler
{
public:
    explicit OrvaBufferHandler (orva::Processor* p);

protected:
    void registerBuffers() override;

private:
    juce::WeakReference<orva::Processor> processor;
    juce::ReferenceCountedArray<orva::ScriptingObjects::ScriptAudioFile::RefCountedBuffer> published;
};

namespace core
{

/** The implementation of a code node with NV compiled instances of its
    "Code" (one per voice). A code change compiles on the changing thread
    into new instances built aside, prepared with the last preparation, and
    swapped in under the code lock's write scope; when the audio thread
    holds the lock the swap is retried on the message thread. Compiles are
    serialised; a failing compile keeps the instances in use.

    The audio thread takes the lock's read scope for every call and skips
    the call (the block passes unchanged) when a swap holds it. Parameter
    values from outside a voice are posted and taken by each instance at
    its next call; a set on the thread rendering a voice reaches that
    voice's instance at once. Once prepare brings a voice index, a 256-voice
    object whose code reached only its first instance compiles all of them
    on the message thread. */
template <int NV>
class jit_impl : public OrvaDspBase
{
public:
    static constexpr int maxParameters = 13;

    /** Longer code is kept but not compiled. */
    static constexpr int maxCodeLength = 1 << 20;

    /** The answer of a parameter listing. */
    enum class Listing
    {
        listed,      ///< the declarations of the code in force (maybe none)
        busy,        ///< the code lock was held: ask again
        unavailable  ///< the code compiled but its functions can't be bound: nothing known
    };

    jit_impl();
    ~jit_impl() override;

    void createParameters (juce::Array<ParameterData>& d) override { listParameters (d); }
    Listing listParameters (juce::Array<ParameterData>& d);

    void initialise (NodeBase* n) override;
    void prepare (PrepareSpecs specs) override;
    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override;
    bool isPolyphonic() const override { return NV > 1; }

    void process (SignalBlock& b) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept;

    /** The code property's callback: a new text compiles at once. */
    void updateCode (const juce::Identifier& id, const juce::var& newValue);

    /** The callback of parameter index p. Any thread. */
    void setParameter (int p, double value) noexcept;

    /** The first instance (the code in force). Not the audio thread. */
    const tamo::CallbackCollection& getFirstCollection() const noexcept { return instances.getFirst().collection; }

    juce::String getCode() const;

    /** The compile or binding error of the last compile; empty after a success. */
    juce::String getLastError() const;

    /** The last error the running code recorded ("Line n: ..."), once the
        message thread has taken it; empty after each compile. */
    juce::String getRuntimeError() const;

    /** How many instances run the code last accepted (NV once all did). */
    int getNumCompiledInstances() const noexcept { return numCompiled.load(); }

    orva::TryReadWriteLock& getCodeLock() noexcept { return codeLock; }
    tamo::jit::GlobalScope& getScope() noexcept { return *scope; }

    /** Called on the message thread after a deferred compile went in. Message thread. */
    void setSwapCallback (std::function<void()> f) { const juce::ScopedLock sl (compileLock); onSwap = std::move (f); }

private:
    struct Instance
    {
        tamo::CallbackCollection collection;
        std::array<std::uint32_t, (size_t) maxParameters> seen {};
    };

    using InstanceList = std::vector<Instance>;

    struct Updater : public orva::LockfreeAsyncUpdater
    {
        explicit Updater (jit_impl& o) : owner (o) {}
        void handleAsyncUpdate() override { owner.compileDeferred(); }
        jit_impl& owner;
    };

    struct ErrorReport : public orva::LockfreeAsyncUpdater
    {
        explicit ErrorReport (jit_impl& o) : owner (o) {}
        void handleAsyncUpdate() override { owner.reportRuntimeError(); }
        jit_impl& owner;
    };

    /** Hands what the code recorded to the message thread (the first error
        until it is taken) and clears the record. Audio thread, lock-free. */
    void checkRuntimeErrors (const tamo::CallbackCollection& c) noexcept;

    /** Whether the engine runs its audio on this thread (true without an engine). */
    bool isAudioThread() const;
    void reportRuntimeError();

    int getNumInstancesToCompile() const noexcept;
    void compile();
    void compileText (const juce::String& text);
    void compileDeferred();
    void trySwap (std::unique_ptr<InstanceList> fresh, const juce::String& forCode);
    Instance* getRenderedInstance() noexcept;
    void takeParameters (Instance& i) noexcept;

    orva::TryReadWriteLock codeLock;

    std::atomic<double> lastSampleRate { -1.0 };
    std::atomic<int> lastBlockSize { 0 }, lastNumChannels { 0 };
    std::atomic<VoiceIndex*> voiceIndex { nullptr };

    std::unique_ptr<tamo::jit::GlobalScope> scope;
    PolyData<Instance, NV> instances;
    std::array<VoiceRequest<double>, (size_t) maxParameters> requests;

    juce::CriticalSection compileLock; // compiles and the texts; never the audio thread
    juce::String code, compiledCode, lastError;
    std::unique_ptr<InstanceList> pending;
    juce::String pendingCode;
    std::atomic<int> numCompiled { 0 };
    std::atomic<bool> bindingUnavailable { false };
    std::function<void()> onSwap;

    NodePropertyT<juce::String> codeProperty { "Code", juce::String() };
    juce::WeakReference<NodeBase> node;

    // The error handed over: a kind above 0 once line and value are written (-1 while they are).
    std::atomic<int> errorKind { 0 }, errorLine { 0 }, errorValue { 0 };
    juce::String runtimeError, loggedError;

    Updater updater { *this };
    ErrorReport errorReport { *this };
};

extern template class jit_impl<1>;
extern template class jit_impl<numPolyVoices>;

} // namespace core

//==============================================================================
/** What both code nodes add to the node template: the parameter list that
    follows the code, the debug handler that drops the compiler's messages,
    and the class text of the export. */
class JitNodeBase : public tamo::jit::DebugHandler
{
public:
    explicit JitNodeBase (NodeBase& owner);
    ~JitNodeBase() override;

    void logMessage (const juce::String&) override {}

    /** Starts following the node's "Code" property (its value now, then every change). */
    void listenToCode();

    /** Declares the parameters of the code in force: those no declaration
        names go (parameter and tree), new ones come, kept ones get their value
        again. A busy listing changes nothing and asks again later; with no
        binding the stored parameters stay as they are. */
    void updateParameters();

    /** The first compiled instance. */
    const tamo::CallbackCollection& getCallbackCollection() const;

    /** Whether the id is an identifier and the code can be exported. */
    bool canExport() const;

    /** The exported class of the node (registered as a Tamo class when asked). */
    juce::String createCppClass (int numVoices, bool addRegistration) const;

    /** The "Value" of the stored "Code" property. */
    juce::String getStoredCode() const;

    /** Refuses code with characters that C++ would read as more than the code. */
    static juce::Result checkExportedCode (const juce::String& text);

    /** How many parameter listings the lock refused so far. */
    int getNumRefusedListings() const noexcept { return numRefused.load(); }

    /** The node's implementation object. */
    OrvaDspBase* getImplementation() noexcept;

protected:
    /** Re-declares the parameters after every deferred compile (or stops). */
    void followSwaps (bool shouldFollow);

    virtual core::jit_impl<1>* getMono() noexcept { return nullptr; }
    virtual core::jit_impl<numPolyVoices>* getPoly() noexcept { return nullptr; }
    const core::jit_impl<1>* getMono() const noexcept { return const_cast<JitNodeBase*> (this)->getMono(); }
    const core::jit_impl<numPolyVoices>* getPoly() const noexcept { return const_cast<JitNodeBase*> (this)->getPoly(); }

private:
    struct Retry : public orva::LockfreeAsyncUpdater
    {
        explicit Retry (JitNodeBase& o) : owner (o) {}
        void handleAsyncUpdate() override { owner.updateParameters(); }
        JitNodeBase& owner;
    };

    void adoptStoredParameters();

    NodeBase& self;
    orva::valuetree::PropertyListener codeListener;
    std::atomic<int> numRefused { 0 };
    Retry retry { *this };
};

class JitNode : public OrvaDspNodeBase<core::jit_impl<1>>,
                public JitNodeBase
{
public:
    JitNode (DspNetwork* n, juce::ValueTree t);
    ~JitNode() override;

    juce::String getExportTypeName (bool outerClass = false) const override;

protected:
    core::jit_impl<1>* getMono() noexcept override { return &getObject(); }
};

class JitPolyNode : public OrvaDspNodeBase<core::jit_impl<numPolyVoices>>,
                    public JitNodeBase
{
public:
    JitPolyNode (DspNetwork* n, juce::ValueTree t);
    ~JitPolyNode() override;

    juce::String getExportTypeName (bool outerClass = false) const override;

protected:
    core::jit_impl<numPolyVoices>* getPoly() noexcept override { return &getObject(); }
};

namespace core
{
/** Registers "jit" (the 256-voice item, then the mono one). */
void registerJitNodes (NodeFactory& f);
}

} // namespace nodeloom
