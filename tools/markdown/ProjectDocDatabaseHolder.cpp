/*
 * Serves documentation from the cached files of one folder: the link resolvers and the image
 * provider read it, and the database is first built from it. getFor() creates and builds the
 * holder inside the engine's factory callback. setBaseURL() then decides whether an updater
 * exists, and that updater works on this holder, so it ends before the members go.
 */
#include "tools/markdown/ProjectDocDatabaseHolder.h"

#include "files/FileHandler.h"
#include "ov_core/main_controller/MainController.h"
#include "tools/markdown/DatabaseCrawler.h"
#include "tools/markdown/MarkdownResolvers.h"

namespace orva
{

ProjectDocDatabaseHolder::Ptr ProjectDocDatabaseHolder::getFor (MainController& mc)
{
    static const juce::Identifier id ("ProjectDocumentation");

    const auto object = mc.getInterfaceObject (id, []
    {
        Ptr holder (new ProjectDocDatabaseHolder (FrontendHandler::getAppDataDirectory().getChildFile ("Documentation")));
        holder->setForceCachedData (true);
        holder->rebuildDatabase();
        return MainController::InterfaceObjectPtr (holder.get());
    });

    // Null if the object kept under this id has another type.
    return Ptr (dynamic_cast<ProjectDocDatabaseHolder*> (object.get()));
}

ProjectDocDatabaseHolder::ProjectDocDatabaseHolder (const juce::File& cache)
    : cacheFolder (cache)
{
    getDatabase().createFooter = false;
}

ProjectDocDatabaseHolder::~ProjectDocDatabaseHolder()
{
    // Cancels a running update and waits for it.
    updater.reset();
}

void ProjectDocDatabaseHolder::registerContentProcessor (MarkdownContentProcessor* p)
{
    p->addLinkResolver (new MarkdownParser::DefaultLinkResolver (nullptr));
    p->addLinkResolver (new DatabaseCrawler::Resolver (cacheFolder));
    p->addImageProvider (new DatabaseCrawler::Provider (cacheFolder, nullptr));
}

void ProjectDocDatabaseHolder::setBaseURL (const juce::URL& url)
{
    const auto address = url.toString (true);

    if (address == baseAddress)
        return;

    baseAddress = address;
    // The old update ends before a new one starts, so two never work on this holder at once.
    updater.reset();

    if (baseAddress.isEmpty())
        return;

    updater = std::make_unique<DocUpdater> (*this);
    updater->start();
}

} // namespace orva
