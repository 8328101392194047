// The script's File object: text, JSON, encrypted JSON and audio files at
// one fixed path.

#include "engine/scripting/api/objects/ScriptFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/WholeFileWriter.h"
#include "platform/PlatformServices.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "engine/scripting/interpreter/ScriptJson.h"
#include "engine/core/data/VariantBuffer.h"

namespace orva::ScriptingObjects
{

namespace
{
// Static casts without a runtime check, so the argument has to be a ScriptFile. That holds because
// the handlers calling this are registered in the ScriptFile constructor and receive the object
// they were registered on.
ScriptFile* asScriptFile (ApiClass* a) noexcept
{
    return static_cast<ScriptFile*> (static_cast<ConstScriptingObject*> (a));
}

// One hook shared by all File objects. It is atomic because setRevealFunction() may run on another
// thread than the message thread, which reads it in show(). Null selects the platform's file
// browser.
std::atomic<ScriptFile::RevealFunction> fileRevealFunction { nullptr };

/** The framework's Blowfish takes at most 72 key bytes: the key's number of
    characters, counted in its UTF-8 bytes. */
juce::BlowFish makeFileCipher (const juce::String& key)
{
    // Writing and reading both build their cipher here, so another way of counting key bytes would
    // leave existing files unreadable. The lower limit of 1 is no replacement for a key: the
    // callers turn an empty one away first.
    const auto numBytes = juce::jlimit (1, 72, key.length());
    return juce::BlowFish (key.toRawUTF8(), numBytes);
}

// Stores the lowest byte first, the inverse of the littleEndianInt() reads in
// applyCipherBlockwise(), so the file text is the same on any processor. The word 0x04030201
// becomes the bytes 01 02 03 04.
void writeLittleEndianWord (juce::uint8* destination, juce::uint32 word) noexcept
{
    destination[0] = (juce::uint8) (word & 0xff);
    destination[1] = (juce::uint8) ((word >> 8) & 0xff);
    destination[2] = (juce::uint8) ((word >> 16) & 0xff);
    destination[3] = (juce::uint8) ((word >> 24) & 0xff);
}

/** Enciphers (or deciphers) each whole 8-byte block on its own. */
void applyCipherBlockwise (const juce::BlowFish& cipher, juce::MemoryBlock& bytes, bool encipher)
{
    auto* data = static_cast<juce::uint8*> (bytes.getData());

    // Comparing i + 8 with the size, rather than i with the size minus 8, keeps the unsigned
    // arithmetic from wrapping for a block shorter than 8 bytes. Bytes after the last whole block
    // stay as they are.
    for (size_t i = 0; i + 8 <= bytes.getSize(); i += 8)
    {
        auto left = juce::ByteOrder::littleEndianInt (data + i);
        auto right = juce::ByteOrder::littleEndianInt (data + i + 4);

        if (encipher)
            cipher.encrypt (left, right);
        else
            cipher.decrypt (left, right);

        writeLittleEndianWord (data + i, left);
        writeLittleEndianWord (data + i + 4, right);
    }
}

/** The 6-bit value of a character of the memory-block text, or -1. */
int memoryBlockSixBitValue (juce::juce_wchar c) noexcept
{
    // The table has to match the one juce::MemoryBlock::toBase64Encoding() writes with: "." is 0,
    // the capitals 1 to 26, the small letters 27 to 52, the digits 53 to 62 and "+" 63. This is
    // not the usual Base64 order, where "A" is 0.
    if (c == '.')
        return 0;
    if (c >= 'A' && c <= 'Z')
        return 1 + (int) (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 27 + (int) (c - 'a');
    if (c >= '0' && c <= '9')
        return 53 + (int) (c - '0');
    if (c == '+')
        return 63;

    // The negative result also ends the counting loop in bytesFromMemoryBlockText(), so it must
    // stay distinct from the valid values 0 to 63.
    return -1;
}

// A view of the audio for the format writer. The pointers lead either straight into the script's
// buffers or into the copies made here from number arrays, so both the script's value and this
// object must outlive their use.
struct ScriptAudioChannels
{
    std::vector<const float*> pointers;
    juce::AudioBuffer<float> copies;
    int numSamples = 0;
};

juce::VariantBuffer* variantBufferOf (const juce::var& v)
{
    // A value that holds no object yields a null pointer here, which the cast passes on, so
    // numbers, strings and arrays all give null.
    return dynamic_cast<juce::VariantBuffer*> (v.getObject());
}

/** Each number as a float; what is no finite number becomes silence, what
    lies beyond the float range its limit. */
void copyNumbersAsFloats (const juce::Array<juce::var>& numbers, float* destination)
{
    constexpr double largest = (double) std::numeric_limits<float>::max();

    for (int i = 0; i < numbers.size(); ++i)
    {
        // The limit is applied before the cast because a double outside the float range has no
        // defined float result. 1e39 becomes the largest float, while infinity and NaN fail the
        // finite test and become 0.
        const auto d = (double) numbers.getReference (i);
        destination[i] = std::isfinite (d) ? (float) juce::jlimit (-largest, largest, d) : 0.0f;
    }
}

/** The channels of a script's audio data; an error text when it has none of
    the accepted shapes. Reads no channel beyond its own length. */
/** The most channels a file of the format can hold: the header's field,
    or what the format itself takes. */
int maxAudioFileChannels (const juce::AudioFormat& format)
{
    if (format.getFormatName().containsIgnoreCase ("flac"))
        return 8;

    return 64; // far beyond any product file; the headers' fields hold 16 bits
}

// Accepts a single buffer, a flat array of numbers, an array of buffers or an array of number
// arrays. An empty result means success. After an error the channels may be partly filled and must
// not be used.
juce::String readAudioChannels (const juce::var& audioData, ScriptAudioChannels& channels)
{
    const juce::String incompatible ("Incompatible data");

    if (auto* buffer = variantBufferOf (audioData))
    {
        // The buffer's samples are used in place, without a copy.
        channels.numSamples = buffer->getSize();
        channels.pointers.push_back (buffer->getReadPointer());
        return {};
    }

    auto* elements = audioData.getArray();

    if (elements == nullptr || elements->isEmpty())
        return incompatible;

    const auto isChannel = [] (const juce::var& v) { return variantBufferOf (v) != nullptr || v.isArray(); };

    // The first element decides how the whole array is read: [0.1, 0.2, 0.3] is one channel of
    // three samples, [[0.1, 0.2], [0.3, 0.4]] is two channels of two. A channel among plain
    // numbers is refused.
    if (! isChannel (elements->getReference (0)))
    {
        // one channel of numbers
        for (const auto& v : *elements)
            if (isChannel (v))
                return incompatible;

        channels.numSamples = elements->size();
        channels.copies.setSize (1, channels.numSamples);
        copyNumbersAsFloats (*elements, channels.copies.getWritePointer (0));
        channels.pointers.push_back (channels.copies.getReadPointer (0));
        return {};
    }

    const bool buffers = variantBufferOf (elements->getReference (0)) != nullptr;
    // Expects a buffer or an array: any other value would have no array to take the size from. The
    // first element has passed isChannel(), and the loop below checks the kind of each element
    // before asking for its length.
    const auto lengthOf = [] (const juce::var& v)
    {
        auto* b = variantBufferOf (v);
        return b != nullptr ? b->getSize() : v.getArray()->size();
    };

    channels.numSamples = lengthOf (elements->getReference (0));

    for (int i = 0; i < elements->size(); ++i)
    {
        const auto& element = elements->getReference (i);

        // Each element must be of the first one's kind. After a leading buffer, an array gives
        // false where true is expected and is refused. After a leading array, a buffer fails the
        // first test and a plain number the second.
        if ((variantBufferOf (element) != nullptr) != buffers || (! buffers && ! element.isArray()))
            return incompatible;

        // The format writer reads the same number of samples from every channel, so a shorter one
        // would be read past its end.
        if (lengthOf (element) != channels.numSamples)
            return "Size mismatch at channel " + juce::String (i);
    }

    if (buffers)
    {
        for (const auto& element : *elements)
            channels.pointers.push_back (variantBufferOf (element)->getReadPointer());

        return {};
    }

    // The full size is set once, before any pointer is taken, because a later resize could move
    // the samples and leave the stored pointers dangling.
    channels.copies.setSize (elements->size(), channels.numSamples);

    for (int i = 0; i < elements->size(); ++i)
    {
        copyNumbersAsFloats (*elements->getReference (i).getArray(), channels.copies.getWritePointer (i));
        channels.pointers.push_back (channels.copies.getReadPointer (i));
    }

    return {};
}

constexpr double lowestAudioFileSampleRate = 1.0;
constexpr double highestAudioFileSampleRate = 768000.0;
} // namespace

//==============================================================================
ScriptFile::ScriptFile (ProcessorWithScriptingContent* owner, const juce::File& f)
    : ConstScriptingObject (owner, 4), file (f)
{
    addConstant ("FullPath", (int) FullPath);
    addConstant ("NoExtension", (int) NoExtension);
    addConstant ("Extension", (int) Extension);
    addConstant ("Filename", (int) Filename);

    // Every function is registered as notOnAudioThread, since they allocate, access the disk or
    // post a message. The handlers capture nothing and get their object back through
    // asScriptFile().
    addFunction ("getParentDirectory", notOnAudioThread, [] (ApiClass* a) { return asScriptFile (a)->getParentDirectory(); });
    addFunction1 ("getChildFile", notOnAudioThread, [] (ApiClass* a, juce::var name) { return asScriptFile (a)->getChildFile (name.toString()); });
    addFunction1 ("toString", notOnAudioThread, [] (ApiClass* a, juce::var formatType)
    {
        return juce::var (asScriptFile (a)->toString (ApiHelpers::toInt (formatType)));
    });
    addFunction ("isFile", notOnAudioThread, [] (ApiClass* a) { return juce::var (asScriptFile (a)->isFile()); });
    addFunction ("isDirectory", notOnAudioThread, [] (ApiClass* a) { return juce::var (asScriptFile (a)->isDirectory()); });
    addFunction ("deleteFileOrDirectory", notOnAudioThread, [] (ApiClass* a) { return juce::var (asScriptFile (a)->deleteFileOrDirectory()); });
    addFunction1 ("writeObject", notOnAudioThread, [] (ApiClass* a, juce::var data) { return juce::var (asScriptFile (a)->writeObject (data)); });
    addFunction1 ("writeString", notOnAudioThread, [] (ApiClass* a, juce::var text) { return juce::var (asScriptFile (a)->writeString (text.toString())); });
    addFunction2 ("writeEncryptedObject", notOnAudioThread, [] (ApiClass* a, juce::var data, juce::var key)
    {
        return juce::var (asScriptFile (a)->writeEncryptedObject (data, key.toString()));
    });
    addFunction3 ("writeAudioFile", notOnAudioThread, [] (ApiClass* a, juce::var data, juce::var sampleRate, juce::var bitDepth)
    {
        // The rate is only converted here. writeAudioFile() checks its range, so text that isn't a
        // number arrives as 0 and is refused there.
        return juce::var (asScriptFile (a)->writeAudioFile (data, (double) sampleRate, ApiHelpers::toInt (bitDepth)));
    });
    addFunction ("loadAsString", notOnAudioThread, [] (ApiClass* a) { return juce::var (asScriptFile (a)->loadAsString()); });
    addFunction ("loadAsObject", notOnAudioThread, [] (ApiClass* a) { return asScriptFile (a)->loadAsObject(); });
    addFunction1 ("loadEncryptedObject", notOnAudioThread, [] (ApiClass* a, juce::var key) { return asScriptFile (a)->loadEncryptedObject (key.toString()); });
    addFunction ("show", notOnAudioThread, [] (ApiClass* a)
    {
        asScriptFile (a)->show();
        return juce::var::undefined();
    });
}

ScriptFile::~ScriptFile() = default;

void ScriptFile::onDoubleClick()
{
    show();
}

juce::String ScriptFile::getPathFromValue (const juce::var& value)
{
    if (value.isString())
        return value.toString();

    if (auto* f = dynamic_cast<ScriptFile*> (value.getObject()))
        return f->getFile().getFullPathName();

    return {};
}

//==============================================================================
juce::var ScriptFile::getParentDirectory() const
{
    // The path of a File object is constant, so navigating creates another object for the same
    // script processor. The returned var holds a reference that keeps it alive.
    return juce::var (new ScriptFile (getScriptProcessor(), file.getParentDirectory()));
}

juce::var ScriptFile::getChildFile (const juce::String& childFileName) const
{
    return juce::var (new ScriptFile (getScriptProcessor(), file.getChildFile (childFileName)));
}

juce::String ScriptFile::toString (int formatType) const
{
    // For a file named "kick.01.wav", NoExtension gives "kick.01", Extension gives ".wav" with its
    // dot, and Filename gives the whole name. Only the last dot counts.
    switch (formatType)
    {
        case FullPath:    return file.getFullPathName();
        case NoExtension: return file.getFileNameWithoutExtension();
        case Extension:   return file.getFileExtension();
        case Filename:    return file.getFileName();
        default:          break;
    }

    reportScriptError ("Illegal formatType argument " + juce::String (formatType));
    return {};
}

bool ScriptFile::isFile() const
{
    return file != juce::File() && file.existsAsFile();
}

bool ScriptFile::isDirectory() const
{
    return file.isDirectory();
}

bool ScriptFile::deleteFileOrDirectory()
{
    if (file.isDirectory())
        return file.deleteRecursively();

    // The test is needed for the result: the framework's deleteFile() also returns true when there
    // was nothing to delete, whereas a missing target must give false here.
    if (file.existsAsFile())
        return file.deleteFile();

    return false;
}

bool ScriptFile::writeObject (const juce::var& jsonData)
{
    // Passing false spreads the JSON over several lines, while encryptObjectText() passes true for
    // a single line. Going through writeString() brings its error report along.
    return writeString (ScriptJson::toText (jsonData, false, 15));
}

bool ScriptFile::writeString (const juce::String& text)
{
    const auto written = WholeFileWriter::writeText (file, text, true);

    if (written.failed())
        reportScriptError (written.getErrorMessage());

    return written.wasOk();
}

bool ScriptFile::writeEncryptedObject (const juce::var& jsonData, const juce::String& key)
{
    if (key.isEmpty())
    {
        reportScriptError ("Encryption key must not be empty");
        return false;
    }

    // The whole text is built before the file is opened, so a value that can't be converted leaves
    // the old content alone.
    return writeString (encryptObjectText (jsonData, key));
}

bool ScriptFile::writeAudioFile (const juce::var& audioData, double sampleRate, int bitDepth)
{
    if (file.isDirectory())
    {
        reportScriptError ("Can't write audio data to a directory target");
        return false;
    }

    ScriptAudioChannels channels;
    // The shape is checked before format, rate and bit depth, so when several arguments are wrong
    // the script sees the shape's error. No check up to the creation of the target writer touches
    // the file.
    const auto shapeError = readAudioChannels (audioData, channels);

    if (shapeError.isNotEmpty())
    {
        reportScriptError (shapeError);
        return false;
    }

    // The manager owns the format object found below, so it has to live until the writing is done.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr)
    {
        reportScriptError ("Can't find audio format for file extension " + file.getFileExtension());
        return false;
    }

    // The finite test is needed beside the limits because NaN compares false with both of them and
    // would pass.
    if (! std::isfinite (sampleRate) || sampleRate < lowestAudioFileSampleRate || sampleRate > highestAudioFileSampleRate)
    {
        reportScriptError ("Illegal sample rate " + juce::String (sampleRate));
        return false;
    }

    const auto numChannels = (int) channels.pointers.size();
    const int maxChannels = maxAudioFileChannels (*format);

    if (numChannels > maxChannels)
    {
        reportScriptError ("The " + format->getFormatName() + " format holds at most " + juce::String (maxChannels)
                           + " channels, not " + juce::String (numChannels));
        return false;
    }

    // The error lists the depths the format offers, so asking for 32 bits in a .flac file names
    // the ones that would work.
    if (! format->getPossibleBitDepths().contains (bitDepth))
    {
        juce::StringArray depths;

        for (auto d : format->getPossibleBitDepths())
            depths.add (juce::String (d));

        reportScriptError ("The " + format->getFormatName() + " format can't hold " + juce::String (bitDepth)
                           + " bits per sample (only " + depths.joinIntoString (", ") + ")");
        return false;
    }

    // Written beside the target, which it replaces only once it is complete:
    // a refused or failed write leaves the old file as it was.
    WholeFileWriter target (file);

    if (target.getResult().failed())
    {
        reportScriptError (target.getResult().getErrorMessage());
        return false;
    }

    auto stream = target.createUnownedStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
                                                                              (unsigned int) numChannels,
                                                                              bitDepth, {}, 9));

