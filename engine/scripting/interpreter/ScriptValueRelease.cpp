// Freeing the values of an engine that ends: nested containers one level at
// a time, cycles broken.

#include "engine/scripting/interpreter/ScriptValueRelease.h"

#include "engine/scripting/interpreter/ScriptChildren.h"
#include "engine/scripting/interpreter/ScriptPointerTable.h"

#include <typeinfo>

namespace orva::ScriptValueRelease
{

namespace
{
/** The arrays and plain objects below some values, each once, in the order
    a depth-first walk finishes them. */
struct ValueGraph
{
    struct Node
    {
        juce::var value;      // holds the container until it is released
        int counted = 0;      // references met: from containers below the values, from the values, from here
        bool closesCycle = false;
        bool external = false;
    };

    static const void* containerOf (const juce::var& v) noexcept
    {
        // one look for the numbers and texts that most elements are
        if (! v.isObject())
            return nullptr;

        // the array test is a flag; the array's elements need a cast
        if (v.isArray())
            return v.getArray();

        // plain objects only: other objects (functions, classes, native
        // objects) belong to their owners
        auto* o = v.getObject();
        return o != nullptr && typeid (*o) == typeid (juce::DynamicObject) ? o : nullptr;
    }

    /** What a container found by containerOf() holds. */
    static ScriptChildren childrenOf (const juce::var& v) noexcept
    {
        return ScriptChildren (v, v.isArray() ? nullptr : static_cast<juce::DynamicObject*> (v.getObject()));
    }

    /** Walks everything below the value, marking containers met and counting references. */
    void walk (const juce::var& start)
    {
        const auto* top = containerOf (start);

        if (top == nullptr || top == stillHeld)
            return;

        struct Frame
        {
            int node;
            int next;
            ScriptChildren children;
        };

        std::vector<Frame> stack;

        const auto visit = [&] (const juce::var& v, const void* container) -> bool
        {
            const auto [entry, isNew] = index.tryEmplace (container, (int) nodes.size());

            if (! isNew)
            {
                ++nodes[(size_t) *entry].counted;

                // met again while it is walked: the reference closes a cycle
                if (onPath[(size_t) *entry] && ! stack.empty())
                    nodes[(size_t) stack.back().node].closesCycle = true;

                return false;
            }

            Node n;
            n.value = v;
            n.counted = 2; // this reference and the node's own
            nodes.push_back (std::move (n));
            onPath.push_back (true);
            stack.push_back ({ *entry, 0, childrenOf (v) });
            return true;
        };

        visit (start, top);

        while (! stack.empty())
        {
            auto& frame = stack.back();

            if (frame.next == frame.children.size)
            {
                onPath[(size_t) frame.node] = false;
                finished.push_back (frame.node);
                stack.pop_back();
                continue;
            }

            const auto& child = frame.children[frame.next++];

            if (const auto* container = containerOf (child); container != nullptr && container != stillHeld)
                visit (child, container);
        }
    }

    /** Marks the node and everything below it as held from elsewhere. */
    void markExternal (int start)
    {
        std::vector<int> pending { start };

        while (! pending.empty())
        {
            const auto n = pending.back();
            pending.pop_back();

            if (nodes[(size_t) n].external)
                continue;

            nodes[(size_t) n].external = true;
            const auto children = childrenOf (nodes[(size_t) n].value);

            for (int i = 0; i < children.size; ++i)
                if (const auto* container = containerOf (children[i]))
                    if (const auto* found = index.find (container))
                        pending.push_back (*found);
        }
    }

    /** Marks what the kept value leads to (it is read, not changed). */
    void markKept (const juce::var& kept)
    {
        ScriptPointerTable<unsigned char> seen;
        std::vector<const juce::var*> pending { &kept };

        while (! pending.empty())
        {
            const auto* v = pending.back();
            pending.pop_back();
            const auto* container = containerOf (*v);

            if (container == nullptr || ! seen.insert (container))
                continue;

            if (const auto* found = index.find (container))
                markExternal (*found);

            const auto children = childrenOf (*v);

            for (int i = 0; i < children.size; ++i)
                pending.push_back (&children[i]);
        }
    }

    const void* stillHeld = nullptr; // not walked below

