// The root's native functions and the Object, Array, String, JSON and Integer classes.

#include "engine/scripting/interpreter/ScriptBuiltIns.h"
#include "engine/scripting/interpreter/ScriptJson.h"
#include "engine/scripting/interpreter/ScriptNodes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orva
{

namespace script_builtins_detail
{
using Args = juce::var::NativeFunctionArgs;

juce::var arg (const Args& a, int index) { return Root::getArgument (a, index); }
int argInt (const Args& a, int index) { return Root::getArgumentInt (a, index); }

bool isWhite (juce::juce_wchar c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

/** Loose equality, with integers compared directly. */
inline bool looseEquals (const juce::var& a, const juce::var& b)
{
    if ((a.isInt() || a.isInt64()) && (b.isInt() || b.isInt64()))
        return (juce::int64) a == (juce::int64) b;

    return ScriptValues::looselyEqual (a, b);
}

bool isNaN (const juce::var& v) noexcept
{
    return v.isDouble() && std::isnan ((double) v);
}

/** True when the text is the number's text (a number that is not NaN). */
bool textEqualsNumberText (const juce::String& text, const juce::var& number)
{
    const auto first = (unsigned char) *text.toRawUTF8();

    // a number's text starts with a digit, a minus or "inf"
    if (! ((first >= '0' && first <= '9') || first == '-' || first == 'i'))
        return false;

    if (number.isDouble())
        return scriptValueText (number) == text;

    const ScriptValues::TextBytes written (number);
    return std::strcmp (text.toRawUTF8(), written.bytes) == 0;
}

/** The framework's equality; NaN equals nothing (the framework would turn it
    into a text to compare it with one). */
bool scalarsEqual (const juce::var& a, const juce::var& b)
{
    if (isNaN (a) || isNaN (b))
        return false;

    // A text and a number as the framework compares them, without making a
    // text of the number, and a text read as a number by the engine's own
    // (charged) conversions.
    const auto isWholeNumber = [] (const juce::var& v) { return v.isInt() || v.isInt64(); };

    if (a.isString() && (isWholeNumber (b) || b.isBool() || b.isDouble()))
        return textEqualsNumberText (a.toString(), b);

    if (isWholeNumber (a) && b.isString())
        return textEqualsNumberText (b.toString(), a);

    if (a.isDouble() && b.isString())
        return std::abs (ScriptValues::textToDouble (b.toString()) - (double) a) < std::numeric_limits<double>::epsilon();

    if (a.isBool() && b.isString())
        return ScriptValues::textToBool (b.toString()) == (bool) a;

    // two long texts are compared byte by byte: the bytes count as work
    if (a.isString() && b.isString())
    {
        size_t numBytes = 0;
        const auto result = compareTexts (a.toString(), b.toString(), numBytes);

        if (numBytes >= textBytesPerUnit)
            Root::chargeRunningBudget (numBytes / textBytesPerUnit);

        return result == 0;
    }

    return a.equals (b);
}

/** The framework's loose equality of two values, with nested arrays compared
    here: each pair of arrays is compared once (a pair found equal before is
    equal again), a pair met again inside itself is refused, and so is nesting
    past maxNesting levels. */
struct ArrayEquality
{
    bool equal (const juce::var& a, const juce::var& b, int depth)
    {
        if (! (a.isArray() && b.isArray()))
            return scalarsEqual (a, b);

        auto* x = ScriptValues::getArray (a);
        auto* y = ScriptValues::getArray (b);

        if (x == y)
            return true;

        if (x->size() != y->size())
            return false;

        if (depth >= ScriptJson::maxNesting)
            throw juce::String ("Can't compare arrays that contain themselves or nest deeper than "
                                + juce::String (ScriptJson::maxNesting) + " levels");

        // the outermost pair is met again only through a cycle, which the inner ones catch
        if (depth == 0)
            return equalElements (*x, *y, depth);

        const auto [entry, isNew] = pairs.try_emplace (Pair { x, y }, true);

        if (! isNew)
        {
            if (entry->second)
                throw juce::String ("Can't compare arrays that contain themselves or nest deeper than "
                                    + juce::String (ScriptJson::maxNesting) + " levels");

            return true;
        }

        if (! equalElements (*x, *y, depth))
            return false;

        pairs[Pair { x, y }] = false;
        return true;
    }

    bool equalElements (const juce::Array<juce::var>& x, const juce::Array<juce::var>& y, int depth)
    {
        // the framework compares the other array's elements with this one's
        for (int i = 0; i < x.size(); ++i)
        {
            Root::chargeRunningBudget (1);

            if (! equal (y.getReference (i), x.getReference (i), depth + 1))
                return false;
        }

        return true;
    }

    using Pair = std::pair<const juce::Array<juce::var>*, const juce::Array<juce::var>*>;

    struct PairHash
    {
        size_t operator() (const Pair& p) const noexcept
        {
            return std::hash<const void*>() (p.first) * 31 + std::hash<const void*>() (p.second);
        }
    };

    // nested pairs compared: true while the pair is being compared, false once found equal
    std::unordered_map<Pair, bool, PairHash> pairs;
};

bool equalWithin (const juce::var& a, const juce::var& b)
{
    if (! (a.isArray() && b.isArray()))
        return scalarsEqual (a, b);

    ArrayEquality equality;
    return equality.equal (a, b, 0);
}

//==============================================================================
using WorkMeter = Root::WorkMeter;

/** The bytes that writing out the value (as text, or as a deep copy when
    asCopy) would take, counted on every path (shared parts once per path, as
    the writing does) until the count passes the limit; a value that contains
    itself passes it too. Charges every value visited. */
juce::uint64 expandedSize (const juce::var& value, juce::uint64 limit, bool asCopy)
{
    WorkMeter meter;
    std::vector<const juce::var*> pending { &value };
    juce::uint64 total = 0;

    while (! pending.empty() && total <= limit)
    {
        const auto& v = *pending.back();
        pending.pop_back();
        meter.add (1);

        if (auto* array = v.getArray())
        {
            total += asCopy ? 64 + (juce::uint64) array->size() * sizeof (juce::var) : 2 + (juce::uint64) array->size();

            for (auto& element : *array)
                pending.push_back (&element);
        }
        else if (auto* o = v.getDynamicObject())
        {
            total += 64;

            for (auto& p : o->getProperties())
            {
                total += asCopy ? sizeof (juce::var) + sizeof (juce::Identifier) : 4 + std::strlen (p.name.toString().toRawUTF8());
                pending.push_back (&p.value);
            }
        }
        else if (! asCopy)
        {
            total += v.isString() ? 2 + std::strlen (v.toString().toRawUTF8()) : 24;
        }
    }

    return total;
}

/** Throws a text for a value whose JSON text would pass the maximum text size. */
void checkTextOfValue (const juce::var& value)
{
    const auto size = expandedSize (value, Root::maxTextBytes, false);
    Root::chargeTextGrowth (size);
}

/** The byte offset of the first (or, with fromEnd, the last) match of the part in
    the text, or -1; compares UTF-8 bytes and charges every byte compared, so
    any length ends at the time limit. */
std::ptrdiff_t findBytes (const char* text, size_t numTextBytes, const char* part, size_t numPartBytes, bool fromEnd,
                          WorkMeter& meter)
{
    meter.add (1);

    if (numPartBytes > numTextBytes)
        return -1;

    const auto last = numTextBytes - numPartBytes;

    for (size_t n = 0; n <= last; ++n)
    {
        const auto i = fromEnd ? last - n : n;
        size_t k = 0;

        while (k < numPartBytes && text[i + k] == part[k])
            ++k;

        meter.add (k + 1);

        if (k == numPartBytes)
            return (std::ptrdiff_t) i;
    }

    return -1;
}

/** True when a byte of the range is not plain ASCII; eight at a time. */
bool anyNonAscii (const char* begin, const char* end) noexcept
{
    constexpr std::uint64_t highBits = 0x8080808080808080ull;

    for (; end - begin >= 8; begin += 8)
    {
        std::uint64_t word;
        std::memcpy (&word, begin, sizeof (word));

        if ((word & highBits) != 0)
            return true;
    }

    for (; begin != end; ++begin)
        if ((unsigned char) *begin >= 0x80)
            return true;

    return false;
}

/** The number of characters in the first bytes of a UTF-8 text. */
int charactersIn (const char* text, std::ptrdiff_t numBytes)
{
    int n = 0;

    for (std::ptrdiff_t i = 0; i < numBytes; ++i)
        n += ((unsigned char) text[i] & 0xc0) != 0x80 ? 1 : 0;

    return n;
}

//==============================================================================
/** An introspective sort that stays inside the range even when the order is
    not consistent (texts compare equal to every number): quick-sort
    partitions, insertion sort below 16 elements, heap sort when the
    partitioning runs too deep. cmp gives a negative, zero or positive int. */
template <typename T, typename Compare>
struct IntroSort
{
    IntroSort (T* d, Compare c) : data (d), cmp (c) {}

    void sort (int size)
    {
        if (size < 2)
            return;

        int depthLimit = 0;

        for (int n = size; n > 0; n >>= 1)
            depthLimit += 2;

        sortRange (0, size - 1, depthLimit);
    }

    void sortRange (int lo, int hi, int depthLimit)
    {
        while (hi - lo >= 16)
        {
            if (--depthLimit < 0)
            {
                heapSort (lo, hi);
                return;
            }

            const T pivot (medianOfThree (lo, lo + (hi - lo) / 2, hi));
            int i = lo, j = hi;

            while (i <= j)
            {
                while (i <= hi && cmp (data[i], pivot) < 0)
                    ++i;

                while (j >= lo && cmp (data[j], pivot) > 0)
                    --j;

                if (i <= j)
                {
                    std::swap (data[i], data[j]);
                    ++i;
                    --j;
                }
            }

            // the smaller side recursively, the larger one in this loop
            if (j - lo < hi - i)
            {
                sortRange (lo, j, depthLimit);
                lo = i;
            }
            else
            {
                sortRange (i, hi, depthLimit);
                hi = j;
            }
        }

        insertionSort (lo, hi);
    }

    const T& medianOfThree (int a, int b, int c)
    {
        if (cmp (data[a], data[b]) > 0) std::swap (a, b);
        if (cmp (data[b], data[c]) > 0) std::swap (b, c);
        if (cmp (data[a], data[b]) > 0) std::swap (a, b);
        return data[b];
    }

    void insertionSort (int lo, int hi)
    {
        for (int i = lo + 1; i <= hi; ++i)
            for (int j = i; j > lo && cmp (data[j - 1], data[j]) > 0; --j)
                std::swap (data[j - 1], data[j]);
    }

    // swaps only, like the rest: a comparison that throws leaves every element in the range
    void heapSort (int lo, int hi)
    {
        auto* d = data + lo;
        const auto n = hi - lo + 1;

        for (int i = n / 2; --i >= 0;)
            siftDown (d, i, n);

        for (int end = n; --end > 0;)
        {
            std::swap (d[0], d[end]);
            siftDown (d, 0, end);
        }
    }

    void siftDown (T* d, int i, int n)
    {
        for (;;)
        {
            auto largest = i;
            const auto l = 2 * i + 1, r = l + 1;

            if (l < n && cmp (d[largest], d[l]) < 0)
                largest = l;

            if (r < n && cmp (d[largest], d[r]) < 0)
                largest = r;

            if (largest == i)
                return;

            std::swap (d[i], d[largest]);
            i = largest;
        }
    }

    T* data;
    Compare cmp;
};

template <typename T, typename Compare>
void introSort (T* data, int size, Compare cmp)
{
    IntroSort<T, Compare> (data, cmp).sort (size);
}

//==============================================================================
// a text that runs itself again counts as a nested call, so it ends in an error
/** Parsing reads each byte several times (tokens, then the tree): fewer bytes a unit than a scan. */
constexpr size_t parsedBytesPerUnit = 8;

juce::var exec (const Args& a)
{
    if (auto* root = dynamic_cast<Root*> (a.thisObject.getObject()))
    {
        const ScriptCallDepth depth (*root, {});
        const auto code = scriptValueText (arg (a, 0));
        root->chargeBudget (std::strlen (code.toRawUTF8()) / parsedBytesPerUnit);
        root->execute (code, false);
    }

    return juce::var::undefined();
}

juce::var eval (const Args& a)
{
    if (auto* root = dynamic_cast<Root*> (a.thisObject.getObject()))
    {
        const ScriptCallDepth depth (*root, {});
        const auto code = scriptValueText (arg (a, 0));
        root->chargeBudget (std::strlen (code.toRawUTF8()) / parsedBytesPerUnit);
        return root->evaluate (code);
    }

    return juce::var::undefined();
}

juce::var trace (const Args& a)
{
    // a value that contains itself is refused as such before its size is counted
    const auto value = arg (a, 0);
    ScriptJson::checkNesting (value, "convert");
    checkTextOfValue (value);
    return ScriptJson::toText (value, false, 15);
}

juce::var charToInt (const Args& a)
{
    const auto value = arg (a, 0);

    if (value.isString())
        return (int) value.toString()[0];

    // a number's text written in place
    const ScriptValues::TextBytes text (value);
    return (int) juce::CharPointer_UTF8 (text.bytes).getAndAdvance();
}

juce::var parseInt (const Args& a) { return ScriptBuiltIns::parseInt (arg (a, 0)); }
juce::var typeOf (const Args& a) { return ScriptBuiltIns::typeName (arg (a, 0)); }

//==============================================================================
juce::var dump (const Args&) { return juce::var::undefined(); }

juce::var clone (const Args& a)
{
    // cloning copies every level below: a value that contains itself never ends
    ScriptJson::checkNesting (a.thisObject, "clone");

    if (auto* root = Root::getRunningRoot())
        root->chargeMemory (expandedSize (a.thisObject, root->memoryLimit, true));

    return a.thisObject.clone();
}

//==============================================================================
juce::var arrayContains (const Args& a)
{
    if (auto* array = ScriptValues::getArray (a.thisObject))
    {
        const auto value = arg (a, 0);
        WorkMeter meter;

        for (auto& element : *array)
        {
            meter.add (1);

            if (looseEquals (value, element))
                return true;
        }
    }

    return false;
}

juce::var arrayRemove (const Args& a)
{
    if (auto* array = ScriptValues::getArray (a.thisObject))
    {
        static const juce::var none;
        const auto& value = a.numArguments > 0 ? a.arguments[0] : none;
        WorkMeter meter;

        for (int i = array->size(); --i >= 0;)
        {
            meter.add (1);

            // a removal moves the elements after it
            if (auto& element = array->getReference (i); looseEquals (value, element))
            {
                meter.add ((juce::uint64) (array->size() - i));

                // the element may be the only holder of deep nesting
                if (element.isObject())
                    HeldVar::dropHeldValue (element, &value);

                array->remove (i);
            }
        }
    }

    return {};
}

juce::var arrayJoin (const Args& a)
{
    auto* array = ScriptValues::getArray (a.thisObject);

    if (array == nullptr)
        return juce::String();

    // integers are written as digits: no text of their own
    const auto separator = scriptValueText (arg (a, 0));
    const auto separatorBytes = separator.getNumBytesAsUTF8();
    // the separators alone may pass the maximum: refused before anything is written
    const auto numSeparatorBytes = (juce::uint64) juce::jmax (0, array->size() - 1) * separatorBytes;
    Root::chargeTextGrowth (numSeparatorBytes, numSeparatorBytes);

    std::string joined;
    joined.reserve ((size_t) std::min ((juce::uint64) array->size() * (separatorBytes + 6), Root::maxTextBytes));
    WorkMeter meter;

    for (int i = 0; i < array->size(); ++i)
    {
        // every piece is checked before it is added: the text never grows past the maximum
        if (joined.size() + separatorBytes > Root::maxTextBytes)
            Root::chargeTextGrowth (joined.size() + separatorBytes);

        meter.add (1 + separatorBytes / 64);

        if (i > 0)
            joined.append (separator.toRawUTF8(), separatorBytes);

        const auto& element = array->getReference (i);
        juce::int64 number = 0;

        if (ScriptValues::readInteger (element, number))
        {
            char digits[24];
            const auto written = std::to_chars (digits, digits + sizeof (digits), number);
            joined.append (digits, written.ptr);
        }
        else
        {
            const auto converted = scriptValueText (element);
            const auto numBytes = converted.getNumBytesAsUTF8();
            Root::chargeTextGrowth (joined.size() + numBytes, joined.size() + numBytes);
            meter.add (numBytes / 64);
            joined.append (converted.toRawUTF8(), numBytes);
        }
    }

    Root::chargeTextGrowth (joined.size());

    return juce::String (juce::CharPointer_UTF8 (joined.data()), juce::CharPointer_UTF8 (joined.data() + joined.size()));
}

juce::var arrayPush (const Args& a)
{
    auto* array = ScriptValues::getArray (a.thisObject);

    if (array == nullptr)
        return {};

    // doubled at each power of two: asked for a third more, the framework
    // adds half of that again (its own growth, by half, moves the elements
    // about twice as often)
    const auto size = array->size();
    Root::chargeArrayGrowth ((juce::int64) size + a.numArguments, size);

    if (size >= 16 && (size & (size - 1)) == 0 && a.numArguments > 0)
        array->ensureStorageAllocated (std::min (size + size / 3 + 1, ScriptBuiltIns::getMaxArraySize()));

    for (int i = 0; i < a.numArguments; ++i)
        array->add (a.arguments[i]);

    return array->size();
}

juce::var arraySort (const Args& a)
{
    if (auto* array = ScriptValues::getArray (a.thisObject); array != nullptr && array->size() >= 2)
    {
        WorkMeter meter;
        introSort (array->getRawDataPointer(), array->size(), [&meter] (const juce::var& x, const juce::var& y)
        {
            meter.add (1);
            return ScriptValues::compareValues (x, y);
        });
    }

    return {};
}

juce::var arraySortNatural (const Args& a)
{
    auto* array = ScriptValues::getArray (a.thisObject);

    if (array == nullptr || array->size() < 2)
        return {};

    juce::StringArray texts;
    std::vector<size_t> numBytes;

    // the texts of the elements (a text of its own for any other value),
    // their order and the sorted array are made aside
    Root::chargeRunningMemory (3 * Root::storageBytes (array->size(), sizeof (juce::var))
                               + (juce::uint64) array->size() * Root::textBytes);
    texts.ensureStorageAllocated (array->size());
    numBytes.reserve ((size_t) array->size());
    WorkMeter meter;

    for (auto& element : *array)
    {
        texts.add (scriptValueText (element));
        numBytes.push_back (std::strlen (texts.getReference (texts.size() - 1).toRawUTF8()));
        meter.add (1 + numBytes.back() / textBytesPerUnit);
    }

    std::vector<int> order ((size_t) array->size());
    std::iota (order.begin(), order.end(), 0);

    // a comparison reads the texts up to where they differ: at most the shorter one
    introSort (order.data(), (int) order.size(), [&texts, &numBytes, &meter] (int x, int y)
    {
        meter.add (1 + juce::jmin (numBytes[(size_t) x], numBytes[(size_t) y]) / textBytesPerUnit);
        return texts[x].compareNatural (texts[y]);
    });

    juce::Array<juce::var> sorted;
    sorted.ensureStorageAllocated (array->size());

    for (auto index : order)
        sorted.add (array->getReference (index));

    array->swapWith (sorted);
    return {};
}

juce::var arrayInsert (const Args& a)
{
    auto* array = ScriptValues::getArray (a.thisObject);

    if (array == nullptr)
        return {};

    const auto index = (juce::int64) argInt (a, 0);
    Root::chargeArrayGrowth ((juce::int64) array->size() + juce::jmax (0, a.numArguments - 1), array->size());
    WorkMeter meter;

    // an insertion moves the elements after it
    if (index >= 0 && index < array->size())
        meter.add ((juce::uint64) (array->size() - index) * (juce::uint64) a.numArguments);

    for (int k = 1; k < a.numArguments; ++k)
    {
        const auto position = index + k - 1;

        if (position < 0 || position >= array->size())
            array->add (a.arguments[k]);
        else
            array->insert ((int) position, a.arguments[k]);
    }

    return {};
}

juce::var arrayIndexOf (const Args& a)
{
    auto* array = ScriptValues::getArray (a.thisObject);

    if (array == nullptr)
        return -1;

    const auto value = arg (a, 0);
    const bool typeStrict = argInt (a, 2) != 0;
    const auto start = a.numArguments >= 2 ? juce::jmax (0, argInt (a, 1)) : 0;
    using ScriptValues::kindOf;
    using ScriptValues::ValueKind;
    const auto kind = kindOf (value);

    // an integer searched among integers needs no conversions
    if (kind == ValueKind::intValue || kind == ValueKind::int64Value)
    {
        const auto wanted = (juce::int64) value;
        const auto near = (double) wanted;
        WorkMeter meter;

        for (int i = start; i < array->size(); ++i)
        {
            meter.add (1);
            const auto& element = array->getReference (i);
            const auto* elementKind = ScriptValues::kindAddressOf (element);

            // integers are read where they are stored
            if (elementKind == ScriptValues::int64KindAddress)
            {
                if (ScriptValues::payloadOf<juce::int64> (element) == wanted && ! (typeStrict && kind != ValueKind::int64Value))
                    return i;

                continue;
            }

            if (elementKind == ScriptValues::intKindAddress)
            {
                if (ScriptValues::payloadOf<int> (element) == wanted && ! (typeStrict && kind != ValueKind::intValue))
                    return i;

                continue;
            }

            // a text equals the integer when it is its text (not read as a number)
            if (elementKind == ScriptValues::textKindAddress)
            {
                if (! typeStrict && textEqualsNumberText (element.toString(), value))
                    return i;

                continue;
            }

            // One read of any other element rules most out: one that equals
            // the integer reads as a number within 1 of it (a double within
            // the framework's epsilon), or as 0 or 1 (a bool, an object).
            // NaN is looked at.
            const auto approximately = (double) element;

            if (std::abs (approximately - near) > 1.0 && approximately != 0.0 && approximately != 1.0)
                continue;

            juce::int64 stored = 0;

            if (ScriptValues::readInt64 (element, stored))
            {
                if (stored == wanted && ! (typeStrict && kind != ValueKind::int64Value))
                    return i;

                continue;
            }

            if (typeStrict && kindOf (element) != kind)
                continue;

            if (element.isInt64() || element.isInt() ? (juce::int64) element == wanted : ScriptValues::looselyEqual (element, value))
                return i;
        }

        return -1;
    }

    WorkMeter meter;

    for (int i = start; i < array->size(); ++i)
    {
        meter.add (1);
        const auto& element = array->getReference (i);

        if (typeStrict && kindOf (element) != kind)
            continue;

        if (ScriptValues::looselyEqual (element, value))
            return i;
    }

    return -1;
}

juce::var arrayIsArray (const Args& a)
{
    return arg (a, 0).isArray();
}

juce::var arrayReverse (const Args& a)
{
    // in place: the elements swap, nothing is allocated
    if (auto* array = ScriptValues::getArray (a.thisObject); array != nullptr && array->size() > 1)
    {
        Root::chargeRunningBudget ((juce::uint64) array->size());
        std::reverse (array->begin(), array->end());
    }

    return {};
}

juce::var arrayReserve (const Args& a)
{
    if (auto* array = ScriptValues::getArray (a.thisObject))
    {
        const auto count = argInt (a, 0);

        // the same bound as an array grown by index
        if (count > ScriptBuiltIns::getMaxArraySize())
            throw juce::String ("Can't reserve " + juce::String (count) + " elements: the maximum array size is "
                                + juce::String (ScriptBuiltIns::getMaxArraySize()));

        Root::chargeArrayGrowth (count, array->size());
        array->ensureStorageAllocated (count);
    }

    return {};
}

juce::var arrayClear (const Args& a)
{
    if (auto* array = ScriptValues::getArray (a.thisObject))
    {
        // each element may be the only holder of deep nesting; the array
        // keeps its room. Dropping each is work.
        WorkMeter meter;

        for (auto& element : *array)
        {
            meter.add (1);

            if (element.isObject())
                HeldVar::dropHeldValue (element, nullptr);
        }

        array->clearQuick();
    }

    return {};
}

//==============================================================================
juce::String textOf (const Args& a) { return scriptValueText (a.thisObject); }

/** The argument's text without a copy when it is a text; void beyond the last one. */
ScriptValues::TextOf argText (const Args& a, int index)
{
    static const juce::var none;
    return ScriptValues::TextOf (index < a.numArguments ? a.arguments[index] : none);
}

/** Charges a text made from another one (so no longer than the maximum): its bytes, in time and memory. */
juce::var chargedText (juce::String text)
{
    const auto numBytes = text.getNumBytesAsUTF8();
    Root::chargeRunningBudget (numBytes);
    Root::chargeTextGrowth (numBytes);
    return text;
}

juce::var stringSubstring (const Args& a)
{
    const ScriptValues::TextOf text (a.thisObject);
    const auto start = juce::jmax (0, argInt (a, 0)), end = argInt (a, 1);
    Root::chargeRunningBudget ((juce::uint64) juce::jmin (start, juce::jmax (0, end)));

    // the framework's substring, with the bytes of the part known as it is cut
    if (end <= start)
        return juce::String();

    auto from = text.get().getCharPointer();
    int i = 0;

    for (; i < start; ++i, ++from)
        if (from.isEmpty())
            return juce::String();

    auto to = from;

    for (; i < end && ! to.isEmpty(); ++i)
        ++to;

    const auto numBytes = (juce::uint64) (to.getAddress() - from.getAddress());
    Root::chargeRunningBudget (numBytes);
    Root::chargeTextGrowth (numBytes);

    // the whole text is shared, not copied
    if (start == 0 && to.isEmpty())
        return text.get();

    return juce::String (from, to);
}

/** The text's index of the part; a byte search where both are plain ASCII
    (the same result), the framework's search otherwise. */
int indexOfText (const juce::String& text, const char* partBytes)
{
    if (*partBytes == 0)
        return 0;

    for (auto* p = partBytes; *p != 0; ++p)
    {
        if ((unsigned char) *p >= 0x80)
        {
            // UTF-8 matches only at character starts: a byte search, counted
            const auto* textBytes = text.toRawUTF8();
            WorkMeter meter;
            const auto found = findBytes (textBytes, std::strlen (textBytes), partBytes, std::strlen (partBytes), false, meter);
            return found < 0 ? -1 : charactersIn (textBytes, found);
        }
    }

    // one search, charged for what it read: up to the match or the whole text
    const auto* textBytes = text.toRawUTF8();
    const auto* found = std::strstr (textBytes, partBytes);
    Root::chargeRunningBudget (found != nullptr ? (juce::uint64) (found - textBytes) : std::strlen (textBytes));

    if (found == nullptr)
        return -1;

    // before the match the characters are counted, not the bytes
    if (anyNonAscii (textBytes, found))
        return charactersIn (textBytes, found - textBytes);

    return (int) (found - textBytes);
}

juce::var stringIndexOf (const Args& a)
{
    // a number searched for is written in place
    const ScriptValues::TextBytes part (arg (a, 0));
    return indexOfText (ScriptValues::TextOf (a.thisObject).get(), part.bytes);
}

juce::var stringCharAt (const Args& a)
{
    const auto position = argInt (a, 0);
    Root::chargeRunningBudget ((juce::uint64) juce::jmax (0, position));
    return ScriptValues::TextOf (a.thisObject).get().substring (position, position < std::numeric_limits<int>::max() ? position + 1 : position);
}

juce::var stringCharCodeAt (const Args& a)
{
    const ScriptValues::TextOf text (a.thisObject);
    const auto position = argInt (a, 0);

    if (position < 0)
        return 0;

    // one walk to the character (0 past the end): bytes while they are plain ASCII
    Root::chargeRunningBudget ((juce::uint64) position);
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.get().toRawUTF8());
    int i = 0;

    for (; i < position && bytes[i] != 0 && bytes[i] < 0x80; ++i)
    {
    }

    if (i == position)
        return (int) bytes[i] < 0x80 ? (int) bytes[i] : (int) juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + i)).operator*();

    auto p = juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + i));

    for (; i < position; ++i)
    {
        if (p.isEmpty())
            return 0;

        ++p;
    }

    return (int) *p;
}

