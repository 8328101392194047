// What a script processor writes into its module's state and reads back: the
// script, the interface data per device, external and compressed scripts.

#include "engine/script_processors/JavascriptProcessor.h"

#include "engine/files/FileHandler.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

#include <algorithm>
#include <cstring>

namespace orva
{

namespace
{
// Stands in front of a file name in the "Script" property, as in {EXTERNAL_SCRIPT}Main.js.
// saveScript() writes it and restoreScript() tells a reference from script text by it.
const juce::String externalScriptMarker ("{EXTERNAL_SCRIPT}");

// A compressed script is outside text: its declared and inflated sizes are bounded.
constexpr juce::int64 maxCompressedBytes = 16 * 1024 * 1024;
// Also bounds a single included file and the text after includes are expanded.
constexpr juce::int64 maxScriptBytes = 32 * 1024 * 1024;

/** Only bytes of the framework's Base64 form (its alphabet has a dot): a
    test per byte, not a search of the alphabet. */
bool isBase64Text (const char* begin, const char* end) noexcept
{
    // An empty range passes this test; decodeCompressedScript() refuses it later by its size
    // check.
    return std::all_of (begin, end, [] (char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.';
    });
}

bool isWordChar (juce::juce_wchar c) noexcept
{
    // ASCII only, and false for the terminating zero, which is what ends the scanning loops at the
    // end of the text.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isSpaceChar (juce::juce_wchar c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/** Every include("name.ext"); statement, with its name: the name is word
    characters and white space, a dot and an extension of word characters. */
void findIncludeStatements (const juce::String& text, juce::StringArray& statements, juce::StringArray& names)
{
    static const juce::String start ("include(\"");
    int from = 0;

    for (;;)
    {
        const int position = text.indexOf (from, start);

        if (position < 0)
            return;

        // Moves on by one character whatever the outcome, so a malformed statement can't hold the
        // loop in place and the next one is still found.
        from = position + 1;
        auto p = text.getCharPointer() + (position + start.length());
        const auto nameStart = p;
        int nameLength = 0, stemLength = 0;

        while (isWordChar (*p) || isSpaceChar (*p))
        {
            ++p;
            ++stemLength;
        }

        // Refuses an empty name and one without a stem. In include("lib/a.js"); the scan stops at
        // the slash, which is no dot, so that statement stays in the text as it is.
        if (stemLength == 0 || *p != '.')
            continue;

        ++p;
        int extensionLength = 0;

        while (isWordChar (*p))
        {
            ++p;
            ++extensionLength;
        }

        // The order of the tests matters: each further character is read only when the one before
        // it matched, so the reads stop at the terminating zero.
        if (extensionLength == 0 || *p != '"' || *(p + 1) != ')' || *(p + 2) != ';')
            continue;

        // For Utils.js this is 5 + 1 + 2 = 8 characters.
        nameLength = stemLength + 1 + extensionLength;
        const juce::String name (nameStart, (size_t) nameLength);
        // The scan allows no blanks around the quotes, so the rebuilt statement equals the source
        // text character for character and the later replace() finds it.
        statements.add (start + name + "\");");
        names.add (name);
    }
}
} // namespace

//==============================================================================
juce::File JavascriptProcessor::getScriptFolder() const
{
    auto* handler = mainController != nullptr ? mainController->getProjectFileHandler() : nullptr;
    return handler != nullptr ? handler->getFolderOfType (FileHandlerBase::Scripts) : juce::File();
}

juce::String JavascriptProcessor::getEmbeddedScript (const juce::String& name) const
{
    return mainController != nullptr ? mainController->getExternalScriptContent (name) : juce::String();
}

bool JavascriptProcessor::isSafeFileName (const juce::String& name)
{
    // Limits a name to a single path component: no slash of either kind, no absolute path, no
    // embedded zero. The test for two dots is a plain search, so a..b.js is refused as well.
    return name.trim().isNotEmpty() && ! name.containsAnyOf ("/\\") && ! name.contains ("..")
        && ! juce::File::isAbsolutePath (name) && ! name.containsChar (0);
}

juce::String JavascriptProcessor::getScript() const
{
    juce::String merged;
    // The merged text has its includes expanded here, while saveScript() stores the callbacks with
    // their include statements intact.
    mergeCallbacksToScript (merged, "\r\n");

    juce::StringArray included;
    return resolveIncludeStatements (merged, included);
}

juce::String JavascriptProcessor::resolveIncludeStatements (const juce::String& text, juce::StringArray& includedPaths) const
{
    juce::StringArray statements, names;
    findIncludeStatements (text, statements, names);

    if (statements.isEmpty())
        return text;

    const auto folder = getScriptFolder();
    juce::StringArray replacements;

    for (const auto& name : names)
    {
        // Every name has to add exactly one replacement, even an empty one, because statements and
        // replacements are paired by index below.
        if (folder == juce::File() || ! isSafeFileName (name))
        {
            replacements.add ({});
            continue;
        }

        const auto file = folder.getChildFile (name);
        const auto path = file.getFullPathName();

        if (includedPaths.contains (path))
        {
            replacements.add ({});
            continue;
        }

        // Recorded before the recursion, and the list is shared by all levels. If A.js includes
        // B.js and that includes A.js again, the inner A.js is already listed and becomes empty,
        // which ends the cycle.
        includedPaths.add (path);
        const auto content = file.getSize() <= maxScriptBytes ? file.loadFileAsString() : juce::String();
        replacements.add (resolveIncludeStatements (content, includedPaths));
    }

    auto result = text;

    for (int i = 0; i < statements.size(); ++i)
    {
        result = result.replace (statements[i], replacements[i]);

        // Tested after each replacement, so the text can exceed the bound by one step at most; the
        // statements left over stay unexpanded.
        if (result.getNumBytesAsUTF8() > (size_t) maxScriptBytes)
            break; // no further growth
    }

    return result;
}

//==============================================================================
// The module's state

void JavascriptProcessor::saveScript (juce::ValueTree& v) const
{
    saveComplexDataTypeAmounts (v);

    saveNetworks (v);

    juce::String script;

    // For a connected file only the reference is stored, so restoring needs the embedded script of
    // that name.
    if (connectedFileReference.isNotEmpty())
        script = externalScriptMarker + connectedFileReference;
    else
        mergeCallbacksToScript (script);

    // A copy: a tree has one parent, and the next export would take the live one away.
    v.appendChild (allInterfaceData.createCopy(), nullptr);
    v.setProperty ("Script", script, nullptr);
}

void JavascriptProcessor::restoreScript (const juce::ValueTree& v)
{
    // Amounts and networks come before the script, so they are in place when compileScript() runs
    // at the end.
    restoreComplexDataTypeAmounts (v);
    restoreNetworks (v);

    const auto script = v.getProperty ("Script").toString();
    const auto oldLayout = v.getChildWithName ("ContentProperties");
    const auto uiData = v.getChildWithName ("UIData");

    if (oldLayout.isValid())
    {
        // A state with a single layout is wrapped into the per-device form as its Desktop entry.
        // The tree handle copy still refers to the appended node, so the content receives the live
        // entry and not a second copy. If the state has "UIData" too, that replaces this below.
        allInterfaceData = juce::ValueTree ("UIData");
        auto copy = oldLayout.createCopy();
        ScriptingApi::Content::sanitiseNumericProperties (copy);
        copy.setProperty ("DeviceType", "Desktop", nullptr);
        allInterfaceData.appendChild (copy, nullptr);
        setContentPropertyTree (copy);
    }

    // Copied: the restored tree may be restored again elsewhere (undo, another processor).
    if (uiData.isValid())
    {
        allInterfaceData = uiData.createCopy();
        ScriptingApi::Content::sanitiseNumericProperties (allInterfaceData);
        // -1 selects the entry of the current device type.
        setDeviceTypeForInterface (-1);
    }

    if (script.startsWith (externalScriptMarker))
    {
        setConnectedFile (script.substring (externalScriptMarker.length()));
    }
    else
    {
        // Cleared first, or the next saveScript() would write the old file reference in place of
        // this script.
        connectedFileReference.clear();
        parseSnippetsFromString (script, true);
    }

    auto* p = asProcessor();

    // A processor that has no parent yet keeps its parsed script but isn't compiled here.
    if (p == nullptr || p->findParentProcessor (true) == nullptr)
        return;

    if (mainController != nullptr && mainController->isLoadingPreset())
    {
        // While a preset loads, compiling is put off. The control values are set aside as a copy
        // and the flag records that they still have to be applied.
        if (auto* cs = getContentSide())
            cs->setRestoredValues (v.getChildWithName ("Content").createCopy());

        restoredContentPending = true;
        return;
    }

    compileScript();
}

juce::var JavascriptProcessor::getOrCreateNetworkForScript (const juce::String& id)
{
    // Creates the network when the id is unknown; findNetworkForScript() only looks and returns a
    // void value instead.
    if (auto* n = getOrCreate (id))
        return juce::var (n);

    return {};
}

juce::var JavascriptProcessor::findNetworkForScript (const juce::String& id)
{
    for (int i = 0; i < getNumNetworks(); ++i)
        if (auto* n = getNetwork (i); n != nullptr && n->getId() == id)
            return juce::var (n);

    return {};
}

// Takes over only the bypass state and the control values. Networks and scripts in the state are
// never loaded, only reported. Each returned line names something that was refused or failed; an
// empty list means there was nothing to report.
juce::StringArray JavascriptProcessor::restoreValuesFromOutsideState (const juce::ValueTree& v)
{
    juce::StringArray refusal;

    if (v.getChildWithName ("Networks").isValid())
        refusal.add ((asProcessor() != nullptr ? asProcessor()->getId() : juce::String ("A script processor"))
                     + ": the stored state carries node networks; they were refused, the module's networks stay as they are");

    if (v.hasProperty ("Script"))
    {
        // The module writes its own script into a scratch tree, so that both sides are compared in
        // stored form. A connected file is then compared by its reference and not by its text.
        juce::ValueTree own ("Processor");
        saveScript (own);

        if (v.getProperty ("Script").toString() != own.getProperty ("Script").toString())
            refusal.add ((asProcessor() != nullptr ? asProcessor()->getId() : juce::String ("A script processor"))
                         + ": the stored state carries another script; it was refused, the embedded script keeps running and only the values were restored");
    }

    if (auto* p = asProcessor())
    {
        if (const auto* stored = v.getPropertyPointer ("Bypassed"))
        {
            const auto n = BoundedParsing::readFiniteNumber (*stored);

            // Exactly 0 or 1 is accepted: 0.5, or a value that yields no finite number, adds a
            // line and leaves the bypass state as it was.
            if (n.has_value() && (*n == 0.0 || *n == 1.0))
                p->setBypassed (*n != 0.0, juce::sendNotification);
            else
                refusal.add (p->getId() + ": \"Bypassed\" is \"" + BoundedParsing::describeValue (*stored, 200)
                             + "\", no 0 or 1; the bypass state is kept");
        }
    }

    const auto values = v.getChildWithName ("Content");

    if (auto* content = getInterfaceContent(); content != nullptr && values.isValid())
    {
        if (auto* cs = getContentSide())
            cs->setRestoredValues (values.createCopy());

        // An error thrown as a string becomes one more line of the report, so the caller still
        // gets the refusals collected above.
        try
        {
            refusal.addArray (content->restoreAllControlsFromPreset (values));
        }
        catch (const juce::String& error)
        {
            refusal.add ("The interface's values could not be restored: " + error);
        }
    }

    return refusal;
}

//==============================================================================
// Interface data per device

juce::ValueTree JavascriptProcessor::getContentPropertiesForDevice (int deviceIndex) const
{
    const auto deviceName = getDeviceTypeName (deviceIndex < 0 ? getDeviceType() : deviceIndex);
    auto found = allInterfaceData.getChildWithProperty ("DeviceType", deviceName);
    // A device without an entry gets the Desktop one. If that is missing too, the returned tree is
    // invalid and callers have to test it.
    return found.isValid() ? found : allInterfaceData.getChildWithProperty ("DeviceType", "Desktop");
}

void JavascriptProcessor::setDeviceTypeForInterface (int deviceIndex)
{
    const auto deviceName = getDeviceTypeName (deviceIndex < 0 ? getDeviceType() : deviceIndex);
    auto found = allInterfaceData.getChildWithProperty ("DeviceType", deviceName);
    // The fallback is the first entry whatever its device, which differs from
    // getContentPropertiesForDevice().
    setContentPropertyTree (found.isValid() ? found : allInterfaceData.getChild (0));
}

void JavascriptProcessor::setContentPropertyTree (const juce::ValueTree& tree)
{
    // The second argument of setContentPropertyData() is true only outside a preset load.
    const bool building = mainController != nullptr && mainController->isLoadingPreset();

    if (auto* content = getInterfaceContent())
        content->setContentPropertyData (tree, ! building);
}

//==============================================================================
// External and compressed scripts

void JavascriptProcessor::setConnectedFile (const juce::String& fileName)
{
    if (fileName.isEmpty())
        return;

    connectedFileReference = fileName;
    const auto text = getEmbeddedScript (fileName);

    // The extension alone decides the format: .cjs holds compressed text, anything else is parsed
    // as plain script.
    if (fileName.endsWith (".cjs"))
        restoreBase64CompressedScript (text);
    else
        parseSnippetsFromString (text, true);

    if (auto* p = asProcessor())
        p->sendChangeMessage();
}

juce::String JavascriptProcessor::uglifyScript (const juce::String& text)
{
    auto result = juce::Result::ok();
    // If minifying fails, the error is logged and the text is returned as it came, so callers
    // always get a usable script.
    auto minified = OrvaJavascriptEngine::uglify (text, &result);

    if (result.failed())
    {
        juce::Logger::writeToLog (result.getErrorMessage());
        return text;
    }

    return minified;
}

juce::String JavascriptProcessor::getBase64CompressedScript (bool minify) const
{
    // Uses the text with its includes expanded, so the result doesn't depend on the script folder.
    auto text = getScript();

    if (minify)
        text = uglifyScript (text);

    juce::MemoryOutputStream compressed;

    {
        // The inner scope destroys the compressor before the buffer is read below, so all of its
        // output has arrived. Its default format is the zlib one that decodeCompressedScript()
        // expects.
        juce::GZIPCompressorOutputStream zipper (compressed, 9);
        zipper.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1); // with its terminating zero
        zipper.flush();
    }

