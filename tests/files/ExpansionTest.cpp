/*
 * Runs the expansion handler against real folders in a private application-data folder and checks
 * what it lists, resolves, reports and stores. The helpers write packs to disk, a scan turns them
 * into Expansion objects, and the recording listener keeps a text of each notice to compare with
 * the expected sequence. Packs have to be written before the scan that should find them, and
 * posted notices reach the listener only once the message loop has been pumped. Host state and
 * pool references are tested through the same handler, so a change to naming, sorting or
 * notification order shows up in several tests.
 */
#include <gtest/gtest.h>

#include <thread>

#include "components/MessageWindow.h"
#include "files/ExpansionHandler.h"
#include "files/PoolCollection.h"
#include "frontend/FrontendStateChunk.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ov_core/TestEngine.h"

namespace orva
{
namespace
{

using Dir = FileHandlerBase;

// A missing file reads as an empty string, so a check for a piece of text fails cleanly when no
// info file was written.
juce::String readInfoFile (const juce::File& folder)
{
    return folder.getChildFile ("expansion_info.xml").loadFileAsString();
}

// Returns the folder, not the info file, so a caller can create a pack and go on building paths in
// it. The name goes into the XML unescaped and must not hold quotes, ampersands or angle brackets.
juce::File writeInfo (const juce::File& folder, const juce::String& name)
{
    folder.createDirectory();
    const auto f = folder.getChildFile ("expansion_info.xml");
    f.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ExpansionInfo Name=\"" + name + "\"/>\r\n");
    return folder;
}

// The image is 4 by 3 pixels so that a test can recognise it by its width after loading.
void writePng (const juce::File& f)
{
    f.getParentDirectory().createDirectory();
    juce::Image img (juce::Image::ARGB, 4, 3, true);
    juce::FileOutputStream out (f);
    // A JUCE file stream opens an existing file at its end. Going back to the start and truncating
    // replaces old content instead of appending a second image to it.
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (img, out);
}

// The ID is the path below the sample map folder without its extension: "Legato/Long" for
// SampleMaps/Legato/Long.xml. The caller has to keep the two in step.
void writeSampleMap (const juce::File& f, const juce::String& id)
{
    f.getParentDirectory().createDirectory();
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", id, nullptr);
    f.replaceWithText (map.toXmlString());
}

/** Records what the handler tells, and on which thread. */
struct RecordingListener : public ExpansionHandler::Listener
{
    void expansionListChanged (Expansion* current) override { record ("list", current); }
    void currentExpansionChanged (Expansion* current) override { record ("current", current); }

    // Messages go into their own list, so they don't disturb the comparisons of notice sequences
    // in calls. The prefix keeps the critical flag visible in the text.
    void expansionMessage (const juce::String& text, bool isCritical) override
    {
        const juce::ScopedLock sl (lock);
        messages.add ((isCritical ? "error: " : "status: ") + text);
    }

    // Writes one notice as "what:name", for example "current:P", or "list:none" when no expansion
    // is current. The name is copied at the time of the call, so the record stays valid after the
    // expansion is gone.
    void record (const juce::String& what, Expansion* current)
    {
        const juce::ScopedLock sl (lock);
        calls.add (what + ":" + (current != nullptr ? current->getName() : juce::String ("none")));
        // Once false, the flag stays false, so a single notice on a wrong thread is still visible
        // at the end of a test.
        allOnMessageThread = allOnMessageThread && test::isMessageThread();

        // The hook runs after the notice is stored and with the lock still held. The lock is
        // re-entrant, so the hook may cause a nested notice on the same thread, but it must not
        // wait for another thread that needs this listener.
        if (onCall)
            onCall();
    }

    // Returns a copy made under the lock, so a test can poll it while notices may still be coming
    // in.
    juce::StringArray getCalls() const
    {
        const juce::ScopedLock sl (lock);
        return calls;
    }

