#include "interface/markdown/MarkdownDatabase.h"

#include "engine/core/services/WholeFileWriter.h"
#include "interface/markdown/DocDataFiles.h"
#include "interface/markdown/MarkdownElements.h"
#include "interface/markdown/MarkdownLinkHelpers.h"

#include <cmath>

namespace orva
{

namespace
{

juce::String& authorName()
{
    static juce::String name;
    return name;
}

bool shouldStop()
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstance()->isThisTheMessageThread())
        return false;

    return juce::Thread::currentThreadShouldExit();
}

// Folders nest at most this deep (a link loop in a downloaded tree or a
// folder of symbolic links ends there).
constexpr int maxFolderDepth = 32;
constexpr int maxTreeDepth = 64;

juce::String treatForSearch (const juce::String& s)
{
    return s.toLowerCase().removeCharacters ("\\/[]()`* ").substring (0, 64);
}

// "/folder/page" for a file or folder below the root ("/" for the root).
juce::String linkPathOf (const juce::File& root, const juce::File& f)
{
    if (f == root)
        return "/";

    auto path = f.getRelativePathFrom (root).replaceCharacter ('\\', '/');

    if (path.endsWithIgnoreCase (".md"))
        path = path.dropLastCharacters (3);

    return "/" + path;
}

juce::String colourText (juce::Colour c)
{
    return "#" + c.toDisplayString (false).toUpperCase();
}

} // namespace

void setDocumentationAuthor (const juce::String& name)
{
    authorName() = name;
}

juce::String getDocumentationAuthor()
{
    return authorName();
}

juce::File createPageFile (const juce::File& folder, const juce::String& name, const juce::String& summary)
{
    auto title = name;

    if (name.toLowerCase() == "readme")
        title = MarkdownLinkHelpers::getTitleFromLinkName (folder.getFullPathName().fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false));

    const auto file = folder.getChildFile (name + ".md");

    if (file.existsAsFile())
        return file;

    juce::StringArray lines;
    lines.add ("---");
    lines.add ("keywords: " + title);
    lines.add ("summary:  " + (summary.isEmpty() ? juce::String ("[Enter summary]") : summary));
    lines.add ("author:   " + getDocumentationAuthor());
    lines.add ("modified: " + juce::Time::getCurrentTime().formatted ("%d.%m.%Y"));
    lines.add ("---");
    lines.add ("  ");
    lines.add ("![warning](/images/icon_warning:64px)  ");
    lines.add ("> Oops, this document has not been created yet. Luckily, you can help out. If you want to learn how to contribute to the documentation, please visit [this site](glossary/contributing#contributing) to learn more.  ");

    if (auto written = WholeFileWriter::writeText (file, lines.joinIntoString ("\r\n"), true); written.failed())
        juce::Logger::writeToLog (written.getErrorMessage());

    return file;
}

//==============================================================================
using Item = MarkdownDataBase::Item;

Item::Item (const Item& other)
    : tocString (other.tocString), url (other.url), keywords (other.keywords), description (other.description),
      alwaysOpen (other.alwaysOpen), colour (other.colour), icon (other.icon), index (other.index),
      deltaWeight (other.deltaWeight), absoluteWeight (other.absoluteWeight), weight (other.weight),
      parent (other.parent), children (other.children)
{
    adoptChildren();
}

Item::Item (Item&& other) noexcept
    : tocString (std::move (other.tocString)), url (std::move (other.url)), keywords (std::move (other.keywords)),
      description (std::move (other.description)), alwaysOpen (other.alwaysOpen), colour (other.colour),
      icon (std::move (other.icon)), index (other.index), deltaWeight (other.deltaWeight),
      absoluteWeight (other.absoluteWeight), weight (other.weight), parent (other.parent),
      children (std::move (other.children))
{
    adoptChildren();
}

Item& Item::operator= (const Item& other)
{
    if (this != &other)
    {
        auto copy = other;
        *this = std::move (copy);
    }

    return *this;
}

Item& Item::operator= (Item&& other) noexcept
{
    tocString = std::move (other.tocString);
    url = std::move (other.url);
    keywords = std::move (other.keywords);
    description = std::move (other.description);
    alwaysOpen = other.alwaysOpen;
    colour = other.colour;
    icon = std::move (other.icon);
    index = other.index;
    deltaWeight = other.deltaWeight;
    absoluteWeight = other.absoluteWeight;
    weight = other.weight;
    parent = other.parent;
    children = std::move (other.children);
    adoptChildren();
    return *this;
}

void Item::adoptChildren() noexcept
{
    for (auto& c : children)
        c.parent = this;
}

