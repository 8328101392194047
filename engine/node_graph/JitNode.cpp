/*
 * Compiles a node's code text into one class instance per voice, runs it on the signal and mirrors
 * the functions it declares as node parameters. A text change compiles a fresh set under
 * compileLock, and trySwap() exchanges it with the playing set under codeLock; if that lock is
 * taken, the set is parked and compileDeferred() tries again later. Rendering tries the lock
 * without waiting and leaves the signal as it is when refused. Parameter values set outside a
 * voice are posted and picked up when a voice next renders. For export the text is wrapped into a
 * C++ class.
 */
#include "engine/node_graph/JitNode.h"

#include "engine/dsp_language/compiler/Scopes.h"
#include "engine/dsp_language/compiler/ClassCompiler.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/ProcessorState.h"
#include "engine/node_graph/CodeExport.h"
#include "engine/node_graph/NodeFactory.h"
#include "engine/scripting/base/ComplexDataHolder.h"

namespace nodeloom
{

//==============================================================================
OrvaBufferHandler::OrvaBufferHandler (orva::Processor* p) : processor (p) {}

// Publishes channel 0 of the processor's audio files as blocks that point into the file buffers. A
// missing or empty file is skipped, yet ids are made from the file index, so those of later files
// don't shift.
void OrvaBufferHandler::registerBuffers()
{
    auto* holder = dynamic_cast<orva::ComplexDataHolder*> (processor.get());

    if (holder == nullptr)
        return;

    for (int i = 0; i < holder->getNumAudioFiles(); ++i)
    {
        auto* file = holder->getOrCreateAudioFile (i);
        auto buffer = file != nullptr ? file->getBuffer() : nullptr;

        if (buffer == nullptr || buffer->getNumSamples() == 0 || buffer->all.getNumChannels() == 0)
            continue;

        published.addIfNotAlreadyThere (buffer.get());
        getData (getId (i, false), tamo::TypedValue::makeBlock (buffer->all.getWritePointer (0), buffer->getNumSamples()));
    }
}

namespace core
{

//==============================================================================
template <int NV>
jit_impl<NV>::jit_impl() : scope (std::make_unique<tamo::jit::GlobalScope>())
{
}

template <int NV>
jit_impl<NV>::~jit_impl() = default;

template <int NV>
void jit_impl<NV>::initialise (NodeBase* n)
{
    node = n;

    // The passes, the buffer handler and the callback are in place before the property is
    // initialised, because from then on a code value can arrive and start a compile.
    for (const char* pass : { "ConstantFolding", "DeadCodeElimination", "Inlining", "BinaryOpOptimisation" })
        scope->addOptimization (pass);

    auto* owner = n != nullptr ? dynamic_cast<orva::Processor*> (n->getScriptObjectOwner()) : nullptr;
    scope->setBufferHandler (new OrvaBufferHandler (owner));

    codeProperty.setAdditionalCallback ([this] (const juce::Identifier& id, const juce::var& v) { updateCode (id, v); });
    codeProperty.initialise (n, this);
}

template <int NV>
juce::String jit_impl<NV>::getCode() const
{
    const juce::ScopedLock sl (compileLock);
    return code;
}

template <int NV>
juce::String jit_impl<NV>::getLastError() const
{
    const juce::ScopedLock sl (compileLock);
    return lastError;
}

template <int NV>
juce::String jit_impl<NV>::getRuntimeError() const
{
    const juce::ScopedLock sl (compileLock);
    return runtimeError;
}

// Hands one error from the running code to reportRuntimeError() through a single slot. errorKind
// is its state: 0 is free, -1 is being filled, above 0 is ready to read. If two voices fail before
// the slot is read, the first claims it and the second error is dropped, but both records are
// cleared.
template <int NV>
void jit_impl<NV>::checkRuntimeErrors (const tamo::CallbackCollection& c) noexcept
{
    auto* r = c.getRuntimeErrors();

    if (r == nullptr || ! r->hasError())
        return;

    int none = 0;

    if (errorKind.compare_exchange_strong (none, -1))
    {
        errorLine.store (r->line, std::memory_order_relaxed);
        errorValue.store (r->value, std::memory_order_relaxed);
        // The kind goes last, with release order, so a reader that sees it also sees the line and
        // value. jmax keeps a kind of 0 from looking like a free slot.
        errorKind.store (juce::jmax (1, (int) r->kind), std::memory_order_release);
        errorReport.triggerAsyncUpdate();
    }

    r->clear();
}

template <int NV>
void jit_impl<NV>::reportRuntimeError()
{
    const int kind = errorKind.load (std::memory_order_acquire);

    if (kind <= 0)
        return;

    tamo::jit::RuntimeErrorRecord copy;
    copy.kind = kind;
    copy.line = errorLine.load (std::memory_order_relaxed);
    copy.value = errorValue.load (std::memory_order_relaxed);
    // The slot is freed after the copy; freed earlier, a voice could overwrite the line and value
    // while they are being read.
    errorKind.store (0, std::memory_order_release);

    const auto text = copy.toString();
    bool isNew = false;

    {
        const juce::ScopedLock sl (compileLock);
        runtimeError = text;
        isNew = text != loggedError;
        loggedError = text;
    }

    // Once per error of the code in force: a runaway loop recurs every block.
    if (isNew)
        juce::Logger::writeToLog ((node != nullptr ? node->getId() : juce::String ("jit")) + ": " + text);
}

// Takes a changed text and compiles it; an equal text does nothing. A text over the limit is still
// remembered in code, with lastError set, but it isn't compiled, so the instances in force go on
// playing.
template <int NV>
void jit_impl<NV>::updateCode (const juce::Identifier&, const juce::var& newValue)
{
    {
        const juce::ScopedLock sl (compileLock);
        const auto text = newValue.toString();

        if (text == code)
            return;

        code = text;

        if (text.length() > maxCodeLength)
        {
            lastError = "The code is longer than " + juce::String (maxCodeLength) + " characters";
            return;
        }
    }

    compile();
}

// Without a voice index there is one instance to serve, so a polyphonic node that hasn't been
// prepared compiles just the first; prepare() brings in the rest.
template <int NV>
int jit_impl<NV>::getNumInstancesToCompile() const noexcept
{
    return (NV == 1 || voiceIndex.load() == nullptr) ? 1 : NV;
}

template <int NV>
void jit_impl<NV>::compile()
{
    const juce::ScopedLock sl (compileLock);
    compileText (code);
}

// Call it with compileLock held. It builds a complete new set, with a separate class object per
// voice, and returns on the first failure with the playing set untouched.
template <int NV>
void jit_impl<NV>::compileText (const juce::String& text)
{
    const int count = getNumInstancesToCompile();
    auto fresh = std::make_unique<InstanceList> ((size_t) count);

    const double sampleRate = lastSampleRate.load();
    const int blockSize = lastBlockSize.load(), numChannels = lastNumChannels.load();

    for (auto& i : *fresh)
    {
        juce::String error;
        i.collection.obj = tamo::CompiledClassHandle::compile (*scope, text, error);

        if (error.isNotEmpty())
        {
            lastError = error;
            return;
        }

        if (auto r = i.collection.setupCallbacks(); r.failed())
        {
            lastError = r.getErrorMessage();
            bindingUnavailable = true;
            return;
        }

        i.collection.prepare (sampleRate, blockSize, numChannels);
    }

    lastError = {};
    runtimeError = {};
    loggedError = {};
    bindingUnavailable = false;
    trySwap (std::move (fresh), text);
}

// Doesn't wait for the readers: with the lock refused, the set and its text are parked and the
// updater is triggered. A null pending afterwards therefore means that the swap took place, which
// compileDeferred() relies on.
template <int NV>
void jit_impl<NV>::trySwap (std::unique_ptr<InstanceList> fresh, const juce::String& forCode)
{
    {
        const orva::TryReadWriteLock::ScopedTryWriteLock wl (codeLock);

        if (! wl.isHeld())
        {
            pending = std::move (fresh);
            pendingCode = forCode;
            updater.triggerAsyncUpdate();
            return;
        }

        // Exchanges as many instances as were compiled. A set of one changes the first instance
        // and leaves the others, and numCompiled = 1 tells prepare() that the voices aren't
        // complete.
        auto* target = instances.begin();

        for (size_t i = 0; i < fresh->size(); ++i)
            std::swap (target[i], (*fresh)[i]);

        compiledCode = forCode;
        numCompiled = (int) fresh->size();
        pending.reset();
    }

    // The instances swapped out die here, after the swap.
    fresh.reset();
}

// The later attempt after a refused swap or an incomplete prepare(). A parked set is used if its
// text and its number of instances still fit; otherwise the code is compiled anew.
template <int NV>
void jit_impl<NV>::compileDeferred()
{
    const juce::ScopedLock sl (compileLock);

    const bool swapped = [this]
    {
        if (pending != nullptr && pendingCode == code && (int) pending->size() == getNumInstancesToCompile())
        {
            // pending is moved from here and stays null unless trySwap() parks the set again.
            trySwap (std::move (pending), pendingCode);
            return pending == nullptr;
        }

        // The code in force, for every voice (after a failed compile the previous text).
        if (pending == nullptr && code != compiledCode && lastError.isNotEmpty())
            compileText (compiledCode);
        else
            compileText (code);

        return pending == nullptr && lastError.isEmpty();
    }();

    // A swap made directly from updateCode() doesn't come through here; the node hears of that
    // change through its listener on the Code property.
    if (swapped && onSwap)
        onSwap();
}

//==============================================================================
template <int NV>
typename jit_impl<NV>::Listing jit_impl<NV>::listParameters (juce::Array<ParameterData>& d)
{
    const orva::TryReadWriteLock::ScopedTryWriteLock wl (codeLock);

    if (! wl.isHeld())
        return Listing::busy;

    if (numCompiled.load() == 0 && bindingUnavailable.load())
        return Listing::unavailable;

    const auto& list = instances.getFirst().collection.parameters;

    // The first unnamed slot ends the list: with slots named "Gain", nothing and "Mix", Gain alone
    // is declared.
    for (int p = 0; p < juce::jmin (maxParameters, list.size()); ++p)
    {
        if (list.getReference (p).name.isEmpty())
            break;

        ParameterData pd (list.getReference (p).name, { 0.0, 1.0 }, 0.0);
        // Captures the slot number, not the compiled function, so the callback stays usable after
        // a swap: setParameter() looks up the function in force.
        pd.callback = [this, p] (double v) { setParameter (p, v); };
        pd.oneCallOutsideVoice = true;
        d.add (std::move (pd));
    }

    return Listing::listed;
}

// Within a rendering voice the compiled function is called directly, on that voice's instance
// alone. From anywhere else, or when the lock is refused, the value is posted and takeParameters()
// delivers it later. A slot outside 0 to maxParameters - 1 is ignored.
template <int NV>
void jit_impl<NV>::setParameter (int p, double value) noexcept
{
    if (! juce::isPositiveAndBelow (p, maxParameters))
        return;

    auto& request = requests[(size_t) p];

    if (getRenderingVoice (instances) >= 0)
    {
        const orva::TryReadWriteLock::ScopedTryReadLock sl (codeLock);

        if (sl.isHeld())
        {
            auto& i = instances.get();
            const auto& list = i.collection.parameters;

            if (p < list.size() && list.getReference (p).f != nullptr)
            {
                i.collection.setLoopBudget (1);
                list.getReference (p).f (value);
                checkRuntimeErrors (i.collection);
            }

            // Marks the posted value as seen, else the voice's next takeParameters() could put an
            // older posted value over this one.
            request.markTaken (i.seen[(size_t) p]);
            return;
        }
    }

    request.post (value);
}

// Runs compiled code, so the caller holds the read lock and has set the loop budget. An instance
// keeps its own seen mark per slot, so a value posted once reaches the voices independently,
// whenever they come to render.
template <int NV>
void jit_impl<NV>::takeParameters (Instance& i) noexcept
{
    const auto& list = i.collection.parameters;
    const int n = juce::jmin (maxParameters, list.size());

    for (int p = 0; p < n; ++p)
        if (auto f = list.getReference (p).f)
            requests[(size_t) p].takeInto (i.seen[(size_t) p], [f] (double v) { f (v); });
}

//==============================================================================
template <int NV>
typename jit_impl<NV>::Instance* jit_impl<NV>::getRenderedInstance() noexcept
{
    return &instances.get();
}

template <int NV>
void jit_impl<NV>::prepare (PrepareSpecs specs)
{
    lastSampleRate = specs.sampleRate;
    lastBlockSize = specs.blockSize;
    lastNumChannels = specs.numChannels;
    voiceIndex = specs.voiceIndex;
    instances.prepare (specs.voiceIndex);

    {
        const orva::TryReadWriteLock::ScopedTryReadLock sl (codeLock);

        if (sl.isHeld())
        {
            // Instances past numCompiled have not been given the current code. Before the first
            // compile the count is 0 and n is 1; with a full set n is NV.
            const int n = juce::jmin (NV, juce::jmax (1, numCompiled.load()));

            for (int i = 0; i < n; ++i)
            {
                instances.begin()[i].collection.prepare (specs.sampleRate, specs.blockSize, specs.numChannels);
                checkRuntimeErrors (instances.begin()[i].collection);
            }
        }
    }

    // Code that reached only the first instance reaches every voice now: at
    // once off the audio thread (voices play the code from their first
    // block), else compiled on the message thread.
    if constexpr (NV > 1)
    {
        if (specs.voiceIndex != nullptr && numCompiled.load() > 0 && numCompiled.load() < NV)
        {
            if (! isAudioThread())
            {
                // A try-lock, so a compile running on another thread isn't waited for; the updater
                // then covers whatever is still incomplete.
                const juce::ScopedTryLock sl (compileLock);

                if (sl.isLocked())
                    compileText (pending == nullptr && code != compiledCode && lastError.isNotEmpty() ? compiledCode : code);
            }

            if (numCompiled.load() < NV)
                updater.triggerAsyncUpdate();
        }
    }
}

template <int NV>
bool jit_impl<NV>::isAudioThread() const
{
    auto* n = node.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    auto* mc = network != nullptr ? network->getMainController() : nullptr;

    // Without an engine nothing tells: take the safe side.
    return mc == nullptr || mc->getKillStateHandler().isCurrentThreadAudio();
}

template <int NV>
void jit_impl<NV>::reset() noexcept
{
    const orva::TryReadWriteLock::ScopedTryReadLock sl (codeLock);

    if (! sl.isHeld())
        return;

    const auto resetOne = [this] (Instance& i)
    {
        // The budget comes first, as the parameter functions run compiled code too. The posted
        // values go in before the reset function so that it already works with them.
        i.collection.setLoopBudget (lastBlockSize.load());
        takeParameters (i);

        if (i.collection.resetFunction != nullptr)
            i.collection.resetFunction();

        checkRuntimeErrors (i.collection);
    };

    // A reset within a rendering voice touches that voice; in a polyphonic node with a voice
    // index, a call from outside the voices resets them all.
    if (NV == 1 || getRenderingVoice (instances) >= 0 || instances.getVoiceIndex() == nullptr)
        resetOne (instances.get());
    else
        for (auto& i : instances)
            resetOne (i);
}

// In a polyphonic node with a voice index, an event that arrives outside a voice has no target and
// is ignored.
template <int NV>
void jit_impl<NV>::handleOrvaEvent (orva::OrvaEvent& e) noexcept
{
    const orva::TryReadWriteLock::ScopedTryReadLock sl (codeLock);

    if (! sl.isHeld())
        return;

    Instance* target = nullptr;

    if (NV == 1 || instances.getVoiceIndex() == nullptr)
        target = &instances.getFirst();
    else if (getRenderingVoice (instances) >= 0)
        target = &instances.get();

    if (target != nullptr && target->collection.eventFunction != nullptr)
    {
        // The compiled function may alter its event; the copy keeps such changes from whoever uses
        // e afterwards.
        auto copy = e;
        target->collection.setLoopBudget (1);
        target->collection.eventFunction (&copy);
        checkRuntimeErrors (target->collection);
    }
}

// Runs the callback picked for block processing in place on the signal. A refused lock or code
// without a callback leaves the block as it came in, and channels past maxChannels are left alone.
template <int NV>
void jit_impl<NV>::process (SignalBlock& b) noexcept
{
    const orva::TryReadWriteLock::ScopedTryReadLock sl (codeLock);

    if (! sl.isHeld())
        return;

    auto& i = *getRenderedInstance();
    const auto& c = i.collection;
    const int mode = c.bestCallback[tamo::CallbackCollection::BlockProcessing];

    // A block call may loop for every sample of the block, a frame or sample call for its one.
    c.setLoopBudget (mode == tamo::CallbackCollection::ChannelCallback ? b.numSamples : 1);
    takeParameters (i);
    const int numChannels = juce::jmin (b.numChannels, maxChannels);

    switch (c.bestCallback[tamo::CallbackCollection::BlockProcessing])
    {
        case tamo::CallbackCollection::ChannelCallback:
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const tamo::BlockArgument a { 128, b.numSamples, b.data[ch] };
                c.processChannel (&a, ch);
            }
            break;

        case tamo::CallbackCollection::FrameCallback:
        {
            float frame[maxChannels];
            // Points at frame, so one argument serves the whole loop: a turn gathers sample s of
            // the channels, processes it and writes it back. With two channels frame holds
            // data[0][s] and data[1][s].
            const tamo::BlockArgument a { 128, numChannels, frame };

            for (int s = 0; s < b.numSamples; ++s)
            {
                for (int ch = 0; ch < numChannels; ++ch)
                    frame[ch] = b.data[ch][s];

                c.processFrame (&a);

                for (int ch = 0; ch < numChannels; ++ch)
                    b.data[ch][s] = frame[ch];
            }
            break;
        }

        case tamo::CallbackCollection::SampleCallback:
            // Channel by channel: code that keeps state sees the whole of channel 0 before the
            // first sample of channel 1.
            for (int ch = 0; ch < numChannels; ++ch)
                for (int s = 0; s < b.numSamples; ++s)
                    b.data[ch][s] = c.processSample (b.data[ch][s]);
            break;

        default:
            break;
    }

