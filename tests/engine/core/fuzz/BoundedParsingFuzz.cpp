// Fuzz target for the readers of outside text and trees: the first byte picks
// XML, JSON or a binary value tree, the rest is the input. Whatever is read
// must stay within the nesting limit, and what the framework writes of it must
// read again (text: to the same text after one more round).

#include <cstddef>
#include <cstdint>

#include "engine/core/services/BoundedParsing.h"
#include "tests/FuzzChecks.h"

namespace
{

using orva::BoundedParsing;

using orva::fuzz::check;

constexpr orva::ParseLimits limits { 1024 * 1024, 64 };

int depthOf (const juce::XmlElement& e)
{
    int depth = 0;

    for (auto* child : e.getChildIterator())
        depth = juce::jmax (depth, depthOf (*child));

    return depth + 1;
}

int depthOf (const juce::var& v)
{
    int depth = 0;

    if (auto* array = v.getArray())
        for (const auto& element : *array)
            depth = juce::jmax (depth, depthOf (element));
    else if (auto* object = v.getDynamicObject())
        for (const auto& property : object->getProperties())
            depth = juce::jmax (depth, depthOf (property.value));
    else
        return 0;

    return depth + 1;
}

// The product's format: the framework's single-line format passes a null
// pointer to strlen() when an element with long attribute lines follows text.
juce::String write (const juce::XmlElement& xml)
{
    return xml.toString();
}

juce::MemoryBlock write (const juce::ValueTree& v)
{
    juce::MemoryOutputStream out;
    v.writeToStream (out);
    return out.getMemoryBlock();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const auto* input = data + 1;
    const auto inputSize = size - 1;

    switch (data[0] % 3)
    {
        case 0:
        {
            const auto first = BoundedParsing::parseXml (input, inputSize, limits);
            check ((first.xml == nullptr) != first.error.isEmpty());

            if (first.xml == nullptr)
                break;

            check (depthOf (*first.xml) <= limits.maxDepth);

            // Blank text and CDATA may change once; then the text is stable.
            const auto second = BoundedParsing::parseXml (write (*first.xml), limits);
            check (second.xml != nullptr);
            const auto text = write (*second.xml);
            const auto third = BoundedParsing::parseXml (text, limits);
            check (third.xml != nullptr && write (*third.xml) == text);
            break;
        }

        case 1:
        {
            const auto* chars = reinterpret_cast<const char*> (input);

            // Text reaches the reader as a juce::String, whatever its bytes.
            if (! juce::CharPointer_UTF8::isValidString (chars, (int) inputSize))
                break;

            const auto parsed = BoundedParsing::parseJson (juce::String::fromUTF8 (chars, (int) inputSize), limits);

            if (parsed.error.isEmpty())
            {
                check (parsed.value.isArray() || parsed.value.isObject());
                check (depthOf (parsed.value) <= limits.maxDepth);
                juce::JSON::toString (parsed.value);
            }
            else
                check (parsed.value.isVoid());

            break;
        }

        default:
        {
            const auto first = BoundedParsing::readValueTree (input, inputSize, limits);
            check (first.tree.isValid() == first.error.isEmpty());

            if (! first.tree.isValid())
                break;

            const auto bytes = write (first.tree);
            const auto second = BoundedParsing::readValueTree (bytes.getData(), bytes.getSize(), limits);
            check (second.tree.isValid() && write (second.tree) == bytes);
            break;
        }
    }

    return 0;
}
