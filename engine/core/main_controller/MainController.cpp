/*
 * Builds the engine's central object with its services and takes it apart again in a fixed order:
 * timers first, then registered objects, workers and queued jobs, and the services last. In
 * between it passes on-screen keys to the audio thread and played keys back to the display through
 * a lock-free queue and atomic bit masks. Modules are removed in two stages, a caller's function
 * with the voices killed and then the deletion on the message thread. Fonts are looked up among
 * the loaded ones before the system's, and the global look-and-feel follows the current script
 * object, though it is replaced on the message thread if there is one.
 */
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/AttributeChangeQueue.h"

#include <stdexcept>

#include <OvFontData.h>

#include "engine/core/main_controller/EngineLibraries.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/services/SharedHelpers.h"
#include "engine/core/modulation/TempoSyncTable.h"
#include "engine/core/threads/ThreadStop.h"
#include "platform/LazyTypeface.h"

namespace orva {

namespace {
// The controller built last. Its destructor takes it out again.
std::atomic<MainController*> currentMainController { nullptr };
} // namespace

//==============================================================================
ControlledObject::ControlledObject (MainController* mc, bool shouldBeRegistered)
    : mainController (mc), engine (mc)
{
    jassert (mc != nullptr);

    if (shouldBeRegistered)
    {
        // The weak reference is set only for registered objects, so the destructor of any other
        // finds null and skips the search.
        registry = mc;
        mainController->registeredObjects.add (this);
    }
}

ControlledObject::~ControlledObject()
{
    // An object may outlive its controller; the registry is gone with it then.
    if (auto* mc = registry.get())
    {
        auto& list = mc->registeredObjects;

        // Counting down keeps the remaining indices valid when an entry is removed.
        for (int i = list.size(); --i >= 0;)
            if (list.getReference (i).get() == this)
                list.remove (i);
    }

    // This has to come after the loop, which finds the entry by its pointer: once the master is
    // cleared, the weak references to this object read as null and nothing would match.
    masterReference.clear();
}

//==============================================================================
CustomKeyboardState::CustomKeyboardState()
{
    resetAllColours();
    // The object listens to itself, so keys pressed on the screen come back through handleNoteOn()
    // and handleNoteOff() and are queued for the audio.
    addListener (this);
}

CustomKeyboardState::~CustomKeyboardState()
{
    stopTimer();
    removeListener (this);
}

// Runs on the audio thread. On-screen keys are added to the block first, so the loop below marks
// them as played together with those already in the buffer.
void CustomKeyboardState::processBlockMidi (BoundedMidiBuffer& midi) noexcept
{
    if (midi.isEmpty() && onScreenKeys.isEmpty())
        return;

    KeyEvent e;

    // Room is checked before the pop. The other way round, a key taken from the queue could find
    // the buffer full and be lost, perhaps a note-off that leaves a note hanging.
    while (midi.hasRoomFor (3) && onScreenKeys.tryPop (e))
        midi.addEvent (e.data, e.size, 0);

    bool changed = false;

    for (const auto metadata : midi.get())
    {
        const auto* d = metadata.data;

        // The mask drops the bit in which note-off (0x80) and note-on (0x90) differ, so both pass
        // and other messages don't.
        if (metadata.numBytes < 3 || (d[0] & 0xE0) != 0x80)
        {
            // Controller 123 is All Notes Off: it clears its channel's bit in every key and leaves
            // the other channels alone.
            if (metadata.numBytes >= 3 && (d[0] & 0xF0) == 0xB0 && d[1] == 123)
            {
                const auto bit = (juce::uint16) (1u << (d[0] & 0x0F));

                for (auto& k : playedKeys)
                    k.fetch_and ((juce::uint16) ~bit, std::memory_order_relaxed);

                changed = true;
            }

            continue;
        }

        // One bit for each channel: status 0x91 is a note-on with channel nibble 1, which gives
        // the mask 0x0002. A key held on two channels keeps its other bit when one of them is
        // released.
        const auto bit = (juce::uint16) (1u << (d[0] & 0x0F));
        auto& key = playedKeys[d[1] & 0x7F];

        // A note-on with velocity 0 is a note-off by the MIDI standard, so it clears the bit.
        if ((d[0] & 0xF0) == 0x90 && d[2] != 0)
            key.fetch_or (bit, std::memory_order_relaxed);
        else
            key.fetch_and ((juce::uint16) ~bit, std::memory_order_relaxed);

        changed = true;
    }

    // The release store pairs with the acquiring exchange in updateShownKeys(): a reader that sees
    // the flag also sees the relaxed writes to the keys before it.
    if (changed)
        playedKeysChanged.store (true, std::memory_order_release);
}

void CustomKeyboardState::releaseAllShownKeys() noexcept
{
    for (auto& k : playedKeys)
        k.store (0, std::memory_order_relaxed);

    playedKeysChanged.store (true, std::memory_order_release);
}

// While on-screen keys are waiting, the function returns before it touches the flag, so the change
// is still pending at the next call. The flag is cleared before the keys are read; a key played
// during the loop sets it again and is picked up next time.
void CustomKeyboardState::updateShownKeys()
{
    // A key played on screen that the audio thread hasn't taken yet shows as
    // played already: wait for it, or the display would flicker.
    if (! onScreenKeys.isEmpty() || ! playedKeysChanged.exchange (false, std::memory_order_acquire))
        return;

    juce::MidiBuffer changes;

    for (int note = 0; note < 128; ++note)
    {
        const auto played = playedKeys[note].load (std::memory_order_relaxed);

        for (int channel = 1; channel <= 16; ++channel)
        {
            // Channels count from 1 and bits from 0, so channel 1 is bit 0 and channel 16 is bit
            // 15.
            const bool shouldShow = (played & (1u << (channel - 1))) != 0;

            if (shouldShow != isNoteOn (channel, note))
                changes.addEvent (shouldShow ? juce::MidiMessage::noteOn (channel, note, 1.0f)
                                             : juce::MidiMessage::noteOff (channel, note), 0);
        }
    }

    // The framework applies them under its lock; the listener knows they aren't played on screen.
    const juce::ScopedValueSetter<bool> svs (updatingShownKeys, true);
    // The false keeps the framework from adding its own waiting events to the buffer. The
    // listeners are called before this returns, while the flag above is still set, so none of
    // these changes is sent to the audio as a new key.
    processNextMidiBuffer (changes, 0, 1, false);
}

void CustomKeyboardState::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    if (! updatingShownKeys)
        queueOnScreenKey (juce::MidiMessage::noteOn (channel, note, velocity));
}

