// Literals, binary and logical operators and the value rules they share.

#include "engine/scripting/interpreter/BlockProcessingObject.h"
#include "engine/scripting/interpreter/ScriptNodes.h"
#include "engine/scripting/interpreter/ScriptStack.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace orva
{

namespace script_operators_detail
{
/** Loose equality whose refusal (arrays that contain themselves) is located at the operator. */
bool locatedEqual (const Root::CodeLocation& location, const juce::var& a, const juce::var& b)
{
    try
    {
        return ScriptValues::looselyEqual (a, b);
    }
    catch (const juce::String& message)
    {
        location.throwError (message);
    }
}

/** Compares two texts; the bytes read count as work of the run, located at the operator. */
int chargedCompare (const Root::CodeLocation& location, const juce::String& a, const juce::String& b)
{
    size_t numBytes = 0;
    const auto result = compareTexts (a, b, numBytes);

    if (numBytes >= textBytesPerUnit)
        Root::chargeAt (location, [numBytes] { Root::chargeRunningBudget (numBytes / textBytesPerUnit); });

    return result;
}

constexpr double int32Range = 4294967296.0;

double positiveInfinity() noexcept { return std::numeric_limits<double>::infinity(); }

juce::int64 wrapAdd (juce::int64 a, juce::int64 b) noexcept { return (juce::int64) ((juce::uint64) a + (juce::uint64) b); }
juce::int64 wrapSub (juce::int64 a, juce::int64 b) noexcept { return (juce::int64) ((juce::uint64) a - (juce::uint64) b); }
juce::int64 wrapMul (juce::int64 a, juce::int64 b) noexcept { return (juce::int64) ((juce::uint64) a * (juce::uint64) b); }

int low32 (juce::int64 a) noexcept { return (int) (juce::uint32) (juce::uint64) a; }
int shiftAmount (juce::int64 b) noexcept { return (int) ((juce::uint64) b & 31u); }

void checkSecondBufferSize (const juce::VariantBuffer& a, const juce::VariantBuffer& b, int sizeInMessage)
{
    if (b.getSize() < a.getSize())
        throw juce::String ("second buffer too small: " + juce::String (sizeInMessage));
}

float toSanitisedFloat (const juce::var& v)
{
    return ScriptValues::sanitise ((float) ScriptValues::toDouble (v));
}

enum class BufferOp { add, subtract, multiply };

juce::var bufferArithmetic (const BinaryOperator& op, const juce::var& a, const juce::var& b, BufferOp type)
{
    auto* ba = ScriptValues::getBuffer (a);

    if (ba == nullptr)
        return op.BinaryOperator::combineObjects (a, b);

    const auto n = ba->getSize();

    if (auto* bb = ScriptValues::getBuffer (b))
    {
        if (bb->getSize() != n)
            op.location.reportError ("Buffer size mismatch: " + juce::String (bb->getSize()) + " vs. " + juce::String (n));

        checkSecondBufferSize (*ba, *bb, type == BufferOp::multiply ? bb->getSize() : n);

        if (n > 0)
        {
            auto* dst = ba->getWritePointer();
            auto* src = bb->getReadPointer();

            switch (type)
            {
                case BufferOp::add:      juce::FloatVectorOperations::add (dst, src, n); break;
                case BufferOp::subtract: juce::FloatVectorOperations::subtract (dst, src, n); break;
                case BufferOp::multiply: juce::FloatVectorOperations::multiply (dst, src, n); break;
            }
        }

        return a;
    }

    applyToBuffer (type == BufferOp::add ? BufferScalarOp::add : type == BufferOp::subtract ? BufferScalarOp::subtract : BufferScalarOp::multiply,
                   *ba, b);
    return a;
}
} // namespace script_operators_detail

void applyToBuffer (BufferScalarOp op, juce::VariantBuffer& buffer, const juce::var& number)
{
    const auto x = script_operators_detail::toSanitisedFloat (number);
    const auto n = buffer.getSize();

    if (n <= 0)
        return;

    auto* dst = buffer.getWritePointer();

    switch (op)
    {
        case BufferScalarOp::add:      juce::FloatVectorOperations::add (dst, x, n); break;
        case BufferScalarOp::subtract: juce::FloatVectorOperations::add (dst, -x, n); break;
        case BufferScalarOp::multiply: juce::FloatVectorOperations::multiply (dst, x, n); break;
        case BufferScalarOp::none:     break;
    }
}

//==============================================================================
int ScriptValues::doubleToInt32 (double d) noexcept
{
    if (! std::isfinite (d))
        return 0;

    auto t = std::fmod (std::trunc (d), script_operators_detail::int32Range);

    if (t < 0)
        t += script_operators_detail::int32Range;

    return (int) (juce::uint32) t;
}

juce::int64 ScriptValues::doubleToInt64 (double d) noexcept
{
    if (std::isnan (d))
        return 0;

    if (d >= 9223372036854775807.0)
        return std::numeric_limits<juce::int64>::max();

    if (d <= -9223372036854775808.0)
        return std::numeric_limits<juce::int64>::min();

    return (juce::int64) d;
}

//==============================================================================
namespace script_conversions_detail
{
/** Bytes read between two charges: a text of megabytes is read in many steps,
    each of which may end the run. */
constexpr size_t scanStep = (size_t) 1 << 16;

/** Non-ASCII characters decoded between two charges (each is a lookup). */
constexpr int decodeStep = 1024;

inline bool isAsciiSpace (unsigned char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }
inline bool isDigit (unsigned char c) noexcept { return c >= '0' && c <= '9'; }

/** Past the bytes for which the test holds, charged step by step. */
template <typename Test>
const char* skipBytes (const char* p, Test test)
{
    for (;;)
    {
        size_t n = 0;

        while (n < scanStep && test ((unsigned char) p[n]))
            ++n;

        p += n;
        Root::chargeRunningBudget (n / textBytesPerUnit);

        if (n < scanStep)
            return p;
    }
}

/** Past the white space the framework skips: ASCII white space byte by byte,
    any other character as the framework tells it. */
const char* skipWhitespace (const char* p)
{
    int decoded = 0;

    for (;;)
    {
        p = skipBytes (p, isAsciiSpace);

        if ((unsigned char) *p < 0x80)
            return p;

        juce::CharPointer_UTF8 c (p);

        if (! juce::CharacterFunctions::isWhitespace (*c))
            return p;

        ++c;
        p = c.getAddress();

        if (++decoded == decodeStep)
        {
            decoded = 0;
            Root::chargeRunningBudget (decodeStep);
        }
    }
}

/** The integer reading of the framework's texts (C's strtoll): ASCII white
    space, an optional sign, decimal digits; a value beyond the 64-bit range
    is its nearest end. */
juce::int64 readInteger (const char* p)
{
    p = skipBytes (p, isAsciiSpace);
    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    constexpr auto largest = (juce::uint64) std::numeric_limits<juce::int64>::max();
    const auto limit = negative ? largest + 1 : largest;
    juce::uint64 v = 0;
    bool beyond = false;

    for (;;)
    {
        size_t n = 0;

        for (; n < scanStep && isDigit ((unsigned char) p[n]); ++n)
        {
            const auto digit = (juce::uint64) (p[n] - '0');

            if (v > (limit - digit) / 10)
                beyond = true;
            else
                v = v * 10 + digit;
        }

        p += n;
        Root::chargeRunningBudget (n / textBytesPerUnit);

        if (n < scanStep)
            break;
    }

    if (beyond)
        return negative ? std::numeric_limits<juce::int64>::min() : std::numeric_limits<juce::int64>::max();

    return negative ? (juce::int64) (0 - v) : (juce::int64) v;
}

/** True when the text from p on spells the word (ASCII, any case) with
    nothing but white space after it. */
bool isWordThenSpace (const char* p, const char* word)
{
    for (; *word != 0; ++p, ++word)
        if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) *p) != (juce::juce_wchar) *word)
            return false;

    return *skipWhitespace (p) == 0;
}
} // namespace script_conversions_detail

