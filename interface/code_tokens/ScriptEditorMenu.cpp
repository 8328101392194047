// The script processors' context menu in the code editor: the file, clipboard
// and rewrite actions, with their file choosers and clipboard.

#include "interface/code_tokens/ScriptEditorMenu.h"

#include "engine/core/services/MessageWindow.h"
#include "engine/core/services/WholeFileWriter.h"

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

    // Every answer comes later: the processor or the editor may be gone by then.
    juce::WeakReference<JavascriptProcessor> safeProcessor (&p);
    juce::Component::SafePointer<juce::CodeEditorComponent> safeEditor (editor);

    auto mergedScript = [&p]
    {
        juce::String text;
        p.mergeCallbacksToScript (text);
        return text;
    };

    // The editor's files live in the project's Scripts folder, by plain names only.
    auto fileInScriptFolder = [folder] (const juce::String& name) -> juce::File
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

    // Asks before an existing file is replaced.
    auto unlessDeclined = [] (const juce::File& file, const juce::String& title, const juce::String& question, std::function<void()> write)
    {
        if (! file.existsAsFile())
        {
            write();
            return;
        }

        showYesNoWindow (title, question, 2, [write = std::move (write)] (bool ok)
        {
            if (ok)
                write();
        });
    };

    switch (menuResult)
    {
        case JavascriptProcessor::SaveScriptFile:
        {
            const auto text = mergedScript();

            dialogs.chooseFile ("Save script as", "*.js", true, [text] (const juce::File& f)
            {
                if (f != juce::File())
                    writeScriptFile (f, text);
            });
            break;
        }

        case JavascriptProcessor::LoadScriptFile:
        {
            dialogs.chooseFile ("Please select the script you want to load", "*.js", false, [safeProcessor] (const juce::File& f)
            {
                if (auto* jp = safeProcessor.get(); jp != nullptr && f != juce::File())
                    if (jp->parseSnippetsFromString (f.loadFileAsString().removeCharacters ("\r"), false))
                        jp->compileScript();
            });
            break;
        }

        case JavascriptProcessor::SaveScriptClipboard:
            dialogs.copyToClipboard (mergedScript());
            break;

        case JavascriptProcessor::LoadScriptClipboard:
        {
            const auto text = dialogs.getClipboardText().removeCharacters ("\r");

            if (text.containsNonWhitespaceChars())
                showYesNoWindow ("Replace Script?", "Do you want to replace the script?", 2, [safeProcessor, text] (bool ok)
                {
                    if (auto* jp = safeProcessor.get(); jp != nullptr && ok && jp->parseSnippetsFromString (text, false))
                        jp->compileScript();
                });
            break;
        }

        case JavascriptProcessor::ClearAllBreakpoints:
            p.getBreakpoints().clear();
            p.compileScript();
            editor->repaint();
            break;

        case JavascriptProcessor::CreateUiFactoryMethod:
        {
            const auto selection = editor->getTextInRange (editor->getHighlightedRegion()).trim();

            if (! JavascriptProcessor::canCreateUiFactoryMethod (selection))
            {
                editor->insertTextAtCaret (selection);
                break;
            }

            getCustomName ("Factory Method", {}, [safeEditor, selection] (const juce::String& functionName)
            {
                if (safeEditor != nullptr)
                    safeEditor->insertTextAtCaret (JavascriptProcessor::createUiFactoryMethod (selection, functionName));
            });
            break;
        }

        case JavascriptProcessor::ReplaceConstructorWithReference:
        {
            const auto selection = editor->getTextInRange (editor->getHighlightedRegion()).trim();
            editor->insertTextAtCaret (JavascriptProcessor::replaceWithGetComponent (selection));
            break;
        }

        case JavascriptProcessor::MoveToExternalFile:
        {
            const auto range = editor->getHighlightedRegion();
            auto& document = editor->getDocument();
            const auto text = document.getTextBetween (juce::CodeDocument::Position (document, range.getStart()),
                                                       juce::CodeDocument::Position (document, range.getEnd()));

            getCustomName ("Script File", "Enter the file name for the external script file (without .js)",
                           [safeEditor, text, fileInScriptFolder, unlessDeclined] (const juce::String& name)
            {
                if (name.isEmpty())
                    return;

                const auto file = fileInScriptFolder (name + ".js");

                if (file == juce::File())
                    return;

                // Declined: the selection stays as it is.
                unlessDeclined (file, "Overwrite existing file", "Do you want to overwrite the file " + file.getFullPathName() + "?",
                                [safeEditor, file, text]
                {
                    if (writeScriptFile (file, text) && safeEditor != nullptr)
                        safeEditor->insertTextAtCaret ("include(\"" + file.getFileName() + "\");");
                });
            });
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
            showYesNoWindow ("Uglify Script", "Do you want to strip comments & whitespace before compressing?", 2,
                             [safeProcessor, fileInScriptFolder, unlessDeclined] (bool minify)
            {
                auto* jp = safeProcessor.get();

                if (jp == nullptr)
                    return;

                const auto compressed = jp->getBase64CompressedScript (minify);

                getCustomName ("Compressed Script", {}, [compressed, fileInScriptFolder, unlessDeclined] (const juce::String& name)
                {
                    if (name.isEmpty())
                        return;

                    const auto file = fileInScriptFolder (name + ".cjs");

                    if (file == juce::File())
                        return;

                    unlessDeclined (file, "Overwrite", "The file " + name + ".cjs already exists. Do you want to overwrite it?",
                                    [file, compressed]
                    {
                        writeScriptFile (file, compressed);
                    });
                });
            });
            break;
        }

        case JavascriptProcessor::ImportCompressedScript:
        {
            dialogs.chooseFile ("Please select the compressed script you want to load", "*.cjs", false, [safeProcessor] (const juce::File& f)
            {
                if (auto* jp = safeProcessor.get(); jp != nullptr && f != juce::File())
                    if (f.getSize() < 64 * 1024 * 1024 && jp->restoreBase64CompressedScript (f.loadFileAsString().trim()))
                        jp->compileScript();
            });
            break;
        }

        default:
            break;
    }
}

} // namespace orva
