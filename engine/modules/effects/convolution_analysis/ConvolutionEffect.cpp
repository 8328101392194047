/*
 * Mixes a stereo signal with its convolution by a loaded impulse, which a loading thread prepares.
 * A setting that shapes the impulse starts a fade-out and raises a request counter; the thread
 * waits for the fade to end, works on a copy of the sample, installs the result in both convolvers
 * and fades the effect in again. The audio thread only tries the effect lock and plays the dry
 * signal when it can't have it. The thread reaches the effect only through the owner link, under
 * the link's lock, so it can outlive the effect. Locks are taken in the order link, file, effect.
 */
#include "engine/modules/effects/convolution_analysis/ConvolutionEffect.h"

#include <cmath>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/services/DebugLogger.h"
#include "engine/core/threads/ThreadStop.h"
#include "engine/modules/filters/FilterSubTypes.h"
#include "engine/modules/filters/MultiChannelFilter.h"

namespace orva {

namespace convolution_effect_detail {

// Setting these rebuilds the impulse or the convolvers, or switches threads,
// under the effect lock: structural.
const AttributeRange ranges[] = {
    AttributeRanges::decibels,                                                    // DryGain
    AttributeRanges::decibels,                                                    // WetGain
    AttributeRange { 0.0f, (float) ConvolutionEffect::maxLatency }.structural(),  // Latency
    AttributeRanges::normalised.structural(),                                     // ImpulseLength
    AttributeRanges::toggle.structural(),                                         // ProcessInput
    AttributeRanges::toggle.structural(),                                         // UseBackgroundThread
    AttributeRange { 0.0f, ConvolutionEffect::maxPredelayMs },                    // Predelay
    AttributeRanges::frequency.structural(),                                      // HiCut
    AttributeRanges::decibels.structural(),                                       // Damping
    AttributeRange { 0.0f, (float) ConvolutionEffect::maxFFTType }.structural()   // FFTType
};

/** Trailing samples below this level are left out of the convolution. */
constexpr float silenceThreshold = 1.0e-6f;

// The result is the length of the longer channel, 0 when both are silent or the buffer is empty.
// With left audible up to index 99 and right up to index 40, it is 100.
int trimmedLength (const juce::AudioSampleBuffer& b) noexcept
{
    int length = 0;

    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const float* d = b.getReadPointer (c);
        int n = b.getNumSamples();

        // Stops at the longest length found so far, because a shorter channel can't change the
        // result. A NaN compares false and so counts as audible.
        while (n > length && std::abs (d[n - 1]) < silenceThreshold)
            --n;

        length = juce::jmax (length, n);
    }

    return length;
}

/** The convolvers' wait limit in milliseconds; 0 for a block or rate that is not positive. */
double getMaxTailWaitMilliseconds (int blockSize, double sampleRate) noexcept
{
    // Written as a negated comparison so that a NaN rate is caught too.
    if (! (sampleRate > 0.0 && std::isfinite (sampleRate)) || blockSize <= 0)
        return 0.0;

    // The length of one block in milliseconds, scaled by the allowed share: 480 samples at 48000
    // Hz last 10 ms, so the limit is 10 times the share.
    return ConvolutionEffect::maxTailWaitShareOfBlock * 1000.0 * (double) blockSize / sampleRate;
}

} // namespace convolution_effect_detail

//==============================================================================
void ConvolutionEffect::GainGlide::apply (float* left, float* right, int numSamples, float target) noexcept
{
    // Each sample covers one percent of the remaining distance to the target. After 100 samples
    // about 37 percent of a gain step is left, which keeps a jump in the setting from clicking.
    constexpr float coefficient = 0.99f;

    for (int i = 0; i < numSamples; ++i)
    {
        // The value carries over to the next call, so a glide continues across block borders.
        current = coefficient * current + (1.0f - coefficient) * target;
        left[i] *= current;
        right[i] *= current;
    }
}

//==============================================================================
ConvolutionEffect::ConvolutionEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id),
      AudioSampleProcessor (this),
      ownerLink (std::make_shared<OwnerLink>()),
      loadingThread (std::make_unique<LoadingThread> (ownerLink))
{
    using namespace convolution_effect_detail;

    ownerLink->owner = this;

    finaliseModulationChains();

    const char* const names[] = { "DryGain", "WetGain", "Latency", "ImpulseLength", "ProcessInput",
                                  "UseBackgroundThread", "Predelay", "HiCut", "Damping", "FFTType" };

    // Attributes are numbered by the order in which they are added, so names, ranges and the
    // parameter enum must list them in the same order.
    for (int i = 0; i < numEffectParameters; ++i)
        addAttribute (names[i], ranges[i]);

    for (auto* line : { &leftPredelay, &rightPredelay })
    {
        line->setFadeTimeSamples (1024);
        // A starting rate only; prepareToPlay() sets the real one together with the delay time.
        line->prepareToPlay (44100.0);
    }

    setFFTType (0);
}

