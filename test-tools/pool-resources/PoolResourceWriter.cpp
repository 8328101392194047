// ov_pool_resource_writer: writes the four pool resource files that the
// product embeds from its folders of images, audio files, sample maps and
// MIDI files.
//
//   ov_pool_resource_writer <source folder> <target folder>

#include "test-tools/pool-resources/PoolResourceFolders.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: ov_pool_resource_writer <source folder> <target folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto source = cwd.getChildFile (argv[1]);
    const auto target = cwd.getChildFile (argv[2]);

    if (! source.isDirectory())
    {
        std::cerr << "ov_pool_resource_writer: no folder " << source.getFullPathName() << "\n";
        return 1;
    }

    auto result = orva::PoolResourceFolders::writeAll (source, target);

    if (result.failed())
    {
        std::cerr << "ov_pool_resource_writer: " << result.getErrorMessage() << "\n";
        return 1;
    }

    return 0;
}
