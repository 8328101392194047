#pragma once

#include <atomic>
#include <cmath>
#include <thread>

#include <juce_audio_basics/juce_audio_basics.h>

namespace orva {

/** The engine's spin lock: one try, then 20 more in a busy loop, then tries
    with a yield of the time slice between them. Not recursive. Any thread;
    hold it only for short, non-allocating work.
*/
class SpinLock
{
public:
    SpinLock() noexcept = default;

    bool tryEnter() noexcept
    {
        int expected = 0;
        return flag.compare_exchange_strong (expected, 1, std::memory_order_acquire);
    }

    void enter() noexcept
    {
        if (tryEnter())
            return;

        for (int i = 0; i < 20; ++i)
            if (tryEnter())
                return;

        while (! tryEnter())
            std::this_thread::yield();
    }

    void exit() noexcept { flag.store (0, std::memory_order_release); }

    /** Holds the lock for its lifetime. */
    struct ScopedLock
    {
        explicit ScopedLock (SpinLock& l) noexcept : lock (l) { lock.enter(); }
        ~ScopedLock() { lock.exit(); }

        SpinLock& lock;
        JUCE_DECLARE_NON_COPYABLE (ScopedLock)
    };

private:
    std::atomic<int> flag { 0 };

    JUCE_DECLARE_NON_COPYABLE (SpinLock)
};

/** A lock that does nothing, for delay lines used by one thread only. */
struct DummyLock
{
    bool tryEnter() noexcept { return true; }
    void enter() noexcept {}
    void exit() noexcept {}

    struct ScopedLock
    {
        explicit ScopedLock (DummyLock&) noexcept {}
    };
};

//==============================================================================
/** A delay line of fixed capacity N (a power of two) whose delay can change
    while it runs: a change crossfades linearly from the old read position to
    the new one over the fade length instead of jumping.

    Every operation takes the lock (per sample in getDelayedValue(), once per
    block in processBlock()), so a setter on another thread never meets the
    audio thread halfway. A run of samples between beginRun() and endRun()
    holds it once instead of per sample. Allocation-free.
*/
template <int N, class LockType = SpinLock>
class DelayLine
{
    static_assert (N > 1 && (N & (N - 1)) == 0, "the capacity must be a power of two");

public:
    DelayLine() noexcept
    {
        for (auto& s : buffer)
            s = 0.0f;
    }

    /** Stores the rate that converts seconds into samples. Any thread. */
    void prepareToPlay (double newSampleRate) noexcept
    {
        const Access a (*this);
        sampleRate = newSampleRate;
    }

    /** The length of a crossfade; 0 or less switches crossfading off. Any thread. */
    void setFadeTimeSamples (int numSamples) noexcept
    {
        const Access a (*this);
        fadeLength = numSamples;
    }

    /** Aims at a new delay (limited to 0 .. N - 1). A change during a running
        crossfade waits for its end; a later one replaces it. A change while a
        crossfade is set up but has not run a sample yet aims that crossfade
        at the new delay: it still starts from the read position before the
        first change. A line that has run no sample since it was made or
        cleared takes the delay at once: there is nothing to fade from.
        Any thread.
    */
    void setDelayTimeSamples (int delay) noexcept
    {
        const Access a (*this);
        setDelayTimeSamplesUnlocked (delay);
    }

    /** setDelayTimeSamples() without the lock: for a caller that holds it
        already or owns the line alone (the read step, a single-thread user). */
    void setDelayTimeSamplesUnlocked (int delay) noexcept
    {
        delay = juce::jlimit (0, N - 1, delay);

        if (fadeLength < 1 || fadeCounter < 1 || ! running)
        {
            // A crossfade that has not started keeps the position it fades from.
            if (fadeLength < 1 || fadeCounter < 0)
                oldReadIndex = readIndex;

            readIndex = (writeIndex - delay) & mask;
            pendingDelay = -1;
            delayInSamples = delay;

            // Without a fade length (or anything played) the new position takes
            // over at once and no crossfade is left armed for a later fade length.
            fadeCounter = fadeLength < 1 || ! running ? -1 : 0;
        }
        else
        {
            pendingDelay = delay;
        }
    }

