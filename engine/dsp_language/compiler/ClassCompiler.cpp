#include "engine/dsp_language/compiler/ClassCompiler.h"
#include "engine/dsp_language/compiler/BuiltinTypes.h"
#include "engine/dsp_language/compiler/CodeGenerator.h"
#include "engine/dsp_language/frontend/TemplateTypes.h"
#include "engine/core/events/OrvaEvent.h"

#include <asmjit/x86.h>

#include <new>

namespace tamo
{
namespace jit
{
using namespace Operations;
namespace Tok = JitTokens;
using SymbolType = NamespaceHandler::SymbolType;

namespace Operations
{

//==============================================================================
ClassStatement::ClassStatement (Location l, ComplexType::Ptr type, Statement::Ptr body)
    : Statement (l), structType (type)
{
    if (body != nullptr)
        addStatement (body);
}

Statement::Ptr ClassStatement::clone (Location l) const
{
    Statement::Ptr c (new ClassStatement (l, structType, nullptr));
    cloneChildren (c);
    return c;
}

juce::Identifier ClassStatement::getStatementId() const
{
    static const juce::Identifier id ("ClassStatement");
    return id;
}

juce::ValueTree ClassStatement::toValueTree() const
{
    auto t = Statement::toValueTree();
    juce::String name;

    if (structType != nullptr)
        name = structType->hasAlias() ? structType->getAlias().toString() : structType->toString();

    t.setProperty ("Type", name, nullptr);
    return t;
}

//==============================================================================
ComplexTypeDefinition::ComplexTypeDefinition (Location l, const juce::Array<QualifiedId>& i, const TypeDesc& t)
    : Expression (l), ids (i), type (t)
{
}

Statement::Ptr ComplexTypeDefinition::clone (Location l) const
{
    auto* d = new ComplexTypeDefinition (l, ids, type);
    Statement::Ptr c (d);
    d->initialiser = initialiser;
    cloneChildren (c);
    return c;
}

juce::Identifier ComplexTypeDefinition::getStatementId() const
{
    static const juce::Identifier id ("ComplexTypeDefinition");
    return id;
}

juce::ValueTree ComplexTypeDefinition::toValueTree() const
{
    auto t = Statement::toValueTree();
    juce::String text;

    for (const auto& id : ids)
        text << id.toString() << ",";

    t.setProperty ("Type", type.toString(), nullptr);
    t.setProperty ("Ids", text, nullptr);

    if (initialiser != nullptr)
        t.setProperty ("InitValues", initialiser->toString(), nullptr);

    return t;
}

//==============================================================================
Function::Function (Location l, const Symbol& s) : Statement (l), symbol (s)
{
    description.id = s.id;
    description.returnType = s.typeInfo;
}

Function::~Function()
{
    body = nullptr;
    bodyScope.reset();
}

Statement::Ptr Function::clone (Location l) const
{
    auto* f = new Function (l, symbol);
    Statement::Ptr p (f);
    f->bodyText = bodyText;
    f->bodyLength = bodyLength;
    f->description = description;
    f->parameterNames = parameterNames;
    return p;
}

juce::Identifier Function::getStatementId() const
{
    static const juce::Identifier id ("Function");
    return id;
}

juce::ValueTree Function::toValueTree() const
{
    auto t = Statement::toValueTree();
    t.setProperty ("Signature", description.getSignature (parameterNames), nullptr);

    if (body != nullptr)
        t.appendChild (body->toValueTree(), nullptr);

    return t;
}

void Function::process (BaseCompiler* compiler, BaseScope* scope)
{
    Statement::process (compiler, scope);

    if (compiler->getCurrentPass() == BaseCompiler::ParsingFunctions)
        parseBody (compiler, scope);

}

void Function::parseBody (BaseCompiler* compiler, BaseScope* scope)
{
    bodyScope = std::make_unique<FunctionScope> (scope, description.id);
    bodyScope->data = description;

    for (const auto& name : parameterNames)
        bodyScope->parameters.add (juce::Identifier (name));

    body = new SyntaxTree (location, description.id);
    body->setReturnType (description.returnType);

    auto& handler = compiler->namespaceHandler;
    const auto previous = handler.getCurrentNamespaceName();
    handler.switchToNamespace (description.id);

    struct Restore
    {
        ~Restore() { h.switchToNamespace (id); }
        NamespaceHandler& h;
        QualifiedId id;
    } restore { handler, previous };

    FunctionParser p (compiler, bodyText, location.program, bodyLength);
    p.scope = bodyScope.get();
    p.parseFunctionBody (body.get(), true);

    // Calls of a member function find it among its struct's functions; they
    // inline it through this description (the struct's copy holds no body,
    // which could hold the struct in turn).
    if (auto* st = getOwnerStruct())
        st->addMemberFunction (description);

    if (auto* global = scope != nullptr ? scope->getGlobalScope() : nullptr)
        if (global->getOptimizationPassList().contains (juce::Identifier ("Inlining")))
            description.inliner = createSyntaxTreeInliner();
}

StructType* Function::getOwnerStruct() const
{
    return dynamic_cast<StructType*> (memberOf.get());
}

void Function::bindMembersToObject (Statement& block, const StructType& type, const Expression& object)
{
    juce::Array<Statement::Ptr> members;

    block.forEachRecursive ([&] (Statement::Ptr s) {
        auto* ref = dynamic_cast<VariableReference*> (s.get());

        if (ref == nullptr || ! type.hasMember (ref->id.id.getIdentifier()))
            return false;

        // Only names that resolved to the member: a local or a parameter of
        // the same name has its own id, and the member of another object is
        // already a member access.
        if (ref->id.id != type.getId().getChildId (ref->id.id.getIdentifier()))
            return false;

        if (auto* dot = dynamic_cast<DotOperator*> (ref->getParent()); dot != nullptr && dot->getDotChild().get() == ref)
            return false;

        members.add (s);
        return false;
    });

    for (auto& m : members)
    {
        const auto l = m->location;
        Expression::Ptr objectCopy (dynamic_cast<Expression*> (object.clone (l).get()));
        Expression::Ptr member (dynamic_cast<Expression*> (m->clone (l).get()));
        m->replaceInParent (new DotOperator (l, objectCopy, member));
    }
}

Inliner::Ptr Function::createSyntaxTreeInliner() const
{
    SyntaxTree::Ptr parsedBody = body;
    const auto parameters = description.args;
    ComplexType::Ptr owner = memberOf;

    return Inliner::createHighLevelInliner (description.id, [parsedBody, parameters, owner] (InlineData* d) {
        auto* data = dynamic_cast<SyntaxTreeInlineData*> (d);

        if (data == nullptr || data->call == nullptr)
            return juce::Result::fail ("Can't inline without a call");

        auto* call = dynamic_cast<FunctionCall*> (data->call.get());

        if (call == nullptr && ! parameters.isEmpty())
            return juce::Result::fail ("Can't inline without the call's arguments");

        if (call != nullptr && call->getNumArguments() != parameters.size())
            return juce::Result::fail ("Expected " + juce::String (parameters.size()) + " arguments, got "
                                       + juce::String (call->getNumArguments()));

        const auto l = data->call->location;
        auto replacement = parsedBody->clone (l);

        // Each parameter becomes a local defined from its argument, ahead of
        // the body; the last one is added first so the order stays the call's.
        for (int i = parameters.size(); --i >= 0;)
        {
            Expression::Ptr target (new VariableReference (l, parameters.getReference (i)));
            Expression::Ptr value (dynamic_cast<Expression*> (call->argumentAt (i)->clone (l).get()));

            if (value == nullptr)
                return juce::Result::fail ("Can't inline this argument");

            replacement->addStatement (new Assignment (l, target, JitTokens::assign_, value, true), true);
        }

        // A call on an object: the members the body names are the object's.
        if (auto* st = dynamic_cast<StructType*> (owner.get()); st != nullptr && call != nullptr && call->objectExpression != nullptr)
            bindMembersToObject (*replacement, *st, *call->objectExpression);

        data->replacement = replacement;
        return juce::Result::ok();
    });
}

namespace
{
/** Turns the first asmjit failure into a located error after the emitter returns. */
struct EmitterErrors : public asmjit::ErrorHandler
{
    void handleError (asmjit::Error err, const char* message, asmjit::BaseEmitter*) override
    {
        if (error == asmjit::kErrorOk)
        {
            error = err;
            text = message;
        }
    }

