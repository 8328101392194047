// The script's File object, made natively and handed to a script: names,
// navigation, deleting, text, JSON, encrypted JSON, audio files, the
// debugger's view and the reveal on the message thread.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <mutex>
#include <thread>

#include "engine/scripting/api/objects/ScriptFile.h"
#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"
#include "engine/scripting/interpreter/ScriptNodes.h"
#include "tests/MessageLoop.h"
#include "engine/core/data/VariantBuffer.h"

namespace orva
{
namespace
{

using ScriptingObjects::ScriptFile;

/** Collects the texts that API methods report while it lives. */
struct ReportCatcher
{
    ReportCatcher() { ScriptingObject::setReportObserver (&record); }
    ~ReportCatcher() { ScriptingObject::setReportObserver (nullptr); clear(); }

    static juce::String joined()
    {
        const std::lock_guard<std::mutex> sl (lock());
        return texts().joinIntoString ("|");
    }

    static void clear()
    {
        const std::lock_guard<std::mutex> sl (lock());
        texts().clear();
    }

private:
    static void record (const juce::String& text)
    {
        const std::lock_guard<std::mutex> sl (lock());
        texts().add (text);
    }

    static std::mutex& lock() { static std::mutex m; return m; }
    static juce::StringArray& texts() { static juce::StringArray t; return t; }
};

/** A folder of its own and an engine whose script sees the File objects
    the test hands it. */
struct ScriptFileFixture : public ::testing::Test
{
    ScriptFileFixture()
    {
        folder = juce::File::createTempFile ("script-file");
        folder.createDirectory();
    }

    ~ScriptFileFixture() override { folder.deleteRecursively(); }

    /** Hands the script a new File object for the path under that name. */
    ScriptFile* hand (const juce::String& name, const juce::File& f)
    {
        auto* o = new ScriptFile (nullptr, f);
        engine.addNativeObject (name, juce::var (o));
        return o;
    }

    juce::var eval (const juce::String& code)
    {
        juce::Result r = juce::Result::ok();
        auto v = engine.evaluate (code, &r);
        EXPECT_TRUE (r.wasOk()) << code << ": " << r.getErrorMessage();
        return v;
    }

    static juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock mb;
        f.loadFileAsData (mb);
        return mb;
    }

