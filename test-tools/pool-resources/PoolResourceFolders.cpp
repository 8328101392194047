/*
 * Packs the resource folders of a project into one pool file per resource type. writeAll() walks
 * the target table, writeResourceFile() picks the data type for a folder, and writeFolder() loads
 * that folder into a FolderPool and has the pool's data provider write it out. The load()
 * overloads decode the single files, chosen by the pool's data type. Everything is loaded before a
 * target is touched, and the first failure ends the run and travels back up as a juce::Result.
 */
#include "test-tools/pool-resources/PoolResourceFolders.h"

#include "engine/core/services/BoundedParsing.h"

namespace orva
{

namespace
{

// The load() overloads share one contract: false means the file can't be used and makes
// loadFolder() give up, and the metadata is filled only once the data is valid.
bool load (const juce::File& file, juce::AudioBuffer<float>& data, juce::var& additionalData)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    // The length is 64 bits wide but the buffer takes an int, so longer files are refused before
    // the casts below.
    if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples <= 0
        || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;

    data.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

    if (! reader->read (&data, 0, data.getNumSamples(), 0, true, true))
        return false;

    fillMetadata (*reader, &additionalData);
    return true;
}

bool load (const juce::File& file, juce::Image& data, juce::var& additionalData)
{
    data = juce::ImageFileFormat::loadFrom (file);

    if (! data.isValid())
        return false;

    fillMetadata (data, &additionalData);
    return true;
}

bool load (const juce::File& file, juce::ValueTree& data, juce::var& additionalData)
{
    if (auto xml = orva::BoundedParsing::parseXmlFile (file).xml)
        data = juce::ValueTree::fromXml (*xml);

    // One check covers both failures, unparsable XML and XML that makes no tree. It relies on data
    // coming in invalid, as a new Item's does.
    if (! data.isValid())
        return false;

    fillMetadata (data, &additionalData);
    return true;
}

bool load (const juce::File& file, SharedFileReference<juce::MidiFile>& data, juce::var& additionalData)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk() || ! data.getData().readFrom (stream))
        return false;

    fillMetadata (data, &additionalData);
    return true;
}

// A pool over the files of one folder, loaded once, for writing them out.
template <typename DataType>
class FolderPool : public PoolBase
{
public:
    FolderPool (FileHandlerBase::SubDirectories t) : PoolBase (nullptr, nullptr), type (t) {}

    // A folder that doesn't exist counts as an empty one: the result is ok, the pool has no items
    // and the target is still written.
    juce::Result loadFolder (const juce::File& folder)
    {
        if (! folder.isDirectory())
            return juce::Result::ok();

        auto files = folder.findChildFiles (juce::File::findFiles, true, FileHandlerBase::getFilePatternForType (type),
                                            juce::File::FollowSymlinks::noCycles);
        // Skips dot files such as "._kick.wav", which would match the pattern but fail to decode
        // and stop the whole folder. The order of a folder search isn't fixed, so sorting keeps
        // the item order the same from run to run.
        files.removeIf ([] (const juce::File& f) { return f.getFileName().startsWithChar ('.'); });
        files.sort();

        for (const auto& file : files)
        {
            Item item { PoolReference (this, PoolResourceFolders::getReferenceText (type, folder, file), type), file, {}, {} };

            if (! load (file, item.data, item.additionalData))
                return juce::Result::fail ("Can't read " + file.getFullPathName());

            // Moved because the item holds the decoded data, which can be large.
            items.push_back (std::move (item));
        }

        return juce::Result::ok();
    }

    int getNumLoadedFiles() const override { return (int) items.size(); }

    PoolReference getReference (int index) const override
    {
        // An index out of range gives an empty reference instead of reading past the items.
        return juce::isPositiveAndBelow (index, items.size()) ? items[(size_t) index].ref : PoolReference();
    }

    void clearData() override { items.clear(); }

    juce::var getAdditionalData (const PoolReference& ref) const override
    {
        auto* item = find (ref);
        return item != nullptr ? item->additionalData : juce::var();
    }

    juce::StringArray getTableRowText (int) const override { return {}; }

    // Passes the source file along with the decoded data, so the compressor can use either. An
    // unknown reference writes nothing.
    void writeItemToOutput (juce::OutputStream& output, const PoolReference& ref) override
    {
        if (auto* item = find (ref))
            getDataProvider()->getCompressor()->write (output, item->data, item->file);
    }

