#include "engine/node_graph/SoulNode.h"

#include <sys/stat.h>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/node_graph/DspNetwork.h"
#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/NodeParameter.h"

namespace nodeloom
{

namespace
{
/** A regular file directly in the folder: no link, no FIFO, no device. */
juce::String checkRegularFileIn (const juce::File& folder, const juce::File& file)
{
    struct stat info {};

    if (! folder.isDirectory() || ::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "no file";

    if (S_ISLNK (info.st_mode))
        return "a link, not a library file of the folder";

    if (! S_ISREG (info.st_mode))
        return "no regular file";

    if (file.getParentDirectory() != folder)
        return "not in the folder";

    return {};
}

/** The folder of that type of a file handler: its own, else root/"Type/". */
juce::File folderOfType (orva::FileHandlerBase& h, orva::FileHandlerBase::SubDirectories type)
{
    auto f = h.getFolderOfType (type);

    if (f == juce::File())
        if (const auto root = h.getRootDirectory(); root != juce::File())
            f = root.getChildFile (orva::FileHandlerBase::getSubDirectoryName (type));

    return f;
}

template <class Base>
int releaseCounted (std::atomic<int>& count, Base* object) noexcept
{
    const int left = --count;

    if (left == 0)
        delete object;

    return left;
}
} // namespace

//==============================================================================
juce::File SoulPatchLibrary::getLibraryFolder()
{
    return orva::FrontendHandler::getAppDataDirectory().getChildFile ("dll");
}

bool SoulPatchLibrary::isLoaded() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return createBundle != nullptr;
}

soul::CreateBundleFunction SoulPatchLibrary::load (juce::String& error)
{
    const std::lock_guard<std::mutex> sl (lock);

    if (createBundle != nullptr)
        return createBundle;

    const auto folder = getLibraryFolder();
    const auto file = folder.getChildFile (fileName);
    const auto missing = "Can't find Soul DLL at " + file.getFullPathName();

    if (const auto reason = checkRegularFileIn (folder, file); reason.isNotEmpty())
    {
        error = missing + " (" + reason + ")";
        return nullptr;
    }

    if (! library.open (file))
    {
        error = missing + " (" + library.getLastError() + ")";
        return nullptr;
    }

    auto* version = reinterpret_cast<soul::GetLibraryVersionFunction> (library.getFunction (soul::versionFunctionName));
    const int v = version != nullptr ? version() : 0;

    if (v == soul::requiredLibraryVersion)
        createBundle = reinterpret_cast<soul::CreateBundleFunction> (library.getFunction (soul::createBundleFunctionName));

    if (createBundle == nullptr)
    {
        library.close();
        error = missing + (version == nullptr ? juce::String (" (no version)")
                                              : " (version " + juce::String (v) + ", not " + juce::String (soul::requiredLibraryVersion) + ")");
    }

    return createBundle;
}

//==============================================================================
VirtualOrvaFile::VirtualOrvaFile (const juce::File& f, const juce::File& r)
    : file (f), root (r), name (f.getFileName()), path (f.getFullPathName())
{
    if (root != juce::File() && file.isAChildOf (root) && file.existsAsFile())
    {
        stream = std::make_unique<juce::FileInputStream> (file);

        if (! stream->openedOk())
            stream.reset();
    }
}

int VirtualOrvaFile::release() noexcept { return releaseCounted (count, this); }

soul::VirtualFile* VirtualOrvaFile::getParent()
{
    if (stream == nullptr)
        return nullptr;

    auto* f = new VirtualFolder (file.getParentDirectory(), root);
    f->addRef();
    return f;
}

std::int64_t VirtualOrvaFile::getSize()
{
    return stream != nullptr ? stream->getTotalLength() : -1;
}

std::int64_t VirtualOrvaFile::read (std::uint64_t position, void* target, std::uint64_t numBytes)
{
    if (stream == nullptr || target == nullptr)
        return 0;

    if (position > (std::uint64_t) std::numeric_limits<juce::int64>::max() || ! stream->setPosition ((juce::int64) position))
        return -1;

    const auto n = (int) juce::jmin (numBytes, (std::uint64_t) std::numeric_limits<int>::max());
    return stream->read (target, n);
}

//==============================================================================
VirtualFolder::VirtualFolder (const juce::File& f, const juce::File& r) : folder (f), root (r), path (f.getFullPathName()) {}

int VirtualFolder::release() noexcept { return releaseCounted (count, this); }

soul::VirtualFile* VirtualFolder::getParent()
{
    if (folder == root || ! folder.isAChildOf (root))
        return nullptr;

    auto* f = new VirtualFolder (folder.getParentDirectory(), root);
    f->addRef();
    return f;
}

soul::VirtualFile* VirtualFolder::getChildFile (const char* subPath)
{
    const auto text = juce::String::fromUTF8 (subPath != nullptr ? subPath : "");

    // Nothing absolute, nothing leading out of the root, also through links.
    if (text.isEmpty() || juce::File::isAbsolutePath (text) || text.contains (".."))
        return nullptr;

    const auto child = folder.getChildFile (text);
    const auto real = child.getLinkedTarget();

    if (! child.isAChildOf (root) || ! real.isAChildOf (root.getLinkedTarget()))
        return nullptr;

    soul::VirtualFile* result = child.isDirectory() ? static_cast<soul::VirtualFile*> (new VirtualFolder (child, root))
                                                    : static_cast<soul::VirtualFile*> (new VirtualOrvaFile (child, root));
    result->addRef();
    return result;
}

//==============================================================================
/** Compiled code in a folder, at most maxCachedFiles items (the oldest go first). */
class SoulNode::Cache : public soul::CompilerCache
{
public:
    explicit Cache (juce::File f) : folder (std::move (f)) {}

