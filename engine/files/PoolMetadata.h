#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include "engine/files/Pool.h"

namespace orva
{

// The metadata fillers, getSubDirectoryType and getDataSize of every pooled
// data type are declared in engine/files/Pool.h.

/** Length of a MIDI file in sixteenth notes: the latest end of its tracks
    times 4 over its ticks per quarter note (96 when its time format isn't
    positive). */
int getMidiFileLengthInSixteenths (const juce::MidiFile& file);

/** A grey box with a black outline and "Missing" in its middle, standing in
    for an image that can't be loaded. Message thread or a worker. */
juce::Image createMissingImagePlaceholder (int width, int height);

} // namespace orva
