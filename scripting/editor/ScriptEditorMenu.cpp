// The script processors' context menu in the code editor: the file, clipboard
// and rewrite actions, with their file choosers and clipboard.

#include "scripting/editor/ScriptEditorMenu.h"

#include "ov_core/services/MessageWindow.h"
#include "ov_core/services/WholeFileWriter.h"

namespace orva
{

namespace
{

ScriptEditorMenu::Dialogs& getDialogs()
{
    static ScriptEditorMenu::Dialogs dialogs = FileAndClipboardDialogs::makeDefault();
    return dialogs;
}

/** Written whole or not at all; a failure is shown with its reason. */
bool writeScriptFile (const juce::File& file, const juce::String& text)
{
    const auto written = WholeFileWriter::writeText (file, text, true);

    if (written.failed())
        showMessageWindowAsync ("Can't save the script", written.getErrorMessage(), 3, {});

    return written.wasOk();
}
} // namespace

void ScriptEditorMenu::setDialogs (Dialogs dialogs)
{
    getDialogs() = std::move (dialogs);
}

void ScriptEditorMenu::resetDialogs()
{
    getDialogs() = FileAndClipboardDialogs::makeDefault();
}

void ScriptEditorMenu::install()
{
    JavascriptProcessor::setEditorMenu ({ &ScriptEditorMenu::addItems, &ScriptEditorMenu::perform });
}

//==============================================================================
void ScriptEditorMenu::addItems (JavascriptProcessor& p, juce::PopupMenu& m, juce::CodeEditorComponent* editor)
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

        m.addItem (JavascriptProcessor::OpenIncludeInPopup, "Open " + fileName + " in editor popup");
        m.addSeparator();
    }

    m.addItem (JavascriptProcessor::ClearAllBreakpoints, "Clear all breakpoints", ! p.getBreakpoints().isEmpty());
    m.addSeparator();
    m.addItem (JavascriptProcessor::CreateUiFactoryMethod, "Create UI factory method from selection", selection.trimStart().startsWith ("const var"));
    m.addItem (JavascriptProcessor::ReplaceConstructorWithReference, "Replace addComponent with Content.getComponent()");
    m.addSeparator();
    m.addSectionHeader ("Import / Export");
    m.addItem (JavascriptProcessor::SaveScriptFile, "Save Script To File");
    m.addItem (JavascriptProcessor::LoadScriptFile, "Load Script From File");
    m.addSeparator();
    m.addItem (JavascriptProcessor::SaveScriptClipboard, "Save Script to Clipboard");
    m.addItem (JavascriptProcessor::LoadScriptClipboard, "Load Script from Clipboard");
    m.addSeparator();
    m.addItem (JavascriptProcessor::ExportAsCompressedScript, "Export as compressed script");
    m.addItem (JavascriptProcessor::ImportCompressedScript, "Import compressed script");
    m.addSeparator();
    m.addItem (JavascriptProcessor::MoveToExternalFile, "Move selection to external file");
    m.addItem (JavascriptProcessor::InsertExternalFile, "Replace include with file content", selection == "include");
}

void ScriptEditorMenu::perform (JavascriptProcessor& p, int menuResult, juce::CodeEditorComponent* editor)
{
    if (editor == nullptr)
        return;

    auto& dialogs = getDialogs();
    const auto folder = p.getScriptFolder();

    auto mergedScript = [&p]
    {
        juce::String text;
        p.mergeCallbacksToScript (text);
        return text;
    };

    // The editor's files live in the project's Scripts folder, by plain names only.
    auto fileInScriptFolder = [&folder] (const juce::String& name) -> juce::File
    {
        if (folder == juce::File() || ! JavascriptProcessor::isSafeFileName (name))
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
        case JavascriptProcessor::SaveScriptFile:
        {
            if (auto f = dialogs.chooseFile ("Save script as", "*.js", true); f != juce::File())
                writeScriptFile (f, mergedScript());
            break;
        }

        case JavascriptProcessor::LoadScriptFile:
        {
            if (auto f = dialogs.chooseFile ("Please select the script you want to load", "*.js", false); f != juce::File())
                if (p.parseSnippetsFromString (f.loadFileAsString().removeCharacters ("\r"), false))
                    p.compileScript();
            break;
        }

        case JavascriptProcessor::SaveScriptClipboard:
            dialogs.copyToClipboard (mergedScript());
            break;

        case JavascriptProcessor::LoadScriptClipboard:
        {
            const auto text = dialogs.getClipboardText().removeCharacters ("\r");

            if (text.containsNonWhitespaceChars()
                && showYesNoWindow ("Replace Script?", "Do you want to replace the script?", 2)
                && p.parseSnippetsFromString (text, false))
                p.compileScript();
            break;
        }

        case JavascriptProcessor::ClearAllBreakpoints:
            p.getBreakpoints().clear();
            p.compileScript();
            editor->repaint();
            break;

        case JavascriptProcessor::CreateUiFactoryMethod:
        case JavascriptProcessor::ReplaceConstructorWithReference:
        {
            const auto selection = editor->getTextInRange (editor->getHighlightedRegion()).trim();
            const auto replaced = menuResult == JavascriptProcessor::CreateUiFactoryMethod
                                      ? JavascriptProcessor::createUiFactoryMethod (selection)
                                      : JavascriptProcessor::replaceWithGetComponent (selection);
            editor->insertTextAtCaret (replaced);
            break;
        }

        case JavascriptProcessor::MoveToExternalFile:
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
                if (writeScriptFile (file, text))
                    editor->insertTextAtCaret ("include(\"" + file.getFileName() + "\");");
            }

            // Declined: the selection stays as it is.
            break;
        }

        case JavascriptProcessor::InsertExternalFile:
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

        case JavascriptProcessor::ExportAsCompressedScript:
        {
            const auto compressed = p.getBase64CompressedScript (true);
            const auto name = getCustomName ("Compressed Script");

            if (name.isEmpty())
                break;

            const auto file = fileInScriptFolder (name + ".cjs");

            if (file == juce::File())
                break;

            if (! file.existsAsFile()
                || showYesNoWindow ("Overwrite", "The file " + name + ".cjs already exists. Do you want to overwrite it?", 2))
            {
                writeScriptFile (file, compressed);
            }
            break;
        }

        case JavascriptProcessor::ImportCompressedScript:
        {
            if (auto f = dialogs.chooseFile ("Please select the compressed script you want to load", "*.cjs", false); f != juce::File())
                if (f.getSize() < 64 * 1024 * 1024 && p.restoreBase64CompressedScript (f.loadFileAsString().trim()))
                    p.compileScript();
            break;
        }

        default:
            break;
    }
}

} // namespace orva