    juce::File folder;
    OrvaJavascriptEngine engine;
    ReportCatcher reports;
};

//==============================================================================
TEST_F (ScriptFileFixture, NamesInTheFourFormsAndNavigation)
{
    const auto data = folder.getChildFile ("Data");

    struct Row
    {
        const char* name;
        const char* noExtension;
        const char* extension;
    };

    const Row rows[] = {
        { "take.01.wav", "take.01", ".wav" },
        { "README", "README", "" },
    };

    for (const auto& row : rows)
    {
        const auto file = data.getChildFile (row.name);
        hand ("f", file);
        SCOPED_TRACE (row.name);

        EXPECT_EQ (eval ("f.toString(0)").toString(), file.getFullPathName());
        EXPECT_EQ (eval ("f.toString(1)").toString(), row.noExtension);
        EXPECT_EQ (eval ("f.toString(2)").toString(), row.extension);
        EXPECT_EQ (eval ("f.toString(3)").toString(), row.name);
        EXPECT_EQ (eval ("[f.FullPath, f.NoExtension, f.Extension, f.Filename].join(\",\")").toString(), "0,1,2,3");
        EXPECT_EQ (eval ("f.toString(f.Filename)").toString(), row.name);
    }

    EXPECT_EQ (eval ("f.toString(4)").toString(), "");
    EXPECT_EQ (eval ("f.toString(-1)").toString(), "");
    EXPECT_EQ (reports.joined(), "Illegal formatType argument 4|Illegal formatType argument -1");

    EXPECT_EQ (eval ("f.getChildFile(\"sub/x.txt\").getParentDirectory().toString(3)").toString(), "sub");
    EXPECT_EQ (eval ("f.getChildFile(\"../up.txt\").toString(0)").toString(), data.getChildFile ("up.txt").getFullPathName())
        << "a parent step goes up from the file's own path";
    EXPECT_EQ (eval ("f.getParentDirectory().toString(0)").toString(), data.getFullPathName());
    EXPECT_TRUE (eval ("f.getParentDirectory() != f.getParentDirectory()")) << "each navigation makes a new object";
}

TEST_F (ScriptFileFixture, WhatExistsAndDeleting)
{
    const auto text = folder.getChildFile ("a.txt");
    const auto sub = folder.getChildFile ("sub");
    const auto inner = sub.getChildFile ("deeper/b.txt");
    const auto missing = folder.getChildFile ("missing.txt");
    ASSERT_TRUE (text.replaceWithText ("x"));
    ASSERT_TRUE (inner.create());

    hand ("t", text);
    hand ("d", sub);
    hand ("m", missing);
    hand ("none", juce::File());

    struct Row
    {
        const char* call;
        bool expected;
    };

    const Row rows[] = {
        { "t.isFile()", true }, { "t.isDirectory()", false },
        { "d.isFile()", false }, { "d.isDirectory()", true },
        { "m.isFile()", false }, { "m.isDirectory()", false },
        { "none.isFile()", false }, { "none.isDirectory()", false },
    };

    for (const auto& row : rows)
        EXPECT_EQ ((bool) eval (row.call), row.expected) << row.call;

    EXPECT_FALSE (eval ("m.deleteFileOrDirectory()"));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "nothing else was deleted";

    EXPECT_TRUE (eval ("d.deleteFileOrDirectory()"));
    EXPECT_FALSE (sub.exists()) << "the folder went with everything inside";
    EXPECT_TRUE (text.existsAsFile());

    EXPECT_TRUE (eval ("t.deleteFileOrDirectory()"));
    EXPECT_FALSE (text.exists());
    EXPECT_FALSE (eval ("t.deleteFileOrDirectory()"));
}

TEST_F (ScriptFileFixture, TextAndJsonFiles)
{
    const auto target = folder.getChildFile ("t.txt");
    hand ("f", target);

    EXPECT_TRUE (eval ("f.writeString(\"a\\nb\")"));
    const auto written = bytesOf (target);
    EXPECT_EQ (juce::String::toHexString (written.getData(), (int) written.getSize(), 1), "61 0d 0a 62")
        << "CR LF for the line feed, no byte-order mark";

    EXPECT_TRUE (eval ("f.writeString(\"c\\r\\nd\")"));
    EXPECT_EQ (eval ("f.loadAsString()").toString(), "c\r\nd") << "a CR LF stays one line end";

    ASSERT_TRUE (engine.execute ("var written = f.writeObject({a: 1, b: [1.5, \"x\"], c: {d: 0.1}});").wasOk());
    EXPECT_TRUE (engine.getRootObject()->getProperty ("written"));
    EXPECT_TRUE (target.loadFileAsString().contains ("\r\n")) << "written on several lines";
    EXPECT_EQ (eval ("f.loadAsObject().b[1] + f.loadAsObject().c.d + f.loadAsObject().a").toString(), "x0.11");

    // a value that contains itself ends the call; the file stays as it was
    const auto before = target.loadFileAsString();
    const auto r = engine.execute ("var o = {}; o.self = o; f.writeObject(o);");
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("contains itself")) << r.getErrorMessage();
    EXPECT_EQ (target.loadFileAsString(), before);

    // unreadable or not JSON: empty text, void values
    ASSERT_TRUE (target.replaceWithText ("{ not json"));
    EXPECT_TRUE (eval ("f.loadAsObject()").isVoid());

    hand ("m", folder.getChildFile ("missing.json"));
    EXPECT_EQ (eval ("m.loadAsString()").toString(), "");
    EXPECT_TRUE (eval ("m.loadAsObject()").isVoid());
    EXPECT_TRUE (eval ("m.loadEncryptedObject(\"k\")").isVoid());

    // below a file nothing can be written
    hand ("below", target.getChildFile ("x.txt"));
    EXPECT_FALSE (eval ("below.writeString(\"x\")"));
    EXPECT_FALSE (eval ("below.writeObject({a: 1})"));
}

