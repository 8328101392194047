#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <type_traits>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;
struct ZSTD_CDict_s;
struct ZSTD_DDict_s;

namespace zstd
{

/** Throws zstd's error name as a juce::String when the code is an error. */
void throwIfError (size_t code);

/** Lets compressors with different dictionary providers be owned through one pointer. */
class ZCompressorBase
{
public:
    virtual ~ZCompressorBase() = default;
};

template <typename T>
class DictionaryProviderBase;

/** Hands out the bytes of one trained dictionary; an empty block means none. */
template <>
class DictionaryProviderBase<void>
{
public:
    virtual ~DictionaryProviderBase() = default;
    virtual juce::MemoryBlock createDictionary() = 0;
};

/** Tag for a compressor that works without a dictionary. */
template <typename T>
struct NoDictionaryProvider
{
};

template <typename T>
class ZDictionary;

/** One dictionary prepared for either compression or decompression. */
template <>
class ZDictionary<juce::MemoryBlock> : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ZDictionary>;

    ZDictionary (const juce::MemoryBlock& bytes, bool forCompression);
    ~ZDictionary() override;

    ZSTD_CDict_s* compressionDictionary = nullptr;
    ZSTD_DDict_s* decompressionDictionary = nullptr;

private:
    juce::MemoryBlock data;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZDictionary)
};

namespace detail
{
/** Frames recording more content than this are refused before anything is allocated. */
constexpr size_t maxContentSize = (size_t) 256 * 1024 * 1024;

template <typename T>
constexpr bool isObjectType = std::is_same_v<T, juce::MemoryBlock> || std::is_same_v<T, juce::String>
                              || std::is_same_v<T, juce::File> || std::is_same_v<T, juce::ValueTree>;

/** target = source; the framework's copy passes an empty block's null data to memcpy. */
inline void copyBlock (const juce::MemoryBlock& source, juce::MemoryBlock& target)
{
    if (source.isEmpty())
        target.reset();
    else
        target = source;
}

bool writeToMemory (const juce::MemoryBlock& source, juce::MemoryBlock& dest);
bool writeToMemory (const juce::String& source, juce::MemoryBlock& dest);
bool writeToMemory (const juce::File& source, juce::MemoryBlock& dest);
bool writeToMemory (const juce::ValueTree& source, juce::MemoryBlock& dest);

bool createFromMemory (const juce::MemoryBlock& source, juce::MemoryBlock& target);
bool createFromMemory (const juce::MemoryBlock& source, juce::String& target);
bool createFromMemory (const juce::MemoryBlock& source, juce::File& target);
/** A tree from outside is read within limits; error says why it was refused. */
bool createFromMemory (const juce::MemoryBlock& source, juce::ValueTree& target, juce::String& error);

template <typename TargetType>
bool createFromMemory (const juce::MemoryBlock& source, TargetType& target, juce::String&)
{
    return createFromMemory (source, target);
}

inline juce::Result creationFailed (const juce::String& why)
{
    return juce::Result::fail (why.isEmpty() ? juce::String ("Creation from memory failed")
                                             : "Creation from memory failed: " + why);
}

/** The state shared by every compressor, whatever its dictionary. */
class CompressorState
{
public:
    explicit CompressorState (juce::MemoryBlock dictionary);
    ~CompressorState();

    juce::MemoryBlock compressBlock (const juce::MemoryBlock& input);
    juce::MemoryBlock decompressBlock (const juce::MemoryBlock& input);

    int compressionLevel = 19;
    juce::MemoryBlock workBuffer;
    ZSTD_CCtx_s* compressionContext = nullptr;
    ZSTD_DCtx_s* decompressionContext = nullptr;
    ZDictionary<juce::MemoryBlock>::Ptr compressionDictionary, decompressionDictionary;

private:
    // Most compressors only ever expand: the compression side (a level-19 dictionary
    // takes milliseconds to build) is made on the first compression.
    void prepareCompression();

    juce::MemoryBlock dictionaryBytes;

    JUCE_DECLARE_NON_COPYABLE (CompressorState)
};
} // namespace detail

/** Turns memory blocks, texts, files and value trees into single zstd frames and
    back, with the dictionary fixed by the provider type.

    Not safe for overlapping calls: one instance serves one thread at a time.
    Never called on the audio thread.
*/
template <typename DictionaryProviderType>
class ZCompressor : public ZCompressorBase
{
public:
    static constexpr size_t maxContentSize = detail::maxContentSize;

    ZCompressor() : state (createDictionaryBytes()) {}

