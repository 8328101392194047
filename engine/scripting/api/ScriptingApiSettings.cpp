// The script's Settings object: the interface zoom and the disk mode.

#include "engine/scripting/api/ScriptingApiSettings.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/services/UserSettingsAccess.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

#include <cmath>

namespace orva::ScriptingApi
{

namespace
{
Settings& asSettings (ApiClass* o) { return *static_cast<Settings*> (o); }

// Gives null for a missing owner, which the constructor's dynamic_cast passes on as null settings.
MainController* controllerOf (ProcessorWithScriptingContent* owner)
{
    return owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
}
} // namespace

Settings::Settings (ProcessorWithScriptingContent* owner)
    : ScriptingObject (owner), ApiClass (0),
      settings (dynamic_cast<UserSettingsAccess*> (controllerOf (owner))),
      mainController (controllerOf (owner))
{
    setThreadsForRules (threadsOf (owner));

    using V = juce::var;
    addFunction ("getZoomLevel", anyThread, [] (ApiClass* o) { return V (asSettings (o).getZoomLevel()); });
    addFunction1 ("setZoomLevel", notOnAudioThread, [] (ApiClass* o, V zoom) { asSettings (o).setZoomLevel ((double) zoom); return V::undefined(); });
    addFunction1 ("setDiskMode", notOnAudioThread, [] (ApiClass* o, V mode) { asSettings (o).setDiskMode (ApiHelpers::toInt (mode)); return V::undefined(); });
}

Settings::~Settings() = default;

juce::Identifier Settings::getStaticObjectName()
{
    static const juce::Identifier id ("Settings");
    return id;
}

double Settings::getZoomLevel() const { return getZoomLevel (settings); }
void Settings::setZoomLevel (double zoom) { setZoomLevel (settings, zoom); }
void Settings::setDiskMode (int mode) { setDiskMode (mainController, settings, mode); }

double Settings::getZoomLevel (const UserSettingsAccess* s)
{
    // A stored 1.1 reads back as about 1.1000000238, the nearest single precision value, so
    // compare zoom levels with a tolerance.
    return s != nullptr ? (double) (float) s->getGlobalScaleFactor() : 1.0;
}

void Settings::setZoomLevel (UserSettingsAccess* s, double zoom)
{
    // NaN is sorted out first because its comparisons are all false and jlimit() would let it
    // through. Infinities need no test: they are limited like other values, so 3.0 and infinity
    // both store 2.0, and 0.1 stores 0.25.
    if (s == nullptr || std::isnan (zoom))
        return;

    s->setGlobalScaleFactor (juce::jlimit (minZoom, maxZoom, zoom), juce::sendNotificationAsync);
}

void Settings::setDiskMode (MainController* mc, UserSettingsAccess* s, int mode)
{
    // The two steps don't depend on each other: the mode is stored if there are settings, and the
    // sample manager gets it if there is a main controller. The mode is passed on as it is,
    // without a range check here.
    if (s != nullptr)
        s->setDiskModeSetting (mode);

    if (mc != nullptr)
        mc->getSampleManager().setDiskMode (mode);
}

} // namespace orva::ScriptingApi