    if (writer == nullptr)
    {
        reportScriptError ("The " + format->getFormatName() + " format can't write " + juce::String (numChannels)
                           + " channels of " + juce::String (bitDepth) + " bits at " + juce::String (sampleRate) + " Hz");
        return false; // the stream is still ours; the temporary file goes with the writer
    }

    // A writer that was created owns the stream and deletes it, so the pointer is given up only
    // now. Released before the null check it would leak on failure; kept, it would be deleted
    // twice.
    stream.release();
    const bool encoded = writer->writeFromFloatArrays (channels.pointers.data(), numChannels, channels.numSamples);
    writer.reset(); // finishes the file

    if (! encoded)
    {
        reportScriptError ("Can't write " + file.getFullPathName() + ": the audio could not be encoded");
        return false;
    }

    // Must follow the writer's destruction, which flushes the remaining data and completes the
    // header. Committing earlier could put an unfinished file in the target's place.
    if (auto written = target.commit(); written.failed())
    {
        reportScriptError (written.getErrorMessage());
        return false;
    }

    return true;
}

juce::String ScriptFile::loadAsString() const
{
    // Applies no size limit of its own: loadAsObject() and loadEncryptedObject() check the file
    // size before they call this.
    return file.loadFileAsString();
}

juce::var ScriptFile::loadAsObject() const
{
    // The size is tested before reading, so a file over the limit is never loaded into memory. One
    // of exactly the limit still passes.
    if (! file.existsAsFile() || (size_t) file.getSize() > BoundedParsing::defaultMaxBytes)
        return {};

    auto parsed = BoundedParsing::parseJson (loadAsString());
    return parsed.error.isEmpty() ? parsed.value : juce::var();
}

