#include "engine/codec/DecodeKernels.h"

#include "engine/codec/BitCompressors.h"
#include "engine/codec/DiffInterpolation.h"

#include <cstring>

#if (defined (__x86_64__) || defined (_M_X64)) && defined (__GNUC__)
 #include <immintrin.h>
 #define ZORC_X86_KERNELS 1
 #define ZORC_AVX2 __attribute__ ((target ("avx2")))
#else
 #define ZORC_X86_KERNELS 0
#endif

namespace zorc {
namespace decodeKernels {
namespace {

using namespace BitCompressors;
using Level = DecodeKernels::Level;

// the width a packer of each measured width writes
constexpr int packedWidth[17] = { 0, 1, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14, 16, 16 };

//==============================================================================
// plain: the packers' own code

template <typename Packer>
void unpackPlain (int16_t* d, const uint8_t* s, int n) noexcept
{
    Packer().decompress (d, s, n);
}

DecodeKernels::Unpack plainUnpacker (int width) noexcept
{
    switch (width)
    {
        case 1:  return unpackPlain<OneBit>;
        case 2:  return unpackPlain<TwoBit>;
        case 4:  return unpackPlain<FourBit>;
        case 6:  return unpackPlain<SixBit>;
        case 8:  return unpackPlain<EightBit>;
        case 10: return unpackPlain<TenBit>;
        case 12: return unpackPlain<TwelveBit>;
        case 14: return unpackPlain<FourteenBit>;
        case 16: return unpackPlain<SixteenBit>;
        default: return unpackPlain<ZeroBit>;
    }
}

void rebuildPlain (const int16_t* a, const int16_t* e, int16_t* y, int n) noexcept
{
    interpolateAnchors (a, y, n);

    const int numGroups = n / 4 - 1;

    for (int g = 0; g < numGroups; ++g)
    {
        y[4 * g + 1] = (int16_t) (y[4 * g + 1] - e[3 * g]);
        y[4 * g + 2] = (int16_t) (y[4 * g + 2] - e[3 * g + 1]);
        y[4 * g + 3] = (int16_t) (y[4 * g + 3] - e[3 * g + 2]);
    }

    const int numErrors = getNumDiffErrors (n);
    y[n - 3] = (int16_t) (y[n - 3] - e[numErrors - 2]);
    y[n - 2] = (int16_t) (y[n - 2] - e[numErrors - 1]);
}

DecodeKernels makePlain() noexcept
{
    DecodeKernels k {};

    for (int w = 0; w < 17; ++w)
        k.unpack[w] = plainUnpacker (packedWidth[w]);

    k.rebuildDiffCycle = rebuildPlain;
    k.level = Level::plain;
    return k;
}

#if ZORC_X86_KERNELS

//==============================================================================
// shared by the vector levels

/** A diff cycle's samples from anchor pair kFrom on, one at a time, with the rounding of interpolateAnchors. */
void rebuildScalarFrom (const int16_t* a, const int16_t* e, int16_t* y, int n, int kFrom) noexcept
{
    const int m = n / 4 + 1;
    const int numPairs = m - 2;
    const int numFloorPairs = m - 9 > 0 ? m - 9 : 0;
    int k = kFrom;

    for (; k < numFloorPairs; ++k)
    {
        const int32_t p = a[k], q = a[k + 1];
        y[4 * k] = (int16_t) p;
        y[4 * k + 1] = (int16_t) (((3 * p + q) >> 2) - e[3 * k]);
        y[4 * k + 2] = (int16_t) (((p + q) >> 1) - e[3 * k + 1]);
        y[4 * k + 3] = (int16_t) (((p + 3 * q) >> 2) - e[3 * k + 2]);
    }

    for (; k < numPairs; ++k)
    {
        const int32_t p = a[k], q = a[k + 1];
        y[4 * k] = (int16_t) p;
        y[4 * k + 1] = (int16_t) ((3 * p + q) / 4 - e[3 * k]);
        y[4 * k + 2] = (int16_t) ((p + q) / 2 - e[3 * k + 1]);
        y[4 * k + 3] = (int16_t) ((p + 3 * q) / 4 - e[3 * k + 2]);
    }

    const int32_t p = a[m - 2], q = a[m - 1];
    const int last = 3 * (m - 2);
    y[n - 4] = (int16_t) p;
    y[n - 3] = (int16_t) ((2 * p + q) / 3 - e[last]);
    y[n - 2] = (int16_t) ((p + 2 * q) / 3 - e[last + 1]);
    y[n - 1] = (int16_t) q;
}

// The floor-rounded pairs in 16-bit lanes: with every value x held as 0x7FFF ^ x
// (32767 - x read unsigned), the rounding-up unsigned average gives
// floor ((p + q) / 2); a quarter step is the average of an end and the middle.
constexpr int16_t flipBits = 0x7FFF;

//==============================================================================
// SSE2

inline __m128i loadSse2 (const void* p) noexcept { return _mm_loadu_si128 (static_cast<const __m128i*> (p)); }
inline void storeSse2 (void* p, __m128i v) noexcept { _mm_storeu_si128 (static_cast<__m128i*> (p), v); }

/** The errors of two anchor pairs at e spread over their eight samples: 0 e0 e1 e2 0 e3 e4 e5. */
inline __m128i spreadErrorsSse2 (const int16_t* e) noexcept
{
    const __m128i v = loadSse2 (e);
    const __m128i low = _mm_and_si128 (_mm_slli_si128 (v, 2), _mm_setr_epi16 (0, -1, -1, -1, 0, 0, 0, 0));
    const __m128i high = _mm_and_si128 (_mm_slli_si128 (v, 4), _mm_setr_epi16 (0, 0, 0, 0, 0, -1, -1, -1));
    return _mm_or_si128 (low, high);
}

/** The 32 samples of anchor pairs k .. k + 7, all floor-rounded. */
inline void rebuildEightPairsSse2 (const int16_t* a, const int16_t* e, int16_t* y, int k) noexcept
{
    const __m128i flip = _mm_set1_epi16 (flipBits);
    const __m128i p = _mm_xor_si128 (loadSse2 (a + k), flip);
    const __m128i q = _mm_xor_si128 (loadSse2 (a + k + 1), flip);
    const __m128i mid = _mm_avg_epu16 (p, q);
    const __m128i y1 = _mm_avg_epu16 (p, mid);
    const __m128i y3 = _mm_avg_epu16 (mid, q);

    const __m128i t0 = _mm_unpacklo_epi16 (p, y1), t1 = _mm_unpackhi_epi16 (p, y1);
    const __m128i t2 = _mm_unpacklo_epi16 (mid, y3), t3 = _mm_unpackhi_epi16 (mid, y3);
    const __m128i r[4] = { _mm_unpacklo_epi32 (t0, t2), _mm_unpackhi_epi32 (t0, t2),
                           _mm_unpacklo_epi32 (t1, t3), _mm_unpackhi_epi32 (t1, t3) };

    for (int j = 0; j < 4; ++j)
        storeSse2 (y + 4 * k + 8 * j, _mm_sub_epi16 (flip, _mm_add_epi16 (r[j], spreadErrorsSse2 (e + 3 * k + 6 * j))));
}

void rebuildSse2 (const int16_t* a, const int16_t* e, int16_t* y, int n) noexcept
{
    const int m = n / 4 + 1;
    const int numFloorPairs = m - 9 > 0 ? m - 9 : 0;

    if (numFloorPairs < 8)
    {
        rebuildScalarFrom (a, e, y, n, 0);
        return;
    }

    int k = 0;

    for (; k + 8 <= numFloorPairs; k += 8)
        rebuildEightPairsSse2 (a, e, y, k);

    // the last pairs again from further back: the same samples, written twice
    if (k < numFloorPairs)
        rebuildEightPairsSse2 (a, e, y, numFloorPairs - 8);

    rebuildScalarFrom (a, e, y, n, numFloorPairs);
}

/** Two-bit fields moved to the top of their lanes, where the arithmetic shift reads
    them as -2..1; the value is that where the field's low bit is set, else 0
    (0 -> 0, 1 -> 1, 2 -> 0, 3 -> -1). */
inline __m128i twoBitValuesSse2 (__m128i fieldsAtScale, __m128i scale) noexcept
{
    const __m128i t = _mm_srai_epi16 (_mm_mullo_epi16 (fieldsAtScale, scale), 14);
    return _mm_and_si128 (t, _mm_sub_epi16 (_mm_setzero_si128(), _mm_and_si128 (t, _mm_set1_epi16 (1))));
}

void unpackTwoBitSse2 (int16_t* d, const uint8_t* s, int n) noexcept
{
    // lane j holds its byte; shifting it left by 14 - 2 (j % 4) puts its field on top
    const __m128i scale = _mm_setr_epi16 (1 << 14, 1 << 12, 1 << 10, 1 << 8, 1 << 14, 1 << 12, 1 << 10, 1 << 8);
    int i = 0;

    for (; i + 16 <= n; i += 16, s += 4)
    {
        int32_t word;
        std::memcpy (&word, s, sizeof (word));
        __m128i x = _mm_cvtsi32_si128 (word);
        x = _mm_unpacklo_epi8 (x, x);
        x = _mm_unpacklo_epi16 (x, x);
        storeSse2 (d + i, twoBitValuesSse2 (_mm_unpacklo_epi32 (x, x), scale));
        storeSse2 (d + i + 8, twoBitValuesSse2 (_mm_unpackhi_epi32 (x, x), scale));
    }

    TwoBit().decompress (d + i, s, n - i);
}

/** Sign and magnitude nibbles (one per lane) to values. */
inline __m128i fourBitValuesSse2 (__m128i nibbles) noexcept
{
    const __m128i seven = _mm_set1_epi16 (7);
    const __m128i negative = _mm_cmpgt_epi16 (nibbles, seven);
    return _mm_sub_epi16 (_mm_xor_si128 (_mm_and_si128 (nibbles, seven), negative), negative);
}

void unpackFourBitSse2 (int16_t* d, const uint8_t* s, int n) noexcept
{
    const __m128i lowNibbles = _mm_set1_epi8 (0x0F);
    const __m128i zero = _mm_setzero_si128();
    int i = 0;

    for (; i + 16 <= n; i += 16, s += 8)
    {
        const __m128i x = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (s));
        const __m128i low = _mm_and_si128 (x, lowNibbles);
        const __m128i high = _mm_and_si128 (_mm_srli_epi16 (x, 4), lowNibbles);
        const __m128i nibbles = _mm_unpacklo_epi8 (low, high);
        storeSse2 (d + i, fourBitValuesSse2 (_mm_unpacklo_epi8 (nibbles, zero)));
        storeSse2 (d + i + 8, fourBitValuesSse2 (_mm_unpackhi_epi8 (nibbles, zero)));
    }

