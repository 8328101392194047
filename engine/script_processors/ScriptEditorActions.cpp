// What a script processor answers the code editor: its font size, jumps to
// definitions and the two rewrites (the context menu: interface/code_tokens/).

#include "engine/script_processors/JavascriptProcessor.h"

#include "engine/core/services/MessageWindow.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/services/RegexHelpers.h"

namespace orva
{

using KSH = MainController::KillStateHandler;

namespace
{
// One set of menu hooks serves all script processors: setEditorMenu() replaces it as a whole, and
// a hook that is null makes its menu call do nothing.
JavascriptProcessor::EditorMenu& editorMenu() noexcept
{
    static JavascriptProcessor::EditorMenu menu;
    return menu;
}
} // namespace

void JavascriptProcessor::setEditorMenu (EditorMenu menu) noexcept
{
    editorMenu() = menu;
}

void JavascriptProcessor::addPopupMenuItems (juce::PopupMenu& m, juce::CodeEditorComponent* editor)
{
    if (auto* f = editorMenu().addItems)
        f (*this, m, editor);
}

void JavascriptProcessor::performPopupMenuAction (int menuResult, juce::CodeEditorComponent* editor)
{
    if (auto* f = editorMenu().perform)
        f (*this, menuResult, editor);
}

int JavascriptProcessor::getCodeFontSize() const
{
    // Without a main controller the size is 15. The limits hold for the stored setting too: 9
    // becomes 14, and the cast then cuts any fraction, so 17.8 gives 17.
    const auto size = mainController != nullptr ? (float) (double) mainController->getCompilerSetting ("CodeFontSize") : 15.0f;
    return (int) juce::jlimit (14.0f, 1000.0f, size);
}

//==============================================================================
void JavascriptProcessor::jumpToDefinition (const juce::String& token, const juce::String& namespaceName)
{
    if (token.isEmpty() || mainController == nullptr)
        return;

    // The name is evaluated as a script expression, so a member has to be qualified: token "gain"
    // in namespace "Mixer" is looked up as "Mixer.gain".
    const auto name = namespaceName.isNotEmpty() ? namespaceName + "." + token : token;

    // The lookup runs on the scripting thread with the voices killed, since it evaluates in the
    // live interpreter. The lambda holds its own copy of the name because the call may outlast
    // this method.
    mainController->getKillStateHandler().killVoicesAndCall (asProcessor(), [name] (Processor* p)
    {
        auto* jp = dynamic_cast<JavascriptProcessor*> (p);
        auto* engine = jp != nullptr ? jp->getScriptEngine() : nullptr;

        if (engine == nullptr)
            return ProcessorCallStatus::OK;

        auto result = juce::Result::ok();
        const auto value = engine->evaluate (name, &result);

        if (result.failed())
            return ProcessorCallStatus::OK;

        DebugableObjectBase::SourceLocation location;

        if (auto* object = DebugableObject::debugableObjectOf (value))
        {
            location = object->sourceLocation();
        }
        else
        {
            // A plain value such as a number carries no location, so the engine's debug rows are
            // searched for an equal value and the first match wins. Without a match the location
            // stays as constructed and is still handed on.
            for (int i = 0; i < engine->rowCount(); ++i)
            {
                if (auto* row = dynamic_cast<DebugInformation*> (engine->rowAt (i).get()); row != nullptr && row->variantValue() == value)
                {
                    location = row->sourceLocation();
                    break;
                }
            }
        }

        // The result goes back through the dispatcher because definitionFound() belongs on the
        // message thread. The location is captured by value, as this lambda's locals are gone by
        // then.
        p->getMainController()->getLockFreeDispatcher().callOnMessageThreadAfterSuspension (p, [location] (Dispatchable* d)
        {
            if (auto* target = dynamic_cast<JavascriptProcessor*> (d))
                target->definitionFound (location);

            return Dispatchable::Status::OK;
        });

        return ProcessorCallStatus::OK;
    }, KSH::ScriptingThread);
}

//==============================================================================
// The two rewrites

namespace
{
// Six groups: the declaration, variable, add call, quoted id, x and y. With the whole match in
// front a hit has exactly 7 entries, which both users of the pattern test for. Positions must be
// plain digits; a negative number or a variable doesn't match.
const char* const addCallPattern = R"((const var )(\w+)\s*=\s*(Content.add\w+)\(\s*("\w+"),\s*(\d+),\s*(\d+))";

juce::String firstLineWithoutComment (const juce::String& text)
{
    const auto first = juce::StringArray::fromLines (text)[0];
    return first.contains ("//") ? first.upToFirstOccurrenceOf ("//", false, false) : first;
}
} // namespace

bool JavascriptProcessor::canCreateUiFactoryMethod (const juce::String& text)
{
    return RegexHelpers::getMatches (addCallPattern, firstLineWithoutComment (text)).size() == 7;
}

// Turns a selection that starts with an add call into an inline function plus one call of it. A
// first line const var Knob1 = Content.addKnob("Knob1", 10, 20); yields the call const var Knob1 =
// makeKnob("Knob1", 10, 20); when functionName is makeKnob. Text that doesn't match comes back
// unchanged.
juce::String JavascriptProcessor::createUiFactoryMethod (const juce::String& text, const juce::String& functionName)
{
    auto lines = juce::StringArray::fromLines (text);

    for (auto& line : lines)
        if (line.contains ("//"))
            line = line.upToFirstOccurrenceOf ("//", false, false);

    if (lines.isEmpty())
        return text;

    const auto m = RegexHelpers::getMatches (addCallPattern, lines[0]);

    if (m.size() != 7)
        return text;

    const auto& variable = m[2];
    const auto& addCall = m[3];
    const auto& id = m[4];
    const auto& x = m[5];
    const auto& y = m[6];

    juce::StringArray out;
    out.add ("inline function " + functionName + "(name, x, y)\n{");
    out.add ("\tlocal component = " + addCall + "(name, x, y);");

    for (int i = 1; i < lines.size(); ++i)
        out.add ("    " + lines[i].replace (id, "name").replace (variable + ".", "component."));

    out.add ("    return component;\n};\n");
    out.add ("const var " + variable + " = " + functionName + "(" + id + ", " + x + ", " + y + ");\n");
    return out.joinIntoString ("\n");
}

juce::String JavascriptProcessor::replaceWithGetComponent (const juce::String& text)
{
    // Seven groups here, as leading white space is captured to keep the indentation; hence 8
    // entries. Only the id, m[5], survives from the arguments: local k = Content.addKnob("K", 10,
    // 20); becomes local k = Content.getComponent("K");
    const auto m = RegexHelpers::getMatches (R"((\s*)(const\s+var |local )(\w+)\s*=\s*(Content.add\w+)\(\s*("\w+"),\s*(\d+),\s*(\d+))", text);

    if (m.size() == 8)
        return m[1] + m[2] + m[3] + " = Content.getComponent(" + m[5] + ");";

    showMessageWindow ("Something went wrong...", "The replacement didn't work", 0);
    return text;
}

} // namespace orva
