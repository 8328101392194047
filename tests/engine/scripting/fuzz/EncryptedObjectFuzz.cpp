// Fuzz target for the encrypted object files of the script File object: the
// first byte chooses how many of the next bytes are the key (1 to 8), the
// rest is the file's text. The text form is never trusted for more bytes
// than it holds; what reads back is written and read back again.

#include "engine/scripting/api/objects/ScriptFile.h"
#include "tests/FuzzChecks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

using orva::fuzz::check;
using orva::ScriptingObjects::ScriptFile;

void checkText (const juce::String& text, const juce::String& key)
{
    juce::MemoryBlock bytes;

    if (ScriptFile::bytesFromMemoryBlockText (text, bytes))
    {
        check (bytes.getSize() <= text.getNumBytesAsUTF8());

        juce::MemoryBlock again;
        check (ScriptFile::bytesFromMemoryBlockText (bytes.toBase64Encoding(), again));
        check (again.getSize() == bytes.getSize());
        check (bytes.isEmpty() || memcmp (again.getData(), bytes.getData(), bytes.getSize()) == 0);
    }

    const auto value = ScriptFile::decryptObjectText (text, key);

    if (value.isVoid())
        return;

    check (value.isArray() || value.isObject());

    // written again with the same key, it reads back as the same kind of value
    const auto reread = ScriptFile::decryptObjectText (ScriptFile::encryptObjectText (value, key), key);
    check (reread.isArray() == value.isArray() && reread.isObject() == value.isObject());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;

    const auto keyLength = juce::jmin ((size_t) (data[0] % 8) + 1, size - 1);
    const auto* key = reinterpret_cast<const char*> (data + 1);
    const auto* text = key + keyLength;
    const auto textLength = size - 1 - keyLength;

    if (! juce::CharPointer_UTF8::isValidString (key, (int) keyLength)
        || ! juce::CharPointer_UTF8::isValidString (text, (int) textLength))
        return 0;

    checkText (juce::String::fromUTF8 (text, (int) textLength), juce::String::fromUTF8 (key, (int) keyLength));
    return 0;
}
