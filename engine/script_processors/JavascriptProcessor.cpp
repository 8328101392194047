// The script processor core: snippets, the compilation and its hand-over
// between threads, included files and the complex data holder.

#include "engine/script_processors/JavascriptProcessor.h"

#include "engine/core/services/MessageWindow.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/threads/LockFreeQueue.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/interpreter/ScriptingObject.h"
#include "engine/scripting/content/ScriptComponentEditBroadcaster.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva
{

using KSH = MainController::KillStateHandler;

//==============================================================================
// Watched files

FileChangeListener::~FileChangeListener()
{
    watchedFiles.clear();
}

// Without a file controller nothing is watched and the call has no effect.
void FileChangeListener::addFileWatcher (const juce::String& name)
{
    if (fileController != nullptr)
        watchedFiles.add (fileController->getExternalScriptFile (name));
}

// Names are compared exactly, and a name that isn't watched is ignored. An empty result stands for
// a file without an error, because compileFinished() passes the error message of each include as
// it is.
void FileChangeListener::setFileResult (const juce::String& name, const juce::String& result)
{
    for (auto* f : watchedFiles)
        if (f->getFileName() == name)
            f->setResult (result);
}

juce::String FileChangeListener::getWatchedFile (int index) const
{
    if (auto* f = watchedFiles[index].get())
        return f->getFileName();

    return {};
}

// An empty string has two meanings here: the file has no error, or there is no file at this index.
// A caller that has to tell them apart checks getWatchedFile() as well.
juce::String FileChangeListener::getWatchedResult (int index) const
{
    if (auto* f = watchedFiles[index].get())
        return f->getResult();

    return {};
}

FileChangeListener::Popup::~Popup()
{
    masterReference.clear();
}

// The entries are weak references, so a popup that was deleted in the meantime, even by the
// closing of an earlier one in this loop, reads as null and is skipped.
void FileChangeListener::closePopups (juce::Array<juce::WeakReference<Popup>>& list)
{
    // A window may forget others as it closes: the list is taken first.
    auto taken = std::move (list);
    // A moved-from list is not relied on to be empty. After this line, whatever a closing window
    // does to the member list can't disturb the loop over the taken one.
    list.clear();

    for (auto& p : taken)
        if (auto* popup = p.get())
            popup->closePopup();
}

void FileChangeListener::deleteAllPopups()
{
    closePopups (popups);
}

//==============================================================================
// Snippets

JavascriptProcessor::SnippetDocument::SnippetDocument (const juce::Identifier& name, const juce::String& parameterText)
    : callbackName (name)
{
    // The parameter text is split at spaces: "number value" gives two parameters, so numArgs is 2
    // and the template starts with "function onControl(number, value)". An empty text gives no
    // parameters and "()".
    parameters.addTokens (parameterText, " ", "");
    parameters.removeEmptyStrings();
    numArgs = parameters.size();

    // onInit is plain top-level code with no function around it, so its empty state is a single
    // space. The other callbacks start as a function with an empty body.
    if (callbackName.toString() == "onInit")
        emptyText = " ";
    else
        emptyText = "function " + callbackName.toString() + "(" + parameters.joinIntoString (", ") + ")\n{\n\t\n}\n ";

    replaceAllContent (emptyText);
    clearUndoHistory();
}

// True when the text differs from the untouched template in more than white space. "function
// onNoteOn(){}" still counts as empty, because both sides shrink to "functiononNoteOn(){}"; a
// comment in the body already counts as code.
bool JavascriptProcessor::SnippetDocument::holdsCode (const juce::String& text) const
{
    if (text.trim().isEmpty() || text.containsOnly (" \t\n\r\f\v"))
        return false;

    auto stripped = [] (const juce::String& t) { return t.removeCharacters (" \t\n\r"); };
    return stripped (text) != stripped (emptyText);
}

// Refreshes the cached flag behind isSnippetActive(). The event path reads this flag for every
// event and doesn't look at the text, so compileInternal() calls this before it decides whether to
// run a snippet.
void JavascriptProcessor::SnippetDocument::checkIfScriptActive()
{
    isActive = holdsCode (getAllContent());
}

juce::String JavascriptProcessor::SnippetDocument::getSnippetAsString() const
{
    // Decided from the text itself, so that a text restored or edited since the
    // last compilation is stored as it is.
    const auto& text = getAllContent();
    // An empty snippet is returned as its template and not as blank text, because
    // parseSnippetsFromString() needs to find the function head of each callback after onInit.
    return holdsCode (text) ? text : emptyText;
}


//==============================================================================
/** The completions of compilations refused on an audio thread, moved there
    into cells made beforehand, until the scripting thread reports them. */
struct JavascriptProcessor::RefusedOnAudioThread
{
    static constexpr int capacity = 8;

    LockFreeQueue<ResultFunction, QueueProducers::manyInOrder> completions { (size_t) capacity };
    std::atomic<int> numRefused { 0 }; // also those whose completion found no room
};

JavascriptProcessor::JavascriptProcessor (MainController* mc)
    : FileChangeListener (mc),
      ComplexDataHolder (mc),
      mainController (mc),
      allInterfaceData ("UIData"),
      refusedOnAudioThread (std::make_unique<RefusedOnAudioThread>())
{
    if (mc != nullptr)
        runLock.setThreads (&mc->getKillStateHandler());

    scriptEngine = std::make_unique<OrvaJavascriptEngine> (this);
    // These two connections belong to the interpreter and not to the processor, so setupEngine()
    // makes them again for each new one.
    scriptEngine->setRunLock (&runLock);
    scriptEngine->setDeferredReleaseRequest (&requestDeferredRelease, this);
    lockedOutReporter = std::make_unique<LockedOutReporter> (*this);

    if (mc != nullptr)
        callStackEnabled = (bool) mc->getCompilerSetting ("EnableCallstack");

    juce::ValueTree desktop ("ContentProperties");
    desktop.setProperty ("DeviceType", "Desktop", nullptr);
    allInterfaceData.addChild (desktop, -1, nullptr);
}

// JavascriptMidiProcessor calls cleanupEngine() in its own destructor, so for it the engine is
// already null here. At this point the derived part of the object is gone and asProcessor() would
// return null.
JavascriptProcessor::~JavascriptProcessor()
{
    deleteAllPopups();
    scriptEngine = nullptr;
    allInterfaceData = {};
    breakpoints.clear();
    breakpointListeners.clear();
    masterReference.clear();
    // The ScriptRunner base has a master reference of its own, apart from the one cleared on the
    // line before.
    ScriptRunner::masterReference.clear();
}

// An index without a snippet counts as inactive.
bool JavascriptProcessor::isCallbackActive (int index) const
{
    const auto* snippet = getSnippet (index);
    return snippet != nullptr && snippet->isSnippetActive();
}

// The processor is a sibling base of the same object, which only a dynamic_cast can reach. The
// result is null for an object that is no Processor, and also while the base classes are being
// destroyed.
Processor* JavascriptProcessor::asProcessor() const noexcept
{
    return dynamic_cast<Processor*> (const_cast<JavascriptProcessor*> (this));
}

namespace
{
/** Frees what the processor's interpreter kept for later. The message thread
    never waits for a script: while one runs, it tries again a little later. */
void releaseDeferredScriptValues (Dispatchable* d)
{
    // The static cast holds because requestDeferredRelease() hands over the Processor itself. The
    // dynamic cast then crosses from there to the script side.
    auto* owner = dynamic_cast<JavascriptProcessor*> (static_cast<Processor*> (d));

    if (owner == nullptr)
        return;

    // the interpreter is not replaced meanwhile
    const ScriptRunLock::Scoped run (&owner->getRunLock(), ScriptRunLock::Scoped::Mode::tryOnce);

    if (! run.isEntered())
    {
        // The retry holds only a weak reference: if the processor is deleted within the 30 ms, the
        // chain of retries ends. Otherwise it repeats until the lock is free.
        juce::Timer::callAfterDelay (30, [safe = juce::WeakReference<Dispatchable> (d)]
        {
            if (auto* target = safe.get())
                releaseDeferredScriptValues (target);
        });

        return;
    }

    if (auto* engine = owner->getScriptEngine())
        engine->releaseDeferredValues();
}
} // namespace

// The interpreter gets this as a plain function pointer, so the processor travels in the untyped
// context and must be a JavascriptProcessor pointer. False means that nothing was queued and the
// values stay where they are.
bool JavascriptProcessor::requestDeferredRelease (void* context) noexcept
{
    auto* self = static_cast<JavascriptProcessor*> (context);
    auto* p = self->asProcessor();

    if (p == nullptr || self->mainController == nullptr)
        return false;

    return self->mainController->callOnMessageThreadLater (p, [] (Dispatchable* d, std::int64_t)
    {
        releaseDeferredScriptValues (d);
        return Dispatchable::Status::OK;
    }, 0);
}

// The cast is done once and its result kept; a null result is not remembered and is looked up
// again on the next call.
ProcessorWithScriptingContent* JavascriptProcessor::getContentSide() const noexcept
{
    if (contentSide == nullptr)
        contentSide = dynamic_cast<ProcessorWithScriptingContent*> (const_cast<JavascriptProcessor*> (this));

    return contentSide;
}

ScriptingApi::Content* JavascriptProcessor::getInterfaceContent() const
{
    auto* cs = getContentSide();
    return cs != nullptr ? cs->getScriptingContent() : nullptr;
}

// Returns a copy made under the lock, since another thread may replace the message at any time.
juce::String JavascriptProcessor::getLastErrorMessage() const
{
    const juce::SpinLock::ScopedLockType sl (lastResultLock);
    return lastResult;
}

// Waits for the run lock and keeps it while the reader runs, so setupEngine() can't replace the
// interpreter meanwhile. The reader has to accept null, which it gets after cleanupEngine(), and
// must not keep the pointer.
void JavascriptProcessor::readProvider (const std::function<void (ApiProviderBase*)>& reader)
{
    // A reader inside a script run (a paint function) holds the lock already.
    if (runLock.isHeldByCurrentThread())
    {
        reader (scriptEngine.get());
        return;
    }

    ScriptRunLock::Scoped sl (&runLock);
    reader (scriptEngine.get());
}

// The variant that doesn't wait for a running script. When it returns false the reader was not
// called.
bool JavascriptProcessor::tryReadProvider (const std::function<void (ApiProviderBase*)>& reader)
{
    if (runLock.isHeldByCurrentThread())
    {
        reader (scriptEngine.get());
        return true;
    }

    ScriptRunLock::Scoped sl (&runLock, ScriptRunLock::Scoped::Mode::tryOnce);

    if (! sl.isEntered())
        return false;

    reader (scriptEngine.get());
    return true;
}

void JavascriptProcessor::setLastResult (const juce::String& message)
{
    // The copy is made before the spin lock is taken and the old text is released after it: the
    // lock is declared later than m and so is destroyed first. Only the swap happens inside.
    auto m = message;
    const juce::SpinLock::ScopedLockType sl (lastResultLock);
    std::swap (lastResult, m);
}

//==============================================================================
// Compilation

namespace
{
const char* const audioThreadRefusal = "The compilation was refused: it was asked for on the audio thread";
const char* const suspensionRefusal = "The compilation was refused: the audio did not reach silence in time";
const char* const queueRefusal = "The compilation was refused: the scripting thread's queue is full";
} // namespace

// Returns before the result is known. The completion is called later on the message thread, for a
// refusal as well as for a finished compilation; without a processor or controller it is not
// called at all.
void JavascriptProcessor::compileScript (ResultFunction f)
{
    auto* p = asProcessor();

    if (p == nullptr || mainController == nullptr)
        return;

    auto& ksh = mainController->getKillStateHandler();
    const auto thread = ksh.getCurrentThread();

    // Nothing is copied on the audio thread: the completion moves into a
    // cell made beforehand, and the scripting thread reports the refusal.
    if (thread == KSH::AudioThread)
    {
        ksh.reportRefusal (p, KSH::Refusal::treeChangeFromAudioThread);
        refusedOnAudioThread->numRefused.fetch_add (1);

        // The result of tryPush is ignored on purpose: with the queue full the completion is
        // dropped, but the refusal is still counted and reported as the last error.
        if (f)
            refusedOnAudioThread->completions.tryPush (std::move (f));

        JavascriptThreadPool::of (*mainController).addRefusalReport (*p);
        return;
    }

    // The first function compiles on the scripting thread once the voices are silent. The second
    // takes its place if the queued call is dropped, so the completion hears of either outcome.
    const auto result = ksh.killVoicesAndCall (p, [f] (Processor* processor)
    {
        if (auto* jp = dynamic_cast<JavascriptProcessor*> (processor))
            jp->postCompileResult (jp->compileInternal(), f);

        return ProcessorCallStatus::OK;
    }, KSH::ScriptingThread, [f] (Processor* processor)
    {
        // Queued, then dropped: the audio did not fall silent in time.
        if (auto* jp = dynamic_cast<JavascriptProcessor*> (processor))
            jp->refuseCompilation (suspensionRefusal, f);

        return ProcessorCallStatus::OK;
    });

    // The call itself can be refused before anything is queued. On the scripting thread this is
    // reported as the failed suspension, from other threads as the full queue.
    if (result == MainController::CallResult::refused)
        refuseCompilation (thread == KSH::ScriptingThread ? suspensionRefusal : queueRefusal, f);
}

// The index -1 marks a compilation that never ran: postCompileResult() then skips
// compileFinished(), so the watched files and the interface stay as they were, but the completion
// is still called.
void JavascriptProcessor::refuseCompilation (const juce::String& reason, const ResultFunction& f)
{
    setLastResult (reason);
    postCompileResult ({ juce::Result::fail (reason), -1 }, f);
}

void JavascriptProcessor::reportCompilationsRefusedOnAudioThread()
{
    if (refusedOnAudioThread->numRefused.exchange (0) == 0)
        return;

    // Several refusals since the last report share this one message.
    setLastResult (audioThreadRefusal);

    ResultFunction f;

    // The exchange hands the completion over and leaves f empty, so that the next tryPop starts
    // from a defined state.
    while (refusedOnAudioThread->completions.tryPop (f))
        postCompileResult ({ juce::Result::fail (audioThreadRefusal), -1 }, std::exchange (f, {}));
}

// The result and the completion are copied into the queued call, as the caller's objects may be
// gone when it runs. The controller must not be null; compileScript() checks that before any path
// leads here.
void JavascriptProcessor::postCompileResult (const SnippetResult& result, const ResultFunction& f)
{
    auto* p = asProcessor();
    auto* dispatchable = static_cast<Dispatchable*> (p);

    mainController->getLockFreeDispatcher().callOnMessageThreadAfterSuspension (dispatchable, [result, f] (Dispatchable* d)
    {
        if (auto* jp = dynamic_cast<JavascriptProcessor*> (d))
        {
            // With the six snippets of JavascriptMidiProcessor, 6 means success, 2 an error in
            // onNoteOff and -1 a refusal. A failed compilation also passes this test, so that its
            // errors reach the watched files.
            if (result.c >= 0)
                jp->compileFinished (result);

            if (f)
                f (result);
        }

        return Dispatchable::Status::OK;
    });
}

// Builds a new interpreter, runs the active snippets in it and stops at the first error. Control
// values are saved from the old interface only if the last compilation succeeded and no restored
// values are waiting; otherwise the stored ones are kept, so a broken script doesn't overwrite
// them.
JavascriptProcessor::SnippetResult JavascriptProcessor::compileInternal()
{
    static const juce::Identifier onInit ("onInit");

    // The script lock before the run lock, as on every other path: a
    // compilation on the message thread (the first one) keeps the order.
    std::unique_ptr<LockHelpers::SafeLock> scriptLock;

    if (mainController != nullptr)
        scriptLock = std::make_unique<LockHelpers::SafeLock> (mainController, LockHelpers::ScriptLock);

    auto* cs = getContentSide();
    // The content is reached through cs, so a content that isn't null implies that cs isn't null
    // either.
    auto* content = getInterfaceContent();

    // The values of the controls outlive the recompilation.
    if (lastCompileWasOK.load() && content != nullptr && ! restoredContentPending)
        cs->setRestoredValues (content->exportAsValueTree());

    // dropUnusedScriptLookAndFeel() compares this number with the compilation that last set a
    // look-and-feel, so it has to change before the script runs.
    ++numCompilations;

    if (scriptEngine != nullptr)
        scriptEngine->clearDebugRows();

    // A compile makes new controls: host writes still waiting were for the old ones.
    if (cs != nullptr)
        cs->dropPendingHostWrites();

    if (content != nullptr)
        content->beginInitialization();

    // This replaces scriptEngine. A pointer to the interpreter taken earlier is stale from here
    // on, and the flag on the next line has to be set on the new one.
    setupEngine();
    scriptEngine->compileInProgress = true;

    if (cs != nullptr)
        cs->setInitialisationPhase (true);

    // Both ways out, the error in the loop and the success at the end, have to run this once.
    // Otherwise the content and the interpreter would stay in their initialisation state.
    auto endRun = [&]
    {
        if (content != nullptr)
        {
            content->endInitialization();

            // One deferred slot per control, while the module can still grow its table.
            if (auto* p = dynamic_cast<Processor*> (this); p != nullptr && ! p->isLive())
                p->reservePendingAttributes (content->getNumComponents());
        }

        scriptEngine->compileInProgress = false;

        if (cs != nullptr)
            cs->setInitialisationPhase (false);
    };

    const int numSnippets = getNumSnippets();

    // The order matters: in JavascriptMidiProcessor onInit has index 0, so its variables and
    // controls exist before the callback functions are defined.
    for (int i = 0; i < numSnippets; ++i)
    {
        auto* snippet = getSnippet (i);
        snippet->checkIfScriptActive();

        if (! snippet->isSnippetActive())
            continue;

        // The second argument is true for onInit only. A snippet that runs without error sets an
        // empty message, which removes the error of an earlier compilation.
        const auto r = scriptEngine->executeLocated (snippet->getAllContent(), snippet->getCallbackName() == onInit);
        setLastResult (r.getErrorMessage());

        if (r.failed())
        {
            endRun();

            // The loop stops early, so the snippets it didn't reach would keep the active flags of
            // the last compilation.
            for (int k = i; k < numSnippets; ++k)
                getSnippet (k)->checkIfScriptActive();

            lastCompileWasOK.store (false);
            scriptEngine->clearDebugRows();
            scriptEngine->rebuildDebugRows();
            dropUnusedScriptLookAndFeel();
            return { r, i };
        }
    }

    scriptEngine->rebuildDebugRows();

    if (content != nullptr && cs != nullptr)
    {
        try
        {
            content->restoreAllControlsFromPreset (cs->getRestoredValues());
        }
        catch (const juce::String&)
        {
            // the compilation still counts as a success
        }
    }

    // Cleared only on success: after a failed compilation the restored values are still waiting
    // for the next one.
    restoredContentPending = false;
    // Runs after the controls got their values back, so the restoring still belongs to the
    // initialisation phase.
    endRun();
    lastCompileWasOK.store (true);
    dropUnusedScriptLookAndFeel();
    postCompileCallback();

    return { juce::Result::ok(), numSnippets };
}

void JavascriptProcessor::dropUnusedScriptLookAndFeel()
{
    // Equal numbers mean that the script set a look-and-feel during this very compilation, which
    // is then kept.
    if (mainController == nullptr || scriptLookAndFeelCompilation.load() == numCompilations.load())
        return;

    // Its functions of earlier compilations can't be called any more. Only the
    // one this script made goes: another script's compilation leaves it. The
    // controller swaps the global look-and-feel on the message thread, as when
    // a preset is cleared.
    auto* owner = getContentSide();
    const auto held = mainController->getCurrentScriptLookAndFeel();
    auto* current = dynamic_cast<ScriptingObject*> (held.get());

    if (owner != nullptr && current != nullptr && current->getScriptProcessor() == owner)
        mainController->setCurrentScriptLookAndFeel (nullptr);
}

// The counters are totals, and the reported members hold what the log already contains, so each
// line gives the increase. With 12 blocks counted and 9 reported it says 3 blocks and then
// remembers 12.
void JavascriptProcessor::reportLockedOutBlocks()
{
    const int blocks = lockedOutBlocks.load (std::memory_order_relaxed);
    const int refused = refusedHeldEvents.load (std::memory_order_relaxed);
    auto* content = getContentSide();
    const int refusedWrites = content != nullptr ? content->getNumRefusedHostWrites() : 0;

    if (refusedWrites != reportedRefusedHostWrites)
    {
        const auto line = (asProcessor() != nullptr ? asProcessor()->getId() : juce::String ("Script")) + ": "
                        + juce::String (refusedWrites - reportedRefusedHostWrites)
                        + " host write(s) found no free callback slot and waited for the message thread";
        reportedRefusedHostWrites = refusedWrites;
        juce::Logger::writeToLog (line);

        if (mainController != nullptr)
            mainController->getDebugLogger().logMessage (line);
    }

    // Nothing new since the last report, so nothing is logged.
    if (blocks == reportedLockedOutBlocks && refused == reportedRefusedHeldEvents)
        return;

    auto* p = asProcessor();
    auto line = (p != nullptr ? p->getId() : juce::String ("Script")) + ": "
              + juce::String (blocks - reportedLockedOutBlocks)
              + " block(s) ran without the script: another thread held its lock";

    if (refused != reportedRefusedHeldEvents)
        line << "; " << (refused - reportedRefusedHeldEvents) << " waiting event(s) found the held buffer full and were dropped";

    reportedLockedOutBlocks = blocks;
    reportedRefusedHeldEvents = refused;

    juce::Logger::writeToLog (line);

    if (mainController != nullptr)
        mainController->getDebugLogger().logMessage (line);
}

void JavascriptProcessor::setupEngine()
{
    // The list is filled again in compileFinished(), when the includes of the new script are
    // known.
    clearFileWatchers();

    if (auto* content = getInterfaceContent())
        content->cleanJavascriptObjects();

    // no thread runs the old interpreter while it goes, nor the new one before it is set up
    const ScriptRunLock::Scoped run (&runLock);

    auto newEngine = std::make_unique<OrvaJavascriptEngine> (this);
    newEngine->setRunLock (&runLock);
    newEngine->setDeferredReleaseRequest (&requestDeferredRelease, this);
    // After the swap newEngine holds the old interpreter. It is destroyed on the next line while
    // the run lock is still held, and the member already points to its successor.
    std::swap (scriptEngine, newEngine);
    newEngine = nullptr; // the old one goes

    scriptEngine->breakpointListenerList.add (this);
    scriptEngine->enableCallStackReport (callStackEnabled);

    const auto timeout = mainController != nullptr ? (double) mainController->getCompilerSetting ("CompileTimeout") : 0.0;
    // The limit for the compilation is at least 2 seconds: a setting of 0 or 1 gives 2, a setting
    // of 5 gives 5. JavascriptMidiProcessor sets its own, shorter limits before it runs a
    // callback.
    scriptEngine->executionTimeLimit = juce::jmax (2.0, timeout);

    // Needs the new interpreter in place, because the override in JavascriptMidiProcessor fetches
    // it with getScriptEngine() and adds its objects to it.
    registerApiClasses();

    if (mainController != nullptr)
        scriptEngine->setGlobalsObject (mainController->getGlobalVariableObject().get());

    scriptEngine->setIncludeSource (this);
    registerCallbacks();
}

void JavascriptProcessor::registerCallbacks()
{
    auto* p = asProcessor();
    const double rate = p != nullptr ? p->getSampleRate() : -1.0;
    const int blockSize = p != nullptr ? p->getLargestBlockSize() : -1;
    // The length of one audio block in milliseconds: 480 samples at 48000 Hz give 10. It is 0 when
    // the rate or the block size isn't known yet.
    const double blockMs = rate > 0.0 && blockSize > 0 ? (double) blockSize / rate * 1000.0 : 0.0;

    for (int i = 0; i < getNumSnippets(); ++i)
    {
        auto* snippet = getSnippet (i);
        scriptEngine->addCallback (snippet->getCallbackName(), snippet->getNumArgs(), blockMs);
    }
}

// The message thread's part of a compilation, run after success and after a script error alike,
// but not after a refusal.
void JavascriptProcessor::compileFinished (const SnippetResult& result)
{
    if (mainController != nullptr)
        ScriptComponentEditBroadcaster::of (*mainController).clearSelection();

    clearFileWatchers();

    if (scriptEngine != nullptr)
    {
        for (int i = 0; i < scriptEngine->includeCount(); ++i)
        {
            const auto name = scriptEngine->includeNameAt (i);
            addFileWatcher (name);
            // Empty for an include that compiled, which removes the error shown for it before.
            setFileResult (name, scriptEngine->includeResultAt (i).getErrorMessage());
        }
    }

    // An error in an included file starts with the file's name.
    const auto message = result.r.getErrorMessage();

    // A message that starts with "Line" concerns the processor's own script, so there is no file
    // to mark.
    if (message.isNotEmpty() && ! message.startsWith ("Line"))
    {
        const auto fileName = message.upToFirstOccurrenceOf ("-", false, false).trimEnd();

        // A watched file may be listed with its folders, so its last path part is compared too,
        // with either kind of slash: "Lib/Utils.js" matches "Utils.js".
        if (fileName.isNotEmpty())
            for (int i = 0; i < getNumWatchedFiles(); ++i)
                if (getWatchedFile (i).fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false) == fileName
                    || getWatchedFile (i) == fileName)
                    setFileResult (getWatchedFile (i), message);
    }

    if (mainController != nullptr)
        mainController->sendScriptCompileMessage (asProcessor());

    sendRebuildMessage();
}

