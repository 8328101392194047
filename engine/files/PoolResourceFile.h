#pragma once

#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include "engine/files/Pool.h"

namespace orva
{

/** Packs every entry of one pool into a resource file and serves the items of
    such a file back to the pool.

    File layout (little-endian): a signed 64-bit length N, N bytes of a zstd
    frame holding the "PoolData" metadata tree, then the item chunks. Chunk
    offsets in the metadata are relative to the end of the metadata block.

    Created and owned by its pool. Takes no lock: restorePool, createInputStream
    and writePool must not overlap for one provider. Never on the audio thread.
*/
class PoolBase::DataProvider
{
public:
    /** Encodes pooled data into chunk bytes and decodes chunk bytes back. The
        create operations own the stream they are given and delete it. A
        decoding failure leaves the data unchanged. Any thread but the audio
        thread, also on several at once.

        Sample maps are shared: while any compressor exists, the engines of the
        process that hold the same compressed map get the one tree expanded from
        it, which nobody may change (a sampler edits a copy); only reload()
        expands them again. */
    class Compressor
    {
    public:
        Compressor();
        virtual ~Compressor();

        virtual void write (juce::OutputStream& output, const SharedFileReference<juce::String>& data, const juce::File& source) const;
        virtual void write (juce::OutputStream& output, const SharedFileReference<juce::MidiFile>& data, const juce::File& source) const;
        virtual void write (juce::OutputStream& output, const juce::AudioBuffer<float>& data, const juce::File& source) const;
        virtual void write (juce::OutputStream& output, const juce::Image& data, const juce::File& source) const;
        virtual void write (juce::OutputStream& output, const juce::ValueTree& data, const juce::File& source) const;

        virtual void create (juce::InputStream* ownedStream, SharedFileReference<juce::String>& data) const;
        virtual void create (juce::InputStream* ownedStream, SharedFileReference<juce::MidiFile>& data) const;
        virtual void create (juce::InputStream* ownedStream, juce::AudioBuffer<float>& data) const;
        virtual void create (juce::InputStream* ownedStream, juce::Image& data) const;
        virtual void create (juce::InputStream* ownedStream, juce::ValueTree& data) const;

        /** A sample map expanded anew from its bytes, as a reload wants it, whatever
            a shared tree of the same bytes holds now; later loads share the new tree. */
        void reload (juce::InputStream* ownedStream, juce::ValueTree& data) const;

    private:
        class ExpandedSampleMaps;
        std::shared_ptr<ExpandedSampleMaps> expandedSampleMaps;
    };

    explicit DataProvider (PoolBase* owner);
    virtual ~DataProvider();

    /** Clears the pool and takes the resource file. A header or metadata block
        that doesn't fit the stream, or a damaged metadata frame, leaves the
        provider without items; items whose chunk lies outside the stream are
        dropped. Always ok. */
    virtual juce::Result restorePool (juce::InputStream* ownedInput);

    /** A new stream over the bytes of the item with the reference's text,
        owned by the caller; null when there is no such item or no data.
        Moves the shared input stream. */
    virtual juce::InputStream* createInputStream (const PoolReference& ref);

    /** Writes every listed entry of the pool as a resource file into the
        stream, which is deleted. Fails with "Aborted" when the calling thread
        is asked to stop, and fails without writing anything when an item
        can't be encoded. A worker thread; progress may be null. */
    virtual juce::Result writePool (juce::OutputStream* ownedOutput, double* progress);

    /** One embedded reference per item, in file order. */
    juce::Array<PoolReference> getListOfAllEmbeddedReferences() const;

    /** The stored metadata of the item, without "ID" and "HashCode"; void
        when there is no such item. */
    juce::var createAdditionalData (PoolReference ref) const;

    /** The embedded form of the reference: same text and type, this pool. */
    PoolReference createEmbeddedReference (PoolReference ref) const;

    /** True for embedded references and for references whose hash is one of
        the restored items. */
    bool isEmbeddedReference (PoolReference ref) const;

    Compressor* getCompressor() const noexcept { return compressor.get(); }

    /** The length of the restored resource file; 0 without one. */
    juce::int64 getEmbeddedDataSize() const noexcept { return input != nullptr ? juce::jmax ((juce::int64) 0, totalSize) : 0; }

private:
    juce::ValueTree findItem (const juce::String& id) const;

    juce::ValueTree metadata;
    juce::int64 metadataOffset = -1;
    PoolBase* pool = nullptr;
    std::unique_ptr<juce::InputStream> input;
    juce::Array<juce::int64> hashCodes;
    juce::int64 totalSize = 0;
    std::unique_ptr<Compressor> compressor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DataProvider)
};

} // namespace orva
