/*
 * Checks the composite types (struct, span, dyn, wrap, variadic) by building small ones and
 * comparing sizes, offsets, texts and raw bytes with written-out values. Two helpers add the parts
 * and then run finaliseLayout, so the structs and variadics they return already have their
 * offsets. Initialiser tests send a list through initialise into a plain buffer and read the
 * buffer back, either by memcpy or through a host struct that mirrors the layout. Dump and forEach
 * tests walk the same kind of memory and compare text or addresses. The last test counts live
 * instances, which ties the reference counting of all five kinds together.
 */
#include "engine/dsp_language/frontend/NamespaceHandler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace tamo;
using namespace tamo::jit;

namespace
{
// Members are laid out in the order of the list. The name goes through QualifiedId::fromString, so
// "Outer::Inner" gives a struct inside a namespace.
StructType::Ptr makeStruct (const char* name, std::initializer_list<std::pair<const char*, TypeDesc>> members)
{
    StructType::Ptr s = new StructType (QualifiedId::fromString (name));

    for (const auto& m : members)
        s->addMember (m.first, m.second);

    // Has to follow the last addMember, so that each member in the list gets its place.
    s->finaliseLayout();
    return s;
}

// Builds a variadic object from a description that carries just the id; the sub-types go onto the
// object itself. An empty list is allowed and gives a type of size 0. The result is a base
// pointer, so a test that needs getOffsetForIndex has to cast it back.
ComplexType::Ptr makeVariadic (const char* name, std::initializer_list<ComplexType::Ptr> subTypes)
{
    VariadicSubType::Ptr description = new VariadicSubType();
    description->variadicId = QualifiedId::fromString (name);
    VariadicTypeBase::Ptr v = new VariadicTypeBase (description);

    for (auto& t : subTypes)
        v->addSubType (t);

    v->finaliseLayout();
    // The returned Ptr takes its own reference before the local v is destroyed, so the object
    // survives the return.
    return v.get();
}

// Makes a flat list of immediate values. Nested lists are put together by the tests with
// addChildList.
InitialiserList::Ptr listOf (std::initializer_list<TypedValue> values)
{
    InitialiserList::Ptr list = new InitialiserList();

    for (const auto& v : values)
        list->addImmediateValue (v);

    return list;
}

const TypeDesc floatType (Types::Float), doubleType (Types::Double), intType (Types::Integer);
} // namespace

