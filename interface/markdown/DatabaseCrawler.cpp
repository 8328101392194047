/*
 * Gathers a documentation database into two trees, one with the text of the pages and one with the
 * bytes of their images, and writes them as cache files or exports them as a web site. The content
 * tree has to exist before images or pages are made, because both are found by walking its nodes.
 * Trees loaded from the cache are kept, and the create calls then return at once. The crawls can
 * run on a worker thread: they take the message lock for parsing and resolving, and give up when
 * the thread is told to exit. The resolver and provider classes answer from separate copies of the
 * same cache files, shared between their instances.
 */
#include "interface/markdown/DatabaseCrawler.h"

#include "engine/core/services/WholeFileWriter.h"
#include "platform/ImageLoading.h"
#include "interface/markdown/DocDataFiles.h"
#include "interface/markdown/MarkdownElements.h"
#include "interface/markdown/MarkdownResolvers.h"

namespace orva
{

namespace
{

// A crawl on the message thread runs to its end; only a worker can be stopped. The manager is
// asked for without creating it, so the test has no side effect.
bool crawlShouldStop()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm != nullptr && mm->isThisTheMessageThread())
        return false;

    return juce::Thread::currentThreadShouldExit();
}

/** The message-thread lock, given up when the worker is asked to stop. */
struct MessageLock
{
    MessageLock() : lock (juce::Thread::getCurrentThread()) {}
    // Has to be checked before any work under the lock. False means the worker was told to exit,
    // and callers return at once.
    bool gained() const { return lock.lockWasGained(); }

    juce::MessageManagerLock lock;
};

// Bounds every recursion over a tree here. The searches test before descending and the crawls test
// on entry, yet both handle depths 0 up to and including this value.
constexpr int maxCrawlDepth = DocDataFiles::maxDepth + 2;

/** Written whole (with CR LF line breaks) or not at all; false after a failure. */
bool writeTextFile (const juce::File& f, const juce::String& text)
{
    return WholeFileWriter::writeText (f, text, true).wasOk();
}

} // namespace

//==============================================================================
struct DatabaseCrawler::Resolver::Data
{
    juce::SpinLock lock;
    juce::ValueTree tree;

    /** Shared by every resolver (or every provider) alive. */
    static std::shared_ptr<Data> get (std::weak_ptr<Data>& slot, juce::SpinLock& slotLock,
                                      const juce::File& file)
    {
        std::shared_ptr<Data> d;

        {
            // Held only to find or create the shared object; the file is read under the object's
            // own lock further down.
            const juce::SpinLock::ScopedLockType sl (slotLock);
            // The slot is weak, so the tree is freed with its last user and a later one reads the
            // file again.
            d = slot.lock();

            if (d == nullptr)
            {
                d = std::make_shared<Data>();
                slot = d;
            }
        }

        const juce::SpinLock::ScopedLockType sl (d->lock);

        // A second caller waits for the first one's read and then finds the tree valid. After a
        // failed read the tree stays invalid, so the next caller tries again.
        if (! d->tree.isValid() && file.existsAsFile())
        {
            juce::String error;
            d->tree = DocDataFiles::readFile (file, error);
        }

        return d;
    }

    // The returned tree is a counted handle to the same nodes, not a deep copy, so callers must
    // only read it.
    juce::ValueTree getTree()
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return tree;
    }
};

namespace
{

// One slot for each kind of data, not one for each folder: while a loaded tree is alive, a new
// resolver or provider gets it whatever folder it names.
std::weak_ptr<DatabaseCrawler::Resolver::Data> sharedContent, sharedImages;
juce::SpinLock sharedContentLock, sharedImagesLock;

// Searches depth first, a node before its children, so of two nodes with the same URL the earlier
// one in the tree wins.
juce::ValueTree findByUrl (const juce::ValueTree& node, const juce::String& key, int depth)
{
    if (node["URL"].toString() == key)
        return node;

    if (depth >= maxCrawlDepth)
        return {};

    for (const auto& c : node)
        if (auto found = findByUrl (c, key, depth + 1); found.isValid())
            return found;

    return {};
}

juce::String findContent (const juce::ValueTree& node, const juce::String& key, int depth)
{
    if (node["URL"].toString() == key)
        return node["Content"].toString();

    if (depth >= maxCrawlDepth)
        return {};

    // An empty text does not end the search: if a matching child has none, the siblings after it
    // are still tried.
    for (const auto& c : node)
        if (auto s = findContent (c, key, depth + 1); s.isNotEmpty())
            return s;

    return {};
}

} // namespace

