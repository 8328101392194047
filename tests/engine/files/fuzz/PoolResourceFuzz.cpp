// Restores untrusted bytes as a pool resource file, then reads every item it
// lists: its stream, its metadata, and the decoders of value trees, MIDI files
// and texts.

#include "engine/files/PoolResourceFile.h"

#include <cstdint>

namespace
{
// A pool with no entries of its own, to own the provider.
class EmptyPool : public orva::PoolBase
{
public:
    EmptyPool() : PoolBase (nullptr, nullptr) {}

    int getNumLoadedFiles() const override { return 0; }
    orva::PoolReference getReference (int) const override { return {}; }
    void clearData() override {}
    juce::var getAdditionalData (const orva::PoolReference&) const override { return {}; }
    juce::StringArray getTableRowText (int) const override { return {}; }
    void writeItemToOutput (juce::OutputStream&, const orva::PoolReference&) override {}
    juce::Identifier getDirectoryId() const override { return "SampleMaps"; }
    orva::FileHandlerBase::SubDirectories getFileType() const override { return orva::FileHandlerBase::SampleMaps; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    EmptyPool pool;
    auto* provider = pool.getDataProvider();
    provider->restorePool (new juce::MemoryInputStream (data, size, true));

    for (const auto& ref : provider->getListOfAllEmbeddedReferences())
    {
        provider->isEmbeddedReference (ref);
        provider->createAdditionalData (ref);

        juce::ValueTree tree;
        provider->getCompressor()->create (provider->createInputStream (ref), tree);

        orva::SharedFileReference<juce::MidiFile> midi;
        provider->getCompressor()->create (provider->createInputStream (ref), midi);

        orva::SharedFileReference<juce::String> text;
        provider->getCompressor()->create (provider->createInputStream (ref), text);
    }

    return 0;
}
