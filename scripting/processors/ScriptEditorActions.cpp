// What a script processor answers the code editor: its font size, its context
// menu with the file, clipboard and rewrite actions, and jumps to definitions.

#include "scripting/processors/JavascriptProcessor.h"

#include "ov_core/services/MessageWindow.h"
#include "ov_core/main_controller/MainController.h"
#include "ov_core/processors/Processor.h"
#include "ov_core/services/RegexHelpers.h"

namespace orva
{

using KSH = MainController::KillStateHandler;

namespace
{
JavascriptProcessor::EditorDialogs makeDefaultDialogs()
{
    JavascriptProcessor::EditorDialogs d;

    d.chooseFile = [] (const juce::String& title, const juce::String& pattern, bool forSaving)
    {
        juce::FileChooser chooser (title, {}, pattern);

        if (forSaving)
            return chooser.browseForFileToSave (true) ? chooser.getResult() : juce::File();

        return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
    };

    d.getClipboardText = [] { return juce::SystemClipboard::getTextFromClipboard(); };
    d.copyToClipboard = [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); };
    return d;
}

JavascriptProcessor::EditorDialogs& getDialogs()
{
    static JavascriptProcessor::EditorDialogs dialogs = makeDefaultDialogs();
    return dialogs;
}

/** Replaces the file's text: UTF-8 without byte-order mark, CR LF line ends. */
bool writeScriptFile (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text, false, false, "\r\n");
}
} // namespace

void JavascriptProcessor::setEditorDialogs (EditorDialogs dialogs)
{
    getDialogs() = std::move (dialogs);
}

void JavascriptProcessor::resetEditorDialogs()
{
    getDialogs() = makeDefaultDialogs();
}

int JavascriptProcessor::getCodeFontSize() const
{
    const auto size = mainController != nullptr ? (float) (double) mainController->getCompilerSetting ("CodeFontSize") : 15.0f;
    return (int) juce::jlimit (14.0f, 1000.0f, size);
}

//==============================================================================
void JavascriptProcessor::addPopupMenuItems (juce::PopupMenu& m, juce::CodeEditorComponent* editor)
{
    if (editor == nullptr)
        return;

    const auto selection = editor->getTextInRange (editor->getHighlightedRegion());

    if (selection == "include")
    {
        auto& document = editor->getDocument();
        const auto afterSelection = juce::CodeDocument::Position (document, editor->getHighlightedRegion().getEnd() + 2);
        const auto line = document.getLine (afterSelection.getLineNumber());
        const auto fileName = line.substring (afterSelection.getIndexInLine()).upToFirstOccurrenceOf ("\"", false, false);

        m.addItem (OpenIncludeInPopup, "Open " + fileName + " in editor popup");
        m.addSeparator();
    }

    m.addItem (ClearAllBreakpoints, "Clear all breakpoints", ! breakpoints.isEmpty());
    m.addSeparator();
    m.addItem (CreateUiFactoryMethod, "Create UI factory method from selection", selection.trimStart().startsWith ("const var"));
    m.addItem (ReplaceConstructorWithReference, "Replace addComponent with Content.getComponent()");
    m.addSeparator();
    m.addSectionHeader ("Import / Export");
    m.addItem (SaveScriptFile, "Save Script To File");
    m.addItem (LoadScriptFile, "Load Script From File");
    m.addSeparator();
    m.addItem (SaveScriptClipboard, "Save Script to Clipboard");
    m.addItem (LoadScriptClipboard, "Load Script from Clipboard");
    m.addSeparator();
    m.addItem (ExportAsCompressedScript, "Export as compressed script");
    m.addItem (ImportCompressedScript, "Import compressed script");
    m.addSeparator();
    m.addItem (MoveToExternalFile, "Move selection to external file");
    m.addItem (InsertExternalFile, "Replace include with file content", selection == "include");
}

