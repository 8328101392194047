#pragma once

// The nodes that read an audio file: the base that connects a node to an
// audio file of its own or of its script processor, and the convolution
// node over the file's selected range.

#include <memory>
#include <vector>

#include "engine/core/threads/AudioThreadHandoff.h"
#include "engine/modules/effects/convolution_analysis/MultithreadedConvolver.h"
#include "engine/node_graph/NodeProperty.h"
#include "engine/node_graph/OrvaDspBase.h"
#include "engine/scripting/api/objects/ScriptAudioFile.h"

namespace nodeloom
{

/** The audio file of a node: "SampleIndex" -1 gives the node one of its
    own, n >= 0 shares slot n of the network's script processor; "File" is
    the pool reference loaded into it. Only references into the audio-file
    pool, an expansion or the project folder are taken: an absolute path or
    one with ".." is refused and the file loaded before stays.

    contentChanged() comes on the message thread; the audio thread reads the
    current buffer only while it holds getBufferLock() (tried, never waited
    for), which a swap holds for a pointer exchange. */
class AudioFileNodeBase : public OrvaDspBase,
                          public orva::ScriptingObjects::ScriptAudioFile::Listener
{
public:
    using AudioFile = orva::ScriptingObjects::ScriptAudioFile;

    AudioFileNodeBase();
    ~AudioFileNodeBase() override;

    void createParameters (juce::Array<ParameterData>& data) override;
    void initialise (NodeBase* node) override;
    void contentChanged() override;

    AudioFile* getAudioFile() const noexcept { return audioFile.get(); }

    /** True for a reference text a stored network may load (see above). */
    static bool isAllowedReference (const juce::String& text);

protected:
    juce::SpinLock& getBufferLock() noexcept { return bufferLock; }

    /** The buffer in use; read it on the audio thread only under the buffer lock. */
    AudioFile::RefCountedBuffer* getCurrentBuffer() const noexcept { return currentBuffer.get(); }

    /** A reference of the current buffer. Not the audio thread. */
    AudioFile::RefCountedBuffer::Ptr copyCurrentBuffer();

private:
    void setIndex (int index);
    void setFile (const juce::String& text);

    juce::SpinLock bufferLock;
    AudioFile::RefCountedBuffer::Ptr currentBuffer;
    juce::ReferenceCountedObjectPtr<AudioFile> audioFile;
    bool ownsFile = false;
    orva::ProcessorWithScriptingContent* processor = nullptr;
    NodePropertyT<int> sampleIndex { "SampleIndex", -1 };
    NodePropertyT<juce::String> file { "File", juce::String() };
};

namespace filters
{

/** Convolves channel c with channel c mod 2 of the file's selected range,
    resampled to the prepared rate, with no latency; fully wet. A new
    impulse is partitioned aside and swapped in at the start of a block
    (the audio thread never waits), starting from silence. Without an
    impulse every prepared channel is silent; before prepare the signal
    passes. Frames pass unchanged. */
class convolution : public AudioFileNodeBase
{
public:
    /** The convolvers of one impulse, one per prepared channel. */
    struct Kernel
    {
        std::vector<std::unique_ptr<orva::MultithreadedConvolver>> convolvers;
        int impulseLength = 0;
    };

    ~convolution() override;

    int getExtraWidth() const override { return 256; }
    int getExtraHeight() const override { return 100; }

    void prepare (PrepareSpecs specs) override;
    void contentChanged() override;

    void process (SignalBlock& d) noexcept;
    void processSingle (float*, int) noexcept {}
    void reset() noexcept;

    /** The impulse length of the kernel in use (0 without one). */
    int getImpulseLength() const noexcept { return active.impulseLength; }

    /** True once the last built kernel is in use. */
    bool isKernelInUse() const noexcept { return ! handoff.isPending(); }

private:
    std::unique_ptr<Kernel> buildKernel();
    void freeLeftovers();

    Kernel active;
    orva::AudioThreadHandoff<Kernel> handoff;
    int numChannels = 0, blockSize = 0;
    double sampleRate = 44100.0;
};

} // namespace filters
} // namespace nodeloom
