#include <gtest/gtest.h>

#include <thread>

#include "engine/files/ExpansionHandler.h"
#include "engine/files/PoolCollection.h"
#include "engine/codec/ZorcArchiveWriter.h"
#include "tests/MessageLoop.h"
#include "tests/engine/codec/CodecTestHelpers.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/TestHelpers.h"
#include "tests/engine/files/ExpansionFixture.h"
#include "tests/engine/core/TestEngine.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/MessageWindow.h"

namespace orva
{
namespace
{

using Dir = FileHandlerBase;
using test::ExpansionRecorder;
using test::ExpansionTest;
using test::writeInfo;

juce::String readInfoFile (const juce::File& folder)
{
    return folder.getChildFile ("expansion_info.xml").loadFileAsString();
}

void writePng (const juce::File& f)
{
    f.getParentDirectory().createDirectory();
    juce::Image img (juce::Image::ARGB, 4, 3, true);
    juce::FileOutputStream out (f);
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (img, out);
}

void writeSampleMap (const juce::File& f, const juce::String& id)
{
    f.getParentDirectory().createDirectory();
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", id, nullptr);
    f.replaceWithText (map.toXmlString());
}

/** A pack that fails to initialise while its folder holds a file "broken". */
struct FragileExpansion : public Expansion
{
    using Expansion::Expansion;

