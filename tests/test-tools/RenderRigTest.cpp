// Runs the render rig as a program, without a display, against the probe
// instrument (whose output shows where each MIDI event landed) and the
// product plug-in.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include "tests/test-tools/RenderRigFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <regex>
#include <sys/wait.h>

namespace orva
{
namespace
{

using test::RunResult;
using test::Wav;
using test::renderExe;
using test::tessaroBundle;

// The path comes from the build as a macro. The probe's output is a record of the events it
// received, so tests using it can compare samples exactly, while those on the product plug-in
// check loudness or compare renders.
const juce::String probeBundle (OV_PROBE_VST3);

/** A mark the probe left on its left channel: note-on velocity / 128, note-off -note / 256. */
struct Mark
{
    // Frame index into the render, counted from its first sample.
    int sample;
    float value;

    // Exact float comparison is sound here because velocity / 128 and note / 256 are binary
    // fractions that a float holds without rounding, and so are their sums.
    bool operator== (const Mark& other) const { return sample == other.sample && value == other.value; }
};

// GoogleTest picks this operator up when it prints a failed comparison, so a mismatch shows sample
// and value instead of raw bytes.
std::ostream& operator<< (std::ostream& os, const Mark& m)
{
    return os << "{" << m.sample << ", " << m.value << "}";
}

Mark noteOn (double seconds, int velocity, double rate = 44100.0)
{
    // Rounds to the nearest sample instead of truncating. At 44.1 kHz an event at 481/960 s falls
    // at 22095.94 and is expected on sample 22096.
    return { (int) std::llround (seconds * rate), (float) velocity / 128.0f };
}

Mark noteOff (double seconds, int note, double rate = 44100.0)
{
    // The negative sign is what tells a note-off from a note-on: note 60 gives -0.234375, velocity
    // 100 gives +0.78125.
    return { (int) std::llround (seconds * rate), -(float) note / 256.0f };
}

// Collects the non-zero samples of the left channel in rising order, so expected lists must be in
// time order too. Events sharing a sample appear as one mark with their summed value. A pair that
// cancels, such as velocity 30 with the note-off of note 60, would leave no mark, so test data
// must avoid it.
std::vector<Mark> marks (const Wav& wav)
{
    std::vector<Mark> result;

    for (int i = 0; i < wav.frames(); ++i)
        if (const auto v = wav.audio.getSample (0, i); v != 0.0f)
            result.push_back ({ i, v });

    return result;
}

/** The probe's right-channel value, which must be the same on every sample. */
float marker (const Wav& wav)
{
    // Both error values are negative, so an empty file (-1) and a channel that varies (-2) fail
    // the callers' checks that the marker is above zero.
    if (wav.frames() == 0)
        return -1.0f;

    const auto first = wav.audio.getSample (1, 0);

    for (int i = 1; i < wav.frames(); ++i)
        if (wav.audio.getSample (1, i) != first)
            return -2.0f;

    return first;
}

class RenderRigTest : public test::RenderRigFixture
{
protected:
    static std::vector<Mark> midiFixtureMarks (double rate = 44100.0)
    {
        // These six marks mirror the events of the MIDI fixture and must change together with it.
        // The last lies at 3.0 s, which the tests use again when they work out the render length.
        // At 44.1 kHz the samples are 0, 22096, 47775, 66150, 88200 and 132300.
        return { noteOn (0.0, 100, rate), noteOff (481.0 / 960.0, 60, rate), noteOn (1.0 + 40.0 / 480.0, 90, rate),
                 noteOff (1.5, 62, rate), noteOn (2.0, 20, rate), noteOff (3.0, 50, rate) };
    }
};

// Checks the rig's error contract: the given exit code and a single line on stderr that starts
// with "render: " and contains the text. The label names the case in a failure, since callers run
// many cases in one loop.
void expectOneErrorLine (const RunResult& r, int exitCode, const std::string& text, const std::string& what)
{
    EXPECT_EQ (r.exitCode, exitCode) << what << "\n" << r.err;
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ (r.err.rfind ("render: ", 0), 0u) << what << "\n" << r.err;
    // Counting newlines catches a second message as well as a missing line end.
    EXPECT_EQ (std::count (r.err.begin(), r.err.end(), '\n'), 1) << what << "\n" << r.err;
    EXPECT_NE (r.err.find (text), std::string::npos) << what << "\n" << r.err;
}

// The probe writes nothing on stderr, so anything there (a JUCE assertion in a
// debug build, say) came from the rig.
void expectRenderLines (const RunResult& r, int frames, bool expectQuiet = true)
{
    // Callers pass false for the product plug-in, whose own messages on stderr are tolerated.
    if (expectQuiet)
    {
        EXPECT_EQ (r.err, "");
    }

    // The newlines on both sides pin the whole line. Without the last one, an expected 15435 would
    // also match 154350.
    EXPECT_NE (r.out.find ("\nframes: " + std::to_string (frames) + "\n"), std::string::npos) << r.out;
    // Elapsed time and speed differ from run to run, so only their form is checked: two decimals
    // for the seconds, one for the factor, as in "rendered 3.50 s of audio in 0.12 s (29.2x real
    // time)". It has to be the last line of the output.
    EXPECT_TRUE (std::regex_search (r.out, std::regex (R"(\nrendered [0-9]+\.[0-9]{2} s of audio in [0-9]+\.[0-9]{2} s \([0-9]+\.[0-9]x real time\)\n$)")))
        << r.out;
}

TEST_F (RenderRigTest, ReportsNameMakerAndCategory)
{
    struct Case { juce::String bundle; std::string lines; bool quiet; };
    const Case cases[] = {
        { tessaroBundle, "name: Tessaro\nmaker: Quillory\ncategory: Instrument|Synth\ninstrument: yes\n", false },
        { probeBundle, "name: RenderProbe\nmaker: Orva\ncategory: Instrument\ninstrument: yes\n", true },
    };

    for (const auto& c : cases)
    {
        const auto r = run ({ c.bundle });
        EXPECT_EQ (r.exitCode, 0) << r.err;
        // Compares the whole output, so a run that only names the plug-in may print nothing beyond
        // these four lines.
        EXPECT_EQ (r.out, c.lines);

        if (c.quiet)
        {
            EXPECT_EQ (r.err, "");
        }
    }

    // A path that climbs back out of the bundle still names the bundle.
    const auto inner = juce::File (probeBundle).getChildFile ("Contents").getFullPathName();
    // Joined as text because getChildFile would resolve the ".." itself and the rig would never
    // see the climbing path.
    const auto r = run ({ inner + "/../" });
    EXPECT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (r.out.rfind ("name: RenderProbe\n", 0), 0u) << r.out;
}

TEST_F (RenderRigTest, HelpPrintsUsage)
{
    const auto r = run ({ "--help" });
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_EQ (r.out.rfind ("usage: render ", 0), 0u) << r.out;
    EXPECT_NE (r.out.find ("--state-roundtrip"), std::string::npos);
}

// Every event lands on its own sample whatever the block size, the transport
// follows the render, and the file ends at the last event plus the tail.
TEST_F (RenderRigTest, MidiFileEventsLandOnTheirSamplesAtAnyBlockSize)
{
    const auto midi = writeMidiFixture ("fixture.mid");
    // The last event at 3.0 s plus the 0.5 s tail gives 154350 frames. That is no multiple of 512,
    // 100 or 1100, so those renders end in a partial block and the frame count shows whether it
    // was cut correctly.
    const auto frames = (int) std::llround ((3.0 + 0.5) * 44100.0);

    for (const auto* block : { "512", "100", "1100", "1" })
    {
        const auto r = run ({ probeBundle, "--midi", midi, "--block", block, "--tail", "0.5", "--out", path ("out.wav") });
        // Stops on failure because each pass writes the same out.wav, and reading on would check
        // the file of the pass before.
        ASSERT_EQ (r.exitCode, 0) << block << "\n" << r.err;
        expectRenderLines (r, frames);

        const auto wav = readWav ("out.wav");
        EXPECT_EQ (wav.channels, 2);
        EXPECT_EQ (wav.rate, 44100.0);
        EXPECT_TRUE (wav.isFloat);
        EXPECT_EQ (wav.bits, 32);
        EXPECT_EQ (wav.frames(), frames) << block;
        EXPECT_EQ (marks (wav), midiFixtureMarks()) << block;

        const auto m = marker (wav);
        EXPECT_GT (m, 0.0f) << block;
        // A restored state adds 0.5 to the marker, so a fresh instance has to stay below 0.25.
        EXPECT_LT (m, 0.25f) << block << ": transport position or instance marker wrong";
    }
}

TEST_F (RenderRigTest, NoteListEventsLandOnTheirSamples)
{
    struct Case { const char* rate; const char* block; double hz; };
    const Case cases[] = { { "44100", "512", 44100.0 }, { "48000", "100", 48000.0 }, { "96000", "1100", 96000.0 } };

    for (const auto& c : cases)
    {
        // Each entry reads key:start:length:velocity, with times in seconds. The third plays key
        // 60 again at velocity 1, the quietest note-on, and ends last, at 1.6 s.
        const auto r = run ({ probeBundle, "--notes", "60:0.0:0.5:100,64:0.5:0.25:90,60:0.6:1:1", "--rate", c.rate,
                              "--block", c.block, "--out", path ("notes.wav") });
        ASSERT_EQ (r.exitCode, 0) << r.err;

        // The last note-off at 1.6 s plus the 1 s tail that applies without --tail: 114660 frames
        // at 44.1 kHz.
        const auto frames = (int) std::llround (2.6 * c.hz);
        expectRenderLines (r, frames);

        const auto wav = readWav ("notes.wav");
        EXPECT_EQ (wav.rate, c.hz);
        EXPECT_EQ (wav.frames(), frames) << c.rate;

        // The note-off of 60 at 0.5 s and the note-on of 64 share a sample.
        const std::vector<Mark> expected = {
            noteOn (0.0, 100, c.hz),
            { (int) std::llround (0.5 * c.hz), 90.0f / 128.0f - 60.0f / 256.0f },
            noteOn (0.6, 1, c.hz), noteOff (0.75, 64, c.hz), noteOff (1.6, 60, c.hz),
        };
        // The shared sample holds 90/128 - 60/256 = 0.46875, which a float represents exactly, so
        // this comparison needs no tolerance.
        EXPECT_EQ (marks (wav), expected) << c.rate;
        EXPECT_GT (marker (wav), 0.0f) << c.rate;
        EXPECT_LT (marker (wav), 0.25f) << c.rate << ": transport position or instance marker wrong";
    }
}

TEST_F (RenderRigTest, LengthForcesTheRenderLength)
{
    const auto midi = writeMidiFixture ("fixture.mid");

    auto r = run ({ probeBundle, "--midi", midi, "--length", "1.5", "--out", path ("short.wav") });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    auto wav = readWav ("short.wav");
    // 1.5 s is 66150 frames, numbered 0 to 66149, so an event on sample 66150 is the first one
    // outside.
    EXPECT_EQ (wav.frames(), 66150);
    auto expected = midiFixtureMarks();
    expected.resize (3); // the note-off at exactly 1.5 s is past the end
    EXPECT_EQ (marks (wav), expected);

    // The opposite case: the note ends at 0.5 s and there is no tail, so the forced length has to
    // extend the render to 4 s.
    r = run ({ probeBundle, "--notes", "60:0:0.5:100", "--length", "4", "--tail", "0", "--out", path ("long.wav") });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (readWav ("long.wav").frames(), 4 * 44100);

    // Nothing to play: the tail alone sets the length.
    r = run ({ probeBundle, "--tail", "0.25", "--out", path ("tail.wav") });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (readWav ("tail.wav").frames(), 11025);
}

TEST_F (RenderRigTest, TwentyFourBitOutput)
{
    const auto r = run ({ probeBundle, "--notes", "60:0.1:0.2:64", "--bits", "24", "--out", path ("pcm.wav") });
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto wav = readWav ("pcm.wav");
    EXPECT_EQ (wav.bits, 24);
    EXPECT_FALSE (wav.isFloat);
    // The note ends at 0.3 s and the default tail adds 1 s.
    EXPECT_EQ (wav.frames(), (int) std::llround (1.3 * 44100.0));
    // The size has to be certain before the marks are indexed below.
    ASSERT_EQ (marks (wav).size(), 2u);
    EXPECT_EQ (marks (wav)[0].sample, 4410);
    // Velocity 64 gives 0.5. The tolerance allows for conversion to 24-bit integers and back,
    // where one step is about 1.2e-7.
    EXPECT_NEAR (marks (wav)[0].value, 0.5f, 1.0e-6f);
}

TEST_F (RenderRigTest, ReplacesAnExistingOutputFile)
{
    // The first render is the longer one, so frames left over from it would show in the second
    // file's length.
    ASSERT_EQ (run ({ probeBundle, "--length", "2", "--out", path ("out.wav") }).exitCode, 0);
    ASSERT_EQ (run ({ probeBundle, "--length", "0.5", "--out", path ("out.wav") }).exitCode, 0);
    EXPECT_EQ (readWav ("out.wav").frames(), 22050);
    // A finished render may leave no partial file beside the output.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, "*.part"), 0);
}

// The probe numbers its instances and flags a restored state, so the render
// shows which instance played and whether it got the saved state.
TEST_F (RenderRigTest, StateRoundtripRendersWithANewInstanceHoldingTheSavedState)
{
    const juce::String notes = "60:0.1:0.2:100";

    const auto plain = run ({ probeBundle, "--notes", notes, "--out", path ("plain.wav"), "--save-state", path ("plain.state") });
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    const auto plainWav = readWav ("plain.wav");
    const auto plainMarker = marker (plainWav);
    // The comparisons below add 0.5 to this marker, so it must first be a valid one from an
    // instance without a restored state.
    ASSERT_GT (plainMarker, 0.0f);
    ASSERT_LT (plainMarker, 0.25f);

    struct Case { const char* what; juce::StringArray extra; };
    const Case cases[] = {
        { "roundtrip", { "--state-roundtrip" } },
        { "load", { "--load-state", path ("plain.state") } },
        { "load and roundtrip", { "--load-state", path ("plain.state"), "--state-roundtrip" } },
    };

    for (const auto& c : cases)
    {
        juce::StringArray args { probeBundle, "--notes", notes, "--out", path ("state.wav") };
        args.addArray (c.extra);
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << c.what << "\n" << r.err;

        const auto wav = readWav ("state.wav");
        // The restored flag adds exactly 0.5. A run that ignored the state would give the plain
        // marker again, and one whose marker changed during the render would give -2.
        EXPECT_EQ (marker (wav), plainMarker + 0.5f) << c.what;
        EXPECT_EQ (marks (wav), marks (plainWav)) << c.what;
    }
}

TEST_F (RenderRigTest, TessaroRendersMidiFileAtEachBlockSize)
{
    // Has to come before the renders: without its samples the piano is silent and the loudness
    // check would fail.
    linkPianoSamples();
    const auto midi = writeMidiFixture ("fixture.mid");
    const auto frames = (int) std::llround ((3.0 + 1.0) * 44100.0);

    struct Case { const char* block; const char* bits; bool roundtrip; };
    const Case cases[] = { { "512", "32", false }, { "100", "32", false }, { "1100", "24", false }, { "512", "32", true } };

    for (const auto& c : cases)
    {
        juce::StringArray args { tessaroBundle, "--midi", midi, "--block", c.block, "--bits", c.bits, "--out", path ("tessaro.wav") };

        if (c.roundtrip)
            args.add ("--state-roundtrip");

        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << c.block << "\n" << r.err;
        EXPECT_EQ (r.out.rfind ("name: Tessaro\nmaker: Quillory\n", 0), 0u) << r.out;
        // The frame count is 3 s of events plus the default 1 s tail, 176400 in all, whatever the
        // block size.
        expectRenderLines (r, frames, false);

        const auto wav = readWav ("tessaro.wav");
        EXPECT_EQ (wav.channels, 2);
        EXPECT_EQ (wav.bits, juce::String (c.bits).getIntValue());
        EXPECT_EQ (wav.frames(), frames) << c.block;
        EXPECT_GT (wav.audio.getMagnitude (0, wav.frames()), 0.01f) << c.block << ": the piano is silent";
    }

    // A saved state loads back.
    ASSERT_EQ (run ({ tessaroBundle, "--save-state", path ("tessaro.state") }).exitCode, 0);
    // No notes are played here, so this shows only that the state is accepted and the render has
    // its full length.
    const auto r = run ({ tessaroBundle, "--load-state", path ("tessaro.state"), "--length", "0.5", "--out", path ("loaded.wav") });
    EXPECT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (readWav ("loaded.wav").frames(), 22050);
}

// The state saved by one instance, restored into a new instance (in another
// run and after a round trip within one run), renders the same audio sample
// for sample.
TEST_F (RenderRigTest, TessaroRestoredStateRendersIdentically)
{
    linkPianoSamples();
    const auto midi = writeMidiFixture ("fixture.mid");

    // One run both saves the state and renders the reference, so the two belong to the same
    // instance.
    const auto saved = run ({ tessaroBundle, "--midi", midi, "--save-state", path ("tessaro.state"), "--out", path ("saved.wav") });
    ASSERT_EQ (saved.exitCode, 0) << saved.err;
    const auto reference = readWav ("saved.wav");
    // Guards against an empty success, since two silent renders would also be identical.
    ASSERT_GT (reference.audio.getMagnitude (0, reference.frames()), 0.01f);

    struct Case { const char* what; juce::StringArray extra; };
    const Case cases[] = {
        { "load", { "--load-state", path ("tessaro.state") } },
        { "roundtrip", { "--state-roundtrip" } },
        { "load and roundtrip", { "--load-state", path ("tessaro.state"), "--state-roundtrip" } },
    };

    for (const auto& c : cases)
    {
        juce::StringArray args { tessaroBundle, "--midi", midi, "--out", path ("restored.wav") };
        args.addArray (c.extra);
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << c.what << "\n" << r.err;

        const auto wav = readWav ("restored.wav");
        // Length and channel count must agree before the two files are compared sample by sample.
        ASSERT_EQ (wav.frames(), reference.frames()) << c.what;
        ASSERT_EQ (wav.channels, reference.channels) << c.what;

        const auto d = test::differences (wav, reference);
        EXPECT_EQ (d.count, 0) << c.what << ": first difference at sample " << d.first;
    }
}

// Without a sample folder the piano has nothing to play: the render is
// silent and ends normally.
TEST_F (RenderRigTest, TessaroWithoutSamplesRendersSilence)
{
    const auto midi = writeMidiFixture ("fixture.mid");
    const auto r = run ({ tessaroBundle, "--midi", midi, "--out", path ("silent.wav") });
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto wav = readWav ("silent.wav");
    // Silence must still have the full length. An empty file would pass the magnitude checks below
    // without proving anything.
    ASSERT_EQ (wav.frames(), (int) std::llround ((3.0 + 1.0) * 44100.0));

    for (int ch = 0; ch < wav.channels; ++ch)
        EXPECT_EQ (wav.audio.getMagnitude (ch, 0, wav.frames()), 0.0f) << "channel " << ch;
}

TEST_F (RenderRigTest, ErrorsEndWithOneLineAndNonZeroExit)
{
    const auto midi = writeMidiFixture ("good.mid");
    file ("garbage.mid").replaceWithText ("this is not a MIDI file");
    juce::MemoryBlock bytes;
    // Besides proving the fixture readable, this keeps the size below from wrapping around, as it
    // is unsigned and 5 is subtracted from it.
    ASSERT_TRUE (file ("good.mid").loadFileAsData (bytes));
    // Dropping the last five bytes leaves a file that begins as valid MIDI but ends too early,
    // unlike the garbage file, which is wrong from its first byte.
    file ("cut.mid").replaceWithData (bytes.getData(), bytes.getSize() - 5);
    file ("text.vst3").replaceWithText ("not a plug-in");
    file ("readme.txt").replaceWithText ("not a plug-in");
    // A bundle with the right folders but no library in them. The junk bundle next has a library
    // file that cannot be loaded.
    file ("empty.vst3/Contents/x86_64-linux").createDirectory();
    // Creating the file also creates its parent folders, which must exist before the text is
    // written.
    file ("junk.vst3/Contents/x86_64-linux/junk.so").create();
    file ("junk.vst3/Contents/x86_64-linux/junk.so").replaceWithText ("not a library");
    file ("bad.state").replaceWithText ("<xml/>");
    const auto out = path ("out.wav");

    // Exit code 2 stands for a command line that is wrong in itself, such as a bad number or
    // clashing options. Code 1 stands for a well-formed request that fails on a file, a plug-in or
    // an empty render.
    struct Case { juce::StringArray args; int exitCode; std::string text; };
    const Case cases[] = {
        { {}, 2, "no plug-in given" },
        { { path ("missing.vst3") }, 1, "no such file" },
        { { path ("readme.txt") }, 1, "not a VST3 plug-in bundle" },
        { { path ("text.vst3") }, 1, "not a VST3 plug-in bundle" },
        { { path ("empty.vst3") }, 1, "not a loadable VST3 plug-in" },
        { { path ("junk.vst3") }, 1, "not a loadable VST3 plug-in" },
        { { probeBundle, "--midi", path ("missing.mid"), "--out", out }, 1, "no such MIDI file" },
        { { probeBundle, "--midi", path ("garbage.mid"), "--out", out }, 1, "bad MIDI file" },
        { { probeBundle, "--midi", path ("cut.mid"), "--out", out }, 1, "bad MIDI file" },
        { { probeBundle, "--midi", midi }, 2, "needs --out" },
        { { probeBundle, "--midi", midi, "--notes", "60:0:1:100", "--out", out }, 2, "not both" },
        { { probeBundle, "--notes", "", "--out", out }, 2, "empty note list" },
        { { probeBundle, "--notes", "60:0:1", "--out", out }, 2, "bad note" },
        { { probeBundle, "--notes", "60:0:1:100\n61", "--out", out }, 2, "bad note" },
        { { probeBundle, "--block", "0" }, 2, "--block" },
        { { probeBundle, "--block", "12.5" }, 2, "--block" },
        { { probeBundle, "--rate", "fast" }, 2, "--rate" },
        { { probeBundle, "--bits", "16" }, 2, "--bits" },
        { { probeBundle, "--tail", "-1" }, 2, "--tail" },
        { { probeBundle, "--length", "0", "--out", out }, 2, "--length" },
        { { probeBundle, "--out" }, 2, "needs a value" },
        { { probeBundle, "--loud" }, 2, "unknown option" },
        { { probeBundle, probeBundle }, 2, "more than one plug-in" },
        { { probeBundle, "--load-state", path ("missing.state") }, 1, "no such state file" },
        { { probeBundle, "--load-state", path ("bad.state") }, 1, "not a saved plug-in state" },
        { { probeBundle, "--length", "1", "--out", path ("no/such/dir/out.wav") }, 1, "cannot write WAV file" },
        { { probeBundle, "--length", "1", "--out", dir.getFullPathName() }, 1, "cannot write WAV file" },
        { { probeBundle, "--tail", "0", "--out", out }, 1, "nothing to render" },
        { { probeBundle, "--save-state", path ("no/such/dir/s.state") }, 1, "cannot write state file" },
        { { probeBundle, "--companion", "third", "--length", "1", "--out", out }, 2, "--companion wants first or second" },
        { { probeBundle, "--companion", "first" }, 2, "--companion needs a render" },
        { { probeBundle, "--companion-ends", "0.5", "--length", "1", "--out", out }, 2, "--companion-ends needs --companion" },
    };

    for (const auto& c : cases)
    {
        const auto what = c.args.joinIntoString (" ").toStdString();
        // The single-line rule also holds for the note list that contains a newline itself.
        expectOneErrorLine (run (c.args), c.exitCode, c.text, what);
        // Checked after each case, because a failed run must not leave an output file, and one
        // left behind would make the later cases fail too.
        EXPECT_FALSE (file ("out.wav").exists()) << what;
    }
}

} // namespace
} // namespace orva
