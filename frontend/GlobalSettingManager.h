#pragma once

#include <atomic>
#include <memory>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "engine/core/services/UserSettingsAccess.h"
#include "engine/core/services/WeakListenerList.h"
#include "interface/markdown/DocRepositorySettings.h"

namespace orva {

class MainController;

namespace OrvaSettings { class Data; }

/** The settings that belong to the user rather than to a preset: disk mode,
    interface scale, global tempo override, the root container's MIDI channel
    filter, voice amount multiplier, the OpenGL flag and whether all samples
    were found, and the folder of the documentation sources. Stored in
    "GeneralSettings.xml" of the application-data folder.

    A base of the audio-device driver and through it of the frontend processor,
    so there is one per program or plug-in instance. The file is written
    whenever a setting changes (through a setter at once; values written
    directly into the storage, like the tempo override the main controller binds
    to, and values a host's state restore stores, within half a second) and
    again when the manager is destroyed.

    Message thread only, except the plain getters, which any thread may call.
*/
class GlobalSettingManager : public UserSettingsAccess,
                             public DocRepositorySettings
{
public:
    /** The program writes and reads "GLOBAL_BPM"; the plug-in keeps its tempo
        in the host state and leaves that attribute out. */
    enum class Deliverable
    {
        Program,
        PlugIn
    };

    /** Told when the interface scale factor changes. Message thread. */
    class ScaleFactorListener
    {
    public:
        virtual ~ScaleFactorListener() { masterReference.clear(); }
        virtual void scaleFactorChanged (double newScale) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ScaleFactorListener)
    };

    /** Defaults, then "SCALE_FACTOR" and "OPEN_GL" from "DeviceSettings.xml"
        when that file parses. Does not read "GeneralSettings.xml". */
    explicit GlobalSettingManager (Deliverable deliverable = Deliverable::Program);

    /** Writes "GeneralSettings.xml", then drops the listeners. */
    virtual ~GlobalSettingManager();

    /** Reads "GeneralSettings.xml" into the manager that mc is (found by
        cross-casting) and applies it: disk mode, root channel filter, voice
        amount multiplier, the samples-found check. A missing or unparsable
        file changes nothing. Called once after the instrument is built. */
    static void restoreGlobalSettings (MainController* mc);

    /** "GeneralSettings.xml" in the application-data folder. */
    static juce::File getGlobalSettingsFile();

    /** The element "GLOBAL_SETTINGS" with the current values, in file order. */
    std::unique_ptr<juce::XmlElement> createSettingsXml() const;

    /** Writes createSettingsXml() to the file, whole or not at all: a failed
        write leaves the old file and says why (the next change or tick
        retries). */
    juce::Result saveSettingsAsXml();

    /** Tells the user, later on the message thread and once for each
        different reason, that a settings file was not saved. Any thread. */
    static void showSaveFailure (const juce::String& error);

    /** A file that was saved again: its next failure is shown again. */
    static void clearSaveFailure (const juce::File& file);

    //==============================================================================
    /** Stores the scale; a value that isn't a positive number is ignored. A new value is told to the listeners, at once with
        sendNotificationSync, otherwise later on the message thread. */
    void setGlobalScaleFactor (double newScale, juce::NotificationType notify) override;
    double getGlobalScaleFactor() const noexcept override { return scaleFactor; }

    void addScaleFactorListener (ScaleFactorListener* l);
    void removeScaleFactorListener (ScaleFactorListener* l);

    //==============================================================================
    // Setters write the file when the value changed.

    void setDiskModeSetting (int newDiskMode) override;
    int getDiskModeSetting() const noexcept override { return diskMode; }

    void setSamplesFound (bool found);
    bool areSamplesFound() const noexcept { return samplesFound; }

    /** Above 0 is limited to 32 to 280; anything else (not-a-number too) is -1. */
    void setGlobalBPM (double newBpm);
    double getGlobalBPM() const noexcept { return globalBPM; }

    /** The storage the main controller's tempo override binds to; writes made
        through it are saved by the change check. */
    std::atomic<double>* getGlobalBPMStorage() noexcept { return &globalBPM; }

    void setVoiceAmountMultiplierSetting (int newMultiplier);
    int getVoiceAmountMultiplierSetting() const noexcept { return voiceAmountMultiplier; }

    /** The factor on every soft voice limit: 1 -> 1.0, 2 -> 0.5, 4 -> 0.25,
        8 -> 0.125, anything else 1.0. */
    static double getVoiceLimitFactor (int multiplier) noexcept;

    /** Stored channel data: bit 0 all channels, bit n channel n. */
    void setMidiChannelData (int newChannelData);
    int getMidiChannelData() const noexcept { return midiChannels; }

    /** Sets the tempo and the channel data as their setters do, but leaves
        the write to the change check (within half a second): a host restores
        the state of each instance of a project on its own thread, which a
        file written for each would hold up. */
    void storeRestoredGlobalBPM (double newBpm) noexcept;
    void storeRestoredMidiChannelData (int newChannelData) noexcept { midiChannels = newChannelData; }

    void setUseOpenGL (bool shouldUseOpenGL);
    bool isUsingOpenGL() const noexcept { return useOpenGL; }

    Deliverable getDeliverable() const noexcept { return deliverable; }

    /** The documentation sources' folder, kept in the file as the child
        "DocSettings" (its "DocRepository" child's "value"); the settings
        store's "DocSettings" category, when it has one, takes it too. */
    juce::File getDocRepository() const override;
    bool setDocRepository (const juce::File& folder) override;

    /** Stored repository paths longer than this are not read. */
    static constexpr int maxDocRepositoryLength = 4096;

    /** Writes the file now when any value differs from what was last
        written; a failed write is shown (showSaveFailure()). */
    void saveIfChanged();

    /** The settings store (made by the frontend processor once its main
        controller stands); null before and after. Message thread. */
    void setSettingsObject (std::unique_ptr<OrvaSettings::Data> newData);
    OrvaSettings::Data* getSettingsObject() const noexcept { return settingsData.get(); }

private:
    struct Values
    {
        int diskMode;
        bool samplesFound;
        double globalBPM;
        int voiceAmountMultiplier;
        int midiChannels;
        bool useOpenGL;
        double scaleFactor;

        bool operator== (const Values& other) const noexcept;
    };

    struct ChangeCheck : juce::Timer
    {
        explicit ChangeCheck (GlobalSettingManager& o) : owner (o) {}
        void timerCallback() override { owner.saveIfChanged(); }
        GlobalSettingManager& owner;
    };

    Values getValues() const noexcept;
    void applyXml (const juce::XmlElement& xml);
    void notifyScaleListeners (double newScale);

    const Deliverable deliverable;

    // A host may set these from its own thread while the change check runs on
    // the message thread (the audio thread reads the tempo).
    std::atomic<int> diskMode { 0 };
    std::atomic<bool> samplesFound { false };
    std::atomic<double> globalBPM { -1.0 };
    std::atomic<int> voiceAmountMultiplier { 2 };
    std::atomic<int> midiChannels { 1 };
    std::atomic<bool> useOpenGL { false };
    std::atomic<double> scaleFactor { 1.0 };

    WeakListenerList<ScaleFactorListener> scaleFactorListeners;
    std::unique_ptr<OrvaSettings::Data> settingsData;

    juce::CriticalSection saveLock;   // the file and lastWritten
    Values lastWritten {};
    juce::String docRepository;       // under saveLock; an absolute path or empty
    ChangeCheck changeCheck { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalSettingManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalSettingManager)
};

} // namespace orva
