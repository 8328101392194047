// render: a headless command-line host that loads a VST3 plug-in, plays MIDI
// into it block by block and writes what it plays to a WAV file.

#include "engine/core/services/BoundedParsing.h"
#include "test-tools/render/RealtimeRecorder.h"
#include "test-tools/render/RenderDisplay.h"
#include "test-tools/render/RenderInput.h"
#include "tests/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include <dlfcn.h>
#include <sys/utsname.h>

namespace orva::render
{

namespace
{

// Printed as it stands by run(). The defaults and ranges in it repeat those in Options and
// parseOptions(), so a change there has to be made here too.
const char* const usageText =
    "usage: render PLUGIN.vst3 [options]\n"
    "\n"
    "Loads a VST3 plug-in bundle, prints its name, maker, category and whether it is\n"
    "an instrument, and optionally renders MIDI through it into a WAV file. The\n"
    "plug-in runs offline (non-realtime) under a playing transport that starts at 0,\n"
    "from a thread of its own as fast as it can, as a host's export does. With\n"
    "--realtime it plays in real time instead, with --gui also with its editor open\n"
    "on the display.\n"
    "\n"
    "options:\n"
    "  --rate HZ            sample rate (default 44100)\n"
    "  --block N            block size in samples, 1-65536 (default 512)\n"
    "  --midi FILE.mid      play a standard MIDI file (all tracks merged)\n"
    "                       (a VST3 plug-in takes controllers, the sustain pedal\n"
    "                       among them, as parameter changes, which this host\n"
    "                       hands over at the start of their block)\n"
    "  --notes LIST         play notes note:start:length:velocity, comma-separated,\n"
    "                       times in seconds, e.g. \"60:0.0:0.5:100,64:0.5:0.5:90\"\n"
    "  --tail SECONDS       render this long after the last MIDI event (default 1.0)\n"
    "  --length SECONDS     render exactly this long (events after it are dropped)\n"
    "  --out FILE.wav       write the stereo output here; needed to render\n"
    "  --bits 32|24         WAV sample format: 32-bit float or 24-bit (default 32)\n"
    "  --load-state FILE    restore a state saved with --save-state before rendering\n"
    "  --state-roundtrip    save the state, destroy the instance, restore the state\n"
    "                       into a new instance and render with that one\n"
    "  --save-state FILE    save the state of the instance that will render\n"
    "  --companion first|second\n"
    "                       make a second instance of the plug-in, before (first) or\n"
    "                       after (second) the one that renders, with the same state;\n"
    "                       it plays the same input beside it, on the same thread, and\n"
    "                       its output is dropped (two instances in one host)\n"
    "  --companion-ends SECONDS\n"
    "                       the companion plays until then and is destroyed on the\n"
    "                       message thread while the other plays on (default: it plays\n"
    "                       to the end and goes after it)\n"
    "  --realtime           play in real time: the rendering thread asks for each\n"
    "                       block once a block's worth of time has passed since the\n"
    "                       start, as an audio device does (the plug-in runs\n"
    "                       real-time), from when the loaded preset is ready;\n"
    "                       the rest as offline\n"
    "  --gui                open the plug-in's editor in a window titled \"render: NAME\"\n"
    "                       on the X display ($DISPLAY) and play in real time while\n"
    "                       recording: blocks of --block samples from a thread of\n"
    "                       their own, as an audio device asks for them, the MIDI\n"
    "                       input as above. The recording ends after --length, or\n"
    "                       the MIDI's end plus --tail, or when the window is\n"
    "                       closed; meanwhile the window takes mouse and keys (e.g.\n"
    "                       from xdotool) and what they play is recorded too\n"
    "  --params             print the plug-in's parameters (after any restored state),\n"
    "                       one line each: param: INDEX, ID, NAME, LABEL, STEPS and\n"
    "                       the value texts at 0, 0.5 and 1, separated by tabs\n"
    "  --automate NAME:SECONDS:VALUE\n"
    "                       set the parameter named NAME to the normalised VALUE\n"
    "                       (0-1) at that time, at the start of a block that begins\n"
    "                       there; repeatable (up to 1000); times past the render's end\n"
    "                       are not used (not with --gui)\n"
    "  --help               print this text\n"
    "\n"
    "output lines: name:, maker:, category:, instrument: yes|no, then after a render\n"
    "frames: N and the render time against real time; with --gui first editor: WxH\n"
    "once the window shows, and late blocks: N (blocks that started more than a\n"
    "block late) after the frames. Errors print one line on stderr\n"
    "and exit non-zero (2 for bad arguments, 1 for everything else).\n";

// Bounds --tail, --length, the automation times and the companion's end one by one.
// renderSeconds() applies it again to the total, because an input and a tail that are both within
// it can add up to more.
constexpr double maxRenderSeconds = 3600.0;

/** A failure that ends the run with a one-line message. */
struct RigError : std::runtime_error
{
    RigError (const juce::String& message, int code = 1)
        : std::runtime_error (message.toStdString()), exitCode (code) {}