void JavascriptProcessor::performPopupMenuAction (int menuResult, juce::CodeEditorComponent* editor)
{
    if (editor == nullptr)
        return;

    auto& dialogs = getDialogs();
    const auto folder = getScriptFolder();

    auto mergedScript = [this]
    {
        juce::String text;
        mergeCallbacksToScript (text);
        return text;
    };

    // The editor's files live in the project's Scripts folder, by plain names only.
    auto fileInScriptFolder = [&folder] (const juce::String& name) -> juce::File
    {
        if (folder == juce::File() || ! isSafeFileName (name))
        {
            showMessageWindow ("Invalid file name",
                               folder == juce::File() ? "There is no Scripts folder of a project to put the file in."
                                                      : "The file name \"" + name + "\" must not hold a path.",
                               3);
            return {};
        }

        return folder.getChildFile (name);
    };

    switch (menuResult)
    {
        case SaveScriptFile:
        {
            if (auto f = dialogs.chooseFile ("Save script as", "*.js", true); f != juce::File())
                writeScriptFile (f, mergedScript());
            break;
        }

        case LoadScriptFile:
        {
            if (auto f = dialogs.chooseFile ("Please select the script you want to load", "*.js", false); f != juce::File())
                if (parseSnippetsFromString (f.loadFileAsString().removeCharacters ("\r"), false))
                    compileScript();
            break;
        }

        case SaveScriptClipboard:
            dialogs.copyToClipboard (mergedScript());
            break;

        case LoadScriptClipboard:
        {
            const auto text = dialogs.getClipboardText().removeCharacters ("\r");

            if (text.containsNonWhitespaceChars()
                && showYesNoWindow ("Replace Script?", "Do you want to replace the script?", 2)
                && parseSnippetsFromString (text, false))
                compileScript();
            break;
        }

        case ClearAllBreakpoints:
            breakpoints.clear();
            compileScript();
            editor->repaint();
            break;

        case CreateUiFactoryMethod:
        case ReplaceConstructorWithReference:
        {
            const auto selection = editor->getTextInRange (editor->getHighlightedRegion()).trim();
            const auto replaced = menuResult == CreateUiFactoryMethod ? createUiFactoryMethod (selection)
                                                                      : replaceWithGetComponent (selection);
            editor->insertTextAtCaret (replaced);
            break;
        }

        case MoveToExternalFile:
        {
            const auto range = editor->getHighlightedRegion();
            auto& document = editor->getDocument();
            const auto text = document.getTextBetween (juce::CodeDocument::Position (document, range.getStart()),
                                                       juce::CodeDocument::Position (document, range.getEnd()));
            const auto name = getCustomName ("Script File", "Enter the file name for the external script file (without .js)");

            if (name.isEmpty())
                break;

            const auto file = fileInScriptFolder (name + ".js");

            if (file == juce::File())
                break;

            if (! file.existsAsFile()
                || showYesNoWindow ("Overwrite existing file", "Do you want to overwrite the file " + file.getFullPathName() + "?", 2))
            {
                writeScriptFile (file, text);
                editor->insertTextAtCaret ("include(\"" + file.getFileName() + "\");");
            }

            // Declined: the selection stays as it is.
            break;
        }

        case InsertExternalFile:
        {
            auto& document = editor->getDocument();
            const auto range = editor->getHighlightedRegion();
            const auto caret = editor->getCaretPos();
            const juce::CodeDocument::Position lineEnd (document, caret.getLineNumber(), document.getLine (caret.getLineNumber()).trimCharactersAtEnd ("\r\n").length());
            editor->setHighlightedRegion ({ range.getStart(), lineEnd.getPosition() });

            const auto text = document.getTextBetween (juce::CodeDocument::Position (document, range.getStart()), lineEnd);
            const auto name = text.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            const auto file = fileInScriptFolder (name);

            if (file.existsAsFile())
                editor->insertTextAtCaret (file.loadFileAsString());
            break;
        }

        case ExportAsCompressedScript:
        {
            const auto compressed = getBase64CompressedScript (true);
            const auto name = getCustomName ("Compressed Script");

            if (name.isEmpty())
                break;

            const auto file = fileInScriptFolder (name + ".cjs");

            if (file == juce::File())
                break;

            if (! file.existsAsFile()
                || showYesNoWindow ("Overwrite", "The file " + name + ".cjs already exists. Do you want to overwrite it?", 2))
            {
                file.deleteFile();
                file.replaceWithText (compressed, false, false, "\r\n");
            }
            break;
        }

        case ImportCompressedScript:
        {
            if (auto f = dialogs.chooseFile ("Please select the compressed script you want to load", "*.cjs", false); f != juce::File())
                if (f.getSize() < 64 * 1024 * 1024 && restoreBase64CompressedScript (f.loadFileAsString().trim()))
                    compileScript();
            break;
        }

        default:
            break;
    }
}

//==============================================================================
void JavascriptProcessor::jumpToDefinition (const juce::String& token, const juce::String& namespaceName)
{
    if (token.isEmpty() || mainController == nullptr)
        return;

    const auto name = namespaceName.isNotEmpty() ? namespaceName + "." + token : token;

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
            for (int i = 0; i < engine->rowCount(); ++i)
            {
                if (auto* row = dynamic_cast<DebugInformation*> (engine->rowAt (i).get()); row != nullptr && row->variantValue() == value)
                {
                    location = row->sourceLocation();
                    break;
                }
            }
        }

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

juce::String JavascriptProcessor::createUiFactoryMethod (const juce::String& text)
{
    auto lines = juce::StringArray::fromLines (text);

    for (auto& line : lines)
        if (line.contains ("//"))
            line = line.upToFirstOccurrenceOf ("//", false, false);

    if (lines.isEmpty())
        return text;

    const auto m = RegexHelpers::getMatches (R"((const var )(\w+)\s*=\s*(Content.add\w+)\(\s*("\w+"),\s*(\d+),\s*(\d+))", lines[0]);

    if (m.size() != 7)
        return text;

    const auto& variable = m[2];
    const auto& addCall = m[3];
    const auto& id = m[4];
    const auto& x = m[5];
    const auto& y = m[6];

    const auto functionName = getCustomName ("Factory Method");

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
    const auto m = RegexHelpers::getMatches (R"((\s*)(const\s+var |local )(\w+)\s*=\s*(Content.add\w+)\(\s*("\w+"),\s*(\d+),\s*(\d+))", text);

    if (m.size() == 8)
        return m[1] + m[2] + m[3] + " = Content.getComponent(" + m[5] + ");";

    showMessageWindow ("Something went wrong...", "The replacement didn't work", 0);
    return text;
}

} // namespace orva
