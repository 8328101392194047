#pragma once

#include "tools/markdown/DocUpdater.h"

namespace orva
{

class MainController;

/** The product's documentation: always the cached data files of its
    "Documentation" folder (in the application-data folder), no generators,
    no page footers. The engine keeps it as one of its interface objects
    (getFor()) and never looks inside. Message thread.
*/
class ProjectDocDatabaseHolder : public MarkdownDatabaseHolder,
                                 public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ProjectDocDatabaseHolder>;

    /** The engine's holder, made (and built once from its cache) on the first call. */
    static Ptr getFor (MainController& mc);

    explicit ProjectDocDatabaseHolder (const juce::File& cacheFolder);
    ~ProjectDocDatabaseHolder() override;

    void registerContentProcessor (MarkdownContentProcessor* p) override;
    void registerItemGenerators (MarkdownDataBase&) override {}
    juce::File getCachedDocFolder() const override { return cacheFolder; }
    juce::File getDatabaseRootDirectory() const override { return cacheFolder; }
    bool shouldUseCachedData() const override { return true; }
    juce::URL getBaseURL() const override { return juce::URL (baseAddress); }

    /** A new address starts a silent update from it (the running one is
        cancelled); the same address does nothing. */
    void setBaseURL (const juce::URL& url);

    /** The running or last update; null before the first. */
    DocUpdater* getUpdater() const noexcept { return updater.get(); }

private:
    juce::File cacheFolder;
    juce::String baseAddress; // a URL's copy assignment copies its empty post data through a null pointer
    std::unique_ptr<DocUpdater> updater;
};

} // namespace orva
