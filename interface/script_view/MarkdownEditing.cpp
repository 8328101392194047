/*
 * Switches the documentation browser between reading and editing, and opens pages in an editor
 * tab. Switching on goes through enableEditing, which either applies the change directly or first
 * asks for a repository folder in a chain of dialogs that ends in repositoryChosen. applyEditing
 * is where the state really changes, together with the button, the cache update and the layout.
 * The dialogs answer later, so their callbacks hold the preview weakly and test it before use.
 */
#include "interface/script_view/MarkdownPreview.h"

#include "interface/dialogs/DocUpdaterDialog.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/MessageWindow.h"
#include "interface/script_view/MarkdownEditorPanel.h"
#include "interface/markdown/DocRepositorySettings.h"
#include "interface/markdown/DocUpdater.h"
#include "interface/markdown/MarkdownDatabase.h"

namespace orva
{

namespace
{

/** The holder when it keeps the settings, else the engine of the tile. */
DocRepositorySettings* findRepositorySettings (MarkdownPreview& p, MarkdownDatabaseHolder& holder)
{
    if (auto* s = dynamic_cast<DocRepositorySettings*> (&holder))
        return s;

    // A preview outside any tile has no engine to ask, and an engine that doesn't keep these
    // settings gives null too. Callers must handle a null result.
    if (auto* tile = p.findParentComponentOfClass<FloatingTile>())
        return dynamic_cast<DocRepositorySettings*> (tile->getMainController());

    return nullptr;
}

FloatingTabComponent* findFirstTabs (FloatingTile& t)
{
    auto* container = t.getContainer();

    if (container == nullptr)
        return nullptr;

    // The container itself is tested before its children, so the outermost tabs on a branch win
    // over nested ones.
    if (auto* tabs = dynamic_cast<FloatingTabComponent*> (container))
        return tabs;

    for (int i = 0; i < container->getNumComponents(); ++i)
        if (auto* child = container->getComponent (i))
            if (auto* tabs = findFirstTabs (*child))
                return tabs;

    return nullptr;
}

} // namespace

void MarkdownPreview::refusedEditing()
{
    // Only the button is set back. editingEnabled was not changed yet when the setup ends without
    // a usable folder.
    topbar.editButton.setToggleStateAndShape (false);
}

void MarkdownPreview::startFastUpdate()
{
    auto* holder = &getHolder();

    // The running one (if any) is cancelled and waited for first.
    fastUpdate.reset();
    fastUpdate = std::make_shared<DocUpdater> (*holder);

    juce::Component::SafePointer<MarkdownPreview> safeThis (this);
    fastUpdate->onFinished = [safeThis] (DocUpdater&)
    {
        // Editing reads the sources, browsing the cache.
        if (auto* p = safeThis.getComponent())
            p->getHolder().setForceCachedData (! p->editingEnabled);
    };

    // Started last, so that onFinished is in place before the update can end.
    fastUpdate->start();
}

void MarkdownPreview::enableEditing (bool shouldBeEnabled)
{
    // Without this, a repeated call would start another update or ask its question again.
    if (shouldBeEnabled == editingEnabled)
        return;

    auto* holder = &getHolder();

    if (shouldBeEnabled)
    {
        auto* settings = findRepositorySettings (*this, *holder);
        const bool stored = settings != nullptr && DocRepositorySettings::isValidRepository (settings->getDocRepository());

        // The question is needed only if both sources fail: the holder has no database directory
        // and the settings name no valid repository. Either one is enough to go on.
        if (! holder->databaseDirectoryInitialised() && ! stored)
        {
            // Editing stays off while the dialogs are open; repositoryChosen switches it on at the
            // end.
            askForRepository();
            return;
        }
    }

    applyEditing (shouldBeEnabled);
}

void MarkdownPreview::askForRepository()
{
    juce::Component::SafePointer<MarkdownPreview> safeThis (this);

    showYesNoWindow ("Setup documentation repository for editing",
                     "You haven't setup a folder for the documentation repository. Do you want to do this now?\n"
                     "Editing the documentation needs a local clone of the documentation repository: "
                     "select its root folder in the next step.",
                     1, [safeThis] (bool ok)
    {
        if (safeThis == nullptr)
            return;

        if (! ok)
        {
            safeThis->refusedEditing();
            return;
        }

        // A cancelled chooser calls back with an empty file, which repositoryChosen treats as a
        // refusal.
        MarkdownEditorDialogs::choose ("Select the documentation repository folder", {}, "*", MarkdownEditorDialogs::Mode::folder,
                                       [safeThis] (const juce::File& folder)
        {
            if (safeThis != nullptr)
                safeThis->repositoryChosen (folder);
        });
    });
}

void MarkdownPreview::repositoryChosen (const juce::File& folder)
{
    // Switched on meanwhile, or a cancelled chooser, which is a Cancel too.
    if (editingEnabled)
        return;

    if (folder == juce::File())
    {
        refusedEditing();
        return;
    }

    // An unsuitable folder ends the setup here. The user has to press the edit button again to get
    // another try.
    if (! DocRepositorySettings::isValidRepository (folder))
    {
        showMessageWindow ("Invalid folder",
                           "The directory you specified isn't the repository root folder.\n"
                           "Please pull the latest state and select the root folder",
                           0);
        refusedEditing();
        return;
    }

    // Looked up here rather than passed through the dialogs, because the tile and its engine may
    // have changed while they were open.
    auto* settings = findRepositorySettings (*this, getHolder());

    // Failing to keep the folder doesn't prevent editing. All three outcomes show their message
    // and go on to applyEditing.
    if (settings == nullptr)
        showMessageWindow ("Folder not kept", "There are no settings to keep the documentation folder in: you'll be asked again next time.", 0);
    else if (! settings->setDocRepository (folder))
        showMessageWindow ("Folder not kept", "The settings file can't be written: you'll be asked again next time.", 3);
    else
        showMessageWindow ("Success",
                           "You've setup the documentation folder successfully. You can start editing the files "
                           "and make pull requests to improve this documentation.",
                           -1);

    applyEditing (true);
}

void MarkdownPreview::applyEditing (bool shouldBeEnabled)
{
    // Set first, because the update's end and the answer to the question below read this field to
    // learn the current state.
    editingEnabled = shouldBeEnabled;
    topbar.editButton.setToggleStateAndShape (editingEnabled);

    if (! editingEnabled)
    {
        juce::Component::SafePointer<MarkdownPreview> safeThis (this);

        // Leaving the editing mode offers a choice: yes opens the update dialog, no runs just the
        // fast update. The mode is already off while the question is open.
        showYesNoWindow ("Update local cached documentation", "Do you want to update the local cached documentation from your edited files", 1,
                         [safeThis] (bool ok)
        {
            // switched on again meanwhile: that switch updates
            if (safeThis == nullptr || safeThis->editingEnabled)
                return;

            if (ok)
                MarkdownEditorDialogs::showQuasiModal (new DocUpdaterDialog (safeThis->getHolder(), false), safeThis.getComponent());
            else
                safeThis->startFastUpdate();
        });
    }
    else
    {
        startFastUpdate();
    }

    if (auto* tile = findParentComponentOfClass<FloatingTile>())
    {
        if (auto* panel = tile->getCurrentFloatingPanel())
            panel->setDynamicTitle (editingEnabled ? "Preview" : "Orva Documentation");

        if (auto* container = tile->getParentContainer())
        {
            // The first two tiles of the surrounding container are visible only while editing. The
            // limit covers containers that hold fewer than two.
            for (int i = 0; i < juce::jmin (2, container->getNumComponents()); ++i)
                container->getComponent (i)->getLayoutData().setVisibleInLayout (editingEnabled);

            // The visibility flags are only layout data, so the container has to lay itself out
            // again to follow them.
            container->refreshLayout();
        }
    }
}

void MarkdownPreview::editCurrentPage (const MarkdownLink& link, bool showExactContent)
{
    juce::File file;

    // The exact content comes from the renderer as text and needs no file, so all the file checks
    // are skipped for it.
    if (! showExactContent)
    {
        const auto root = getRootDirectory();
        file = link.toFile (MarkdownLink::ContentFile, root);
        // This captures local variables by reference and may be called only before the method
        // returns. The later callback therefore builds its message itself.
        const auto notFound = [&]
        {
            showMessageWindow ("File not found", "The file for the URL " + link.toString (MarkdownLink::Everything) + " wasn't found.", -1);
        };

        // Only pages and folders have files; links that leave the documentation have none.
        const auto type = link.getType();
        const bool page = type == MarkdownLink::MarkdownFile || type == MarkdownLink::Folder || type == MarkdownLink::Rootless;

        // The resolved file must also lie inside the root, so a link that climbs out of the
        // documentation folder ends in the message.
        if (! page || file == juce::File() || ! MarkdownEditorDialogs::isInside (file, root))
        {
            notFound();
            return;
        }

        if (! file.existsAsFile())
        {
            juce::Component::SafePointer<MarkdownPreview> safeThis (this);

            // The file and the link are captured by value, as this method has long returned when
            // the answer comes.
            showYesNoWindow ("No file found", "Do you want to create the file " + file.getFullPathName(), 1, [safeThis, file, link] (bool ok)
            {
                if (! ok || safeThis == nullptr)
                    return;

                // The path is passed in parts: "guide/setup.md" gives the folder "guide" and the
                // name "setup".
                const auto created = createPageFile (file.getParentDirectory(), file.getFileNameWithoutExtension(),
                                                     "Please enter a brief description.");

                // Success is judged by the file on disk, so a failed creation doesn't open an
                // editor on nothing.
                if (! created.existsAsFile())
                    showMessageWindow ("File not found", "The file for the URL " + link.toString (MarkdownLink::Everything) + " wasn't found.", -1);
                else
                    safeThis->openEditorTab (false, created);
            });

            return;
        }
    }

    openEditorTab (showExactContent, file);
}

void MarkdownPreview::openEditorTab (bool showExactContent, const juce::File& file)
{
    auto* tile = findParentComponentOfClass<FloatingTile>();

    if (tile == nullptr || tile->getRootFloatingTile() == nullptr)
        return;

    // The search starts at the root tile, so the editor lands in the first tabs of the whole
    // layout, wherever the browser itself sits.
    auto* tabs = findFirstTabs (*tile->getRootFloatingTile());

    if (tabs == nullptr)
        return;

    auto* mc = tile->getMainController();
    auto* obj = new juce::DynamicObject();
    // The type tells the new tile which panel to create; the cast below depends on it.
    obj->setProperty ("Type", MarkdownEditorPanel::getPanelId().toString());
    auto* newTile = new FloatingTile (mc, tabs, juce::var (obj));
    tabs->addFloatingTile (newTile);

    auto* editor = dynamic_cast<MarkdownEditorPanel*> (newTile->getCurrentFloatingPanel());

    if (editor == nullptr)
        return;

    // The editor gets its preview before the text, so that it already knows the database holder
    // when it starts to work.
    editor->setPreview (this);

    if (showExactContent)
        editor->loadText (renderer.getMarkdownCode());
    else
        editor->loadFile (file);
}

} // namespace orva
