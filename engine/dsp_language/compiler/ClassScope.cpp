/*
 * Supplies what an editor shows about the language: a colour and a letter for each kind of entry,
 * a list of documentation entries, and the help for the members of Buffer. The entry list is built
 * by createEditorDocumentation(), which puts the basic types first, then code templates, then
 * Console when the scope gives access to it, and the Buffer object last. The entries carry their
 * kind as a number, and getColourAndLetterForType() reads the same numbers, so a new kind has to
 * be added in both places.
 */
#include "engine/dsp_language/compiler/Scopes.h"

namespace tamo
{
namespace jit
{

namespace
{
juce::AttributedString makeDescription (const juce::String& text, juce::Colour colour = juce::Colours::black)
{
    // The text starts on a second line, because a newline is put in front of it.
    juce::AttributedString s;
    s.append ("\n" + text, juce::Font (14.0f), colour);
    return s;
}

orva::DebugInformationBase::Ptr makeEntry (const juce::String& name, const juce::String& code, int kind,
                                           const juce::String& category, const juce::String& description,
                                           const juce::String& typeName = {})
{
    auto e = std::make_shared<orva::SettableDebugInfo>();
    e->name = name;
    e->code = code;
    e->type = kind;
    e->category = category;
    e->typeName = typeName;
    e->description = makeDescription (description);
    return e;
}
} // namespace

void ClassScope::getColourAndLetterForType (int type, juce::Colour& colour, char& letter)
{
    // Two ranges of numbers share this parameter: the type ids below Types::Dynamic, and the
    // editor's own kinds from 9000 on. The type ids are handled first and return, so the second
    // switch sees just the other numbers.
    if (type >= 0 && type < Types::Dynamic)
    {
        switch (type)
        {
            case Types::Void:    colour = juce::Colour (0xffffffff); break;
            case Types::Float:
            case Types::Double:
            case Types::Block:   colour = juce::Colour (0xff7559a4); break;
            case Types::Integer: colour = juce::Colour (0xffbe952c); break;
            case Types::Pointer: colour = juce::Colour (0xff00ffff); break;
            default:             colour = juce::Colour (0x00000000); break;
        }

        // The letter is the first one of the type's name in upper case, so it follows a renamed
        // type without a change here.
        letter = (char) juce::CharacterFunctions::toUpperCase (getTypeName (type)[0]);
        return;
    }

    // Templates are entered below as 9002 and get 'T', Console as 9001 and gets 'A'. An unknown
    // number leaves both references as they were, so the caller should give them values
    // beforehand.
    switch (type)
    {
        case 9000: colour = juce::Colour (0xff1e90ff); letter = 'F'; break;
        case 9001: colour = juce::Colour (0xff00ffff); letter = 'A'; break;
        case 9002: colour = juce::Colour (0xffffff00).withSaturation (0.3f); letter = 'T'; break;
        case 9003: colour = juce::Colour (0xffffebcd); letter = 'C'; break;
        case 9004: colour = juce::Colour (0xffffffff); letter = 'T'; break;
        default:   break;
    }
}

void ClassScope::createEditorDocumentation (BaseScope* scope, juce::Array<orva::DebugInformationBase::Ptr>& list)
{
    // The list is rebuilt from nothing, so calling this again doesn't double the entries.
    list.clear();

    struct BasicType { const char* name; const char* description; int kind; };

    // Several names share one kind, which decides their colour: "bool" is shown like "int", and
    // the smoothed types like the plain type they hold.
    static const BasicType basicTypes[] = {
        { "int", "A 32bit integer type", Types::Integer },
        { "bool", "A boolean type (true | false)", Types::Integer },
        { "float", "A 32bit floating point type", Types::Float },
        { "sfloat", "A smoothed floating point value ", Types::Float },
        { "double", "A 64bit floating point type", Types::Double },
        { "sdouble", "A smoothed 64bit floating point value", Types::Double },
        { "block", "A wrapper around a array of float numbers", Types::Block },
    };

    for (const auto& t : basicTypes)
        list.add (makeEntry (t.name, t.name, t.kind, "Basic Type", t.description));

    struct Template { const char* name; const char* code; const char* description; };

    static const Template templates[] = {
        { "processChannel", "void processChannel(block channel, int channelIndex)\n{\n\t\n}\n", "Block based channel processing" },
        { "processSample", "float processSample(float input)\n{\n\treturn input;\n}\n", "Mono (or stateless) sample processing" },
        { "setParameter", "void setParameterX(double value)\n{\n\t\n}\n", "Parameter callback template" },
        { "processFrame", "void processFrame(block frame)\n{\n\t\n}\n", "Interleaved frame processing callback" },
    };

    for (const auto& t : templates)
        list.add (makeEntry (t.name, t.code, 9002, "Template", t.description));

    // Stands apart from the table because it also carries a type name, which the entries of the
    // table don't have.
    list.add (makeEntry ("for-loop", "for (auto& s : channel)\n\t{\n\t\t\n\t}\n\t", 9002, "Template",
                         "A range based for loop over a block", "float"));

    // Console is listed just for a scope directly below the global one. A null scope, or one
    // nested deeper, still gets the other entries.
    if (scope != nullptr && scope->getParent() != nullptr && scope->getParent()->getScopeType() == Global)
        if (auto* g = scope->getGlobalScope())
            if (auto* console = g->getGlobalFunctionClass (QualifiedId (juce::Identifier ("Console"))))
                list.add (std::make_shared<orva::ObjectDebugInformation> (console, 9001));

    list.add (std::make_shared<orva::ManualDebugObject::Holder> (new BufferDummy()));
}

//==============================================================================
ClassScope::BufferDummy::BufferDummy()
    : objectName ("Buffer"),
      memberNames ({ juce::Identifier ("create"), juce::Identifier ("getAudioFile"), juce::Identifier ("getTableData") }),
      category ("API call")
{
}

// Gives a new entry for each request and keeps no pointer to it, so it belongs to whoever asked.
// An unknown name gives null.
orva::DebugInformationBase* ClassScope::BufferDummy::memberInfo (const juce::Identifier& id)
{
    struct Member { const char* name; const char* code; const char* description; };

    static const Member members[] = {
        { "create", "Buffer.create(int size)", "Creates a empty buffer with the given size" },
        { "getAudioFile", "Buffer.getAudioFile(int fileIndex)", "returns a wrapped block for the given audio file" },
        { "getTableData", "Buffer.getTableData(int tableIndex)", "returns a wrapped block for the given look up table" },
    };

    for (const auto& m : members)
    {
        if (id != juce::Identifier (m.name))
            continue;

        auto* e = new orva::SettableDebugInfo();
        e->category = category;
        e->code = m.code;
        e->name = m.name;
        e->description.append ("\n" + juce::String (m.description), juce::Font (14.0f));
        return e;
    }

    return nullptr;
}

} // namespace jit
} // namespace tamo