    checkRuntimeErrors (c);
}

template <int NV>
void jit_impl<NV>::processSingle (float* frame, int numChannels) noexcept
{
    const orva::TryReadWriteLock::ScopedTryReadLock sl (codeLock);

    if (! sl.isHeld())
        return;

    auto& i = *getRenderedInstance();
    const auto& c = i.collection;
    c.setLoopBudget (1);
    takeParameters (i);
    numChannels = juce::jlimit (0, maxChannels, numChannels);

    // Uses the choice made for frame processing, which may differ from the one process() uses.
    switch (c.bestCallback[tamo::CallbackCollection::FrameProcessing])
    {
        case tamo::CallbackCollection::ChannelCallback:
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const tamo::BlockArgument a { 128, 1, frame + ch };
                c.processChannel (&a, ch);
            }
            break;

        case tamo::CallbackCollection::FrameCallback:
        {
            const tamo::BlockArgument a { 128, numChannels, frame };
            c.processFrame (&a);
            break;
        }

        case tamo::CallbackCollection::SampleCallback:
            for (int ch = 0; ch < numChannels; ++ch)
                frame[ch] = c.processSample (frame[ch]);
            break;

        default:
            break;
    }

    checkRuntimeErrors (c);
}

// The members are defined in this source, so a voice count other than these two wouldn't link.
template class jit_impl<1>;
template class jit_impl<numPolyVoices>;

