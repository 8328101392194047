/*
 * Edits documentation pages as text, with a toolbar to create, load, save and insert. Files are
 * picked through one replaceable chooser, whose answer may come later, so the callbacks hold the
 * panel weakly and treat an empty file as a cancel. currentFile decides how saving works: an
 * existing file is overwritten after a question, otherwise a target is chosen. The panel finds its
 * database through the preview it is tied to, or through the engine's project when there is none.
 * The inserters write their result through insertText.
 */
#include "interface/script_view/MarkdownEditorPanel.h"

#include "interface/look/AsyncFileChooser.h"
#include "interface/dialogs/ModalBaseWindow.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/floating_tiles/FloatingTilePopup.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/services/WholeFileWriter.h"
#include "interface/script_view/MarkdownEditorPopups.h"
#include "interface/script_view/MarkdownPreview.h"
#include "interface/script_view/MarkdownPreviewPanel.h"
#include "interface/markdown/MarkdownDatabase.h"
#include "interface/markdown/ProjectDocDatabaseHolder.h"

namespace orva
{

namespace
{

/** Files larger than this are not loaded into the editor. */
constexpr juce::int64 maxEditedFileBytes = 8 * 1024 * 1024;

MarkdownEditorDialogs::Chooser& chooserSlot()
{
    // Created on first use and shared by the whole program, so a chooser that is set once serves
    // every panel.
    static MarkdownEditorDialogs::Chooser c;
    return c;
}

MarkdownEditorDialogs::SettingsWindowFactory& settingsFactorySlot()
{
    static MarkdownEditorDialogs::SettingsWindowFactory f;
    return f;
}

/** The text after the last separator of either kind. */
juce::String lastPathSegment (const juce::String& path)
{
    // The later separator wins: in "docs/intro.md" the cut is 4 and the result starts at 5 with
    // "intro.md". Without a separator the cut is -1 and the whole text is returned.
    const auto cut = juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));
    return path.substring (cut + 1);
}

} // namespace

//==============================================================================
void MarkdownEditorDialogs::setChooser (Chooser c)
{
    // An empty function brings the file dialog back, since choose tests the slot on each call.
    chooserSlot() = std::move (c);
}

void MarkdownEditorDialogs::choose (const juce::String& title, const juce::File& start, const juce::String& pattern, Mode mode,
                                    Chosen chosen)
{
    if (auto& c = chooserSlot())
    {
        c (title, start, pattern, mode, std::move (chosen));
        return;
    }

    // A cancelled dialog reports an empty file, so callers get an answer in both cases and have to
    // test for it.
    launchAsyncFileChooser (title, start, pattern, mode == Mode::save, mode == Mode::folder, chosen, [chosen] { chosen ({}); });
}

void MarkdownEditorDialogs::setSettingsWindowFactory (SettingsWindowFactory f)
{
    settingsFactorySlot() = std::move (f);
}

juce::Component* MarkdownEditorDialogs::createSettingsWindow (MainController* mc)
{
    auto& f = settingsFactorySlot();
    // Without a factory there is no window, and the caller must expect null.
    return f ? f (mc) : nullptr;
}

void MarkdownEditorDialogs::setDocumentationView (MainController& mc, MarkdownPreview* p)
{
    MarkdownPreviewPanel::setCurrentPreview (mc, p);
}

MarkdownPreview* MarkdownEditorDialogs::getDocumentationView (MainController& mc)
{
    return MarkdownPreviewPanel::getCurrentPreview (mc);
}

bool MarkdownEditorDialogs::showQuasiModal (juce::Component* c, juce::Component* parent)
{
    // Takes the component over at once, so each early return deletes it. After a false result the
    // caller must not touch it any more.
    std::unique_ptr<juce::Component> owned (c);
    auto* qm = dynamic_cast<QuasiModalComponent*> (c);

    if (qm == nullptr)
        return false;

    // The search begins with the parent itself and climbs up to the first window that can host
    // such a component.
    for (auto* p = parent; p != nullptr; p = p->getParentComponent())
    {
        if (dynamic_cast<ModalBaseWindow*> (p) != nullptr)
        {
            // Given up just before showing: from here on the component is no longer deleted by
            // this method.
            owned.release();
            qm->showOnDesktop (parent);
            return true;
        }
    }

    return false;
}

