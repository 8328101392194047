/*
 * Holds a mono block of floats that scripts can create, view, index and combine, plus the filter
 * that turns unusable float values into zero. A buffer either owns its samples or points into
 * memory held elsewhere; when that memory belongs to another buffer, a counted reference keeps the
 * other buffer alive. The operators work on the length of their left operand, check lengths before
 * they touch a sample and report errors by throwing a String. Scripts get views through the
 * factory, which hands out buffers from a fixed pool and uses their reference counts to tell which
 * are free.
 */
#include "engine/core/data/VariantBuffer.h"

#include <cmath>
#include <cstring>

namespace orva
{

void FloatSanitizers::sanitizeFloatNumber (float& value) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));

    // The exponent bits are all zero for zero and denormals and all one for infinities and NaN. In
    // both cases the multiplication by 0 leaves +0.0; 1.0f (0x3f800000) is multiplied by 1 and
    // keeps its bits. Testing the integer avoids float comparisons, which are false for NaN.
    const auto exponent = bits & 0x7f800000u;
    bits *= (uint32_t) (exponent != 0 && exponent != 0x7f800000u);

    std::memcpy (&value, &bits, sizeof (bits));
}

void FloatSanitizers::sanitizeArray (float* data, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        sanitizeFloatNumber (data[i]);
}

} // namespace orva