juce::var stringFromCharCode (const Args& a)
{
    const auto code = argInt (a, 0);

    // no text holds a character outside Unicode or a lone surrogate
    if (code <= 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return juce::String();

    return juce::String::charToString ((juce::juce_wchar) code);
}

juce::var stringReplace (const Args& a)
{
    const auto text = textOf (a);
    const auto search = scriptValueText (arg (a, 0));

    if (search.isEmpty())
        return text;

    // every match left to right, the search going on after it: one pass, counted
    const auto replacement = scriptValueText (arg (a, 1));
    const auto* textBytes = text.toRawUTF8();
    const auto numTextBytes = std::strlen (textBytes);
    const auto numSearchBytes = std::strlen (search.toRawUTF8());
    const auto numReplacementBytes = std::strlen (replacement.toRawUTF8());
    WorkMeter meter;

    // a text that grows is measured before it is made
    if (numReplacementBytes > numSearchBytes)
    {
        juce::uint64 numBytes = numTextBytes;

        for (size_t from = 0;;)
        {
            const auto found = findBytes (textBytes + from, numTextBytes - from, search.toRawUTF8(), numSearchBytes, false, meter);

            if (found < 0)
                break;

            numBytes += numReplacementBytes - numSearchBytes;
            Root::chargeTextGrowth (numBytes, numBytes);
            from += (size_t) found + numSearchBytes;
        }
    }

    std::string result;
    size_t done = 0;

    for (;;)
    {
        const auto found = findBytes (textBytes + done, numTextBytes - done, search.toRawUTF8(), numSearchBytes, false, meter);
        const auto numKept = found < 0 ? numTextBytes - done : (size_t) found;
        const auto added = numKept + (found < 0 ? 0 : numReplacementBytes);

        if (result.size() + added > Root::maxTextBytes)
            Root::chargeTextGrowth (result.size() + added);

        meter.add (1 + added / 64);
        result.append (textBytes + done, numKept);

        if (found < 0)
            break;

        result.append (replacement.toRawUTF8(), numReplacementBytes);
        done += numKept + numSearchBytes;
    }

    Root::chargeTextGrowth (result.size());
    return juce::String (juce::CharPointer_UTF8 (result.data()), juce::CharPointer_UTF8 (result.data() + result.size()));
}

juce::var stringSplit (const Args& a)
{
    const ScriptValues::TextOf textValue (a.thisObject);
    const auto separatorValue = argText (a, 0);
    const auto& text = textValue.get();
    const auto& separator = separatorValue.get();
    juce::Array<juce::var> pieces;

    if (text.isEmpty())
        return pieces;

    const auto numTextBytes = std::strlen (text.toRawUTF8());
    Root::chargeRunningBudget (numTextBytes);

    // a piece is a text of its own as well as an element
    const auto chargePieces = [numTextBytes] (juce::int64 numPieces)
    {
        Root::chargeArrayGrowth (numPieces, 0);
        Root::chargeRunningMemory (numTextBytes + (juce::uint64) numPieces * 64);
    };

    if (separator.isEmpty())
    {
        chargePieces (text.length());
        pieces.ensureStorageAllocated (text.length());

        WorkMeter meter;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            meter.add (1);
            pieces.add (juce::String::charToString (p.getAndAdvance()));
        }

        return pieces;
    }

    const auto cut = separator[0];
    int numPieces = 1;

    for (auto p = text.getCharPointer(); ;)
    {
        const auto c = p.getAndAdvance();

        if (c == 0)
            break;

        numPieces += c == cut ? 1 : 0;
    }

    // room for every piece at once: growing moves the elements again and again
    chargePieces (numPieces);
    pieces.ensureStorageAllocated (numPieces);
    auto start = text.getCharPointer();

    WorkMeter meter;

    for (auto p = start; ;)
    {
        const auto end = p;
        const auto c = p.getAndAdvance();

        if (c == cut || c == 0)
        {
            meter.add (1);
            pieces.add (juce::String (start, end));
            start = p;
        }

        if (c == 0)
            break;
    }

    return pieces;
}