int ScriptValues::textToInt32 (const juce::String& text)
{
    // the framework's 32-bit reading is the 64-bit one cut to its low bits (C's atoi)
    return (int) (juce::uint32) (juce::uint64) script_conversions_detail::readInteger (text.toRawUTF8());
}

juce::int64 ScriptValues::textToInt64 (const juce::String& text)
{
    return script_conversions_detail::readInteger (text.toRawUTF8());
}

double ScriptValues::textToDouble (const juce::String& text)
{
    using namespace script_conversions_detail;

    const auto* start = skipWhitespace (text.toRawUTF8());

    // The digits are read here first, charged; the framework then reads the
    // same number (its own loops cost a little per byte, and it stops where
    // these do).
    auto* p = start;
    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    bool nonZero = false;
    const auto skipDigits = [&nonZero] (const char* q)
    {
        const auto* end = skipBytes (q, isDigit);

        for (; q < end && ! nonZero; ++q)
            nonZero = *q != '0';

        return end;
    };

    const auto* mantissa = p;
    p = skipDigits (p);

    if (*p == '.')
        p = skipDigits (p + 1);

    const bool hasDigits = p > mantissa + (*mantissa == '.' ? 1 : 0);

    if (hasDigits && (*p == 'e' || *p == 'E'))
    {
        auto* e = p + 1;
        const bool negativeExponent = *e == '-';

        if (*e == '-' || *e == '+')
            ++e;

        e = skipBytes (e, [] (unsigned char c) { return c == '0'; });
        const auto* significant = e;
        e = skipBytes (e, isDigit);

        // an exponent the framework's reading would overflow: the number is
        // beyond any double, or closer to zero than any
        if (e - significant > 9)
        {
            const auto magnitude = nonZero && ! negativeExponent ? std::numeric_limits<double>::infinity() : 0.0;
            return negative ? -magnitude : magnitude;
        }
    }

    return juce::CharacterFunctions::getDoubleValue (juce::CharPointer_UTF8 (start));
}