bool MarkdownEditorDialogs::writeWithWindowsLineEnds (const juce::File& f, const juce::String& text)
{
    // An empty path and a folder can't be written as a file and count as a failure.
    if (f == juce::File() || f.isDirectory())
        return false;

    auto written = WholeFileWriter::writeText (f, text, true);

    // The reason goes to the log only. Telling the user is left to the caller, which learns just
    // that it failed.
    if (written.failed())
        juce::Logger::writeToLog (written.getErrorMessage());

    return written.wasOk();
}

bool MarkdownEditorDialogs::isInside (const juce::File& f, const juce::File& root)
{
    // The two arguments change places here: the root comes first in the call.
    return MarkdownLink::isInsideRoot (root, f);
}

//==============================================================================
void MarkdownEditorPanel::Editor::addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent* e)
{
    // The file entries go above the standard editing entries of the code editor, set off by a
    // separator.
    menu.addItem (LoadFile, "Load file");
    menu.addItem (SaveFile, "Save file");
    menu.addSeparator();
    juce::CodeEditorComponent::addPopupMenuItems (menu, e);
}

void MarkdownEditorPanel::Editor::performPopupMenuAction (int menuItemID)
{
    // The editor may be closed while a chooser is open, so the callbacks check this pointer first.
    juce::Component::SafePointer<Editor> safeThis (this);

    if (menuItemID == LoadFile)
    {
        MarkdownEditorDialogs::choose ("Load file", file, "*.md", MarkdownEditorDialogs::Mode::open, [safeThis] (const juce::File& f)
        {
            if (safeThis == nullptr || f == juce::File())
                return;

            // The checks come before anything is changed, so a refused file leaves the text and
            // the remembered file alone.
            if (! f.existsAsFile() || f.getSize() > maxEditedFileBytes)
            {
                showMessageWindow ("Can't load file", "The file " + f.getFullPathName() + " can't be read", 3);
                return;
            }

            safeThis->file = f;
            safeThis->getDocument().replaceAllContent (MarkdownParser::makeValidText (f.loadFileAsString()));
        });

        return;
    }

    if (menuItemID == SaveFile)
    {
        MarkdownEditorDialogs::choose ("Save file", file, "*.md", MarkdownEditorDialogs::Mode::save, [safeThis] (const juce::File& f)
        {
            if (safeThis == nullptr || f == juce::File())
                return;

            // Remembered before the write, so the next chooser starts at this file even if writing
            // failed.
            safeThis->file = f;

            if (! MarkdownEditorDialogs::writeWithWindowsLineEnds (f, safeThis->getDocument().getAllContent()))
                showMessageWindow ("Save failed", "The file " + f.getFullPathName() + " can't be written", 3);
        });

        return;
    }

    // Every other entry, such as copy or paste, belongs to the code editor itself.
    juce::CodeEditorComponent::performPopupMenuAction (menuItemID);
}

//==============================================================================
MarkdownEditorPanel::MarkdownEditorPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    for (auto* b : { &newButton, &loadButton, &saveButton, &linkButton, &imageButton, &tableButton, &settingsButton })
    {
        b->addListener (this);
        b->setLookAndFeel (&laf);
        // A click on the toolbar leaves the keyboard focus where it is, so typing in the editor
        // can go on.
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }

    newButton.setTooltip ("Create a new page");
    loadButton.setTooltip ("Load a page");
    saveButton.setTooltip ("Save the page");
    linkButton.setTooltip ("Insert a link");
    imageButton.setTooltip ("Insert an image");
    tableButton.setTooltip ("Insert a table");
    settingsButton.setTooltip ("Settings");

    editor.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 15.0f, juce::Font::plain));
    editor.setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xFF262626));
    editor.setColour (juce::CodeEditorComponent::defaultTextColourId, juce::Colour (0xFFDDDDDD));
    editor.setColour (juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour (0xFF333333));
    editor.setColour (juce::CodeEditorComponent::highlightColourId, juce::Colour (0xFF666666));
    editor.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    addAndMakeVisible (editor);

    // Setting the size triggers resized, which places the buttons and the editor added above.
    setSize (600, 400);
}

