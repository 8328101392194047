/*
 * Saves a module with its child modules as text and rebuilds it from such text. Export walks the
 * modules into a value tree, which is written to a binary stream, compressed and encoded. On the
 * way back the characters, the unpacked size and the structure of the bytes are checked in turn
 * before the framework reads a tree from them, and a failed check gives an invalid tree. Restoring
 * creates a chain's modules first and then hands children their saved trees by ID, since a child
 * has to exist before its state can be applied.
 */
#include "ov_core/processors/ProcessorState.h"

#include <cstring>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ov_core/processors/Chain.h"
#include "ov_core/processors/FactoryType.h"
#include "ov_core/threads/LockHelpers.h"
#include "ov_core/processors/Processor.h"

namespace orva {

namespace {

// These names are part of the stored format and shared by export and restore: after a rename,
// states written earlier would no longer be matched.
const juce::Identifier processorType ("Processor");
const juce::Identifier typeId ("Type");
const juce::Identifier idId ("ID");
const juce::Identifier bypassedId ("Bypassed");
const juce::Identifier editorStatesId ("EditorStates");
const juce::Identifier childProcessorsId ("ChildProcessors");

void logRestoreProblem (const Processor& p, const juce::String& message)
{
    juce::Logger::writeToLog ("Restoring " + p.getId() + ": " + message);
}

} // namespace

//==============================================================================
juce::String valueTreeToCompressedBase64 (const juce::ValueTree& v)
{
    juce::MemoryBlock compressed;

    {
        // Both streams must be gone before the block is encoded. The zipper, declared last, is
        // destroyed first and writes the end of the compressed data into out; out then trims the
        // block, which grows ahead of its contents, to the bytes written.
        juce::MemoryOutputStream out (compressed, false);
        // Window bits 0: the zlib header with a 15-bit window.
        juce::GZIPCompressorOutputStream zipper (out, 9);
        v.writeToStream (zipper);
        zipper.flush();
    }

    return compressed.toBase64Encoding();
}

namespace {

/** Checks that bytes hold one value tree as juce::ValueTree::writeToStream()
    writes it, with every count and length inside the data, before the
    framework reads it (its reader trusts the counts it finds).
*/
class TreeStreamCheck
{
public:
    // Keeps a pointer to the bytes without copying them, so they must outlive the check.
    TreeStreamCheck (const void* d, size_t n) : data (static_cast<const juce::uint8*> (d)), size (n) {}

    // Reads on from pos, which is never set back, so an object is good for one check.
    bool isValidTree() { return tree (0); }

private:
    // Bounds the recursion of tree() and variant(), and with it the stack that nested data can
    // use. Depth 256 still passes, 257 fails.
    static constexpr int maxDepth = 256;

    // Can't wrap below zero, because pos moves only after a test against the bytes left.
    size_t remaining() const noexcept { return size - pos; }

    bool byte (juce::uint8& b)
    {
        if (remaining() < 1)
            return false;

        b = data[pos++];
        return true;
    }

    bool skip (size_t n)
    {
        if (remaining() < n)
            return false;

        pos += n;
        return true;
    }

    // Reads the framework's compressed integer: a size byte, whose low seven bits give the number
    // of value bytes and whose top bit marks a negative, then the value with its lowest byte
    // first. 02 2C 01 gives 0x2C + 0x01 * 256 = 300; a size byte of 0 gives 0.
    bool count (int& n)
    {
        juce::uint8 sizeByte = 0;

        if (! byte (sizeByte))
            return false;

        const int numBytes = sizeByte & 0x7f;

        if (numBytes > 4 || remaining() < (size_t) numBytes)
            return false;

        juce::uint32 v = 0;

        for (int i = 0; i < numBytes; ++i)
            v |= (juce::uint32) data[pos++] << (8 * i);

        // Counts and lengths are never negative and never exceed the data left.
        if ((sizeByte & 0x80) != 0 || v > remaining())
            return false;

        n = (int) v;
        return true;
    }

    // Looks for the closing zero within the data left, so a string without one fails instead of
    // being read past the end.
    bool string (bool mayBeEmpty)
    {
        const auto* start = data + pos;
        const auto* end = static_cast<const juce::uint8*> (std::memchr (start, 0, remaining()));

        if (end == nullptr)
            return false;

        const auto length = (size_t) (end - start);

        if ((length == 0 && ! mayBeEmpty)
            || ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (start), (int) length))
            return false;

        pos += length + 1;
        return true;
    }

