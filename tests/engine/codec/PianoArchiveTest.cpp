// The default piano's sample archive, as the content build packs it, extracted
// through the product's archiver.

#include "engine/codec/ZorcArchiver.h"

#include <gtest/gtest.h>
#include <functional>
#include <vector>

using zorc::ZorcArchiver;

namespace {

// Runs one extraction on its own thread and serves as both the archiver's listener and the thread
// it watches, so signalThreadShouldExit cancels it. The test reads the results and progress values
// once the thread has ended.
struct Extraction : juce::Thread, ZorcArchiver::Listener
{
    explicit Extraction (const juce::File& t) : juce::Thread ("piano archive"), target (t) {}

    void run() override
    {
        ZorcArchiver archiver (this, this);
        ZorcArchiver::ExtractionRequest r;
        r.overwriteMode = ZorcArchiver::ForceOverwrite;
        r.sourceFile = juce::File (OV_INSTRUMENT_ARCHIVE);
        r.targetDirectory = target;
        r.fileProgress = &fileProgress;
        r.partProgress = &partProgress;
        r.totalProgress = &totalProgress;
        result = archiver.extractArchive (r);
    }

    void reportStatus (const juce::String&) override {}
    void reportDetail (const juce::String& d) override { if (d.startsWith ("New Part")) ++newParts; }
    void reportError (const juce::String& e) override { errors.add (e); }

    juce::File target;
    double fileProgress = 0, partProgress = 0, totalProgress = 0;
    int newParts = 0;
    bool result = false;
    juce::StringArray errors;
};

} // namespace

TEST (PianoArchive, ExtractsToTheMonolithTheBuildWrites)
{
    const juce::File archive (OV_INSTRUMENT_ARCHIVE);
    const juce::File monolith = juce::File (OV_INSTRUMENT_SAMPLES).getChildFile ("Piano.ch1");
    ASSERT_TRUE (archive.existsAsFile());
    ASSERT_TRUE (archive.getSiblingFile ("Tessaro_Samples.or3").existsAsFile()) << "the archive has several parts";

    // Only the path is used. It becomes a folder with contents, hence the recursive delete at the
    // end.
    juce::TemporaryFile folder ("piano");
    const auto target = folder.getFile();

    // cancelled while the FLAC data is gathered from the parts, and while the
    // monolith is encoded (its file beside the target exists): nothing is left
    const auto temporary = [&] (const char* pattern)
    {
        const auto found = target.findChildFiles (juce::File::findFiles, false, pattern);
        return found.isEmpty() ? juce::File() : found[0];
    };

    // Each condition marks a stage to cancel in: more than 150 MB of FLAC data gathered, then the
    // encoder's temporary file present. A pattern without a match gives an empty File, whose size
    // is 0, so polling goes on.
    for (auto reached : std::vector<std::function<bool()>> { [&] { return temporary (".TmpFlac.flac.tmp-*").getSize() > 150 * 1024 * 1024; },
                                                             [&] { return temporary (".Piano.ch1.tmp-*").existsAsFile(); } })
    {
        Extraction e (target);
        e.startThread();

        // The loop also ends when the extraction finishes by itself, so a stage that is missed
        // can't hang the test.
        while (e.isThreadRunning() && ! reached())
            juce::Thread::sleep (2);

        // The extra wait moves the cancel from the start of the stage into its work. The check
        // after it makes sure there is still something to cancel.
        juce::Thread::sleep (200);
        ASSERT_TRUE (e.isThreadRunning()) << "finished before it could be cancelled";
        e.signalThreadShouldExit();
        ASSERT_TRUE (e.waitForThreadToExit (120000));
        EXPECT_FALSE (e.result);
        // Cancelling returns false but is not reported as an error.
        EXPECT_TRUE (e.errors.isEmpty()) << e.errors.joinIntoString ("\n");
        EXPECT_TRUE (target.findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty());
        EXPECT_LT (e.totalProgress, 1.0);
    }

    // and to the end: the same bytes as the monolith written directly
    {
        // The target is the one used by the cancelled runs, so anything they left behind would be
        // counted below.
        Extraction e (target);
        e.startThread();
        ASSERT_TRUE (e.waitForThreadToExit (-1));
        ASSERT_TRUE (e.result) << e.errors.joinIntoString ("\n");
        EXPECT_GE (e.newParts, 2);
        EXPECT_EQ (e.fileProgress, 1.0);
        EXPECT_EQ (e.partProgress, 1.0);
        EXPECT_EQ (e.totalProgress, 1.0);

        const auto extracted = target.getChildFile ("Piano.ch1");
        EXPECT_EQ (extracted.getSize(), monolith.getSize());
        EXPECT_TRUE (extracted.hasIdenticalContentTo (monolith));
        // The monolith is the sole item in the folder: no temporary file and no header file beside
        // it.
        EXPECT_EQ (target.findChildFiles (juce::File::findFilesAndDirectories, true, "*").size(), 1);
    }

    target.deleteRecursively();
}