bool ScriptValues::textToBool (const juce::String& text)
{
    using namespace script_conversions_detail;

    // the framework's rule: a non-zero integer value, or "true" or "yes" trimmed
    if (textToInt32 (text) != 0)
        return true;

    const auto* p = skipWhitespace (text.toRawUTF8());
    return isWordThenSpace (p, "true") || isWordThenSpace (p, "yes");
}

ScriptValues::TextBytes::TextBytes (const juce::var& v)
{
    juce::int64 n = 0;

    if (v.isBool())
    {
        buffer[0] = (bool) v ? '1' : '0';
        size = 1;
    }
    else if (readInteger (v, n))
    {
        const auto written = std::to_chars (buffer, buffer + sizeof (buffer) - 1, n);
        size = (size_t) (written.ptr - buffer);
    }
    else
    {
        text = scriptValueText (v);
        bytes = text.toRawUTF8();
    }
}

void ScriptValues::chargeArgumentAt (const juce::var& textOrArray, const Root::CodeLocation& location)
{
    juce::uint64 units = 0;

    if (auto* array = textOrArray.getArray())
    {
        units = (juce::uint64) juce::jmin (array->size(), (int) Root::budgetCheckInterval);
    }
    else
    {
        constexpr size_t bytesOfAStep = Root::budgetCheckInterval * textBytesPerUnit;
        units = ::strnlen (textOrArray.toString().toRawUTF8(), bytesOfAStep) / textBytesPerUnit;
    }

    // a short one is no step of its own
    if (units >= Root::budgetCheckInterval / 8)
        Root::chargeAt (location, [units] { Root::chargeRunningBudget (units); });
}

float ScriptValues::sanitise (float value) noexcept
{
    FloatSanitizers::sanitizeFloatNumber (value);
    return value;
}

ScriptValues::ValueKind ScriptValues::kindOf (const juce::var& v) noexcept
{
    if (v.isVoid())       return ValueKind::voidValue;
    if (v.isUndefined())  return ValueKind::undefinedValue;
    if (v.isInt())        return ValueKind::intValue;
    if (v.isInt64())      return ValueKind::int64Value;
    if (v.isBool())       return ValueKind::boolValue;
    if (v.isDouble())     return ValueKind::doubleValue;
    if (v.isString())     return ValueKind::stringValue;
    if (v.isArray())      return ValueKind::arrayValue;
    if (v.isBinaryData()) return ValueKind::binaryValue;
    if (v.isMethod())     return ValueKind::methodValue;
    return ValueKind::objectValue;
}

bool ScriptValues::isFunctionObject (const juce::var& v) noexcept
{
    return getObjectOfType<Root::FunctionObject> (v) != nullptr;
}