void Item::setWeightRecursive (int w)
{
    weight = w;

    for (auto& c : children)
        c.setWeightRecursive (getWeight() - 10);
}

void Item::addChild (Item child)
{
    if (child.url.getType() == MarkdownLink::Rootless)
        child.url.setType (url.getType());

    child.setWeightRecursive (getWeight() - 10);
    children.push_back (std::move (child));
    adoptChildren();
}

void Item::sortChildren()
{
    if (children.size() < 2)
        return;

    struct Comparator
    {
        static int compareElements (const Item& a, const Item& b)
        {
            if (a.index == -1 && b.index == -1)
                return a.tocString.compareNatural (b.tocString, false);

            if (b.index == -1)
                return -1;

            if (a.index == -1)
                return 1;

            return a.index < b.index ? -1 : (a.index > b.index ? 1 : 0);
        }
    } comparator;

    std::sort (children.begin(), children.end(), [&] (const Item& a, const Item& b) { return comparator.compareElements (a, b) < 0; });
    adoptChildren();
}

bool Item::callForEach (const std::function<bool (Item&)>& f)
{
    if (f (*this))
        return true;

    for (auto& c : children)
        if (c.callForEach (f))
            return true;

    return false;
}

bool Item::callForEach (const std::function<bool (const Item&)>& f) const
{
    if (f (*this))
        return true;

    for (const auto& c : children)
        if (c.callForEach (f))
            return true;

    return false;
}

void Item::addToList (juce::Array<Item>& list) const
{
    auto copy = *this;
    copy.children.clear();
    list.add (std::move (copy));

    for (const auto& c : children)
        c.addToList (list);
}

bool Item::fits (juce::String search) const
{
    search = treatForSearch (search);

    for (const auto& k : keywords)
        if (treatForSearch (k).contains (search))
            return true;

    return treatForSearch (description).contains (search) || treatForSearch (tocString).contains (search);
}

void Item::setDefaultColour (juce::Colour c)
{
    if (colour.getAlpha() == 0)
        colour = c;

    for (auto& child : children)
        child.setDefaultColour (colour);
}

void Item::applyWeightString (const juce::String& w)
{
    if (w.containsChar ('!'))
        absoluteWeight = w.upToFirstOccurrenceOf ("!", false, false).trim().getIntValue();
    else if (w.containsChar ('+'))
        deltaWeight = w.fromFirstOccurrenceOf ("+", false, false).trim().getIntValue();
    else if (w.containsChar ('-'))
        deltaWeight = -w.fromFirstOccurrenceOf ("-", false, false).trim().getIntValue();
}

void Item::applyHeader (const MarkdownHeader& header)
{
    keywords = header.getKeywords();
    tocString = header.getFirstKeyword();
    description = header.getDescription();
    icon = header.getIcon();

    const auto c = header.getColour();

    if (c.getAlpha() != 0)
        colour = c;

    const auto indexText = header.getKeyValue ("index");

    if (indexText.isNotEmpty())
        index = indexText.getIntValue();

    const auto weightText = header.getKeyValue ("weight");

    if (weightText.isNotEmpty())
        applyWeightString (weightText);
}

juce::ValueTree Item::createValueTree() const
{
    juce::ValueTree v ("Item");
    v.setProperty ("Description", description, nullptr);
    v.setProperty ("Keywords", keywords.joinIntoString (";"), nullptr);
    v.setProperty ("URL", url.toString (MarkdownLink::Everything), nullptr);
    v.setProperty ("LinkType", (int) url.getType(), nullptr);
    v.setProperty ("TocString", tocString, nullptr);
    v.setProperty ("Colour", juce::String::toHexString ((int) colour.getARGB()), nullptr);
    v.setProperty ("Icon", icon, nullptr);
    v.setProperty ("AlwaysOpen", alwaysOpen, nullptr);
    v.setProperty ("Index", index, nullptr);
    v.setProperty ("DeltaWeight", deltaWeight, nullptr);
    v.setProperty ("AbsoluteWeight", absoluteWeight, nullptr);

    for (const auto& c : children)
        v.addChild (c.createValueTree(), -1, nullptr);

    return v;
}