void registerJitNodes (NodeFactory& f)
{
    f.registerPolyNode (NodeFactory::makeItem<JitPolyNode> ("jit"));
    f.registerNode (NodeFactory::makeItem<JitNode> ("jit"));
}

} // namespace core

//==============================================================================
JitNodeBase::JitNodeBase (NodeBase& owner) : self (owner) {}

// The stored function captures this and has to be cleared while this object still lives, which the
// destructors of JitNode and JitPolyNode do by passing false.
void JitNodeBase::followSwaps (bool shouldFollow)
{
    std::function<void()> f;

    if (shouldFollow)
        f = [this] { updateParameters(); };

    if (auto* m = getMono())
        m->setSwapCallback (f);
    else if (auto* p = getPoly())
        p->setSwapCallback (f);
}

JitNodeBase::~JitNodeBase()
{
    codeListener.setCallback ({}, {}, orva::valuetree::AsyncMode::Unregistered, {});
}

void JitNodeBase::listenToCode()
{
    auto properties = self.getValueTree().getOrCreateChildWithName (PropertyIds::Properties, self.getUndoManager());
    auto codeTree = properties.getChildWithProperty (PropertyIds::ID, "Code");

    codeListener.setCallback (codeTree, { PropertyIds::Value }, orva::valuetree::AsyncMode::Synchronously,
                              [this] (const juce::Identifier&, const juce::var&) { updateParameters(); });
}

