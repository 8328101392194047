#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace orva
{

/** The waveform of one or two channels as filled envelope paths.

    A background thread ("Thumbnail Generator") builds the paths whenever the
    data or the size changes; the message thread only draws the finished
    paths, and skips a frame while the thread holds the lock. A reader is
    read in blocks: the whole file never sits in memory, only one envelope
    point per step.

    Everything but the loading thread runs on the message thread. The
    thread works on a state it shares with the thumbnail, so a pass that
    outlasts the bounded wait of a restart or of the destructor (a reader
    blocked in a read) is left to end by itself instead of being killed.
*/
class OrvaAudioThumbnail : public juce::Component,
                           public juce::AsyncUpdater
{
public:
    enum ColourIds
    {
        outlineColourId = 1,
        fillColourId = 2
    };

    /** Samples read from a reader at a time. */
    static constexpr int readBlockSize = 16384;

    /** Bound of the wait for a running pass to stop; a pass still running
        then is logged and left to end on its own. */
    static constexpr int stopTimeoutMs = 400;

    /** The height of createPreview's images. */
    static constexpr int previewHeight = 150;

    OrvaAudioThumbnail();
    ~OrvaAudioThumbnail() override;

    /** Shows the buffers (juce::VariantBuffer vars; right empty for mono);
        drops the reader. Two empty buffers while nothing is shown change
        nothing. */
    void setBuffer (const juce::var& left, const juce::var& right = {});

    /** Takes the reader (may be null: empty). The thumbnail reads numSamples
        samples from startSample on (the reader's own length for -1); the
        length in seconds follows the reader's sample rate. */
    void setReader (juce::AudioFormatReader* reader, juce::int64 numSamples = -1, juce::int64 startSample = 0);

    /** Forgets the reader, the buffers and the paths. */
    void clear();

    double getTotalLength() const noexcept { return lengthInSeconds; }

    /** Draws the data to the full height instead of to its own amplitude. */
    void setShouldScaleVertically (bool shouldNormalise);
    bool isNormalised() const noexcept { return normalise; }

    void setRebuildOnResize (bool shouldRebuild) noexcept { rebuildOnResize = shouldRebuild; }

    /** The faint lines across the channels. */
    void setDrawHorizontalLines (bool shouldDraw);
    bool isDrawingHorizontalLines() const noexcept { return drawGrid; }

    /** Pixel widths at both ends that are drawn dimmed (-1 or 0: none). */
    void setDimmedEnds (int left, int right);

    /** The active range from leftX to rightX: dims what lies outside. */
    void setDrawnRange (int leftX, int rightX);

    int getLeftBound() const noexcept { return leftDim; }
    int getRightBound() const noexcept { return rightDim; }

    /** The waveform of the buffer's first two channels, width x previewHeight
        pixels, built and drawn on the calling thread (no thread started). */
    static juce::Image createPreview (const juce::AudioSampleBuffer* buffer, int width);

    bool isLoading() const noexcept { return state->loading.load(); }
    bool isRebuildPending() const noexcept { return rebuildPending; }

    /** True when a finished path is shown (left or right not empty). */
    bool hasPaths() const;

    /** Copies of the current paths (under the lock). */
    juce::Path getLeftPath() const;
    juce::Path getRightPath() const;

    /** How often the loading thread was started. */
    int getNumRebuildsStarted() const noexcept { return numRebuilds; }

    /** How often the loading thread published paths (counted after it let go of them). */
    int getNumPathsPublished() const noexcept { return state->numPublished.load(); }

    /** Passes left running after the bounded wait that have not ended yet
        (all thumbnails). */
    static int getNumPassesLeftRunning() noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleAsyncUpdate() override;

    //==============================================================================
    /** The envelope of one channel, fed in blocks: forward points on the
        positive peaks of each step, backward points on the negative peaks, in
        sample units with y = -amplitude. */
    class Envelope
    {
    public:
        /** For n samples drawn into width pixels. */
        Envelope (juce::int64 numSamples, int width);

        /** The next samples, from position start on (blocks in order). */
        void add (const float* data, juce::int64 start, int num) noexcept;

        /** The closed path; empty for no samples. Checks shouldExit between points. */
        juce::Path createPath (const std::function<bool()>& shouldExit = {}) const;

        juce::int64 getStep() const noexcept { return step; }
        float getMinimum() const noexcept { return minimum; }
        float getMaximum() const noexcept { return maximum; }

    private:
        void addSegment (const float* data, juce::int64 start, int num) noexcept;

        juce::int64 n, step;
        std::vector<float> forwardMax, backwardMin;
        float minimum = 0.0f, maximum = 0.0f;
        bool any = false;
    };

    /** Scales a channel's path into its area (in place), following the data's
        range; see the class notes. */
    static void scalePath (juce::Path& p, juce::Rectangle<float> area, float dataMin, float dataMax, bool normalise);

private:
    /** What the thumbnail and its loading thread share; a pass keeps it
        alive until it ends. */
    struct State
    {
        juce::CriticalSection lock;
        OrvaAudioThumbnail* owner = nullptr; // null once the thumbnail is gone

        std::shared_ptr<juce::AudioFormatReader> reader;
        // Taken for a pass's reads: a pass left inside a read still uses the reader.
        std::shared_ptr<std::mutex> readerUse;
        juce::int64 readerStart = 0, readerLength = 0;
        juce::var leftBuffer, rightBuffer;
        juce::Path leftPath, rightPath;
        bool stereo = false;

        int pathWidth = 0, pathHeight = 0; // the size a pass builds for
        bool normalise = false;
        juce::uint32 generation = 0;       // a pass publishes only its own

        std::atomic<bool> loading { true };
        std::atomic<bool> repaintPending { false };
        std::atomic<int> numPublished { 0 };
    };

    class LoadingThread : public juce::Thread
    {
    public:
        explicit LoadingThread (std::shared_ptr<State> state);
        void run() override;

        /** One pass on the calling thread; shouldExit is asked between steps. */
        static void build (State& s, const std::function<bool()>& shouldExit);

    private:
        std::shared_ptr<State> state;
    };

    void startRebuild();
    void stopLoadingThread();
    bool hasData() const;
    void drawSection (juce::Graphics& g, juce::Rectangle<int> area, bool dimmed);

    std::shared_ptr<State> state;
    std::unique_ptr<LoadingThread> loadingThread;

    double lengthInSeconds = 0.0;
    int leftDim = -1, rightDim = -1;

    bool normalise = false;
    bool rebuildOnResize = true;
    bool rebuildPending = false;
    bool drawGrid = false;
    int numRebuilds = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaAudioThumbnail)
};

} // namespace orva
