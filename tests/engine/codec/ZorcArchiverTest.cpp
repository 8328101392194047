/*
 * Extracts archives into a scratch folder and compares the files, messages and progress values
 * with what is expected. Well-formed archives come from writeArchive, while RawArchive puts flags
 * and fields together by hand for layouts that must be refused. ArchiveFixture supplies the
 * folders and the extract call, and RecordingListener keeps the reports. Many tests loop over
 * cases and clear the target folder first, so that what they find there comes from the current
 * case. Further tests cover cancelling, failing writes and replacing an earlier archive.
 */
#include "engine/codec/ZorcArchiver.h"
#include "engine/codec/ZorcArchiveWriter.h"
#include "tests/engine/codec/CodecTestHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <sys/resource.h>

using namespace zorc;
namespace archives = zorc;

namespace {

// Keeps the reports in the order they arrive. onStatus runs inside reportStatus, which lets a test
// act at an exact step of the extraction.
struct RecordingListener : ZorcArchiver::Listener
{
    void reportStatus (const juce::String& s) override
    {
        statuses.add (s);

        // Calling an empty std::function throws, and most tests leave this one unset.
        if (onStatus)
            onStatus (s);
    }

    void reportDetail (const juce::String& d) override { details.add (d); }
    void reportError (const juce::String& e) override { errors.add (e); }

    juce::StringArray statuses, details, errors;
    std::function<void (const juce::String&)> onStatus;
};

/** A scratch folder with an "archive" folder for the input and a "target"
    folder for the output; everything found below the root but outside
    those shows what an extraction wrote where it must not. */
struct ArchiveFixture : ::testing::Test
{
    // Members are initialised in the order they are declared, so root must stay before dir, and
    // dir before the folders made from it.
    juce::TemporaryFile root { "archiver" };
    juce::File dir = root.getFile();
    juce::File archiveDir = dir.getChildFile ("archive");
    juce::File target = dir.getChildFile ("target");
    juce::File flacDir = dir.getChildFile ("flac");

    void SetUp() override
    {
        // The target folder is left out here on purpose of the tests that expect the extraction to
        // create it.
        archiveDir.createDirectory();
        flacDir.createDirectory();
    }

    void TearDown() override { dir.deleteRecursively(); }

    // The first part. Later parts lie beside it as Samples.or2, Samples.or3 and so on.
    juce::File first() const { return archiveDir.getChildFile ("Samples.or1"); }

    // Writes the material to a FLAC file of its own; the counter keeps entries of one test from
    // sharing a file. The entry's time is the current time, so a test that depends on a date sets
    // it afterwards.
    archives::ArchiveEntry entry (const juce::String& name, const test::Channels& material, double rate = 44100.0)
    {
        const auto flac = flacDir.getChildFile ("f" + juce::String (counter++) + ".flac");
        archives::writeFlacFile (material, (unsigned) rate, flac);
        return { name, flac, juce::Time::getCurrentTime() };
    }

    // Returns the archiver's result and leaves messages in the listener and progress in the
    // fixture. Without a thread argument the archiver is given null.
    bool extract (RecordingListener& listener, int mode = ZorcArchiver::OverwriteIfNewer, juce::Thread* thread = nullptr)
    {
        ZorcArchiver archiver (&listener, thread);
        ZorcArchiver::ExtractionRequest r;
        r.overwriteMode = mode;
        r.sourceFile = first();
        r.targetDirectory = target;
        r.fileProgress = &fileProgress;
        r.partProgress = &partProgress;
        r.totalProgress = &totalProgress;
        return archiver.extractArchive (r);
    }

    /** Every file below the target folder, by path relative to it. */
    juce::StringArray targetFiles() const
    {
        juce::StringArray names;

        for (const auto& f : target.findChildFiles (juce::File::findFiles, true, "*"))
            names.add (f.getRelativePathFrom (target));

        // The order in which files are found is not fixed, so the names are sorted to be compared
        // as a list. The sort respects case, which puts "Set.ch1" before "header.dat".
        names.sort (false);
        return names;
    }

    /** Files outside the archive, FLAC and target folders. */
    juce::StringArray strayFiles() const
    {
        juce::StringArray names;

        for (const auto& f : dir.findChildFiles (juce::File::findFiles, true, "*"))
            if (! f.isAChildOf (archiveDir) && ! f.isAChildOf (flacDir) && ! f.isAChildOf (target))
                names.add (f.getRelativePathFrom (dir));

        return names;
    }

    // A file that can't be read gives an empty block, which then differs from any encoded data it
    // is compared with.
    static juce::MemoryBlock load (const juce::File& f)
    {
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    }

    // The start value of -1 can't be mistaken for the 1.0 of a finished extraction.
    double fileProgress = -1, partProgress = -1, totalProgress = -1;
    int counter = 0;
};

} // namespace

