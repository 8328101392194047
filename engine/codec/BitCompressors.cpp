/*
 * Packs blocks of 16-bit samples into a fixed number of bits per value and unpacks them again.
 * minimumBitWidth() measures a block, and BitCompressorTable maps each width to the narrowest
 * packer that holds it. The packed bytes carry neither the width nor the count, so decompress()
 * needs the same packer and the same n as compress(). The packers do not check their input: a
 * value beyond their range is silently cut. The packers for one, two and four bits OR into the
 * destination, which therefore has to be zeroed beforehand.
 */
#include "engine/codec/BitCompressors.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace zorc {

// Returns 0 for an empty or all-zero block and 1 if it holds just zeros and ones. Otherwise it is
// the smallest k with every magnitude at most 2^(k-1) - 1: for { -3, 5 } the limits 1 and 3 are
// too small and 7 fits, so k is 4. The limit is symmetric, so -128 gives 9 although a signed byte
// could hold it.
int minimumBitWidth (const int16_t* values, int n) noexcept
{
    if (n <= 0)
        return 0;

    uint32_t orAll = 0;
    int32_t maxAbs = 0;

    for (int i = 0; i < n; ++i)
    {
        const int32_t v = values[i];
        // The cast keeps a negative value's bit 15, so a block containing -1 cannot pass the test
        // for orAll == 1 below.
        orAll |= (uint16_t) v;
        // Computed in 32 bits, where -32768 can be negated without overflow.
        const int32_t a = v < 0 ? -v : v;
        maxAbs = a > maxAbs ? a : maxAbs;
    }

    if (orAll == 0)
        return 0;

    if (orAll == 1)
        return 1;

    for (int k = 2; k < 16; ++k)
        if (maxAbs <= (1 << (k - 1)) - 1)
            return k;

    return 16;
}

namespace BitCompressors {

namespace {

// Both branches read the low byte first, matching writeWord(). The memcpy allows p to be
// unaligned.
inline uint16_t readWord (const uint8_t* p) noexcept
{
   #if JUCE_LITTLE_ENDIAN || defined (__x86_64__) || defined (_M_X64)
    uint16_t w;
    std::memcpy (&w, p, sizeof (w));
    return w;
   #else
    return (uint16_t) (p[0] | (p[1] << 8));
   #endif
}

inline void writeWord (uint8_t* p, uint16_t w) noexcept
{
    p[0] = (uint8_t) (w & 0xFF);
    p[1] = (uint8_t) (w >> 8);
}

// Groups of G values, B bits each, offset by a bias and concatenated most
// significant first into G * B / 16 little-endian words; the values after the
// last whole group follow as plain 16-bit words.
template <int G, int B>
struct Grouped
{
    // The division has to be exact, so G * B must be a multiple of 16: 8 values of 6 bits fill 3
    // words, 8 of 14 bits fill 7.
    static constexpr int numWords = G * B / 16;
    // Shifts the signed range to start at zero. With B = 6 the bias is 31, so -31 is stored as 0,
    // 0 as 31 and 32 as 63.
    static constexpr int bias = (1 << (B - 1)) - 1;
    static constexpr uint32_t mask = (1u << B) - 1u;
    using Acc = typename std::conditional<(G * B > 64), unsigned __int128, uint64_t>::type;

    static void pack (uint8_t* d, const int16_t* s, int n) noexcept
    {
        const int numGroups = n / G;

        for (int g = 0; g < numGroups; ++g, s += G, d += 2 * numWords)
        {
            Acc acc = 0;

            // Each step pushes the earlier values up, so the first value ends in the highest bits
            // and word 0 receives the top 16.
            for (int i = 0; i < G; ++i)
                acc = (acc << B) | (Acc) (((uint32_t) (s[i] + bias)) & mask);

            for (int j = 0; j < numWords; ++j)
                writeWord (d + 2 * j, (uint16_t) (acc >> (16 * (numWords - 1 - j))));
        }

        // s and d have already moved past the whole groups, so the rest is indexed from 0. These
        // words are stored without the bias.
        for (int i = 0; i < n % G; ++i)
            writeWord (d + 2 * i, (uint16_t) s[i]);
    }

