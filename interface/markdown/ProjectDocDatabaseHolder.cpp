#include "interface/markdown/ProjectDocDatabaseHolder.h"

#include "engine/files/FileHandler.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/WholeFileWriter.h"
#include "interface/markdown/DatabaseCrawler.h"
#include "interface/markdown/DocDataFiles.h"
#include "interface/markdown/MarkdownResolvers.h"

namespace orva
{

ProjectDocDatabaseHolder::Ptr ProjectDocDatabaseHolder::getFor (MainController& mc)
{
    static const juce::Identifier id ("ProjectDocumentation");

    const auto object = mc.getInterfaceObject (id, [&mc]
    {
        Ptr holder (new ProjectDocDatabaseHolder (FrontendHandler::getAppDataDirectory().getChildFile ("Documentation"),
                                                  mc.getDocumentationTree()));
        holder->rebuildDatabase();
        return MainController::InterfaceObjectPtr (holder.get());
    });

    return Ptr (dynamic_cast<ProjectDocDatabaseHolder*> (object.get()));
}

ProjectDocDatabaseHolder::ProjectDocDatabaseHolder (const juce::File& cache, const juce::ValueTree& pages)
    : cacheFolder (cache)
{
    getDatabase().createFooter = false;

    if (pages.getNumChildren() > 0)
        pagesWritten = writePages (pages);
}

bool ProjectDocDatabaseHolder::writePages (const juce::ValueTree& pages)
{
    if (cacheFolder == juce::File())
        return false;

    bool allThere = true;

    for (const auto& page : pages)
    {
        const auto name = page["FileName"].toString();
        const auto content = page["Content"].toString();
        const auto target = cacheFolder.getChildFile (name);

        // Pages of the folder only: a markdown file's path below it.
        if (! page.hasType ("Page") || name.isEmpty() || juce::File::isAbsolutePath (name) || name.contains ("..")
            || ! target.hasFileExtension (".md") || ! target.isAChildOf (cacheFolder))
            continue;

        if (target.existsAsFile() && target.getSize() == (juce::int64) content.getNumBytesAsUTF8()
            && target.loadFileAsString() == content)
            continue;

        if (const auto written = WholeFileWriter::writeText (target, content); written.failed())
        {
            juce::Logger::writeToLog ("The help page " + name + " can't be written: " + written.getErrorMessage());
            allThere = false;
        }
    }

    return allThere;
}

bool ProjectDocDatabaseHolder::shouldUseCachedData() const
{
    return ! pagesWritten || cacheFolder.getChildFile (DocDataFiles::contentFileName).existsAsFile();
}

void ProjectDocDatabaseHolder::registerItemGenerators (MarkdownDataBase& db)
{
    if (! shouldUseCachedData())
        db.addItemGenerator (new MarkdownDataBase::DirectoryItemGenerator (cacheFolder, juce::Colours::white));
}

ProjectDocDatabaseHolder::~ProjectDocDatabaseHolder()
{
    // Cancels a running update and waits for it.
    updater.reset();
}

void ProjectDocDatabaseHolder::registerContentProcessor (MarkdownContentProcessor* p)
{
    p->addLinkResolver (new MarkdownParser::DefaultLinkResolver (nullptr));

    if (! shouldUseCachedData())
    {
        p->addLinkResolver (new MarkdownParser::FileLinkResolver (cacheFolder));
        p->addImageProvider (new MarkdownParser::FileBasedImageProvider (nullptr, cacheFolder));
        return;
    }

    p->addLinkResolver (new DatabaseCrawler::Resolver (cacheFolder));
    p->addImageProvider (new DatabaseCrawler::Provider (cacheFolder, nullptr));
}

void ProjectDocDatabaseHolder::setBaseURL (const juce::URL& url)
{
    const auto address = url.toString (true);

    if (address == baseAddress)
        return;

    baseAddress = address;
    updater.reset();

    if (baseAddress.isEmpty())
        return;

    updater = std::make_unique<DocUpdater> (*this);
    updater->start();
}

} // namespace orva
