#pragma once

// Export of a container as the source of a class that rebuilds its graph
// from compiled node classes: the small text writers, the generators of the
// parameter function, the class text, the formatter and the two files.
//
// Everything a network stores goes through a check before it becomes
// source: ids must be identifiers, texts become escaped literals, formulas
// must compile as connection expressions; a network that fails is refused
// with a message naming what failed, and nothing is written.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace nodeloom
{

class NodeBase;
class NodeContainer;

namespace CodeExport
{

//==============================================================================
// Text writers

/** "// " + title + " " + "=" up to 80 characters in all + "\n". */
juce::String sectionComment (const juce::String& title);

struct FunctionText
{
    juce::String resultType, name;
    juce::StringArray parameters;
    juce::String qualifier, body;
    bool semicolon = false, blankLine = false;

    juce::String toString() const;
};

/** "3.0" for 3, the framework's text otherwise; always a C++ double literal. */
juce::String numberText (double x);

/** "{ start, end, interval, skew }" in number texts. */
juce::String rangeText (const juce::NormalisableRange<double>& r);

/** A C++ string literal of the text: quotes, backslashes and every byte
    outside printable ASCII escaped. */
juce::String quoted (const juce::String& text);

/** true/false, an escaped string literal, an integer, a double, or "undefined" quoted. */
juce::String valueText (const juce::var& v);

/** "{\n" + text + "}\n" */
juce::String blockText (const juce::String& text);

juce::String hardcodedFrame (const juce::String& body, const juce::String& typeName, bool polyphonic);
juce::String namespaceText (const juce::String& name, const juce::String& text);
juce::String aliasLine (const juce::String& name, const juce::String& type);
juce::String templateAliasLine (const juce::String& name, const juce::String& templateName, const juce::StringArray& arguments);
juce::String registrationMacroLine (bool polyphonic, bool tamoClass);

/** A leaf node below the exported container and its child index at each level. */
struct RegistrationEntry
{
    juce::String id;
    juce::Array<int> path;

    juce::String pathText() const;
    juce::String registrationLine() const;
};

//==============================================================================
/** Whether the text can stand as an identifier of the exported source: a
    letter or "_" first, then letters, digits and "_", at most
    maxIdentifierLength characters, and no C++ keyword. */
bool isValidIdentifier (const juce::String& text);
constexpr int maxIdentifierLength = 128;

/** The exporter's lists of a container (the node list, depth first, and the
    registration entries of its leaf nodes), checked as a whole. */
struct Lists
{
    explicit Lists (const NodeContainer& c);

    /** Every id, factory path, converter, op type and expression the
        generators write checked; the first fault, naming what it is. */
    juce::Result check() const;

    const NodeContainer& container;
    juce::Array<NodeBase*> nodes;
    juce::Array<RegistrationEntry> entries;
};

juce::String createRegistrationCode (const Lists& l);
juce::String createParameterDefaultCode (const Lists& l);
juce::String createNodePropertyCode (const Lists& l);
juce::String createModulationCode (const Lists& l, NodeBase& node);
juce::String createParameterCode (const Lists& l, const juce::ValueTree& parameterTree, const NodeBase& owner, bool internal);

//==============================================================================
/** The child's type name inside bypass::yes<>, skip<> and fix<>. */
juce::String wrapExportType (const juce::String& typeName, const NodeBase& node);

enum Location
{
    tamoClasses = 0,
    aliasDefinitions,
    constructorLines,
    prepareCalls,
    processCalls,
    frameCalls
};

/** The text of the container at a code location (empty for others). */
juce::String exportCode (const NodeContainer& c, int location);

/** The container's whole class text, or the fault that refused it. */
juce::Result createClassText (const NodeContainer& c, juce::String& text);

/** Indents by braces, every line ending in CR LF. */
juce::String formatCode (const juce::String& text);

//==============================================================================
// Files

/** The global node folder: an absolute path of an existing folder, else none. */
void setCustomNodeFolder (const juce::String& path);
juce::File getGlobalNodeFolder();

/** A folder this program never sets. */
juce::File getProjectCodeFolder();

/** Writes folder / name + ".cpp" whole and then "includes.cpp"; a message
    window tells success once both were written and checked, or the
    failure. The name must be an identifier and the file stays in the folder. */
juce::Result exportNodeToFolder (const juce::String& name, const juce::String& code, const juce::File& folder);

/** Exports the container's class text into the folder, as the editor's menu does. */
juce::Result exportContainerToFolder (const NodeContainer& c, const juce::File& folder);

/** Rewrites "includes.cpp" with every other ".cpp" of the folder; the include
    line of that file, empty for a missing folder or a failed write. */
juce::String writeIncludesFile (const juce::File& folder, juce::Result* result = nullptr);

} // namespace CodeExport

/** The global custom-node folder, set from the setting "CustomNodePath". */
void setCustomNodeFolder (const juce::String& path);

/** For an existing folder: writes its "includes.cpp" and returns its include line; else empty. */
juce::String createCustomNodeIncludeLine (const juce::File& folder);

} // namespace nodeloom