    juce::Result initialise() override
    {
        Expansion::initialise();

        if (getRootDirectory().getChildFile ("broken").existsAsFile())
            return juce::Result::fail ("The pack " + getRootDirectory().getFileName() + " is damaged");

        return juce::Result::ok();
    }
};

//==============================================================================
TEST_F (ExpansionTest, NewFolderGetsItsInfoFileAndSubFolders)
{
    const auto root = folder.getChildFile ("Strings");
    root.createDirectory();

    {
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
        EXPECT_EQ (e.getData()->tags.get(), "Orchestral");

        // A reference with an empty path names the type's folder itself.
        EXPECT_EQ (e.createReference ({}, Dir::Images).getFile(), root.getChildFile ("Images"));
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
    EXPECT_TRUE (readInfoFile (damaged).contains ("Name=\"Damaged\""));
}

// An edit of the info tree is written at once, while the pack is in use, and
// is what the pack reads on the next start; a pack with another info file
// keeps it unchanged through an edit.
TEST_F (ExpansionTest, EditsReachTheInfoFileAtOnceAndTheNextStartReadsThem)
{
    const auto root = writeInfo (folder.getChildFile ("Piano"), "Piano");

    {
        Expansion e (&tc, root);
        ASSERT_TRUE (e.initialise().wasOk());
        e.getData()->v.setProperty ("Name", "Concert Piano", nullptr);
        EXPECT_TRUE (readInfoFile (root).contains ("Name=\"Concert Piano\"")) << readInfoFile (root);
        EXPECT_EQ (e.getName(), "Concert Piano");

        e.getData()->v.setProperty ("Tags", "warm, soft", nullptr);
        EXPECT_TRUE (readInfoFile (root).contains ("Tags=\"warm, soft\""));
        EXPECT_TRUE (readInfoFile (root).contains ("\r\n"));
    }

    Expansion again (&tc, root);
    ASSERT_TRUE (again.initialise().wasOk());
    EXPECT_EQ (again.getName(), "Concert Piano");
    EXPECT_EQ (again.getProperty ("Tags"), "warm, soft");

    const auto other = folder.getChildFile ("Encrypted");
    other.createDirectory();
    other.getChildFile ("info.oxi").replaceWithText ("<ExpansionInfo Name=\"Sealed\"/>");
    Expansion sealed (&tc, other);
    ASSERT_TRUE (sealed.initialise().wasOk());
    sealed.getData()->v.setProperty ("Name", "Renamed", nullptr);
    EXPECT_FALSE (other.getChildFile ("expansion_info.xml").exists());
    EXPECT_EQ (other.getChildFile ("info.oxi").loadFileAsString(), "<ExpansionInfo Name=\"Sealed\"/>");
}

// Damaged text in a pack is refused with its reason, and the rest of the pack
// loads as before: an info file the framework's parser looped on forever, a
// sample map nested deep enough to overflow its stack.
TEST_F (ExpansionTest, DamagedInfoAndSampleMapsAreReportedAndSkipped)
{
    const auto root = folder.getChildFile ("Deep");
    const auto info = root.getChildFile ("expansion_info.xml");
    const auto maps = root.getChildFile ("SampleMaps");
    root.createDirectory();
    info.replaceWithText ("<a><?" "?>?");
    writeSampleMap (maps.getChildFile ("Good.xml"), "Good");
    maps.getChildFile ("Nested.xml").replaceWithText ("<samplemap>" + juce::String::repeatedString ("<sample>", 200000));

    test::CapturingLogger log;
    Expansion e (&tc, root);
    EXPECT_TRUE (e.initialise().wasOk());

    EXPECT_TRUE (log.lines.contains ("The expansion info file " + info.getFullPathName().quoted()
                                     + " was ignored: XML error at line 1: <a> is not closed"))
        << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (log.lines.contains ("The sample map " + maps.getChildFile ("Nested.xml").getFullPathName().quoted()
                                     + " was not loaded: XML error at line 1: the elements nest deeper than 256 levels"))
        << log.lines.joinIntoString ("\n");

    // The defaults stand in for the info; the good map loads, the nested one holds nothing.
    EXPECT_EQ (e.getName(), "Deep");
    auto* pool = e.getPoolCollection()->getSampleMapPool();
    ASSERT_EQ (pool->getNumLoadedFiles(), 2);

    for (int i = 0; i < 2; ++i)
    {
        const auto ref = pool->getReference (i);
        const auto item = pool->loadEntry (ref);
        ASSERT_NE (item.getData(), nullptr);
        const bool good = ref.getReferenceString().endsWith ("Good");
        EXPECT_EQ (item.getData()->isValid(), good) << ref.getReferenceString();

        if (good)
        {
            EXPECT_EQ (item.getData()->getProperty ("ID").toString(), "Good");
        }
    }
}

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

    ASSERT_TRUE (test::pumpUntil ([this] { return listener.getCalls().size() > 0; }));
    EXPECT_EQ (listener.getCalls(), juce::StringArray ({ "current:none" }));

    // Allowed again, they come back.
    EXPECT_TRUE (handler().setAllowedExpansionTypes ({ Expansion::FileBased }));
    EXPECT_EQ (listedNames(), juce::StringArray ({ "One", "Two" }));
    EXPECT_TRUE (handler().getFailedExpansions().isEmpty());
    EXPECT_FALSE (handler().setAllowedExpansionTypes ({ Expansion::FileBased }));
}

TEST_F (ExpansionTest, NewPacksAreMadeOnlyInsideTheExpansionFolder)
{
    juce::StringArray boxes;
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
    EXPECT_EQ (handler().getExpansionFolder(), target.getFile());
    EXPECT_TRUE (handler().scanExpansionFolder());
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Moved" }));

    // A link that holds no absolute path is ignored.
    own.getChildFile ("LinkWindows").replaceWithText ("../../elsewhere");
    handler().setExpansionMode ("FilesOnly");
    EXPECT_EQ (handler().getExpansionFolder(), own);

    target.getFile().deleteRecursively();
}

//==============================================================================
TEST_F (ExpansionTest, WildcardReferencesResolveIntoTheirExpansion)
{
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
    EXPECT_EQ (listener.getCalls().joinIntoString (","), "current:P,current:none");

    // A listener added from a callback hears the same delivery; a deleted
    // one is skipped; a removed one hears nothing.
    listener.calls.clear();
    ExpansionRecorder late;
    listener.onCall = [this, &late] { handler().addListener (&late); };

    {
        ExpansionRecorder gone;
        handler().addListener (&gone);
    }

    handler().setCurrentExpansion (p, juce::sendNotificationSync);
    EXPECT_EQ (listener.getCalls(), juce::StringArray ({ "current:P" }));
    EXPECT_EQ (late.getCalls(), juce::StringArray ({ "current:P" }));
    listener.onCall = nullptr;

    handler().removeListener (&late);
    handler().setCurrentExpansion (nullptr, juce::sendNotificationSync);
    EXPECT_EQ (late.getCalls().size(), 1);
    EXPECT_TRUE (listener.allOnMessageThread);
}

// A callback that removes a listener changes the list under the walk: no
// other listener may miss the notice, and a removed one that had not had its
// turn is not called.
TEST_F (ExpansionTest, AListenerRemovedDuringADeliveryMakesNoOtherOneMissIt)
{
    writeInfo (folder.getChildFile ("P"), "P");
    handler().scanExpansionFolder();
    auto* p = handler().getExpansion (0);

    struct Remover : ExpansionRecorder
    {
        std::function<void()> onMessage;

        void expansionMessage (const juce::String& text, bool isCritical) override
        {
            ExpansionRecorder::expansionMessage (text, isCritical);

            if (onMessage)
                onMessage();
        }
    };

    struct Case
    {
        const char* name;
        int removed;          // the listener that the first one removes
        const char* expected; // which of the three heard the notice
    };

    const Case cases[] = { { "itself", 0, "111" }, { "the next one", 1, "101" }, { "the last one", 2, "110" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (const bool message : { false, true })
        {
            Remover l[3];

            for (auto& each : l)
                handler().addListener (&each);

            auto remove = [this, &l, &c] { handler().removeListener (&l[c.removed]); };
            juce::String heard;

            if (message)
            {
                l[0].onMessage = remove;
                handler().sendMessageToListeners ("Installing", false);

                for (auto& each : l)
                    heard << (each.messages.isEmpty() ? "0" : "1");
            }
            else
            {
                l[0].onCall = remove;
                handler().setCurrentExpansion (handler().getCurrentExpansion() == p ? nullptr : p,
                                               juce::sendNotificationSync);

                for (auto& each : l)
                    heard << (each.getCalls().isEmpty() ? "0" : "1");
            }

            EXPECT_EQ (heard, juce::String (c.expected)) << (message ? "message" : "notice");

            for (auto& each : l)
                handler().removeListener (&each);
        }
    }
}

TEST_F (ExpansionTest, ScanOnAWorkerIsDeliveredOnTheMessageThread)
{
    handler().addListener (&listener);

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

    // The scan's notice coalesces with the selection's unless the message thread
    // delivered it first (then the selection follows as its own notice): the
    // list change arrives first, and the last notice tells Pack3.
    const auto calls = listener.getCalls();
    ASSERT_GE (calls.size(), 1);
    ASSERT_LE (calls.size(), 2);
    EXPECT_TRUE (calls[0].startsWith ("list:")) << calls[0];

    if (calls.size() == 1)
        EXPECT_EQ (calls[0], "list:Pack3");
    else
        EXPECT_TRUE (calls[1] == "list:Pack3" || calls[1] == "current:Pack3") << calls[1];
}

//==============================================================================
//==============================================================================
// Installing a pack from a sample archive

namespace archives = zorc;

/** An engine set up for folder-based packs, with a scratch folder for the
    archives and the chosen sample folders. */
class ExpansionInstallTest : public ExpansionTest
{
protected:
    void SetUp() override
    {
        ExpansionTest::SetUp();
        scratch.createDirectory();
        handler().addListener (&listener);

        FileHandlerBase::Dialogs dialogs;
        dialogs.askOkCancel = [this] (const juce::String& title, const juce::String&, int, std::function<void (bool)> answered)
        {
            questions.add (title);
            answered (true);
        };
        dialogs.chooseFolder = [] (const juce::String&, std::function<void (const juce::File&)> chosen) { chosen ({}); };
        FileHandlerBase::setDialogs (dialogs);
    }

    void TearDown() override
    {
        FileHandlerBase::resetDialogs();
        ExpansionTest::TearDown();
        scratch.deleteRecursively();
    }

    static juce::String infoXml (const juce::String& name, const juce::String& version)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ExpansionInfo Name=\"" + name + "\" Version=\"" + version
               + "\" Tags=\"Orchestral\"/>\r\n";
    }

    /** An archive of two monoliths over several parts; the metadata names the
        pack, the header holds its info. */
    juce::File makeArchive (const juce::String& metadata, const juce::String& header, const juce::String& fileName = "Strings_Samples.or1")
    {
        archives::ArchiveSpec spec;
        spec.metadata = metadata;
        spec.header.append (header.toRawUTF8(), header.getNumBytesAsUTF8());
        spec.maxPartBytes = 15000;

        for (const auto& [name, material] : { std::pair<juce::String, const zorc::test::Channels*> ("Strings.ch1", &stereo),
                                              std::pair<juce::String, const zorc::test::Channels*> ("Strings.ch2", &mono) })
        {
            const auto flac = scratch.getChildFile ("flac").getNonexistentChildFile (name, ".flac");
            flac.getParentDirectory().createDirectory();
            archives::writeFlacFile (*material, 44100, flac);
            spec.entries.push_back ({ name, flac, juce::Time::getCurrentTime() });
        }

        const auto first = scratch.getChildFile ("archives").getChildFile (fileName);
        first.getParentDirectory().createDirectory();
        archives::writeArchive (spec, first);
        return first;
    }

    static juce::String metadataNaming (const juce::var& expansion)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("Name", "Tessaro");
        o->setProperty ("Version", "1.0.0");

        if (! expansion.isVoid())
            o->setProperty ("Expansion", expansion);

        return juce::JSON::toString (juce::var (o), true);
    }

