/*
 * Answers the parser's links: resolvers deliver Markdown text or handle a click, and image
 * providers deliver a picture for a wanted width. Apart from the base provider, which draws a
 * placeholder, a provider returns an empty image for a link it can't serve. Files are decoded by
 * their content and kept in juce::ImageCache. Web images take two rounds: the first call starts a
 * download on a shared worker thread and returns nothing, then imagesChanged() reaches the parser
 * and a later call finds the file on disk. Icons are drawn from path factories that the living
 * providers share.
 */
#include "interface/markdown/MarkdownResolvers.h"

#include "engine/core/services/WholeFileWriter.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/core/services/BoundedParsing.h"
#include "platform/ImageLoading.h"
#include "interface/markdown/MarkdownLinkHelpers.h"

#include <set>

namespace orva
{

namespace
{

juce::Identifier makeId (const char* name)
{
    return juce::Identifier (name);
}

} // namespace

//==============================================================================
juce::Identifier MarkdownParser::ImageProvider::getId() const
{
    // Static, so the identifier is built from its text on the first call only.
    static const juce::Identifier id = makeId ("EmptyImageProvider");
    return id;
}

juce::Image MarkdownParser::ImageProvider::getImage (const MarkdownLink&, float width)
{
    // Written as a negation so that NaN is turned away along with zero and negative widths.
    if (! (width > 0.0f))
        return {};

    // Placeholders are kept per whole pixel: widths 300.2 and 300.7 share one, and 0.4 is raised
    // to 1.
    const auto w = juce::jlimit (1, 16384, (int) width);

    for (const auto& p : placeholders)
        if (p.first == w)
            return p.second;

    juce::Image img (juce::Image::ARGB, w, 40, true);
    juce::Graphics g (img);
    g.fillAll (juce::Colour (0xFF808080));
    g.setColour (juce::Colours::black);
    g.drawRect (img.getBounds(), 1);
    g.setFont (GlobalOrvaLookAndFeel::getRegularFont (14.0f));
    g.drawText ("Empty", img.getBounds(), juce::Justification::centred, false);

    // A few widths are in use at a time (the page's, its table columns').
    if (placeholders.size() == 16)
        placeholders.clear();

    placeholders.emplace_back (w, img);
    return img;
}

juce::Image MarkdownParser::ImageProvider::createImageFromSvg (juce::Drawable* drawable, float width)
{
    if (drawable == nullptr)
        return {};

    const auto bounds = drawable->getDrawableBounds();

    // Also rejects NaN, and keeps the division by the width below from dividing by zero.
    if (! (bounds.getWidth() > 0.0f) || ! (bounds.getHeight() > 0.0f))
        return {};

    const auto w = juce::jlimit (10.0f, 16384.0f, width);
    // Keeps the proportions: a drawing of 200 x 100 at width 300 becomes 300 x 150. A very flat
    // drawing still gets a height of 1.
    const auto h = juce::jlimit (1.0f, 16384.0f, w * bounds.getHeight() / bounds.getWidth());
    juce::Image img (juce::Image::ARGB, (int) w, juce::jmax (1, (int) h), true);
    juce::Graphics g (img);
    drawable->drawWithin (g, img.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    return img;
}

juce::Image MarkdownParser::ImageProvider::resizeImageToFit (const juce::Image& img, float width)
{
    if (! (width > 0.0f) || ! img.isValid())
        return {};

    const auto w = (int) width;

    // Images are only ever made smaller; a narrower one comes back at its own size.
    if (img.getWidth() < w)
        return img;

    // For an image of 800 x 400 at width 200 the ratio is 4 and the new height 100. The minimum of
    // 10 wins over the proportions: 800 x 20 gives 200 x 10, not 200 x 5.
    const auto ratio = (double) img.getWidth() / width;
    const auto newWidth = juce::jmax (10, w);
    const auto newHeight = juce::jmax (10, (int) ((double) img.getHeight() / ratio));
    return img.rescaled (newWidth, newHeight);
}

std::unique_ptr<juce::Drawable> MarkdownParser::ImageProvider::drawableFromSvgText (const void* data, size_t size, juce::String& refusal)
{
    // Checked before anything looks at the text, so an oversized input costs no parsing. Each
    // failure in this method fills refusal and returns null.
    if (size > maxSvgBytes)
    {
        refusal = "the SVG text is larger than " + BoundedParsing::describeSize (maxSvgBytes);
        return {};
    }

    if (! images::isSvgText (data, size))
    {
        refusal = "the bytes are no SVG text";
        return {};
    }

    // The depth limit bounds the nesting of elements, which the size limit alone would not.
    auto parsed = BoundedParsing::parseXml (data, size, { maxSvgBytes, maxSvgDepth });

    if (parsed.xml == nullptr)
    {
        refusal = "the SVG text can't be read: " + parsed.error;
        return {};
    }

    // Compared without the namespace prefix, so a root element written as svg:svg is accepted.
    if (! parsed.xml->getTagNameWithoutNamespace().equalsIgnoreCase ("svg"))
    {
        // The tag name comes from the input, so it is cut to 100 characters before it goes into
        // the message.
        refusal = "the text is no SVG document (its element is <" + parsed.xml->getTagName().substring (0, 100) + ">)";
        return {};
    }

    auto drawable = juce::Drawable::createFromSVG (*parsed.xml);

    if (drawable == nullptr)
        refusal = "the SVG document draws nothing";

    return drawable;
}

juce::Image MarkdownParser::ImageProvider::imageFromBytes (const void* data, size_t size, float width, juce::String& refusal)
{
    if (data == nullptr || size == 0)
    {
        refusal = "the file is empty";
        return {};
    }

    // The bytes say what they are; the name of the link doesn't.
    if (images::isPng (data, size) || images::isGif (data, size) || images::isJpeg (data, size))
    {
        auto img = images::loadFrom (data, size);

        // Only the reason is set here; resizeImageToFit() below turns the invalid image into an
        // empty result.
        if (! img.isValid())
            refusal = juce::String (images::isPng (data, size) ? "a PNG" : images::isGif (data, size) ? "a GIF" : "a JPEG")
                      + " image that doesn't decode";

        return resizeImageToFit (img, width);
    }

    if (! images::isSvgText (data, size))
    {
        refusal = "the bytes are no image (PNG, GIF, JPEG or SVG text)";
        return {};
    }

    // On failure the drawable is null and refusal is already filled; createImageFromSvg() then
    // returns an empty image.
    auto drawable = drawableFromSvgText (data, size, refusal);
    return createImageFromSvg (drawable.get(), width);
}

void MarkdownParser::ImageProvider::logRefusal (const MarkdownLink& link, const juce::String& why)
{
    const auto name = link.toString (MarkdownLink::UrlFull);

    // Images are requested again on each layout, so a link is logged once while it stays in this
    // list. One that has been dropped from the list can be logged again.
    if (refusedLinks.contains (name))
        return;

    // A page of many images keeps the list short: the oldest go first.
    if (refusedLinks.size() >= 256)
        refusedLinks.removeRange (0, 128);

    refusedLinks.add (name);
    juce::Logger::writeToLog ("Markdown image " + name.substring (0, 300) + ": " + why + "; not shown");
}

//==============================================================================
juce::Identifier MarkdownParser::DefaultLinkResolver::getId() const
{
    static const juce::Identifier id = makeId ("DefaultLinkResolver");
    return id;
}

bool MarkdownParser::DefaultLinkResolver::isOpenableWebAddress (const juce::String& address)
{
    // Lower case serves the scheme test only; the address itself is checked and opened as written.
    const auto lower = address.toLowerCase();

    if (! lower.startsWith ("https://") && ! lower.startsWith ("http://"))
        return false;

    const juce::URL u (address);
    return u.isWellFormed() && u.getDomain().isNotEmpty() && ! address.containsAnyOf (" \n\r\t\"'<>`");
}

bool MarkdownParser::DefaultLinkResolver::linkWasClicked (const MarkdownLink& l)
{
    if (l.getType() == MarkdownLink::WebContent)
    {
        const auto address = l.toString (MarkdownLink::UrlFull);

        // A web link that fails the test opens nothing but still counts as handled.
        if (isOpenableWebAddress (address))
            juce::URL (address).launchInDefaultBrowser();

        return true;
    }

    if (l.getType() == MarkdownLink::SimpleAnchor)
    {
        // Goes through the virtual gotoLink(), so a MarkdownRenderer records the jump in its
        // history.
        parser->gotoLink (l);
        return true;
    }

    return false;
}

//==============================================================================
juce::Identifier MarkdownParser::FileLinkResolver::getId() const
{
    static const juce::Identifier id = makeId ("FileLinkResolver");
    return id;
}

juce::String MarkdownParser::FileLinkResolver::getContent (const MarkdownLink& l)
{
    // A link without a file under root gives empty text.
    if (l.fileExists (root))
        return l.toString (MarkdownLink::ContentFull, root);

    return {};
}

//==============================================================================
juce::Identifier MarkdownParser::FolderTocCreator::getId() const
{
    static const juce::Identifier id = makeId ("FolderTocCreator");
    return id;
}

juce::String MarkdownParser::FolderTocCreator::getContent (const MarkdownLink& l)
{
    if (l.getType() != MarkdownLink::Folder)
        return {};

    const auto readme = l.toFile (MarkdownLink::ContentFile, root);

    // An existing content file takes precedence; the list below is generated only for a folder
    // without one.
    if (readme.existsAsFile())
        return l.toString (MarkdownLink::ContentFull, root);

    const auto dir = l.toFile (MarkdownLink::Directory, root);

    if (! dir.isDirectory())
        return {};

    juce::String s;
    // Two spaces before the line break are Markdown's hard break, which keeps each entry on a line
    // of its own.
    s << "## Content of " << MarkdownLinkHelpers::getTitleFromLinkName (l.toString (MarkdownLink::UrlSubPath)) << "  \n";

    auto entries = dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    // The file system promises no order, so the entries are sorted by path to give the same page
    // each time.
    std::sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });

    int numListed = 0;

    for (const auto& entry : entries)
    {
        if (entry.getFileNameWithoutExtension().toLowerCase() == "readme")
            continue;

        // An entry that leads out of the root (a symbolic link) is not listed.
        if (! MarkdownLink::isInsideRoot (root, entry))
            continue;

        // Skipped entries are not counted, so the limit applies to the lines really written.
        if (++numListed > maxEntries)
            break;

        // Relative to root, not to the listed folder: the entry b.md in folder a is linked as
        // a/b.md.
        const MarkdownLink entryLink (l.getRoot(), entry.getRelativePathFrom (root));
        s << entryLink.toString (MarkdownLink::FormattedLinkMarkdown) << "  \n";
    }

    return s;
}

//==============================================================================
juce::Identifier MarkdownParser::FileBasedImageProvider::getId() const
{
    static const juce::Identifier id = makeId ("FileBasedImageProvider");
    return id;
}

juce::Image MarkdownParser::FileBasedImageProvider::loadCached (const juce::File& f)
{
    // The key is the path alone, the same one getImage() uses. A file replaced under the same name
    // keeps its old picture for as long as the cache holds it.
    const auto hash = f.getFullPathName().hashCode64();
    auto img = juce::ImageCache::getFromHashCode (hash);

    if (img.isNull() && f.existsAsFile() && f.getSize() <= maxImageBytes)
    {
        img = images::loadFrom (f);

        // A failed decode is not cached, so the next call tries the file again.
        if (img.isValid())
            juce::ImageCache::addImageToCache (img, hash);
    }

    return img;
}