int ScriptValues::compareValues (const juce::var& a, const juce::var& b)
{
    if (isNumberOrUndefined (a) && isNumberOrUndefined (b))
    {
        if (! a.isDouble() && ! b.isDouble())
        {
            const auto ia = toInt32 (a), ib = toInt32 (b);
            return ia == ib ? 0 : (ia > ib ? 1 : -1);
        }

        const auto da = (double) a, db = (double) b;

        if (da == db)
            return 0;

        return da > db ? 1 : -1;
    }

    if (isVoidOrUndefined (a) && isVoidOrUndefined (b))
        return 0;

    if (a.isObject())
        throw juce::String ("Can't compare arrays or objects");

    return 0;
}

//==============================================================================
juce::var Root::Expression::evaluate (const Scope&)
{
    return juce::var::undefined();
}

void Root::Expression::assign (const Scope&, const juce::var&)
{
    location.reportError ("Cannot assign to this expression!");
}

Root::StatementResult Root::Statement::execute (const Scope&, juce::var*)
{
    return Normal;
}

//==============================================================================
BinaryOperator::BinaryOperator (const Root::CodeLocation& l, ExpPtr& a, ExpPtr& b, const char* op) noexcept
    : BinaryOperatorBase (l, a, b, op)
{
    // the exact type: a cast would cost every parse of an operator
    if (auto* r = rhs.get(); r != nullptr && typeid (*r) == typeid (LiteralValue))
        if (auto* literal = static_cast<LiteralValue*> (r); ScriptValues::readInteger (literal->value, literalInteger))
            integerLiteral = &literal->value;
}

juce::var BinaryOperator::evaluate (const Root::Scope& s)
{
    // a long chain of operators nests as deeply as it is long
    ScriptStack::check (location);

    // an integer literal on the right needs no reading at each run
    if (integerLiteral != nullptr)
    {
        juce::int64 x = 0;

        if (auto* pa = lhs->getValuePointer (s))
            return ScriptValues::readInteger (*pa, x) ? combineIntegers (x, literalInteger) : combine (*pa, *integerLiteral);

        const auto a = lhs->evaluate (s);
        return ScriptValues::readInteger (a, x) ? combineIntegers (x, literalInteger) : combine (a, *integerLiteral);
    }

    // Operands that only read stored values are combined in place: the right
    // one runs no code that could change the left one meanwhile.
    if (auto* pb = rhs->getValuePointer (s))
    {
        // reading the left one runs no code either, so pb still holds
        if (auto* pa = lhs->getValuePointer (s))
            return combine (*pa, *pb);

        // the left one may have changed what the right one reads (an element
        // is found only while its value is an array)
        const auto a = lhs->evaluate (s);

        if (auto* b = rhs->getValuePointer (s))
            return combine (a, *b);

        return combine (a, rhs->evaluate (s));
    }

    const auto a = lhs->evaluate (s);
    const auto b = rhs->evaluate (s);
    return combine (a, b);
}

juce::var BinaryOperator::combine (const juce::var& a, const juce::var& b) const
{
    using namespace ScriptValues;

    // the common kinds first
    juce::int64 x = 0, y = 0;

    if (readInteger (a, x) && readInteger (b, y))
        return combineIntegers (x, y);

    if (a.isDouble() && b.isDouble())
        return combineDoubles ((double) a, (double) b);

    if (isNumberOrUndefined (a) && isNumberOrUndefined (b))
    {
        if (a.isDouble() || b.isDouble())
            return combineDoubles ((double) a, (double) b);

        return combineIntegers ((juce::int64) a, (juce::int64) b);
    }

    if (isVoidOrUndefined (a) && isVoidOrUndefined (b))
        return combineUndefined();

    if (a.isObject())
        return combineObjects (a, b);

    if (isNumberOrUndefined (a) && getBuffer (b) != nullptr)
        return combineObjects (a, b);

    return combineStrings (scriptValueText (a), scriptValueText (b));
}

juce::var BinaryOperator::combineObjects (const juce::var& a, const juce::var&) const
{
    return notAllowed (a.isArray() ? "Array" : "Object");
}

juce::var BinaryOperator::notAllowed (const char* typeName) const
{
    const juce::String token (operation);
    const auto tokenName = token.startsWithChar ('$') ? token.substring (1) : "'" + token + "'";
    location.reportError (tokenName + " is not allowed on the " + typeName + " type");
    return {};
}

