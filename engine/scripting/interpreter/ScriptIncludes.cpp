// Include statements: resolving a name to a file of the script folder or an
// embedded script, announcing its declarations and parsing it in place.

#include "engine/scripting/interpreter/ScriptParser.h"

namespace orva
{

namespace script_includes_detail
{
/** The path with its "." and ".." parts resolved, so that a name cannot leave
    a folder through them. */
juce::String normalisePath (const juce::String& absolutePath)
{
    juce::StringArray parts, resolved;
    // Works on the text alone: "/a//b/./../c" gives the parts a, b, ., .., c and comes out as
    // "/a/c".
    parts.addTokens (absolutePath, "/\\", {});

    for (auto& part : parts)
    {
        if (part.isEmpty() || part == ".")
            continue;

        if (part == "..")
        {
            // A ".." with nothing left to remove is dropped, so "/../x" becomes "/x".
            if (! resolved.isEmpty())
                resolved.remove (resolved.size() - 1);

            continue;
        }

        resolved.add (part);
    }

    return "/" + resolved.joinIntoString ("/");
}

/** Marks an include as being read for as long as it is parsed. */
struct IncludeInProgress
{
    IncludeInProgress (juce::StringArray& list, const juce::String& key) : includes (list) { includes.add (key); }
    // Removing the last entry is enough because nested includes end in reverse order of their
    // start; it also runs when parsing throws.
    ~IncludeInProgress() { includes.remove (includes.size() - 1); }

    juce::StringArray& includes;
};
} // namespace script_includes_detail

// Empty content tells both callers that there is nothing to parse: the name is empty, no source is
// set, a relative name has no folder to be looked up in, or the include is already listed. Names
// that must not be read throw at `where` instead.
Root::ScriptParser::IncludeText Root::ScriptParser::loadIncludeFile (const juce::String& nameAsWritten, const CodeLocation& where)
{
    using script_includes_detail::normalisePath;

    IncludeText text;
    auto name = nameAsWritten.removeCharacters ("\"'");

    if (name.contains ("{DEVICE}"))
        name = name.replace ("{DEVICE}", "Desktop");

    text.referenceName = name;
    auto& data = *rootNamespace;
    auto* source = data.includeSource;

    if (name.isEmpty() || source == nullptr)
        return text;

    // a file is never read on the audio thread (exec and eval, which parse
    // while a script runs, are refused there)
    if (RootObject::isRunOnAudioThread())
        where.throwError ("include can't be called on the audio thread");

    const bool isAbsolute = juce::File::isAbsolutePath (name);

    if (! isAbsolute)
    {
        // Embedded scripts are asked first, so one hides a file of the same name. Its key is the
        // name itself and `file` stays unset.
        auto embedded = source->getEmbeddedScript (name);

        if (embedded.isNotEmpty())
        {
            text.key = name;
            text.content = std::move (embedded);
        }
    }

    if (text.key.isEmpty())
    {
        const auto folder = source->getScriptFolder();

        if (folder == juce::File())
        {
            if (isAbsolute)
                where.throwError ("Can't include " + name + ": no script folder");

            return text;
        }

        // Both paths are normalised before they are compared: with the folder "/s/lib", the name
        // "../x" becomes "/s/x" and is refused below.
        const juce::File scriptFolder (normalisePath (folder.getFullPathName()));
        const juce::File file (normalisePath (isAbsolute ? name : scriptFolder.getFullPathName() + "/" + name));

        if (! file.isAChildOf (scriptFolder))
            where.throwError ("Can't include " + name + ": it is outside the script folder");

        text.key = file.getFullPathName();
        text.file = file;
    }

    // Must come before the search of includeList: parseInclude lists an include before parsing it,
    // so in the other order a file including itself would be skipped silently instead of reported.
    if (data.includesInProgress.contains (text.key))
        where.throwError ("The file " + name + " includes itself");

    for (auto& entry : data.includeList)
    {
        if (entry->name == text.key)
        {
            // An embedded script already has its text here, so it is cleared to mark the repeat.
            text.content = {};
            return text;
        }
    }

    // Read last, so a repeated include costs no file access.
    if (text.file != juce::File())
        text.content = source->readFile (text.file);

    return text;
}

void Root::ScriptParser::preParseInclude (ScriptTokeniser& it)
{
    using namespace ScriptTokens;

    it.match (include);
    it.match (openParen);

    if (it.currentType != literal)
        it.match (literal);

    const auto text = loadIncludeFile (it.getCurrentValue().toString(), it.location);

    // The pre-parse keeps its own list of keys, as includeList is filled only later by
    // parseInclude.
    if (text.content.isEmpty() || preParsedIncludes.contains (text.key))
        return;

    preParsedIncludes.add (text.key);
    const script_includes_detail::IncludeInProgress reading (rootNamespace->includesInProgress, text.key);
    preParseDeclarations (text.content, text.referenceName);
}

Root::Statement* Root::ScriptParser::parseInclude()
{
    using namespace ScriptTokens;

    if (currentNamespace != rootNamespace)
        location.throwError ("Including files inside namespaces is not supported");

    match (openParen);

    if (currentType != literal)
        match (literal);

    const auto text = loadIncludeFile (getCurrentValue().toString(), location);

    // The rest of the statement is still consumed, and an empty statement stands in for the
    // include.
    if (text.content.isEmpty())
    {
        match (literal);
        match (closeParen);
        match (semicolon);
        return new Statement (location);
    }

    auto& data = *rootNamespace;
    data.includeList.push_back (std::make_unique<IncludeEntry>());
    // The reference outlives growth of the list by nested includes, since the list holds pointers
    // to its entries.
    auto& entry = *data.includeList.back();
    entry.file = text.file;
    entry.name = text.key;

    std::unique_ptr<BlockStatement> block;

    try
    {
        const script_includes_detail::IncludeInProgress reading (data.includesInProgress, text.key);
        ScriptParser included (texts, text.content, text.referenceName, rootNamespace);
        block = included.parseStatementSequence();
    }
    catch (const juce::String& message)
    {
        entry.result = juce::Result::fail (message);
        // Rethrown so that each enclosing include records the failure in its own entry too.
        throw;
    }
    catch (const Error& e)
    {
        entry.result = juce::Result::fail (e.errorMessage);
        throw;
    }

    // The literal stays the current token until now because its value and location were needed
    // above. The block is still owned here, so a mismatch that throws frees it.
    match (literal);
    match (closeParen);
    match (semicolon);
    return block.release();
}

} // namespace orva