    std::vector<Node> nodes;
    std::vector<bool> onPath;
    std::vector<int> finished;
    ScriptPointerTable<int> index;
};
} // namespace

void release (std::vector<juce::var>& values, const juce::var& kept)
{
    ValueGraph graph;

    for (auto& v : values)
        graph.walk (v);

    if (graph.nodes.empty())
    {
        values.clear();
        return;
    }

    // an object with more references than were met is held from elsewhere
    for (int i = 0; i < (int) graph.nodes.size(); ++i)
    {
        auto& node = graph.nodes[(size_t) i];

        if (countSharers (node.value) > node.counted)
            graph.markExternal (i);
    }

    graph.markKept (kept);

    // break the cycles held only here: every container stays held by its node
    for (auto& node : graph.nodes)
    {
        if (! node.closesCycle || node.external)
            continue;

        if (auto* array = node.value.getArray())
            array->clear();
        else
            static_cast<juce::DynamicObject*> (node.value.getObject())->getProperties().clear();
    }

    values.clear();

    // containers before what they hold: freeing one finds its elements still
    // held by later nodes, so nothing is freed recursively
    for (auto it = graph.finished.rbegin(); it != graph.finished.rend(); ++it)
        graph.nodes[(size_t) *it].value = juce::var();
}

namespace
{
enum class Shape
{
    flat,   // letting go of it recurses a few levels at most
    cyclic,
    deep    // nested deeper or larger than the short walk looks at
};

// scanning is cheaper than the walk that allocates: only values nested
// deeper than the path, or of more than a million elements, take that walk
Shape shapeOf (const juce::var& value, const void* stillHeld, int maxElements = 1 << 20) noexcept
{
    constexpr int maxDepth = 32;

    struct Frame
    {
        ScriptChildren children;
        const void* container;
        int next;
    };

    const auto* top = ValueGraph::containerOf (value);

    if (top == nullptr || top == stillHeld)
        return Shape::flat;

    Frame path[maxDepth];
    int depth = 0, elements = 0;
    path[depth++] = { ValueGraph::childrenOf (value), top, 0 };

    while (depth > 0)
    {
        auto& frame = path[depth - 1];

        if (frame.next == frame.children.size)
        {
            --depth;
            continue;
        }

        if (++elements > maxElements)
            return Shape::deep;

        const auto& child = frame.children[frame.next++];
        const auto* container = ValueGraph::containerOf (child);

        if (container == nullptr || container == stillHeld)
            continue;

        for (int i = 0; i < depth; ++i)
            if (path[i].container == container)
                return Shape::cyclic;

        if (depth == maxDepth)
            return Shape::deep;

        path[depth++] = { ValueGraph::childrenOf (child), container, 0 };
    }

    return Shape::flat;
}

/** True when every array and object below the value is held by the one
    above it alone: then they form a tree (a cycle needs a second reference
    to the container where it is entered), and each is met once. */
bool isOnlyHeldTree (const juce::var& value, const void* stillHeld, size_t& numContainers)
{
    std::vector<const juce::var*> pending { &value };
    numContainers = 0;

    while (! pending.empty())
    {
        const auto& v = *pending.back();
        pending.pop_back();
        ++numContainers;
        const auto children = ValueGraph::childrenOf (v);

        for (int i = 0; i < children.size; ++i)
        {
            const auto& child = children[i];
            const auto* container = ValueGraph::containerOf (child);

            // a container held elsewhere is dropped, not walked
            if (container == nullptr || container == stillHeld)
                continue;

            if (! isOnlyHolder (child))
                return false;

            pending.push_back (&child);
        }
    }

    return true;
}

/** Frees a tree of containers (see isOnlyHeldTree) one container at a time:
    each gives up what it holds before it goes, so nothing recurses. */
void releaseTree (juce::var& value, const void* stillHeld)
{
    std::vector<juce::var> pending;
    pending.push_back (std::move (value));

    while (! pending.empty())
    {
        auto v = std::move (pending.back());
        pending.pop_back();
        const auto* container = ValueGraph::containerOf (v);

        if (container == nullptr || container == stillHeld)
            continue;

        if (auto* array = v.getArray())
        {
            for (auto& element : *array)
                if (element.isObject())
                    pending.push_back (std::move (element));

            array->clearQuick();
        }
        else
        {
            auto& properties = static_cast<juce::DynamicObject*> (v.getObject())->getProperties();

            for (int i = 0; i < properties.size(); ++i)
                if (auto* p = properties.getVarPointerAt (i); p->isObject())
                    pending.push_back (std::move (*p));

            properties.clear();
        }
    }
}

/** Walks the whole value; false when it leads back to itself. */
bool releaseWalked (juce::var& value, const void* stillHeld, size_t* walked)
{
    // most deep values are trees held from one place: freed without the graph
    if (size_t numContainers = 0; isOnlyHeldTree (value, stillHeld, numContainers))
    {
        if (walked != nullptr)
            *walked = numContainers;

        releaseTree (value, stillHeld);
        return true;
    }

    ValueGraph graph;
    graph.stillHeld = stillHeld;
    graph.walk (value);

    if (walked != nullptr)
        *walked = graph.nodes.size();

    for (const auto& node : graph.nodes)
        if (node.closesCycle)
            return false;

    value = juce::var();

    // the same order as at the engine's end: what a freed container held is
    // still held by a later node
    for (auto it = graph.finished.rbegin(); it != graph.finished.rend(); ++it)
        graph.nodes[(size_t) *it].value = juce::var();

    return true;
}
} // namespace

namespace
{
bool letGoShaped (juce::var& value, const juce::var* stillHeld, size_t* walked, LongReleaseTaker* taker) noexcept
{
    const auto* held = stillHeld != nullptr ? ValueGraph::containerOf (*stillHeld) : nullptr;

    switch (shapeOf (value, held, taker != nullptr ? taker->maxScanned : 1 << 20))
    {
        case Shape::flat:
            value = juce::var();
            return true;

        case Shape::cyclic:
            return false;

        case Shape::deep:
            break;
    }

    // a container that something else holds too isn't freed here: a chain
    // walked link by link, or nesting dropped by one of its holders, doesn't
    // cost a walk each time
    if (! isOnlyHolder (value))
    {
        value = juce::var();
        return true;
    }

    if (taker != nullptr)
    {
        if (taker->take (value))
            return true;

        // not taken: a value that only the shorter look called large may
        // still be freed without the walk
        if (taker->maxScanned < (1 << 20))
        {
            switch (shapeOf (value, held))
            {
                case Shape::flat:
                    value = juce::var();
                    return true;

                case Shape::cyclic:
                    return false;

                case Shape::deep:
                    break;
            }
        }
    }

    try
    {
        return releaseWalked (value, held, walked);
    }
    catch (const std::exception&)
    {
        // no memory for the walk: kept whole, it is freed with the engine
        return false;
    }
}
} // namespace

bool letGo (juce::var& value, const juce::var* stillHeld, size_t* walked) noexcept
{
    return letGoShaped (value, stillHeld, walked, nullptr);
}

bool letGo (juce::var& value, const juce::var* stillHeld, size_t* walked, LongReleaseTaker& taker) noexcept
{
    return letGoShaped (value, stillHeld, walked, &taker);
}

int countSharers (const juce::var& container) noexcept
{
    if (! container.isArray())
        return container.getObject()->getReferenceCount();

    // the framework gives an array value only its elements: the value is its
    // type and a pointer to the counted object that holds them
    static_assert (sizeof (juce::var) == 2 * sizeof (void*), "a value is a type and a payload");
    juce::ReferenceCountedObject* shared = nullptr;
    std::memcpy (static_cast<void*> (&shared), reinterpret_cast<const char*> (&container) + sizeof (void*), sizeof (shared));
    return shared->getReferenceCount();
}

bool holdsNear (const juce::var& value, const juce::var& element) noexcept
{
    // a few elements of two levels: a = [a] and o = { next: [o] } are found
    // without a walk, a wide container is not searched through
    constexpr int maxLooked = 8;

    const auto* target = ValueGraph::containerOf (element);

    if (target == nullptr || ValueGraph::containerOf (value) == nullptr)
        return false;

    const auto children = ValueGraph::childrenOf (value);
    const int n = juce::jmin (children.size, maxLooked);

    for (int i = 0; i < n; ++i)
        if (ValueGraph::containerOf (children[i]) == target)
            return true;

    for (int i = 0; i < n; ++i)
    {
        if (ValueGraph::containerOf (children[i]) == nullptr)
            continue;

        const auto below = ValueGraph::childrenOf (children[i]);
        const int m = juce::jmin (below.size, maxLooked);

        for (int k = 0; k < m; ++k)
            if (ValueGraph::containerOf (below[k]) == target)
                return true;
    }

    return false;
}

} // namespace orva::ScriptValueRelease