// Entries of both channel counts, split over parts at different points,
// extract to exactly the codec files the writer makes from the same audio.
TEST_F (ArchiveFixture, ExtractsEntriesOverPartsToTheCodecFilesOfTheirAudio)
{
    // A maxPartBytes of 0 means no splitting. An expectedParts of 0 means that the exact count is
    // left open and at least three parts are required.
    struct Case { const char* what; juce::int64 maxPartBytes; int expectedParts; };
    const Case cases[] = { { "one file", 0, 1 }, { "split inside entries", 40000, 0 }, { "tiny parts", 9000, 0 } };

    const auto mono = test::makeMaterial (1, 10000, 3);      // not a whole number of blocks
    const auto stereo = test::makeMaterial (2, 3 * 4096, 4);  // full-scale noise included
    // 70001 frames are 17 times 4096 plus 369, so the audio ends in a short remainder with an odd
    // length.
    const auto odd = test::makeMaterial (2, 70001, 5);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        target.deleteRecursively();

        archives::ArchiveSpec spec;
        spec.metadata = R"({"Name":"Test"})";
        // Seven bytes without a terminating zero; they must come out unchanged as header.dat.
        spec.header.append ("<info/>", 7);
        // The last entry brings a subfolder that has to be created and a sample rate of its own,
        // which the expected encoding below is given too.
        spec.entries = { entry ("Set.ch1", mono), entry ("Set.ch2", stereo), entry ("sub/Odd.ch1", odd, 48000.0) };
        spec.maxPartBytes = c.maxPartBytes;
        const auto parts = archives::writeArchive (spec, first());

        if (c.expectedParts > 0)
            EXPECT_EQ (parts.size(), c.expectedParts);
        else
            EXPECT_GE (parts.size(), 3);

        RecordingListener listener;
        ASSERT_TRUE (extract (listener)) << listener.errors.joinIntoString ("\n");
        EXPECT_TRUE (listener.errors.isEmpty());

        EXPECT_EQ (targetFiles(), juce::StringArray ({ "Set.ch1", "Set.ch2", "header.dat", "sub/Odd.ch1" }));
        EXPECT_EQ (load (target.getChildFile ("Set.ch1")), test::encode (mono));
        EXPECT_EQ (load (target.getChildFile ("Set.ch2")), test::encode (stereo));
        EXPECT_EQ (load (target.getChildFile ("sub/Odd.ch1")), test::encode (odd, 48000.0));
        EXPECT_EQ (target.getChildFile ("header.dat").loadFileAsString(), "<info/>");

        EXPECT_EQ (fileProgress, 1.0);
        EXPECT_EQ (partProgress, 1.0);
        EXPECT_EQ (totalProgress, 1.0);

        if (parts.size() > 1)
        {
            // The message names the part being opened. The first file is .or1, so the first change
            // is to .or2.
            EXPECT_TRUE (listener.details.contains ("New Part Samples.or2"));
        }
    }
}

TEST_F (ArchiveFixture, ReportsTheStepsOfAnEntryInOrder)
{
    archives::ArchiveSpec spec;
    spec.entries = { entry ("A.ch1", test::makeMaterial (1, 5000)) };
    archives::writeArchive (spec, first());

    RecordingListener listener;
    ASSERT_TRUE (extract (listener));

    // Details before the first name belong to the start of the archive and are left out. From here
    // to the end the list must match exactly, so an additional step fails as well as a missing
    // one.
    const auto from = listener.details.indexOf ("    R BeginName");
    ASSERT_GE (from, 0);
    // The "Overwriting File" step is reported even though the target folder holds no such file
    // yet.
    const juce::StringArray expected { "    R BeginName", "    R EndName", "  Reading Monolith A.ch1", "    R BeginTime",
                                       "    R EndTime", "  Overwriting File ", "    R BeginMonolithLength",
                                       "    R EndMonolithLength", "    R BeginMonolith", "    R EndMonolith",
                                       "    Samplerate: 44100.0", "    Channels: 1", "    Length: 5000",
                                       "    R EndOfArchive" };
    juce::StringArray got;

    for (int i = from; i < listener.details.size(); ++i)
        got.add (listener.details[i]);

    EXPECT_EQ (got, expected);
    EXPECT_TRUE (listener.statuses.contains ("Extracting A.ch1"));
    EXPECT_TRUE (listener.statuses.contains ("Decompressing A.ch1"));
}

TEST_F (ArchiveFixture, EmptyArchiveAndMetadata)
{
    archives::ArchiveSpec spec;
    spec.metadata = R"({"Name":"Piano","Version":"1.0.0"})";
    archives::writeArchive (spec, first());

    RecordingListener listener;
    EXPECT_TRUE (extract (listener));
    // An archive with metadata but no entries and no header extracts successfully. It creates the
    // target folder and writes no file, not even an empty header.dat.
    EXPECT_TRUE (targetFiles().isEmpty());
    EXPECT_TRUE (target.isDirectory());

    // Made without a listener or a thread; reading metadata has to work without either.
    ZorcArchiver archiver;
    EXPECT_EQ (archiver.readMetadata (first())["Version"].toString(), "1.0.0");
    EXPECT_TRUE (ZorcArchiver::readLeadingText (first()).isEmpty());

    const auto text = dir.getChildFile ("text");
    text.replaceWithText ("not json");
    // Text that is not an archive gives void metadata, while readLeadingText returns it as it
    // stands. A real archive behaves the other way round.
    EXPECT_TRUE (archiver.readMetadata (text).isVoid());
    EXPECT_EQ (ZorcArchiver::readLeadingText (text), "not json");
    EXPECT_TRUE (archiver.readMetadata (dir.getChildFile ("missing.or1")).isVoid());
}

