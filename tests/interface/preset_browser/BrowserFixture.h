#pragma once

#include <gtest/gtest.h>

#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/engine/presets/PresetTestFiles.h"

#include "engine/files/FileHandler.h"
#include "interface/preset_browser/PresetBrowser.h"

namespace orva::test {

/** Clicks a button the way the framework does, and runs the click. */
inline void click (juce::Button& b)
{
    b.triggerClick();
    dispatchWaitingMessages();
}

/** Presses a key on the component and runs what it triggered. */
inline bool press (juce::Component& c, const juce::KeyPress& key)
{
    const bool used = c.keyPressed (key);
    dispatchWaitingMessages();
    return used;
}

/** The files as paths below the root, without ".preset". */
inline juce::StringArray namesBelow (const juce::File& root, const juce::Array<juce::File>& files)
{
    juce::StringArray names;

    for (const auto& f : files)
    {
        auto n = f.getRelativePathFrom (root);
        names.add (n.endsWith (".preset") ? n.dropLastCharacters (7) : n);
    }

    return names;
}

/** Writes a small preset below the root; attributes go on its root element. */
inline juce::File addPreset (const juce::File& root, const juce::String& path, const juce::String& attributes = {})
{
    const auto f = root.getChildFile (path);
    writeBytes (f, smallPresetText (" Name=\"" + f.getFileNameWithoutExtension() + "\"" + attributes));
    return f;
}

/** Selects the row of the file in the column and returns its index. */
inline int selectRow (PresetBrowserColumn& c, const juce::File& f)
{
    c.getListBox().updateContent();
    const auto row = c.getEntries().indexOf (f);

    if (row != -1)
        c.getListBox().selectRow (row);

    c.updateButtonStates();
    return row;
}

} // namespace orva::test