    // the words are split into a high part (the first four words at most) and a
    // low part (the rest), so every field comes out of one or two 64-bit shifts
    static constexpr int numHighWords = numWords < 4 ? numWords : 4;
    // 0 for groups of three words, whose fields then all come from hi; 16 for 8 values of 10 bits
    // and 48 for 8 of 14.
    static constexpr int lowBits = 16 * (numWords - numHighWords);

    template <int i>
    static inline int16_t field (uint64_t hi, uint64_t lo) noexcept
    {
        // Example with G = 8, B = 10 and lowBits = 16: field 5 has k = 20 and comes from hi, field
        // 7 has k = 0 and comes from lo. Field 6 has k = 10 and straddles both: hi << 6 supplies
        // its upper four bits, lo >> 10 its lower six. As k is a compile-time constant, the
        // branches whose shift count would be negative are discarded.
        constexpr int k = B * (G - 1 - i); // position of the field's lowest bit in the whole string
        uint64_t u;

        if constexpr (k >= lowBits)
            u = hi >> (k - lowBits);
        else if constexpr (k + B <= lowBits)
            u = lo >> k;
        else
            u = (hi << (lowBits - k)) | (lo >> k);

        return (int16_t) ((int32_t) ((uint32_t) u & mask) - bias);
    }

    // Expands into one assignment per value, each with its shift fixed at compile time.
    template <int... i>
    static inline void unpackGroup (int16_t* d, uint64_t hi, uint64_t lo, std::integer_sequence<int, i...>) noexcept
    {
        ((d[i] = field<i> (hi, lo)), ...);
    }

    static void unpack (int16_t* d, const uint8_t* s, int n) noexcept
    {
        const int numGroups = n / G;

        for (int g = 0; g < numGroups; ++g, d += G, s += 2 * numWords)
        {
            uint64_t hi = 0, lo = 0;

            for (int j = 0; j < numHighWords; ++j)
                hi = (hi << 16) | readWord (s + 2 * j);

            for (int j = numHighWords; j < numWords; ++j)
                lo = (lo << 16) | readWord (s + 2 * j);

            unpackGroup (d, hi, lo, std::make_integer_sequence<int, G>());
        }

        for (int i = 0; i < n % G; ++i)
            d[i] = (int16_t) readWord (s + 2 * i);
    }
};

} // namespace

// Neither direction touches its buffers: decompress() leaves d as it was, so a caller that needs
// the zeros has to clear d itself.
int ZeroBit::getAllowedBitRange() const noexcept { return 0; }
bool ZeroBit::compress (uint8_t*, const int16_t*, int) const noexcept { return true; }
bool ZeroBit::decompress (int16_t*, const uint8_t*, int) const noexcept { return true; }
int ZeroBit::getByteAmount (int) const noexcept { return 0; }

int OneBit::getAllowedBitRange() const noexcept { return 1; }

bool OneBit::compress (uint8_t* d, const int16_t* s, int n) const noexcept
{
    // Value i goes to bit i % 8 of byte i / 8, lowest bit first: value 10 lands in bit 2 of byte
    // 1.
    for (int i = 0; i < n; ++i)
        d[i >> 3] |= (uint8_t) ((s[i] & 1) << (i & 7));

    return true;
}

bool OneBit::decompress (int16_t* d, const uint8_t* s, int n) const noexcept
{
    const int whole = n / 8;

    for (int b = 0; b < whole; ++b, d += 8)
    {
        const uint32_t byte = s[b];

        for (int i = 0; i < 8; ++i)
            d[i] = (int16_t) ((byte >> i) & 1);
    }

    // d has advanced with the whole bytes but s has not, hence the different indexes. With no
    // values left over, s[whole] is not read.
    for (int i = 0; i < n % 8; ++i)
        d[i] = (int16_t) ((s[whole] >> i) & 1);

    return true;
}

int OneBit::getByteAmount (int n) const noexcept { return (n + 7) / 8; }

int TwoBit::getAllowedBitRange() const noexcept { return 2; }

bool TwoBit::compress (uint8_t* d, const int16_t* s, int n) const noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const uint32_t v = (uint16_t) s[i];
        // Bit 0 holds the magnitude and bit 1 the sign, so -1 becomes 3 and 1 stays 1. Values from
        // -1 to 1 survive.
        const uint32_t bits = (v & 1u) | ((v >> 15) << 1);
        d[i >> 2] |= (uint8_t) (bits << (2 * (i & 3)));
    }

    return true;
}