ConvolutionEffect::~ConvolutionEffect()
{
    // Set first, so that a setter called from here on can't request a calculation and start the
    // thread again.
    beingDestroyed.store (true);
    // Signalled before the link's lock is taken: the thread may hold that lock while it waits for
    // the file or effect lock, and it gives up that wait only when it is told to exit.
    loadingThread->signalThreadShouldExit();

    {
        // The thread's steps under the link are short and give up their
        // lock waits on exit: from here on it touches nothing of this.
        const juce::ScopedLock sl (ownerLink->lock);
        ownerLink->owner = nullptr;
    }

    // Never killed: that would leave its locks and data broken. One still at
    // its job is kept (with the link it holds) and ends on its own.
    if (! ThreadStop::stop (*loadingThread, loadingStopTimeoutMs, [this] { return "the impulse of " + getId().quoted(); }))
    {
        // The reference is taken before the move, since the pointer can't be used to reach the
        // thread once its ownership is handed over.
        auto& thread = *loadingThread;
        ThreadStop::keepForever (std::move (loadingThread), thread);
    }

    const juce::ScopedLock sl (effectLock);
    MultithreadedConvolver::retire (std::move (leftConvolver));
    MultithreadedConvolver::retire (std::move (rightConvolver));
}

//==============================================================================
float ConvolutionEffect::readAttribute (int index) const
{
    // Gains are stored as linear factors and converted back to decibels here, so a value can come
    // back with a small rounding difference.
    switch (index)
    {
        case DryGain:             return gainToDecibels (dryGain.load());
        case WetGain:             return gainToDecibels (wetGain.load());
        case Latency:             return (float) latency;
        // A fixed value: applyAttribute() doesn't store what it is given for this parameter.
        case ImpulseLength:       return 1.0f;
        case ProcessInput:        return processInput.load() ? 1.0f : 0.0f;
        // Reads as off during an offline render even when the switch is on; the switch itself
        // keeps its value.
        case UseBackgroundThread: return backgroundThreadSwitch && ! nonRealtime.load() ? 1.0f : 0.0f;
        case Predelay:            return predelay.load();
        case HiCut:               return (float) hiCut.load();
        case Damping:             return gainToDecibels (dampingGain.load());
        case FFTType:             return (float) fftType;
        default:                  return 1.0f;
    }
}

float ConvolutionEffect::getDefaultValue (int index) const
{
    // The defaults give the wet signal alone. HiCut at 20000 and Damping at 0 dB, which is a gain
    // of 1, are the values at which the loading thread skips the filter and the envelope.
    switch (index)
    {
        case DryGain:             return -100.0f;
        case WetGain:             return 0.0f;
        case Latency:             return 0.0f;
        case ImpulseLength:       return 1.0f;
        case ProcessInput:        return 1.0f;
        case UseBackgroundThread: return 0.0f;
        case Predelay:            return 0.0f;
        case HiCut:               return 20000.0f;
        case Damping:             return 0.0f;
        case FFTType:             return 0.0f;
        default:                  return 1.0f;
    }
}

void ConvolutionEffect::applyAttribute (int index, float newValue)
{
    // The gains and the predelay act on the running signal and need no new impulse. The settings
    // that request a recalculation fade the effect out first, so they interrupt the wet signal.
    switch (index)
    {
        case DryGain:
            dryGain.store (decibelsToGain (newValue));
            break;

        case WetGain:
            wetGain.store (decibelsToGain (newValue));
            break;

        case Latency:
            latency = (int) newValue;
            requestImpulseRecalculation();
            break;

        case ImpulseLength:
            requestImpulseRecalculation();
            break;

        case ProcessInput:
            processInput.store (newValue >= 0.5f);
            // Goes through a fade instead of a hard switch; the loading thread reads the stored
            // flag again when it installs an impulse.
            setProcessingEnabled (processInput.load());
            break;

        case UseBackgroundThread:
        {
            backgroundThreadSwitch = newValue > 0.5f;
            // Keeps the convolvers from being replaced or rendered while they switch. An audio
            // block that arrives meanwhile finds the lock taken and plays dry.
            const juce::ScopedLock sl (effectLock);

            for (auto* c : { leftConvolver.get(), rightConvolver.get() })
                if (c != nullptr)
                    c->setUseBackgroundThread (backgroundThreadSwitch);

            break;
        }

        case Predelay:
            predelay.store (newValue);
            // Milliseconds to seconds: 25 becomes 0.025. At exactly 0 processWet() passes the
            // delay lines by.
            leftPredelay.setDelayTimeSeconds (newValue / 1000.0);
            rightPredelay.setDelayTimeSeconds (newValue / 1000.0);
            break;

        case HiCut:
            hiCut.store ((double) newValue);
            requestImpulseRecalculation();
            break;

        case Damping:
            dampingGain.store (decibelsToGain (newValue));
            requestImpulseRecalculation();
            break;

        case FFTType:
            setFFTType ((int) newValue);
            break;

        default:
            break;
    }
}