MarkdownEditorPanel::~MarkdownEditorPanel()
{
    // The preview may have been closed before the panel. It is held weakly, so there is then
    // nothing to unregister from.
    if (auto* p = preview.getComponent())
        if (auto* vp = dynamic_cast<ViewportWithScrollCallback*> (&p->getViewport()))
            vp->removeListener (this);

    // The buttons must not refer to laf while the members are being destroyed.
    for (auto* b : { &newButton, &loadButton, &saveButton, &linkButton, &imageButton, &tableButton, &settingsButton })
        b->setLookAndFeel (nullptr);
}

void MarkdownEditorPanel::setPreview (MarkdownPreview* p)
{
    // Null is ignored and doesn't detach the panel from its present preview.
    if (p == nullptr)
        return;

    // The panel listens to one viewport at a time, so it leaves the old one before it moves on.
    // Setting the same preview again skips this step.
    if (auto* old = preview.getComponent(); old != nullptr && old != p)
        if (auto* vp = dynamic_cast<ViewportWithScrollCallback*> (&old->getViewport()))
            vp->removeListener (this);

    preview = p;

    if (auto* vp = dynamic_cast<ViewportWithScrollCallback*> (&p->getViewport()))
        vp->addListener (this);
}

MarkdownPreview* MarkdownEditorPanel::getPreview() const noexcept
{
    return preview.getComponent();
}

bool MarkdownEditorPanel::findPreview()
{
    // A preview that is already set stays, even if the engine now names another one.
    if (preview != nullptr)
        return true;

    if (auto* mc = getMainController())
    {
        if (auto* p = MarkdownEditorDialogs::getDocumentationView (*mc))
        {
            setPreview (p);
            return true;
        }
    }

    return false;
}

void MarkdownEditorPanel::titleChanged()
{
    // The container draws the title, for example on a tab, so it has to lay itself out again to
    // show the new one.
    if (auto* tile = getParentShell())
        if (auto* container = tile->getParentContainer())
            container->refreshLayout();
}

void MarkdownEditorPanel::loadFile (const juce::File& f)
{
    // Exactly 8388608 bytes (8 x 1024 x 1024) still load; one byte more is refused. A refusal
    // leaves the current text and file as they were.
    if (! f.existsAsFile() || f.getSize() > maxEditedFileBytes)
    {
        showMessageWindow ("Can't load file", "The file " + f.getFullPathName() + " can't be read", 3);
        return;
    }

    currentFile = f;
    // The editor's own menu starts its choosers at this file, so it is kept equal to currentFile.
    editor.file = f;
    doc.replaceAllContent (MarkdownParser::makeValidText (f.loadFileAsString()));
    // Otherwise undo could bring back the text of the previous page while the panel already points
    // to the new file.
    doc.clearUndoHistory();
    setDynamicTitle ("Editor - " + lastPathSegment (f.getFullPathName()));
    titleChanged();
}

void MarkdownEditorPanel::loadText (const juce::String& text)
{
    // With no file set, saveFile finds nothing to overwrite and asks for a target.
    currentFile = juce::File();
    editor.file = juce::File();
    doc.replaceAllContent (text);
    doc.clearUndoHistory();
    setDynamicTitle ("Editor");
    titleChanged();
}

MarkdownDatabaseHolder* MarkdownEditorPanel::getHolder() const
{
    // The preview's holder goes first, so that the editor works on the same documentation as the
    // browser beside it.
    if (auto* p = preview.getComponent())
        return &p->getHolder();

    if (auto* mc = getMainController())
        return ProjectDocDatabaseHolder::getFor (*mc).get();

    return nullptr;
}

juce::File MarkdownEditorPanel::getDatabaseRoot() const
{
    if (auto* h = getHolder())
        return h->getDatabaseRootDirectory();

    if (auto* p = preview.getComponent())
        return p->getRootDirectory();

    return {};
}

