#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include <juce_core/juce_core.h>

namespace orva {

/** A real single-precision FFT of one power-of-two size over FFTW.

    init() makes the plans and the buffers: call it off the audio thread (it
    allocates, and FFTW's planner is serialised by a process-wide lock). The
    transforms allocate nothing and may run on any one thread at a time.

    The spectrum is split: size / 2 + 1 real and imaginary values, bin 0 to
    bin size / 2. forward() is unscaled; inverse() scales by 1 / size, so that
    inverse (forward (x)) == x.
*/
class RealFFT
{
public:
    RealFFT() noexcept;
    ~RealFFT();

    /** Prepares transforms of the size. A size that is not a power of two, or
        below 2, is refused: the object is left empty, a message is logged and
        false is returned. 0 releases everything and returns true. Not the
        audio thread.
    */
    bool init (size_t newSize);

    /** The transform size; 0 while empty. */
    size_t getSize() const noexcept { return size; }

    /** The number of complex bins: size / 2 + 1, or 0 while empty. */
    size_t getNumBins() const noexcept { return size == 0 ? 0 : size / 2 + 1; }

    /** size samples into getNumBins() bins. Does nothing while empty. */
    void forward (const float* data, float* re, float* im) noexcept;

    /** forward() without the split: the getNumBins() bins as (real,
        imaginary) pairs, in the object's own memory, valid until its next
        transform. Null while empty. */
    const float* forwardInterleaved (const float* data) noexcept;

    /** getNumBins() bins into size samples, scaled by 1 / size. Does nothing while empty. */
    void inverse (const float* re, const float* im, float* data) noexcept;

    /** True for 2, 4, 8, ... */
    static bool isValidSize (size_t n) noexcept { return n >= 2 && (n & (n - 1)) == 0; }

private:
    struct Plans;

    void release() noexcept;

    size_t size = 0;
    std::unique_ptr<Plans> plans;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealFFT)
};

//==============================================================================
/** In-place real transforms of every power-of-two size from 2 to 32768,
    all prepared at construction so that a transform of any of them allocates
    nothing.

    The spectrum is packed into the n floats of the data: element 0 holds
    bin 0, element 1 bin n / 2 (both real), elements 2k and 2k + 1 the real and
    imaginary part of bin k for 1 <= k < n / 2. Neither direction is scaled.

    Construct it off the audio thread. One object serves one thread at a time.
*/
class MultiSizeFFT
{
public:
    static constexpr int maxOrder = 15;

    MultiSizeFFT();
    ~MultiSizeFFT();

    /** Forward transform of n samples in place into the packed layout. Sizes
        that are not a power of two from 2 to 32768 leave the data unchanged
        and return false; the first such size is logged (the only time a
        transform allocates).
    */
    bool realFFT (float* data, int n) noexcept;

    /** Inverse of realFFT(), unscaled (the result is n times the signal).
        Same size rule.
    */
    bool realInverseFFT (float* data, int n) noexcept;

    /** The order (log2) of a size, or -1 when it is not one this object transforms. */
    static int getOrder (int n) noexcept;

private:
    int checkedOrder (int n) noexcept;

    std::unique_ptr<RealFFT> transforms[maxOrder + 1];
    std::atomic<bool> refusalLogged { false };
    juce::HeapBlock<float> re, im;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiSizeFFT)
};

} // namespace orva