juce::var ScriptFile::loadEncryptedObject (const juce::String& key) const
{
    if (key.isEmpty() || ! file.existsAsFile() || (size_t) file.getSize() > BoundedParsing::defaultMaxBytes)
        return {};

    return decryptObjectText (loadAsString(), key);
}

void ScriptFile::show() const
{
    // The lambda gets its own copy of the path, because the script may have released this object
    // by the time the message thread runs it.
    const auto target = file;

    juce::MessageManager::callAsync ([target]
    {
        // The hook is read when the message runs, not when show() is called, so a function set or
        // cleared in between already takes effect.
        if (auto f = fileRevealFunction.load())
            f (target);
        else
            platform::revealInFileBrowser (target);
    });
}

void ScriptFile::setRevealFunction (RevealFunction f) noexcept
{
    fileRevealFunction.store (f);
}

//==============================================================================
juce::String ScriptFile::encryptObjectText (const juce::var& jsonData, const juce::String& key)
{
    if (key.isEmpty())
        return {};

    const auto text = ScriptJson::toText (jsonData, true, 15);

    // the text's bytes and a zero byte, filled to whole blocks with n bytes of n
    const auto numTextBytes = text.getNumBytesAsUTF8() + 1;
    // The fill is 1 to 8 bytes, never 0, so the last byte always tells how many to remove. Ten
    // text bytes and the zero make 11, filled with five bytes of 5 to 16. Seven and the zero make
    // 8, which gains a whole block of eights.
    const auto fill = 8 - (numTextBytes % 8);
    juce::MemoryBlock bytes (numTextBytes + fill, true);
    // The count includes the terminating zero of the UTF-8 text, so this copies the zero byte that
    // decryptObjectText() looks for.
    memcpy (bytes.getData(), text.toRawUTF8(), numTextBytes);
    memset (static_cast<char*> (bytes.getData()) + numTextBytes, (int) fill, fill);

    applyCipherBlockwise (makeFileCipher (key), bytes, true);
    return bytes.toBase64Encoding();
}