void MarkdownEditorPanel::insertText (const juce::String& text)
{
    if (text.isEmpty())
        return;

    // An empty text returns above and therefore doesn't delete the selection.
    const auto selection = editor.getHighlightedRegion();
    int start = editor.getCaretPos().getPosition();

    if (! selection.isEmpty())
    {
        // Inserting behind the selection first keeps both of its positions valid for the deletion.
        // With 10 to 14 selected and "abc" inserted at 14, deleting 10 to 14 leaves the new text
        // at 10 and the caret goes to 13.
        doc.insertText (selection.getEnd(), text);
        doc.deleteSection (selection.getStart(), selection.getEnd());
        start = selection.getStart();
    }
    else
    {
        doc.insertText (start, text);
    }

    editor.moveCaretTo (juce::CodeDocument::Position (doc, start + text.length()), false);

    juce::Component::SafePointer<Editor> e (&editor);
    // The focus is taken in a later message, after the click or popup that caused the insertion
    // has been dealt with. By then the editor may be deleted or hidden, hence both tests.
    juce::MessageManager::callAsync ([e]
    {
        if (e != nullptr && e->isShowing())
            e->grabKeyboardFocus();
    });
}

bool MarkdownEditorPanel::saveTo (const juce::File& f)
{
    // Writes the text as it is at this moment and leaves currentFile alone; callers set that
    // themselves.
    if (MarkdownEditorDialogs::writeWithWindowsLineEnds (f, doc.getAllContent()))
        return true;

    showMessageWindow ("Save failed", "The file " + f.getFullPathName() + " can't be written", 3);
    return false;
}

void MarkdownEditorPanel::createNewFile()
{
    // The result doesn't matter here. The call only gives getDatabaseRoot the chance to use the
    // browser's documentation.
    findPreview();
    const auto root = getDatabaseRoot();

    if (! root.isDirectory())
    {
        showMessageWindow ("No documentation folder", "The documentation folder " + root.getFullPathName() + " doesn't exist", 3);
        return;
    }

    juce::Component::SafePointer<MarkdownEditorPanel> safeThis (this);

    // The root travels with the callback, so the chosen file is checked against the folder in
    // which the chooser was opened.
    MarkdownEditorDialogs::choose ("Create new file", root, "*.md", MarkdownEditorDialogs::Mode::save, [safeThis, root] (const juce::File& chosen)
    {
        if (safeThis != nullptr && chosen != juce::File())
            safeThis->createNewFileAt (chosen, root);
    });
}

void MarkdownEditorPanel::createNewFileAt (const juce::File& chosen, const juce::File& root)
{
    currentFile = chosen;
    const auto name = chosen.getFileNameWithoutExtension();

    // The name must already be in the form that links use. "My Page" changes when it is sanitized
    // and is refused, rather than being renamed silently.
    if (name.isEmpty() || MarkdownLink::sanitizeLinkPath (name) != name)
    {
        showMessageWindow ("No valid URL", "You need to use a valid URL for the file name\nNo whitespace, no uppercase", 0);
        return;
    }

    // The chooser starts in the root, but the user can walk out of it, so the answer has to be
    // checked.
    if (! MarkdownEditorDialogs::isInside (chosen, root))
    {
        showMessageWindow ("Outside the documentation", "The file must lie inside the documentation folder " + root.getFullPathName(), 0);
        return;
    }

    // Only the folder and the bare name are handed on, so an extension typed by the user plays no
    // part.
    const auto created = createPageFile (chosen.getParentDirectory(), name, "New file");

    if (! created.existsAsFile())
    {
        showMessageWindow ("Can't create file", "The file " + created.getFullPathName() + " can't be written", 3);
        return;
    }

    // Loaded like any other page, which also sets the title and clears the undo history.
    loadFile (created);

    if (findPreview())
        if (auto* h = getHolder())
            h->rebuildDatabase();
}