    int addRef() noexcept override { return ++count; }
    int release() noexcept override { return releaseCounted (count, this); }

    void storeItemInCache (const char* key, const void* data, std::uint64_t size) override
    {
        const auto file = fileFor (key);

        if (file == juce::File() || data == nullptr || size > (std::uint64_t) (64 * 1024 * 1024))
            return;

        if (! folder.isDirectory() && ! folder.createDirectory())
            return;

        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.cache");
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getLastModificationTime() < b.getLastModificationTime(); });

        for (int i = 0; i < files.size() - (maxCachedFiles - 1); ++i)
            if (files[i] != file)
                files[i].deleteFile();

        const auto result = orva::WholeFileWriter::writeData (file, data, (size_t) size);

        if (result.failed())
            juce::Logger::writeToLog ("Patch cache: " + result.getErrorMessage());
    }

    std::uint64_t readItemFromCache (const char* key, void* target, std::uint64_t targetSize) override
    {
        const auto file = fileFor (key);

        if (file == juce::File() || ! file.existsAsFile())
            return 0;

        const auto size = (std::uint64_t) file.getSize();

        if (target == nullptr || targetSize < size)
            return size;

        juce::FileInputStream in (file);
        return in.openedOk() && (std::uint64_t) in.read (target, (int) size) == size ? size : 0;
    }

private:
    /** Only plain names: a key never names a path. */
    juce::File fileFor (const char* key) const
    {
        const auto k = juce::String::fromUTF8 (key != nullptr ? key : "");

        if (k.isEmpty() || k.length() > 128 || ! k.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"))
            return {};

        return folder.getChildFile (k + ".cache");
    }

    std::atomic<int> count { 0 };
    const juce::File folder;
};

/** The library's messages are not shown. */
class SoulNode::Messages : public soul::DebugMessageHandler
{
public:
    int addRef() noexcept override { return ++count; }
    int release() noexcept override { return releaseCounted (count, this); }
    void handleDebugMessage (const char*) override {}

private:
    std::atomic<int> count { 0 };
};

//==============================================================================
SoulNode::SoulNode (DspNetwork* n, juce::ValueTree d) : WrapperNode (n, d)
{
    messages = soul::Ref<soul::DebugMessageHandler> (new Messages());

    juce::File cacheFolder;

    if (auto* mc = n != nullptr ? n->getMainController() : nullptr)
        if (auto* h = mc->getProjectFileHandler())
            cacheFolder = folderOfType (*h, orva::FileHandlerBase::Binaries).getChildFile ("soul_cache");

    if (cacheFolder != juce::File())
        cache = soul::Ref<soul::CompilerCache> (new Cache (cacheFolder));

    state = waitingForPrepare;
    patch.initialise (this, nullptr);
    patch.setAdditionalCallback ([this] (const juce::Identifier&, const juce::var&)
    {
        // Files and compiles never run on the audio thread: the next prepare loads it.
        auto* net = getRootNetwork();
        auto* mc = net != nullptr ? net->getMainController() : nullptr;

        if (mc != nullptr && mc->getKillStateHandler().isCurrentThreadAudio())
            state = waitingForPrepare;
        else
            load();
    });
    load();
}

