#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/widgets/OrvaAudioThumbnail.h"

namespace orva
{

/** A waveform with sample areas: translucent rectangles over it whose two
    edges the user drags to select sample ranges. Converts pixels into
    samples and tells its listeners which area changed. Message thread.

    Subclasses say where the samples come from (getSampleRate(), the
    thumbnail's length) and how the areas follow the source (updateRanges()).
*/
class AudioDisplayComponent : public juce::Component
{
public:
    /** Told after the user dragged an area. Held weakly. */
    class Listener
    {
    public:
        virtual ~Listener();

        /** The area at that index changed (-1: none was dragged). */
        virtual void rangeChanged (AudioDisplayComponent* display, int areaIndex) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** One selectable range of samples over the waveform. */
    class SampleArea : public juce::Component
    {
    public:
        enum Type
        {
            PlayArea = 0,
            SampleStartArea,
            LoopArea,
            LoopCrossfadeArea
        };

        /** Width of the two grabbable edges. */
        static constexpr int edgeWidth = 5;

        /** The narrowest an area can be dragged. */
        static constexpr int minimumWidth = 10;

        SampleArea (int type, AudioDisplayComponent& display);
        ~SampleArea() override;

        int getAreaType() const noexcept { return type; }
        juce::Colour getAreaColour() const;

        juce::Range<int> getSampleRange() const noexcept { return range; }

        /** Stores the range and repaints. */
        void setSampleRange (juce::Range<int> newRange);

        bool isAreaEnabled() const noexcept { return areaEnabled; }

        /** Lets both edges take clicks or not, repaints. */
        void setAreaEnabled (bool shouldBeEnabled);

        /** Switches the bounds constraint on (unless both ranges are empty) with
            the pixel positions of both sample ranges as the allowed left-border
            and right-border ranges. */
        void setAllowedPixelRanges (juce::Range<int> leftSamples, juce::Range<int> rightSamples);

        bool isConstrained() const noexcept { return useConstraint; }
        juce::Range<int> getAllowedLeft() const noexcept { return { leftMin, leftMax }; }
        juce::Range<int> getAllowedRight() const noexcept { return { rightMin, rightMax }; }

        /** The x position of the sample in the display's coordinates. */
        int getXForSample (int sample) const;

        /** The sample at x (in the coordinates of this area's parent). */
        int getSampleForX (int xInParent) const;

        /** The texts the two edges show under the mouse. */
        void setEdgeTooltips (const juce::String& left, const juce::String& right);
        juce::String getLeftEdgeTooltip() const;
        juce::String getRightEdgeTooltip() const;

        void showLeftEdge (bool shouldShow);
        void showRightEdge (bool shouldShow);

        juce::Component* getLeftEdge() const noexcept;
        juce::Component* getRightEdge() const noexcept;

        bool isLeftEdgeGrabbed() const noexcept { return leftEdgeClicked; }

        /** Applies the width, the display's bounds and the constraint to the current bounds. */
        void constrainBounds();

        void resized() override;
        void paint (juce::Graphics& g) override;

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

    private:
        class AreaEdge;
        class EdgeLookAndFeel;

        int type;
        AudioDisplayComponent& display;
        std::unique_ptr<EdgeLookAndFeel> edgeLaf;
        std::unique_ptr<AreaEdge> leftEdge, rightEdge;

        juce::Range<int> range;
        bool areaEnabled = false;
        bool leftEdgeClicked = false;
        int widthAtMouseDown = 0;

        bool useConstraint = false;
        int leftMin = 0, leftMax = 0, rightMin = 0, rightMax = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleArea)
    };

    AudioDisplayComponent();
    ~AudioDisplayComponent() override;

    /** Recomputes the areas from the source, leaving the one given alone. */
    virtual void updateRanges (SampleArea* areaToSkip = nullptr) = 0;

    /** The rate of the shown samples. */
    virtual double getSampleRate() const = 0;

    /** The drawing gain of the waveform. */
    virtual float getNormalizedPeak() { return 1.0f; }

    /** Places every area over the waveform from its sample range (skipping
        the one given); the edges show the range's samples, and the thumbnail
        dims what lies outside the first area. Nothing while no sample is shown. */
    void refreshSampleAreaBounds (SampleArea* areaToSkip = nullptr);

    /** The x of a sample over n samples at the width: the nearest pixel to
        width * sample / n, the sample limited to 0 .. n (n: the right edge). */
    static int getXForSample (int sample, int numSamples, int width);

    /** The other way: the nearest sample to n * x / width, x limited to the
        width. The sample of getXForSample (s) is s while a sample has a
        pixel of its own, and the x of getSampleForX (x) is x while a pixel
        holds a sample or more. */
    static int getSampleForX (int x, int numSamples, int width);

    /** The sample under the mouse when it last moved over the display. */
    int getSampleUnderMouse() const noexcept { return sampleUnderMouse; }

    void addAreaListener (Listener* l);
    void removeAreaListener (Listener* l);

    /** Tells the listeners (last to first) which area was dragged, then repaints. */
    void notifyListeners();

    /** During a drag: the dragged area's range follows its bounds. */
    void updateAreaFromDrag (SampleArea* area);

    void setCurrentArea (SampleArea* area) noexcept { currentArea = area; }
    SampleArea* getCurrentArea() const noexcept { return currentArea; }

    int getNumSampleAreas() const noexcept { return areas.size(); }
    SampleArea* getSampleArea (int index) const noexcept { return areas[index]; }
    int getAreaIndex (const SampleArea* area) const noexcept { return areas.indexOf (const_cast<SampleArea*> (area)); }

    /** All samples the display spans: the sample rate times the thumbnail's length. */
    int getTotalSampleAmount() const;

    /** Stores the position (0..1) and repaints when it changed. */
    void setPlaybackPosition (double position);
    double getPlaybackPosition() const noexcept { return playbackPosition; }

    OrvaAudioThumbnail* getThumbnail() const noexcept { return preview.get(); }

    /** Set by the scripted interface's waveform for displays it creates. */
    void setScriptDisplay (bool isScript) noexcept { scriptDisplay = isScript; }
    bool isScriptDisplay() const noexcept { return scriptDisplay; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;

    /** The x of each line of the sample grid over n samples at the width:
        one line a sample once a sample is more than 9 pixels wide (integer
        division), from x = 0 to x = width; none otherwise. */
    static juce::Array<int> getSampleGridPositions (int width, int numSamples);

    /** One faint line a sample over the full height, under the areas. */
    void drawSampleGrid (juce::Graphics& g);

    /** The playback line inside the first area. */
    void drawPlaybackPosition (juce::Graphics& g);

protected:
    /** Adds an area as a child of the display or of another area. */
    SampleArea* addSampleArea (int type, juce::Component* parent);

    juce::OwnedArray<SampleArea> areas;
    std::unique_ptr<OrvaAudioThumbnail> preview;

private:
    SampleArea* currentArea = nullptr;
    juce::Array<juce::WeakReference<Listener>> listeners;
    double playbackPosition = 0.0;
    int sampleUnderMouse = 0;
    bool scriptDisplay = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioDisplayComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDisplayComponent)
};

} // namespace orva
