// bench_startup: time from building the frontend processor out of the
// embedded content until its samples are preloaded ("Done..."), and the
// memory held afterwards, per phase; then the same for a second instance
// built while the first one lives (as a host loads a second instance of the
// plug-in into the same process). Uses a temporary application-data folder
// linked to the generated piano samples.

#include "bench/BenchFrame.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/main_controller/SampleManager.h"
#include "tests/MessageLoop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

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

/** Builds, prepares and preloads one instance, printing its phases with prefix. */
std::unique_ptr<orva::FrontendProcessor> startInstance (const char* prefix)
{
    const double baseMb = residentMb();
    const auto start = std::chrono::steady_clock::now();

    std::unique_ptr<orva::FrontendProcessor> processor (orva::createProcessorFromEmbeddedData());
    const double constructedMs = msSince (start);
    std::printf ("%sphase=construct ms=%.2f memory_mb=%.2f\n", prefix, constructedMs, residentMb() - baseMb);

    processor->prepareToPlay (48000.0, 512);
    const double preparedMs = msSince (start);
    std::printf ("%sphase=prepare ms=%.2f memory_mb=%.2f\n", prefix, preparedMs - constructedMs, residentMb() - baseMb);

    // the deferred preload runs on the sample-loading thread
    auto& sm = processor->getSampleManager();

    while (sm.isPreloading() && msSince (start) < 60000.0)
        orva::test::pump (1);

    const double doneMs = msSince (start);
    const double memoryMb = residentMb() - baseMb;
    std::printf ("%sphase=preload ms=%.2f memory_mb=%.2f\n", prefix, doneMs - preparedMs, memoryMb);
    std::printf ("%sstartup_ms=%.2f memory_mb=%.2f\n", prefix, doneMs, memoryMb);
    std::fflush (stdout);
    return processor;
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
    first = nullptr;
    appData.deleteRecursively();
    return 0;
}