//==============================================================================
void ConvolutionEffect::prepareToPlay (double sampleRate, int blockSize)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);
    // Stored before a recalculation is requested below, because the loading thread derives the
    // head block size and the wait limit from it.
    preparedBlockSize.store (blockSize);

    // The work buffers only grow. A smaller block uses the front part of them, and applyEffect()
    // splits a block that is longer.
    if (blockSize > wetBuffer.getNumSamples())
    {
        wetBuffer.setSize (2, blockSize);
        wetBuffer.clear();
        inputRampBuffer.setSize (2, blockSize);
        inputRampBuffer.clear();
    }

    // The impulse is resampled to the engine's rate, so one prepared for another rate would play
    // at the wrong pitch and length.
    if (sampleRate != lastSampleRate.load())
    {
        {
            const juce::ScopedLock sl (effectLock);
            lastSampleRate.store (sampleRate);

            for (auto* line : { &leftPredelay, &rightPredelay })
            {
                line->prepareToPlay (sampleRate);
                line->setDelayTimeSeconds (predelay.load() / 1000.0);
            }
        }

        requestImpulseRecalculation();
    }

    // An offline render runs far faster than the loading thread looks for
    // work: without this its first seconds (or all of it) would render dry.
    // The engine's own flag: the effect's follows on the audio thread.
    if (auto* mc = getMainController(); mc != nullptr && mc->getSampleManager().isNonRealtime())
        waitForImpulse();
}