void MarkdownEditorPanel::saveFile()
{
    juce::Component::SafePointer<MarkdownEditorPanel> safeThis (this);

    // False for an empty path as well as for a file that has been deleted since it was loaded;
    // both go on to the chooser.
    if (currentFile.existsAsFile())
    {
        const auto target = currentFile;

        showYesNoWindow ("Overwrite file", "Do you want to overwrite " + currentFile.getFileName(), 1, [safeThis, target] (bool ok)
        {
            if (ok && safeThis != nullptr)
                safeThis->saveTo (target);
        });

        return;
    }

    MarkdownEditorDialogs::choose ("Save file", currentFile, "*.md", MarkdownEditorDialogs::Mode::save, [safeThis] (const juce::File& chosen)
    {
        if (safeThis == nullptr || chosen == juce::File())
            return;

        safeThis->currentFile = chosen;
        // Both fields follow the chosen target, so the next save asks about overwriting this file
        // instead of opening the chooser again.
        safeThis->editor.file = chosen;
        safeThis->saveTo (chosen);
    });
}

juce::Component* MarkdownEditorPanel::getShownInserter() const
{
    if (auto* tile = getParentShell())
        if (auto* popup = tile->getCurrentFloatingTilePopup())
            if (dynamic_cast<MarkdownEditorPopupComponents::Base*> (popup->getContent()) != nullptr)
                return popup->getContent();

    return nullptr;
}

void MarkdownEditorPanel::showInserter (juce::Component* inserter, juce::Button& b)
{
    // Owned until the popup takes it, so an inserter is deleted when the panel has no tile to show
    // it in.
    std::unique_ptr<juce::Component> owned (inserter);
    auto* tile = getParentShell();

    if (tile == nullptr)
        return;

    // The popup points 15 pixels below the button's centre, in the panel's coordinates.
    const auto point = b.getBoundsInParent().getCentre().translated (0, 15);
    tile->showComponentInRootPopup (owned.release(), this, point);

    // A component can take the keyboard focus only while it is on screen.
    if (inserter->isShowing())
        inserter->grabKeyboardFocus();
}

void MarkdownEditorPanel::buttonClicked (juce::Button* b)
{
    if (b == &newButton)
        createNewFile();
    else if (b == &loadButton)
    {
        // As with a new file, this lets the chooser start in the folder of the open documentation
        // browser.
        findPreview();
        juce::Component::SafePointer<MarkdownEditorPanel> safeThis (this);

        MarkdownEditorDialogs::choose ("Load file", getDatabaseRoot(), "*.md", MarkdownEditorDialogs::Mode::open, [safeThis] (const juce::File& f)
        {
            if (safeThis != nullptr && f != juce::File())
                safeThis->loadFile (f);
        });
    }
    else if (b == &saveButton)
        saveFile();
    else if (b == &settingsButton)
    {
        if (auto* w = MarkdownEditorDialogs::createSettingsWindow (getMainController()))
            if (MarkdownEditorDialogs::showQuasiModal (w, this))
                w->grabKeyboardFocus();
    }
    else if (b == &linkButton)
        showInserter (new MarkdownEditorPopupComponents::LinkCreator (this), *b);
    else if (b == &imageButton)
        showInserter (new MarkdownEditorPopupComponents::ImageCreator (this), *b);
    else if (b == &tableButton)
        showInserter (new MarkdownEditorPopupComponents::TableCreator (this), *b);
}

void MarkdownEditorPanel::scrolled (juce::Rectangle<int>)
{
    // The editor keeps its own position; the browser's scrolling only tells
    // that the browser is alive (held weakly).
}

void MarkdownEditorPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF222222));
}

void MarkdownEditorPanel::resized()
{
    auto area = getLocalBounds();
    auto bar = area.removeFromTop (toolbarHeight).reduced (2);

    // The order of this list is the order on screen. Each button takes 64 pixels plus a gap of 2,
    // so the first starts at 2, the second at 68, and all seven use 462 pixels. In a narrower
    // panel the last ones shrink down to nothing.
    for (auto* b : { &newButton, &loadButton, &saveButton, &linkButton, &imageButton, &tableButton, &settingsButton })
    {
        b->setBounds (bar.removeFromLeft (64));
        bar.removeFromLeft (2);
    }

    editor.setBounds (area);
}

} // namespace orva
