/*
 * These tests pin down how syntax tree nodes are dumped, exported, walked, cloned and replaced,
 * and how an operator brings its operands to a common type. The tree tests mostly share one mixed
 * tree whose nodes sit on distinct lines, so a result can be traced back to the node it came from.
 * The type tests run through a fixture that holds a compiler, a log and one operator: operands are
 * appended to the operator, unified or coerced, then checked by child kind, child type and logged
 * warnings. Because children and log lines pile up, each new case in a test needs a new operator,
 * and an emptied log where the log is checked.
 */
#include "tests/engine/dsp_language/compiler/CompilerTestHelpers.h"

#include "engine/dsp_language/frontend/TemplateTypes.h"

#include <gtest/gtest.h>

using namespace tamo_test;
using namespace tamo::jit::Operations;

namespace
{
// loadFileAsString gives an empty string when the file can't be read, so a missing golden file
// shows up as a failed text comparison and not as an error of its own.
juce::String readGolden (const char* name)
{
    return juce::File (OV_TAMO_GOLDEN_DIR).getChildFile (name).loadFileAsString();
}

/** A tree of each kind of node built here, on distinct lines:
    root (1) { x (2), (float) 1 (3), block (4) { noop (5) }, inlined (12) { 2.5 (13) } } */
SyntaxTree::Ptr makeMixedTree (const Source& s)
{
    // Several tests depend on the child order and lines built here: index 0 is the variable, 1 the
    // cast, 2 the plain block and 3 the inlined one. Changing them also means updating
    // tree_mixed.txt, the expected walk order and the node count of 8.
    SyntaxTree::Ptr tree = new SyntaxTree (s.at (1), QualifiedId::fromString ("A::f"));
    tree->addStatement (new VariableReference (s.at (2), makeSymbol ("A::x", Types::Integer)));
    tree->addStatement (new Cast (s.at (3), new Immediate (s.at (3), TypedValue (1)), TypeDesc (Types::Float)));

    Statement::Ptr block = new StatementBlock (s.at (4), QualifiedId::fromString ("A::f::b"));
    block->addStatement (new Noop (s.at (5)));
    tree->addStatement (block);

    // The third argument is what makes this block report itself as InlinedFunction and not
    // StatementBlock.
    Statement::Ptr inlined = new StatementBlock (s.at (12), QualifiedId::fromString ("A::g"), true);
    inlined->addStatement (new Immediate (s.at (13), TypedValue (2.5)));
    tree->addStatement (inlined);
    return tree;
}

int countNodes (Statement& root)
{
    int n = 0;
    // Returning false keeps the walk going, so the count covers the root and every descendant.
    root.forEachRecursive ([&n] (Statement::Ptr) { ++n; return false; });
    return n;
}
} // namespace

TEST (TamoSyntaxTree, DumpsMatchTheirGoldenFiles)
{
    Source s;

    SyntaxTree::Ptr small = new SyntaxTree (s.at (3), {});
    small->addStatement (new Noop (s.at (12)));
    EXPECT_EQ (small->dump(), readGolden ("tree_noop.txt"));
    // Mode 0 of toString is the dump itself; modes 1 and 2 are checked in CodeTextAndSizes.
    EXPECT_EQ (small->toString (0), small->dump());

    EXPECT_EQ (makeMixedTree (s)->dump(), readGolden ("tree_mixed.txt"));
}