    /** setDelayTimeSamples() of seconds x sample rate, truncated. Any thread. */
    void setDelayTimeSeconds (double seconds) noexcept
    {
        const Access a (*this);
        setDelayTimeSamplesUnlocked ((int) (seconds * sampleRate));
    }

    /** Writes one sample and returns the delayed one. Audio thread. */
    float getDelayedValue (float input) noexcept
    {
        if (runHeld.load (std::memory_order_relaxed))
        {
            running = true;
            return processSample (input);
        }

        typename LockType::ScopedLock sl (lock);
        running = true;
        return processSample (input);
    }

    /** Takes the lock for a run of getDelayedValue() calls on this thread if
        it is free at once, and says whether it did (then call endRun() after
        the run). Meanwhile the samples skip the lock, and the line's calls
        from this thread (a setter a modulation makes inside the run) act
        directly; setters on other threads wait for the run's end. When the
        lock is busy nothing changes: each sample takes it as before. A run
        begun inside a run holds nothing. Audio thread.
    */
    bool beginRun() noexcept
    {
        if (runHeld.load (std::memory_order_relaxed) || ! lock.tryEnter())
            return false;

        runOwner.store (std::this_thread::get_id(), std::memory_order_relaxed);
        runHeld.store (true, std::memory_order_relaxed);
        return true;
    }

    /** Ends the run a beginRun() that returned true began. Audio thread. */
    void endRun() noexcept
    {
        runHeld.store (false, std::memory_order_relaxed);
        runOwner.store (std::thread::id(), std::memory_order_relaxed);
        lock.exit();
    }

    /** getDelayedValue() for every sample, in place, under one lock. Audio thread. */
    void processBlock (float* samples, int numSamples) noexcept
    {
        const Access a (*this);
        running = running || numSamples > 0;

        for (int i = 0; i < numSamples;)
        {
            if (fadeLength > 0 && fadeCounter >= 0)
            {
                samples[i] = processSample (samples[i]);
                ++i;
                continue;
            }

            // Without a crossfade: a run in which neither index wraps, read
            // before written in order (a delay shorter than the run reads
            // what the run wrote); a delay of 0 returns the input.
            const int delay = (writeIndex - readIndex) & mask;
            const int n = juce::jmin (numSamples - i, N - writeIndex, N - readIndex);
            float* x = samples + i;
            float* w = buffer + writeIndex;
            const float* r = buffer + readIndex;

            if (delay == 0)
            {
                for (int k = 0; k < n; ++k)
                    w[k] = x[k];
            }
            else
            {
                for (int k = 0; k < n; ++k)
                {
                    const float y = r[k];
                    w[k] = x[k];
                    x[k] = y;
                }
            }

            writeIndex = (writeIndex + n) & mask;
            readIndex = (readIndex + n) & mask;
            i += n;
        }
    }

    /** For a run of plain samples on the thread that holds the line for a run
        (beginRun()): with no crossfade running or set up and a delay of at least
        numSamples, the outputs of the next numSamples samples go into out and
        writeRun() then takes their inputs; the two are getDelayedValue() for each
        sample. Otherwise nothing is read and the answer is false. Audio thread. */
    bool peekRun (float* out, int numSamples) const noexcept
    {
        if (numSamples <= 0 || ! runHeld.load (std::memory_order_relaxed)
            || runOwner.load (std::memory_order_relaxed) != std::this_thread::get_id()
            || (fadeLength > 0 && fadeCounter >= 0) || ((writeIndex - readIndex) & mask) < numSamples)
            return false;

        for (int k = 0; k < numSamples; ++k)
            out[k] = buffer[(readIndex + k) & mask];

        return true;
    }

    /** The inputs of the samples a peekRun() that answered true read. Audio thread. */
    void writeRun (const float* in, int numSamples) noexcept
    {
        running = true;

        for (int k = 0; k < numSamples; ++k)
            buffer[(writeIndex + k) & mask] = in[k];

        writeIndex = (writeIndex + numSamples) & mask;
        readIndex = (readIndex + numSamples) & mask;
    }

