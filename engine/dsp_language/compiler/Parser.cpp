/*
 * Reads source text into a syntax tree by recursive descent, with one method per precedence level,
 * and evaluates constants while parsing. Helper parsers for types and names work on their own copy
 * of the token position and move their parent forward once they have read something. Names are
 * registered in the compiler's namespace handler as they are declared, so the order of registering
 * and parsing decides what an expression can see. Two limits bound the work: a nesting counter for
 * recursion and a height stored in each operator node. Errors are thrown at a source location, and
 * small guard objects undo scope changes on the way out.
 */
#include "engine/dsp_language/compiler/Parser.h"

#include "engine/dsp_language/compiler/Scopes.h"
#include "engine/dsp_language/compiler/ClassCompiler.h"

#include <cmath>
#include <limits>

namespace tamo
{
namespace jit
{
using namespace Operations;
namespace Tok = JitTokens;
using SymbolType = NamespaceHandler::SymbolType;

namespace
{
// Upper bound for sizes in template arguments: 0x100000 is 1048576, and that value itself is still
// accepted by parseSize.
constexpr int maxTemplateSize = 0x100000;

// Packs a double into a value of the given type. Anything other than Float or Double ends as an
// integer, truncated towards zero: 3.9 gives 3 and -3.9 gives -3.
TypedValue makeValue (int type, double v)
{
    switch (type)
    {
        case Types::Float:   return TypedValue ((float) v);
        case Types::Double:  return TypedValue (v);
        default:             break;
    }

    // Converting a double outside the int range, an infinity or a NaN to int is undefined in C++,
    // so these become 0 before the cast is reached. 2147483648.0, one above the maximum, gives 0.
    if (! std::isfinite (v) || v < (double) std::numeric_limits<int>::min() || v > (double) std::numeric_limits<int>::max())
        return TypedValue ((int) 0);

    return TypedValue ((int) v);
}

// foldConstant answers with a void value when it can't fold, so the numeric test tells success
// from failure. It must be asked before an operand is converted or computed with.
bool isConstant (const TypedValue& v) { return TypeHelpers::isNumeric (v.getType()); }

/** The value of a tree made of literals, known constants and operators on
    them; a void value for anything else. */
TypedValue foldConstant (Expression* e, NamespaceHandler& handler)
{
    if (e == nullptr)
        return {};

    if (auto* imm = dynamic_cast<Immediate*> (e))
        return imm->v;

    // A value already stored in the reference wins; otherwise the handler is asked whether the
    // name is a constant. Variables and functions end as a void value, which makes the whole
    // enclosing expression non-constant.
    if (auto* ref = dynamic_cast<VariableReference*> (e))
    {
        if (ref->isConstExpr())
            return ref->getConstExprValue();

        if (handler.getSymbolType (ref->id.id) == SymbolType::Constant)
            return handler.getConstantValue (ref->id.id);

        return {};
    }

    // Folds the child at the given index. The node types with fewer or more than two operands are
    // handled first, because the code after them takes children 0 and 1 as left and right.
    auto operand = [&] (int i) { return foldConstant (e->getSubExpr (i).get(), handler); };

    if (auto* cast = dynamic_cast<Cast*> (e))
    {
        auto v = operand (0);
        return isConstant (v) ? v.convertTo (cast->targetType.getType()) : TypedValue();
    }

    if (dynamic_cast<Negation*> (e) != nullptr)
    {
        auto v = operand (0);

        if (! isConstant (v))
            return {};

        // Integers are negated as unsigned numbers, where overflow wraps: the smallest int has no
        // positive counterpart and gives itself instead of undefined behaviour.
        return v.getType() == Types::Integer ? TypedValue ((int) (0u - (unsigned) v.toInt())) : makeValue (v.getType(), -v.toDouble());
    }

    if (dynamic_cast<LogicalNot*> (e) != nullptr)
    {
        auto v = operand (0);
        // Truth is tested on the double, not on a truncated int, so !0.5 is 0 although 0.5 would
        // truncate to 0.
        return isConstant (v) ? TypedValue (v.toDouble() == 0.0 ? 1 : 0) : TypedValue();
    }

    if (dynamic_cast<TernaryOp*> (e) != nullptr)
    {
        auto c = operand (0);
        // Child 0 is the condition, 1 the true branch and 2 the false branch. Only the chosen
        // branch is folded, so the other may be non-constant, or divide by zero, without any
        // effect here.
        return isConstant (c) ? operand (c.toDouble() != 0.0 ? 1 : 2) : TypedValue();
    }

    auto l = operand (0);
    auto r = operand (1);

    // Both sides have to be constant, even for the logical operators: there is no short cut for 0
    // && x when x is a variable.
    if (! isConstant (l) || ! isConstant (r))
        return {};

    if (auto* cmp = dynamic_cast<Compare*> (e))
    {
        // Both sides are compared as doubles, which hold each 32-bit int exactly, so mixed types
        // compare by value: 1 == 1.0 gives 1. The result is an integer 1 or 0 whatever the operand
        // types are.
        const auto a = l.toDouble(), b = r.toDouble();
        const auto op = cmp->op;
        bool result = false;

        if (op == Tok::greaterThan)              result = a > b;
        else if (op == Tok::greaterThanOrEqual)  result = a >= b;
        else if (op == Tok::lessThan)            result = a < b;
        else if (op == Tok::lessThanOrEqual)     result = a <= b;
        else if (op == Tok::equals)              result = a == b;
        else if (op == Tok::notEquals)           result = a != b;

        return TypedValue (result ? 1 : 0);
    }

    if (auto* bin = dynamic_cast<BinaryOp*> (e))
    {
        const auto op = bin->op;

        if (bin->isLogicOp())
        {
            const bool a = l.toDouble() != 0.0, b = r.toDouble() != 0.0;
            return TypedValue ((op == Tok::logicalAnd ? (a && b) : (a || b)) ? 1 : 0);
        }

        // The left operand alone decides the type of the result. In 1 + 2.5 the right side is
        // converted to an integer before the addition, while 2.5 + 1 is computed as a floating
        // value.
        const auto type = l.getType();

        if (type == Types::Integer)
        {
            // Wrapping arithmetic, as the machine does it.
            const auto a = (unsigned) l.toInt(), b = (unsigned) r.convertTo (Types::Integer).toInt();

            if (op == Tok::plus)   return TypedValue ((int) (a + b));
            if (op == Tok::minus)  return TypedValue ((int) (a - b));
            if (op == Tok::times)  return TypedValue ((int) (a * b));

            // Division and remainder depend on the sign, so the operands go back to signed: -7 / 2
            // is -3 and -7 % 2 is -1. The unsigned bit patterns would give entirely different
            // quotients.
            const auto sa = (int) a, sb = (int) b;

            // Tested after the conversion to an integer, so a fractional divisor that becomes 0 is
            // caught as well as a literal 0.
            if (sb == 0)
                e->throwError ("Division by zero");

            // The quotient 2147483648 doesn't fit an int, and C++ leaves both / and % undefined
            // for this pair. The wrapped quotient is the dividend itself and the remainder is 0.
            if (sa == std::numeric_limits<int>::min() && sb == -1)
                return TypedValue (op == Tok::modulo ? 0 : sa);

            if (op == Tok::divide) return TypedValue (sa / sb);
            if (op == Tok::modulo) return TypedValue (sa % sb);
            return {};
        }

        // Floating operands are computed in double and narrowed to the left type by makeValue. The
        // remainder takes the sign of the dividend: fmod (-5.5, 2.0) is -1.5.
        const auto a = l.toDouble(), b = r.toDouble();

        if (op == Tok::plus)   return makeValue (type, a + b);
        if (op == Tok::minus)  return makeValue (type, a - b);
        if (op == Tok::times)  return makeValue (type, a * b);
        if (op == Tok::divide) return makeValue (type, a / b);
        if (op == Tok::modulo) return makeValue (type, std::fmod (a, b));
    }

    return {};
}

/** Sets a scope-statement slot for its lifetime and restores the previous one. */
struct ScopeStatementSwitcher
{
    ScopeStatementSwitcher (BlockParser& p, ScopeStatementBase* s) : parser (p), previous (p.currentScopeStatement)
    {
        parser.currentScopeStatement = s;
    }