void ConvolutionEffect::waitForImpulse()
{
    // Equal counters mean that the newest request has been carried out, so there is nothing to
    // wait for.
    if (requestedCalculation.load() == completedCalculation.load())
        return;

    {
        // Nothing renders while the engine is prepared: a fade-out that waits
        // for the audio thread ends here, as the audio thread would end it.
        const juce::ScopedLock sl (effectLock);

        // run() takes up no request while a ramp is active, so without this step the loop below
        // would wait until its deadline.
        if (rampActive.load() && ! enabled.load())
        {
            for (auto* c : { leftConvolver.get(), rightConvolver.get() })
                if (c != nullptr)
                    c->clear();

            rampActive.store (false);
        }
    }

    // Wakes the thread from its timed wait, so that it sees the end of the fade at once.
    loadingThread->notify();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + maxOfflineWaitMilliseconds;

    // Also ends when the thread has stopped or the deadline has passed, so a failed load delays
    // the preparation but can't hang it.
    while (requestedCalculation.load() != completedCalculation.load() && loadingThread->isThreadRunning()
           && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (1);

    if (requestedCalculation.load() != completedCalculation.load())
        juce::Logger::writeToLog ("Convolution " + getId().quoted() + ": its loading thread had not prepared the impulse after "
                                  + juce::String ((int) maxOfflineWaitMilliseconds) + " ms; the offline render starts without it");
}

int ConvolutionEffect::getRampLength() const noexcept
{
    // Multiplying before dividing keeps the precision: at 48000 Hz each millisecond counts 48
    // samples. The minimum of 1 lets processWet() divide by the result even for a tiny rate.
    return juce::jmax (1, (int) lastSampleRate.load() * fadeMilliseconds / 1000);
}

bool ConvolutionEffect::isRunning() const noexcept
{
    // True only at full level: a fade in either direction, a running load or an unanswered request
    // makes it false.
    return enabled.load() && ! rampActive.load() && ! loading.load()
        && requestedCalculation.load() == completedCalculation.load();
}

void ConvolutionEffect::startRamp (bool up) noexcept
{
    // Nothing renders before the first preparation: there is nothing to fade.
    if (lastSampleRate.load() <= 0.0)
    {
        // A flag left set would hold up the loading thread, since no audio block would come to
        // finish the ramp.
        rampActive.store (false);
        return;
    }

    // A fade that turns round midway continues from its present level. With a length of 1000 and
    // 300 samples of fade-in done, the gain is 0.3; the counter becomes 700, and the fade-out
    // starts at 1 - 0.7 = 0.3.
    if (rampActive.load() && rampUp != up)
        rampCounter = juce::jmax (0, getRampLength() - rampCounter);
    else
        rampCounter = 0;

    rampUp = up;
    rampActive.store (true);
}

void ConvolutionEffect::requestImpulseRecalculation()
{
    if (beingDestroyed.load())
        return;

    // Only the first of several quick requests starts the fade-out. Later ones find the effect
    // disabled and just raise the counter, so a fade in progress isn't restarted.
    if (enabled.load())
    {
        const juce::ScopedLock sl (effectLock);
        enabled.store (false);
        startRamp (false);
    }

    // Raised after the ramp has started: a thread that sees the new number then also sees the
    // active ramp and leaves the sounding impulse alone. When the counter goes from 5 to 8 before
    // the thread looks, it prepares once, for 8.
    requestedCalculation.fetch_add (1);

    // The thread is started by the first request, so an effect that never needs an impulse runs
    // none.
    if (! loadingThread->isThreadRunning())
        loadingThread->startThread (juce::Thread::Priority::normal);

    loadingThread->notify();
}

void ConvolutionEffect::setProcessingEnabled (bool shouldBeEnabled)
{
    // Without this check a repeated call would restart the ramp from its beginning and make the
    // level jump.
    if (shouldBeEnabled == enabled.load())
        return;

    // recalculateImpulse() calls this with the lock already held, which works because a
    // juce::CriticalSection can be entered again by the same thread.
    const juce::ScopedLock sl (effectLock);

    // Only convolvers cleared by a finished fade-out start from a ramped input.
    if (shouldBeEnabled && ! rampActive.load())
        inputRampPending = true;

    enabled.store (shouldBeEnabled);
    startRamp (shouldBeEnabled);
}

void ConvolutionEffect::createConvolvers (int type)
{
    // The caller holds the effect lock, as the audio thread uses these pointers under it.
    leftConvolver = std::make_unique<MultithreadedConvolver> (type);
    rightConvolver = std::make_unique<MultithreadedConvolver> (type);

    for (auto* c : { leftConvolver.get(), rightConvolver.get() })
    {
        c->reset();
        // New convolvers know nothing of the current mode, so both settings are handed over here.
        c->setRenderSynchronously (nonRealtime.load());
        c->setUseBackgroundThread (backgroundThreadSwitch);
    }
}

void ConvolutionEffect::setFFTType (int newType)
{
    if (newType == fftType)
        return;

    fftType = newType;
    bool hadConvolvers = false;

    {
        // Both convolvers are exchanged under one lock, so a block is never rendered with two
        // different types.
        const juce::ScopedLock sl (effectLock);
        hadConvolvers = leftConvolver != nullptr;
        MultithreadedConvolver::retire (std::move (leftConvolver));
        MultithreadedConvolver::retire (std::move (rightConvolver));
        createConvolvers (newType);
        // The new convolvers hold no impulse yet; the sizes stay 0 until the loading thread has
        // installed one.
        impulseLength.store (0);
        headBlockSize.store (0);
        tailBlockSize.store (0);
    }

    // The first call finds no convolvers to replace and requests nothing; the impulse then waits
    // for the first preparation or setting that asks for it.
    if (hadConvolvers)
        requestImpulseRecalculation();
}

//==============================================================================
void ConvolutionEffect::applyDry (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    // Both the dry-only paths and processWet() use this same glide, so the dry level doesn't jump
    // when the effect changes between them.
    dryGlide.apply (buffer.getWritePointer (0, startSample), buffer.getWritePointer (1, startSample),
                    numSamples, dryGain.load (std::memory_order_relaxed));
}

void ConvolutionEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    DebugLogger::ScopedPerformanceWarning spw (DebugLogger::Location::ConvolutionRendering, this);

    if (numSamples <= 0 || buffer.getNumChannels() < 2)
        return;

    // The audio thread never waits: while the impulse is prepared, or the lock
    // is held elsewhere, it plays the dry signal.
    if (loading.load (std::memory_order_acquire) || wetBuffer.getNumSamples() == 0)
    {
        applyDry (buffer, startSample, numSamples);
        return;
    }

    const juce::GenericScopedTryLock<juce::CriticalSection> sl (effectLock);

    // A disabled effect still takes the wet path while its fade-out runs; afterwards only the dry
    // signal is left.
    if (! sl.isLocked() || (! enabled.load() && ! rampActive.load()))
    {
        applyDry (buffer, startSample, numSamples);
        return;
    }

    // With a work buffer of 512 samples, a block of 1000 is rendered as 512 and 488. The buffer
    // isn't empty here, as checked above, so each pass advances.
    for (int done = 0; done < numSamples;)
    {
        const int n = juce::jmin (numSamples - done, wetBuffer.getNumSamples());
        processWet (buffer, startSample + done, n);
        done += n;
    }

    if (DebugLogger::anyLogging())
    {
        if (auto* mc = getMainController())
        {
            auto& logger = mc->getDebugLogger();
            logger.checkSampleData (this, DebugLogger::Location::ConvolutionRendering, true,
                                    buffer.getReadPointer (0, startSample), numSamples);
            logger.checkSampleData (this, DebugLogger::Location::ConvolutionRendering, false,
                                    buffer.getReadPointer (1, startSample), numSamples);
        }
    }
}