// Metadata nested beyond the limit (the framework's parser recursed once per
// level and overflowed the stack) is reported; the archive still extracts.
TEST_F (ArchiveFixture, DeeplyNestedMetadataIsReportedAndIgnored)
{
    // Like the seed "nested_metadata": the flags around a long run of '['.
    {
        juce::MemoryOutputStream seed;
        seed.writeInt (ZorcArchiver::BeginMetadata);
        // The text is written without a terminator, so the zero byte after it is what ends it, as
        // in any archive text.
        seed << juce::String::repeatedString ("[", 100 * 1024);
        seed.writeByte (0);
        seed.writeInt (ZorcArchiver::EndMetadata);
        seed.writeInt (ZorcArchiver::EndOfArchive);
        ASSERT_TRUE (first().replaceWithData (seed.getData(), seed.getDataSize()));
    }

    const juce::String expected ("The metadata of Samples.or1 can't be read: "
                                 "JSON error at line 1: objects and arrays nest deeper than 64 levels");

    {
        RecordingListener listener;
        EXPECT_TRUE (ZorcArchiver (&listener).readMetadata (first()).isVoid());
        EXPECT_EQ (listener.errors, juce::StringArray (expected));
    }

    // The second text is balanced JSON that is one level too deep: 65 objects around a 1. It has
    // no other error, so depth alone must cause the message.
    for (const auto& text : { juce::String::repeatedString ("[", 100 * 1024), juce::String::repeatedString ("{\"a\":", 65) + "1" + juce::String::repeatedString ("}", 65) })
    {
        archives::ArchiveSpec spec;
        spec.metadata = text;
        spec.entries.push_back (entry ("A.ch1", test::makeMaterial (1, 1000)));
        archives::writeArchive (spec, first());
        target.deleteRecursively();

        RecordingListener listener;
        EXPECT_TRUE (ZorcArchiver (&listener).readMetadata (first()).isVoid());
        EXPECT_EQ (listener.errors, juce::StringArray (expected));

        // Extraction passes over the same metadata without an error; the message comes from
        // readMetadata.
        RecordingListener extraction;
        EXPECT_TRUE (extract (extraction));
        EXPECT_TRUE (extraction.errors.isEmpty());
        EXPECT_TRUE (target.getChildFile ("A.ch1").existsAsFile());
    }

    // 64 levels still read.
    archives::ArchiveSpec spec;
    // 64 is the deepest nesting accepted. The result is the outermost array.
    spec.metadata = juce::String::repeatedString ("[", 64) + juce::String::repeatedString ("]", 64);
    archives::writeArchive (spec, first());
    RecordingListener listener;
    EXPECT_TRUE (ZorcArchiver (&listener).readMetadata (first()).isArray());
    EXPECT_TRUE (listener.errors.isEmpty());
}

// Skip, replace, or replace what is older than the entry; a skipped entry's
// data is passed over into the next part and the entry after it still lands.
TEST_F (ArchiveFixture, OverwriteModes)
{
    const auto material = test::makeMaterial (1, 30000);
    const auto next = test::makeMaterial (1, 4096, 9);
    const auto encoded = test::encode (material);
    // juce::Time counts months from 0, so this is noon on 1 June 2024. The existing files are
    // dated 2020 and 2030, one on either side of it.
    const juce::Time entryTime (2024, 5, 1, 12, 0);

    // With OverwriteIfNewer the date decides: the file of 2020 is replaced and the one of 2030 is
    // kept. The other two modes get the date that would lead OverwriteIfNewer to the opposite
    // result, which shows that they ignore it.
    struct Case { int mode; juce::Time existingTime; bool replaced; };
    const Case cases[] = {
        { ZorcArchiver::LeaveExistingFiles, juce::Time (2020, 0, 1, 0, 0), false },
        { ZorcArchiver::ForceOverwrite, juce::Time (2030, 0, 1, 0, 0), true },
        { ZorcArchiver::OverwriteIfNewer, juce::Time (2020, 0, 1, 0, 0), true },
        { ZorcArchiver::OverwriteIfNewer, juce::Time (2030, 0, 1, 0, 0), false },
    };

    archives::ArchiveSpec spec;
    spec.entries = { entry ("A.ch1", material), entry ("B.ch1", next) };
    // The time has to be set before the archive is written, since it is stored there with the
    // entry.
    spec.entries[0].time = entryTime;
    spec.maxPartBytes = 12000;   // A's data continues in the next parts
    ASSERT_GE (archives::writeArchive (spec, first()).size(), 3);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + juce::String (c.mode) + (c.replaced ? " replaces" : " keeps"));
        target.deleteRecursively();
        target.createDirectory();
        const auto existing = target.getChildFile ("A.ch1");
        existing.replaceWithText ("old");
        // Writing the text sets the date to now, so the wanted date must be set after it.
        existing.setLastModificationTime (c.existingTime);

        RecordingListener listener;
        ASSERT_TRUE (extract (listener, c.mode)) << listener.errors.joinIntoString ("\n");
        EXPECT_EQ (listener.details.contains ("  Skipping File "), ! c.replaced);

        if (c.replaced)
            EXPECT_EQ (load (existing), encoded);
        else
            EXPECT_EQ (existing.loadFileAsString(), "old");

        // B has no existing file in any case, so it has to be extracted whether A was skipped or
        // replaced.
        EXPECT_EQ (load (target.getChildFile ("B.ch1")), test::encode (next));
    }
}

namespace {

/** The bytes of an archive built by hand, for layouts the writer doesn't make. */
struct RawArchive
{
    juce::MemoryOutputStream out;

