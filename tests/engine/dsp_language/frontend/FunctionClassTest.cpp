#include "engine/dsp_language/frontend/TemplateTypes.h"

#include <gtest/gtest.h>

using namespace tamo;
using namespace tamo::jit;

namespace
{
QualifiedId fid (const char* text)
{
    return QualifiedId::fromString (text);
}

/** A function with the full id and parameters Param0, Param1, ... */
FunctionDesc* makeFunction (const char* name, int returnType, std::initializer_list<int> argumentTypes, void* native = nullptr)
{
    // Handed out as a raw pointer. The tests pass it to addFunction or wrap it in a unique_ptr,
    // and none of them deletes it.
    auto* f = new FunctionDesc();
    // The id has to be set before the parameters are made, because their names are put under it,
    // as in Math::sin::Param0.
    f->id = fid (name);
    f->returnType = TypeDesc (returnType);
    // A null pointer marks a function that is declared but has no code yet.
    f->function = native;

    int index = 0;

    for (auto t : argumentTypes)
        f->args.add (f->createParameterSymbol (index++, t));

    return f;
}

// Describes a call as a lookup would see it: id and argument types, with neither a return type nor
// a function pointer set.
FunctionDesc call (const char* fullName, const std::vector<int>& argumentTypes)
{
    FunctionDesc f;
    f.id = fid (fullName);

    for (size_t i = 0; i < argumentTypes.size(); ++i)
        f.args.add (f.createParameterSymbol ((int) i, argumentTypes[i]));

    return f;
}

// Inline data for the low-level stage. isHighLevel decides which of an inliner's functions is
// used.
struct AsmData : public InlineData
{
    bool isHighLevel() const override { return false; }
};

// The counterpart for the syntax-tree stage, which selects the high-level function.
struct TreeData : public InlineData
{
    bool isHighLevel() const override { return true; }
};

// Three distinct addresses that show which overload a lookup has chosen.
int doubleSin = 0, floatSin = 0, loose = 0;
} // namespace

