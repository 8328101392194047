#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>

#include <juce_data_structures/juce_data_structures.h>

namespace orva {

/** The limits of one read of outside data. The defaults are far beyond any
    file the product writes (its sample map is some 160 KB, nested two
    levels; its preset nests 10 levels). */
struct ParseLimits
{
    static constexpr size_t defaultMaxBytes = 64 * 1024 * 1024;
    static constexpr int defaultMaxDepth = 256;

    /** The largest input in bytes (of text: of its UTF-8 form). */
    size_t maxBytes = defaultMaxBytes;

    /** The deepest nesting: elements inside elements, objects and arrays
        inside each other, trees and array values inside trees. */
    int maxDepth = defaultMaxDepth;

    /** The most trees in one binary value tree, the root included (the other
        readers ignore it). Each tree costs far more memory than its few
        bytes of input. */
    size_t maxTrees = std::numeric_limits<size_t>::max();
};

/** Reading XML, JSON and binary value trees that come from outside (files,
    archives, presets, host chunks, the clipboard) within fixed limits.

    Every reader here works in time and memory proportional to its input, never
    recurses deeper than its nesting limit and never trusts a count it reads:
    whatever the bytes are, the result is a parsed value or an error text that
    says what was wrong. Nothing here hangs, overflows the stack, allocates
    more than the input can describe or reads past its data.

    The XML reader is this class's own (the framework's recurses once per
    element and loops forever on some damaged text); it builds a
    juce::XmlElement from elements, attributes, text, CDATA and the five named
    entities and numeric character references, and skips comments, processing
    instructions and the document type. Text must be valid UTF-8 (or UTF-16
    with a byte-order mark when read from bytes).

    All functions are thread-safe and may be called on any thread but the
    audio thread (they allocate).
*/
struct BoundedParsing
{
    using Limits = ParseLimits;

    static constexpr size_t defaultMaxBytes = ParseLimits::defaultMaxBytes;
    static constexpr int defaultMaxDepth = ParseLimits::defaultMaxDepth;

    /** Attributes of one XML element, properties of one tree or keys of one
        JSON object: each is added by a linear search in the framework. */
    static constexpr int maxNamesPerNode = 512;

    /** Different element, attribute, property and key names in one input:
        each becomes a pooled identifier that stays for the process's life. */
    static constexpr int maxDistinctNames = 16384;

    //==============================================================================
    struct XmlResult
    {
        std::unique_ptr<juce::XmlElement> xml;
        juce::String error; ///< empty when xml was read
    };

    /** The document element of XML text. */
    static XmlResult parseXml (const juce::String& text, Limits limits = {});

    /** The document element of XML bytes: UTF-8 (with or without a byte-order
        mark) or UTF-16 with a byte-order mark. */
    static XmlResult parseXml (const void* data, size_t numBytes, Limits limits = {});

    /** The document element of an XML file; larger files are not read. */
    static XmlResult parseXmlFile (const juce::File& file, Limits limits = {});

    //==============================================================================
    struct JsonResult
    {
        juce::var value;
        juce::String error; ///< empty when value was read
    };

    /** The object or array that JSON text holds: objects become
        juce::DynamicObjects, whole numbers int (or int64 when larger), other
        numbers double; numbers beyond a double's range are refused. */
    static JsonResult parseJson (const juce::String& text, Limits limits = {});

    //==============================================================================
    struct TreeResult
    {
        juce::ValueTree tree;
        juce::String error; ///< empty when tree was read
    };

    /** The value tree that bytes hold in juce::ValueTree::writeToStream()'s
        form. Counts and lengths must fit the bytes that are left, texts must be
        valid UTF-8, a tree has no property twice; bytes after the tree are
        ignored, as the framework's reader does. */
    static TreeResult readValueTree (const void* data, size_t numBytes, Limits limits = {});

    /** Empties a tree that nothing else holds from its leaves up. The framework
        tells every node below a freed tree that its parent is gone, so a deep
        tree freed from its root tells each node once per level above it, with
        a temporary tree each time; freed from the leaves, each node is told
        once. A node that something else holds keeps its children. */
    static void freeFromLeaves (juce::ValueTree& tree);

    //==============================================================================
    /** Whether bytes are strict UTF-8: no overlong forms, no surrogates,
        nothing beyond U+10FFFF, no zero byte. */
    static bool isValidUtf8 (const void* data, size_t numBytes) noexcept;

    /** Whether the text's own UTF-8 bytes are strict UTF-8 (a juce::String
        made from damaged bytes may hold any bytes). */
    static bool isValidUtf8 (const juce::String& text) noexcept;

    /** Text of the bytes with every invalid sequence replaced by U+FFFD. */
    static juce::String repairUtf8 (const void* data, size_t numBytes);

    /** A stored value as a finite number: a number, a boolean, or a text that
        is one number and nothing else (as a file's attribute holds it). Empty
        for anything else, and for NaN, infinities and texts beyond the double
        range. */
    static std::optional<double> readFiniteNumber (const juce::var& value);

    /** A stored value as a message shows it, at most maxChars characters:
        "nan", "inf" or "-inf" for a double that is no finite number (the
        framework's text of a NaN converts it to an integer). */
    static juce::String describeValue (const juce::var& value, int maxChars = 100);

    /** "64 MB", "1 KB", "12 bytes": a limit as an error text says it. */
    static juce::String describeSize (size_t numBytes);
};

} // namespace orva
