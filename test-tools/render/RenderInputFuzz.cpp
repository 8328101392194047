// Fuzz target for the render rig's input readers: the data is read both as a
// MIDI file and, when it is valid UTF-8, as a note list.

#include "test-tools/render/RenderInput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using orva::render::RenderInput;

    RenderInput input;
    juce::String error;

    if (RenderInput::fromMidiFileData (data, size, input, error))
        for (const auto& m : input.messages)
            if (! (m.seconds >= 0.0) || m.message.isMetaEvent())
                __builtin_trap();

    const auto* text = reinterpret_cast<const char*> (data);

    if (juce::CharPointer_UTF8::isValidString (text, (int) size))
    {
        if (RenderInput::fromNoteList (juce::String::fromUTF8 (text, (int) size), input, error))
            for (size_t i = 1; i < input.messages.size(); ++i)
                if (input.messages[i].seconds < input.messages[i - 1].seconds)
                    __builtin_trap();
    }

    return 0;
}