// The tree has one child per function in the order they were added, so overloads of one name stay
// separate entries.
TEST (TamoFunctionClass, DocumentationTree)
{
    FunctionClass::Ptr math = new FunctionClass (fid ("Math"));
    math->addFunction (makeFunction ("Math::sin", Types::Double, { Types::Double }));
    // Acts on the function added last, so it has to stand directly behind the first sin. It also
    // renames the parameter, which is why the expected text has (double x) while the float
    // overload keeps its full parameter id.
    math->setDescriptionOfLastFunction ("The sine", { "x" });
    math->addFunction (makeFunction ("Math::sin", Types::Float, { Types::Float }));
    math->addFunction (makeFunction ("Math::random", Types::Double, {}));

    const auto tree = math->createDocumentationTree();
    EXPECT_EQ (tree.getType(), juce::Identifier ("Math"));
    ASSERT_EQ (tree.getNumChildren(), 3);

    struct Case
    {
        const char* name;
        const char* description;
        const char* arguments;
        const char* returnType;
        int typeNumber;
    };

    // typenumber follows the return type: 32 for both functions that return double, 16 for the one
    // that returns float.
    const Case cases[] = {
        { "Math::sin", "The sine", "(double x)", "double", 32 },
        { "Math::sin", "", "(float Math::sin::Param0)", "float", 16 },
        { "Math::random", "", "()", "double", 32 },
    };

    for (int i = 0; i < 3; ++i)
    {
        const auto child = tree.getChild (i);
        EXPECT_EQ (child.getType(), juce::Identifier ("method"));
        EXPECT_EQ (child["name"].toString(), cases[i].name);
        EXPECT_EQ (child["description"].toString(), cases[i].description);
        EXPECT_EQ (child["arguments"].toString(), cases[i].arguments);
        EXPECT_EQ (child["returnType"].toString(), cases[i].returnType);
        EXPECT_EQ ((int) child["typenumber"], cases[i].typeNumber);
    }

    // The property order of a method.
    const auto first = tree.getChild (0);
    // Checks the first and the last of the five properties, which pins the order from both ends.
    EXPECT_EQ (first.getPropertyName (0), juce::Identifier ("name"));
    EXPECT_EQ (first.getPropertyName (4), juce::Identifier ("typenumber"));

    // In the class Block the block argument is the object itself and is left out.
    FunctionClass::Ptr block = new FunctionClass (fid ("Block"));
    block->addFunction (makeFunction ("Block::fill", Types::Void, { Types::Block, Types::Integer }));
    // The remaining parameter keeps its number: it is printed first but is still called Param1.
    EXPECT_EQ (block->createDocumentationTree().getChild (0)["arguments"].toString(), "(int Block::fill::Param1)");

    // A complex-typed argument and return type.
    ComplexType::Ptr span = new SpanType (TypeDesc (Types::Float), 2);
    FunctionClass::Ptr other = new FunctionClass (fid ("Other"));
    // Starts with a block argument too, but in a class that is not called Block, so the argument
    // stays in the text.
    auto* f = makeFunction ("Other::get", Types::Void, { Types::Block });
    f->returnType = TypeDesc (span);
    // The bare name is put under the function's id and printed as Other::get::s. As an argument
    // the span appears as pointer, as a return type by its full name.
    f->addArgument ("s", TypeDesc (span));
    other->addFunction (f);
    const auto method = other->createDocumentationTree().getChild (0);
    EXPECT_EQ (method["arguments"].toString(), "(block Other::get::Param0, pointer Other::get::s)");
    EXPECT_EQ (method["returnType"].toString(), "span<float, 2>");
    EXPECT_EQ ((int) method["typenumber"], 143);

    // A class without a name serves as the root. createApiTree gives one child per inner class, in
    // the order they were added.
    FunctionClass::Ptr api = new FunctionClass (QualifiedId());
    api->addInnerClass (math);
    api->addInnerClass (block);
    const auto apiTree = api->createApiTree();
    EXPECT_EQ (apiTree.getType(), juce::Identifier ("Api"));
    ASSERT_EQ (apiTree.getNumChildren(), 2);
    EXPECT_EQ (apiTree.getChild (1).getType(), juce::Identifier ("Block"));
}