// Brings the node's parameters in line with the functions the code declares: undeclared ones are
// removed, known ones keep their value and get the new callback, new ones are added. A busy answer
// changes nothing and asks again asynchronously.
void JitNodeBase::updateParameters()
{
    using Listing = core::jit_impl<1>::Listing;
    juce::Array<ParameterData> list;
    auto answer = Listing::busy;

    if (auto* m = getMono())
        answer = m->listParameters (list);
    else if (auto* p = getPoly())
        answer = (Listing) (int) p->listParameters (list);

    if (answer == Listing::busy)
    {
        ++numRefused;
        retry.triggerAsyncUpdate();
        return;
    }

    if (answer == Listing::unavailable)
    {
        adoptStoredParameters();
        return;
    }

    auto* um = self.getUndoManager();

    // i stays put after a removal because the next parameter moves into its place: with A, B, C
    // and B undeclared, C is looked at as index 1.
    for (int i = 0; i < self.getNumParameters();)
    {
        auto* p = self.getParameter (i);
        const auto id = p->getId();
        bool declared = false;

        for (const auto& d : list)
            declared = declared || d.id == id;

        if (declared)
        {
            ++i;
            continue;
        }

        auto pt = p->getValueTree();
        pt.getParent().removeChild (pt, um);
        self.removeParameter (i);
    }

    auto parameterTree = self.getValueTree().getOrCreateChildWithName (PropertyIds::Parameters, um);

    for (const auto& d : list)
    {
        if (auto* existing = self.getParameter (d.id))
        {
            existing->setCallback (d.callback);

            // Freshly swapped instances may not know the value yet, so it is sent through the new
            // callback.
            if (d.callback)
                d.callback (existing->getValue());

            continue;
        }

        // A record already in the tree, as after loading, is reused with what it stores; a new one
        // is made from the declaration and appended outside the undo history.
        auto pt = parameterTree.getChildWithProperty (PropertyIds::ID, d.id);

        if (! pt.isValid())
        {
            pt = d.createValueTree();
            parameterTree.appendChild (pt, nullptr);
        }

        auto* p = new NodeBase::Parameter (&self, pt);
        p->setCallback (d.callback);
        p->setOneCallOutsideVoice (d.oneCallOutsideVoice);
        self.addParameter (p);
    }
}