    juce::CriticalSection lock;
    juce::StringArray calls, messages;
    bool allOnMessageThread = true;
    std::function<void()> onCall;
};

/** A pack that fails to initialise while its folder holds a file "broken". */
struct FragileExpansion : public Expansion
{
    using Expansion::Expansion;

    // The base class runs first, so the pack has its data and its name even when this reports a
    // failure; the broken pack can then be identified as "Bad". The result of the base call is
    // dropped, and the marker file alone decides the outcome. The error names the folder, not the
    // name in the info file.
    juce::Result initialise() override
    {
        Expansion::initialise();

        if (getRootDirectory().getChildFile ("broken").existsAsFile())
            return juce::Result::fail ("The pack " + getRootDirectory().getFileName() + " is damaged");

        return juce::Result::ok();
    }
};

/** An engine with its own application-data folder and a handler set up for
    folder-based expansions. */
class ExpansionTest : public ::testing::Test
{
protected:
    // The mode is set before the folder is asked for, and the folder is stored for the tests to
    // fill. If it doesn't exist, the assertion ends the test before its body runs.
    void SetUp() override
    {
        handler().setExpansionMode ("FilesOnly");
        folder = handler().getExpansionFolder();
        ASSERT_TRUE (folder.isDirectory());
    }

    // The listener is declared after the controller and so is destroyed before it. Taking it out
    // here ends the registration while both still exist. Tests that never added the listener pass
    // through here too, so removing an unknown listener has to be harmless.
    void TearDown() override { handler().removeListener (&listener); }

    ExpansionHandler& handler() { return *tc.getExpansionHandler(); }

    juce::StringArray listedNames()
    {
        juce::StringArray names;

        for (int i = 0; i < handler().getNumExpansions(); ++i)
            names.add (handler().getExpansion (i)->getName());

        return names;
    }

