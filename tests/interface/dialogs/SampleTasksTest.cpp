// The export of a sample archive and the collection of outside samples, run
// through their dialogs' OK buttons on the dialogs' workers, and the walk
// that lists or strips a preset's sample-map references.

#include <gtest/gtest.h>

#include "engine/codec/ZorcArchiver.h"
#include "interface/dialogs/SampleTasks.h"
#include "engine/files/Expansion.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/files/FileHandler.h"
#include "engine/files/Pool.h"
#include "engine/files/PoolCollection.h"
#include "frontend/FrontendProcessor.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "test-tools/sample-sets/SampleSetWriter.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScopedHomeFolder.h"

namespace orva
{
namespace
{

// Drives the sample export and collection dialogs as a user would and checks the files, message
// boxes and logs they leave behind. The fixture builds its own processor, sample folder and owner
// window for each test and records message boxes in arrays instead of showing them. Tests that run
// a dialog create it with a bare new, click OK and pump the message loop until the dialog has
// deleted itself, so results are picked up in its finish callback. Tests of settings keep the
// dialog on the stack, call takeSettings() and then ask its getters. The last tests need no
// fixture and work on preset trees alone.
struct Window : ModalBaseWindow
{
    explicit Window (MainController* m) : mc (m) {}
    MainController* getMainController() override { return mc; }
    // Not owned: it points at the fixture's processor and is valid only while that lives.
    MainController* mc;
};

// Looks at direct children only and wants the exact text; the first match wins and no match gives
// nullptr. The callers use the result at once, so they rely on the dialog having a button labelled
// "OK".
juce::TextButton* findButton (juce::Component& dialog, const juce::String& name)
{
    for (auto* c : dialog.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c))
            if (b->getButtonText() == name)
                return b;

    return nullptr;
}

// A file that can't be read gives an empty block, not an error, so two missing files would compare
// equal. The archive test therefore checks the file names before it compares contents.
juce::MemoryBlock load (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

/** Names of the files below folder, relative to it, sorted. */
juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;

    // Goes through subfolders too, but lists files only: a folder that carries a file's name
    // doesn't show up, which several expectations below depend on.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        names.add (f.getRelativePathFrom (folder));

    // The order of a folder search isn't fixed, so it is sorted, case-sensitively, and expected
    // lists must be written in that order: "C:..." comes before "inside.wav".
    names.sort (false);
    return names;
}

class SampleTasks : public ::testing::Test
{
protected:
    SampleTasks()
    {
        // Installed before the processor is made, so that a message raised during its construction
        // is recorded as well. The callback holds this and must be taken out again before the
        // fixture goes.
        setMessageWindowPresenter ([this] (const juce::String& title, const juce::String& message, int icon)
                                   {
                                       boxes.add (title);
                                       boxTexts.add (message);
                                       icons.add (icon);
                                   });
        processor = std::make_unique<FrontendProcessor>();
        // Needs the finished processor, since the window stores its bare pointer.
        window = std::make_unique<Window> (processor.get());
        sampleFolder = appData.getFolder().getChildFile ("My Samples");
        sampleFolder.createDirectory();
        FrontendHandler::setSampleFolder (sampleFolder);
    }

    // The order matters: the map is let go while the processor that owns its pool still exists,
    // and the presenter is removed last, so that a message raised while the processor shuts down
    // still finds the arrays alive.
    ~SampleTasks() override
    {
        loadedMap.clear();
        processor = nullptr;
        setMessageWindowPresenter ({});
    }

    /** OK, then the message loop until the dialog has closed. */
    bool runToTheEnd (DialogWindowWithBackgroundThread* dialog)
    {
        // Taken before the click, because the dialog deletes itself on closing and the weak
        // reference turning null is the only sign of that. After a true result the caller's
        // pointer is dangling.
        juce::WeakReference<DialogWindowWithBackgroundThread> weak (dialog);
        // triggerClick() only posts the click; it is handled once the loop below runs.
        findButton (*dialog, "OK")->triggerClick();
        // False means that the dialog was still open when the time ran out.
        return test::pumpUntil ([&] { return weak == nullptr; }, 120000);
    }

    /** Two stereo channel files of three samples, not a whole number of codec blocks long. */
    samplesets::WrittenSampleSet writeMonolithSet (const juce::File& folder)
    {
        // The two microphone names become the two monoliths Small.ch1 and Small.ch2, which the
        // export test expects by name.
        auto spec = samplesets::makePianoSet ("Small", 60, 66, 3, 1, 7000, 48000.0, { "Close", "Far" });
        spec.channelsPerMic = 2;
        return samplesets::writeSampleSet (spec, folder);
    }

