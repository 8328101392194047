/*
 * Turns a stored network tree into live node objects and passes audio, events and parameter
 * changes to the root node. The constructor builds children before parents with the help of a
 * temporary id map, then installs the listener that makes references follow later id changes.
 * After that, lookups scan the flat node list and read ids straight from the trees. Rendering and
 * host parameter access only try the network lock and fall back to doing nothing or to a default
 * value, while preparing takes it for writing. Selection is independent of this and reaches its
 * listeners through a deferred update.
 */
#include "engine/node_graph/DspNetwork.h"

#include "engine/core/data/VariantBuffer.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/node_graph/NodeContainer.h"
#include "engine/node_graph/NodeFactory.h"

namespace nodeloom
{

namespace
{
using namespace PropertyIds;

// The cast is unchecked: it holds because the script functions that use it are registered by the
// DspNetwork constructor on the object itself.
DspNetwork& networkOf (orva::ApiClass* o) noexcept { return *static_cast<DspNetwork*> (o); }

/** Reads what the audio thread reads: shared with other readers, or held by
    the calling thread as the writer. Never waits. */
class ReadAccess
{
public:
    // A thread that already holds the write lock has access whatever the try returns, so a
    // parameter read from inside a write section does not fall back to its default.
    explicit ReadAccess (orva::SpinReadWriteLock& l) noexcept
        : writer (l.isWriteLockedByCurrentThread()), lock (l)
    {
    }

