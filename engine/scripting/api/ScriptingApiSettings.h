#pragma once

#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{
class MainController;
class ProcessorWithScriptingContent;
class UserSettingsAccess;
}

namespace orva::ScriptingApi
{

/** "Settings": the interface zoom and the disk mode of the user's settings.

    The scripted MIDI processor makes one when it registers its script
    objects. It finds the settings (orva::UserSettingsAccess) by looking at the
    main controller once, when it is made; an engine without settings (one
    without a frontend) reads a zoom of 1 and only hands a disk mode to the
    sample manager. getZoomLevel() runs on any thread; the two setters write
    the settings file and are refused on the audio thread.
    @see Engine, which keeps the three methods as old names of these
*/
class Settings : public ScriptingObject,
                 public ApiClass
{
public:
    explicit Settings (ProcessorWithScriptingContent* owner);
    ~Settings() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** The interface scale, narrowed to single precision and widened back. */
    double getZoomLevel() const;

    /** The interface scale, limited to 0.25 .. 2.0; the interface follows
        later on the message thread. A value that is no number changes nothing. */
    void setZoomLevel (double zoom);

    /** Stores the disk mode and hands it to the sample manager (which
        silences the notes and updates every sampler when it changes). */
    void setDiskMode (int mode);

    // The same for any main controller, found at the call: Engine's old names use them.
    static double getZoomLevel (const UserSettingsAccess* settings);
    static void setZoomLevel (UserSettingsAccess* settings, double zoom);
    static void setDiskMode (MainController* mc, UserSettingsAccess* settings, int mode);

    static constexpr double minZoom = 0.25;
    static constexpr double maxZoom = 2.0;

private:
    UserSettingsAccess* const settings;
    MainController* const mainController;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Settings)
};

} // namespace orva::ScriptingApi
