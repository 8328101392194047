#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "engine/core/main_controller/GlobalScriptCompileBroadcaster.h"
#include "engine/scripting/base/ComplexDataHolder.h"
#include "engine/scripting/base/ScriptDocument.h"
#include "engine/scripting/base/ScriptRunner.h"
#include "engine/core/debug/ApiProvider.h"
#include "engine/node_graph/DspNetwork.h"
#include "engine/scripting/api/DspNetworkAccess.h"
#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"

namespace orva
{

class MainController;
class Processor;
class ProcessorWithScriptingContent;

namespace ScriptingApi
{
class Content;
}

//==============================================================================
/** The script files a processor's last compilation included, with the result
    each got, and the popup windows that show them. */
class FileChangeListener
{
public:
    /** An editor's popup window, which the screen side makes. */
    struct Popup
    {
        virtual ~Popup();

        /** Asks the window to close. Message thread. */
        virtual void closePopup() = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Popup)
    };

    virtual ~FileChangeListener();

    /** A watched file changed. */
    virtual void fileChanged() = 0;

    /** Appends the main controller's shared file of that name (made when missing). */
    void addFileWatcher (const juce::String& name);

    /** Every watched file of exactly that name gets the text as its result. */
    void setFileResult (const juce::String& name, const juce::String& result);

    /** The name of the watched file at the index; empty out of range. */
    juce::String getWatchedFile (int index) const;
    juce::String getWatchedResult (int index) const;
    int getNumWatchedFiles() const noexcept { return watchedFiles.size(); }
    void clearFileWatchers() { watchedFiles.clear(); }

    /** Remembers a popup window of a watched file (closed by deleteAllPopups()). */
    void addPopup (Popup* popup) { popups.add (popup); }

    /** Asks every remembered window that still exists to close. Message thread. */
    void deleteAllPopups();

    /** Asks every window that still exists to close and forgets them all. */
    static void closePopups (juce::Array<juce::WeakReference<Popup>>& list);

protected:
    explicit FileChangeListener (MainController* mc) : fileController (mc) {}

private:
    MainController* const fileController;
    juce::ReferenceCountedArray<ExternalScriptFile> watchedFiles;
    juce::Array<juce::WeakReference<Popup>> popups;
};