    // What main() returns: 1 unless the error came from usageError(), which gives 2.
    int exitCode;
};

// Builds the error and leaves the throwing to the caller. The code 2 lets a script tell wrong
// arguments from a plug-in or a file that failed.
RigError usageError (const juce::String& message)
{
    return RigError (message + " (see --help)", 2);
}

/** One --automate point: a parameter's normalised value from a time on. */
struct Automation
{
    juce::String name;
    double seconds = 0.0;
    float value = 0.0f;
};

// The parsed command line. An optional without a value means that the option wasn't given; the
// lengths that can be left out use a negative number for the same purpose. Which options go
// together is checked at the end of parseOptions(), not here.
struct Options
{
    juce::String pluginPath;
    std::optional<juce::String> midiPath, notes, outPath, loadStatePath, saveStatePath;
    double sampleRate = 44100.0;
    int blockSize = 512;
    double tailSeconds = 1.0;
    // Negative means not given, and the length then follows from the input's end and the tail. A
    // typed 0 is refused.
    double lengthSeconds = -1.0;
    int bits = 32;
    bool stateRoundtrip = false;
    bool gui = false;
    bool realtime = false;
    bool help = false;
    bool printParams = false;
    std::vector<Automation> automation;
    enum class Companion { none, first, second } companion = Companion::none;
    // Negative means that the companion plays to the end. Here 0 is a usable value: the companion
    // is made and prepared but plays no block.
    double companionEndSeconds = -1.0;
};

// Takes the whole text as one finite number from min to max, both included. Blanks around it are
// trimmed, then strtod has to stop exactly at the end of the text: "0.5x" fails on the end
// pointer, "1e999" on errno and "nan" on the isfinite() test. An empty text is refused without
// calling strtod.
double parseNumber (const juce::String& option, const juce::String& text, double min, double max)
{
    const auto s = text.trim().toStdString();
    char* end = nullptr;
    // strtod sets errno on a range error but doesn't clear it on success, so a value left from an
    // earlier call would reject a good number.
    errno = 0;
    const auto value = s.empty() ? 0.0 : std::strtod (s.c_str(), &end);

    if (s.empty() || errno != 0 || end != s.c_str() + s.size() || ! std::isfinite (value)
        || value < min || value > max)
        throw usageError (option + " wants a number from " + juce::String (min) + " to "
                          + juce::String (max) + ", not \"" + text + "\"");

    return value;
}

// Accepts whatever parseNumber() does as long as the value is whole, so "5e2" is 500 and "2.5" is
// refused. The range has been checked by then, which is what makes the cast to int exact.
int parseInteger (const juce::String& option, const juce::String& text, int min, int max)
{
    const auto value = parseNumber (option, text, min, max);

    if (value != std::floor (value))
        throw usageError (option + " wants a whole number, not \"" + text + "\"");

    return (int) value;
}

constexpr size_t maxAutomationPoints = 1000;

// NAME:SECONDS:VALUE; the name may hold colons itself.
Automation parseAutomation (const juce::String& text)
{
    // Splits from the right. In "Osc:Mix:1.5:0.25" the last colon is at index 11 and the one
    // before it at 7, which leaves the name "Osc:Mix", 1.5 seconds and the value 0.25.
    const auto valueColon = text.lastIndexOfChar (':');
    const auto secondsColon = valueColon > 0 ? text.substring (0, valueColon).lastIndexOfChar (':') : -1;

    // Covers a missing colon (-1) and a colon at index 0, which would leave an empty name.
    if (secondsColon <= 0)
        throw usageError ("--automate wants NAME:SECONDS:VALUE, not \"" + text + "\"");

    Automation a;
    a.name = text.substring (0, secondsColon);
    a.seconds = parseNumber ("--automate SECONDS", text.substring (secondsColon + 1, valueColon), 0.0, maxRenderSeconds);
    a.value = (float) parseNumber ("--automate VALUE", text.substring (valueColon + 1), 0.0, 1.0);
    return a;
}

/** The parameter options; false for any other argument. */
bool parseParameterOption (Options& o, const juce::String& arg, const std::function<juce::String()>& value)
{
    if (arg == "--params")
        o.printParams = true;
    else if (arg == "--automate")
    {
        // Tested before value() is called, so a point over the limit is reported without its text
        // being read.
        if (o.automation.size() >= maxAutomationPoints)
            throw usageError ("more than " + juce::String ((int) maxAutomationPoints) + " --automate points");

        o.automation.push_back (parseAutomation (value()));
    }
    else
        return false;

    return true;
}

// Reads the arguments from left to right and checks the combinations only after the last one, so
// options can come in any order. A value option given twice keeps the later value, except
// --automate, which adds a point each time. --help skips the combination checks, but a malformed
// or unknown option still throws.
Options parseOptions (const juce::StringArray& args)
{
    Options o;

    for (int i = 0; i < args.size(); ++i)
    {
        // Refers to the element and not to the index, so it still names the option in messages
        // after value() has moved i on.
        const auto& arg = args[i];

        // Takes the next argument and moves i onto it, so it may be called just once per option.
        // The text isn't looked at: one that begins with a dash is taken as the value, and a
        // number such as -1 gets as far as the range check of parseNumber().
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw usageError (arg + " needs a value");

            return args[++i];
        };

        if (arg == "--help" || arg == "-h")          o.help = true;
        else if (arg == "--rate")                     o.sampleRate = parseNumber (arg, value(), 8000.0, 768000.0);
        else if (arg == "--block")                    o.blockSize = parseInteger (arg, value(), 1, 65536);
        else if (arg == "--midi")                     o.midiPath = value();
        else if (arg == "--notes")                    o.notes = value();
        else if (arg == "--tail")                     o.tailSeconds = parseNumber (arg, value(), 0.0, maxRenderSeconds);
        else if (arg == "--length")                   o.lengthSeconds = parseNumber (arg, value(), 0.0, maxRenderSeconds);
        else if (arg == "--out")                      o.outPath = value();
        else if (arg == "--bits")                     o.bits = parseInteger (arg, value(), 24, 32);
        else if (arg == "--load-state")               o.loadStatePath = value();
        else if (arg == "--save-state")               o.saveStatePath = value();
        else if (arg == "--state-roundtrip")          o.stateRoundtrip = true;
        else if (arg == "--gui")                      o.gui = true;
        else if (arg == "--realtime")                 o.realtime = true;
        else if (arg == "--companion")
        {
            const auto which = value();

            if (which != "first" && which != "second")
                throw usageError ("--companion wants first or second, not \"" + which + "\"");

            o.companion = which == "first" ? Options::Companion::first : Options::Companion::second;
        }
        else if (arg == "--companion-ends")           o.companionEndSeconds = parseNumber (arg, value(), 0.0, maxRenderSeconds);
        else if (parseParameterOption (o, arg, value)) {}
        else if (arg.startsWith ("-") && arg != "-")  throw usageError ("unknown option " + arg);
        else if (o.pluginPath.isEmpty())              o.pluginPath = arg;
        else                                          throw usageError ("more than one plug-in given: " + arg);
    }

    // Returned before the checks below, so --help works without a plug-in path.
    if (o.help)
        return o;

    if (o.pluginPath.isEmpty())
        throw usageError ("no plug-in given");

    // parseInteger() has let 24 to 32 through; this takes out the values in between.
    if (o.bits != 24 && o.bits != 32)
        throw usageError ("--bits wants 32 or 24");

    if (o.midiPath && o.notes)
        throw usageError ("give either --midi or --notes, not both");