    bool isHeld() const noexcept { return writer || lock.isHeld(); }

private:
    const bool writer;
    orva::SpinReadWriteLock::ScopedTryReadLock lock;
};

// Bounds the numbered search in makeUniqueNodeId, which then turns to appending underscores.
constexpr int maxUniqueIdAttempts = 100000;
} // namespace

//==============================================================================
juce::Identifier DspNetwork::NetworkParameterHandler::getParameterId (int index) const
{
    const ReadAccess access (network.networkLock);
    auto* root = network.getRootNode();
    auto* p = access.isHeld() && root != nullptr ? root->getParameter (index) : nullptr;
    // An unnamed parameter becomes "Parameter" because a juce::Identifier must not be built from
    // an empty string. The null identifier covers a busy lock, no root and a bad index alike.
    return p != nullptr ? juce::Identifier (p->getId().isNotEmpty() ? p->getId() : juce::String ("Parameter")) : juce::Identifier();
}

int DspNetwork::NetworkParameterHandler::getNumParameters() const
{
    const ReadAccess access (network.networkLock);
    auto* root = network.getRootNode();
    return access.isHeld() && root != nullptr ? root->getNumParameters() : 0;
}

void DspNetwork::NetworkParameterHandler::setParameter (int index, float newValue)
{
    const ReadAccess access (network.networkLock);
    auto* root = network.getRootNode();

    // A value that arrives while another thread holds the lock for writing is dropped, not queued
    // for later.
    if (auto* p = access.isHeld() && root != nullptr ? root->getParameter (index) : nullptr)
        p->setValue ((double) newValue);
}

float DspNetwork::NetworkParameterHandler::getParameter (int index) const
{
    const ReadAccess access (network.networkLock);
    auto* root = network.getRootNode();
    auto* p = access.isHeld() && root != nullptr ? root->getParameter (index) : nullptr;
    // The fallback is also given while the network is busy, so a 0 does not prove that the
    // parameter stands at 0.
    return p != nullptr ? (float) p->getValue() : 0.0f;
}

juce::Range<float> DspNetwork::NetworkParameterHandler::getParameterRange (int index) const
{
    const ReadAccess access (network.networkLock);
    auto* root = network.getRootNode();
    auto* p = access.isHeld() && root != nullptr ? root->getParameter (index) : nullptr;
    return p != nullptr ? p->getHostRange() : juce::Range<float> (0.0f, 1.0f);
}

//==============================================================================
DspNetwork::DspNetwork (orva::ProcessorWithScriptingContent* scriptProcessor, juce::ValueTree networkTree, bool isPolyphonic,
                        Holder* ownerHolder, juce::StringArray* restoreReasons)
    : ConstScriptingObject (scriptProcessor, 0),
      voiceIndex (isPolyphonic),
      holder (ownerHolder),
      data (networkTree),
      reasons (restoreReasons)
{
    // The order of this list matters: createNodeFromTree asks the factories in turn and takes the
    // first node it gets.
    createNetworkFactories (this, ownedFactories);

    for (auto* f : ownedFactories)
        factories.add (f);

    // The meta factory is a shared instance, so it goes only into the plain pointer list. In
    // ownedFactories it would be deleted together with this network.
    factories.add (&meta::Factory::getInstance());

    // Every id handed out while the tree is built, looked up at once: a stored
    // network of thousands of nodes is built in linear time.
    idsInConstruction = std::make_unique<std::unordered_map<juce::String, NodeBase*>>();

    // Creation is forced, so two stored nodes with the same id both get an object, the later one
    // under a new id, instead of the second resolving to the first.
    if (data.getNumChildren() > 0 && data.getChild (0).hasType (Node))
        root = createNodeFromTree (isPolyphonic, data.getChild (0), true);
    else
        addReason ("it has no root node");

    // From here on ids can change through the trees, which would leave the map stale, so lookups
    // go to the node list. This also ends isBeingBuilt().
    idsInConstruction.reset();

    using V = juce::var;
    addFunction1 ("processBlock", anyThread, [] (orva::ApiClass* o, V buffers) { networkOf (o).processBlock (buffers); return V::undefined(); });
    addFunction2 ("prepareToPlay", notOnAudioThread, [] (orva::ApiClass* o, V rate, V blockSize)
    {
        networkOf (o).prepareToPlay (readStoredNumber (rate, 0.0), readStoredNumber (blockSize, 0.0));
        return V::undefined();
    });
    addFunction2 ("create", notOnAudioThread, [] (orva::ApiClass* o, V path, V id)
    {
        auto& n = networkOf (o);

        if (n.getHolder() == nullptr)
        {
            reportScriptError ("Parent of DSP Network is deleted");
            return V::undefined();
        }

        // A void or undefined id becomes an empty string, which makes create() derive an id from
        // the path. Calling toString() on undefined would yield a text that counts as a real id.
        return n.create (path.toString(), id.isVoid() || id.isUndefined() ? juce::String() : id.toString());
    });
    addFunction1 ("get", notOnAudioThread, [] (orva::ApiClass* o, V id)
    {
        auto& n = networkOf (o);

        if (n.getHolder() == nullptr)
        {
            reportScriptError ("Parent of DSP Network is deleted");
            return V::undefined();
        }

        return n.get (id);
    });
    addFunction1 ("setForwardControlsToParameters", notOnAudioThread, [] (orva::ApiClass* o, V shouldForward)
    {
        auto& n = networkOf (o);

        if (n.getHolder() == nullptr)
            reportScriptError ("Parent of DSP Network is deleted");

        n.setForwardControlsToParameters ((bool) shouldForward);
        return V::undefined();
    });

    // Installed only after the build, so ids made unique during construction do not pass through
    // idChanged.
    idListener.setCallback (data, { ID }, orva::valuetree::AsyncMode::Synchronously,
                            [this] (juce::ValueTree tree, const juce::Identifier&) { idChanged (tree); });

    for (auto* n : nodes)
        n->reinitialiseIfNeeded();

    // Every node exists now: connections to nodes built after their container resolve.
    for (auto* n : nodes)
        if (auto* c = n->asContainer())
            c->rebuildMacroParameters();

    // The array belongs to the caller and need not outlive the constructor. With the pointer null,
    // addReason does nothing when nodes are created later.
    reasons = nullptr;
}

DspNetwork::~DspNetwork()
{
    // A pending selection callback must not reach a half-destroyed object, and juce::AsyncUpdater
    // expects none to be left when it is destroyed.
    cancelPendingUpdate();
    selection.clear();
    selectionListeners.clear();
    // The callback captures this, while the tree is shared with the holder and can outlive the
    // network.
    idListener.setCallback ({}, {}, orva::valuetree::AsyncMode::Unregistered, {});

    // The root goes with the others, children before their containers' list entries matter.
    root = nullptr;
    // Nodes are released before the factories that made them, and the plain pointer list is
    // emptied before the owned factories it points to are deleted.
    nodes.clear();
    factories.clear();
    ownedFactories.clear();
    masterReference.clear();
}

juce::Identifier DspNetwork::getStaticObjectName()
{
    static const juce::Identifier id ("DspNetwork");
    return id;
}

DspNetwork::Holder* DspNetwork::getHolder() const noexcept
{
    // Null when no holder was given or when it has been deleted since, as the reference is weak.
    return holder.get();
}

orva::MainController* DspNetwork::getMainController() const noexcept
{
    auto* owner = getScriptObjectOwner();
    return owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
}

void DspNetwork::addReason (const juce::String& text)
{
    if (reasons != nullptr)
        reasons->add ("the network " + getId().substring (0, 100).quoted() + ": " + text);
}

//==============================================================================
juce::var DspNetwork::get (const juce::var& idOrNode) const
{
    if (auto* n = dynamic_cast<NodeBase*> (idOrNode.getObject()))
        return juce::var (n);

    // Other objects and arrays are refused before the conversion to text, so their textual form is
    // never looked up as an id.
    if (idOrNode.isObject() || idOrNode.isArray())
        return {};

    const auto text = idOrNode.toString();

    if (text.isEmpty())
        return {};

    if (text == getId())
        return root != nullptr ? juce::var (root.get()) : juce::var();

    if (auto* n = findNodeById (text))
        return juce::var (n);

    return {};
}

NodeBase* DspNetwork::findNodeById (const juce::String& id) const
{
    if (id.isEmpty())
        return nullptr;

    if (id == getId())
        return root.get();

    // Reads the current "ID" of each tree, not the remembered one, so a rename is visible at once.
    // With duplicates the earliest created node wins, which may be a child, since children are
    // created before their container.
    for (auto* n : nodes)
        if (n->getValueTree()[ID].toString() == id)
            return n;

    return nullptr;
}

NodeBase* DspNetwork::findNodeForTree (const juce::ValueTree& tree) const
{
    // While the tree is built every id names one node: found at once.
    if (idsInConstruction != nullptr)
    {
        // The id only narrows the search; hasTree() confirms that it is this very tree. On a
        // mismatch the scan of the list below decides.
        const auto found = idsInConstruction->find (tree[ID].toString());

        if (found != idsInConstruction->end() && found->second->hasTree (tree))
            return found->second;
    }

    // Runs from the newest node to the oldest.
    for (int i = nodes.size(); --i >= 0;)
        if (auto* n = nodes.getUnchecked (i).get(); n->hasTree (tree))
            return n;

    return nullptr;
}

bool DspNetwork::isIdTaken (const juce::String& id) const
{
    // The network's own id stands for the root, even before the root exists.
    if (id == getId())
        return true;

    // The map holds every id assigned so far in the build, which saves a scan of the node list for
    // each new node.
    if (idsInConstruction != nullptr)
        return idsInConstruction->count (id) > 0;

    return findNodeById (id) != nullptr;
}

NodeBase* DspNetwork::createNodeFromTree (bool createPolyIfAvailable, juce::ValueTree tree, bool forceCreation)
{
    if (! tree.hasType (Node))
        return nullptr;

    const auto id = tree[ID].toString();
    const bool poly = isPolyphonic() && createPolyIfAvailable;

    // This returns before the children are visited, so nothing below an already existing node is
    // built again.
    if (! forceCreation)
        if (auto* existing = findNodeById (id))
            return existing;

    // A tree without a "Nodes" child gives an invalid tree here, which has no children, so the
    // loop simply does not run.
    for (auto child : tree.getChildWithName (Nodes))
        createNodeFromTree (createPolyIfAvailable, child, forceCreation);

    for (auto* f : factories)
    {
        auto* node = f->createNode (tree, poly, this);

        if (node == nullptr)
            continue;

        juce::StringArray none;
        // Must come before nodes.add(): once in the list, the node would find its own id taken and
        // be renamed for no reason. The empty array suffices because the id is registered right
        // below, before another one is requested.
        const auto unique = makeUniqueNodeId (id, none);

        if (unique != id)
        {
            tree.setProperty (ID, unique, getUndoManager());

            // No reason is given for a root that bears the network's own id, since that id still
            // leads to the root. In a network "dsp" whose root is also "dsp", the id counts as
            // taken, so the root becomes "dsp1", or "dsp2" if a descendant, built earlier, already
            // has "dsp1".
            if (id.isNotEmpty() && ! (tree == data.getChild (0) && id == getId()))
                addReason ("the id " + id.substring (0, 100).quoted() + " is taken; the node is called " + unique.substring (0, 100).quoted());
        }

        // idChanged compares the tree's id with this remembered one to learn the old name, so it
        // has to match the tree from the start.
        node->setKnownId (unique);
        nodes.add (node);

        if (idsInConstruction != nullptr)
            (*idsInConstruction)[unique] = node;

        return node;
    }

    // Reached when every factory has returned null. The reason is recorded only during
    // construction.
    addReason ("no node is made of " + tree[FactoryPath].toString().substring (0, 100).quoted() + " (the node "
               + id.substring (0, 100).quoted() + "); it is left out");
    return nullptr;
}

juce::var DspNetwork::create (const juce::String& path, juce::String id)
{
    // An empty id finds nothing here, so a call without an id goes on to make a new node.
    if (auto* existing = findNodeById (id))
        return juce::var (existing);

    juce::ValueTree tree (Node);

    if (id.isEmpty())
    {
        juce::StringArray none;
        // Only the part after the first dot is used: "core.gain" asks for "gain", and gives
        // "gain1" if "gain" is taken.
        id = makeUniqueNodeId (path.containsChar ('.') ? path.fromFirstOccurrenceOf (".", false, false) : path, none);
    }

    tree.setProperty (ID, id, getUndoManager());
    tree.setProperty (FactoryPath, path, getUndoManager());

    // The new tree has no parent, so the node stays detached until its tree is inserted somewhere.
    // The network's node list keeps it alive meanwhile.
    if (auto* n = createNodeFromTree (isPolyphonic(), tree, false))
        return juce::var (n);

    return {};
}

juce::String DspNetwork::makeUniqueNodeId (const juce::String& id, juce::StringArray& handedOut) const
{
    // A free id is returned without consulting handedOut or being added to it; only generated ids
    // are tracked there.
    if (! isIdTaken (id))
        return id;

    // A trailing 0 counts as no number: "gain0" keeps its whole text as the stem and gives
    // "gain01", whereas "gain7" is split into "gain" and 7.
    const int n = id.getTrailingIntValue();
    const auto stem = n != 0 ? id.substring (0, id.lastIndexOf (juce::String (n))) : id;

    for (int i = 1; i <= maxUniqueIdAttempts; ++i)
    {
        // The sum is made in 64 bits, so an id ending in 2147483647 continues with 2147483648
        // instead of overflowing an int.
        const auto candidate = stem + juce::String ((juce::int64) n + i);

        if (! isIdTaken (candidate) && ! handedOut.contains (candidate))
        {
            handedOut.add (candidate);
            return candidate;
        }
    }

    // A stem whose numbers are all taken: one more digit is free.
    auto candidate = id + "_";

    while (isIdTaken (candidate) || handedOut.contains (candidate))
        candidate << "_";

    handedOut.add (candidate);
    return candidate;
}

juce::ValueTree DspNetwork::copyTreeWithFreshIds (const juce::ValueTree& tree) const
{
    auto copy = tree.createCopy();
    juce::StringArray handedOut;

    // Detached nodes are in the list too, so their ids are avoided as well.
    for (auto* n : nodes)
        handedOut.add (n->getId());

    juce::StringArray oldIds, newIds;

    orva::valuetree::forEach (copy, [&] (juce::ValueTree& t)
    {
        if (t.hasType (Node))
        {
            const auto id = t[ID].toString();

            if (isIdTaken (id))
            {
                // The shared handedOut keeps two nodes of the copy from getting the same id, as
                // the network does not know the new ones yet. With "gain" and "gain1" both taken,
                // "gain" skips "gain1" and becomes "gain2"; "gain1" then finds "gain2" handed out
                // and becomes "gain3".
                const auto fresh = makeUniqueNodeId (id, handedOut);
                oldIds.add (id);
                newIds.add (fresh);
                t.setProperty (ID, fresh, nullptr);
            }
        }

        return false;
    });

    // References are renamed after the walk because a connection can stand in the tree before the
    // node it names. The renames cannot chain: each old id is taken in the network and each new
    // one is not, so no new id is picked up again as an old one.
    for (int i = 0; i < oldIds.size(); ++i)
        renameNodeReferences (copy, oldIds[i], newIds[i], nullptr);

    return copy;
}

void DspNetwork::renameNodeReferences (juce::ValueTree tree, const juce::String& oldId, const juce::String& newId,
                                       juce::UndoManager* um)
{
    orva::valuetree::forEach (tree, [&] (juce::ValueTree& t)
    {
        if ((t.hasType (Connection) || t.hasType (ModulationTarget)) && t[NodeId].toString() == oldId)
            t.setProperty (NodeId, newId, um);

        return false;
    });

    // A node can also refer to another through a "Property" whose own "ID" is "Connection"; there
    // the target's id is stored in "Value" instead of "NodeId".
    orva::valuetree::forEach (tree, [&] (juce::ValueTree& t)
    {
        if (t.hasType (Property) && t[ID].toString() == Connection.toString() && t[Value].toString() == oldId)
            t.setProperty (Value, newId, um);

        return false;
    });
}

void DspNetwork::idChanged (const juce::ValueTree& tree)
{
    auto* node = findNodeForTree (tree);

    // "ID" also occurs on trees that are not nodes, such as properties; a change there finds no
    // node and ends here.
    if (node == nullptr)
        return;

    const auto oldId = node->getKnownId();
    const auto newId = tree[ID].toString();

    if (oldId == newId)
        return;

    // The id it had last: a second rename of the node follows the first.
    node->setKnownId (newId);
    renameNodeReferences (data, oldId, newId, getUndoManager());
}

bool DspNetwork::isNodeAttached (const NodeBase* node) const
{
    if (node == nullptr || root == nullptr)
        return false;

    // isAChildOf() looks through all levels, so a node deep inside nested containers counts as
    // attached.
    return node == root.get() || node->getValueTree().isAChildOf (root->getValueTree());
}

bool DspNetwork::removeUnusedNode (const juce::String& id)
{
    for (int i = 0; i < nodes.size(); ++i)
    {
        auto* n = nodes.getUnchecked (i).get();

        if (n->getId() == id && ! isNodeAttached (n))
        {
            // Keeps the node alive until the function returns, so its destruction does not happen
            // in the middle of changing the list.
            NodeBase::Ptr removed (n);
            nodes.remove (i);
            return true;
        }
    }

    return false;
}

juce::Array<juce::WeakReference<NodeBase>> DspNetwork::getDetachedNodes() const
{
    juce::Array<juce::WeakReference<NodeBase>> list;

    // Lists only the tops of detached trees. A node inside a detached container has a parent and
    // is left out, although isNodeAttached() is false for it; the root's parent is the network
    // tree, so the root is left out too.
    for (auto* n : nodes)
        if (! n->getValueTree().getParent().isValid())
            list.add (n);

    return list;
}

juce::StringArray DspNetwork::getDetachedNodeIds() const
{
    juce::StringArray ids;

    for (auto& n : getDetachedNodes())
        if (auto* node = n.get())
            ids.add (node->getId());

    return ids;
}

juce::StringArray DspNetwork::getAllFactoryPaths() const
{
    juce::StringArray paths;

    for (auto* f : factories)
        paths.addArray (f->getFactoryPaths());

    return paths;
}

juce::StringArray DspNetwork::getFactoryIds() const
{
    juce::StringArray ids;

    // Factories that offer no paths are hidden from the list.
    for (auto* f : factories)
        if (! f->getFactoryPaths().isEmpty())
            ids.add (f->getId().toString());

    return ids;
}

//==============================================================================
void DspNetwork::prepareToPlay (double sampleRate, double blockSize)
{
    // Written as negated ranges so that NaN, for which every comparison is false, is rejected too.
    // The upper limit is one above the maximum because the size is truncated later: 512.7 becomes
    // 512, and the maximum plus 0.5 still becomes the maximum.
    if (! (sampleRate > 0.0 && sampleRate <= Limits::maxSampleRate) || ! (blockSize >= 1.0 && blockSize < (double) Limits::maxBlockSize + 1.0))
        return;

    // Taken after the checks, so a rejected call does not interrupt the audio. It is held to the
    // end, so the audio thread cannot process a partly prepared root.
    const orva::SpinReadWriteLock::ScopedWriteLock sl (networkLock);

    if (root == nullptr)
        return;

    PrepareSpecs specs;
    // The clamped count is what the root is prepared for; process() caps blocks at the same
    // maxChannels.
    specs.numChannels = juce::jlimit (1, maxChannels, root->getNumChannelsToProcess());
    specs.blockSize = (int) blockSize;
    specs.sampleRate = sampleRate;
    specs.voiceIndex = &voiceIndex;

    preparedSampleRate = sampleRate;
    preparedBlockSize = specs.blockSize;

    for (int i = 0; i < root->getNumParameters(); ++i)
        root->getParameter (i)->prepare (&voiceIndex);

    root->prepare (specs);
}

void DspNetwork::process (SignalBlock& block) noexcept
{
    const orva::SpinReadWriteLock::ScopedTryReadLock sl (networkLock);

    if (! sl.isHeld() || root == nullptr)
        return;

    // Changes the caller's block: channels beyond maxChannels are left unprocessed.
    block.numChannels = juce::jmin (block.numChannels, maxChannels);
    root->process (block);
}

void DspNetwork::process (juce::AudioSampleBuffer& buffer, const orva::OrvaEventBuffer* events) noexcept
{
    float* channels[maxChannels];
    // The limit also protects the fixed array below, which lives on the stack so that no memory is
    // allocated on the audio thread.
    const int numChannels = juce::jmin (maxChannels, buffer.getNumChannels());

    for (int c = 0; c < numChannels; ++c)
        channels[c] = buffer.getWritePointer (c);

    SignalBlock block;
    block.data = channels;
    block.numChannels = numChannels;
    block.numSamples = buffer.getNumSamples();
    block.events = events;
    process (block);
}

namespace
{
/** The root for one voice: tried, never waited for. */
template <class F>
bool withVoice (orva::SpinReadWriteLock& lock, NodeBase* root, VoiceIndex& voices, int voice, F&& f) noexcept
{
    const orva::SpinReadWriteLock::ScopedTryReadLock sl (lock);

    if (! sl.isHeld() || root == nullptr)
        return false;

    // Any negative voice runs the root without a voice scope, not just -1.
    if (voice < 0)
    {
        f (*root);
        return true;
    }

    // The scope makes this voice the current one for the duration of the call; it ends before the
    // lock is released because it is declared after it.
    const VoiceIndex::Scope scope (voices, voice);
    f (*root);
    return true;
}
} // namespace

bool DspNetwork::resetVoice (int voice) noexcept
{
    return withVoice (networkLock, root.get(), voiceIndex, voice, [] (NodeBase& r) { r.reset(); });
}

bool DspNetwork::handleVoiceEvent (int voice, const orva::OrvaEvent& e) noexcept
{
    return withVoice (networkLock, root.get(), voiceIndex, voice, [&e] (NodeBase& r)
    {
        // Whatever the nodes do to the event stays in this copy, so the caller can pass the same
        // event to further voices unchanged.
        auto copy = e;
        r.handleEvent (copy);
    });
}

bool DspNetwork::processVoice (int voice, SignalBlock& block, bool clearFirst) noexcept
{
    block.numChannels = juce::jmin (block.numChannels, maxChannels);

    return withVoice (networkLock, root.get(), voiceIndex, voice, [&block, clearFirst] (NodeBase& r)
    {
        // Clearing happens inside the callback, under the lock, so samples are wiped only when the
        // root is certain to run afterwards.
        if (clearFirst)
            for (int c = 0; c < block.numChannels; ++c)
                juce::FloatVectorOperations::clear (block.data[c], block.numSamples);

        r.process (block);
    });
}

void DspNetwork::processBlock (const juce::var& buffers)
{
    const auto* list = buffers.getArray();

    if (list == nullptr || list->isEmpty())
        return;

    // Checked before the fixed array is filled. The number in the message is plain text and has to
    // be changed together with maxChannels.
    if (list->size() > maxChannels)
    {
        reportScriptError ("processBlock: more than 16 buffers");
        return;
    }

    float* channels[maxChannels];
    int numSamples = 0;

    // The whole list is validated before any audio is touched. With lengths 512, 512 and 256 the
    // third element is reported and the first two stay as they were.
    for (int i = 0; i < list->size(); ++i)
    {
        auto* b = dynamic_cast<juce::VariantBuffer*> (list->getReference (i).getObject());

        if (b == nullptr)
        {
            reportScriptError ("processBlock: an element is no buffer");
            return;
        }

        if (i == 0)
            numSamples = b->getSize();
        else if (b->getSize() != numSamples)
        {
            reportScriptError ("Buffer mismatch");
            return;
        }
    }

    // The static_cast relies on the loop above, which has already proved every element to be a
    // buffer.
    for (int i = 0; i < list->size(); ++i)
        channels[i] = static_cast<juce::VariantBuffer*> (list->getReference (i).getObject())->getWritePointer();

    SignalBlock block;
    block.data = channels;
    block.numChannels = list->size();
    block.numSamples = numSamples;
    process (block);
}

void DspNetwork::setNumChannels (int numChannels)
{
    if (root != nullptr)
        root->getValueTree().setProperty (NumChannels, juce::jlimit (1, maxChannels, numChannels), getUndoManager());
}

void DspNetwork::setForwardControlsToParameters (bool shouldForward)
{
    forwardControls.store (shouldForward);
}

//==============================================================================
void DspNetwork::selectNode (NodeBase* node, SelectionKeys keys)
{
    if (node == nullptr)
        return;

    // Alt matters only for this ancestor check; held alone, it then behaves like a plain click.
    // Without keys a child can be selected even under a selected parent, since it replaces the
    // selection.
    if (keys.shift || keys.command || keys.alt)
        for (auto* p = node->getParentNode(); p != nullptr; p = p->getParentNode())
            if (isSelected (p))
                return;

    // Shift is tested first, so it wins when command is held as well.
    if (keys.shift)
    {
        if (! isSelected (node))
            selection.add (node);
    }
    else if (keys.command)
    {
        if (isSelected (node))
            deselect (node);
        else
            selection.add (node);
    }
    else
    {
        selection.clearQuick();
        selection.add (node);
    }

    sendSelectionChange();
}

bool DspNetwork::isSelected (const NodeBase* node) const
{
    for (auto& s : selection)
        if (s.get() == node)
            return node != nullptr;

    return false;
}

void DspNetwork::deselect (NodeBase* node)
{
    // Goes backwards so that removing an entry does not shift one that is still to be visited.
    for (int i = selection.size(); --i >= 0;)
        if (selection.getReference (i).get() == node)
            selection.remove (i);

    sendSelectionChange();
}

juce::UndoManager* DspNetwork::getUndoManager() const noexcept
{
    // The manager is the editor's: other threads (scripts) write without records.
    if (! juce::MessageManager::existsAndIsCurrentThread() || ! undoEnabled || undoManager.isPerformingUndoRedo())
        return nullptr;

    // Null while undoing or redoing keeps follow-up writes, such as the references renamed by
    // idChanged, from being recorded as new actions. ValueTree takes a null manager as a write
    // without undo.
    return &undoManager;
}

void DspNetwork::setUndoEnabled (bool shouldBeEnabled)
{
    undoEnabled = shouldBeEnabled;

    if (! undoEnabled)
        undoManager.clearUndoHistory();
}

void DspNetwork::deselectAll()
{
    selection.clear();
    sendSelectionChange();
}

void DspNetwork::addSelectionListener (SelectionListener* l)
{
    if (l != nullptr && ! selectionListeners.contains (l))
        selectionListeners.add (l);
}

void DspNetwork::removeSelectionListener (SelectionListener* l)
{
    selectionListeners.removeAllInstancesOf (l);
}

void DspNetwork::sendSelectionChange()
{
    // Several triggers before the callback runs are merged into one, so a command click that
    // deselects, and so triggers twice, notifies the listeners once.
    triggerAsyncUpdate();
}

void DspNetwork::handleAsyncUpdate()
{
    // Both lists are copied because a listener may change the selection or the listener list while
    // it is called. One deleted meanwhile reads as null and is skipped; one merely removed is
    // still called in this round.
    const auto current = selection;
    const auto listeners = selectionListeners;

    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->selectionChanged (current);
}

} // namespace nodeloom
