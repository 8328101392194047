/*
 * Expands one method call on a variadic container into a call per element, and turns an indexed
 * access into a reference to that element. Both expansion forms walk the sub-types from index 0
 * upwards, look the method up with findMethods and reach each element by adding its byte offset to
 * the container's address. The tree form hands its result back as a replacement statement, while
 * the assembly form emits code at once through the generator. An object that is no container
 * counts as success with nothing done in the expansion forms, but as a failure in the get pair.
 */
#include "engine/dsp_language/compiler/ContainerCalls.h"

#include "engine/dsp_language/compiler/ClassCompiler.h"
#include "engine/dsp_language/compiler/ExpressionNodes.h"
#include "engine/dsp_language/frontend/TemplateTypes.h"

namespace tamo
{
namespace jit
{
namespace ContainerCalls
{

using namespace Operations;

namespace
{
/** A reference to an element of that type. */
TypeDesc makeElementReference (ComplexType::Ptr element)
{
    TypeDesc t (element);
    t.setReference (true);
    return t;
}

/** The element type's functions of the method's name, and their id. */
juce::Array<FunctionDesc> findMethods (ComplexType& element, const juce::Identifier& method, QualifiedId& id)
{
    juce::Array<FunctionDesc> matches;
    FunctionClass::Ptr fc (element.getFunctionClass());

    // Without a function class the array stays empty and id keeps the value the caller passed in,
    // so callers test the array before they use id.
    if (fc != nullptr)
    {
        id = fc->getClassName().getChildId (method);
        fc->addMatchingFunctions (matches, id);
    }

    return matches;
}

/** The id of the innermost scope statement around the statement. */
QualifiedId getEnclosingScopePath (const Statement& s)
{
    // The walk starts at the parent, so a statement that is itself a scope gets the path of the
    // scope around it. Reaching the root without a match gives an empty id.
    for (auto* p = s.getParent(); p != nullptr; p = p->getParent())
        if (auto* scope = dynamic_cast<ScopeStatementBase*> (p))
            return scope->getPath();

    return {};
}

/** Whether the argument register can be passed as the parameter. */
bool fits (const TypeDesc& parameter, const AssemblyRegister& argument)
{
    // A register with no known complex type is accepted for any complex parameter. Otherwise the
    // same type object or the same type text is enough, so two separate objects describing one
    // type still match.
    if (parameter.isComplexType())
        return argument.type == Types::Pointer
               && (argument.complexType == nullptr || argument.complexType.get() == parameter.getTypePointer()
                   || argument.complexType->toString() == parameter.getTypePointer()->toString());

    // This test has to come before the plain type comparison: a float reference travels as an
    // address, and comparing its Pointer register with float would reject it.
    if (parameter.isReference() && RegisterPool::isArithmeticType (parameter.getType()))
        return argument.type == Types::Pointer;

    return parameter.getType() == Types::Dynamic || argument.type == parameter.getType();
}

/** The function of the candidates whose parameters the arguments fit; the
    only one when there is one; null when none fits. */
const FunctionDesc* chooseByArguments (const juce::Array<FunctionDesc>& candidates, const std::vector<AssemblyRegister>& arguments)
{
    // The first candidate that fits wins, with no ranking among several. A lone candidate goes
    // through the same test, so a single function with a float value parameter gives null for an
    // integer argument.
    for (const auto& c : candidates)
    {
        if (c.args.size() != (int) arguments.size())
            continue;

        bool all = true;

        // Stops at the first misfit. With no parameters and no arguments the loop does not run and
        // the candidate fits.
        for (int i = 0; i < c.args.size() && all; ++i)
            all = fits (c.args.getReference (i).typeInfo, arguments[(size_t) i]);

        if (all)
            return &c;
    }

    return nullptr;
}
} // namespace

VariadicTypeBase* getContainer (const TypeDesc& objectType)
{
    return dynamic_cast<VariadicTypeBase*> (objectType.getTypePointer());
}

juce::Result inlineOnSyntaxTree (InlineData* d, const juce::Identifier& method)
{
    auto* data = dynamic_cast<SyntaxTreeInlineData*> (d);
    auto* call = data != nullptr ? dynamic_cast<FunctionCall*> (data->call.get()) : nullptr;

    if (call == nullptr || call->objectExpression == nullptr)
        return juce::Result::ok();

    auto* container = getContainer (call->objectExpression->getTypeInfo());

    if (container == nullptr)
        return juce::Result::ok();

    const auto l = call->location;
    // The block takes over the path of the scope around the call, so the element calls sit under
    // the same path as the call they replace.
    Statement::Ptr block (new StatementBlock (l, getEnclosingScopePath (*call)));

    for (int i = 0; i < container->getNumSubTypes(); ++i)
    {
        auto element = container->getSubType (i);
        const auto elementReference = makeElementReference (element);

        QualifiedId id;
        const auto matches = findMethods (*element, method, id);

        // One element without the method fails the whole call. The replacement is assigned only
        // after the loop, so a failure leaves the inline data without a partly filled block.
        if (matches.isEmpty())
            return juce::Result::fail (elementReference.toString() + " does not have a method " + method.toString());

        // Overloads: the element call chooses one by its argument types.
        const auto resultType = matches.size() == 1 ? matches.getReference (0).returnType : TypeDesc (Types::Dynamic);
        // The name expression is null because the object is not taken from a dot expression here;
        // it is attached separately below.
        juce::ReferenceCountedObjectPtr<FunctionCall> elementCall (new FunctionCall (l, nullptr, Symbol (id, resultType)));

        // Every element call needs its own copy of the object, since a node has one parent. The
        // Ptr takes hold of the copy before the temporary returned by clone releases it.
        Expression::Ptr object (dynamic_cast<Expression*> (call->objectExpression->clone (l).get()));
        // The reference carries the element's type, not the container's. With elements at offsets
        // 0 and 16, the second call works on the container's address plus 16.
        elementCall->attachObject (new MemoryReference (l, object, elementReference, (int) container->getOffsetForIndex (i)));

        for (int a = 0; a < call->getNumArguments(); ++a)
            elementCall->addArgument (dynamic_cast<Expression*> (call->argumentAt (a)->clone (l).get()));

        block->addStatement (elementCall.get());
    }

    data->replacement = block;
    return juce::Result::ok();
}

juce::Result inlineInAssembly (InlineData* d, const juce::Identifier& method)
{
    auto* data = dynamic_cast<AsmInlineData*> (d);

    if (data == nullptr || ! data->object.isValid())
        return juce::Result::ok();

    auto* container = getContainer (data->object.complexType != nullptr ? TypeDesc (data->object.complexType) : TypeDesc());

    if (container == nullptr)
        return juce::Result::ok();

    auto& g = data->generator;
    auto& cc = g.getAssembler();
    // The container's address is taken once, before any element call is emitted.
    const auto start = FunctionCodeGenerator::getObjectMemory (data->object);

    for (int i = 0; i < container->getNumSubTypes(); ++i)
    {
        auto element = container->getSubType (i);
        QualifiedId id;
        const auto matches = findMethods (*element, method, id);

        // Unlike in the tree form, the calls for the elements before this one have already been
        // emitted when a failure returns from here.
        if (matches.isEmpty())
            return juce::Result::fail (element->toString() + " does not have method " + method.toString());

        // The result points into matches, so that array must stay alive and unchanged until the
        // call below has been emitted.
        const auto* f = chooseByArguments (matches, data->arguments);

        if (f == nullptr)
            return juce::Result::fail ("Can't resolve function call");

        // Each element at its own offset, whatever the elements before it did.
        TemporaryRegister elementAddress (g.getRegisterPool(), Types::Pointer);
        // m is a fresh copy of start in each pass, so offsets do not add up: with offsets 0, 16
        // and 40 the third address is start + 40, not start + 56.
        auto m = start;
        m.addOffset ((int64_t) container->getOffsetForIndex (i));
        cc.lea (elementAddress.reg.gp(), m);

        // The copy is tagged with the element's type so that the emitted call sees the element as
        // its object rather than the container.
        auto object = elementAddress.reg;
        object.complexType = element;

        const auto r = g.emitFunctionCall (*f, object, data->arguments, data->target);

        if (r.failed())
            return r;
    }

    return juce::Result::ok();
}

Inliner::Ptr createInliner (const juce::Identifier& method)
{
    // The lambdas capture the method name by value because they are kept in the inliner and run
    // after this function has returned.
    return new Inliner (QualifiedId (method),
                        [method] (InlineData* d) { return inlineInAssembly (d, method); },
                        [method] (InlineData* d) { return inlineOnSyntaxTree (d, method); });
}

//==============================================================================
juce::Result getReturnType (InlineData* d)
{
    auto* data = dynamic_cast<ReturnTypeInlineData*> (d);

    if (data == nullptr)
        return juce::Result::fail ("Can't find variadic type");

    if (data->templateParameters.size() != 1)
        return juce::Result::fail ("template amount mismatch. Expected 1");

    const auto& parameter = data->templateParameters.getReference (0);
    const auto typeId = parameter.type.getType();

    // Only a parameter without a concrete type passes, and its constant is then the index; one
    // typed as float, for example, is refused.
    if (parameter.type.isComplexType() || (typeId != Types::Void && typeId != Types::Dynamic))
        return juce::Result::fail ("template type mismatch. Expected integer value");

    const auto index = parameter.constant;
    auto* container = getContainer (data->objectType);

    if (container == nullptr)
        return juce::Result::fail ("Can't call get on non-variadic templates");

    // For three elements the indices 0 to 2 pass. The test must precede getSubType, which is
    // called with the index as it is.
    if (index < 0 || index >= container->getNumSubTypes())
        return juce::Result::fail ("Can't find subtype with index " + juce::String (index));

    data->function.returnType = makeElementReference (container->getSubType (index));
    return juce::Result::ok();
}

juce::Result inlineGet (InlineData* d)
{
    auto* data = dynamic_cast<SyntaxTreeInlineData*> (d);
    auto* call = data != nullptr ? dynamic_cast<FunctionCall*> (data->call.get()) : nullptr;
    // Each missing link (wrong data, no call, no object) ends as a null container, so one test
    // below covers them all.
    auto* container = call != nullptr && call->objectExpression != nullptr ? getContainer (call->objectExpression->getTypeInfo()) : nullptr;

    if (container == nullptr)
        return juce::Result::fail ("Can't find variadic type");

    // An empty parameter list selects element 0.
    const auto index = d->templateParameters.isEmpty() ? 0 : d->templateParameters.getReference (0).constant;

    if (index < 0 || index >= container->getNumSubTypes())
        return juce::Result::fail ("Can't find subtype with index " + juce::String (index));

    const auto l = call->location;
    Expression::Ptr object (dynamic_cast<Expression*> (call->objectExpression->clone (l).get()));
    // Uses the same element reference type that getReturnType reports, so the replacement has the
    // type announced for the call.
    data->replacement = new MemoryReference (l, object, makeElementReference (container->getSubType (index)),
                                             (int) container->getOffsetForIndex (index));
    return juce::Result::ok();
}

} // namespace ContainerCalls
} // namespace jit
} // namespace tamo