// Lookups start at the outer class and go by full id. A class answers for functions under its own
// name, and an inner class is reached by naming it directly, without Outer in front.
TEST (TamoFunctionClass, LookupsThroughInnerClasses)
{
    FunctionClass::Ptr outer = new FunctionClass (fid ("Outer"));
    FunctionClass::Ptr math = new FunctionClass (fid ("Math"));
    math->addFunction (makeFunction ("Math::sin", Types::Double, { Types::Double }));
    math->addFunction (makeFunction ("Math::sin", Types::Float, { Types::Float }));
    // An id that already has a namespace is stored as it is, even a foreign one. The function is
    // then listed by getFunctionIds, but neither Math::cos nor Other::cos finds it.
    math->addFunction (makeFunction ("Other::cos", Types::Float, { Types::Float }));
    math->addConstant ("PI", TypedValue (3.14159));
    outer->addInnerClass (math);
    outer->addFunction (makeFunction ("Outer::run", Types::Void, {}));

    EXPECT_EQ (math->getFunction (2)->id, fid ("Other::cos"));
    EXPECT_EQ (math->getFunctionIds(), juce::Array<QualifiedId> ({ fid ("Math::sin"), fid ("Math::sin"), fid ("Other::cos") }));

    // A bare name is put under the class.
    auto* tan = new FunctionDesc();
    tan->id = fid ("tan");
    math->addFunction (tan);
    EXPECT_EQ (math->getFunction (3)->id, fid ("Math::tan"));

    // The two results differ for class names: hasFunction says true for "Math", but there is no
    // function of that id to collect.
    struct Case
    {
        const char* id;
        bool has;
        int matches;
    };

    const Case cases[] = {
        { "Outer", true, 0 },
        { "Outer::run", true, 1 },
        { "Math", true, 0 },
        { "Math::sin", true, 2 },
        { "Math::cos", false, 0 },
        { "Outer::sin", false, 0 },
        { "Other::cos", false, 0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (outer->hasFunction (fid (c.id)), c.has) << c.id;
        // A new array per case, so that matches of an earlier id are not counted again.
        juce::Array<FunctionDesc> matches;
        outer->addMatchingFunctions (matches, fid (c.id));
        EXPECT_EQ (matches.size(), c.matches) << c.id;
    }

    juce::Array<FunctionDesc> sines;
    outer->addMatchingFunctions (sines, fid ("Math::sin"));
    // Both overloads come back in the order they were added. That order carries meaning, since a
    // loose match later takes the first candidate.
    ASSERT_EQ (sines.size(), 2);
    EXPECT_EQ (sines[0].returnType.getType(), (int) Types::Double);
    EXPECT_EQ (sines[1].returnType.getType(), (int) Types::Float);

    EXPECT_TRUE (outer->hasConstant (fid ("Math::PI")));
    EXPECT_FALSE (outer->hasConstant (fid ("Outer::PI")));
    EXPECT_EQ (outer->getConstantValue (fid ("Math::PI")), TypedValue (3.14159));
    // An unknown constant gives a value of type Void, which no real number has.
    EXPECT_EQ (outer->getConstantValue (fid ("Math::E")).getType(), (int) Types::Void);
    // The raw pointer is the very object that was added, and an unknown name gives null.
    EXPECT_EQ (outer->getSubClass (fid ("Math")), math.get());
    EXPECT_EQ (outer->getSubClass (fid ("Block")), nullptr);
}

// Constants can be read by index or as a named row for a debug view. The rows join class and
// constant with a dot, as in Math.N, unlike the double colon of ids.
TEST (TamoFunctionClass, ConstantsAsDebugRows)
{
    FunctionClass::Ptr math = new FunctionClass (fid ("Math"));
    math->addConstant ("PI", TypedValue (3.5));
    math->addConstant ("N", TypedValue (3));
    math->addConstant ("P", TypedValue ((void*) nullptr));

    EXPECT_EQ (math->objectTypeId(), juce::Identifier ("Math"));
    EXPECT_EQ (math->displayName(), "Math");
    EXPECT_EQ (math->dataTypeText(), "Class");
    EXPECT_EQ (math->categoryText(), "API call");
    EXPECT_EQ (math->typeNumber(), 0);

    juce::Array<juce::Identifier> names;
    math->collectConstantNames (names);
    EXPECT_EQ (names, juce::Array<juce::Identifier> ({ "PI", "N", "P" }));

    EXPECT_EQ ((double) math->constantValue (0), 3.5);
    EXPECT_EQ ((double) math->constantValue (1), 3.0);
    // A pointer constant reads as 0, and so do the indices 3 and -1 outside the three entries. A 0
    // therefore does not prove that the constant exists.
    EXPECT_EQ ((double) math->constantValue (2), 0.0);
    EXPECT_EQ ((double) math->constantValue (3), 0.0);
    EXPECT_EQ ((double) math->constantValue (-1), 0.0);

    // memberInfo gives a new row that the caller owns, or null when no constant has the name.
    std::unique_ptr<orva::DebugInformationBase> row (math->memberInfo ("N"));
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->nameText(), "Math.N");
    EXPECT_EQ (row->codeToInsert(), "Math.N");
    EXPECT_EQ (row->typeText(), "Constant");
    EXPECT_EQ (row->categoryText(), "Constant");
    EXPECT_EQ (row->dataTypeText(), "int");
    EXPECT_EQ (row->valueText(), "3");
    EXPECT_EQ (row->typeNumber(), 9003);

    EXPECT_EQ (math->memberInfo ("sin"), nullptr);

    // Views hold weak references that read null once the class is gone.
    juce::WeakReference<orva::DebugableObjectBase> view (math.get());
    juce::WeakReference<FunctionClass> own (math.get());
    // Drops the one owning reference. The row made above is still alive, so it must not keep the
    // class alive, or the weak references would not read null.
    math = nullptr;
    EXPECT_EQ (view.get(), nullptr);
    EXPECT_EQ (own.get(), nullptr);
}