    // Each of these appends to the stream and returns the object, so a layout reads as one chain
    // in file order. Nothing is checked, which is what lets the tests write wrong layouts.
    RawArchive& flag (int32_t f) { archives::writeFlag (out, f); return *this; }
    RawArchive& text (const juce::String& t) { archives::writeText (out, t); return *this; }
    // Writes the bytes up to and including the terminating zero without going through
    // juce::String, so a name that is not valid UTF-8 reaches the file unchanged.
    RawArchive& rawText (const char* t) { out.write (t, strlen (t) + 1); return *this; }
    RawArchive& length (juce::int64 l) { archives::writeLength (out, l); return *this; }
    RawArchive& bytes (const juce::MemoryBlock& b) { out.write (b.getData(), b.getSize()); return *this; }

    // The shortest start of a valid archive: empty metadata between flags 0 and 1.
    RawArchive& begin() { return flag (0).text ("{}").flag (1); }

    RawArchive& entry (const juce::String& name, const juce::MemoryBlock& flac)
    {
        return flag (2).text (name).entryAfterName (flac);
    }

    // Everything after the name, kept apart so that a name written with rawText can be followed by
    // a normal entry. Flag 3 ends the name, 4 and 5 enclose the time, 6 and 7 the length, and 8
    // and 9 the data. The length is that of the given block, so it matches the data.
    RawArchive& entryAfterName (const juce::MemoryBlock& flac)
    {
        return flag (3).flag (4).text ("2024-01-01T00:00:00.000Z").flag (5)
            .flag (6).length ((juce::int64) flac.getSize()).flag (7).flag (8).bytes (flac).flag (9);
    }

    // Adds nothing of its own: the caller appends flag 12, the end of the archive, or leaves it
    // out for a broken one.
    void save (const juce::File& f) const { f.replaceWithData (out.getData(), out.getDataSize()); }
};

} // namespace

// Names that would land outside the target folder are refused before anything
// of them is written; a plain entry before them is complete.
TEST_F (ArchiveFixture, RefusesEntriesOutsideTheTargetFolder)
{
    const auto flac = flacDir.getChildFile ("x.flac");
    archives::writeFlacFile (test::makeMaterial (1, 5000), 44100, flac);
    const auto data = load (flac);

    const auto outside = dir.getChildFile ("outside");
    outside.createDirectory();
    const auto absolute = outside.getChildFile ("abs.ch1").getFullPathName();

    // "~" parts name home folders to the framework; one naming no user was a
    // relative path whose containment check recursed without end.
    const char* names[] = { "../escape.ch1", "sub/../../escape.ch1", "./x.ch1", "", "a//b.ch1", "C:\\escape.ch1",
                            "\\escape.ch1", "link/escape.ch1", "linkfile.ch1", "~", "~/escape.ch1", "~root/escape.ch1",
                            "~ov_no_such_user", "sub/~ov_no_such_user/escape.ch1", "sub\\~\\escape.ch1",
                            "deep/link/escape.ch1", "deep\\link\\x\\escape.ch1" };

    for (auto* name : names)
    {
        SCOPED_TRACE (juce::String ("\"") + name + "\"");
        target.deleteRecursively();
        target.createDirectory();
        // The target holds links that point out of it, one of them below a real folder. Names such
        // as "link/escape.ch1" have no ".." and look harmless as text, yet would be written into
        // the outside folder.
        ASSERT_TRUE (outside.createSymbolicLink (target.getChildFile ("link"), true));
        // The file this link points to doesn't exist, so writing through the link would create it
        // and the check of the outside folder would find it.
        ASSERT_TRUE (outside.getChildFile ("linked.ch1").createSymbolicLink (target.getChildFile ("linkfile.ch1"), true));
        ASSERT_TRUE (target.getChildFile ("deep").createDirectory());
        ASSERT_TRUE (outside.createSymbolicLink (target.getChildFile ("deep/link"), true));

        RawArchive raw;
        // The good entry comes first: it must survive, although the extraction as a whole returns
        // false because of the second.
        raw.begin().entry ("ok.ch1", data).entry (name, data).flag (12).save (first());

        RecordingListener listener;
        EXPECT_FALSE (extract (listener, ZorcArchiver::ForceOverwrite));
        ASSERT_EQ (listener.errors.size(), 1);
        EXPECT_TRUE (listener.errors[0].startsWith ("Refused the archive entry")) << listener.errors[0];
        EXPECT_TRUE (outside.findChildFiles (juce::File::findFiles, true, "*").isEmpty());
        // This also covers the level above the target, where "../escape.ch1" would land.
        EXPECT_TRUE (strayFiles().isEmpty()) << strayFiles().joinIntoString (", ");
        EXPECT_TRUE (target.getChildFile ("ok.ch1").existsAsFile());
    }

    // the same for an absolute path
    target.deleteRecursively();
    RawArchive raw;
    // This absolute path lies inside the scratch folder, so even a wrongly written file would be
    // cleaned up with the rest.
    raw.begin().entry (absolute, data).flag (12).save (first());
    RecordingListener listener;
    EXPECT_FALSE (extract (listener));
    EXPECT_FALSE (juce::File (absolute).exists());

    // names with a "~" or dots inside their parts land where they say
    const std::pair<const char*, const char*> kept[] = { { "a/b.ch1", "a/b.ch1" }, { "a\\b.ch1", "a/b.ch1" },
                                                         { "a~b/c~.ch1", "a~b/c~.ch1" }, { "..x.ch1", "..x.ch1" },
                                                         { ".x/y..ch1", ".x/y..ch1" } };

    // These names are only resolved, not extracted. A backslash counts as a separator, so
    // "a\b.ch1" becomes a/b.ch1, while "..x.ch1" is an ordinary file name and not a step up.
    for (const auto& [name, path] : kept)
        EXPECT_EQ (ZorcArchiver::resolveEntryName (target, name).getFullPathName(), target.getFullPathName() + "/" + path) << name;

    // a name of many levels, below levels that exist and levels that don't
    juce::String deep;

    // 1500 levels make a name of 3000 characters before the file name.
    for (int i = 0; i < 1500; ++i)
        deep << "d/";

    // Two of the levels exist, so the walk down the path crosses from existing folders to missing
    // ones.
    target.getChildFile ("d/d").createDirectory();
    EXPECT_EQ (ZorcArchiver::resolveEntryName (target, deep + "x.ch1").getFullPathName(), target.getFullPathName() + "/" + deep + "x.ch1");

    // Without a target folder there is nothing to resolve against, and the result is an empty
    // File, the same as for a refused name.
    EXPECT_EQ (ZorcArchiver::resolveEntryName (juce::File(), "a.ch1"), juce::File());
}

