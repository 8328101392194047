/*
 * Keeps the user's settings in atomics and mirrors them to an XML file. A setter stores its value
 * and calls saveIfChanged(), which compares a snapshot with the one last written and writes on a
 * difference; a timer makes the same comparison to catch values stored without a setter. At start
 * the constructor takes defaults and device settings, and restoreGlobalSettings() later reads the
 * file and pushes the values into the engine. The save lock covers the file, the last snapshot and
 * the repository path, and is taken again by nested calls, which a JUCE critical section allows.
 */
#include "frontend/GlobalSettingManager.h"

#include <cmath>

#include "engine/files/FileHandler.h"
#include "frontend/AudioProcessorDriver.h"
#include "frontend/settings/OrvaSettings.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/sampler/SampleMap.h"

namespace orva {

namespace {

constexpr int changeCheckIntervalMs = 500;

/** A stored scale that is not a positive number would break the interface. */
double sanitiseScale (double scale) noexcept
{
    // Not-a-number needs its own test because "NaN <= 0" is false. So NaN, 0 and -1 give 1.0,
    // while 0.1 becomes 0.25 and 3 becomes 2.
    if (! std::isfinite (scale) || scale <= 0.0)
        return 1.0;

    return juce::jlimit (0.25, 2.0, scale);
}

/** The tempo setter's rule: above 0 limited to 32 to 280, otherwise -1. */
double sanitiseBpm (double bpm) noexcept
{
    // For example 20 becomes 32, 300 becomes 280, and 0 or not-a-number becomes -1, which stands
    // for no override.
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return -1.0;

    return juce::jlimit (32.0, 280.0, bpm);
}

int sanitiseDiskMode (int mode) noexcept
{
    // Any mode other than 1 falls back to 0, so a damaged file cannot bring in an unknown one.
    return mode == 1 ? 1 : 0;
}

} // namespace

bool GlobalSettingManager::Values::operator== (const Values& o) const noexcept
{
    // Decides whether the file is rewritten. A field added to Values must be compared here too, or
    // a change to it alone is not saved. The repository folder is not part of it, which is why
    // setDocRepository() writes the file itself.
    return diskMode == o.diskMode && samplesFound == o.samplesFound
        && globalBPM == o.globalBPM && voiceAmountMultiplier == o.voiceAmountMultiplier
        && midiChannels == o.midiChannels && useOpenGL == o.useOpenGL
        && scaleFactor == o.scaleFactor;
}

GlobalSettingManager::GlobalSettingManager (Deliverable d)
    : deliverable (d)
{
    if (auto xml = loadDeviceSettingsXml())
    {
        scaleFactor = sanitiseScale ((double) (float) xml->getDoubleAttribute ("SCALE_FACTOR", 1.0));
        useOpenGL = xml->getBoolAttribute ("OPEN_GL", false);
    }

    // Marks the starting values as already written. Otherwise the first timer tick could put
    // defaults over a settings file that has not been read yet.
    lastWritten = getValues();
    changeCheck.startTimer (changeCheckIntervalMs);
}

GlobalSettingManager::~GlobalSettingManager()
{
    // Stopped first, so no tick can start a save while the members are being taken down.
    changeCheck.stopTimer();
    settingsData = nullptr;
    // Writes without comparing, so a value stored since the last tick is not lost.
    saveSettingsAsXml();
    // From here on a scale notification still waiting in the message queue finds a null reference
    // and does nothing.
    masterReference.clear();
    scaleFactorListeners.clear();
}

juce::File GlobalSettingManager::getGlobalSettingsFile()
{
    return FrontendHandler::getAppDataDirectory().getChildFile ("GeneralSettings.xml");
}

// Each atomic is read on its own, so this is not one frozen moment if another thread is setting
// values. That is enough for change detection, since the next check sees whatever was missed.
GlobalSettingManager::Values GlobalSettingManager::getValues() const noexcept
{
    // The plug-in's file holds no tempo: a new tempo leaves the file as it is.
    const double fileBpm = deliverable == Deliverable::Program ? globalBPM.load() : -1.0;
    return { diskMode, samplesFound, fileBpm, voiceAmountMultiplier, midiChannels, useOpenGL, scaleFactor };
}

std::unique_ptr<juce::XmlElement> GlobalSettingManager::createSettingsXml() const
{
    auto xml = std::make_unique<juce::XmlElement> ("GLOBAL_SETTINGS");

    xml->setAttribute ("DISK_MODE", diskMode);
    xml->setAttribute ("SCALE_FACTOR", scaleFactor);
    xml->setAttribute ("VOICE_AMOUNT_MULTIPLIER", voiceAmountMultiplier);

    if (deliverable == Deliverable::Program)
        xml->setAttribute ("GLOBAL_BPM", globalBPM);

    xml->setAttribute ("MIDI_CHANNELS", midiChannels);
    // Flags are written as 1 or 0, which getBoolAttribute() reads back as true or false.
    xml->setAttribute ("SAMPLES_FOUND", samplesFound ? 1 : 0);
    xml->setAttribute ("OPEN_GL", useOpenGL ? 1 : 0);

    // Guards the repository string, the one value here that is not atomic. Saving code already
    // holds this lock when it gets here.
    const juce::ScopedLock sl (saveLock);

    if (docRepository.isNotEmpty())
    {
        auto* doc = xml->createNewChildElement ("DocSettings");
        doc->createNewChildElement ("DocRepository")->setAttribute ("value", docRepository);
    }

    return xml;
}

juce::File GlobalSettingManager::getDocRepository() const
{
    const juce::ScopedLock sl (saveLock);
    return docRepository.isEmpty() ? juce::File() : juce::File (docRepository);
}

bool GlobalSettingManager::setDocRepository (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    // The same limit as in applyXml(), so no path is written that the next start would drop.
    if (path.length() > maxDocRepositoryLength)
        return false;

    // The settings store is told before the lock is taken, so its change handling does not run
    // under saveLock. A store without this setting is skipped.
    if (settingsData != nullptr)
    {
        auto category = settingsData->getSettingsTree().getChildWithName (OrvaSettings::Ids::DocSettings);
        auto setting = category.getChildWithName (OrvaSettings::Ids::DocRepository);

        if (setting.isValid())
        {
            setting.setProperty ("value", path, nullptr);
            settingsData->onSettingChanged (OrvaSettings::Ids::DocRepository, path);
        }
    }

    const juce::ScopedLock sl (saveLock);
    docRepository = path;
    // Taken before the XML is built, for the reason given in saveSettingsAsXml().
    const auto values = getValues();
    const auto xml = createSettingsXml();

    if (auto written = WholeFileWriter::writeXml (getGlobalSettingsFile(), *xml); written.failed())
    {
        showSaveFailure (written.getErrorMessage());
        return false;
    }

    lastWritten = values;
    return true;
}

juce::Result GlobalSettingManager::saveSettingsAsXml()
{
    const juce::ScopedLock sl (saveLock);
    // The snapshot must come before the XML. If the tempo goes from 120 to 130 in between,
    // lastWritten keeps 120, the next check sees a difference and writes again. Taken afterwards,
    // it could hold a value that never reached the file.
    const auto values = getValues();
    const auto xml = createSettingsXml();
    auto written = WholeFileWriter::writeXml (getGlobalSettingsFile(), *xml);

    // After a failure lastWritten stays as it was, so the values still count as unsaved and the
    // next check tries again.
    if (written.wasOk())
    {
        lastWritten = values;
        clearSaveFailure (getGlobalSettingsFile());
    }

    return written;
}

void GlobalSettingManager::saveIfChanged()
{
    // Held across comparison and write, so two threads cannot both find the same change and write
    // it twice.
    const juce::ScopedLock sl (saveLock);

    if (getValues() == lastWritten)
        return;

    if (auto written = saveSettingsAsXml(); written.failed())
        showSaveFailure (written.getErrorMessage());
}

namespace {
// Shared by all instances in the process, so several plug-ins failing for the same reason raise
// one message box between them.
juce::CriticalSection shownFailuresLock;
juce::StringArray shownFailures; // under shownFailuresLock
} // namespace

void GlobalSettingManager::clearSaveFailure (const juce::File& file)
{
    const juce::ScopedLock sl (shownFailuresLock);
    // Messages are matched by the file's full path inside their text; those about other files stay
    // marked as shown.
    shownFailures.strings.removeIf ([path = file.getFullPathName()] (const juce::String& e) { return e.contains (path); });
}

void GlobalSettingManager::showSaveFailure (const juce::String& error)
{
    juce::Logger::writeToLog ("Settings not saved: " + error);

    {
        const juce::ScopedLock sl (shownFailuresLock);

        // The timer retries a failed save every half second, and without this test each retry
        // would open another box. The log line above is still written each time.
        if (shownFailures.contains (error))
            return;

        shownFailures.add (error);
    }

    const auto text = "The settings could not be saved; the file keeps the settings it held before.\n\n" + error;

    // never a box within the caller: a setter may run in a host's call
    juce::MessageManager::callAsync ([text] { showMessageWindowAsync ("Settings not saved", text, 3, {}); });
}

void GlobalSettingManager::setSettingsObject (std::unique_ptr<OrvaSettings::Data> newData)
{
    // The previous store, if any, is destroyed here, so pointers from getSettingsObject() must not
    // be kept across this call.
    settingsData = std::move (newData);
}

void GlobalSettingManager::applyXml (const juce::XmlElement& xml)
{
    // A missing attribute gives the same value as the member's initialiser. This also replaces the
    // scale and OpenGL flag the constructor took from "DeviceSettings.xml". Nothing is saved or
    // pushed to the engine; the caller does that.
    diskMode = sanitiseDiskMode (xml.getIntAttribute ("DISK_MODE", 0));
    scaleFactor = sanitiseScale (xml.getDoubleAttribute ("SCALE_FACTOR", 1.0));

    if (deliverable == Deliverable::Program)
        globalBPM = sanitiseBpm (xml.getDoubleAttribute ("GLOBAL_BPM", -1.0));

    midiChannels = xml.getIntAttribute ("MIDI_CHANNELS", 1);
    voiceAmountMultiplier = xml.getIntAttribute ("VOICE_AMOUNT_MULTIPLIER", 2);
    useOpenGL = xml.getBoolAttribute ("OPEN_GL", false);
    samplesFound = xml.getBoolAttribute ("SAMPLES_FOUND", false);

    // Only an absolute path of a bounded length is taken.
    juce::String repository;

    if (auto* doc = xml.getChildByName ("DocSettings"))
        if (auto* entry = doc->getChildByName ("DocRepository"))
            repository = entry->getStringAttribute ("value");

    // A missing entry arrives as an empty string, which is no absolute path, and so ends up as "no
    // folder".
    if (repository.length() > maxDocRepositoryLength || ! juce::File::isAbsolutePath (repository))
        repository = {};

    const juce::ScopedLock sl (saveLock);
    docRepository = repository;
}

void GlobalSettingManager::restoreGlobalSettings (MainController* mc)
{
    // The two classes are unrelated by declaration, so this works only on an object that derives
    // from both. A null mc, or a controller that is no settings manager, gives null and leaves
    // everything untouched.
    auto* gm = dynamic_cast<GlobalSettingManager*> (mc);

    if (gm == nullptr)
        return;

    const auto file = getGlobalSettingsFile();
    std::unique_ptr<juce::XmlElement> xml;

    if (file.existsAsFile())
    {
        auto parsed = BoundedParsing::parseXmlFile (file, { 1024 * 1024, 64 });
        xml = std::move (parsed.xml);

        // Kept as ".bak", then written anew with the defaults, so the next start is quiet.
        if (xml == nullptr)
            if (auto* settings = gm->getSettingsObject(); settings != nullptr && settings->keepRefusedFile (file, { parsed.error }))
                gm->saveSettingsAsXml();
    }

    if (xml == nullptr)
    {
        // A first start has no record of the samples: check them rather than
        // report them found and play a map whose files are missing.
        if (auto* handler = dynamic_cast<FrontendHandler*> (mc->getProjectFileHandler()))
            handler->checkAllSampleReferences();

        return;
    }

    gm->applyXml (*xml);

    // what the file holds needs no rewrite
    {
        // Values corrected while reading count as written too: a stored scale of 5 is used as 2,
        // but the file keeps 5 until the next write.
        const juce::ScopedLock sl (gm->saveLock);
        gm->lastWritten = gm->getValues();
    }

    // applyXml() only filled the atomics; from here the values reach the sample manager, the root
    // chain and the voice limits. Scale listeners are not called.
    mc->getSampleManager().setDiskMode (gm->diskMode);

    if (auto* root = mc->getMainSynthChain())
        root->setActiveChannels (gm->midiChannels);

    mc->setVoiceAmountMultiplier (gm->voiceAmountMultiplier);

    if (auto* handler = dynamic_cast<FrontendHandler*> (mc->getProjectFileHandler()))
    {
        // A recorded "found" is taken at its word and skips the check of all sample references;
        // otherwise they are checked on each start.
        if (gm->samplesFound)
            handler->setSamplesAvailable (true);
        else
            handler->checkAllSampleReferences();
    }
}

//==============================================================================
void GlobalSettingManager::setGlobalScaleFactor (double newScale, juce::NotificationType notify)
{
    // not a usable zoom: ignored rather than handed to the interface
    if (! std::isfinite (newScale) || newScale <= 0.0 || newScale == scaleFactor)
        return;

    // Stored before anyone is told, so a listener that asks for the scale gets the new one. A
    // listener that sets the same value again is stopped by the equality test above, which
    // prevents an endless loop.
    scaleFactor = newScale;
    saveIfChanged();

    if (notify == juce::sendNotificationSync)
    {
        notifyScaleListeners (newScale);
        return;
    }

    // The manager may be gone by the time the message runs, so the callback holds a weak
    // reference. The scale is captured by value: two quick changes give two calls, each with its
    // own number.
    juce::WeakReference<GlobalSettingManager> safeThis (this);

    juce::MessageManager::callAsync ([safeThis, newScale]
    {
        if (auto* m = safeThis.get())
            m->notifyScaleListeners (newScale);
    });
}

void GlobalSettingManager::notifyScaleListeners (double newScale)
{
    scaleFactorListeners.callWithoutLock ([newScale] (ScaleFactorListener& l) { l.scaleFactorChanged (newScale); }, AddedDuringWalk::skipped);
}

void GlobalSettingManager::addScaleFactorListener (ScaleFactorListener* l)
{
    scaleFactorListeners.add (l);
}

void GlobalSettingManager::removeScaleFactorListener (ScaleFactorListener* l)
{
    scaleFactorListeners.remove (l);
}

//==============================================================================
void GlobalSettingManager::setDiskModeSetting (int newDiskMode)
{
    diskMode = sanitiseDiskMode (newDiskMode);
    saveIfChanged();
}

void GlobalSettingManager::setSamplesFound (bool found)
{
    samplesFound = found;
    saveIfChanged();
}

void GlobalSettingManager::setGlobalBPM (double newBpm)
{
    // In the plug-in this changes the tempo but writes no file, because getValues() reports -1
    // there whatever the tempo is.
    globalBPM = sanitiseBpm (newBpm);
    saveIfChanged();
}

void GlobalSettingManager::storeRestoredGlobalBPM (double newBpm) noexcept
{
    // Stores atomically and touches neither lock nor file, so the restoring thread is not held up;
    // the timer saves it later.
    globalBPM = sanitiseBpm (newBpm);
}

void GlobalSettingManager::setVoiceAmountMultiplierSetting (int newMultiplier)
{
    // Stored as given. An unknown number does no harm later, because getVoiceLimitFactor() treats
    // it as no reduction.
    voiceAmountMultiplier = newMultiplier;
    saveIfChanged();
}

double GlobalSettingManager::getVoiceLimitFactor (int multiplier) noexcept
{
    // The factor is one over the multiplier, so with 4 a limit of 64 voices becomes 16. A value
    // outside the list, such as 3, leaves limits whole.
    switch (multiplier)
    {
        case 2:  return 0.5;
        case 4:  return 0.25;
        case 8:  return 0.125;
        default: return 1.0;
    }
}

void GlobalSettingManager::setMidiChannelData (int newChannelData)
{
    // Only stores and saves the bits, for example 10 for channels 1 and 3. The root chain's filter
    // is not changed here; whoever calls this must set it separately.
    midiChannels = newChannelData;
    saveIfChanged();
}

void GlobalSettingManager::setUseOpenGL (bool shouldUseOpenGL)
{
    useOpenGL = shouldUseOpenGL;
    saveIfChanged();
}

} // namespace orva
