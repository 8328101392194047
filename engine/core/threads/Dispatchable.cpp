#include "engine/core/threads/Dispatchable.h"

namespace orva {

Dispatchable::Dispatchable()
{
    // Creates the shared anchor now; later weak references only share it.
    juce::WeakReference<Dispatchable> anchor (this);
}

Dispatchable::~Dispatchable()
{
    masterReference.clear();
}

} // namespace orva
