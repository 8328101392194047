#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "ov_core/processors/RestorableObject.h"

namespace orva {

/** A MIDI sequence of the MIDI player. For now it carries the type that
    every sequence stores with its state: its time signature and loop range.
*/
class OrvaMidiSequence
{
public:
    /** Length, metre and loop range of a sequence, stored as a "TimeSignature"
        tree. After every restore loopStart <= loopEnd. A plain value; use it
        from one thread at a time.
    */
    struct TimeSignature : public RestorableObject
    {
        /** A tree "TimeSignature" with "NumBars", "Nominator", "Denominator",
            "LoopStart" and "LoopEnd", in this order.
        */
        juce::ValueTree exportAsValueTree() const override;

        /** Reads the five values (missing ones take their defaults) and
            keeps the loop range ordered. The tree's type is not checked.
        */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        double numBars = 0.0;     ///< length in bars
        double nominator = 4.0;   ///< beats per bar
        double denominator = 4.0; ///< note value of one beat
        double loopStart = 0.0;   ///< loop start, 0 to 1 of the sequence
        double loopEnd = 1.0;     ///< loop end, 0 to 1 of the sequence
    };
};

/** The fixed texts of the module that plays MIDI sequences. */
struct MidiPlayerTexts
{
    static constexpr const char* name = "MIDI Player";
    static constexpr const char* description = "A player for MIDI sequences.";
};

} // namespace orva