//==============================================================================
TEST_F (ScriptFileFixture, EncryptedObjectsOpenOnlyWithTheirKey)
{
    const auto target = folder.getChildFile ("secret.dat");
    hand ("f", target);

    EXPECT_TRUE (eval ("f.writeEncryptedObject({a: 1}, \"k\")"));
    const auto text = target.loadFileAsString();
    const auto count = text.upToFirstOccurrenceOf (".", false, false);
    EXPECT_TRUE (count.containsOnly ("0123456789") && count.isNotEmpty()) << text;
    EXPECT_EQ (count.getIntValue() % 8, 0) << text;
    EXPECT_EQ (text.fromFirstOccurrenceOf (".", false, false).length(), (count.getIntValue() * 8 + 5) / 6);
    EXPECT_FALSE (text.contains ("\"a\"")) << "the JSON is not in the clear";

    EXPECT_EQ ((int) eval ("f.loadEncryptedObject(\"k\").a"), 1);
    EXPECT_TRUE (eval ("f.loadEncryptedObject(\"K\")").isVoid());
    EXPECT_TRUE (eval ("f.loadEncryptedObject(\"\")").isVoid());

    // no key, no file: nothing else stands in for it
    const auto keyless = folder.getChildFile ("keyless.dat");
    hand ("g", keyless);
    EXPECT_FALSE (eval ("g.writeEncryptedObject({a: 1}, \"\")"));
    EXPECT_FALSE (keyless.exists());
    EXPECT_EQ (reports.joined(), "Encryption key must not be empty");

    // keys of several blocks and values of many; the cipher takes 72 key bytes
    const auto longKey = juce::String::repeatedString ("0123456789", 8);
    engine.addNativeObject ("longKey", longKey);
    ASSERT_TRUE (engine.execute ("var big = []; for (i = 0; i < 100; i++) big.push(\"item\" + i);"
                                 "var ok = f.writeEncryptedObject({list: big, text: \"\\u00e9\\n\"}, longKey);").wasOk());
    EXPECT_TRUE (engine.getRootObject()->getProperty ("ok"));
    EXPECT_EQ (eval ("f.loadEncryptedObject(longKey).list[99]").toString(), "item99");
    EXPECT_EQ (eval ("f.loadEncryptedObject(longKey).text").toString(), juce::CharPointer_UTF8 ("\xc3\xa9\n"));
    EXPECT_EQ (eval ("f.loadEncryptedObject(longKey.substring(0, 72) + \"different\").list[0]").toString(), "item0");
    EXPECT_TRUE (eval ("f.loadEncryptedObject(longKey.substring(0, 71))").isVoid());
}