// Special functions are operators found by kind instead of name. createSpecialFunction stores an
// entry whose id is the class plus a fixed symbol, and returns a reference through which return
// type, arguments and pointer are filled in.
TEST (TamoFunctionClass, SpecialFunctions)
{
    FunctionClass::Ptr voice = new FunctionClass (fid ("Voice"));
    // Before anything is created the result is a blank descriptor with an empty id, not an error.
    EXPECT_EQ (voice->getSpecialFunction (FunctionClass::Subscript, TypeDesc (Types::Float), { TypeDesc (Types::Integer) }).id,
               QualifiedId());

    auto& subscript = voice->createSpecialFunction (FunctionClass::Subscript);
    EXPECT_EQ (subscript.id, fid ("Voice::operator[]"));
    subscript.returnType = TypeDesc (Types::Float);
    subscript.addArgument ("index", TypeDesc (Types::Integer));
    subscript.function = &loose;

    auto& cast = voice->createSpecialFunction (FunctionClass::NativeTypeCast);
    EXPECT_EQ (cast.id, fid ("Voice::type_cast"));
    // 3 lies behind the known kinds 0 to 2. Its symbol is null, so nothing follows the class name.
    EXPECT_EQ (voice->createSpecialFunction (3).id, fid ("Voice::"));

    const auto found = voice->getSpecialFunction (FunctionClass::Subscript, TypeDesc (Types::Float), { TypeDesc (Types::Integer) });
    EXPECT_EQ (found.function, (void*) &loose);

    // The return type has to match as well as the arguments: the entry returns float, so asking
    // for double gives a descriptor without pointer or inliner.
    const auto wrongReturn = voice->getSpecialFunction (FunctionClass::Subscript, TypeDesc (Types::Double), { TypeDesc (Types::Integer) });
    EXPECT_EQ (wrongReturn.function, nullptr);
    EXPECT_EQ (wrongReturn.inliner, nullptr);

    const auto wrongArgs = voice->getSpecialFunction (FunctionClass::Subscript, TypeDesc (Types::Float), {});
    EXPECT_EQ (wrongArgs.function, nullptr);

    // Ties the numbers to the symbols. Reordering the kinds would break any code that passes them
    // as plain integers, as the call with 3 above does.
    EXPECT_EQ (FunctionClass::getSpecialSymbol (0), juce::Identifier ("operator="));
    EXPECT_EQ (FunctionClass::getSpecialSymbol (1), juce::Identifier ("type_cast"));
    EXPECT_EQ (FunctionClass::getSpecialSymbol (2), juce::Identifier ("operator[]"));
    EXPECT_TRUE (FunctionClass::getSpecialSymbol (3).isNull());
}

