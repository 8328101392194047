#pragma once

// The stack a script may use on the thread that runs it: calls and nested
// evaluation compare the stack pointer with a limit taken from the thread's
// stack size, so that deep recursion ends in a script error.

namespace orva::ScriptStack
{

/** Left unused below the limit, for native code that runs after the last
    check (framework calls, error reports, freeing values). */
constexpr unsigned long reserveBytes = 384 * 1024;

/** The lowest address that script nesting may reach on this thread
    (computed at the thread's first check). */
const char* computeLimit() noexcept;

/** This thread's limit; null until its first check. */
inline thread_local const char* limit = nullptr;

/** True once this thread's stack is used down to its limit. */
inline bool isExhausted() noexcept
{
    const auto* here = static_cast<const char*> (__builtin_frame_address (0));
    const auto* l = limit;

    if (l == nullptr)
        l = computeLimit();

    return here < l;
}

/** The message of the error that ends a script at the limit. */
inline const char* exhaustedMessage() noexcept { return "Nesting too deep: the stack is used up"; }

/** Throws the error at the location when the stack is used up. */
template <typename Location>
inline void check (const Location& location)
{
    if (isExhausted())
        location.throwError (exhaustedMessage());
}

} // namespace orva::ScriptStack