    FourBit().decompress (d + i, s, n - i);
}

void unpackEightBitSse2 (int16_t* d, const uint8_t* s, int n) noexcept
{
    int i = 0;

    for (; i + 16 <= n; i += 16)
    {
        const __m128i x = loadSse2 (s + i);
        storeSse2 (d + i, _mm_srai_epi16 (_mm_unpacklo_epi8 (x, x), 8));
        storeSse2 (d + i + 8, _mm_srai_epi16 (_mm_unpackhi_epi8 (x, x), 8));
    }

    for (; i < n; ++i)
        d[i] = (int16_t) (int8_t) s[i];
}

// little-endian words, as the processor holds them; an empty cycle has no payload to point at
void unpackSixteenBitCopy (int16_t* d, const uint8_t* s, int n) noexcept
{
    if (n > 0)
        std::memcpy (d, s, sizeof (int16_t) * (size_t) n);
}

DecodeKernels makeSse2() noexcept
{
    auto k = makePlain();

    for (int w = 0; w < 17; ++w)
    {
        switch (packedWidth[w])
        {
            case 2:  k.unpack[w] = unpackTwoBitSse2; break;
            case 4:  k.unpack[w] = unpackFourBitSse2; break;
            case 8:  k.unpack[w] = unpackEightBitSse2; break;
            case 16: k.unpack[w] = unpackSixteenBitCopy; break;
            default: break; // the grouped widths stay scalar: lanes of 16-bit fields at byte offsets need a byte shuffle
        }
    }

    k.rebuildDiffCycle = rebuildSse2;
    k.level = Level::sse2;
    return k;
}

//==============================================================================
// AVX2

ZORC_AVX2 inline __m256i loadAvx2 (const void* p) noexcept { return _mm256_loadu_si256 (static_cast<const __m256i*> (p)); }
ZORC_AVX2 inline void storeAvx2 (void* p, __m256i v) noexcept { _mm256_storeu_si256 (static_cast<__m256i*> (p), v); }

/** 16 bytes from low into the low half, 16 from high into the high half. */
ZORC_AVX2 inline __m256i loadHalvesAvx2 (const void* low, const void* high) noexcept
{
    return _mm256_inserti128_si256 (_mm256_castsi128_si256 (loadSse2 (low)), loadSse2 (high), 1);
}

/** The errors of four anchor pairs at e spread over their 16 samples, a zero before every three. */
ZORC_AVX2 inline __m256i spreadErrorsAvx2 (const int16_t* e) noexcept
{
    const __m256i spread = _mm256_setr_epi8 (-128, -128, 0, 1, 2, 3, 4, 5, -128, -128, 6, 7, 8, 9, 10, 11,
                                             -128, -128, 0, 1, 2, 3, 4, 5, -128, -128, 6, 7, 8, 9, 10, 11);
    return _mm256_shuffle_epi8 (loadHalvesAvx2 (e, e + 6), spread);
}

/** The 64 samples of anchor pairs k .. k + 15, all floor-rounded. */
ZORC_AVX2 inline void rebuildSixteenPairsAvx2 (const int16_t* a, const int16_t* e, int16_t* y, int k) noexcept
{
    const __m256i flip = _mm256_set1_epi16 (flipBits);
    const __m256i p = _mm256_xor_si256 (loadAvx2 (a + k), flip);
    const __m256i q = _mm256_xor_si256 (loadAvx2 (a + k + 1), flip);
    const __m256i mid = _mm256_avg_epu16 (p, q);
    const __m256i y1 = _mm256_avg_epu16 (p, mid);
    const __m256i y3 = _mm256_avg_epu16 (mid, q);

    // within each half: pairs 0-1, 2-3, 4-5, 6-7 of that half's eight
    const __m256i t0 = _mm256_unpacklo_epi16 (p, y1), t1 = _mm256_unpackhi_epi16 (p, y1);
    const __m256i t2 = _mm256_unpacklo_epi16 (mid, y3), t3 = _mm256_unpackhi_epi16 (mid, y3);
    const __m256i r0 = _mm256_unpacklo_epi32 (t0, t2), r1 = _mm256_unpackhi_epi32 (t0, t2);
    const __m256i r2 = _mm256_unpacklo_epi32 (t1, t3), r3 = _mm256_unpackhi_epi32 (t1, t3);

    const __m256i out[4] = { _mm256_permute2x128_si256 (r0, r1, 0x20), _mm256_permute2x128_si256 (r2, r3, 0x20),
                             _mm256_permute2x128_si256 (r0, r1, 0x31), _mm256_permute2x128_si256 (r2, r3, 0x31) };

    for (int j = 0; j < 4; ++j)
        storeAvx2 (y + 4 * k + 16 * j, _mm256_sub_epi16 (flip, _mm256_add_epi16 (out[j], spreadErrorsAvx2 (e + 3 * k + 12 * j))));
}

ZORC_AVX2 void rebuildAvx2 (const int16_t* a, const int16_t* e, int16_t* y, int n) noexcept
{
    const int m = n / 4 + 1;
    const int numFloorPairs = m - 9 > 0 ? m - 9 : 0;

    if (numFloorPairs < 16)
    {
        rebuildSse2 (a, e, y, n);
        return;
    }

    int k = 0;

    for (; k + 16 <= numFloorPairs; k += 16)
        rebuildSixteenPairsAvx2 (a, e, y, k);

    // the last pairs again from further back: the same samples, written twice
    if (k < numFloorPairs)
        rebuildSixteenPairsAvx2 (a, e, y, numFloorPairs - 16);

    rebuildScalarFrom (a, e, y, n, numFloorPairs);
}

ZORC_AVX2 void unpackTwoBitAvx2 (int16_t* d, const uint8_t* s, int n) noexcept
{
    // lane j takes byte j / 4 and shifts it left by 14 - 2 (j % 4), its field on top
    const __m256i spread = _mm256_setr_epi8 (0, -128, 0, -128, 0, -128, 0, -128, 1, -128, 1, -128, 1, -128, 1, -128,
                                             2, -128, 2, -128, 2, -128, 2, -128, 3, -128, 3, -128, 3, -128, 3, -128);
    const __m256i scale = _mm256_setr_epi16 (1 << 14, 1 << 12, 1 << 10, 1 << 8, 1 << 14, 1 << 12, 1 << 10, 1 << 8,
                                             1 << 14, 1 << 12, 1 << 10, 1 << 8, 1 << 14, 1 << 12, 1 << 10, 1 << 8);
    const __m256i one = _mm256_set1_epi16 (1);
    int i = 0;

    for (; i + 16 <= n; i += 16, s += 4)
    {
        int32_t word;
        std::memcpy (&word, s, sizeof (word));
        const __m256i bytes = _mm256_shuffle_epi8 (_mm256_set1_epi32 (word), spread);
        const __m256i t = _mm256_srai_epi16 (_mm256_mullo_epi16 (bytes, scale), 14);
        storeAvx2 (d + i, _mm256_and_si256 (t, _mm256_sub_epi16 (_mm256_setzero_si256(), _mm256_and_si256 (t, one))));
    }

    TwoBit().decompress (d + i, s, n - i);
}

ZORC_AVX2 void unpackFourBitAvx2 (int16_t* d, const uint8_t* s, int n) noexcept
{
    const __m128i lowNibbles = _mm_set1_epi8 (0x0F);
    const __m128i values = _mm_setr_epi8 (0, 1, 2, 3, 4, 5, 6, 7, 0, -1, -2, -3, -4, -5, -6, -7);
    int i = 0;

    for (; i + 32 <= n; i += 32, s += 16)
    {
        const __m128i x = loadSse2 (s);
        const __m128i low = _mm_and_si128 (x, lowNibbles);
        const __m128i high = _mm_and_si128 (_mm_srli_epi16 (x, 4), lowNibbles);
        storeAvx2 (d + i, _mm256_cvtepi8_epi16 (_mm_shuffle_epi8 (values, _mm_unpacklo_epi8 (low, high))));
        storeAvx2 (d + i + 16, _mm256_cvtepi8_epi16 (_mm_shuffle_epi8 (values, _mm_unpackhi_epi8 (low, high))));
    }

    if (i + 16 <= n)
    {
        const __m128i x = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (s));
        const __m128i low = _mm_and_si128 (x, lowNibbles);
        const __m128i high = _mm_and_si128 (_mm_srli_epi16 (x, 4), lowNibbles);
        storeAvx2 (d + i, _mm256_cvtepi8_epi16 (_mm_shuffle_epi8 (values, _mm_unpacklo_epi8 (low, high))));
        i += 16;
        s += 8;
    }