void JitNodeBase::adoptStoredParameters()
{
    // Nothing is known of the code's functions: what the tree stores stays, without effect.
    for (const auto& pt : self.getValueTree().getChildWithName (PropertyIds::Parameters))
        if (const auto id = pt[PropertyIds::ID].toString(); id.isNotEmpty() && self.getParameter (id) == nullptr)
            self.addParameter (new NodeBase::Parameter (&self, pt));
}

OrvaDspBase* JitNodeBase::getImplementation() noexcept
{
    if (auto* m = getMono())
        return m;

    return getPoly();
}

const tamo::CallbackCollection& JitNodeBase::getCallbackCollection() const
{
    if (auto* m = getMono())
        return m->getFirstCollection();

    if (auto* p = getPoly())
        return p->getFirstCollection();

    static const tamo::CallbackCollection empty;
    return empty;
}

//==============================================================================
juce::String JitNodeBase::getStoredCode() const
{
    auto properties = self.getValueTree().getChildWithName (PropertyIds::Properties);
    return properties.getChildWithProperty (PropertyIds::ID, "Code")[PropertyIds::Value].toString();
}

juce::Result JitNodeBase::checkExportedCode (const juce::String& text)
{
    // The code goes into the source as it is: it may hold nothing that C++
    // reads otherwise (line splices, directives, literals).
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // Tab, line feed, carriage return and 32 to 126 pass, except backslash, hash and both
        // quotes. An e with an acute accent (233) fails, and the message names the first such
        // character.
        const auto c = *p;
        const bool allowed = c == '\t' || c == '\n' || c == '\r' || (c >= 32 && c < 127 && c != '\\' && c != '#' && c != '"' && c != '\'');

        if (! allowed)
            return juce::Result::fail ("Tamo code can't hold the character " + CodeExport::quoted (juce::String::charToString (c)));
    }

    return juce::Result::ok();
}

