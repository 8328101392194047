#pragma once

// The patch node: plays a patch of the outside patch loader library, which
// it loads at run time from the product's "dll" folder (a regular file of
// that folder, never a link or a file elsewhere). The patch file comes from
// the project's or an expansion's files ("SoulPatch"); the node compiles one
// player per voice off the audio thread, turns the patch's parameters into
// node parameters and renders the player in place with the MIDI events that
// reached the node. Without the library, or when a load fails, the node
// passes audio unchanged and keeps the reason (getLastError(), the console).

#include <array>
#include <mutex>

#include "engine/core/threads/SpinReadWriteLock.h"
#include "engine/files/PoolReference.h"
#include "engine/node_graph/NodeProperty.h"
#include "engine/node_graph/WrapperNode.h"
#include "platform/PlatformServices.h"
#include "platform/SoulPatchLoader.h"

namespace nodeloom
{

namespace soul = orva::platform::soulpatch;

/** The loader library, one for the process, shared by every patch node: the
    first node makes it (empty), the last one to go unloads the library. */
class SoulPatchLibrary
{
public:
    static constexpr const char* fileName = "SOUL_PatchLoader.dll";

    /** The one folder the library is loaded from: "dll" in the application data. */
    static juce::File getLibraryFolder();

    /** Loads the library when it isn't loaded; the bundle entry, or null with the reason. Not the audio thread. */
    soul::CreateBundleFunction load (juce::String& error);

    bool isLoaded() const;

private:
    mutable std::mutex lock;
    orva::platform::DynamicLibrary library;
    soul::CreateBundleFunction createBundle = nullptr;
};

/** A file the library reads: the patch and the files it names, only inside
    the folder (of the project or of an expansion) it came from. */
class VirtualOrvaFile : public soul::VirtualFile
{
public:
    /** A file of the root folder (the file is checked to lie inside it); no content otherwise. */
    VirtualOrvaFile (const juce::File& file, const juce::File& root);

    int addRef() noexcept override { return ++count; }
    int release() noexcept override;

    const char* getName() override { return name.toRawUTF8(); }
    const char* getAbsolutePath() override { return path.toRawUTF8(); }
    soul::VirtualFile* getParent() override;
    soul::VirtualFile* getChildFile (const char*) override { return nullptr; }
    std::int64_t getSize() override;
    std::int64_t getLastModificationTime() override { return 0; }
    std::int64_t read (std::uint64_t position, void* target, std::uint64_t numBytes) override;

    bool hasContent() const noexcept { return stream != nullptr; }

private:
    std::atomic<int> count { 0 };
    const juce::File file, root;
    const juce::String name, path;
    std::unique_ptr<juce::FileInputStream> stream;
};

/** A folder of the files: its children only inside the same root. */
class VirtualFolder : public soul::VirtualFile
{
public:
    VirtualFolder (const juce::File& folder, const juce::File& root);

    int addRef() noexcept override { return ++count; }
    int release() noexcept override;

    const char* getName() override { return path.toRawUTF8(); }
    const char* getAbsolutePath() override { return path.toRawUTF8(); }
    soul::VirtualFile* getParent() override;
    soul::VirtualFile* getChildFile (const char* subPath) override;
    std::int64_t getSize() override { return -1; }
    std::int64_t getLastModificationTime() override { return 0; }
    std::int64_t read (std::uint64_t, void*, std::uint64_t) override { return 0; }

private:
    std::atomic<int> count { 0 };
    const juce::File folder, root;
    const juce::String path;
};

class SoulNode : public WrapperNode
{
public:
    enum State : int { idle = 0, waitingForPrepare, loading, ready, error };

    static constexpr int midiBufferSize = 128;
    static constexpr int maxCachedFiles = 32;

    SoulNode (DspNetwork* network, juce::ValueTree data);
    ~SoulNode() override;

    void prepare (PrepareSpecs specs) override;
    void process (SignalBlock& block) noexcept override;
    void handleEvent (orva::OrvaEvent& e) noexcept override;
    void reset() noexcept override;
    bool isPolyphonic() const override { return true; }
    int getExtraWidth() const override { return 200; }
    int getExtraHeight() const override { return 30; }

    /** The display the interface installs (a headless engine has none). */
    using DisplayMaker = std::function<ExtraDisplay* (SoulNode&)>;
    static void setDisplayMaker (DisplayMaker m);
    ExtraDisplay* createExtraComponent() override;

    State getState() const noexcept { return (State) state.load(); }

    /** Why the last load failed; empty after a load that worked. Any thread but the audio thread. */
    juce::String getLastError() const;

    /** The patch file's name as the last load found it. */
    juce::String getPatchName() const;

    static juce::String fileNameForTests() { return SoulPatchLibrary::fileName; }

    /** Runs a load now, on the calling thread (not the audio thread). */
    void load();

    /** The folder the patch files of a "SoulPatch" text may come from, and
        the file; false, with the reason, for a text naming anything else
        (an absolute path outside the expansions, a path leading out). */
    static bool resolvePatchFile (orva::MainController* mc, const juce::String& text, juce::File& file, juce::File& root,
                                  juce::String& reason);

private:
    struct MidiEntry
    {
        soul::MidiMessage message;
    };

    class Cache;
    class Messages;

    bool fail (const juce::String& reason);
    void syncParameters (soul::PatchPlayer& player);
    void requestLoad();
    bool playersAddressOneVoice() const noexcept;

    orva::SpinReadWriteLock lock;
    NodePropertyT<juce::String> patch { "SoulPatch", juce::String ("{PROJECT_FOLDER}soul/patch.soulpatch") };
    std::array<soul::MidiMessage, midiBufferSize> midi {};
    int numMidi = 0;
    int numChannels = 0;
    bool monoToStereo = false, noInput = false;
    std::atomic<int> state { idle };

    juce::SharedResourcePointer<SoulPatchLibrary> library;
    soul::Ref<soul::CompilerCache> cache;
    soul::Ref<soul::DebugMessageHandler> messages;
    soul::PlayerConfiguration config;
    PolyData<soul::Ref<soul::PatchPlayer>, numPolyVoices> players;
    soul::Ref<soul::PatchBundle> bundle;
    soul::Ref<VirtualOrvaFile> patchFile;

    mutable juce::CriticalSection textLock;
    juce::String patchName, lastError;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SoulNode)
};

void registerSoulNode (NodeFactory& f);

} // namespace nodeloom
