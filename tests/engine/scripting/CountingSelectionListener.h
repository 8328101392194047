#pragma once

#include "engine/scripting/content/ScriptComponentEditBroadcaster.h"

namespace orva::test
{

/** Counts the selection changes it hears, for the views of one processor. */
struct CountingSelectionListener : ScriptComponentEditBroadcaster::Listener
{
    explicit CountingSelectionListener (Processor* p) : owner (p) {}

    void selectionChanged() override { ++changes; }
    Processor* getProcessorOfSelection() const override { return owner; }

    Processor* owner = nullptr;
    int changes = 0;
};

} // namespace orva::test