juce::var stringLastIndexOf (const Args& a)
{
    ScriptValues::TextBytes part (arg (a, 0));

    if (part.getSize() == 0)
        return -1;

    const auto text = textOf (a);
    const auto* textBytes = text.toRawUTF8();
    WorkMeter meter;
    const auto found = findBytes (textBytes, std::strlen (textBytes), part.bytes, part.getSize(), true, meter);
    return found < 0 ? -1 : charactersIn (textBytes, found);
}

juce::var stringToLowerCase (const Args& a) { return chargedText (textOf (a).toLowerCase()); }
juce::var stringToUpperCase (const Args& a) { return chargedText (textOf (a).toUpperCase()); }
juce::var stringTrim (const Args& a) { return chargedText (ScriptBuiltIns::trim (textOf (a))); }

juce::var stringConcat (const Args& a)
{
    // the size is checked before anything is copied, and the text made at once
    juce::StringArray parts;
    parts.add (textOf (a));

    for (int i = 0; i < a.numArguments; ++i)
        parts.add (scriptValueText (a.arguments[i]));

    juce::uint64 numBytes = 0;

    for (auto& part : parts)
        numBytes += std::strlen (part.toRawUTF8());

    Root::chargeTextGrowth (numBytes);
    Root::chargeRunningBudget (numBytes);

    std::string joined;
    joined.reserve ((size_t) numBytes);

    for (auto& part : parts)
        joined.append (part.toRawUTF8());

    return juce::String (juce::CharPointer_UTF8 (joined.data()), juce::CharPointer_UTF8 (joined.data() + joined.size()));
}
} // namespace script_builtins_detail