//==============================================================================
/** The base of every module that owns a script: the script as one text
    document per callback, the interpreter, the compilation with its thread
    hand-over and result, the interface data per device, the included files
    and the script's tables, slider packs and audio files.

    A compilation (compileScript()) may be asked for on any thread but the
    audio thread. It runs on the scripting thread while the voices are
    killed: a fresh interpreter is built and the callbacks' code runs; the
    result reaches the message thread. The control values and the interface
    data survive it.

    The concrete kinds derive from their module base, ProcessorWithScriptingContent
    and this; they create their snippets and their Content in their
    constructor (after this base), and call closeCallbackPopups() and
    cleanupEngine() first in their destructor.
*/
class JavascriptProcessor : public FileChangeListener,
                            public OrvaJavascriptEngine::Breakpoint::Listener,
                            public ComplexDataHolder,
                            public ApiProviderBase::Holder,
                            public ScriptIncludeSource,
                            public ScriptRunner,
                            public nodeloom::DspNetwork::Holder,
                            public DspNetworkAccess
{
public:
    //==============================================================================
    /** One callback of the script as an editable text. Edited and read on
        one thread at a time (the message thread, or the thread that restores
        or compiles the script). */
    class SnippetDocument : public ScriptDocument
    {
    public:
        /** The parameters are the blank-separated words of the text. */
        SnippetDocument (const juce::Identifier& callbackName, const juce::String& parameters = {});

        /** The text, or the empty template when the text holds no code of its own. */
        juce::String getSnippetAsString() const;

        /** Whether the text holds code: not blank, and not the template with
            other white space. Sets the flag that compilations read. */
        void checkIfScriptActive();
        bool isSnippetActive() const noexcept { return isActive; }

        const juce::Identifier& getCallbackName() const noexcept { return callbackName; }
        int getNumArgs() const noexcept { return numArgs; }
        const juce::StringArray& getParameterNames() const noexcept { return parameters; }

        /** " " for onInit; otherwise "function name(a, b)\n{\n\t\n}\n ". */
        const juce::String& getEmptyText() const noexcept { return emptyText; }

        /** The rule of checkIfScriptActive() for a text. */
        bool holdsCode (const juce::String& text) const;

    private:
        juce::Identifier callbackName;
        juce::StringArray parameters;
        int numArgs = 0;
        juce::String emptyText;
        bool isActive = false;
    };

    /** The code editor's context menu, which the screen side gives
        (ScriptEditorMenu); without one the menu stays empty. */
    struct EditorMenu
    {
        void (*addItems) (JavascriptProcessor&, juce::PopupMenu&, juce::CodeEditorComponent*) = nullptr;
        void (*perform) (JavascriptProcessor&, int, juce::CodeEditorComponent*) = nullptr;
    };

    /** Set once, when the libraries are composed, before any editor opens. */
    static void setEditorMenu (EditorMenu menu) noexcept;

    /** Context-menu items of the code editor. */
    enum EditorMenuItem
    {
        SaveScriptFile = 9000,
        LoadScriptFile,
        SaveScriptClipboard,
        LoadScriptClipboard,
        ClearAllBreakpoints,
        CreateUiFactoryMethod,
        ReplaceConstructorWithReference,
        OpenIncludeInPopup,
        MoveToExternalFile = 9009,
        InsertExternalFile,
        ExportAsCompressedScript,
        ImportCompressedScript
    };

    explicit JavascriptProcessor (MainController* mc);
    ~JavascriptProcessor() override;

    //==============================================================================
    // What the concrete kinds give

    /** Registers the kind's script objects in the new interpreter. Scripting thread. */
    virtual void registerApiClasses() = 0;

    virtual SnippetDocument* getSnippet (int index) = 0;
    virtual const SnippetDocument* getSnippet (int index) const = 0;
    virtual int getNumSnippets() const = 0;

    /** After every successful compilation. */
    virtual void postCompileCallback() {}

    /** The compilation itself. Scripting thread, voices killed. */
    virtual SnippetResult compileInternal();

    //==============================================================================
    // Compilation

    /** Requests a compilation; f gets the result on the message thread. A
        refused request (from the audio thread, a full queue, the audio not
        reaching silence, also after the request was queued) makes the refusal
        the processor's error and f gets it as a failure with index -1. On an
        audio thread f is moved, never copied, into one of eight cells made
        beforehand, and the refusal is reported from the scripting thread's
        next pass; nothing is allocated or locked there (with all eight cells
        taken f is dropped, and only the error is reported). */
    void compileScript (ResultFunction f = {}) override;

    /** The failures of the compilations refused on an audio thread since the
        last call (see compileScript()). Scripting thread, under the script lock. */
    void reportCompilationsRefusedOnAudioThread() override;

    /** Builds a new interpreter: forgets the watched files, resets the
        Content, registers the script objects, "Globals" and the callbacks. */
    void setupEngine();

    /** The interpreter's callbacks, one per snippet in order. */
    void registerCallbacks();

    /** The message-thread half of a compilation: included files and their
        results, the compile listeners, the editors. */
    void compileFinished (const SnippetResult& result);

    /** First step of every concrete destructor. */
    void cleanupEngine();
    void closeCallbackPopups();

    /** Remembers a callback's popup editor (closed by closeCallbackPopups()). */
    void addCallbackPopup (Popup* popup) { callbackPopups.add (popup); }

    void fileChanged() override { compileScript(); }
    void breakpointWasHit (int index) override;
    void setCallStackEnabled (bool shouldBeEnabled);

    OrvaJavascriptEngine* getScriptEngine() const noexcept override { return scriptEngine.get(); }

    /** The lock of this processor's interpreter (see OrvaJavascriptEngine):
        the same for every interpreter a compilation builds. */
    ScriptRunLock& getRunLock() noexcept override { return runLock; }

    /** The snippet at the index exists and is active. */
    bool isCallbackActive (int index) const override;

    /** Counts a block whose callbacks the audio thread could not run because
        another thread held the run lock. Audio thread. */
    void noteBlockLockedOut() noexcept { lockedOutBlocks.fetch_add (1, std::memory_order_relaxed); }

    /** Blocks locked out since the processor was made; any thread. */
    int getNumLockedOutBlocks() const noexcept { return lockedOutBlocks.load (std::memory_order_relaxed); }

    /** Counts an event that waited for the run lock and found the held
        buffer full (it is dropped). Audio thread. */
    void noteHeldEventRefused() noexcept { refusedHeldEvents.fetch_add (1, std::memory_order_relaxed); }
    int getNumRefusedHeldEvents() const noexcept { return refusedHeldEvents.load (std::memory_order_relaxed); }

    /** Logs the blocks locked out, the held events refused and the host
        writes that found no callback slot since the last report, when there
        are any. The processor's one-second message-thread
        timer calls it. */
    void reportLockedOutBlocks();

    /** The message of the last snippet or callback that ran; empty when it
        ran without error. */
    juce::String getLastErrorMessage() const;
    void setLastResult (const juce::String& message) override;

    bool wasLastCompileOK() const noexcept { return lastCompileWasOK.load(); }

    /** How many compilations have started; any thread. */
    juce::uint32 getNumCompilations() const noexcept override { return numCompilations.load(); }

    /** Notes that the script asked for the engine-wide script look-and-feel
        in the current compilation. A compilation that didn't ask for it
        (also one that failed before) drops the one this processor made, so
        the built-in look comes back. Any thread. */
    void noteScriptLookAndFeelUsed() noexcept override { scriptLookAndFeelCompilation.store (numCompilations.load()); }

    bool isRestoredContentPending() const noexcept { return restoredContentPending; }

    MainController* getScriptingMainController() const noexcept { return mainController; }

    /** The interface model of the content side, or null. */
    ScriptingApi::Content* getInterfaceContent() const override;

    //==============================================================================
    // Snippets and the merged script text

    /** Appends every snippet's text and then the separator, in index order. */
    void mergeCallbacksToScript (juce::String& text, const juce::String& separator = {}) const;

    /** Splits a merged text at the callbacks' "function name(" markers, from
        the last callback to the first; onInit is what is left in front. The
        snippets change only when every marker is found. */
    bool parseSnippetsFromString (const juce::String& text, bool clearUndoHistory = false);

    /** The merged text with "\r\n" and every include statement replaced by
        the included file. */
    juce::String getScript() const;

    //==============================================================================
    // Storage

    /** Writes the complex data counts, the node networks ("Networks"), a
        copy of the interface data ("UIData") and "Script". */
    void saveScript (juce::ValueTree& v) const;

    /** Reads them back and compiles, unless a preset is building the module
        tree (then the stored "Content" waits for the first compilation) or the
        processor is in no tree. */
    void restoreScript (const juce::ValueTree& v);

    /** Reads values and attributes of a stored state that comes from outside
        (a host chunk, a user preset) without taking its script or interface
        data: the embedded script keeps running. Returns what was refused: other
        script text, and the stored values the controls refused or limited. */
    juce::StringArray restoreValuesFromOutsideState (const juce::ValueTree& v);

    /** Connects the external script of that name (the main controller's
        embedded scripts; ".cjs" names hold compressed text). */
    void setConnectedFile (const juce::String& fileName);
    const juce::String& getConnectedFileReference() const noexcept { return connectedFileReference; }

    /** The script as a ".cjs" text: getScript(), minified when asked to,
        UTF-8 and one zero byte, deflated (level 9) and written as the
        framework's memory-block text form. */
    juce::String getBase64CompressedScript (bool minify) const;

    /** Decodes, inflates and splits a ".cjs" text; false when it does not
        decode or does not split (the snippets are then unchanged). */
    bool restoreBase64CompressedScript (const juce::String& text);

    /** Decodes and inflates a ".cjs" text within size limits; false when it is
        not one. */
    static bool decodeCompressedScript (const juce::String& text, juce::String& script);

    /** The minified text, or the text itself when the minifier fails. */
    static juce::String uglifyScript (const juce::String& text);

    /** Replaces every include("name.ext"); by the file's text from the script
        folder, recursively; a file already included gives the empty text. */
    juce::String resolveIncludeStatements (const juce::String& text, juce::StringArray& includedPaths) const;

    //==============================================================================
    // Node networks (DspNetwork::Holder, DspNetworkAccess)

    using nodeloom::DspNetwork::Holder::getOrCreate;

    ProcessorWithScriptingContent* getNetworkScriptProcessor() override { return getContentSide(); }
    Processor* getNetworkProcessor() override { return asProcessor(); }
    juce::var getOrCreateNetworkForScript (const juce::String& id) override;
    juce::var findNetworkForScript (const juce::String& id) override;

    /** The interface data per device type ("UIData"). */
    const juce::ValueTree& getAllInterfaceData() const noexcept { return allInterfaceData; }

    /** The "ContentProperties" of the device (-1: the current one), else of "Desktop". */
    juce::ValueTree getContentPropertiesForDevice (int deviceIndex) const override;
    void setDeviceTypeForInterface (int deviceIndex);
    void setContentPropertyTree (const juce::ValueTree& tree);

    /** The project's Scripts folder; none when the engine has no project
        folder. Includes and the editor's files live only there. */
    juce::File getScriptFolder() const override;
    juce::String getEmbeddedScript (const juce::String& name) const override;

    /** True for a file name that stays inside a folder: not empty, no path
        separator, no "..". */
    static bool isSafeFileName (const juce::String& name);

    //==============================================================================
    // The code editor

    ApiProviderBase* getProviderBase() override { return scriptEngine.get(); }

    /** Under the run lock, so that no value is read while the script writes it. */
    void readProvider (const std::function<void (ApiProviderBase*)>& reader) override;

    /** The same without waiting: false while a compilation or a run holds
        the script's locks. */
    bool tryReadProvider (const std::function<void (ApiProviderBase*)>& reader) override;
    int getCodeFontSize() const override;
    void addPopupMenuItems (juce::PopupMenu& m, juce::CodeEditorComponent* editor) override;
    void performPopupMenuAction (int menuResult, juce::CodeEditorComponent* editor) override;

    /** Evaluates namespaceName.token on the scripting thread and tells
        definitionFound() where it is defined, on the message thread. */
    void jumpToDefinition (const juce::String& token, const juce::String& namespaceName);
    void lookupDebugRow (const juce::String& token, const juce::String& namespaceText) override { jumpToDefinition (token, namespaceText); }

    /** Where the last jump to a definition went (no file: in a snippet). */
    virtual void definitionFound (const DebugableObjectBase::SourceLocation& location) { lastDefinition = location; }
    const DebugableObjectBase::SourceLocation& getLastDefinition() const noexcept { return lastDefinition; }

    /** The rewrites of items 9005 and 9006: an add call made a factory
        method of that name (text unchanged when it is none), and an add call
        made a lookup. */
    static bool canCreateUiFactoryMethod (const juce::String& text);
    static juce::String createUiFactoryMethod (const juce::String& text, const juce::String& functionName);
    static juce::String replaceWithGetComponent (const juce::String& text);

    juce::Array<OrvaJavascriptEngine::Breakpoint>& getBreakpoints() noexcept { return breakpoints; }

private:
    friend class ProcessorWithScriptingContent;

    Processor* asProcessor() const noexcept;
    ProcessorWithScriptingContent* getContentSide() const noexcept;

    /** The interpreter's request to free what its runs kept for later: a job
        for the message thread (refused when the dispatcher has no room). */
    static bool requestDeferredRelease (void* context) noexcept;
    ProcessorWithScriptingContent* getComplexDataOwner() const override { return getContentSide(); }
    void postCompileResult (const SnippetResult& result, const ResultFunction& f);
    void refuseCompilation (const juce::String& reason, const ResultFunction& f);
    void dropUnusedScriptLookAndFeel();

    mutable ProcessorWithScriptingContent* contentSide = nullptr;
    mutable juce::SpinLock lastResultLock;
    juce::String lastResult;
    juce::String connectedFileReference;
    ScriptRunLock runLock; // before the interpreter: it outlives every one
    std::unique_ptr<OrvaJavascriptEngine> scriptEngine;
    std::atomic<int> lockedOutBlocks { 0 }, refusedHeldEvents { 0 };
    int reportedLockedOutBlocks = 0, reportedRefusedHeldEvents = 0, reportedRefusedHostWrites = 0;

    struct LockedOutReporter : public juce::Timer
    {
        explicit LockedOutReporter (JavascriptProcessor& p) : owner (p) { startTimer (1000); }
        ~LockedOutReporter() override { stopTimer(); }
        void timerCallback() override { owner.reportLockedOutBlocks(); }
        JavascriptProcessor& owner;
    };

    std::unique_ptr<LockedOutReporter> lockedOutReporter;
    MainController* const mainController;
    std::atomic<bool> lastCompileWasOK { false };
    std::atomic<juce::uint32> numCompilations { 0 };
    std::atomic<juce::uint32> scriptLookAndFeelCompilation { 0 };
    bool restoredContentPending = false;
    juce::Array<OrvaJavascriptEngine::Breakpoint> breakpoints;
    juce::Array<juce::WeakReference<OrvaJavascriptEngine::Breakpoint::Listener>> breakpointListeners;
    juce::Array<juce::WeakReference<Popup>> callbackPopups;
    bool callStackEnabled = false;
    juce::ValueTree allInterfaceData;
    DebugableObjectBase::SourceLocation lastDefinition;

    struct RefusedOnAudioThread;
    std::unique_ptr<RefusedOnAudioThread> refusedOnAudioThread;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptProcessor)
};

} // namespace orva