DatabaseCrawler::Resolver::Resolver (const juce::File& folder)
    : cacheFolder (folder),
      data (Data::get (sharedContent, sharedContentLock, folder.getChildFile (DocDataFiles::contentFileName)))
{
}

DatabaseCrawler::Resolver::~Resolver() = default;

juce::String DatabaseCrawler::Resolver::getContent (const MarkdownLink& url)
{
    const auto tree = data->getTree();
    // The key leaves the anchor out, so a link to a section yields the text of its whole page. An
    // empty string tells the crawler to ask the next resolver.
    return tree.isValid() ? findContent (tree, url.toString (MarkdownLink::UrlWithoutAnchor), 0) : juce::String();
}

MarkdownLink DatabaseCrawler::Resolver::resolveURL (const MarkdownLink& url)
{
    auto copy = url;
    const auto tree = data->getTree();

    // Only the link's type is replaced, by the one stored while crawling. An unknown URL, or a
    // node without a stored type, keeps the link's own.
    if (tree.isValid())
        if (auto node = findByUrl (tree, copy.toString (MarkdownLink::UrlWithoutAnchor), 0); node.isValid())
            copy.setType ((int) node.getProperty ("LinkType", (int) copy.getType()));

    return copy;
}

DatabaseCrawler::Provider::Provider (const juce::File& folder, MarkdownParser* parser)
    : ImageProvider (parser), cacheFolder (folder),
      data (Resolver::Data::get (sharedImages, sharedImagesLock, folder.getChildFile (DocDataFiles::imageFileName)))
{
}

DatabaseCrawler::Provider::~Provider() = default;

juce::Image DatabaseCrawler::Provider::getImage (const MarkdownLink& url, float width)
{
    url.processImageWidth (width);

    const auto tree = data->getTree();

    if (! tree.isValid())
        return {};

    const auto key = url.toString (MarkdownLink::UrlFull);

    // The image tree is flat, so its direct children are all there is to search. The key must be
    // formed exactly as in addImagesFromContent(), which stores the full URL.
    for (const auto& node : tree)
    {
        if (node["URL"].toString() != key)
            continue;

        const auto* block = node["Data"].getBinaryData();

        if (block == nullptr || block->isEmpty())
            return {};

        // By its bytes, whatever the link's name.
        juce::String refusal;
        auto img = imageFromBytes (block->getData(), block->getSize(), width, refusal);

        if (img.isNull() && refusal.isNotEmpty())
            logRefusal (url, refusal);

        return img;
    }

    return {};
}

//==============================================================================
DatabaseCrawler::DatabaseCrawler (MarkdownDatabaseHolder& h)
    : MarkdownContentProcessor (h)
{
    // The order matters: resolveURLs() keeps the first text that is not empty. Folders are asked
    // before files, and the cache resolver that loadDataFiles() appends comes last.
    linkResolvers.add (new MarkdownParser::FolderTocCreator (h.getDatabaseRootDirectory()));
    linkResolvers.add (new MarkdownParser::FileLinkResolver (h.getDatabaseRootDirectory()));
    imageProviders.add (new MarkdownParser::GlobalPathProvider (nullptr));
}

DatabaseCrawler::~DatabaseCrawler() = default;

// The two kinds of logger are kept apart. Setting one leaves the other in place, and messages then
// go to both.
void DatabaseCrawler::setLogger (Logger* l, bool owned)
{
    if (owned)
        ownedLogger.reset (l);
    else
        logger = l;
}

void DatabaseCrawler::logMessage (const juce::String& m)
{
    if (ownedLogger != nullptr)
        ownedLogger->logMessage (m);

    if (auto* l = logger.get())
        l->logMessage (m);
}