    static juce::MemoryBlock load (const juce::File& f)
    {
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    }

    static juce::StringArray filesIn (const juce::File& dir)
    {
        juce::StringArray names;

        for (const auto& f : dir.findChildFiles (juce::File::findFiles, true, "*"))
            names.add (f.getRelativePathFrom (dir));

        names.sort (false);
        return names;
    }

    /** The monoliths are the codec files of their audio. */
    void expectSamplesIn (const juce::File& dir)
    {
        EXPECT_EQ (load (dir.getChildFile ("Strings.ch1")), zorc::test::encode (stereo));
        EXPECT_EQ (load (dir.getChildFile ("Strings.ch2")), zorc::test::encode (mono));
    }

    juce::File packFolder() const { return folder.getChildFile ("Strings"); }

    juce::TemporaryFile scratchFile { "install" };
    juce::File scratch = scratchFile.getFile();
    const zorc::test::Channels stereo = zorc::test::makeMaterial (2, 30000, 1);
    const zorc::test::Channels mono = zorc::test::makeMaterial (1, 20000, 2);
    juce::StringArray questions;
};

// Without running audio the installation runs at once: the pack's folder, its
// link to the chosen sample folder, the samples, the header as "info.oxi", and
// the rescan that lists the pack.
TEST_F (ExpansionInstallTest, InstallsAPackFromAnArchive)
{
    const auto header = infoXml ("Strings", "2.0.0");
    const auto archive = makeArchive (metadataNaming ("Strings"), header);
    ASSERT_TRUE (archive.getSiblingFile ("Strings_Samples.or3").existsAsFile()) << "the archive has several parts";
    const auto samples = scratch.getChildFile ("Chosen/Strings Samples");

    EXPECT_TRUE (handler().installFromResourceFile (archive, samples));

    EXPECT_EQ (filesIn (samples), juce::StringArray ({ "Strings.ch1", "Strings.ch2" })) << "the header moved away";
    expectSamplesIn (samples);
    EXPECT_EQ (packFolder().getChildFile ("info.oxi").loadFileAsString(), header);
    EXPECT_EQ (FileHandlerBase::readLinkFile (packFolder().getChildFile ("Samples/LinkWindows")), samples.getFullPathName());
    EXPECT_FALSE (packFolder().getChildFile ("expansion_info.xml").exists()) << "an installed pack keeps its info file";

    // Listed, with the properties of the header, finding its samples.
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Strings" }));
    auto* e = handler().getExpansionFromName ("Strings");
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->getProperty ("Version"), "2.0.0");
    EXPECT_EQ (e->getProperty ("Tags"), "Orchestral");
    EXPECT_EQ (e->getFolderOfType (Dir::Samples), samples);