SoulNode::~SoulNode()
{
    patch.setAdditionalCallback ({});

    {
        auto* net = getRootNetwork();
        std::unique_ptr<orva::SpinReadWriteLock::ScopedWriteLock> sl;

        if (net != nullptr)
            sl = std::make_unique<orva::SpinReadWriteLock::ScopedWriteLock> (net->getNetworkLock());

        for (auto* p : getParameterList())
            p->setCallback ({});
    }

    const orva::SpinReadWriteLock::ScopedWriteLock sl (lock);

    for (auto& p : players)
        p.reset();

    bundle.reset();
    patchFile.reset();
}

juce::String SoulNode::getLastError() const
{
    const juce::ScopedLock sl (textLock);
    return lastError;
}

juce::String SoulNode::getPatchName() const
{
    const juce::ScopedLock sl (textLock);
    return patchName;
}

bool SoulNode::fail (const juce::String& reason)
{
    {
        const juce::ScopedLock sl (textLock);
        lastError = reason;
    }

    state = error;
    juce::Logger::writeToLog ("Patch node " + getId().quoted() + ": " + reason);
    return false;
}

bool SoulNode::resolvePatchFile (orva::MainController* mc, const juce::String& text, juce::File& file, juce::File& root,
                                 juce::String& reason)
{
    const auto type = orva::FileHandlerBase::AdditionalSourceCode;
    const orva::PoolReference ref (mc, text, type);
    reason = "SoulPatch " + text.quoted() + " is refused: only files of the project or of an expansion";

    if (! ref.isValid() || ref.isAbsoluteFile())
        return false;

    if (ref.getMode() == orva::PoolReference::ExpansionFile)
    {
        file = ref.getFile();

        if (auto* expansions = mc != nullptr ? mc->getExpansionHandler() : nullptr)
            root = expansions->getExpansionFolder();
    }
    else if (text.startsWith ("{PROJECT_FOLDER}"))
    {
        const auto relative = text.fromFirstOccurrenceOf ("}", false, false).replaceCharacter ('\\', '/');

        if (auto* h = mc != nullptr ? mc->getProjectFileHandler() : nullptr)
            root = folderOfType (*h, type);

        if (relative.isEmpty() || juce::File::isAbsolutePath (relative) || relative.contains (".."))
            return false;

        file = root.getChildFile (relative);
    }

    if (root == juce::File() || ! file.isAChildOf (root) || ! file.getLinkedTarget().isAChildOf (root.getLinkedTarget()))
        return false;

    reason.clear();
    return true;
}

bool SoulNode::playersAddressOneVoice() const noexcept
{
    auto* net = getRootNetwork();

    if (net == nullptr || ! net->isPolyphonic() || players.getCurrentVoice() < 0)
        return false;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || ! (mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager());
}