    FourBit().decompress (d + i, s, n - i);
}

ZORC_AVX2 void unpackEightBitAvx2 (int16_t* d, const uint8_t* s, int n) noexcept
{
    int i = 0;

    for (; i + 32 <= n; i += 32)
    {
        storeAvx2 (d + i, _mm256_cvtepi8_epi16 (loadSse2 (s + i)));
        storeAvx2 (d + i + 16, _mm256_cvtepi8_epi16 (loadSse2 (s + i + 16)));
    }

    if (i + 16 <= n)
    {
        storeAvx2 (d + i, _mm256_cvtepi8_epi16 (loadSse2 (s + i)));
        i += 16;
    }

    for (; i < n; ++i)
        d[i] = (int16_t) (int8_t) s[i];
}

/** Where the eight B-bit fields of 8 * B / 8 bytes lie, for a byte shuffle per half:
    field i starts at bit B * i of the words read most significant first, so in
    byte k = B * i / 8 (stored at k ^ 1, the words being little-endian) at offset
    o = B * i % 8. Its lane takes the two bytes from k big-endian and the one
    after, for fields that reach past those two. */
template <int B>
struct FieldLayout
{
    alignas (32) int8_t pair[32];
    alignas (32) int8_t third[32];
    alignas (32) int16_t scale[16]; // 2^o: shifting left by o drops the bits before the field
    bool needsThird = false;