juce::Image MarkdownParser::FileBasedImageProvider::getImage (const MarkdownLink& l, float width)
{
    l.processImageWidth (width);

    if (! l.fileExists (root))
        return {};

    const auto f = l.toFile (MarkdownLink::ImageFile, root);

    if (! f.existsAsFile())
        return {};

    // Tested before the file is loaded, so its bytes never reach memory.
    if (f.getSize() > maxImageBytes)
    {
        logRefusal (l, "the file is larger than " + BoundedParsing::describeSize ((size_t) maxImageBytes));
        return {};
    }

    // Decoded images are kept; SVG text is drawn anew at each width.
    if (auto cached = juce::ImageCache::getFromHashCode (f.getFullPathName().hashCode64()); cached.isValid())
        return resizeImageToFit (cached, width);

    juce::MemoryBlock bytes;

    if (! f.loadFileAsData (bytes))
    {
        logRefusal (l, "the file can't be read");
        return {};
    }

    juce::String refusal;
    const bool raster = images::isPng (bytes.getData(), bytes.getSize()) || images::isGif (bytes.getData(), bytes.getSize())
                        || images::isJpeg (bytes.getData(), bytes.getSize());

    if (raster)
    {
        if (auto img = images::loadFrom (bytes.getData(), bytes.getSize()); img.isValid())
        {
            // Kept at full size and scaled for each request, so another width needs neither the
            // file nor the decoder.
            juce::ImageCache::addImageToCache (img, f.getFullPathName().hashCode64());
            return resizeImageToFit (img, width);
        }
    }

    // Takes SVG text, and also raster bytes that failed to decode above: they fail here again,
    // which supplies the reason to log.
    auto img = imageFromBytes (bytes.getData(), bytes.getSize(), width, refusal);

    if (img.isNull() && refusal.isNotEmpty())
        logRefusal (l, refusal);

    return img;
}

//==============================================================================
/** The fetches of every provider in the process: one worker thread, each
    address fetched once at a time. */
struct MarkdownParser::URLImageProvider::Downloads
{
    Downloads() = default;