    // A value is a byte count, a marker for its type and the payload. The count includes the
    // marker, so an int has 1 + 4 = 5.
    bool variant (int depth)
    {
        int numBytes = 0;

        if (depth > maxDepth || ! count (numBytes))
            return false;

        // An empty var is written as a count of 0 with no marker after it.
        if (numBytes == 0)
            return true;

        const size_t end = pos + (size_t) numBytes;
        juce::uint8 marker = 0;
        // Can't fail: count() found at least numBytes bytes left, and numBytes is 1 or more here.
        byte (marker);

        switch (marker)
        {
            case 1:  return numBytes == 5 && skip (4);                         // int
            case 2:  case 3: case 9: return numBytes == 1;                     // bools, undefined
            case 4:  case 6: return numBytes == 9 && skip (8);                 // double, int64
            case 5:                                                             // string
                // The text "ab" has a count of 4: marker, two characters, closing zero. With pos
                // past the marker, 4 - 2 = 2 characters are checked and 4 - 1 = 3 bytes skipped.
                // Testing for 2 first keeps the length from going negative.
                return numBytes >= 2 && data[end - 1] == 0
                       && juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data + pos), numBytes - 2)
                       && skip ((size_t) numBytes - 1);
            case 8:  return skip ((size_t) numBytes - 1);                      // binary
            case 7:                                                             // array
            {
                int numElements = 0;

                if (! count (numElements))
                    return false;

                // An element takes at least its own count byte, so a large element count runs out
                // of data rather than looping on.
                for (int i = 0; i < numElements; ++i)
                    if (! variant (depth + 1))
                        return false;

                // The elements must fill the stated count exactly, or it would be unclear where
                // the next value starts.
                return pos == end;
            }
            default: return false;
        }
    }

    // Follows the stream's order: type name, property count, a name and a value per property,
    // child count, then the children in the same form.
    bool tree (int depth)
    {
        int numProperties = 0, numChildren = 0;

        if (depth > maxDepth || ! string (false) || ! count (numProperties))
            return false;

        for (int i = 0; i < numProperties; ++i)
            if (! string (false) || ! variant (depth))
                return false;

        if (! count (numChildren))
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! tree (depth + 1))
                return false;

        return true;
    }

    const juce::uint8* data;
    size_t size, pos = 0;
};

// Expects a decimal byte count, a dot and the encoded characters. The dot is also one of the 64
// characters, so the text is split at the first one only.
bool isValidBase64Encoding (const juce::String& text)
{
    static const juce::String alphabet (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");

    const auto countText = text.upToFirstOccurrenceOf (".", false, false);
    const auto chars = text.fromFirstOccurrenceOf (".", false, false);

    // Nine digits keep the count below 1,000,000,000, which fits an int.
    if (! text.containsChar ('.') || countText.isEmpty() || countText.length() > 9
        || ! countText.containsOnly ("0123456789") || ! chars.containsOnly (alphabet))
        return false;

    // The stated byte count must be what the characters carry.
    const auto numBytes = (juce::int64) countText.getLargeIntValue();
    // Six bits a character, rounded up: 10 bytes are 80 bits, and (80 + 5) / 6 gives 14
    // characters. A count of 0 with no characters passes here; the caller turns the empty block
    // away.
    return (juce::int64) chars.length() == (numBytes * 8 + 5) / 6;
}

} // namespace

juce::ValueTree compressedBase64ToValueTree (const juce::String& text)
{
    // A state larger than this is not a module tree.
    static constexpr size_t maxUncompressedSize = 64 * 1024 * 1024;

    if (! isValidBase64Encoding (text))
        return {};

    juce::MemoryBlock compressed;

    if (! compressed.fromBase64Encoding (text) || compressed.isEmpty())
        return {};

    // Reads from compressed without a copy, so the block must stay unchanged while unzipper is in
    // use.
    juce::MemoryInputStream in (compressed, false);
    juce::GZIPDecompressorInputStream unzipper (in);
    juce::MemoryBlock raw;
    char buffer[8192];

    for (;;)
    {
        const int numRead = unzipper.read (buffer, (int) sizeof (buffer));

        // The end of the data and a decompression error both stop here. What a broken stream gave
        // so far still has to pass the tree check below.
        if (numRead <= 0)
            break;

        // Tested before the append, so a short text that unpacks to a huge block never makes raw
        // larger than the limit.
        if (raw.getSize() + (size_t) numRead > maxUncompressedSize)
            return {};

        raw.append (buffer, (size_t) numRead);
    }

    if (raw.isEmpty() || ! TreeStreamCheck (raw.getData(), raw.getSize()).isValidTree())
        return {};

    return juce::ValueTree::readFromData (raw.getData(), raw.getSize());
}

// The clipboard gets the text in quotes, the caller gets it without them. A null p or contentOnly
// gives an empty text and leaves the clipboard alone.
juce::String getProcessorStateAsBase64 (Processor* p, bool copyToClipboard, bool contentOnly)
{
    if (p == nullptr || contentOnly)
        return {};

    auto text = valueTreeToCompressedBase64 (p->exportAsValueTree());

    if (copyToClipboard)
        juce::SystemClipboard::copyTextToClipboard (text.quoted());

    return text;
}