bool ScriptValues::looselyEqual (const juce::var& a, const juce::var& b)
{
    return script_builtins_detail::equalWithin (a, b);
}

juce::var ScriptBuiltIns::parseInt (const juce::var& value)
{
    if (value.isDouble())
        return ScriptValues::doubleToInt32 ((double) value);

    // read in place: the white space before the number is skipped, the
    // white space after it adds no digit (a copy without it cost the text's length)
    ScriptValues::TextBytes text (value);
    const auto* p = text.bytes;
    Root::chargeRunningBudget (text.getSize() / textBytesPerUnit);

    while (script_builtins_detail::isWhite ((unsigned char) *p))
        ++p;

    if (*p != '0')
        return (juce::int64) std::strtoll (p, nullptr, 10);

    juce::uint64 result = 0;

    if (p[1] == 'x')
    {
        for (p += 2; *p != 0; ++p)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((unsigned char) *p);

            if (digit >= 0)
                result = (result << 4) | (juce::uint64) digit;
        }

        return (juce::int64) result;
    }

    for (; *p != 0; ++p)
        if (*p >= '0' && *p <= '7')
            result = (result << 3) | (juce::uint64) (*p - '0');

    return (juce::int64) (result & 0x7fffffffffffffffull);
}

juce::String ScriptBuiltIns::typeName (const juce::var& v)
{
    // made once: typeof on the audio thread allocates nothing
    static const juce::String names[] = { "void", "string", "number", "function", "object", "undefined" };

    if (v.isVoid())
        return names[0];

    if (v.isString())
        return names[1];

    if (v.isInt() || v.isDouble() || v.isInt64() || v.isBool())
        return names[2];

    if (ScriptValues::isFunctionObject (v) || v.isMethod())
        return names[3];

    if (v.isObject())
        return names[4];

    return names[5];
}

