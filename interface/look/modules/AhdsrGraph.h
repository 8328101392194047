#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/processors/Processor.h"

namespace orva {

/** The shape of an AHDSR envelope drawn from its attributes, with a dot that
    moves along the stage the last started voice is in.

    Connected to an AhdsrEnvelope it polls the module every 50 ms: the paths
    are rebuilt only when one of the seven shape attributes changed, every
    other tick only repaints. A module of another kind gives a still graph.
    Message thread.
*/
class AhdsrGraph : public juce::Component,
                   public juce::Timer
{
public:
    enum ColourIds
    {
        bgColour = 0,
        fillColour,
        lineColour,
        outlineColour
    };

    /** The seven values the shape is drawn from, as the module reports them
        (times in ms, levels in dB). */
    struct Attributes
    {
        float attack = 0.0f, attackLevel = 0.0f, hold = 0.0f, decay = 0.0f,
              sustain = 0.0f, release = 0.0f, attackCurve = 0.0f;

        bool operator== (const Attributes& o) const noexcept;
        bool operator!= (const Attributes& o) const noexcept { return ! (*this == o); }
    };

    explicit AhdsrGraph (Processor* p);
    ~AhdsrGraph() override;

    /** The panel's look: the own colours fill the background and the shape. */
    void setFlatDesign (bool shouldBeFlat) { flatDesign = shouldBeFlat; repaint(); }

    /** One tick: reads the module, rebuilds when the shape changed, repaints. */
    void timerCallback() override;

    void paint (juce::Graphics& g) override;
    void resized() override { rebuildGraph(); }

    /** Builds the five paths for the cached attributes and the current size. */
    void rebuildGraph();

    /** The x offset (from the left margin) a time in ms takes. */
    float getTimeWidth (float ms) const;

    /** The y position of a level in dB. */
    float getLevelY (float decibels) const;

    /** The stage area the display state chooses (null for retrigger and idle)
        and the stage's time in ms. */
    const juce::Path* getStageArea (int displayState, float& stageTimeMs) const;

    /** Where the dot is drawn for the current state, false when none is. */
    bool getDotPosition (juce::Point<float>& centre) const;

    const Attributes& getCachedAttributes() const noexcept { return attributes; }
    int getNumRebuilds() const noexcept { return numRebuilds; }
    int getNumTicks() const noexcept { return numTicks; }

    const juce::Path& getEnvelopePath() const noexcept { return envelopePath; }
    const juce::Path& getAttackPath() const noexcept { return attackPath; }
    const juce::Path& getHoldPath() const noexcept { return holdPath; }
    const juce::Path& getDecayPath() const noexcept { return decayPath; }
    const juce::Path& getReleasePath() const noexcept { return releasePath; }

    /** The sustain line's y in the last rebuild. */
    float getSustainY() const noexcept { return sustainY; }

private:
    juce::WeakReference<Processor> processor;
    bool flatDesign = false;
    Attributes attributes;
    int displayState = 6;
    double displayTime = 0.0;
    float sustainY = 0.0f;
    int numRebuilds = 0, numTicks = 0;

    juce::Path envelopePath, attackPath, holdPath, decayPath, releasePath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AhdsrGraph)
};

} // namespace orva
