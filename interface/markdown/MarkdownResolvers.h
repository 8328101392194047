#pragma once

#include "interface/paths/PathFactory.h"
#include "interface/markdown/MarkdownParser.h"

namespace orva
{

/** Opens web addresses in the browser and scrolls to anchors of the current page; resolves no content. */
class MarkdownParser::DefaultLinkResolver : public MarkdownParser::LinkResolver
{
public:
    explicit DefaultLinkResolver (MarkdownParser* p) : parser (p) {}

    juce::String getContent (const MarkdownLink&) override { return {}; }
    LinkResolver* clone (MarkdownParser* p) const override { return new DefaultLinkResolver (p); }
    juce::Identifier getId() const override;
    int getPriority() const override { return 0; }

    /** A web address (http or https only) is opened in the browser; an anchor scrolls the page. */
    bool linkWasClicked (const MarkdownLink& l) override;

    /** True for well-formed http and https addresses; the browser gets nothing else. */
    static bool isOpenableWebAddress (const juce::String& address);

private:
    MarkdownParser* parser;
};

/** Pages from markdown files below a root folder. */
class MarkdownParser::FileLinkResolver : public MarkdownParser::LinkResolver
{
public:
    explicit FileLinkResolver (const juce::File& r) : root (r) {}

    juce::String getContent (const MarkdownLink& l) override;
    LinkResolver* clone (MarkdownParser*) const override { return new FileLinkResolver (root); }
    juce::Identifier getId() const override;
    int getPriority() const override { return 1; }

private:
    juce::File root;
};

/** A folder's "Readme.md", or a table of contents of the folder's entries. */
class MarkdownParser::FolderTocCreator : public MarkdownParser::LinkResolver
{
public:
    /** A folder lists at most this many entries. */
    static constexpr int maxEntries = 2000;

    explicit FolderTocCreator (const juce::File& r) : root (r) {}

    juce::String getContent (const MarkdownLink& l) override;
    LinkResolver* clone (MarkdownParser*) const override { return new FolderTocCreator (root); }
    juce::Identifier getId() const override;
    int getPriority() const override { return 1; }

private:
    juce::File root;
};

/** Images from files below a root folder, through the framework's image cache. */
class MarkdownParser::FileBasedImageProvider : public MarkdownParser::ImageProvider
{
public:
    /** Image files larger than this are not read. */
    static constexpr juce::int64 maxImageBytes = 32 * 1024 * 1024;

    FileBasedImageProvider (MarkdownParser* p, const juce::File& r) : ImageProvider (p), root (r) {}

    int getPriority() const override { return 1; }
    juce::Image getImage (const MarkdownLink& l, float width) override;
    ImageProvider* clone (MarkdownParser* p) const override { return new FileBasedImageProvider (p, root); }
    juce::Identifier getId() const override;

    /** The cached image of a file (read and cached when it is not). */
    static juce::Image loadCached (const juce::File& f);

private:
    juce::File root;
};

/** Web images (https; plain http only from this machine), fetched once into a
    folder and shown from there. The fetch runs on a worker thread, never on
    the caller's: until the copy is there the chain goes on (the placeholder
    shows), and when it arrives the parser lays its page out again. The copy
    is named by a hash of the address; answers that are not images, or larger
    than maxDownloadBytes, are dropped. */
class MarkdownParser::URLImageProvider : public MarkdownParser::ImageProvider
{
public:
    static constexpr int maxDownloadBytes = 8 * 1024 * 1024;

    URLImageProvider (const juce::File& imageFolder, MarkdownParser* p);
    ~URLImageProvider() override;

    int getPriority() const override { return 3; }
    juce::Image getImage (const MarkdownLink& l, float width) override;
    ImageProvider* clone (MarkdownParser* p) const override { return new URLImageProvider (imageFolder, p); }
    juce::Identifier getId() const override;

    /** The file that holds (or will hold) the copy of an address. */
    juce::File getLocalFile (const juce::String& address) const;

    /** https anywhere; http to a loopback address only. */
    static bool isAllowedAddress (const juce::String& address);

    /** Waits until no fetch runs (tests and shutdown). */
    static void waitForDownloads (int timeoutMs);

    struct Downloads;

private:
    juce::File imageFolder;
    juce::SharedResourcePointer<Downloads> downloads;
};

/** Icons from the named path sets of the process, filled into a square in the text colour. */
class MarkdownParser::GlobalPathProvider : public MarkdownParser::ImageProvider
{
public:
    explicit GlobalPathProvider (MarkdownParser* p);
    ~GlobalPathProvider() override;

    int getPriority() const override { return 5; }
    juce::Image getImage (const MarkdownLink& l, float width) override;
    ImageProvider* clone (MarkdownParser* p) const override { return new GlobalPathProvider (p); }
    juce::Identifier getId() const override;

    /** The path sets shared by every provider; lives while any provider lives. Message thread. */
    juce::OwnedArray<PathFactory>& getFactories();
};

} // namespace orva
