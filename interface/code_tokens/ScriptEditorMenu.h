#pragma once

#include "interface/look/FileAndClipboardDialogs.h"

#include <functional>

#include <juce_gui_extra/juce_gui_extra.h>

#include "engine/script_processors/JavascriptProcessor.h"

namespace orva
{

/** The context menu a script processor gives its code editor
    (JavascriptProcessor::EditorMenuItem): file, clipboard and rewrite
    actions. install() hands it to the processors. Message thread. */
struct ScriptEditorMenu
{
    /** The questions and choosers of the actions; replaceable (tests,
        headless runs). */
    using Dialogs = FileAndClipboardDialogs;

    static void setDialogs (Dialogs dialogs);
    static void resetDialogs();

    static void addItems (JavascriptProcessor& p, juce::PopupMenu& m, juce::CodeEditorComponent* editor);
    static void perform (JavascriptProcessor& p, int menuResult, juce::CodeEditorComponent* editor);

    /** Makes these the menu of every script processor. */
    static void install();
};

} // namespace orva