    constexpr FieldLayout() : pair(), third(), scale()
    {
        for (int half = 0; half < 2; ++half)
        {
            for (int i = 0; i < 8; ++i)
            {
                const int k = B * i / 8, o = B * i % 8;
                pair[16 * half + 2 * i] = (int8_t) ((k + 1) ^ 1);
                pair[16 * half + 2 * i + 1] = (int8_t) (k ^ 1);
                third[16 * half + 2 * i] = (int8_t) ((k + 2) ^ 1);
                third[16 * half + 2 * i + 1] = (int8_t) -128;
                scale[8 * half + i] = (int16_t) (1 << o);
                needsThird = needsThird || o + B > 16;
            }
        }
    }
};

/** The grouped widths (6, 10, 12, 14): 16 values from two runs of 8 fields, B bytes each. */
template <int G, int B, typename Packer>
ZORC_AVX2 void unpackGroupedAvx2 (int16_t* d, const uint8_t* s, int n) noexcept
{
    static constexpr FieldLayout<B> layout {};

    const __m256i pair = _mm256_load_si256 (reinterpret_cast<const __m256i*> (layout.pair));
    const __m256i third = _mm256_load_si256 (reinterpret_cast<const __m256i*> (layout.third));
    const __m256i scale = _mm256_load_si256 (reinterpret_cast<const __m256i*> (layout.scale));
    const __m256i bias = _mm256_set1_epi16 ((int16_t) ((1 << (B - 1)) - 1));

    const int numGroupedValues = n - n % G;
    const int numBytes = numGroupedValues * B / 8 + 2 * (n % G);
    int i = 0, pos = 0;

    // both 16-byte reads within the payload
    for (; i + 16 <= numGroupedValues && pos + B + 16 <= numBytes; i += 16, pos += 2 * B)
    {
        const __m256i x = loadHalvesAvx2 (s + pos, s + pos + B);
        __m256i v = _mm256_mullo_epi16 (_mm256_shuffle_epi8 (x, pair), scale);

        if constexpr (layout.needsThird)
            v = _mm256_or_si256 (v, _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_shuffle_epi8 (x, third), scale), 8));

