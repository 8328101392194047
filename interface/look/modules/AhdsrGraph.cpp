/*
 * Turns the envelope's attributes into closed paths, one for the whole shape and one for each
 * stage, and paints them with the running stage highlighted. A timer tick copies the module's
 * values, rebuilds the paths if they differ and then fetches the stage and its start time.
 * Painting works from those cached members and asks the module only for the engine's uptime, so
 * the dot's place is worked out afresh at each paint. The paths depend on the component's size as
 * well, which is why resizing rebuilds them too.
 */
#include "interface/look/modules/AhdsrGraph.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/modules/modulators/AhdsrEnvelope.h"

#include <cmath>

namespace orva {

namespace {

constexpr int margin = 3;
using State = AhdsrEnvelope::AhdsrEnvelopeState;

} // namespace

bool AhdsrGraph::Attributes::operator== (const Attributes& o) const noexcept
{
    return attack == o.attack && attackLevel == o.attackLevel && hold == o.hold && decay == o.decay
        && sustain == o.sustain && release == o.release && attackCurve == o.attackCurve;
}

AhdsrGraph::AhdsrGraph (Processor* p) : processor (p)
{
    setColour (bgColour, juce::Colours::transparentBlack);
    setColour (fillColour, juce::Colours::white.withAlpha ((juce::uint8) 0x19));
    setColour (lineColour, juce::Colour (0xffd3d3d3).withAlpha ((juce::uint8) 76));
    setColour (outlineColour, juce::Colours::lightgrey.withAlpha ((juce::uint8) 25));

    // Another kind of module gets no timer, so its attributes stay at zero and only resizing
    // rebuilds its graph.
    if (dynamic_cast<AhdsrEnvelope*> (p) != nullptr)
        startTimer (50);
}

AhdsrGraph::~AhdsrGraph()
{
    stopTimer();
}

void AhdsrGraph::timerCallback()
{
    // The module is held weakly. Once it is deleted the cast gives null, the tick ends here
    // uncounted and the last shape stays on show.
    auto* envelope = dynamic_cast<AhdsrEnvelope*> (processor.get());

    if (envelope == nullptr)
        return;

    ++numTicks;

    Attributes now;
    now.attack = envelope->getAttribute (AhdsrEnvelope::Attack);
    now.attackLevel = envelope->getAttribute (AhdsrEnvelope::AttackLevel);
    now.hold = envelope->getAttribute (AhdsrEnvelope::Hold);
    now.decay = envelope->getAttribute (AhdsrEnvelope::Decay);
    now.sustain = envelope->getAttribute (AhdsrEnvelope::Sustain);
    now.release = envelope->getAttribute (AhdsrEnvelope::Release);
    now.attackCurve = envelope->getAttribute (AhdsrEnvelope::AttackCurve);

    // Runs before the repaint below, so the highlighted area and the dot are never drawn on paths
    // of older values.
    if (now != attributes)
    {
        attributes = now;
        rebuildGraph();
    }

    displayState = envelope->getDisplayState();
    displayTime = envelope->getDisplayStateTime();
    repaint();
}

// A fifth root spreads short times out: 20000 ms takes 0.2 of the inner width, and 625 ms, a 32nd
// of that, still takes 0.1. Negative and non-finite times count as 0; longer times are not capped
// here.
float AhdsrGraph::getTimeWidth (float ms) const
{
    const auto w = (float) (getWidth() - 2 * margin);
    const auto t = juce::jmax (0.0f, std::isfinite (ms) ? ms : 0.0f);
    return std::pow (t / 20000.0f, 0.2f) * w * 0.2f;
}

// The limits keep the base of the power between 0 and 1. 0 dB lands on the top margin (y = 3),
// -100 dB on the bottom line, and -50 dB at about 0.76 of the inner height below the top margin.
float AhdsrGraph::getLevelY (float decibels) const
{
    const auto h = (float) (getHeight() - 2 * margin);
    const auto db = juce::jlimit (-100.0f, 0.0f, std::isfinite (decibels) ? decibels : -100.0f);
    return h * std::pow (1.0f - (db + 100.0f) / 100.0f, 0.4f) + (float) margin;
}

void AhdsrGraph::rebuildGraph()
{
    ++numRebuilds;

    for (auto* p : { &envelopePath, &attackPath, &holdPath, &decayPath, &releasePath })
    {
        p->clear();
        p->setUsingNonZeroWinding (true);
    }

    const auto w = (float) (getWidth() - 2 * margin);
    const auto bottom = (float) (getHeight() - 2 * margin) + (float) margin;
    const auto left = (float) margin;

    // A sustain above the attack level lifts the peak to the sustain, so the decay never climbs.
    const auto peak = getLevelY (juce::jmax (attributes.attackLevel, attributes.sustain));
    sustainY = getLevelY (attributes.sustain);

    const auto sustainEnd = 0.8f * w;
    const auto attackEnd = left + getTimeWidth (attributes.attack);
    const auto holdEnd = attackEnd + getTimeWidth (attributes.hold);
    // The decay gets four times the usual width but stops where the release starts. With w = 200,
    // a 20000 ms attack, no hold and a 625 ms decay it ends at 3 + 40 + 80 = 123, short of the
    // limit of 160.
    const auto decayEnd = juce::jmin (sustainEnd, holdEnd + 4.0f * getTimeWidth (attributes.decay));
    const auto releaseEnd = sustainEnd + getTimeWidth (attributes.release);

    // 0 puts the control point at peak height, so the attack rises fast first; 1 puts it on the
    // bottom line for a slow start; 0.5 puts it midway on the chord, which gives a straight line.
    const auto curve = juce::jlimit (0.0f, 1.0f, attributes.attackCurve);
    const juce::Point<float> attackControl ((left + attackEnd) * 0.5f, peak + (bottom - peak) * curve);

    attackPath.startNewSubPath (left, bottom);
    attackPath.quadraticTo (attackControl, { attackEnd, peak });
    attackPath.lineTo (attackEnd, bottom);
    attackPath.closeSubPath();

    holdPath.startNewSubPath (attackEnd, bottom);
    holdPath.lineTo (attackEnd, peak);
    holdPath.lineTo (holdEnd, peak);
    holdPath.lineTo (holdEnd, bottom);
    holdPath.closeSubPath();

    decayPath.startNewSubPath (holdEnd, bottom);
    decayPath.lineTo (holdEnd, peak);
    decayPath.quadraticTo ({ holdEnd, sustainY }, { decayEnd, sustainY });
    decayPath.lineTo (sustainEnd, sustainY);
    decayPath.lineTo (sustainEnd, bottom);
    decayPath.closeSubPath();

    releasePath.startNewSubPath (sustainEnd, bottom);
    releasePath.lineTo (sustainEnd, sustainY);
    releasePath.quadraticTo ({ sustainEnd, bottom }, { releaseEnd, bottom });
    releasePath.closeSubPath();

    // Uses the same corner and control points as the stage paths above. Change both together, or
    // the highlight leaves the outline.
    envelopePath.startNewSubPath (left, bottom);
    envelopePath.quadraticTo (attackControl, { attackEnd, peak });
    envelopePath.lineTo (holdEnd, peak);
    envelopePath.quadraticTo ({ holdEnd, sustainY }, { decayEnd, sustainY });
    envelopePath.lineTo (sustainEnd, sustainY);
    envelopePath.quadraticTo ({ sustainEnd, bottom }, { releaseEnd, bottom });
    envelopePath.closeSubPath();
}

// The stage time sets how fast the dot crosses the area, so it is not always the attribute itself:
// a 400 ms decay is crossed in 200 ms. Sustain shares the decay's area, which contains the
// plateau, and its tiny time sends the dot to the right end at once.
const juce::Path* AhdsrGraph::getStageArea (int state, float& stageTimeMs) const
{
    switch (state)
    {
        case State::ATTACK:  stageTimeMs = attributes.attack; return &attackPath;
        case State::HOLD:    stageTimeMs = attributes.hold; return &holdPath;
        case State::DECAY:   stageTimeMs = attributes.decay * 0.5f; return &decayPath;
        case State::SUSTAIN: stageTimeMs = 0.001f; return &decayPath;
        case State::RELEASE: stageTimeMs = attributes.release * 0.8f; return &releasePath;
        default:             stageTimeMs = 0.0f; return nullptr;
    }
}

bool AhdsrGraph::getDotPosition (juce::Point<float>& centre) const
{
    float stageTime = 0.0f;
    const auto* area = getStageArea (displayState, stageTime);
    auto* p = processor.get();

    if (area == nullptr || area->isEmpty() || p == nullptr)
        return false;

    const auto uptime = p->getEngine() != nullptr ? p->getEngine()->getUptime() : 0.0;
    // The clock runs in seconds and the stage in ms. With 0.05 s elapsed in a 200 ms attack this
    // is 0.25. A stage of zero length counts as finished.
    auto progress = stageTime > 0.0f ? (uptime - displayTime) * 1000.0 / (double) stageTime : 1.0;
    progress = juce::jlimit (0.01, 1.0, std::isfinite (progress) ? progress : 1.0);

    const auto bounds = area->getBounds();
    const auto x = bounds.getX() + (float) progress * bounds.getWidth();

    // Keeps the part of a vertical line that lies inside the shape, so its upper end is on the
    // curve. The line stops one pixel above the bottom, so no dot appears where the envelope is
    // lower than that.
    const auto inside = envelopePath.getClippedLine ({ x, 0.0f, x, (float) getHeight() - 4.0f }, false);

    if (inside.getLength() <= 0.0f)
        return false;

    centre = { x, juce::jmin (inside.getStartY(), inside.getEndY()) };
    return true;
}

void AhdsrGraph::paint (juce::Graphics& g)
{
    juce::Colour highlight;

    if (flatDesign)
    {
        g.fillAll (findColour (bgColour));
        g.setColour (findColour (fillColour));
        g.fillPath (envelopePath);
        g.setColour (findColour (lineColour));
        g.strokePath (envelopePath, juce::PathStrokeType (1.0f));
        highlight = findColour (outlineColour);
    }
    else
    {
        GlobalOrvaLookAndFeel::fillStyledPath (g, envelopePath, getWidth(), getHeight(), true);
        g.setColour (findColour (lineColour));
        g.strokePath (envelopePath, juce::PathStrokeType (1.0f));
        highlight = juce::Colours::lightgrey.withAlpha ((juce::uint8) 25);
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 25));
    g.drawRect (getLocalBounds(), 1);

    float stageTime = 0.0f;
    const auto* area = getStageArea (displayState, stageTime);

    if (area == nullptr)
        return;

    g.setColour (highlight);
    g.fillPath (*area);

    juce::Point<float> dot;

    if (getDotPosition (dot))
    {
        // The line colour is translucent by default, so the dot takes it at full opacity.
        g.setColour (findColour (lineColour).withAlpha (1.0f));
        g.fillEllipse (dot.x - 3.0f, dot.y - 3.0f, 6.0f, 6.0f);
    }
}

} // namespace orva
