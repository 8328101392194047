/*
 * Owns a script processor's networks: creates them by id, saves them to a state tree and restores
 * them from one. A restore first copies the stored trees within fixed limits, collecting a reason
 * for what is dropped or changed, and builds the networks from these copies. New networks are
 * prepared aside, then exchangeNetworks() swaps the list and the active network together under the
 * audio lock. Changes to either while audio runs belong in that function, and what it swaps out is
 * released by its caller after the lock.
 */
#include "engine/node_graph/DspNetwork.h"

#include <cmath>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/threads/LockHelpers.h"

namespace nodeloom
{

namespace
{
using namespace PropertyIds;

// Limits the log alone; restoreNetworks() returns the full list.
constexpr int maxLoggedReasons = 32;

/** Properties that hold numbers wherever they stand: a stored text of one is
    read, anything else (a NaN, an infinity, another text) reads as the default. */
bool isNumericProperty (const juce::Identifier& id)
{
    // "Value" is missing here because it has to be a number just in a Parameter tree, which
    // copyProperties() checks itself.
    static const juce::Identifier ids[] = { NumChannels, MinValue, MaxValue, LowerLimit, UpperLimit, StepSize,
                                            SkewFactor, CommentWidth, BypassRampTimeMs };

    for (const auto& i : ids)
        if (i == id)
            return true;

    return false;
}

juce::String quoted (const juce::String& text)
{
    // Cut to 100 characters, so that a huge stored text doesn't fill the log.
    return text.substring (0, 100).quoted();
}

bool isNonFiniteText (const juce::String& text)
{
    // Sign, case and outer spaces don't matter: " -Infinity " becomes "infinity" and matches.
    const auto t = text.trim().toLowerCase().trimCharactersAtStart ("+-");
    return t == "nan" || t == "inf" || t == "infinity";
}

/** Copies the stored networks within the limits, saying why for everything left out or limited. */
class NetworkSanitiser
{
public:
    // Keeps a reference, so the array has to outlive the sanitiser.
    explicit NetworkSanitiser (juce::StringArray& r) : reasons (r) {}

    juce::Array<juce::ValueTree> run (const juce::ValueTree& networks)
    {
        juce::Array<juce::ValueTree> result;

        for (const auto& n : networks)
        {
            // Counts the networks accepted so far; those left out take no place.
            if (result.size() == Limits::maxNetworks)
            {
                reasons.add ("more than " + juce::String (Limits::maxNetworks) + " networks; the others are left out");
                break;
            }

            if (! n.hasType (Network))
            {
                reasons.add ("a " + quoted (n.getType().toString()) + " stands where a network belongs; it is left out");
                continue;
            }

            // Set before anything is copied, as say() and copyProperties() name the network by it.
            current = n[ID].toString();
            juce::ValueTree copy (Network);
            copyProperties (n, copy);

            // The first child alone is taken as the root; further children are not copied. A
            // network without children gives an invalid tree, which fails the type check below.
            const auto rootTree = n.getChild (0);

            if (! rootTree.hasType (Node))
            {
                say ("it has no root node; it is left out");
                continue;
            }

            auto root = copyNode (rootTree, 1);

            if (! root.isValid())
            {
                say ("its root node is left out, and the network with it");
                continue;
            }

            copy.appendChild (root, nullptr);
            result.add (copy);
        }

        // Reported once as a sum, since a reason for each node over the limit could make the list
        // as long as the stored tree.
        if (numNodesLeftOut > 0)
            reasons.add ("more than " + juce::String (Limits::maxNodes) + " nodes; " + juce::String (numNodesLeftOut)
                         + " nodes are left out");

        if (numTreesLeftOut > 0)
            reasons.add ("more than " + juce::String (Limits::maxTrees) + " value trees; " + juce::String (numTreesLeftOut)
                         + " are left out");

        return result;
    }

private:
    void say (const juce::String& text)
    {
        reasons.add ("the network " + quoted (current) + ": " + text);
    }

