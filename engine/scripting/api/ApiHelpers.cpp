// Areas, points and alignments between script values and the framework's types.

#include "engine/scripting/api/ApiHelpers.h"
#include "engine/core/data/VariantBuffer.h"

#include <limits>

namespace orva
{

namespace
{
// Two parallel arrays: the flag of names[i] is flags[i], so both must grow together and keep the
// same order.
struct Alignments
{
    juce::StringArray names;
    juce::Array<int> flags;
};

const Alignments& getAlignments()
{
    // The lambda runs once, on the first call. C++ guards the initialisation of a local static
    // against concurrent first calls, and the table is only read afterwards, so lookups need no
    // lock.
    static const Alignments alignments = []
    {
        using J = juce::Justification;
        Alignments a;
        const std::pair<const char*, int> table[] = {
            { "left", J::left },
            { "right", J::right },
            { "top", J::top },
            { "bottom", J::bottom },
            { "centred", J::centred },
            { "centredTop", J::centredTop },
            { "centredBottom", J::centredBottom },
            { "topLeft", J::topLeft },
            { "topRight", J::topRight },
            { "bottomLeft", J::bottomLeft },
            { "bottomRight", J::bottomRight },
        };

        for (const auto& entry : table)
        {
            a.names.add (entry.first);
            a.flags.add (entry.second);
        }

        return a;
    }();

    return alignments;
}

float sanitised (const juce::var& v)
{
    // Narrowing comes before the sanitising because it can create bad values itself: 1e-40 is an
    // ordinary double but a subnormal float, and ends as 0.
    auto f = (float) (double) v;
    FloatSanitizers::sanitizeFloatNumber (f);
    return f;
}

void failWith (juce::Result* result, const juce::String& message)
{
    if (result != nullptr)
        *result = juce::Result::fail (message);
}

/** True when the value is an array of exactly n elements; otherwise the result fails. */
bool isArrayOfSize (const juce::var& data, int n, juce::Result* result, const char* sizeError, const char* kindError)
{
    // getArray() gives null for a value that holds no array, which separates the wrong kind from
    // the wrong size.
    if (auto* a = data.getArray())
    {
        if (a->size() == n)
            return true;

        failWith (result, sizeError);
        return false;
    }

    failWith (result, kindError);
    return false;
}
} // namespace

int ApiHelpers::toInt (const juce::var& v) noexcept
{
    if (v.isDouble())
    {
        const auto d = (double) v;

        // Only NaN differs from itself. It has to leave here, as it would pass both range tests
        // below and reach the cast.
        if (! (d == d))
            return 0;

        // Limited before the cast, since casting a double outside the int range is undefined: 3e9
        // gives 2147483647.
        if (d >= 2147483647.0)
            return std::numeric_limits<int>::max();

        if (d <= -2147483648.0)
            return std::numeric_limits<int>::min();

        return (int) d;
    }

    // Limited while still 64 bits wide; a plain narrowing of 4294967296 would keep only the low
    // bits and give 0.
    if (v.isInt64())
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), (juce::int64) v);

    return (int) v;
}

juce::int64 ApiHelpers::toInt64 (const juce::var& v) noexcept
{
    if (v.isDouble())
    {
        const auto d = (double) v;

        if (! (d == d))
            return 0;

        // The limit sits a little below 2^63 (about 9.223e18), so each double that gets past both
        // tests fits the cast. One from 9.2e18 upwards gives the maximum.
        if (d >= 9.2e18)
            return std::numeric_limits<juce::int64>::max();

        if (d <= -9.2e18)
            return std::numeric_limits<juce::int64>::min();

        return (juce::int64) d;
    }

    return (juce::int64) v;
}

juce::Rectangle<int> ApiHelpers::getIntRectangleFromVar (const juce::var& data, juce::Result* result)
{
    if (! isArrayOfSize (data, 4, result, "Rectangle array needs 4 elements", "Rectangle data is not an array"))
        return {};

    const auto& a = *data.getArray();
    // Fractions are cut towards zero, not rounded: [1.9, -1.9, 30, 40] gives x 1, y -1.
    return { toInt (a[0]), toInt (a[1]), toInt (a[2]), toInt (a[3]) };
}

juce::Rectangle<float> ApiHelpers::getRectangleFromVar (const juce::var& data, juce::Result* result)
{
    if (! isArrayOfSize (data, 4, result, "Rectangle array needs 4 elements", "Rectangle data is not an array"))
        return {};

    const auto& a = *data.getArray();

    // Clears a failure left in the result by an earlier call, which the int version and
    // getPointFromVar() leave standing.
    if (result != nullptr)
        *result = juce::Result::ok();

    return { sanitised (a[0]), sanitised (a[1]), sanitised (a[2]), sanitised (a[3]) };
}

juce::var ApiHelpers::getVarRectangle (juce::Rectangle<float> r)
{
    juce::Array<juce::var> a;
    // Widening is exact but shows the float's own rounding: 0.1f arrives in the script as about
    // 0.100000001.
    a.add ((double) r.getX());
    a.add ((double) r.getY());
    a.add ((double) r.getWidth());
    a.add ((double) r.getHeight());
    return juce::var (a);
}

juce::Point<float> ApiHelpers::getPointFromVar (const juce::var& data, juce::Result* result)
{
    if (! isArrayOfSize (data, 2, result, "Point array needs 2 elements", "Point is not an array"))
        return {};

    const auto& a = *data.getArray();
    return { sanitised (a[0]), sanitised (a[1]) };
}

int ApiHelpers::getJustification (const juce::String& name, juce::Result* result)
{
    const auto& a = getAlignments();
    const int index = a.names.indexOf (name); // case-sensitive

    // indexOf() gives -1 for an unknown name, so "Left" falls through to the failure and the
    // centred flags.
    if (index >= 0)
        return a.flags[index];

    failWith (result, "Justification not found: " + name);
    return juce::Justification::centred;
}

juce::StringArray ApiHelpers::getJustificationNames()
{
    // Returned by value: a caller may change its list without touching the shared table.
    return getAlignments().names;
}

} // namespace orva