    // Progress and texts went where the interface reads them.
    EXPECT_EQ (tc.getSampleManager().getPreloadProgress(), 1.0);
    EXPECT_EQ (tc.getSampleManager().getPreloadMessage(), "Decompressing Strings.ch2");
    EXPECT_TRUE (listener.messages.contains ("status: Extracting Strings.ch1"));
    EXPECT_TRUE (listener.messages.contains ("status: Decompressing Strings.ch2"));
    EXPECT_EQ (listener.getCalls(), juce::StringArray ({ "list:none" }));
    EXPECT_TRUE (questions.isEmpty());
}

// With the audio running the installation waits for the suspension and runs
// on the sample-loading thread; the list notice comes on the message thread.
TEST_F (ExpansionInstallTest, RunsOnTheLoadingThreadWhileTheAudioIsSuspended)
{
    const auto archive = makeArchive (metadataNaming ("Strings"), infoXml ("Strings", "1.0.0"));
    const auto samples = scratch.getChildFile ("Samples");

    tc.prepareToPlay (44100.0, 256);
    tc.getChain().droneEnabled = true;
    test::AudioDriver driver (tc);
    driver.start();
    ASSERT_TRUE (test::AudioDriver::waitFor ([&] { return driver.numLoudBlocks.load() > 3; }));

    auto& ksh = tc.getKillStateHandler();
    std::atomic<int> threadKind { -1 }, state { -1 };
    std::atomic<double> progressSeen { -1.0 };

    struct StatusProbe : ExpansionHandler::Listener
    {
        void expansionMessage (const juce::String& text, bool) override
        {
            if (text == "Extracting Strings.ch2" && threadKind.load() < 0)
            {
                progressSeen = tc.getSampleManager().getPreloadProgress();
                state = ksh.getState();
                threadKind = ksh.getCurrentThread();
            }
        }

        test::TestController& tc;
        MainController::KillStateHandler& ksh;
        std::atomic<int>& threadKind;
        std::atomic<int>& state;
        std::atomic<double>& progressSeen;

        StatusProbe (test::TestController& c, MainController::KillStateHandler& k, std::atomic<int>& t, std::atomic<int>& s,
                     std::atomic<double>& p)
            : tc (c), ksh (k), threadKind (t), state (s), progressSeen (p)
        {
        }
    } probe (tc, ksh, threadKind, state, progressSeen);

    handler().addListener (&probe);
    EXPECT_TRUE (handler().installFromResourceFile (archive, samples));

    ASSERT_TRUE (test::AudioDriver::waitFor ([this] { return ! listener.getCalls().isEmpty(); }, 20000));
    EXPECT_EQ (threadKind.load(), (int) MainController::KillStateHandler::SampleLoadingThread);
    EXPECT_EQ (state.load(), (int) MainController::KillStateHandler::Suspended);
    EXPECT_GT (progressSeen.load(), 0.0);
    EXPECT_LT (progressSeen.load(), 1.0);
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Strings" }));
    EXPECT_TRUE (listener.allOnMessageThread);
    expectSamplesIn (samples);

    ASSERT_TRUE (test::AudioDriver::waitFor ([&] { return driver.lastBlockLoud.load(); }));
    driver.stop();
    handler().removeListener (&probe);
}

