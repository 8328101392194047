// The engine as a provider of debug rows: what a compiled script declared, in
// the order the watch table and autocomplete show it.

#include "engine/scripting/interpreter/ApiClass.h"
#include "engine/scripting/interpreter/ManualDebugObjects.h"
#include "engine/scripting/interpreter/ScriptFunctions.h"

namespace orva
{

namespace script_debug_rows_detail
{
// Turns what a compiled script declared into a flat list of rows for the watch table, and answers
// hover and name lookups. buildDebugRows() collects registers, constants, functions, API classes,
// globals, namespaces and callbacks into a new list and swaps it in under debugRowLock. Readers
// take the same lock and get shared pointers, so a row they hold survives a rebuild. The row type
// numbers travel with the rows and choose the letter and colour in typeColourAndLetter(), so the
// enum and its table must be changed together.
enum RowType
{
    registerRow = 0,
    rootVariableRow = 1,
    constantRow = 2,
    inlineFunctionRow = 3,
    globalRow = 4,
    callbackRow = 5,
    apiClassRow = 6,
    namespaceRowType = 8
};

// Finds the place of one declaration. An index without a location gives an empty one. An empty
// file name keeps just the character position, an absolute path is used as it is, and a relative
// one is looked up in the script folder. If that folder is unknown the file stays empty but the
// position is kept.
DebugableObjectBase::SourceLocation toSourceLocation (const juce::Array<ScriptSourceLocation>& locations, int index,
                                                      const juce::File& scriptFolder)
{
    if (! juce::isPositiveAndBelow (index, locations.size()))
        return {};

    const auto& l = locations.getReference (index);

    if (l.fileName.isEmpty())
        return { juce::File(), l.charNumber };

    if (juce::File::isAbsolutePath (l.fileName))
        return { juce::File (l.fileName), l.charNumber };

    return { scriptFolder == juce::File() ? juce::File() : scriptFolder.getChildFile (l.fileName), l.charNumber };
}
} // namespace script_debug_rows_detail

//==============================================================================
juce::String Root::JavascriptNamespace::getNamespaceText() const
{
    // The root namespace is recognised by its type, since the engine's special data is itself a
    // namespace; its rows carry no prefix.
    return dynamic_cast<const OrvaSpecialData*> (this) != nullptr ? juce::String() : namespaceId.toString();
}

int Root::JavascriptNamespace::getNumDebugItems() const noexcept
{
    return registerStorage.getNumUsed() + inlineFunctionObjects.size() + constantTable.size();
}

// Maps one running index onto three tables laid end to end: registers, inline functions,
// constants. With 2 registers, 3 functions and 4 constants, index 6 becomes 4 after the registers
// and 1 after the functions, which is the second constant. Negative indices and those past the end
// give null. getNumDebugItems() must add up the same three tables.
DebugInformationBase::Ptr Root::JavascriptNamespace::namespaceRow (int index, const juce::File& scriptFolder)
{
    using namespace script_debug_rows_detail;

    const auto numRegisters = registerStorage.getNumUsed();
    const auto numFunctions = inlineFunctionObjects.size();
    const auto numConstants = constantTable.size();
    const auto prefix = getNamespaceText();

    if (index < 0)
        return nullptr;

    // This row and the constant row are given a pointer to the stored value, not a copy of it.
    if (index < numRegisters)
        return std::make_shared<FixedVarPointerInformation> (registerStorage.getValuePointer (index), registerStorage.getSlot (index).name,
                                                             prefix, registerRow, toSourceLocation (registerSourceLocations, index, scriptFolder));

    index -= numRegisters;

    if (index < numFunctions)
    {
        auto* f = inlineFunctionObjects.getObjectPointerUnchecked (index);
        return std::make_shared<DebugableObjectInformation> (f, f->name, inlineFunctionRow, prefix);
    }

    index -= numFunctions;

    if (index < numConstants)
        return std::make_shared<FixedVarPointerInformation> (constantTable.getVarPointerAt (index), constantTable.getName (index), prefix,
                                                             constantRow, toSourceLocation (constantSourceLocations, index, scriptFolder));

    return nullptr;
}

// Adds the names of functions with the given number of parameters; -1 takes them whatever their
// number. Names outside the root are written as "Namespace.name".
void Root::JavascriptNamespace::collectInlineFunctionNames (int numParameters, juce::StringArray& names) const
{
    const auto prefix = namespaceId == juce::Identifier ("root") ? juce::String() : namespaceId.toString() + ".";

    for (auto* f : inlineFunctionObjects)
        if (f != nullptr && (numParameters == -1 || f->getNumParameters() == numParameters))
            names.add (prefix + f->name.toString());
}

//==============================================================================
void Root::OrvaSpecialData::buildDebugRows()
{
    using namespace script_debug_rows_detail;

    // The new list is built without the lock, so readers wait only for the swap and see either the
    // old list or the complete new one.
    std::vector<DebugInformationBase::Ptr> rows;
    const auto scriptFolder = includeSource != nullptr ? includeSource->getScriptFolder() : juce::File();
    const auto numRegisters = registerStorage.getNumUsed();
    const auto numFunctions = inlineFunctionObjects.size();

    // Constants are shown first although namespaceRow() numbers them last, hence the offset: with
    // 2 registers and 3 functions the first constant is row 5.
    for (int i = 0; i < constantTable.size(); ++i)
        rows.push_back (namespaceRow (numRegisters + numFunctions + i, scriptFolder));

    for (int i = 0; i < numRegisters; ++i)
        rows.push_back (namespaceRow (i, scriptFolder));

    for (auto* apiClass : apiClassList)
        rows.push_back (std::make_shared<DebugableObjectInformation> (apiClass, apiClass->objectTypeId(), apiClassRow));

    static const juce::Identifier globalsId ("Globals");

    // If there is no such property, or it holds no dynamic object, the cast gives null and the
    // global rows are left out.
    if (auto* globals = dynamic_cast<juce::DynamicObject*> (rootObject->getProperty (globalsId).getObject()))
        for (const auto& p : globals->getProperties())
            rows.push_back (std::make_shared<DynamicObjectDebugInformation> (globals, p.name, globalRow));

    const auto& hidden = getHiddenRootNames();

    // Names on the hidden list are passed over, so they don't appear among the script's own
    // variables.
    for (const auto& p : rootObject->getProperties())
        if (! hidden.contains (p.name))
            rows.push_back (std::make_shared<DynamicObjectDebugInformation> (rootObject, p.name, rootVariableRow));

    for (auto* ns : namespaceList)
    {
        // A namespace gets a heading row, followed directly by the rows of its members.
        rows.push_back (std::make_shared<DebugableObjectInformation> (ns, ns->namespaceId, namespaceRowType));

        for (int i = 0; i < ns->getNumDebugItems(); ++i)
            rows.push_back (ns->namespaceRow (i, scriptFolder));
    }

    for (auto* f : inlineFunctionObjects)
        rows.push_back (std::make_shared<DebugableObjectInformation> (f, f->objectTypeId(), inlineFunctionRow));

    // Callbacks the script didn't define get no row.
    for (auto* c : callbackList)
        if (c->isDefined())
            rows.push_back (std::make_shared<DebugableObjectInformation> (c, c->name, callbackRow));

    rows.push_back (std::make_shared<ManualDebugObject::Holder> (new ManualGraphicsObject()));
    rows.push_back (std::make_shared<ManualDebugObject::Holder> (new ManualEventObject()));

    {
        // The inner block ends the lock right after the swap, before the old rows in the local
        // vector are destroyed.
        const juce::ScopedLock sl (debugRowLock);
        debugRows.swap (rows);
    }

    // The previous rows go outside the lock; readers may still hold some.
}

void Root::OrvaSpecialData::clearDebugRows()
{
    // Declared before the lock on purpose: locals are destroyed in reverse order, so the lock is
    // released first and the old rows are freed after it.
    std::vector<DebugInformationBase::Ptr> previous;
    const juce::ScopedLock sl (debugRowLock);
    debugRows.swap (previous);
}

int Root::OrvaSpecialData::getNumDebugRows() const
{
    const juce::ScopedLock sl (debugRowLock);
    return (int) debugRows.size();
}

// The list may have been rebuilt since the caller asked for its size, so the index is tested again
// under the lock and a stale one gives null. The pointer is copied while the lock is held.
DebugInformationBase::Ptr Root::OrvaSpecialData::getDebugRow (int index) const
{
    const juce::ScopedLock sl (debugRowLock);
    return juce::isPositiveAndBelow (index, (int) debugRows.size()) ? debugRows[(size_t) index] : nullptr;
}

//==============================================================================
juce::String Root::Callback::valueText() const
{
    // The last run's time as a percentage of the buffer's time: 0.5 of 10 gives "5.00%". A buffer
    // time of zero, as before it is known, gives "0.00%" and avoids the division.
    const auto share = bufferTime > 0.0 ? lastExecutionTime / bufferTime * 100.0 : 0.0;
    return juce::String (share, 2) + "%";
}

DebugableObjectBase::SourceLocation Root::InlineFunction::Object::sourceLocation() const
{
    // Wrapped in an array of one to share the path rules above. No folder is passed, so a relative
    // file name yields an empty file with the position.
    juce::Array<ScriptSourceLocation> one;
    one.add (definitionLocation);
    return script_debug_rows_detail::toSourceLocation (one, 0, {});
}

//==============================================================================
void OrvaJavascriptEngine::rebuildDebugRows()
{
    root->specialData->buildDebugRows();
}

void OrvaJavascriptEngine::clearDebugRows()
{
    root->specialData->clearDebugRows();
}

int OrvaJavascriptEngine::rowCount() const
{
    return root->specialData->getNumDebugRows();
}

DebugInformationBase::Ptr OrvaJavascriptEngine::rowAt (int index) const
{
    return root->specialData->getDebugRow (index);
}

// Fills in the look of a row type. The defaults come first and remain for numbers missing from the
// table, such as 1, the root variables, which get 'V' and grey.
void OrvaJavascriptEngine::typeColourAndLetter (int typeNumber, juce::Colour& colour, char& letter) const
{
    struct TypeLook
    {
        int type;
        char letter;
        juce::uint32 colour;
    };

    static constexpr TypeLook looks[] = { { 0, 'R', 0xff5a7a9a }, { 2, 'C', 0xff8a6a4a }, { 3, 'I', 0xff4a8a6a }, { 4, 'G', 0xff7a4a8a },
                                          { 5, 'F', 0xff8a4a4a }, { 6, 'A', 0xff4a6a8a }, { 8, 'N', 0xff6a8a4a } };

    letter = 'V';
    colour = juce::Colour (0xff777777);

    for (const auto& l : looks)
    {
        if (l.type == typeNumber)
        {
            letter = l.letter;
            colour = juce::Colour (l.colour);
        }
    }
}

// Evaluates the token as script code in this engine, so hovering over a call would run it. An
// error gives an empty text, and so does a token that reads the same as its value, where there is
// nothing to add.
juce::String OrvaJavascriptEngine::hoverText (const juce::String& token)
{
    juce::Result r = juce::Result::ok();
    const auto value = evaluate (token, &r);

    if (r.failed())
        return {};

    const auto text = scriptValueText (value);
    return text == token ? juce::String() : token + ": " + text;
}

// Tries the rows by name first and evaluates the token only when that finds nothing. Arrays and
// strings have no debug object of their own, so the entry named "Array" or "String" is looked up
// for them.
ApiProviderBase::ObjectPtr OrvaJavascriptEngine::getDebugInformationForName (const juce::String& token)
{
    if (token.isEmpty())
        return nullptr;

    if (auto o = ApiProviderBase::getDebugInformationForName (token))
        return o;

    juce::Result r = juce::Result::ok();
    const auto value = evaluate (token, &r);

    if (r.failed())
        return nullptr;

    if (value.isArray())
        return ApiProviderBase::getDebugInformationForName ("Array");

    if (value.isString())
        return ApiProviderBase::getDebugInformationForName ("String");

    // The value may hold the only reference to its object: the result keeps it.
    if (auto* o = DebugableObject::debugableObjectOf (value))
        return ObjectPtr (std::make_shared<juce::var> (value), o);

    return nullptr;
}

} // namespace orva