void ConvolutionEffect::processWet (juce::AudioSampleBuffer& buffer, int startSample, int n) noexcept
{
    // Called with the effect lock held and with n no larger than the work buffers.
    float* left = buffer.getWritePointer (0, startSample);
    float* right = buffer.getWritePointer (1, startSample);
    float* wetLeft = wetBuffer.getWritePointer (0);
    float* wetRight = wetBuffer.getWritePointer (1);

    const bool offline = nonRealtime.load (std::memory_order_relaxed);
    const float* inLeft = left;
    const float* inRight = right;

    if (inputRampPending)
    {
        // Convolvers that start from silence get their input faded in over the block.
        float* rampLeft = inputRampBuffer.getWritePointer (0);
        float* rampRight = inputRampBuffer.getWritePointer (1);

        for (int i = 0; i < n; ++i)
        {
            // Rises from 0 to just below 1: for n = 4 the factors are 0, 0.25, 0.5 and 0.75, and
            // the next block enters at full level.
            const float g = (float) i / (float) n;
            rampLeft[i] = left[i] * g;
            rampRight[i] = right[i] * g;
        }

        inLeft = rampLeft;
        inRight = rampRight;
        // The ramp lasts for one call, however short that block is.
        inputRampPending = false;
    }

    if (leftConvolver != nullptr)
    {
        // Passed on for each block, so a change of mode takes effect here without the notifying
        // thread needing the lock.
        leftConvolver->setRenderSynchronously (offline);
        leftConvolver->process (inLeft, wetLeft, (size_t) n);
    }
    else
    {
        // The buffer still holds the previous block's wet signal, which would otherwise be mixed
        // in again.
        juce::FloatVectorOperations::clear (wetLeft, n);
    }

    if (rightConvolver != nullptr)
    {
        rightConvolver->setRenderSynchronously (offline);
        rightConvolver->process (inRight, wetRight, (size_t) n);
    }
    else
    {
        juce::FloatVectorOperations::clear (wetRight, n);
    }

    // Must come after the convolvers: it scales the buffer in place, and they read their input
    // from that same buffer, so the dry gain would otherwise change the wet level.
    applyDry (buffer, startSample, n);

    // The wet path is the same during a fade, so that a fade starts and ends
    // at the level of the running effect.
    if (predelay.load (std::memory_order_relaxed) != 0.0f)
    {
        leftPredelay.processBlock (wetLeft, n);
        rightPredelay.processBlock (wetRight, n);
    }

    wetGlide.apply (wetLeft, wetRight, n, wetGain.load (std::memory_order_relaxed));

    if (! rampActive.load())
    {
        // The wet signal is added at half level. The fade below uses the same factor, so its last
        // sample meets this level without a step.
        juce::FloatVectorOperations::addWithMultiply (left, wetLeft, 0.5f, n);
        juce::FloatVectorOperations::addWithMultiply (right, wetRight, 0.5f, n);
        return;
    }

    const int rampLength = getRampLength();

    for (int i = 0; i < n; ++i)
    {
        // The counter runs on to the end of the block even when the ramp ends inside it, so the
        // fraction is limited. With a length of 1000 and a counter of 250, the gain is 0.125 on
        // the way up and 0.375 on the way down.
        const float f = juce::jlimit (0.0f, 1.0f, (float) rampCounter / (float) rampLength);
        const float g = 0.5f * (rampUp ? f : 1.0f - f);
        left[i] += g * wetLeft[i];
        right[i] += g * wetRight[i];
        ++rampCounter;
    }

    if (rampCounter >= rampLength)
    {
        // After a fade-out the old tail is dropped, so that a later start begins from silence
        // instead of replaying it.
        if (! enabled.load())
        {
            for (auto* c : { leftConvolver.get(), rightConvolver.get() })
                if (c != nullptr)
                    c->clear();
        }

        // This also releases a waiting request: the loading thread starts on it once it sees the
        // flag down.
        rampActive.store (false);
    }
}

void ConvolutionEffect::voicesKilled() noexcept
{
    // Doesn't wait for the lock; when it is held elsewhere, the convolvers keep their content.
    const juce::GenericScopedTryLock<juce::CriticalSection> sl (effectLock);

    if (sl.isLocked())
    {
        for (auto* c : { leftConvolver.get(), rightConvolver.get() })
            if (c != nullptr)
                c->clear();
    }

    leftPredelay.clear();
    rightPredelay.clear();
}

