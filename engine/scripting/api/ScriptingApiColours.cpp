// Named colour constants for scripts.

#include "engine/scripting/api/ScriptingApiColours.h"

#include "engine/scripting/api/ApiHelpers.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

namespace orva::ScriptingApi
{

namespace colours_detail
{
// Registers a fixed table of named colours as script constants and offers one function that swaps
// a colour's alpha byte. The constructor walks the table and hands each row to the ApiClass base
// as a 64-bit number. A script's withAlpha call goes through a lambda that first turns its two
// script values into a 64-bit integer and a limited float, and the static method then does the bit
// work. The instance is ignored on that path, so calls share nothing but constants.
struct NamedColour
{
    // Points to a string literal, which lives as long as the program, so the pointer can be passed
    // on without copying the text.
    const char* name;
    // Laid out as 0xAARRGGBB: 0xFF555555 is fully opaque with 0x55 in red, green and blue, and
    // 0x00FFFFFF is white with alpha 0.
    juce::uint32 argb;
};

// The web colours of those names, with the "grey" spellings only; darkgrey is
// the system's own darker grey.
constexpr NamedColour colourTable[] = {
    { "transparentBlack", 0x00000000 }, { "transparentWhite", 0x00FFFFFF },
    { "aliceblue", 0xFFF0F8FF }, { "antiquewhite", 0xFFFAEBD7 }, { "aqua", 0xFF00FFFF },
    { "aquamarine", 0xFF7FFFD4 }, { "azure", 0xFFF0FFFF }, { "beige", 0xFFF5F5DC },
    { "bisque", 0xFFFFE4C4 }, { "black", 0xFF000000 }, { "blanchedalmond", 0xFFFFEBCD },
    { "blue", 0xFF0000FF }, { "blueviolet", 0xFF8A2BE2 }, { "brown", 0xFFA52A2A },
    { "burlywood", 0xFFDEB887 }, { "cadetblue", 0xFF5F9EA0 }, { "chartreuse", 0xFF7FFF00 },
    { "chocolate", 0xFFD2691E }, { "coral", 0xFFFF7F50 }, { "cornflowerblue", 0xFF6495ED },
    { "cornsilk", 0xFFFFF8DC }, { "crimson", 0xFFDC143C }, { "cyan", 0xFF00FFFF },
    { "darkblue", 0xFF00008B }, { "darkcyan", 0xFF008B8B }, { "darkgoldenrod", 0xFFB8860B },
    { "darkgrey", 0xFF555555 }, { "darkgreen", 0xFF006400 }, { "darkkhaki", 0xFFBDB76B },
    { "darkmagenta", 0xFF8B008B }, { "darkolivegreen", 0xFF556B2F }, { "darkorange", 0xFFFF8C00 },
    { "darkorchid", 0xFF9932CC }, { "darkred", 0xFF8B0000 }, { "darksalmon", 0xFFE9967A },
    { "darkseagreen", 0xFF8FBC8F }, { "darkslateblue", 0xFF483D8B }, { "darkslategrey", 0xFF2F4F4F },
    { "darkturquoise", 0xFF00CED1 }, { "darkviolet", 0xFF9400D3 }, { "deeppink", 0xFFFF1493 },
    { "deepskyblue", 0xFF00BFFF }, { "dimgrey", 0xFF696969 }, { "dodgerblue", 0xFF1E90FF },
    { "firebrick", 0xFFB22222 }, { "floralwhite", 0xFFFFFAF0 }, { "forestgreen", 0xFF228B22 },
    { "fuchsia", 0xFFFF00FF }, { "gainsboro", 0xFFDCDCDC }, { "gold", 0xFFFFD700 },
    { "goldenrod", 0xFFDAA520 }, { "grey", 0xFF808080 }, { "green", 0xFF008000 },
    { "greenyellow", 0xFFADFF2F }, { "honeydew", 0xFFF0FFF0 }, { "hotpink", 0xFFFF69B4 },
    { "indianred", 0xFFCD5C5C }, { "indigo", 0xFF4B0082 }, { "ivory", 0xFFFFFFF0 },
    { "khaki", 0xFFF0E68C }, { "lavender", 0xFFE6E6FA }, { "lavenderblush", 0xFFFFF0F5 },
    { "lemonchiffon", 0xFFFFFACD }, { "lightblue", 0xFFADD8E6 }, { "lightcoral", 0xFFF08080 },
    { "lightcyan", 0xFFE0FFFF }, { "lightgoldenrodyellow", 0xFFFAFAD2 }, { "lightgreen", 0xFF90EE90 },
    { "lightgrey", 0xFFD3D3D3 }, { "lightpink", 0xFFFFB6C1 }, { "lightsalmon", 0xFFFFA07A },
    { "lightseagreen", 0xFF20B2AA }, { "lightskyblue", 0xFF87CEFA }, { "lightslategrey", 0xFF778899 },
    { "lightsteelblue", 0xFFB0C4DE }, { "lightyellow", 0xFFFFFFE0 }, { "lime", 0xFF00FF00 },
    { "limegreen", 0xFF32CD32 }, { "linen", 0xFFFAF0E6 }, { "magenta", 0xFFFF00FF },
    { "maroon", 0xFF800000 }, { "mediumaquamarine", 0xFF66CDAA }, { "mediumblue", 0xFF0000CD },
    { "mediumorchid", 0xFFBA55D3 }, { "mediumpurple", 0xFF9370DB }, { "mediumseagreen", 0xFF3CB371 },
    { "mediumslateblue", 0xFF7B68EE }, { "mediumspringgreen", 0xFF00FA9A }, { "mediumturquoise", 0xFF48D1CC },
    { "mediumvioletred", 0xFFC71585 }, { "midnightblue", 0xFF191970 }, { "mintcream", 0xFFF5FFFA },
    { "mistyrose", 0xFFFFE4E1 }, { "navajowhite", 0xFFFFDEAD }, { "navy", 0xFF000080 },
    { "oldlace", 0xFFFDF5E6 }, { "olive", 0xFF808000 }, { "olivedrab", 0xFF6B8E23 },
    { "orange", 0xFFFFA500 }, { "orangered", 0xFFFF4500 }, { "orchid", 0xFFDA70D6 },
    { "palegoldenrod", 0xFFEEE8AA }, { "palegreen", 0xFF98FB98 }, { "paleturquoise", 0xFFAFEEEE },
    { "palevioletred", 0xFFDB7093 }, { "papayawhip", 0xFFFFEFD5 }, { "peachpuff", 0xFFFFDAB9 },
    { "peru", 0xFFCD853F }, { "pink", 0xFFFFC0CB }, { "plum", 0xFFDDA0DD },
    { "powderblue", 0xFFB0E0E6 }, { "purple", 0xFF800080 }, { "red", 0xFFFF0000 },
    { "rosybrown", 0xFFBC8F8F }, { "royalblue", 0xFF4169E1 }, { "saddlebrown", 0xFF8B4513 },
    { "salmon", 0xFFFA8072 }, { "sandybrown", 0xFFF4A460 }, { "seagreen", 0xFF2E8B57 },
    { "seashell", 0xFFFFF5EE }, { "sienna", 0xFFA0522D }, { "silver", 0xFFC0C0C0 },
    { "skyblue", 0xFF87CEEB }, { "slateblue", 0xFF6A5ACD }, { "slategrey", 0xFF708090 },
    { "snow", 0xFFFFFAFA }, { "springgreen", 0xFF00FF7F }, { "steelblue", 0xFF4682B4 },
    { "tan", 0xFFD2B48C }, { "teal", 0xFF008080 }, { "thistle", 0xFFD8BFD8 },
    { "tomato", 0xFFFF6347 }, { "turquoise", 0xFF40E0D0 }, { "violet", 0xFFEE82EE },
    { "wheat", 0xFFF5DEB3 }, { "white", 0xFFFFFFFF }, { "whitesmoke", 0xFFF5F5F5 },
    { "yellow", 0xFFFFFF00 }, { "yellowgreen", 0xFF9ACD32 },
};

// The base class is built with numColours while the constructor adds one constant for each row, so
// the two must agree. Adding or removing a row without changing numColours in the header stops the
// build here.
static_assert (std::size (colourTable) == Colours::numColours);

/** The double as a float, limited to the float range (NaN stays NaN). */
float colourFloat (double d) noexcept
{
    // NaN compares false with both limits, so limiting can't catch it. It is passed on as NaN, for
    // which withAlpha() gives alpha byte 0.
    if (std::isnan (d))
        return std::numeric_limits<float>::quiet_NaN();

    // Converting a double beyond the float range is undefined in C++, so the value is limited
    // before the cast: 1e300 becomes FLT_MAX, which withAlpha() treats as full alpha.
    return (float) juce::jlimit ((double) -FLT_MAX, (double) FLT_MAX, d);
}
} // namespace colours_detail

using namespace colours_detail;

Colours::Colours() : ApiClass (numColours)
{
    // Widening from unsigned 32 bits keeps the constants non-negative: 0xFFFF0000 is stored as
    // 4294901760 and not as -65536.
    for (auto& c : colourTable)
        addConstant (c.name, (juce::int64) c.argb);

    // The colour is read as a 64-bit integer because the opaque constants don't fit a signed
    // 32-bit one. The returned int may be negative, yet a script can pass it in again, since the
    // low 24 bits are unchanged.
    addFunction2 ("withAlpha", anyThread, [] (ApiClass*, juce::var colour, juce::var alpha) -> juce::var
    {
        return withAlpha (ApiHelpers::toInt64 (colour), colourFloat ((double) alpha));
    });
}

Colours::~Colours() = default;

juce::Identifier Colours::getStaticObjectName()
{
    // Made on the first call, with the thread-safe initialisation of a local static; later calls
    // return copies of the same identifier.
    static const juce::Identifier id ("Colours");
    return id;
}

int Colours::withAlpha (juce::int64 colour, float alpha) noexcept
{
    juce::uint32 alphaByte = 0; // also for NaN

    // Both tests are false for NaN, which leaves the 0 in place. Between 0 and 1 the product is
    // cut, not rounded: 0.5 gives 127.998 and so 127, while the largest float below 1 still gives
    // 255, never 256.
    if (alpha >= 1.0f)
        alphaByte = 255;
    else if (alpha > 0.0f)
        alphaByte = (juce::uint32) (alpha * 255.996f);

    // Going through the unsigned type makes the mask well defined for negative input: -65536, the
    // signed form of 0xFFFF0000, gives 0xFF0000. The alpha the colour came with is dropped here.
    const auto rgb = (juce::uint32) ((juce::uint64) colour & 0x00FFFFFFu);
    // With alpha byte 127 and rgb 0xFF0000 this gives 0x7FFF0000.
    const juce::uint32 argb = (alphaByte << 24) | rgb;

    int result;
    // Copies the bit pattern instead of converting the value, so a pattern above the int range
    // needs no out-of-range conversion: 0xFFFF0000 reads as -65536.
    std::memcpy (&result, &argb, sizeof (result));
    return result;
}

} // namespace orva::ScriptingApi
