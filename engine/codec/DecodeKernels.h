#pragma once

#include <cstdint>

namespace zorc {

/** The block decoder's inner loops at one instruction set level: the unpacking
    of every payload width and the rebuilding of a diff cycle from its anchors
    and errors. The plain level is portable scalar code; SSE2 (always there on
    x86-64) and AVX2 (when the processor has it) give the same samples bit for
    bit. Tables of function pointers, built once; any thread.
*/
struct DecodeKernels
{
    enum class Level { plain, sse2, avx2 };

    /** Unpacks n values from the payload bytes the packer of that width wrote (exactly getByteAmount (n) of them). */
    using Unpack = void (*) (int16_t* destination, const uint8_t* source, int n) noexcept;

    /** The n samples of a diff cycle (n a power of two, 4..4096): the interpolation of
        its n / 4 + 1 anchors (interpolateAnchors) minus its n - n / 4 - 1 errors, in
        the order the encoder takes them (three per four samples, the first of each
        four and the last sample have none).
    */
    using RebuildDiffCycle = void (*) (const int16_t* anchors, const int16_t* errors, int16_t* destination, int n) noexcept;

    /** By measured width 0..16, like BitCompressorTable::get. */
    Unpack unpack[17];
    RebuildDiffCycle rebuildDiffCycle;
    Level level;

    /** Whether this build and processor run a level. */
    static bool isSupported (Level level) noexcept;

    /** The kernels of a level, or of the best supported level below it. */
    static const DecodeKernels& get (Level level) noexcept;

    /** The kernels of the best level this processor runs. */
    static const DecodeKernels& best() noexcept;
};

} // namespace zorc