bool JitNodeBase::canExport() const
{
    return CodeExport::isValidIdentifier (self.getValueTree()[PropertyIds::ID].toString()) && checkExportedCode (getStoredCode()).wasOk();
}

// Expects canExport() to have agreed, since the stored code goes in unescaped and the id becomes
// part of C++ names. The class also embeds the node's whole tree as text, so that the editable
// node can be had back from it.
juce::String JitNodeBase::createCppClass (int numVoices, bool addRegistration) const
{
    using namespace CodeExport;
    const auto id = self.getValueTree()[PropertyIds::ID].toString();
    const auto& c = getCallbackCollection();

    juce::String body;
    body << sectionComment ("Definitions") << "\n";
    body << "SET_ORVA_NODE_ID (" << quoted (id) << ");\n";
    body << "SET_ORVA_FRAME_CALLBACK (" << c.getBestCallbackName (tamo::CallbackCollection::FrameProcessing) << ");\n";
    body << "SET_ORVA_BLOCK_CALLBACK (" << c.getBestCallbackName (tamo::CallbackCollection::BlockProcessing) << ");\n";
    body << "\n";
    body << sectionComment ("TAMO code body");
    body << getStoredCode();

    if (! body.endsWithChar ('\n'))
        body << "\n";

    body << sectionComment ("Autogenerated empty functions") << "\n";

    FunctionText snippet;
    snippet.resultType = "String";
    snippet.name = "getSnippetText";
    snippet.qualifier = " const override";
    snippet.body = "return " + quoted (orva::valueTreeToCompressedBase64 (self.getValueTree())) + ";\n";
    snippet.blankLine = true;
    body << snippet.toString();

    juce::StringArray lines;

    for (auto line : juce::StringArray::fromTokens (body, "\n", ""))
    {
        if (line.endsWithChar ('\r'))
            line = line.dropLastCharacters (1);

        while (line.startsWithChar ('\t'))
            line = line.substring (1);

        lines.add (line);
    }

    auto classText = "struct instance: public jit_base\n{\n" + lines.joinIntoString ("\n") + "};\n";

    if (addRegistration)
        classText << registrationMacroLine (numVoices > 1, true);

    // With the id "drive" and one voice this gives the namespace drive_impl and the alias drive,
    // made from hardcoded_jit with drive_impl::instance and 1.
    return namespaceText (id + "_impl", classText)
           + templateAliasLine (id, "hardcoded_jit", { id + "_impl::instance", numVoices > 1 ? "NUM_POLYPHONIC_VOICES" : "1" });
}