void ConvolutionEffect::nonRealtimeModeChanged (bool isNonRealtime) noexcept
{
    // The convolvers follow at the start of the next block.
    nonRealtime.store (isNonRealtime);
}

//==============================================================================
juce::ValueTree ConvolutionEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    exportAttributes (v, 0, numEffectParameters);
    AudioSampleProcessor::exportAsValueTree (v);
    return v;
}

void ConvolutionEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    // Reads the parts in the order in which exportAsValueTree() writes them: base class,
    // attributes, then the sample.
    MasterEffectProcessor::restoreFromValueTree (v);
    restoreAttributes (v, 0, numEffectParameters, { Predelay, HiCut, FFTType });
    AudioSampleProcessor::restoreFromValueTree (v);
}

//==============================================================================
bool ConvolutionEffect::resampleImpulse (const juce::AudioSampleBuffer& source, juce::Range<int> range, double ratio,
                                         juce::AudioSampleBuffer& result, const std::function<bool()>& shouldAbort)
{
    // Fills result with a stereo impulse at the engine's rate and returns false when it was
    // aborted or the source has no channels. The ratio is engine rate to file rate, so above 1 the
    // impulse gets longer.
    const int total = source.getNumSamples();

    if (source.getNumChannels() == 0)
        return false;

    if (! (ratio > 0.0 && std::isfinite (ratio)))
        ratio = 1.0;

    // An empty range stands for the whole sample; any other is cut to the samples that exist.
    range = range.getStart() != range.getEnd() ? range.getIntersectionWith ({ 0, total }) : juce::Range<int> (0, total);

    // Only what the longest impulse needs is read and written.
    const double wanted = std::round ((double) range.getLength() * ratio);
    // Limited while still a double, because a huge length would overflow the conversion to int.
    const int length = (int) juce::jmin (wanted, (double) maxImpulseLength);

    // Cuts the source to what the limited output can use: at a ratio of 2, half the maximum length
    // plus four samples, which give the interpolator some input past the end.
    if (wanted > (double) maxImpulseLength)
        range.setLength ((int) juce::jmin ((double) range.getLength(), std::ceil ((double) maxImpulseLength / ratio) + 4.0));

    juce::AudioSampleBuffer working (2, range.getLength());
    working.copyFrom (0, 0, source, 0, range.getStart(), range.getLength());
    // A mono source supplies both channels.
    working.copyFrom (1, 0, source, source.getNumChannels() > 1 ? 1 : 0, range.getStart(), range.getLength());

    if (shouldAbort())
        return false;

    result.setSize (2, length);

    if (shouldAbort())
        return false;

    // Equal rates need no interpolation, so the samples are copied unchanged.
    if (ratio == 1.0)
    {
        result.copyFrom (0, 0, working, 0, 0, length);
        result.copyFrom (1, 0, working, 1, 0, length);
        return true;
    }

    for (int c = 0; c < 2; ++c)
    {
        // One for each channel, as it keeps the samples it has read as history.
        juce::LagrangeInterpolator interpolator;
        interpolator.reset();
        // JUCE expects input samples per output sample, the inverse of the ratio here: 0.5 when
        // the impulse doubles in length. The final 0 means no wrapping, so reading past the end
        // yields silence.
        interpolator.process (1.0 / ratio, working.getReadPointer (c), result.getWritePointer (c),
                              length, working.getNumSamples(), 0);
    }

    return true;
}

void ConvolutionEffect::applyDamping (juce::AudioSampleBuffer& impulse, float dampingGain) noexcept
{
    // Leaves the impulse unchanged for NaN, for negative gains and for gains above 1, which would
    // make the tail louder.
    if (! (dampingGain >= 0.0f && dampingGain <= 1.0f))
        return;

    const int n = impulse.getNumSamples();

    for (int i = 0; i < n; ++i)
    {
        // The envelope starts at 1 and falls towards the damping gain. For a gain of 0.5 it is
        // about 0.57 in the middle and 0.51 at the end, so the attack stays and the tail gets
        // quieter.
        const float g = std::exp (-4.0f * (float) i / (float) n) * (1.0f - dampingGain) + dampingGain;

        for (int c = 0; c < impulse.getNumChannels(); ++c)
            impulse.getWritePointer (c)[i] *= g;
    }
}