    /** A node and what it holds; invalid when it is left out. */
    juce::ValueTree copyNode (const juce::ValueTree& source, int depth)
    {
        const auto id = source[ID].toString();

        // Checked before the node's children are visited, which also bounds the recursion.
        if (depth > Limits::maxNesting)
        {
            say ("the node " + quoted (id) + " lies deeper than " + juce::String (Limits::maxNesting)
                 + " nodes; it and the nodes it holds are left out");
            return {};
        }

        if (numNodes >= Limits::maxNodes)
        {
            // Counts this node and not the ones inside it, which are not visited.
            ++numNodesLeftOut;
            return {};
        }

        if (source[FactoryPath].toString().isEmpty())
        {
            say ("the node " + quoted (id) + " has no \"FactoryPath\"; it and the nodes it holds are left out");
            return {};
        }

        // Before the node is counted, so one that fails the tree limit takes no place among the
        // nodes. countTree() keeps the tally for the report.
        if (! countTree())
            return {};

        ++numNodes;
        juce::ValueTree copy (Node);
        copyProperties (source, copy);

        if (copy.hasProperty (NumChannels))
        {
            // Fractions are cut and the result is kept from 1 to maxChannels: 2.7 becomes 2 and 0
            // becomes 1, both with a reason. A stored text "2" becomes the integer 2 silently. An
            // unreadable text was already dropped by copyProperties(), so it doesn't get here.
            const auto stored = readStoredNumber (copy[NumChannels], 2.0);
            const auto limited = juce::jlimit (1.0, (double) maxChannels, std::trunc (stored));

            if (limited != stored)
                say ("\"NumChannels\" " + juce::String (stored) + " of the node " + quoted (id) + " is limited to "
                     + juce::String ((int) limited));

            copy.setProperty (NumChannels, (int) limited, nullptr);
        }

        for (const auto& child : source)
        {
            if (child.hasType (Nodes))
            {
                // The "Nodes" tree takes a place among the trees but not among the nodes. Without
                // a place, the whole list of children is left out.
                if (! countTree())
                    continue;

                juce::ValueTree nodes (Nodes);

                for (const auto& c : child)
                {
                    if (! c.hasType (Node))
                    {
                        say ("a " + quoted (c.getType().toString()) + " stands among the nodes of " + quoted (id)
                             + "; it is left out");
                        continue;
                    }

                    // An invalid result has been reported or counted by the call itself, so it is
                    // just not appended.
                    auto n = copyNode (c, depth + 1);

                    if (n.isValid())
                        nodes.appendChild (n, nullptr);
                }

                copy.appendChild (nodes, nullptr);
            }
            else if (auto t = copyData (child, id, 1); t.isValid())
            {
                copy.appendChild (t, nullptr);
            }
        }

        return copy;
    }

    /** A tree of a node's data (parameters, properties, connections). */
    juce::ValueTree copyData (const juce::ValueTree& source, const juce::String& nodeId, int depth)
    {
        // Counted from 1 at each node's own data, apart from the nesting of nodes: a ninth level
        // is left out.
        if (depth > maxDataNesting)
        {
            say ("the data of the node " + quoted (nodeId) + " nests deeper than " + juce::String (maxDataNesting)
                 + " trees; the rest is left out");
            return {};
        }

        if (! countTree())
            return {};

        juce::ValueTree copy (source.getType());
        copyProperties (source, copy);

        for (const auto& child : source)
            if (auto t = copyData (child, nodeId, depth + 1); t.isValid())
                copy.appendChild (t, nullptr);

        return copy;
    }

    bool countTree()
    {
        // Call it once for each tree about to be copied. The counters run on over all networks of
        // a run, so many small networks share one limit; the network trees themselves are not
        // counted.
        if (numTrees >= Limits::maxTrees)
        {
            ++numTreesLeftOut;
            return false;
        }

        ++numTrees;
        return true;
    }