// Has to be called from the destructor of the derived class, while the casts to the processor and
// the content side still find the whole object.
void JavascriptProcessor::cleanupEngine()
{
    // The reporter refers to this processor, so it goes before anything it could read is torn
    // down.
    lockedOutReporter = nullptr;

    if (auto* p = asProcessor())
        p->setIsWaitingForDeletion();

    // A task that runs for this processor ends before it is torn down; later
    // ones skip it: the scripting thread resolves its references to it only
    // under the script lock, and they turn null under it here. The engine and
    // the interface go under the lock too: a drawing function on the message
    // thread takes that lock before it calls into the engine.
    std::unique_ptr<LockHelpers::SafeLock> sl;

    if (mainController != nullptr)
    {
        sl = std::make_unique<LockHelpers::SafeLock> (mainController, LockHelpers::ScriptLock);
        ScriptComponentEditBroadcaster::of (*mainController).clearSelection();
    }

    // From here on getScriptEngine() returns null, which the callback paths test before they run
    // anything.
    scriptEngine = nullptr;

    if (auto* cs = getContentSide())
    {
        if (cs->content != nullptr)
            cs->content->clearComponents();

        cs->content = nullptr;
    }

    if (auto* p = asProcessor())
        p->clearWeakReferences();
}

void JavascriptProcessor::closeCallbackPopups()
{
    closePopups (callbackPopups);
}

