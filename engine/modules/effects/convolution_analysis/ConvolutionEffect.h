#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/processors/NonRealtimeProcessor.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/files/AudioSampleProcessor.h"
#include "engine/modules/dsp/DspHelpers.h"
#include "engine/modules/effects/convolution_analysis/MultithreadedConvolver.h"

namespace orva {

/** The convolution reverb ("Convolution"): convolves the stereo signal with
    an impulse response loaded from the audio pool and mixes the result (wet)
    with the input (dry).

    The impulse is prepared on the effect's loading thread ("Convolution
    Impulse Calculation"): resampled to the engine's rate, shaped by the
    damping envelope and the gliding high cut, and handed to one
    MultithreadedConvolver per channel. Every change that replaces it fades
    the wet signal out over 30 ms, recalculates, and fades it back in; while
    the calculation runs the output is the dry signal only.

    The audio thread never waits for the other threads: it only tries the
    effect lock, and plays the dry signal when the lock or the impulse is
    not available. It waits for a tail result of a convolver's background
    thread at most a quarter of a block; a result later than that is mixed
    in late or dropped, and counted by the convolver.

    @see MultithreadedConvolver
*/
class ConvolutionEffect : public MasterEffectProcessor,
                          public AudioSampleProcessor,
                          public NonRealtimeProcessor
{
public:
    enum Attributes
    {
        DryGain = 0,
        WetGain,
        Latency,
        ImpulseLength,
        ProcessInput,
        UseBackgroundThread,
        Predelay,
        HiCut,
        Damping,
        FFTType,
        numEffectParameters
    };

    /** Length of a fade of the wet signal. */
    static constexpr int fadeMilliseconds = 30;

    /** Longest partition of the tail stage. */
    static constexpr int maxTailBlockSize = 8192;

    /** Limits of "Latency" (samples), "Predelay" (ms; the predelay lines
        hold 4095 samples at most) and "FFTType".
    */
    static constexpr int maxLatency = 16384;
    static constexpr float maxPredelayMs = 1000.0f;
    static constexpr int maxFFTType = 4;

    /** The longest impulse after resampling, in samples (about 44 s at 48 kHz). */
    static constexpr int maxImpulseLength = 1 << 21;

    /** The share of a block's duration that the audio thread waits at most
        for a late tail result from a convolver's background thread (the
        block size of the last preparation).
    */
    static constexpr double maxTailWaitShareOfBlock = 0.25;

    /** Message thread. The loading thread is started by the first request. */
    ConvolutionEffect (MainController* mc, const juce::String& id);

    /** Stops the loading thread, waiting at most loadingStopTimeoutMs, then
        the convolvers and their threads. A loading thread still at its job
        then is logged and left to end on its own: it has left the effect
        before and touches nothing of it any more. */
    ~ConvolutionEffect() override;

    /** How long the destructor waits for the loading thread (milliseconds). */
    int loadingStopTimeoutMs = 2000;

    /** Called on the loading thread in every calculation, after the impulse
        was copied and before it is prepared (nullptr: nothing); for tests
        that hold the thread. */
    static void setLoadingJobHook (void (*hook)()) noexcept { loadingJobHook.store (hook); }

    static juce::Identifier getClassType() { return "Convolution"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Convolution Reverb"; }
    juce::String getDescription() const override { return "A convolution reverb effect."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;

    /** Message or scripting thread. */
    void applyAttribute (int index, float newValue) override;

    bool hasTail() const override { return true; }

    /** Sizes the wet buffer; a new sample rate requests a recalculation.
        While rendering offline it returns once the impulse is in place (or
        after maxOfflineWaitMilliseconds). Not the audio thread.
    */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** The longest prepareToPlay() waits for the impulse before an offline render. */
    static constexpr double maxOfflineWaitMilliseconds = 10000.0;

    /** Audio thread. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    /** Clears the convolvers' history (keeping the impulse) and the predelay lines. Audio thread. */
    void voicesKilled() noexcept override;

    /** Offline rendering computes the tail on the rendering thread. Audio thread. */
    void nonRealtimeModeChanged (bool isNonRealtime) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    /** Fades the wet signal out and has the loading thread prepare the impulse
        again; a request during a running calculation aborts it and starts it
        anew. Any thread but the audio thread.
    */
    void requestImpulseRecalculation();

    /** Fades the convolution in (feeding it a ramped input for one block) or
        out (then clears it). Any thread but the audio thread.
    */
    void setProcessingEnabled (bool shouldBeEnabled);

    /** Builds two new, empty convolvers of the type and requests a
        recalculation. Not the audio thread.
    */
    void setFFTType (int newType);

    //==============================================================================
    // State for editors and tests (any thread)

    /** Samples of the impulse the convolvers hold; 0 while they are empty. */
    int getImpulseLength() const noexcept { return impulseLength.load(); }

    /** True while the convolution is mixed in at full level: enabled, no fade,
        no calculation pending or running.
    */
    bool isRunning() const noexcept;

    /** True while the loading thread calculates. */
    bool isLoading() const noexcept { return loading.load(); }

    /** The convolvers' head and tail block sizes of the current impulse. */
    int getHeadBlockSize() const noexcept { return headBlockSize.load(); }
    int getTailBlockSize() const noexcept { return tailBlockSize.load(); }

    /** The thread that prepares the impulse. */
    const juce::Thread& getLoadingThread() const noexcept { return *loadingThread; }

    /** The convolver of channel 0 or 1; null while none is built. Only while
        nothing changes the FFT type.
    */
    const MultithreadedConvolver* getConvolver (int channel) const noexcept
    {
        return channel == 0 ? leftConvolver.get() : rightConvolver.get();
    }

    //==============================================================================
    /** The impulse copy resampled by ratio into two channels (a mono file
        fills both), over the range [start, end), or the whole buffer when
        start equals end; at most maxImpulseLength samples (the rest is left
        out). A ratio that is not finite and positive counts as 1. False when
        shouldAbort() turned true.
    */
    static bool resampleImpulse (const juce::AudioSampleBuffer& source, juce::Range<int> range, double ratio,
                                 juce::AudioSampleBuffer& result, const std::function<bool()>& shouldAbort);

    /** Scales sample i by exp(-4 i / N) (1 - d) + d. A gain that is not
        finite or outside 0 .. 1 leaves the impulse unchanged.
    */
    static void applyDamping (juce::AudioSampleBuffer& impulse, float dampingGain) noexcept;

    /** Low-passes the impulse twice with a one-pole whose cut-off glides from
        20 kHz at its start towards the frequency at its end. A frequency that
        is not finite leaves the impulse unchanged; others are limited to
        20 .. 20000 Hz. A rate that is not finite and positive counts as 44100.
    */
    static void applyHighCut (juce::AudioSampleBuffer& impulse, double frequency, double sampleRate) noexcept;

    // AudioSampleProcessor
    void rangeUpdated() override { requestImpulseRecalculation(); }
    void newBufferLoaded() override { requestImpulseRecalculation(); }
    juce::CriticalSection& getFileLock() const override { return bufferLock; }

private:
    /** The loading thread reaches its effect only through this, under its
        lock; the effect leaves it (owner null) before it goes, so a thread
        that outlives its effect touches nothing of it. */
    struct OwnerLink
    {
        juce::CriticalSection lock;
        ConvolutionEffect* owner = nullptr;
    };

    class LoadingThread : public juce::Thread
    {
    public:
        explicit LoadingThread (std::shared_ptr<OwnerLink> l) : juce::Thread ("Convolution Impulse Calculation"), link (std::move (l)) {}

        void run() override;

        /** Prepares the impulse of the request; false when a newer request,
            the thread's exit or the effect's end aborted it.
        */
        bool recalculateImpulse (juce::uint32 request);

    private:
        /** Takes the lock, or gives up when the thread is asked to exit. */
        bool enterUnlessExiting (juce::CriticalSection& lock);

        const std::shared_ptr<OwnerLink> link;
    };

    /** A one-pole glide of a gain towards its target, applied per sample. */
    struct GainGlide
    {
        void apply (float* left, float* right, int numSamples, float target) noexcept;
        float current = 0.0f;
    };

    void createConvolvers (int type);
    void processWet (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept;
    void applyDry (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept;
    int getRampLength() const noexcept;

    /** Starts a fade in or out; a fade that turns back starts from the level
        reached. Under the effect lock.
    */
    void startRamp (bool up) noexcept;

    /** Ends a pending fade-out and waits for the loading thread to finish
        the requested impulse. Not the audio thread.
    */
    void waitForImpulse();

    // Attributes (written by the message thread, read by the others)
    std::atomic<float> dryGain { 0.0f };
    std::atomic<float> wetGain { 1.0f };
    int latency = 0;
    std::atomic<float> dampingGain { 1.0f };
    std::atomic<float> predelay { 0.0f };
    std::atomic<double> hiCut { 20000.0 };
    std::atomic<bool> processInput { true };
    bool backgroundThreadSwitch = false;
    std::atomic<bool> nonRealtime { false };
    int fftType = 5;

    // Guarded by the effect lock
    std::unique_ptr<MultithreadedConvolver> leftConvolver, rightConvolver;
    bool rampUp = false;
    bool inputRampPending = false;
    int rampCounter = 0;

    // Written under the effect lock, read anywhere
    std::atomic<bool> enabled { true };
    std::atomic<bool> rampActive { false };
    std::atomic<double> lastSampleRate { 0.0 };
    std::atomic<int> preparedBlockSize { 0 };
    std::atomic<int> impulseLength { 0 };
    std::atomic<int> headBlockSize { 0 };
    std::atomic<int> tailBlockSize { 0 };

    // Audio thread
    juce::AudioSampleBuffer wetBuffer { 2, 0 };
    juce::AudioSampleBuffer inputRampBuffer { 2, 0 };
    GainGlide dryGlide, wetGlide;
    DelayLine<4096> leftPredelay, rightPredelay;

    // Requests count up; the loading thread works until it has completed the latest.
    std::atomic<juce::uint32> requestedCalculation { 0 };
    std::atomic<juce::uint32> completedCalculation { 0 };
    std::atomic<bool> loading { false };
    std::atomic<bool> beingDestroyed { false };

    juce::CriticalSection effectLock;
    mutable juce::CriticalSection bufferLock;
    std::shared_ptr<OwnerLink> ownerLink;
    std::unique_ptr<LoadingThread> loadingThread;

    static inline std::atomic<void (*)()> loadingJobHook { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionEffect)
};

} // namespace orva