    /** Ends any crossfade at the delay aimed at (a waiting one included) and
        makes the next delay-length outputs silent. Audio thread, or any thread.
    */
    void clear() noexcept
    {
        const Access a (*this);

        if (pendingDelay >= 0)
        {
            delayInSamples = pendingDelay;
            pendingDelay = -1;
        }

        for (int i = 0; i < delayInSamples; ++i)
            buffer[i] = 0.0f;

        writeIndex = delayInSamples & mask;
        readIndex = 0;
        fadeCounter = -1;
        running = false;
    }

    int getDelayInSamples() const noexcept { return delayInSamples; }
    bool isFading() const noexcept { return fadeCounter >= 0 && fadeLength > 0; }

private:
    static constexpr int mask = N - 1;

    /** The lock for a call, unless this thread holds it for a run. */
    struct Access
    {
        explicit Access (DelayLine& l) noexcept
            : line (l), locks (l.runOwner.load (std::memory_order_relaxed) != std::this_thread::get_id())
        {
            if (locks)
                line.lock.enter();
        }

        ~Access()
        {
            if (locks)
                line.lock.exit();
        }

        DelayLine& line;
        const bool locks;
        JUCE_DECLARE_NON_COPYABLE (Access)
    };

    float processSample (float input) noexcept
    {
        buffer[writeIndex] = input;

        if (fadeLength <= 0 || fadeCounter < 0)
        {
            const float y = buffer[readIndex];
            writeIndex = (writeIndex + 1) & mask;
            readIndex = (readIndex + 1) & mask;
            return y;
        }

        const float t = (float) fadeCounter / (float) fadeLength;
        const float y = (1.0f - t) * buffer[oldReadIndex] + t * buffer[readIndex];

        writeIndex = (writeIndex + 1) & mask;
        readIndex = (readIndex + 1) & mask;
        oldReadIndex = (oldReadIndex + 1) & mask;

        if (++fadeCounter >= fadeLength)
        {
            fadeCounter = -1;

            if (pendingDelay >= 0)
                setDelayTimeSamplesUnlocked (pendingDelay);
        }

        return y;
    }

    LockType lock;
    std::atomic<std::thread::id> runOwner { std::thread::id() }; // the thread that holds the lock for a run
    std::atomic<bool> runHeld { false };                         // a run holds the lock
    int delayInSamples = 0;
    double sampleRate = 44100.0;
    int pendingDelay = -1;  // -1: none waits (a delay of 0 can wait too)
    float buffer[N];
    int readIndex = 0;
    int oldReadIndex = 0;
    int writeIndex = 0;
    int fadeCounter = -1;
    int fadeLength = 1024;
    bool running = false;   // a sample ran since the line was made or cleared

    JUCE_DECLARE_NON_COPYABLE (DelayLine)
};

//==============================================================================
/** A one-pole low-pass that smooths a control value; the smoothing time in
    milliseconds sets the cut-off to 1000 / ms Hz. A time of 0 passes values
    unchanged. Setters and smooth() share a spin lock.
*/
class Smoother
{
public:
    Smoother() = default;

    /** Stores the rate at which smooth() is called and recomputes the
        coefficients. Not the audio thread while smoothing.
    */
    void prepareToPlay (double rate) noexcept;

    /** Switches smoothing on for a positive time (off otherwise) and, once the
        rate is known, computes the coefficients. Any thread.
    */
    void setSmoothingTime (float milliseconds) noexcept;

    /** One step of the filter; the input itself while off or before the rate
        is known. Audio thread.
    */
    float smooth (float input) noexcept;

    /** smooth() of every sample in place, under one lock for the block: the
        same values and the same last output as the steps one by one. Nothing
        changes while off or before the rate is known. Audio thread.
    */
    void smoothBuffer (float* samples, int numSamples) noexcept;

