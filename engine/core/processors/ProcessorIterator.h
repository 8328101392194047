#pragma once

#include <functional>

#include "engine/core/threads/LockHelpers.h"
#include "engine/core/processors/Processor.h"

namespace orva {

/** A snapshot of the processors of a subtree that are a T, in depth-first
    pre-order (a processor, then its children in index order).

    The snapshot is built under the iterator lock (unless the main controller
    skips the lock checks, or the lock order refuses it to the calling thread);
    walking it takes no lock. Processors deleted after the snapshot are
    skipped; processors added after it are not visited. Not on the audio thread.

    @code
    Processor::Iterator<Processor> it (root);
    while (auto* p = it.getNextProcessor())
        ...
    @endcode
*/
template <class T>
class Processor::Iterator
{
public:
    explicit Iterator (Processor* root)
    {
        if (root == nullptr)
            return;

        auto* mc = root->getEngine();
        LockHelpers::SafeLock sl (mc, LockHelpers::IteratorLock, ! mc->isUncheckedThreadingEnabled());
        collect (root);
    }

    /** The next entry that is still alive and a T, or nullptr at the end. */
    T* getNextProcessor()
    {
        while (position < entries.size())
        {
            if (auto* t = dynamic_cast<T*> (entries.getReference (position++).get()))
                return t;
        }

        return nullptr;
    }

private:
    void collect (Processor* p)
    {
        if (dynamic_cast<T*> (p) != nullptr)
            entries.add (p);

        for (int i = 0; i < p->getNumChildProcessors(); ++i)
            if (auto* c = p->getChildProcessor (i))
                collect (c);
    }

    int position = 0;
    juce::Array<juce::WeakReference<Processor>> entries;

    JUCE_DECLARE_NON_COPYABLE (Iterator)
};

//==============================================================================
/** The first processor below root (root included) whose id equals id
    (case-sensitive), or nullptr. Not on the audio thread.
*/
Processor* findFirstProcessorWithId (Processor* root, const juce::String& id);

/** " " (no module) followed by the ids of every processor of the tree of
    excluded's main controller, in visiting order, without excluded itself and
    without the chains that are not sound generators. Message thread.
*/
juce::StringArray getProcessorIdList (Processor* excluded);

} // namespace orva
