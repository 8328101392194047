/*
 * Turns the breakpoint handler's recorded entries into rows of text for a debug table. rebuild()
 * replaces all rows and then notifies the listeners; rowAt() serves them until the next rebuild.
 */
#include "engine/dsp_language/compiler/BreakpointDataProvider.h"

#include "engine/dsp_language/compiler/Scopes.h"

namespace tamo
{
namespace jit
{

BreakpointDataProvider::BreakpointDataProvider (GlobalScope& s, BreakpointHandler& h)
    : scope (s), handler (h)
{
}

BreakpointDataProvider::~BreakpointDataProvider()
{
    rows.clear();
}

orva::DebugInformationBase::Ptr BreakpointDataProvider::rowAt (int index) const
{
    return juce::isPositiveAndBelow (index, (int) rows.size()) ? rows[(size_t) index] : nullptr;
}

void BreakpointDataProvider::typeColourAndLetter (int typeNumber, juce::Colour& colour, char& letter) const
{
    ClassScope::getColourAndLetterForType (typeNumber, colour, letter);
}

void BreakpointDataProvider::rebuild()
{
    rows.clear();
    // Limits the handler's count to the range from 0 to the table's capacity before it is used as
    // an index.
    const int n = juce::jlimit (0, BreakpointHandler::numEntries, handler.getNumEntries());

    for (int i = 0; i < n; ++i)
    {
        const auto& e = handler.getEntry (i);
        auto row = std::make_shared<orva::SettableDebugInfo>();
        row->type = e.currentValue.getType();
        row->name = e.id.toString();
        // Kind 1 is global; any other kind is shown as local.
        row->category = e.scopeKind == 1 ? "global" : "local";
        row->value = e.currentValue.toString();
        rows.push_back (std::move (row));
    }

    // Sent last, so listeners that read back at once find the complete rows.
    sendRebuildMessage();
}

} // namespace jit
} // namespace tamo