// The pack's "Samples" folder links to the chosen folder unless the samples
// go into that folder itself; a reinstall replaces the info file.
TEST_F (ExpansionInstallTest, SamplesLinkFollowsTheChosenFolder)
{
    const auto link = packFolder().getChildFile ("Samples/LinkWindows");
    const auto elsewhere = scratch.getChildFile ("Elsewhere");
    const auto productSamples = scratch.getChildFile ("ProductSamples");
    productSamples.createDirectory();
    FrontendHandler::setSampleFolder (productSamples);
    ASSERT_EQ (FrontendHandler::getSampleFolder(), productSamples);

    struct Case
    {
        const char* what;
        juce::File chosen;
        bool linked;
    };

    const Case cases[] = {
        { "another folder", elsewhere, true },
        { "the pack's own Samples folder: an earlier link is removed", packFolder().getChildFile ("Samples"), false },
        // The product's sample folder is not where the pack looks without a link.
        { "the product's sample folder", productSamples, true },
        { "another folder again", elsewhere, true },
    };

    int version = 1;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto header = infoXml ("Strings", juce::String (version++) + ".0.0");
        EXPECT_TRUE (handler().installFromResourceFile (makeArchive (metadataNaming ("Strings"), header), c.chosen));

        EXPECT_EQ (packFolder().getChildFile ("info.oxi").loadFileAsString(), header);
        EXPECT_EQ (link.existsAsFile(), c.linked);

        if (c.linked)
        {
            EXPECT_EQ (FileHandlerBase::readLinkFile (link), c.chosen.getFullPathName());
        }

        expectSamplesIn (c.chosen);
        EXPECT_FALSE (c.chosen.getChildFile ("header.dat").exists());
        EXPECT_EQ (listedNames(), juce::StringArray ({ "Strings" })) << "one pack, rescanned";
    }

    // Replacing the link of the product's folder asked first (the answer was OK).
    EXPECT_EQ (questions, juce::StringArray ({ "Already there" }));
}

