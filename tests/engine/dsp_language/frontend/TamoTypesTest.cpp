#include "engine/dsp_language/frontend/TemplateTypes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tamo;
using namespace tamo::jit;

namespace
{
QualifiedId qid (const char* text)
{
    return QualifiedId::fromString (text);
}
} // namespace

TEST (TamoQualifiedId, TextAppendPopAndParent)
{
    QualifiedId sin;
    sin.append ("sin");
    EXPECT_EQ (sin.toString(), "sin");

    auto mathSin = qid ("Math");
    mathSin.append ("sin");
    EXPECT_EQ (mathSin.toString(), "Math::sin");
    EXPECT_EQ (mathSin, qid ("Math::sin"));
    EXPECT_EQ (mathSin.getParent(), qid ("Math"));
    EXPECT_EQ (mathSin.getNumComponents(), 2);

    auto single = qid ("x");
    EXPECT_TRUE (single.pop().wasOk());
    EXPECT_TRUE (single.isEmpty());
    const auto second = single.pop();
    EXPECT_TRUE (second.failed());
    EXPECT_EQ (second.getErrorMessage(), "Can't pop namespace");

    auto nested = qid ("A::B::c");
    EXPECT_TRUE (nested.pop().wasOk());
    EXPECT_EQ (nested, qid ("A::B"));

    // The parent of a one-component id is the empty id, not the null id.
    EXPECT_TRUE (qid ("x").getParent().isEmpty());
    EXPECT_NE (qid ("x").getParent(), QualifiedId::null());
    EXPECT_EQ (QualifiedId::null(), QualifiedId::null());
    EXPECT_EQ (QualifiedId::null().toString(), "null");

    // A text that ends in "::" leaves an empty last component.
    const auto open = qid ("A::");
    EXPECT_EQ (open.getPath().size(), 1);
    EXPECT_TRUE (open.getIdentifier().isNull());
    EXPECT_EQ (open.toString(), "A::");

    EXPECT_EQ (qid ("").toString(), "");
    EXPECT_TRUE (qid ("").isEmpty());
}

TEST (TamoQualifiedId, EqualityNeedsTheSamePathAndValidityExcludesNullAndEmpty)
{
    EXPECT_NE (qid ("A::x"), qid ("B::x"));
    EXPECT_NE (qid ("A::x"), qid ("x"));
    EXPECT_NE (qid ("A::B::x"), qid ("B::x"));
    EXPECT_EQ (qid ("A::B::x"), qid ("A").getChildId ("B").getChildId ("x"));

    EXPECT_TRUE (qid ("A::x").isValid());
    EXPECT_FALSE (QualifiedId().isValid());
    EXPECT_FALSE (QualifiedId::null().isValid());
    EXPECT_FALSE (qid ("A::").isValid());
}

TEST (TamoTypeDesc, TextSizesAndEquality)
{
    struct Case
    {
        TypeDesc type;
        const char* text;
        uint64_t size;
    };

    const Case cases[] = {
        { TypeDesc (Types::Integer, true, true), "const int&", 4 },
        { TypeDesc (Types::Float), "float", 4 },
        { TypeDesc (Types::Double, false, true), "double&", 8 },
        { TypeDesc (Types::Block), "block", 16 },
        { TypeDesc (Types::Pointer), "pointer", 8 },
        { TypeDesc(), "any", 0 },
        { TypeDesc (Types::Void), "void", 0 },
        { TypeDesc (77), "unknown", 0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.type.toString(), c.text);
        EXPECT_EQ (c.type.getByteSize(), c.size) << c.text;
    }

    StructType::Ptr voice = new StructType (qid ("Voice"));
    EXPECT_EQ (TypeDesc (voice.get()).toString(), "Voice");
    EXPECT_EQ (TypeDesc (voice.get(), true).toString(), "const Voice");
    EXPECT_TRUE (TypeDesc (voice.get()).isReference());
    EXPECT_EQ (TypeDesc (voice.get()).getType(), (int) Types::Pointer);

    EXPECT_EQ (TypeDesc (Types::Float), TypeDesc (Types::Float, true, true));
    EXPECT_NE (TypeDesc (Types::Float), TypeDesc (Types::Double));
    EXPECT_NE (TypeDesc (voice.get()), TypeDesc (Types::Pointer));
    EXPECT_EQ (TypeDesc (voice.get()), TypeDesc (voice.get(), true));
}

