// ov_content_builder: the build steps of the instrument content.
//
//   ov_content_builder piano <sound font> <sample folder> <pool source folder> [<reuse folder>]
//       records the piano from the sound font into monolith files in the
//       sample folder and writes its sample map as SampleMaps/Piano.xml below
//       the pool source folder. The recordings are kept with a stamp of what
//       made them: when it matches, nothing is recorded again, and a reuse
//       folder holding matching recordings (another build's) is copied from
//   ov_content_builder preset <preset.xml> <out>
//       the module-tree preset as one zstd frame (preset dictionary)
//   ov_content_builder external <out> [<scripts folder> [<help pages folder>]]
//       the external-files tree: the scripts and the help pages (script dictionary)
//   ov_content_builder userpresets <folder> <out>
//       the user-preset folder as a "UserPresets" tree (user-preset dictionary);
//       a missing folder gives an empty tree
//   ov_content_builder embed <out.cpp> <name>=<file>...
//       a source file defining OvInstrumentData::<name> and <name>Size per file
//   ov_content_builder archive <sample folder> <archive.or1> <part size in MB>
//       the recordings as a sample archive: each monolith file as FLAC data,
//       split into part files (.or2, ...) of about the given size
//   ov_content_builder install <archive.or1>
//       extracts the sample archive into the sample folder as the product's
//       sample installer does, and links the sample folder

#include "engine/codec/ZorcArchiver.h"
#include "engine/files/FileHandler.h"
#include "engine/files/ZCompressor.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/codec/ZorcArchiveWriter.h"
#include "test-tools/sample-sets/SoundFontPiano.h"

#include <chrono>
#include <iostream>

