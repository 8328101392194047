#pragma once

#include "interface/markdown/DocUpdater.h"

namespace orva
{

class MainController;

/** The product's documentation in its "Documentation" folder (in the
    application-data folder): the cached data files when the folder holds
    them (a download), else the product's own pages, which the holder writes
    into the folder from the embedded "MarkdownDocs" tree; no page footers.
    The engine keeps it as one of its interface objects (getFor()) and never
    looks inside. Message thread.
*/
class ProjectDocDatabaseHolder : public MarkdownDatabaseHolder,
                                 public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ProjectDocDatabaseHolder>;

    /** The engine's holder, made (and built once from its cache) on the first call. */
    static Ptr getFor (MainController& mc);

    /** pages: the embedded pages ("Page" children with a "FileName" below
        the folder and their "Content"), written into the folder where a file
        is missing or differs; none leaves the folder alone. */
    explicit ProjectDocDatabaseHolder (const juce::File& cacheFolder, const juce::ValueTree& pages = {});
    ~ProjectDocDatabaseHolder() override;

    void registerContentProcessor (MarkdownContentProcessor* p) override;
    void registerItemGenerators (MarkdownDataBase& db) override;
    juce::File getCachedDocFolder() const override { return cacheFolder; }
    juce::File getDatabaseRootDirectory() const override { return cacheFolder; }

    /** The data files when the folder has them; the pages otherwise, once
        they were written. */
    bool shouldUseCachedData() const override;
    juce::URL getBaseURL() const override { return juce::URL (baseAddress); }

    /** A new address starts a silent update from it (the running one is
        cancelled); the same address does nothing. */
    void setBaseURL (const juce::URL& url);

    /** The running or last update; null before the first. */
    DocUpdater* getUpdater() const noexcept { return updater.get(); }

private:
    /** Writes the embedded pages into the folder; true when every page is there. */
    bool writePages (const juce::ValueTree& pages);

    juce::File cacheFolder;
    bool pagesWritten = false;
    juce::String baseAddress; // a URL's copy assignment copies its empty post data through a null pointer
    std::unique_ptr<DocUpdater> updater;
};

} // namespace orva