    juce::Identifier getDirectoryId() const override { return FileHandlerBase::getSubDirectoryName (type); }
    FileHandlerBase::SubDirectories getFileType() const override { return type; }

private:
    struct Item
    {
        PoolReference ref;
        juce::File file;
        DataType data;
        juce::var additionalData;
    };

    // The pointer leads into items, so it holds only until the vector is added to or cleared.
    const Item* find (const PoolReference& ref) const
    {
        for (const auto& item : items)
            if (item.ref == ref)
                return &item;

        return nullptr;
    }

    FileHandlerBase::SubDirectories type;
    std::vector<Item> items;
};

template <typename DataType>
juce::Result writeFolder (FileHandlerBase::SubDirectories type, const juce::File& folder, const juce::File& target)
{
    FolderPool<DataType> pool (type);

    // Loading comes first so that an unreadable source file leaves the previous target as it was.
    auto result = pool.loadFolder (folder);

    if (result.failed())
        return result;

    if (! target.getParentDirectory().createDirectory())
        return juce::Result::fail ("Can't create " + target.getParentDirectory().getFullPathName());

    // A juce::FileOutputStream opens an existing file at its end, so without this the new pool
    // would be appended to the old one.
    target.deleteFile();
    auto output = std::make_unique<juce::FileOutputStream> (target);

    if (! output->openedOk())
        return juce::Result::fail ("Can't write " + target.getFullPathName());

    // release() gives the stream away, so nothing here may use or delete it afterwards.
    result = pool.getDataProvider()->writePool (output.release(), nullptr);

    // A failed write may leave a partial file, which must not be taken for a finished one.
    if (result.failed())
        target.deleteFile();

    return result;
}

} // namespace

// The order here is the order in which writeAll() writes. The array is built on first use and
// lives until the program ends, so the reference stays valid.
const std::array<PoolResourceFolders::Target, 4>& PoolResourceFolders::getTargets()
{
    static const std::array<Target, 4> targets { { { FileHandlerBase::Images, "ImageResources.dat" },
                                                   { FileHandlerBase::AudioFiles, "AudioResources.dat" },
                                                   { FileHandlerBase::SampleMaps, "SampleMapResources.dat" },
                                                   { FileHandlerBase::MidiFiles, "MidiFilesResources.dat" } } };
    return targets;
}

// The text an item is known by in the pool, with forward slashes on every platform. An image
// "icons\knob.png" becomes "{PROJECT_FOLDER}icons/knob.png". Sample maps get no prefix and lose
// only their last extension: "Piano/Soft.v2.xml" becomes "Piano/Soft.v2".
juce::String PoolResourceFolders::getReferenceText (FileHandlerBase::SubDirectories type, const juce::File& folder, const juce::File& file)
{
    auto path = file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');

    if (type == FileHandlerBase::SampleMaps)
        return path.upToLastOccurrenceOf (".", false, false);

    return "{PROJECT_FOLDER}" + path;
}

// Each type listed in getTargets() needs a case here, or writeAll() fails when it reaches it.
juce::Result PoolResourceFolders::writeResourceFile (FileHandlerBase::SubDirectories type, const juce::File& folder, const juce::File& target)
{
    switch (type)
    {
        case FileHandlerBase::AudioFiles: return writeFolder<juce::AudioBuffer<float>> (type, folder, target);
        case FileHandlerBase::Images:     return writeFolder<juce::Image> (type, folder, target);
        case FileHandlerBase::SampleMaps: return writeFolder<juce::ValueTree> (type, folder, target);
        case FileHandlerBase::MidiFiles:  return writeFolder<SharedFileReference<juce::MidiFile>> (type, folder, target);
        default:                          return juce::Result::fail ("No resource file for " + FileHandlerBase::getSubDirectoryName (type));
    }
}

// Stops at the first failure and puts the target's file name before the message. Files written
// earlier stay: if the sample maps fail, the new image and audio files are already in place.
juce::Result PoolResourceFolders::writeAll (const juce::File& sourceFolder, const juce::File& targetFolder)
{
    for (const auto& target : getTargets())
    {
        const auto folder = sourceFolder.getChildFile (FileHandlerBase::getSubDirectoryName (target.type));
        auto result = writeResourceFile (target.type, folder, targetFolder.getChildFile (target.fileName));

        if (result.failed())
            return juce::Result::fail (juce::String (target.fileName) + ": " + result.getErrorMessage());
    }

    return juce::Result::ok();
}

} // namespace orva
