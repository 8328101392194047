#pragma once

#include "interface/markdown/MarkdownParser.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace orva
{

/** A new documentation page from the page template: its title the name (a
    folder's "Readme" takes the folder's pretty name), the summary (or a
    placeholder), the author and today's date in its header. An existing file
    is returned as it is. Written as UTF-8 with "\r\n" line breaks. */
juce::File createPageFile (const juce::File& folder, const juce::String& name, const juce::String& summary);

/** The author name that new pages carry (a setting of the documentation
    tools; empty at first). Message thread. */
void setDocumentationAuthor (const juce::String& name);
juce::String getDocumentationAuthor();

//==============================================================================
/** The tree of the documentation: an item for each folder, page and headline.

    Built from a folder of pages (item generators) or read from a cached
    "content.dat". Items are values: a copy keeps its whole subtree. A
    database is used by one thread at a time; the holder builds a new one
    aside and swaps it in on the message thread.
*/
class MarkdownDataBase
{
public:
    struct Item
    {
        Item() = default;
        Item (const Item& other);
        Item (Item&& other) noexcept;
        Item& operator= (const Item& other);
        Item& operator= (Item&& other) noexcept;

        int getWeight() const noexcept { return (absoluteWeight != -1 ? absoluteWeight : weight) + deltaWeight; }
        void setWeightRecursive (int w);

        /** The child's weight follows this one's; a Rootless child takes this link's type. */
        void addChild (Item child);

        /** Items with an index first (by index), then the rest by natural title order. */
        void sortChildren();

        /** Pre-order until f returns true. */
        bool callForEach (const std::function<bool (Item&)>& f);
        bool callForEach (const std::function<bool (const Item&)>& f) const;

        void addToList (juce::Array<Item>& list) const;

        /** Whether a keyword, the description or the title contains the search
            text, all compared lower case without "\\/[]()`* ", on 64 characters. */
        bool fits (juce::String search) const;

        /** A transparent colour takes c; children inherit the result. */
        void setDefaultColour (juce::Colour c);

        /** "50!" sets the absolute weight, "+5" and "-5" the delta. */
        void applyWeightString (const juce::String& w);

        /** The header of a page or a folder's page sets these. */
        void applyHeader (const MarkdownHeader& header);

        juce::ValueTree createValueTree() const;

        /** Reads a stored tree; unknown link types become Invalid. */
        void loadFromValueTree (const juce::ValueTree& v);

        juce::var toJSONObject() const;

        juce::String tocString;
        MarkdownLink url;
        juce::StringArray keywords;
        juce::String description;
        bool alwaysOpen = false;
        juce::Colour colour;
        juce::String icon;
        int index = -1;
        int deltaWeight = 0;
        int absoluteWeight = -1;
        int weight = 100;
        Item* parent = nullptr;
        std::vector<Item> children;

    private:
        void adoptChildren() noexcept;
    };

    //==============================================================================
    class ItemGeneratorBase
    {
    public:
        virtual ~ItemGeneratorBase() = default;
        virtual Item createRootItem (MarkdownDataBase& db) = 0;

        juce::Colour colour;
        juce::File rootDirectory;
    };

    /** Scans a folder: folders, pages and their headlines. */
    class DirectoryItemGenerator : public ItemGeneratorBase
    {
    public:
        DirectoryItemGenerator (const juce::File& startDirectory, juce::Colour colour);
        Item createRootItem (MarkdownDataBase& db) override;

        /** The items of one page: the page and its headlines (deep ones untitled). */
        static void createItemsForFile (const juce::File& root, Item& item, const juce::File& f, juce::Colour colour);

    private:
        void addFileRecursive (Item& item, const juce::File& f, int depth);

        juce::File startDirectory;
    };

    //==============================================================================
    MarkdownDataBase();

    /** From the cached "content.dat" when asked and it reads; otherwise from
        the generators. */
    void buildDatabase (bool useCache);

    void setRootDirectory (const juce::File& f) { rootDirectory = f; }
    const juce::File& getRootDirectory() const noexcept { return rootDirectory; }

    /** Takes ownership. */
    void addItemGenerator (ItemGeneratorBase* g) { itemGenerators.add (g); }

    const Item& getRootItem() const noexcept { return rootItem; }
    Item& getRootItem() noexcept { return rootItem; }

    const juce::Array<Item>& getFlatList();

    /** A bare path typed by the item that has it; else the link as made. */
    MarkdownLink getLink (const juce::String& url) const;

    MarkdownLink findDiscussionLink (const MarkdownLink& page) const;
    void addDiscussionLink (const MarkdownLink& page, const MarkdownLink& discussion) { discussionLinks.add ({ page, discussion }); }

    juce::var createSearchJSON() const;

    Item rootItem;
    bool createFooter = true;

    /** Receives the share of generators run; may be null. */
    double* progressCounter = nullptr;

private:
    struct DiscussionLink
    {
        MarkdownLink page, discussion;
    };

    juce::Array<DiscussionLink> discussionLinks;
    juce::Array<Item> cachedFlatList;
    juce::File rootDirectory;
    juce::OwnedArray<ItemGeneratorBase> itemGenerators;
};

class MarkdownContentProcessor;

//==============================================================================
/** Owns the documentation database, hands content processors their
    resolvers and tells listeners about rebuilds.

    rebuildDatabase() may run on a worker: the new tree is built aside, and
    swapped in (processors and listeners told) on the message thread, so
    readers on the message thread never see a tree being built.
*/
class MarkdownDatabaseHolder
{
public:
    class DatabaseListener
    {
    public:
        virtual ~DatabaseListener() = default;
        virtual void databaseWasRebuilt() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (DatabaseListener)
    };

    /** Told when a documentation update starts and ends. */
    class UpdateListener
    {
    public:
        virtual ~UpdateListener() = default;
        virtual void updateStarted() {}
        virtual void updateFinished (bool successful) { juce::ignoreUnused (successful); }

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateListener)
    };

    MarkdownDatabaseHolder() = default;
    virtual ~MarkdownDatabaseHolder();

    virtual juce::Component* getTargetComponent() const { return nullptr; }
    virtual juce::URL getBaseURL() const;
    virtual void registerContentProcessor (MarkdownContentProcessor* p) = 0;

    /** Adds the generators to the database being built. */
    virtual void registerItemGenerators (MarkdownDataBase& db) = 0;
    virtual juce::File getCachedDocFolder() const = 0;
    virtual juce::File getDatabaseRootDirectory() const = 0;
    virtual bool shouldUseCachedData() const;
    virtual bool databaseDirectoryInitialised() const { return getDatabaseRootDirectory().isDirectory(); }

    /** Builds a new tree; on the message thread it is swapped in at once, on
        any other thread the swap is posted to the message thread (and does
        not happen when the holder is gone or the thread is asked to stop). */
    void rebuildDatabase();

    void addContentProcessor (MarkdownContentProcessor* p);
    void removeContentProcessor (MarkdownContentProcessor* p);
    void addDatabaseListener (DatabaseListener* l);
    void removeDatabaseListener (DatabaseListener* l);
    void addUpdateListener (UpdateListener* l);
    void removeUpdateListener (UpdateListener* l);

    /** Message thread (or the thread that owns the holder). */
    MarkdownDataBase& getDatabase() noexcept { return *db; }
    const MarkdownDataBase& getDatabase() const noexcept { return *db; }

    void setProgressCounter (double* p) { progress = p; }
    void setForceCachedData (bool shouldUse);
    bool isForcingCachedData() const noexcept { return forceCachedData; }

    void notifyUpdateListeners (bool started, bool successful);

    bool nothingInHere = false;

private:
    void swapIn (std::unique_ptr<MarkdownDataBase> newDb, bool empty);

    std::unique_ptr<MarkdownDataBase> db = std::make_unique<MarkdownDataBase>();

    // Cleared when the holder goes (on the message thread): a swap posted by
    // a worker then does nothing.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    double* progress = nullptr;
    juce::Array<juce::WeakReference<UpdateListener>> updateListeners;
    juce::Array<juce::WeakReference<MarkdownContentProcessor>> contentProcessors;
    bool forceCachedData = true;
    juce::Array<juce::WeakReference<DatabaseListener>> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownDatabaseHolder)
};

