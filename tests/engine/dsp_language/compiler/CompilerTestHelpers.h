#pragma once

#include "engine/dsp_language/compiler/Scopes.h"
#include "engine/dsp_language/compiler/Statements.h"

#include <juce_core/juce_core.h>

namespace tamo_test
{
using namespace tamo;
using namespace tamo::jit;

/** Collects the lines a compiler or a scope writes. */
struct LogCollector : public DebugHandler
{
    void logMessage (const juce::String& text) override { lines.add (text); }

    juce::StringArray lines;
};

/** A source text of 40 lines, so that nodes can stand on any of them. */
struct Source
{
    Source() : text (juce::String::repeatedString ("\n", 40).toStdString()) {}

    /** The location at the start of the 1-based line. */
    ParserHelpers::CodeLocation at (int line) const
    {
        return { text.c_str(), text.c_str() + (line - 1) };
    }

    std::string text;
};

/** An expression whose operands agree with unifyChildTypes; for tests of the
    statement base alone. */
struct TestOperator : public Operations::Expression
{
    explicit TestOperator (Location l) : Expression (l) {}

    TypeDesc getTypeInfo() const override { return type; }
    Statement::Ptr clone (Location l) const override
    {
        Statement::Ptr c = new TestOperator (l);
        cloneChildren (c);
        return c;
    }
    juce::Identifier getStatementId() const override { static const juce::Identifier id ("TestOperator"); return id; }

    TypeDesc type;
};

inline Symbol makeSymbol (const char* id, int typeId)
{
    return Symbol (QualifiedId::fromString (id), TypeDesc (typeId));
}
} // namespace tamo_test
