#pragma once

#include <cstdint>
#include <memory>

namespace zorc {

/** Measured bit width of n values: 0 when all are 0, 1 when all are 0 or 1, else
    the smallest k (2..15) whose symmetric range -(2^(k-1) - 1)..2^(k-1) - 1 holds
    every value, else 16. Any thread.
*/
int minimumBitWidth (const int16_t* values, int n) noexcept;

namespace BitCompressors {

/** Packs and unpacks runs of 16-bit values at one fixed bit width. The byte
    layouts are part of the file format. Stateless; any thread.
*/
class Base
{
public:
    virtual ~Base() = default;

    /** The width this packer writes, -1 for the base. */
    virtual int getAllowedBitRange() const noexcept { return -1; }

    /** Packs n values into getByteAmount (n) bytes; the destination must be zero-filled. */
    virtual bool compress (uint8_t* /*destination*/, const int16_t* /*source*/, int /*n*/) const noexcept { return false; }

    /** Unpacks n values from getByteAmount (n) bytes. */
    virtual bool decompress (int16_t* /*destination*/, const uint8_t* /*source*/, int /*n*/) const noexcept { return false; }

    /** The exact payload size for n values. */
    virtual int getByteAmount (int /*n*/) const noexcept { return 0; }
};

#define ZORC_DECLARE_PACKER(Name)                                                          \
    class Name : public Base                                                               \
    {                                                                                      \
    public:                                                                                \
        int getAllowedBitRange() const noexcept override;                                  \
        bool compress (uint8_t* destination, const int16_t* source, int n) const noexcept override; \
        bool decompress (int16_t* destination, const uint8_t* source, int n) const noexcept override; \
        int getByteAmount (int n) const noexcept override;                                 \
    };

ZORC_DECLARE_PACKER (ZeroBit)
ZORC_DECLARE_PACKER (OneBit)
ZORC_DECLARE_PACKER (TwoBit)
ZORC_DECLARE_PACKER (FourBit)
ZORC_DECLARE_PACKER (SixBit)
ZORC_DECLARE_PACKER (EightBit)
ZORC_DECLARE_PACKER (TenBit)
ZORC_DECLARE_PACKER (TwelveBit)
ZORC_DECLARE_PACKER (FourteenBit)
ZORC_DECLARE_PACKER (SixteenBit)

#undef ZORC_DECLARE_PACKER

} // namespace BitCompressors

/** Maps a measured width 0..16 to the packer that holds it. Built once per
    encoder and decoder; read-only afterwards, so any thread may use it.
*/
class BitCompressorTable
{
public:
    static constexpr int numEntries = 17;

    BitCompressorTable();

    /** The packer for a width, or nullptr for widths outside 0..16. */
    const BitCompressors::Base* get (int width) const noexcept
    {
        return (width >= 0 && width < numEntries) ? entries[width] : nullptr;
    }

    /** The packer for minimumBitWidth (values, n). */
    const BitCompressors::Base* getCompressorFor (const int16_t* values, int n) const noexcept
    {
        return get (minimumBitWidth (values, n));
    }

    /** Forwards to the packer of that width; 0 when there is none. */
    int getByteAmount (int width, int n) const noexcept
    {
        auto* p = get (width);
        return p != nullptr ? p->getByteAmount (n) : 0;
    }

private:
    std::unique_ptr<BitCompressors::Base> packers[10];
    const BitCompressors::Base* entries[numEntries] {};
};

} // namespace zorc