    void copyProperties (const juce::ValueTree& source, juce::ValueTree& copy)
    {
        // In other trees "Value" may hold ordinary text.
        const bool numericValue = source.hasType (Parameter);

        for (int i = 0; i < source.getNumProperties(); ++i)
        {
            const auto name = source.getPropertyName (i);
            const auto& value = source[name];
            // Trees without an ID are named by their network.
            const auto where = " of " + quoted (source[ID].toString().isNotEmpty() ? source[ID].toString() : current);

            if (value.isString())
            {
                const auto text = value.toString();

                if (text.length() > Limits::maxTextLength)
                {
                    say (quoted (name.toString()) + where + " is a text longer than " + juce::String (Limits::maxTextLength)
                         + " characters; the default is used");
                    // Skipping the property is what brings in the default: the copy lacks it, so
                    // whoever reads it falls back.
                    continue;
                }

                const bool numeric = isNumericProperty (name) || (numericValue && name == Value);

                // A "MinValue" of "0.5" passes and one of "abc" is dropped, while an empty text
                // passes. Where text is allowed, "Value" and "NodeColour" are dropped just for
                // words such as "nan" or "inf"; "hello" stays.
                if ((numeric && ! orva::BoundedParsing::readFiniteNumber (value).has_value() && text.isNotEmpty())
                    || (! numeric && name != ID && isNonFiniteText (text) && (name == Value || name == NodeColour)))
                {
                    say (quoted (name.toString()) + where + " is " + quoted (text) + ", no finite number; the default is used");
                    continue;
                }
            }
            else if (value.isDouble() && ! std::isfinite ((double) value))
            {
                say (quoted (name.toString()) + where + " is no finite number; the default is used");
                continue;
            }
            else if (value.isObject() || value.isArray() || value.isBinaryData() || value.isMethod())
            {
                say (quoted (name.toString()) + where + " holds no number or text; the default is used");
                continue;
            }

            // Copied in its stored type, so a number kept as text is still text here and its
            // reader has to convert it.
            copy.setProperty (name, value, nullptr);
        }
    }

    static constexpr int maxDataNesting = 8;