TEST_F (ExpansionInstallTest, RefusedArchivesInstallNothing)
{
    const auto samples = scratch.getChildFile ("Samples");

    struct Case
    {
        const char* what;
        juce::File archive;
    };

    const auto noName = makeArchive (metadataNaming ({}), "", "NoName.or1");
    const auto emptyName = makeArchive (metadataNaming (""), "", "EmptyName.or1");
    const auto climbing = makeArchive (metadataNaming ("../../Escape"), "", "Climbing.or1");
    const auto dots = makeArchive (metadataNaming (".."), "", "Dots.or1");
    const auto nested = makeArchive (metadataNaming ("a/b"), "", "Nested.or1");
    const auto notJson = scratch.getChildFile ("archives/NotJson.or1");
    {
        juce::FileOutputStream out (notJson);
        archives::writeFlag (out, 0);
        archives::writeText (out, "Expansion: Strings");
        archives::writeFlag (out, 1);
    }
    const auto text = scratch.getChildFile ("archives/Text.or1");
    text.replaceWithText ("{\"Expansion\":\"Strings\"}");

    for (const auto& c : { Case { "no expansion in the metadata", noName }, Case { "an empty name", emptyName },
                           Case { "a name that climbs out", climbing }, Case { "a name of dots", dots },
                           Case { "a name with a separator", nested }, Case { "metadata that isn't JSON", notJson },
                           Case { "no archive", text }, Case { "a missing file", scratch.getChildFile ("missing.or1") } })
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (handler().installFromResourceFile (c.archive, samples));
        EXPECT_FALSE (samples.exists());
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
        EXPECT_FALSE (folder.getChildFile ("../../Escape").exists());
    }

    // Only the metadata that doesn't parse says why.
    EXPECT_EQ (listener.messages, juce::StringArray ("error: The metadata of NotJson.or1 can't be read: JSON error at line 1: expected '{' or '['"));
}