TEST (TamoSyntaxTree, ValueTreeExport)
{
    Source s;
    Noop leaf (s.at (7));
    const auto single = leaf.toValueTree();
    EXPECT_EQ (single.getType(), juce::Identifier ("Noop"));
    // A leaf exports its line and nothing else, which is why exactly one property is expected.
    EXPECT_EQ (single.getNumProperties(), 1);
    EXPECT_EQ ((int) single.getProperty ("Line"), 7);
    EXPECT_EQ (single.getNumChildren(), 0);

    const auto v = makeMixedTree (s)->toValueTree();
    // Only direct children count here. The operand of the cast is nested one level down, under
    // child 1.
    ASSERT_EQ (v.getNumChildren(), 4);
    EXPECT_EQ (v.getChild (0).getProperty ("Symbol").toString(), "int A::x");
    EXPECT_EQ (v.getChild (1).getProperty ("Source").toString(), "int");
    EXPECT_EQ (v.getChild (1).getProperty ("Target").toString(), "float");
    EXPECT_EQ (v.getChild (1).getChild (0).getProperty ("Value").toString(), "1");
    EXPECT_EQ (v.getChild (2).getType(), juce::Identifier ("StatementBlock"));
    EXPECT_EQ (v.getChild (3).getType(), juce::Identifier ("InlinedFunction"));
}

TEST (TamoSyntaxTree, CodeTextAndSizes)
{
    Source s;
    SyntaxTree empty (s.at (1), {});
    // An empty root still prints its braces in mode 1, while mode 2 yields no text at all.
    EXPECT_EQ (empty.toString (1), "{}");
    EXPECT_EQ (empty.toString (2), "");
    EXPECT_EQ (empty.getRequiredByteSize (nullptr, nullptr), 0u);
}

TEST (TamoSyntaxTree, WalksStopWhereTheCallbackSays)
{
    Source s;
    auto tree = makeMixedTree (s);

    EXPECT_EQ (countNodes (*tree), 8);

    int visited = 0;
    // The root is visited too, so a callback that returns true at once stops after one node, and
    // the walk passes that true on to its caller.
    EXPECT_TRUE (tree->forEachRecursive ([&visited] (Statement::Ptr) { ++visited; return true; }));
    EXPECT_EQ (visited, 1);

    // Depth first, parent before children: the Noop comes fifth.
    juce::StringArray order;
    EXPECT_TRUE (tree->forEachRecursive ([&order] (Statement::Ptr p)
    {
        order.add (p->getStatementId().toString());
        // Stopping at the Noop means the inlined block behind it is never visited, so its id must
        // be absent from the joined order.
        return dynamic_cast<Noop*> (p.get()) != nullptr;
    }));
    EXPECT_EQ (order.joinIntoString (" "), "SyntaxTree VariableReference Cast Immediate StatementBlock Noop");
}

TEST (TamoSyntaxTree, ClonesAreDeepCopiesAtTheNewPlace)
{
    Source s;
    auto tree = makeMixedTree (s);
    // Set before cloning so that the test can see the return type carried over to the copy.
    tree->setReturnType (TypeDesc (Types::Float));

    const auto copy = tree->clone (s.at (20));
    auto* block = dynamic_cast<StatementBlock*> (copy.get());
    ASSERT_NE (block, nullptr);
    // Cloning a root doesn't give another SyntaxTree: the copy is a block marked as inlined that
    // keeps the path and return type of the root.
    EXPECT_EQ (block->getStatementId(), juce::Identifier ("InlinedFunction"));
    EXPECT_EQ (block->getPath(), QualifiedId::fromString ("A::f"));
    EXPECT_EQ (block->getTypeInfo().getType(), (int) Types::Float);
    EXPECT_EQ (countNodes (*copy), countNodes (*tree));

    for (int i = 0; i < copy->getNumChildStatements(); ++i)
    {
        auto c = copy->getChildStatement (i);
        EXPECT_NE (c.get(), tree->getChildStatement (i).get());
        EXPECT_EQ (c->getParent(), copy.get());
        EXPECT_EQ (c->location.getLine(), 20);
    }

    // The original keeps its own children and lines.
    EXPECT_EQ (tree->getChildStatement (0)->getParent(), tree.get());
    EXPECT_EQ (tree->getChildStatement (0)->location.getLine(), 2);
}