namespace
{

int readInt (const juce::ValueTree& v, const char* key, int defaultValue, int lo, int hi)
{
    const auto& value = v.getProperty (key);

    if (value.isVoid())
        return defaultValue;

    const auto d = (double) value;

    if (! std::isfinite (d))
        return defaultValue;

    return (int) juce::jlimit ((double) lo, (double) hi, d);
}

void loadItem (Item& item, const juce::ValueTree& v, int depth)
{
    item.description = v.getProperty ("Description").toString();
    item.keywords = juce::StringArray::fromTokens (v.getProperty ("Keywords").toString(), ";", "");
    item.keywords.removeEmptyStrings();
    item.url = MarkdownLink (juce::File(), v.getProperty ("URL").toString());
    item.url.setType (readInt (v, "LinkType", MarkdownLink::Rootless, 0, 100));
    item.tocString = v.getProperty ("TocString").toString();
    item.colour = juce::Colour ((juce::uint32) v.getProperty ("Colour").toString().getHexValue64());
    item.icon = v.getProperty ("Icon", juce::String()).toString();
    item.alwaysOpen = (bool) v.getProperty ("AlwaysOpen", false);
    item.index = readInt (v, "Index", -1, -1, 1 << 20);
    item.deltaWeight = readInt (v, "DeltaWeight", 0, -100000, 100000);
    item.absoluteWeight = readInt (v, "AbsoluteWeight", -1, -100000, 100000);

    if (depth >= maxTreeDepth)
        return;

    for (const auto& c : v)
    {
        Item child;
        loadItem (child, c, depth + 1);
        item.addChild (std::move (child));
    }
}

} // namespace

void Item::loadFromValueTree (const juce::ValueTree& v)
{
    loadItem (*this, v, 0);
}

juce::var Item::toJSONObject() const
{
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("URL", url.toString (MarkdownLink::FormattedLinkHtml));
    obj->setProperty ("Title", tocString);
    obj->setProperty ("Colour", colourText (colour));

    juce::Array<juce::var> list;

    for (const auto& c : children)
        list.add (c.toJSONObject());

    obj->setProperty ("Children", list);
    return juce::var (obj);
}

//==============================================================================
MarkdownDataBase::DirectoryItemGenerator::DirectoryItemGenerator (const juce::File& start, juce::Colour c)
    : startDirectory (start)
{
    rootDirectory = start;
    colour = c;
}

Item MarkdownDataBase::DirectoryItemGenerator::createRootItem (MarkdownDataBase& db)
{
    rootDirectory = db.getRootDirectory();

    Item root;
    addFileRecursive (root, startDirectory, 0);

    if (root.colour.getAlpha() != 0)
        colour = root.colour;
    else
        root.colour = colour;

    for (auto& c : root.children)
        c.setDefaultColour (root.colour);

    return root;
}

void MarkdownDataBase::DirectoryItemGenerator::addFileRecursive (Item& item, const juce::File& f, int depth)
{
    if (f.isDirectory())
    {
        if (depth > maxFolderDepth || shouldStop())
            return;

        item.url = MarkdownLink (rootDirectory, linkPathOf (rootDirectory, f));

        const auto readmeFile = item.url.toFile (MarkdownLink::ContentFile);

        if (readmeFile.existsAsFile())
            item.applyHeader (item.url.getHeaderFromFile (rootDirectory));

        if (item.url.fileExists (rootDirectory) && readmeFile.existsAsFile())
        {
            Item readme;
            createItemsForFile (rootDirectory, readme, readmeFile, item.colour);

            if (readme.url.isValid())
            {
                item.description = readme.description;
                item.keywords = readme.keywords;

                const auto folderLink = item.url;

                readme.callForEach ([&] (Item& i)
                {
                    i.index = 0;
                    i.url = folderLink.withAnchor (i.url.toString (MarkdownLink::AnchorWithoutHashtag));
                    return false;
                });

                for (auto& c : readme.children)
                    item.addChild (c);
            }
        }

        auto entries = f.findChildFiles (juce::File::findFilesAndDirectories, false, "*");

        std::sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
        });

        for (const auto& e : entries)
        {
            if (! e.isDirectory() && ! e.hasFileExtension (".md"))
                continue;

            // A link to a folder above would walk in circles.
            if (! MarkdownLink::isInsideRoot (rootDirectory, e))
                continue;

            Item child;
            addFileRecursive (child, e, depth + 1);

            if (child.url.isValid())
                item.addChild (std::move (child));
        }

        item.sortChildren();
    }
    else if (f.getFileName().toLowerCase() != "readme.md")
    {
        // No colour of its own: the nearest coloured folder's (or the
        // generator's) comes with setDefaultColour.
        createItemsForFile (rootDirectory, item, f, juce::Colour());
    }
}

