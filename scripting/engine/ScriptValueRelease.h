#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace orva::ScriptValueRelease
{

/** Drops the values, freeing the arrays and plain objects they lead to
    without recursing once per level of nesting, and freeing the ones that
    refer to themselves (directly or through others): those that are part of
    a cycle are emptied first. Objects that something else also holds stay
    intact, and so does everything they lead to and everything that the kept
    value leads to; an array counts as held only by the values and what they
    lead to (the framework doesn't tell its count). The values are left void. */
void release (std::vector<juce::var>& values, const juce::var& kept = {});

/** True when a walk of at most a few hundred elements below the value finds
    an array or plain object that leads back to itself; no allocation. A
    value whose walk is longer counts as without a cycle. */
bool mayBeCyclic (const juce::var& value, int maxElements = 512) noexcept;

} // namespace orva::ScriptValueRelease