TEST (TamoSyntaxTree, ReplacingNodes)
{
    Source s;
    auto tree = makeMixedTree (s);
    // This reference keeps the node alive after it leaves the tree, so its parent link can still
    // be inspected.
    auto first = tree->getChildStatement (0);

    // replaceInParent keeps the old node alive and its parent link as it was.
    Statement::Ptr replacement = new Noop (s.at (9));
    const auto old = first->replaceInParent (replacement);
    EXPECT_EQ (old.get(), first.get());
    EXPECT_EQ (tree->getChildStatement (0).get(), replacement.get());
    EXPECT_EQ (replacement->getParent(), tree.get());
    EXPECT_EQ (first->getParent(), tree.get());
    // The parent link still points at the tree, but that alone isn't enough: the node must also be
    // found among the parent's children, otherwise nothing is replaced and null comes back.
    EXPECT_EQ (first->replaceInParent (new Noop (s.at (9))), nullptr) << "no longer among its parent's children";

    // replaceChildAt detaches the previous child.
    auto second = tree->getChildStatement (1);
    Statement::Ptr other = new Noop (s.at (10));
    EXPECT_EQ (tree->replaceChildAt (1, other).get(), second.get());
    EXPECT_EQ (second->getParent(), nullptr);
    EXPECT_EQ (other->getParent(), tree.get());

    const auto childrenBefore = tree->getNumChildStatements();
    // An index equal to the child count is out of range. The call returns null and must not append
    // the new node.
    EXPECT_EQ (tree->replaceChildAt (childrenBefore, new Noop (s.at (10))), nullptr);
    EXPECT_EQ (tree->getNumChildStatements(), childrenBefore);
    EXPECT_EQ (tree->replaceInParent (new Noop (s.at (10))), nullptr) << "a root has no parent";

    EXPECT_TRUE (other->isBlockLevelStatement());
    EXPECT_TRUE (tree->getChildStatement (2)->getChildStatement (0)->isBlockLevelStatement());
    // The cast was detached above but still owns its operand, so this asks about a node whose
    // parent is an expression and not a block.
    EXPECT_FALSE (second->getChildStatement (0)->isBlockLevelStatement()) << "the operand of a cast";
}

TEST (TamoSyntaxTree, DestroyedNodesReadAsGone)
{
    Source s;
    auto tree = makeMixedTree (s);
    auto block = tree->getChildStatement (2);
    auto noop = block->getChildStatement (0);

    // The tree lets go of the block here, leaving the local reference as its last owner. Clearing
    // that reference destroys the block while the Noop lives on.
    block->replaceInParent (new Noop (s.at (8)));
    EXPECT_EQ (noop->getParent(), block.get());
    block = nullptr;
    // A child doesn't keep its parent alive, and its link reads as null once the parent is gone
    // instead of dangling.
    EXPECT_EQ (noop->getParent(), nullptr);
}

TEST (TamoSyntaxTree, ReturnScopesAndBranches)
{
    Source s;
    auto tree = makeMixedTree (s);
    auto noop = tree->getChildStatement (2)->getChildStatement (0);

    // No scope above the Noop has a return type yet, so the upward search finds nothing. Once the
    // root has one, the search passes the enclosing block, which has none, and stops at the root.
    EXPECT_EQ (ScopeStatementBase::findReturnScope (noop.get()), nullptr);
    tree->setReturnType (TypeDesc (Types::Integer));
    EXPECT_EQ (ScopeStatementBase::findReturnScope (noop.get()), dynamic_cast<ScopeStatementBase*> (tree.get()));

    // Child 0 is the condition, child 1 the true branch and child 2 the false branch. A branch
    // that hasn't been added reads as null, so the test adds children one at a time and checks
    // after each step.
    struct Branch : public TestOperator, public BranchingStatement
    {
        using TestOperator::TestOperator;
        const Statement& asStatement() const override { return *this; }
    };

    Branch b (s.at (1));
    b.addStatement (new Noop (s.at (1)));
    EXPECT_EQ (b.getTrueBranch(), nullptr);
    b.addStatement (new Noop (s.at (2)));
    EXPECT_EQ (b.getTrueBranch()->location.getLine(), 2);
    EXPECT_EQ (b.getFalseBranch(), nullptr);
    b.addStatement (new Noop (s.at (3)));
    EXPECT_EQ (b.getFalseBranch()->location.getLine(), 3);
}