juce::String ScriptBuiltIns::trim (const juce::String& text)
{
    using script_builtins_detail::isWhite;

    auto start = text.getCharPointer();

    while (isWhite (*start))
        ++start;

    auto end = start.findTerminatingNull();

    while (end.getAddress() > start.getAddress())
    {
        auto previous = end;
        --previous;

        if (! isWhite (*previous))
            break;

        end = previous;
    }

    return juce::String (start, end);
}

int ScriptBuiltIns::getMaxArraySize() noexcept
{
    return Root::maxArraySize;
}

//==============================================================================
namespace script_builtins_detail
{
using Method = ScriptBuiltIns::Method;
using MethodTable = ScriptBuiltIns::MethodTable;

constexpr auto any = ApiClass::anyThread;
constexpr auto notOnAudio = ApiClass::notOnAudioThread;

// "true": runs no script code and reads the value it is called on before it changes anything
constexpr Method rootNatives[] = {
    { "exec", exec, notOnAudio },
    { "eval", eval, notOnAudio },
    { "trace", trace, notOnAudio },
    { "charToInt", charToInt, any },
    { "parseInt", parseInt, any },
    { "typeof", typeOf, any },
};

constexpr Method objectMethods[] = {
    { "dump", dump, any },
    { "clone", clone, notOnAudio },
};

constexpr Method arrayMethods[] = {
    { "contains", arrayContains, any, true },
    { "remove", arrayRemove, any },
    { "join", arrayJoin, notOnAudio, true },
    { "push", arrayPush, any, true },
    { "sort", arraySort, any },
    { "sortNatural", arraySortNatural, notOnAudio },
    { "insert", arrayInsert, any },
    { "indexOf", arrayIndexOf, any, true },
    { "isArray", arrayIsArray, any },
    { "reverse", arrayReverse, any },
    { "reserve", arrayReserve, notOnAudio },
    { "clear", arrayClear, any },
};

constexpr Method stringMethods[] = {
    { "substring", stringSubstring, notOnAudio, true },
    { "indexOf", stringIndexOf, any, true },
    { "charAt", stringCharAt, notOnAudio, true },
    { "charCodeAt", stringCharCodeAt, any, true },
    { "fromCharCode", stringFromCharCode, notOnAudio, true },
    { "replace", stringReplace, notOnAudio, true },
    { "split", stringSplit, notOnAudio, true },
    { "lastIndexOf", stringLastIndexOf, any, true },
    { "toLowerCase", stringToLowerCase, notOnAudio, true },
    { "toUpperCase", stringToUpperCase, notOnAudio, true },
    { "trim", stringTrim, notOnAudio, true },
    { "concat", stringConcat, notOnAudio, true },
};

constexpr Method jsonMethods[] = {
    { "stringify", trace, notOnAudio },
};

constexpr Method integerMethods[] = {
    { "parseInt", parseInt, any },
};

template <size_t size>
constexpr MethodTable tableOf (const char* className, const Method (&methods)[size]) noexcept
{
    return { className, methods, methods + size };
}

constexpr MethodTable allTables[] = { tableOf ("", rootNatives),          tableOf ("Object", objectMethods),
                                      tableOf ("Array", arrayMethods),      tableOf ("String", stringMethods),
                                      tableOf ("JSON", jsonMethods),        tableOf ("Integer", integerMethods) };

/** Declares the rule of every built-in method, once. */
void declareRules() noexcept
{
    static const bool declared = []
    {
        for (const auto& table : allTables)
            for (auto* m = table.begin; m != table.end; ++m)
                NativeFunctionRules::declare (m->function, m->rule, table.className);

        // the names typeof gives are made here, not at its first call on the audio thread
        ScriptBuiltIns::typeName ({});
        return true;
    }();

    juce::ignoreUnused (declared);
}

/** Adds the table's methods; their names are made once, as every engine adds them. */
template <const auto& methods>
void setMethods (juce::DynamicObject& o)
{
    declareRules();

    static const auto names = []
    {
        std::vector<juce::Identifier> n;

        for (const auto& m : methods)
            n.emplace_back (m.name);

        return n;
    }();

    for (size_t i = 0; i < names.size(); ++i)
        o.setMethod (names[i], methods[i].function);
}
} // namespace script_builtins_detail