    if (o.lengthSeconds == 0.0)
        throw usageError ("--length must be more than 0");

    // A tail by itself doesn't ask for a render, but a length does: the plug-in then plays without
    // MIDI for that time.
    const bool wantsRender = o.midiPath || o.notes || o.lengthSeconds > 0.0;

    if (wantsRender && ! o.outPath)
        throw usageError ("rendering needs --out FILE.wav");

    // --gui needs none of the input options, since the keys and mouse clicks in the editor can be
    // the input, but it does need a place for the recording.
    if (o.gui && ! o.outPath)
        throw usageError ("--gui records: it needs --out FILE.wav");

    if (! o.automation.empty() && ! wantsRender)
        throw usageError ("--automate needs a render (--midi, --notes or --length)");

    // The editor's loop plays MIDI only.
    if (o.gui && ! o.automation.empty())
        throw usageError ("--automate can't be used with --gui (use --realtime)");

    if (o.realtime && ! wantsRender)
        throw usageError ("--realtime needs a render (--midi, --notes or --length)");

    // With --gui the RealtimeRecorder does the playing, and it drives a single processor, so
    // nothing would play a second instance.
    if (o.companion != Options::Companion::none && (o.gui || ! wantsRender))
        throw usageError ("--companion needs a render without --gui");

    if (o.companionEndSeconds >= 0.0 && o.companion == Options::Companion::none)
        throw usageError ("--companion-ends needs --companion");

    return o;
}

// Absolute path with "..", "." and links resolved where the file exists: the VST3
// loader takes the bundle's own name from the last path component.
juce::File resolve (const juce::String& path)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    // realpath() gives null for a path that doesn't exist, such as an output file still to be
    // written. The absolute path is then returned with its links unresolved.
    if (char* real = ::realpath (file.getFullPathName().toRawUTF8(), nullptr))
    {
        // The text is copied into the String first, because the buffer comes from malloc and is
        // freed on the next line.
        const auto canonical = juce::File (juce::String::fromUTF8 (real));
        std::free (real);
        return canonical;
    }

    return file;
}

// Reads the MIDI file or the note list; parseOptions() has ruled out having both. With neither,
// the input stays as it was constructed, and the plug-in can still play for --length or under its
// editor. A bad note list counts as a wrong argument (exit code 2), a bad MIDI file as an ordinary
// failure (1).
RenderInput loadInput (const Options& o)
{
    RenderInput input;
    juce::String error;

    if (o.midiPath)
    {
        const auto file = resolve (*o.midiPath);
        juce::MemoryBlock data;

        if (! file.existsAsFile())
            throw RigError ("no such MIDI file: " + *o.midiPath);

        if (! file.loadFileAsData (data))
            throw RigError ("cannot read MIDI file: " + *o.midiPath);

        if (! RenderInput::fromMidiFileData (data.getData(), data.getSize(), input, error))
            throw RigError ("bad MIDI file " + *o.midiPath + ": " + error);
    }
    else if (o.notes)
    {
        if (! RenderInput::fromNoteList (*o.notes, input, error))
            throw usageError ("--notes: " + error);
    }

    return input;
}

/** Gives the plug-in a running transport whose position follows the render. */
class RigPlayHead final : public juce::AudioPlayHead
{
public:
    explicit RigPlayHead (double rate) : sampleRate (rate) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (timeInSamples);
        info.setTimeInSeconds ((double) timeInSamples / sampleRate);
        info.setIsPlaying (true);
        return info;
    }

    // Plain and not atomic: the rendering thread sets it right before processBlock(), and the
    // position is meant to be asked for inside that call.
    juce::int64 timeInSamples = 0;

private:
    double sampleRate;
};

/** Loads one VST3 bundle and makes instances of its first plug-in. Message thread only. */
class PluginLoader
{
public:
    // Goes from the path to the shape of the bundle, its library and last the plug-ins in it, so
    // the first thing that is wrong decides the message.
    explicit PluginLoader (const juce::String& path)
    {
        const auto file = resolve (path);

        if (! file.exists())
            throw RigError ("no such file: " + path);

        if (! file.isDirectory() || ! file.hasFileExtension (".vst3"))
            throw RigError ("not a VST3 plug-in bundle (a .vst3 folder): " + path);

        openLibrary (file, path);

        // addFormat() takes ownership. The raw pointer stays usable below because formats keeps
        // the object as long as the loader lives.
        auto* format = new juce::VST3PluginFormat();
        formats.addFormat (format);

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, file.getFullPathName());

        if (found.isEmpty())
            throw RigError ("not a loadable VST3 plug-in: " + path + " (it offers no plug-in)");

        // Copied, because found deletes its descriptions when the constructor ends. A bundle with
        // several plug-ins is represented by its first.
        description = *found.getFirst();
    }

    // Balances the dlopen() in openLibrary(). Code of the plug-in must not be needed any more at
    // this point; in run() the loader is declared before the instances and is therefore destroyed
    // after them.
    ~PluginLoader()
    {
        if (library != nullptr)
            ::dlclose (library);
    }

    // Throws instead of returning null, so callers use the result without a check. The instance
    // comes back in the stereo layout but isn't ready to play: renderInput() or the
    // RealtimeRecorder constructor calls prepareToPlay().
    std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate, int blockSize) const
    {
        juce::String error;
        auto instance = formats.createPluginInstance (description, sampleRate, blockSize, error);

        if (instance == nullptr)
            throw RigError ("cannot create the plug-in: " + (error.isNotEmpty() ? error : juce::String ("unknown error")));

        useStereoLayout (*instance);
        return instance;
    }

    juce::PluginDescription description;