namespace {

// byte -> the four values it holds
struct TwoBitTable
{
    TwoBitTable() noexcept
    {
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 4; ++i)
            {
                // The lowest pair is the first value: byte 0x0D holds the pairs 1, 3, 0, 0 and
                // gives 1, -1, 0, 0.
                const int bits = (b >> (2 * i)) & 3;
                values[b][i] = (int16_t) ((bits & 2) ? -(bits & 1) : (bits & 1));
            }
    }

    int16_t values[256][4];
};

// Filled by its constructor during static initialisation, so decompress() must not be called from
// a static initialiser elsewhere, which may run earlier. The same holds for fourBitTable.
const TwoBitTable twoBitTable;

// byte -> the two values it holds
struct FourBitTable
{
    FourBitTable() noexcept
    {
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 2; ++i)
            {
                const int nibble = (b >> (4 * i)) & 15;
                values[b][i] = (int16_t) ((nibble & 8) ? -(nibble & 7) : (nibble & 7));
            }
    }

    int16_t values[256][2];
};

const FourBitTable fourBitTable;

} // namespace

bool TwoBit::decompress (int16_t* d, const uint8_t* s, int n) const noexcept
{
    const int whole = n / 4;

    for (int b = 0; b < whole; ++b)
        std::memcpy (d + 4 * b, twoBitTable.values[s[b]], sizeof (int16_t) * 4);

    for (int i = 0; i < n % 4; ++i)
        d[4 * whole + i] = twoBitTable.values[s[whole]][i];

    return true;
}

int TwoBit::getByteAmount (int n) const noexcept { return (n + 3) / 4; }

int FourBit::getAllowedBitRange() const noexcept { return 4; }

bool FourBit::compress (uint8_t* d, const int16_t* s, int n) const noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const int v = s[i];
        // Sign and magnitude, for values from -7 to 7: -5 becomes 5 | 8 = 13. The pair { 3, -5 }
        // is stored as 0xD3, with the first value in the low nibble.
        const uint32_t nibble = (uint32_t) ((v < 0 ? -v : v) & 7) | (v < 0 ? 8u : 0u);
        d[i >> 1] |= (uint8_t) (nibble << (4 * (i & 1)));
    }

    return true;
}

bool FourBit::decompress (int16_t* d, const uint8_t* s, int n) const noexcept
{
    const int whole = n / 2;

    for (int b = 0; b < whole; ++b)
        std::memcpy (d + 2 * b, fourBitTable.values[s[b]], sizeof (int16_t) * 2);

    // An odd count leaves one value, in the low nibble of the last byte.
    if ((n & 1) != 0)
        d[n - 1] = fourBitTable.values[s[whole]][0];

    return true;
}

int FourBit::getByteAmount (int n) const noexcept { return n / 2 + n % 2; }

int SixBit::getAllowedBitRange() const noexcept { return 6; }
bool SixBit::compress (uint8_t* d, const int16_t* s, int n) const noexcept { Grouped<8, 6>::pack (d, s, n); return true; }
bool SixBit::decompress (int16_t* d, const uint8_t* s, int n) const noexcept { Grouped<8, 6>::unpack (d, s, n); return true; }
// An upper limit on what pack() writes, not always the exact size: 15 values give 11 + 14 = 25
// bytes, while one group and seven plain words take 6 + 14 = 20. The other grouped packers also
// count this way, so buffers and offsets have to use this figure consistently.
int SixBit::getByteAmount (int n) const noexcept { return (6 * n) / 8 + 2 * (n % 8); }