const ScriptBuiltIns::MethodTable* ScriptBuiltIns::getMethodTables (int& numTables) noexcept
{
    numTables = (int) std::size (script_builtins_detail::allTables);
    return script_builtins_detail::allTables;
}

bool ScriptBuiltIns::isBuiltIn (Function function) noexcept
{
    for (const auto& table : script_builtins_detail::allTables)
        for (auto* m = table.begin; m != table.end; ++m)
            if (m->function == function)
                return true;

    return false;
}

bool ScriptBuiltIns::runsNoScriptCode (Function function) noexcept
{
    for (const auto& table : script_builtins_detail::allTables)
        for (auto* m = table.begin; m != table.end; ++m)
            if (m->function == function && m->runsNoScriptCode)
                return true;

    return false;
}

void Root::addRootNatives()
{
    script_builtins_detail::setMethods<script_builtins_detail::rootNatives> (*this);
}

Root::ObjectClass::ObjectClass()
{
    script_builtins_detail::setMethods<script_builtins_detail::objectMethods> (*this);
}

juce::Identifier Root::ObjectClass::getClassName()
{
    static const juce::Identifier name ("Object");
    return name;
}

Root::ArrayClass::ArrayClass()
{
    script_builtins_detail::setMethods<script_builtins_detail::arrayMethods> (*this);
}

