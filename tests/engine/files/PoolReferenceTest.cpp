/*
 * Checks how a reference text and a file type together decide a PoolReference's mode, stored text,
 * hash and file. The fixture points the data folder at a temporary one through an environment
 * variable, so the cases run against folders that start out empty and the previous setting comes
 * back afterwards. The tests then feed in tables of texts: accepted forms, texts that leave their
 * folder, and broken encodings. The rest cover equality, opening streams, and the trip through the
 * description object from createAdditionalDataObject and back.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "engine/files/PoolReference.h"
#include "tests/TestHelpers.h"

namespace orva
{
namespace
{

using Type = FileHandlerBase::SubDirectories;

// Points the application-data folder at a fresh temporary folder; optionally
// links a sample folder inside it.
class PoolReferenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The value is copied into a std::string at once, because the setenv call below may
        // invalidate the pointer getenv returned. A null result is skipped, since a std::string
        // can't be assigned from null.
        if (const auto* previous = std::getenv ("OV_APP_DATA_DIR"))
            saved = previous;

        // Keeps "unset" apart from "set to an empty text": saved is empty in both cases, and
        // TearDown has to unset the variable in the first and restore it in the second.
        hadPrevious = std::getenv ("OV_APP_DATA_DIR") != nullptr;
        // The TemporaryFile only picks an unused path. Turning it into a folder has to come before
        // the variable points to it.
        ASSERT_TRUE (base.getFile().createDirectory());
        setenv ("OV_APP_DATA_DIR", base.getFile().getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (hadPrevious)
            setenv ("OV_APP_DATA_DIR", saved.c_str(), 1);
        else
            unsetenv ("OV_APP_DATA_DIR");

        // The folder has contents by now, and the TemporaryFile's own clean-up deletes a single
        // file or an empty folder, not a filled one.
        base.getFile().deleteRecursively();
    }

    // Returns the folder as the handler reads it back, not the path passed in, so expected files
    // are built on the same folder that sample references resolve against. A test that doesn't
    // call this runs without a sample folder.
    juce::File linkSampleFolder()
    {
        const auto samples = base.getFile().getChildFile ("Installed Samples");
        FrontendHandler::setSampleFolder (samples);
        return FrontendHandler::getSampleFolder();
    }

    // The cast picks the constructor: there is one taking a MainController and one taking a
    // PoolBase, and a bare nullptr would fit both.
    static PoolReference make (const juce::String& text, Type type)
    {
        return PoolReference (static_cast<MainController*> (nullptr), text, type);
    }

    juce::TemporaryFile base;
    std::string saved;
    bool hadPrevious = false;
};

// Each code point c turns the hash h into h * 101 + c, starting at 0. For "abc": 97, then 97 * 101
// + 98 = 9895, then 9895 * 101 + 99 = 999494.
TEST (PoolReferenceHash, IsTheFormulaOverCodePoints)
{
    EXPECT_EQ (PoolReference::hashReferenceText ({}), 0);
    EXPECT_EQ (PoolReference::hashReferenceText ("a"), 97);
    EXPECT_EQ (PoolReference::hashReferenceText ("abc"), 999494);

    // Multi-byte UTF-8 sequences count as one code point each.
    EXPECT_EQ (PoolReference::hashReferenceText (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"))), 0xe9);
    // Four bytes make a single step here: 97 * 101 + 119070 = 128867. Hashing byte by byte would
    // take five steps and give another number, and so another identity for the same text.
    EXPECT_EQ (PoolReference::hashReferenceText (juce::String (juce::CharPointer_UTF8 ("a\xf0\x9d\x84\x9e"))),
               97 * 101 + 0x1d11e);

    // Long texts wrap around in 64 bits and may come out negative.
    juce::uint64 expected = 0;
    // Long enough to pass 64 bits. The sum is kept unsigned because unsigned overflow wraps by
    // definition while signed overflow is undefined; only the final value is cast to the signed
    // type.
    const juce::String longText ("{PROJECT_FOLDER}Piano/Sustain/C3_velocity_127_round_robin_4.ch1");

    for (auto c : longText)
        expected = expected * 101u + (juce::uint64) c;

    EXPECT_EQ (PoolReference::hashReferenceText (longText), (juce::int64) expected);
}

TEST_F (PoolReferenceTest, ResolvesTheTableOfForms)
{
    const auto sampleFolder = linkSampleFolder();
    const auto audioFolder = FrontendHandler::getAudioFilesFolder();

    // One row: a text read as a type, and what must come of it. keepsText false means the
    // reference drops its text, and a default File means that it names no file.
    struct Case
    {
        const char* text;
        Type type;
        PoolReference::Mode mode;
        bool keepsText;
        juce::File file;
    };

    // The type decides as much as the text does. "{AUDIO_FILES}a.wav" is a file for AudioFiles,
    // invalid for Images and embedded for SampleMaps; "{PROJECT_FOLDER}" gives a ProjectFile for
    // Samples but an embedded resource for Images and AudioFiles. The rows with "a..b", "..." and
    // "..x" show that dots inside a name are no step upwards, and "//" and "/./" are passed on
    // unchanged.
    const Case cases[] = {
        { "", FileHandlerBase::AudioFiles, PoolReference::Invalid, true, {} },
        { "", FileHandlerBase::Samples, PoolReference::Invalid, true, {} },
        { "", FileHandlerBase::SampleMaps, PoolReference::Invalid, true, {} },
        { "{AUDIO_FILES}x.wav", FileHandlerBase::AudioFiles, PoolReference::AbsoluteFile, true, audioFolder.getChildFile ("x.wav") },
        { "{AUDIO_FILES}sub/x.wav", FileHandlerBase::AudioFiles, PoolReference::AbsoluteFile, true, audioFolder.getChildFile ("sub/x.wav") },
        { "{AUDIO_FILES}a.wav", FileHandlerBase::Images, PoolReference::Invalid, false, {} },
        { "{AUDIO_FILES}a.wav", FileHandlerBase::SampleMaps, PoolReference::EmbeddedResource, true, {} },
        { "/data/x.wav", FileHandlerBase::Images, PoolReference::AbsoluteFile, true, juce::File ("/data/x.wav") },
        { "/data/x.wav", FileHandlerBase::Samples, PoolReference::AbsoluteFile, true, juce::File ("/data/x.wav") },
        // Paths of another platform keep their text but name no file here.
        { "C:\\a.wav", FileHandlerBase::AudioFiles, PoolReference::AbsoluteFile, true, {} },
        { "\\\\server\\a.wav", FileHandlerBase::AudioFiles, PoolReference::AbsoluteFile, true, {} },
        { "{PROJECT_FOLDER}Piano\\C3.ch1", FileHandlerBase::Samples, PoolReference::ProjectFile, true, sampleFolder.getChildFile ("Piano/C3.ch1") },
        { "{PROJECT_FOLDER}Piano/a..b.ch1", FileHandlerBase::Samples, PoolReference::ProjectFile, true, sampleFolder.getChildFile ("Piano/a..b.ch1") },
        { "{PROJECT_FOLDER}.../..x/x...ch1", FileHandlerBase::Samples, PoolReference::ProjectFile, true, sampleFolder.getChildFile (".../..x/x...ch1") },
        { "{PROJECT_FOLDER}Piano//C3.ch1", FileHandlerBase::Samples, PoolReference::ProjectFile, true, sampleFolder.getChildFile ("Piano//C3.ch1") },
        { "{PROJECT_FOLDER}Piano/./C3.ch1", FileHandlerBase::Samples, PoolReference::ProjectFile, true, sampleFolder.getChildFile ("Piano/./C3.ch1") },
        { "{PROJECT_FOLDER}Piano/", FileHandlerBase::Samples, PoolReference::ProjectFile, true, sampleFolder.getChildFile ("Piano/") },
        { "{PROJECT_FOLDER}Piano C3~1.ch1", FileHandlerBase::Samples, PoolReference::ProjectFile, true, sampleFolder.getChildFile ("Piano C3~1.ch1") },
        { "{PROJECT_FOLDER}keys.png", FileHandlerBase::Images, PoolReference::EmbeddedResource, true, {} },
        { "{PROJECT_FOLDER}x.wav", FileHandlerBase::AudioFiles, PoolReference::EmbeddedResource, true, {} },
        { "PIANO", FileHandlerBase::SampleMaps, PoolReference::EmbeddedResource, true, {} },
        { "PIANO", FileHandlerBase::Images, PoolReference::Invalid, false, {} },
        { "{EXP::Strings}a.wav", FileHandlerBase::SampleMaps, PoolReference::EmbeddedResource, true, {} },
        { "{EXP::Strings}a.wav", FileHandlerBase::AudioFiles, PoolReference::Invalid, false, {} },
        { "a.wav", FileHandlerBase::AudioFiles, PoolReference::Invalid, false, {} },
        { "~/a.wav", FileHandlerBase::AudioFiles, PoolReference::Invalid, false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.text) + " as type " + juce::String ((int) c.type));
        const auto ref = make (c.text, c.type);
        // An invalid reference with its text dropped must also hash like the empty text, which is
        // 0, so it compares equal to a default one.
        const auto expectedText = c.keepsText ? juce::String (c.text) : juce::String();

        EXPECT_EQ (ref.getMode(), c.mode);
        EXPECT_EQ (ref.getReferenceString(), expectedText);
        EXPECT_EQ (ref.getHashCode(), PoolReference::hashReferenceText (expectedText));
        EXPECT_EQ (ref.getFile(), c.file);
        EXPECT_EQ (ref.getFileType(), c.type);
    }

    // The test puts nothing into the audio-files folder, yet the folder has to exist once
    // references into it have been resolved.
    EXPECT_TRUE (audioFolder.isDirectory());
}

TEST_F (PoolReferenceTest, RefusesReferencesThatLeaveTheirFolder)
{
    // With a sample folder linked, an empty file must come from the refusal. Without one, sample
    // references name no file anyway.
    linkSampleFolder();

    // A ".." between separators is refused wherever it would lead:
    // "{PROJECT_FOLDER}Piano/..\x.ch1" would land back in the sample folder and is still invalid.
    // Both slashes count as separators. An absolute path or "~" after the wildcard is refused too.
    // In the last row, taking out every "{PROJECT_FOLDER}" would leave "../x.ch1".
    const std::pair<const char*, Type> cases[] = {
        { "{AUDIO_FILES}../x.wav", FileHandlerBase::AudioFiles },
        { "{AUDIO_FILES}sub/../../x.wav", FileHandlerBase::AudioFiles },
        { "{AUDIO_FILES}..\\x.wav", FileHandlerBase::AudioFiles },
        { "{AUDIO_FILES}..", FileHandlerBase::AudioFiles },
        { "{AUDIO_FILES}sub/..", FileHandlerBase::AudioFiles },
        { "{PROJECT_FOLDER}Piano/..\\x.ch1", FileHandlerBase::Samples },
        { "{AUDIO_FILES}/etc/passwd", FileHandlerBase::AudioFiles },
        { "{AUDIO_FILES}~/x.wav", FileHandlerBase::AudioFiles },
        { "{AUDIO_FILES}C:\\x.wav", FileHandlerBase::AudioFiles },
        { "{PROJECT_FOLDER}../x.ch1", FileHandlerBase::Samples },
        { "{PROJECT_FOLDER}Piano\\..\\..\\x.ch1", FileHandlerBase::Samples },
        { "{PROJECT_FOLDER}/etc/passwd", FileHandlerBase::Samples },
        { "{PROJECT_FOLDER}C:\\x.ch1", FileHandlerBase::Samples },
        { "{PROJECT_FOLDER}.{PROJECT_FOLDER}./x.ch1", FileHandlerBase::Samples },
    };

    for (const auto& [text, type] : cases)
    {
        SCOPED_TRACE (text);
        // Made anew for each row and before the reference, because the refusal is logged during
        // construction and exactly one line per reference is expected.
        test::CapturingLogger log;
        const auto ref = make (text, type);

        EXPECT_EQ (ref.getMode(), PoolReference::Invalid);
        EXPECT_EQ (ref.getReferenceString(), juce::String());
        EXPECT_EQ (ref.getHashCode(), 0);
        EXPECT_EQ (ref.getFile(), juce::File());
        // Stops here when the count is wrong, as the next line indexes into the list. The message
        // quotes the refused text, which the reference itself no longer holds.
        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_EQ (log.lines[0], "The reference " + juce::String (text).quoted() + " was refused: it points outside its folder.");
    }
}

// Text that isn't valid UTF-8 (a damaged preset's: the fuzzer's input was
// "~:A", an overlong zero and "R\xd1\x83PRa]") made the framework's string
// operations write past their buffers; it is refused whole, and the path
// helpers see no path in it.
TEST_F (PoolReferenceTest, TextThatIsNotUtf8IsRefused)
{
    // Three of these begin like a form that is otherwise accepted: "/a/", "C:\" and
    // "{PROJECT_FOLDER}". The encoding therefore has to be judged before the form, or they would
    // come out as paths or project files.
    const char* const texts[] = { "~:A\xc0\x80R\xd1\x83PRa]", "/a/\xc0\xafx.wav", "C:\\\xed\xa0\x80.wav", "{PROJECT_FOLDER}\xf4\x90\x80\x80.ch1" };

    for (const auto* bytes : texts)
    {
        const auto text = juce::String::fromUTF8 (bytes, (int) strlen (bytes));
        // The trace shows hex digits because the text itself can't be printed reliably.
        SCOPED_TRACE (juce::String::toHexString (bytes, (int) strlen (bytes)));

        for (auto type : { FileHandlerBase::SampleMaps, FileHandlerBase::Samples, FileHandlerBase::AudioFiles })
        {
            test::CapturingLogger log;
            const auto ref = make (text, type);

            EXPECT_EQ (ref.getMode(), PoolReference::Invalid);
            EXPECT_EQ (ref.getReferenceString(), juce::String());
            EXPECT_EQ (ref.getFile(), juce::File());
            ASSERT_EQ (log.lines.size(), 1);
            // Only the two ends of the message are compared exactly. The quoted text between them
            // is a repaired copy, checked for a replacement character.
            EXPECT_TRUE (log.lines[0].startsWith ("The reference \""));
            EXPECT_TRUE (log.lines[0].endsWith ("\" was refused: it is not valid UTF-8."));
            EXPECT_TRUE (log.lines[0].contains (juce::String::fromUTF8 ("\xef\xbf\xbd"))) << "shown repaired";
        }

        // These helpers are called directly with the same text, without a PoolReference in front
        // of them to refuse it.
        EXPECT_FALSE (FileHandlerBase::isAbsolutePathOnAnyPlatform (text));
        EXPECT_EQ (FileHandlerBase::getFileForAbsolutePath (text), juce::File());
    }
}

TEST_F (PoolReferenceTest, SampleReferencesWithoutASampleFolderPointNowhere)
{
    // Holds because SetUp gives each test a new data folder and this test never calls
    // linkSampleFolder.
    ASSERT_FALSE (FrontendHandler::hasSampleFolderLink());
    const auto ref = make ("{PROJECT_FOLDER}x.ch1", FileHandlerBase::Samples);

    // Not the file-system root: there is no folder to be a child of.
    EXPECT_EQ (ref.getMode(), PoolReference::ProjectFile);
    EXPECT_EQ (ref.getFile(), juce::File());
    EXPECT_FALSE (ref.fileExists());
    EXPECT_EQ (std::unique_ptr<juce::InputStream> (ref.createInputStream()), nullptr);
}

TEST_F (PoolReferenceTest, IdentityIsTheHashOfTheText)
{
    EXPECT_NE (make ("/a/x.wav", FileHandlerBase::AudioFiles), make ("/a/X.wav", FileHandlerBase::AudioFiles));
    EXPECT_NE (make ("C:\\a.wav", FileHandlerBase::AudioFiles), make ("C:/a.wav", FileHandlerBase::AudioFiles));
    // The type takes no part in equality: the same path as audio and as image is one identity.
    // Case and the kind of slash do count, as the two lines above show.
    EXPECT_EQ (make ("/a/x.wav", FileHandlerBase::AudioFiles), make ("/a/x.wav", FileHandlerBase::Images));
    // Which constructor was used doesn't matter either; the same text gives an equal reference
    // with a controller or with a pool.
    EXPECT_EQ (make ("{PROJECT_FOLDER}k.png", FileHandlerBase::Images),
               PoolReference (static_cast<PoolBase*> (nullptr), "{PROJECT_FOLDER}k.png", FileHandlerBase::Images));

    const PoolReference none;
    EXPECT_EQ (none.getMode(), PoolReference::Invalid);
    EXPECT_EQ (none.getHashCode(), 0);
    EXPECT_EQ (none, make ({}, FileHandlerBase::Samples));
}

TEST_F (PoolReferenceTest, EmbeddedReferencesKeepTheirText)
{
    // Built with the pool constructor, a plain name becomes an embedded reference. Its stream
    // would have to come from that pool, so with a null pool there is none.
    const PoolReference ref (static_cast<PoolBase*> (nullptr), "Piano/Sustain", FileHandlerBase::SampleMaps);

    EXPECT_TRUE (ref.isEmbeddedReference());
    EXPECT_FALSE (ref.isAbsoluteFile());
    EXPECT_EQ (ref.getReferenceString(), "Piano/Sustain");
    EXPECT_EQ (ref.getHashCode(), PoolReference::hashReferenceText ("Piano/Sustain"));
    EXPECT_EQ (ref.getFile(), juce::File());
    EXPECT_EQ (ref.getFileType(), FileHandlerBase::SampleMaps);
    EXPECT_EQ (std::unique_ptr<juce::InputStream> (ref.createInputStream()), nullptr);
}

TEST_F (PoolReferenceTest, StreamsOpenOnlyExistingFiles)
{
    const auto folder = base.getFile().getChildFile ("files");
    const auto existing = folder.getChildFile ("a.wav");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (existing.replaceWithText ("RIFF data"));

    const auto ref = make (existing.getFullPathName(), FileHandlerBase::AudioFiles);
    ASSERT_TRUE (ref.isAbsoluteFile());
    EXPECT_TRUE (ref.fileExists());

    std::unique_ptr<juce::InputStream> stream (ref.createInputStream());
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->readEntireStreamAsString(), "RIFF data");

    // The second entry is the folder itself: something exists at that path, but it is no file, so
    // it must behave like the missing one.
    for (const auto& missing : { folder.getChildFile ("b.wav"), folder })
    {
        const auto other = make (missing.getFullPathName(), FileHandlerBase::AudioFiles);
        EXPECT_TRUE (other.isAbsoluteFile());
        EXPECT_FALSE (other.fileExists());
        EXPECT_EQ (std::unique_ptr<juce::InputStream> (other.createInputStream()), nullptr);
    }

    // An audio-files reference opens the file in the audio-files folder.
    const auto inAudioFolder = FrontendHandler::getAudioFilesFolder().getChildFile ("sub/c.wav");
    ASSERT_TRUE (inAudioFolder.getParentDirectory().createDirectory());
    ASSERT_TRUE (inAudioFolder.replaceWithText ("c"));
    // The reference is a temporary that is gone after this line, so the stream read below has to
    // stand on its own. The caller owns it.
    std::unique_ptr<juce::InputStream> wildcard (make ("{AUDIO_FILES}sub/c.wav", FileHandlerBase::AudioFiles).createInputStream());
    ASSERT_NE (wildcard, nullptr);
    EXPECT_EQ (wildcard->readEntireStreamAsString(), "c");
}

TEST_F (PoolReferenceTest, DescriptionsRebuildTheReference)
{
    const auto sampleFolder = linkSampleFolder();
    const auto ref = make ("{PROJECT_FOLDER}Piano/C3.ch1", FileHandlerBase::Samples);
    const auto description = ref.createAdditionalDataObject();

    // Points at the object that description shares, so the setProperty calls further down change
    // what later references are built from.
    auto* object = description.getDynamicObject();
    ASSERT_NE (object, nullptr);

    const auto& properties = object->getProperties();
    // The count is asserted before the properties are read by index. Their order is part of what
    // is checked.
    ASSERT_EQ (properties.size(), 5);
    EXPECT_EQ (properties.getName (0).toString(), "HashCode");
    EXPECT_EQ (properties.getName (1).toString(), "Mode");
    EXPECT_EQ (properties.getName (2).toString(), "Reference");
    EXPECT_EQ (properties.getName (3).toString(), "Type");
    EXPECT_EQ (properties.getName (4).toString(), "File");
    EXPECT_TRUE (properties.getValueAt (0).isInt64());
    // The enum values are stored as plain numbers, 3 for ProjectFile and 5 for Samples.
    // Renumbering either enum would change the meaning of stored descriptions.
    EXPECT_EQ ((int) properties.getValueAt (1), 3);
    EXPECT_EQ ((int) properties.getValueAt (3), 5);
    EXPECT_EQ (properties.getValueAt (4).toString(), sampleFolder.getChildFile ("Piano/C3.ch1").getFullPathName());

    const PoolReference rebuilt (description);
    EXPECT_EQ (rebuilt, ref);
    EXPECT_EQ (rebuilt.getMode(), PoolReference::ProjectFile);
    EXPECT_EQ (rebuilt.getReferenceString(), ref.getReferenceString());
    EXPECT_EQ (rebuilt.getFileType(), FileHandlerBase::Samples);
    EXPECT_EQ (rebuilt.getFile(), ref.getFile());

    // The stored hash is taken as it is.
    object->setProperty ("HashCode", (juce::int64) 42);
    // The text is unchanged, so a hash computed from it would not be 42: the stored number wins.
    EXPECT_EQ (PoolReference (description).getHashCode(), 42);

    // A relative or foreign path names no file; an unknown type falls back.
    object->setProperty ("File", "relative/a.wav");
    object->setProperty ("Type", 99);
    EXPECT_EQ (PoolReference (description).getFile(), juce::File());
    EXPECT_EQ (PoolReference (description).getFileType(), FileHandlerBase::AudioFiles);

    // An object without any properties gives the same values as a default reference instead of
    // failing.
    const PoolReference fromEmpty { juce::var (new juce::DynamicObject()) };
    EXPECT_EQ (fromEmpty.getMode(), PoolReference::Invalid);
    EXPECT_EQ (fromEmpty.getReferenceString(), juce::String());
    EXPECT_EQ (fromEmpty.getHashCode(), 0);

    // The text entry shows that a description has to be an object: a string holding a reference
    // text isn't parsed as one.
    for (const auto& notAnObject : { juce::var(), juce::var (5), juce::var ("{PROJECT_FOLDER}x") })
    {
        const PoolReference invalid (notAnObject);
        EXPECT_EQ (invalid.getMode(), PoolReference::Invalid);
        EXPECT_EQ (invalid.getHashCode(), 0);
        EXPECT_EQ (invalid.getFileType(), FileHandlerBase::AudioFiles);
    }
}

} // namespace
} // namespace orva