TEST (TamoTypeDesc, ComplexTypesWhoseNamesHashAlikeStayDifferent)
{
    // 'A' * 31 + 'a' equals 'B' * 31 + 'B': the two names hash alike.
    const juce::String first ("SAa");
    const juce::String second ("SBB");
    ASSERT_NE (first, second);
    ASSERT_EQ (first.hashCode(), second.hashCode());

    StructType::Ptr a = new StructType (QualifiedId (juce::Identifier (first)));
    StructType::Ptr b = new StructType (QualifiedId (juce::Identifier (second)));
    StructType::Ptr sameNameAsA = new StructType (QualifiedId (juce::Identifier (first)));

    EXPECT_EQ (a->getTypeHash(), b->getTypeHash());
    EXPECT_NE (TypeDesc (a.get()), TypeDesc (b.get()));
    EXPECT_EQ (TypeDesc (a.get()), TypeDesc (sameNameAsA.get()));
}

TEST (TamoSymbol, TextAndResolution)
{
    EXPECT_EQ (Symbol (qid ("x"), TypeDesc()).toString(), "unresolved x");
    EXPECT_FALSE (Symbol (qid ("x"), TypeDesc()).resolved);

    const Symbol pi (qid ("Math::PI"), TypeDesc (Types::Double));
    EXPECT_TRUE (pi.resolved);
    EXPECT_EQ (pi.toString(), "double Math::PI");

    const Symbol none;
    EXPECT_EQ (none.id, QualifiedId::null());
    EXPECT_FALSE (none.resolved);
    EXPECT_EQ (none.typeInfo.getType(), (int) Types::Void);
    EXPECT_EQ (none.constExprValue.getType(), (int) Types::Void);
}

TEST (TamoTypedValue, TextAndDouble)
{
    int anchor = 0;
    const auto address = (juce::uint64) reinterpret_cast<uintptr_t> (&anchor);

    struct Case
    {
        TypedValue value;
        juce::String text;
        double asDouble;
    };

    const Case cases[] = {
        { TypedValue (3.0f), "3.f", 3.0 },
        { TypedValue (3.0), "3.", 3.0 },
        { TypedValue (0.5f), "0.5f", 0.5 },
        { TypedValue (0.25f), "0.25f", 0.25 },
        { TypedValue (10.0), "10.", 10.0 },
        { TypedValue (-2.5), "-2.5", -2.5 },
        { TypedValue (5), "5", 5.0 },
        { TypedValue (-7), "-7", -7.0 },
        { TypedValue(), "0", 0.0 },
        { TypedValue (&anchor), juce::String (address), 0.0 },
        // An integral value beyond the int range keeps its digits.
        { TypedValue (1.0e10), "10000000000.", 1.0e10 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.value.toString(), c.text);
        EXPECT_EQ (c.value.toDouble(), c.asDouble) << c.text;
    }

    // A non-integral value reads back to itself.
    EXPECT_FLOAT_EQ (TypedValue (0.1f).toString().dropLastCharacters (1).getFloatValue(), 0.1f);
}

TEST (TamoTypedValue, ConversionsTruncateAndStayInRange)
{
    EXPECT_EQ (TypedValue (-2.7).toInt(), -2);
    EXPECT_EQ (TypedValue (2.9f).toInt(), 2);
    EXPECT_EQ (TypedValue (1.0e20).toInt(), std::numeric_limits<int>::max());
    EXPECT_EQ (TypedValue (std::numeric_limits<double>::quiet_NaN()).toInt(), 0);
    EXPECT_EQ (TypedValue (7).toFloat(), 7.0f);
    EXPECT_EQ (TypedValue ((void*) nullptr).toInt(), 0);

    // Conversions by numeric value: the int 2 as a float is 2, not its bytes.
    EXPECT_EQ (TypedValue (2).convertTo (Types::Float), TypedValue (2.0f));
    EXPECT_EQ (TypedValue (2).convertTo (Types::Double).toDouble(), 2.0);
    EXPECT_EQ (TypedValue (2.7).convertTo (Types::Integer), TypedValue (2));
    EXPECT_EQ (TypedValue (2.5).convertTo (Types::Pointer).getType(), (int) Types::Pointer);
    EXPECT_EQ (TypedValue (2.5).convertTo (Types::Void).getType(), (int) Types::Block);

    EXPECT_EQ (TypedValue (Types::Integer, juce::var (1.0e12)).toInt(), std::numeric_limits<int>::max());
    EXPECT_EQ (TypedValue (Types::Float, juce::var (0.5)), TypedValue (0.5f));
    EXPECT_EQ (TypedValue (Types::Pointer, juce::var (3)).getType(), (int) Types::Pointer);
    EXPECT_EQ (TypedValue (99, juce::var (3)).getType(), (int) Types::Block);
}

