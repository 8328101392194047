#pragma once

namespace orva {

/** A module that changes how it renders when the engine enters or leaves
    non-realtime (offline) rendering. */
class NonRealtimeProcessor
{
public:
    virtual ~NonRealtimeProcessor() = default;

    /** Audio thread, at the start of a block, with the audio lock held. */
    virtual void nonRealtimeModeChanged (bool isNonRealtime) noexcept = 0;
};

} // namespace orva
