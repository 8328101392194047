#pragma once

#include "engine/core/debug/ApiProvider.h"
#include "engine/dsp_language/compiler/DebugHandlers.h"

#include <vector>

namespace tamo
{
namespace jit
{
class GlobalScope;

/** The variables of the last stop as debug rows, for a watch table: each
    row is named by the variable's type and id ("unresolved " and the id
    while its type is open), its category is "global" or "local", its value
    the recorded value's text. Message thread; the rows are copies, built
    while the stopped thread waits, so drawing them never reads live code. */
class BreakpointDataProvider : public orva::ApiProviderBase,
                               public orva::ApiProviderBase::Holder
{
public:
    BreakpointDataProvider (GlobalScope& scope, BreakpointHandler& handler);
    ~BreakpointDataProvider() override;

    int rowCount() const override { return (int) rows.size(); }
    orva::DebugInformationBase::Ptr rowAt (int index) const override;
    void typeColourAndLetter (int typeNumber, juce::Colour& colour, char& letter) const override;

    orva::ApiProviderBase* getProviderBase() override { return this; }

    GlobalScope& getScope() const noexcept { return scope; }

    /** Rows from the handler's entries, then the registered components hear of it. */
    void rebuild();

private:
    GlobalScope& scope;
    BreakpointHandler& handler;
    std::vector<orva::DebugInformationBase::Ptr> rows;

    JUCE_DECLARE_NON_COPYABLE (BreakpointDataProvider)
};

} // namespace jit
} // namespace tamo