        storeAvx2 (d + i, _mm256_sub_epi16 (_mm256_srli_epi16 (v, 16 - B), bias));
    }

    Packer().decompress (d + i, s + pos, n - i);
}

DecodeKernels makeAvx2() noexcept
{
    auto k = makeSse2();

    for (int w = 0; w < 17; ++w)
    {
        switch (packedWidth[w])
        {
            case 2:  k.unpack[w] = unpackTwoBitAvx2; break;
            case 4:  k.unpack[w] = unpackFourBitAvx2; break;
            case 6:  k.unpack[w] = unpackGroupedAvx2<8, 6, SixBit>; break;
            case 8:  k.unpack[w] = unpackEightBitAvx2; break;
            case 10: k.unpack[w] = unpackGroupedAvx2<8, 10, TenBit>; break;
            case 12: k.unpack[w] = unpackGroupedAvx2<4, 12, TwelveBit>; break;
            case 14: k.unpack[w] = unpackGroupedAvx2<8, 14, FourteenBit>; break;
            default: break;
        }
    }

    k.rebuildDiffCycle = rebuildAvx2;
    k.level = Level::avx2;
    return k;
}

#endif // ZORC_X86_KERNELS

struct Tables
{
   #if ZORC_X86_KERNELS
    DecodeKernels byLevel[3] { makePlain(), makeSse2(), makeAvx2() };
   #else
    DecodeKernels byLevel[1] { makePlain() };
   #endif
};

} // namespace
} // namespace decodeKernels

bool DecodeKernels::isSupported (Level level) noexcept
{
    switch (level)
    {
        case Level::plain: return true;
       #if ZORC_X86_KERNELS
        case Level::sse2: return true;
        case Level::avx2:
        {
            static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports ("avx2"));
            return avx2;
        }
       #endif
        default: return false;
    }
}

const DecodeKernels& DecodeKernels::get (Level level) noexcept
{
    static const decodeKernels::Tables tables;

    while (level != Level::plain && ! isSupported (level))
        level = (Level) ((int) level - 1);

    return tables.byLevel[(int) level];
}

const DecodeKernels& DecodeKernels::best() noexcept
{
    return get (Level::avx2);
}

} // namespace zorc