int EightBit::getAllowedBitRange() const noexcept { return 8; }

bool EightBit::compress (uint8_t* d, const int16_t* s, int n) const noexcept
{
    for (int i = 0; i < n; ++i)
        d[i] = (uint8_t) (s[i] & 0xFF);

    return true;
}

bool EightBit::decompress (int16_t* d, const uint8_t* s, int n) const noexcept
{
    // The cast through int8_t restores the sign: byte 0xFB becomes -5. This packer uses plain
    // two's complement without a bias.
    for (int i = 0; i < n; ++i)
        d[i] = (int16_t) (int8_t) s[i];

    return true;
}

int EightBit::getByteAmount (int n) const noexcept { return n; }

int TenBit::getAllowedBitRange() const noexcept { return 10; }
bool TenBit::compress (uint8_t* d, const int16_t* s, int n) const noexcept { Grouped<8, 10>::pack (d, s, n); return true; }
bool TenBit::decompress (int16_t* d, const uint8_t* s, int n) const noexcept { Grouped<8, 10>::unpack (d, s, n); return true; }
int TenBit::getByteAmount (int n) const noexcept { return (5 * n) / 4 + 2 * (n % 8); }

int TwelveBit::getAllowedBitRange() const noexcept { return 12; }
bool TwelveBit::compress (uint8_t* d, const int16_t* s, int n) const noexcept { Grouped<4, 12>::pack (d, s, n); return true; }
bool TwelveBit::decompress (int16_t* d, const uint8_t* s, int n) const noexcept { Grouped<4, 12>::unpack (d, s, n); return true; }
int TwelveBit::getByteAmount (int n) const noexcept { return (6 * n) / 4 + n % 4; }

int FourteenBit::getAllowedBitRange() const noexcept { return 14; }
bool FourteenBit::compress (uint8_t* d, const int16_t* s, int n) const noexcept { Grouped<8, 14>::pack (d, s, n); return true; }
bool FourteenBit::decompress (int16_t* d, const uint8_t* s, int n) const noexcept { Grouped<8, 14>::unpack (d, s, n); return true; }
int FourteenBit::getByteAmount (int n) const noexcept { return (14 * n) / 8 + 2 * (n % 8); }

int SixteenBit::getAllowedBitRange() const noexcept { return 16; }

bool SixteenBit::compress (uint8_t* d, const int16_t* s, int n) const noexcept
{
    for (int i = 0; i < n; ++i)
        writeWord (d + 2 * i, (uint16_t) s[i]);

    return true;
}

bool SixteenBit::decompress (int16_t* d, const uint8_t* s, int n) const noexcept
{
    for (int i = 0; i < n; ++i)
        d[i] = (int16_t) readWord (s + 2 * i);

    return true;
}

int SixteenBit::getByteAmount (int n) const noexcept { return 2 * n; }

} // namespace BitCompressors

// Owns one instance of each packer, while entries holds plain pointers to them, indexed by
// measured width; the pointers are valid as long as the packers live. Widths without a packer of
// their own round up: 3 uses FourBit, 9 uses TenBit and 15 uses SixteenBit. The order of the
// packers has to match the numbers in map.
BitCompressorTable::BitCompressorTable()
{
    using namespace BitCompressors;

    packers[0] = std::make_unique<ZeroBit>();
    packers[1] = std::make_unique<OneBit>();
    packers[2] = std::make_unique<TwoBit>();
    packers[3] = std::make_unique<FourBit>();
    packers[4] = std::make_unique<SixBit>();
    packers[5] = std::make_unique<EightBit>();
    packers[6] = std::make_unique<TenBit>();
    packers[7] = std::make_unique<TwelveBit>();
    packers[8] = std::make_unique<FourteenBit>();
    packers[9] = std::make_unique<SixteenBit>();

    // measured width -> packer index
    static constexpr int map[numEntries] = { 0, 1, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9 };

    for (int w = 0; w < numEntries; ++w)
        entries[w] = packers[map[w]].get();
}

} // namespace zorc