//==============================================================================

#define OV_DEFAULT_COMBINERS(Name) \
    juce::var Name::combineUndefined() const { return BinaryOperator::combineUndefined(); }

#define OV_NOT_ALLOWED_ON_OBJECTS(Name) \
    juce::var Name::combineObjects (const juce::var& a, const juce::var& b) const { return BinaryOperator::combineObjects (a, b); }

#define OV_NOT_ALLOWED_ON_STRINGS(Name) \
    juce::var Name::combineStrings (const juce::String& a, const juce::String& b) const { return BinaryOperator::combineStrings (a, b); }

#define OV_NOT_ALLOWED_ON_DOUBLES(Name) \
    juce::var Name::combineDoubles (double a, double b) const { return BinaryOperator::combineDoubles (a, b); }

// "+", "-", "*"
OV_DEFAULT_COMBINERS (AdditionOp)
juce::var AdditionOp::combineIntegers (juce::int64 a, juce::int64 b) const { return script_operators_detail::wrapAdd (a, b); }
juce::var AdditionOp::combineDoubles (double a, double b) const { return a + b; }
juce::var AdditionOp::combineStrings (const juce::String& a, const juce::String& b) const
{
    Root::chargeAt (location, [&]
    {
        const auto numBytes = std::strlen (a.toRawUTF8()) + std::strlen (b.toRawUTF8());
        Root::chargeTextGrowth (numBytes);
        Root::chargeRunningBudget (numBytes / textBytesPerUnit); // copying a text of megabytes is work of many units
    });

    return a + b;
}
juce::var AdditionOp::combineObjects (const juce::var& a, const juce::var& b) const { return script_operators_detail::bufferArithmetic (*this, a, b, script_operators_detail::BufferOp::add); }

OV_DEFAULT_COMBINERS (SubtractionOp)
OV_NOT_ALLOWED_ON_STRINGS (SubtractionOp)
juce::var SubtractionOp::combineIntegers (juce::int64 a, juce::int64 b) const { return script_operators_detail::wrapSub (a, b); }
juce::var SubtractionOp::combineDoubles (double a, double b) const { return a - b; }
juce::var SubtractionOp::combineObjects (const juce::var& a, const juce::var& b) const { return script_operators_detail::bufferArithmetic (*this, a, b, script_operators_detail::BufferOp::subtract); }

OV_DEFAULT_COMBINERS (MultiplyOp)
OV_NOT_ALLOWED_ON_STRINGS (MultiplyOp)
juce::var MultiplyOp::combineIntegers (juce::int64 a, juce::int64 b) const { return script_operators_detail::wrapMul (a, b); }
juce::var MultiplyOp::combineDoubles (double a, double b) const { return a * b; }
juce::var MultiplyOp::combineObjects (const juce::var& a, const juce::var& b) const { return script_operators_detail::bufferArithmetic (*this, a, b, script_operators_detail::BufferOp::multiply); }

// "/": always a double, positive infinity for a zero divisor
OV_DEFAULT_COMBINERS (DivideOp)
OV_NOT_ALLOWED_ON_STRINGS (DivideOp)
OV_NOT_ALLOWED_ON_OBJECTS (DivideOp)
juce::var DivideOp::combineDoubles (double a, double b) const { return b == 0.0 ? script_operators_detail::positiveInfinity() : a / b; }
juce::var DivideOp::combineIntegers (juce::int64 a, juce::int64 b) const { return b == 0 ? script_operators_detail::positiveInfinity() : (double) a / (double) b; }

// "%": doubles are rounded to 32-bit integers first; a divisor of 0 (also one
// that rounds to 0) gives positive infinity; x % -1 is 0.
OV_DEFAULT_COMBINERS (ModuloOp)
OV_NOT_ALLOWED_ON_STRINGS (ModuloOp)
OV_NOT_ALLOWED_ON_OBJECTS (ModuloOp)

juce::var ModuloOp::combineDoubles (double a, double b) const
{
    const auto ia = ScriptValues::doubleToInt32 (std::nearbyint (a));
    const auto ib = ScriptValues::doubleToInt32 (std::nearbyint (b));

    if (b == 0.0 || ib == 0)
        return script_operators_detail::positiveInfinity();

    if (ib == -1)
        return 0;

    return ia % ib;
}