    /** The map in the product's sample map pool, as the product's own maps are. */
    void loadSampleMap (const juce::ValueTree& map)
    {
        const auto file = appData.getFolder().getChildFile ("Small.xml");
        // The pool loads through a reference to a file, so the map has to be on disk first.
        file.replaceWithText (map.toXmlString());
        auto* pool = processor->getProjectFileHandler()->getPoolCollection()->getSampleMapPool();
        // The result is kept in the fixture so that the map stays referenced after this method
        // returns.
        loadedMap = pool->loadEntry (PoolReference (processor.get(), file.getFullPathName(), FileHandlerBase::SampleMaps),
                                     LoadNewStrong);
        // A fatal assertion in a helper leaves only the helper: the calling test is marked as
        // failed but runs on.
        ASSERT_NE (loadedMap.getData(), nullptr);
    }

    // The two folder guards are declared ahead of the processor: members are built in this order
    // and destroyed in reverse, so the guards are in place before the processor is built and
    // outlast it.
    test::ScopedHomeFolder home { "sampletasks-home" };
    test::ScopedAppDataFolder appData { "sampletasks" };
    std::unique_ptr<FrontendProcessor> processor;
    std::unique_ptr<Window> window;
    juce::File sampleFolder;
    // Filled together with icons by the presenter: the same index in the three arrays belongs to
    // the same box.
    juce::StringArray boxes, boxTexts;
    juce::Array<int> icons;
    // Must be cleared before the processor goes; the destructor does so explicitly, since member
    // order alone would release it first only after the destructor's body has already dropped the
    // processor.
    SampleMapPool::ItemPtr loadedMap;
};

//==============================================================================
// The product's monoliths, exported and extracted again as the installer does,
// come back byte for byte; nothing else goes into the archive and nothing is
// left beside it.
TEST_F (SampleTasks, AnExportedArchiveExtractsToTheSameMonolithsByteForByte)
{
    // The set keeps the paths of the written monoliths, which serve as the originals in the
    // comparison at the end.
    const auto set = writeMonolithSet (sampleFolder);
    const auto& monoliths = set.monolithFiles;
    ASSERT_EQ (monoliths.size(), 2);
    loadSampleMap (set.sampleMap);
    // A stray file in the sample folder; the list of extracted names below shows that it was left
    // out.
    sampleFolder.getChildFile ("notes.txt").replaceWithText ("not a sample");

    auto* dialog = new SampleExportDialog (window.get());
    // Not created here, so the export has to make the folder itself.
    const auto out = appData.getFolder().getChildFile ("Out");
    dialog->getFolderSelector().setCurrentFile (out, false, juce::dontSendNotification);
    // Id 0 clears the selection, which makes the index -1, one of the fallback cases in
    // SizeBySplitChoice below.
    dialog->getSplitBox().setSelectedId (0, juce::dontSendNotification); // no choice: parts of 1 MiB
    // Product name and version form the name, with the version's dots turned into underscores:
    // "Tessaro" and "1.0.0" give "Tessaro_1_0_0".
    EXPECT_EQ (dialog->getArchiveFile(), out.getChildFile ("Tessaro_1_0_0_Samples.or1"));
    ASSERT_TRUE (runToTheEnd (dialog));

    EXPECT_EQ (boxes, juce::StringArray ("Samples successfully exported"));
    EXPECT_EQ (boxTexts[0], "All samples were exported without errors");
    // Also shows that no temporary file and no second part was left in the folder.
    EXPECT_EQ (filesIn (out), juce::StringArray ("Tessaro_1_0_0_Samples.or1"));

    zorc::ZorcArchiver reader;
    const auto metadata = reader.readMetadata (out.getChildFile ("Tessaro_1_0_0_Samples.or1"));
    EXPECT_EQ (metadata["Name"].toString(), "Tessaro");
    EXPECT_EQ (metadata["BitDepth"].toString(), "24");
    // Without a chosen expansion the key is absent altogether, not empty.
    EXPECT_FALSE (metadata.hasProperty ("Expansion"));

    const auto installed = appData.getFolder().getChildFile ("Installed");
    zorc::ZorcArchiver::ExtractionRequest request;
    request.sourceFile = out.getChildFile ("Tessaro_1_0_0_Samples.or1");
    request.targetDirectory = installed;
    ASSERT_TRUE (zorc::ZorcArchiver().extractArchive (request));

    EXPECT_EQ (filesIn (installed), juce::StringArray ({ "Small.ch1", "Small.ch2" }));

    for (const auto& m : monoliths)
        EXPECT_TRUE (load (installed.getChildFile (m.getFileName())) == load (m)) << m.getFileName() << " differs";
}

// Failures are shown under "Export Error" with the run's log on the desktop,
// and an archive already there is kept.
TEST_F (SampleTasks, AFailedExportShowsItsErrorWritesTheLogAndKeepsTheOldArchive)
{
    const auto out = appData.getFolder().getChildFile ("Out");
    const auto archive = out.getChildFile ("Tessaro_1_0_0_Samples.or1");
    const auto desktopLog = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("ZORCLog.txt");

    // numFiles is the count that the dialog reports when it finishes, and error is a piece of the
    // text expected in the box.
    struct Case { const char* what; bool withSamples; bool damagedMonolith; bool folderForTheArchive; bool noFolderChosen;
                  int numFiles; const char* error; };
    // The damaged case counts 3 files, the two good monoliths plus Broken.ch1, so the bad file is
    // collected and fails only later. With no folder chosen the count is still 0 although samples
    // are there.
    const Case cases[] = {
        { "an empty sample folder", false, false, false, false, 0, "No samples were found in the sample folder" },
        { "a damaged monolith", true, true, false, false, 3, "not a codec file" },
        { "a folder where the archive goes", true, false, true, false, 2, "it is a folder" },
        { "no folder chosen", true, false, false, true, 0, "No folder for the archive was chosen" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // One fixture serves all the cases, so folders, log and recorded boxes are reset each
        // time; otherwise the log or box of an earlier case could satisfy the checks of this one.
        sampleFolder.deleteRecursively();
        sampleFolder.createDirectory();
        out.deleteRecursively();
        out.createDirectory();
        desktopLog.deleteFile();

        if (c.folderForTheArchive)
            archive.createDirectory();
        else
            archive.replaceWithText ("an earlier archive");

        if (c.withSamples)
            writeMonolithSet (sampleFolder);

        // The extension gets it collected as a monolith; its content is what the codec refuses.
        if (c.damagedMonolith)
            sampleFolder.getChildFile ("Broken.ch1").replaceWithText ("not audio");

        boxes.clear();
        boxTexts.clear();
        icons.clear();
        auto* dialog = new SampleExportDialog (window.get());
        dialog->getFolderSelector().setCurrentFile (c.noFolderChosen ? juce::File() : out, false, juce::dontSendNotification);
        int numFiles = -1;
        // Read in the callback because the dialog no longer exists after runToTheEnd(). The start
        // value -1 differs from every expected count, so a callback that never ran is noticed.
        dialog->finishCallback = [&] { numFiles = dialog->getNumFiles(); };
        ASSERT_TRUE (runToTheEnd (dialog));

        EXPECT_EQ (numFiles, c.numFiles);
        // Fatal, since the lines below index the first box.
        ASSERT_EQ (boxes, juce::StringArray ("Export Error"));
        EXPECT_EQ (icons[0], 3);
        EXPECT_TRUE (boxTexts[0].contains (c.error)) << boxTexts[0];

        if (c.folderForTheArchive)
        {
            EXPECT_TRUE (archive.isDirectory());
            // The folder in the archive's place isn't listed by filesIn(), so an empty list means
            // that no file was left beside or inside it.
            EXPECT_TRUE (filesIn (out).isEmpty()) << filesIn (out).joinIntoString (", ");
        }
        else
        {
            EXPECT_EQ (archive.loadFileAsString(), "an earlier archive");
            EXPECT_EQ (filesIn (out), juce::StringArray ("Tessaro_1_0_0_Samples.or1"));
        }

        // The log: UTF-8 without a byte-order mark, CR LF line ends, the error last.
        const auto log = load (desktopLog);
        // Guards the access to the first byte below.
        ASSERT_GT (log.getSize(), 3u);
        // 0xef is the first byte of a UTF-8 byte-order mark.
        EXPECT_NE ((unsigned char) log[0], 0xef);
        const auto text = log.toString();
        EXPECT_TRUE (text.startsWith ("Collecting samples\r\n")) << text;
        // The log ends with exactly the text shown in the box, with no line end after it.
        EXPECT_TRUE (text.endsWith ("CRITICAL ERROR: " + boxTexts[0])) << text;
        // With all CR LF pairs taken out, a line feed that remains must have stood alone: "a\r\nb"
        // becomes "ab" and passes, "a\nb" keeps its line feed and fails.
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    }
}

// Cancel while the worker encodes: the dialog goes at once, no box, no
// archive and no temporary file.
TEST_F (SampleTasks, CancellingAnExportLeavesNothing)
{
    writeMonolithSet (sampleFolder);
    const auto out = appData.getFolder().getChildFile ("Out");

    auto* dialog = new SampleExportDialog (window.get());
    dialog->getFolderSelector().setCurrentFile (out, false, juce::dontSendNotification);
    juce::WeakReference<DialogWindowWithBackgroundThread> weak (dialog);

    // The Cancel path taken from the first file's status, under the message
    // thread's lock: the worker is inside the export then.
    dialog->logFunction = [dialog] (const juce::String& status)
    {
        // Depends on the wording of the status: if no status began with "Encoding", the export
        // would run to its end and the checks for no box and no archive would fail.
        if (status.startsWith ("Encoding"))
            dialog->cancel();
    };

    findButton (*dialog, "OK")->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return weak == nullptr; }, 60000));

    EXPECT_TRUE (boxes.isEmpty()) << boxes.joinIntoString (", ");
    // Covers temporary files too, as every file below the folder is listed.
    EXPECT_TRUE (filesIn (out).isEmpty()) << filesIn (out).joinIntoString (", ");
}

