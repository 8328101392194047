#pragma once

namespace orva {

/** What a modulation signal drives (Modulation::Mode): named here, below the
    modulators, because the factories that make modulators pass it on. */
struct ModulationModes
{
    enum Mode
    {
        GainMode = 0,
        PitchMode,
        PanMode
    };
};

} // namespace orva
