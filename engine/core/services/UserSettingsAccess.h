#pragma once

#include <juce_events/juce_events.h>

#include "engine/core/services/InterfaceScale.h"

namespace orva {

/** The user's settings that scripts change: the interface scale and the disk
    mode. A frontend with settings is one (frontend/GlobalSettingManager.h);
    an engine without a screen is none. Any thread but the audio thread (the
    setters write the settings file); the getters from any thread.
*/
class UserSettingsAccess : public InterfaceScale
{
public:
    /** Stores a positive scale; the listeners hear of it at once with
        sendNotificationSync, otherwise later on the message thread. */
    virtual void setGlobalScaleFactor (double newScale, juce::NotificationType notify) = 0;

    virtual void setDiskModeSetting (int newDiskMode) = 0;
    virtual int getDiskModeSetting() const noexcept = 0;
};

} // namespace orva