    return compressed.getMemoryBlock().toBase64Encoding();
}

bool JavascriptProcessor::decodeCompressedScript (const juce::String& text, juce::String& script)
{
    // The framework's memory-block text form: the byte count, ".", six bits a
    // character. Checked on the stored bytes: a file read as it is may hold
    // bytes that are no UTF-8 (an overlong zero), which the framework's
    // substring functions copy past the end of what they allocate.
    const auto* raw = text.toRawUTF8();
    const auto* end = raw + std::strlen (raw);
    const auto* dot = std::find (raw, end, '.');

    // At most 12 digits are allowed, so the number can't overflow 64 bits. Text with no digits
    // before the dot, or with no dot, is refused.
    if (dot == raw || dot == end || dot - raw > 12 || ! std::all_of (raw, dot, [] (char c) { return c >= '0' && c <= '9'; })
        || ! isBase64Text (dot + 1, end))
        return false;

    const auto numBytes = juce::String (raw, (size_t) (dot - raw)).getLargeIntValue();
    const auto numCharacters = (juce::int64) (end - (dot + 1));

    // Six bits a character: the count can't claim more bytes than the text holds.
    if (numBytes <= 0 || numBytes > maxCompressedBytes || numBytes > (numCharacters * 6 + 7) / 8)
        return false;

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (text))
        return false;

