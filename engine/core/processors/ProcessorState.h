#pragma once

#include <functional>

#include <juce_data_structures/juce_data_structures.h>

#include "engine/core/services/BoundedParsing.h"

namespace orva {

class Processor;
class Chain;

/** The compressed text form of a state: the binary value-tree stream, zlib
    level 9, written with juce::MemoryBlock::toBase64Encoding() (the byte
    count, a point, then six bits per character). Any thread.
*/
juce::String valueTreeToCompressedBase64 (const juce::ValueTree& v);

/** Reads the text form back; an invalid tree when the text does not decode
    or goes beyond the limits, whose byte count is that of the decompressed
    stream. Any thread but the audio thread. */
juce::ValueTree compressedBase64ToValueTree (const juce::String& text, ParseLimits limits = {});

/** The text form of a processor's state. With contentOnly set, the interface
    content of a processor with scripting content (an empty string for any
    other processor). With copyToClipboard set (and contentOnly not), the text
    in double quotes also goes to the system clipboard. Message thread.
*/
juce::String getProcessorStateAsBase64 (Processor* p, bool copyToClipboard, bool contentOnly);

/** What writes text to the system clipboard: the interface registers the
    framework's clipboard at start-up; without it nothing is copied. */
void setClipboardWriter (std::function<void (const juce::String&)> writer);

/** Writes the text with the registered writer; nothing without one. Message thread. */
void writeToClipboard (const juce::String& text);

/** Rebuilds the processors of a chain from a "ChildProcessors" tree: clears
    the chain (the old processors are deleted later), then creates one
    processor per child tree through the chain's factory type. A child with a
    type the factory doesn't list is skipped with a console message. Returns
    true when every child tree gave a processor. Message thread or the loading
    thread while the audio is suspended.
*/
bool restoreChainFromValueTree (Chain& chain, const juce::ValueTree& childProcessors);

} // namespace orva