void DatabaseCrawler::loadDataFiles (const juce::File& cacheFolder)
{
    // Once both trees are there, a further call neither reads the files again nor appends a second
    // resolver and provider.
    if (contentTree.isValid() && imageTree.isValid())
        return;

    juce::String error;

    // The two files are independent. One that can't be read leaves its tree invalid, and the
    // matching create call will then build it.
    if (! contentTree.isValid())
        if (auto t = DocDataFiles::readFile (cacheFolder.getChildFile (DocDataFiles::contentFileName), error); t.isValid())
            contentTree = t;

    if (! imageTree.isValid())
        if (auto t = DocDataFiles::readFile (cacheFolder.getChildFile (DocDataFiles::imageFileName), error); t.isValid())
            imageTree = t;

    linkResolvers.add (new Resolver (cacheFolder));
    imageProviders.add (new Provider (cacheFolder, nullptr));
}

void DatabaseCrawler::createContentTree()
{
    if (contentTree.isValid())
        return;

    auto& db = holder.getDatabase();
    progressTotal = db.getFlatList().size();
    progressDone = 0;
    // Starts with the bare structure of the database; the crawl then adds properties to these same
    // nodes, so nothing has to be handed back.
    contentTree = db.getRootItem().createValueTree();
    resolveURLs (contentTree, 0);

    logMessage ("Resolved URLs: " + juce::String (numResolved));
    logMessage ("unresolved URLs: " + juce::String (numUnresolved));
}

void DatabaseCrawler::resolveURLs (juce::ValueTree node, int depth)
{
    if (crawlShouldStop() || depth > maxCrawlDepth)
        return;

    ++progressDone;

    if (progressCounter != nullptr && progressTotal > 0)
        *progressCounter = (double) progressDone / (double) progressTotal;

    const auto root = holder.getDatabaseRootDirectory();
    MarkdownLink link (root, node["URL"].toString());
    link.setType ((int) node.getProperty ("LinkType", 0));

    // An anchor marks a section of a page already covered by its parent. It gets no text of its
    // own, and its children are not visited.
    if (link.toString (MarkdownLink::AnchorWithoutHashtag).isNotEmpty())
        return;

    // Stored relative to the root, so the entry does not depend on where the documentation folder
    // lies.
    node.setProperty ("FilePath", link.toFile (MarkdownLink::ContentFile).getRelativePathFrom (root), nullptr);
    node.setProperty ("LinkType", (int) link.getType(), nullptr);

    for (auto* r : linkResolvers)
    {
        if (crawlShouldStop())
            return;

        juce::String text;

        {
            // Taken anew for each resolver, so the message thread gets a turn between them.
            MessageLock mm;

            if (! mm.gained())
                return;

            text = r->getContent (link);
        }

        if (text.isNotEmpty())
        {
            node.setProperty ("Content", text, nullptr);
            ++numResolved;
            break;
        }
    }

    // A node without text is counted but does not end the branch: its children are still crawled
    // below.
    if (! node.hasProperty ("Content"))
    {
        logMessage ("Can't resolve URL " + link.toString (MarkdownLink::Everything));
        ++numUnresolved;
    }

    for (auto c : node)
        resolveURLs (c, depth + 1);
}

void DatabaseCrawler::createImageTree()
{
    if (imageTree.isValid())
        return;

    // Made valid before the crawl, so pages without images, or a missing content tree, give an
    // empty tree that can still be written.
    imageTree = juce::ValueTree ("Images");

    if (progressCounter != nullptr)
        *progressCounter = 0.0;

    progressDone = 0;
    addImagesFromContent (contentTree, 1000.0f, 0);
}