//==============================================================================
// What the archive's metadata says, by choice of expansion, bit depth and
// info file; the info file is read within the info files' limits.
TEST_F (SampleTasks, MetadataByChoicesAndInfoFile)
{
    auto* handler = processor->getExpansionHandler();
    handler->setExpansionMode ("FilesOnly");
    handler->createNewExpansion (handler->getExpansionFolder().getChildFile ("Strings"));
    // The handler must know the expansion before a dialog is built, as the dialogs below offer it
    // in their list.
    ASSERT_NE (handler->getExpansionFromName ("Strings"), nullptr);

    const auto folder = appData.getFolder().getChildFile ("info");
    folder.createDirectory();
    // Returns the written file so that the table of cases can create its info files in place.
    auto write = [&] (const juce::String& name, const void* data, size_t size)
    {
        const auto f = folder.getChildFile (name);
        f.replaceWithData (data, size);
        return f;
    };

    juce::MemoryOutputStream binary;
    {
        juce::ValueTree root ("Root"), info ("ExpansionInfo");
        info.setProperty ("Name", "Binary Strings", nullptr);
        root.appendChild (info, nullptr);
        root.writeToStream (binary);
    }

    // Well-formed XML, 100 elements deep, so nothing but the depth can be the reason for refusing
    // it.
    const juce::String nested = juce::String::repeatedString ("<a>", 100) + juce::String::repeatedString ("</a>", 100);
    const juce::String child = R"(<Root><ExpansionInfo Name="Xml Strings"/></Root>)";
    const juce::String withoutChild = R"(<Root Name="Not the info"/>)";
    // The valid document from above padded with spaces beyond the limit. Its content alone would
    // give "Xml Strings", so the null expected for it comes from the size check.
    const juce::String oversized = child + juce::String::repeatedString (" ", (int) Expansion::maxInfoFileBytes);
    const char damagedTree[] = { 4, 'R', 'o', 'o', 't', 0, 120, 3 };

    // The two integers are item indexes: expansion 0 is no expansion and 1 is "Strings"; bit depth
    // item 0 is 24 bit and 1 is 16 bit.
    struct Case { const char* what; juce::File info; int expansion; int bitDepthItem; const char* expected; };
    // "OxiName" has three outcomes: no key when no info file was chosen, the name when the file
    // could be read, and null when a file was chosen but gave no name. A refused file therefore
    // still leaves a trace in the metadata.
    const Case cases[] = {
        { "no info file, full depth", {}, 0, 0, R"({"Name":"Tessaro","Version":"1.0.0","Company":"Quillory","BitDepth":24})" },
        { "an expansion, 16 bit", {}, 1, 1,
          R"({"Name":"Tessaro","Version":"1.0.0","Company":"Quillory","Expansion":"Strings","BitDepth":16})" },
        { "XML info", write ("a.oxi", child.toRawUTF8(), child.getNumBytesAsUTF8()), 0, 0,
          R"({"Name":"Tessaro","Version":"1.0.0","Company":"Quillory","OxiName":"Xml Strings","BitDepth":24})" },
        { "binary info", write ("b.oxi", binary.getData(), binary.getDataSize()), 0, 0,
          R"({"Name":"Tessaro","Version":"1.0.0","Company":"Quillory","OxiName":"Binary Strings","BitDepth":24})" },
        { "XML without the info", write ("c.oxi", withoutChild.toRawUTF8(), withoutChild.getNumBytesAsUTF8()), 0, 0,
          R"({"Name":"Tessaro","Version":"1.0.0","Company":"Quillory","OxiName":null,"BitDepth":24})" },
        { "XML nested too deep", write ("d.oxi", nested.toRawUTF8(), nested.getNumBytesAsUTF8()), 0, 0,
          R"({"Name":"Tessaro","Version":"1.0.0","Company":"Quillory","OxiName":null,"BitDepth":24})" },
        { "larger than an info file", write ("e.oxi", oversized.toRawUTF8(), oversized.getNumBytesAsUTF8()), 0, 0,
          R"({"Name":"Tessaro","Version":"1.0.0","Company":"Quillory","OxiName":null,"BitDepth":24})" },
        { "a damaged tree", write ("f.oxi", damagedTree, sizeof (damagedTree)), 0, 0,
          R"({"Name":"Tessaro","Version":"1.0.0","Company":"Quillory","OxiName":null,"BitDepth":24})" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SampleExportDialog dialog (window.get());
        // The entry for no expansion and "Strings"; the indexes in the cases rest on this.
        ASSERT_EQ (dialog.getExpansionsBox().getNumItems(), 2);
        dialog.getExpansionsBox().setSelectedItemIndex (c.expansion, juce::dontSendNotification);
        dialog.getBitDepthBox().setSelectedItemIndex (c.bitDepthItem, juce::dontSendNotification);

        if (c.info != juce::File())
            dialog.getInfoFileSelector().setCurrentFile (c.info, false, juce::dontSendNotification);

        // Comes before the getters, which are asked for what was chosen in the controls above.
        dialog.takeSettings();
        const auto metadata = dialog.getMetadata();
        EXPECT_FALSE (metadata.containsChar ('\n'));
        // Spaces are dropped on both sides, so the JSON's spacing doesn't matter, but the order of
        // the keys does. Spaces inside values go as well: "Xml Strings" is compared as
        // "XmlStrings".
        EXPECT_EQ (metadata.removeCharacters (" "), juce::String (c.expected).removeCharacters (" "));
        // An expansion's archive is named after the expansion alone, without a version.
        EXPECT_EQ (dialog.getArchiveFile().getFileName(), c.expansion == 1 ? "Strings_Samples.or1" : "Tessaro_1_0_0_Samples.or1");
    }
}

// An expansion's files: its sample pool's references, past "}" and with "/"
// as "_", as wildcards in its "Samples" folder.
TEST_F (SampleTasks, AnExpansionsFilesComeFromItsSamplePool)
{
    auto* handler = processor->getExpansionHandler();
    handler->setExpansionMode ("FilesOnly");
    handler->createNewExpansion (handler->getExpansionFolder().getChildFile ("Strings"));
    auto* expansion = handler->getExpansionFromName ("Strings");
    ASSERT_NE (expansion, nullptr);

    const auto samples = expansion->getFolderOfType (FileHandlerBase::Samples);
    ASSERT_TRUE (samples.isDirectory());

    // Viola.ch1 and Violin_Short.ch1 have no reference in the pool and must not be listed,
    // although their names begin much like those that have one.
    for (auto name : { "Violin_Long.ch1", "Violin_Long.ch2", "Cello.ch1", "Viola.ch1", "Violin_Short.ch1" })
        samples.getChildFile (name).replaceWithText (name);

    // A folder whose name starts like a monolith's; it must not be taken for a file of the "Cello"
    // reference.
    samples.getChildFile ("Cello.ch1.folder").createDirectory();

    auto* pool = dynamic_cast<ModulatorSamplerSoundPool*> (expansion->getPoolCollection()->getDataPool (FileHandlerBase::Samples));
    ASSERT_NE (pool, nullptr);

    // The first text is cut after "}" to "Violin/Long" and becomes "Violin_Long", which finds the
    // .ch1 and .ch2 files; "Cello" has no prefix and finds Cello.ch1.
    for (auto text : { "{EXP::Strings}Violin/Long", "Cello" })
        pool->registerSound (PoolReference (pool, text, FileHandlerBase::Samples), {});

    ASSERT_EQ (pool->getReferenceTextList().size(), 2) << pool->getReferenceTextList().joinIntoString (", ");

    struct Case { int expansionItem; juce::StringArray expected; };
    // Item 0 stands for no expansion; this test puts nothing into the product's own sample folder,
    // so that list is empty.
    const Case cases[] = { { 1, { "Cello.ch1", "Violin_Long.ch1", "Violin_Long.ch2" } }, { 0, {} } };

    for (const auto& c : cases)
    {
        SampleExportDialog dialog (window.get());
        dialog.getExpansionsBox().setSelectedItemIndex (c.expansionItem, juce::dontSendNotification);
        dialog.takeSettings();
        juce::StringArray names;

        for (const auto& f : dialog.getFileList())
            names.add (f.getFileName());

        EXPECT_EQ (names, c.expected);
        EXPECT_EQ (dialog.getNumFiles(), c.expected.size());
    }

    // The expansion gone from the list: its name finds nothing.
    SampleExportDialog dialog (window.get());
    dialog.getExpansionsBox().setSelectedItemIndex (1, juce::dontSendNotification);
    // changeItemText() takes an item id, here 2 for the item at index 1, and doesn't touch the
    // text that the box shows. Selecting the item again brings "Brass" into the box, a name that
    // the handler has no expansion for.
    dialog.getExpansionsBox().changeItemText (2, "Brass");
    dialog.getExpansionsBox().setSelectedItemIndex (1, juce::dontSendNotification);
    dialog.takeSettings();
    EXPECT_TRUE (dialog.getFileList().isEmpty());
}

// Each choice adds 524288000 bytes: index 2 gives 3 * 524288000 = 1572864000. An index outside 0
// to 3, such as -1 for no selection or 4, falls back to 1048576.
TEST (SampleExportParts, SizeBySplitChoice)
{
    const std::pair<int, juce::int64> cases[] = { { 0, 524288000 }, { 1, 1048576000 }, { 2, 1572864000 },
                                                  { 3, 2097152000 }, { -1, 1048576 }, { 4, 1048576 } };

    for (const auto& [index, bytes] : cases)
        EXPECT_EQ (SampleExportDialog::getPartSize (index), bytes) << index;
}

//==============================================================================
// Outside samples are copied into the sample folder under their own file
// names (a "\" is part of a name here), replacing what is there; missing ones
// and a second one of the same name are told, not counted.
TEST_F (SampleTasks, CollectionCopiesOutsideSamplesByName)
{
    const auto outside = appData.getFolder().getChildFile ("Elsewhere");
    // Creates the parent folders first, so that a path such as "Drums/kick.wav" can be written
    // directly.
    auto makeFile = [] (const juce::File& f, const juce::String& text)
    {
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    };

    const auto kick = makeFile (outside.getChildFile ("Drums/kick.wav"), "new kick");
    const auto odd = makeFile (outside.getChildFile ("C:\\Windows style\\name.wav"), "odd name");
    const auto inside = makeFile (sampleFolder.getChildFile ("inside.wav"), "inside");
    const auto twin = makeFile (outside.getChildFile ("Other/kick.wav"), "another kick");
    // Never created, but registered below like the others.
    const auto missing = outside.getChildFile ("gone.wav");
    makeFile (sampleFolder.getChildFile ("kick.wav"), "old kick");

    auto* pool = ModulatorSamplerSoundPool::getProjectPool (processor.get());
    ASSERT_NE (pool, nullptr);

    // kick is registered ahead of twin, which has the same file name; the first one is expected to
    // be copied and the second to be reported.
    for (const auto& f : { kick, odd, inside, twin, missing })
        pool->registerSound (PoolReference (processor.get(), f.getFullPathName(), FileHandlerBase::Samples), {});

    // The list holds all five, including the file already in the sample folder and the missing
    // one; sorting those out is left to the run itself.
    ASSERT_EQ (SampleCollectDialog::getSampleFiles (processor.get()).size(), 5);

    auto* dialog = new SampleCollectDialog (window.get());
    double lastProgress = -1.0;
    int numCopied = -1;
    // Both values are read while the dialog still exists; it is gone when runToTheEnd() returns.
    dialog->finishCallback = [&] { lastProgress = dialog->progress.load(); numCopied = dialog->getNumCopied(); };
    ASSERT_TRUE (runToTheEnd (dialog));

    // kick and odd count. The file already inside is neither copied nor reported, while twin and
    // missing are reported only.
    EXPECT_EQ (numCopied, 2);
    EXPECT_EQ (lastProgress, 1.0);
    EXPECT_EQ (filesIn (sampleFolder), juce::StringArray ({ "C:\\Windows style\\name.wav", "inside.wav", "kick.wav" }));
    EXPECT_EQ (sampleFolder.getChildFile ("kick.wav").loadFileAsString(), "new kick");
    EXPECT_EQ (sampleFolder.getChildFile ("C:\\Windows style\\name.wav").loadFileAsString(), "odd name");
    // The source is still in place: samples are copied, not moved.
    EXPECT_EQ (kick.loadFileAsString(), "new kick");

    ASSERT_EQ (boxes, juce::StringArray ("Collecting finished"));
    EXPECT_EQ (icons[0], 3);
    EXPECT_TRUE (boxTexts[0].startsWith ("2 samples copied")) << boxTexts[0];
    EXPECT_TRUE (boxTexts[0].contains (missing.getFullPathName() + ": it doesn't exist")) << boxTexts[0];
    EXPECT_TRUE (boxTexts[0].contains (twin.getFullPathName() + ": another sample named")) << boxTexts[0];
}

// One sample, or none chosen to copy: the progress ends at 1 and nothing is
// told that didn't happen.
TEST_F (SampleTasks, CollectionOfOneSampleOrWithCopyingOff)
{
    const auto only = appData.getFolder().getChildFile ("Elsewhere/only.wav");
    only.getParentDirectory().createDirectory();
    only.replaceWithText ("only");
    ModulatorSamplerSoundPool::getProjectPool (processor.get())
        ->registerSound (PoolReference (processor.get(), only.getFullPathName(), FileHandlerBase::Samples), {});

    // Option 1, copying off, has to run first: after a run with option 0 only.wav would be in the
    // sample folder and the check for its absence would fail.
    for (int option : { 1, 0 })
    {
        SCOPED_TRACE (option);
        boxes.clear();
        boxTexts.clear();
        auto* dialog = new SampleCollectDialog (window.get());
        dialog->getOptionsBox().setSelectedItemIndex (option, juce::dontSendNotification);
        double lastProgress = -1.0;
        dialog->finishCallback = [&] { lastProgress = dialog->progress.load(); };
        ASSERT_TRUE (runToTheEnd (dialog));

        ASSERT_EQ (boxes, juce::StringArray ("Collecting finished"));
        EXPECT_EQ (boxTexts[0], option == 0 ? "1 samples copied" : "0 samples copied");
        EXPECT_EQ (sampleFolder.getChildFile ("only.wav").existsAsFile(), option == 0);
        // With copying off the progress still stands at 0.0 when the dialog finishes; the one
        // copied sample takes it to 1.0.
        EXPECT_EQ (lastProgress, option == 0 ? 1.0 : 0.0);
    }
}

// A copy that can't be made leaves the destination as it was and no temporary file.
TEST_F (SampleTasks, AFailedCopyKeepsTheDestination)
{
    const auto outside = appData.getFolder().getChildFile ("Elsewhere");
    outside.createDirectory();
    sampleFolder.getChildFile ("kick.wav").replaceWithText ("old kick");
    // A folder in the destination's place, which the copy must not replace with the file of the
    // same name.
    sampleFolder.getChildFile ("folder.wav").createDirectory();
    outside.getChildFile ("kick.wav").createDirectory(); // can't be read as a file
    outside.getChildFile ("folder.wav").replaceWithText ("file");

    struct Case { const char* source; const char* error; };
    const Case cases[] = { { "kick.wav", "isn't a file" }, { "folder.wav", "is a folder" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        // Called directly, without dialog or worker: the returned text is the only report of the
        // failure.
        const auto error = SampleCollectDialog::copyIntoFolder (outside.getChildFile (c.source), sampleFolder);
        EXPECT_TRUE (error.contains (c.error)) << error;
    }

    EXPECT_EQ (sampleFolder.getChildFile ("kick.wav").loadFileAsString(), "old kick");
    EXPECT_TRUE (sampleFolder.getChildFile ("folder.wav").isDirectory());
    // folder.wav is a folder and isn't listed, so any name besides kick.wav would be a leftover
    // temporary file.
    EXPECT_EQ (filesIn (sampleFolder), juce::StringArray ("kick.wav"));
}

//==============================================================================
juce::ValueTree sampler (const juce::String& id, const juce::var& sampleMap)
{
    juce::ValueTree v ("Processor");
    v.setProperty ("ID", id, nullptr);

    // A void var, as {} gives, leaves the property out, whereas an empty string sets it to an
    // empty path; the tests use both.
    if (! sampleMap.isVoid())
        v.setProperty ("SampleMap", sampleMap, nullptr);

    // This child is what makes the walk treat the node as a sampler. It is added first, so a
    // nested sampler appended later sits at index 1.
    v.appendChild (juce::ValueTree ("samplemap"), nullptr);
    return v;
}

TEST (SampleMapReferences, StripTurnsPathsIntoMapNames)
{
    struct Case { const char* path; const char* id; };
    // Both kinds of slash separate folders on every platform, and only the last extension of the
    // last part is cut: "Grand Piano.v2.xml" keeps ".v2", and the dot in "my.maps" does no harm to
    // "Grand".
    const Case cases[] = { { "C:\\Samples\\Maps\\Grand.xml", "Grand" },
                           { "/home/me/maps/Grand Piano.v2.xml", "Grand Piano.v2" },
                           { "Maps\\Grand", "Grand" },
                           { "C:\\my.maps\\Grand", "Grand" },
                           { "Grand.xml", "Grand" },
                           { "", "" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        juce::ValueTree preset ("Preset");
        auto s = sampler ("Sampler", c.path);
        preset.appendChild (s, nullptr);

        SampleMapReferenceList list;
        // The result counts the samplers met, so the one with an empty path counts too.
        EXPECT_EQ (list.collectOrStrip (preset, true), 1);
        // s shares its data with the node inside preset, as ValueTree copies are references, so
        // the change shows here.
        EXPECT_EQ (s["SampleMapId"].toString(), c.id);
        EXPECT_FALSE (s.hasProperty ("SampleMap"));
    }
}

TEST (SampleMapReferences, CollectAndStripOverANestedPreset)
{
    // Builds a fresh tree for each case, because stripping changes the tree in place.
    auto build = []
    {
        juce::ValueTree preset ("Preset");
        auto outer = sampler ("Outer", "C:\\Maps\\Outer.xml");
        auto inner = sampler ("Inner", "/maps/Inner.xml");
        outer.appendChild (inner, nullptr);
        preset.appendChild (outer, nullptr);
        preset.appendChild (sampler ("NoMap", {}), nullptr);

        juce::ValueTree plain ("Processor");
        plain.setProperty ("SampleMap", "not a sampler.xml", nullptr); // no "samplemap" child: not looked at
        preset.appendChild (plain, nullptr);
        return preset;
    };

    struct Case { const char* what; bool stripFirst; juce::StringArray references; bool printed; };
    // Collecting keeps the tree's order, outer before inner, and a sampler without a map gives an
    // empty reference. After a strip a single empty reference is expected, although three samplers
    // are still counted, and the notice is printed once.
    const Case cases[] = {
        { "collected", false, { "C:\\Maps\\Outer.xml", "/maps/Inner.xml", "" }, false },
        { "collected after stripping", true, { "" }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto preset = build();
        SampleMapReferenceList list;

        if (c.stripFirst)
        {
            list.collectOrStrip (preset, true);
            const auto once = preset.toXmlString();
            // Stripping twice must equal stripping once: the second pass finds no path left and
            // must not overwrite the ids already set.
            list.collectOrStrip (preset, true);
            EXPECT_EQ (preset.toXmlString(), once) << "a second strip changed the tree";
            // Child 0 of the outer sampler is its "samplemap" node, so the inner sampler is child
            // 1.
            EXPECT_EQ (preset.getChild (0).getChild (1)["SampleMapId"].toString(), "Inner");
            EXPECT_FALSE (preset.getChild (1).hasProperty ("SampleMapId"));
            EXPECT_EQ (preset.getChild (2)["SampleMap"].toString(), "not a sampler.xml");
        }

        // Started after the strips, so that only the output of the collecting pass is compared.
        testing::internal::CaptureStdout();
        // Outer, Inner and NoMap; the plain processor isn't counted, in either case.
        EXPECT_EQ (list.collectOrStrip (preset, false), 3);
        const auto printed = testing::internal::GetCapturedStdout();

        EXPECT_EQ (list.references, c.references);
        EXPECT_EQ (printed, c.printed ? "Preset is already stripped!\n" : "");
    }
}

} // namespace
} // namespace orva
