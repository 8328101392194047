// The network's undo manager: off until the editor switches it on, only on
// the message thread, never inside its own undo.

#include <gtest/gtest.h>

#include <thread>

#include "tests/engine/node_graph/NetworkRig.h"

namespace orva::test
{
namespace
{

// Everything here runs on the rig's own holder and controller, and the fixture type only gives the
// undo test its own suite name.
struct NetworkUndo : public NetworkRig
{
};

/** Reads the manager while the tree changes (as the containers' listeners do during an undo). */
struct ManagerDuringChange : public juce::ValueTree::Listener
{
    // Holds a reference, so the network has to outlive this listener.
    explicit ManagerDuringChange (nodeloom::DspNetwork& n) : network (n) {}

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        // Asked in the middle of the change, so an entry can be null; it is stored as it is and
        // compared after the undo has ended.
        seen.push_back (network.getUndoManager());
    }

    nodeloom::DspNetwork& network;
    std::vector<juce::UndoManager*> seen;
};

TEST_F (NetworkUndo, RecordsOnlyWhenSwitchedOnAndOnlyOnTheMessageThread)
{
    // The manager is handed out only on the message thread, so the non-null checks below mean
    // something only if the test itself runs there.
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    auto* network = restore (node ("container.chain", "root", { node ("core.gain", "gain") }));
    ASSERT_NE (network, nullptr);
    auto* gain = network->findNodeById ("gain");

    EXPECT_EQ (network->getUndoManager(), nullptr);
    EXPECT_EQ (gain->getUndoManager(), nullptr);

    network->setUndoEnabled (true);
    ASSERT_NE (network->getUndoManager(), nullptr);
    EXPECT_EQ (gain->getUndoManager(), network->getUndoManager());

    // Starts as a non-null address, so that a null after the join can only have come from the
    // other thread's call.
    juce::UndoManager* fromOtherThread = &network->getUndoManagerObject();
    std::thread ([&] { fromOtherThread = gain->getUndoManager(); }).join();
    EXPECT_EQ (fromOtherThread, nullptr);

    // Opens a transaction that holds just the Folded change, which the single undo() below then
    // takes back.
    network->getUndoManager()->beginNewTransaction();
    gain->setValueTreeProperty (nodeloom::PropertyIds::Folded, true);

    ManagerDuringChange listener (*network);
    // A listener is attached to one ValueTree object and not to the data it shares, so this named
    // handle stays alive until the listener is removed.
    auto watched = gain->getValueTree();
    watched.addListener (&listener);
    ASSERT_TRUE (network->getUndoManagerObject().undo());
    watched.removeListener (&listener);

    EXPECT_FALSE (gain->getValueTree().hasProperty (nodeloom::PropertyIds::Folded));
    // The undo removes one property, so the listener is called exactly once.
    ASSERT_EQ (listener.seen.size(), 1u);
    EXPECT_EQ (listener.seen[0], nullptr) << "an undo records nothing of its own";
    EXPECT_NE (network->getUndoManager(), nullptr);

    network->setUndoEnabled (false);
    EXPECT_EQ (network->getUndoManager(), nullptr);
    // The undo above left a change that could be redone; none remains, so switching off also
    // empties the history.
    EXPECT_FALSE (network->getUndoManagerObject().canRedo());
}

} // namespace
} // namespace orva::test