//==============================================================================
JitNode::JitNode (DspNetwork* n, juce::ValueTree t) : OrvaDspNodeBase<core::jit_impl<1>> (n, t), JitNodeBase (static_cast<NodeBase&> (*this))
{
    getObject().getScope().addDebugHandler (this);
    followSwaps (true);
    listenToCode();
}

JitNode::~JitNode()
{
    followSwaps (false);
}

juce::String JitNode::getExportTypeName (bool outerClass) const
{
    // The plain id names the type; the outer class is the full source text, or empty when the id
    // or the code can't be exported.
    if (! outerClass)
        return getValueTree()[PropertyIds::ID].toString();

    return canExport() ? CodeExport::formatCode (createCppClass (1, true)) : juce::String();
}

JitPolyNode::JitPolyNode (DspNetwork* n, juce::ValueTree t)
    : OrvaDspNodeBase<core::jit_impl<numPolyVoices>> (n, t), JitNodeBase (static_cast<NodeBase&> (*this))
{
    getObject().getScope().addDebugHandler (this);
    followSwaps (true);
    listenToCode();
}

JitPolyNode::~JitPolyNode()
{
    followSwaps (false);
}

juce::String JitPolyNode::getExportTypeName (bool outerClass) const
{
    if (! outerClass)
        return getValueTree()[PropertyIds::ID].toString();

    // Differs from the single-voice node in the alias, which gets NUM_POLYPHONIC_VOICES, and in
    // the polyphonic flag of the registration line.
    return canExport() ? CodeExport::formatCode (createCppClass (numPolyVoices, true)) : juce::String();
}

} // namespace nodeloom