//==============================================================================
namespace
{
/** An operator over two operands with a compiler that collects its warnings. */
struct TamoUnification : public ::testing::Test
{
    TamoUnification() : compiler (handler)
    {
        // The log is declared after the compiler but is already constructed when the constructor
        // body runs, so its address can be handed over here.
        compiler.setLogger (&log);
        op = new TestOperator (source.at (4));
        op->currentCompiler = &compiler;
    }

    Expression::Ptr variable (int typeId) { return new VariableReference (source.at (4), makeSymbol ("x", typeId)); }
    Expression::Ptr constant (const TypedValue& v) { return new Immediate (source.at (4), v); }

    // Builds a reference to a const symbol that carries a value. Unlike an Immediate, it stays a
    // VariableReference when its type changes.
    Expression::Ptr namedConstant (const TypedValue& v)
    {
        auto s = makeSymbol ("c", v.getType());
        s.constExprValue = v;
        s.typeInfo.setConst (true);
        return new VariableReference (source.at (4), s);
    }

    // Appends both operands and then unifies from index 0, so the operator must have no children
    // yet. With earlier children in place, the pair at index 0 would not be a and b.
    TypeDesc unify (Expression::Ptr a, Expression::Ptr b)
    {
        op->addStatement (a.get());
        op->addStatement (b.get());
        return op->unifyChildTypes (0, TypeDesc (Types::Dynamic));
    }

    juce::String childId (int i) const { return op->getChildStatement (i)->getStatementId().toString(); }
    int childType (int i) const { return op->getSubExpr (i)->getTypeInfo().getType(); }

    Source source;
    // Must stay declared before the compiler, which receives it in the constructor: members are
    // initialised in declaration order.
    NamespaceHandler handler;
    BaseCompiler compiler;
    LogCollector log;
    juce::ReferenceCountedObjectPtr<TestOperator> op;
};

// The line number in this text matches source.at (4), which the fixture uses for the operator and
// its operands.
const char* castWarning = "WARNING: Line 4: Implicit cast, possible lost of data\n";
} // namespace

// The operands meet in the type an arithmetic operation would use, whatever their order.
TEST_F (TamoUnification, TwoVariablesMeetInTheArithmeticTypeWithAWarning)
{
    struct Case
    {
        int left, right, result;
        // Index of the operand expected to be wrapped in a Cast, or -1 when the types already
        // agree. For Integer and Float the result is Float, so the left operand at index 0 is
        // wrapped.
        int castIndex;
    };

    const Case cases[] = {
        { Types::Integer, Types::Float, Types::Float, 0 },
        { Types::Float, Types::Integer, Types::Float, 1 },
        { Types::Double, Types::Float, Types::Double, 1 },
        { Types::Float, Types::Double, Types::Double, 0 },
        { Types::Float, Types::Float, Types::Float, -1 },
    };

    for (const auto& c : cases)
    {
        op = new TestOperator (source.at (4));
        op->currentCompiler = &compiler;
        log.lines.clear();

        EXPECT_EQ (unify (variable (c.left), variable (c.right)).getType(), c.result);

        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ (childId (i), i == c.castIndex ? "Cast" : "VariableReference") << c.left << " " << c.right;
            EXPECT_EQ (childType (i), c.result);
        }

        if (c.castIndex >= 0)
        {
            EXPECT_EQ (log.lines, juce::StringArray (castWarning));
            auto* cast = dynamic_cast<Cast*> (op->getChildStatement (c.castIndex).get());
            EXPECT_EQ (cast->getComment(), "Implicit cast");
            // The variable under the cast keeps its original type; only the Cast node reports the
            // common type.
            EXPECT_EQ (cast->getSubExpr (0)->getTypeInfo().getType(), c.castIndex == 0 ? c.left : c.right);
            EXPECT_EQ (cast->getSubExpr (0)->getParent(), cast);
        }
        else
        {
            EXPECT_TRUE (log.lines.isEmpty());
        }
    }
}