//==============================================================================
bool restoreChainFromValueTree (Chain& chain, const juce::ValueTree& childProcessors)
{
    auto* chainProcessor = dynamic_cast<Processor*> (&chain);
    auto* handler = chain.getHandler();
    auto* factory = chain.getFactoryType();

    // Turned away before anything is cleared, so the chain keeps its modules.
    if (chainProcessor == nullptr || handler == nullptr)
        return false;

    // Read before the clear, so that a changed live flag can be put back. That takes the iterator
    // lock first, then the audio lock.
    const bool wasLive = chainProcessor->isLive();

    handler->clearAsync (chainProcessor);

    if (chainProcessor->isLive() != wasLive)
    {
        auto* mc = chainProcessor->getMainController();
        LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock);
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock);
        chainProcessor->setLive (wasLive);
    }

    bool ok = true;

    // The child count is read anew on each pass. With 2 internal chains, saved children 0 and 1
    // are passed over and child 2 is created, as 2 < 2 is false; if add() raises the count to 3,
    // child 3 is created too.
    for (int i = 0; i < childProcessors.getNumChildren(); ++i)
    {
        auto child = childProcessors.getChild (i);

        // Children below the current count are the fixed internal chains.
        if (! child.hasType (processorType) || i < chainProcessor->getNumChildProcessors())
            continue;

        const auto id = child.getProperty (idId).toString();
        const auto type = child.getProperty (typeId).toString();

        // An Identifier must not be empty, hence the test of type first. Without a factory the
        // index stays -1 and the module is reported and skipped.
        const int index = (factory != nullptr && type.isNotEmpty())
                              ? factory->getProcessorTypeIndex (juce::Identifier (type))
                              : -1;

        auto* created = index >= 0 ? factory->createProcessor (index, id) : nullptr;

        if (created == nullptr)
        {
            logRestoreProblem (*chainProcessor, type.isEmpty() ? "the module \"" + id + "\" has no type: skipped"
                                                               : "unknown module type \"" + type + "\" of \"" + id + "\": skipped");
            ok = false;
            continue;
        }

        handler->add (created, nullptr);
    }

    // A child passed over for its tree type isn't logged, but shows up here as a difference in the
    // counts.
    return ok && childProcessors.getNumChildren() == chainProcessor->getNumChildProcessors();
}

//==============================================================================
juce::ValueTree Processor::exportAsValueTree() const
{
    juce::ValueTree v (processorType);

    v.setProperty (typeId, getType().toString(), nullptr);
    v.setProperty (idId, getId(), nullptr);
    v.setProperty (bypassedId, isBypassed(), nullptr);

    juce::XmlElement editorStates (editorStatesId.toString());

    // Values are stored as XML attributes, so numbers and bools become text.
    for (const auto& nv : editorStateValues)
        editorStates.setAttribute (nv.name, nv.value.toString());

    v.addChild (juce::ValueTree::fromXml (editorStates), -1, nullptr);

    juce::ValueTree children (childProcessorsId);

    // Appended in index order, because restoreChainFromValueTree() compares saved positions with
    // the number of existing children.
    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* c = getChildProcessor (i))
            children.addChild (c->exportAsValueTree(), -1, nullptr);

    v.addChild (children, -1, nullptr);
    return v;
}

void Processor::restoreFromValueTree (const juce::ValueTree& v)
{
    setBypassed ((bool) v.getProperty (bypassedId, false), juce::dontSendNotification);

    const auto children = v.getChildWithName (childProcessorsId);

    // Must come before the loop, which looks up the modules created here like any other child.
    if (auto* chain = dynamic_cast<Chain*> (this))
        restoreChainFromValueTree (*chain, children);

    for (int i = 0; i < getNumChildProcessors(); ++i)
    {
        auto* c = getChildProcessor (i);

        if (c == nullptr)
            continue;

        // Matched by ID, not by position. The first match wins, and a child without one is not
        // touched.
        for (const auto& childTree : children)
        {
            if (childTree.hasType (processorType) && childTree.getProperty (idId).toString() == c->getId())
            {
                c->restoreFromValueTree (childTree);
                break;
            }
        }
    }
}

void Processor::restoreFromBase64 (const juce::String& text, bool contentOnly)
{
    const auto v = compressedBase64ToValueTree (text);

    if (! v.isValid() && text.isNotEmpty())
        juce::Logger::writeToLog ("Restoring " + getId() + ": the state text does not decode");

    if (contentOnly)
        return;

    const auto oldId = getId();
    const auto newId = v.getProperty (idId).toString();

    // The saved ID is in place during the restore, so getId() returns it there and problems are
    // logged under it; the old ID is put back afterwards.
    if (newId.isNotEmpty())
        setId (newId);

    restoreFromValueTree (v);

    if (getId() != oldId)
        setId (oldId);
}

} // namespace orva