// Marks the breakpoint at this index as hit and takes the mark from the others. An index that
// matches none, such as -1, clears them all.
void JavascriptProcessor::breakpointWasHit (int index)
{
    for (int i = 0; i < breakpoints.size(); ++i)
        breakpoints.getReference (i).hit = (i == index);

    for (auto& l : breakpointListeners)
        if (auto* listener = l.get())
            listener->breakpointWasHit (index);

    // Listeners are told of each hit, but the repaint is asked for only when the index changes, so
    // a breakpoint in a loop doesn't trigger one each time.
    if (index != repaintUpdater.lastIndex)
    {
        repaintUpdater.lastIndex = index;
        repaintUpdater.triggerAsyncUpdate();
    }
}

// The flag is kept as well as passed on, because setupEngine() applies it to the next interpreter.
void JavascriptProcessor::setCallStackEnabled (bool shouldBeEnabled)
{
    callStackEnabled = shouldBeEnabled;

    if (scriptEngine != nullptr)
        scriptEngine->enableCallStackReport (shouldBeEnabled);
}

//==============================================================================
// The merged script text

void JavascriptProcessor::mergeCallbacksToScript (juce::String& text, const juce::String& separator) const
{
    for (int i = 0; i < getNumSnippets(); ++i)
        text << getSnippet (i)->getSnippetAsString() << separator;
}

