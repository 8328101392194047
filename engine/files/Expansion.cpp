/*
 * Runs a content pack from its folder: reads the pack's information into a value tree, keeps that
 * tree and its file in step, and loads the pack's resources through its own pools. Construction
 * only sets up formats and the sound pool; initialise() then reads the tree, binds the cached
 * values, attaches the listener, creates folders and fills pools. From then on a property change
 * leads through the listener to saveExpansionInfoFile(). Getters used before initialise() find no
 * data and return empty values.
 */
#include "engine/files/Expansion.h"

#include "engine/codec/OrvaLosslessAudioFormat.h"
#include "engine/files/PoolCollection.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/core/main_controller/EngineLibraries.h"
#include "engine/core/main_controller/MainController.h"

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
    // Either file is enough to stop saveExpansionInfoFile() from writing, though
    // loadExpansionInfo() can still read its content.
    return root.getChildFile ("info.oxi").existsAsFile() || root.getChildFile ("info.oxp").existsAsFile();
}

} // namespace

//==============================================================================
juce::ValueTree Expansion::parseInfo (const void* data, size_t numBytes, juce::String* error)
{
    auto parsed = BoundedParsing::parseXml (data, numBytes, { (size_t) maxInfoFileBytes, maxInfoDepth });

    if (parsed.xml == nullptr)
    {
        if (error != nullptr)
            *error = parsed.error;

        return {};
    }

    auto v = juce::ValueTree::fromXml (*parsed.xml);
    const auto inner = v.getChildWithName ("ExpansionInfo");

    // A root that is itself "ExpansionInfo" wins over a child of that name. A root of another type
    // without such a child is returned unchanged, so callers can get a tree of any type.
    if (v.hasType ("ExpansionInfo") || ! inner.isValid())
        return v;

    // The copy has no parent, so the result is a root of its own, apart from the document around
    // it.
    return inner.createCopy();
}

juce::ValueTree Expansion::readInfoFile (const juce::File& f)
{
    // A missing file is normal, as loadExpansionInfo() tries several names, so nothing is logged.
    if (! f.existsAsFile())
        return {};

    juce::String error;
    juce::ValueTree v;

    // The size is checked before loading, so an oversized file never gets into memory. A file of
    // exactly 1048576 bytes is still accepted.
    if (f.getSize() > maxInfoFileBytes)
        error = "it is larger than " + BoundedParsing::describeSize ((size_t) maxInfoFileBytes);
    else
    {
        juce::MemoryBlock data;

        if (! f.loadFileAsData (data))
            error = "it can't be read";
        else
            v = parseInfo (data.getData(), data.getSize(), &error);
    }

    if (! v.isValid())
        juce::Logger::writeToLog ("The expansion info file " + f.getFullPathName().quoted() + " was ignored: " + error);

    return v;
}

namespace
{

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
    // A folder called "Strings.v2" gives the default name "Strings", as the part after the last
    // dot is cut off.
    name.referTo (v, "Name", nullptr, root.getFileNameWithoutExtension());
    projectName.referTo (v, "ProjectName", nullptr, expansionProductName);
    version.referTo (v, "Version", nullptr, "1.0.0");
    projectVersion.referTo (v, "ProjectVersion", nullptr, expansionProductVersion);
    tags.referTo (v, "Tags", nullptr, juce::String());

    // A CachedValue returns its default without storing it in the tree. getProperty(),
    // getWildcardReference() and the saved file read the tree itself, so the defaults have to be
    // written there. A property that exists is kept, even when it is empty.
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
    // The manager takes ownership of the format object; false means it isn't made the default
    // format.
    formatManager.registerFormat (new zorc::OrvaLosslessAudioFormat(), false);

    // Every file handler has a sound pool for the samples of its maps.
    if (const auto& makeSoundPool = EngineLibraries::get().makeSoundPool; makeSoundPool != nullptr && mc != nullptr)
        getPoolCollection()->setSoundPool (makeSoundPool (*mc, *this));
}

Expansion::~Expansion()
{
    // Detached first, so that no property change can call back into an object being destroyed.
    if (data != nullptr)
        data->v.removeListener (&infoFileWriter);

    // Has to come before data is released, since saving does nothing without it.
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
    // Matters when initialise() runs again: the old Data is about to be replaced and must not keep
    // the listener.
    if (data != nullptr)
        data->v.removeListener (&infoFileWriter);

    data = std::make_unique<Data> (root, loadExpansionInfo (root));
    // Attached after Data has written its defaults, so up to five added properties cause one save,
    // the call below, and not one each.
    data->v.addListener (&infoFileWriter);
    saveExpansionInfoFile();

    createFolderOfType (root, Samples);

    // The type is virtual: a derived class that returns another value gets only the Samples
    // folder.
    if (getExpansionType() == FileBased)
        for (auto t : { AdditionalSourceCode, AudioFiles, Images, SampleMaps, MidiFiles, UserPresets })
            createFolderOfType (root, t);

    // Runs after the folders were created, so the folder table is built with them in place, and
    // before the pools load.
    updateSubDirectories();

    auto* pools = getPoolCollection();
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
    // Reads the tree, not the cached name. "Name" set to "Strings" gives "{EXP::Strings}"; before
    // initialise() the result is "{EXP::}".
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
    // Changes to the copy neither reach the pack's own tree nor trigger a save.
    return data != nullptr ? data->v.createCopy() : juce::ValueTree();
}

void Expansion::saveExpansionInfoFile()
{
    // A root folder that has been deleted is not created again by a late save, such as the one in
    // the destructor.
    if (data == nullptr || ! root.isDirectory() || hasForeignInfoFile (root))
        return;

    if (auto xml = data->v.createXml())
        if (auto written = WholeFileWriter::writeText (root.getChildFile (getInfoFileName()), xml->toString(), true); written.failed())
            juce::Logger::writeToLog ("The expansion's information was not saved: " + written.getErrorMessage());
}

juce::ValueTree Expansion::loadExpansionInfo (const juce::File& folder)
{
    // The first valid tree wins, so "expansion_info.xml" takes precedence over the other two. A
    // damaged file is logged by readInfoFile() and the next name is tried.
    for (const auto& name : { getInfoFileName(), getInstalledInfoFileName(), juce::String ("info.oxp") })
    {
        auto v = readInfoFile (folder.getChildFile (name));

        if (v.isValid())
            return v;
    }

    return juce::ValueTree ("ExpansionInfo");
}

std::function<std::unique_ptr<Expansion> (const juce::File&)> Expansion::createFolderBasedCreator (MainController* mc)
{
    // The creator keeps the plain pointer mc, so the controller must outlive it. The packs it
    // returns still need initialise().
    return [mc] (const juce::File& folder) { return std::make_unique<Expansion> (mc, folder); };
}

juce::String Expansion::getExpansionTypeName (int type)
{
    return type == FileBased ? "FileBased" : "Undefined";
}

} // namespace orva