void MarkdownDataBase::DirectoryItemGenerator::createItemsForFile (const juce::File& root, Item& item, const juce::File& f, juce::Colour c)
{
    if (f.getSize() > MarkdownLink::maxContentBytes)
        return;

    MarkdownParser p (f.loadFileAsString());
    p.parse();

    const auto header = p.getHeader();
    const auto previousUrl = item.url;

    item = Item();
    item.url = previousUrl.isValid() ? previousUrl
                                     : MarkdownLink (root, linkPathOf (root, f));
    item.applyHeader (header);
    item.colour = c;

    for (int i = 0; i < p.getNumElements(); ++i)
    {
        auto* h = dynamic_cast<MarkdownParser::Headline*> (p.getElement (i));

        if (h == nullptr)
            continue;

        const auto text = h->content.getText().trim();

        if (text == item.tocString)
            continue;

        Item child;
        child.keywords = item.keywords;
        child.description = text;
        child.url = item.url.withAnchor (h->anchor);
        child.tocString = h->level >= 3 ? juce::String() : text;
        child.colour = c;
        item.addChild (std::move (child));
    }
}

//==============================================================================
MarkdownDataBase::MarkdownDataBase()
{
    rootItem.url = MarkdownLink (rootDirectory, "/");
}

void MarkdownDataBase::buildDatabase (bool useCache)
{
    cachedFlatList.clear();
    rootItem = Item();
    rootItem.url = MarkdownLink (rootDirectory, "/");

    if (useCache)
    {
        const auto contentFile = rootDirectory.getChildFile (DocDataFiles::contentFileName);

        if (contentFile.existsAsFile())
        {
            juce::String error;
            const auto tree = DocDataFiles::readFile (contentFile, error);

            if (tree.isValid())
            {
                rootItem = Item();
                rootItem.loadFromValueTree (tree);
                return;
            }
        }
    }

    for (int i = 0; i < itemGenerators.size(); ++i)
    {
        if (progressCounter != nullptr)
            *progressCounter = (double) i / (double) itemGenerators.size();

        if (shouldStop())
            break;

        rootItem.addChild (itemGenerators[i]->createRootItem (*this));
    }

    rootItem.sortChildren();
}

const juce::Array<Item>& MarkdownDataBase::getFlatList()
{
    if (cachedFlatList.isEmpty())
        rootItem.addToList (cachedFlatList);

    return cachedFlatList;
}

MarkdownLink MarkdownDataBase::getLink (const juce::String& link) const
{
    const MarkdownLink l (juce::File(), link);

    if (l.getType() != MarkdownLink::Rootless)
        return l;

    const auto full = l.toString (MarkdownLink::UrlFull);
    MarkdownLink found = l;

    rootItem.callForEach ([&] (const Item& i)
    {
        if (i.url.toString (MarkdownLink::UrlFull) == full)
        {
            found = i.url;
            return true;
        }

        return false;
    });

    return found;
}

MarkdownLink MarkdownDataBase::findDiscussionLink (const MarkdownLink& page) const
{
    for (const auto& d : discussionLinks)
        if (d.page == page)
            return d.discussion;

    return {};
}

juce::var MarkdownDataBase::createSearchJSON() const
{
    juce::Array<juce::var> list;
    const MarkdownLink apiFolder (juce::File(), "/scripting/scripting-api/");
    const auto apiPath = apiFolder.toString (MarkdownLink::UrlWithoutAnchor);

    rootItem.callForEach ([&] (const Item& parent)
    {
        if (parent.children.empty() || parent.tocString.isEmpty())
            return false;

        for (const auto& c : parent.children)
        {
            if (c.tocString.isEmpty())
                continue;

            const auto isMethod = c.url.toString (MarkdownLink::UrlWithoutAnchor).startsWith (apiPath)
                                  && c.url.toString (MarkdownLink::AnchorWithoutHashtag).isNotEmpty();

            auto* obj = new juce::DynamicObject();
            obj->setProperty ("key", isMethod ? parent.tocString + "." + c.tocString + "()"
                                              : parent.tocString + ": " + c.tocString);
            obj->setProperty ("url", c.url.toString (MarkdownLink::FormattedLinkHtml));
            obj->setProperty ("weight", c.getWeight());
            obj->setProperty ("color", colourText (c.colour));
            list.add (juce::var (obj));
        }

        return false;
    });

    return list;
}

//==============================================================================
MarkdownDatabaseHolder::~MarkdownDatabaseHolder()
{
    alive->store (false);
}

juce::URL MarkdownDatabaseHolder::getBaseURL() const
{
    return juce::URL ("https://docs.tessaro-audio.example/");
}

bool MarkdownDatabaseHolder::shouldUseCachedData() const
{
    return forceCachedData || ! getDatabaseRootDirectory().isDirectory();
}