// Names whose bytes are not strict UTF-8 (a stray byte, an overlong slash, a
// surrogate, a cut sequence) are refused with their own message; the entry
// before them is complete and nothing lands elsewhere.
TEST_F (ArchiveFixture, RefusesEntryNamesThatAreNotUtf8)
{
    const auto flac = flacDir.getChildFile ("x.flac");
    archives::writeFlacFile (test::makeMaterial (1, 3000), 44100, flac);
    const auto data = load (flac);

    // The second literal is split because a hex escape takes in all hex digits that follow:
    // "\xAFe" would be read as one escape. A lax decoder would turn both C0 AF pairs into slashes
    // and read the name as "a/../e.ch1".
    const char* names[] = { "\xFF/e", ("a\xC0\xAF..\xC0\xAF" "e.ch1"), "\xED\xA0\x80.ch1", "e\xE2\x82" };

    for (auto* name : names)
    {
        // The names can't be printed as text, so a failure shows their bytes in hex.
        SCOPED_TRACE (juce::String::toHexString (name, (int) strlen (name)));
        target.deleteRecursively();

        RawArchive raw;
        raw.begin().entry ("ok.ch1", data).flag (2).rawText (name).entryAfterName (data).flag (12).save (first());

        RecordingListener listener;
        EXPECT_FALSE (extract (listener, ZorcArchiver::ForceOverwrite));
        ASSERT_EQ (listener.errors.size(), 1);
        // Unlike the other refusals, this message doesn't quote the name.
        EXPECT_EQ (listener.errors[0], "Refused an archive entry: its name is not valid UTF-8");
        EXPECT_EQ (targetFiles(), juce::StringArray ("ok.ch1"));
        EXPECT_TRUE (strayFiles().isEmpty()) << strayFiles().joinIntoString (", ");
        // The resolver refuses the bytes as well when it is handed them directly as a string.
        EXPECT_EQ (ZorcArchiver::resolveEntryName (target, juce::String::fromUTF8 (name, (int) strlen (name))), juce::File());
    }
}

// A name's folders nest at most maxNameDepth levels, with either separator: at
// the limit the entry lands where it says, one level more is refused with its
// own message before any folder is made.
TEST_F (ArchiveFixture, RefusesEntryNamesNestingTooDeep)
{
    const auto flac = flacDir.getChildFile ("x.flac");
    archives::writeFlacFile (test::makeMaterial (1, 3000), 44100, flac);
    const auto data = load (flac);

    // nested (2, "/") gives "d/d/x.ch1": the levels count the folders, not the file.
    const auto nested = [] (int levels, const char* separator) {
        juce::String name;

        for (int i = 0; i < levels; ++i)
            name << "d" << separator;

        return name + "x.ch1";
    };

    for (auto* separator : { "/", "\\" })
    {
        SCOPED_TRACE (separator);
        target.deleteRecursively();

        const auto atLimit = nested (ZorcArchiver::maxNameDepth, separator);
        const auto tooDeep = nested (ZorcArchiver::maxNameDepth + 1, separator);

        RawArchive raw;
        // The refused entry stands between two good ones. The one before it is kept; "after.ch1"
        // is missing from the files expected below, since extraction stops at the refusal.
        raw.begin().entry (atLimit, data).entry ("e" + tooDeep, data).entry ("after.ch1", data).flag (12).save (first());

        RecordingListener listener;
        EXPECT_FALSE (extract (listener, ZorcArchiver::ForceOverwrite));
        ASSERT_EQ (listener.errors.size(), 1);
        EXPECT_EQ (listener.errors[0], "Refused the archive entry \"e" + tooDeep + "\": its folders nest too deep (more than "
                                           + juce::String (ZorcArchiver::maxNameDepth) + " levels)");
        // Both separators give the same folders on disk, so the expected path is written with
        // slashes.
        EXPECT_EQ (targetFiles(), juce::StringArray (atLimit.replaceCharacter ('\\', '/')));
        EXPECT_FALSE (target.getChildFile ("e").exists());
        EXPECT_TRUE (strayFiles().isEmpty()) << strayFiles().joinIntoString (", ");
    }
}