    asmjit::Error error = asmjit::kErrorOk;
    juce::String text;
};

/** The machine type of a result: void, a value, or a block's record address. */
asmjit::TypeId getAsmType (const TypeDesc& t)
{
    if (t.isComplexType())
        return asmjit::TypeId::kVoid;

    switch (t.getType())
    {
        case Types::Void:    return asmjit::TypeId::kVoid;
        case Types::Float:   return asmjit::TypeId::kFloat32;
        case Types::Double:  return asmjit::TypeId::kFloat64;
        case Types::Integer: return asmjit::TypeId::kInt32;
        case Types::Block:   return asmjit::TypeId::kUIntPtr;
        default:             return asmjit::TypeId::kVoid;
    }
}

/** The machine type of a parameter: values by value; blocks, objects and
    references by address. */
asmjit::TypeId getParameterType (const TypeDesc& t)
{
    if (t.isComplexType() || t.getType() == Types::Block || t.getType() == Types::Pointer
        || (t.isReference() && RegisterPool::isArithmeticType (t.getType())))
        return asmjit::TypeId::kUIntPtr;

    return getAsmType (t);
}

} // namespace

void Function::createNode (asmjit::x86::Compiler& cc)
{
    const auto returnType = description.returnType;
    const auto asmReturnType = getAsmType (returnType);

    if (asmReturnType == asmjit::TypeId::kVoid && (returnType.isComplexType() || returnType.getType() != Types::Void))
        throwError ("Can't return " + returnType.toString() + " from compiled code yet");

    asmjit::FuncSignatureBuilder signature (asmjit::CallConvId::kX64SystemV);
    signature.setRet (asmReturnType);

    if (memberOf != nullptr)
        signature.addArg (asmjit::TypeId::kUIntPtr);

    for (const auto& a : description.args)
    {
        const auto t = getParameterType (a.typeInfo);

        if (t == asmjit::TypeId::kVoid)
            throwError ("Can't pass " + a.typeInfo.toString() + " to compiled code yet");

        signature.addArg (t);
    }

    node = cc.newFunc (signature);

    if (node == nullptr)
        throwError ("Can't create the function's code");
}

namespace
{
void setUpGenerator (FunctionCodeGenerator& g, ClassCompiler& compiler, FunctionScope* scope)
{
    auto* global = scope != nullptr ? scope->getGlobalScope() : nullptr;
    g.setCallResolver (&compiler);
    g.setGlobalScope (global);
    g.setRuntimeErrors (&compiler.getCurrentClass()->getRuntimeErrors());
    g.setInlining (global != nullptr && global->getOptimizationPassList().contains (juce::Identifier ("Inlining")));
    g.setCommentStore (&compiler.getPendingComments());
}
} // namespace

void Function::checkBody (ClassCompiler& compiler)
{
    if (compileState != CompileState::NotChecked)
        return;

    auto* cc = compiler.getAssembler();

    if (cc == nullptr || body == nullptr)
        throwError ("No code for the function");

    compileState = CompileState::Checking;

    auto rootData = compiler.getCurrentClass()->getClassScope()->getOwnRootData();
    FunctionCodeGenerator generator (*cc, &compiler, rootData.get(), description.returnType);
    setUpGenerator (generator, compiler, bodyScope.get());

    if (auto* st = getOwnerStruct())
        generator.setObject (st, {});

    generator.checkBody (body.get());

    // The function's first two optimisation stages run on the checked types.
    if (compiler.getNumOptimizations() > 0)
    {
        const auto previous = compiler.getCurrentPass();

        for (auto stage : { BaseCompiler::OptimizationStage1, BaseCompiler::OptimizationStage2 })
            compiler.executePass (stage, bodyScope.get(), body.get());

        compiler.setCurrentPass (previous);
    }

    compileState = CompileState::Checked;
}

void Function::emitBody (ClassCompiler& compiler)
{
    auto* cc = compiler.getAssembler();

    if (cc == nullptr || node == nullptr || compileState != CompileState::Checked)
        throwError ("No code for the function");

    if (compiler.getNumOptimizations() > 0)
    {
        const auto previous = compiler.getCurrentPass();
        compiler.executePass (BaseCompiler::OptimizationStage3, bodyScope.get(), body.get());
        compiler.setCurrentPass (previous);
    }

    // The header's text is written with the listing.
    cc->comment ("", 0);
    compiler.getPendingComments().push_back ({ cc->cursor(), this });
    cc->addFunc (node);

    juce::Array<asmjit::x86::Reg> argRegisters;
    const size_t firstArgument = memberOf != nullptr ? 1 : 0;
    asmjit::x86::Gp objectRegister;

    if (memberOf != nullptr)
    {
        objectRegister = cc->newIntPtr();
        node->setArg (0, objectRegister);
    }

    for (int i = 0; i < description.args.size(); ++i)
    {
        const auto t = getParameterType (description.args[i].typeInfo);
        asmjit::x86::Reg r = t == asmjit::TypeId::kInt32   ? asmjit::x86::Reg (cc->newInt32())
                           : t == asmjit::TypeId::kFloat64 ? asmjit::x86::Reg (cc->newXmmSd())
                           : t == asmjit::TypeId::kFloat32 ? asmjit::x86::Reg (cc->newXmmSs())
                                                           : asmjit::x86::Reg (cc->newIntPtr());
        node->setArg (firstArgument + (size_t) i, r);
        argRegisters.add (r);
    }

    auto rootData = compiler.getCurrentClass()->getClassScope()->getOwnRootData();
    FunctionCodeGenerator generator (*cc, &compiler, rootData.get(), description.returnType);
    setUpGenerator (generator, compiler, bodyScope.get());

    if (auto* st = getOwnerStruct())
    {
        AssemblyRegister object;
        object.type = Types::Pointer;
        object.reg = objectRegister;
        object.complexType = memberOf;
        generator.setObject (st, object);
    }

    for (int i = 0; i < description.args.size(); ++i)
    {
        const auto& type = description.args[i].typeInfo;
        AssemblyRegister r;

        if (type.isComplexType())
        {
            r.type = Types::Pointer;
            r.reg = argRegisters[i];
            r.complexType = type.getComplexType();
        }
        else if (type.isReference() && RegisterPool::isArithmeticType (type.getType()))
        {
            r = AssemblyRegister::makeMemoryLocation (type.getType(), asmjit::x86::ptr (argRegisters[i].as<asmjit::x86::Gp>()));
        }
        else
        {
            r.type = type.getType();
            r.reg = argRegisters[i];
        }

        generator.addParameter (description.args[i], r);
    }

    generator.emitBody (body.get());
    cc->endFunc();
}

} // namespace Operations

//==============================================================================
BlockParser::StatementPtr NewClassParser::parseStatement()
{
    DepthGuard g (*this, nestingDepth);
    auto& handler = getNamespaceHandler();

    if (matchIf (Tok::namespace_))
    {
        const auto id = parseIdentifier();
        NamespaceHandler::NamespaceScopeGuard inNamespace (handler, id);
        match (Tok::openBrace);
        juce::ReferenceCountedObjectPtr<StatementBlock> block (new StatementBlock (location, handler.getCurrentNamespaceName()));

        while (currentType != Tok::closeBrace && currentType != Tok::eof)
            block->addStatement (parseStatement());

        match (Tok::closeBrace);
        return block.get();
    }

    if (matchIf (Tok::using_))
    {
        parseUsing();
        return new Noop (location);
    }

    if (matchIf (Tok::struct_))
        return parseSubclass();

    if (matchIf (Tok::static_))
    {
        if (! matchType())
            location.throwError ("Expected type");

        if (! currentTypeInfo.isConst())
            location.throwError ("Can't define non-const static variables");

        auto s = parseNewSymbol (SymbolType::Constant);
        match (Tok::assign_);
        auto v = parseConstExpression();

        if (v.getType() != s.typeInfo.getType() && ! s.typeInfo.isComplexType())
            v = v.convertTo (s.typeInfo.getType());

        handler.setConstantValue (s.id, v);
        match (Tok::semicolon);
        return new Noop (location);
    }

    if (matchType())
        return currentTypeInfo.isComplexType() ? parseComplexTypeDefinition() : parseVariableOrFunction();

    location.throwError ("Can't parse statement");
}

SyntaxTree::Ptr NewClassParser::parseStatementList()
{
    auto& handler = getNamespaceHandler();
    matchIf (Tok::openBrace);

    SyntaxTree::Ptr tree (new SyntaxTree (location, handler.getCurrentNamespaceName()));
    auto previous = currentScopeStatement;
    currentScopeStatement = tree.get();

    struct Restore
    {
        ~Restore() { p.currentScopeStatement = previous; }
        BlockParser& p;
        juce::WeakReference<ScopeStatementBase> previous;
    } restore { *this, previous };

    while (currentType != Tok::closeBrace && currentType != Tok::eof)
    {
        while (matchIf (Tok::using_))
            parseUsing();

        if (currentType == Tok::closeBrace || currentType == Tok::eof)
            break;

        tree->addStatement (parseStatement());
    }

    matchIf (Tok::closeBrace);
    finaliseSyntaxTree (tree.get());
    return tree;
}

void NewClassParser::parseUsing()
{
    auto& handler = getNamespaceHandler();

    if (matchIf (Tok::namespace_))
    {
        const auto nameLocation = location;
        QualifiedId id = handler.getRootNamespaceName();
        id.append (parseIdentifier());

        while (matchIf (Tok::doubleColon))
            id.append (parseIdentifier());

        auto r = handler.addUsedNamespace (id);

        if (r.failed())
            nameLocation.throwError (r.getErrorMessage());

        match (Tok::semicolon);
        return;
    }

    currentTypeInfo = TypeDesc (Types::Dynamic);
    auto s = parseNewSymbol (SymbolType::UsingAlias);
    match (Tok::assign_);

    if (! matchType())
        location.throwError ("Expected type");

    auto type = currentTypeInfo;

    if (auto* ct = type.getTypePointer())
        if (! ct->hasAlias())
            ct->setAlias (s.id);

    match (Tok::semicolon);
    handler.setTypeInfo (s.id, SymbolType::UsingAlias, type);
}

BlockParser::StatementPtr NewClassParser::parseSubclass()
{
    auto& handler = getNamespaceHandler();
    SymbolParser sp (*this, handler);
    sp.parseQualifiedName();
    const auto id = sp.currentName;

    if (handler.getSymbolType (id) != SymbolType::Undefined)
        location.throwError (id.toString() + " is already defined");

    ComplexType::Ptr type (new StructType (id));
    handler.addSymbol (id, TypeDesc (Types::Pointer, false, true), SymbolType::Struct);
    handler.setTypeInfo (id, SymbolType::Struct, TypeDesc (type));
    type = handler.addOrFindComplexType (type);

    const auto previous = handler.getCurrentNamespaceName();
    handler.switchToNamespace (id);

    struct Restore
    {
        ~Restore() { h.switchToNamespace (id); }
        NamespaceHandler& h;
        QualifiedId id;
    } restore { handler, previous };

    if (currentType != Tok::openBrace)
        match (Tok::openBrace);

    auto body = parseStatementList();
    match (Tok::semicolon);
    return new ClassStatement (location, type, body.get());
}

BlockParser::StatementPtr NewClassParser::parseComplexTypeDefinition()
{
    auto& handler = getNamespaceHandler();
    const auto type = currentTypeInfo;
    juce::Array<QualifiedId> ids;

    do
        ids.add (handler.getCurrentNamespaceName().getChildId (parseIdentifier()));
    while (matchIf (Tok::comma));

    juce::ReferenceCountedObjectPtr<ComplexTypeDefinition> d (new ComplexTypeDefinition (location, ids, type));

    for (const auto& id : ids)
        handler.addSymbol (id, type, SymbolType::Variable);

    if (matchIf (Tok::assign_))
    {
        if (currentType == Tok::openBrace)
            d->initialiser = parseInitialiserList();
        else
            d->addStatement (parseExpression());
    }

    match (Tok::semicolon);
    return d.get();
}

BlockParser::StatementPtr NewClassParser::parseVariableOrFunction()
{
    auto& handler = getNamespaceHandler();
    auto s = parseNewSymbol (SymbolType::Variable);

    if (matchIf (Tok::openParen))
    {
        auto id = s.id;

        if (! handler.markAsFunction (id))
            location.throwError ("Can't find function");

        s.id = id;
        auto f = parseFunction (s);
        matchIf (Tok::semicolon);
        return f;
    }

    ExprPtr target (new VariableReference (location, s));
    match (Tok::assign_);
    auto value = parseLiteralValue();
    match (Tok::semicolon);
    return new Assignment (location, target, Tok::assign_, new Immediate (location, value), true);
}

BlockParser::StatementPtr NewClassParser::parseFunction (const Symbol& s)
{
    auto& handler = getNamespaceHandler();
    juce::ReferenceCountedObjectPtr<Function> f (new Function (location, s));
    f->description.returnType = currentTypeInfo;

    {
        const auto previous = handler.getCurrentNamespaceName();
        handler.switchToNamespace (s.id);

        struct Restore
        {
            ~Restore() { h.switchToNamespace (id); }
            NamespaceHandler& h;
            QualifiedId id;
        } restore { handler, previous };

        while (currentType != Tok::closeParen && currentType != Tok::eof)
        {
            if (! matchType())
                throwTypeExpected();

            const auto type = currentTypeInfo;
            SymbolParser sp (*this, handler);
            sp.parseQualifiedName();

            if (type.getType() == Types::Dynamic && ! type.isComplexType())
                location.throwError ("Can't resolve symbol type");

            handler.addSymbol (sp.currentName, type, SymbolType::Variable);
            f->description.args.add (Symbol (sp.currentName, type));
            f->parameterNames.add (sp.currentName.getIdentifier().toString());
            matchIf (Tok::comma);
        }
    }

    handler.addSymbol (s.id, f->description.returnType, SymbolType::Function);
    match (Tok::closeParen);

    f->bodyText = location.location;

    if (currentType != Tok::openBrace)
        match (Tok::openBrace);

    // The body is read in pass 10: here only its closing brace is found,
    // character by character past comments (quoted text is lexed).
    const char* c = location.location + 1;

    for (int depth = 1;;)
    {
        if (*c == 0 || c >= endPointer)
        {
            p = c;
            skip();
            location.throwError ("Found eof when expecting '}'");
        }

        if (c[0] == '/' && c[1] == '/')
        {
            while (*c != 0 && *c != '\n' && c < endPointer)
                ++c;

            continue;
        }

        if (c[0] == '/' && c[1] == '*')
        {
            // The lexer reports an unterminated comment at its start.
            p = c;
            skipWhitespaceAndComments();
            c = p;
            continue;
        }

        if (*c == '"' || *c == '\'')
        {
            p = c;
            location.location = p;
            readNextToken();
            c = p;
            continue;
        }

        if (*c == '{')
        {
            ++depth;
        }
        else if (*c == '}' && --depth == 0)
        {
            ++c;
            break;
        }

        ++c;
    }

    p = c;
    skip();
    f->bodyLength = (int) (c - f->bodyText);
    return f.get();
}

//==============================================================================
JitCompiledFunctionClass::JitCompiledFunctionClass (BaseScope* parentScope, const QualifiedId& instanceId)
    : classScope (std::make_unique<ClassScope> (parentScope, instanceId))
{
}

JitCompiledFunctionClass::~JitCompiledFunctionClass()
{
    functions.clear();
    classScope.reset();
    keptAlive.clear();
}

FunctionDesc JitCompiledFunctionClass::getFunction (const QualifiedId& id) const
{
    for (const auto& f : functions)
        if (f.id.getIdentifier() == id.getIdentifier())
            return f;

    return {};
}

juce::Array<QualifiedId> JitCompiledFunctionClass::getFunctionIds() const
{
    juce::Array<QualifiedId> ids;

    for (const auto& f : functions)
        ids.add (f.id);

    return ids;
}

//==============================================================================
namespace
{
/** A class-level variable: its symbol, where it is defined and its first value. */
struct ClassVariable
{
    Symbol symbol;
    Statement* definition = nullptr;
    TypedValue value;
};

/** The class-level variable definitions below the statement: top-level ones
    and those of namespaces, not those of struct bodies. */
void collectClassVariables (Statement* s, juce::Array<ClassVariable>& found)
{
    for (int i = 0; i < s->getNumChildStatements(); ++i)
    {
        auto c = s->getChildStatement (i);

        if (auto* a = dynamic_cast<Assignment*> (c.get()))
        {
            if (a->isFirstAssignment && a->getTargetVariable() != nullptr)
                found.add ({ a->getTargetVariable()->id, a, a->getSubExpr (0)->getConstExprValue() });
        }
        else if (auto* d = dynamic_cast<ComplexTypeDefinition*> (c.get()))
        {
            for (const auto& id : d->ids)
                found.add ({ Symbol (id, d->type), d, {} });
        }
        else if (dynamic_cast<StatementBlock*> (c.get()) != nullptr)
        {
            collectClassVariables (c.get(), found);
        }
    }
}

/** Whether the type holds an object of the target type (itself included). */
bool containsType (const ComplexType* type, const ComplexType* target)
{
    if (type == nullptr)
        return false;

    if (type == target)
        return true;

    if (auto* st = dynamic_cast<const StructType*> (type))
    {
        for (int i = 0; i < st->getNumMembers(); ++i)
            if (containsType (st->getMember (i)->typeInfo.getTypePointer(), target))
                return true;

        return false;
    }

    if (auto* span = dynamic_cast<const SpanType*> (type))
        return containsType (span->getElementType().getTypePointer(), target);

    if (auto* variadic = dynamic_cast<const VariadicTypeBase*> (type))
        for (int i = 0; i < variadic->getNumSubTypes(); ++i)
            if (containsType (variadic->getSubType (i).get(), target))
                return true;

    return false;
}
} // namespace

InitialiserList::Ptr ClassCompiler::getInitialValues (ComplexTypeDefinition& d, const RootClassData& data)
{
    auto type = d.type.getComplexType();

    // A list can't make a dyn: its address would point anywhere.
    if (d.initialiser != nullptr)
    {
        if (FunctionCodeGenerator::holdsDyn (type.get()))
            d.throwError ("Can't initialise " + d.type.toString() + " from a list");

        return d.initialiser;
    }

    if (d.getNumChildStatements() == 0)
        return type->makeDefaultInitialiserList();

    auto value = d.getSubExpr (0);

    // A constant: the wrap's value, or every element of a span of numbers.
    if (value->isConstExpr() && TypeHelpers::isNumeric (value->getConstExprValue().getType()))
    {
        auto v = value->getConstExprValue();

        if (auto* span = d.type.getSpanType(); span != nullptr && ! span->getElementType().isComplexType())
            v = v.convertTo (span->getElementType().getType());
        else if (dynamic_cast<WrapType*> (type.get()) == nullptr)
            d.throwError ("Can't assign" + value->getTypeInfo().toString() + " to " + d.type.toString());

        return InitialiserList::makeSingleList (v);
    }

    // A dyn of a class variable span defined before it.
    if (auto* dyn = d.type.getDynType())
    {
        auto* ref = dynamic_cast<VariableReference*> (value.get());
        auto* span = value->getTypeInfo().getSpanType();
        void* address = ref != nullptr ? data.getDataPointer (ref->id.id) : nullptr;

        if (span == nullptr || address == nullptr || span->getElementType() != dyn->getElementType())
            d.throwError ("Can't assign" + value->getTypeInfo().toString() + " to " + d.type.toString());

        InitialiserList::Ptr list (new InitialiserList());
        list->addImmediateValue (TypedValue (address));
        list->addImmediateValue (TypedValue (span->getNumElements()));
        return list;
    }

    d.throwError ("Can't initialise a class variable of type " + d.type.toString() + " from this expression");
}

void ClassCompiler::allocateClassVariables (ClassScope* scope, Statement* root)
{
    auto data = scope->getOwnRootData();

    if (data == nullptr || root == nullptr)
        return;

    juce::Array<ClassVariable> definitions;
    collectClassVariables (root, definitions);

    for (const auto& v : definitions)
    {
        const auto& type = v.symbol.typeInfo;

        if (! type.isComplexType() && ! TypeHelpers::isNumeric (type.getType()))
            v.definition->throwError ("Can't define a class variable of type " + type.toString() + " yet");

        const auto r = data->reserveSize (type);

        if (r.failed())
            v.definition->throwError (r.getErrorMessage());
    }

    if (definitions.isEmpty())
        return;

    auto* global = scope->getGlobalScope();
    const bool guarded = global != nullptr ? global->usesGuardPages() : RootClassData::guardPagesByDefault;

    if (const auto r = data->allocateData (guarded); r.failed())
        root->throwError (r.getErrorMessage());

    for (const auto& v : definitions)
    {
        const auto& s = v.symbol;

        if (const auto r = data->addSymbol (scope, s); r.failed())
            v.definition->throwError (r.getErrorMessage());

        auto* address = data->getDataPointer (s.id);

        if (auto type = s.typeInfo.getComplexType())
        {
            auto* d = dynamic_cast<ComplexTypeDefinition*> (v.definition);
            const auto list = d != nullptr ? getInitialValues (*d, *data) : type->makeDefaultInitialiserList();

            if (const auto r = type->initialise (address, list); r.failed())
                v.definition->throwError (r.getErrorMessage());

            continue;
        }

        if (! TypeHelpers::isNumeric (v.value.getType()))
            v.definition->throwError ("Expected a constant value");

        TypedValue::storeAt (address, 0, v.value.convertTo (s.typeInfo.getType()));
    }
}

void ClassCompiler::layoutStructs (Statement* s)
{
    for (int i = 0; i < s->getNumChildStatements(); ++i)
    {
        auto c = s->getChildStatement (i);

        if (auto* cs = dynamic_cast<ClassStatement*> (c.get()))
            layoutStruct (*cs);
        else if (dynamic_cast<StatementBlock*> (c.get()) != nullptr)
            layoutStructs (c.get());
    }
}

void ClassCompiler::layoutStruct (ClassStatement& c)
{
    auto* st = dynamic_cast<StructType*> (c.structType.get());

    if (st == nullptr || st->isLayoutFinalised())
        return;

    if (auto body = c.getChildStatement (0))
    {
        for (int i = 0; i < body->getNumChildStatements(); ++i)
        {
            auto m = body->getChildStatement (i);

            if (auto* nested = dynamic_cast<ClassStatement*> (m.get()))
            {
                layoutStruct (*nested);
            }
            else if (auto* a = dynamic_cast<Assignment*> (m.get()))
            {
                auto* target = a->getTargetVariable();

                if (! a->isFirstAssignment || target == nullptr)
                    continue;

                const auto name = target->id.id.getIdentifier();
                const auto type = target->id.typeInfo;

                if (st->hasMember (name))
                    a->throwError (name.toString() + " already exists");

                const auto value = a->getSubExpr (0)->getConstExprValue();

                if (! TypeHelpers::isNumeric (type.getType()) || ! TypeHelpers::isNumeric (value.getType()))
                    a->throwError ("Can't define a member of type " + type.toString() + " yet");

                st->addMember (name, TypeDesc (type.getType()), InitialiserList::makeSingleList (value.convertTo (type.getType())));
            }
            else if (auto* d = dynamic_cast<ComplexTypeDefinition*> (m.get()))
            {
                auto defaultValues = d->initialiser;

                if (defaultValues != nullptr && FunctionCodeGenerator::holdsDyn (d->type.getTypePointer()))
                    d->throwError ("Can't initialise " + d->type.toString() + " from a list");

                // A constant: the wrap's value, or every element of a span of numbers.
                if (auto value = d->getNumChildStatements() > 0 ? d->getSubExpr (0) : nullptr)
                {
                    auto* span = d->type.getSpanType();
                    const bool isWrap = dynamic_cast<WrapType*> (d->type.getTypePointer()) != nullptr;

                    if (! value->isConstExpr() || ! TypeHelpers::isNumeric (value->getConstExprValue().getType())
                        || ! (isWrap || (span != nullptr && ! span->getElementType().isComplexType())))
                        d->throwError ("Can't initialise a member of type " + d->type.toString() + " from this expression");

                    auto v = value->getConstExprValue();
                    defaultValues = InitialiserList::makeSingleList (isWrap ? v : v.convertTo (span->getElementType().getType()));
                }

                if (containsType (d->type.getTypePointer(), st))
                    d->throwError ("Can't use " + st->toString() + " inside its own definition");

                for (const auto& id : d->ids)
                {
                    if (st->hasMember (id.getIdentifier()))
                        d->throwError (id.getIdentifier().toString() + " already exists");

                    st->addMember (id.getIdentifier(), d->type, defaultValues);
                }
            }
        }
    }

    st->finaliseLayout();
}

const std::vector<int>* ClassCompiler::getFunctionsNamed (const QualifiedId& id) const
{
    const auto it = functionsByName.find (id.getIdentifier().getCharPointer().getAddress());
    return it != functionsByName.end() ? &it->second : nullptr;
}

void ClassCompiler::addRootCandidates (const QualifiedId& id, juce::Array<const FunctionDesc*>& candidates)
{
    if (auto* indexes = getFunctionsNamed (id))
        for (auto i : *indexes)
            if (classFunctions.getUnchecked (i)->description.id == id)
                candidates.add (&classFunctions.getUnchecked (i)->description);
}

Function* ClassCompiler::findFunction (const FunctionDesc& callee) const
{
    if (auto* indexes = getFunctionsNamed (callee.id))
        for (auto i : *indexes)
            if (auto* f = classFunctions.getUnchecked (i); f->description.id == callee.id && f->description.matchesArgumentTypes (callee, true))
                return f;

    return nullptr;
}

const FunctionDesc& ClassCompiler::prepareRootCall (const FunctionDesc& callee, const Statement& call)
{
    auto* f = findFunction (callee);

    if (f == nullptr)
        call.throwError ("Can't find function " + callee.getSignature());

    if (f->compileState == Function::CompileState::Checking)
        call.throwError ("Can't call " + callee.id.toString() + " recursively");

    if (f->compileState == Function::CompileState::NotChecked)
    {
        if (checkDepth >= maxCheckDepth)
            call.throwError ("Calls nest too deep (more than " + juce::String (maxCheckDepth) + " functions)");

        ++checkDepth;
        f->checkBody (*this);
        --checkDepth;
    }

    return f->description;
}

asmjit::Label ClassCompiler::getRootLabel (const FunctionDesc& callee, const Statement& call)
{
    auto* f = findFunction (callee);

    if (f == nullptr || f->node == nullptr)
        call.throwError ("Can't find function " + callee.getSignature());

    return f->node->label();
}

Statement* ClassCompiler::getRootBody (const FunctionDesc& callee)
{
    auto* f = findFunction (callee);
    return f != nullptr ? f->body.get() : nullptr;
}

StructType* ClassCompiler::getOwnerStruct (const FunctionDesc& f)
{
    auto* function = findFunction (f);
    return function != nullptr ? function->getOwnerStruct() : nullptr;
}

bool ClassCompiler::isClassFunction (const FunctionDesc& f)
{
    return findFunction (f) != nullptr;
}

void ClassCompiler::checkFunctionsInCallOrder()
{
    // The class functions each body names, by index.
    std::vector<std::vector<int>> callees ((size_t) classFunctions.size());

    for (int i = 0; i < classFunctions.size(); ++i)
    {
        auto* f = classFunctions.getUnchecked (i);

        if (f->body == nullptr)
            continue;

        f->body->forEachRecursive ([&] (Statement::Ptr s) {
            if (auto* call = dynamic_cast<FunctionCall*> (s.get()); call != nullptr && call->objectExpression == nullptr)
                if (auto* indexes = getFunctionsNamed (call->functionId))
                    for (auto j : *indexes)
                        if (j != i && classFunctions.getUnchecked (j)->description.id == call->functionId)
                            callees[(size_t) i].push_back (j);

            return false;
        });
    }

    // Depth first without recursion: a function after everything it calls.
    std::vector<char> visited ((size_t) classFunctions.size(), 0);
    std::vector<int> order;

    for (int start = 0; start < classFunctions.size(); ++start)
    {
        if (visited[(size_t) start])
            continue;

        std::vector<std::pair<int, size_t>> stack { { start, 0 } };
        visited[(size_t) start] = 1;

        while (! stack.empty())
        {
            auto& [node, next] = stack.back();
            const auto& targets = callees[(size_t) node];

            if (next < targets.size())
            {
                const auto target = targets[next++];

                if (! visited[(size_t) target])
                {
                    visited[(size_t) target] = 1;
                    stack.push_back ({ target, 0 });
                }

                continue;
            }

            order.push_back (node);
            stack.pop_back();
        }
    }

    for (auto index : order)
        classFunctions.getUnchecked (index)->checkBody (*this);
}

void ClassCompiler::checkFunctions()
{
    if (classFunctions.isEmpty())
        return;

    auto* compiled = getCurrentClass();
    auto* runtime = compiled != nullptr ? compiled->getClassScope()->getRuntime() : nullptr;

    if (runtime == nullptr)
        syntaxTree->throwError ("No runtime for the class's machine code");

    releaseCode();
    lastCode = std::make_unique<asmjit::CodeHolder>();
    lastCode->init (runtime->environment());
    lastAssembler = std::make_unique<asmjit::x86::Compiler> (lastCode.get());
    auto& cc = *lastAssembler;

    struct Detach
    {
        ~Detach() { c.assembler = nullptr; }
        ClassCompiler& c;
    } detach { *this };

    assembler = &cc;
    checkDepth = 0;

    for (auto* f : classFunctions)
        f->createNode (cc);

    checkFunctionsInCallOrder();
}

void ClassCompiler::compileFunctions()
{
    if (classFunctions.isEmpty())
        return;

    auto* compiled = getCurrentClass();
    auto* runtime = compiled != nullptr ? compiled->getClassScope()->getRuntime() : nullptr;

    if (runtime == nullptr)
        syntaxTree->throwError ("No runtime for the class's machine code");

    if (lastCode == nullptr || lastAssembler == nullptr)
        syntaxTree->throwError ("No code for the class's functions");

    auto& code = *lastCode;
    EmitterErrors errors;
    code.setErrorHandler (&errors);
    auto& cc = *lastAssembler;

    struct Detach
    {
        ~Detach()
        {
            c.assembler = nullptr;

            if (c.lastCode != nullptr)
                c.lastCode->resetErrorHandler();
        }

        ClassCompiler& c;
    } detach { *this };

    assembler = &cc;

    for (auto* f : classFunctions)
    {
        f->emitBody (*this);

        if (errors.error != asmjit::kErrorOk)
            f->throwError ("Machine code error: " + errors.text);
    }

    cc.finalize();

    if (errors.error != asmjit::kErrorOk)
        classFunctions.getFirst()->throwError ("Machine code error: " + errors.text);

    void* base = nullptr;
    const auto added = runtime->add (&base, &code);

    if (added != asmjit::kErrorOk || base == nullptr)
        classFunctions.getFirst()->throwError (juce::String ("Can't add the class's machine code: ")
                                               + asmjit::DebugUtils::errorAsString (added));

    // Member functions need their object: they are called from the class's code only.
    for (auto* f : classFunctions)
    {
        f->description.function = static_cast<uint8_t*> (base) + code.labelOffsetFromBase (f->node->label());
        f->compileState = Function::CompileState::Compiled;

        if (f->memberOf == nullptr)
            compiled->functions.add (f->description);
    }

}

void ClassCompiler::releaseCode()
{
    lastAssembler.reset();
    lastCode.reset();
    codeComments.clear();
    pendingComments.clear();
    assembly = {};
    assemblyWritten = false;
}

juce::String ClassCompiler::getAssembly() const
{
    if (! assemblyWritten && lastAssembler != nullptr)
    {
        // The nodes keep the texts' addresses: the array keeps the texts.
        for (const auto& c : pendingComments)
        {
            if (auto* f = dynamic_cast<Function*> (c.statement.get()))
                codeComments.add ("function " + f->description.getSignature (f->parameterNames));
            else if (auto* call = dynamic_cast<FunctionCall*> (c.statement.get()))
                codeComments.add (call->listingComment.isNotEmpty() ? call->listingComment : call->function.getSignature());
            else
                continue;

            c.node->setInlineComment (codeComments.strings.getLast().toRawUTF8());
        }

        pendingComments.clear();
        asmjit::String text;
        asmjit::FormatOptions options;
        asmjit::Formatter::formatNodeList (text, options, lastAssembler.get());

        // A comment line carries its text twice (as the node and as its
        // comment); the listing starts at the first function.
        juce::StringArray lines;
        lines.addLines (juce::String (text.data(), text.size()).fromFirstOccurrenceOf ("; function ", true, false));

        for (auto& line : lines)
        {
            if (! line.startsWith ("; "))
                continue;

            const auto comment = line.substring (2).trimEnd();
            const auto half = comment.indexOf ("; ");

            if (half > 0 && comment.substring (half + 2) == comment.substring (0, half).trimEnd())
                line = "; " + comment.substring (0, half).trimEnd();
        }

        assembly = lines.joinIntoString ("\n");
        assemblyWritten = true;
    }

    return assembly;
}

//==============================================================================
ClassCompiler::ClassCompiler (BaseScope* parent, NamespaceHandler& h, const QualifiedId& id)
    : BaseCompiler (h), parentScope (parent), instanceId (id)
{
}

ClassCompiler::~ClassCompiler()
{
    releaseCode();
    syntaxTree = nullptr;
    lastResult.reset();
}

const juce::Array<BaseCompiler::Pass>& ClassCompiler::getClassPassOrder()
{
    static const juce::Array<Pass> order { ComplexTypeParsing, DataSizeCalculation, DataAllocation, DataInitialisation,
                                           OptimizationStage1, ResolvingSymbols, CheckingTypes, PostTypeCheck,
                                           OptimizationStage2, ParsingFunctions, CompilingFunctions };
    return order;
}

void ClassCompiler::runCompilation (const juce::String& code)
{
    source = code;
    const auto* text = source.toRawUTF8();
    NewClassParser parser (this, text, text, (int) source.length());
    parser.scope = lastResult->getClassScope();
    lastResult->getClassScope()->setNamespaceHandler (&namespaceHandler);

    setCurrentPass (ParsingClassStatements);

    // The enabled optimisations, in the order of the factory list.
    clearOptimizations();

    if (auto* global = parentScope != nullptr ? parentScope->getGlobalScope() : nullptr)
        for (const auto& entry : OptimizationPass::createDefaultFactoryList())
            if (global->getOptimizationPassList().contains (entry.id))
                addOptimization (entry.create());

    const auto previous = namespaceHandler.getCurrentNamespaceName();
    namespaceHandler.switchToNamespace ({});

    struct Restore
    {
        ~Restore() { h.switchToNamespace (id); }
        NamespaceHandler& h;
        QualifiedId id;
    } restore { namespaceHandler, previous };

    syntaxTree = parser.parseStatementList();

    if (parser.currentType != Tok::eof)
        parser.location.throwError ("Found " + ParserHelpers::getTokenName (parser.currentType) + " after the end of the class");

    auto* scope = lastResult->getClassScope();

    classFunctions.clear();
    functionsByName.clear();
    syntaxTree->forEachRecursive ([this] (Statement::Ptr st) {
        if (auto* f = dynamic_cast<Function*> (st.get()))
        {
            for (auto* p = f->getParent(); p != nullptr; p = p->getParent())
            {
                if (auto* owner = dynamic_cast<ClassStatement*> (p))
                {
                    f->memberOf = owner->structType;
                    break;
                }
            }

            functionsByName[f->description.id.getIdentifier().getCharPointer().getAddress()].push_back (classFunctions.size());
            classFunctions.add (f);
        }

        return false;
    });

    for (auto p : getClassPassOrder())
    {
        if (passListener)
            passListener (p);

        if (p == DataSizeCalculation)
            layoutStructs (syntaxTree.get());

        if (p == CompilingFunctions)
        {
            setCurrentPass (p);
            compileFunctions();
        }

        executePass (p, scope, syntaxTree.get());

        // The passes don't enter struct bodies: their functions are parsed here.
        if (p == ParsingFunctions)
        {
            for (auto* f : classFunctions)
                if (f->memberOf != nullptr && f->body == nullptr)
                    f->process (this, scope);

            checkFunctions();
        }

        if (p == DataAllocation)
            allocateClassVariables (scope, syntaxTree.get());
    }

    errorMessage = {};
}

JitCompiledFunctionClass* ClassCompiler::compileClass (const juce::String& code)
{
    juce::String failure;
    releaseCode();

    try
    {
        if (lastResult == nullptr)
            lastResult = std::make_unique<JitCompiledFunctionClass> (parentScope, instanceId);

        runCompilation (code);
    }
    catch (ParserHelpers::CodeLocation::Error& e)
    {
        failure = e.toString();
    }
    catch (std::bad_alloc&)
    {
        failure = "Out of memory";
    }
    catch (std::exception& e)
    {
        failure = juce::String ("Internal error: ") + e.what();
    }
    catch (...)
    {
        failure = "Internal error";
    }

    classFunctions.clear();
    functionsByName.clear();

    if (failure.isNotEmpty())
    {
        releaseCode();
        syntaxTree = nullptr;
        errorMessage = failure;
        logMessage (ErrorMessage, failure);

        if (lastResult != nullptr)
            lastResult->functions.clear();
    }

    // The source text stays with the compiler; the class needs none of it.
    return lastResult.release();
}

//==============================================================================
FunctionDesc JitObject::operator[] (const juce::Identifier& name) const
{
    return getFunction (QualifiedId (name));
}

FunctionDesc JitObject::getFunction (const QualifiedId& id) const
{
    return compiledClass != nullptr ? compiledClass->getFunction (id) : FunctionDesc();
}

juce::Array<QualifiedId> JitObject::getFunctionIds() const
{
    return compiledClass != nullptr ? compiledClass->getFunctionIds() : juce::Array<QualifiedId>();
}

void JitObject::typeColourAndLetter (int typeNumber, juce::Colour& colour, char& letter) const
{
    ClassScope::getColourAndLetterForType (typeNumber, colour, letter);
}

//==============================================================================
Compiler::Compiler (GlobalScope& m) : memory (m)
{
    classCompiler = std::make_unique<ClassCompiler> (&memory, handler);
    memory.registerFunctionClasses (handler);
}

Compiler::~Compiler()
{
    classCompiler.reset();
}

JitObject Compiler::compileJitObject (const juce::String& newCode)
{
    code = newCode;
    JitCompiledFunctionClass::Ptr compiled (classCompiler->compileClass (code));
    return JitObject (compiled);
}

juce::String Compiler::dumpSyntaxTree() const
{
    auto tree = classCompiler->getSyntaxTree();
    return tree != nullptr ? tree->dump() : juce::String();
}

void Compiler::registerBuiltinTypes()
{
    BuiltinTypes::registerAll (handler);
}

void Compiler::setDebugHandler (DebugHandler* h)
{
    classCompiler->setLogger (h);
    memory.addDebugHandler (h);
}

//==============================================================================
namespace EventNatives
{
using Layout = orva::OrvaEventLayout;

int getChannel (void* event) noexcept
{
    return static_cast<const uint8_t*> (event)[Layout::channel];
}

int getNoteNumber (void* event) noexcept
{
    return static_cast<const uint8_t*> (event)[Layout::number];
}

int getVelocity (void* event) noexcept
{
    return static_cast<const uint8_t*> (event)[Layout::value];
}

void setChannel (void* event, int value) noexcept
{
    static_cast<uint8_t*> (event)[Layout::channel] = (uint8_t) value;
}

void setVelocity (void* event, int value) noexcept
{
    static_cast<uint8_t*> (event)[Layout::value] = (uint8_t) value;
}

void setNoteNumber (void* event, int value) noexcept
{
    const auto low = (uint8_t) value;
    static_cast<uint8_t*> (event)[Layout::number] = low >= 128 ? (uint8_t) 127 : low;
}
} // namespace EventNatives

} // namespace jit
} // namespace tamo