// An archive that fails to extract installs no pack: the error reaches the
// listeners, no info file is made, no stray header stays behind.
TEST_F (ExpansionInstallTest, FailedExtractionOrInfoFileInstallsNoPack)
{
    const auto samples = scratch.getChildFile ("Samples");
    const auto archive = makeArchive (metadataNaming ("Strings"), infoXml ("Strings", "1.0.0"));

    // The last part cut short: the header and the first monolith were read.
    int parts = 1;

    while (archive.getSiblingFile ("Strings_Samples.or" + juce::String (parts + 1)).existsAsFile())
        ++parts;

    ASSERT_GE (parts, 3);
    const auto last = archive.getSiblingFile ("Strings_Samples.or" + juce::String (parts));
    const auto whole = load (last);
    last.replaceWithData (whole.getData(), whole.getSize() / 2);

    EXPECT_TRUE (handler().installFromResourceFile (archive, samples));
    EXPECT_TRUE (listener.messages.contains ("error: Read error")) << listener.messages.joinIntoString ("\n");
    EXPECT_FALSE (packFolder().getChildFile ("info.oxi").exists());
    EXPECT_FALSE (samples.getChildFile ("header.dat").exists());
    EXPECT_FALSE (samples.getChildFile ("Strings.ch2").exists());
    EXPECT_EQ (handler().getNumExpansions(), 0);
    EXPECT_FALSE (handler().scanExpansionFolder()) << "the half-installed folder is no pack";

    // A header that can't become the info file: told, not listed.
    struct Case
    {
        const char* what;
        juce::String header;
        std::function<void()> prepare;
    };

    const Case cases[] = {
        { "the info file's place is taken by a folder", infoXml ("Strings", "1.0.0"),
          [this] { packFolder().getChildFile ("info.oxi/keep").create(); } },
        { "the archive has no header", {}, [] {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        packFolder().deleteRecursively();
        samples.deleteRecursively();
        listener.messages.clear();
        c.prepare();

        EXPECT_TRUE (handler().installFromResourceFile (makeArchive (metadataNaming ("Strings"), c.header), samples));
        EXPECT_EQ (listener.messages[listener.messages.size() - 1], "status: Can't override expansion metadata file");
        EXPECT_FALSE (listener.messages.joinIntoString ("\n").contains ("error:"));
        EXPECT_FALSE (packFolder().getChildFile ("info.oxi").existsAsFile());
        EXPECT_EQ (handler().getNumExpansions(), 0);
        expectSamplesIn (samples);
    }

    EXPECT_TRUE (listener.getCalls().isEmpty());
}

// The info an installed pack carries, in the forms an info file is written.
TEST_F (ExpansionInstallTest, InstalledInfoFilesAreRead)
{
    // The framework's value-tree stream sizes its lists from the data: not read.
    juce::ValueTree wrapped ("ExpansionBundle");
    wrapped.appendChild (juce::ValueTree ("ExpansionInfo", { { "Name", "Streamed" }, { "Version", "3.0.0" } }), nullptr);
    juce::MemoryOutputStream streamed;
    wrapped.writeToStream (streamed);

    juce::MemoryOutputStream hugeChildCount;
    hugeChildCount.writeString ("ExpansionInfo");
    hugeChildCount.writeCompressedInt (0);
    hugeChildCount.writeCompressedInt (0x7fffffff);

    // Nesting deep enough to exhaust the parser's stack.
    const auto deep = juce::String::repeatedString ("<a>", 200000);

    struct Case
    {
        const char* what;
        const char* fileName;
        juce::MemoryBlock content;
        const char* name;
        const char* version;
    };

    auto text = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };

    const Case cases[] = {
        { "XML", "info.oxi", text (infoXml ("Xml", "2.0.0")), "Xml", "2.0.0" },
        { "XML holding the info", "info.oxi", text ("<Bundle><ExpansionInfo Name=\"Inner\" Version=\"4.0.0\"/></Bundle>"), "Inner", "4.0.0" },
        { "a value tree holding the info: the defaults", "info.oxi", streamed.getMemoryBlock(), "Pack", "1.0.0" },
        { "a value tree claiming 2^31 children: the defaults", "info.oxi", hugeChildCount.getMemoryBlock(), "Pack", "1.0.0" },
        { "deeply nested XML: the defaults", "info.oxi", text (deep), "Pack", "1.0.0" },
        { "XML beyond the size limit: the defaults", "info.oxi",
          text (infoXml ("Big", "1.0.0").replace ("Tags=\"Orchestral\"", "Tags=\"" + juce::String::repeatedString ("x", (int) Expansion::maxInfoFileBytes) + "\"")),
          "Pack", "1.0.0" },
        { "the other kind's file", "info.oxp", text (infoXml ("Other", "5.0.0")), "Other", "5.0.0" },
        { "unreadable: the defaults", "info.oxi", text ("opaque"), "Pack", "1.0.0" },
        { "empty: the defaults", "info.oxi", {}, "Pack", "1.0.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto root = folder.getChildFile ("Pack");
        root.deleteRecursively();
        root.createDirectory();
        if (c.content.isEmpty())
            root.getChildFile (c.fileName).create();
        else
            root.getChildFile (c.fileName).replaceWithData (c.content.getData(), c.content.getSize());

        {
            Expansion e (&tc, root);
            EXPECT_TRUE (e.initialise().wasOk());
            EXPECT_EQ (e.getName(), c.name);
            EXPECT_EQ (e.getProperty ("Version"), c.version);
        }

        // Compared as text: the framework compares two empty blocks through a null pointer.
        EXPECT_EQ (load (root.getChildFile (c.fileName)).toBase64Encoding(), c.content.toBase64Encoding()) << "kept as it was";
        EXPECT_FALSE (root.getChildFile ("expansion_info.xml").exists());
    }

    // "expansion_info.xml" comes first.
    const auto root = folder.getChildFile ("Both");
    writeInfo (root, "FromXml");
    root.getChildFile ("info.oxi").replaceWithText (infoXml ("FromOxi", "1.0.0"));
    EXPECT_EQ (Expansion::loadExpansionInfo (root).getProperty ("Name").toString(), "FromXml");
}

} // namespace
} // namespace orva