private:
    // Stereo out; stereo in where the plug-in has an input, else no input.
    static void useStereoLayout (juce::AudioPluginInstance& instance)
    {
        // A copy of the current layout; the instance changes only in the setBusesLayout() calls.
        // Output buses after the first keep the setting they have.
        auto layout = instance.getBusesLayout();

        if (layout.outputBuses.isEmpty())
            throw RigError ("the plug-in has no audio output");

        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();

        if (! layout.inputBuses.isEmpty())
        {
            // The first attempt asks for stereo in and out. It uses a second copy, so that after a
            // refusal layout still has the right number of input buses, which are then all
            // disabled for the attempt below.
            auto withInput = layout;
            withInput.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();

            if (instance.setBusesLayout (withInput))
                return;

            for (auto& bus : layout.inputBuses)
                bus = juce::AudioChannelSet::disabled();
        }

        // The channel count is asked for as well, because the render copies exactly two output
        // channels.
        if (! instance.setBusesLayout (layout) || instance.getMainBusNumOutputChannels() != 2)
            throw RigError ("the plug-in can't play stereo out");
    }

    // Opens the bundle's library the way the VST3 loader will, so that a broken
    // bundle gets a plain message rather than the loader's assertions. Kept open
    // while the loader exists; the VST3 loader then shares the same handle.
    void openLibrary (const juce::File& bundle, const juce::String& path)
    {
        struct utsname machine {};

        if (::uname (&machine) != 0)
            throw RigError ("cannot tell this machine's architecture");

        // On an x86_64 machine, Synth.vst3 has to contain Contents/x86_64-linux/Synth.so. The name
        // comes from the bundle, so a renamed folder no longer matches its library.
        const auto binary = bundle.getChildFile ("Contents")
                                  .getChildFile (juce::String (machine.machine) + "-linux")
                                  .getChildFile (bundle.getFileNameWithoutExtension() + ".so");

        if (! binary.existsAsFile())
            throw RigError ("not a loadable VST3 plug-in: " + path + " (no " + binary.getFullPathName() + ")");

        // RTLD_NOW resolves the symbols at once: a missing one fails here, with a text from
        // dlerror(), and not at some later call. RTLD_LOCAL keeps the library's symbols from being
        // used to resolve those of libraries loaded after it.
        library = ::dlopen (binary.getFullPathName().toRawUTF8(), RTLD_LOCAL | RTLD_NOW);

        if (library == nullptr)
            throw RigError ("not a loadable VST3 plug-in: " + path + " (" + juce::String::fromUTF8 (::dlerror()) + ")");

        if (::dlsym (library, "GetPluginFactory") == nullptr)
            throw RigError ("not a loadable VST3 plug-in: " + path + " (no GetPluginFactory)");
    }

    void* library = nullptr;
    juce::AudioPluginFormatManager formats;

    JUCE_DECLARE_NON_COPYABLE (PluginLoader)
};

// Returns the bytes of the file unchanged once they have passed as a wrapper with a header, a
// length and XML with the right root tag. The parsed XML is only a test and is dropped;
// setStateInformation() gets the raw data.
juce::MemoryBlock readStateFile (const juce::String& path)
{
    const auto file = resolve (path);
    juce::MemoryBlock data;

    if (! file.existsAsFile())
        throw RigError ("no such state file: " + path);

    if (! file.loadFileAsData (data))
        throw RigError ("cannot read state file: " + path);

    // The host keeps a VST3 state as an XML wrapper (a magic number, the
    // text's length, the text); anything else would be silently ignored.
    constexpr juce::uint32 xmlMagic = 0x21324356;
    const auto* bytes = static_cast<const char*> (data.getData());

    // The header takes 8 bytes, so at least one byte of text has to follow. The size is tested
    // first, which keeps the read of the first four bytes inside the data.
    if (data.getSize() <= 8 || juce::ByteOrder::littleEndianInt (bytes) != xmlMagic)
        throw RigError ("not a saved plug-in state: " + path);

    // The stored length is cut to what the file really holds: a file of 100 bytes that claims 500
    // bytes of text gives 92.
    const auto textLength = juce::jmin ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), data.getSize() - 8);
    const auto parsed = orva::BoundedParsing::parseXml (bytes + 8, textLength);

    if (parsed.xml == nullptr)
        throw RigError ("not a saved plug-in state: " + path + ": " + parsed.error);

    if (! parsed.xml->hasTagName ("VST3PluginState"))
        throw RigError ("not a saved plug-in state: " + path);

    return data;
}

// Fails early for an output path that can't be written, before any loading or rendering.
void checkWritable (const std::optional<juce::String>& path, const juce::String& what)
{
    if (! path)
        return;

    const auto file = resolve (*path);

    // Looks at the folders and not at permissions or free space, so writeReplacing() can still
    // fail after the render. An existing file is accepted, as it will be replaced.
    if (file.isDirectory() || ! file.getParentDirectory().isDirectory())
        throw RigError ("cannot write " + what + " there: " + *path);
}

// Writes through a sibling ".part" file that replaces the target only once
// complete, so a failed run never leaves a truncated or stale-looking file.
template <typename WriteFn>
void writeReplacing (const juce::String& path, const juce::String& what, juce::int64 minimumSize, WriteFn&& write)
{
    const auto file = resolve (path);
    const auto temp = file.getSiblingFile (file.getFileName() + ".part");
    // FileOutputStream appends to a file that exists, so the remains of an interrupted run would
    // end up in front of the new data.
    temp.deleteFile();

    bool ok = false;
    {
        // The inner block ends the stream's life before the size is read and the file is moved.
        // write gets the unique_ptr itself, not just the stream, so that it can pass the ownership
        // on, as writeWav() does.
        auto stream = std::make_unique<juce::FileOutputStream> (temp);

        if (stream->openedOk())
            ok = write (stream);
    }

    // The tests run from left to right and the move comes last, so the old target stays as it is
    // until the new file is known to be long enough.
    if (! ok || temp.getSize() < minimumSize || ! temp.moveFileTo (file))
    {
        temp.deleteFile();
        throw RigError ("cannot write " + what + ": " + path);
    }
}

// Takes the state as one block of memory first, so its size can serve as the minimum that the
// finished file has to reach.
void writeStateFile (juce::AudioPluginInstance& instance, const juce::String& path)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);

    writeReplacing (path, "state file", (juce::int64) state.getSize(), [&] (std::unique_ptr<juce::FileOutputStream>& stream)
    {
        // The comma expression flushes before it reads the status, so an error that shows only
        // when the buffered bytes go to the disk counts too.
        return stream->write (state.getData(), state.getSize()) && (stream->flush(), stream->getStatus().wasOk());
    });
}

// A hosted parameter has an ID of the plug-in's own. For any other type the index stands in, so
// the ID column of printParameters() still tells the parameters apart.
juce::String parameterIdOf (juce::AudioProcessorParameter& p)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p))
        return hosted->getParameterID();

    return juce::String (p.getParameterIndex());
}