void CustomKeyboardState::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    if (! updatingShownKeys)
        queueOnScreenKey (juce::MidiMessage::noteOff (channel, note, velocity));
}

void CustomKeyboardState::injectMessage (const juce::MidiMessage& m)
{
    // A queue entry takes messages of one to three bytes; longer ones and SysEx are ignored
    // without notice.
    if (m.getRawDataSize() >= 1 && m.getRawDataSize() <= 3 && ! m.isSysEx())
        queueOnScreenKey (m);
}

void CustomKeyboardState::queueOnScreenKey (const juce::MidiMessage& m)
{
    KeyEvent e;
    e.size = (juce::uint8) juce::jlimit (1, 3, m.getRawDataSize());
    std::copy (m.getRawData(), m.getRawData() + e.size, e.data);

    // A full queue means that no audio block is taking keys out. The key is dropped and counted,
    // and the caller isn't held up.
    if (! onScreenKeys.tryPush (e))
    {
        numRefusedKeys.fetch_add (1);
        juce::Logger::writeToLog ("The on-screen keyboard refused a key: " + juce::String (onScreenQueueSize)
                                  + " keys wait for the audio, which doesn't run");
    }
}

void CustomKeyboardState::setColourForSingleKey (int noteNumber, juce::Colour c)
{
    if (! juce::isPositiveAndBelow (noteNumber, 127))
        return;

    keyColours[noteNumber] = c;
    sendChangeMessage();
}

juce::Colour CustomKeyboardState::getColourForSingleKey (int noteNumber) const noexcept
{
    return juce::isPositiveAndBelow (noteNumber, 127) ? keyColours[noteNumber] : juce::Colour();
}

void CustomKeyboardState::resetAllColours()
{
    for (int i = 0; i < 127; ++i)
        setColourForSingleKey (i, juce::Colour (0x00000000));
}

//==============================================================================
juce::String MainController::CustomTypeface::getName() const
{
    // The id given with the font wins over the name inside the font data, which serves only when
    // there is no id.
    if (id.isNotEmpty())
        return id;

    return typeface != nullptr ? typeface->getName() : juce::String();
}

