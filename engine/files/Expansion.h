#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/files/FileHandler.h"
#include "engine/files/PoolReference.h"

namespace orva
{

//==============================================================================
/** A content pack: a folder inside the expansion folder with its own audio
    files, images, sample maps, MIDI files, user presets, samples and script
    files, described by its info file "expansion_info.xml".

    It is the file handler of that folder, with a pool collection of its own,
    so the pack's resources load and share like the product's. Nothing is read
    from disk until initialise().

    Created, initialised and destroyed by the ExpansionHandler, on the message
    thread or on the sample-loading thread (never both at once).

    @see ExpansionHandler
*/
class Expansion : public FileHandlerBase
{
public:
    /** The kinds of expansion; this system only has plain folders. */
    enum ExpansionType : int
    {
        FileBased = 0
    };

    /** The properties of an expansion, kept in a value tree that is saved as
        the info file. The cached values follow the tree. */
    struct Data
    {
        /** Binds the values to the tree and writes every default that is
            missing ("Name", "Version", "ProjectName", "ProjectVersion", "Tags"). */
        Data (const juce::File& root, juce::ValueTree tree);

        juce::ValueTree v;
        juce::CachedValue<juce::String> name, projectName, version, projectVersion, tags;

        JUCE_DECLARE_NON_COPYABLE (Data)
    };

    /** The pack of folder; nothing is read until initialise(). */
    Expansion (MainController* mc, const juce::File& folder);

    /** Writes the info file, then releases everything. */
    ~Expansion() override;

    juce::File getRootDirectory() const override { return root; }

    /** AdditionalSourceCode, Images, AudioFiles, SampleMaps, MidiFiles,
        Samples, UserPresets. */
    juce::Array<SubDirectories> getSubDirectoryTypes() const override;

    /** Reads the info file (defaults for what is missing), writes it back,
        creates the missing sub-folders, builds the folder table and loads the
        pack's sample maps and MIDI files. Returns an error text on failure
        (this class always succeeds). */
    virtual juce::Result initialise();

    virtual int getExpansionType() const { return FileBased; }

    /** The reference of the file at relativePath below the type's folder;
        the folder itself for an empty path. */
    virtual PoolReference createReference (const juce::String& relativePath, SubDirectories type);

    /** "{EXP::" + the stored "Name" + "}". */
    juce::String getWildcardReference() const;

    /** The cached name (the folder name when the info file has none); empty
        before initialise(). */
    juce::String getName() const;

    /** A property of the info as text; empty without data or property. */
    juce::String getProperty (const juce::Identifier& id) const;

    /** A copy of the info tree; invalid before initialise(). */
    juce::ValueTree getPropertyObject() const;

    Data* getData() const noexcept { return data.get(); }

    /** Not zero while the instrument uses the expansion: user presets saved
        then name it as required. 0 when made. Any thread. */
    int getInUseValue() const noexcept { return inUse.load(); }
    void setInUseValue (int newValue) noexcept { inUse.store (newValue); }

    juce::AudioFormatManager& getAudioFormatManager() noexcept { return formatManager; }

    /** Writes the info tree to "expansion_info.xml" (CR LF line ends) when
        the root folder exists and holds neither "info.oxi" nor "info.oxp".
        Called on every change of the tree's properties once initialised. */
    void saveExpansionInfoFile();

    /** The info tree of folder's "expansion_info.xml"; without a readable
        one, that of an installed "info.oxi" (or "info.oxp"); otherwise a
        fresh "ExpansionInfo" tree. */
    static juce::ValueTree loadExpansionInfo (const juce::File& folder);

    /** The info tree that the bytes of an info file hold: the XML's root, or
        its child "ExpansionInfo" when it has one. An invalid tree for anything
        else (other forms, more than maxInfoFileBytes, elements nested deeper
        than maxInfoDepth), with the reason in error when it is given. */
    static juce::ValueTree parseInfo (const void* data, size_t numBytes, juce::String* error = nullptr);

    /** parseInfo() of a file; invalid when it doesn't exist, and invalid with
        the reason logged when it can't be read or parsed. */
    static juce::ValueTree readInfoFile (const juce::File& f);

    /** The largest info file read. */
    static constexpr juce::int64 maxInfoFileBytes = 1024 * 1024;

    /** The deepest nesting of an info file's elements (it needs two). */
    static constexpr int maxInfoDepth = 64;

    /** "expansion_info.xml". */
    static juce::String getInfoFileName() { return "expansion_info.xml"; }

    /** "info.oxi": the info file an installation makes of an archive's header. */
    static juce::String getInstalledInfoFileName() { return "info.oxi"; }

    /** The creator an ExpansionHandler is given for folder-based packs. */
    static std::function<std::unique_ptr<Expansion> (const juce::File&)> createFolderBasedCreator (MainController* mc);

    /** The name of an expansion type ("FileBased"); "Undefined" otherwise. */
    static juce::String getExpansionTypeName (int type);

private:
    /** Writes the info file whenever a property of the info tree changes. */
    struct InfoFileWriter : public juce::ValueTree::Listener
    {
        explicit InfoFileWriter (Expansion& e) : expansion (e) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { expansion.saveExpansionInfoFile(); }
        Expansion& expansion;
    };

    juce::File root;
    std::unique_ptr<Data> data;
    InfoFileWriter infoFileWriter { *this };
    juce::AudioFormatManager formatManager;
    std::atomic<int> inUse { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Expansion)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Expansion)
};

} // namespace orva