    // Declared before the controller, so the private folder is in place when the engine is built
    // and remains until the engine has been destroyed.
    test::ScopedAppDataFolder appData { "expansions" };
    test::TestController tc;
    juce::File folder;
    RecordingListener listener;
};

//==============================================================================
TEST_F (ExpansionTest, NewFolderGetsItsInfoFileAndSubFolders)
{
    const auto root = folder.getChildFile ("Strings");
    root.createDirectory();

    {
        // The inner scope destroys the expansion before the last check of this test, which reads
        // the file that its destructor has written.
        Expansion e (&tc, root);
        EXPECT_EQ (e.getPropertyObject().isValid(), false);
        EXPECT_TRUE (e.initialise().wasOk());

        EXPECT_EQ (readInfoFile (root),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                   "<ExpansionInfo Name=\"Strings\" Version=\"1.0.0\" ProjectName=\"Tessaro\" ProjectVersion=\"1.0.0\"\r\n"
                   "               Tags=\"\"/>\r\n");

        for (auto name : { "AdditionalSourceCode", "AudioFiles", "Images", "SampleMaps", "MidiFiles", "Samples", "UserPresets" })
            EXPECT_TRUE (root.getChildFile (name).isDirectory()) << name;

        // The table holds the seven folders, in the expansion's order.
        juce::StringArray rows;

        for (const auto& row : e.getSubDirectoryTable())
            rows.add (row.file.getFileName());

        EXPECT_EQ (rows.joinIntoString (","), "AdditionalSourceCode,Images,AudioFiles,SampleMaps,MidiFiles,Samples,UserPresets");
        EXPECT_EQ (e.getWildcardReference(), "{EXP::Strings}");
        EXPECT_EQ (e.getExpansionType(), Expansion::FileBased);

        // Edits of the tree reach the file when the expansion goes.
        e.getData()->v.setProperty ("Tags", "Orchestral", nullptr);
        // The property was set on the tree directly, so this shows that the typed member follows
        // the tree and holds no separate value.
        EXPECT_EQ (e.getData()->tags.get(), "Orchestral");

        // A reference with an empty path names the type's folder itself.
        EXPECT_EQ (e.createReference ({}, Dir::Images).getFile(), root.getChildFile ("Images"));
        // The reference text leaves out the type's folder: "a/b.png" as an image is
        // "{EXP::Strings}a/b.png", without "Images/". The type must therefore travel with the text
        // to find the file again.
        EXPECT_EQ (e.createReference ("a/b.png", Dir::Images).getReferenceString(), "{EXP::Strings}a/b.png");
    }

    EXPECT_TRUE (readInfoFile (root).contains ("Tags=\"Orchestral\""));
}

TEST_F (ExpansionTest, NamesComeFromTheInfoFileOrTheFolder)
{
    struct Case
    {
        const char* folderName;
        const char* infoName; // null: no info file
        const char* expectedName;
        const char* expectedWildcard;
    };

    // The name in the info file wins over the folder: "Other" with "Piano" inside is called
    // "Piano". Without an info file the folder name is cut at its dot, so "My.Pack" becomes "My".
    // The wildcard follows the resulting name in each case.
    for (const auto& c : { Case { "My.Pack", nullptr, "My", "{EXP::My}" },
                           Case { "Other", "Piano", "Piano", "{EXP::Piano}" },
                           Case { "Plain", nullptr, "Plain", "{EXP::Plain}" } })
    {
        const auto root = folder.getChildFile (c.folderName);
        root.createDirectory();

        if (c.infoName != nullptr)
            writeInfo (root, c.infoName);

        Expansion e (&tc, root);
        e.initialise();
        EXPECT_EQ (e.getName(), c.expectedName) << c.folderName;
        EXPECT_EQ (e.getWildcardReference(), c.expectedWildcard) << c.folderName;
    }

    // A damaged info file gives the defaults, which are then written.
    const auto damaged = folder.getChildFile ("Damaged");
    damaged.createDirectory();
    damaged.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=");

    Expansion e (&tc, damaged);
    e.initialise();
    EXPECT_EQ (e.getName(), "Damaged");
    // The expansion is still alive here, so the defaults must have been written by initialise and
    // not by the destructor.
    EXPECT_TRUE (readInfoFile (damaged).contains ("Name=\"Damaged\""));
}

// An existing info.oxi stops initialise from creating expansion_info.xml beside it. The checks
// come after the scope, so they cover what the destructor does as well.
TEST_F (ExpansionTest, FolderWithAnotherInfoFileKeepsIt)
{
    const auto root = folder.getChildFile ("Encrypted");
    root.createDirectory();
    root.getChildFile ("info.oxi").replaceWithText ("opaque");

    {
        Expansion e (&tc, root);
        EXPECT_TRUE (e.initialise().wasOk());
    }

    EXPECT_EQ (root.getChildFile ("info.oxi").loadFileAsString(), "opaque");
    EXPECT_FALSE (root.getChildFile ("expansion_info.xml").exists());
}

//==============================================================================
TEST_F (ExpansionTest, ScanListsPacksSortedAndSkipsOtherFolders)
{
    // Folder names and pack names are ordered differently on purpose. Sorting by folder would give
    // B, A, a, while sorting by name gives A, B, a.
    writeInfo (folder.getChildFile ("First"), "B");
    writeInfo (folder.getChildFile ("Second"), "A");
    writeInfo (folder.getChildFile ("Third"), "a");
    folder.getChildFile ("NoInfo").createDirectory();
    folder.getChildFile ("loose.txt").replaceWithText ("x");

    handler().addListener (&listener);
    EXPECT_TRUE (handler().scanExpansionFolder());

    // Code-point order: upper case first.
    EXPECT_EQ (listedNames(), juce::StringArray ({ "A", "B", "a" }));

    // On the message thread the listeners hear it at once.
    EXPECT_EQ (listener.getCalls(), juce::StringArray ({ "list:none" }));

    // A second scan finds nothing new and creates no second object.
    auto* a = handler().getExpansion (0);
    EXPECT_FALSE (handler().scanExpansionFolder());
    EXPECT_EQ (handler().getNumExpansions(), 3);
    // The same pointer proves that a rescan keeps the existing object, so pointers held by other
    // code remain usable.
    EXPECT_EQ (handler().getExpansion (0), a);

    EXPECT_EQ (handler().getExpansionNames(), juce::var (juce::Array<juce::var> { "A", "B", "a" }));
    EXPECT_EQ (handler().getExpansionFromName ("B")->getRootDirectory(), folder.getChildFile ("First"));
    EXPECT_EQ (handler().getExpansionFromName ("b"), nullptr);
    EXPECT_EQ (handler().getExpansionFromRootFile (folder.getChildFile ("Second")), a);
    EXPECT_FALSE (folder.getChildFile ("NoInfo/expansion_info.xml").exists());

    // Disabled, the handler reports none and resolves no wildcard.
    EXPECT_NE (handler().getExpansionForWildcardReference ("{EXP::A}x.png"), nullptr);
    handler().setEnabled (false);
    EXPECT_EQ (handler().getNumExpansions(), 0);
    EXPECT_EQ (handler().getExpansionForWildcardReference ("{EXP::A}x.png"), nullptr);
}

TEST_F (ExpansionTest, BrokenPacksAreKeptAsideWithTheirErrors)
{
    // The creator has to be set before the scan, since the scan is what builds the expansions.
    handler().setExpansionCreator ([this] (const juce::File& f) { return std::make_unique<FragileExpansion> (&tc, f); });
    handler().addListener (&listener);

    writeInfo (folder.getChildFile ("Good"), "Good");
    writeInfo (folder.getChildFile ("Bad"), "Bad");
    folder.getChildFile ("Bad/broken").replaceWithText ("");

    EXPECT_TRUE (handler().scanExpansionFolder());
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Good" }));
    EXPECT_EQ (listener.messages, juce::StringArray ({ "status: The pack Bad is damaged" }));

    auto failed = handler().getFailedExpansions();
    ASSERT_EQ (failed.size(), 1);
    EXPECT_EQ (failed[0].error, "The pack Bad is damaged");
    ASSERT_NE (failed[0].expansion.get(), nullptr);
    EXPECT_EQ (failed[0].expansion->getName(), "Bad");

    // A rescan neither lists it nor keeps a second copy aside.
    EXPECT_FALSE (handler().scanExpansionFolder());
    EXPECT_EQ (handler().getFailedExpansions().size(), 1);

    // Repaired, a retry lists it in order and clears its error.
    folder.getChildFile ("Bad/broken").deleteFile();
    EXPECT_TRUE (handler().initialiseUninitialisedExpansions());
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Bad", "Good" }));
    EXPECT_TRUE (handler().getFailedExpansions().isEmpty());
}

TEST_F (ExpansionTest, AllowedTypesDecideWhatStaysListed)
{
    writeInfo (folder.getChildFile ("One"), "One");
    writeInfo (folder.getChildFile ("Two"), "Two");
    handler().scanExpansionFolder();
    // The current pack is chosen before the listener is added, so this notice does not appear in
    // the recorded calls below.
    handler().setCurrentExpansion (handler().getExpansionFromName ("Two"), juce::sendNotificationSync);
    ASSERT_NE (handler().getCurrentExpansion(), nullptr);

    handler().addListener (&listener);

    // No type allowed: every pack moves aside, the current one is cleared.
    EXPECT_TRUE (handler().setAllowedExpansionTypes ({}));
    EXPECT_EQ (handler().getNumExpansions(), 0);
    EXPECT_EQ (handler().getCurrentExpansion(), nullptr);

    const auto failed = handler().getFailedExpansions();
    ASSERT_EQ (failed.size(), 2);

    for (const auto& f : failed)
        EXPECT_EQ (f.error, "Trying to load a FileBased expansion");

    // The handler has already cleared the current expansion, but its notice is posted, so the loop
    // must be pumped before the listener hears it.
    ASSERT_TRUE (test::pumpUntil ([this] { return listener.getCalls().size() > 0; }));
    EXPECT_EQ (listener.getCalls(), juce::StringArray ({ "current:none" }));

    // Allowed again, they come back.
    EXPECT_TRUE (handler().setAllowedExpansionTypes ({ Expansion::FileBased }));
    EXPECT_EQ (listedNames(), juce::StringArray ({ "One", "Two" }));
    EXPECT_TRUE (handler().getFailedExpansions().isEmpty());
    // Setting the same types again moves no pack, and the result is false.
    EXPECT_FALSE (handler().setAllowedExpansionTypes ({ Expansion::FileBased }));
}

TEST_F (ExpansionTest, NewPacksAreMadeOnlyInsideTheExpansionFolder)
{
    juce::StringArray boxes;
    // The presenter is global and holds a reference to the local list, so it has to be reset
    // before this test returns.
    setMessageWindowPresenter ([&boxes] (const juce::String& title, const juce::String& text, int icon)
                               { boxes.add (title + "|" + text + "|" + juce::String (icon)); });

    writeInfo (folder.getChildFile ("Zeta"), "Zeta");
    handler().scanExpansionFolder();

    // A plain folder is skipped by the scan but can be made a pack; it is
    // appended, not sorted in.
    const auto plain = folder.getChildFile ("Alpha");
    plain.createDirectory();
    EXPECT_FALSE (handler().scanExpansionFolder());

    handler().createNewExpansion (plain);
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Zeta", "Alpha" }));
    EXPECT_TRUE (readInfoFile (plain).contains ("Name=\"Alpha\""));

    // A folder elsewhere is refused with a box.
    juce::TemporaryFile elsewhere;
    elsewhere.getFile().createDirectory();
    handler().createNewExpansion (elsewhere.getFile());
    EXPECT_EQ (boxes, juce::StringArray ({ "Invalid location|An expansion must be a child folder of the expansion folder|3" }));
    EXPECT_FALSE (elsewhere.getFile().getChildFile ("expansion_info.xml").exists());
    EXPECT_EQ (handler().getNumExpansions(), 2);
    elsewhere.getFile().deleteRecursively();

    setMessageWindowPresenter ({});
}

TEST_F (ExpansionTest, LinkFileMovesTheExpansionFolder)
{
    juce::TemporaryFile target;
    writeInfo (target.getFile().getChildFile ("Moved"), "Moved");

    const auto own = appData.getFolder().getChildFile ("Quillory/Tessaro/Expansions");
    ASSERT_EQ (folder, own);
    own.getChildFile ("LinkWindows").replaceWithText (target.getFile().getFullPathName());

    // The folder is read again once the cached one is gone.
    handler().setExpansionMode ("FilesOnly");
    // Setting the mode again drops the cached folder, and the next request reads the link file.
    // Without that call the old folder would still be returned.
    EXPECT_EQ (handler().getExpansionFolder(), target.getFile());
    EXPECT_TRUE (handler().scanExpansionFolder());
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Moved" }));

    // A link that holds no absolute path is ignored.
    own.getChildFile ("LinkWindows").replaceWithText ("../../elsewhere");
    handler().setExpansionMode ("FilesOnly");
    EXPECT_EQ (handler().getExpansionFolder(), own);

    // The folder holds a pack by now, and the temporary file's own clean-up cannot remove a
    // directory with content.
    target.getFile().deleteRecursively();
}

//==============================================================================
TEST_F (ExpansionTest, WildcardReferencesResolveIntoTheirExpansion)
{
    // The folder is called "StringsFolder" and the pack "Strings", so the cases below pass only if
    // wildcards go by the pack's name. The image and the sample map are written before the scan
    // because the pool loads its sample maps without a further request from the test.
    const auto root = writeInfo (folder.getChildFile ("StringsFolder"), "Strings");
    writePng (root.getChildFile ("Images/Backgrounds/main.png"));
    writeSampleMap (root.getChildFile ("SampleMaps/Legato/Long.xml"), "Legato/Long");
    handler().scanExpansionFolder();

    auto* e = handler().getExpansionFromName ("Strings");
    ASSERT_NE (e, nullptr);
    EXPECT_NE (e->getPoolCollection()->getTextPool(), nullptr) << "expansions were enabled when it was built";

    struct Case
    {
        juce::String text;
        Dir::SubDirectories type;
        PoolReference::Mode mode;
        juce::String referenceText;
        juce::File file;
    };

    const auto images = root.getChildFile ("Images");

    const Case cases[] = {
        { "{EXP::Strings}Backgrounds/main.png", Dir::Images, PoolReference::ExpansionFile,
          "{EXP::Strings}Backgrounds/main.png", images.getChildFile ("Backgrounds/main.png") },
        // An absolute path inside the pack becomes its wildcard reference.
        { images.getChildFile ("Backgrounds/main.png").getFullPathName(), Dir::Images, PoolReference::ExpansionFile,
          "{EXP::Strings}Backgrounds/main.png", images.getChildFile ("Backgrounds/main.png") },
        { root.getChildFile ("SampleMaps/Legato/Long.xml").getFullPathName(), Dir::SampleMaps, PoolReference::ExpansionFile,
          "{EXP::Strings}Legato/Long", root.getChildFile ("SampleMaps/Legato/Long.xml") },
        // Paths that climb out of the pack's folder are refused.
        { "{EXP::Strings}../../../secret.png", Dir::Images, PoolReference::Invalid, {}, {} },
        { "{EXP::Strings}Backgrounds/../../AudioFiles/x.wav", Dir::Images, PoolReference::Invalid, {}, {} },
        { "{EXP::Strings}/etc/passwd", Dir::Images, PoolReference::Invalid, {}, {} },
        // The name runs to the last "}": this names "Strings}x", which doesn't exist.
        { "{EXP::Strings}x}", Dir::Images, PoolReference::Invalid, {}, {} },
        // Names are case-sensitive; an unknown pack is no expansion reference.
        { "{EXP::strings}a.png", Dir::Images, PoolReference::Invalid, {}, {} },
        { "{EXP::Strings}a.png", Dir::SampleMaps, PoolReference::ExpansionFile, "{EXP::Strings}a.png",
          root.getChildFile ("SampleMaps/a.png") },
    };

    for (const auto& c : cases)
    {
        const PoolReference ref (&tc, c.text, c.type);
        EXPECT_EQ (ref.getMode(), c.mode) << c.text;
        EXPECT_EQ (ref.getReferenceString(), c.referenceText) << c.text;
        EXPECT_EQ (ref.getFile(), c.file) << c.text;
        // The hash depends on the reference text alone. An absolute path into the pack and its
        // wildcard form thus share one hash and one pool entry key, and an invalid reference has
        // the hash of the empty text.
        EXPECT_EQ (ref.getHashCode(), PoolReference::hashReferenceText (c.referenceText)) << c.text;
    }

    // The image loads through the pack's own pool (this engine has no
    // project handler to fall back to).
    ASSERT_EQ (tc.getProjectFileHandler(), nullptr);
    const PoolReference image (&tc, "{EXP::Strings}Backgrounds/main.png", Dir::Images);
    EXPECT_EQ (handler().getExpansionForReference (image), e);
    const auto item = handler().loadImageReference (image);
    ASSERT_NE (item.getData(), nullptr);
    EXPECT_EQ (item.getData()->getWidth(), 4);
    EXPECT_EQ (handler().loadImageReference (PoolReference (&tc, "{EXP::Strings}missing.png", Dir::Images)).get(), nullptr);

    // The pack's sample maps were loaded under their wildcard references.
    auto* maps = e->getPoolCollection()->getSampleMapPool();
    ASSERT_EQ (maps->getNumLoadedFiles(), 1);
    EXPECT_EQ (maps->getReference (0).getReferenceString(), "{EXP::Strings}Legato/Long");

    // Disabled, the wildcard is not resolved through the pack.
    handler().setEnabled (false);
    // The same wildcard text ends differently by type once the handler is disabled: a sample map
    // counts as embedded, an audio file is invalid. An absolute path into the pack stays a plain
    // absolute file and is no longer turned into a wildcard.
    EXPECT_EQ (PoolReference (&tc, "{EXP::Strings}a.wav", Dir::SampleMaps).getMode(), PoolReference::EmbeddedResource);
    EXPECT_EQ (PoolReference (&tc, "{EXP::Strings}a.wav", Dir::AudioFiles).getMode(), PoolReference::Invalid);
    EXPECT_EQ (PoolReference (&tc, images.getChildFile ("Backgrounds/main.png").getFullPathName(), Dir::Images).getMode(),
               PoolReference::AbsoluteFile);
}

//==============================================================================
TEST_F (ExpansionTest, NotificationsArriveOnTheMessageThreadInOrder)
{
    writeInfo (folder.getChildFile ("P"), "P");
    handler().scanExpansionFolder();
    auto* p = handler().getExpansion (0);
    handler().addListener (&listener);

    // A change of the current expansion is posted...
    handler().setCurrentExpansion (p, juce::sendNotificationAsync);
    EXPECT_TRUE (listener.getCalls().isEmpty());
    test::pump (20);
    EXPECT_EQ (listener.getCalls(), juce::StringArray ({ "current:P" }));

    // ...and nothing happens when it is current already.
    handler().setCurrentExpansion (p, juce::sendNotificationAsync);
    test::pump (20);
    EXPECT_EQ (listener.getCalls().size(), 1);

    // A posted change followed by a scan: the list notice wins at once and
    // the posted delivery reports the list once more.
    listener.calls.clear();
    handler().setCurrentExpansion (nullptr, juce::sendNotificationAsync);
    writeInfo (folder.getChildFile ("Q"), "Q");
    EXPECT_TRUE (handler().scanExpansionFolder());
    // The name is "none" although the posted change has not been delivered yet:
    // setCurrentExpansion switches the pointer at once, and only the notice waits.
    EXPECT_EQ (listener.getCalls(), juce::StringArray ({ "list:none" }));
    EXPECT_EQ (handler().getNotifier().getPendingLevel(), 0);
    test::pump (20);
    EXPECT_EQ (listener.getCalls(), juce::StringArray ({ "list:none", "list:none" }));

    // Choosing by name: found, not found, cleared by the empty name.
    listener.calls.clear();
    EXPECT_TRUE (handler().setCurrentExpansion ("Q"));
    EXPECT_EQ (handler().getCurrentExpansion()->getName(), "Q");
    EXPECT_FALSE (handler().setCurrentExpansion ("q"));
    EXPECT_EQ (handler().getCurrentExpansion(), nullptr);
    EXPECT_TRUE (handler().setCurrentExpansion ("P"));
    test::pump (20);
    EXPECT_TRUE (handler().setCurrentExpansion (juce::String()));
    EXPECT_EQ (handler().getCurrentExpansion(), nullptr);
    test::pump (20);
    // The choices "Q", "q" and "P" were made without pumping in between, so their notices merge
    // into one that reports the state at delivery, "current:P". Clearing came after a pump and
    // gets its own notice.
    EXPECT_EQ (listener.getCalls().joinIntoString (","), "current:P,current:none");

    // A listener added from a callback hears the same delivery; a deleted
    // one is skipped; a removed one hears nothing.
    listener.calls.clear();
    RecordingListener late;
    listener.onCall = [this, &late] { handler().addListener (&late); };

    {
        RecordingListener gone;
        handler().addListener (&gone);
    }

    handler().setCurrentExpansion (p, juce::sendNotificationSync);
    EXPECT_EQ (listener.getCalls(), juce::StringArray ({ "current:P" }));
    EXPECT_EQ (late.getCalls(), juce::StringArray ({ "current:P" }));
    // The hook refers to the local listener and would add it again at the next notice, which would
    // defeat the removal tested below.
    listener.onCall = nullptr;

    handler().removeListener (&late);
    handler().setCurrentExpansion (nullptr, juce::sendNotificationSync);
    EXPECT_EQ (late.getCalls().size(), 1);
    EXPECT_TRUE (listener.allOnMessageThread);
}

TEST_F (ExpansionTest, ScanOnAWorkerIsDeliveredOnTheMessageThread)
{
    handler().addListener (&listener);

    // Names run against the folder order, with folder Pack0 holding "Pack5", so the sorted result
    // cannot come from the order of the folders.
    for (int i = 0; i < 6; ++i)
        writeInfo (folder.getChildFile ("Pack" + juce::String (i)), "Pack" + juce::String (5 - i));

    std::atomic<bool> done { false };
    std::thread worker ([this, &done]
    {
        handler().scanExpansionFolder();
        handler().setCurrentExpansion (handler().getExpansionFromName ("Pack3"), juce::sendNotificationAsync);
        done = true;
    });

    // The message thread reads the list while the worker fills it.
    int maxSeen = 0;

    // The count and the access are two separate calls while the worker changes the list, so each
    // pointer is checked before use. Pumping in the loop keeps the message thread able to deliver
    // what the worker posts.
    while (! done)
    {
        for (int i = 0; i < handler().getNumExpansions(); ++i)
            if (auto* e = handler().getExpansion (i))
                maxSeen = juce::jmax (maxSeen, e->getName().length());

        test::pump (1);
    }

    worker.join();
    ASSERT_TRUE (test::pumpUntil ([this] { return ! listener.getCalls().isEmpty(); }));
    test::pump (20);

    EXPECT_EQ (listedNames().joinIntoString (","), "Pack0,Pack1,Pack2,Pack3,Pack4,Pack5");
    EXPECT_TRUE (listener.allOnMessageThread);

    // Both notices coalesce into one delivery of the list change.
    EXPECT_EQ (listener.getCalls(), juce::StringArray ({ "list:Pack3" }));
}

//==============================================================================
TEST_F (ExpansionTest, HostStateCarriesTheCurrentExpansion)
{
    writeInfo (folder.getChildFile ("P"), "P");
    writeInfo (folder.getChildFile ("Q"), "Q");
    handler().scanExpansionFolder();
    handler().setCurrentExpansion (handler().getExpansionFromName ("Q"), juce::sendNotificationSync);

    FrontendStateChunk chunk (tc, {});
    juce::MemoryBlock state;
    chunk.getStateInformation (state);
    auto v = juce::ValueTree::readFromData (state.getData(), state.getSize());
    EXPECT_EQ (v.getProperty ("CurrentExpansion").toString(), "Q");

    // Another pack is made current first, so that finding "Q" afterwards can only be the work of
    // the restored state.
    handler().setCurrentExpansion (handler().getExpansionFromName ("P"), juce::sendNotificationSync);
    chunk.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_NE (handler().getCurrentExpansion(), nullptr);
    EXPECT_EQ (handler().getCurrentExpansion()->getName(), "Q");

    // A name that no expansion has clears the current one.
    v.setProperty ("CurrentExpansion", "Gone", nullptr);
    juce::MemoryOutputStream out;
    v.writeToStream (out);
    chunk.setStateInformation (out.getData(), (int) out.getDataSize());
    EXPECT_EQ (handler().getCurrentExpansion(), nullptr);

    // Without a current expansion the property isn't written.
    chunk.getStateInformation (state);
    EXPECT_FALSE (juce::ValueTree::readFromData (state.getData(), state.getSize()).hasProperty ("CurrentExpansion"));
}

} // namespace
} // namespace orva