juce::Identifier Root::ArrayClass::getClassName()
{
    static const juce::Identifier name ("Array");
    return name;
}

Root::StringClass::StringClass()
{
    script_builtins_detail::setMethods<script_builtins_detail::stringMethods> (*this);
}

juce::Identifier Root::StringClass::getClassName()
{
    static const juce::Identifier name ("String");
    return name;
}

Root::JSONClass::JSONClass()
{
    script_builtins_detail::setMethods<script_builtins_detail::jsonMethods> (*this);
}

juce::Identifier Root::JSONClass::getClassName()
{
    static const juce::Identifier name ("JSON");
    return name;
}

Root::IntegerClass::IntegerClass()
{
    script_builtins_detail::setMethods<script_builtins_detail::integerMethods> (*this);
}

juce::Identifier Root::IntegerClass::getClassName()
{
    static const juce::Identifier name ("Integer");
    return name;
}

//==============================================================================
ScriptBufferFactory::ScriptBufferFactory()
{
    static const bool declared = []
    {
        NativeFunctionRules::declare (&ScriptBufferFactory::create, ApiClass::notOnAudioThread, "Buffer");
        NativeFunctionRules::declare (&juce::VariantBuffer::Factory::referTo, ApiClass::anyThread, "Buffer");
        return true;
    }();

    juce::ignoreUnused (declared);

    static const juce::Identifier createId ("create");
    setMethod (createId, &ScriptBufferFactory::create);
}

juce::var ScriptBufferFactory::create (const juce::var::NativeFunctionArgs& args)
{
    const auto numSamples = args.numArguments == 1 ? ScriptValues::toInt32 (args.arguments[0]) : 0;

    if (numSamples <= 0)
        return juce::var (new juce::VariantBuffer (0));

    // the samples are the script's data, refused before they are allocated
    Root::chargeRunningMemory (Root::containerBytes + (juce::uint64) numSamples * sizeof (float));
    return juce::var (new juce::VariantBuffer (numSamples));
}

} // namespace orva
