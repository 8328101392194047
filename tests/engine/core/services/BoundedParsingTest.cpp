/*
 * Checks a set of readers for XML, JSON and binary juce::ValueTree data against two demands:
 * well-formed input comes back as the framework would read or write it, and damaged or oversized
 * input comes back as an empty result with a specific message. The helpers at the top produce the
 * input: random trees from a fixed seed, long repetitions, and runs of numbered names that land
 * just past a limit. The damage tests are tables in which a row holds a label, the input and an
 * expected piece of the message, walked by one loop. Further tests cover freeing a deep tree,
 * UTF-8 checking and repair, and number texts with very long exponents. The tests share no state,
 * so they can run in any order.
 */
#include <gtest/gtest.h>

#include "engine/core/services/BoundedParsing.h"

#include <limits>

namespace orva {
namespace {

// Brings an element to one canonical text without header or line breaks, so two parsed documents
// can be compared by content with a single string comparison.
juce::String singleLine (const juce::XmlElement& xml)
{
    return xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Gives the framework's own binary form of a tree. The tests compare trees through these bytes
// because == on juce::ValueTree asks whether two handles share one node, not whether their
// contents match. The bytes also tell value types apart: an int and an int64 of the same value
// differ.
juce::MemoryBlock toBytes (const juce::ValueTree& v)
{
    juce::MemoryOutputStream out;
    v.writeToStream (out);
    return out.getMemoryBlock();
}

// Builds a random tree whose nodes carry one property of each kind the round trips should cover.
// The caller passes its generator by reference, so successive calls continue one sequence and a
// fixed seed gives the same trees on each run. Adding or reordering a random call changes the
// trees built after it.
juce::ValueTree makeTree (juce::Random& random, int depth)
{
    static const char* const names[] = { "samplemap", "sample", "Processor", "ChildProcessors", "EditorStates", "x" };
    juce::ValueTree tree (names[random.nextInt (6)]);

    tree.setProperty ("int", random.nextInt(), nullptr);
    tree.setProperty ("int64", random.nextInt64(), nullptr);
    tree.setProperty ("double", random.nextDouble() * 1000.0, nullptr);
    tree.setProperty ("flag", random.nextBool(), nullptr);
    // The text mixes UTF-8 sequences of two, three and four bytes, so a round trip has to keep all
    // of these lengths intact.
    tree.setProperty ("text", juce::String::fromUTF8 ("Fl\xc3\xbcgel \xe2\x82\xac \xf0\x9f\x8e\xb9 ") + juce::String (random.nextInt (100)), nullptr);
    // The length is given explicitly because the data holds a zero byte in its middle; measured as
    // a C string it would end after "abc".
    tree.setProperty ("binary", juce::var (juce::MemoryBlock ("abc\0def", 7)), nullptr);
    tree.setProperty ("emptyBinary", juce::var (juce::MemoryBlock()), nullptr);
    tree.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.5, false } }, nullptr);
    tree.setProperty ("void", juce::var(), nullptr);

    // Nodes at depth 0 to 3 get zero to three children and depth 4 gets none, so recursion ends
    // after five levels and a tree has at most 1 + 3 + 9 + 27 + 81 = 121 nodes.
    if (depth < 4)
        for (int i = random.nextInt (4); --i >= 0;)
            tree.appendChild (makeTree (random, depth + 1), nullptr);

    return tree;
}

juce::String repeated (const char* s, int times)
{
    return juce::String::repeatedString (s, times);
}

// before + i + after for i = 0 ... count - 1, run together.
juce::String numbered (const char* before, const char* after, int count)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < count; ++i)
        out << before << i << after;

    return out.toString();
}

