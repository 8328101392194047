#pragma once

#include "interface/markdown/MarkdownDatabase.h"

namespace orva
{

/** Walks a holder's documentation tree: the content tree (every page's text
    resolved), the image tree (every image the pages show, as bytes), their
    data files with "hash.json", and the HTML site.

    One job per crawler. Passes check between steps whether their worker has
    been asked to stop. Resolving and rendering take the message-thread lock.
*/
class DatabaseCrawler : public MarkdownContentProcessor
{
public:
    class Logger
    {
    public:
        virtual ~Logger() = default;
        virtual void logMessage (const juce::String&) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Logger)
    };

    /** Page texts from a cache folder's "content.dat" (shared by every
        resolver alive; read once, by the first one made after it exists). */
    class Resolver : public MarkdownParser::LinkResolver
    {
    public:
        explicit Resolver (const juce::File& cacheFolder);
        ~Resolver() override;

        juce::String getContent (const MarkdownLink& url) override;
        MarkdownLink resolveURL (const MarkdownLink& url) override;
        LinkResolver* clone (MarkdownParser*) const override { return new Resolver (cacheFolder); }
        juce::Identifier getId() const override { return "CompressedDatabaseResolver"; }
        int getPriority() const override { return 4; }

        struct Data;

    private:
        juce::File cacheFolder;
        std::shared_ptr<Data> data;
    };

    /** Images from a cache folder's "images.dat", shared like the pages. */
    class Provider : public MarkdownParser::ImageProvider
    {
    public:
        Provider (const juce::File& cacheFolder, MarkdownParser* parser);
        ~Provider() override;

        juce::Image getImage (const MarkdownLink& url, float width) override;
        ImageProvider* clone (MarkdownParser* p) const override { return new Provider (cacheFolder, p); }
        juce::Identifier getId() const override { return "DatabaseImageProvider"; }
        int getPriority() const override { return 4; }

    private:
        juce::File cacheFolder;
        std::shared_ptr<Resolver::Data> data;
    };

    explicit DatabaseCrawler (MarkdownDatabaseHolder& holder);
    ~DatabaseCrawler() override;

    void setLogger (Logger* l, bool owned);
    void logMessage (const juce::String& m);
    void setProgressCounter (double* p) { progressCounter = p; }

    /** Reads both data files of the folder (when a tree is missing) and adds
        a resolver and a provider over it. */
    void loadDataFiles (const juce::File& cacheFolder);

    void createContentTree();
    void createImageTree();

    /** Writes "content.dat", "images.dat" and "hash.json" into the folder;
        false when a tree is missing or a write failed. */
    bool writeDataFiles (const juce::File& cacheFolder);

    /** "template/scripts/toc.json" and "template/scripts/search.json". */
    void createDataFiles (const juce::File& htmlRoot);

    /** Every image of the image tree as a file below the site's folder. */
    void writeImagesToSubDirectory (const juce::File& htmlRoot);

    /** Every page as an HTML file below the site's folder (never outside it). */
    void createHtmlFiles (const juce::File& htmlRoot, const juce::String& baseURL);

    const juce::ValueTree& getContentTree() const noexcept { return contentTree; }
    const juce::ValueTree& getImageTree() const noexcept { return imageTree; }

    int getNumResolved() const noexcept { return numResolved; }
    int getNumUnresolved() const noexcept { return numUnresolved; }

    /** The whole HTML site of a holder in the target folder: the templates of
        the markdown folder's "template" with "{BASE_URL}" in the header
        replaced (an empty base URL is the target folder's file address), the
        images, the script data files and the pages, from the cache folder's
        data files. Empty when it was written, else the status text of why not. */
    static juce::String exportSite (MarkdownDatabaseHolder& holder, const juce::File& target, juce::String baseURL,
                                    Logger* logger, double* progress);

    /** The file of a site's page or image when it lies inside the site's folder. */
    static juce::File getFileInside (const juce::File& htmlRoot, const juce::File& f);

private:
    void resolveURLs (juce::ValueTree node, int depth);
    void addImagesFromContent (const juce::ValueTree& node, float maxWidth, int depth);
    void createHtmlInternal (const juce::ValueTree& node, int depth);

    double* progressCounter = nullptr;
    int progressTotal = 0;
    int progressDone = 0;
    MarkdownStyleData styleData;
    juce::String baseURL;
    juce::File htmlRoot;
    juce::WeakReference<Logger> logger;
    std::unique_ptr<Logger> ownedLogger = std::make_unique<Logger>();
    juce::ValueTree contentTree, imageTree;
    int numResolved = 0, numUnresolved = 0;
};

} // namespace orva
