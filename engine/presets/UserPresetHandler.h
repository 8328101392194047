#pragma once

#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/UserPresetService.h"
#include "engine/presets/UserPresetFiles.h"

namespace orva {

/** The main controller's service for user presets.

    A load stores the tree as pending, asks the suspension machinery to fade
    the voices out, applies the tree on the sample-loading thread (or at once
    while no audio runs) and then tells the listeners on the message thread.
*/
class MainController::UserPresetHandler : public Dispatchable,
                                         public UserPresetService
{
public:
    /** Told on the message thread about loads and changes of the preset list. */
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        /** After a load, with the handler's current file. */
        virtual void currentPresetChanged (const juce::File& presetFile) = 0;

        /** The set of preset files changed. */
        virtual void presetListChanged() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** A preset load that the undo manager can undo; a run of loads coalesces
        into one step back to the state before the first.
    */
    class UndoableUserPresetLoad : public ControlledObject,
                                   public juce::UndoableAction
    {
    public:
        /** An invalid oldPreset is replaced by a snapshot of the current state. */
        UndoableUserPresetLoad (MainController* mc, const juce::ValueTree& newPreset,
                                const juce::ValueTree& oldPreset = {});

        bool perform() override;
        bool undo() override;
        juce::UndoableAction* createCoalescedAction (juce::UndoableAction* nextAction) override;

        const juce::ValueTree& getOldPreset() const noexcept { return oldPreset; }
        const juce::ValueTree& getNewPreset() const noexcept { return newPreset; }

    private:
        juce::ValueTree oldPreset, newPreset;
    };

    /** The tags of every preset below a root folder, for the browser's tag
        filter. One instance per process, shared by every handler while one
        lives. Message thread only. */
    class PresetTagDatabase
    {
    public:
        struct Entry
        {
            juce::int64 hash = 0;              ///< the full path's 64-bit string hash
            juce::Array<juce::Identifier> tags;
            bool shown = false;                ///< set by the tag filter
        };

        /** A root that differs from the current one (by the file rules) makes
            the cache dirty; the same root again changes nothing. */
        void setRoot (const juce::File& folder);
        const juce::File& getRoot() const noexcept { return root; }

        /** rebuild() when forced or dirty. */
        void rebuildIfNeeded (bool force);

        /** The tags of every usable ".preset" below the root, in file order. */
        void rebuild();

        bool isDirty() const noexcept { return dirty; }
        juce::Array<Entry>& getEntries() noexcept { return entries; }
        const juce::Array<Entry>& getEntries() const noexcept { return entries; }

        /** The tag names that the interface script declares. */
        juce::StringArray tagNames;

    private:
        juce::File root;
        juce::Array<Entry> entries;
        bool dirty = true;
    };

    explicit UserPresetHandler (MainController* mc);
    ~UserPresetHandler() override;

    /** Reads the file and loads its tree with undo. A file that can't be read
        is reported on the console with its name and why, and the result says
        so; the sound and the current file stay as they were. The current
        file is not changed here. */
    juce::Result loadUserPresetFromFile (const juce::File& file);

    /** Loads the next or previous preset of the sorted user preset folder
        (of the current file's folder only with stayInFolder), wrapping around
        at both ends; without a current file the first one. A folder with a
        single preset does nothing. A file that can't be read is reported and
        passed over; when none can be read nothing changes. */
    juce::Result stepUserPreset (bool next, bool stayInFolder) override;

    /** The preset an instrument starts on: the one last loaded (remembered in
        the application-data folder across restarts) while it is still a
        preset of the user preset folder, else the first of the sorted folder
        (on a fresh install the first factory preset). Read, made current and
        loaded without undo; a remembered preset that can't be read gives way
        to the first. Fails, saying why on the console, when none can be read.
        Message thread. */
    juce::Result loadStartPreset();

    /** The preset loadStartPreset() loads, found before any handler exists
        (the folder's listing without an engine's expansions): the first of
        its candidates that can be read, none when none can. Message thread. */
    static juce::File findStartPreset();

    /** The file that remembers the last loaded preset: "LastPreset.txt" in the
        application-data folder, holding the preset's path below the user
        preset folder. */
    static juce::File getLastPresetFile();

    /** Saves the current state as name + ".preset" in the folder of the
        current file (the user preset folder without one), or over the
        current file when the name is empty, asking before an overwrite. A
        name that isn't a plain file name, or no current file to save over,
        is refused at once (the result); the save itself may wait for the
        answer and hands its result to done (failures also go to the
        console). Only a written file becomes current and is announced.
        Message thread. */
    juce::Result saveNamedPreset (const juce::String& name, std::function<void (juce::Result)> done = {});

    /** saveNamedPreset() once, 300 ms later, on the message thread. A name
        that saveNamedPreset() would refuse is refused at once. */
    juce::Result saveNamedPresetLater (const juce::String& name) override;

    /** UserPresetFiles::savePresetFileAfterAsking() with notify, later on the
        message thread: the overwrite question is asked there, never on the
        caller's thread, which returns at once. A default File or a folder is refused
        at once. Any thread but the audio thread. */
    juce::Result savePresetFileLater (const juce::File& file) override;

    /** UserPresetFiles::loadPresetFile(): read, made current, loaded with undo. */
    juce::Result loadPresetAndMakeCurrent (const juce::File& file) override;

    /** The tag database's tag names, set on the message thread (at once
        there, else posted). Any thread but the audio thread. */
    void setTagNames (const juce::StringArray& tags) override;

    PresetTagDatabase& getTagDataBase() noexcept { return *tagDatabase; }

    /** Writes a failure of a preset operation to the console (the framework's
        logger and the debug logger). Any thread but the audio thread. */
    void writeToConsole (const juce::String& text);

    /** Loads a preset tree: through the undo manager when useUndo is set and the
        undo switch is on, otherwise as a pending tree applied while the audio is
        suspended. Returns the undo manager's result or whether the tree was
        applied during this call. Any thread but the audio thread.
    */
    bool loadUserPresetFromValueTree (const juce::ValueTree& preset, bool useUndo);

    /** The deferred half of a load; runs through the suspension request only. */
    void applyPendingPreset();

    /** Posts presetListChanged() to every listener on the message thread. */
    bool sendPresetListChanged();

    void setCurrentFile (const juce::File& f);
    juce::File getCurrentFile() const override;

    void setUseUndoForPresetLoad (bool shouldUseUndo) noexcept { useUndo.store (shouldUseUndo); }
    bool isUsingUndoForPresetLoad() const noexcept { return useUndo.load(); }

    /** A copy of the tree that the next deferred load applies. Any thread. */
    juce::ValueTree getPendingPreset() const;

    /** What the last applied load refused or limited (module entries, stored
        values), one line each, as the console was told. Any thread. */
    juce::StringArray getLastLoadRefusals() const;

    /** A copy of the tree the last load applied, as it was requested. Any thread. */
    juce::ValueTree getLastAppliedPreset() const;

    /** Message thread. The same listener may be added twice and is then told twice. */
    void addListener (Listener* l);

    /** Removes every entry of the listener. Message thread. */
    void removeListener (Listener* l);

private:
    /** Writes the current file as the one last loaded when it differs from
        what was written; a file outside the user preset folder is not
        remembered. Message thread. */
    void rememberCurrentPreset();

    /** Fails, and says so on the console, for a name that isn't a plain file name. */
    juce::Result refuseUnsafeName (const juce::String& name);

    /** Weak entries that may repeat. A walk holds the lock, reads the size
        at every step and calls entries added during it; entries removed
        during a walk are only emptied, and dropped once no walk runs. */
    class Listeners
    {
    public:
        void add (Listener* l);
        void remove (Listener* l);

        template <typename Callback>
        void call (Callback&& callback)
        {
            const juce::ScopedLock sl (lock);
            ++walks;

            for (int i = 0; i < entries.size(); ++i)
                if (auto* l = entries.getReference (i).get())
                    callback (*l);

            if (--walks == 0)
                dropEmptyEntries();
        }

    private:
        void dropEmptyEntries();

        juce::CriticalSection lock;
        juce::Array<juce::WeakReference<Listener>> entries;
        int walks = 0;
    };

    std::shared_ptr<PresetTagDatabase> tagDatabase;

    MainController* mc;

    Listeners listeners;

    mutable juce::SpinLock fileLock;
    juce::String currentFilePath;

    mutable juce::CriticalSection presetLock;
    juce::ValueTree pendingPreset, lastAppliedPreset;
    juce::StringArray lastRefusals;

    std::atomic<bool> useUndo { false };

    juce::String rememberedPath; // what the last-preset file holds, as written or read (message thread)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserPresetHandler)
};

} // namespace orva