//==============================================================================
TEST (BoundedXml, ReadsWhatTheFrameworkWritesAsTheFrameworkReadsIt)
{
    // The fixed seed makes a failure repeatable.
    juce::Random random (7);

    for (int i = 0; i < 20; ++i)
    {
        auto xml = makeTree (random, 0).createXml();
        // Trees from createXml hold their data in attributes, so a text node with characters that
        // need escaping and an element with no content are added by hand.
        xml->addTextElement ("a text <with> & \"marks\" \xc3\xa4");
        xml->addChildElement (new juce::XmlElement ("empty"));

        // The default format brings a header and indentation, the second puts the elements on one
        // line. Both have to lead to the same elements as the framework's parser.
        for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine() })
        {
            const auto text = xml->toString (format);
            const auto ours = BoundedParsing::parseXml (text);
            const auto theirs = juce::parseXML (text);

            // ASSERT rather than EXPECT: the pointer is dereferenced just below, so the test must
            // stop here when parsing fails.
            ASSERT_NE (ours.xml, nullptr) << ours.error;
            EXPECT_TRUE (ours.error.isEmpty());
            EXPECT_EQ (singleLine (*ours.xml), singleLine (*theirs));
        }
    }
}

// One document packs in the syntax the reader has to understand, and the assertions after it pick
// out what each part should have become.
TEST (BoundedXml, ReadsEveryPartOfTheLanguage)
{
    // The document type is the tricky part: a "]>" stands inside a quoted entity value and a "] >"
    // inside a comment. A reader that stopped at the first closing bracket would take the rest of
    // the declaration for document text.
    const auto parsed = BoundedParsing::parseXml (juce::String::fromUTF8 (
        "\xef\xbb\xbf<?xml version=\"1.0\"?>\n"
        "<!-- a comment -->\n"
        "<!DOCTYPE map SYSTEM \"map.dtd\" [ <!ENTITY e \"]>\"> <!-- ] > --> ]>\n"
        "<map a='1' b = \"&lt;&amp;&gt;&quot;&apos;&#65;&#x263A;\">\r\n"
        "  <?pi whatever?>\n"
        "  <s>one<!-- skipped -->two&#10;three</s>\r\n"
        "  <c><![CDATA[<not & parsed>]]></c>\n"
        "  <\xc3\xa4 x.y-z:w_0=\"\"/>\n"
        "</map >\n<!-- trailing -->\n"));

    ASSERT_NE (parsed.xml, nullptr) << parsed.error;
    const auto& map = *parsed.xml;
    EXPECT_EQ (map.getTagName(), "map");
    EXPECT_EQ (map.getStringAttribute ("a"), "1");
    EXPECT_EQ (map.getStringAttribute ("b"), juce::String::fromUTF8 ("<&>\"'A\xe2\x98\xba"));
    // Exactly three children also shows that the whitespace between elements and the processing
    // instruction leave no nodes behind.
    ASSERT_EQ (map.getNumChildElements(), 3);
    // The comment vanishes without leaving a gap between "one" and "two", and &#10; turns into a
    // real line feed.
    EXPECT_EQ (map.getChildElement (0)->getAllSubText(), "onetwo\nthree");
    EXPECT_EQ (map.getChildElement (1)->getAllSubText(), "<not & parsed>");
    EXPECT_EQ (map.getChildElement (2)->getTagName(), juce::String::fromUTF8 ("\xc3\xa4"));
    EXPECT_TRUE (map.getChildElement (2)->hasAttribute ("x.y-z:w_0"));

    // UTF-16 with its byte-order mark reads the same.
    const juce::String text ("<a b=\"\xe2\x82\xac\"/>");
    juce::MemoryOutputStream utf16;
    // writeShort stores the low byte first, so the mark becomes the bytes FF FE, which announce
    // little-endian UTF-16.
    utf16.writeShort ((short) 0xfeff);

    // One 16-bit unit is written per character, which is enough as long as the characters lie
    // below U+10000. A character beyond that would need a surrogate pair, which this loop does not
    // produce.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        utf16.writeShort ((short) p.getAndAdvance());

    const auto wide = BoundedParsing::parseXml (utf16.getData(), utf16.getDataSize());
    ASSERT_NE (wide.xml, nullptr) << wide.error;
    EXPECT_EQ (wide.xml->getStringAttribute ("b"), juce::String ("\xe2\x82\xac"));
}

