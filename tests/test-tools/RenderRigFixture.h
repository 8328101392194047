#pragma once

// What the tests that run the render rig as a program share: each test gets
// a folder of its own (the plug-in's application-data folder among it), runs
// the rig there (without a display unless asked) and reads back the WAV files it wrote.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace orva::test
{

inline const juce::String renderExe (OV_RENDER_EXE);
inline const juce::String tessaroBundle (OV_TESSARO_VST3);
inline const juce::File instrumentSamples (OV_INSTRUMENT_SAMPLES);

struct RunResult
{
    int exitCode = -1;
    std::string out, err;
};

struct Wav
{
    double rate = 0.0;
    int bits = 0;
    bool isFloat = false;
    int channels = 0;
    juce::AudioBuffer<float> audio;

    int frames() const { return audio.getNumSamples(); }
};

/** Where two renders differ: how many samples, and the first one's index (-1: none). */
struct Differences
{
    int count = 0, first = -1;
};

/** `a` against `b` scaled by `gain`, sample for sample, over the channels
    and frames they share. */
inline Differences differences (const Wav& a, const Wav& b, float gain = 1.0f)
{
    Differences d;
    const int channels = juce::jmin (a.audio.getNumChannels(), b.audio.getNumChannels()), frames = juce::jmin (a.frames(), b.frames());

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            if (a.audio.getSample (ch, i) != b.audio.getSample (ch, i) * gain && d.count++ == 0)
                d.first = i;

    return d;
}

// Debug builds of JUCE print their version on stderr when a binary loads.
inline juce::String withoutVersionBanner (const juce::String& text)
{
    juce::String result;

    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.isNotEmpty() && ! line.startsWith ("JUCE v"))
            result << line << "\n";

    return result;
}

inline std::string quote (const juce::String& s)
{
    return "'" + s.replace ("'", "'\\''").toStdString() + "'";
}

class RenderRigFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("render-rig-" + juce::Uuid().toString());
        ASSERT_TRUE (dir.createDirectory());
    }

    void TearDown() override { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    RunResult run (const juce::StringArray& args) const
    {
        const auto status = std::system (command (args).c_str());
        return result (WIFEXITED (status) ? WEXITSTATUS (status) : -1);
    }

    /** The shell command that runs the rig, its output going to the folder's
        "stdout" and "stderr" files. */
    std::string command (const juce::StringArray& args) const
    {
        // The plug-in's application-data folder is the test's own.
        std::string command = std::string (withDisplay ? "env" : "env -u DISPLAY") + " OV_APP_DATA_DIR=" + quote (path ("appdata"));

        // The leak checker's walk over the threads' dynamic TLS (the plug-in's
        // TLS blocks) can crash it at exit on this C library; leaks are still
        // found, only TLS is no longer counted as a root.
        const auto leakOptions = juce::SystemStats::getEnvironmentVariable ("LSAN_OPTIONS", {});
        command += " " + quote ("LSAN_OPTIONS=use_tls=0:print_suppressions=0" + (leakOptions.isNotEmpty() ? ":" + leakOptions : juce::String()));

        for (const auto& name : environment.getAllKeys())
            command += " " + quote (name + "=" + environment[name]);

        command += " " + quote (renderExe);

        for (const auto& a : args)
            command += " " + quote (a);

        command += " </dev/null >" + quote (path ("stdout")) + " 2>" + quote (path ("stderr"));
        return command;
    }

    /** What a finished run left in the folder. */
    RunResult result (int exitCode) const
    {
        RunResult r;
        r.exitCode = exitCode;
        r.out = file ("stdout").loadFileAsString().toStdString();
        r.err = withoutVersionBanner (file ("stderr").loadFileAsString()).toStdString();
        return r;
    }

    Wav readWav (const juce::String& name) const
    {
        Wav wav;
        const auto f = file (name);

        if (! f.existsAsFile())
            return wav;

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (f), true));

        if (reader == nullptr)
            return wav;

        wav.rate = reader->sampleRate;
        wav.bits = (int) reader->bitsPerSample;
        wav.isFloat = reader->usesFloatingPointData;
        wav.channels = (int) reader->numChannels;
        wav.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&wav.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        return wav;
    }

    // Tempo track: 120 bpm, 60 bpm from 1.0 s, and a note of its own; a second
    // track with more notes and a controller. Ends at 3.0 s.
    juce::String writeMidiFixture (const juce::String& name) const
    {
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);

        juce::MidiMessageSequence tempo;
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 960);
        tempo.addEvent (juce::MidiMessage::noteOn (2, 50, (juce::uint8) 20), 1440);    // 2.0 s
        tempo.addEvent (juce::MidiMessage::noteOff (2, 50), 1920);                     // 3.0 s
        midi.addTrack (tempo);

        juce::MidiMessageSequence notes;
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        notes.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 120);
        notes.addEvent (juce::MidiMessage::noteOff (1, 60), 481);                      // 0.50104 s
        notes.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 1000);    // 1.0833 s
        notes.addEvent (juce::MidiMessage::noteOff (1, 62), 1200);                     // 1.5 s
        midi.addTrack (notes);

        juce::FileOutputStream out (file (name));
        midi.writeTo (out, 1);
        return path (name);
    }

    /** Links the piano samples into the plug-in's application-data
        folder, as the sample folder's link file names them. */
    void linkPianoSamples() const
    {
        const auto appData = file ("appdata").getChildFile ("Quillory/Tessaro");
        const auto samples = appData.getChildFile ("Samples");
        ASSERT_TRUE (samples.createDirectory());

        const auto files = instrumentSamples.findChildFiles (juce::File::findFiles, false, "*.ch*");
        ASSERT_FALSE (files.isEmpty());

        for (const auto& f : files)
            ASSERT_TRUE (f.createSymbolicLink (samples.getChildFile (f.getFileName()), false));

        ASSERT_TRUE (appData.getChildFile ("LinkWindows").replaceWithText (samples.getFullPathName(), false, false, "\r\n"));
    }

    /** The sample map the piano samples were written with. */
    static juce::File pianoSampleMap() { return instrumentSamples.getSiblingFile ("pools/SampleMaps/Piano.xml"); }

    juce::File dir;
    juce::StringPairArray environment; ///< more variables the rig runs with
    bool withDisplay = false;          ///< the rig sees the test's X display
};

} // namespace orva::test