TEST_F (TamoUnification, IntConstantsTakeTheFloatingTypeSilently)
{
    struct Case
    {
        bool constantFirst;
        int floatingType;
    };

    for (const auto& c : { Case { false, Types::Float }, Case { true, Types::Float }, Case { false, Types::Double }, Case { true, Types::Double } })
    {
        op = new TestOperator (source.at (4));
        op->currentCompiler = &compiler;
        log.lines.clear();

        const auto result = c.constantFirst ? unify (constant (TypedValue (2)), variable (c.floatingType))
                                            : unify (variable (c.floatingType), constant (TypedValue (2)));

        EXPECT_EQ (result.getType(), c.floatingType);
        const int constantIndex = c.constantFirst ? 0 : 1;
        // The constant is still an Immediate, now of the floating type, so the conversion happened
        // without a Cast node. The value 2 is exact in both float and double, hence no warning.
        EXPECT_EQ (childId (constantIndex), "Immediate");
        EXPECT_EQ (childType (constantIndex), c.floatingType);
        EXPECT_EQ (op->getSubExpr (constantIndex)->getConstExprValue().toDouble(), 2.0);
        EXPECT_EQ (childId (1 - constantIndex), "VariableReference");
        EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("");
    }
}

TEST_F (TamoUnification, ConstantsThatLoseDataStillWarn)
{
    // 2^24 + 1 has no float of its own.
    EXPECT_EQ (unify (variable (Types::Float), constant (TypedValue (16777217))).getType(), (int) Types::Float);
    EXPECT_EQ (childId (1), "Immediate");
    EXPECT_EQ (log.lines, juce::StringArray (castWarning));

    // A double constant meeting an int variable keeps its value: the int is cast.
    op = new TestOperator (source.at (4));
    op->currentCompiler = &compiler;
    log.lines.clear();
    EXPECT_EQ (unify (constant (TypedValue (2.7)), variable (Types::Integer)).getType(), (int) Types::Double);
    EXPECT_EQ (op->getSubExpr (0)->getConstExprValue().toDouble(), 2.7);
    EXPECT_EQ (childId (1), "Cast");
    EXPECT_EQ (log.lines.size(), 1);
}

TEST_F (TamoUnification, NamedConstantsAreRetypedWithoutACast)
{
    EXPECT_EQ (unify (variable (Types::Double), namedConstant (TypedValue (3))).getType(), (int) Types::Double);
    EXPECT_EQ (childId (1), "VariableReference");

    // The int 3 now reads as the double 3.0 and the reference is still const, so it can go on
    // being used as a constant.
    const auto v = op->getSubExpr (1)->getConstExprValue();
    EXPECT_EQ (v.getType(), (int) Types::Double);
    EXPECT_EQ (v.toDouble(), 3.0);
    EXPECT_TRUE (op->getSubExpr (1)->getTypeInfo().isConst());
    EXPECT_TRUE (log.lines.isEmpty());

    // A named constant retyped to int follows the same rule.
    auto c = namedConstant (TypedValue (2.5f));
    // The two operands from unify hold indexes 0 and 1, so this one lands at index 2.
    op->addStatement (c.get());
    EXPECT_EQ (op->coerceChild (2, TypeDesc (Types::Integer)).getType(), (int) Types::Integer);
    // Read through c and not through the operator, which shows that the node itself was retyped:
    // 2.5f becomes the int 2.
    EXPECT_EQ (c->getConstExprValue().getType(), (int) Types::Integer);
    EXPECT_EQ (c->getConstExprValue().toInt(), 2);
    EXPECT_TRUE (log.lines.isEmpty());
}