namespace {

int fail (const juce::String& message)
{
    std::cerr << "ov_content_builder: " << message << "\n";
    return 1;
}

template <typename Provider>
int writeCompressed (const juce::ValueTree& tree, const juce::File& target)
{
    zstd::ZCompressor<Provider> compressor;
    juce::MemoryBlock frame;
    const auto r = compressor.compress (tree, frame);

    if (r.failed())
        return fail (r.getErrorMessage());

    target.getParentDirectory().createDirectory();

    if (! target.replaceWithData (frame.getData(), frame.getSize()))
        return fail ("cannot write " + target.getFullPathName());

    return 0;
}

juce::ValueTree createPresetFileNode (const juce::File& file)
{
    auto parsed = orva::BoundedParsing::parseXmlFile (file);

    if (parsed.xml == nullptr)
    {
        std::cerr << "ov_content_builder: skipped " << file.getFullPathName() << ": " << parsed.error << "\n";
        return {};
    }

    const auto& xml = parsed.xml;
    juce::ValueTree node ("PresetFile");
    node.setProperty ("FileName", file.getFileNameWithoutExtension(), nullptr);
    node.setProperty ("isDirectory", false, nullptr);
    node.appendChild (juce::ValueTree::fromXml (*xml), nullptr);
    return node;
}

void addFolder (juce::ValueTree& parent, const juce::File& folder, const char* childType, bool withChildFolders)
{
    if (withChildFolders)
    {
        auto folders = folder.findChildFiles (juce::File::findDirectories, false);
        folders.sort();

        for (const auto& f : folders)
        {
            juce::ValueTree node (childType);
            node.setProperty ("FileName", f.getFileNameWithoutExtension(), nullptr);
            node.setProperty ("isDirectory", true, nullptr);
            addFolder (node, f, "Category", juce::String (childType) == "Bank");
            parent.appendChild (node, nullptr);
        }
    }

    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.preset");
    files.sort();

    for (const auto& f : files)
        if (auto node = createPresetFileNode (f); node.isValid())
            parent.appendChild (node, nullptr);
}

/** The recordings' stamp: what made them, and their sample map. */
juce::ValueTree readStamp (const juce::File& sampleFolder, const juce::String& description)
{
    const auto stamp = sampleFolder.getChildFile ("Piano.stamp");

    if (! sampleFolder.getChildFile ("Piano.ch1").existsAsFile())
        return {};

    if (auto xml = orva::BoundedParsing::parseXmlFile (stamp).xml)
    {
        const auto tree = juce::ValueTree::fromXml (*xml);

        if (tree.hasType ("PianoRecordings") && tree["Description"].toString() == description
            && tree.getChildWithName ("samplemap").isValid())
            return tree.getChildWithName ("samplemap").createCopy();
    }

    return {};
}

void writeIfChanged (const juce::File& target, const juce::String& text)
{
    if (target.existsAsFile() && target.loadFileAsString() == text)
        return;

    target.getParentDirectory().createDirectory();

    if (! target.replaceWithText (text))
        throw std::runtime_error ("cannot write " + target.getFullPathName().toStdString());
}

// Records the piano unless the sample folder (or the reuse folder) already
// holds recordings made the same way. The stamp is written last, so an
// interrupted run records again.
int writePiano (const juce::File& soundFont, const juce::File& sampleFolder, const juce::File& poolFolder, const juce::File& reuseFolder)
{
    const auto spec = orva::samplesets::SoundFontPianoSpec::makeDefault (soundFont);
    const auto description = spec.describe();
    const auto mapFile = poolFolder.getChildFile ("SampleMaps/Piano.xml");
    const auto stampFile = sampleFolder.getChildFile ("Piano.stamp");
    const auto monolith = sampleFolder.getChildFile ("Piano.ch1");

    auto map = readStamp (sampleFolder, description);

    if (! map.isValid() && reuseFolder != juce::File() && reuseFolder != sampleFolder)
    {
        if (auto reused = readStamp (reuseFolder, description); reused.isValid())
        {
            sampleFolder.createDirectory();
            stampFile.deleteFile();

            if (! reuseFolder.getChildFile ("Piano.ch1").copyFileTo (monolith)
                || ! reuseFolder.getChildFile ("Piano.stamp").copyFileTo (stampFile))
                throw std::runtime_error ("cannot copy the recordings from " + reuseFolder.getFullPathName().toStdString());

            std::cout << "piano: recordings copied from " << reuseFolder.getFullPathName() << "\n";
            map = reused;
        }
    }

    if (! map.isValid())
    {
        stampFile.deleteFile();
        const auto started = std::chrono::steady_clock::now();
        map = orva::samplesets::writeSoundFontPiano (spec, "Piano", sampleFolder);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;

        juce::ValueTree stamp ("PianoRecordings");
        stamp.setProperty ("Description", description, nullptr);
        stamp.appendChild (map.createCopy(), nullptr);
        writeIfChanged (stampFile, stamp.toXmlString());

        std::cout << "piano: " << map.getNumChildren() << " recordings, "
                  << juce::File::descriptionOfSizeInBytes (monolith.getSize()) << ", made in "
                  << juce::String (took.count(), 1) << " s\n";
    }

    writeIfChanged (mapFile, map.toXmlString());
    return 0;
}

// The recordings as an archive: the monoliths' lengths come from the sample
// map in the stamp (their stored length is rounded up to whole codec blocks).
int writeSampleArchive (const juce::File& sampleFolder, const juce::File& archive, juce::int64 partBytes)
{
    const auto parsed = orva::BoundedParsing::parseXmlFile (sampleFolder.getChildFile ("Piano.stamp"));
    const auto& stamp = parsed.xml;

    if (stamp == nullptr)
        return fail ("no recordings in " + sampleFolder.getFullPathName() + ": " + parsed.error);

    const auto map = juce::ValueTree::fromXml (*stamp).getChildWithName ("samplemap");
    juce::int64 numFrames = 0;

    for (const auto& s : map)
        numFrames = juce::jmax (numFrames, (juce::int64) s["MonolithOffset"] + (juce::int64) s["MonolithLength"]);

    const auto started = std::chrono::steady_clock::now();
    auto monoliths = sampleFolder.findChildFiles (juce::File::findFiles, false, "Piano.ch*");
    monoliths.sort();

    if (monoliths.isEmpty() || numFrames == 0)
        return fail ("no recordings in " + sampleFolder.getFullPathName());

    zorc::ArchiveSpec spec;
    spec.metadata = juce::JSON::toString (juce::var (new juce::DynamicObject()), true);
    spec.maxPartBytes = partBytes;
    juce::Array<juce::File> flacFiles;

    for (const auto& m : monoliths)
    {
        const auto flac = archive.getSiblingFile (m.getFileName() + ".flac");
        zorc::encodeMonolithAsFlac (m, flac, numFrames);
        flacFiles.add (flac);
        spec.entries.push_back ({ m.getFileName(), flac, m.getLastModificationTime() });
    }

    const auto parts = zorc::writeArchive (spec, archive);

    for (const auto& f : flacFiles)
        f.deleteFile();

    juce::int64 size = 0;

    for (const auto& p : parts)
        size += p.getSize();

    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::cout << "piano archive: " << parts.size() << " files, " << juce::File::descriptionOfSizeInBytes (size)
              << ", made in " << juce::String (took.count(), 1) << " s\n";
    return 0;
}

/** Prints the extraction's status texts and errors. */
struct PrintingListener : zorc::ZorcArchiver::Listener
{
    void reportStatus (const juce::String& s) override
    {
        if (s.startsWith ("Extracting") || s.startsWith ("Decompressing") || s.startsWith ("Can't"))
            std::cout << s << "\n";
    }