// Cut anywhere, or with damaged FLAC data, an archive fails with a message and
// leaves neither temporary files nor a half-written file under a final name.
TEST_F (ArchiveFixture, DamagedOrTruncatedArchiveLeavesNoPartialFiles)
{
    const auto a = test::makeMaterial (2, 50000, 1);
    const auto b = test::makeMaterial (1, 40000, 2);
    archives::ArchiveSpec spec;
    spec.header.append ("header", 6);
    spec.entries = { entry ("A.ch1", a), entry ("B.ch1", b) };
    archives::writeArchive (spec, first());
    const auto whole = load (first());
    // What each file must hold if it is there at all.
    const std::map<juce::String, juce::MemoryBlock> complete { { "A.ch1", test::encode (a) }, { "B.ch1", test::encode (b) },
                                                               { "header.dat", juce::MemoryBlock ("header", 6) } };

    // The cuts run from an empty file to one that lacks just its last byte; even that one must
    // fail, although all the audio is in it.
    std::vector<size_t> cuts = { 0, 3, 4, 10, 30, whole.getSize() / 3, whole.getSize() / 2, whole.getSize() - 5, whole.getSize() - 1 };

    for (auto cut : cuts)
    {
        SCOPED_TRACE ("cut at " + juce::String ((int) cut) + " of " + juce::String ((int) whole.getSize()));
        target.deleteRecursively();
        first().replaceWithData (whole.getData(), cut);

        RecordingListener listener;
        EXPECT_FALSE (extract (listener));
        ASSERT_FALSE (listener.errors.isEmpty());

        // what is there is complete: entries before the cut
        for (const auto& name : targetFiles())
        {
            // How many files there are depends on the cut and is left open. A temporary file would
            // have a name that is not in the map, and a half-written one would differ in content.
            ASSERT_EQ (complete.count (name), 1u) << name;
            EXPECT_EQ (load (target.getChildFile (name)), complete.at (name)) << name;
        }
    }

    // flipped bytes inside the first entry's FLAC frames, the layout intact
    juce::MemoryBlock damaged (whole);
    // XOR with a value other than zero changes every one of the ten bytes. The size stays the
    // same, so the flags and lengths around the data still fit.
    for (size_t i = 2000; i < 2010; ++i)
        damaged[i] = (char) (damaged[i] ^ 0x5a);

    const juce::Time before = juce::Time (2020, 0, 1, 0, 0);
    target.deleteRecursively();
    target.createDirectory();
    target.getChildFile ("A.ch1").replaceWithText ("previous");
    // The old date makes the default mode go ahead and replace the file, so keeping "previous"
    // shows that the old file is given up only after a successful decode.
    target.getChildFile ("A.ch1").setLastModificationTime (before);
    first().replaceWithData (damaged.getData(), damaged.getSize());

    RecordingListener listener;
    EXPECT_FALSE (extract (listener));
    EXPECT_EQ (listener.errors, juce::StringArray ("Damaged sample data in A.ch1"));
    EXPECT_EQ (target.getChildFile ("A.ch1").loadFileAsString(), "previous");
    // header.dat was finished before the damaged entry. B.ch1 is missing because the extraction
    // stops there.
    EXPECT_EQ (targetFiles(), juce::StringArray ({ "A.ch1", "header.dat" }));
}

