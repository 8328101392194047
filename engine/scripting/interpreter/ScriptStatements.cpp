// Blocks with their lock statements, conditions, switch, the loops and the
// jump statements.

#include "engine/scripting/interpreter/ScriptNodes.h"

namespace orva
{

namespace script_statements_detail
{
/** Releases the locks a block took, in the order they were taken. */
struct BlockLocker
{
    explicit BlockLocker (std::vector<std::unique_ptr<LockStatement>>& l) noexcept : locks (l) {}

    ~BlockLocker()
    {
        for (size_t i = 0; i < numTaken; ++i)
        {
            auto& l = *locks[i];

            if (l.lockTarget != nullptr)
            {
                if (l.isReadLock)
                    l.lockTarget->exitRead();
                else
                    l.lockTarget->exitWrite();
            }
        }
    }

    void acquire (const Root::Scope& s)
    {
        for (auto& l : locks)
        {
            if (auto* target = l->resolveLock (s))
            {
                if (l->isReadLock)
                    target->enterRead();
                else
                    target->enterWrite();
            }

            ++numTaken;
        }
    }

    std::vector<std::unique_ptr<LockStatement>>& locks;
    size_t numTaken = 0;
};

/** Restores the scope's current for-in loop on every exit. */
struct CurrentLoopSetter
{
    CurrentLoopSetter (const Root::Scope& scope, Root::LoopStatement* loop) noexcept
        : s (scope), previous (scope.currentLoop)
    {
        s.currentLoop = loop;
    }

    ~CurrentLoopSetter() { s.currentLoop = previous; }

