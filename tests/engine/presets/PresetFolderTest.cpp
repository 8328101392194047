// The preset folder tree: collecting it, writing a tree into folders (names
// from outside never leave the target), the filter, and the factory presets
// written at start-up into a missing folder only.

#include <gtest/gtest.h>

#include "tests/ScopedAppDataFolder.h"
#include "tests/engine/presets/PresetTestFiles.h"

#include "engine/files/FileHandler.h"
#include "engine/files/ZCompressor.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/presets/PresetMetadata.h"
#include "engine/presets/UserPresetFiles.h"

namespace orva {
namespace {

// Builds a bare tree node with the two properties the preset tree uses for a file or folder. The
// name goes in unchecked, so tests can pass names that extraction has to refuse.
juce::ValueTree node (const char* type, const juce::String& name, bool isDirectory)
{
    juce::ValueTree v (type);
    v.setProperty ("FileName", name, nullptr);
    v.setProperty ("isDirectory", isDirectory, nullptr);
    return v;
}

// The name carries no extension: "Deep" ends up on disk as Deep.preset. The Preset child is what
// gets written into the file; a PresetFile node without it gives an empty file.
juce::ValueTree presetNode (const juce::String& name)
{
    auto v = node ("PresetFile", name, false);
    v.appendChild (juce::ValueTree ("Preset").setProperty ("Version", "1.0.0", nullptr), nullptr);
    return v;
}

// Packs a tree with the user preset dictionary into a blob that extractEmbeddedUserPresets can
// take. EXPECT is used because gtest's ASSERT macros can't return from a function with a result.
juce::MemoryBlock compress (const juce::ValueTree& tree)
{
    zstd::ZCompressor<UserPresetDictionaryProvider> compressor;
    juce::MemoryBlock mb;
    EXPECT_TRUE (compressor.compress (tree, mb).wasOk());
    return mb;
}

// Reads the whole embedded stream into a block of its own, so that a test can cut or alter copies
// of it.
juce::MemoryBlock embeddedFactoryPresets()
{
    std::unique_ptr<juce::InputStream> stream (getEmbeddedData (4));
    juce::MemoryBlock mb;
    stream->readIntoMemoryBlock (mb);
    return mb;
}

class PresetFolders : public ::testing::Test
{
protected:
    // Must stay declared before root: members are initialised in declaration order, and root asks
    // this object for its folder.
    test::ScopedAppDataFolder appData { "presetfolders" };
    const juce::File root = appData.getFolder();
};

TEST_F (PresetFolders, CollectedTreeWritesTheSameFoldersBack)
{
    const auto source = root.getChildFile ("source");
    const auto preset = test::smallPresetText();

    // Six files go in and three are collected: My Sound, InBank and AtRoot. The others are hidden,
    // not parseable, or one folder below the category level.
    test::writeBytes (source.getChildFile ("Piano.v2/Soft/My Sound.preset"), preset);
    test::writeBytes (source.getChildFile ("Piano.v2/Soft/.hidden.preset"), preset);
    test::writeBytes (source.getChildFile ("Piano.v2/Soft/Broken.preset"), "<Preset");
    test::writeBytes (source.getChildFile ("Piano.v2/Soft/Deeper/Lost.preset"), preset);
    test::writeBytes (source.getChildFile ("Piano.v2/InBank.preset"), preset);
    test::writeBytes (source.getChildFile ("AtRoot.preset"), preset);

    const auto tree = UserPresetFiles::collectPresetTree (source);
    ASSERT_TRUE (tree.hasType ("UserPresets"));
    // One bank and the preset lying directly in the root; the folder comes first.
    ASSERT_EQ (tree.getNumChildren(), 2);

    const auto bank = tree.getChild (0);
    EXPECT_EQ (bank.getType().toString(), "Bank");
    EXPECT_EQ (bank["FileName"].toString(), "Piano"); // cut before the last dot
    EXPECT_TRUE ((bool) bank["isDirectory"]);
    ASSERT_EQ (bank.getNumChildren(), 2);
    EXPECT_EQ (bank.getChild (0).getType().toString(), "Category");
    EXPECT_EQ (bank.getChild (1)["FileName"].toString(), "InBank");

    const auto category = bank.getChild (0);
    ASSERT_EQ (category.getNumChildren(), 1); // no hidden, broken or deeper presets
    EXPECT_EQ (category.getChild (0)["FileName"].toString(), "My Sound");
    EXPECT_TRUE (category.getChild (0).getChild (0).hasType ("Preset"));
    EXPECT_EQ (tree.getChild (1)["FileName"].toString(), "AtRoot");

    const auto target = root.getChildFile ("target");
    target.createDirectory();
    ASSERT_TRUE (UserPresetFiles::extractPresetFolder (tree, target).wasOk());
    // The names come from the nodes, not from the source folder, so "Piano.v2" comes back as
    // "Piano". The .preset extension is added again on writing.
    EXPECT_EQ (test::listFiles (target).joinIntoString ("|"),
               "AtRoot.preset|Piano|Piano/InBank.preset|Piano/Soft|Piano/Soft/My Sound.preset");

    const auto written = target.getChildFile ("Piano/Soft/My Sound.preset");
    EXPECT_TRUE (test::hasOnlyCrLfAndNoBom (test::bytesOf (written)));
    // Compared as parsed trees, because the written text need not match the source byte for byte.
    EXPECT_TRUE (UserPresetFiles::readPresetFile (written).preset.isEquivalentTo (category.getChild (0).getChild (0)));
}

TEST_F (PresetFolders, ExtractionFollowsTheNodes)
{
    // The writer goes as deep as the nodes do: B/C/D is one folder deeper than what collecting a
    // folder on disk gives.
    juce::ValueTree tree ("UserPresets");
    auto bank = node ("Bank", "B", true);
    auto deep = node ("Category", "C", true);
    auto deeper = node ("Category", "D", true);
    deeper.appendChild (presetNode ("Deep"), nullptr);
    deep.appendChild (deeper, nullptr);
    bank.appendChild (deep, nullptr);
    bank.appendChild (node ("PresetFile", "Empty", false), nullptr); // no child: an empty file

    auto unnamed = node ("Category", "", true); // skipped with all below it
    unnamed.appendChild (presetNode ("Never"), nullptr);
    bank.appendChild (unnamed, nullptr);
    tree.appendChild (bank, nullptr);

    ASSERT_TRUE (UserPresetFiles::extractPresetFolder (tree, root).wasOk());
    EXPECT_EQ (test::listFiles (root).joinIntoString ("|"), "B|B/C|B/C/D|B/C/D/Deep.preset|B/Empty.preset");
    // getSize() is also 0 for a missing file, so it is the listing above that proves the file
    // exists.
    EXPECT_EQ (root.getChildFile ("B/Empty.preset").getSize(), 0);

    // an existing file is overwritten; one that can't be written is named and the rest still written
    root.getChildFile ("B/C/D/Deep.preset").replaceWithText ("old");
    // A folder with the preset's file name makes this one write fail without changing any
    // permissions.
    root.getChildFile ("B/Blocked.preset").createDirectory();
    // A ValueTree is a handle to shared data, so adding to bank also changes the bank inside tree.
    // It doesn't need to be appended again.
    bank.appendChild (presetNode ("Blocked"), nullptr);
    const auto r = UserPresetFiles::extractPresetFolder (tree, root);
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains (root.getChildFile ("B/Blocked.preset").getFullPathName())) << r.getErrorMessage();
    // "old" is no XML, so a valid preset here means the file was replaced even though the call as
    // a whole failed.
    EXPECT_TRUE (UserPresetFiles::readPresetFile (root.getChildFile ("B/C/D/Deep.preset")).preset.isValid());
}

TEST_F (PresetFolders, NamesThatLeaveTheFolderRefuseTheWholeTree)
{
    // The target lies two levels below root, so a name that climbs out with ".." would still land
    // inside root, where the listing shows it.
    const auto target = root.getChildFile ("inside/target");
    target.createDirectory();

    // The list is the same on every platform: a backslash or a drive prefix has to be refused even
    // where the file system would accept it as part of a name.
    for (const juce::String bad : { "..", ".", "../escape", "a/b", "a\\b", "C:evil", "/abs", "x\ny", "", ".hidden" })
    {
        for (const bool asFolder : { false, true })
        {
            if (bad.isEmpty() && asFolder)
                continue; // an unnamed folder is skipped, not refused

            SCOPED_TRACE (bad + (asFolder ? " as folder" : " as file"));
            juce::ValueTree tree ("UserPresets");
            auto bank = node ("Bank", "Good", true);
            // This valid preset comes before the bad name in the tree. If names were checked only
            // while writing, Good/Fine.preset would already be on disk when the bad one is met,
            // and the listing below would show it.
            bank.appendChild (presetNode ("Fine"), nullptr);
            auto category = node ("Category", "Soft", true);

            if (asFolder)
            {
                auto evil = node ("Category", bad, true);
                evil.appendChild (presetNode ("Payload"), nullptr);
                category.appendChild (evil, nullptr);
            }
            else
            {
                category.appendChild (presetNode (bad), nullptr);
            }

            bank.appendChild (category, nullptr);
            tree.appendChild (bank, nullptr);

            const auto r = UserPresetFiles::extractPresetFolder (tree, target);
            EXPECT_TRUE (r.failed());
            // The message has to quote the offending name as given; for the unnamed file that
            // means two quotes with nothing between them.
            EXPECT_TRUE (r.getErrorMessage().contains ("\"" + bad + "\"")) << r.getErrorMessage();
            EXPECT_TRUE (test::listFiles (root).joinIntoString ("|") == "inside|inside/target") << test::listFiles (root).joinIntoString ("|");

            // the same through the start-up path: no folder is made
            const auto presets = root.getChildFile ("inside/User Presets");
            const auto blob = compress (tree);
            EXPECT_TRUE (extractEmbeddedUserPresets (blob.getData(), blob.getSize(), presets).failed());
            EXPECT_TRUE (test::listFiles (root).joinIntoString ("|") == "inside|inside/target");
        }
    }

    // a single file node is checked too
    EXPECT_TRUE (UserPresetFiles::extractPresetFile (presetNode ("../x"), target).failed());
    // From inside/target, "../x" would resolve to inside/x.preset.
    EXPECT_FALSE (root.getChildFile ("inside/x.preset").exists());

    // nesting beyond the limit is refused
    juce::ValueTree tree ("UserPresets");
    auto parent = tree;

    // The <= makes maxFolderDepth + 1 nested folders, one more than the limit. Each round moves
    // the parent handle down to the new child, while tree keeps pointing at the top.
    for (int i = 0; i <= UserPresetFiles::maxFolderDepth; ++i)
    {
        auto child = node ("Category", "L" + juce::String (i), true);
        parent.appendChild (child, nullptr);
        parent = child;
    }

    EXPECT_TRUE (UserPresetFiles::extractPresetFolder (tree, target).failed());
    // The depth, too, is checked before anything is written, so not even the outer folders appear.
    EXPECT_TRUE (test::listFiles (target).isEmpty());
}

TEST_F (PresetFolders, FilterKeepsFoldersAndUsablePresets)
{
    const auto folder = root.getChildFile ("f");
    juce::Array<juce::File> files { folder.getChildFile ("a.preset"), folder.getChildFile ("B.PRESET"),
                                    folder.getChildFile (".c.preset"), folder.getChildFile ("d.txt"),
                                    folder.getChildFile ("Sub.folder") };

    // The first four entries become files with the same valid content, so only their names can
    // decide what the filter keeps. The fifth becomes a folder.
    for (int i = 0; i < 4; ++i)
        test::writeBytes (files[i], test::smallPresetText());

    files[4].createDirectory();

    // Filters the array in place and keeps the order: of the five, index 0 stays and the folder
    // moves from index 4 to 1. B.PRESET is dropped because of its upper-case extension.
    PresetMetadata::filterPresetFiles (nullptr, files);
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (files[0].getFileName(), "a.preset");
    EXPECT_EQ (files[1].getFileName(), "Sub.folder");

    // the node builder takes any letter case
    EXPECT_TRUE (UserPresetFiles::createPresetFileNode (folder.getChildFile ("B.PRESET")).isValid());
    EXPECT_FALSE (UserPresetFiles::createPresetFileNode (folder.getChildFile (".c.preset")).isValid());
}

//==============================================================================
TEST_F (PresetFolders, FactoryPresetsAreWrittenIntoAMissingFolderOnly)
{
    const auto blob = embeddedFactoryPresets();
    const auto folder = FrontendHandler::getUserPresetFolder();
    // Stops here if there is no preset folder, before the test writes or deletes anything through
    // it.
    ASSERT_NE (folder, juce::File());

    // Without a third argument the presets go into the user preset folder, as the listing shows.
    ASSERT_TRUE (extractEmbeddedUserPresets (blob.getData(), blob.getSize()).wasOk());
    const auto first = test::listFiles (folder);
    EXPECT_TRUE (first.contains ("Factory/Soft"));
    EXPECT_TRUE (first.contains ("Factory/Bright"));

    const auto presets = folder.findChildFiles (juce::File::findFiles, true, "*.preset");
    // A lower bound, so adding factory presets doesn't break the test. The deletion below needs at
    // least one.
    EXPECT_GE (presets.size(), 4);

    for (const auto& f : presets)
    {
        const auto read = UserPresetFiles::readPresetFile (f);
        ASSERT_TRUE (read.preset.isValid()) << read.error;
        const auto content = read.preset.getChildWithName ("Content");
        EXPECT_EQ (content["Processor"].toString(), "Interface");
        EXPECT_TRUE (content.getChildWithProperty ("id", "Volume").isValid());
        EXPECT_TRUE (content.getChildWithProperty ("id", "Release").isValid());
        EXPECT_TRUE (test::hasOnlyCrLfAndNoBom (test::bytesOf (f)));
    }

    // a deleted preset does not come back while the folder exists
    presets[0].deleteFile();
    ASSERT_TRUE (extractEmbeddedUserPresets (blob.getData(), blob.getSize()).wasOk());
    // The listing counts folders as well; it is shorter by just the deleted file, so the second
    // call succeeded without writing anything.
    EXPECT_EQ (test::listFiles (folder).size(), first.size() - 1);

    // a deleted folder does
    folder.deleteRecursively();
    ASSERT_TRUE (extractEmbeddedUserPresets (blob.getData(), blob.getSize()).wasOk());
    EXPECT_EQ (test::listFiles (folder), first);
}

TEST_F (PresetFolders, StartingWithoutTheFolderWritesTheFactoryPresetsAnew)
{
    const auto folder = FrontendHandler::getUserPresetFolder();
    juce::StringArray first;

    // Both rounds begin without the folder, as the first one deletes it at its end. Creating the
    // processor has to write the presets by itself.
    for (int start = 0; start < 2; ++start)
    {
        std::unique_ptr<FrontendProcessor> processor (createProcessorFromEmbeddedData());
        const auto files = test::listFiles (folder);
        EXPECT_TRUE (files.contains ("Factory/Soft")) << files.joinIntoString ("|");
        EXPECT_TRUE (files.contains ("Factory/Bright"));

        if (start == 0)
            first = files;
        else
            EXPECT_EQ (files, first);

        // The 20 characters are the length of "The factory presets ", the start of the unpacking
        // error, so this checks that no such message is shown.
        EXPECT_NE (processor->getCurrentOverlayMessage().substring (0, 20), "The factory presets ");
        // The processor is destroyed first, so the folder isn't removed under a running instance.
        processor.reset();
        folder.deleteRecursively();
    }
}

TEST_F (PresetFolders, ABrokenBlobIsReportedAndTheNextStartTriesAgain)
{
    const auto blob = embeddedFactoryPresets();
    const auto folder = FrontendHandler::getUserPresetFolder();

    juce::MemoryBlock cut (blob.getData(), blob.getSize() / 2);
    juce::MemoryBlock garbage (blob);
    // XOR with a non-zero value is certain to change the byte, whatever it was.
    static_cast<char*> (garbage.getData())[garbage.getSize() / 2] ^= 0x55;
    // This blob unpacks properly, but its root is a Preset instead of UserPresets, so the type of
    // the tree has to be checked too.
    auto other = compress (juce::ValueTree ("Preset"));

    for (const juce::MemoryBlock* broken : { &cut, &garbage, &other })
    {
        const auto r = extractEmbeddedUserPresets (broken->getData(), broken->getSize());
        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().startsWith ("The factory presets can't be unpacked")) << r.getErrorMessage();
        // A folder left behind would count as existing at the next start, and the factory presets
        // would then never be written.
        EXPECT_FALSE (folder.exists());
        EXPECT_FALSE (folder.getSiblingFile ("User Presets.unpacking").exists());
    }

    EXPECT_TRUE (extractEmbeddedUserPresets (nullptr, 0).failed());

    // a file where the folder belongs is named, and stays
    folder.replaceWithText ("mine");
    const auto blocked = extractEmbeddedUserPresets (blob.getData(), blob.getSize());
    EXPECT_TRUE (blocked.getErrorMessage().contains (folder.getFullPathName())) << blocked.getErrorMessage();
    EXPECT_EQ (folder.loadFileAsString(), "mine");
    // The file has to go before the last call, which then succeeds with the same blob: the earlier
    // failures leave nothing that blocks a retry.
    folder.deleteFile();

    ASSERT_TRUE (extractEmbeddedUserPresets (blob.getData(), blob.getSize()).wasOk());
    EXPECT_GE (folder.findChildFiles (juce::File::findFiles, true, "*.preset").size(), 4);
}

} // namespace
} // namespace orva
