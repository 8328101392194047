/*
 * Turns a processor subtree into text and back. Saving walks the processors recursively into a
 * value tree, which is written as binary, compressed and encoded; loading checks, decodes and
 * inflates the text within limits, then applies the tree. A chain rebuilds its children from the
 * tree first, and only then does each child look up its own subtree by id and restore itself.
 * Copied text goes through one shared clipboard writer, which is empty until it is registered.
 */
#include "engine/core/processors/ProcessorState.h"

#include <cstring>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/core/processors/Chain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/services/BoundedParsing.h"

namespace orva {

namespace {

// These names are the stored format: the export writes them and the restore looks them up, so a
// state saved under an old name is no longer found after a rename.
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
        // The inner scope closes both streams before the block is encoded: the flush finishes the
        // zlib data, and the memory stream trims the block, which may be larger while it grows, to
        // the bytes written.
        juce::MemoryOutputStream out (compressed, false);
        // Window bits 0: the zlib header with a 15-bit window.
        juce::GZIPCompressorOutputStream zipper (out, 9);
        v.writeToStream (zipper);
        zipper.flush();
    }

    return compressed.toBase64Encoding();
}

namespace {

/** A character of the framework's memory-block Base64: "." and the letters,
    digits and "+" (tested directly: looking each one up in the alphabet took
    65 comparisons a character). */
bool isBase64Character (juce::juce_wchar c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.';
}

// Splits at the first point only, because a point is also a data character. The count may have
// nine digits at most, which keeps it below 1,000,000,000.
bool isValidBase64Encoding (const juce::String& text)
{
    const auto countText = text.upToFirstOccurrenceOf (".", false, false);
    const auto chars = text.fromFirstOccurrenceOf (".", false, false);

    if (! text.containsChar ('.') || countText.isEmpty() || countText.length() > 9
        || ! countText.containsOnly ("0123456789"))
        return false;

    for (auto p = chars.getCharPointer(); ! p.isEmpty();)
        if (! isBase64Character (p.getAndAdvance()))
            return false;

    // The stated byte count must be what the characters carry.
    const auto numBytes = (juce::int64) countText.getLargeIntValue();
    // Six bits per character, rounded up: 3 bytes are 24 bits and (24 + 5) / 6 gives 4 characters,
    // 4 bytes need 37 / 6 = 6. The allocation is thereby tied to the length of the text.
    return (juce::int64) chars.length() == (numBytes * 8 + 5) / 6;
}

} // namespace

juce::ValueTree compressedBase64ToValueTree (const juce::String& text, ParseLimits limits)
{
    // Checked before decoding: the decoder allocates the byte count it reads.
    if (! isValidBase64Encoding (text))
        return {};

    juce::MemoryBlock compressed;

    // The text "0." passes the check above, as no bytes need no characters, and is refused here as
    // empty.
    if (! compressed.fromBase64Encoding (text) || compressed.isEmpty())
        return {};

    juce::MemoryInputStream in (compressed, false);
    juce::GZIPDecompressorInputStream unzipper (in);

    // The stream grows its block geometrically: appending to a block of the
    // exact size would copy everything read so far for every chunk.
    juce::MemoryOutputStream raw;
    char buffer[8192];

    for (;;)
    {
        const int numRead = unzipper.read (buffer, (int) sizeof (buffer));

        if (numRead <= 0)
            break;

        // Tested before the write, so raw never holds more than the limit however far a short text
        // expands. With a limit of 10,000 and full chunks, the first 8192 bytes are kept and the
        // second chunk, making 16,384, ends the load with an invalid tree.
        if (raw.getDataSize() + (size_t) numRead > limits.maxBytes)
            return {};

        raw.write (buffer, (size_t) numRead);
    }

    return BoundedParsing::readValueTree (raw.getData(), raw.getDataSize(), limits).tree;
}

namespace
{
std::function<void (const juce::String&)>& clipboardWriter()
{
    // Created on the first call, so registering a writer does not depend on the order in which
    // static objects are constructed.
    static std::function<void (const juce::String&)> writer;
    return writer;
}
} // namespace

void setClipboardWriter (std::function<void (const juce::String&)> writer)
{
    clipboardWriter() = std::move (writer);
}

void writeToClipboard (const juce::String& text)
{
    if (auto& writer = clipboardWriter())
        writer (text);
}