    ~Downloads()
    {
        // The jobs use this object's lock and set, so they get up to 10 seconds to end first.
        pool.removeAllJobs (true, 10000);
    }

    /** Starts a fetch unless one of that address runs. Message thread. */
    void fetch (const juce::String& address, const juce::File& target, juce::WeakReference<MarkdownParser> parser)
    {
        {
            const juce::ScopedLock sl (lock);

            // insert() reports false when the address is already in the set, which means its fetch
            // is queued or under way.
            if (! running.insert (address).second)
                return;
        }

        // The parser may be deleted during the download. The worker only passes the weak reference
        // on; it is resolved on the message thread.
        pool.addJob ([this, address, target, parser]
        {
            const auto ok = download (address, target);

            {
                const juce::ScopedLock sl (lock);
                // Comes after the file is written, so a request that follows finds the file
                // instead of fetching again. A failed address is removed too and can be retried.
                running.erase (address);
            }

            // A failure is not announced: a new layout would ask for the same address and could
            // start the fetch over and over.
            if (ok)
            {
                juce::MessageManager::callAsync ([parser]
                {
                    if (auto* p = parser.get())
                        p->imagesChanged();
                });
            }
        });
    }

    static bool download (const juce::String& address, const juce::File& target)
    {
        int status = 0;
        // Following no redirects keeps the fetch at the address that isAllowedAddress() accepted;
        // an answer such as 302 counts as a failure.
        auto stream = juce::URL (address).createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                                 .withConnectionTimeoutMs (10000)
                                                                 .withNumRedirectsToFollow (0)
                                                                 .withStatusCode (&status));

        if (stream == nullptr || status != 200)
            return false;

        // A stream's block grows by half its size at a time (appending to a
        // block would copy it each time).
        juce::MemoryOutputStream received;
        char buffer[16384];

        while (! stream->isExhausted())
        {
            const auto n = stream->read (buffer, (int) sizeof (buffer));

            // Ends the loop on a read error as well, where isExhausted() might not turn true.
            if (n <= 0)
                break;

            received.write (buffer, (size_t) n);

            // Counts the bytes received rather than relying on an announced length. The buffer
            // exceeds the limit by at most one block of 16384 bytes before the fetch is given up.
            if (received.getDataSize() > (size_t) maxDownloadBytes)
                return false;
        }

        const auto data = received.getMemoryBlock();

        // Images only: one the product's loader decodes (no reader of the
        // framework sees the bytes).
        if (! images::loadFrom (data.getData(), data.getSize()).isValid())
            return false;

        // Written only after all checks, since getImage() takes an existing file as a finished
        // download.
        return WholeFileWriter::writeData (target, data).wasOk();
    }

    bool isRunning()
    {
        const juce::ScopedLock sl (lock);
        // Both are needed: the set covers an address whose job is not queued yet, the pool a job
        // that has left the set but has still to post its message.
        return ! running.empty() || pool.getNumJobs() > 0;
    }

    juce::CriticalSection lock;
    std::set<juce::String> running;
    // Declared last and therefore destroyed first, before the lock and the set its jobs use.
    juce::ThreadPool pool { 1 };
};

MarkdownParser::URLImageProvider::URLImageProvider (const juce::File& folder, MarkdownParser* p)
    : ImageProvider (p), imageFolder (folder)
{
    if (! imageFolder.isDirectory())
        imageFolder.createDirectory();
}

MarkdownParser::URLImageProvider::~URLImageProvider() = default;

juce::Identifier MarkdownParser::URLImageProvider::getId() const
{
    static const juce::Identifier id = makeId ("URLImageProvider");
    return id;
}

bool MarkdownParser::URLImageProvider::isAllowedAddress (const juce::String& address)
{
    const auto lower = address.toLowerCase();
    const juce::URL u (address);

    // Applies to both schemes, before the host is looked at.
    if (! u.isWellFormed() || address.containsAnyOf (" \n\r\t\"'<>`"))
        return false;

    if (lower.startsWith ("https://"))
        return u.getDomain().isNotEmpty();

    if (lower.startsWith ("http://"))
    {
        const auto host = u.getDomain().upToFirstOccurrenceOf (":", false, false).toLowerCase();
        return host == "localhost" || host.startsWith ("127.") || host == "[::1]";
    }

    // Other schemes, such as file or ftp, are refused.
    return false;
}