    /** The filter's state over the samples without changing them: the last
        output is the one smoothBuffer() would leave (the last sample itself
        while off or before the rate is known), which it returns. Audio thread. */
    float advance (const float* samples, int numSamples) noexcept;

    /** With a time of 0 (or less) the output jumps to the value; with a
        positive time it stays where it is. Any thread. */
    void resetToValue (float value, float timeMilliseconds) noexcept
    {
        if (timeMilliseconds <= 0.0f)
            setCurrentValue (value);
    }

    /** The last output of the filter. */
    float getLastOutput() const noexcept { return lastOutput; }

    float getSmoothingTime() const noexcept { return smoothingTime; }
    bool isActive() const noexcept { return active; }

    /** Sets the filter's last output, from which the next step starts. */
    void setCurrentValue (float value) noexcept
    {
        SpinLock::ScopedLock sl (lock);
        lastOutput = value;
    }

private:
    void updateCoefficients() noexcept;

    SpinLock lock;
    bool active = false;
    float sampleRate = -1.0f;
    float smoothingTime = 0.0f;
    float a0 = 0.0f;
    float b0 = 0.0f;
    float lastOutput = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (Smoother)
};

//==============================================================================
/** A float that moves to a new target in a straight line over a number of
    steps: the framework's linear smoothed value with setValueAndRampTime(),
    which sets the target and the ramp length in one call and always ramps
    from the present value. No lock: its owner sets and steps it on one thread.
*/
class RampedValue : public juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>
{
public:
    using Base = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    RampedValue() noexcept = default;
    explicit RampedValue (float initialValue) noexcept : Base (initialValue) {}

    /** Ramps to newTarget over floor(rate x seconds) steps from the present
        value; at once when that is below 1. Nothing changes when both the
        target and the length are those of the last call. Returns the steps.
    */
    int setValueAndRampTime (float newTarget, double rate, double seconds) noexcept
    {
        const int n = (int) std::floor (rate * seconds);

        if (newTarget == getTargetValue() && n == stepsToTarget)
            return n;

        // Keeps the present value: the base's reset() would jump to the target.
        const float current = getCurrentValue();
        Base::setCurrentAndTargetValue (current);
        reset (n);
        Base::setTargetValue (newTarget);
        return n;
    }

    /** The ramp length from a rate and a time, as the base's, keeping the value. */
    void reset (double rate, double seconds) noexcept
    {
        reset ((int) std::floor (rate * seconds));
    }

    /** The ramp length in steps; ends a running ramp at its target, as the base's. */
    void reset (int numSteps) noexcept
    {
        stepsToTarget = numSteps;
        Base::reset (numSteps);
    }

    /** The ramp length in steps of the last reset or setValueAndRampTime(). */
    int getStepsToTarget() const noexcept { return stepsToTarget; }

private:
    int stepsToTarget = 0;
};

//==============================================================================
/** The gains of a constant-power pan. */
struct PanGains
{
    float left = 1.0f;
    float right = 1.0f;
};

/** For a pan of -100 (left) to 100 (right), limited to that range:
    cos(a) * sqrt 2 and sin(a) * sqrt 2 with a = (pan / 100 + 1) * pi / 4;
    exactly 1 and 1 at 0.
*/
inline PanGains getPanGains (float pan) noexcept
{
    if (pan == 0.0f)
        return {};

    const float p = juce::jlimit (-1.0f, 1.0f, pan / 100.0f);
    const float a = (p + 1.0f) * juce::MathConstants<float>::pi * 0.25f;
    return { std::cos (a) * juce::MathConstants<float>::sqrt2, std::sin (a) * juce::MathConstants<float>::sqrt2 };
}

/** Scales the side signal of a stereo pair in place: 0 makes it mono, 1
    leaves it, 2 doubles the difference of the channels.
*/
inline void applyStereoWidth (float* left, float* right, int numSamples, float width) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float mid = (left[i] + right[i]) * 0.5f;
        const float side = (right[i] - left[i]) * width * 0.5f;
        left[i] = mid - side;
        right[i] = mid + side;
    }
}

} // namespace orva
