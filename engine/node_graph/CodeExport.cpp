/*
 * Turns a container of the node graph into C++ source for a hardcoded node and writes it to a
 * folder. exportContainerToFolder runs createClassText, which flattens the graph into a Lists,
 * checks it, and only then joins aliases, registration, defaults, modulation and parameter
 * callbacks into one struct. The text then passes to exportNodeToFolder, which wraps it in
 * namespaces, writes the file and has writeIncludesFile rebuild the list of includes. The small
 * text helpers at the top decide how names, numbers and strings appear in the generated code. The
 * only shared state is the global node folder, guarded by a mutex.
 */
#include "engine/node_graph/CodeExport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "engine/core/processors/ProcessorState.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/dsp_language/api/CodeSeams.h"
#include "engine/node_graph/JitNode.h"
#include "engine/node_graph/Containers.h"
#include "engine/node_graph/ModulationSourceNode.h"
#include "engine/node_graph/NodeContainer.h"
#include "engine/node_graph/NodeParameter.h"

namespace nodeloom
{
namespace CodeExport
{

namespace ids = PropertyIds;

namespace
{

// Every occurrence is replaced, so Math.sin(input) is written to the generated code as
// omath::sin(input).
juce::String replaceMath (const juce::String& expression)
{
    return expression.replace ("Math.", "omath::");
}

// Stands in for a target's own range when an expression already yields the final value: 0 to 1, no
// snapping and no skew, so the target's range can't scale the result a second time.
juce::NormalisableRange<double> identityRange()
{
    juce::NormalisableRange<double> r (0.0, 1.0);
    r.interval = 0.0;
    r.skew = 1.0;
    return r;
}

// The converter name is pasted unquoted behind ConverterIds:: in the generated code, so just these
// exact spellings pass. An empty id means that no converter is set.
bool isKnownConverter (const juce::String& id)
{
    static const juce::StringArray known { "Identity", "Decibel2Gain", "Gain2Decibel", "SubtractFromOne", "DryAmount", "WetAmount" };
    return id.isEmpty() || known.contains (id);
}

// A non-empty operation becomes a method name in the generated callback, as in
// param_target1->Add(input), so nothing outside this list may get through. Empty is treated like a
// plain SetValue.
bool isKnownOpType (const juce::String& op)
{
    return op.isEmpty() || op == "SetValue" || op == "Multiply" || op == "Add";
}

/** A formula that compiles and holds nothing that could end or comment out
    the C++ around it. */
juce::Result checkExpression (const juce::String& expression, const juce::String& owner)
{
    // No expression is a valid state: the connection then works with its range, inversion and
    // converter instead.
    if (expression.isEmpty())
        return juce::Result::ok();

    const auto fail = [&] (const juce::String& why)
    { return juce::Result::fail ("The expression of " + owner + " can't be exported: " + why); };

    if (expression.length() > 1024)
        return fail ("it is too long");

    // The expression is written unquoted into a call in the generated callback. The set has no
    // quote, semicolon, brace, backslash, hash or line break, so the text can't start a new
    // statement or a preprocessor line.
    if (! expression.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.,()+-*%<>=!&|?: "))
        return fail ("it holds characters outside the expression language");

    if (expression.contains ("//"))
        return fail ("it holds characters outside the expression language");

    // Characters alone don't prove a formula, for example unbalanced brackets would pass so far.
    // Compiling it here reports the error by owner name rather than leaving it to the build of the
    // exported file.
    auto f = tamo::ExpressionFunction::create (expression);

    if (f == nullptr || ! f->isValid())
        return fail (f != nullptr ? f->getErrorMessage() : juce::String ("it doesn't compile"));

    return juce::Result::ok();
}

juce::String idOf (const juce::ValueTree& t)
{
    return t[ids::ID].toString();
}

/** The connection trees of a macro parameter tree. */
juce::ValueTree connectionsOf (const juce::ValueTree& parameterTree)
{
    return parameterTree.getChildWithName (ids::Connections);
}

// A connection names its target by two values, and both must match: parameter ids are only told
// apart by the node they belong to.
bool connects (const juce::ValueTree& connection, const juce::String& nodeId, const juce::String& parameterId)
{
    return connection[ids::NodeId].toString() == nodeId && connection[ids::ParameterId].toString() == parameterId;
}

/** How many macro parameters of the node's parent containers drive the parameter. */
int countMacroSources (const NodeBase& node, const juce::String& parameterId)
{
    int count = 0;

    // Walks up through all the parent containers, since a macro of an outer container can drive a
    // deeply nested node just as its direct parent can.
    for (auto* p = node.getParentNode(); p != nullptr; p = p->getParentNode())
    {
        auto parameters = p->getValueTree().getChildWithName (ids::Parameters);

        for (const auto& pt : parameters)
        {
            for (const auto& c : connectionsOf (pt))
            {
                if (connects (c, node.getId(), parameterId))
                {
                    // One macro parameter counts once, even if it holds two connections to the
                    // same target. The caller needs the number of separate sources, where more
                    // than one calls for a combined parameter.
                    ++count;
                    break;
                }
            }
        }
    }

    return count;
}

bool isMultiChannel (const NodeBase* n)
{
    // A null node gives false, because dynamic_cast of a null pointer is null. wrapExportType
    // relies on this for a node without a parent.
    return dynamic_cast<const MultiChannelNode*> (n) != nullptr;
}

// Gathers the leaf nodes depth first with the child indices that lead to them. A container holding
// leaf a and a container with leaf b gives a the path {0} and b the path {1, 0}. Containers add an
// index to the path but get no entry themselves.
void collectEntries (const NodeContainer& c, juce::Array<int> path, juce::Array<RegistrationEntry>& entries)
{
    for (int i = 0; i < c.getNumChildren(); ++i)
    {
        auto* n = c.getChild (i);

        // An empty slot gives no entry but still uses up its index, so the entries after it keep
        // the index they have in the container.
        if (n == nullptr)
            continue;

        // Each child extends its own copy of the path; adding to the shared one would leave the
        // indices of earlier siblings in it.
        auto p = path;
        p.add (i);

        if (auto* inner = n->asContainer())
            collectEntries (*inner, p, entries);
        else
            entries.add ({ n->getId(), p });
    }
}

/** The shortest text that reads back as the same double, always a double
    literal (the framework's text keeps too few digits for that). */
juce::String doubleText (double x)
{
    char text[40] = {};

    // Tries more digits until the text reads back as the same value. 0.25 fails with one digit and
    // stops at two, and 17 digits are enough for any finite double, so the loop ends with an exact
    // text.
    for (int digits = 1; digits <= 17; ++digits)
    {
        std::snprintf (text, sizeof (text), "%.*g", digits, x);

        if (std::strtod (text, nullptr) == x)
            break;
    }

    juce::String s (text);

    // Text such as 3 would be an int literal in C++. A point or an exponent, as in 1e+10, already
    // makes it a double, so only plain digits get the suffix.
    if (! s.containsAnyOf (".eE"))
        s << ".0";

    return s;
}

} // namespace

//==============================================================================
juce::String sectionComment (const juce::String& title)
{
    // Pads with = signs according to the title's length: the 17 characters of Node Registration
    // are followed by 63 signs. jmax keeps the count at zero for titles longer than 80 characters.
    return "// " + title + " " + juce::String::repeatedString ("=", juce::jmax (0, 80 - title.length())) + "\n";
}

// Writes a function or, when name holds a capture list, a lambda. The closing brace follows the
// body directly, so a non-empty body has to end with its own line break; an empty one becomes {}
// on the same line.
juce::String FunctionText::toString() const
{
    juce::String s;
    s << resultType << " " << name << "(" << parameters.joinIntoString (", ") << ")" << qualifier;

    if (body.isNotEmpty())
        s << "\n{\n" << body << "}";
    else
        s << " {}";

    if (semicolon)
        s << ";";

    if (blankLine)
        s << (body.isNotEmpty() ? "\n\n" : "\n");

    return s;
}

juce::String numberText (double x)
{
    // Infinity and NaN have no C++ literal, and printing them would give a word that doesn't
    // compile, so they become zero.
    if (! std::isfinite (x))
        return "0.0";

    const double limit = (double) std::numeric_limits<int>::max();

    // The limit test has to come before the cast, as converting a double outside the range of int
    // is undefined behaviour. 440 is written as 440.0, while 1e10 is beyond the limit and goes to
    // doubleText.
    if (std::abs (x) <= limit && x == std::floor (x))
        return juce::String ((int) x) + ".0";

    return doubleText (x);
}

juce::String rangeText (const juce::NormalisableRange<double>& r)
{
    return "{ " + numberText (r.start) + ", " + numberText (r.end) + ", " + numberText (r.interval) + ", " + numberText (r.skew) + " }";
}

// Builds a C++ string literal from the UTF-8 bytes of the text. Line breaks are escaped, so a
// literal always stays on one line, which formatCode depends on when it splits the code into
// lines.
juce::String quoted (const juce::String& text)
{
    juce::String s ("\"");
    const auto utf8 = text.toStdString();

    for (unsigned char c : utf8)
    {
        switch (c)
        {
            case '"':  s << "\\\""; break;
            case '\\': s << "\\\\"; break;
            case '\n': s << "\\n"; break;
            case '\r': s << "\\r"; break;
            case '\t': s << "\\t"; break;
            case '?':  s << "\\?"; break; // no trigraph can form
            default:
                // Control and non-ASCII bytes become octal escapes of exactly three digits: byte
                // 0xC3 is written as \303. An octal escape ends after three digits, so a digit
                // that follows in the text can't be read as part of it, as it could with a hex
                // escape.
                if (c < 0x20 || c >= 0x7f)
                    s << "\\" << juce::String ((c >> 6) & 7) << juce::String ((c >> 3) & 7) << juce::String (c & 7);
                else
                    s << juce::String::charToString ((juce::juce_wchar) c);
        }
    }

    return s + "\"";
}

// Keeps the type of the stored value visible in the generated code: the int 3 is written as 3, the
// double 3.0 as 3.0 and the string 3 in quotes. Anything without a literal form, including a
// non-finite double, becomes the string "undefined".
juce::String valueText (const juce::var& v)
{
    if (v.isBool())
        return (bool) v ? "true" : "false";

    if (v.isString())
        return quoted (v.toString());

    if (v.isInt() || v.isInt64())
        return juce::String ((juce::int64) v);

    if (v.isDouble())
    {
        const double d = v;

        if (! std::isfinite (d))
            return "\"undefined\"";

        return doubleText (d);
    }

    return "\"undefined\"";
}

juce::String blockText (const juce::String& text)
{
    return "{\n" + text + "}\n";
}

// Wraps the members in a struct that is always called instance; the namespace around it, which
// createClassText adds, tells the nodes apart. The polyphonic form is a template over the voice
// count and publishes it as NumVoices.
juce::String hardcodedFrame (const juce::String& body, const juce::String& typeName, bool polyphonic)
{
    juce::String s;

    if (polyphonic)
        s << "template <int NV> ";

    s << "struct instance: public hardcoded<" << typeName << ">\n{\n";

    if (polyphonic)
        s << "static constexpr int NumVoices = NV;\n\n";

    return s + body + "};\n";
}

juce::String namespaceText (const juce::String& name, const juce::String& text)
{
    return "\nnamespace " + name + "\n{\n\n" + text + "\n}\n\n";
}

juce::String aliasLine (const juce::String& name, const juce::String& type)
{
    return "using " + name + " = " + type + ";\n";
}

juce::String templateAliasLine (const juce::String& name, const juce::String& templateName, const juce::StringArray& arguments)
{
    return "using " + name + " = " + templateName + "<" + arguments.joinIntoString (", ") + ">;\n";
}

juce::String registrationMacroLine (bool polyphonic, bool tamoClass)
{
    if (tamoClass)
        return polyphonic ? "REGISTER_POLY_TAMO;\n" : "REGISTER_MONO_TAMO;\n";

    return polyphonic ? "REGISTER_POLY;\n" : "REGISTER_MONO;\n";
}

// The path {1, 0} gives FIND_NODE(obj, 1, 0), so the generated code finds the node by position and
// not by its id.
juce::String RegistrationEntry::pathText() const
{
    juce::StringArray indices;

    for (int i : path)
        indices.add (juce::String (i));

    return "FIND_NODE(obj, " + indices.joinIntoString (", ") + ")";
}

juce::String RegistrationEntry::registrationLine() const
{
    return "registerNode(" + pathText() + ", " + quoted (id) + ");\n";
}

//==============================================================================
bool isValidIdentifier (const juce::String& text)
{
    static const juce::StringArray keywords {
        "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
        "char", "char16_t", "char32_t", "class", "compl", "const", "constexpr", "const_cast", "continue",
        "decltype", "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export",
        "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace",
        "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
        "register", "reinterpret_cast", "return", "short", "signed", "sizeof", "static", "static_assert",
        "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef",
        "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while",
        "xor", "xor_eq"
    };

    if (text.isEmpty() || text.length() > maxIdentifierLength)
        return false;

    if (! text.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"))
        return false;

    if (juce::CharacterFunctions::isDigit (text[0]))
        return false;

    return ! keywords.contains (text);
}

// Takes both views of the graph once: nodes for work on every child, containers included, and
// entries for leaf nodes with their index paths.
Lists::Lists (const NodeContainer& c)
    : container (c), nodes (c.collectAllChildren())
{
    collectEntries (c, {}, entries);
}

// Has to succeed before any code is generated, because ids, factory paths, converters, operations
// and expressions are later pasted without quotes. It stops at the first problem and names the
// node or connection at fault.
juce::Result Lists::check() const
{
    const auto fail = [] (const juce::String& what) { return juce::Result::fail (what); };

    const auto checkNode = [&] (const NodeBase& n) -> juce::Result
    {
        const auto id = n.getId();

        // The message shows at most 64 characters of a bad id and quotes them, since an id that
        // fails here may be very long or hold control characters.
        if (! isValidIdentifier (id))
            return fail ("The node id " + quoted (id.substring (0, 64)) + (id.length() > 64 ? "..." : "")
                         + " is not a C++ identifier (letters, digits and _, not starting with a digit, at most "
                         + juce::String (maxIdentifierLength) + " characters): rename it before exporting.");

        // The path is later written with :: in place of the dots, so each part must be an
        // identifier: container.chain becomes container::chain, and a..b fails on its empty middle
        // part. An empty path has no parts and passes.
        for (const auto& part : juce::StringArray::fromTokens (n.getValueTree()[ids::FactoryPath].toString(), ".", ""))
            if (! isValidIdentifier (part))
                return fail ("The node " + id + " has a factory path that can't be exported.");

        const auto checkConnection = [&] (const juce::ValueTree& c, const juce::String& owner) -> juce::Result
        {
            if (! isKnownConverter (c[ids::Converter].toString()))
                return fail ("The converter of " + owner + " is unknown: " + quoted (c[ids::Converter].toString()));

            if (! isKnownOpType (c[ids::OpType].toString()))
                return fail ("The operation of " + owner + " is unknown: " + quoted (c[ids::OpType].toString()));

            return checkExpression (c[ids::Expression].toString(), owner);
        };

        // The code of a code node ends up as a class in the exported text, so it is checked along
        // with the rest of the node.
        if (auto* code = dynamic_cast<const JitNodeBase*> (&n))
            if (auto r = JitNodeBase::checkExportedCode (code->getStoredCode()); r.failed())
                return fail ("The code of " + id + " can't be exported: " + r.getErrorMessage());

        // A node without this child tree gives an invalid ValueTree, which has no children, so the
        // loop just doesn't run. The same holds for the parameters and connections below.
        for (const auto& t : n.getValueTree().getChildWithName (ids::ModulationTargets))
            if (auto r = checkConnection (t, "a modulation target of " + id); r.failed())
                return r;

        for (const auto& pt : n.getValueTree().getChildWithName (ids::Parameters))
            for (const auto& c : connectionsOf (pt))
                if (auto r = checkConnection (c, "a connection of " + id + "." + idOf (pt)); r.failed())
                    return r;

        return juce::Result::ok();
    };

    // The exported container needs the check too: its own id names the namespace, the alias and
    // the file.
    if (auto r = checkNode (container.getContainerNode()); r.failed())
        return r;

    for (auto* n : nodes)
        if (auto r = checkNode (*n); r.failed())
            return r;

    return juce::Result::ok();
}

//==============================================================================
juce::String createRegistrationCode (const Lists& l)
{
    juce::String s;

    for (const auto& e : l.entries)
        s << e.registrationLine();

    return s + "\n";
}

// Writes the current value of every parameter as its default, so the hardcoded node starts with
// the settings the graph has at the time of the export.
juce::String createParameterDefaultCode (const Lists& l)
{
    auto s = sectionComment ("Parameter Initalisation");

    for (auto* n : l.nodes)
        for (int i = 0; i < n->getNumParameters(); ++i)
            if (auto* p = n->getParameter (i))
                s << "setParameterDefault(" << quoted (n->getId() + "." + p->getId()) << ", " << numberText (p->getValue()) << ");\n";

    return s + "\n";
}

juce::String createNodePropertyCode (const Lists& l)
{
    auto s = sectionComment ("Setting node properties");

    for (auto* n : l.nodes)
    {
        for (const auto& p : n->getValueTree().getChildWithName (ids::Properties))
        {
            // The Code property is left out here, as exportCode asks code nodes for a C++ class
            // instead. Children of another type than Property are skipped as well.
            if (! p.hasType (ids::Property) || idOf (p) == "Code")
                continue;

            s << "setNodeProperty(" << quoted (n->getId() + "." + idOf (p)) << ", " << valueText (p[ids::Value]) << ", "
              << ((bool) p[ids::Public] ? "true" : "false") << ");\n";
        }
    }

    return s;
}

// Generates the callback by which a modulation source drives its targets. A node that is no
// modulation source, or has no targets, gives an empty string, which lets createClassText leave
// out the whole section.
juce::String createModulationCode (const Lists& l, NodeBase& node)
{
    auto* source = dynamic_cast<ModulationSourceNode*> (&node);
    auto targets = node.getValueTree().getChildWithName (ids::ModulationTargets);

    if (source == nullptr || targets.getNumChildren() == 0)
        return {};

    juce::String s;
    juce::StringArray names;
    FunctionText f;
    f.resultType = "auto f =";
    f.parameters.add ("double input");
    f.semicolon = true;
    f.blankLine = true;

    int number = 1;

    for (const auto& t : targets)
    {
        const auto name = "mod_target" + juce::String (number++);
        const auto path = t[ids::NodeId].toString() + "." + t[ids::ParameterId].toString();
        auto inverted = (bool) t[ids::Inverted];
        const auto expression = replaceMath (t[ids::Expression].toString());
        auto range = RangeHelpers::getDoubleRange (t);

        // An expression works on the raw input and gives the final value, so neither the inversion
        // nor the target range may be applied on top of it.
        if (expression.isNotEmpty())
        {
            inverted = false;
            range = identityRange();
        }

        names.add (name);
        s << "auto " << name << " = getParameter(" << quoted (path) << ", " << rangeText (range) << ");\n";

        // An inverted target that scales its value gets mod_target1(1.0 - input). The inversion
        // comes first, so it flips the normalised signal before the range is applied.
        const juce::String input = juce::String (inverted ? "1.0 - " : "") + "input";

        if (expression.isNotEmpty())
            f.body << name << ".callUnscaled(" << expression << ");\n";
        else if (source->isScalingModulationValue())
            f.body << name << "(" << input << ");\n";
        else
            f.body << name << ".callUnscaled(" << input << ");\n";
    }

    // The head ends with a blank and the writer adds one.
    f.resultType = "auto f = ";
    f.name = "[" + names.joinIntoString (", ") + "]";
    s << f.toString();

    s << "\nsetInternalModulationParameter(";

    for (const auto& e : l.entries)
    {
        if (e.id == node.getId())
        {
            s << e.pathText();
            break;
        }
    }

    s << ", f);\n";
    // Every source gets a block of its own, so the names f and mod_target1 can be used again by
    // the next one in the same function.
    return blockText (s);
}

// Generates one ParameterData with its target lookups and its callback. Internal parameters belong
// to nested containers: their id is prefixed with the owner's and they go to
// internalParameterList, while those of the exported container go to data.
juce::String createParameterCode (const Lists& l, const juce::ValueTree& parameterTree, const NodeBase& owner, bool internal)
{
    // Holds what the second pass needs about a connection: the lookups are written first, and the
    // callback that captures and calls them can only follow once all variable names are known.
    struct Record
    {
        juce::String var, path, op, expression, converter;
        bool bypass = false, inverted = false;
        juce::NormalisableRange<double> range;
    };

    const auto inputRange = RangeHelpers::getDoubleRange (parameterTree);
    const auto parameterId = idOf (parameterTree);

    double value = readStoredNumber (parameterTree[ids::Value], 0.0);

    // The live parameter is preferred to the number stored in the tree, which only serves when the
    // owner has no parameter with this id.
    if (auto* p = owner.getParameter (parameterId))
        value = p->getValue();

    juce::String s;
    s << "ParameterData p(" << quoted ((internal ? owner.getId() + "." : juce::String()) + parameterId) << ", "
      << rangeText (inputRange) << ");\n";

    if (value != 0.0)
        s << "p.setDefaultValue(" << numberText (value) << ");\n";

    s << "\n";

    std::vector<Record> records;
    int number = 1;

    for (const auto& c : connectionsOf (parameterTree))
    {
        Record r;
        r.bypass = c[ids::ParameterId].toString() == "Bypassed";
        // Both prefixes share one counter, so a bypass connection followed by a normal one gives
        // bypass_target1 and param_target2.
        r.var = (r.bypass ? "bypass_target" : "param_target") + juce::String (number++);
        r.path = c[ids::NodeId].toString() + "." + c[ids::ParameterId].toString();
        r.expression = replaceMath (c[ids::Expression].toString());
        r.inverted = (bool) c[ids::Inverted] && r.expression.isEmpty();
        r.converter = c[ids::Converter].toString();

        const auto opType = c[ids::OpType].toString();

        // Multiply and Add need a combined parameter. SetValue, written out or left empty, needs
        // one only when several macro parameters drive the same target, which is what the search
        // below finds out.
        if (opType.isNotEmpty() && opType != "SetValue")
            r.op = opType;
        else
        {
            for (auto* n : l.nodes)
            {
                // A single source can write straight to the parameter. With two or more, all of
                // them have to go through the combined parameter, or each would overwrite what the
                // others set.
                if (n->getId() == c[ids::NodeId].toString() && n->getParameter (c[ids::ParameterId].toString()) != nullptr
                    && countMacroSources (*n, c[ids::ParameterId].toString()) > 1)
                {
                    r.op = "SetValue";
                    break;
                }
            }
        }

        r.range = r.expression.isEmpty() ? RangeHelpers::getDoubleRange (c) : identityRange();

        s << "auto " << r.var << " = " << (r.op.isNotEmpty() ? "getCombinedParameter" : "getParameter") << "("
          << quoted (r.path) << ", " << rangeText (r.range);

        if (r.op.isNotEmpty())
            s << ", " << quoted (r.op);

        s << ");\n";

        // Identity changes nothing and an expression replaces the conversion, so neither writes a
        // line. Combined parameters are reached with -> and also need the operation the conversion
        // belongs to, plain ones are reached with a dot.
        if (r.converter.isNotEmpty() && r.converter != "Identity" && r.expression.isEmpty())
        {
            if (r.op.isNotEmpty())
                s << r.var << "->addConversion(ConverterIds::" << r.converter << ", " << quoted (r.op) << ");\n";
            else
                s << r.var << ".addConversion(ConverterIds::" << r.converter << ");\n";
        }

        records.push_back (r);
    }

    s << "\n";

    juce::StringArray captures;

    for (const auto& r : records)
        captures.add (r.var);

    const bool identity = RangeHelpers::isIdentity (inputRange);

    // The lambda keeps its own copy of the range, because p is moved into the list after the
    // callback is set.
    if (! identity)
        captures.add ("outer = p.range");

    FunctionText f;
    f.name = "[" + captures.joinIntoString (", ") + "]";
    f.parameters.add ("double input");

    // Targets expect a normalised input, so it is converted once before all calls: with a linear
    // range of 0 to 100, an input of 50 reaches them as 0.5. For an identity range the step would
    // do nothing and is left out, together with the capture.
    if (! identity)
        f.body << "input = outer.convertTo0to1(input);\n";

    for (const auto& r : records)
    {
        const juce::String input = juce::String (r.inverted ? "1.0 - " : "") + "input";
        // With an operation the call reads param_target1->Multiply(input), without one
        // param_target1(input).
        const juce::String call = r.op.isNotEmpty() ? "->" + r.op : juce::String();

        if (r.expression.isEmpty())
            f.body << r.var << (r.bypass ? ".setBypass" : call) << "(" << input << ");\n";
        else if (! r.bypass)
            f.body << r.var << call << "(" << r.expression << ");\n";
    }

    s << "p.setCallback(" << f.toString() << ");\n";
    // The list takes p over, so this must stay the last line that uses it in the block.
    s << (internal ? "internalParameterList" : "data") << ".add(std::move(p)); \n";
    return blockText (s);
}

//==============================================================================
juce::String wrapExportType (const juce::String& typeName, const NodeBase& node)
{
    auto name = typeName;
    auto t = node.getValueTree();

    if (t[ids::DynamicBypass].toString().isNotEmpty())
        name = "bypass::yes<" + name + ">";
    else if ((bool) t[ids::Bypassed])
        name = "skip<" + name + ">";

    if (node.hasFixedChannelAmount() || isMultiChannel (node.getParentNode()))
        name = "fix<" + juce::String (readStoredInt (t[ids::NumChannels], 2, 0, 256)) + ", " + name + ">";

    return name;
}

// Generates the text for one place in the class, chosen by location. Classes and aliases descend
// into nested containers; the other places only look at the container itself and its direct
// children.
juce::String exportCode (const NodeContainer& c, int location)
{
    const auto& self = c.getContainerNode();
    const auto id = self.getId();
    const auto path = self.getValueTree()[ids::FactoryPath].toString();
    const bool serial = dynamic_cast<const SerialNode*> (&self) != nullptr;

    juce::String s;

    switch (location)
    {
        case tamoClasses:
            // Code nodes export their own classes; no other child has any.
            for (int i = 0; i < c.getNumChildren(); ++i)
            {
                if (auto* inner = c.getChild (i) != nullptr ? c.getChild (i)->asContainer() : nullptr)
                    s << exportCode (*inner, tamoClasses);
                else if (auto* code = dynamic_cast<const JitNodeBase*> (c.getChild (i)))
                    s << code->createCppClass (self.isPolyphonic() ? numPolyVoices : 1, false);
            }

            return s;

        case aliasDefinitions:
        {
            // A container template without arguments isn't written; the alias stands for
            // core::empty instead, so the parent can still refer to it by name.
            if (c.getNumChildren() == 0)
                return aliasLine (id + "_", "core::empty");

            juce::StringArray arguments;

            for (int i = 0; i < c.getNumChildren(); ++i)
            {
                if (auto* n = c.getChild (i))
                {
                    // The aliases of inner containers have to come first in the text, as C++ needs
                    // a name declared before the outer alias can use it. The argument added below
                    // is that same name, the id with an underscore.
                    if (auto* inner = n->asContainer())
                        s << exportCode (*inner, aliasDefinitions);

                    arguments.add (wrapExportType (n->getExportTypeName (false), *n));
                }
            }

            return s + templateAliasLine (id + "_", path.replace (".", "::"), arguments);
        }

        case constructorLines:
        {
            s << (c.hasPolyphonicContent() ? "SET_ORVA_POLY_NODE_ID" : "SET_ORVA_NODE_ID") << " (" << quoted (id) << ");\n";
            s << "GET_SELF_AS_OBJECT (instance);\n";

            // Only the containers in this list get the line that denies being a modulation source;
            // for other paths nothing is written.
            static const juce::StringArray plain { "container.chain", "container.split", "container.multi", "container.midichain",
                                                   "container.frame1_block", "container.frame2_block", "container.framex_block" };

            if (plain.contains (path))
                s << "SET_ORVA_NODE_IS_MODULATION_SOURCE (false);\n";

            return s;
        }

        case prepareCalls:
        case processCalls:
        case frameCalls:
        {
            // Processing calls are only generated for serial containers, where the children run
            // one after the other on the same data. Prepare calls are generated for every kind.
            if (location != prepareCalls && ! serial)
                return {};

            for (int i = 0; i < c.getNumChildren(); ++i)
            {
                if (auto* n = c.getChild (i))
                {
                    s << n->getId();

                    if (location == prepareCalls)
                        s << ".prepare(numChannels, sampleRate, blockSize);\n";
                    else if (location == processCalls)
                        s << ".process(data);\n";
                    else
                        s << ".processSingle(frameData, numChannels);\n";
                }
            }

            return s;
        }

        default:
            return {};
    }
}

// Builds the complete text of the exported class. The output is emptied first and filled only at
// the very end, so after a failure it is an empty string and not half a class.
juce::Result createClassText (const NodeContainer& c, juce::String& text)
{
    text = {};
    const Lists lists (c);

    // Everything below pastes names and expressions as they stand, so no text may be built before
    // this check has passed.
    if (auto r = lists.check(); r.failed())
        return r;

    const auto& self = c.getContainerNode();
    const auto id = self.getId();
    const bool poly = c.hasPolyphonicContent();

    juce::String code;

    // The classes of code nodes go in front of the aliases, which refer to them by name.
    if (auto j = exportCode (c, tamoClasses); j.isNotEmpty())
        code << sectionComment ("Inner TAMO classes") << j << "\n";

    code << sectionComment ("Template Alias Definition");
    code << exportCode (c, aliasDefinitions) << "\n";

    auto body = exportCode (c, constructorLines) + "\n";

    FunctionText snippet;
    snippet.resultType = "String";
    snippet.name = "getSnippetText";
    snippet.qualifier = " const override";
    // The class carries its own node tree as compressed text, so the original graph stays
    // available from the hardcoded version.
    snippet.body = "return " + quoted (orva::valueTreeToCompressedBase64 (self.getValueTree())) + ";\n";
    snippet.blankLine = true;
    body << snippet.toString();

    auto f = sectionComment ("Node Registration");
    f << createRegistrationCode (lists) << createParameterDefaultCode (lists) << createNodePropertyCode (lists);

    juce::String m;

    for (auto* n : lists.nodes)
        m << createModulationCode (lists, *n);

    if (m.isNotEmpty())
        f << "\n" << sectionComment ("Internal Modulation") << m;

    juce::String parameters;

    // Only containers have macro parameters to define here. The exported container's own
    // parameters follow in a separate loop, as they are not prefixed and go to another list.
    for (auto* n : lists.nodes)
        if (n->asContainer() != nullptr)
            for (const auto& pt : n->getValueTree().getChildWithName (ids::Parameters))
                parameters << sectionComment ("Internal parameter definition") << createParameterCode (lists, pt, *n, true);

    for (const auto& pt : self.getValueTree().getChildWithName (ids::Parameters))
        parameters << createParameterCode (lists, pt, self, false);

    if (parameters.isNotEmpty())
        f << "\n" << sectionComment ("Parameter Callbacks") << parameters;

    FunctionText create;
    create.resultType = "void";
    create.name = "createParameters";
    create.parameters.add ("Array<ParameterData>& data");
    create.body = f;
    create.blankLine = true;
    body << create.toString();

    code << hardcodedFrame (body, id + "_", poly);
    // Formatting runs before the outer namespace is added, so the class starts at the left margin
    // there. The registration line is added afterwards and isn't indented.
    code = formatCode (code);
    code << registrationMacroLine (poly, false);

    text = namespaceText (id + "_impl", code);

    // For an id of filt, the monophonic form ends with using filt = filt_impl::instance. The
    // polyphonic one is a template, so macros define it, with filt_poly as a second name.
    if (poly)
        text << "DEFINE_EXTERN_NODE_TEMPLATE (" << id << ", " << id << "_poly, " << id << "_impl::instance);\n"
             << "DEFINE_EXTERN_NODE_TEMPIMPL (" << id << "_impl::instance);\n";
    else
        text << "\n" << aliasLine (id, id + "_impl::instance");

    return juce::Result::ok();
}

// Indents by counting braces at the start of lines, four spaces for each level. It knows no C++
// beyond that, so the generators must put braces on lines of their own for the result to line up.
juce::String formatCode (const juce::String& text)
{
    if (text.isEmpty())
        return {};

    // A final line break leaves a last, empty line: it is written too.
    juce::StringArray lines;
    lines.addLines (text);

    juce::String s;
    int indent = 0;
    juce::String previous;

    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();

        // A closing brace lowers the level before its own line is written, so it lines up with its
        // opening one. The level can't go below zero, which matters as namespace braces never
        // raise it but their closing ones still lower it.
        if (trimmed.startsWith ("}"))
            indent = juce::jmax (0, indent - 1);

        if (! line.startsWith ("private:") && ! line.startsWith ("public:"))
            s << juce::String::repeatedString ("    ", indent);

        s << line << "\r\n";

        // The level rises after the line is written, so only the following lines move in. A line
        // that also closes its brace, such as { }, leaves it unchanged.
        if (trimmed.startsWith ("{") && ! line.containsChar ('}') && ! previous.startsWith ("namespace"))
            ++indent;

        previous = line;
    }

    return s;
}

//==============================================================================
namespace
{

// Guards globalFolder, which is read and set only in the two functions below, each holding the
// lock for its whole run.
std::mutex folderLock;
juce::File globalFolder;

bool isSafeFileName (const juce::String& name)
{
    // Rejects the characters that would end or change a quoted include line: quotes, backslashes,
    // line breaks and other control characters.
    for (auto c : name)
        if (c < 0x20 || c == '"' || c == '\\' || c == 0x7f)
            return false;

    return true;
}

} // namespace

void setCustomNodeFolder (const juce::String& path)
{
    const std::lock_guard<std::mutex> sl (folderLock);

    // The absolute check comes first, since juce::File is meant to be built from absolute paths
    // only. Any path that isn't an existing directory clears the folder instead of keeping the
    // previous one.
    if (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
        globalFolder = juce::File (path);
    else
        globalFolder = juce::File();
}

juce::File getGlobalNodeFolder()
{
    const std::lock_guard<std::mutex> sl (folderLock);
    return globalFolder;
}

juce::File getProjectCodeFolder()
{
    return {};
}

namespace
{

bool isProjectFolder (const juce::File& folder)
{
    const auto project = getProjectCodeFolder();
    return project != juce::File() && folder.getFullPathName().equalsIgnoreCase (project.getFullPathName());
}

// Shows the message to the user and returns it as the result, so a caller can write return
// reportFailure (...) and neither side misses the error.
juce::Result reportFailure (const juce::String& message)
{
    orva::showMessageWindow ("Node export failed", message, 3);
    return juce::Result::fail (message);
}

} // namespace

juce::Result exportNodeToFolder (const juce::String& name, const juce::String& code, const juce::File& folder)
{
    // The name turns into a file name and part of the generated code, so it is checked here as
    // well for callers that pass their own text. Later messages can use it without quotes.
    if (! isValidIdentifier (name))
        return reportFailure ("The node " + quoted (name.substring (0, 64)) + (name.length() > 64 ? "..." : "")
                              + " can't be exported: its id is not a C++ identifier. Nothing was written.");

    if (! folder.isDirectory())
        return reportFailure ("The node " + name + " can't be exported: the folder " + folder.getFullPathName()
                              + " doesn't exist. Nothing was written.");

    const auto file = folder.getChildFile (name + ".cpp");

    // An identifier holds no separator; still, the file must be a direct child.
    if (file.getParentDirectory() != folder)
        return reportFailure ("The node " + name + " can't be exported outside its folder. Nothing was written.");

    const bool project = isProjectFolder (folder);

    juce::String text;
    text << "/* Autogenerated code. Might get overwritten, so don't edit it. */\n"
         << "using namespace juce;\n"
         << "using namespace orva;\n\n"
         << namespaceText (project ? "project" : "custom", code);

    // Every line end one CR LF: the writer turns each "\n" into one, so CR LF in the text becomes "\n" first.
    const auto whole = namespaceText ("nodeloom", text).replace ("\r\n", "\n");

    if (auto written = orva::WholeFileWriter::writeText (file, whole, true); written.failed())
        return reportFailure ("The node " + name + " couldn't be exported: " + written.getErrorMessage());

    juce::Result includes = juce::Result::ok();
    // Has to follow the writing of the node file, because the include list is made from the .cpp
    // files found in the folder. If it fails, the node file stays where it is and the message says
    // so.
    writeIncludesFile (folder, &includes);

    if (includes.failed())
        return reportFailure ("The node " + name + " was written, but the include file couldn't be: " + includes.getErrorMessage());

    if (folder == getGlobalNodeFolder())
        orva::showMessageWindow ("Node exported to Global Node Directory",
                                 "The node was exported as C++ class as 'custom." + name + "'. Recompile ORVA to use the hardcoded version.", 0);
    else
        orva::showMessageWindow ("Node exported to Project Directory",
                                 "The node was exported as C++ class as 'project." + name + "'. Export your plugin to use the hardcoded version.", 0);

    return juce::Result::ok();
}

juce::Result exportContainerToFolder (const NodeContainer& c, const juce::File& folder)
{
    juce::String text;

    if (auto r = createClassText (c, text); r.failed())
        return reportFailure (r.getErrorMessage() + " Nothing was written.");

    return exportNodeToFolder (c.getContainerNode().getId(), text, folder);
}

// Rebuilds includes.cpp from the .cpp files directly inside the folder and returns the line that
// includes it, with its full path. On failure the returned string is empty; the reason is only
// passed on if result isn't null.
juce::String writeIncludesFile (const juce::File& folder, juce::Result* result)
{
    const auto setResult = [result] (juce::Result r) { if (result != nullptr) *result = r; };

    if (! folder.isDirectory())
    {
        setResult (juce::Result::fail ("The folder " + folder.getFullPathName() + " doesn't exist"));
        return {};
    }

    // Backslashes are turned into forward slashes before the check, or every Windows path would be
    // refused by it.
    const auto includesPath = folder.getChildFile ("includes.cpp").getFullPathName().replace ("\\", "/");

    if (! isSafeFileName (includesPath))
    {
        setResult (juce::Result::fail ("The folder's path can't stand in an include line"));
        return {};
    }

    const auto includes = folder.getChildFile ("includes.cpp");
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.cpp");
    // The order of a directory scan isn't fixed, so sorting by name keeps the file the same as
    // long as the set of nodes doesn't change.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });

    const bool project = isProjectFolder (folder);
    juce::String text;

    if (project)
        text << "#include \"JuceHeader.h\"\n\n";

    for (const auto& f : files)
    {
        // A name that could end the include line is left out.
        if (f != includes && isSafeFileName (f.getFileName()))
            text << "#include \"" << f.getFileName() << "\"\n";
    }

    if (project)
        for (auto line : { "// project factory", "namespace nodeloom", "{", "using namespace orva;", "using namespace juce;",
                           "namespace project", "{", "DEFINE_FACTORY_FOR_NAMESPACE;", "}", "}" })
            text << line << "\n";

    if (auto written = orva::WholeFileWriter::writeText (includes, text, true); written.failed())
    {
        setResult (written);
        return {};
    }

    setResult (juce::Result::ok());
    return "#include \"" + includesPath + "\"";
}

} // namespace CodeExport

void setCustomNodeFolder (const juce::String& path)
{
    CodeExport::setCustomNodeFolder (path);
}

// This does more than build a string: it also rewrites includes.cpp in the folder. An empty return
// value means that the file couldn't be written or the folder can't be used.
juce::String createCustomNodeIncludeLine (const juce::File& folder)
{
    return CodeExport::writeIncludesFile (folder);
}

//==============================================================================
juce::String SerialNode::getExportTypeName (bool outerClass) const
{
    // Inside another class the container is known by its alias, so this has to match the name that
    // exportCode gives it under aliasDefinitions.
    if (! outerClass)
        return getId() + "_";

    juce::String text;
    // For the outer class the complete source text is returned, not a type name. The result can be
    // ignored, because createClassText leaves the text empty when it fails.
    CodeExport::createClassText (*this, text);
    return text;
}

juce::String ParallelNode::getExportTypeName (bool outerClass) const
{
    // Parallel containers follow the same naming rule as serial ones, so a parent can list either
    // kind among its template arguments.
    if (! outerClass)
        return getId() + "_";

    juce::String text;
    CodeExport::createClassText (*this, text);
    return text;
}

} // namespace nodeloom
