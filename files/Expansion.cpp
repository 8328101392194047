/*
 * Manages one expansion folder: it reads the info tree, completes it with defaults, writes it back
 * as XML, creates the subfolders and fills the pools. The constructor only sets up audio formats
 * and the sound pool; initialise() has to run before names and properties exist, and until then
 * the getters return empty results. The info tree in data is the shared state that the cached
 * values, the getters and the saving all use. Info files pass a size and a nesting limit before
 * the XML parser sees them. The destructor saves the tree once more.
 */
#include "files/Expansion.h"

#include "codec/OrvaLosslessAudioFormat.h"
#include "files/PoolCollection.h"
#include "sampler/ModulatorSamplerSoundPool.h"

namespace orva
{

namespace
{

const juce::String expansionProductName ("Tessaro");
const juce::String expansionProductVersion ("1.0.0");

// The info tree of another kind of pack; such a folder keeps it and gets no
// "expansion_info.xml".
bool hasForeignInfoFile (const juce::File& root)
{
    return root.getChildFile ("info.oxi").existsAsFile() || root.getChildFile ("info.oxp").existsAsFile();
}

// Whether XML text opens more than maxDepth elements inside each other. The
// framework's parser recurses once per level; this scan errs towards deeper.
bool nestsDeeperThan (const juce::String& text, int maxDepth)
{
    // An opening tag adds one and a closing tag takes one off, so b inside a runs 1, 2, 1, 0. A
    // self-closing element adds one that nothing takes off: a root with 64 of them reaches 65.
    int depth = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        if (p.getAndAdvance() != '<')
            continue;

        // After a final '<' this reads the terminating zero, which counts as an opening tag.
        const auto next = *p;

        // The floor at 0 keeps stray closing tags from hiding depth: after ten of them, 70 nested
        // elements would otherwise count as 60 and pass a limit of 64. Declarations and comments,
        // which start with '?' or '!', do not count.
        if (next == '/')
            depth = juce::jmax (0, depth - 1);
        else if (next != '?' && next != '!' && ++depth > maxDepth)
            return true;
    }

    return false;
}

} // namespace

//==============================================================================
juce::ValueTree Expansion::parseInfo (const void* data, size_t numBytes)
{
    constexpr int maxDepth = 64;

    if (data == nullptr || numBytes == 0 || numBytes > (size_t) maxInfoFileBytes)
        return {};

    const auto text = juce::String::createStringFromData (data, (int) numBytes);

    // Data that does not begin like XML ends here at the cheap test, before the scan of the whole
    // text.
    if (! text.trimStart().startsWithChar ('<') || nestsDeeperThan (text, maxDepth))
        return {};

    auto xml = juce::parseXML (text);

    if (xml == nullptr)
        return {};

    auto v = juce::ValueTree::fromXml (*xml);
    const auto inner = v.getChildWithName ("ExpansionInfo");

    // An "ExpansionInfo" root is taken as it is, and one wrapped directly inside another root is
    // lifted out. A root of another type without such a child is returned unchanged.
    if (v.hasType ("ExpansionInfo") || ! inner.isValid())
        return v;

    // The copy has no parent, so a tree saved later has "ExpansionInfo" as its root element.
    return inner.createCopy();
}

namespace
{

// The info tree of a file, or an invalid tree.
juce::ValueTree readInfoFile (const juce::File& f)
{
    // The size is tested on the file itself, so an oversized file is never loaded into memory.
    if (! f.existsAsFile() || f.getSize() > Expansion::maxInfoFileBytes)
        return {};

    juce::MemoryBlock data;

    if (! f.loadFileAsData (data))
        return {};

    return Expansion::parseInfo (data.getData(), data.getSize());
}

void createFolderOfType (const juce::File& root, FileHandlerBase::SubDirectories type)
{
    const auto f = root.getChildFile (FileHandlerBase::getSubDirectoryName (type));

    if (! f.isDirectory())
        f.createDirectory();
}

} // namespace

//==============================================================================
Expansion::Data::Data (const juce::File& root, juce::ValueTree tree) : v (tree)
{
    // The default is the folder name up to its last dot: "Pads" stays "Pads", but "Pads 1.2"
    // becomes "Pads 1".
    name.referTo (v, "Name", nullptr, root.getFileNameWithoutExtension());
    projectName.referTo (v, "ProjectName", nullptr, expansionProductName);
    version.referTo (v, "Version", nullptr, "1.0.0");
    projectVersion.referTo (v, "ProjectVersion", nullptr, expansionProductVersion);
    tags.referTo (v, "Tags", nullptr, juce::String());

    // A cached value returns its default without storing it. Writing the defaults into the tree
    // makes them visible to getProperty() and to the saved XML, which read the tree directly. A
    // property that is present but empty is kept.
    auto addDefault = [this] (juce::CachedValue<juce::String>& value)
    {
        if (! v.hasProperty (value.getPropertyID()))
            v.setProperty (value.getPropertyID(), value.getDefault(), nullptr);
    };

    addDefault (name);
    addDefault (version);
    addDefault (projectName);
    addDefault (projectVersion);
    addDefault (tags);
}