void printParameters (juce::AudioPluginInstance& instance)
{
    // Tabs separate the fields and line breaks the parameters, so these characters become blanks
    // inside a name or a text. The two strings pair up character by character and need the same
    // length.
    const auto oneLine = [] (const juce::String& t) { return t.replaceCharacters ("\t\r\n", "   "); };

    for (auto* p : instance.getParameters())
    {
        std::cout << "param: " << p->getParameterIndex() << '\t' << oneLine (parameterIdOf (*p)) << '\t'
                  << oneLine (p->getName (1024)) << '\t' << oneLine (p->getLabel()) << '\t' << p->getNumSteps();

        for (const auto v : { 0.0f, 0.5f, 1.0f })
            std::cout << '\t' << oneLine (p->getText (v, 1024));

        std::cout << '\n';
    }

    std::cout.flush();
}

/** The --automate points in time order, each with its parameter. */
struct AutomationPoint
{
    juce::int64 sample = 0;
    // Not owned: it belongs to the instance, so the points can't be used after the instance is
    // gone.
    juce::AudioProcessorParameter* parameter = nullptr;
    float value = 0.0f;
};

// Turns names and seconds into parameter pointers and sample positions. The name is looked up
// before the time is tested, so an unknown name ends the run even if its point lies past the end
// of the render.
std::vector<AutomationPoint> scheduleAutomation (juce::AudioPluginInstance& instance, const Options& o, int totalFrames)
{
    std::vector<AutomationPoint> points;

    for (const auto& a : o.automation)
    {
        juce::AudioProcessorParameter* found = nullptr;

        // Goes through the whole list without stopping at a match: of several parameters with the
        // same name, the last is taken. The match is exact, including upper and lower case.
        for (auto* p : instance.getParameters())
            if (p->getName (1024) == a.name)
                found = p;

        if (found == nullptr)
            throw RigError ("--automate: the plug-in has no parameter named \"" + a.name + "\"");

        // At 44100 Hz, 0.5 s becomes sample 22050. A point exactly at totalFrames is left out,
        // since the last sample is totalFrames - 1.
        const auto sample = (juce::int64) std::llround (a.seconds * o.sampleRate);

        if (sample < totalFrames)
            points.push_back ({ sample, found, a.value });
    }

    // A stable sort keeps points for the same sample in the order of the command line, so the
    // later one is set last and its value stays.
    std::stable_sort (points.begin(), points.end(), [] (const auto& x, const auto& y) { return x.sample < y.sample; });
    return points;
}

// A message at its position counted from the start of the render. The offset inside a block is
// worked out when the message is handed over.
struct ScheduledMessage
{
    juce::int64 sample = 0;
    juce::MidiMessage message;
};

struct RenderResult
{
    juce::AudioBuffer<float> audio;
    // Time on the clock from just before playing begins, without the preparation of the plug-in.
    double elapsedSeconds = 0.0;
};

// The length of the render in seconds; its frames fit an int and are more than zero.
double renderSeconds (const RenderInput& input, const Options& o)
{
    // --length takes precedence over the input and the tail. An input that ends at 1.0 s with the
    // default tail gives 2.0 s, which is 88200 frames at 44100 Hz.
    const auto totalSeconds = o.lengthSeconds > 0.0 ? o.lengthSeconds : input.getEndSeconds() + o.tailSeconds;

    if (totalSeconds > maxRenderSeconds)
        throw RigError ("render would last " + juce::String (totalSeconds, 1) + " s, over the limit of "
                        + juce::String (maxRenderSeconds, 0) + " s");

    const auto frames = std::llround (totalSeconds * o.sampleRate);

    // The limit in seconds isn't enough by itself: an hour at 768000 Hz is 2,764,800,000 frames,
    // and an int ends at 2,147,483,647. renderInput() casts the same product to int on the
    // strength of this test.
    if (frames > std::numeric_limits<int>::max())
        throw RigError ("render would be too long: " + juce::String ((juce::int64) frames) + " frames");

    // A length above 0 can still round to nothing: 0.00001 s at 44100 Hz is 0.441 frames.
    if (frames <= 0)
        throw RigError ("nothing to render: the length is zero (use --tail or --length)");

    return totalSeconds;
}

/** Runs a function on a thread of its own while the message thread goes on
    dispatching, as a host's message thread does while its engine renders.
    The function calls firstBlockDone() after its first block: until then the
    message thread dispatches nothing, so that the framework's hand-over of
    the first block's parameter values to the plug-in's controller, which
    sets them on the plug-in itself while no block has played yet, can't
    race the block's own hand-over. */
void runBesideMessageLoop (const std::function<void (const std::function<void()>& firstBlockDone)>& f,
                           const std::function<void()>& onMessageThread = {})
{
    struct Worker final : juce::Thread
    {
        explicit Worker (const std::function<void (const std::function<void()>&)>& fn) : juce::Thread ("Render"), function (fn) {}
        void run() override
        {
            // An exception that left the thread's function would end the whole process. It is kept
            // here and thrown again on the calling thread, where main() can turn it into a
            // message.
            try { function ([this] { started.store (true); }); }
            catch (...) { error = std::current_exception(); }
            // Repeated for a function that throws or returns before its first block is done;
            // without it the first waiting loop below would never end.
            started.store (true);
            finished.store (true);
        }

        // A reference and not a copy: the callable belongs to the caller, which stays inside
        // runBesideMessageLoop() until the thread has ended.
        const std::function<void (const std::function<void()>&)>& function;
        // Needs no lock, because it is written before finished is set and read after the thread
        // has been stopped.
        std::exception_ptr error;
        std::atomic<bool> started { false }, finished { false };
    };

    Worker worker (f);

    if (! worker.startThread (juce::Thread::Priority::highest))
        throw RigError ("cannot start the rendering thread");

    // Yields without dispatching, so messages stay in the queue until the first block is done.
    // Block 0 is due at once even in real time, so this lasts about as long as that block takes to
    // process.
    while (! worker.started.load())
        juce::Thread::yield();

    while (! worker.finished.load())
    {
        // The callback follows each round of dispatching and may therefore come many times; it has
        // to find out for itself whether there is anything to do.
        orva::test::pump (10);

        if (onMessageThread)
            onMessageThread();
    }

    // -1 waits without a time limit. The function has returned by now, so what is left is the end
    // of the thread itself.
    worker.stopThread (-1);

    if (worker.error != nullptr)
        std::rethrow_exception (worker.error);
}