// A struct is not padded at its end: double then float is 8 + 4 = 12 bytes. The expected alignment
// follows the first member, 4 for float then double and 8 for double then float.
TEST (TamoComplexTypes, Layout)
{
    auto floatDouble = makeStruct ("FD", { { "a", floatType }, { "b", doubleType } });
    auto doubleFloat = makeStruct ("DF", { { "a", doubleType }, { "b", floatType } });
    auto empty = makeStruct ("Empty", {});
    auto a = makeStruct ("A", { { "x", doubleType } });
    auto b = makeStruct ("B", { { "y", floatType } });

    // Finalised by hand because no helper builds it. The 12-byte struct is rounded up to its
    // alignment of 8, so each element takes 16 bytes and three take 48.
    SpanType::Ptr spanOfStructs = new SpanType (TypeDesc (doubleFloat.get()), 3);
    spanOfStructs->finaliseLayout();

    struct Case
    {
        ComplexType::Ptr type;
        uint64_t size, alignment;
    };

    // The order matters: cases[6], the variadic, is picked up again by index below. Its size is 8
    // for A plus 4 for B, again without padding at the end.
    const Case cases[] = {
        { floatDouble.get(), 16, 4 },
        { doubleFloat.get(), 12, 8 },
        { spanOfStructs.get(), 48, 8 },
        { new SpanType (floatType, 4), 16, 4 },
        { new DynType (floatType), 16, 8 },
        { new WrapType (16), 4, 4 },
        { makeVariadic ("V", { a.get(), b.get() }), 12, 8 },
        // No members, no sub-types: nothing to align, counted as 1.
        { empty.get(), 0, 1 },
        { makeVariadic ("V", {}), 0, 1 },
        { new SpanType (TypeDesc (empty.get()), 4), 0, 1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.type->getByteSize(), c.size) << c.type->toString();
        EXPECT_EQ (c.type->getAlignment(), c.alignment) << c.type->toString();
    }

    EXPECT_EQ (floatDouble->getMemberOffset ("a"), 0u);
    // The raw offset is where the previous member ends, and the padding is kept apart from it.
    // getMemberOffset returns the sum: 4 + 4 = 8 for the double behind a float.
    EXPECT_EQ (floatDouble->getMember (1)->offset, 4u);
    EXPECT_EQ (floatDouble->getMember (1)->padding, 4u);
    EXPECT_EQ (floatDouble->getMemberOffset ("b"), 8u);
    EXPECT_EQ (spanOfStructs->getElementSize(), 16u);

    // The table keeps base pointers, so the variadic interface has to be recovered by a cast. The
    // assertion ends the test before a null pointer could be used.
    auto* variadic = dynamic_cast<VariadicTypeBase*> (cases[6].type.get());
    ASSERT_NE (variadic, nullptr);
    EXPECT_EQ (variadic->getOffsetForIndex (1), 8u);
    // An index behind the last sub-type gives the end of the object: two sub-types, index 5,
    // result 8 + 4 = 12.
    EXPECT_EQ (variadic->getOffsetForIndex (5), 12u);

    // Both the element type and the count decide: four floats qualify, while three floats, four
    // ints and four doubles do not.
    EXPECT_TRUE (TypeDesc (new SpanType (floatType, 4)).isSimdType());
    EXPECT_FALSE (TypeDesc (new SpanType (floatType, 3)).isSimdType());
    EXPECT_FALSE (TypeDesc (new SpanType (intType, 4)).isSimdType());
    EXPECT_FALSE (TypeDesc (new SpanType (doubleType, 4)).isSimdType());

    // Members behind an empty struct are placed without a division by zero.
    auto behindEmpty = makeStruct ("BehindEmpty", { { "e", TypeDesc (empty.get()) }, { "f", floatType } });
    // The empty struct has size 0 and alignment 1, so f starts at 0 and the whole struct is just
    // the 4 bytes of the float.
    EXPECT_EQ (behindEmpty->getMemberOffset ("f"), 0u);
    EXPECT_EQ (behindEmpty->getByteSize(), 4u);
}

// The float ends at 4 and the block needs a multiple of 8, which gives raw offset 4 and padding 4.
// A second finaliseLayout must arrive at the same pair; if it added the padding to the raw offset,
// the block would move with each call.
TEST (TamoComplexTypes, FinalisingTwiceKeepsTheOffsets)
{
    auto s = makeStruct ("S", { { "a", floatType }, { "b", TypeDesc (Types::Block) } });
    EXPECT_EQ (s->getMemberOffset ("b"), 8u);
    s->finaliseLayout();
    EXPECT_EQ (s->getMember (1)->offset, 4u);
    EXPECT_EQ (s->getMemberOffset ("b"), 8u);
}

