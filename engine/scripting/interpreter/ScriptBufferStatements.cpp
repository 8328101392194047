// Callback bodies made only of statements that change a buffer element of the
// first parameter by a number ("channels[0] *= 0.5;"): their owner may apply
// them to the samples without running the body.

#include "engine/scripting/interpreter/ScriptNodes.h"

#include <limits>
#include <typeinfo>

namespace orva
{

namespace script_buffer_statements_detail
{
/** The literal of an exact literal node, else null. */
const juce::var* literalOf (const Root::Expression* e) noexcept
{
    return e != nullptr && typeid (*e) == typeid (LiteralValue) ? &static_cast<const LiteralValue*> (e)->value : nullptr;
}

/** The statement as a buffer statement on the parameter slot; false for any other statement. */
bool readBufferStatement (const Root::Statement& statement, const juce::var* parameter, OrvaJavascriptEngine::BufferStatement& result)
{
    using Operation = OrvaJavascriptEngine::BufferStatement::Operation;

    // not a post-increment: it reads the old value and runs the plain way
    if (typeid (statement) != typeid (SelfAssignment))
        return false;

    const auto& assignment = static_cast<const SelfAssignment&> (statement);

    if (assignment.elementOperation == nullptr || assignment.elementScalarOp == BufferScalarOp::none
        || assignment.target == nullptr || typeid (*assignment.target) != typeid (ArraySubscript))
        return false;

    const auto& subscript = static_cast<const ArraySubscript&> (*assignment.target);
    const auto* object = subscript.object.get();

    if (object == nullptr || typeid (*object) != typeid (CallbackParameterReference)
        || static_cast<const CallbackParameterReference*> (object)->data != parameter)
        return false;

    const auto* index = literalOf (subscript.index.get());
    const auto* operand = literalOf (assignment.elementOperation->rhs.get());

    // a whole number the subscript reads as itself (an int, as integer literals parse)
    if (index == nullptr || ! (index->isInt() || index->isInt64())
        || (juce::int64) *index < 0 || (juce::int64) *index > std::numeric_limits<int>::max())
        return false;

    if (operand == nullptr || ! (operand->isInt() || operand->isInt64() || operand->isDouble()))
        return false;

    // as the operator reads a number operand at each run
    const auto x = ScriptValues::sanitise ((float) (double) *operand);

    result.element = (int) (juce::int64) *index;

    switch (assignment.elementScalarOp)
    {
        case BufferScalarOp::add:      result.operation = Operation::add; result.number = x; break;
        case BufferScalarOp::subtract: result.operation = Operation::add; result.number = -x; break;
        case BufferScalarOp::multiply: result.operation = Operation::multiply; result.number = x; break;
        case BufferScalarOp::none:     return false;
    }

    return true;
}
} // namespace script_buffer_statements_detail

void Root::Callback::findBufferStatements()
{
    bufferStatements.clear();

    if (! defined || numArgs < 1 || ! body->lockStatements.empty())
        return;

    std::vector<BufferStatement> found;
    found.reserve (body->statements.size());

    for (const auto& s : body->statements)
    {
        // an empty statement (the one after "++channels[0]") does nothing
        if (s != nullptr)
        {
            const Statement& statement = *s;

            if (typeid (statement) == typeid (Statement))
                continue;
        }

        BufferStatement b;

        if (s == nullptr || ! script_buffer_statements_detail::readBufferStatement (*s, parameterValues[0].storage(), b))
            return;

        found.push_back (b);
    }

    bufferStatements = std::move (found);
}

const OrvaJavascriptEngine::BufferStatement* OrvaJavascriptEngine::getBufferStatements (int callbackIndex, int& numStatements) const noexcept
{
    numStatements = 0;
    auto& callbacks = root->specialData->callbackList;
    jassert (juce::isPositiveAndBelow (callbackIndex, callbacks.size()));

    auto* callback = callbacks.getObjectPointer (callbackIndex);

    if (callback == nullptr || ! callback->isDefined() || callback->bufferStatements.empty())
        return nullptr;

    numStatements = (int) callback->bufferStatements.size();
    return callback->bufferStatements.data();
}

} // namespace orva