TEST_F (ArchiveFixture, LayoutErrors)
{
    const auto flac = flacDir.getChildFile ("x.flac");
    archives::writeFlacFile (test::makeMaterial (1, 5000), 44100, flac);
    const auto data = load (flac);

    // Each build writes a complete file from the first flag on. Where an entry is spelled out flag
    // by flag, a single field in it is wrong.
    struct Case { const char* what; std::function<void (RawArchive&)> build; const char* error; };
    const Case cases[] = {
        { "first flag not 0", [] (RawArchive& r) { r.flag (2).text ("{}").flag (1).flag (12); }, "Read error" },
        { "length beyond the file", [&] (RawArchive& r) {
              // The length claims 2^60 bytes while a small FLAC file follows. It must be refused
              // as a read error, not taken as an amount to reserve or read.
              r.begin().flag (2).text ("A.ch1").flag (3).flag (4).text ("2024-01-01T00:00:00Z").flag (5)
               .flag (6).length ((juce::int64) 1 << 60).flag (7).flag (8).bytes (data).flag (9).flag (12); }, "Read error" },
        { "negative length", [&] (RawArchive& r) {
              r.begin().flag (2).text ("A.ch1").flag (3).flag (4).text ("2024-01-01T00:00:00Z").flag (5)
               .flag (6).length (-5).flag (7).flag (8).bytes (data).flag (9).flag (12); }, "Read error" },
        { "header beyond the file", [] (RawArchive& r) { r.begin().flag (13).length ((juce::int64) 1 << 40).flag (14).flag (12); }, "Read error" },
        { "split without a part file", [&] (RawArchive& r) {
              // Flag 10 stands where 9 would end the data: the entry goes on in another part, and
              // no Samples.or2 exists.
              r.begin().flag (2).text ("A.ch1").flag (3).flag (4).text ("2024-01-01T00:00:00Z").flag (5)
               .flag (6).length (100).flag (7).flag (8).bytes (juce::MemoryBlock (data.getData(), 100)).flag (10); }, "Read error" },
        { "not FLAC", [] (RawArchive& r) { r.begin().entry ("A.ch1", juce::MemoryBlock (5000, true)).flag (12); }, "Damaged sample data in A.ch1" },
        { "unterminated name", [] (RawArchive& r) {
              r.begin().flag (2);
              // No zero byte ends this name, and it is longer than maxNameBytes.
              r.out.writeRepeatedByte ('a', ZorcArchiver::maxNameBytes + 10); }, "Read error" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        target.deleteRecursively();
        RawArchive raw;
        c.build (raw);
        raw.save (first());

        RecordingListener listener;
        EXPECT_FALSE (extract (listener));
        // Comparing the whole list also checks that one fault gives one message and no further
        // ones.
        EXPECT_EQ (listener.errors, juce::StringArray (c.error));
        EXPECT_TRUE (targetFiles().isEmpty()) << targetFiles().joinIntoString (", ");
    }

    // a target name taken by a folder: the finished file can't be put there
    target.deleteRecursively();
    // The archive itself is valid here. Decoding succeeds, and the failure comes at the last step,
    // when the finished file is to take its final name.
    target.getChildFile ("A.ch1").createDirectory();
    RawArchive raw;
    raw.begin().entry ("A.ch1", data).flag (12).save (first());
    RecordingListener listener;
    EXPECT_FALSE (extract (listener, ZorcArchiver::ForceOverwrite));
    ASSERT_EQ (listener.errors.size(), 1);
    EXPECT_TRUE (listener.errors[0].startsWith ("File write error: Flushing file A.ch1: ")) << listener.errors[0];
    EXPECT_TRUE (listener.errors[0].endsWith ("it is a folder")) << listener.errors[0];
    // The list holds files and not folders, so the folder in the way doesn't count, but a
    // temporary file would.
    EXPECT_TRUE (targetFiles().isEmpty());
}

namespace {

/** While it lives, files of this process can't grow beyond the given size: a
    write past it fails as on a full disk (SIGXFSZ is ignored meanwhile). */
struct ScopedFileSizeLimit
{
    // The limit holds for the whole process, so the object should live just as long as the writes
    // under test. Check ok before relying on it.
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        // By default this signal ends the process. With it ignored, the write returns an error
        // with EFBIG instead, so it has to be ignored before the limit is lowered.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);

        if (getrlimit (RLIMIT_FSIZE, &previous) == 0 && bytes <= previous.rlim_max)
        {
            // Only the soft limit is changed. A process without privileges can't raise its hard
            // limit again, so lowering that one could not be undone.
            auto limited = previous;
            limited.rlim_cur = bytes;
            ok = setrlimit (RLIMIT_FSIZE, &limited) == 0;
        }
    }

    ~ScopedFileSizeLimit()
    {
        // The limit is restored before the handler, the reverse of the constructor, so that no
        // write can meet the low limit with the default handler in place.
        if (ok)
            setrlimit (RLIMIT_FSIZE, &previous);

        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
    bool ok = false;
};

} // namespace

// Data the target folder can't take is reported as a write error of the file
// being written, not as a damaged archive.
TEST_F (ArchiveFixture, WriteFailuresAreReportedAsWriteErrors)
{
    // 256 KiB is four times the limit set below. The zeros are not FLAC data, but writing them
    // fails before they would be decoded, so the write error is the one reported.
    const juce::MemoryBlock data (256 * 1024, true);

    struct Case { const char* what; std::function<void (RawArchive&)> build; const char* error; };
    const Case cases[] = {
        { "header", [&] (RawArchive& r) { r.begin().flag (13).length ((juce::int64) data.getSize()).bytes (data).flag (14).flag (12); },
          "File write error for header.dat" },
        { "entry data", [&] (RawArchive& r) { r.begin().entry ("A.ch1", data).flag (12); }, "File write error for TmpFlac.flac" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        target.deleteRecursively();
        RawArchive raw;
        c.build (raw);
        // The archive is larger than the limit too, so it must be saved before the limit applies.
        raw.save (first());

        RecordingListener listener;
        bool extracted = true;

        {
            ScopedFileSizeLimit limit (64 * 1024);
            ASSERT_TRUE (limit.ok);
            extracted = extract (listener);
        }

        EXPECT_FALSE (extracted);
        ASSERT_EQ (listener.errors.size(), 1);
        // the file and why
        EXPECT_TRUE (listener.errors[0].startsWith (juce::String (c.error) + ": Can't write ")) << listener.errors[0];
        // The system's own reason has to reach the user, not just the name of the file.
        EXPECT_TRUE (listener.errors[0].contains (std::strerror (EFBIG))) << listener.errors[0];
        EXPECT_TRUE (targetFiles().isEmpty()) << targetFiles().joinIntoString (", ");
    }
}

// The extracting thread asked to exit while the second entry is decoded: the
// first entry is complete, nothing else is left, and no error is reported.
TEST_F (ArchiveFixture, CancellingLeavesNoPartialFiles)
{
    archives::ArchiveSpec spec;
    // B is by far the longest entry, which leaves time to cancel while it is being worked on.
    spec.entries = { entry ("A.ch1", test::makeMaterial (2, 20000, 1)), entry ("B.ch1", test::makeMaterial (2, 600000, 2)),
                     entry ("C.ch1", test::makeMaterial (1, 5000, 3)) };
    spec.maxPartBytes = 500000;
    archives::writeArchive (spec, first());

    for (const auto* when : { "Creating temp file", "Decompressing B.ch1" })
    {
        SCOPED_TRACE (when);
        target.deleteRecursively();

        struct Extractor : juce::Thread
        {
            Extractor (ArchiveFixture& f) : juce::Thread ("extract"), fixture (f) {}
            // No thread is handed to extract, so the request to exit has to be noticed through the
            // thread that the archiver runs on.
            void run() override { result = fixture.extract (listener); }
            ArchiveFixture& fixture;
            RecordingListener listener;
            bool result = true;
        } extractor (*this);

        int statusCount = 0;
        // Must be set before the thread starts, as the thread reads it.
        extractor.listener.onStatus = [&] (const juce::String& s)
        {
            // "Creating temp file" names no entry, so its second report is taken, which belongs to
            // B. "Decompressing B.ch1" names the entry and is taken the first time. The count goes
            // up only when the text matches.
            if (s == when && ++statusCount == (juce::String (when).startsWith ("Creating") ? 2 : 1))
                extractor.signalThreadShouldExit();
        };

        extractor.startThread();
        ASSERT_TRUE (extractor.waitForThreadToExit (60000));
        EXPECT_FALSE (extractor.result);
        EXPECT_TRUE (extractor.listener.errors.isEmpty());
        EXPECT_EQ (targetFiles(), juce::StringArray ("A.ch1"));
        EXPECT_LT (totalProgress, 1.0);
    }
}

// An archive written over an earlier one of the same name: whatever stops
// the write leaves the earlier archive's files as they were and nothing
// else; a complete write replaces them and drops the parts it no longer has.
TEST_F (ArchiveFixture, AnArchiveIsReplacedOnlyOnceItsNewVersionIsComplete)
{
    archives::ArchiveSpec before;
    before.entries = { entry ("Old.ch1", test::makeMaterial (2, 60000, 7)) };
    // A quarter of the audio data per part gives at least three parts, more than the replacement
    // will need.
    before.maxPartBytes = before.entries[0].flacFile.getSize() / 4;
    const auto oldParts = archives::writeArchive (before, first());
    ASSERT_GE (oldParts.size(), 3);

    std::map<juce::String, juce::MemoryBlock> oldBytes;

    for (const auto& f : oldParts)
        oldBytes[f.getFileName()] = load (f);

    // Comparing the count finds files that were added or lost, and comparing the bytes finds
    // changed ones.
    auto archiveFolderHoldsTheOldArchive = [&]
    {
        const auto files = archiveDir.findChildFiles (juce::File::findFiles, false, "*");
        EXPECT_EQ (files.size(), (int) oldBytes.size());

        for (const auto& f : files)
            EXPECT_TRUE (oldBytes.count (f.getFileName()) == 1 && oldBytes[f.getFileName()] == load (f)) << f.getFileName();
    };

    archives::ArchiveSpec after;
    after.entries = { entry ("New.ch1", test::makeMaterial (1, 30000, 8)), entry ("Other.ch1", test::makeMaterial (2, 30000, 9)) };
    // Two thirds of the audio data per part gives at least two parts: with 300000 bytes of FLAC
    // data, a part takes 200000.
    after.maxPartBytes = (after.entries[0].flacFile.getSize() + after.entries[1].flacFile.getSize()) * 2 / 3;

    // stopAtReport is the number of the progress report that answers false, counted from 1; 0 lets
    // the write run until something else stops it.
    struct Case { const char* what; int stopAtReport; bool missingData; bool folderInTheWay; };
    const Case failures[] = { { "cancelled at the start", 1, false, false },
                              { "cancelled halfway", 3, false, false },
                              { "an entry's data can't be read", 0, true, false },
                              { "a folder where a later part goes", 0, false, true } };

    for (const auto& c : failures)
    {
        SCOPED_TRACE (c.what);
        // Each case changes its own copy, so a missing file or a small part size doesn't carry
        // over into the next.
        auto spec = after;
        // One number beyond the old archive's last part: with 5 old parts this is Samples.or6. It
        // stands in the way of the new archive alone, and the small part size below makes sure
        // that the new archive gets that far.
        const auto inTheWay = archiveDir.getChildFile ("Samples.or" + juce::String (oldParts.size() + 1));

        if (c.missingData)
            spec.entries[1].flacFile = flacDir.getChildFile ("missing.flac");

        if (c.folderInTheWay)
        {
            ASSERT_TRUE (inTheWay.createDirectory());
            spec.maxPartBytes = 2000; // more parts than before
        }

        int reports = 0;
        // Returning false asks the writer to stop. The count is 1 at the first report, so a
        // stopAtReport of 0 never matches.
        auto stop = [&] (double) { return ++reports != c.stopAtReport; };

        // Cancelling has an exception type of its own, so a caller can tell it from a failure.
        if (c.stopAtReport > 0)
            EXPECT_THROW (archives::writeArchive (spec, first(), stop), archives::ArchiveWriteCancelled);
        else
            EXPECT_THROW (archives::writeArchive (spec, first(), stop), std::runtime_error);

        // The folder is the test's own and goes before the next case; where it wasn't created,
        // this does nothing.
        inTheWay.deleteRecursively();
        archiveFolderHoldsTheOldArchive();
    }

    std::vector<double> reported;
    const auto newParts = archives::writeArchive (after, first(), [&] (double done) { reported.push_back (done); return true; });
    ASSERT_GE (newParts.size(), 2);
    // There must be fewer parts than before, or the file count below couldn't show that the
    // surplus old ones were removed.
    ASSERT_LT (newParts.size(), oldParts.size());
    EXPECT_TRUE (std::is_sorted (reported.begin(), reported.end()));
    EXPECT_EQ (reported.front(), 0.0);
    EXPECT_EQ (reported.back(), 1.0);
    EXPECT_EQ (archiveDir.findChildFiles (juce::File::findFiles, false, "*").size(), newParts.size());

    RecordingListener listener;
    ASSERT_TRUE (extract (listener)) << listener.errors.joinIntoString ("\n");
    // Old.ch1 is absent, so no part of the earlier archive was read.
    EXPECT_EQ (targetFiles(), juce::StringArray ({ "New.ch1", "Other.ch1" }));
}