// Sizes grow by a factor of 2^20 per level: 2^22 bytes, then 2^42, then 2^62. The next level would
// need 2^82, which does not fit, so the size stops at the largest uint64_t instead of wrapping to
// a small number that a caller might allocate.
TEST (TamoComplexTypes, SizesAreComputedIn64BitsAndSaturate)
{
    ComplexType::Ptr inner = new SpanType (floatType, 1 << 20);
    ComplexType::Ptr outer = new SpanType (TypeDesc (inner), 1 << 20);
    EXPECT_EQ (outer->getByteSize(), uint64_t (4) << 40);

    ComplexType::Ptr third = new SpanType (TypeDesc (outer), 1 << 20);
    ComplexType::Ptr fourth = new SpanType (TypeDesc (third), 1 << 20);
    EXPECT_EQ (third->getByteSize(), uint64_t (4) << 60);
    EXPECT_EQ (fourth->getByteSize(), std::numeric_limits<uint64_t>::max());

    // Sums have to saturate as well as products. Adding the 4 bytes of b to a size already at the
    // maximum would otherwise wrap round to 3.
    auto s = makeStruct ("Huge", { { "a", TypeDesc (fourth) }, { "b", floatType } });
    EXPECT_EQ (s->getByteSize(), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ (makeVariadic ("V", { fourth, inner })->getByteSize(), std::numeric_limits<uint64_t>::max());

    // A negative element count is treated as empty and not converted to a huge unsigned size.
    EXPECT_EQ (SpanType (floatType, -3).getByteSize(), 0u);
}

// toString is used in signatures and dumps too, so a change of spacing or brackets here shows up
// in other expected texts. A span puts a space behind its comma, a variadic does not.
TEST (TamoComplexTypes, Names)
{
    auto a = makeStruct ("A", { { "x", doubleType } });
    auto b = makeStruct ("B", { { "y", floatType } });
    auto inNamespace = makeStruct ("Outer::Inner", { { "y", floatType } });

    ComplexType::Ptr aliased = new SpanType (floatType, 4);
    // The alias replaces the structural name wherever the type is printed: alone as float4, and as
    // an element in span<float4, 2>.
    aliased->setAlias (QualifiedId::fromString ("float4"));

    struct Case
    {
        ComplexType::Ptr type;
        const char* name;
    };

    const Case cases[] = {
        { new SpanType (floatType, 4), "span<float, 4>" },
        { new DynType (floatType), "dyn<float>" },
        { new WrapType (16), "wrap<16>" },
        { makeVariadic ("V", { a.get(), b.get() }), "V<A,B>" },
        { makeVariadic ("V", { a.get() }), "V<A>" },
        { makeVariadic ("V", { a.get(), a.get() }), "V<A,A>" },
        { makeVariadic ("container::chain", {}), "container::chain<" },
        { new SpanType (TypeDesc (Types::Integer, true), 2), "span<const int, 2>" },
        { new SpanType (TypeDesc (aliased), 2), "span<float4, 2>" },
        { inNamespace.get(), "Outer::Inner" },
        { aliased, "float4" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.type->toString(), c.name);
}

// Each case initialises a buffer from a list and compares the error text and then the leading
// words. A failing case lists no words, so nothing is asserted about the memory after an error.
TEST (TamoComplexTypes, Initialisers)
{
    struct Case
    {
        ComplexType::Ptr type;
        InitialiserList::Ptr list;
        // Words compared from the start of the buffer. Empty means that just the error text is
        // checked.
        std::vector<int> expectedWords;
        // An empty text stands for success.
        const char* error;
    };

    InitialiserList::Ptr emptyList = new InitialiserList();

    // A span takes either one value, which fills all elements, or exactly as many values as it has
    // elements, and the types must match: an int in a float span is refused. A wrap folds its
    // value into 0 to limit - 1, also for negative input: -4 with limit 3 becomes 2, since -4 + 6
    // = 2. Floating-point values are truncated first, so 2.9 becomes 2. A limit of 0 gives 0, with
    // no division by zero.
    const Case cases[] = {
        { new SpanType (intType, 3), listOf ({ TypedValue (7) }), { 7, 7, 7 }, "" },
        { new SpanType (intType, 3), listOf ({ TypedValue (1), TypedValue (2), TypedValue (3) }), { 1, 2, 3 }, "" },
        { new SpanType (intType, 3), listOf ({ TypedValue (1), TypedValue (2) }), {},
          "initialiser list size mismatch. Expected: 3, Actual: 2" },
        { new SpanType (floatType, 2), listOf ({ TypedValue (1.0f), TypedValue (2) }), {}, "type mismatch at index 1: int" },
        { new SpanType (intType, 0), emptyList, {}, "" },
        { new WrapType (4), listOf ({ TypedValue (5) }), { 1 }, "" },
        { new WrapType (4), listOf ({ TypedValue (-1) }), { 3 }, "" },
        { new WrapType (3), listOf ({ TypedValue (7) }), { 1 }, "" },
        { new WrapType (3), listOf ({ TypedValue (-1) }), { 2 }, "" },
        { new WrapType (3), listOf ({ TypedValue (-4) }), { 2 }, "" },
        { new WrapType (3), listOf ({ TypedValue (2.9f) }), { 2 }, "" },
        { new WrapType (3), listOf ({ TypedValue (2.9) }), { 2 }, "" },
        { new WrapType (0), listOf ({ TypedValue (5) }), { 0 }, "" },
        { new WrapType (3), emptyList, {}, "Can't initialise with more than one value" },
        { new WrapType (3), listOf ({ TypedValue (1), TypedValue (2) }), {}, "Can't initialise with more than one value" },
    };

    for (const auto& c : cases)
    {
        // No case expects -9, so a word that was never written cannot pass as a correct one. Four
        // words are enough for the longest case, which writes three.
        int32_t memory[4] = { -9, -9, -9, -9 };
        const auto r = c.type->initialise (memory, c.list);
        EXPECT_EQ (r.getErrorMessage(), c.error) << c.type->toString() << " " << c.list->toString();

        for (size_t i = 0; i < c.expectedWords.size(); ++i)
            EXPECT_EQ (memory[i], c.expectedWords[i]) << c.type->toString() << " " << c.list->toString();
    }
}

// The list names the address first and the count second, but memory holds them the other way
// round: a zero word at 0, the count at 4, the address at 8.
TEST (TamoComplexTypes, DynInitialiserWritesCountAndAddress)
{
    float samples[8] {};
    ComplexType::Ptr dyn = new DynType (floatType);

    uint8_t memory[16];
    // The fill pattern makes a skipped write visible: a reserved word of 0 can then come just from
    // initialise.
    std::memset (memory, 0xcd, sizeof (memory));
    ASSERT_TRUE (dyn->initialise (memory, listOf ({ TypedValue (samples), TypedValue (8) })).wasOk());

    int32_t reserved, count;
    void* data;
    // A byte array need not be aligned for an int or a pointer, so the fields are copied out and
    // not read through a cast pointer.
    std::memcpy (&reserved, memory, 4);
    std::memcpy (&count, memory + 4, 4);
    std::memcpy (&data, memory + 8, 8);
    EXPECT_EQ (reserved, 0);
    EXPECT_EQ (count, 8);
    // The dyn refers to the caller's samples and does not copy them, so the array has to outlive
    // the object.
    EXPECT_EQ (data, (void*) samples);

    // An empty list writes only the reserved word.
    std::memset (memory, 0xcd, sizeof (memory));
    ASSERT_TRUE (dyn->initialise (memory, new InitialiserList()).wasOk());
    std::memcpy (&reserved, memory, 4);
    EXPECT_EQ (reserved, 0);
    // Bytes 4 and 15 are the first and the last behind the reserved word. Finding the pattern in
    // both shows that count and address were left alone.
    EXPECT_EQ (memory[4], 0xcd);
    EXPECT_EQ (memory[15], 0xcd);
}

// The three composite kinds treat a wrong number of items differently: a struct accepts too few or
// too many, whereas a variadic demands one item per sub-type.
TEST (TamoComplexTypes, StructAndVariadicInitialisers)
{
    auto s = makeStruct ("S", { { "a", floatType }, { "b", intType }, { "c", intType } });

    // Mirrors S field by field. Types and order have to stay in step with the makeStruct call, or
    // the checks read the wrong bytes.
    struct Layout
    {
        float a;
        int b, c;
    };

    Layout memory { -1.0f, -1, -1 };
    // Two items for three members: a and b are written, and c keeps its old -1.
    ASSERT_TRUE (s->initialise (&memory, listOf ({ TypedValue (2.0f), TypedValue (3) })).wasOk());
    EXPECT_EQ (memory.a, 2.0f);
    EXPECT_EQ (memory.b, 3);
    EXPECT_EQ (memory.c, -1);

    // The fourth item has no member to go to and is ignored without an error.
    ASSERT_TRUE (s->initialise (&memory, listOf ({ TypedValue (4.0f), TypedValue (5), TypedValue (6), TypedValue (7) })).wasOk());
    EXPECT_EQ (memory.c, 6);

    // The int 1 meets the float a. A struct does not convert either, but its message leaves out
    // the type name that a span adds.
    EXPECT_EQ (s->initialise (&memory, listOf ({ TypedValue (1) })).getErrorMessage(), "type mismatch at index 0");

    // A nested struct takes its nested list; its failure is passed on.
    auto outer = makeStruct ("Outer", { { "x", intType }, { "inner", TypeDesc (s.get()) } });
    InitialiserList::Ptr list = listOf ({ TypedValue (9) });
    list->addChildList (listOf ({ TypedValue (1.5f), TypedValue (2), TypedValue (3) }).get());

    // The host compiler puts inner at 4, right behind x, which is also where the struct type
    // places S with its alignment of 4.
    struct OuterLayout
    {
        int x;
        Layout inner;
    } outerMemory {};

    ASSERT_TRUE (outer->initialise (&outerMemory, list).wasOk());
    EXPECT_EQ (outerMemory.x, 9);
    EXPECT_EQ (outerMemory.inner.a, 1.5f);
    EXPECT_EQ (outerMemory.inner.c, 3);

    InitialiserList::Ptr wrong = listOf ({ TypedValue (9) });
    wrong->addChildList (listOf ({ TypedValue (1) }).get());
    // The index counts inside the nested list. The inner struct is item 1 of the outer list, yet
    // the message says 0, because it is passed on unchanged.
    EXPECT_EQ (outer->initialise (&outerMemory, wrong).getErrorMessage(), "type mismatch at index 0");

    // A variadic object hands each item to its sub-type.
    auto d = makeStruct ("D", { { "v", doubleType } });
    ComplexType::Ptr wrap = new WrapType (4);
    auto v = makeVariadic ("V", { d.get(), wrap });

    uint8_t variadicMemory[12] {};
    // Item 0 is a child list because D is a struct; item 1 can be a bare value because a wrap
    // takes one. With limit 4 the 6 is stored as 2, at byte 8 behind the double.
    InitialiserList::Ptr items = new InitialiserList();
    items->addChildList (listOf ({ TypedValue (0.25) }).get());
    items->addImmediateValue (TypedValue (6));
    ASSERT_TRUE (v->initialise (variadicMemory, items).wasOk());

    double dValue;
    int wrapValue;
    std::memcpy (&dValue, variadicMemory, 8);
    std::memcpy (&wrapValue, variadicMemory + 8, 4);
    EXPECT_EQ (dValue, 0.25);
    EXPECT_EQ (wrapValue, 2);

    // One item for two sub-types is an error, even though the struct above accepted a short list.
    EXPECT_EQ (v->initialise (variadicMemory, listOf ({ TypedValue (1) })).getErrorMessage(), "initialiser amount mismatch.");
    EXPECT_TRUE (makeVariadic ("V", {})->initialise (variadicMemory, new InitialiserList()).wasOk());
}

// Compares the printed form of the default list of each kind. Items are printed back to back
// without a separator, each nested list in its own braces.
TEST (TamoComplexTypes, DefaultLists)
{
    auto withDefault = makeStruct ("S", { { "a", intType } });
    // Added after makeStruct has finalised the layout. That is enough here, since the test reads
    // default values and no offsets.
    withDefault->addMember ("b", intType, InitialiserList::makeSingleList (TypedValue (3)));
    EXPECT_TRUE (withDefault->setDefaultValue ("b", InitialiserList::makeSingleList (TypedValue (3))));
    // An unknown member name is reported by the return value and nothing else.
    EXPECT_FALSE (withDefault->setDefaultValue ("missing", InitialiserList::makeSingleList (TypedValue (1))));

    struct Case
    {
        ComplexType::Ptr type;
        const char* text;
    };

    // x has no default and adds no item, while w brings the default of its wrap type. The list of
    // P is therefore { { 0}}, with a single item for two members.
    auto pair = makeStruct ("P", { { "x", intType }, { "w", TypeDesc (new WrapType (2)) } });

    // A span gives the default of one element whatever its size, which relies on initialise
    // spreading a single item over all elements.
    const Case cases[] = {
        // b's default is the only item: item 0 no longer stands for a.
        { withDefault.get(), "{ { 3}}" },
        { new SpanType (floatType, 2), "{ 0.f}" },
        { new SpanType (TypeDesc (pair.get()), 2), "{ { { 0}}}" },
        { new DynType (floatType), "{ 00}" },
        { new WrapType (5), "{ 0}" },
        { makeVariadic ("V", { pair.get(), new WrapType (3) }), "{ { { 0}}{ 0}}" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.type->makeDefaultInitialiserList()->toString(), c.text) << c.type->toString();
}

// forEach walks an object and calls back with the address of each part of the wanted type. A
// callback that returns true ends the walk, and forEach hands that result back.
TEST (TamoComplexTypes, ForEachFindsNestedObjects)
{
    auto b = makeStruct ("B", { { "y", floatType } });
    auto a = makeStruct ("A", { { "x", doubleType } });
    auto v = makeVariadic ("V", { a.get(), b.get() });

    uint8_t memory[32] {};
    juce::Array<void*> found;
    // Returning false keeps the walk going, so all matches are gathered in the order of their
    // addresses.
    const auto collect = [&found] (ComplexType::Ptr, void* p) { found.add (p); return false; };

    EXPECT_FALSE (v->forEach (collect, b.get(), memory));
    // A takes the first 8 bytes, so B is found at memory + 8.
    EXPECT_EQ (found, juce::Array<void*> ({ memory + 8 }));

    found.clear();
    EXPECT_FALSE (b->forEach (collect, b.get(), memory));
    EXPECT_EQ (found, juce::Array<void*> ({ memory }));

    found.clear();
    SpanType::Ptr span = new SpanType (TypeDesc (b.get()), 3);
    EXPECT_FALSE (span->forEach (collect, b.get(), memory));
    // The elements are 4 bytes apart because B holds a single float.
    EXPECT_EQ (found, juce::Array<void*> ({ memory, memory + 4, memory + 8 }));

    // The span itself is never reported; dyn and wrap never report anything.
    found.clear();
    EXPECT_FALSE (span->forEach (collect, span.get(), memory));
    EXPECT_FALSE (ComplexType::Ptr (new DynType (floatType))->forEach (collect, b.get(), memory));
    EXPECT_TRUE (found.isEmpty());

    const auto stop = [] (ComplexType::Ptr, void*) { return true; };
    EXPECT_TRUE (span->forEach (stop, b.get(), memory));
    // A variadic does report itself when its own type is asked for, unlike the span above.
    EXPECT_TRUE (v->forEach (stop, v.get(), memory));
}

// Two wraps with the same limit are still different objects here. A cast between them works by way
// of int but not float, while a cast to the very same object is accepted with either native type
// named.
TEST (TamoComplexTypes, Casts)
{
    ComplexType::Ptr wrap = new WrapType (4);
    ComplexType::Ptr other = new WrapType (4);
    EXPECT_TRUE (wrap->canCastTo (Types::Integer, other));
    EXPECT_FALSE (wrap->canCastTo (Types::Float, other));
    EXPECT_TRUE (wrap->canCastTo (Types::Float, wrap));
    EXPECT_TRUE (other->acceptsCastFrom (Types::Pointer, other));
    EXPECT_FALSE (other->acceptsCastFrom (Types::Pointer, wrap));
}

TEST (TamoComplexTypes, StructDumps)
{
    auto s = makeStruct ("S", { { "a", floatType }, { "b", intType } });

    // The defaults double as the values expected in the dump, and the field order has to match the
    // makeStruct call.
    struct Layout
    {
        float a = 1.0f;
        int b = 2;
    } object;

    // Absolute addresses differ from run to run, so the expected text has to be built from the
    // real object.
    const auto at = [&object] (int offset)
    {
        return juce::String ((juce::uint64) (reinterpret_cast<uintptr_t> (&object) + (uintptr_t) offset));
    };

    juce::String text;
    int level = 0;
    // The third argument is the base that printed offsets are counted from, the fourth is the
    // object to dump. For a plain object both are the same.
    s->dumpData (text, level, &object, &object);
    // Nested types change the level while they print, so it must be back at its start value or
    // later output would be indented wrongly.
    EXPECT_EQ (level, 0);
    EXPECT_EQ (text, "  float S::a{ Value: 1.f, Size: 4, Offset: 0, Absolute: " + at (0) + " }\n"
                     "  int S::b{ Value: 2, Size: 4, Offset: 4, Absolute: " + at (4) + " }\n");

    // A block behind a float lies at 8, which is not a multiple of 16.
    auto withBlock = makeStruct ("W", { { "a", floatType }, { "b", TypeDesc (Types::Block) } });
    uint8_t memory[32] {};
    text = {};
    withBlock->dumpData (text, level, memory, memory);
    const auto absolute = juce::String ((juce::uint64) reinterpret_cast<uintptr_t> (memory + 8));
    // Checks just the end of the text, which is the line of the block and the mark behind it.
    EXPECT_TRUE (text.endsWith ("  block W::b{ Value: 0, Size: 16, Offset: 8, Absolute: " + absolute + " }\n (Unaligned!)"))
        << text;
}

// Composite types print a heading and then their parts, indented one step further. Most checks
// look at the start of a text or a piece of it, because an address that changes per run follows.
TEST (TamoComplexTypes, NestedDumps)
{
    auto inner = makeStruct ("In", { { "v", intType } });
    SpanType::Ptr span = new SpanType (TypeDesc (inner.get()), 2);
    span->finaliseLayout();
    int memory[2] = { 4, 5 };

    juce::String text;
    int level = 0;
    span->dumpData (text, level, memory, memory);
    EXPECT_TRUE (text.startsWith ("  Span[0]: \n    int In::v{ Value: 4, Size: 4, Offset: 0, Absolute: ")) << text;
    // The offset is counted from the start of the span, so the member of the second element shows
    // 4 and not 0.
    EXPECT_TRUE (text.contains ("  Span[1]: \n    int In::v{ Value: 5, Size: 4, Offset: 4, Absolute: ")) << text;

    ComplexType::Ptr wrap = new WrapType (8);
    text = {};
    wrap->dumpData (text, level, memory, memory);
    EXPECT_EQ (text, "4\n");

    float samples[2] = { 0.5f, 1.5f };
    uint8_t dynMemory[16] {};
    ComplexType::Ptr dyn = new DynType (floatType);
    // Stores the count 2 and the address of samples, both of which the dump reads back from
    // dynMemory.
    dyn->initialise (dynMemory, listOf ({ TypedValue (samples), TypedValue (2) }));

    const auto address = [] (const void* p) { return juce::String ((juce::uint64) reinterpret_cast<uintptr_t> (p)); };
    text = {};
    // Base and object differ here: the elements live in samples, so their offsets start at 0
    // there, while size and data are located inside dynMemory.
    dyn->dumpData (text, level, samples, dynMemory);
    EXPECT_TRUE (text.startsWith ("size: 2\t Absolute: " + address (dynMemory + 4) + "\ndata: " + address (samples)
                                  + "\t Absolute: " + address (dynMemory + 8) + "\n"
                                  + "  float [0]{ Value: 0.5f, Size: 4, Offset: 0")) << text;
    EXPECT_TRUE (text.contains ("  float [1]{ Value: 1.5f, Size: 4, Offset: 4")) << text;

    auto v = makeVariadic ("V", { inner.get(), wrap });
    text = {};
    // In takes the first int and the wrap the second, so the dump begins with 4 and ends with the
    // wrap's 5.
    v->dumpData (text, level, memory, memory);
    EXPECT_TRUE (text.startsWith ("variadic template V<In,wrap<8>>\n    int In::v{ Value: 4")) << text;
    EXPECT_TRUE (text.endsWith ("5\n")) << text;
}

// A struct type can also describe a record the host compiler laid out. Offsets come from the
// distance between field and record, and defaults from the values the fields hold at that moment.
TEST (TamoComplexTypes, StructMembersAndNativeRecords)
{
    struct Record
    {
        int count = 3;
        double gain = 0.5;
        float pan = -0.25f;
    } record;

    // Built by hand, as makeStruct would add ordinary members and compute a layout of its own.
    StructType::Ptr s = new StructType (QualifiedId::fromString ("Rec"));
    s->addExternalMember ("count", &record, &record.count);
    s->addExternalMember ("gain", &record, &record.gain);
    s->addExternalMember ("pan", &record, &record.pan);
    EXPECT_TRUE (s->isExternalLayout());
    EXPECT_EQ (s->getMember (1)->offset, offsetof (Record, gain));

    s->finaliseLayout();
    // finaliseLayout must leave an external layout alone. Moving a field would make generated code
    // and host code disagree about where it lives.
    EXPECT_EQ (s->getMemberOffset ("gain"), offsetof (Record, gain));
    EXPECT_EQ (s->getMemberOffset ("pan"), offsetof (Record, pan));
    EXPECT_EQ (s->makeDefaultInitialiserList()->toString(), "{ { 3}{ 0.5}{ -0.25f}}");

    EXPECT_EQ (s->getMemberTypeInfo ("gain").getType(), (int) Types::Double);
    EXPECT_EQ (s->getMemberTypeInfo ("missing").getType(), (int) Types::Dynamic);
    // An unknown name gives offset 0, the same as a real first member, so callers need hasMember
    // or the Dynamic type to tell them apart.
    EXPECT_EQ (s->getMemberOffset ("missing"), 0u);
    EXPECT_TRUE (s->isNativeMember ("pan"));
    EXPECT_FALSE (s->isNativeMember ("missing"));
    EXPECT_TRUE (s->hasMember ("count"));
    EXPECT_EQ (s->getMemberComplexType ("count"), nullptr);

    int marker = 0;
    // Just the address of marker matters; it is never called. A name and an address go in, and the
    // function comes out as void with one int parameter.
    s->addExternalMemberFunction ("setChannel", &marker);
    ASSERT_EQ (s->getMemberFunctions().size(), 1);
    EXPECT_EQ (s->getMemberFunctions()[0].getSignature(), "void setChannel(int setChannel::Param1)");

    // getFunctionClass hands over ownership, so the result is held by a unique_ptr. The ids in it
    // carry the struct name in front.
    std::unique_ptr<FunctionClass> fc (s->getFunctionClass());
    EXPECT_EQ (fc->getFunctionIds(), juce::Array<QualifiedId> ({ QualifiedId::fromString ("Rec::setChannel") }));

    // The query has no id and a differently named parameter, yet it finds setChannel: the match
    // rests on return type and argument types. That is also why the int return type below fails.
    FunctionDesc query;
    query.returnType = TypeDesc (Types::Void);
    query.args.add (Symbol (QualifiedId::fromString ("anything"), intType));
    int other = 0;
    EXPECT_TRUE (s->setMemberFunctionPointer (query, &other));
    EXPECT_EQ (s->getMemberFunctions()[0].function, (void*) &other);

    query.returnType = intType;
    EXPECT_FALSE (s->setMemberFunctionPointer (query, &marker));
}

// Looks for reference cycles and forgotten owners: types that refer to each other are registered,
// asked for their functions and dropped, and the counter must return to where it began.
TEST (TamoComplexTypes, CreatedAndReleasedTypesLeaveNoInstance)
{
    // Instances from elsewhere may be alive already, so the checks compare with this start value
    // and not with zero.
    const auto before = ComplexType::liveInstanceCount.load();

    {
        juce::ReferenceCountedArray<ComplexType> kept;

        for (int i = 0; i < 1000; ++i)
        {
            // A new handler per round, so no type of an earlier round can be found in place of a
            // new one.
            NamespaceHandler handler;

            auto s = makeStruct (("S" + juce::String (i)).toRawUTF8(), { { "a", floatType } });
            ComplexType::Ptr span = new SpanType (TypeDesc (s.get()), i);
            ComplexType::Ptr dyn = new DynType (TypeDesc (span));
            ComplexType::Ptr wrap = new WrapType (i + 1);
            auto v = makeVariadic ("V", { s.get(), span, dyn, wrap });

            for (auto& t : { ComplexType::Ptr (s.get()), span, dyn, wrap, v })
            {
                kept.add (handler.addOrFindComplexType (t));
                // The function class is made and freed at once. It must not leave a reference to
                // its type behind.
                std::unique_ptr<FunctionClass> fc (t->getFunctionClass());
            }
        }

        // Five types in each of 1000 rounds. By now the handlers and local pointers are gone, and
        // kept alone holds the objects.
        EXPECT_EQ (ComplexType::liveInstanceCount.load() - before, 5000);
    }

    EXPECT_EQ (ComplexType::liveInstanceCount.load(), before);
}