void ConvolutionEffect::applyHighCut (juce::AudioSampleBuffer& impulse, double frequency, double sampleRate) noexcept
{
    if (! std::isfinite (frequency))
        return;

    frequency = juce::jlimit (20.0, 20000.0, frequency);

    if (! (sampleRate > 0.0 && std::isfinite (sampleRate)))
        sampleRate = 44100.0;

    // Two one-pole low-passes run one after the other over the same samples, which doubles the
    // slope of a single one.
    MultiChannelFilter<SimpleOnePoleSubType> filters[2];

    for (auto& f : filters)
    {
        // The frequency first: the rate then settles the smoothing at it.
        f.setFrequency (20000.0);
        f.setSampleRate (sampleRate);
        f.setNumChannels (2);
        f.setType (SimpleOnePoleSubType::LP);
    }

    const int n = impulse.getNumSamples();
    // The cutoff reached at the tail, as a share of the 20000 Hz base: 5000 Hz gives 0.25.
    const double end = frequency / 20000.0;

    // The cutoff moves in steps of 64 samples; the filters keep their state between the steps.
    for (int start = 0; start < n; start += 64)
    {
        FilterRenderData r (impulse);
        r.voiceIndex = -1;
        r.startSample = start;
        r.numSamples = juce::jmin (64, n - start);
        // Falls from 1 towards the end value, so the tail gets darker than the attack. For a 5000
        // Hz cut the middle of the impulse has a factor of about 0.264, or some 5275 Hz.
        r.frequencyModulation = std::exp (-8.0 * (double) start / (double) n) * (1.0 - end) + end;
        r.bipolarFrequencyDelta = 0.0;
        r.gainModulation = 1.0;
        r.qModulation = 1.0;

        for (auto& f : filters)
            f.render (r);
    }
}

//==============================================================================
namespace {
/** Leaves a lock entered before. */
struct Release
{
    // For locks taken by enterUnlessExiting(): a juce::ScopedLock would enter a second time, while
    // this only exits, on every way out of the scope.
    ~Release() { lock.exit(); }
    juce::CriticalSection& lock;
};
} // namespace