void SoulNode::load()
{
    if (config.sampleRate <= 0.0 || config.maxFramesPerBlock == 0 || numChannels == 0)
    {
        state = waitingForPrepare;
        return;
    }

    state = loading;
    juce::String reason;
    auto create = library->load (reason);

    if (create == nullptr)
    {
        fail (reason);
        return;
    }

    juce::File file, root;
    auto* mc = getRootNetwork() != nullptr ? getRootNetwork()->getMainController() : nullptr;

    if (! resolvePatchFile (mc, patch.getValue(), file, root, reason))
    {
        fail (reason);
        return;
    }

    soul::Ref<VirtualOrvaFile> newFile (new VirtualOrvaFile (file, root));

    {
        const juce::ScopedLock sl (textLock);
        patchName = newFile->getName();
    }

    patchFile = newFile;

    if (! newFile->hasContent())
    {
        fail ("Can't find soul patch " + getPatchName());
        return;
    }

    auto newBundle = soul::Ref<soul::PatchBundle>::adopt (create (newFile.get(), nullptr));

    if (! newBundle)
    {
        fail ("Can't create SOUL patch player from " + getPatchName());
        return;
    }

    // One player per voice in a polyphonic network; the compile runs outside the lock.
    const bool perVoice = getRootNetwork() != nullptr && getRootNetwork()->isPolyphonic();
    const int numPlayers = perVoice ? numPolyVoices : 1;

    for (int i = 0; i < numPlayers; ++i)
    {
        auto next = soul::Ref<soul::PatchPlayer>::adopt (newBundle->compileNewPlayer (config, cache.get(), nullptr, nullptr, messages.get()));
        soul::Ref<soul::PatchPlayer> previous;

        {
            const orva::SpinReadWriteLock::ScopedWriteLock sl (lock);
            previous = players.begin()[i];
            players.begin()[i] = next;
        }
    }

    auto& first = players.begin()[0];

    if (! first)
    {
        fail ("Can't create SOUL patch player from " + getPatchName());
        return;
    }

    int inputs = 0, outputs = 0;

    for (int b = 0; b < first->getNumInputBuses(); ++b)
        inputs += first->getInputBusChannels (b);

    for (int b = 0; b < first->getNumOutputBuses(); ++b)
        outputs += first->getOutputBusChannels (b);

    if (outputs != numChannels)
    {
        fail ("Channel mismatch: " + juce::String (inputs) + "/" + juce::String (outputs) + ". Expected: "
              + juce::String (numChannels) + "/" + juce::String (numChannels));
        return;
    }

    if (! first->isPlayable())
    {
        fail ("Can't play soul patch " + getPatchName());
        return;
    }

    syncParameters (*first.get());

    {
        const juce::ScopedLock sl (textLock);
        lastError.clear();
    }

    soul::Ref<soul::PatchBundle> previousBundle;

    {
        const orva::SpinReadWriteLock::ScopedWriteLock sl (lock);
        monoToStereo = inputs == 1 && outputs == 2;
        noInput = inputs == 0 && outputs != 0;
        numMidi = 0;
        state = ready;
        previousBundle = bundle;
        bundle = newBundle;
    }

    if (! playersAddressOneVoice())
    {
        const orva::SpinReadWriteLock::ScopedTryReadLock sl (lock);

        if (sl.isHeld() && state.load() == ready)
            for (auto& p : players)
                if (p)
                    p->reset();
    }
}

void SoulNode::syncParameters (soul::PatchPlayer& player)
{
    juce::StringArray patchIds, nodeIds;

    for (int i = 0; i < player.getNumParameters(); ++i)
        if (auto* p = player.getParameter (i))
            patchIds.add (juce::String::fromUTF8 (p->getID()));

    for (auto* p : getParameterList())
        nodeIds.add (p->getId());

    if (patchIds != nodeIds)
    {
        auto tree = getValueTree().getOrCreateChildWithName (PropertyIds::Parameters, getUndoManager());

        for (const auto& id : patchIds)
        {
            if (nodeIds.contains (id))
                continue;

            auto pt = tree.getChildWithProperty (PropertyIds::ID, id);

            if (! pt.isValid())
            {
                pt = juce::ValueTree (PropertyIds::Parameter);
                pt.setProperty (PropertyIds::ID, id, nullptr);
                tree.appendChild (pt, getUndoManager());
            }

            addParameter (new Parameter (this, pt));
        }

        // Parameters the patch no longer has leave the node; their trees stay.
        for (const auto& id : nodeIds)
        {
            if (patchIds.contains (id))
                continue;

            for (int i = getParameterList().size(); --i >= 0;)
                if (getParameterList()[i]->getId() == id)
                    removeParameter (i);
        }
    }

    for (int i = 0; i < player.getNumParameters(); ++i)
    {
        auto* pp = player.getParameter (i);

        if (pp == nullptr)
            continue;

        auto* np = getParameter (juce::String::fromUTF8 (pp->getID()));

        if (np == nullptr)
            continue;

        auto t = np->getValueTree();
        juce::NormalisableRange<double> r ((double) pp->getMinValue(), (double) pp->getMaxValue(), (double) pp->getStep());
        RangeHelpers::storeDoubleRange (t, r, getUndoManager());

        // Each voice's player has its own parameter of that index.
        const int index = i;
        // Inside a voice, that voice's player; outside one, every voice's.
        np->setCallback ([this, index] (double v)
        {
            if (players.getCurrentVoice() >= 0)
            {
                if (auto& p = players.get())
                    if (auto* target = p->getParameter (index))
                        target->setValue ((float) v);

                return;
            }

            for (auto& p : players)
                if (p)
                    if (auto* target = p->getParameter (index))
                        target->setValue ((float) v);
        });

        for (auto& p : players)
            if (p)
                if (auto* target = p->getParameter (index))
                    target->setValue ((float) np->getValue());
    }
}