TEST_F (ScriptFileFixture, DamagedEncryptedTextGivesVoidWithoutAllocating)
{
    juce::MemoryBlock plain ("[1]", 4); // with its zero byte: no whole block
    const auto unblocked = plain.toBase64Encoding();

    struct Row
    {
        juce::String text;
        bool readsAsBytes;
        const char* what;
    };

    const Row rows[] = {
        { "4000000000.AAAA", false, "a count of gigabytes for four characters" },
        { "18446744073709551616.AAAA", false, "a count beyond 64 bits" },
        { "8.AAAAAAAAAA", false, "one character short" },
        { "8.AAAAAAAAAAAA", false, "one character too many" },
        { "-8.AAAAAAAAAAA", false, "a sign" },
        { "8.AAAAA AAAAAA", false, "a blank inside" },
        { "8.AAAAAAAAAA*", false, "a character outside the table" },
        { "8AAAAAAAAAAA", false, "no dot" },
        { ".AAAA", false, "no count" },
        { "", false, "nothing" },
        { "0.", true, "no bytes" },
        { " 8.AAAAAAAAAAA\r\n", true, "whitespace around" },
        { unblocked, true, "a count that is no multiple of 8" },
    };

    for (const auto& row : rows)
    {
        juce::MemoryBlock bytes;
        EXPECT_EQ (ScriptFile::bytesFromMemoryBlockText (row.text, bytes), row.readsAsBytes) << row.what;
        EXPECT_LE (bytes.getSize(), (size_t) row.text.length()) << row.what;
        EXPECT_TRUE (ScriptFile::decryptObjectText (row.text, "k").isVoid() || row.text == unblocked) << row.what;
    }

    // bytes that are no whole blocks are read as they are
    EXPECT_EQ (juce::JSON::toString (ScriptFile::decryptObjectText (unblocked, "k"), true), "[1]");

    // the framework's own text form reads back byte for byte, whatever the size
    juce::Random random (7);

    for (int size = 0; size < 20; ++size)
    {
        juce::MemoryBlock original ((size_t) size);
        random.fillBitsRandomly (original.getData(), original.getSize());

        juce::MemoryBlock bytes;
        ASSERT_TRUE (ScriptFile::bytesFromMemoryBlockText (original.toBase64Encoding(), bytes)) << size;
        ASSERT_EQ (bytes.getSize(), original.getSize());
        EXPECT_TRUE (size == 0 || memcmp (bytes.getData(), original.getData(), original.getSize()) == 0) << size;
    }

    // deciphered bytes that are no JSON
    juce::MemoryBlock eightBytes ("12345678", 8);
    EXPECT_TRUE (ScriptFile::decryptObjectText (eightBytes.toBase64Encoding(), "k").isVoid());
    EXPECT_TRUE (ScriptFile::encryptObjectText (juce::var (1), "").isEmpty());
    EXPECT_TRUE (ScriptFile::decryptObjectText (ScriptFile::encryptObjectText (juce::var (5), "k"), "k").isVoid())
        << "only objects and arrays are read back";
}

//==============================================================================
juce::var numbers (std::initializer_list<double> values)
{
    juce::Array<juce::var> a;

    for (auto v : values)
        a.add (v);

    return a;
}

juce::var bufferOf (std::initializer_list<float> values)
{
    auto* b = new juce::VariantBuffer ((int) values.size());
    int i = 0;

    for (auto v : values)
        b->getWritePointer()[i++] = v;

    return juce::var (b);
}

struct ReadBack
{
    int channels = 0, bits = 0;
    juce::int64 frames = 0;
    double sampleRate = 0;
    juce::AudioBuffer<float> samples;
};

ReadBack readAudio (const juce::File& f)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
    ReadBack r;

    if (reader != nullptr)
    {
        r.channels = (int) reader->numChannels;
        r.bits = (int) reader->bitsPerSample;
        r.frames = reader->lengthInSamples;
        r.sampleRate = reader->sampleRate;
        r.samples.setSize (r.channels, (int) r.frames);
        reader->read (&r.samples, 0, (int) r.frames, 0, true, true);
    }

    return r;
}

