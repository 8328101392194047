#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace orva
{

/** Replaces floats that would harm audio code: a value whose exponent field is
    0 (zero or a denormal) or 255 (an infinity or a NaN) becomes 0.0, every
    other value passes unchanged. Branch-free. Any thread; real-time safe. */
struct FloatSanitizers
{
    static void sanitizeFloatNumber (float& value) noexcept;
    static void sanitizeArray (float* data, int numSamples) noexcept;
};

} // namespace orva

namespace juce
{

/** The engine's reference-counted float buffer that a var can hold; scripts,
    script DSP modules, slider-pack owners and audio displays pass it around.

    It either owns one channel of samples or refers to samples owned by someone
    else (raw memory, or another buffer that it keeps alive); it never grows by
    itself. getSize() always equals the number of samples it can reach.

    Failures are thrown as a juce::String and leave the buffer unchanged.

    No lock: one thread at a time creates and changes a buffer (the scripting
    thread, the audio thread of a script DSP module, or the message thread of
    a display). The element access, getSample, setSample and the arithmetic
    don't allocate.
*/
class VariantBuffer : public DynamicObject
{
public:
    using Ptr = ReferenceCountedObjectPtr<VariantBuffer>;

    /** Owns that many samples, all 0.0; a number of 0 or less gives an empty
        buffer that allocates nothing. */
    explicit VariantBuffer (int numSamples);

    /** Refers to the data without copying; an empty buffer when the data is
        null or the number is 0 or less. */
    VariantBuffer (float* data, int numSamples);

    ~VariantBuffer() override;

    /** Frees owned memory (and drops a referenced buffer) and refers to the
        data; with a null pointer (or a number of 0 or less) it becomes empty. */
    void referToData (float* data, int numSamples);

    /** Refers into another buffer from the offset on, for numSamples samples
        (-1: up to the source's end), and keeps the source alive. The range is
        limited to the source; a null source empties this buffer. Referring to
        itself, or to a buffer that refers into this one, changes nothing.
        Don't re-point a buffer that others refer into. */
    void referToData (VariantBuffer* source, int offset = 0, int numSamples = -1);

    /** Number of samples. */
    int getSize() const noexcept { return size; }

    const float* getReadPointer() const noexcept;

    /** Marks the samples as not clear. */
    float* getWritePointer() noexcept;

    /** The one-channel sample buffer underneath (empty when size is 0). */
    const AudioSampleBuffer& getBuffer() const noexcept { return buffer; }

    /** Writable reference to one sample; marks the samples as not clear. Throws
        for an index outside the buffer. */
    float& operator[] (int index);

    /** The sample as a var holding a double. Throws for an invalid index. */
    var getSample (int index) const;

    /** Stores the sanitised value. Throws for an invalid index. */
    void setSample (int index, float value);

    /** "Buffer (size: 8), Max: 0.500, RMS: 0.250". */
    String toString() const;

    //==============================================================================
    /** Copies this buffer into the destination, then sanitises the whole
        destination. Throws when the destination is smaller. Returns *this. */
    VariantBuffer& operator>> (VariantBuffer& destination);

    /** Copies getSize() samples from the source, then sanitises them. Throws
        when the source is smaller. */
    VariantBuffer& operator<< (const VariantBuffer& source);

    /** Fills every sample with the sanitised value. */
    VariantBuffer& operator<< (float value) noexcept;

    /** Adds the source sample by sample; throws when it is smaller. */
    VariantBuffer& operator+= (const VariantBuffer& source);

    /** Subtracts the source sample by sample; throws when it is smaller. */
    VariantBuffer& operator-= (const VariantBuffer& source);

    /** Multiplies by the source sample by sample; throws when it is smaller
        (the message names the source's size). */
    VariantBuffer& operator*= (const VariantBuffer& source);

    VariantBuffer& operator+= (float value) noexcept;
    VariantBuffer& operator-= (float value) noexcept;

    /** 1.0 leaves the samples untouched and 0.0 clears them; nothing happens
        while the samples are marked clear. */
    VariantBuffer& operator*= (float value) noexcept;

    //==============================================================================
    /** The script-side maker of buffers, published to each script engine as the
        global object "Buffer". Methods: "create" (new buffer) and "referTo" (a
        buffer from a preallocated stack that refers into another buffer, so
        that referring allocates nothing). Used on the thread of its script
        engine.
    */
    class Factory : public DynamicObject
    {
    public:
        static constexpr int stackSize = 64;

        Factory();
        ~Factory() override;

        /** "create": one argument gives a new buffer of that many samples, any
            other number of arguments an empty one. */
        static var create (const var::NativeFunctionArgs& args);

        /** "referTo" (source [, offset [, numSamples]]): the first stack buffer
            that nobody else holds, referring into the source. Throws when
            called on something else than a factory, when the source is no
            buffer, when the range reaches outside the source, or when every
            stack buffer is in use. */
        static var referTo (const var::NativeFunctionArgs& args);

    private:
        VariantBuffer::Ptr getFreeBuffer() const noexcept;

        ReferenceCountedArray<VariantBuffer> stack;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Factory)
    };

private:
    void checkIndex (int index) const;
    void releaseReference();

    AudioSampleBuffer buffer;
    int size = 0;
    Ptr referencedBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VariantBuffer)
};

/** Fills the target with the sanitised value and returns it. */
VariantBuffer& operator>> (float value, VariantBuffer& target) noexcept;

} // namespace juce