TEST_F (TamoUnification, ComplexTypes)
{
    const TypeDesc span4 (ComplexType::Ptr (new SpanType (TypeDesc (Types::Float), 4)));
    // A separate object with the same element type and size as span4, so a match can't come from
    // comparing pointers.
    const TypeDesc sameSpan (ComplexType::Ptr (new SpanType (TypeDesc (Types::Float), 4)));
    const TypeDesc span2 (ComplexType::Ptr (new SpanType (TypeDesc (Types::Integer), 2)));

    auto complexVariable = [this] (const TypeDesc& t) -> Expression::Ptr
    {
        return new VariableReference (source.at (4), Symbol (QualifiedId::fromString ("s"), t));
    };

    // Equal type hashes pass unchanged, without a cast.
    op->addStatement (complexVariable (span4).get());
    // On a match the result is the expected type's object, not the child's, although both describe
    // the same span.
    EXPECT_EQ (op->coerceChild (0, sameSpan).getComplexType().get(), sameSpan.getComplexType().get());
    EXPECT_EQ (childId (0), "VariableReference");

    // A pointer expectation takes the child's own type.
    EXPECT_EQ (op->coerceChild (0, TypeDesc (Types::Pointer)).getComplexType().get(), span4.getComplexType().get());

    struct Case
    {
        TypeDesc child, expected;
        const char* message;
    };

    const Case cases[] = {
        { span2, span4, "Can't cast span<int, 2> to span<float, 4>" },
        { span4, TypeDesc (Types::Float), "Can't cast span<float, 4> to float" },
        { TypeDesc (Types::Float), span4, "Can't cast float to span<float, 4>" },
    };

    for (const auto& c : cases)
    {
        op = new TestOperator (source.at (4));
        op->addStatement (complexVariable (c.child).get());

        try
        {
            op->coerceChild (0, c.expected);
            // Reached only when coerceChild doesn't throw, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << c.message;
        }
        catch (const ParserHelpers::CodeLocation::Error& e)
        {
            EXPECT_EQ (e.errorMessage, c.message);
            EXPECT_EQ (e.getLine(), 4);
        }
    }
}

TEST (TamoConstantCasts, EvalCastFoldsConstantsOnly)
{
    Source s;
    Expression::Ptr three = new Immediate (s.at (6), TypedValue (3.75));

    struct Case
    {
        int target;
        double expected;
    };

    for (const auto& c : { Case { Types::Integer, 3.0 }, Case { Types::Float, 3.75 }, Case { Types::Double, 3.75 } })
    {
        // The same source node is used for every target. Getting 3.75 again after the int case
        // gave 3 shows that folding returns a new value and leaves its input alone.
        const auto folded = ConstExprEvaluator::evalCast (three, c.target);
        ASSERT_NE (folded, nullptr);
        EXPECT_EQ (folded->getTypeInfo().getType(), c.target);
        EXPECT_EQ (folded->v.toDouble(), c.expected);
        // The folded constant keeps the line of the expression it came from.
        EXPECT_EQ (folded->location.getLine(), 6);
    }

    // Null means the cast can't be folded: here for a variable with no known value, then for a
    // null expression and for a target type that isn't a number.
    EXPECT_EQ (ConstExprEvaluator::evalCast (new VariableReference (s.at (1), makeSymbol ("x", Types::Integer)), Types::Float), nullptr);
    EXPECT_EQ (ConstExprEvaluator::evalCast (nullptr, Types::Float), nullptr);
    EXPECT_EQ (ConstExprEvaluator::evalCast (three, Types::Block), nullptr);
}