    void reportDetail (const juce::String&) override {}
    void reportError (const juce::String& e) override { std::cerr << "ov_content_builder: " << e << "\n"; }
};

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto command = args[0];

    if (command == "archive" && args.size() == 4)
    {
        try
        {
            return writeSampleArchive (cwd.getChildFile (args[1]), cwd.getChildFile (args[2]),
                                       (juce::int64) args[3].getLargeIntValue() * 1024 * 1024);
        }
        catch (const std::exception& e)
        {
            return fail (e.what());
        }
    }

    if (command == "piano" && (args.size() == 4 || args.size() == 5))
    {
        try
        {
            return writePiano (cwd.getChildFile (args[1]), cwd.getChildFile (args[2]), cwd.getChildFile (args[3]),
                               args.size() == 5 ? cwd.getChildFile (args[4]) : juce::File());
        }
        catch (const std::exception& e)
        {
            return fail (e.what());
        }
    }

    if (command == "preset" && args.size() == 3)
    {
        auto parsed = orva::BoundedParsing::parseXmlFile (cwd.getChildFile (args[1]));
        const auto& xml = parsed.xml;

        if (xml == nullptr)
            return fail ("cannot parse " + args[1] + ": " + parsed.error);

        return writeCompressed<orva::PresetDictionaryProvider> (juce::ValueTree::fromXml (*xml), cwd.getChildFile (args[2]));
    }

    if (command == "external" && args.size() >= 2 && args.size() <= 4)
    {
        // The instrument's script files (a folder of ".js" files) travel embedded.
        juce::ValueTree scripts ("ExternalScripts");

        if (args.size() >= 3)
        {
            auto files = cwd.getChildFile (args[2]).findChildFiles (juce::File::findFiles, false, "*.js");
            files.sort();

            for (const auto& f : files)
            {
                juce::ValueTree script ("Script");
                script.setProperty ("FileName", f.getFileName(), nullptr);
                script.setProperty ("Content", f.loadFileAsString(), nullptr);
                scripts.appendChild (script, nullptr);
            }
        }

        juce::ValueTree external ("ExternalFiles");
        external.appendChild (scripts, nullptr);
        external.appendChild (juce::ValueTree ("CustomFonts"), nullptr);

        // The help pages (a folder of ".md" files, subfolders kept), which
        // the product writes into its documentation folder.
        if (args.size() == 4)
        {
            juce::ValueTree docs ("MarkdownDocs");
            const auto folder = cwd.getChildFile (args[3]);
            auto files = folder.findChildFiles (juce::File::findFiles, true, "*.md");
            files.sort();

            for (const auto& f : files)
            {
                juce::ValueTree page ("Page");
                page.setProperty ("FileName", f.getRelativePathFrom (folder).replaceCharacter ('\\', '/'), nullptr);
                page.setProperty ("Content", f.loadFileAsString(), nullptr);
                docs.appendChild (page, nullptr);
            }

            if (docs.getNumChildren() == 0)
                return fail ("no help pages in " + folder.getFullPathName());

            external.appendChild (docs, nullptr);
        }

        return writeCompressed<orva::JavascriptDictionaryProvider> (external, cwd.getChildFile (args[1]));
    }