TEST_F (ScriptFileFixture, AudioFilesInTheFormatOfTheirExtension)
{
    const auto wav = folder.getChildFile ("two.wav");
    hand ("f", wav);

    EXPECT_TRUE (eval ("f.writeAudioFile([[0.5, -0.5], [0.25, 0]], 44100, 16)"));
    auto r = readAudio (wav);
    EXPECT_EQ (r.channels, 2);
    EXPECT_EQ (r.frames, 2);
    EXPECT_EQ (r.bits, 16);
    EXPECT_EQ (r.sampleRate, 44100.0);
    ASSERT_EQ (r.samples.getNumSamples(), 2);
    EXPECT_NEAR (r.samples.getSample (0, 0), 0.5f, 1.0e-4f);
    EXPECT_NEAR (r.samples.getSample (0, 1), -0.5f, 1.0e-4f);
    EXPECT_NEAR (r.samples.getSample (1, 0), 0.25f, 1.0e-4f);
    EXPECT_EQ (r.samples.getSample (1, 1), 0.0f);

    struct Row
    {
        const char* name;
        juce::var data;
        int bits, channels, frames;
        float first;
    };

    const Row rows[] = {
        { "numbers.wav", numbers ({ 0.125, 0.25, 0.5 }), 24, 1, 3, 0.125f },
        { "buffer.aiff", bufferOf ({ 0.75f, 0.0f }), 16, 1, 2, 0.75f },
        { "buffers.flac", juce::Array<juce::var> { bufferOf ({ -0.25f, 0.0f, 0.0f, 0.0f }), bufferOf ({ 0.0f, 0.0f, 0.0f, 0.0f }) }, 16, 2, 4, -0.25f },
        { "empty.wav", juce::Array<juce::var> { numbers ({}) }, 16, 1, 0, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto target = folder.getChildFile (row.name);
        auto* o = hand ("f", target);
        EXPECT_TRUE (o->writeAudioFile (row.data, 48000.0, row.bits));

        const auto back = readAudio (target);
        EXPECT_EQ (back.channels, row.channels);
        EXPECT_EQ (back.frames, row.frames);
        EXPECT_EQ (back.sampleRate, 48000.0);

        if (row.frames > 0)
        {
            EXPECT_NEAR (back.samples.getSample (0, 0), row.first, 1.0e-4f);
        }
    }

    EXPECT_EQ (reports.joined(), "");
}

TEST_F (ScriptFileFixture, AudioDataThatDoesNotFitIsRefusedWithoutAFile)
{
    engine.addNativeObject ("long", bufferOf ({ 0.1f, 0.2f, 0.3f, 0.4f }));
    engine.addNativeObject ("short", bufferOf ({ 0.1f }));

    struct Row
    {
        const char* call;
        const char* report;
    };

    const Row rows[] = {
        { "f.writeAudioFile([[1, 2], [1]], 44100, 16)", "Size mismatch at channel 1" },
        { "f.writeAudioFile([[1, 2], [1, 2], [1, 2, 3]], 44100, 16)", "Size mismatch at channel 2" },
        { "f.writeAudioFile([long, short], 44100, 16)", "Size mismatch at channel 1" },
        { "f.writeAudioFile([short, long], 44100, 16)", "Size mismatch at channel 1" },
        { "f.writeAudioFile([long, [1, 2, 3, 4]], 44100, 16)", "Incompatible data" },
        { "f.writeAudioFile([[1, 2, 3, 4], long], 44100, 16)", "Incompatible data" },
        { "f.writeAudioFile([[1, 2], 5], 44100, 16)", "Incompatible data" },
        { "f.writeAudioFile([0.5, [1]], 44100, 16)", "Incompatible data" },
        { "f.writeAudioFile([], 44100, 16)", "Incompatible data" },
        { "f.writeAudioFile(5, 44100, 16)", "Incompatible data" },
        { "f.writeAudioFile(\"0.5\", 44100, 16)", "Incompatible data" },
        { "f.writeAudioFile({a: [1]}, 44100, 16)", "Incompatible data" },
        { "f.writeAudioFile([[1, 2]], 0, 16)", "Illegal sample rate 0" },
        { "f.writeAudioFile([[1, 2]], Math.sqrt(-1), 16)", "Illegal sample rate " },
        { "f.writeAudioFile([[1, 2]], 1.0e12, 16)", "Illegal sample rate " },
        { "f.writeAudioFile([[1, 2]], 44100, 13)", "The WAV file format can't hold 13 bits per sample" },
        { "f.writeAudioFile(many, 44100, 16)", "The WAV file format holds at most 64 channels, not 65" },
        { "flac.writeAudioFile(nine, 44100, 16)", "The FLAC file format holds at most 8 channels, not 9" },
        { "x.writeAudioFile([[0.5, -0.5], [0.25, 0]], 44100, 16)", "Can't find audio format for file extension .xyz" },
        { "d.writeAudioFile([[1, 2]], 44100, 16)", "Can't write audio data to a directory target" },
    };

    const auto wav = folder.getChildFile ("refused.wav");
    const auto xyz = folder.getChildFile ("refused.xyz");
    const auto dir = folder.getChildFile ("dir.wav");
    ASSERT_TRUE (dir.createDirectory());
    const auto flac = folder.getChildFile ("refused.flac");
    hand ("f", wav);
    hand ("x", xyz);
    hand ("d", dir);
    hand ("flac", flac);

    juce::Array<juce::var> many, nine;

    for (int i = 0; i < 65; ++i)
        many.add (numbers ({ 0.5 }));

    for (int i = 0; i < 9; ++i)
        nine.add (numbers ({ 0.5 }));

    engine.addNativeObject ("many", many);
    engine.addNativeObject ("nine", nine);

    for (const auto& row : rows)
    {
        ReportCatcher::clear();
        EXPECT_FALSE (eval (row.call)) << row.call;
        const juce::String expected (row.report);
        EXPECT_TRUE (expected.isEmpty() ? reports.joined().isEmpty() : reports.joined().startsWith (expected))
            << row.call << ": " << reports.joined();
        EXPECT_FALSE (wav.exists()) << row.call;
        EXPECT_FALSE (flac.exists()) << row.call;
        EXPECT_FALSE (xyz.exists()) << row.call;
        EXPECT_TRUE (dir.isDirectory()) << row.call;
    }

    // a refusal leaves a file that is there as it was
    ASSERT_TRUE (wav.replaceWithText ("kept"));
    EXPECT_FALSE (eval ("f.writeAudioFile([[1, 2], [1]], 44100, 16)"));
    EXPECT_EQ (wav.loadFileAsString(), "kept");

    // an existing FLAC file over which a refused bit depth is asked for stays
    // byte for byte, and nothing is left beside it
    EXPECT_TRUE (eval ("flac.writeAudioFile([[0.5, -0.5], [0.25, 0]], 44100, 16)"));
    juce::MemoryBlock before;
    ASSERT_TRUE (flac.loadFileAsData (before));

    for (const char* call : { "flac.writeAudioFile([[1, 2], [1, 2]], 44100, 32)", "flac.writeAudioFile(nine, 44100, 16)",
                              "flac.writeAudioFile([[1, 2]], 0, 16)" })
    {
        EXPECT_FALSE (eval (call)) << call;
        juce::MemoryBlock after;
        ASSERT_TRUE (flac.loadFileAsData (after));
        EXPECT_TRUE (after == before) << call;
    }

    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*refused*").size(), 2) << "refused.wav and refused.flac";
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file is left";
}

//==============================================================================
/** The check script under Debian's Python, which has Debian's cipher module. */
struct OutsideReader
{
    static constexpr const char* python = "/usr/bin/python3";

    /** Why the reader can't run, or empty when it can. */
    static juce::String whyUnavailable()
    {
        if (! juce::File (python).existsAsFile())
            return juce::String (python) + " is missing";

        const auto r = run ({ "modules" });
        return r.exitCode == 0 ? juce::String() : "the cipher module (python3-pycryptodome) is missing: " + r.output;
    }

    struct Result
    {
        int exitCode = -1;
        juce::String output;
    };

    static Result run (const juce::StringArray& arguments)
    {
        juce::StringArray command { python, OV_SCRIPT_FILE_CHECKS };
        command.addArray (arguments);

        juce::ChildProcess process;
        Result r;

        if (! process.start (command))
            return r;

        r.output = process.readAllProcessOutput().trim();

        if (process.waitForProcessToFinish (60000))
            r.exitCode = (int) process.getExitCode();

        return r;
    }
};

TEST_F (ScriptFileFixture, OutsideReadersReadWhatIsWritten)
{
    const auto why = OutsideReader::whyUnavailable();

    if (why.isNotEmpty())
        GTEST_SKIP() << "Skipped: " << why;

    const auto secret = folder.getChildFile ("secret.dat");
    const auto wav = folder.getChildFile ("two.wav");
    hand ("s", secret);
    hand ("w", wav);
    ASSERT_TRUE (eval ("s.writeEncryptedObject({a: 1}, \"k\")"));
    ASSERT_TRUE (eval ("w.writeAudioFile([[0.5, -0.5], [0.25, 0]], 44100, 16)"));

    // Blowfish in ECB mode with each word's bytes reversed: the JSON, its zero
    // byte and the fill
    const auto plain = OutsideReader::run ({ "decrypt", secret.getFullPathName(), "k" });
    EXPECT_EQ (plain.exitCode, 0) << plain.output;
    const juce::String json ("{\"a\": 1}");
    const auto fill = 8 - (json.length() + 1) % 8;
    EXPECT_EQ (plain.output, juce::String::toHexString (json.toRawUTF8(), json.length(), 0) + "00"
                                 + juce::String::repeatedString (juce::String::toHexString ((int) fill).paddedLeft ('0', 2), fill));

    const auto wrongKey = OutsideReader::run ({ "decrypt", secret.getFullPathName(), "other" });
    EXPECT_FALSE (wrongKey.output.startsWith (juce::String::toHexString ("{", 1, 0)));

    const auto wave = OutsideReader::run ({ "wave", wav.getFullPathName() });
    EXPECT_EQ (wave.exitCode, 0) << wave.output;
    const auto lines = juce::StringArray::fromLines (wave.output);
    ASSERT_EQ (lines.size(), 2) << wave.output;
    EXPECT_EQ (lines[0], "2 2 16") << "channels, frames, bits";

    // interleaved frames: 0.5 and 0.25, then -0.5 and 0
    const auto samples = juce::StringArray::fromTokens (lines[1], " ", "");
    const int expected[] = { 16384, 8192, -16384, 0 };
    ASSERT_EQ (samples.size(), 4) << lines[1];

    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (samples[i].getIntValue(), expected[i], 1) << i;
}

//==============================================================================
TEST_F (ScriptFileFixture, DebuggerViewAndPathsOfValues)
{
    const auto target = folder.getChildFile ("x.txt");
    auto* f = hand ("f", target);

    EXPECT_EQ (f->objectTypeId().toString(), "File");
    EXPECT_EQ (f->valueText(), target.getFullPathName());
    EXPECT_EQ (f->displayName(), "File");
    EXPECT_EQ (f->dataTypeText(), "File");
    EXPECT_EQ (f->instanceId().toString(), "File");
    EXPECT_FALSE (f->targetExists());
    EXPECT_FALSE (f->wasTargetDeleted());

    EXPECT_EQ (ScriptFile::getPathFromValue (juce::var (f)), target.getFullPathName());
    EXPECT_EQ (ScriptFile::getPathFromValue ("{PROJECT_FOLDER}a.mid"), "{PROJECT_FOLDER}a.mid");
    EXPECT_EQ (ScriptFile::getPathFromValue (juce::var (5)), "");
    EXPECT_EQ (ScriptFile::getPathFromValue (bufferOf ({ 1.0f })), "");
    EXPECT_EQ (ScriptFile::getPathFromValue (juce::var()), "");
}

/** Counts the reveals and where they ran, instead of the system browser. */
struct RevealRecord
{
    static inline std::mutex lock;
    static inline juce::StringArray paths;
    static inline int onMessageThread = 0;

    static void reveal (const juce::File& file)
    {
        const std::lock_guard<std::mutex> sl (lock);
        paths.add (file.getFullPathName());
        onMessageThread += test::isMessageThread() ? 1 : 0;
    }

    static int count()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return paths.size();
    }
};

TEST_F (ScriptFileFixture, ShowRevealsLaterOnTheMessageThread)
{
    ScriptFile::setRevealFunction (&RevealRecord::reveal);
    const auto target = folder.getChildFile ("shown.txt");
    auto* f = hand ("f", target);

    std::thread scripting ([this] { EXPECT_TRUE (eval ("f.show()").isUndefined()); });
    scripting.join();
    EXPECT_EQ (RevealRecord::count(), 0) << "nothing is revealed before the message thread runs";

    f->onDoubleClick();
    EXPECT_EQ (RevealRecord::count(), 0);

    EXPECT_TRUE (test::pumpUntil ([] { return RevealRecord::count() == 2; }));
    ScriptFile::setRevealFunction (nullptr);

    EXPECT_EQ (RevealRecord::paths.joinIntoString ("|"), target.getFullPathName() + "|" + target.getFullPathName());
    EXPECT_EQ (RevealRecord::onMessageThread, 2);
}

} // namespace
} // namespace orva