    const Root::Scope& s;
    Root::LoopStatement* previous;
};
} // namespace script_statements_detail

//==============================================================================
Root::StatementResult Root::BlockStatement::execute (const Scope& s, juce::var* returnedValue)
{
    script_statements_detail::BlockLocker locker (lockStatements);

    if (! lockStatements.empty())
        locker.acquire (s);

    // the statements were fixed by the parse: a body is not replaced while it runs
    auto* current = statements.data();
    auto* const last = current + statements.size();

    try
    {
        for (; current != last; ++current)
        {
            const auto r = (*current)->execute (s, returnedValue);

            if (r != Normal)
                return r;
        }
    }
    catch (const std::bad_alloc&)
    {
        // an allocation failed: a located error, the innermost block's statement
        (*current)->location.throwError ("Out of memory");
    }
    catch (const std::length_error&)
    {
        (*current)->location.throwError ("Out of memory");
    }

    return Normal;
}

juce::ReadWriteLock* LockStatement::resolveLock (const Root::Scope& s)
{
    lockTarget = nullptr;

    if (auto* reg = dynamic_cast<RegisterName*> (lockedExpression.get()))
        lockTarget = reg->registerStorage->getLock (reg->registerIndex);
    else if (auto* constant = dynamic_cast<ConstReference*> (lockedExpression.get()))
        if (auto* apiClass = dynamic_cast<ApiClass*> (constant->evaluate (s).getObject()))
            lockTarget = &apiClass->apiLock;

    if (lockTarget == nullptr)
        location.reportError ("Can't lock this object");

    return lockTarget;
}

Root::StatementResult LockStatement::execute (const Root::Scope& s, juce::var*)
{
    resolveLock (s);
    return Root::Normal;
}

Root::StatementResult IfStatement::execute (const Root::Scope& s, juce::var* returnedValue)
{
    return (ScriptValues::toBool (condition->evaluate (s), location) ? trueBranch : falseBranch)->execute (s, returnedValue);
}

//==============================================================================
void CaseStatement::initValues (const Root::Scope& s)
{
    if (initialised)
        return;

    initialised = true;

    for (auto& c : conditions)
        values.add (c->evaluate (s));

    conditions.clear();
}

Root::StatementResult SwitchStatement::execute (const Root::Scope& s, juce::var* returnedValue)
{
    const auto value = condition->evaluate (s);

    for (auto& c : cases)
    {
        c->initValues (s);

        for (auto& label : c->values)
        {
            bool matches = false;

            try
            {
                matches = ScriptValues::looselyEqual (value, label);
            }
            catch (const juce::String& message)
            {
                location.throwError (message);
            }

            if (matches)
            {
                const auto r = c->body->execute (s, returnedValue);

                if (r == Root::Break)
                    return Root::Normal;

                if (r == Root::Return)
                    return Root::Return;

                break;
            }
        }
    }

    if (defaultCase != nullptr && defaultCase->body != nullptr)
        if (defaultCase->body->execute (s, returnedValue) == Root::Return)
            return Root::Return;

    return Root::Normal;
}

//==============================================================================
Root::StatementResult Root::LoopStatement::execute (const Scope& s, juce::var* returnedValue)
{
    auto& root = *s.root;

    if (isForIn)
    {
        currentObject = iteratedExpression->evaluate (s);
        script_statements_detail::CurrentLoopSetter setter (s, this);
        iterationIndex = 0;

        int numIterations = 0;

        if (auto* array = ScriptValues::getArray (currentObject))
            numIterations = array->size();
        else if (auto* buffer = ScriptValues::getBuffer (currentObject))
            numIterations = buffer->getSize();
        else if (auto* o = ScriptValues::getDynamicObject (currentObject))
            numIterations = o->getProperties().size();
        else
            location.reportError ("no iterable type");

        auto result = Normal;

        while (iterationIndex < numIterations)
        {
            root.checkTimeout (location);
            const auto r = body->execute (s, returnedValue);
            ++iterationIndex;

            if (r == Return)
            {
                result = Return;
                break;
            }

            if (r == Break)
                break;
        }

        currentObject = juce::var();
        return result;
    }

    if (initialiser != nullptr)
        initialiser->execute (s, nullptr);

    for (;;)
    {
        root.checkTimeout (location);

        if (! isDoLoop && ! ScriptValues::toBool (condition->evaluate (s), location))
            break;

        const auto r = body->execute (s, returnedValue);

        if (r == Return)
            return Return;

        if (r == Break)
            break;

        if (iterator != nullptr)
            iterator->execute (s, nullptr);

        if (isDoLoop && r != Continue && ! ScriptValues::toBool (condition->evaluate (s), location))
            break;
    }

    return Normal;
}

juce::var Root::LoopStatement::IteratorName::evaluate (const Scope& s)
{
    auto* loop = s.currentLoop;

    if (loop == nullptr)
    {
        location.reportError ("data does not exist");
        return {};
    }

    const auto i = loop->iterationIndex;
    const auto& c = loop->currentObject;

    if (auto* array = ScriptValues::getArray (c))
    {
        if (juce::isPositiveAndBelow (i, array->size()))
            return array->getReference (i);

        location.reportError ("Loop iterator index invalid. Do not change the array in a for...in loop");
        return {};
    }

    if (auto* buffer = ScriptValues::getBuffer (c))
        return buffer->getSample (i);

    if (auto* o = ScriptValues::getDynamicObject (c))
    {
        const auto& props = o->getProperties();
        return juce::isPositiveAndBelow (i, props.size()) ? juce::var (props.getName (i).toString()) : juce::var (juce::String());
    }

    location.reportError ("Illegal iterator target");
    return {};
}

void Root::LoopStatement::IteratorName::assign (const Scope& s, const juce::var& newValue)
{
    auto* loop = s.currentLoop;

    if (loop == nullptr)
    {
        location.reportError ("data does not exist");
        return;
    }

    const auto i = loop->iterationIndex;
    auto& c = loop->currentObject;

    if (auto* array = ScriptValues::getArray (c))
    {
        if (i < 0)
            return;

        if (i >= array->size())
        {
            array->add (newValue);
        }
        else
        {
            const Root::ReplacedValue replaced (*s.root, &array->getReference (i), newValue);
            array->set (i, newValue);
        }
    }
    else if (auto* buffer = ScriptValues::getBuffer (c))
    {
        buffer->setSample (i, ScriptValues::sanitise ((float) ScriptValues::toDouble (newValue, location)));
    }
    else if (auto* o = ScriptValues::getDynamicObject (c))
    {
        if (auto* v = o->getProperties().getVarPointerAt (i))
        {
            const Root::ReplacedValue replaced (*s.root, v, newValue);
            *v = newValue;
        }
    }
}

Root::StatementResult ReturnStatement::execute (const Root::Scope& s, juce::var* returnedValue)
{
    if (returnedValue != nullptr)
    {
        auto value = returnValue->evaluate (s);

        // the value returned last time may be the only holder of deep nesting
        if (returnedValue->isObject())
        {
            const Root::ReplacedValue replaced (*s.root, returnedValue, value);
            *returnedValue = value;
        }
        else
        {
            *returnedValue = std::move (value);
        }
    }

    return Root::Return;
}

} // namespace orva