juce::var ScriptFile::decryptObjectText (const juce::String& text, const juce::String& key)
{
    juce::MemoryBlock bytes;

    if (key.isEmpty() || ! bytesFromMemoryBlockText (text, bytes))
        return {};

    if (bytes.getSize() % 8 == 0)
        applyCipherBlockwise (makeFileCipher (key), bytes, false);

    auto size = bytes.getSize();
    const auto* data = static_cast<const char*> (bytes.getData());

    if (size > 0)
    {
        const auto last = (size_t) (juce::uint8) data[size - 1];

        // Undoes the fill of encryptObjectText(): 16 bytes ending in 5 shrink to 11, and the
        // search for the zero byte then finds a text of 10. A last byte outside 1 to 8 removes
        // nothing and leaves the refusal to the checks below.
        if (last >= 1 && last <= 8 && last <= size)
            size -= last;
    }

    // the JSON text ends at the zero byte
    size_t length = 0;

    // The size bounds the search, because bytes deciphered with another key need not contain a
    // zero.
    while (length < size && data[length] != 0)
        ++length;

    // Checked before the conversion, since fromUTF8() expects well-formed input and a wrong key
    // usually produces bytes that are not.
    if (! BoundedParsing::isValidUtf8 (data, length))
        return {};

    auto parsed = BoundedParsing::parseJson (juce::String::fromUTF8 (data, (int) length));
    return parsed.error.isEmpty() ? parsed.value : juce::var();
}