    juce::StringArray& reasons;
    juce::String current;
    int numNodes = 0, numNodesLeftOut = 0, numTrees = 0, numTreesLeftOut = 0;
};
} // namespace

//==============================================================================
DspNetwork::Holder::~Holder()
{
    masterReference.clear();
    // Cleared before the networks are released, so the pointer doesn't outlive what it points to.
    activeNetwork.store (nullptr);
    networks.clear();
}

DspNetwork* DspNetwork::Holder::getOrCreate (const juce::String& id)
{
    // A network found here is returned as it is and does not become the active one.
    for (auto* n : networks)
        if (n->getId() == id)
            return n;

    // The smallest tree a network needs: a root node, here a chain with the network's own id.
    juce::ValueTree tree (Network);
    tree.setProperty (ID, id, nullptr);
    juce::ValueTree root (Node);
    root.setProperty (FactoryPath, "container.chain", nullptr);
    root.setProperty (ID, id, nullptr);
    tree.appendChild (root, nullptr);

    DspNetwork::Ptr network (new DspNetwork (getNetworkScriptProcessor(), tree, isPolyphonic(), this));
    // Before the exchange, so the audio thread doesn't meet an unprepared network.
    prepareNetworkForPlayback (*network);

    // A copy of the list that shares the networks; the exchange swaps it in whole, so the list in
    // use doesn't grow under the audio thread.
    auto next = networks;
    next.add (network.get());
    exchangeNetworks (next, network.get());
    return network.get();
}

juce::StringArray DspNetwork::Holder::getIdList() const
{
    juce::StringArray ids;

    for (auto* n : networks)
        ids.add (n->getId());

    return ids;
}

void DspNetwork::Holder::saveNetworks (juce::ValueTree& state) const
{
    // Without networks the state gets no "Networks" child, and restoring such a state changes
    // nothing.
    if (networks.isEmpty())
        return;

    juce::ValueTree list (Networks);

    // Copies, because a tree has one parent at most and the saved state must not follow later
    // edits.
    for (auto* n : networks)
        list.appendChild (n->getValueTree().createCopy(), nullptr);

    state.appendChild (list, nullptr);
}

juce::Array<juce::ValueTree> DspNetwork::Holder::sanitiseNetworks (const juce::ValueTree& networksTree, juce::StringArray& reasons)
{
    NetworkSanitiser sanitiser (reasons);
    return sanitiser.run (networksTree);
}

juce::StringArray DspNetwork::Holder::restoreNetworks (const juce::ValueTree& state)
{
    const auto stored = state.getChildWithName (Networks);

    // No "Networks" child leaves the current networks alone; one that is there but empty replaces
    // them with none.
    if (! stored.isValid())
        return {};

    juce::StringArray reasons;
    const auto trees = sanitiseNetworks (stored, reasons);

    // Built and prepared aside; the audio thread sees them once they are complete.
    juce::ReferenceCountedArray<DspNetwork> next;
    DspNetwork* active = nullptr;

    for (const auto& t : trees)
    {
        // Ends up as the last network of the list, which becomes the active one. The constructor
        // gets the same reasons, so its own join the sanitiser's.
        active = new DspNetwork (getNetworkScriptProcessor(), t, isPolyphonic(), this, &reasons);
        next.add (active);
    }

    if (active != nullptr)
        prepareNetworkForPlayback (*active);

    exchangeNetworks (next, active);
    // Holds the former networks since the swap; they are released here, after the audio lock, so
    // their teardown doesn't hold up the audio thread.
    next.clear();

    logReasons (reasons);
    return reasons;
}

void DspNetwork::Holder::exchangeNetworks (juce::ReferenceCountedArray<DspNetwork>& next, DspNetwork* nextActive)
{
    auto* p = getNetworkProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    // Without a main controller, or while the processor isn't live, the condition passed here is
    // false.
    const orva::LockHelpers::SafeLock sl (mc, orva::LockHelpers::AudioLock, mc != nullptr && p->isLive());

    // Swaps the arrays' contents and releases no network, so the time under the lock doesn't grow
    // with their number. "nextActive" has to be null or in "next", since the list is what keeps it
    // alive.
    networks.swapWith (next);
    activeNetwork.store (nextActive, std::memory_order_release);
}

void DspNetwork::Holder::logReasons (const juce::StringArray& reasons)
{
    if (reasons.isEmpty())
        return;

    auto* p = getNetworkProcessor();
    const auto who = p != nullptr ? p->getId() : juce::String ("a script processor");

    for (int i = 0; i < juce::jmin (maxLoggedReasons, reasons.size()); ++i)
        juce::Logger::writeToLog ("Restoring " + who + ": " + reasons[i]);

    // 40 reasons give 32 lines and then "8 more reasons".
    if (reasons.size() > maxLoggedReasons)
        juce::Logger::writeToLog ("Restoring " + who + ": " + juce::String (reasons.size() - maxLoggedReasons) + " more reasons");
}

DspNetwork::NetworkParameterHandler* DspNetwork::Holder::getForwardingHandler (bool evenWhenNotForwarding) const noexcept
{
    auto* n = getActiveNetwork();

    // With "evenWhenNotForwarding" the active network's handler is returned even if its forwarding
    // is off; without an active network the result is null either way.
    if (n == nullptr || ! (evenWhenNotForwarding || n->isForwardingControlsToParameters()))
        return nullptr;

    // Belongs to the network, so the pointer must not be kept beyond an exchange.
    return &n->getParameterHandler();
}

} // namespace nodeloom