TEST (BoundedXml, DamagedTextGivesAClearError)
{
    // The name labels failures through SCOPED_TRACE. The error is matched as part of the message,
    // so a row spells out the "at line" prefix where the position matters and leaves it out
    // elsewhere.
    struct Case { const char* name; juce::String text; const char* error; };

    // The first literal is split in two because its characters would otherwise contain the
    // trigraph for a closing brace, which older language modes replace. Limits are tested one step
    // beyond: 257 levels are properly closed, so depth is the sole reason to refuse them; 513
    // attributes run from a0 to a512; and 16384 numbered names plus the root's "a" make 16385.
    const Case cases[] = {
        { "the framework's endless loop", "<a><?" "?>?", "XML error at line 1: <a> is not closed" },
        { "200,000 nested elements", repeated ("<a>", 200000), "XML error at line 1: the elements nest deeper than 256 levels" },
        { "257 nested elements", repeated ("<a>", 257) + repeated ("</a>", 257), "the elements nest deeper than 256 levels" },
        { "empty", "", "XML error: the text is empty" },
        { "not XML", "hello", "the text does not start with an XML element" },
        { "unclosed", "<a><b></b>", "<a> is not closed" },
        { "wrong close", "<a>\n<b></a>", "XML error at line 2: </a> closes <b>" },
        { "unknown entity", "<a>&nbsp;</a>", "unknown entity &nbsp;" },
        { "reference to nothing", "<a>&#0;</a>", "the character reference &#0; is no character" },
        { "reference to a surrogate", "<a>&#xD800;</a>", "is no character" },
        { "ampersand alone", "<a>fish & chips</a>", "'&' starts no entity" },
        { "duplicate attribute", "<a x=\"1\" x=\"2\"/>", "the attribute x appears twice" },
        { "unquoted attribute", "<a x=1/>", "the value of the attribute x is not quoted" },
        { "attribute without value", "<a x/>", "expected '=' after the attribute x" },
        { "unterminated attribute", "<a x=\"1/>", "unterminated value of the attribute x" },
        { "unterminated comment", "<a><!-- </a>", "unterminated comment" },
        { "unterminated CDATA", "<a><![CDATA[ </a>", "unterminated CDATA section" },
        { "unterminated document type", "<!DOCTYPE a [ <a/>", "unterminated document type" },
        { "two roots", "<a/><b/>", "text after the document element" },
        { "stray '<'", "<a>< b</a>", "'<' starts no element" },
        { "too many attributes", "<a" + numbered (" a", "=\"\"", 513) + "/>",
          "<a> has more than 512 attributes" },
        { "too many names", "<a>" + numbered ("<n", "/>", 16384) + "</a>",
          "more than 16384 different names" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto parsed = BoundedParsing::parseXml (c.text);
        EXPECT_EQ (parsed.xml, nullptr);
        EXPECT_TRUE (parsed.error.contains (c.error)) << parsed.error;
    }

    // Bytes that aren't UTF-8: an overlong '/', a surrogate, a lone continuation byte.
    for (const auto* bytes : { "<a>\xc0\xaf</a>", "<a>\xed\xa0\x80</a>", "<a>\x80</a>" })
    {
        // Raw bytes and a length go in here, so the reader sees the malformed sequence itself. The
        // "<a>" fills bytes 0 to 2, hence the offending byte is number 3, counted from zero.
        const auto parsed = BoundedParsing::parseXml (bytes, strlen (bytes));
        EXPECT_EQ (parsed.xml, nullptr);
        EXPECT_EQ (parsed.error, "XML error: the text is not valid UTF-8 (byte 3)");
    }

    // The second argument holds the limits: bytes first, then depth. The text has 3 + 2000 + 4 =
    // 2007 bytes against 1024.
    const auto large = BoundedParsing::parseXml ("<a>" + repeated (" ", 2000) + "</a>", { 1024, 8 });
    EXPECT_EQ (large.error, "XML error: the data (2007 bytes) is larger than the limit of 1 KB");

    // The limit is the depth it names: 8 levels read, 9 don't.
    EXPECT_NE (BoundedParsing::parseXml (repeated ("<a>", 8) + repeated ("</a>", 8), { 1024, 8 }).xml, nullptr);
    EXPECT_EQ (BoundedParsing::parseXml (repeated ("<a>", 9) + repeated ("</a>", 9), { 1024, 8 }).xml, nullptr);
}

// The size error has to name the size of the file, and a missing file has to give its own message
// rather than count as empty text.
TEST (BoundedXml, FilesAreMeasuredBeforeTheyAreRead)
{
    const auto file = juce::File::createTempFile (".xml");
    // Plain ASCII without line breaks, so the file holds exactly 3 + 5000 + 4 = 5007 bytes, the
    // figure expected in the message below.
    ASSERT_TRUE (file.replaceWithText ("<a>" + repeated ("x", 5000) + "</a>"));

    EXPECT_EQ (BoundedParsing::parseXmlFile (file, { 4096, 8 }).error,
               "XML error: the data (5007 bytes) is larger than the limit of 4 KB");
    // The same file passes under the default limits, so the refusal above came from the limit and
    // not from the content.
    EXPECT_NE (BoundedParsing::parseXmlFile (file).xml, nullptr);

    file.deleteFile();
    EXPECT_TRUE (BoundedParsing::parseXmlFile (file).error.endsWith ("does not exist"));
}

//==============================================================================
TEST (BoundedJson, ReadsTheLanguage)
{
    const auto parsed = BoundedParsing::parseJson (
        "{ \"Name\": \"Pack \\\"1\\\" \\u00e4\\ud83c\\udfb9\", \"Version\": \"1.0.0\", \"Size\": 12, \"Big\": 123456789012,"
        " \"Huge\": 123456789012345678901234567890, \"Ratio\": -1.5e-3, \"On\": true, \"Off\": false, \"None\": null,"
        " \"List\": [ 1, [ 2, { } ], [] ] }");

    ASSERT_TRUE (parsed.error.isEmpty()) << parsed.error;
    const auto& v = parsed.value;
    EXPECT_EQ (v["Name"].toString(), juce::String::fromUTF8 ("Pack \"1\" \xc3\xa4\xf0\x9f\x8e\xb9"));
    // The type of a number follows its size: 12 fits an int, 123456789012 needs 64 bits, and
    // thirty digits exceed even those and become a double.
    EXPECT_TRUE (v["Size"].isInt());
    EXPECT_EQ ((int) v["Size"], 12);
    EXPECT_TRUE (v["Big"].isInt64());
    EXPECT_EQ ((juce::int64) v["Big"], 123456789012LL);
    EXPECT_TRUE (v["Huge"].isDouble());
    EXPECT_DOUBLE_EQ ((double) v["Huge"], 1.2345678901234568e29);
    EXPECT_DOUBLE_EQ ((double) v["Ratio"], -1.5e-3);
    EXPECT_TRUE ((bool) v["On"]);
    EXPECT_FALSE ((bool) v["Off"]);
    EXPECT_TRUE (v["None"].isVoid());
    EXPECT_EQ (v["List"].size(), 3);
    EXPECT_EQ (v["List"][1][0].toString(), "2");

    // What the framework writes reads back.
    const auto again = BoundedParsing::parseJson (juce::JSON::toString (v));
    ASSERT_TRUE (again.error.isEmpty()) << again.error;
    EXPECT_EQ (juce::JSON::toString (again.value), juce::JSON::toString (v));
}

TEST (BoundedJson, DamagedTextGivesAClearError)
{
    struct Case { const char* name; juce::String text; const char* error; };

    // The 257 objects are 256 openings around an inner "{}". In the last row "k" and k0 to k511
    // make 513 keys. A bare 12 is refused because the outermost value has to be an object or
    // array, and in [012] the 0 is a complete number, so the reader complains about a missing
    // separator at the 1.
    const Case cases[] = {
        { "100 KB of '['", repeated ("[", 100 * 1024), "JSON error at line 1: objects and arrays nest deeper than 256 levels" },
        { "257 nested objects", repeated ("{\"a\":", 256) + "{}" + repeated ("}", 256), "nest deeper than 256 levels" },
        { "empty", "", "expected '{' or '['" },
        { "a bare value", "12", "expected '{' or '['" },
        { "cut", "{\"a\": [1, 2", "expected ',' or ']'" },
        { "trailing comma", "[1,]", "unexpected character" },
        { "text after", "{}\n{}", "JSON error at line 2: text after the value" },
        { "unquoted name", "{a: 1}", "expected a property name in double quotes" },
        { "empty name", "{\"\": 1}", "a property name is empty" },
        { "raw control character", "[\"a\tb\"]", "a control character in a string" },
        { "unknown escape", "[\"\\q\"]", "unknown escape in a string" },
        { "short unicode escape", "[\"\\u12\"]", "a \\u escape needs four hex digits" },
        { "unpaired surrogate", "[\"\\ud800x\"]", "an unpaired surrogate in a string" },
        { "escaped zero", "[\"\\u0000\"]", "the escape \\u0 is no character" },
        { "number beyond a double", "[1e400]", "a number is out of range" },
        { "number without digits", "[-]", "unexpected character" },
        { "leading zeros", "[012]", "expected ',' or ']'" },
        { "too many keys", "{\"k\":0" + numbered (",\"k", "\":0", 512) + "}",
          "an object has more than 512 properties" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto parsed = BoundedParsing::parseJson (c.text);
        // A failed parse hands back a void value, not the part read before the error.
        EXPECT_TRUE (parsed.value.isVoid());
        EXPECT_TRUE (parsed.error.contains (c.error)) << parsed.error;
    }

    EXPECT_EQ (BoundedParsing::parseJson ("[" + repeated (" ", 100) + "]", { 64, 4 }).error,
               "JSON error: the data (102 bytes) is larger than the limit of 64 bytes");
}

//==============================================================================
TEST (BoundedTree, ReadsWhatTheFrameworkWrites)
{
    juce::Random random (3);

    for (int i = 0; i < 20; ++i)
    {
        const auto tree = makeTree (random, 0);
        const auto bytes = toBytes (tree);
        const auto read = BoundedParsing::readValueTree (bytes.getData(), bytes.getSize());

        ASSERT_TRUE (read.error.isEmpty()) << read.error;
        // Equal bytes mean equal types, property order, values and children, down through the
        // whole tree.
        EXPECT_EQ (toBytes (read.tree), bytes);
    }
}

// Each row writes a small stream by hand in the framework's format: a zero-terminated type, the
// property count, the properties, the child count, then the children in the same form. A property
// is a zero-terminated name, a length and that many bytes, the first of which gives the kind of
// value.
TEST (BoundedTree, DamagedBytesGiveAClearError)
{
    // Runs a writer on a fresh stream and returns the bytes, so a row can state its data in place.
    const auto make = [] (auto write) {
        juce::MemoryOutputStream out;
        write (out);
        return out.getMemoryBlock();
    };

    // A valid type, the bytes 'T' and 0, so that the damage in a row begins after it.
    const auto header = [] (juce::OutputStream& o) { o.writeString ("T"); };

    struct Case { const char* name; juce::MemoryBlock data; const char* error; };

    // Counts and lengths are compressed ints: a byte giving the number of bytes that follow, low
    // byte first, with its top bit set for a negative value. 500 is thus 02 F4 01. The count rows
    // write this form by hand where writeCompressedInt could not produce it: 0x84 with INT_MIN has
    // a magnitude no int can hold, and 5 announces more bytes than an int has. 500 properties are
    // within the limit but not in the data; 513 must be refused for the limit, though the data is
    // missing there too.
    const Case cases[] = {
        { "no type", make ([] (auto& o) { o.writeByte (0); }), "byte 0: an empty tree type" },
        { "cut type", make ([] (auto& o) { o.write ("Tree", 4); }), "the data ends inside tree type" },
        { "negative count", make ([&] (auto& o) { header (o); o.writeCompressedInt (-5); }), "a damaged property count" },
        { "INT_MIN count", make ([&] (auto& o) { header (o); o.writeByte ((char) 0x84); o.writeInt (std::numeric_limits<int>::min()); }),
          "a damaged property count" },
        { "count above INT_MAX", make ([&] (auto& o) { header (o); o.writeByte (4); o.writeInt (-1); }), "a damaged property count" },
        { "five-byte count", make ([&] (auto& o) { header (o); o.writeByte (5); o.writeInt (0); o.writeByte (0); }),
          "a damaged property count" },
        { "huge property count", make ([&] (auto& o) { header (o); o.writeCompressedInt (500); }), "more properties than the data holds" },
        { "too many properties", make ([&] (auto& o) { header (o); o.writeCompressedInt (513); }),
          "a tree has more than 512 properties" },
        { "huge child count", make ([&] (auto& o) { header (o); o.writeCompressedInt (0); o.writeCompressedInt (0x7fffffff); }),
          "more children than the data holds" },
        { "huge binary", make ([&] (auto& o) { header (o); o.writeCompressedInt (1); o.writeString ("p"); o.writeCompressedInt (0x7ffffff0); o.writeByte (8); }),
          "a value is longer than the data" },
        { "huge array", make ([&] (auto& o) { header (o); o.writeCompressedInt (1); o.writeString ("p"); o.writeCompressedInt (6); o.writeByte (7);
                                               // The length 6 is right for what was written, one
                                               // kind byte and five bytes of element count, so the
                                               // count itself is what must be caught, before room
                                               // for 0x7fffffff elements is reserved.
                                               o.writeCompressedInt (0x7fffffff); o.writeByte (0); o.writeCompressedInt (0); }),
          "more array elements than the value holds" },
        { "short int", make ([&] (auto& o) { header (o); o.writeCompressedInt (1); o.writeString ("p"); o.writeCompressedInt (3); o.writeByte (1);
                                              // Length 3 is the kind byte plus a two-byte short,
                                              // but kind 1 is an int and needs four bytes after
                                              // the kind.
                                              o.writeShort (1); o.writeCompressedInt (0); }),
          "a value of the wrong length" },
        { "text without its end", make ([&] (auto& o) { header (o); o.writeCompressedInt (1); o.writeString ("p"); o.writeCompressedInt (3); o.writeByte (5);
                                                         // Length 3 covers the kind byte and "ab" but no
                                                         // terminating zero. A reader looking for the end of
                                                         // the text would run on into the next field.
                                                         o.write ("ab", 2); o.writeCompressedInt (0); }),
          "a text value without its end" },
        { "overlong UTF-8 text", make ([&] (auto& o) { header (o); o.writeCompressedInt (1); o.writeString ("p"); o.writeCompressedInt (4); o.writeByte (5);
                                                        // C0 80 encodes zero in two bytes where one is
                                                        // enough. The third byte is the proper terminator,
                                                        // so the encoding is the one thing wrong here.
                                                        o.write ("\xc0\x80\0", 3); o.writeCompressedInt (0); }),
          "a text value that is not valid UTF-8" },
        { "overlong UTF-8 name", make ([&] (auto& o) { header (o); o.writeCompressedInt (1); o.write ("\xc0\xaf\0", 3); o.writeCompressedInt (0);
                                                        o.writeCompressedInt (0); }),
          "a property name that is not valid UTF-8" },
        { "a property twice", make ([&] (auto& o) { header (o); o.writeCompressedInt (2);
                                                     // Both values are valid empty binaries, a length of
                                                     // 1 with just the kind byte 8, which leaves the
                                                     // repeated name as the reason to refuse.
                                                     for (int i = 0; i < 2; ++i) { o.writeString ("p"); o.writeCompressedInt (1); o.writeByte (8); }
                                                     o.writeCompressedInt (0); }),
          "the property p appears twice" },
        { "unknown value kind", make ([&] (auto& o) { header (o); o.writeCompressedInt (1); o.writeString ("p"); o.writeCompressedInt (1); o.writeByte (42);
                                                       o.writeCompressedInt (0); }),
          "an unknown kind of value (42)" },
        { "deep trees", make ([] (auto& o) { for (int i = 0; i < 5000; ++i) { o.writeString ("a"); o.writeCompressedInt (0); o.writeCompressedInt (1); } }),
          "the trees nest deeper than 256 levels" },
        { "deep arrays", make ([&] (auto& o) { header (o); o.writeCompressedInt (1); o.writeString ("p");
                                                for (int i = 0; i < 300; ++i) { o.writeCompressedInt (3 * (300 - i) + 1); o.writeByte (7); o.writeCompressedInt (1); }
                                                o.writeCompressedInt (0); o.writeCompressedInt (0); }),
          "the trees nest deeper than 256 levels" },
        { "missing child", make ([&] (auto& o) { header (o); o.writeCompressedInt (0); o.writeCompressedInt (1); o.writeInt (0); }),
          "an empty tree type" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto read = BoundedParsing::readValueTree (c.data.getData(), c.data.getSize());
        // The caller gets an invalid tree after an error, with no partly read nodes, and the
        // message names a byte position.
        EXPECT_FALSE (read.tree.isValid());
        EXPECT_TRUE (read.error.startsWith ("tree data error at byte ")) << read.error;
        EXPECT_TRUE (read.error.contains (c.error)) << read.error;
    }

    // These two errors arise before the first byte is read, so they carry no position.
    EXPECT_EQ (BoundedParsing::readValueTree (nullptr, 0).error, "tree data error: there is no data");
    // An empty tree takes four bytes: 'T', its terminating zero, a property count of 0 and a child
    // count of 0.
    const auto bytes = toBytes (juce::ValueTree ("T"));
    EXPECT_EQ (BoundedParsing::readValueTree (bytes.getData(), bytes.getSize(), { 2, 8 }).error,
               "tree data error: the data (4 bytes) is larger than the limit of 2 bytes");
}

// A deep chain with a second child on every level; the node at depth
// heldDepth is also held outside.
TEST (BoundedTree, FreeFromLeavesKeepsWhatIsHeldElsewhere)
{
    constexpr int depth = 300;
    constexpr int heldDepth = 150;

    juce::ValueTree root ("n");
    juce::ValueTree held;
    auto node = root;

    for (int i = 1; i < depth; ++i)
    {
        // The extra leaf gives each inner node two children, so the freeing has to deal with
        // siblings and not just walk down a single line. The changing number makes the levels
        // differ in their bytes.
        node.appendChild (juce::ValueTree ("leaf").setProperty ("i", i, nullptr), nullptr);
        juce::ValueTree child ("n");
        node.appendChild (child, nullptr);
        node = child;

        if (i == heldDepth)
            held = child;
    }

    // Lets go of the deepest node. From here on root and held are the sole handles, so what
    // survives below depends on them alone.
    node = {};
    const auto heldBytes = toBytes (held);

    // held by another handle too: nothing changes
    auto other = root;
    const auto rootBytes = toBytes (root);
    // With a second handle on the root the call must not take anything apart, since the other
    // holder would see its tree change.
    BoundedParsing::freeFromLeaves (root);
    EXPECT_EQ (toBytes (root), rootBytes);
    EXPECT_EQ (toBytes (other), rootBytes);
    // Dropping this handle makes root the last holder, and the same call now has to free the tree.
    other = {};

    BoundedParsing::freeFromLeaves (root);
    // The root handle ends up invalid, while the held node is cut from its parent and becomes the
    // root of its own subtree. That subtree stays complete: both children are there and the bytes
    // match those taken before.
    EXPECT_FALSE (root.isValid());
    EXPECT_FALSE (held.getParent().isValid());
    EXPECT_EQ (held.getNumChildren(), 2);
    EXPECT_EQ (toBytes (held), heldBytes);

    juce::ValueTree empty;
    BoundedParsing::freeFromLeaves (empty);
    EXPECT_FALSE (empty.isValid());
}

//==============================================================================
TEST (BoundedUtf8, RefusesEveryMalformedSequence)
{
    struct Case { const char* bytes; bool valid; };

    // The rows sit on the borders of the encoding. F4 8F BF BF is U+10FFFF, the last code point,
    // and F4 90 80 80 is the first value past it. E0 9F BF would decode to U+07FF, which fits in
    // two bytes, and F0 8F BF BF to U+FFFF, which fits in three, so both are overlong.
    const Case cases[] = {
        { "plain", true },
        { "\xc3\xa4 \xe2\x82\xac \xf0\x9f\x8e\xb9 \xf4\x8f\xbf\xbf", true },
        { "\xc0\x80", false },          // overlong zero
        { "\xc1\xbf", false },          // overlong
        { "\xe0\x9f\xbf", false },      // overlong three bytes
        { "\xf0\x8f\xbf\xbf", false },  // overlong four bytes
        { "\xed\xa0\x80", false },      // surrogate
        { "\xf4\x90\x80\x80", false },  // beyond U+10FFFF
        { "\xf5\x80\x80\x80", false },
        { "\x80", false },              // continuation alone
        { "\xe2\x82", false },          // cut
        { "\xe2\x28\xa1", false },      // bad continuation
    };

    // strlen gives the right length because no row contains a zero byte.
    for (const auto& c : cases)
        EXPECT_EQ (BoundedParsing::isValidUtf8 (c.bytes, strlen (c.bytes)), c.valid) << juce::String::toHexString (c.bytes, (int) strlen (c.bytes));

    // A zero byte is refused even though UTF-8 allows it. The explicit length 3 is needed to get
    // past it.
    EXPECT_FALSE (BoundedParsing::isValidUtf8 ("a\0b", 3));

    // The pool reference text the fuzzer found: a juce::String keeps such bytes.
    const char overlong[] = "~:A\xc0\x80R\xd1\x83PRa]";
    // The size minus one leaves out the terminating zero, which would be refused for its own sake.
    EXPECT_FALSE (BoundedParsing::isValidUtf8 (juce::String::fromUTF8 (overlong, (int) sizeof (overlong) - 1)));
    // C0 and 80 are replaced one by one, giving two U+FFFD characters (EF BF BD), while the valid
    // pair D1 83 behind them is kept.
    EXPECT_EQ (BoundedParsing::repairUtf8 (overlong, sizeof (overlong) - 1), juce::String::fromUTF8 ("~:A\xef\xbf\xbd\xef\xbf\xbdR\xd1\x83PRa]"));
}

} // namespace
} // namespace orva

//==============================================================================
namespace orva {

// The framework reads a number's exponent into an int: a text whose exponent
// has more than nine digits would overflow it when a restore reads the value.
TEST (BoundedValues, NumberTextsWithHugeExponentsReadAsTheirMeaning)
{
    const double inf = std::numeric_limits<double>::infinity();

    // An exponent with more than eight digits after its leading zeros is cut to eight nines, which
    // still means infinity or zero: 1e3888888888 becomes 1e99999999. Sign, leading zeros, spaces
    // and a trailing unit stay as they were. The last two rows do not begin with a number, so
    // their text is unchanged and reads as 0.
    const struct { const char* stored; const char* read; double value; } cases[] = {
        { "1e3888888888", "1e99999999", inf },
        { "-2.5E-0000000000123456789012", "-2.5E-000000000099999999", 0.0 },   // leading zeros are read without overflow
        { " +7e+123456789012 Hz", " +7e+99999999 Hz", inf },
        { "1e12345678", "1e12345678", inf },      // eight digits: read as they are
        { "0.5", "0.5", 0.5 },
        { "abc1e99999999999", "abc1e99999999999", 0.0 },
        { "e99999999999", "e99999999999", 0.0 },
    };

    // Each text takes all three ways in, XML attribute, binary tree and JSON string, and has to
    // come out the same.
    for (const auto& c : cases)
    {
        // The text is pasted in without escaping, which works because no row holds a quote, '&',
        // '<' or backslash. A new row with one of these would need escaping here and in the JSON
        // below.
        const auto xml = BoundedParsing::parseXml ("<a v=\"" + juce::String (c.stored) + "\"/>");
        ASSERT_NE (xml.xml, nullptr) << xml.error;
        const auto fromXml = juce::ValueTree::fromXml (*xml.xml).getProperty ("v");
        EXPECT_EQ (fromXml.toString(), c.read) << c.stored;
        // Exact comparison is fine here: the results are infinity, 0.5 or zero, and the -0.0 from
        // the second row equals 0.0.
        EXPECT_EQ ((double) fromXml, c.value) << c.stored;

        juce::ValueTree stored ("a");
        // Setting the property keeps the text as given, so the bytes carry the long exponent and
        // the change has to happen in readValueTree.
        stored.setProperty ("v", c.stored, nullptr);
        const auto bytes = toBytes (stored);
        const auto tree = BoundedParsing::readValueTree (bytes.getData(), bytes.getSize());
        EXPECT_EQ (tree.tree.getProperty ("v").toString(), c.read) << c.stored;

        const auto json = BoundedParsing::parseJson ("{\"v\": \"" + juce::String (c.stored) + "\"}");
        EXPECT_EQ (json.value.getProperty ("v", {}).toString(), c.read) << c.stored;
    }
}

} // namespace orva