juce::String getProcessorStateAsBase64 (Processor* p, bool copyToClipboard, bool contentOnly)
{
    if (p == nullptr || contentOnly)
        return {};

    auto text = valueTreeToCompressedBase64 (p->exportAsValueTree());

    // Only the copy is quoted. The returned text stays bare because a leading quote would fail the
    // digit check when the text is decoded.
    if (copyToClipboard && clipboardWriter() != nullptr)
        clipboardWriter() (text.quoted());

    return text;
}

//==============================================================================
bool restoreChainFromValueTree (Chain& chain, const juce::ValueTree& childProcessors)
{
    auto* chainProcessor = dynamic_cast<Processor*> (&chain);
    auto* handler = chain.getHandler();
    auto* factory = chain.getFactoryType();

    if (chainProcessor == nullptr || handler == nullptr)
        return false;

    // Clearing may change the live flag, so it is remembered here and put back below if it
    // differs, with the iterator lock taken before the audio lock.
    const bool wasLive = chainProcessor->isLive();

    handler->clearAsync (chainProcessor);

    if (chainProcessor->isLive() != wasLive)
    {
        auto* mc = chainProcessor->getEngine();
        LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock);
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock);
        chainProcessor->setLive (wasLive);
    }

    bool ok = true;

    for (int i = 0; i < childProcessors.getNumChildren(); ++i)
    {
        // The child count is read again on each pass. With two internal chains left after the
        // clear, trees 0 and 1 are skipped and tree 2 is created; once that raises the count to 3,
        // tree 3 is not below it and is created too.
        auto child = childProcessors.getChild (i);

        // Children below the current count are the fixed internal chains.
        if (! child.hasType (processorType) || i < chainProcessor->getNumChildProcessors())
            continue;

        const auto id = child.getProperty (idId).toString();
        const auto type = child.getProperty (typeId).toString();

        // An empty type must not reach the Identifier constructor, which does not accept empty
        // names; it takes the same -1 path as a missing factory.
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

    // The counts are compared as well because a child tree of another type is passed over without
    // clearing ok. An empty tree for a chain that keeps two internal chains also gives false, 0
    // against 2.
    return ok && childProcessors.getNumChildren() == chainProcessor->getNumChildProcessors();
}

//==============================================================================
juce::ValueTree Processor::exportAsValueTree() const
{
    juce::ValueTree v (processorType);

    v.setProperty (typeId, getType().toString(), nullptr);
    v.setProperty (idId, getId(), nullptr);
    v.setProperty (bypassedId, isBypassed(), nullptr);

    // Texts, as the editor reads them.
    juce::ValueTree editorStates (editorStatesId);

    for (const auto& nv : editorStateValues)
        editorStates.setProperty (nv.name, nv.value.toString(), nullptr);

    v.addChild (editorStates, -1, nullptr);

    juce::ValueTree children (childProcessorsId);

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* c = getChildProcessor (i))
            children.addChild (c->exportAsValueTree(), -1, nullptr);

    v.addChild (children, -1, nullptr);
    return v;
}

void Processor::restoreFromValueTree (const juce::ValueTree& v)
{
    setBypassed ((bool) v.getProperty (bypassedId, false), juce::dontSendNotification);

    // Without a child list this is an invalid tree that reads as having no children: a chain is
    // still cleared, and the loop below finds nothing to match.
    const auto children = v.getChildWithName (childProcessorsId);

    if (auto* chain = dynamic_cast<Chain*> (this))
        restoreChainFromValueTree (*chain, children);

    for (int i = 0; i < getNumChildProcessors(); ++i)
    {
        auto* c = getChildProcessor (i);

        if (c == nullptr)
            continue;

        for (const auto& childTree : children)
        {
            // Matched by id, not by position. The first tree with the id wins, and a child without
            // a matching tree keeps its state.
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

    // The processor carries the saved id only while it restores. A module "A" given the text of a
    // module "B" is called "B" during the restore and "A" again afterwards.
    const auto oldId = getId();
    const auto newId = v.getProperty (idId).toString();

    if (newId.isNotEmpty())
        setId (newId);

    restoreFromValueTree (v);

    if (getId() != oldId)
        setId (oldId);
}

} // namespace orva