    // Runs when an error is thrown too, so a failed block doesn't leave the parser pointing at a
    // statement that is about to be released.
    ~ScopeStatementSwitcher() { parser.currentScopeStatement = previous; }

    BlockParser& parser;
    // Held weakly because the switcher doesn't own the outer statement: if that is deleted first,
    // null is restored instead of a dangling pointer.
    juce::WeakReference<ScopeStatementBase> previous;
};

/** Switches the namespace for its lifetime. */
struct NamespaceSwitcher
{
    // The current name is copied before the switch; reading it afterwards would make the
    // destructor restore the new namespace. Guards nest, so inner ones have to end first, as C++
    // scoping ensures.
    NamespaceSwitcher (NamespaceHandler& h, const QualifiedId& id) : handler (h), previous (h.getCurrentNamespaceName())
    {
        handler.switchToNamespace (id);
    }

    ~NamespaceSwitcher() { handler.switchToNamespace (previous); }

    NamespaceHandler& handler;
    QualifiedId previous;
};

} // namespace

//==============================================================================
BlockParser::DepthGuard::DepthGuard (ParserHelpers::TokenIterator& it, int& depth) : counter (depth)
{
    if (++counter > maxNestingDepth)
    {
        // The destructor of an object whose constructor throws doesn't run, so the increment is
        // taken back here. Otherwise the counter would stay one too high after the error.
        --counter;
        it.location.throwError ("Nesting too deep (more than " + juce::String (maxNestingDepth) + " levels)");
    }
}

BlockParser::BlockParser (BaseCompiler* c, const char* position, const char* sourceStart, int length)
    : TokenIterator (position, sourceStart, length), compiler (c)
{
}

BlockParser::~BlockParser() = default;

// The handler is a member of the compiler, so a parser without a compiler fails with an error at
// its first lookup instead of dereferencing null.
NamespaceHandler& BlockParser::getNamespaceHandler() const
{
    auto* c = compiler.get();

    if (c == nullptr)
        location.throwError ("No compiler");

    return c->namespaceHandler;
}

// Stores in a new node its height, one more than its highest child, and refuses a tree that grows
// too high. The nesting guard can't see this case: a + b + c + ... is read by a loop, without
// deeper recursion, yet each term adds a level to the left side that later recursive walks have to
// descend.
BlockParser::ExprPtr BlockParser::limitHeight (Expression* e)
{
    // Takes ownership first, so the node is released if the height check throws. The count lives
    // in the object itself, which is why a raw pointer to an already owned node may be passed as
    // well.
    ExprPtr node (e);
    int height = 0;

    for (int i = 0; i < node->getNumChildStatements(); ++i)
        if (auto* child = node->getSubExpr (i).get())
            height = juce::jmax (height, child->parsedHeight);

    node->parsedHeight = height + 1;

    if (node->parsedHeight > maxExpressionHeight)
        location.throwError ("Expression too deep (more than " + juce::String (maxExpressionHeight) + " levels)");

    return node;
}

// The argument is parsed before this body runs, so the semicolon is looked for right after the
// complete statement.
BlockParser::StatementPtr BlockParser::matchSemicolonAndReturn (StatementPtr s)
{
    match (Tok::semicolon);
    return s;
}

// Reads an expression and reduces it to one numeric value, or throws. It first lets the
// optimisation passes simplify the tree and then folds what is left with foldConstant, so an
// expression the passes leave partly reduced can still succeed.
TypedValue BlockParser::parseConstExpression()
{
    auto e = parseExpression();

    // A binary-op and a folding pass run over it whatever the scope enables:
    // with stage 1 current, then with stage 2 current.
    if (auto* c = getCompiler())
    {
        auto& handler = getNamespaceHandler();

        // Known constants are written into the references, so that the passes meet values instead
        // of names. The callback answers false to keep the walk going through the whole tree.
        e->forEachRecursive ([&handler] (Statement::Ptr s) {
            if (auto* ref = dynamic_cast<VariableReference*> (s.get()))
                if (! ref->isConstExpr() && handler.getSymbolType (ref->id.id) == SymbolType::Constant)
                    ref->id.constExprValue = handler.getConstantValue (ref->id.id);

            return false;
        });

        // A pass may put another node in the place of the expression, which needs a parent to hold
        // it. The temporary tree is that parent, and the result is read back from its first child,
        // since the old pointer may no longer be part of the tree.
        SyntaxTree::Ptr holder (new SyntaxTree (location, {}));
        holder->addStatement (e.get());

        BinaryOpOptimizer binaryOps;
        ConstExprEvaluator folding;
        // The array holds plain pointers to the two passes on the stack, so it is valid within
        // this block only.
        const juce::Array<BaseCompiler::OptimizationPassBase*> temporary { &binaryOps, &folding };
        BaseCompiler::ScopedPassSwitcher restorePass (c, c->getCurrentPass());

        for (auto stage : { BaseCompiler::OptimizationStage1, BaseCompiler::OptimizationStage2 })
        {
            c->setCurrentPass (stage);
            c->runOptimizations (holder->getChildStatement (0), scope.get(), temporary, false);
        }

        e = holder->getChildStatement (0)->asExpression();
    }

    auto v = foldConstant (e.get(), getNamespaceHandler());

    // Also reached when the passes left something that isn't an expression: the pointer is then
    // null and folds to a void value.
    if (! isConstant (v))
        location.throwError ("Can't assign static constant to a dynamic expression");

    return v;
}

// Reads a single literal, with or without a minus, or a single constant's name. Operators aren't
// evaluated: of 4 + 1 only the 4 is consumed, and the rest is left to the caller.
TypedValue BlockParser::parseConstantValue()
{
    if (currentType == Tok::literal || currentType == Tok::minus)
        return parseLiteralValue();

    if (currentType == Tok::identifier)
    {
        auto& handler = getNamespaceHandler();
        SymbolParser sp (*this, handler);
        sp.parseResolvedName();

        if (handler.getSymbolType (sp.currentName) == SymbolType::Constant)
            return handler.getConstantValue (sp.currentName);

        location.throwError ("Expected a constant value");
    }

    location.throwError ("Found " + ParserHelpers::getTokenName (currentType) + " when expecting a constant value");
}

// Tries to read a type. On failure both the position and currentTypeInfo are as before, so callers
// can go on to read the same tokens as an expression; on success the type parser has already moved
// this parser past the type.
bool BlockParser::matchType()
{
    TypeParser tp (*this);

    if (! tp.matchType())
        return false;

    currentTypeInfo = tp.currentTypeInfo;
    return true;
}

// The new symbol takes the type left in currentTypeInfo, so matchType has to succeed right before
// this call.
Symbol BlockParser::parseNewSymbol (SymbolType kind)
{
    SymbolParser sp (*this, getNamespaceHandler());
    sp.currentTypeInfo = currentTypeInfo;
    currentSymbol = sp.parseNewSymbol (kind);
    return currentSymbol;
}

// An unknown type is accepted here, because names such as loop iterators are registered without
// one.
Symbol BlockParser::parseExistingSymbol()
{
    SymbolParser sp (*this, getNamespaceHandler());
    currentSymbol = sp.parseExistingSymbol (false);
    return currentSymbol;
}

//==============================================================================
BlockParser::ExprPtr BlockParser::parseExpression()
{
    DepthGuard g (*this, nestingDepth);
    auto condition = parseLogicalNot();

    if (matchIf (Tok::question))
    {
        auto trueBranch = parseExpression();
        match (Tok::colon);
        auto falseBranch = parseExpression();
        return limitHeight (new TernaryOp (location, condition, trueBranch, falseBranch));
    }

    return condition;
}

BlockParser::ExprPtr BlockParser::parseLogicalNot()
{
    DepthGuard g (*this, nestingDepth);
    const bool negate = matchIf (Tok::logicalNot);
    auto e = parseLogicalAndOr();

    if (negate)
        e = limitHeight (new LogicalNot (location, e));

    return e;
}

BlockParser::ExprPtr BlockParser::parseLogicalAndOr()
{
    auto left = parseComparison();

    while (currentType == Tok::logicalAnd || currentType == Tok::logicalOr)
    {
        const auto op = currentType;
        skip();
        auto right = parseComparison();
        left = limitHeight (new BinaryOp (location, left, right, op));
    }

    return left;
}

// Reads at most one comparison. In a < b < c the second operator is left unread for the caller, so
// comparisons don't chain without parentheses.
BlockParser::ExprPtr BlockParser::parseComparison()
{
    auto left = parseSum();
    const auto op = currentType;

    if (op == Tok::greaterThan || op == Tok::greaterThanOrEqual || op == Tok::lessThan
        || op == Tok::lessThanOrEqual || op == Tok::equals || op == Tok::notEquals)
    {
        skip();
        auto right = parseSum();
        return limitHeight (new Compare (location, left, right, op));
    }

    return left;
}

BlockParser::ExprPtr BlockParser::parseSum()
{
    auto left = parseDifference();

    while (matchIf (Tok::plus))
    {
        auto right = parseDifference();
        left = limitHeight (new BinaryOp (location, left, right, Tok::plus));
    }

    return left;
}

// Minus binds tighter than plus, which is one level above. 10 - 3 + 2 becomes (10 - 3) + 2 = 9,
// and 10 + 3 - 2 becomes 10 + (3 - 2) = 11. Repeated minus groups from the left: 10 - 3 - 2 is 5.
BlockParser::ExprPtr BlockParser::parseDifference()
{
    auto left = parseProduct();

    while (matchIf (Tok::minus))
    {
        auto right = parseProduct();
        left = limitHeight (new BinaryOp (location, left, right, Tok::minus));
    }

    return left;
}

// The three operators share one level and group from the left: with integers 7 / 2 * 2 is (7 / 2)
// * 2 = 6.
BlockParser::ExprPtr BlockParser::parseProduct()
{
    auto left = parseCast();

    while (currentType == Tok::times || currentType == Tok::divide || currentType == Tok::modulo)
    {
        const auto op = currentType;
        skip();
        auto right = parseCast();
        left = limitHeight (new BinaryOp (location, left, right, op));
    }

    return left;
}

BlockParser::ExprPtr BlockParser::parseCast()
{
    DepthGuard g (*this, nestingDepth);

    if (! matchIf (Tok::openParen))
        return parseFactor();

    // After an opening parenthesis a type is tried first. When none matches, the position is still
    // right after the parenthesis and the content is read as a grouped expression.
    if (matchType())
    {
        const auto type = currentTypeInfo;

        if (type.isComplexType())
            location.throwError ("Can't cast to " + type.toString());

        match (Tok::closeParen);
        // The operand is read at this same level, so a cast binds tighter than multiplication,
        // (float) a * b converts only a, and casts can follow each other as in (int) (float) a.
        auto operand = parseCast();
        // The target is rebuilt from the bare type id, which drops const and reference from the
        // written type.
        return limitHeight (new Cast (location, operand, TypeDesc (type.getType())));
    }

    auto e = parseExpression();
    match (Tok::closeParen);
    return e;
}

BlockParser::ExprPtr BlockParser::parseFactor()
{
    const auto t = currentType;

    if (t == Tok::identifier || t == Tok::literal || t == Tok::minus || t == Tok::plusplus || t == Tok::minusminus)
        return parseUnary();

    // The words true and false become the integers 1 and 0, the same form comparisons fold to.
    if (matchIf (Tok::true_))
        return new Immediate (location, TypedValue (1));

    if (matchIf (Tok::false_))
        return new Immediate (location, TypedValue (0));

    if (t == Tok::logicalNot)
        return parseLogicalNot();

    location.throwError ("Parsing error");
}

BlockParser::ExprPtr BlockParser::parseUnary()
{
    if (currentType == Tok::plusplus || currentType == Tok::minusminus)
    {
        const bool decrement = currentType == Tok::minusminus;
        skip();
        auto ref = parseReference (true);
        return limitHeight (new Increment (location, ref, true, decrement));
    }

    if (matchIf (Tok::minus))
    {
        if (currentType == Tok::literal)
            return parseLiteral (true);

        auto ref = parseReference (true);
        return limitHeight (new Negation (location, ref));
    }

    if (currentType == Tok::identifier)
        return parseReferenceWithSuffixes();

    return parseLiteral (false);
}

BlockParser::ExprPtr BlockParser::parseLiteral (bool negate)
{
    auto v = parseLiteralValue();

    if (negate)
    {
        if (v.getType() == Types::Integer)
            v = TypedValue ((int) (0u - (unsigned) v.toInt()));
        else
            v = makeValue (v.getType(), -v.toDouble());
    }

    return new Immediate (location, v);
}

// With resolve the name has to be known to the handler. Without it, as for the part after a dot,
// just the bare identifier is kept: what it means depends on the object, whose type isn't looked
// at here. Either way currentSymbol is overwritten.
BlockParser::ExprPtr BlockParser::parseReference (bool resolve)
{
    if (resolve)
    {
        parseExistingSymbol();
    }
    else
    {
        currentTypeInfo = {};
        const auto id = parseIdentifier();
        Symbol s;
        s.id = QualifiedId (id);
        currentSymbol = s;
    }

    return new VariableReference (location, currentSymbol);
}

BlockParser::ExprPtr BlockParser::parseReferenceWithSuffixes()
{
    auto e = parseMemberAccess (parseReference (true));

    if (currentType == Tok::plusplus || currentType == Tok::minusminus)
    {
        const bool decrement = currentType == Tok::minusminus;
        skip();
        e = limitHeight (new Increment (location, e, false, decrement));
    }

    return e;
}

// Reads the suffixes of an expression together with parseSubscript and parseCall, which hand over
// to each other. For a.b[2].c (x) this reads a.b, parseSubscript takes [2] and returns here for
// .c, and parseCall takes the argument list and returns here for anything after it.
BlockParser::ExprPtr BlockParser::parseMemberAccess (ExprPtr e)
{
    DepthGuard g (*this, nestingDepth);

    while (matchIf (Tok::dot))
    {
        auto member = parseReference (false);
        e = limitHeight (new DotOperator (location, e, member));

        // Cleared for each member, so that a call can only receive template arguments written
        // directly before its parenthesis.
        pendingTemplateArguments.clearQuick();

        if (currentType == Tok::lessThan && parseCallTemplateArguments (pendingTemplateArguments))
            return parseCall (e);
    }

    return parseSubscript (e);
}

// Decides whether the "<" after a member opens template arguments, by reading ahead on a copy of
// the position. a.get<2> (x) yields the constant 2, while a.size < 4 stays a comparison because no
// ">" and "(" follow. The parser and the output list change only when the whole pattern matches.
bool BlockParser::parseCallTemplateArguments (TemplateParameterList& arguments)
{
    // Only "<", integer literals or built-in type names separated by commas,
    // ">" and then "(": a comparison of a member reads on as before.
    ParserHelpers::TokenIterator look (*this);
    TemplateParameterList found;
    look.match (Tok::lessThan);

    for (;;)
    {
        TemplateParameter p;

        if (look.currentType == Tok::literal)
        {
            const auto v = look.parseLiteralValue();

            if (v.getType() != Types::Integer)
                return false;

            p.constant = v.toInt();
        }
        else if (look.currentType == Tok::int_ || look.currentType == Tok::float_ || look.currentType == Tok::double_)
        {
            p.type = TypeDesc (look.currentType == Tok::int_ ? Types::Integer : look.currentType == Tok::float_ ? Types::Float : Types::Double);
            look.skip();
        }
        else
        {
            break;
        }

        found.add (p);

        if (! look.matchIf (Tok::comma))
            break;
    }

    if (found.isEmpty() || look.currentType != Tok::greaterThan)
        return false;

    look.skip();

    if (look.currentType != Tok::openParen)
        return false;

    skipToLocation (look);
    arguments = found;
    return true;
}

BlockParser::ExprPtr BlockParser::parseSubscript (ExprPtr e)
{
    bool hadIndex = false;

    while (matchIf (Tok::openBracket))
    {
        auto index = parseExpression();
        match (Tok::closeBracket);
        e = limitHeight (new Subscript (location, e, index));
        hadIndex = true;
    }

    // After an index another member may follow, so the reading restarts there. Without one,
    // parseCall ends the chain, or returns the expression unchanged when no parenthesis follows.
    return hadIndex ? parseMemberAccess (e) : parseCall (e);
}

BlockParser::ExprPtr BlockParser::parseCall (ExprPtr e)
{
    if (currentType != Tok::openParen)
        return e;

    // Copied before the arguments are parsed, because each name in them overwrites currentSymbol.
    auto function = currentSymbol;
    auto& handler = getNamespaceHandler();
    skip();

    if (auto* dot = dynamic_cast<DotOperator*> (e.get()))
    {
        auto* object = dynamic_cast<VariableReference*> (dot->getDotParent().get());
        auto* member = dynamic_cast<VariableReference*> (dot->getDotChild().get());

        // A member of a class with static functions isn't a call on an object. The object and
        // member names are joined into one id, marked as unresolved, and the object expression is
        // dropped.
        if (object != nullptr && member != nullptr && handler.isStaticFunctionClass (object->id.id))
        {
            function.id = object->id.id.getChildId (member->id.id.getIdentifier());
            function.resolved = false;
            e = nullptr;
        }
    }

    juce::ReferenceCountedObjectPtr<FunctionCall> call (new FunctionCall (location, e, function));
    // Taken over and cleared before the arguments are read: a member access inside an argument
    // uses the same list.
    call->templateArguments = pendingTemplateArguments;
    pendingTemplateArguments.clearQuick();

    while (currentType != Tok::closeParen && currentType != Tok::eof)
    {
        call->addArgument (parseExpression());
        matchIf (Tok::comma);
    }

    match (Tok::closeParen);

    // A call of a call's result would drop the first call: the language has no
    // function values, so it is refused.
    if (currentType == Tok::openParen)
        location.throwError ("Can't call the result of a function call");

    return parseMemberAccess (limitHeight (call.get()));
}

// Turns compound assignments into a target, the plain operator and a value: x += 2 carries plus,
// while x = 2 carries the assign token itself. Without an assignment operator the expression is
// returned as it is. The last argument, false, marks a change to an existing target, as opposed to
// the definitions.
BlockParser::ExprPtr BlockParser::parseAssignmentOrExpression()
{
    auto target = parseExpression();
    const auto t = currentType;
    JitTokens::TokenType op = nullptr;

    if (t == Tok::minusEquals)        op = Tok::minus;
    else if (t == Tok::divideEquals)  op = Tok::divide;
    else if (t == Tok::timesEquals)   op = Tok::times;
    else if (t == Tok::plusEquals)    op = Tok::plus;
    else if (t == Tok::moduloEquals)  op = Tok::modulo;
    else if (t == Tok::assign_)       op = Tok::assign_;

    if (op == nullptr)
        return target;

    skip();
    auto value = parseExpression();
    return limitHeight (new Assignment (location, target, op, value, false));
}

//==============================================================================
TypeParser::TypeParser (BlockParser& p)
    : TokenIterator (p), parent (p), blockParser (p), handler (p.getNamespaceHandler())
{
    // Stays null until a name is read. matchComplexType relies on this to refuse tokens that are
    // neither a type keyword nor a name.
    currentName = QualifiedId::null();
}

bool TypeParser::matchType()
{
    // Counts on the block parser's counter, so nested template types and nested expressions share
    // one limit.
    BlockParser::DepthGuard g (*this, blockParser.nestingDepth);

    const bool isConst = matchIf (Tok::const_);
    bool found = false;

    if (matchNamespacedName())
    {
        auto t = handler.getTypeInfo (currentName, { SymbolType::Struct, SymbolType::UsingAlias });

        if (t.getType() != Types::Void && t.getType() != Types::Dynamic)
        {
            currentTypeInfo = t;
            found = true;
        }
        else
        {
            found = matchBuiltInType() || matchComplexType();
        }
    }
    else
    {
        found = matchBuiltInType() || matchComplexType();
    }

    if (! found)
        return false;

    const bool isRef = matchIf (Tok::bitwiseAnd);
    currentTypeInfo.setConst (isConst);
    currentTypeInfo.setReference (isRef);
    // The only step in this method that moves the caller's parser. Everything before it works on
    // this object's own position, so returning false leaves the caller where it was.
    parent.skipToLocation (*this);
    return true;
}

bool TypeParser::matchNamespacedName()
{
    if (currentType != Tok::identifier)
        return false;

    SymbolParser sp (*this, handler);
    sp.parseTypeName();
    currentName = sp.currentName;
    return true;
}

bool TypeParser::matchBuiltInType()
{
    int id = -1;
    const auto t = currentType;

    if (t == Tok::float_)        id = Types::Float;
    else if (t == Tok::int_)     id = Types::Integer;
    else if (t == Tok::double_)  id = Types::Double;
    else if (t == Tok::block_)   id = Types::Block;
    else if (t == Tok::void_)    id = Types::Void;
    else if (t == Tok::auto_)    id = Types::Dynamic;

    if (id < 0)
    {
        currentTypeInfo = TypeDesc (Types::Dynamic);
        return false;
    }

    skip();
    currentTypeInfo = TypeDesc (id);
    return true;
}

bool TypeParser::matchComplexType()
{
    const auto t = currentType;

    if (t == Tok::span_ || t == Tok::dyn_ || t == Tok::wrap_)
    {
        skip();
        currentTypeInfo = TypeDesc (parseTemplatedType (t));
        return true;
    }

    if (! currentName.isValid())
        return false;

    auto name = currentName;
    // Resolves a copy and lets an unknown name pass: the two lookups below decide whether it is a
    // type.
    handler.resolve (name, true);

    if (auto variadic = handler.getVariadicTypeForId (name))
    {
        VariadicTypeBase::Ptr newType (new VariadicTypeBase (variadic));
        variadic->latestType = newType.get();
        match (Tok::lessThan);

        while (matchNamespacedName())
        {
            // Each argument has to be a named complex type, so a built-in type is refused. The
            // call recurses for nested variadic types and overwrites currentTypeInfo, which is
            // read back right after it.
            if (! matchComplexType())
                location.throwError ("Can't use non-complex types as variadic argument");

            newType->addSubType (currentTypeInfo.getComplexType());
            matchIf (Tok::comma);
        }

        // The tokeniser reads two closing brackets as one shift token. The inner list turns it
        // into a single ">" without moving on, and the enclosing list then consumes that. In
        // dyn<span<float, 4>> the span rewrites the token and the dyn matches it.
        if (currentType == Tok::rightShift)
            currentType = Tok::greaterThan;
        else
            match (Tok::greaterThan);

        currentTypeInfo = TypeDesc (handler.addOrFindComplexType (newType.get()));
        return true;
    }

    if (auto ct = handler.getComplexType (name))
    {
        currentTypeInfo = TypeDesc (ct);
        return true;
    }

    return false;
}

int TypeParser::parseSize()
{
    const auto sizeLocation = location;
    TypedValue v;

    if (currentType == Tok::literal || currentType == Tok::minus)
    {
        v = parseLiteralValue();
    }
    else if (currentType == Tok::identifier)
    {
        SymbolParser sp (*this, handler);
        sp.parseResolvedName();

        if (handler.getSymbolType (sp.currentName) != SymbolType::Constant)
            sizeLocation.throwError ("Expected a constant size");

        v = handler.getConstantValue (sp.currentName);
    }
    else
    {
        sizeLocation.throwError ("Found " + ParserHelpers::getTokenName (currentType) + " when expecting a size");
    }

    if (! TypeHelpers::isNumeric (v.getType()))
        sizeLocation.throwError ("Expected a constant size");

    const auto d = v.toDouble();

    // Compared as a double before the conversion, so a huge value can't overflow the int. Both
    // tests are written as negations, so that a NaN, for which each comparison is false, is
    // refused too. The accepted range is 1 to 1048576.
    if (! (d <= (double) maxTemplateSize))
        sizeLocation.throwError ("Span size can't exceed 1M");

    if (! (d >= 1.0))
        sizeLocation.throwError ("Size must be at least 1");

    return v.toInt();
}

ComplexType::Ptr TypeParser::parseTemplatedType (JitTokens::TokenType word)
{
    match (Tok::lessThan);
    ComplexType::Ptr newType;

    if (word == Tok::span_)
    {
        if (! matchType())
            location.throwError ("Expected type for span element");

        const auto elementType = currentTypeInfo;
        match (Tok::comma);
        const auto size = parseSize();

        if (currentType == Tok::rightShift)
            currentType = Tok::greaterThan;
        else
            match (Tok::greaterThan);

        newType = new SpanType (elementType, size);
    }
    else if (word == Tok::dyn_)
    {
        if (! matchType())
            location.throwError ("Expected type");

        newType = new DynType (currentTypeInfo);

        if (currentType == Tok::rightShift)
            currentType = Tok::greaterThan;
        else
            match (Tok::greaterThan);
    }
    else
    {
        newType = new WrapType (parseSize());

        if (currentType == Tok::rightShift)
            currentType = Tok::greaterThan;
        else
            match (Tok::greaterThan);
    }

    // The type returned by the handler is used rather than newType, since an equal type may
    // already be registered.
    return handler.addOrFindComplexType (newType);
}

//==============================================================================
SymbolParser::SymbolParser (ParserHelpers::TokenIterator& p, NamespaceHandler& h)
    : TokenIterator (p), parent (p), handler (h)
{
}

void SymbolParser::readName()
{
    QualifiedId written;
    written.append (parseIdentifier());

    while (matchIf (Tok::doubleColon))
        written.append (parseIdentifier());

    // A single identifier is taken as a member of the current namespace, a qualified one is kept
    // as written: inside a::b, x becomes a::b::x while c::x stays c::x. Whether such a symbol
    // exists is left to the resolving callers.
    if (written.getNumComponents() == 1)
        currentName = handler.getCurrentNamespaceName().getChildId (written.getIdentifier());
    else
        currentName = written;

    parent.skipToLocation (*this);
}

void SymbolParser::parseQualifiedName()
{
    readName();
}

void SymbolParser::parseResolvedName()
{
    // Kept because reading the name moves the location on, and the error should point at the name.
    const auto nameLocation = location;
    readName();
    auto r = handler.resolve (currentName);

    if (r.failed())
        nameLocation.throwError (r.getErrorMessage());
}

void SymbolParser::parseTypeName()
{
    readName();
    // The result is ignored on purpose of the lookup's callers: an identifier that isn't a type
    // isn't an error yet, as it may begin an expression.
    handler.resolve (currentName, true);
}

Symbol SymbolParser::parseNewSymbol (SymbolType kind)
{
    const auto declaredType = currentTypeInfo;
    const auto nameLocation = location;
    parseQualifiedName();

    Symbol s (currentName, declaredType);

    // With the kind Undefined the symbol is built but not registered, which lets a variable
    // definition read its initial value first.
    if (kind != SymbolType::Undefined)
        handler.addSymbol (currentName, declaredType, kind);

    if (declaredType.getType() == Types::Dynamic && ! declaredType.isComplexType() && kind != SymbolType::UsingAlias)
        nameLocation.throwError ("Can't resolve symbol type");

    return s;
}

Symbol SymbolParser::parseExistingSymbol (bool typeMustBeKnown)
{
    const auto nameLocation = location;
    parseResolvedName();

    auto type = handler.getTypeInfo (currentName, { SymbolType::Variable, SymbolType::Constant, SymbolType::Function });
    Symbol s (currentName, type);

    if (typeMustBeKnown && ! s.resolved)
        nameLocation.throwError ("Can't resolve symbol type");

    return s;
}

//==============================================================================
QualifiedId FunctionParser::createScopeId (const QualifiedId& parent)
{
    const auto id = location.createAnonymousScopeId (parent);
    const auto n = ++scopesOnLine[id.toString()];

    if (n == 1)
        return id;

    return id.getParent().getChildId (juce::Identifier (id.getIdentifier().toString() + "_" + juce::String (n)));
}

BlockParser::StatementPtr FunctionParser::parseStatement()
{
    DepthGuard g (*this, nestingDepth);
    auto& handler = getNamespaceHandler();

    if (matchIf (Tok::static_))
    {
        match (Tok::const_);

        if (! matchType())
            location.throwError ("Expected type");

        if (currentTypeInfo.isComplexType())
            location.throwError ("Can't define static const complex types");

        auto s = parseNewSymbol (SymbolType::Constant);
        match (Tok::assign_);
        auto v = parseConstExpression();

        // The declared type wins over that of the expression: an int constant initialised with 2.5
        // is stored as an integer.
        if (v.getType() != s.typeInfo.getType())
            v = v.convertTo (s.typeInfo.getType());

        handler.setConstantValue (s.id, v);
        match (Tok::semicolon);
        // The definition leaves no node in the tree, as its value now lives in the handler; the
        // statement after it is returned in its place.
        return parseStatement();
    }

    if (matchIf (Tok::if_))
        return parseIfStatement();

    if (matchIf (Tok::openBrace))
    {
        auto b = parseStatementBlock();
        matchIf (Tok::semicolon);
        return b.get();
    }

    if (matchIf (Tok::return_))
    {
        ExprPtr value;

        if (currentType != Tok::semicolon)
            value = parseExpression();

        return matchSemicolonAndReturn (new ReturnStatement (location, value));
    }

    if (matchIf (Tok::break_))
        return matchSemicolonAndReturn (new ControlFlowStatement (location, true));

    if (matchIf (Tok::continue_))
        return matchSemicolonAndReturn (new ControlFlowStatement (location, false));

    if (matchIf (Tok::for_))
        return parseLoopStatement();

    // Tried after the keywords and before expressions, because a name can begin either a
    // definition or an expression, and a failed match consumes nothing.
    if (matchType())
    {
        if (currentTypeInfo.isComplexType())
            return matchSemicolonAndReturn (parseComplexTypeLocal());

        return matchSemicolonAndReturn (parseVariableDefinition());
    }

    return matchSemicolonAndReturn (parseAssignmentOrExpression().get());
}

BlockParser::StatementPtr FunctionParser::parseIfStatement()
{
    const auto ifLocation = location;
    match (Tok::openParen);
    auto condition = parseLogicalNot();
    match (Tok::closeParen);

    auto trueBranch = parseStatement();
    StatementPtr falseBranch;

    // An else belongs to the nearest if: a nested if statement, read as the true branch, has
    // already taken it before this test runs.
    if (matchIf (Tok::else_))
        falseBranch = parseStatement();

    return new IfStatement (ifLocation, condition, trueBranch, falseBranch);
}

BlockParser::StatementPtr FunctionParser::parseLoopStatement()
{
    auto& handler = getNamespaceHandler();
    const auto loopLocation = location;
    match (Tok::openParen);

    if (! matchType())
        throwTypeExpected();

    const auto iteratorType = currentTypeInfo;
    const auto name = parseIdentifier();
    match (Tok::colon);
    // Parsed before the iterator is registered and before the loop's namespace is entered, so the
    // container can't refer to the iterator.
    auto container = parseExpression();
    match (Tok::closeParen);

    const auto loopScope = createScopeId (handler.getCurrentNamespaceName());
    Symbol iterator (loopScope.getChildId (name), iteratorType);

    NamespaceSwitcher ns (handler, loopScope);
    // Registered without a type, while the declared one travels in the symbol given to the loop.
    // It has to be known before the body is parsed, or its uses there wouldn't resolve.
    handler.addSymbol (iterator.id, TypeDesc (Types::Dynamic), SymbolType::Variable);

    auto body = parseLoopBody();
    return new Loop (loopLocation, iterator, container, body.get());
}

juce::ReferenceCountedObjectPtr<StatementBlock> FunctionParser::parseLoopBody()
{
    if (matchIf (Tok::openBrace))
        return parseStatementBlock();

    juce::ReferenceCountedObjectPtr<StatementBlock> block (new StatementBlock (location, getNamespaceHandler().getCurrentNamespaceName()));
    block->addStatement (parseStatement());
    return block;
}

juce::ReferenceCountedObjectPtr<StatementBlock> FunctionParser::parseStatementBlock()
{
    DepthGuard g (*this, nestingDepth);
    auto& handler = getNamespaceHandler();
    const auto current = handler.getCurrentNamespaceName();
    auto* enclosing = currentScopeStatement.get();

    // A block normally opens a scope of its own. When the current namespace already differs from
    // the enclosing statement's path, a loop has just entered a new one, and the block uses it, so
    // that the iterator and the locals of the body share a scope.
    const auto path = (enclosing == nullptr || enclosing->getPath() == current)
                          ? createScopeId (current)
                          : current;

    NamespaceSwitcher ns (handler, path);
    juce::ReferenceCountedObjectPtr<StatementBlock> block (new StatementBlock (location, path));
    ScopeStatementSwitcher ss (*this, block.get());

    // The end of the text stops the loop as well, so a missing brace is reported by the match
    // below instead of looping on.
    while (currentType != Tok::closeBrace && currentType != Tok::eof)
    {
        while (matchIf (Tok::using_))
            parseUsingAlias();

        block->addStatement (parseStatement());
    }

    match (Tok::closeBrace);
    return block;
}

void FunctionParser::parseUsingAlias()
{
    auto& handler = getNamespaceHandler();
    const auto aliasLocation = location;
    SymbolParser sp (*this, handler);
    sp.parseQualifiedName();
    match (Tok::assign_);

    if (! matchType())
        location.throwError ("Expected type");

    auto type = currentTypeInfo;

    if (handler.getSymbolType (sp.currentName) != SymbolType::Undefined)
        aliasLocation.throwError ("Symbol " + sp.currentName.toString() + " already defined");

    // Registered after its type has been read, so an alias can't name itself, and after the check
    // that refuses a second definition of the same name.
    handler.addSymbol (sp.currentName, type, SymbolType::UsingAlias);
    match (Tok::semicolon);
}

BlockParser::StatementPtr FunctionParser::parseVariableDefinition()
{
    auto& handler = getNamespaceHandler();
    SymbolParser sp (*this, handler);
    sp.currentTypeInfo = currentTypeInfo;
    auto s = sp.parseNewSymbol (SymbolType::Undefined);

    ExprPtr target (new VariableReference (location, s));
    match (Tok::assign_);
    auto value = parseExpression();

    // Registered after the value is parsed: in int x = x + 1 the x on the right is an outer one,
    // or an error if there is none.
    handler.addSymbol (s.id, s.typeInfo, SymbolType::Variable);
    return limitHeight (new Assignment (location, target, Tok::assign_, value, true));
}

InitialiserList::Ptr BlockParser::parseInitialiserList()
{
    DepthGuard g (*this, nestingDepth);
    match (Tok::openBrace);
    InitialiserList::Ptr list (new InitialiserList());

    // At least one element is read, and elements are literals or nested lists, as in { { 1, 2 }, {
    // 3, 4 } }. Names and operators aren't evaluated here.
    do
    {
        if (currentType == Tok::openBrace)
            list->addChildList (parseInitialiserList().get());
        else
            list->addImmediateValue (parseLiteralValue());
    }
    while (matchIf (Tok::comma));

    match (Tok::closeBrace);
    return list;
}

BlockParser::StatementPtr FunctionParser::parseComplexTypeLocal()
{
    auto& handler = getNamespaceHandler();
    const auto type = currentTypeInfo;
    juce::Array<QualifiedId> ids;

    // Several names may share one type, as in span<float, 4> a, b. They go into a single
    // definition node, and an initial value after the last name belongs to that node as a whole.
    do
        ids.add (handler.getCurrentNamespaceName().getChildId (parseIdentifier()));
    while (matchIf (Tok::comma));

    juce::ReferenceCountedObjectPtr<ComplexTypeDefinition> d (new ComplexTypeDefinition (location, ids, type));

    if (matchIf (Tok::assign_))
    {
        if (currentType == Tok::openBrace)
            d->initialiser = parseInitialiserList();
        else
            d->addStatement (parseExpression());
    }

    // Known only after its own initial value, like the scalar definitions.
    for (const auto& id : ids)
        handler.addSymbol (id, type, SymbolType::Variable);

    return d.get();
}

void FunctionParser::parseFunctionBody (SyntaxTree* tree, bool inBraces)
{
    // Makes the tree the enclosing statement, against whose path the first nested blocks compare
    // the current namespace.
    ScopeStatementSwitcher ss (*this, tree);

    // A body in braces ends at its closing brace; the text after it is not read.
    if (inBraces)
        match (Tok::openBrace);

    const bool braced = inBraces;
    auto atEnd = [&] { return currentType == Tok::eof || (braced && currentType == Tok::closeBrace); };

    while (! atEnd())
    {
        while (matchIf (Tok::using_))
            parseUsingAlias();

        // The aliases may have been the last thing in the body, and parseStatement would fail on
        // the closing token.
        if (atEnd())
            break;

        tree->addStatement (parseStatement());
    }

    if (braced)
        match (Tok::closeBrace);

    finaliseSyntaxTree (tree);
}

void FunctionParser::finaliseSyntaxTree (SyntaxTree* tree)
{
    auto last = tree->getNumChildStatements() > 0 ? tree->getChildStatement (tree->getNumChildStatements() - 1) : nullptr;

    // Looks through trailing nested blocks for the statement that really comes last: for { {
    // return 1; } } it finds the return. An empty block or an empty tree gives null, which the
    // casts below answer with null.
    while (auto* block = dynamic_cast<StatementBlock*> (last.get()))
        last = block->getNumChildStatements() > 0 ? block->getChildStatement (block->getNumChildStatements() - 1) : nullptr;

    if (dynamic_cast<ReturnStatement*> (last.get()) != nullptr)
        return;

    const bool returnsValue = tree->getReturnType().isComplexType() || tree->getReturnType().getType() != Types::Void;

    if (auto* ifStatement = dynamic_cast<IfStatement*> (last.get()); ifStatement != nullptr && returnsValue)
    {
        // The children are the condition, the true branch and, if written, the false branch, so
        // fewer than three means there is no else and the function could end without a value.
        if (ifStatement->getNumChildStatements() < 3)
            ifStatement->throwError ("Not all paths return a value");

        for (auto branch : { ifStatement->getTrueBranch(), ifStatement->getFalseBranch() })
        {
            const bool hasReturn = branch->forEachRecursive ([] (StatementPtr s) {
                return dynamic_cast<ReturnStatement*> (s.get()) != nullptr;
            });

            if (! hasReturn)
                branch->addStatement (new ReturnStatement (location, nullptr));
        }

        return;
    }

    // A void function that ends in an if statement comes here too: one return after the statement
    // serves both branches.
    tree->addStatement (new ReturnStatement (location, nullptr));
}

} // namespace jit
} // namespace tamo