    template <typename SourceType, typename TargetType>
    juce::Result compress (const SourceType& source, TargetType& target)
    {
        static_assert (detail::isObjectType<SourceType> && detail::isObjectType<TargetType>);

        if constexpr (std::is_same_v<TargetType, juce::String>)
            return juce::Result::fail ("Can't use String as target for compression");
        else if constexpr (std::is_same_v<TargetType, juce::ValueTree>)
            return juce::Result::fail ("Can't use Value as target for compression");
        else
        {
            juce::MemoryBlock input;

            if (! detail::writeToMemory (source, input))
                return juce::Result::fail ("Writing to memory failed");

            try
            {
                auto frame = state.compressBlock (input);

                juce::String why;

                if (! detail::createFromMemory (frame, target, why))
                    return detail::creationFailed (why);
            }
            catch (const juce::String& error)
            {
                return juce::Result::fail (error);
            }

            return juce::Result::ok();
        }
    }

    template <typename SourceType, typename TargetType>
    juce::Result expand (const SourceType& source, TargetType& target)
    {
        static_assert (std::is_same_v<SourceType, juce::MemoryBlock> || std::is_same_v<SourceType, juce::File>);
        static_assert (detail::isObjectType<TargetType>);

        juce::MemoryBlock input;

        if (! detail::writeToMemory (source, input))
            return juce::Result::fail ("Writing to memory failed");

        try
        {
            auto content = state.decompressBlock (input);

            juce::String why;

            if (! detail::createFromMemory (content, target, why))
                return detail::creationFailed (why);
        }
        catch (const juce::String& error)
        {
            return juce::Result::fail (error);
        }

        return juce::Result::ok();
    }

    juce::Result compressInPlace (juce::MemoryBlock& block)
    {
        try
        {
            auto frame = state.compressBlock (block);
            block.swapWith (frame);
        }
        catch (const juce::String& error)
        {
            return juce::Result::fail (error);
        }

        return juce::Result::ok();
    }

    juce::Result expandInPlace (juce::MemoryBlock& block)
    {
        try
        {
            auto content = state.decompressBlock (block);
            block.swapWith (content);
        }
        catch (const juce::String& error)
        {
            return juce::Result::fail (error);
        }

        return juce::Result::ok();
    }

    /** Moves one object type into another through memory, without compressing. */
    template <typename SourceType, typename TargetType>
    static juce::Result convert (const SourceType& source, TargetType& target)
    {
        static_assert (detail::isObjectType<SourceType> && detail::isObjectType<TargetType>);

        if constexpr (std::is_same_v<SourceType, juce::MemoryBlock> && std::is_same_v<TargetType, juce::MemoryBlock>)
        {
            detail::copyBlock (source, target);
            return juce::Result::ok();
        }
        else if constexpr (std::is_same_v<SourceType, TargetType>)
        {
            target = source;
            return juce::Result::ok();
        }
        else if constexpr (std::is_same_v<SourceType, juce::ValueTree> && std::is_same_v<TargetType, juce::String>)
        {
            return juce::Result::fail ("Can't use String as target for Value");
        }
        else
        {
            juce::MemoryBlock bytes;

            if (! detail::writeToMemory (source, bytes))
                return juce::Result::fail ("Writing to memory failed");

            juce::String why;

            if (! detail::createFromMemory (bytes, target, why))
                return detail::creationFailed (why);

            return juce::Result::ok();
        }
    }

private:
    static juce::MemoryBlock createDictionaryBytes()
    {
        if constexpr (std::is_base_of_v<DictionaryProviderBase<void>, DictionaryProviderType>)
        {
            DictionaryProviderType provider;
            return provider.createDictionary();
        }
        else
        {
            return {};
        }
    }

    detail::CompressorState state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZCompressor)
};

} // namespace zstd

namespace orva
{

/** The dictionary for module-tree presets. */
struct PresetDictionaryProvider : public zstd::DictionaryProviderBase<void>
{
    juce::MemoryBlock createDictionary() override;
};

/** The dictionary for scripts and the external-files tree. */
struct JavascriptDictionaryProvider : public zstd::DictionaryProviderBase<void>
{
    juce::MemoryBlock createDictionary() override;
};

/** The dictionary for sample maps. */
struct SampleMapDictionaryProvider : public zstd::DictionaryProviderBase<void>
{
    juce::MemoryBlock createDictionary() override;
};

/** The dictionary for user presets. */
struct UserPresetDictionaryProvider : public zstd::DictionaryProviderBase<void>
{
    juce::MemoryBlock createDictionary() override;
};

} // namespace orva