void DatabaseCrawler::addImagesFromContent (const juce::ValueTree& node, float maxWidth, int depth)
{
    if (crawlShouldStop() || depth > maxCrawlDepth || ! node.isValid())
        return;

    if (progressCounter != nullptr && progressTotal > 0)
        *progressCounter = (double) progressDone / (double) progressTotal;

    ++progressDone;

    const auto content = node["Content"].toString();

    if (content.isNotEmpty())
    {
        // Held for the whole page, as parsing and resolving its images happen together, and
        // released before the children are visited.
        MessageLock mm;

        if (! mm.gained())
            return;

        MarkdownParser parser (content);
        parser.setStyleData (styleData);
        parser.linkRoot = holder.getDatabaseRootDirectory();

        // Only what a provider supplies: not the parser's placeholder.
        parser.clearResolvers();

        // Each parser gets its own clones, bound to it; the crawler's providers serve as
        // templates.
        for (auto* p : imageProviders)
            parser.setImageProvider (p->clone (&parser));

        parser.parse();

        const auto root = holder.getDatabaseRootDirectory();

        for (const auto& l : parser.getImageLinks())
        {
            if (juce::Thread::currentThreadShouldExit() && ! juce::MessageManager::getInstance()->isThisTheMessageThread())
                return;

            // The link is rebuilt against the documentation root, so the same image gets the same
            // key from different pages. The extra string is carried over by hand.
            auto l2 = MarkdownLink (root, l.toString (MarkdownLink::Everything)).withExtraString (l.getExtraString());
            const auto key = l2.toString (MarkdownLink::UrlFull);

            // An image used on several pages is stored once, as the first page resolved it.
            if (imageTree.getChildWithProperty ("URL", key).isValid())
                continue;

            const auto image = parser.resolveImage (l2, maxWidth);

            if (! image.isValid())
                continue;

            logMessage ("Writing image " + l.toString (MarkdownLink::UrlFull));

            juce::ValueTree entry ("Image");
            entry.setProperty ("URL", key, nullptr);

            juce::MemoryBlock bytes;

            // An SVG is stored as the bytes of its file and so stays scalable. Every other image
            // is encoded as PNG, whatever it was loaded from.
            if (l2.getType() == MarkdownLink::SVGImage)
            {
                l2.toFile (MarkdownLink::ImageFile).loadFileAsData (bytes);
            }
            else
            {
                // The stream trims the block to the written size when it is destroyed, so it has
                // to go out of scope before the bytes are stored in the entry.
                juce::MemoryOutputStream out (bytes, false);
                juce::PNGImageFormat().writeImageToStream (image, out);
            }

            entry.setProperty ("Data", bytes, nullptr);
            imageTree.appendChild (entry, nullptr);
        }
    }

    for (const auto& c : node)
        addImagesFromContent (c, maxWidth, depth + 1);
}

bool DatabaseCrawler::writeDataFiles (const juce::File& cacheFolder)
{
    if (! contentTree.isValid() || ! imageTree.isValid())
        return false;

    // The hash object is made from the cache folder, so both data files must be written first. If
    // either fails, the function returns before touching the hash file.
    if (! DocDataFiles::writeFile (contentTree, cacheFolder.getChildFile (DocDataFiles::contentFileName))
        || ! DocDataFiles::writeFile (imageTree, cacheFolder.getChildFile (DocDataFiles::imageFileName)))
        return false;

    return writeTextFile (cacheFolder.getChildFile (DocDataFiles::hashFileName),
                          DocDataFiles::toHashText (DocDataFiles::createHashObject (cacheFolder)));
}

void DatabaseCrawler::createDataFiles (const juce::File& root)
{
    const auto scripts = root.getChildFile ("template/scripts");

    auto& db = holder.getDatabase();

    // Despite its extension this is a script that assigns the table of contents to a variable; the
    // search file below is plain JSON. A failed write is logged and does not keep the other file
    // from being written.
    const auto toc = "var rootDb = " + juce::JSON::toString (db.getRootItem().toJSONObject(), false, 15) + ";\n";
    if (! writeTextFile (scripts.getChildFile ("toc.json"), toc))
        logMessage ("ERROR: can't write " + scripts.getChildFile ("toc.json").getFullPathName());

    const auto search = juce::JSON::toString (db.createSearchJSON(), false, 15);
    if (! writeTextFile (scripts.getChildFile ("search.json"), search))
        logMessage ("ERROR: can't write " + scripts.getChildFile ("search.json").getFullPathName());
}

// An empty file is the refusal, and callers compare against it. The root itself is refused as
// well, since it is not its own child.
juce::File DatabaseCrawler::getFileInside (const juce::File& root, const juce::File& f)
{
    if (f == juce::File() || ! f.isAChildOf (root) || ! MarkdownLink::isInsideRoot (root, f))
        return {};

    return f;
}