//==============================================================================
Expansion::Expansion (MainController* mc, const juce::File& folder)
    : FileHandlerBase (mc), root (folder)
{
    formatManager.registerBasicFormats();
    // The manager takes ownership of the format; false means it does not become the default one.
    formatManager.registerFormat (new zorc::OrvaLosslessAudioFormat(), false);

    // Every file handler has a sound pool for the samples of its maps.
    ModulatorSamplerSoundPool::createFor (mc, *this);
}

Expansion::~Expansion()
{
    // Saving needs data, so it comes before the reset below. An expansion that was never
    // initialised has none and writes nothing.
    saveExpansionInfoFile();
    masterReference.clear();
    formatManager.clearFormats();
    data = nullptr;
}

juce::Array<FileHandlerBase::SubDirectories> Expansion::getSubDirectoryTypes() const
{
    return { AdditionalSourceCode, Images, AudioFiles, SampleMaps, MidiFiles, Samples, UserPresets };
}

juce::Result Expansion::initialise()
{
    data = std::make_unique<Data> (root, loadExpansionInfo (root));
    // Saved at once, so a new folder gets its info file with the defaults in it.
    saveExpansionInfoFile();

    // The samples folder is created for every expansion type, the others for file-based ones only.
    createFolderOfType (root, Samples);

    if (getExpansionType() == FileBased)
        for (auto t : { AdditionalSourceCode, AudioFiles, Images, SampleMaps, MidiFiles, UserPresets })
            createFolderOfType (root, t);

    updateSubDirectories();

    auto* pools = getPoolCollection();
    // The pools read from the folders, so they load after the folders were created and updated.
    pools->getSampleMapPool()->loadAllFilesFromFolder();
    pools->getMidiFilePool()->loadAllFilesFromFolder();

    return juce::Result::ok();
}

PoolReference Expansion::createReference (const juce::String& relativePath, SubDirectories type)
{
    const auto folder = getFolderOfType (type);

    if (folder == juce::File())
        return {};

    return PoolReference (getMainController(), folder.getChildFile (relativePath).getFullPathName(), type);
}

juce::String Expansion::getWildcardReference() const
{
    // A Name of "Pads" gives "{EXP::Pads}"; before initialise() the name part is empty.
    return "{EXP::" + getProperty ("Name") + "}";
}

juce::String Expansion::getName() const
{
    return data != nullptr ? data->name.get() : juce::String();
}

juce::String Expansion::getProperty (const juce::Identifier& id) const
{
    if (data == nullptr)
        return {};

    return data->v.getProperty (id).toString();
}

juce::ValueTree Expansion::getPropertyObject() const
{
    // Callers get a copy, so changing it does not alter the expansion's own tree.
    return data != nullptr ? data->v.createCopy() : juce::ValueTree();
}

void Expansion::saveExpansionInfoFile()
{
    if (data == nullptr || ! root.isDirectory() || hasForeignInfoFile (root))
        return;

    // The two false flags select plain UTF-8 without a byte order mark.
    if (auto xml = data->v.createXml())
        root.getChildFile (getInfoFileName()).replaceWithText (xml->toString(), false, false, "\r\n");
}

juce::ValueTree Expansion::loadExpansionInfo (const juce::File& folder)
{
    // The order is the precedence. A file that is absent, too large or not parseable yields an
    // invalid tree and the next name is tried.
    for (const auto& name : { getInfoFileName(), getInstalledInfoFileName(), juce::String ("info.oxp") })
    {
        auto v = readInfoFile (folder.getChildFile (name));

        if (v.isValid())
            return v;
    }

    // With no usable file the empty tree lets Data fill in every default.
    return juce::ValueTree ("ExpansionInfo");
}

std::function<std::unique_ptr<Expansion> (const juce::File&)> Expansion::createFolderBasedCreator (MainController* mc)
{
    // The controller is captured as a plain pointer and must outlive the returned function. The
    // expansion comes back uninitialised; the caller has to run initialise().
    return [mc] (const juce::File& folder) { return std::make_unique<Expansion> (mc, folder); };
}

juce::String Expansion::getExpansionTypeName (int type)
{
    return type == FileBased ? "FileBased" : "Undefined";
}

} // namespace orva