bool ConvolutionEffect::LoadingThread::enterUnlessExiting (juce::CriticalSection& lock)
{
    // Polls instead of blocking, because the thread must be able to give up when told to exit. On
    // true the caller owns the lock and has to leave it.
    while (! lock.tryEnter())
    {
        if (threadShouldExit())
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

void ConvolutionEffect::LoadingThread::run()
{
    while (! threadShouldExit())
    {
        juce::uint32 request = 0;
        bool pending = false;

        {
            // Held only for this short look, so that the destructor can detach the effect between
            // the steps.
            const juce::ScopedLock sl (link->lock);
            auto* effect = link->owner;

            if (effect == nullptr)
                return;

            // The fade-out runs first; the impulse is replaced in silence.
            request = effect->requestedCalculation.load();
            pending = request != effect->completedCalculation.load() && ! effect->rampActive.load();

            // Raised before the job begins, so the audio thread plays dry without even trying the
            // lock until the flag falls again.
            if (pending)
                effect->loading.store (true);
        }

        if (pending)
        {
            const bool done = recalculateImpulse (request);
            // The effect may have been destroyed during the job, so the owner is looked up afresh.
            const juce::ScopedLock sl (link->lock);
            auto* effect = link->owner;

            if (effect == nullptr)
                return;

            effect->loading.store (false);

            // Stores the number that was worked on, not the newest. If a request raised the
            // counter from 7 to 8 meanwhile, 7 is completed, the two still differ and the next
            // pass takes up 8.
            if (done)
                effect->completedCalculation.store (request);
            else
                continue;   // a newer request aborted it: start again
        }

        // The end of a fade-out sends no notification, so the timed wait is what finds a request
        // that was held back by a ramp, at most about 100 ms later.
        wait (100);
    }
}

bool ConvolutionEffect::LoadingThread::recalculateImpulse (juce::uint32 request)
{
    using namespace convolution_effect_detail;

    // Every look at the effect is under the link's lock, and only while it has one.
    const auto shouldAbort = [this, request]
    {
        // Tested before the lock, so an exiting thread doesn't wait for it.
        if (threadShouldExit())
            return true;

        const juce::ScopedLock sl (link->lock);
        return link->owner == nullptr || link->owner->requestedCalculation.load() != request;
    };

    juce::AudioSampleBuffer copy;
    juce::Range<int> range;
    double fileSampleRate = -1.0, sampleRate = 0.0, hiCut = 20000.0;
    float damping = 1.0f;

    {
        // First of three stages: copy the sample and settings under the locks, compute on the
        // copies without them, then install under the locks again. The result is true when the
        // request has been carried out and false when it was aborted.
        const juce::ScopedLock sl (link->lock);
        auto* effect = link->owner;

        if (effect == nullptr || ! enterUnlessExiting (effect->getFileLock()))
            return false;

        const Release fileLock { effect->getFileLock() };

        const auto* loaded = effect->getBuffer();

        // Having no sample is a valid outcome: the convolvers are emptied and the request counts
        // as done, but the effect isn't enabled, so the dry signal goes on.
        if (loaded == nullptr || loaded->getNumChannels() == 0 || loaded->getNumSamples() == 0)
        {
            if (! enterUnlessExiting (effect->effectLock))
                return false;

            const Release effectLock { effect->effectLock };

            for (auto* c : { effect->leftConvolver.get(), effect->rightConvolver.get() })
                if (c != nullptr)
                    c->reset();

            effect->impulseLength.store (0);
            effect->headBlockSize.store (0);
            effect->tailBlockSize.store (0);
            return true;
        }

        // The copy lets the long calculation run while the sample can be changed or unloaded and
        // the audio thread keeps its lock.
        copy.makeCopyOf (*loaded);
        range = effect->getRange();
        fileSampleRate = effect->getSampleRateOfLoadedFile();
        sampleRate = effect->lastSampleRate.load();
        damping = effect->dampingGain.load();
        hiCut = effect->hiCut.load();
    }

    // Called with none of the locks held.
    if (auto* hook = loadingJobHook.load())
        hook();

    // A 44100 Hz file in a 48000 Hz engine gives about 1.088. An unknown file rate of -1 gives a
    // negative ratio, and the check below turns that, NaN and infinity into 1.
    double ratio = sampleRate / fileSampleRate;

    if (! (ratio > 0.0) || ! std::isfinite (ratio))
        ratio = 1.0;

    juce::AudioSampleBuffer impulse;

    if (! resampleImpulse (copy, range, ratio, impulse, shouldAbort))
        return false;

    if (shouldAbort())
        return false;

    const int length = impulse.getNumSamples();

    // A sample that is not finite (a damaged file) would poison every output sample.
    for (int c = 0; c < impulse.getNumChannels(); ++c)
    {
        // Done before the high cut, whose feedback would carry a single NaN through the rest of
        // the impulse.
        float* d = impulse.getWritePointer (c);

        for (int i = 0; i < length; ++i)
            if (! std::isfinite (d[i]))
                d[i] = 0.0f;
    }

    if (damping != 1.0f)
        applyDamping (impulse, damping);

    if (shouldAbort())
        return false;

    if (hiCut != 20000.0)
        applyHighCut (impulse, hiCut, sampleRate);

    if (shouldAbort())
        return false;

    // Measured after damping and filtering, which may have pushed more of the tail below the
    // threshold, and before the locks are taken, as it can scan the whole impulse.
    const int used = trimmedLength (impulse);
    const juce::ScopedLock sl (link->lock);
    auto* effect = link->owner;

    // The last check, under the lock that stays held during the installation. A request raised
    // after it still differs from the completed number, so run() prepares again.
    if (effect == nullptr || effect->requestedCalculation.load() != request || ! enterUnlessExiting (effect->effectLock))
        return false;

    const Release effectLock { effect->effectLock };

    const int head = (int) nextPowerOfTwo ((size_t) juce::jmax (1, effect->preparedBlockSize.load()));
    // The tail covers what the head leaves over, up to a limit. A block of 480 gives a head of
    // 512; an impulse of 400 samples then needs no tail, while 48000 leave 47488, rounded up to
    // 65536 before the limit applies.
    const int tail = length <= head ? 0 : (int) juce::jmin (nextPowerOfTwo ((size_t) (length - head)), (size_t) maxTailBlockSize);

    // The audio thread waits for a late tail result at most a share of its
    // block; after that the result is mixed in late or dropped.
    const double maxWait = getMaxTailWaitMilliseconds (effect->preparedBlockSize.load(), sampleRate);

    for (auto* c : { effect->leftConvolver.get(), effect->rightConvolver.get() })
    {
        if (c == nullptr)
            continue;

        c->reset();
        c->setMaxWaitMilliseconds (maxWait);
        // Only the audible part is handed over, while impulseLength below keeps the full length.
        // Left takes channel 0 and right channel 1.
        c->init ((size_t) head, (size_t) tail, impulse.getReadPointer (c == effect->leftConvolver.get() ? 0 : 1),
                 (size_t) used);
    }

    effect->impulseLength.store (length);
    effect->headBlockSize.store (head);
    effect->tailBlockSize.store (tail);
    // Starts the fade-in when processing is wanted. The loading flag is still up, but the ramp
    // counter advances only in processWet(), so no part of the fade is lost before run() lowers
    // the flag.
    effect->setProcessingEnabled (effect->processInput.load());
    return true;
}

} // namespace orva