// Filling goes from the class to a call: the pointer of the matching overload is written into the
// descriptor. Injecting goes the other way and stores a compiled pointer in the class.
TEST (TamoFunctionClass, FillAndInjectFunctionPointers)
{
    FunctionClass::Ptr math = new FunctionClass (fid ("Math"));
    math->addFunction (makeFunction ("Math::sin", Types::Double, { Types::Double }, &doubleSin));
    math->addFunction (makeFunction ("Math::sin", Types::Float, { Types::Float }, &floatSin));
    math->addFunction (makeFunction ("Math::max", Types::Double, { Types::Double, Types::Integer }, &loose));
    // The first pending has no code yet and the second has. The pair shows that an exact match
    // wins even when its pointer is still null.
    math->addFunction (makeFunction ("Math::pending", Types::Float, { Types::Float }));
    math->addFunction (makeFunction ("Math::pending", Types::Double, { Types::Double }, &doubleSin));

    struct Case
    {
        const char* name;
        std::vector<int> args;
        bool filled;
        void* expected;
    };

    // An exact match of argument types comes first, then a loose one in which numbers may stand
    // for each other: sin (int) gets the double version because it was added first, and max
    // accepts two floats for double and int. A block does not convert to a number, and a different
    // argument count does not match.
    const Case cases[] = {
        { "Math::sin", { Types::Float }, true, &floatSin },   // exact
        { "Math::sin", { Types::Double }, true, &doubleSin }, // exact
        { "Math::sin", { Types::Integer }, true, &doubleSin }, // loose: the first sin decides
        { "Math::max", { Types::Float, Types::Float }, true, &loose },
        { "Math::max", { Types::Float, Types::Block }, false, nullptr },
        { "Math::max", { Types::Float }, false, nullptr },
        { "Math::cos", { Types::Float }, false, nullptr },
        // An exact match that is not compiled yet is not replaced by another overload.
        { "Math::pending", { Types::Float }, false, nullptr },
    };

    for (const auto& c : cases)
    {
        // A new descriptor per case, because filling writes into it.
        auto f = call (c.name, c.args);
        EXPECT_EQ (math->fillJitFunctionPointer (f), c.filled) << c.name;
        EXPECT_EQ (f.function, c.expected) << c.name;
    }

    // Injecting needs the return type too, so it is set here although filling did without it.
    auto compiled = call ("Math::pending", { Types::Float });
    compiled.returnType = TypeDesc (Types::Float);
    compiled.function = &loose;
    EXPECT_TRUE (math->injectFunctionPointer (compiled));
    // Index 3 is the float overload, so the pointer went to the entry with the same signature.
    EXPECT_EQ (math->getFunction (3)->function, (void*) &loose);

    compiled.returnType = TypeDesc (Types::Integer);
    // Arguments and name still fit, but the int return type differs from the stored float, so
    // nothing is injected.
    EXPECT_FALSE (math->injectFunctionPointer (compiled));
}

TEST (TamoFunctionClass, SignatureMatching)
{
    StructType::Ptr a = new StructType (fid ("A"));
    // A second object with the same id as a. Struct types are compared by what they describe and
    // not by address, so it has to be accepted where a is.
    StructType::Ptr otherA = new StructType (fid ("A"));
    StructType::Ptr b = new StructType (fid ("B"));

    FunctionDesc f;
    f.id = fid ("C::f");
    f.returnType = TypeDesc (Types::Float);
    f.addArgument ("x", TypeDesc (a));
    f.addArgument ("y", TypeDesc (Types::Integer));

    EXPECT_TRUE (f.matchesArgumentTypes ({ TypeDesc (otherA), TypeDesc (Types::Integer) }));
    EXPECT_FALSE (f.matchesArgumentTypes ({ TypeDesc (b), TypeDesc (Types::Integer) }));
    // A plain pointer does not pass for a struct, although an argument of complex type is printed
    // as pointer in the documentation.
    EXPECT_FALSE (f.matchesArgumentTypes ({ TypeDesc (Types::Pointer), TypeDesc (Types::Integer) }));
    EXPECT_FALSE (f.matchesArgumentTypes ({ TypeDesc (a) }));
    EXPECT_TRUE (f.matchesSignature (TypeDesc (Types::Float), { TypeDesc (a), TypeDesc (Types::Integer) }));
    EXPECT_FALSE (f.matchesSignature (TypeDesc (Types::Double), { TypeDesc (a), TypeDesc (Types::Integer) }));

    // A parameter with a default TypeDesc accepts anything, shown with a struct and with a double.
    // The return type gets no such freedom.
    FunctionDesc any;
    any.returnType = TypeDesc (Types::Void);
    any.addArgument ("v", TypeDesc());
    EXPECT_TRUE (any.matchesArgumentTypes ({ TypeDesc (b) }));
    EXPECT_TRUE (any.matchesSignature (Types::Void, juce::Array<int> ({ Types::Double })));
    EXPECT_FALSE (any.matchesSignature (Types::Integer, juce::Array<int> ({ Types::Double })));

    auto g = f;
    g.returnType = TypeDesc (Types::Double);
    // The flag says whether return types are compared: f returns float and g double, so they match
    // without it and differ with it.
    EXPECT_TRUE (f.matchesArgumentTypes (g, false));
    EXPECT_FALSE (f.matchesArgumentTypes (g, true));
    EXPECT_TRUE (FunctionDesc().matchesArgumentTypes (FunctionDesc(), true));
}

