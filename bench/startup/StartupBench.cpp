// bench_startup: time from building the frontend processor out of the
// embedded content until its samples are preloaded ("Done..."), and the
// memory held afterwards, per phase; then the same for a second instance
// built while the first one lives (as a host loads a second instance of the
// plug-in into the same process). Uses a temporary application-data folder
// linked to the generated piano samples.
//
// Each phase also gives the page faults the process took in it (minor: a
// fresh or cached page mapped in; major: one read from the disk), the glyphs
// FreeType loaded for the framework's typefaces and the font files and font
// data it opened. Last, the first instance's editor is built and painted
// once into an image, off the screen, to show what a window adds.

#include "bench/BenchFrame.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/main_controller/SampleManager.h"
#include "tests/MessageLoop.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

// The framework's FreeType calls, counted on their way through (the link
// wraps them, -Wl,--wrap=...): every glyph of a framework typeface is loaded
// through FT_Load_Glyph, every font it opens through the other two.
namespace {
std::atomic<long> glyphsLoaded { 0 }, fontsOpened { 0 };
}

extern "C" {
FT_Error __real_FT_Load_Glyph (FT_Face face, FT_UInt glyphIndex, FT_Int32 flags);
FT_Error __real_FT_New_Face (FT_Library library, const char* path, FT_Long faceIndex, FT_Face* face);
FT_Error __real_FT_New_Memory_Face (FT_Library library, const FT_Byte* data, FT_Long size, FT_Long faceIndex, FT_Face* face);

FT_Error __wrap_FT_Load_Glyph (FT_Face face, FT_UInt glyphIndex, FT_Int32 flags)
{
    glyphsLoaded.fetch_add (1, std::memory_order_relaxed);
    return __real_FT_Load_Glyph (face, glyphIndex, flags);
}

FT_Error __wrap_FT_New_Face (FT_Library library, const char* path, FT_Long faceIndex, FT_Face* face)
{
    fontsOpened.fetch_add (1, std::memory_order_relaxed);
    return __real_FT_New_Face (library, path, faceIndex, face);
}

FT_Error __wrap_FT_New_Memory_Face (FT_Library library, const FT_Byte* data, FT_Long size, FT_Long faceIndex, FT_Face* face)
{
    fontsOpened.fetch_add (1, std::memory_order_relaxed);
    return __real_FT_New_Memory_Face (library, data, size, faceIndex, face);
}
}

namespace {

double residentMb()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

/** The process's counters at one moment; a phase prints the difference of two. */
struct Counters
{
    static Counters now()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return { (long) usage.ru_minflt, (long) usage.ru_majflt, glyphsLoaded.load(), fontsOpened.load() };
    }

    long minorFaults = 0, majorFaults = 0, glyphs = 0, fonts = 0;
};

void printCounters (const Counters& from, const Counters& to)
{
    std::printf (" minor_faults=%ld major_faults=%ld glyphs=%ld fonts_opened=%ld", to.minorFaults - from.minorFaults,
                 to.majorFaults - from.majorFaults, to.glyphs - from.glyphs, to.fonts - from.fonts);
}

/** Builds, prepares and preloads one instance, printing its phases with prefix. */
std::unique_ptr<orva::FrontendProcessor> startInstance (const char* prefix)
{
    const double baseMb = residentMb();
    const auto atStart = Counters::now();
    const auto start = std::chrono::steady_clock::now();

    std::unique_ptr<orva::FrontendProcessor> processor (orva::createProcessorFromEmbeddedData());
    const double constructedMs = msSince (start);
    const auto constructed = Counters::now();
    std::printf ("%sphase=construct ms=%.2f memory_mb=%.2f", prefix, constructedMs, residentMb() - baseMb);
    printCounters (atStart, constructed);
    std::printf ("\n");

    processor->prepareToPlay (48000.0, 512);
    const double preparedMs = msSince (start);
    const auto prepared = Counters::now();
    std::printf ("%sphase=prepare ms=%.2f memory_mb=%.2f", prefix, preparedMs - constructedMs, residentMb() - baseMb);
    printCounters (constructed, prepared);
    std::printf ("\n");

    // the deferred preload runs on the sample-loading thread
    auto& sm = processor->getSampleManager();

    while (sm.isPreloading() && msSince (start) < 60000.0)
        orva::test::pump (1);

    const double doneMs = msSince (start);
    const auto done = Counters::now();
    const double memoryMb = residentMb() - baseMb;
    std::printf ("%sphase=preload ms=%.2f memory_mb=%.2f", prefix, doneMs - preparedMs, memoryMb);
    printCounters (prepared, done);
    std::printf ("\n%sstartup_ms=%.2f memory_mb=%.2f", prefix, doneMs, memoryMb);
    printCounters (atStart, done);
    std::printf ("\n");
    std::fflush (stdout);
    return processor;
}

/** The first instance's editor, built and painted once off the screen: what a window adds. */
void paintEditor (orva::FrontendProcessor& processor)
{
    const double baseMb = residentMb();
    const auto atStart = Counters::now();
    const auto start = std::chrono::steady_clock::now();

    {
        orva::FrontendProcessorEditor editor (processor, [] { return orva::FrontendProcessorEditor::DisplayInfo(); });
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
        juce::ignoreUnused (image);
    }

    std::printf ("phase=editor ms=%.2f memory_mb=%.2f", msSince (start), residentMb() - baseMb);
    printCounters (atStart, Counters::now());
    std::printf ("\n");
    std::fflush (stdout);
}

} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto appData = juce::File::createTempFile ("bench_startup");
    appData.createDirectory();
    setenv ("OV_APP_DATA_DIR", appData.getFullPathName().toRawUTF8(), 1);
    orva::FrontendHandler::setSampleFolder (juce::File (OV_INSTRUMENT_SAMPLES));

    auto first = startInstance ("");

    // what one more instance in the same process costs
    auto second = startInstance ("second_");

    second = nullptr;
    paintEditor (*first);

    first = nullptr;
    appData.deleteRecursively();
    return 0;
}