    if (command == "userpresets" && args.size() == 3)
    {
        juce::ValueTree presets ("UserPresets");
        const auto folder = cwd.getChildFile (args[1]);

        if (folder.isDirectory())
            addFolder (presets, folder, "Bank", true);

        return writeCompressed<orva::UserPresetDictionaryProvider> (presets, cwd.getChildFile (args[2]));
    }

    if (command == "embed" && args.size() >= 2)
    {
        juce::MemoryOutputStream cpp;
        cpp << "// Generated by ov_content_builder.\n#include \"content/OvInstrumentData.h\"\n\nnamespace OvInstrumentData {\n";

        for (int i = 2; i < args.size(); ++i)
        {
            const auto name = args[i].upToFirstOccurrenceOf ("=", false, false);
            juce::MemoryBlock data;

            if (! cwd.getChildFile (args[i].fromFirstOccurrenceOf ("=", false, false)).loadFileAsData (data))
                return fail ("cannot read " + args[i]);

            cpp << "static const unsigned char " << name << "Data[] = {";

            for (size_t b = 0; b < data.getSize(); ++b)
                cpp << (b % 32 == 0 ? "\n" : "") << (int) (unsigned char) data[b] << ",";

            cpp << "0 };\nconst char* " << name << " = (const char*) " << name << "Data;\n"
                << "const int " << name << "Size = " << (int) data.getSize() << ";\n\n";
        }

        cpp << "} // namespace OvInstrumentData\n";
        const auto target = cwd.getChildFile (args[1]);

        if (! target.replaceWithText (cpp.toString()))
            return fail ("cannot write " + target.getFullPathName());

        return 0;
    }

    // What the sample installer does: the archive is extracted into the sample
    // folder the link file names (the application-data folder's "Samples" when
    // there is no link yet), replacing files older than the archive's, and the
    // link file names that folder.
    if (command == "install" && args.size() == 2)
    {
        const auto archive = cwd.getChildFile (args[1]);

        if (! archive.existsAsFile())
            return fail ("no sample archive at " + archive.getFullPathName());

        auto folder = orva::FrontendHandler::hasSampleFolderLink() ? orva::FrontendHandler::getSampleFolder() : juce::File();

        if (folder == juce::File() || ! folder.isDirectory())
        {
            const auto appData = orva::FrontendHandler::getAppDataDirectory();

            if (appData == juce::File())
                return fail ("no application-data folder (HOME is not set)");

            folder = appData.getChildFile ("Samples");
        }

        PrintingListener listener;
        zorc::ZorcArchiver archiver (&listener);
        double fileProgress = 0, partProgress = 0, totalProgress = 0;
        zorc::ZorcArchiver::ExtractionRequest request;
        request.overwriteMode = zorc::ZorcArchiver::OverwriteIfNewer;
        request.sourceFile = archive;
        request.targetDirectory = folder;
        request.fileProgress = &fileProgress;
        request.partProgress = &partProgress;
        request.totalProgress = &totalProgress;

        if (! archiver.extractArchive (request))
            return fail ("cannot install the samples of " + archive.getFileName() + " into " + folder.getFullPathName());

        orva::FrontendHandler::setSampleFolder (folder);
        std::cout << "samples installed in " << folder.getFullPathName() << "\n";
        return 0;
    }

    std::cerr << "usage: ov_content_builder piano <sound font> <sample folder> <pool source folder> [<reuse folder>]\n"
                 "       ov_content_builder preset <preset.xml> <out>\n"
                 "       ov_content_builder external <out> [<scripts folder> [<help pages folder>]]\n"
                 "       ov_content_builder userpresets <folder> <out>\n"
                 "       ov_content_builder embed <out.cpp> <name>=<file>...\n"
                 "       ov_content_builder archive <sample folder> <archive.or1> <part size in MB>\n"
                 "       ov_content_builder install <archive.or1>\n";
    return 2;
}