/** The second instance of --companion: it plays beside the one that renders
    until its end, then the message thread destroys it. */
struct Companion
{
    // Owned here, but played by the rendering thread through a raw pointer. It may be reset only
    // when finished is set or when no render is running.
    std::unique_ptr<juce::AudioPluginInstance> instance;
    // The default lies beyond the int range of the frames, so a companion without an end of its
    // own plays through the whole render.
    juce::int64 endSample = std::numeric_limits<juce::int64>::max();
    // Set by the rendering thread after its last use of the instance, which hands the instance
    // back to the message thread.
    std::atomic<bool> finished { false };
};

// Plays the whole input through the instance and returns its stereo output. Preparing and
// releasing happen on the calling thread, the blocks in between on a worker thread, while the
// calling thread dispatches messages. A companion, if given, gets the same treatment and the same
// blocks, and its instance is gone when this returns.
RenderResult renderInput (juce::AudioPluginInstance& instance, const RenderInput& input, const Options& o,
                          Companion* companion = nullptr)
{
    const auto totalFrames = (int) std::llround (renderSeconds (input, o) * o.sampleRate);

    std::vector<ScheduledMessage> schedule;
    schedule.reserve (input.messages.size());
    size_t midiBytes = 0;

    for (const auto& m : input.messages)
    {
        const auto sample = (juce::int64) std::llround (m.seconds * o.sampleRate);

        if (sample < totalFrames)
        {
            schedule.push_back ({ sample, m.message });
            // The 16 bytes on top of the data leave room for what MidiBuffer stores with each
            // event, so even all the messages in one block fit without the buffer growing during
            // the render.
            midiBytes += (size_t) m.message.getRawDataSize() + 16;
        }
    }

    // One buffer carries the input in and the output out, so it needs the larger of the two
    // counts, and at least the two channels that are copied to the result.
    const int numChannels = juce::jmax (2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());

    RenderResult result;
    result.audio.setSize (2, totalFrames);
    juce::AudioBuffer<float> block (numChannels, o.blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (midiBytes);

    RigPlayHead playHead (o.sampleRate);
    // The play head is a local variable, so the instance has to let go of it at the end of the
    // function.
    instance.setPlayHead (&playHead);

    // In real time the clock starts once the loaded preset is ready, as a host
    // plays after loading: an offline preparation waits for it first.
    if (o.realtime)
    {
        instance.setNonRealtime (true);
        instance.prepareToPlay (o.sampleRate, o.blockSize);
    }

    // The mode is set before prepareToPlay(), so the plug-in prepares for the way it will be
    // played. With --realtime this is the second preparation, after the offline one.
    instance.setNonRealtime (! o.realtime);
    instance.prepareToPlay (o.sampleRate, o.blockSize);

    // These exist even without a companion, because the rendering function below refers to them.
    // They have to outlive the last block of the companion.
    RigPlayHead companionPlayHead (o.sampleRate);
    juce::AudioBuffer<float> companionBlock (numChannels, o.blockSize);
    juce::MidiBuffer companionMidi;
    companionMidi.ensureSize (midiBytes);

    if (companion != nullptr && companion->instance != nullptr)
    {
        companion->instance->setPlayHead (&companionPlayHead);

        if (o.realtime)
        {
            companion->instance->setNonRealtime (true);
            companion->instance->prepareToPlay (o.sampleRate, o.blockSize);
        }

        companion->instance->setNonRealtime (! o.realtime);
        companion->instance->prepareToPlay (o.sampleRate, o.blockSize);
    }

    // The rendering thread's own pointer to the companion. It is cleared before finished is set,
    // so this thread doesn't touch an instance that the message thread may already be destroying.
    auto* playingCompanion = companion != nullptr ? companion->instance.get() : nullptr;

    // The message thread destroys the companion once it has played its part.
    const auto removeCompanion = [companion]
    {
        // finished is tested before the instance is looked at, as the rendering thread uses the
        // instance until then. The last test makes further calls do nothing after the companion
        // has gone.
        if (companion != nullptr && companion->finished.load() && companion->instance != nullptr)
        {
            companion->instance->releaseResources();
            companion->instance.reset();
        }
    };

    // Done before the clock and the worker start, so a wrong parameter name throws here and the
    // search through the names doesn't count as render time.
    const auto automation = scheduleAutomation (instance, o, totalFrames);
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const auto ticksPerSecond = (double) juce::Time::getHighResolutionTicksPerSecond();

    // Capturing by reference works because runBesideMessageLoop() returns only after the worker is
    // done with these variables.
    runBesideMessageLoop ([&] (const std::function<void()>& firstBlockDone)
    {
        size_t next = 0;
        size_t nextPoint = 0;

        // numSamples is declared in the loop's header because the step adds the length of the
        // block just played, which automation can make shorter than the block size.
        for (int start = 0, numSamples = 0; start < totalFrames; start += numSamples)
        {
            // In real time a block is asked for once its start is due.
            if (o.realtime)
            {
                // Counted from the common start and not from the block before, so sleeping too
                // long once doesn't shift the blocks that follow. Sample 44100 at 44100 Hz is due
                // one second after the start.
                const auto due = startTicks + (juce::int64) ((double) start / o.sampleRate * ticksPerSecond);

                for (auto now = juce::Time::getHighResolutionTicks(); now < due; now = juce::Time::getHighResolutionTicks())
                    juce::Thread::sleep (juce::jlimit (1, 100, (int) ((double) (due - now) * 1000.0 / ticksPerSecond)));
            }

            numSamples = juce::jmin (o.blockSize, totalFrames - start);

            // A block starts at each automation point: the host hands the values
            // over at the start of the block, on the thread that renders it.
            for (; nextPoint < automation.size() && automation[nextPoint].sample <= start; ++nextPoint)
                automation[nextPoint].parameter->setValue (automation[nextPoint].value);

            // Ends the block at the next point. With start 512, a block size of 512 and a point at
            // sample 700, this block gets 188 samples and the next one starts at 700. At least one
            // sample is left, because the loop above has used up the points at or before start.
            if (nextPoint < automation.size())
                numSamples = (int) juce::jmin ((juce::int64) numSamples, automation[nextPoint].sample - start);

            block.setSize (numChannels, numSamples, false, false, true);
            // The buffer still holds the last output, which a plug-in with an audio input would
            // otherwise take for its input.
            block.clear();
            midi.clear();

            // next is kept between blocks, so the schedule is walked through once. A message at
            // sample 700 in the block from 512 is added with the offset 188.
            for (; next < schedule.size() && schedule[next].sample < start + numSamples; ++next)
                midi.addEvent (schedule[next].message, (int) (schedule[next].sample - start));

            // Looked at once per block, so an end inside a block takes effect at the next one:
            // with an end at sample 1000 and blocks of 512, the companion plays the blocks from 0
            // and 512 and is let go at 1024.
            if (playingCompanion != nullptr && start >= companion->endSample)
            {
                playingCompanion = nullptr;
                companion->finished.store (true);
            }

            // the same input, before the instance that renders, as a host's graph may order them
            // (a plug-in may change the MIDI it is given: the companion gets a copy)
            if (playingCompanion != nullptr)
            {
                companionBlock.setSize (numChannels, numSamples, false, false, true);
                companionBlock.clear();
                companionMidi.clear();
                // The arguments take the events from 0 up to numSamples and add 0 to their
                // positions, so the copy has the same timing as the original.
                companionMidi.addEvents (midi, 0, numSamples, 0);
                companionPlayHead.timeInSamples = start;
                playingCompanion->processBlock (companionBlock, companionMidi);
            }

            playHead.timeInSamples = start;
            instance.processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                result.audio.copyFrom (ch, start, block, ch, 0, numSamples);

            // By now the companion has played its first block too, if it plays at all, so the
            // message thread starts dispatching after both.
            if (start == 0)
                firstBlockDone();
        }

        // For a companion that played to the end; one that ended earlier has been marked already,
        // and setting it again changes nothing.
        if (companion != nullptr)
            companion->finished.store (true);
    }, removeCompanion);

    // The worker may have finished after the callback ran for the last time. This call removes the
    // companion in that case, before the instance that was rendered is released.
    removeCompanion();

    result.elapsedSeconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);

    instance.releaseResources();
    instance.setPlayHead (nullptr);
    return result;
}