TEST (TamoTypedValue, Equality)
{
    float samples[4] {};

    struct Case
    {
        TypedValue a, b;
        bool equal;
    };

    const Case cases[] = {
        { TypedValue (1.00001f), TypedValue (1.0f), true },
        { TypedValue (1.001f), TypedValue (1.0f), false },
        { TypedValue (0.5), TypedValue (0.5f), false },
        { TypedValue (3), TypedValue (3), true },
        { TypedValue (3), TypedValue (4), false },
        { TypedValue::makeBlock (samples, 4), TypedValue::makeBlock (samples, 2), true },
        { TypedValue::makeBlock (samples, 4), TypedValue::makeBlock (samples + 1, 4), false },
        { TypedValue (samples, 4), TypedValue (samples, 2), false },
        { TypedValue(), TypedValue(), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.a == c.b, c.equal) << c.a.toString() << " " << c.b.toString();
}

TEST (TamoTypedValue, StoreAtWritesOnlyTheValuesBytes)
{
    uint8_t memory[24];
    uint8_t untouched[24];
    std::memset (memory, 0xab, sizeof (memory));
    std::memcpy (untouched, memory, sizeof (memory));

    TypedValue::storeAt (memory, 4, TypedValue (1.5f));
    float f;
    std::memcpy (&f, memory + 4, 4);
    EXPECT_EQ (f, 1.5f);
    EXPECT_EQ (std::memcmp (memory, untouched, 4), 0);
    EXPECT_EQ (std::memcmp (memory + 8, untouched + 8, 16), 0);

    std::memcpy (memory, untouched, sizeof (memory));
    TypedValue::storeAt (memory, 0, TypedValue());
    EXPECT_EQ (std::memcmp (memory, untouched, sizeof (memory)), 0);

    TypedValue::storeAt (memory, 8, TypedValue (-3));
    int i;
    std::memcpy (&i, memory + 8, 4);
    EXPECT_EQ (i, -3);
    EXPECT_EQ (memory[12], 0xab);

    float samples[2] {};
    TypedValue::storeAt (memory, 0, TypedValue::makeBlock (samples, 2));
    int32_t words[2];
    void* data;
    std::memcpy (words, memory, 8);
    std::memcpy (&data, memory + 8, 8);
    EXPECT_EQ (words[0], 128);
    EXPECT_EQ (words[1], 2);
    EXPECT_EQ (data, (void*) samples);

    const TypedValue number (4.0);
    EXPECT_EQ (*static_cast<double*> (number.getDataAddress()), 4.0);
    EXPECT_EQ (TypedValue (samples).getDataAddress(), (void*) samples);
}

TEST (TamoTypeHelpers, Table)
{
    struct Case
    {
        int id;
        size_t size;
        bool numeric, floating, fixed;
        const char* name;
        const char* nameOrAuto;
        char letter;
        uint32_t colour;
    };

    const Case cases[] = {
        { Types::Void, 0, false, false, true, "void", "void", 'v', 0xffffffff },
        { Types::Float, 4, true, true, true, "float", "float", 'f', 0xff7559a4 },
        { Types::Double, 8, true, true, true, "double", "double", 'd', 0xff7559a4 },
        { Types::Integer, 4, true, false, true, "int", "int", 'i', 0xffbe952c },
        { Types::Block, 16, false, false, true, "block", "block", 'b', 0xff7559a4 },
        { Types::Pointer, 8, false, false, true, "pointer", "pointer", 'p', 0xff00ffff },
        { Types::Dynamic, 0, false, false, false, "any", "auto", 'a', 0xffffffff },
        { 7, 0, false, false, false, "unknown", "auto", 'u', 0x00000000 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (TypeHelpers::getNativeSize (c.id), c.size) << c.name;
        EXPECT_EQ (TypeHelpers::isNumeric (c.id), c.numeric) << c.name;
        EXPECT_EQ (TypeHelpers::isFloatingPoint (c.id), c.floating) << c.name;
        EXPECT_EQ (TypeHelpers::isFixedType (c.id), c.fixed) << c.name;
        EXPECT_EQ (getTypeName (c.id), c.name);
        EXPECT_EQ (TypeHelpers::getTypeNameOrAuto (c.id), c.nameOrAuto);
        EXPECT_EQ (TypeHelpers::getTypeLetter (c.id), c.letter) << c.name;
        EXPECT_EQ (TypeHelpers::getTypeColour (c.id), c.colour) << c.name;
    }

    EXPECT_TRUE (TypeHelpers::isCompatible (Types::Float, Types::Integer));
    EXPECT_TRUE (TypeHelpers::isCompatible (Types::Block, Types::Block));
    EXPECT_FALSE (TypeHelpers::isCompatible (Types::Block, Types::Float));
}

TEST (TamoTypeHelpers, NamesAndLiterals)
{
    const std::pair<const char*, int> names[] = { { "double", 32 }, { "float", 16 }, { "int", 64 }, { "bool", 64 },
                                                  { "block", 128 }, { "void", 0 }, { "span", 0 } };

    for (const auto& [text, type] : names)
        EXPECT_EQ (TypeHelpers::getTypeFromName (text), type) << text;

    const std::pair<const char*, int> literals[] = { { "1", 64 }, { "1.5", 32 }, { "1.5f", 16 }, { "1f", 64 } };

    for (const auto& [text, type] : literals)
        EXPECT_EQ (TypeHelpers::getTypeForLiteral (text), type) << text;
}

TEST (TamoInitialiserList, ItemsAndText)
{
    auto five = InitialiserList::makeSingleList (TypedValue (5));
    EXPECT_EQ (five->getChild (0)->toString(), "5");

    InitialiserList::Ptr outer = new InitialiserList();
    outer->addChildList (five.get());
    EXPECT_EQ (outer->getChild (0)->toString(), "{ 5}");

    TypedValue v;
    EXPECT_TRUE (outer->getValue (0, v).wasOk());
    EXPECT_EQ (v, TypedValue (5));

    InitialiserList::Ptr pair = new InitialiserList();
    pair->addImmediateValue (TypedValue (1.0f));
    pair->addImmediateValue (TypedValue (2));
    EXPECT_EQ (pair->toString(), "{ 1.f2}");

    InitialiserList::Ptr nested = new InitialiserList();
    nested->addChildList (pair.get());
    nested->addChildList (nullptr);

    struct Case
    {
        InitialiserList::Ptr list;
        int index;
        const char* error;
    };

    const Case cases[] = {
        { pair, 3, "Can't find item at index 3" },
        { pair, -1, "Can't find item at index -1" },
        { nested, 0, "Can't resolve value at index 0" },
        { nested, 1, "Can't resolve value at index 1" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.list->getValue (c.index, v).getErrorMessage(), c.error);

    // A nested item shares the items of the list it was made from.
    const auto copy = nested->createChildList (0);
    ASSERT_EQ (copy->size(), 2);
    EXPECT_EQ (copy->getChild (1), pair->getChild (1));
}

TEST (TamoInitialiserList, DefaultListsOfBuiltInTypes)
{
    struct Case
    {
        int type;
        TypedValue expected;
    };

    const Case cases[] = {
        { Types::Integer, TypedValue (0) },
        { Types::Float, TypedValue (0.0f) },
        { Types::Double, TypedValue (0.0) },
        { Types::Pointer, TypedValue ((void*) nullptr) },
        { Types::Void, TypedValue::makeBlock (nullptr, 0) },
        { Types::Dynamic, TypedValue::makeBlock (nullptr, 0) },
    };

    for (const auto& c : cases)
    {
        const auto list = TypeDesc (c.type).makeDefaultInitialiserList();
        ASSERT_EQ (list->size(), 1);
        TypedValue v;
        EXPECT_TRUE (list->getValue (0, v).wasOk());
        EXPECT_EQ (v, c.expected) << getTypeName (c.type);
    }
}