// Works in two passes: the first checks the count and the characters, the second decodes them. The
// block should come in empty, as decryptObjectText() passes it, because decoding only sets bits
// and never clears them.
bool ScriptFile::bytesFromMemoryBlockText (const juce::String& text, juce::MemoryBlock& bytes)
{
    auto p = text.getCharPointer();

    while (p.isWhitespace())
        ++p;

    // the byte count: decimal digits, so many that it can't overflow
    constexpr int maxDigits = 12;
    juce::uint64 count = 0;
    int numDigits = 0;

    while (p.isDigit())
    {
        // Twelve digits give at most 999999999999, and eight times that still fits easily into 64
        // bits, so the bit arithmetic below can't wrap. Leading zeros count as digits too.
        if (++numDigits > maxDigits)
            return false;

        count = count * 10 + (juce::uint64) (p.getAndAdvance() - '0');
    }

    // At the end of the text the character read is 0, which is no dot, so a count standing alone
    // is refused here.
    if (numDigits == 0 || p.getAndAdvance() != '.')
        return false;

    // the groups: exactly as many as the count needs, checked before anything is allocated
    const auto groups = p;
    juce::uint64 numGroups = 0;

    while (! p.isEmpty() && memoryBlockSixBitValue (*p) >= 0)
        ++p, ++numGroups;

    while (p.isWhitespace())
        ++p;

    // Rounds the bits up to whole groups: 3 bytes need (24 + 5) / 6 = 4 characters, 4 bytes need
    // 37 / 6 = 6, and 0 bytes need none. A huge count with a short text fails here, before memory
    // is requested.
    if (! p.isEmpty() || numGroups != (count * 8 + 5) / 6)
        return false;

    // The added bytes must start at zero because the loop below only ORs bits in.
    bytes.setSize ((size_t) count, true);
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    const auto numBits = count * 8;
    p = groups;

    for (juce::uint64 bit = 0; bit < numBits; bit += 6)
    {
        const auto value = (juce::uint32) memoryBlockSixBitValue (p.getAndAdvance());

        // Bits are stored lowest first: in "1.AA" each "A" has the value 1, the first setting bit
        // 0 and the second bit 6, which gives the byte 0x41. The second condition drops the spare
        // bits of the last character, which would fall beyond the block.
        for (juce::uint64 k = 0; k < 6 && bit + k < numBits; ++k)
            if ((value >> k) & 1u)
                data[(bit + k) >> 3] |= (juce::uint8) (1u << ((bit + k) & 7));
    }

    return true;
}

} // namespace orva::ScriptingObjects