// The reverse of mergeCallbacksToScript(). False means that the text was not accepted and the
// snippets still hold what they held before.
bool JavascriptProcessor::parseSnippetsFromString (const juce::String& text, bool clearUndoHistory)
{
    const int n = getNumSnippets();

    if (n <= 0)
        return false;

    // Into a scratch list first: the snippets change only when every callback is found.
    juce::StringArray parts;

    for (int k = 0; k < n; ++k)
        parts.add ({});
    auto rest = text;

    // Works from the last callback to the first and cuts the text at each function head, so a part
    // reaches up to the next callback. The callbacks must stand in index order: with onNoteOff
    // before onNoteOn, the cut at onNoteOff removes onNoteOn too and the search for it fails.
    for (int k = n - 1; k >= 1; --k)
    {
        // The opening bracket belongs to the marker: without it the search for onControl would
        // also stop at onController.
        const auto marker = "function " + getSnippet (k)->getCallbackName().toString() + "(";
        const int position = rest.indexOf (marker);

        if (position < 0)
        {
            // The window is shown only on the message thread; a load on another thread fails
            // without one, and the caller has just the return value.
            auto* mm = juce::MessageManager::getInstanceWithoutCreating();

            if (mm != nullptr && mm->isThisTheMessageThread())
                showMessageWindow ("Invalid script",
                                   "The script you are trying to load is not a valid ORVA script file.\nThe callback "
                                       + marker + " is not defined.",
                                   3);

            return false;
        }

        parts.set (k, rest.substring (position));
        rest = rest.substring (0, position);
    }

    // What is left before the first function head is the code of onInit.
    parts.set (0, rest);

    for (int k = n - 1; k >= 0; --k)
    {
        auto* snippet = getSnippet (k);
        snippet->replaceAllContent (parts[k]);

        // The undo history of onInit, at index 0, is kept even when the caller asks for clearing.
        if (clearUndoHistory && k > 0)
            snippet->clearUndoHistory();
    }

    return true;
}

} // namespace orva