void DatabaseCrawler::writeImagesToSubDirectory (const juce::File& root)
{
    // Dark text on a light ground for the exported images. Set before the crawl, because each
    // page's parser takes its style from here.
    styleData = MarkdownStyleData();
    styleData.textColour = juce::Colour (0xFF333333);
    styleData.codeColour = juce::Colour (0xFF333333);
    styleData.linkColour = juce::Colour (0xFF000044);
    styleData.headlineColour = juce::Colour (0xFF444444);
    styleData.backgroundColour = juce::Colour (0xFFEEEEEE);

    // An image tree loaded from the cache has to go first, or createImageTree() would return at
    // once and the colours above would reach no parser.
    imageTree = {};
    createImageTree();
    htmlRoot = root;

    const auto numImages = imageTree.getNumChildren();

    for (int i = 0; i < numImages; ++i)
    {
        if (crawlShouldStop())
            return;

        // Counts the images already handled, so the third of eight shows 0.25.
        if (progressCounter != nullptr)
            *progressCounter = (double) i / (double) numImages;

        const auto node = imageTree.getChild (i);
        // The same URL that was looked up in the documentation folder is now placed under the
        // target folder.
        const MarkdownLink link (htmlRoot, node["URL"].toString());
        const auto file = getFileInside (htmlRoot, link.toFile (MarkdownLink::ImageFile));

        if (file == juce::File())
        {
            logMessage ("ERROR: " + node["URL"].toString() + " : outside the target folder");
            continue;
        }

        const auto* block = node["Data"].getBinaryData();

        if (block == nullptr)
            continue;

        if (link.getType() == MarkdownLink::SVGImage)
        {
            if (WholeFileWriter::writeData (file, *block).failed())
                logMessage ("ERROR: can't write " + file.getFullPathName());

            continue;
        }

        // Bytes that can't be decoded give an invalid image, and no file is written for them.
        const auto image = images::loadFrom (block->getData(), block->getSize());

        if (image.isValid())
        {
            logMessage ("Writing image file " + file.getFullPathName());
            juce::MemoryOutputStream png;

            // The PNG is encoded in memory first. If that fails the write is not attempted, and a
            // file already there keeps its contents.
            if (! juce::PNGImageFormat().writeImageToStream (image, png)
                || WholeFileWriter::writeData (file, png.getData(), png.getDataSize()).failed())
                logMessage ("ERROR: can't write " + file.getFullPathName());
        }
    }
}

//==============================================================================
namespace
{

/** One page written as HTML: the header template, the elements with their
    links resolved, the footer template. */
class HtmlPage : public MarkdownParser
{
public:
    using MarkdownParser::MarkdownParser;

    // A page that is only written to a file has nothing to scroll.
    void scrollToAnchor() override {}

    /** Passes every element's links through the resolvers (throws the first
        link that stays unresolved). */
    void resolveAllLinks()
    {
        for (auto* e : elements)
            e->resolveLinks();
    }

    void setCurrentLink (const MarkdownLink& l) { currentLink = l; }

    bool writeToFile (const juce::File& f, const juce::String& header, const juce::String& footer) const
    {
        // The page is put together in memory, so the file is written in a single step.
        juce::MemoryOutputStream out;
        out << header;

        for (auto* e : elements)
            out << e->getHtmlWithResolvedLinks();

        out << footer;
        return writeTextFile (f, out.toString());
    }
};

} // namespace

void DatabaseCrawler::createHtmlFiles (const juce::File& root, const juce::String& base)
{
    baseURL = base;
    htmlRoot = root;

    auto& db = holder.getDatabase();
    progressTotal = db.getFlatList().size();
    progressDone = 0;

    logMessage ("Create HTML files");

    // Starts at the children: the root node gets no page of its own. Without a loaded or created
    // content tree the loop has nothing to visit.
    for (const auto& c : contentTree)
        createHtmlInternal (c, 0);
}

