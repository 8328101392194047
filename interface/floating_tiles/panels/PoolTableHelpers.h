#pragma once

#include "engine/files/Pool.h"
#include "interface/paths/PathFactory.h"

#include <juce_graphics/juce_graphics.h>

namespace orva {

/** The pool tables' row buttons and item previews. Message thread (or a
    worker that owns the item).
*/
struct PoolTableHelpers
{
    /** The icons of the rows' buttons: "preview" and "reload". */
    class Factory : public PathFactory
    {
    public:
        Factory() = default;
        ~Factory() override;

        juce::String getId() const override { return "Pool Table Icons"; }

        /** The icon of a name (normalised first); empty for names it lacks. */
        juce::Path createPath (const juce::String& name) override;
    };

    /** Previews are drawn at least this and at most this wide. */
    static constexpr int minPreviewWidth = 1, maxPreviewWidth = 4096;

    /** The notes of the file's first track, white on clear, w x 200. */
    static juce::Image getPreviewImage (const juce::MidiFile& file, int width);

    /** The MIDI file of a pool entry (the missing placeholder without one). */
    static juce::Image getPreviewImage (const SharedFileReference<juce::MidiFile>* file, int width);

    /** Every sample's key and velocity area, w x 128 (a row per velocity).
        Keys and velocities are taken within 0..127, a high end below its low
        end as the low end. Not a sample map: the missing placeholder, w x 150. */
    static juce::Image getPreviewImage (const juce::ValueTree& sampleMap, int width);

    /** An image narrowed to the width, the top of a tall strip (its first
        frames), else at most 500 high; the missing placeholder without one. */
    static juce::Image getPreviewImage (const juce::Image& image, int width);

    /** Each channel's peaks per pixel column, w x 150 (the placeholder
        without a buffer or samples). */
    static juce::Image getPreviewImage (const juce::AudioBuffer<float>* buffer, int width);

    /** The area of one sample in a preview of that width (ranges as above). */
    static juce::Rectangle<int> getSampleArea (const juce::ValueTree& sample, int width);
};

} // namespace orva
