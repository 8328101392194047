/*
 * Answers the interpreter's include lookups from two string tables, so that a script can include
 * others by file or by embedded name without a disk.
 */
#pragma once

#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"

namespace orva::script_test
{

/** A script folder "/virtual/scripts" and embedded scripts held in memory. */
struct MemoryIncludes : public ScriptIncludeSource
{
    juce::File getScriptFolder() const override { return juce::File ("/virtual/scripts"); }

    juce::String getEmbeddedScript (const juce::String& name) const override { return embedded[name]; }

    juce::String readFile (const juce::File& file) const override
    {
        // A file outside the folder, or one without an entry, reads as empty text.
        const auto folder = getScriptFolder();
        return file.isAChildOf (folder) ? scripts[file.getRelativePathFrom (folder)] : juce::String();
    }

    juce::StringPairArray scripts, embedded;
};

} // namespace orva::script_test