juce::var ModuloOp::combineIntegers (juce::int64 a, juce::int64 b) const
{
    if (b == 0)
        return script_operators_detail::positiveInfinity();

    if (b == -1)
        return (juce::int64) 0;

    return a % b;
}

// bitwise operators: integers only
#define OV_BITWISE(Name, expression) \
    OV_DEFAULT_COMBINERS (Name) \
    OV_NOT_ALLOWED_ON_STRINGS (Name) \
    OV_NOT_ALLOWED_ON_OBJECTS (Name) \
    OV_NOT_ALLOWED_ON_DOUBLES (Name) \
    juce::var Name::combineIntegers (juce::int64 a, juce::int64 b) const { return expression; }

OV_BITWISE (BitwiseOrOp, a | b)
OV_BITWISE (BitwiseAndOp, a & b)
OV_BITWISE (BitwiseXorOp, a ^ b)
OV_BITWISE (RightShiftUnsignedOp, (int) ((juce::uint32) script_operators_detail::low32 (a) >> script_operators_detail::shiftAmount (b)))

#undef OV_BITWISE

// "<<" and ">>": 32-bit shifts by b modulo 32; on buffers they fill and copy
OV_DEFAULT_COMBINERS (LeftShiftOp)
OV_NOT_ALLOWED_ON_STRINGS (LeftShiftOp)
OV_NOT_ALLOWED_ON_DOUBLES (LeftShiftOp)
juce::var LeftShiftOp::combineIntegers (juce::int64 a, juce::int64 b) const { return (int) ((juce::uint32) script_operators_detail::low32 (a) << script_operators_detail::shiftAmount (b)); }

juce::var LeftShiftOp::combineObjects (const juce::var& a, const juce::var& b) const
{
    if (auto* processor = dynamic_cast<BlockProcessingObject*> (a.getObject()))
    {
        processor->processScriptData (b);
        return a;
    }

    if (auto* ba = ScriptValues::getBuffer (a))
    {
        if (ScriptValues::isNumberOrUndefined (b))
        {
            *ba << (float) (double) b;
        }
        else if (auto* bb = ScriptValues::getBuffer (b))
        {
            if (bb->getSize() < ba->getSize())
                throw juce::String ("second buffer too small: " + juce::String (ba->getSize()));

            if (ba->getSize() > 0)
            {
                juce::FloatVectorOperations::copy (ba->getWritePointer(), bb->getReadPointer(), ba->getSize());
                FloatSanitizers::sanitizeArray (ba->getWritePointer(), ba->getSize());
            }
        }
    }

    return a;
}

OV_DEFAULT_COMBINERS (RightShiftOp)
OV_NOT_ALLOWED_ON_STRINGS (RightShiftOp)
OV_NOT_ALLOWED_ON_DOUBLES (RightShiftOp)
juce::var RightShiftOp::combineIntegers (juce::int64 a, juce::int64 b) const { return script_operators_detail::low32 (a) >> script_operators_detail::shiftAmount (b); }

juce::var RightShiftOp::combineObjects (const juce::var& a, const juce::var& b) const
{
    if (auto* processor = dynamic_cast<BlockProcessingObject*> (a.getObject()))
    {
        processor->processScriptData (b);
        return a;
    }

    if (auto* bb = ScriptValues::getBuffer (b))
    {
        if (ScriptValues::isNumberOrUndefined (a))
        {
            if (bb->getSize() > 0)
                juce::FloatVectorOperations::fill (bb->getWritePointer(), (float) (double) a, bb->getSize());
        }
        else if (auto* ba = ScriptValues::getBuffer (a))
        {
            if (bb->getSize() < ba->getSize())
                throw juce::String ("destination buffer too small: " + juce::String (ba->getSize()));

            if (ba->getSize() > 0)
            {
                juce::FloatVectorOperations::copy (bb->getWritePointer(), ba->getReadPointer(), ba->getSize());
                FloatSanitizers::sanitizeArray (bb->getWritePointer(), bb->getSize());
            }
        }
    }

    return a;
}

