#pragma once

namespace orva {

/** The modulation side of modulators and modulator chains. */
class Modulation
{
public:
    /** What a modulation signal drives; given by the most-derived constructor, never changed. */
    enum Mode
    {
        GainMode = 0,
        PitchMode,
        PanMode
    };
};

} // namespace orva