// The expected texts cover default and replaced parameter names, const references, template
// arguments and an empty parameter list.
TEST (TamoFunctionClass, SignatureTexts)
{
    FunctionDesc max;
    max.id = fid ("Math::max");
    max.returnType = TypeDesc (Types::Float);
    max.addArgument ("a", TypeDesc (Types::Float));
    max.addArgument ("b", TypeDesc (Types::Float, true, true));

    ComplexType::Ptr span = new SpanType (TypeDesc (Types::Float), 2);

    FunctionDesc get;
    get.id = fid ("container::chain::get");
    get.returnType = TypeDesc (span);
    get.templateParameters.add ({ TypeDesc (Types::Float, true), 0 });
    // A template parameter of type Dynamic prints its number, here 2. The others print their type
    // and ignore the 0.
    get.templateParameters.add ({ TypeDesc (Types::Dynamic), 2 });
    get.templateParameters.add ({ TypeDesc (span), 0 });
    get.addArgument ("i", TypeDesc (Types::Integer));

    FunctionDesc none;
    none.id = fid ("run");
    none.returnType = TypeDesc (Types::Void);

    struct Case
    {
        // Held by reference, so the descriptors have to be declared before the table and live as
        // long as it does.
        const FunctionDesc& f;
        juce::StringArray names;
        const char* text;
    };

    // Replacement names go by position. A missing or blank one leaves the full id in place, so {
    // "", "y" } renames just the second parameter.
    const Case cases[] = {
        { max, {}, "float Math::max(float Math::max::a, const float& Math::max::b)" },
        { max, { "x", "y" }, "float Math::max(float x, const float& y)" },
        { max, { "", "y" }, "float Math::max(float Math::max::a, const float& y)" },
        { get, {}, "span<float, 2> container::chain::get<const float, 2, span<float, 2>>(int container::chain::get::i)" },
        { none, {}, "void run()" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.f.getSignature (c.names), c.text);
}

TEST (TamoFunctionClass, ParametersAndDescriptions)
{
    FunctionDesc min;
    min.id = fid ("Math::min");
    const auto p = min.createParameterSymbol (1, Types::Integer);
    EXPECT_TRUE (p.id.toString().endsWith ("min::Param1"));
    EXPECT_EQ (p.id, fid ("Math::min::Param1"));
    EXPECT_EQ (p.typeInfo.getType(), (int) Types::Integer);
    // createParameterSymbol makes a symbol and does not add it; the caller has to append it to
    // args. The index is used for the name alone and may skip numbers.
    EXPECT_TRUE (min.args.isEmpty());

    min.args.add (min.createParameterSymbol (0, Types::Float));
    min.args.add (min.createParameterSymbol (1, Types::Float));
    // The given name replaces the whole id, so it becomes input and not Math::min::input. The
    // blank second name leaves Param1 as it was.
    min.setDescription ("The smaller one", { "input", "" });
    EXPECT_EQ (min.description, "The smaller one");
    EXPECT_EQ (min.args[0].id, fid ("input"));
    EXPECT_EQ (min.args[1].id, fid ("Math::min::Param1"));

    FunctionClass::Ptr empty = new FunctionClass (fid ("E"));
    // Without a function there is no last one to describe, and the call must do nothing.
    empty->setDescriptionOfLastFunction ("nothing to describe");
    EXPECT_EQ (empty->getNumFunctions(), 0);
}

// An inliner has slots for a low-level, a high-level and a return-type function. The kind of data
// passed to inlineFunction picks the slot, and an empty slot gives an error result.
TEST (TamoFunctionClass, Inliners)
{
    int calls = 0;
    const Inliner::Func emit = [&calls] (InlineData*) { ++calls; return juce::Result::ok(); };
    // The text "tree" is the sign that the high-level function ran, as the built-in errors read
    // differently.
    const Inliner::Func fail = [] (InlineData*) { return juce::Result::fail ("tree"); };

    AsmData asmData;
    TreeData treeData;
    FunctionDesc target;
    // Refers to target, so the inliner's change of the return type can be checked there
    // afterwards.
    ReturnTypeInlineData returnData (target);

    Inliner::Ptr treeOnly = new Inliner (fid ("f"), {}, fail);
    Inliner::Ptr asmOnly = new Inliner (fid ("f"), emit, {});
    auto highLevel = Inliner::createHighLevelInliner (fid ("f"), fail);
    // Both code slots stay empty. Just the return-type function set below can answer.
    Inliner::Ptr withReturnType = new Inliner (fid ("f"), {}, {});
    withReturnType->returnTypeInliner = [] (InlineData* d)
    {
        // The cast relies on return-type data being passed to this function, which is the case in
        // the one row that uses it.
        static_cast<ReturnTypeInlineData*> (d)->function.returnType = TypeDesc (Types::Double);
        return juce::Result::ok();
    };

    struct Case
    {
        Inliner::Ptr inliner;
        InlineData* data;
        const char* error;
    };

    // Each row pairs an inliner with a kind of data. Return-type data needs its own function:
    // asmOnly refuses it and does not run emit. The last row has no inliner at all and gets a
    // shorter message.
    const Case cases[] = {
        { treeOnly, &asmData, "Can't inline function" },
        { treeOnly, &treeData, "tree" },
        { highLevel, &asmData, "must be inlined on higher level" },
        { highLevel, &treeData, "tree" },
        { asmOnly, &asmData, "" },
        { asmOnly, &treeData, "Can't inline function" },
        { asmOnly, &returnData, "Can't inline function" },
        { withReturnType, &returnData, "" },
        { nullptr, &asmData, "Can't inline" },
    };

    for (const auto& c : cases)
    {
        FunctionDesc f;
        f.inliner = c.inliner;
        EXPECT_EQ (f.inlineFunction (c.data).getErrorMessage(), c.error);
    }

    // Of the nine rows just asmOnly with asmData reaches emit, so a count above 1 would mean that
    // another row ran the wrong function.
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (target.returnType.getType(), (int) Types::Double);

    // Copies share the inliner; replacing one's leaves the other's.
    FunctionDesc first;
    // Both descriptors point to one reference-counted inliner. Assigning a new one to first
    // changes its own pointer and not the shared object.
    first.inliner = asmOnly;
    auto copy = first;
    EXPECT_EQ (copy.inliner, asmOnly);
    first.inliner = treeOnly;
    EXPECT_EQ (copy.inliner, asmOnly);
}

// Overloads share a name, so one addInliner call has to serve them all, and lookups by id then
// report an inliner for the name.
TEST (TamoFunctionClass, AddInlinerAttachesToEveryOverloadOfTheName)
{
    FunctionClass::Ptr math = new FunctionClass (fid ("Math"));
    math->addFunction (makeFunction ("Math::sin", Types::Double, { Types::Double }));
    math->addFunction (makeFunction ("Math::sin", Types::Float, { Types::Float }));
    math->addFunction (makeFunction ("Math::cos", Types::Float, { Types::Float }));

    EXPECT_FALSE (math->hasInliner (fid ("Math::sin")));

    int calls = 0;
    // Takes the bare name; the class adds its own id, giving Math::sin. Both sin overloads are
    // already in the class at this point.
    math->addInliner ("sin", [&calls] (InlineData*) { ++calls; return juce::Result::ok(); });

    EXPECT_TRUE (math->hasInliner (fid ("Math::sin")));
    EXPECT_FALSE (math->hasInliner (fid ("Math::cos")));
    EXPECT_FALSE (math->hasInliner (fid ("Math::tan")));
    ASSERT_NE (math->getFunction (0)->inliner, nullptr);
    ASSERT_NE (math->getFunction (1)->inliner, nullptr);
    // Each overload gets an inliner object of its own, though both run the same function.
    EXPECT_NE (math->getFunction (0)->inliner, math->getFunction (1)->inliner);
    EXPECT_EQ (math->getFunction (1)->inliner->functionId, fid ("Math::sin"));

    AsmData data;
    // AsmData reaches the function, so addInliner filled the low-level slot. One call per overload
    // makes two.
    EXPECT_TRUE (math->getFunction (0)->inlineFunction (&data).wasOk());
    EXPECT_TRUE (math->getFunction (1)->inlineFunction (&data).wasOk());
    EXPECT_EQ (calls, 2);

    // A second inliner for the same name is ignored.
    const auto firstInliner = math->getFunction (0)->inliner;
    math->addInliner ("sin", [] (InlineData*) { return juce::Result::fail ("second"); });
    // The pointer is unchanged, so the first inliner stays and the failing one is never attached.
    EXPECT_EQ (math->getFunction (0)->inliner, firstInliner);
}

// Checks what generated code can call on span, dyn, wrap and variadic objects. The first three
// offer functions that have an inliner but no native pointer, so a call to them has to be inlined.
TEST (TamoFunctionClass, TemplateTypesOfferTheirMemberFunctions)
{
    SpanType::Ptr span = new SpanType (TypeDesc (Types::Float), 4);
    DynType::Ptr dyn = new DynType (TypeDesc (Types::Float));
    WrapType::Ptr wrap = new WrapType (4);

    struct Case
    {
        ComplexType::Ptr type;
        juce::StringArray signatures;
    };

    // Signatures are compared by index, so the order in which a type adds its functions counts.
    // The span index has the type any, which lets different index types through.
    const Case cases[] = {
        { span.get(), { "float SpanFunctions::operator[](any SpanFunctions::operator[]::index)", "int SpanFunctions::size()" } },
        { dyn.get(), { "dyn<float> DynFunctions::operator=(dyn<float> DynFunctions::operator=::this, "
                       "const pointer DynFunctions::operator=::other)",
                       "int DynFunctions::size()" } },
        { wrap.get(), { "wrap<4> WrapOperators::operator=(wrap<4> WrapOperators::operator=::current, "
                        "int WrapOperators::operator=::newValue)",
                        "int WrapOperators::type_cast()" } },
    };

    for (const auto& c : cases)
    {
        std::unique_ptr<FunctionClass> fc (c.type->getFunctionClass());
        // Ends the test when the counts differ, since the loop below uses one index for both
        // lists.
        ASSERT_EQ (fc->getNumFunctions(), c.signatures.size());

        for (int i = 0; i < fc->getNumFunctions(); ++i)
        {
            EXPECT_EQ (fc->getFunction (i)->getSignature(), c.signatures[i]);
            EXPECT_NE (fc->getFunction (i)->inliner, nullptr);
            EXPECT_EQ (fc->getFunction (i)->function, nullptr);
        }
    }

    std::unique_ptr<FunctionClass> wrapFunctions (wrap->getFunctionClass());
    // The wrap's cast to int is found as a special function too, because its id ends in the symbol
    // for that kind.
    const auto cast = wrapFunctions->getSpecialFunction (FunctionClass::NativeTypeCast, TypeDesc (Types::Integer), {});
    EXPECT_EQ (cast.id, fid ("WrapOperators::type_cast"));

    VariadicSubType::Ptr chain = new VariadicSubType();
    chain->variadicId = fid ("container::chain");
    // The array stores a copy of the descriptor, and the unique_ptr frees the original at the end
    // of the statement.
    chain->functions.add (*std::unique_ptr<FunctionDesc> (makeFunction ("reset", Types::Void, {})));
    VariadicTypeBase::Ptr v = new VariadicTypeBase (chain);
    // Constructing a variadic object enters it in its description as the latest one.
    EXPECT_EQ (chain->latestType.get(), v.get());

    std::unique_ptr<FunctionClass> chainFunctions (v->getFunctionClass());
    // The bare reset is put under the id of the variadic.
    EXPECT_EQ (chainFunctions->getFunctionIds(), juce::Array<QualifiedId> ({ fid ("container::chain::reset") }));

    v = nullptr;
    // The description must not own the object it points to. Once v is released the entry reads
    // null, even though chain and chainFunctions are still alive.
    EXPECT_EQ (chain->latestType.get(), nullptr);
}