    // The stream reads the block in place without copying, so the block has to outlive it; the
    // inflater in turn doesn't own the stream.
    juce::MemoryInputStream input (block, false);
    juce::GZIPDecompressorInputStream inflater (&input, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryOutputStream inflated; // grows by half its size, not by each piece
    char buffer[16384];

    for (;;)
    {
        const int n = inflater.read (buffer, (int) sizeof (buffer));

        if (n <= 0)
            break;

        // Tested before the piece is written, so a small text that inflates enormously is given up
        // at 32 MiB with at most one 16 KiB piece in hand.
        if ((juce::int64) inflated.getDataSize() + n > maxScriptBytes)
            return false;

        inflated.write (buffer, (size_t) n);
    }

    if (inflated.getDataSize() == 0)
        return false;

    // A zero byte ends the text.
    const auto* bytes = static_cast<const char*> (inflated.getData());
    size_t length = 0;

    // The compressing side writes the terminating zero along with the text. Data without one is
    // taken to its end.
    while (length < inflated.getDataSize() && bytes[length] != 0)
        ++length;

    // The output is assigned only here, so after any refusal the caller's string is unchanged.
    script = BoundedParsing::repairUtf8 (bytes, length);
    return true;
}

bool JavascriptProcessor::restoreBase64CompressedScript (const juce::String& text)
{
    juce::String script;

    // Text that can't be decoded leaves the present snippets as they are.
    if (! decodeCompressedScript (text, script))
        return false;

    return parseSnippetsFromString (script, false);
}

} // namespace orva
