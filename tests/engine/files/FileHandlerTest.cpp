#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "engine/core/main_controller/GlobalScriptCompileBroadcaster.h"
#include "engine/files/FileHandler.h"
#include "engine/files/PoolCollection.h"
#include "tests/engine/core/TestEngine.h"

namespace orva
{
namespace
{

using Dir = FileHandlerBase;

/** A temporary folder, removed with everything in it at the end. */
struct TempFolder
{
    // The UUID keeps folders apart when one test holds several, as the fixtures below do: one for
    // application data and one for the test's own files.
    TempFolder() : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("ov_filehandler-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

/** Points the application-data folder into a temporary folder for one test. */
struct ScopedAppData
{
    // The temp member is built before this body runs, so its folder exists by the time the
    // variable names it. On the way out the order is reversed: the destructor body restores the
    // variable, then temp deletes the folder.
    ScopedAppData()
    {
        // The old value is copied into a juce::String because the pointer from getenv may no
        // longer be valid after setenv.
        if (auto* old = std::getenv ("OV_APP_DATA_DIR"))
            saved = old;

        setenv ("OV_APP_DATA_DIR", temp.folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedAppData()
    {
        if (saved.isNotEmpty())
            setenv ("OV_APP_DATA_DIR", saved.toRawUTF8(), 1);
        else
            unsetenv ("OV_APP_DATA_DIR");
    }

    // FrontendHandler is expected to add these two levels below the folder named by the variable.
    // Nothing here creates them.
    juce::File appData() const { return temp.folder.getChildFile ("Quillory/Tessaro"); }

    TempFolder temp;
    juce::String saved;
};

/** Answers the handler's questions from the test and records them. */
struct ScriptedDialogs
{
    // The callbacks capture this, so the object must stay alive and in place while they are
    // installed. They read answer and chosen at the time of the question, so a test can change its
    // reply between two calls.
    ScriptedDialogs()
    {
        Dir::Dialogs d;
        d.askOkCancel = [this] (const juce::String& title, const juce::String&, int icon, std::function<void (bool)> answered)
        {
            // Title and icon number become one string, so a single comparison covers both, for
            // example "Already there:2".
            questions.add (title + ":" + juce::String (icon));
            answered (answer);
        };
        d.chooseFolder = [this] (const juce::String& title, std::function<void (const juce::File&)> answered)
        {
            chooserTitles.add (title);
            // With chosen left at its default this passes an empty juce::File, which is how the
            // tests play a cancelled chooser.
            answered (chosen);
        };
        Dir::setDialogs (d);
    }

    // The callbacks are static and would point to a dead object if they stayed installed.
    ~ScriptedDialogs() { Dir::resetDialogs(); }

    bool answer = false;
    juce::File chosen;
    juce::StringArray questions, chooserTitles;
};

// A handler whose root is whatever folder the test gives it, with no controller behind it. The
// root member is set after the base class is built, so the base constructor can't see it; tests
// call updateSubDirectories themselves once their files are in place.
class FolderHandler : public FileHandlerBase
{
public:
    explicit FolderHandler (const juce::File& r) : FileHandlerBase (nullptr), root (r) {}
    juce::File getRootDirectory() const override { return root; }
    juce::File root;
};

// Writes the content as given, so a test can plant links that createLinkFile would not produce. A
// failed assertion leaves just this helper, and the calling test goes on.
void writeLink (const juce::File& folder, const juce::String& content)
{
    folder.createDirectory();
    ASSERT_TRUE (Dir::getLinkFileIn (folder).replaceWithText (content, false, false, "\r\n"));
}

//==============================================================================
TEST (FileHandlerPaths, SubDirectoryNamesAndPatterns)
{
    const juce::String audio = "*.wav;*.aif;*.aiff;*.zorc;*.flac;*.WAV;*.AIF;*.AIFF;*.ZORC;*.FLAC";

    // The type is a plain int so that the table can hold 12 and -1, which stand for no sub-folder:
    // their name is empty and their pattern matches everything.
    struct Row { int type; const char* name; juce::String pattern; };
    const Row rows[] = {
        { 0, "AudioFiles/", audio },
        { 1, "Images/", "*.jpg;*.png;*.PNG;*.JPG" },
        { 2, "SampleMaps/", "*.xml" },
        { 3, "MidiFiles/", "*.mid;*.MID" },
        { 4, "UserPresets/", "*.preset" },
        { 5, "Samples/", audio },
        { 6, "Scripts/", "*.js" },
        { 7, "Binaries/", "*.*" },
        { 8, "Presets/", "*.oip" },
        { 9, "XmlPresetBackups/", "*.xml" },
        { 10, "AdditionalSourceCode/", "*.*" },
        { 11, "Documentation/", "*.*" },
        { 12, "", "*.*" },
        { -1, "", "*.*" },
    };

    for (const auto& r : rows)
    {
        // The streamed type number tells which row failed, as the loop gives each row the same
        // source line.
        EXPECT_EQ (Dir::getSubDirectoryName ((Dir::SubDirectories) r.type), r.name) << r.type;
        EXPECT_EQ (Dir::getFilePatternForType ((Dir::SubDirectories) r.type), r.pattern) << r.type;
    }
}

TEST (FileHandlerPaths, IsAbsolutePathOnAnyPlatform)
{
    // Both Windows and POSIX forms count, whichever system runs the test. "x:y" is absolute
    // although no separator follows the colon, and "{/abs}" is not, because the slash isn't at the
    // start.
    const std::pair<const char*, bool> cases[] = {
        { "C:\\a.wav", true },
        { "/Users/x/a.wav", true },
        { "\\\\server\\a.wav", true },
        { "{PROJECT_FOLDER}a.wav", false },
        { "a.wav", false },
        { "x:y", true },
        // Linux forms
        { "/home/x/Samples/a.wav", true },
        { "/", true },
        { "../a.wav", false },
        { "./a.wav", false },
        { "", false },
        { "{GLOBAL_SAMPLE_FOLDER}", false },
        { "{/abs}", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Dir::isAbsolutePathOnAnyPlatform (c.first), c.second) << c.first;
}

TEST (FileHandlerPaths, ReferenceTail)
{
    // A Windows path keeps its file name alone, while a POSIX path keeps the parent folder as
    // well. "/C3.wav" has no parent folder to keep and stays whole. A closed {…} prefix is cut
    // off, so "{PROJECT_FOLDER}" alone leaves nothing, but an unclosed brace is ordinary text.
    // Backslashes in a POSIX path come out as "/".
    const std::pair<const char*, const char*> cases[] = {
        { "C:\\Samples\\Piano\\C3.wav", "C3.wav" },
        { "/Users/me/Piano/C3.wav", "Piano/C3.wav" },
        { "/C3.wav", "/C3.wav" },
        { "{PROJECT_FOLDER}Piano/C3.wav", "Piano/C3.wav" },
        { "Piano/C3.wav", "Piano/C3.wav" },
        // Linux forms and mixed separators
        { "/home/me/Piano/C3.wav", "Piano/C3.wav" },
        { "/home/me/Piano\\C3.wav", "Piano/C3.wav" },
        { "C:/Samples/Piano/C3.wav", "C3.wav" },
        { "\\\\server\\share\\C3.wav", "C3.wav" },
        { "{PROJECT_FOLDER}", "" },
        { "{unclosed/C3.wav", "{unclosed/C3.wav" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Dir::getReferenceTail (c.first), juce::String (c.second)) << c.first;
}

TEST (FileHandlerPaths, OnlyAbsolutePathsOfThisSystemBecomeFiles)
{
    EXPECT_EQ (Dir::getFileForAbsolutePath ("/tmp/Samples"), juce::File ("/tmp/Samples"));

    // "D:\Samples" is absolute by the earlier test, yet it names nothing here. The relative texts
    // must not reach the juce::File constructor, which would resolve them against the working
    // folder.
    for (auto text : { "D:\\Samples", "Piano/Samples", "../Samples", "", "{GLOBAL_SAMPLE_FOLDER}" })
        EXPECT_EQ (Dir::getFileForAbsolutePath (text), juce::File()) << text;
}

//==============================================================================
TEST (FileHandlerLinks, CreateLinkFileWritesThePathAndRemovesIt)
{
    TempFolder t;
    ScriptedDialogs dialogs;
    // Neither "a" nor "b" exists yet, so the first successful call has to create the whole chain.
    const auto folder = t.folder.getChildFile ("a/b/Samples");
    const auto target = t.folder.getChildFile ("Elsewhere");
    const auto other = t.folder.getChildFile ("Other");
    target.createDirectory();
    other.createDirectory();
    const auto link = Dir::getLinkFileIn (folder);

    // No link and no target folder: nothing happens.
    Dir::createLinkFile (folder, t.folder.getChildFile ("missing"));
    // The target is checked before anything is written, so a refused call leaves no empty parent
    // folders behind.
    EXPECT_FALSE (folder.exists());

    // The parents are created; the content is the bare path, no BOM, no line break.
    Dir::createLinkFile (folder, target);
    ASSERT_TRUE (link.existsAsFile());
    // The raw bytes are read because loading the file as text could hide a byte order mark.
    juce::MemoryBlock raw;
    link.loadFileAsData (raw);
    EXPECT_EQ (raw.toString(), target.getFullPathName());
    // getNumBytesAsUTF8 doesn't count the terminating null, so equal sizes mean that nothing
    // follows the path in the file.
    EXPECT_EQ ((int) raw.getSize(), (int) target.getFullPathName().getNumBytesAsUTF8());
    EXPECT_EQ (Dir::readLinkFile (link), target.getFullPathName());
    // Creating a first link replaces nothing and so needs no question.
    EXPECT_TRUE (dialogs.questions.isEmpty());

    // Replacing asks first; Cancel keeps the old link, OK replaces it.
    dialogs.answer = false;
    Dir::createLinkFile (folder, other);
    EXPECT_EQ (dialogs.questions, juce::StringArray ("Already there:2"));
    EXPECT_EQ (Dir::readLinkFile (link), target.getFullPathName());

    dialogs.answer = true;
    Dir::createLinkFile (folder, other);
    EXPECT_EQ (Dir::readLinkFile (link), other.getFullPathName());

    // Off the message thread the answer is OK without a question.
    dialogs.answer = false;
    dialogs.questions.clear();
    // The scripted answer is Cancel, so a replaced link proves that the OK didn't come from the
    // dialog. Joining the thread first makes it fine to read the recorded questions and the link
    // afterwards.
    std::thread ([&] { Dir::createLinkFile (folder, target); }).join();
    EXPECT_TRUE (dialogs.questions.isEmpty());
    EXPECT_EQ (Dir::readLinkFile (link), target.getFullPathName());

    // A target that isn't a folder removes the link.
    Dir::createLinkFile (folder, juce::File());
    // The scripted answer is still Cancel here, so removing a link doesn't depend on an OK.
    EXPECT_FALSE (link.exists());
}

TEST (FileHandlerLinks, LinkFilesThatAreNotPathsAreNotRead)
{
    TempFolder t;
    const auto link = Dir::getLinkFileIn (t.folder);

    // A missing file reads as an empty string, the same result as for a link that can't be used.
    EXPECT_EQ (Dir::readLinkFile (link), juce::String());

    link.createDirectory(); // a folder of that name doesn't count
    EXPECT_EQ (Dir::readLinkFile (link), juce::String());
    link.deleteRecursively();

    juce::String huge;
    // 70,001 characters that begin like an absolute path, so it is the length that gets the file
    // refused.
    huge << "/" << juce::String::repeatedString ("x", 70000);
    link.replaceWithText (huge);
    EXPECT_EQ (Dir::readLinkFile (link), juce::String());

    // Read whole, but for the line breaks a text editor ends the file with.
    const std::pair<const char*, const char*> texts[] = {
        { "/tmp/a b ", "/tmp/a b " }, { "/tmp/a b \n", "/tmp/a b " }, { "/tmp/a\r\n", "/tmp/a" },
        { "/tmp/a\n\n\r\n", "/tmp/a" }, { " /tmp/a\tb", " /tmp/a\tb" }, { "\r\n", "" },
    };

    for (const auto& [text, path] : texts)
    {
        // The null line ending writes the text unchanged. With "\r\n" the cases that end in a bare
        // "\n" would be converted and no longer test what they say.
        ASSERT_TRUE (link.replaceWithText (text, false, false, nullptr));
        // Spaces and tabs survive at both ends, since they can belong to a folder name. Just the
        // trailing line breaks go, however many there are: "/tmp/a\n\n\r\n" gives "/tmp/a".
        EXPECT_EQ (Dir::readLinkFile (link), path) << juce::String (text).quoted();
    }
}

//==============================================================================
class ResolveFolder : public ::testing::Test
{
protected:
    ScopedAppData appData;
    TempFolder t;
    ScriptedDialogs dialogs;
    // The initialiser reads t.folder, so t must stay declared above it. The project folder itself
    // isn't created; a test that needs it does that.
    FolderHandler handler { t.folder.getChildFile ("Project") };

    // The plain path inside the project, with no link followed. Tests compare it with what the
    // handler resolves.
    juce::File sub (Dir::SubDirectories type) const { return handler.root.getChildFile (Dir::getSubDirectoryName (type)); }

    // Call it after updateSubDirectories, as the tests below do: they use the result without a
    // null check.
    const Dir::SubDirectory* row (Dir::SubDirectories type) const
    {
        for (const auto& r : handler.getSubDirectoryTable())
            if (r.type == type)
                return &r;

        return nullptr;
    }
};

TEST_F (ResolveFolder, PlainSubFoldersAndEmptyCases)
{
    handler.root.createDirectory();
    sub (Dir::Images).createDirectory();
    sub (Dir::Scripts).create(); // a plain file named like the folder

    EXPECT_EQ (handler.resolveFolderOfType (Dir::Images), sub (Dir::Images));
    // A file in the folder's place gives no folder at all, unlike a missing sub-folder, which
    // gives its own path.
    EXPECT_EQ (handler.resolveFolderOfType (Dir::Scripts), juce::File());
    EXPECT_EQ (handler.resolveFolderOfType ((Dir::SubDirectories) 12), juce::File());
    EXPECT_EQ (handler.resolveFolderOfType ((Dir::SubDirectories) -1), juce::File());

    // A missing sub-folder resolves to its own path and isn't created.
    EXPECT_EQ (handler.resolveFolderOfType (Dir::MidiFiles), sub (Dir::MidiFiles));
    EXPECT_FALSE (sub (Dir::MidiFiles).exists());

    handler.updateSubDirectories();
    // One row for each of the types 0 to 11; type 12 has none.
    ASSERT_EQ (handler.getSubDirectoryTable().size(), 12);
    EXPECT_EQ (handler.getFolderOfType (Dir::Images), sub (Dir::Images));
    EXPECT_EQ (handler.getFolderOfType (Dir::Scripts), juce::File());
    EXPECT_EQ (handler.getFolderOfType ((Dir::SubDirectories) 12), juce::File());
    EXPECT_FALSE (row (Dir::Images)->isReference);

    // A handler without a root resolves nothing (never a child of "/").
    FolderHandler noRoot { juce::File() };
    EXPECT_EQ (noRoot.resolveFolderOfType (Dir::Samples), juce::File());
    // Writing a link creates missing parent folders, so without a root this call could leave a
    // "Samples" folder at the top of the file system.
    noRoot.linkSampleFolder (t.folder);
    EXPECT_FALSE (juce::File ("/Samples").exists());
}

TEST_F (ResolveFolder, SymbolicLinkSubFolderGivesItsTarget)
{
    handler.root.createDirectory();
    const auto target = t.folder.getChildFile ("NotThereYet");
    // The object is the target and the argument is where the link goes, so "Presets" points to a
    // folder that doesn't exist yet.
    ASSERT_TRUE (target.createSymbolicLink (sub (Dir::Presets), true));

    // A dangling link isn't a directory, so the handler gives the path it points to.
    EXPECT_EQ (handler.resolveFolderOfType (Dir::Presets), target);

    target.createDirectory();
    // Once the target exists, the link itself passes as a directory and its own path inside the
    // project is returned.
    EXPECT_EQ (handler.resolveFolderOfType (Dir::Presets), sub (Dir::Presets));
}

TEST_F (ResolveFolder, LinkToAnExistingFolderRedirects)
{
    const auto target = t.folder.getChildFile ("Big Disk/Samples");
    target.createDirectory();
    // The space in "Big Disk" has to come through writing and reading unharmed.
    writeLink (sub (Dir::Samples), target.getFullPathName());

    EXPECT_EQ (handler.resolveFolderOfType (Dir::Samples), target);

    handler.updateSubDirectories();
    EXPECT_TRUE (row (Dir::Samples)->isReference);
    EXPECT_EQ (row (Dir::Samples)->file, target);
    EXPECT_TRUE (dialogs.questions.isEmpty());
}

TEST_F (ResolveFolder, LinkToAMissingFolderAsksTheUser)
{
    const auto missing = t.folder.getChildFile ("Gone");
    const auto chosen = t.folder.getChildFile ("Chosen");
    chosen.createDirectory();
    // The link sits in "AudioFiles/" and not in "Samples/", so that the end of the test can tell
    // which of the two gets the new link.
    writeLink (sub (Dir::AudioFiles), missing.getFullPathName());

    // Cancel keeps the missing path.
    dialogs.answer = false;
    EXPECT_EQ (handler.resolveFolderOfType (Dir::AudioFiles), missing);
    EXPECT_EQ (dialogs.questions, juce::StringArray ("Missing Sample Folder:1"));
    EXPECT_TRUE (dialogs.chooserTitles.isEmpty());

    // OK with a cancelled chooser keeps it too.
    dialogs.answer = true;
    EXPECT_EQ (handler.resolveFolderOfType (Dir::AudioFiles), missing);
    EXPECT_EQ (dialogs.chooserTitles, juce::StringArray ("Redirect sample folder to the following location"));

    // A chosen folder is used and linked from "Samples/", whichever type asked.
    dialogs.chosen = chosen;
    EXPECT_EQ (handler.resolveFolderOfType (Dir::AudioFiles), chosen);
    EXPECT_EQ (Dir::readLinkFile (Dir::getLinkFileIn (sub (Dir::Samples))), chosen.getFullPathName());
    // The link of the asking type is left alone, so resolving AudioFiles again starts from the
    // missing path once more.
    EXPECT_EQ (Dir::readLinkFile (Dir::getLinkFileIn (sub (Dir::AudioFiles))), missing.getFullPathName());
}

TEST_F (ResolveFolder, LinkContentsThatAreNotUsablePaths)
{
    // This writes a link below the temporary application-data folder, which is where
    // {GLOBAL_SAMPLE_FOLDER} gets its value.
    FrontendHandler::setSampleFolder (t.folder.getChildFile ("Global"));

    struct Case { const char* content; juce::File expected; bool asks; };
    // The wildcard works anywhere in the text, and what surrounds it is dropped. Relative or empty
    // content falls back to the sub-folder itself, so "../../etc" can't lead out of the project.
    // The last case asks, and as the scripted answer defaults to Cancel the result is an empty
    // file.
    const Case cases[] = {
        { "{GLOBAL_SAMPLE_FOLDER}", t.folder.getChildFile ("Global"), false },
        { "x{GLOBAL_SAMPLE_FOLDER}y", t.folder.getChildFile ("Global"), false },
        { "Piano/Samples", sub (Dir::Samples), false },
        { "../../etc", sub (Dir::Samples), false },
        { "", sub (Dir::Samples), false },
        // A drive path names nothing on this system: the question, then nowhere.
        { "D:\\Samples", juce::File(), true },
    };

    for (const auto& c : cases)
    {
        // Cleared for each case, so that the size below counts this case's questions alone.
        dialogs.questions.clear();
        writeLink (sub (Dir::Samples), c.content);
        EXPECT_EQ (handler.resolveFolderOfType (Dir::Samples), c.expected) << c.content;
        EXPECT_EQ (dialogs.questions.size(), c.asks ? 1 : 0) << c.content;

        handler.updateSubDirectories();
        // A row is a reference as soon as a link file exists, even when its content is unusable
        // and the folder falls back to the plain one.
        EXPECT_TRUE (row (Dir::Samples)->isReference) << c.content;
    }

    // A folder named "LinkWindows" is no link.
    Dir::getLinkFileIn (sub (Dir::Samples)).deleteFile();
    Dir::getLinkFileIn (sub (Dir::Samples)).createDirectory();
    EXPECT_EQ (handler.resolveFolderOfType (Dir::Samples), sub (Dir::Samples));
    handler.updateSubDirectories();
    EXPECT_FALSE (row (Dir::Samples)->isReference);
}

TEST_F (ResolveFolder, FilesOfTypeSkipDotFilesAndFindNestedOnes)
{
    const auto images = sub (Dir::Images);
    // Matching is case-sensitive: "x.Png" fits neither *.png nor *.PNG. The dot files are left out
    // although their endings match, at the top level and further down.
    for (auto name : { "a.png", "deep/er/b.JPG", ".hidden.png", "deep/.c.jpg", "notes.txt", "x.Png" })
        images.getChildFile (name).create();

    // A link loop below the folder must not recurse forever.
    images.getChildFile ("deep/loop").createSymbolicLink (images.getChildFile ("deep/er/loop"), true);

    handler.updateSubDirectories();
    juce::StringArray found;
    for (const auto& f : handler.getFilesOfType (Dir::Images))
        found.add (f.getRelativePathFrom (images));
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    found.sort (false);

    juce::StringArray expected ("a.png", "deep/er/b.JPG");
    EXPECT_EQ (found, expected);

    EXPECT_TRUE (handler.getFilesOfType ((Dir::SubDirectories) 12).isEmpty());
}

//==============================================================================
class FrontendFolders : public ::testing::Test
{
protected:
    // Built anew for each test, so no link carries over from one to the next. Without it the
    // static FrontendHandler functions would work on the user's real application data.
    ScopedAppData appData;
    TempFolder t;
};

TEST_F (FrontendFolders, FoldersOfTheApplicationDataFolder)
{
    // The call itself creates the folder, so it has to come before the isDirectory check.
    EXPECT_EQ (FrontendHandler::getAppDataDirectory(), appData.appData());
    EXPECT_TRUE (appData.appData().isDirectory());

    EXPECT_EQ (FrontendHandler::getAudioFilesFolder(), appData.appData().getChildFile ("AudioFiles"));
    EXPECT_TRUE (appData.appData().getChildFile ("AudioFiles").isDirectory());

    EXPECT_EQ (FrontendHandler::getUserPresetFolder(), appData.appData().getChildFile ("User Presets"));
    // Asking for the preset folder doesn't create it, unlike the audio folder above.
    EXPECT_FALSE (FrontendHandler::getUserPresetFolder().exists());
    EXPECT_EQ (FrontendHandler::getSampleFolderLinkFile(), appData.appData().getChildFile ("LinkWindows"));

    // The folders are ready right after construction; no updateSubDirectories call is needed here.
    FrontendHandler handler (nullptr);
    EXPECT_EQ (handler.getRootDirectory(), appData.appData());
    EXPECT_EQ (handler.getFolderOfType (Dir::AudioFiles), FrontendHandler::getAudioFilesFolder());
    EXPECT_EQ (handler.getFolderOfType (Dir::UserPresets), FrontendHandler::getUserPresetFolder());
    // Images have no folder in a FrontendHandler, and Samples has none because no link has been
    // written yet. Samples still count as available until a check says otherwise.
    EXPECT_EQ (handler.getFolderOfType (Dir::Images), juce::File());
    EXPECT_EQ (handler.getFolderOfType (Dir::Samples), juce::File());
    EXPECT_TRUE (handler.areSamplesAvailable());
}

TEST_F (FrontendFolders, SampleFolderLinkRoundTrip)
{
    EXPECT_FALSE (FrontendHandler::hasSampleFolderLink());
    EXPECT_EQ (FrontendHandler::getSampleFolder(), juce::File());

    // The folder the link names is created when missing.
    const auto target = t.folder.getChildFile ("My Samples/Piano");
    FrontendHandler::setSampleFolder (target);
    EXPECT_TRUE (FrontendHandler::hasSampleFolderLink());
    EXPECT_EQ (Dir::readLinkFile (FrontendHandler::getSampleFolderLinkFile()), target.getFullPathName());
    // Setting stores just the path. The folder appears with the next getSampleFolder call, so this
    // check must come before it.
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (FrontendHandler::getSampleFolder(), target);
    EXPECT_TRUE (target.isDirectory());

    FrontendHandler handler (nullptr);
    EXPECT_EQ (handler.getFolderOfType (Dir::Samples), target);

    // Setting another folder replaces the content.
    const auto second = t.folder.getChildFile ("Second");
    FrontendHandler::setSampleFolder (second);
    EXPECT_EQ (FrontendHandler::getSampleFolder(), second);
}

TEST_F (FrontendFolders, ACacheScopeReadsTheLinkOnceOnItsOwnThread)
{
    const auto first = t.folder.getChildFile ("First");
    const auto second = t.folder.getChildFile ("Second");
    const auto link = FrontendHandler::getSampleFolderLinkFile();
    FrontendHandler::setSampleFolder (first);

    {
        FrontendHandler::ScopedSampleFolderCache cache;
        // Asked once before the link is rewritten, so the scope holds "First" from here on.
        EXPECT_EQ (FrontendHandler::getSampleFolder(), first);

        // the link changed behind the scope's back: the scope keeps its answer...
        link.replaceWithText (second.getFullPathName(), false, false, "\r\n");
        EXPECT_EQ (FrontendHandler::getSampleFolder(), first);

        // ... also in a nested scope, and other threads read the link
        {
            // The inner scope takes over the outer one's answer and doesn't read the link again,
            // which by now names "Second".
            FrontendHandler::ScopedSampleFolderCache nested;
            EXPECT_EQ (FrontendHandler::getSampleFolder(), first);
        }

        juce::File elsewhere;
        // The cache belongs to the thread that opened the scope, so this thread gets "Second" from
        // the file.
        std::thread ([&elsewhere] { elsewhere = FrontendHandler::getSampleFolder(); }).join();
        EXPECT_EQ (elsewhere, second);

        // setting the folder through the handler is seen at once
        FrontendHandler::setSampleFolder (first);
        EXPECT_EQ (FrontendHandler::getSampleFolder(), first);
        // The cache held "First" already, so setting that again would prove little; changing to
        // "Second" shows that the cached answer is replaced.
        FrontendHandler::setSampleFolder (second);
        EXPECT_EQ (FrontendHandler::getSampleFolder(), second);

        // no link is an answer too
        link.deleteFile();
        EXPECT_EQ (FrontendHandler::getSampleFolder(), second);
    }

    // With the scope gone the file is read again, and it was deleted above.
    EXPECT_EQ (FrontendHandler::getSampleFolder(), juce::File());

    {
        FrontendHandler::ScopedSampleFolderCache cache;
        // A scope that starts without a link must still take over a folder that is set later.
        EXPECT_EQ (FrontendHandler::getSampleFolder(), juce::File());
        FrontendHandler::setSampleFolder (first);
        EXPECT_EQ (FrontendHandler::getSampleFolder(), first);
    }
}

TEST_F (FrontendFolders, UnusableLinksFallBackToNoSampleFolder)
{
    const auto link = FrontendHandler::getSampleFolderLinkFile();
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // Relative, foreign or empty content: no folder, and nothing is created
    // relative to the working folder.
    for (auto content : { "Samples/Piano", "D:\\Samples", "", "{GLOBAL_SAMPLE_FOLDER}" })
    {
        // The wildcard is refused here though a project link accepts it: this file is what gives
        // the wildcard its value, so it would refer to itself.
        link.replaceWithText (content, false, false, "\r\n");
        EXPECT_EQ (FrontendHandler::getSampleFolder(), juce::File()) << content;
    }
    EXPECT_FALSE (cwd.getChildFile ("Samples/Piano").exists());

    // A link that can't be read.
    link.replaceWithText (t.folder.getFullPathName());
    // Root can read files whatever their permission bits say, so the case would fail for it. The
    // link names an existing folder, which leaves the missing read permission as the reason for
    // the empty result.
    if (geteuid() != 0)
    {
        link.setReadOnly (true);
        chmod (link.getFullPathName().toRawUTF8(), 0);
        EXPECT_EQ (FrontendHandler::getSampleFolder(), juce::File());
        chmod (link.getFullPathName().toRawUTF8(), 0644);
    }

    // A folder named like the link is no link.
    link.deleteFile();
    link.createDirectory();
    EXPECT_FALSE (FrontendHandler::hasSampleFolderLink());
    EXPECT_EQ (FrontendHandler::getSampleFolder(), juce::File());
}

TEST_F (FrontendFolders, AudioFileReferences)
{
    const auto audio = FrontendHandler::getAudioFilesFolder();
    const auto inside = audio.getChildFile ("sub/name.wav");
    const auto outside = t.folder.getChildFile ("name.wav");
    // The path begins with the same characters as the audio folder but lies beside it. A plain
    // prefix comparison would wrongly take it for a file inside.
    const auto lookalike = audio.getSiblingFile ("AudioFilesX").getChildFile ("a.wav");

    EXPECT_EQ (FrontendHandler::getAudioFileReference (inside), "{AUDIO_FILES}sub" + juce::File::getSeparatorString() + "name.wav");
    EXPECT_EQ (FrontendHandler::getAudioFileReference (audio.getChildFile ("a.wav")), "{AUDIO_FILES}a.wav");
    EXPECT_EQ (FrontendHandler::getAudioFileReference (outside), outside.getFullPathName());
    EXPECT_EQ (FrontendHandler::getAudioFileReference (lookalike), lookalike.getFullPathName());
}

//==============================================================================
juce::ValueTree monolithMap (const juce::String& id, const juce::String& mics)
{
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", id, nullptr);
    // Such a map is checked by file names built from ID and MicPositions, one per position: "A/B"
    // with "Close;Room;" needs A_B.ch1 and A_B.ch2. Its sample therefore carries no FileName.
    map.setProperty ("SaveMode", 2, nullptr);
    map.setProperty ("MicPositions", mics, nullptr);
    // A map without samples passes unchecked, so one child is needed for the test to mean
    // anything.
    map.appendChild (juce::ValueTree ("sample"), nullptr);
    return map;
}

juce::ValueTree fileMap (std::initializer_list<const char*> names)
{
    juce::ValueTree map ("samplemap");
    // With no SaveMode set, the check goes by the FileName of each sample.
    map.setProperty ("MicPositions", "Close;", nullptr);

    for (auto n : names)
    {
        juce::ValueTree s ("sample");
        s.setProperty ("FileName", n, nullptr);
        map.appendChild (s, nullptr);
    }

    return map;
}

TEST_F (FrontendFolders, SampleReferencesOfOneMap)
{
    const auto folder = t.folder.getChildFile ("Samples");
    folder.getChildFile ("A_B.ch1").create();
    folder.getChildFile ("piano/C3.wav").create();
    folder.getChildFile ("onDisk.wav").create();
    // The list holds one of the two wav files on disk, which shows later that the list decides and
    // not the disk.
    const juce::StringArray listed (folder.getChildFile ("piano/C3.wav").getFullPathName());

    // An omitted folder means the shared one, so an empty juce::File can't be passed as a case of
    // its own.
    auto check = [&] (const juce::ValueTree& map, const juce::File& f = {})
    { return FrontendHandler::checkSampleReferences (nullptr, map, f == juce::File() ? folder : f, listed); };

    // An empty map needs no files, so even a missing sample folder is no error. One sample is
    // enough to make it one.
    EXPECT_EQ (check (juce::ValueTree ("samplemap"), t.folder.getChildFile ("none")), juce::String());
    EXPECT_EQ (check (fileMap ({ "{PROJECT_FOLDER}piano/C3.wav" }), t.folder.getChildFile ("none")), "Sample Root folder does not exist");

    // A_B.ch1 exists, so the answer is the first file that doesn't.
    EXPECT_EQ (check (monolithMap ("A/B", "Close;Room;")), folder.getChildFile ("A_B.ch2").getFullPathName());
    folder.getChildFile ("A_B.ch2").create();
    EXPECT_EQ (check (monolithMap ("A/B", "Close;Room;")), juce::String());
    // "/" becomes "_", so a monolith name can't climb out of the folder.
    EXPECT_EQ (check (monolithMap ("../A_B", "Close;")), folder.getChildFile (".._A_B.ch1").getFullPathName());

    EXPECT_EQ (check (fileMap ({ "{PROJECT_FOLDER}piano/C3.wav" })), juce::String());
    EXPECT_EQ (check (fileMap ({ "/abs/C3.wav" })), "/abs/C3.wav");
    // The file exists but isn't listed, and the answer is the expanded path.
    EXPECT_EQ (check (fileMap ({ "{PROJECT_FOLDER}onDisk.wav" })), folder.getChildFile ("onDisk.wav").getFullPathName());
    // The ".." is resolved before the lookup: it leaves "Samples" and enters it again, which gives
    // the listed path. The next case ends outside the folder and is reported as written, not
    // expanded.
    EXPECT_EQ (check (fileMap ({ "{PROJECT_FOLDER}../Samples/piano/C3.wav" })), juce::String());
    EXPECT_EQ (check (fileMap ({ "{PROJECT_FOLDER}../outside.wav" })), "{PROJECT_FOLDER}../outside.wav");
}

TEST_F (FrontendFolders, CheckAllSampleReferencesAndAvailability)
{
    // Declared before the handler, which keeps a pointer to it, so that it is destroyed after the
    // handler.
    test::TestController tc;
    FrontendHandler handler (&tc);

    const auto folder = t.folder.getChildFile ("Samples");
    // The one monolith on disk. With a single mic position, a map with the ID "Full" is complete,
    // while "First" and "Last" each miss their .ch1 file.
    folder.getChildFile ("Full.ch1").create();
    FrontendHandler::setSampleFolder (folder);

    auto* maps = handler.getPoolCollection()->getSampleMapPool();
    ASSERT_NE (maps, nullptr);

    // A map is pooled from an XML file; an unparsable file pools an invalid tree.
    const auto poolMap = [&] (const juce::String& fileName, const juce::ValueTree& map, PoolLoadMode mode) {
        const auto f = t.folder.getChildFile (fileName);
        f.replaceWithText (map.isValid() ? map.toXmlString() : juce::String ("not xml"));
        maps->loadEntry (PoolReference (&tc, f.getFullPathName(), FileHandlerBase::SampleMaps), mode);
    };

    EXPECT_EQ (handler.getPoolCollection()->getParentHandler(), &handler);

    // No maps: available, nothing sent.
    handler.setSamplesAvailable (false);
    // Availability was set to false just before, so the true below must come from the check.
    handler.checkAllSampleReferences();
    EXPECT_TRUE (handler.areSamplesAvailable());

    // One complete map is enough; an unloaded entry counts for nothing.
    poolMap ("m0.xml", monolithMap ("First", "a;"), FindOrLoadStrongUncached);
    poolMap ("m1.xml", monolithMap ("Full", "a;"), FindOrLoadStrongUncached);
    poolMap ("m2.xml", {}, FindOrLoadStrongUncached);
    // The invalid tree takes up a pool entry, which makes three, but it has no say in whether
    // samples are available.
    ASSERT_EQ (maps->getNumLoadedFiles(), 3);
    handler.checkAllSampleReferences();
    EXPECT_TRUE (handler.areSamplesAvailable());
    EXPECT_EQ (tc.getCurrentOverlayState(), 0);

    // All incomplete: the message names the last map's missing sample.
    poolMap ("m1.xml", monolithMap ("Last", "a;"), ReloadOrLoadStrong);
    // Reloading m1.xml has replaced "Full" with "Last", so no complete map remains. First.ch1 is
    // missing too, but the message keeps the later find.
    handler.checkAllSampleReferences();
    EXPECT_FALSE (handler.areSamplesAvailable());
    EXPECT_EQ (tc.getCurrentOverlayState(), (int) OverlayMessageBroadcaster::SamplesNotFound);
    EXPECT_EQ (tc.getCurrentOverlayMessage(), "The sample " + folder.getChildFile ("Last.ch1").getFullPathName() + " was not found.");

    // Setting the flag and acting on it are separate steps: this call suspends or resumes the
    // controller according to the flag's current value.
    handler.applySampleAvailability();
    EXPECT_TRUE (tc.isSuspended());

    handler.setSamplesAvailable (true);
    handler.applySampleAvailability();
    EXPECT_FALSE (tc.isSuspended());
}

//==============================================================================
TEST (ExternalScripts, ContentByFileNameAndDevice)
{
    GlobalScriptCompileBroadcaster b;
    // Before any data is set, a lookup gives an empty string, the same as for an unknown name.
    EXPECT_EQ (b.getExternalScriptContent ("Interface.js"), juce::String());

    juce::ValueTree tree ("ExternalScripts");
    auto add = [&] (const char* name, const char* content)
    {
        juce::ValueTree c ("Script");
        c.setProperty ("FileName", name, nullptr);
        c.setProperty ("Content", content, nullptr);
        tree.appendChild (c, nullptr);
    };
    add ("Interface.js", "main");
    add ("Interface_Desktop.js", "desktop");
    add ("Desktop/Desktop.js", "twice");
    // A second entry with a name already in use; the lookup below must keep returning the first,
    // "main".
    add ("Interface.js", "second");

    b.setExternalScriptData (tree);

    // {DEVICE} is replaced wherever it occurs, so "{DEVICE}/{DEVICE}.js" becomes
    // "Desktop/Desktop.js". Names are compared with their case, which is why "interface.js" finds
    // nothing.
    const std::pair<const char*, const char*> cases[] = {
        { "Interface.js", "main" },
        { "interface.js", "" },
        { "Interface_{DEVICE}.js", "desktop" },
        { "{DEVICE}/{DEVICE}.js", "twice" },
        { "Missing.js", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (b.getExternalScriptContent (c.first), juce::String (c.second)) << c.first;

    // The tree is shared: a later child is found.
    add ("Late.js", "late");
    EXPECT_EQ (b.getExternalScriptContent ("Late.js"), "late");

    EXPECT_EQ (getDeviceTypeName (getDeviceType()), "Desktop");
    EXPECT_EQ (getDeviceTypeName (4), "iPhoneAUv3");
    // A number past the last device type gives an empty name.
    EXPECT_EQ (getDeviceTypeName (5), juce::String());
}

TEST (ExternalScripts, RegistryHandsOutOneObjectPerName)
{
    GlobalScriptCompileBroadcaster b;
    auto a = b.getExternalScriptFile ("a.js");
    auto again = b.getExternalScriptFile ("a.js");
    auto upper = b.getExternalScriptFile ("A.js");

    // The same object and not just an equal one, so callers that ask for one file share its state.
    // Names differing in case are separate files, hence the count of two.
    EXPECT_EQ (a.get(), again.get());
    EXPECT_NE (a.get(), upper.get());
    EXPECT_EQ (b.getNumExternalScriptFiles(), 2);
    EXPECT_EQ (a->getFileName(), "a.js");
    // The two local pointers and the registry's own make three references; more would also be
    // fine.
    EXPECT_GE (a->getReferenceCount(), 3);
}

} // namespace
} // namespace orva