juce::Typeface::Ptr MainController::getDefaultTypeface()
{
    // Built at the first call and shared from then on, for all controllers.
    static juce::Typeface::Ptr oxygen = new platform::LazyTypeface (
        "Oxygen-Sans", "Sans-Book", OvFontData::OxygenRegular_ttf, (size_t) OvFontData::OxygenRegular_ttfSize);
    return oxygen;
}

//==============================================================================
namespace {
/** The composed libraries; an engine can't be built without them. */
const EngineLibraries& getComposedLibraries()
{
    const auto& libraries = EngineLibraries::get();

    if (! libraries.isComplete())
        throw std::logic_error ("The engine's libraries are not composed: call orva::composeEngineLibraries() before building an engine");

    return libraries;
}

/** The interface's global look-and-feel (drawing through the script
    look-and-feel object when one is given), or none without a screen. */
std::unique_ptr<GlobalLook> makeGlobalLook (juce::ReferenceCountedObject* scriptLookAndFeel = nullptr)
{
    // Without a factory there is no look, so users of globalLook have to check for null.
    const auto& make = EngineLibraries::get().makeGlobalLook;
    return make != nullptr ? make (scriptLookAndFeel) : nullptr;
}
} // namespace

// getComposedLibraries() is called for a base class, before any member is built. If the libraries
// are incomplete it throws there, and the member initialisers can use EngineLibraries::get()
// without checking again.
MainController::MainController()
    : GlobalScriptCompileBroadcaster (getComposedLibraries().makeDspLibraryLoader()),
      EngineServices (killStateHandler),
      scriptingService (EngineLibraries::get().makeScriptingService (*this)),
      delayedRenderer (std::make_unique<DelayedRenderer> (*this)),
      lockFreeDispatcher (std::make_unique<LockFreeDispatcher> (*this)),
      userPresetHandler (EngineLibraries::get().makeUserPresetHandler (*this)),
      processorChangeHandler (std::make_unique<ProcessorChangeHandler>()),
      sampleManager (std::make_unique<SampleManager> (this)),
      expansionHandler (EngineLibraries::get().makeExpansionHandler (*this)),
      globalLook (makeGlobalLook()),
      autoSaver (std::make_unique<AutoSaver> (this))
{
    // The position starts with a usable tempo and metre, whether or not a host ever supplies its
    // own.
    hostPosition.setBpm (120.0);
    hostPosition.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });

    currentMainController.store (this);

    TempoSyncTable::fillTables();

    globalVariables = new juce::DynamicObject();
    hostInfo = new juce::DynamicObject();

    // The checked locks, as every thread finds them; a message-thread caller
    // that asks for the audio lock leaves its stack trace with the logger.
    killStateHandler.setLockForType (LockHelpers::ScriptLock, &scriptingService->getLock());
    killStateHandler.setLockForType (LockHelpers::SampleLock, &sampleManager->getSampleLock());
    killStateHandler.setLockForType (LockHelpers::IteratorLock, &iteratorLock);
    killStateHandler.setLockForType (LockHelpers::AudioLock, &audioLock);
    killStateHandler.setAudioLockObserver ([] (void* logger, juce::CriticalSection& lock)
                                           { static_cast<DebugLogger*> (logger)->storeLockTrace (lock); },
                                           &debugLogger);

    macroManager = std::make_unique<MacroManager> (*this);
    attributeChangeQueue = std::make_unique<AttributeChangeQueue> (*this);

    // Timers start last: in a plug-in the message thread may not be the constructing thread.
    uiUpdater.startTimer (30);
    engineUpdater.startTimer (30);
    lockFreeDispatcher->start();
    attributeChangeQueue->start();
    keyboardState.startShowingPlayedKeys();
    startTimer (500);
}