namespace juce
{

namespace
{

float sanitized (float value) noexcept
{
    orva::FloatSanitizers::sanitizeFloatNumber (value);
    return value;
}

String tooSmall (const char* what, int number)
{
    return String (what) + " buffer too small: " + String (number);
}

} // namespace

VariantBuffer::VariantBuffer (int numSamples)
{
    if (numSamples > 0)
    {
        buffer.setSize (1, numSamples);
        // setSize() doesn't zero new memory by default.
        buffer.clear();
        size = numSamples;
    }
}

VariantBuffer::VariantBuffer (float* data, int numSamples)
{
    referToData (data, numSamples);
}

VariantBuffer::~VariantBuffer()
{
    releaseReference();
}

void VariantBuffer::releaseReference()
{
    referencedBuffer = nullptr;
}

// The caller keeps ownership of data and must keep it valid for as long as this buffer points to
// it. Null data or a count of 0 or less makes the buffer empty.
void VariantBuffer::referToData (float* data, int numSamples)
{
    if (data != nullptr && numSamples > 0)
    {
        buffer.setDataToReferTo (&data, 1, numSamples);
        size = numSamples;
    }
    else
    {
        buffer = AudioSampleBuffer();
        size = 0;
    }

    // Comes last: dropping the reference may free the previous source, so the buffer must no
    // longer point into it.
    releaseReference();
}

// Limits the range to the source instead of failing: with 100 samples, offset 80 and count 50 give
// a view of 20. A negative count means everything from the offset on.
void VariantBuffer::referToData (VariantBuffer* source, int offset, int numSamples)
{
    if (source == nullptr)
    {
        referToData (static_cast<float*> (nullptr), 0);
        return;
    }

    // A loop would keep both alive forever, and re-pointing this buffer would
    // free the memory the source reads.
    for (auto* b = source; b != nullptr; b = b->referencedBuffer.get())
        if (b == this)
            return;

    const auto sourceSize = source->getSize();
    offset = jlimit (0, sourceSize, offset);

    const auto available = sourceSize - offset;
    numSamples = numSamples < 0 ? available : jmin (numSamples, available);

    // The reference held so far may be the one that keeps the source alive, so the source gets its
    // own count before anything is re-pointed.
    Ptr keepAlive (source);

    if (numSamples > 0)
    {
        // The view writes without the source's AudioBuffer noticing. If that were still flagged as
        // clear, calls such as applyGain() would skip the samples written through the view.
        source->buffer.setNotClear();
        auto* start = source->buffer.getWritePointer (0) + offset;
        buffer.setDataToReferTo (&start, 1, numSamples);
        size = numSamples;
    }
    else
    {
        buffer = AudioSampleBuffer();
        size = 0;
    }

    referencedBuffer = keepAlive;
}

const float* VariantBuffer::getReadPointer() const noexcept
{
    return size > 0 ? buffer.getReadPointer (0) : nullptr;
}

float* VariantBuffer::getWritePointer() noexcept
{
    return size > 0 ? buffer.getWritePointer (0) : nullptr;
}

void VariantBuffer::checkIndex (int index) const
{
    // The cast turns negative indices into huge numbers, so one comparison covers both ends. An
    // empty buffer rejects index 0 too.
    if ((unsigned int) index >= (unsigned int) buffer.getNumSamples())
        throw String ("Buffer") + ": Invalid sample index" + String (index);
}

float& VariantBuffer::operator[] (int index)
{
    checkIndex (index);
    return buffer.getWritePointer (0)[index];
}

var VariantBuffer::getSample (int index) const
{
    checkIndex (index);
    return var ((double) buffer.getSample (0, index));
}

void VariantBuffer::setSample (int index, float value)
{
    checkIndex (index);
    buffer.getWritePointer (0)[index] = sanitized (value);
}

String VariantBuffer::toString() const
{
    float magnitude = 0.0f;
    double sumOfSquares = 0.0;

    if (const auto* d = getReadPointer())
    {
        for (int i = 0; i < size; ++i)
        {
            magnitude = jmax (magnitude, std::abs (d[i]));
            sumOfSquares += (double) d[i] * (double) d[i];
        }
    }

    // The samples 0.5 and -1.0 give a maximum of 1.000 and an RMS of sqrt (1.25 / 2) = 0.791. The
    // size check avoids 0 / 0.
    const auto rms = size > 0 ? std::sqrt (sumOfSquares / size) : 0.0;

    return "Buffer (size: " + String (size) + ")" + ", Max: " + String (magnitude, 3) + ", RMS: " + String (rms, 3);
}

//==============================================================================
VariantBuffer& VariantBuffer::operator>> (VariantBuffer& destination)
{
    if (destination.size < size)
        throw tooSmall ("destination", size);

    // Both may point into the same memory.
    if (size > 0)
        std::memmove (destination.getWritePointer(), getReadPointer(), sizeof (float) * (size_t) size);

    // Covers the whole destination, including samples past the copied part.
    if (destination.size > 0)
        orva::FloatSanitizers::sanitizeArray (destination.getWritePointer(), destination.size);

    return *this;
}

// This buffer's length decides: 4 samples take the first 4 of a source of 10, while a source of 3
// throws and changes nothing.
VariantBuffer& VariantBuffer::operator<< (const VariantBuffer& source)
{
    if (source.size < size)
        throw tooSmall ("second", size);

    if (size > 0)
    {
        std::memmove (getWritePointer(), source.getReadPointer(), sizeof (float) * (size_t) size);
        orva::FloatSanitizers::sanitizeArray (getWritePointer(), size);
    }

    return *this;
}

VariantBuffer& VariantBuffer::operator<< (float value) noexcept
{
    if (size > 0)
        FloatVectorOperations::fill (getWritePointer(), sanitized (value), size);

    return *this;
}

VariantBuffer& VariantBuffer::operator+= (const VariantBuffer& source)
{
    if (source.size < size)
        throw tooSmall ("second", size);

    if (size > 0)
        FloatVectorOperations::add (getWritePointer(), source.getReadPointer(), size);

    return *this;
}

VariantBuffer& VariantBuffer::operator-= (const VariantBuffer& source)
{
    if (source.size < size)
        throw tooSmall ("second", size);

    if (size > 0)
        FloatVectorOperations::subtract (getWritePointer(), source.getReadPointer(), size);

    return *this;
}

VariantBuffer& VariantBuffer::operator*= (const VariantBuffer& source)
{
    if (source.size < size)
        throw tooSmall ("second", source.size);

    if (size > 0)
        FloatVectorOperations::multiply (getWritePointer(), source.getReadPointer(), size);

    return *this;
}

VariantBuffer& VariantBuffer::operator+= (float value) noexcept
{
    if (size > 0)
        FloatVectorOperations::add (getWritePointer(), sanitized (value), size);

    return *this;
}

VariantBuffer& VariantBuffer::operator-= (float value) noexcept
{
    // Sanitized before negating, so NaN or infinity subtracts nothing.
    if (size > 0)
        FloatVectorOperations::add (getWritePointer(), -sanitized (value), size);

    return *this;
}

VariantBuffer& VariantBuffer::operator*= (float value) noexcept
{
    // A gain that is NaN, infinite or denormal counts as 0 and silences the buffer.
    if (size > 0)
        buffer.applyGain (0, 0, size, sanitized (value));

    return *this;
}

VariantBuffer& operator>> (float value, VariantBuffer& target) noexcept
{
    return target << value;
}

//==============================================================================
VariantBuffer::Factory::Factory()
{
    for (int i = 0; i < stackSize; ++i)
        stack.add (new VariantBuffer (0));

    setMethod ("create", &Factory::create);
    setMethod ("referTo", &Factory::referTo);
}

VariantBuffer::Factory::~Factory() = default;

VariantBuffer::Ptr VariantBuffer::Factory::getFreeBuffer() const noexcept
{
    // The stack itself holds one reference, so a count of 1 means no script variable or other view
    // uses the buffer. The returned Ptr raises the count, which marks it as taken.
    for (auto* b : stack)
        if (b->getReferenceCount() == 1)
            return b;

    return nullptr;
}

var VariantBuffer::Factory::create (const var::NativeFunctionArgs& args)
{
    if (args.numArguments == 1)
        return var (new VariantBuffer ((int) args.arguments[0]));

    return var (new VariantBuffer (0));
}

var VariantBuffer::Factory::referTo (const var::NativeFunctionArgs& args)
{
    auto* factory = dynamic_cast<Factory*> (args.thisObject.getObject());

    if (factory == nullptr)
        throw String ("Factory Object is wrong");

    auto* source = args.numArguments > 0 ? dynamic_cast<VariantBuffer*> (args.arguments[0].getObject()) : nullptr;

    if (source == nullptr)
        throw String ("Referenced object is not a buffer");

    // The free buffer can't be the source or lie behind it, since those are referenced from
    // outside the stack. The loop check in referToData() therefore doesn't reject it.
    auto b = factory->getFreeBuffer();

    if (b == nullptr)
        throw String ("Buffer stack size reached!");

    // Without a count, -1 selects the rest of the source. Unlike referToData(), the check below
    // throws for a bad range: with 100 samples and offset 80, a count of 20 passes and 21 throws.
    // Comparing with size - offset, after offset is known to be in range, can't overflow as offset
    // + numSamples could.
    const auto offset = args.numArguments > 1 ? (int) args.arguments[1] : 0;
    const auto numSamples = args.numArguments > 2 ? (int) args.arguments[2] : -1;
    const auto size = source->getSize();

    // A view never covers samples outside the viewed buffer.
    if (offset < 0 || offset > size || numSamples < -1 || (numSamples > 0 && numSamples > size - offset))
        throw String ("Buffer: the range " + String (offset) + " + " + String (numSamples)
                      + " lies outside the referenced buffer of " + String (size) + " samples");

    b->referToData (source, offset, numSamples);
    return var (b.get());
}

} // namespace juce
