// Runs every file of the seed folders given on the command line through a fuzz
// entry point, so that the seeds run as a plain test without libFuzzer.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

int main (int argc, char** argv)
{
    // Without a display the framework would try display :0, which may be
    // another program's server: name one that is none.
    if (const auto* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        setenv ("DISPLAY", ":none", 1);

    int numSeeds = 0;

    for (int i = 1; i < argc; ++i)
    {
        for (const auto& entry : std::filesystem::directory_iterator (argv[i]))
        {
            if (! entry.is_regular_file())
                continue;

            std::ifstream in (entry.path(), std::ios::binary);
            const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

            std::printf ("%s\n", entry.path().filename().c_str());
            std::fflush (stdout);

            if (LLVMFuzzerTestOneInput (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size()) != 0)
                return 1;

            ++numSeeds;
        }
    }

    std::printf ("%d seeds\n", numSeeds);
    return numSeeds > 0 ? 0 : 1;
}