MainController::~MainController()
{
    // Nothing may call back into a half-destroyed engine.
    stopTimer();
    // The queue was started like a timer in the constructor, so it goes right after the
    // controller's own timer has stopped.
    attributeChangeQueue = nullptr;

    // The exchange needs a variable it may overwrite. It clears the global only if it still points
    // here, so a controller built later stays the current one.
    auto* self = this;
    currentMainController.compare_exchange_strong (self, nullptr);

    // Registered objects are told while the services still exist, so they can let go of them
    // properly.
    notifyControlledObjectsOfShutdown();

    // Stop the workers before any service they use goes away.
    scriptingService->cancelAllJobs();
    sampleManager->cancelAllJobs();

    // Modules removed just before are still waiting for the dispatcher.
    lockFreeDispatcher->clearQueue();

    // From here on juce::Logger writes to the platform's debug output, not to a logger that is
    // about to go.
    juce::Logger::setCurrentLogger (nullptr);
    // Weak references to the controller read as null from now on, so a look-and-feel change still
    // waiting in the message queue does nothing.
    masterReference.clear();
    customFonts.clear();

    // Expansions write their info files and drop their pools before the
    // sample manager goes.
    expansionHandler = nullptr;
    sampleManager = nullptr;

    // A scripting thread that did not stop in time is left to end on its own.
    if (scriptingService->isAbandoned())
    {
        // The reference is taken before the move, as the pointer is empty afterwards. In that case
        // the reset below has nothing left to delete.
        auto& thread = scriptingService->getThread();
        ThreadStop::keepForever (std::move (scriptingService), thread);
    }

    scriptingService = nullptr;

    macroManager = nullptr;
    autoSaver = nullptr;
    globalLook = nullptr;
    installedScriptLookAndFeel = nullptr;
    processorChangeHandler = nullptr;
    userPresetHandler = nullptr;
    lockFreeDispatcher = nullptr;
    delayedRenderer = nullptr;
}

MainController* MainController::getCurrentMainController() noexcept
{
    return currentMainController.load();
}

//==============================================================================
MainController::CallResult MainController::killVoicesAndCall (Processor* p, const ProcessorCall& f, TargetThread target)
{
    return killStateHandler.killVoicesAndCall (p, f, target);
}

bool MainController::callOnMessageThreadLater (Dispatchable* target, PlainJob f, std::int64_t argument) noexcept
{
    return lockFreeDispatcher->callOnMessageThreadLater (target, f, argument);
}

Processor* MainController::getRootProcessor() noexcept
{
    return getMainSynthChain();
}

void MainController::removeMacroTargetsOf (Processor* p)
{
    removeMacroTargetsOfDeletedProcessor (p);
}

juce::ValueTree MainController::exportMidiAutomation() const
{
    return macroManager->getMidiControlAutomationHandler()->exportAsValueTree();
}

juce::ValueTree MainController::exportMpeData() const
{
    return macroManager->getMidiControlAutomationHandler()->getMpeData().exportAsValueTree();
}

void MainController::restoreMidiAutomation (const juce::ValueTree& v)
{
    macroManager->getMidiControlAutomationHandler()->restoreFromValueTree (v);
}

void MainController::restoreMpeData (const juce::ValueTree& v)
{
    auto& mpe = macroManager->getMidiControlAutomationHandler()->getMpeData();

    // An invalid tree stands for no MPE data, so existing connections are cleared and not kept.
    if (v.isValid())
        mpe.restoreFromValueTree (v);
    else
        mpe.clear();
}

void MainController::timerCallback()
{
    // Runs every 500 ms, so edits that don't open a transaction themselves are grouped into undo
    // steps by time.
    controlUndoManager.beginNewTransaction();
    reportRefusedBufferEvents();
}

int MainController::reportRefusedBufferEvents()
{
    // Taking the count also resets it, so the same refusals are not reported twice.
    const int refused = OrvaEventBuffer::takeUnreportedRefusals();

    if (refused > 0)
    {
        const auto text = juce::String (refused) + " events were refused: an event buffer was full ("
                        + juce::String (OrvaEventBuffer::bufferSize) + " events per block)";
        juce::Logger::writeToLog (text);
        debugLogger.logMessage (text);
    }

    return refused;
}

void MainController::notifyControlledObjectsOfShutdown()
{
    // Copy first: an object may unregister itself while it is told.
    auto objects = registeredObjects;

    // The copy holds weak references too: an object deleted while an earlier one was being told is
    // null here and skipped.
    for (auto& ref : objects)
        if (auto* o = ref.get())
            o->onControllerShutdown();

    registeredObjects.clear();
    registeredObjects.minimiseStorageOverheads();
}

// During shutdown, offline rendering or before initialisation the answer is always true. Otherwise
// the audio must have stopped, and the caller must be neither the message thread nor a thread that
// holds its lock.
bool MainController::isSafeToModify() const
{
    if (shutdownFlag || sampleManager->isNonRealtime() || ! killStateHandler.isInitialised())
        return true;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    // Without a message manager there is no message thread to rule out, so only the audio counts.
    if (mm == nullptr)
        return ! killStateHandler.isAudioRunning();

    return ! mm->isThisTheMessageThread() && ! mm->currentThreadHasLockedMessageManager()
           && ! killStateHandler.isAudioRunning();
}

