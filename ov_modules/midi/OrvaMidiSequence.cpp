/*
 * Stores a sequence's length, metre and loop range in a value tree and reads them back, replacing
 * all five values even when the tree lacks some of them. A restore leaves the loop start no later
 * than the loop end.
 */
#include "ov_modules/midi/OrvaMidiSequence.h"

#include <cmath>

namespace orva {

namespace {
const juce::Identifier timeSignatureType ("TimeSignature");
const juce::Identifier numBarsId ("NumBars");
const juce::Identifier nominatorId ("Nominator");
const juce::Identifier denominatorId ("Denominator");
const juce::Identifier loopStartId ("LoopStart");
const juce::Identifier loopEndId ("LoopEnd");

// A value that is no finite number counts as missing.
double readNumber (const juce::ValueTree& v, const juce::Identifier& id, double defaultValue)
{
    // The check comes after the conversion to double. A NaN let through here would also slip past
    // the ordering of the loop range, since comparisons with NaN are false.
    const double d = v.getProperty (id, defaultValue);
    return std::isfinite (d) ? d : defaultValue;
}
} // namespace

juce::ValueTree OrvaMidiSequence::TimeSignature::exportAsValueTree() const
{
    juce::ValueTree v (timeSignatureType);
    v.setProperty (numBarsId, numBars, nullptr);
    v.setProperty (nominatorId, nominator, nullptr);
    v.setProperty (denominatorId, denominator, nullptr);
    v.setProperty (loopStartId, loopStart, nullptr);
    v.setProperty (loopEndId, loopEnd, nullptr);
    return v;
}

void OrvaMidiSequence::TimeSignature::restoreFromValueTree (const juce::ValueTree& v)
{
    numBars = readNumber (v, numBarsId, 0.0);
    nominator = readNumber (v, nominatorId, 4.0);
    denominator = readNumber (v, denominatorId, 4.0);

    loopStart = readNumber (v, loopStartId, 0.0);

    if (loopStart > loopEnd)
        loopEnd = loopStart;

    loopEnd = readNumber (v, loopEndId, 1.0);

    // An inverted range collapses onto its end: stored values 0.8 and 0.3 give 0.3 for both.
    if (loopEnd < loopStart)
        loopStart = loopEnd;
}

} // namespace orva
