/*
 * Keeps each file chooser alive while its dialog is open, since launchAsync() returns long before
 * the user answers. The launch function adds a new chooser to a shared list and starts it with a
 * single callback. That callback posts the chooser's removal to the message loop, then reports the
 * result through chosen or cancelled. The list is a singleton that the framework deletes at
 * shutdown, together with the choosers still in it.
 */
#include "interface/look/AsyncFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace orva
{

namespace
{
/** The open dialogs; the last ones go when the framework shuts down. */
struct OpenChoosers : public juce::DeletedAtShutdown
{
    ~OpenChoosers() override { clearSingletonInstance(); }

    void release (juce::FileChooser* c)
    {
        for (auto it = choosers.begin(); it != choosers.end(); ++it)
        {
            if (it->get() == c)
            {
                choosers.erase (it);
                return;
            }
        }
    }

    std::vector<std::unique_ptr<juce::FileChooser>> choosers;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (OpenChoosers)
};

JUCE_IMPLEMENT_SINGLETON (OpenChoosers)
} // namespace

void launchAsyncFileChooser (const juce::String& title, const juce::File& startFolder, const juce::String& pattern,
                             bool forSaving, bool directory, std::function<void (const juce::File&)> chosen,
                             std::function<void()> cancelled)
{
    JUCE_ASSERT_MESSAGE_THREAD

    using B = juce::FileBrowserComponent;

    int flags = 0;

    if (directory)
        flags = B::openMode | B::canSelectDirectories;
    else if (forSaving)
        flags = B::saveMode | B::canSelectFiles | B::warnAboutOverwriting;
    else
        flags = B::openMode | B::canSelectFiles;

    auto* open = OpenChoosers::getInstance();
    open->choosers.push_back (std::make_unique<juce::FileChooser> (title, startFolder, directory ? juce::String() : pattern, false));
    auto* chooser = open->choosers.back().get();

    chooser->launchAsync (flags, [chosen = std::move (chosen), cancelled = std::move (cancelled)] (const juce::FileChooser& fc)
    {
        // The chooser is still inside its own call: it goes after it returns.
        auto* finished = &fc;

        juce::MessageManager::callAsync ([finished]
        {
            // This message can arrive after shutdown has deleted the list and the chooser with it.
            // Asking without creating then gives null, so no new list is made.
            if (auto* o = OpenChoosers::getInstanceWithoutCreating())
                o->release (const_cast<juce::FileChooser*> (finished));
        });

        const auto results = fc.getResults();

        // A cancelled dialog leaves no results; a default File is treated as a cancel too.
        if (! results.isEmpty() && results.getFirst() != juce::File())
        {
            if (chosen)
                chosen (results.getFirst());
        }
        else if (cancelled)
        {
            cancelled();
        }
    });
}

} // namespace orva