void MainController::removeModuleAsync (Processor* p, const SafeFunctionCall::Function& f)
{
    if (p == nullptr)
        return;

    // With no function to run first, the removal goes straight to its second stage and voices are
    // not killed here.
    if (! f)
    {
        finishModuleRemoval (p);
        return;
    }

    // In these cases the function runs right here on the calling thread, without waiting for the
    // voices.
    if (shutdownFlag || isUncheckedThreadingEnabled())
    {
        f (p);
        finishModuleRemoval (p);
        return;
    }

    // The function is captured by copy, because the call may run after this method has returned
    // and the caller's object is gone.
    killStateHandler.killVoicesAndCall (p, [f] (Processor* processor)
    {
        const auto status = f (processor);
        // The module may already be deleted when this returns, so the status was stored before and
        // the pointer must not be used again.
        processor->getMainController()->finishModuleRemoval (processor);
        return status;
    }, KillStateHandler::SampleLoadingThread);
}

void MainController::finishModuleRemoval (Processor* p)
{
    auto removeNow = [] (Processor* processor)
    {
        // Listeners are told while the module is still whole, and the parent is looked up before
        // the deletion, since the way to it leads through the module.
        processor->notifyDeleteListeners();

        if (auto* parent = processor->findParentProcessor (false))
            parent->requestDeferredUpdate();

        delete processor;
    };

    // At shutdown the deletion doesn't go through the queue and happens on the calling thread.
    if (shutdownFlag)
    {
        removeNow (p);
        return;
    }

    // Marked before it is queued, so that others can tell during the wait that the module is on
    // its way out.
    p->setIsWaitingForDeletion();

    // Still queued at shutdown, it is deleted when the queue is cleared.
    lockFreeDispatcher->callOnMessageThreadAfterSuspension (p, [removeNow] (Dispatchable* d)
    {
        removeNow (static_cast<Processor*> (d));
        // OK matters after an immediate run: any other status would make the dispatcher queue the
        // job again for a module that no longer exists.
        return Dispatchable::Status::OK;
    },
    [] (Dispatchable* d)
    {
        // This path runs when the job is dropped from the queue. It frees the module as above but
        // asks no parent for an update.
        auto* processor = static_cast<Processor*> (d);
        processor->notifyDeleteListeners();
        delete processor;
    });
}

void MainController::killAndCallOnLoadingThread()
{
    killStateHandler.killVoicesAndCall (getMainSynthChain(), [] (Processor* root)
    {
        auto& ksh = root->getMainController()->getKillStateHandler();
        Processor::Iterator<ModulatorSynth> it (root);

        while (auto* synth = it.getNextProcessor())
        {
            // Read now and captured by value, so the later call applies the state found in this
            // pass even if the bypass changes in between.
            const bool bypassed = synth->isBypassed();
            auto* fx = synth->getEffectChain();

            if (fx != nullptr)
                fx->updateSoftBypass();

            ksh.killVoicesAndCall (synth, [bypassed] (Processor* p)
            {
                // The cast holds because the call was made with this synth as its target.
                static_cast<ModulatorSynth*> (p)->setSkipRendering (bypassed);
                return SafeFunctionCall::Status::OK;
            }, KillStateHandler::SampleLoadingThread);

            if (fx != nullptr)
                fx->updateSoftBypass();
        }

        // Set here, so that the block after the resumption sends it.
        root->getMainController()->allNotesOff();
        return SafeFunctionCall::Status::OK;
    }, KillStateHandler::SampleLoadingThread);
}

int MainController::getNumActiveVoices() const
{
    if (auto* chain = getMainSynthChain())
        return chain->getNumActiveVoices();

    return 0;
}

//==============================================================================
void MainController::loadCustomFonts (const juce::ValueTree& fontTree)
{
    customFontsTree = fontTree;

    for (const auto& child : fontTree)
    {
        const auto data = child.getProperty ("Data");

        // An entry without binary data ends the loading, while an empty block is only skipped.
        // With A valid, B empty, C valid, D without data and E valid, the fonts loaded are A and
        // C.
        if (! data.isBinaryData())
            break;

        auto* block = data.getBinaryData();

        if (block->getSize() == 0)
            continue;

        CustomTypeface entry;
        entry.typeface = platform::LazyTypeface::fromData (block->getData(), block->getSize());

        entry.id = child.getProperty ("FontId").toString();

        // Fonts are added to those already there. Lookups return the first match, so of two fonts
        // with the same name the one loaded earlier is used.
        customFonts.add (entry);
    }
}