void MarkdownDatabaseHolder::rebuildDatabase()
{
    if (progress != nullptr)
        *progress = 0.0;

    const auto useCache = shouldUseCachedData();

    auto newDb = std::make_unique<MarkdownDataBase>();
    newDb->setRootDirectory (useCache ? getCachedDocFolder() : getDatabaseRootDirectory());

    if (shouldStop())
        return;

    registerItemGenerators (*newDb);

    if (shouldStop())
        return;

    newDb->progressCounter = progress;
    newDb->buildDatabase (useCache);
    newDb->progressCounter = nullptr;

    if (shouldStop())
        return;

    const auto empty = useCache && ! newDb->getRootDirectory().getChildFile (DocDataFiles::contentFileName).existsAsFile();

    // The message thread, or a thread that holds its lock, swaps at once.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->currentThreadHasLockedMessageManager())
    {
        swapIn (std::move (newDb), empty);
        return;
    }

    // The message thread swaps it in: its readers never see a tree change
    // under them. The holder may be gone by then.
    std::shared_ptr<MarkdownDataBase> pending (newDb.release());
    auto token = alive;

    juce::MessageManager::callAsync ([this, token, pending, empty]() mutable
    {
        if (token->load())
            swapIn (std::unique_ptr<MarkdownDataBase> (new MarkdownDataBase (std::move (*pending))), empty);
    });
}

void MarkdownDatabaseHolder::swapIn (std::unique_ptr<MarkdownDataBase> newDb, bool empty)
{
    // The old tree is freed after every processor has let go of it.
    auto old = std::move (db);
    db = std::move (newDb);
    db->createFooter = old->createFooter;
    nothingInHere = empty;

    if (progress != nullptr)
        *progress = 0.5;

    const auto numProcessors = juce::jmax (1, contentProcessors.size());

    for (auto& p : contentProcessors)
    {
        if (auto* cp = p.get())
        {
            cp->clearResolvers();

            if (progress != nullptr)
                *progress += 0.5 / numProcessors;

            registerContentProcessor (cp);
            cp->resolversUpdated();
        }
    }

    for (int i = 0; i < listeners.size(); ++i)
        if (auto* l = listeners[i].get())
            l->databaseWasRebuilt();
}

void MarkdownDatabaseHolder::addContentProcessor (MarkdownContentProcessor* p)
{
    contentProcessors.add (p);
    p->clearResolvers();
    registerContentProcessor (p);
}

void MarkdownDatabaseHolder::removeContentProcessor (MarkdownContentProcessor* p)
{
    for (int i = contentProcessors.size(); --i >= 0;)
        if (contentProcessors[i].get() == p || contentProcessors[i].get() == nullptr)
            contentProcessors.remove (i);
}

void MarkdownDatabaseHolder::addDatabaseListener (DatabaseListener* l)
{
    for (auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void MarkdownDatabaseHolder::removeDatabaseListener (DatabaseListener* l)
{
    for (int i = listeners.size(); --i >= 0;)
        if (listeners[i].get() == l || listeners[i].get() == nullptr)
            listeners.remove (i);
}

void MarkdownDatabaseHolder::addUpdateListener (UpdateListener* l)
{
    for (auto& existing : updateListeners)
        if (existing.get() == l)
            return;

    updateListeners.add (l);
}

void MarkdownDatabaseHolder::removeUpdateListener (UpdateListener* l)
{
    for (int i = updateListeners.size(); --i >= 0;)
        if (updateListeners[i].get() == l || updateListeners[i].get() == nullptr)
            updateListeners.remove (i);
}

void MarkdownDatabaseHolder::setForceCachedData (bool shouldUse)
{
    if (forceCachedData != shouldUse)
    {
        forceCachedData = shouldUse;
        rebuildDatabase();
    }
}

void MarkdownDatabaseHolder::notifyUpdateListeners (bool started, bool successful)
{
    for (auto& l : updateListeners)
    {
        if (auto* u = l.get())
        {
            if (started)
                u->updateStarted();
            else
                u->updateFinished (successful);
        }
    }
}

//==============================================================================
MarkdownContentProcessor::MarkdownContentProcessor (MarkdownDatabaseHolder& h)
    : holder (h)
{
    holder.addDatabaseListener (this);
}

MarkdownContentProcessor::~MarkdownContentProcessor()
{
    holder.removeDatabaseListener (this);
    clearResolvers();
}

void MarkdownContentProcessor::clearResolvers()
{
    imageProviders.clear();
    linkResolvers.clear();
}

} // namespace orva
