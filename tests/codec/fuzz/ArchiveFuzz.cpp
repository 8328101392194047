// Fuzz target for sample archives: the bytes, cut into part files at each
// "\nPART\n", are extracted into a scratch folder with every overwrite mode in
// turn. Nothing may be written outside the target folder, and no temporary file
// may be left in it; the metadata reader runs over the first part as well.

#include "codec/ZorcArchiver.h"
#include "tests/FuzzChecks.h"

#include <cstddef>
#include <cstdint>

namespace {

using orva::fuzz::check;

// Never destroyed, so the exit handler that removes it can still use it. In
// memory where the system has such a folder: each input writes, syncs and
// removes a few dozen files.
const juce::File& scratch()
{
    static const juce::File* const dir = [] {
        const juce::File shared ("/dev/shm");
        const auto parent = shared.isDirectory() && shared.hasWriteAccess() ? shared
                                                                            : juce::File::getSpecialLocation (juce::File::tempDirectory);
        auto* d = new juce::File (parent.getChildFile ("ov_archive_fuzz_" + juce::String (juce::Time::getCurrentTime().toMilliseconds())
                                                       + "_" + juce::String (juce::Random::getSystemRandom().nextInt())));
        d->createDirectory();
        std::atexit ([] { scratch().deleteRecursively(); });
        return d;
    }();

    return *dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto root = scratch();
    const auto archiveDir = root.getChildFile ("archive");
    const auto target = root.getChildFile ("target");
    root.deleteRecursively();
    archiveDir.createDirectory();

    // the parts
    const juce::MemoryBlock bytes (data, size);
    const char* separator = "\nPART\n";
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto* end = begin + size;
    int part = 1;

    for (const char* p = begin;;)
    {
        const auto* next = std::search (p, end, separator, separator + 6);
        const auto name = "A.or" + juce::String (part++);

        if (next > p) // an empty part is no file
            juce::FileOutputStream (archiveDir.getChildFile (name)).write (p, (size_t) (next - p));

        if (next == end || part > 8)
            break;

        p = next + 6;
    }

    zorc::ZorcArchiver archiver;
    archiver.readMetadata (archiveDir.getChildFile ("A.or1"));
    zorc::ZorcArchiver::readLeadingText (archiveDir.getChildFile ("A.or1"));

    const auto archivePrefix = archiveDir.getFullPathName() + juce::File::getSeparatorString();
    const auto targetPrefix = target.getFullPathName() + juce::File::getSeparatorString();

    for (int mode = 0; mode < 3; ++mode)
    {
        double progress[3] = {};
        zorc::ZorcArchiver::ExtractionRequest r;
        r.overwriteMode = mode;
        r.sourceFile = archiveDir.getChildFile ("A.or1");
        r.targetDirectory = target;
        r.fileProgress = progress;
        r.partProgress = progress + 1;
        r.totalProgress = progress + 2;
        const bool ok = archiver.extractArchive (r);

        // found below root: inside a folder, the path is the folder's, a separator and the rest
        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        {
            const auto& path = f.getFullPathName();
            const bool inTarget = path.startsWith (targetPrefix);
            check (inTarget || path.startsWith (archivePrefix) || f == archiveDir || f == target);

            if (inTarget)
                check (! f.getFileName().endsWith (".part") && ! f.getFileName().startsWith ("TmpFlac"));
        }

        if (ok)
            check (progress[2] == 1.0);
    }

    return 0;
}