void MainController::fillWithCustomFonts (juce::StringArray& fontList) const
{
    for (const auto& f : customFonts)
        fontList.addIfNotAlreadyThere (f.getName());
}

juce::Typeface::Ptr MainController::findCustomTypeface (const juce::String& fontName) const
{
    for (const auto& f : customFonts)
        if (f.getName() == fontName)
            return f.typeface;

    return {};
}

juce::Font MainController::getFontFromString (const juce::String& fontName, float fontSize) const
{
    if (fontName == "Default")
        return getGlobalFont();

    // A font registered under the whole name wins before any style handling.
    for (const auto& f : customFonts)
        if (f.id.isNotEmpty() && f.id == fontName)
            return juce::Font (f.typeface).withHeight (fontSize);

    // "Body Bold Italic" sets both flags and leaves "Body" as the name to look up. The leading
    // space belongs to the pattern, so a name that begins with "Bold" keeps it.
    const bool bold = fontName.contains (" Bold");
    const bool italic = fontName.contains (" Italic");
    const auto name = fontName.replace (" Bold", "").replace (" Italic", "");

    juce::Font font;

    // A loaded font is preferred; otherwise the name goes to the system's fonts, with the height
    // limited to 0.1 to 10000.
    if (auto tf = findCustomTypeface (name))
        font = juce::Font (tf).withHeight (fontSize);
    else
        font = juce::Font (name, juce::jlimit (0.1f, 10000.0f, fontSize), juce::Font::plain);

    // The flag is added to the present ones, so that setting italic next doesn't remove bold.
    if (bold)
        font.setStyleFlags (font.getStyleFlags() | juce::Font::bold);

    if (italic)
        font.setStyleFlags (font.getStyleFlags() | juce::Font::italic);

    return font;
}

void MainController::setGlobalFont (const juce::String& fontName)
{
    if (fontName.isNotEmpty())
        globalFont = getFontFromString (fontName, 14.0f);
    else
        globalFont.reset();

    // The look keeps its own default typeface and has to be told of the change; without a screen
    // there is no look.
    if (globalLook != nullptr)
        globalLook->setDefaultTypeface (getGlobalFont().getTypefacePtr());
}

juce::Font MainController::getGlobalFont() const
{
    return globalFont ? *globalFont : juce::Font (getDefaultTypeface()).withHeight (13.0f);
}

void MainController::setCurrentScriptLookAndFeel (juce::ReferenceCountedObject* newLookAndFeel)
{
    // Setting the same object again would rebuild the look for nothing.
    if (newLookAndFeel == getCurrentScriptLookAndFeel())
        return;

    // The script object itself changes at once on any thread; only the look that draws with it may
    // have to wait.
    GlobalScriptCompileBroadcaster::setCurrentScriptLookAndFeel (newLookAndFeel);

    // The view paints with the global look-and-feel: it is only replaced on the message thread.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        installGlobalLookAndFeelFor (newLookAndFeel);
        return;
    }

    // The call installs the one current when it runs: a later change made
    // meanwhile (here or on the message thread) is not undone by this one.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<MainController> (this)]
    {
        // If A and then B are set on another thread before the first call runs, that call installs
        // B, and the second finds B installed and does nothing.
        if (auto* mc = weak.get())
            if (const auto current = mc->getCurrentScriptLookAndFeel(); current != mc->installedScriptLookAndFeel)
                mc->installGlobalLookAndFeelFor (current.get());
    });
}

void MainController::installGlobalLookAndFeelFor (juce::ReferenceCountedObject* scriptLookAndFeel)
{
    // Recorded even when no look can be made, so that a waiting call doesn't try the same object
    // again.
    installedScriptLookAndFeel = scriptLookAndFeel;

    if (scriptLookAndFeel != nullptr)
    {
        // If no scripted look is made, the present one stays in use and the flag keeps its value.
        if (auto look = makeGlobalLook (scriptLookAndFeel))
        {
            globalLook = std::move (look);
            globalLookAndFeelIsScripted = true;
        }
    }
    else if (globalLookAndFeelIsScripted)
    {
        // The plain look is made again only if a scripted one had replaced it; otherwise the
        // present look is left as it is.
        globalLook = makeGlobalLook();
        globalLookAndFeelIsScripted = false;
    }
}

} // namespace orva