juce::File MarkdownParser::URLImageProvider::getLocalFile (const juce::String& address) const
{
    // FNV-1a, 64 bits, of the address.
    juce::uint64 h = 14695981039346656037ull;

    // Runs over characters, not bytes. The result depends on the address alone, so a later run of
    // the program finds the same file.
    for (auto c : address)
    {
        h ^= (juce::uint64) (juce::uint32) c;
        h *= 1099511628211ull;
    }

    // Hex text has no leading zeros, so a hash of 0x1a is padded to fourteen zeros and 1a; names
    // always have 16 digits.
    return imageFolder.getChildFile (juce::String::toHexString ((juce::int64) h).paddedLeft ('0', 16) + ".image");
}

juce::Image MarkdownParser::URLImageProvider::getImage (const MarkdownLink& l, float width)
{
    if (l.getType() != MarkdownLink::WebContent)
        return {};

    const auto address = l.toString (MarkdownLink::UrlFull);

    if (! isAllowedAddress (address))
        return {};

    const auto local = getLocalFile (address);

    // The file name stands for the address, so an address is not fetched again while its file
    // exists.
    if (local.existsAsFile())
        return resizeImageToFit (FileBasedImageProvider::loadCached (local), width);

    // Empty for now; imagesChanged() on the parent leads to a new request once the file is there.
    downloads->fetch (address, local, parent);
    return {};
}

void MarkdownParser::URLImageProvider::waitForDownloads (int timeoutMs)
{
    // Refers to the one Downloads object of the process, so this waits for the fetches of other
    // providers too.
    juce::SharedResourcePointer<Downloads> d;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Gives up silently at the timeout. The imagesChanged() messages may still be waiting when
    // this returns, as they need the message thread.
    while (d->isRunning() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);
}

//==============================================================================
namespace
{

// Counts the living providers and holds their common factory list; the lock guards the count
// together with creating and deleting the list.
struct SharedPathFactories
{
    juce::SpinLock lock;
    int numProviders = 0;
    juce::OwnedArray<PathFactory>* list = nullptr;

    static SharedPathFactories& get()
    {
        static SharedPathFactories s;
        return s;
    }

    // Retries a few times, then yields until the lock is free.
    void enter()
    {
        for (int i = 0; i < 20; ++i)
            if (lock.tryEnter())
                return;

        while (! lock.tryEnter())
            juce::Thread::yield();
    }
};

} // namespace

MarkdownParser::GlobalPathProvider::GlobalPathProvider (MarkdownParser* p) : ImageProvider (p)
{
    auto& s = SharedPathFactories::get();
    s.enter();

    // The first provider creates the list and the last one to go deletes it, so a later first
    // provider starts with an empty list.
    if (s.numProviders++ == 0)
        s.list = new juce::OwnedArray<PathFactory>();

    s.lock.exit();
}

MarkdownParser::GlobalPathProvider::~GlobalPathProvider()
{
    auto& s = SharedPathFactories::get();
    s.enter();

    if (--s.numProviders == 0)
    {
        delete s.list;
        s.list = nullptr;
    }

    s.lock.exit();
}

juce::OwnedArray<PathFactory>& MarkdownParser::GlobalPathProvider::getFactories()
{
    // Valid only while a provider lives; without one the list is null. The reference must not be
    // kept beyond the last provider.
    return *SharedPathFactories::get().list;
}

juce::Identifier MarkdownParser::GlobalPathProvider::getId() const
{
    static const juce::Identifier id = makeId ("GlobalPathProvider");
    return id;
}

juce::Image MarkdownParser::GlobalPathProvider::getImage (const MarkdownLink& l, float width)
{
    if (l.getType() != MarkdownLink::Icon)
        return {};

    l.processImageWidth (width);
    const auto name = l.toString (MarkdownLink::FormattedLinkIcon);
    // Icons are square, with the width as the side: 4 is raised to 10 and 5000 is cut to 4096.
    const auto size = juce::jlimit (10, 4096, (int) juce::jmax (10.0f, width));

    juce::Path path;

    // The first factory that knows the name wins, so the order of the list decides between
    // duplicates.
    for (auto* f : getFactories())
    {
        path = f->createPath (name);

        if (! path.isEmpty())
            break;
    }

    if (path.isEmpty())
        return {};

    juce::Image img (juce::Image::ARGB, size, size, true);
    juce::Graphics g (img);
    // Keeps the proportions: at size 100 a path of 20 x 10 becomes 100 x 50, centred in the
    // square.
    path.scaleToFit (0.0f, 0.0f, (float) size, (float) size, true);
    // Takes the text colour of the page so that icons match it; without a parser they are white.
    g.setColour (parent != nullptr ? parent->getStyleData().textColour : juce::Colour (0xFFFFFFFF));
    g.fillPath (path);
    return img;
}

} // namespace orva