/** The editor's window; closing it ends the recording. */
class EditorWindow final : public juce::DocumentWindow
{
public:
    EditorWindow (const juce::String& title, juce::AudioProcessorEditor& editor, RealtimeRecorder& r)
        : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton, true),
          recorder (r)
    {
        setUsingNativeTitleBar (true);
        // The window doesn't own the editor: renderWithEditor() does and deletes it after the
        // window is gone. The true makes the window take its size from the editor.
        setContentNonOwned (&editor, true);
        setTopLeftPosition (0, 0);
        setVisible (true);
    }

    // Only stops the recorder. That marks the recording as finished, so the message loop in
    // renderWithEditor() returns, and the window is taken down there and not inside its own
    // callback.
    void closeButtonPressed() override { recorder.stop(); }

private:
    RealtimeRecorder& recorder;
};

struct GuiResult
{
    RenderResult render;
    int lateBlocks = 0;
};

// Plays the instance through a RealtimeRecorder while its editor is on the screen. The nested
// blocks fix the order of the end, also when something throws: first the window, then the editor
// it shows, then the recorder, which stops the thread and releases the instance.
GuiResult renderWithEditor (juce::AudioPluginInstance& instance, const juce::String& name, const RenderInput& input, const Options& o)
{
    RealtimeRecorder::Setup setup;
    setup.sampleRate = o.sampleRate;
    setup.blockSize = o.blockSize;
    setup.lengthSeconds = renderSeconds (input, o);
    setup.messages = input.messages;

    GuiResult result;
    {
        // The constructor already prepares the instance, so the editor opens on a plug-in that is
        // ready to play; sound starts with start().
        RealtimeRecorder recorder (instance, setup);
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

        if (editor == nullptr)
            throw RigError ("the plug-in has no editor");

        {
            EditorWindow window ("render: " + name, *editor, recorder);

            if (window.getPeer() == nullptr)
                throw RigError ("--gui can't open a window on the display " + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}));

            // Shown before playing, so the first blocks aren't late for the window's sake.
            orva::test::pump (100);
            // std::endl flushes, so a script that waits for this line can read it before the
            // recording starts.
            std::cout << "editor: " << editor->getWidth() << "x" << editor->getHeight() << std::endl;

            const auto startTicks = juce::Time::getHighResolutionTicks();

            if (! recorder.start())
                throw RigError ("cannot start the playing thread");

            // Real time plus a margin for a loaded machine; the thread is stopped after it.
            const auto timeoutMs = (int) (setup.lengthSeconds * 1000.0 * 2.0) + 30000;

            // False means that the time ran out, which for 10 s of audio is 50000 ms. What was
            // recorded until then is still used.
            if (! recorder.runMessageLoopUntilFinished (timeoutMs))
                recorder.stop();

            result.render.elapsedSeconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
            // Takes the editor out of the window while both still exist.
            window.clearContentComponent();
        }

        // The editor goes while the processor is still prepared. The stop() after it ends the
        // thread if it is still running, because getRecording() reads memory that the thread
        // writes to.
        editor.reset();
        recorder.stop();
        result.render.audio = recorder.getRecording();
        result.lateBlocks = recorder.getNumLateBlocks();
    }

    return result;
}

void writeWav (const juce::AudioBuffer<float>& audio, const Options& o)
{
    // The writer finishes the file as it goes and can't report a failure then,
    // so the size of the finished file is checked as well.
    const auto dataBytes = (juce::int64) audio.getNumSamples() * 2 * (o.bits / 8);

    // The minimum counts the samples without the header: 44100 frames at 24 bits are 44100 * 2 * 3
    // = 264600 bytes.
    writeReplacing (*o.outPath, "WAV file", dataBytes, [&] (std::unique_ptr<juce::FileOutputStream>& stream)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), o.sampleRate, 2, o.bits, {}, 0));

        if (writer == nullptr)
            return false;

        // The writer owns the stream once it has been created, and two owners would delete it
        // twice. If creation fails the stream stays with the unique_ptr, so the release has to
        // come after the null check.
        stream.release();
        // The writer is destroyed when this returns, which closes the file before writeReplacing()
        // reads its size.
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) && writer->flush();
    });
}