//==============================================================================
/** Anything that renders documentation pages: keeps the resolver and
    provider prototypes the holder gives it. */
class MarkdownContentProcessor : public MarkdownDatabaseHolder::DatabaseListener
{
public:
    explicit MarkdownContentProcessor (MarkdownDatabaseHolder& holder);
    ~MarkdownContentProcessor() override;

    void databaseWasRebuilt() override {}
    virtual void resolversUpdated() {}
    virtual MarkdownLink processLink (const MarkdownLink& l) { return l; }

    void clearResolvers();
    void addLinkResolver (MarkdownParser::LinkResolver* r) { linkResolvers.add (r); }
    void addImageProvider (MarkdownParser::ImageProvider* p) { imageProviders.add (p); }

    const juce::OwnedArray<MarkdownParser::ImageProvider>& getImageProviders() const noexcept { return imageProviders; }
    const juce::OwnedArray<MarkdownParser::LinkResolver>& getLinkResolvers() const noexcept { return linkResolvers; }

    MarkdownDatabaseHolder& getHolder() const noexcept { return holder; }

protected:
    juce::OwnedArray<MarkdownParser::ImageProvider> imageProviders;
    juce::OwnedArray<MarkdownParser::LinkResolver> linkResolvers;
    MarkdownDatabaseHolder& holder;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownContentProcessor)
};

} // namespace orva
