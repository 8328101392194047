// Fuzz target for sample archives: the bytes, cut into part files at each
// "\nPART\n", are extracted into a scratch folder with every overwrite mode in
// turn. Nothing may be written outside the target folder, and no temporary file
// may be left in it; the metadata reader runs over the first part as well.

#include "engine/codec/ZorcArchiver.h"
#include "tests/FuzzChecks.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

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

/** The folders and files of every run, made once: each File built from a
    path parses and normalises it again. */
struct Paths
{
    juce::File root = scratch();
    juce::File archiveDir = root.getChildFile ("archive");
    juce::File target = root.getChildFile ("target");
    juce::File parts[8];
    std::filesystem::path rootPath { root.getFullPathName().toStdString() };
    std::string archivePath = archiveDir.getFullPathName().toStdString();
    std::string targetPath = target.getFullPathName().toStdString();

    Paths()
    {
        for (int i = 0; i < 8; ++i)
            parts[i] = archiveDir.getChildFile ("A.or" + juce::String (i + 1));
    }
};

bool startsWith (const std::string& s, const std::string& prefix)
{
    return s.compare (0, prefix.size(), prefix) == 0;
}

bool endsWith (const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare (s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/** A file name as the extraction names its temporaries. An archive's entry
    may have such a name as well: a name spelt out in the input's bytes counts
    as the entry's own. */
bool isLeftOverTemporary (const std::string& name, const uint8_t* data, size_t size)
{
    if (! endsWith (name, ".part") && name.rfind ("TmpFlac", 0) != 0)
        return false;

    // as chars: bytes above 0x7F compare equal only in the same type
    const auto* bytes = reinterpret_cast<const char*> (data);
    const auto* end = bytes + size;
    return std::search (bytes, end, name.begin(), name.end()) == end;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const Paths paths;
    const auto& archiveDir = paths.archiveDir;
    const auto& target = paths.target;

    // The folders are walked and removed by the standard library: the
    // framework's directory iterator asks for each file's details and builds
    // its paths through checked code, which took a fifth of each run.
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove_all (paths.rootPath, ec);
    archiveDir.createDirectory();

    // the parts
    const juce::MemoryBlock bytes (data, size);
    const char* separator = "\nPART\n";
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto* end = begin + size;
    int part = 0;

    for (const char* p = begin;;)
    {
        const auto* next = std::search (p, end, separator, separator + 6);

        if (next > p) // an empty part is no file
            juce::FileOutputStream (paths.parts[part]).write (p, (size_t) (next - p));

        if (next == end || ++part == 8)
            break;

        p = next + 6;
    }

    const auto& first = paths.parts[0];
    zorc::ZorcArchiver archiver;
    archiver.readMetadata (first);
    zorc::ZorcArchiver::readLeadingText (first);

    const auto archivePrefix = paths.archivePath + "/";
    const auto targetPrefix = paths.targetPath + "/";

    for (int mode = 0; mode < 3; ++mode)
    {
        double progress[3] = {};
        zorc::ZorcArchiver::ExtractionRequest r;
        r.overwriteMode = mode;
        r.sourceFile = first;
        r.targetDirectory = target;
        r.fileProgress = progress;
        r.partProgress = progress + 1;
        r.totalProgress = progress + 2;
        const bool ok = archiver.extractArchive (r);

        // found below root: inside a folder, the path is the folder's, a
        // separator and the rest (links are listed, never followed)
        for (fs::recursive_directory_iterator it (paths.rootPath, ec), last; ! ec && it != last; it.increment (ec))
        {
            const auto path = it->path().string();
            const bool inTarget = startsWith (path, targetPrefix);
            check (inTarget || startsWith (path, archivePrefix) || path == paths.archivePath || path == paths.targetPath);

            if (inTarget)
                check (! isLeftOverTemporary (it->path().filename().string(), data, size));
        }

        check (! ec);

        if (ok)
            check (progress[2] == 1.0);
    }

    return 0;
}