void SoulNode::prepare (PrepareSpecs specs)
{
    players.prepare (specs.voiceIndex);
    const soul::PlayerConfiguration next { specs.sampleRate, (std::uint32_t) juce::jmax (0, specs.blockSize) };
    const int channels = juce::jlimit (0, maxChannels, specs.numChannels);
    const bool otherChannels = channels != numChannels;
    config = next;
    numChannels = channels;

    // Another channel count is checked against the patch again.
    const auto& current = players.get();

    if (state.load() == waitingForPrepare || (otherChannels && state.load() != idle) || (current && current->needsRebuilding (config)))
        requestLoad();
}

void SoulNode::requestLoad()
{
    auto* net = getRootNetwork();
    auto* mc = net != nullptr ? net->getMainController() : nullptr;
    auto* holder = net != nullptr ? net->getHolder() : nullptr;
    auto* processor = holder != nullptr ? holder->getNetworkProcessor() : nullptr;

    if (mc == nullptr || processor == nullptr)
    {
        load();
        return;
    }

    juce::WeakReference<SoulNode> weak (this);
    const auto result = mc->getKillStateHandler().killVoicesAndCall (processor, [weak] (orva::Processor*)
    {
        if (auto* n = weak.get())
            n->load();

        return orva::ProcessorCallStatus::OK;
    }, orva::MainController::KillStateHandler::SampleLoadingThread);

    if (result == orva::MainController::CallResult::refused)
        fail ("The load of the patch was refused");
}

void SoulNode::process (SignalBlock& b) noexcept
{
    const orva::SpinReadWriteLock::ScopedTryReadLock sl (lock);

    if (! sl.isHeld())
        return;

    if (state.load() != ready || isBypassed())
        return;

    auto& player = players.get();

    if (! player)
        return;

    soul::RenderContext c;
    c.inputChannels = b.data;
    c.outputChannels = b.data;
    c.incomingMIDI = midi.data();
    c.numFrames = (std::uint32_t) juce::jmax (0, b.numSamples);
    c.numInputChannels = noInput ? 0u : (monoToStereo ? 1u : (std::uint32_t) b.numChannels);
    c.numOutputChannels = (std::uint32_t) b.numChannels;
    c.numMIDIMessagesIn = (std::uint32_t) numMidi;

    const int result = player->render (c);

    if (result == soul::PatchPlayer::noProgramLoaded)
        state = idle;
    else if (result == soul::PatchPlayer::wrongNumberOfChannels)
        state = error;

    numMidi = 0;
}

void SoulNode::handleEvent (orva::OrvaEvent& e) noexcept
{
    // The audio thread never waits for a swap: events of that time are skipped.
    const orva::SpinReadWriteLock::ScopedTryReadLock sl (lock);

    if (! sl.isHeld() || numMidi >= midiBufferSize)
        return;

    const auto m = e.toMidiMessage();
    auto& entry = midi[(size_t) numMidi++];
    entry.frameIndex = (std::uint32_t) (e.getTimeStamp() & 0x0fffffff);
    const auto* raw = m.getRawData();
    const int size = m.getRawDataSize();

    for (int i = 0; i < 3; ++i)
        entry.bytes[i] = i < size ? raw[i] : (std::uint8_t) 0;
}

void SoulNode::reset() noexcept
{
    if (playersAddressOneVoice())
        return;

    const orva::SpinReadWriteLock::ScopedTryReadLock sl (lock);

    if (sl.isHeld() && state.load() == ready)
        for (auto& p : players)
            if (p)
                p->reset();
}

namespace
{
SoulNode::DisplayMaker& soulDisplayMaker()
{
    static SoulNode::DisplayMaker maker;
    return maker;
}
} // namespace

void SoulNode::setDisplayMaker (DisplayMaker m)
{
    soulDisplayMaker() = std::move (m);
}

ExtraDisplay* SoulNode::createExtraComponent()
{
    auto& m = soulDisplayMaker();
    return m ? m (*this) : nullptr;
}

void registerSoulNode (NodeFactory& f)
{
    f.registerNode (NodeFactory::makeItem<SoulNode> ("soul"));
}

} // namespace nodeloom