// comparisons
juce::var EqualsOp::combineUndefined() const { return true; }
juce::var EqualsOp::combineDoubles (double a, double b) const { return a == b; }
juce::var EqualsOp::combineIntegers (juce::int64 a, juce::int64 b) const { return a == b; }
juce::var EqualsOp::combineStrings (const juce::String& a, const juce::String& b) const { return script_operators_detail::chargedCompare (location, a, b) == 0; }
juce::var EqualsOp::combineObjects (const juce::var& a, const juce::var& b) const { return script_operators_detail::locatedEqual (location, a, b); }

juce::var NotEqualsOp::combineUndefined() const { return false; }
juce::var NotEqualsOp::combineDoubles (double a, double b) const { return a != b; }
juce::var NotEqualsOp::combineIntegers (juce::int64 a, juce::int64 b) const { return a != b; }
juce::var NotEqualsOp::combineStrings (const juce::String& a, const juce::String& b) const { return script_operators_detail::chargedCompare (location, a, b) != 0; }
juce::var NotEqualsOp::combineObjects (const juce::var& a, const juce::var& b) const { return ! script_operators_detail::locatedEqual (location, a, b); }

#define OV_RELATION(Name, op) \
    OV_DEFAULT_COMBINERS (Name) \
    OV_NOT_ALLOWED_ON_OBJECTS (Name) \
    juce::var Name::combineDoubles (double a, double b) const { return a op b; } \
    juce::var Name::combineIntegers (juce::int64 a, juce::int64 b) const { return a op b; } \
    juce::var Name::combineStrings (const juce::String& a, const juce::String& b) const { return script_operators_detail::chargedCompare (location, a, b) op 0; }

OV_RELATION (LessThanOp, <)
OV_RELATION (LessThanOrEqualOp, <=)
OV_RELATION (GreaterThanOp, >)
OV_RELATION (GreaterThanOrEqualOp, >=)

#undef OV_RELATION
#undef OV_DEFAULT_COMBINERS
#undef OV_NOT_ALLOWED_ON_OBJECTS
#undef OV_NOT_ALLOWED_ON_STRINGS
#undef OV_NOT_ALLOWED_ON_DOUBLES

//==============================================================================
juce::var LogicalAndOp::evaluate (const Root::Scope& s)
{
    ScriptStack::check (location);

    return ScriptValues::toBool (lhs->evaluate (s), location) && ScriptValues::toBool (rhs->evaluate (s), location);
}

juce::var LogicalOrOp::evaluate (const Root::Scope& s)
{
    ScriptStack::check (location);

    return ScriptValues::toBool (lhs->evaluate (s), location) || ScriptValues::toBool (rhs->evaluate (s), location);
}

bool TypeEqualsOp::sameTypeAndValue (const juce::var& a, const juce::var& b)
{
    if (ScriptValues::kindOf (a) != ScriptValues::kindOf (b))
        return false;

    if (ScriptValues::isFunctionObject (a) != ScriptValues::isFunctionObject (b))
        return false;

    if (ScriptValues::isVoidOrUndefined (a) && ScriptValues::isVoidOrUndefined (b))
        return true;

    return ScriptValues::looselyEqual (a, b);
}

juce::var TypeEqualsOp::evaluate (const Root::Scope& s)
{
    ScriptStack::check (location);

    const auto b = rhs->evaluate (s);
    const auto a = lhs->evaluate (s);

    try
    {
        return sameTypeAndValue (a, b);
    }
    catch (const juce::String& message)
    {
        location.throwError (message);
    }
}

juce::var TypeNotEqualsOp::evaluate (const Root::Scope& s)
{
    ScriptStack::check (location);

    const auto b = rhs->evaluate (s);
    const auto a = lhs->evaluate (s);

    try
    {
        return ! TypeEqualsOp::sameTypeAndValue (a, b);
    }
    catch (const juce::String& message)
    {
        location.throwError (message);
    }
}

juce::var ConditionalOp::evaluate (const Root::Scope& s)
{
    return (ScriptValues::toBool (condition->evaluate (s), location) ? trueBranch : falseBranch)->evaluate (s);
}

void ConditionalOp::assign (const Root::Scope& s, const juce::var& v)
{
    (ScriptValues::toBool (condition->evaluate (s), location) ? trueBranch : falseBranch)->assign (s, v);
}

juce::var IsDefinedTest::evaluate (const Root::Scope& s)
{
    return ! ScriptValues::isVoidOrUndefined (test->evaluate (s));
}

} // namespace orva
