// Trains one zstd dictionary from a folder of sample files.
// Usage: ov_dictionary_trainer <sample folder> <dictionary size> <output file>

#include <zdict.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Joins the files into one buffer beside a parallel list of lengths, since the trainer finds
// sample boundaries only from those lengths. Exits with 2 on a wrong argument count, 1 when
// training or writing fails.
int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s <sample folder> <dictionary size> <output file>\n", argv[0]);
        return 2;
    }

    std::vector<std::filesystem::path> files;

    // Not recursive: files in subfolders are no samples.
    for (const auto& entry : std::filesystem::directory_iterator (argv[1]))
        if (entry.is_regular_file())
            files.push_back (entry.path());

    // Sorted, so the same samples always give the same dictionary.
    std::sort (files.begin(), files.end());

    std::vector<char> samples;
    std::vector<size_t> sampleSizes;

    for (const auto& file : files)
    {
        std::ifstream in (file, std::ios::binary);
        const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        samples.insert (samples.end(), bytes.begin(), bytes.end());
        // Same order as the appended bytes: files of 3 and 5 bytes give 8 bytes and sizes {3, 5},
        // so the second sample starts at offset 3.
        sampleSizes.push_back (bytes.size());
    }

    const auto capacity = (size_t) std::strtoul (argv[2], nullptr, 10);
    std::vector<char> dictionary (capacity);

    const auto size = ZDICT_trainFromBuffer (dictionary.data(), capacity, samples.data(), sampleSizes.data(),
                                             (unsigned) sampleSizes.size());

    // Error codes come back in the same size_t as the length, so this test must precede any use of
    // size.
    if (ZDICT_isError (size))
    {
        std::fprintf (stderr, "training failed: %s\n", ZDICT_getErrorName (size));
        return 1;
    }

    std::ofstream out (argv[3], std::ios::binary);
    // The capacity is an upper limit; only the bytes the trainer filled are written.
    out.write (dictionary.data(), (std::streamsize) size);

    // A failed open keeps the stream failed through the write, so it is caught here too.
    if (! out)
        return 1;

    std::printf ("%s: %zu bytes from %zu samples, ID %u\n", argv[3], size, sampleSizes.size(),
                 ZDICT_getDictID (dictionary.data(), size));
    return 0;
}