void DatabaseCrawler::createHtmlInternal (const juce::ValueTree& node, int depth)
{
    if (crawlShouldStop() || depth > maxCrawlDepth)
        return;

    if (progressCounter != nullptr && progressTotal > 0)
        *progressCounter = (double) progressDone / (double) progressTotal;

    ++progressDone;

    MarkdownDataBase::Item item;
    item.loadFromValueTree (node);

    // Sections with an anchor are part of their parent's page, so neither they nor the nodes below
    // them get a file.
    if (! item.url.isValid() || item.url.toString (MarkdownLink::AnchorWithoutHashtag).isNotEmpty())
        return;

    // The target file is found from the HTML root, while the page's own links are resolved against
    // the documentation root set below.
    MarkdownLink link (htmlRoot, item.url.toString (MarkdownLink::Everything));
    link.setType ((int) node.getProperty ("LinkType", 0));

    const auto target = getFileInside (htmlRoot, link.toFile (MarkdownLink::HtmlFile));

    // A refused page is only logged; its children are still tried, each with its own target.
    if (target == juce::File())
    {
        logMessage ("ERROR: " + item.url.toString (MarkdownLink::Everything) + " : outside the target folder, not written");
    }
    else
    {
        MessageLock mm;

        if (! mm.gained())
            return;

        HtmlPage page (node["Content"].toString());
        page.linkRoot = holder.getDatabaseRootDirectory();
        page.holder = &holder;
        page.createFooter = holder.getDatabase().createFooter;
        page.parse();
        page.setCurrentLink (item.url);

        try
        {
            // The clones are bound to this page, so they have to be added before its links are
            // resolved.
            for (auto* r : linkResolvers)
                page.setLinkResolver (r->clone (&page));

            page.resolveAllLinks();
        }
        catch (const juce::String& error)
        {
            // The first link that can't be resolved ends the resolving for this page. The page is
            // still written, without the elements after that link having been passed through the
            // resolvers.
            logMessage ("ERROR: " + target.getFullPathName() + " : " + error);
        }

        // Read again for each page. In a site export the header already holds the base URL, as
        // exportSite() fills it in before any page is made.
        const auto header = htmlRoot.getChildFile ("template/header.html").loadFileAsString();
        const auto footer = htmlRoot.getChildFile ("template/footer.html").loadFileAsString();
        if (! page.writeToFile (target, header, footer))
            logMessage ("ERROR: can't write " + target.getFullPathName());
    }

    for (const auto& c : node)
        createHtmlInternal (c, depth + 1);
}

// Returns an empty string on success, otherwise the reason for stopping. Only a bad base URL or
// trouble with the templates stops it; failures with single pages, images or script files go to
// the log. The text comes from the cached content file, as no content tree is built here.
juce::String DatabaseCrawler::exportSite (MarkdownDatabaseHolder& h, const juce::File& target, juce::String base,
                                         Logger* log, double* progress)
{
    if (base.isEmpty())
    {
        base = "file:///" + target.getFullPathName().replaceCharacter ('\\', '/');

        if (! base.endsWithChar ('/'))
            base << "/";
    }

    // Tested before the first file is copied, so a refused base leaves the target untouched.
    if (! base.endsWithChar ('/'))
        return "The base URL needs to end with a slash!";

    const auto templates = target.getChildFile ("template");
    const auto templateSource = h.getDatabaseRootDirectory().getChildFile ("template");

    // Copies subfolders too, keeping their relative paths. The wildcard is replaced only in the
    // copied header, so the source keeps it for the next export.
    for (const auto& f : templateSource.findChildFiles (juce::File::findFiles, true, "*"))
        if (auto copied = WholeFileWriter::copyFile (f, templates.getChildFile (f.getRelativePathFrom (templateSource))); copied.failed())
            return copied.getErrorMessage();

    const auto headerFile = templates.getChildFile ("header.html");
    const auto header = headerFile.loadFileAsString();

    // A header that can't be read gives an empty text and ends here as well.
    if (! header.contains ("{BASE_URL}"))
        return "Your header file doesn't contain the {BASE_URL} wildcard";

    if (! writeTextFile (headerFile, header.replace ("{BASE_URL}", base)))
        return "Can't write " + headerFile.getFullPathName();

    {
        // Has its own scope, so this crawler and its rebuilt image tree are gone before the one
        // for the pages loads the cache for itself.
        DatabaseCrawler images (h);
        images.setLogger (log, false);
        images.setProgressCounter (progress);
        images.loadDataFiles (h.getCachedDocFolder());
        images.writeImagesToSubDirectory (target);
    }

    DatabaseCrawler pages (h);
    pages.setLogger (log, false);
    pages.setProgressCounter (progress);
    pages.loadDataFiles (h.getCachedDocFolder());
    pages.createDataFiles (target);
    pages.createHtmlFiles (target, base);
    return {};
}

} // namespace orva