// Names come from the plug-in and may hold line breaks, which become blanks here so that each key
// keeps to a single line.
void printLine (const juce::String& key, const juce::String& value)
{
    std::cout << key << ": " << value.replaceCharacters ("\r\n", "  ") << '\n';
}

// Carries out the command line in a fixed order: the arguments and files are checked first, then
// the framework starts, the plug-in is loaded and described, the instances are made and given
// their state, and last come the parameter list, the saved state and the render. Failures are
// thrown as RigError; a return value of 0 means that everything asked for was done.
int run (const juce::StringArray& args)
{
    const auto o = parseOptions (args);

    if (o.help)
    {
        std::cout << usageText;
        return 0;
    }

    checkWritable (o.outPath, "WAV file");
    checkWritable (o.saveStatePath, "state file");

    // The input and the state are read in full before the plug-in is loaded, so a bad file is
    // reported without running any of its code.
    const auto input = loadInput (o);
    const auto loadedState = o.loadStatePath ? readStateFile (*o.loadStatePath) : juce::MemoryBlock();

    if (o.gui)
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            throw RigError ("--gui needs an X display: DISPLAY is not set");

        // Comes before the framework is initialised below, and a false result ends the run.
        if (! makeWindowManagerAtoms())
            throw RigError ("--gui can't open the X display " + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}));
    }
    else if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        // Headless: without this the framework tries display :0, which may be
        // someone else's server.
        setenv ("DISPLAY", ":none", 1);
    }

    // Declared before the loader and the instances, so the framework is shut down after they have
    // been destroyed.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const PluginLoader loader (o.pluginPath);

    printLine ("name", loader.description.name);
    printLine ("maker", loader.description.manufacturerName);
    printLine ("category", loader.description.category);
    printLine ("instrument", loader.description.isInstrument ? "yes" : "no");
    // Flushed now, because a crash in the plug-in's code further on would lose lines that are
    // still in the buffer.
    std::cout.flush();

    // Declared after the loader and before the instance that renders, so on the way out it is
    // destroyed between the two.
    Companion companion;
    const auto makeCompanion = [&]
    {
        companion.instance = loader.create (o.sampleRate, o.blockSize);

        // Empty means that --load-state wasn't given: readStateFile() refuses files of 8 bytes or
        // fewer, so a loaded state has content.
        if (! loadedState.isEmpty())
            companion.instance->setStateInformation (loadedState.getData(), (int) loadedState.getSize());

        if (o.companionEndSeconds >= 0.0)
            companion.endSample = (juce::int64) std::llround (o.companionEndSeconds * o.sampleRate);
    };

    if (o.companion == Options::Companion::first)
        makeCompanion();

    auto instance = loader.create (o.sampleRate, o.blockSize);

    if (! loadedState.isEmpty())
        instance->setStateInformation (loadedState.getData(), (int) loadedState.getSize());

    // The old instance is destroyed before the new one is made, so the two never exist together,
    // and the new one gets the state just through the saved bytes.
    if (o.stateRoundtrip)
    {
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        instance.reset();

        instance = loader.create (o.sampleRate, o.blockSize);
        instance->setStateInformation (state.getData(), (int) state.getSize());
    }

    // After the round trip, so this companion is made later than the instance that really renders,
    // not just later than the one it replaced.
    if (o.companion == Options::Companion::second)
        makeCompanion();

    // The parameters of the instance that will render, after its state.
    if (o.printParams)
        printParameters (*instance);

    // Written before the render, so the file holds the state that playing starts from and not what
    // playing may have changed.
    if (o.saveStatePath)
        writeStateFile (*instance, *o.saveStatePath);

    // The output path alone decides. --out without any input option still renders: an input
    // without messages, followed by the tail.
    if (o.outPath)
    {
        // -1 stands for a render that doesn't count late blocks, so that a count of 0 from --gui
        // is still printed.
        int lateBlocks = -1;
        RenderResult result;

        if (o.gui)
        {
            auto gui = renderWithEditor (*instance, loader.description.name, input, o);
            result = std::move (gui.render);
            lateBlocks = gui.lateBlocks;
        }
        else
        {
            result = renderInput (*instance, input, o, o.companion != Options::Companion::none ? &companion : nullptr);
        }

        // The result has its own copy of the audio, so the instance can go before the file is
        // written.
        instance.reset();
        writeWav (result.audio, o);

        const auto audioSeconds = result.audio.getNumSamples() / o.sampleRate;
        // Keeps the division below from dividing by zero when the clock shows no time at all.
        const auto elapsed = juce::jmax (result.elapsedSeconds, 1.0e-6);

        std::cout << "frames: " << result.audio.getNumSamples() << '\n';

        if (lateBlocks >= 0)
            std::cout << "late blocks: " << lateBlocks << '\n';

        char line[200];
        std::snprintf (line, sizeof (line), "rendered %.2f s of audio in %.2f s (%.1fx real time)",
                       audioSeconds, result.elapsedSeconds, audioSeconds / elapsed);
        std::cout << line << '\n';
    }

    // For a run without --out; after a render the pointer is empty already and this does nothing.
    instance.reset();
    std::cout.flush();
    return 0;
}

} // namespace
} // namespace orva::render

int main (int argc, char** argv)
{
    juce::StringArray args;

    // Starts at 1, since argv[0] is the program's own name and would be taken for the plug-in
    // path.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return orva::render::run (args);
    }
    catch (const orva::render::RigError& e)
    {
        // Brings out the lines printed so far before the error, which keeps them in order when
        // both streams go to the same place.
        std::cout.flush();
        std::cerr << "render: " << juce::String::fromUTF8 (e.what()).replaceCharacters ("\r\n", "  ") << std::endl;
        return e.exitCode;
    }
    catch (const std::exception& e)
    {
        // Takes what isn't a RigError, such as a failed allocation or the invalid_argument of the
        // RealtimeRecorder constructor, and gives it the general exit code.
        std::cout.flush();
        std::cerr << "render: " << juce::String::fromUTF8 (e.what()).replaceCharacters ("\r\n", "  ") << std::endl;
        return 1;
    }
}
