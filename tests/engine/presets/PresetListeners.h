#pragma once

#include "engine/presets/UserPresetHandler.h"

namespace orva::test {

/** Counts what a user preset handler tells its listeners. */
struct PresetListener : MainController::UserPresetHandler::Listener
{
    void currentPresetChanged (const juce::File& f) override { loaded.add (f); }
    void presetListChanged() override { ++listChanges; }

    juce::Array<juce::File> loaded;
    int listChanges = 0;
};

} // namespace orva::test
