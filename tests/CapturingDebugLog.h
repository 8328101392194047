#pragma once

#include "engine/core/services/DebugLogger.h"
#include "engine/core/main_controller/MainController.h"
#include "tests/ScopedAppDataFolder.h"

namespace orva::test {

/** Runs a controller's debug logger into a temporary data folder while it
    lives, and reads back the text records it wrote. */
class CapturingDebugLog
{
public:
    explicit CapturingDebugLog (MainController& mc) : logger (mc.getDebugLogger())
    {
        logger.startLogging();
    }

    ~CapturingDebugLog() { logger.stopLogging(); }

    /** Writes the pending records; returns the text records of the file so
        far, in order, without their callback index. Expects no records of
        other kinds. */
    juce::StringArray flushTextRecords()
    {
        logger.writePendingRecords();

        const auto text = logger.getCurrentLogFile().loadFileAsString();
        const auto header = text.indexOf ("Sandboxed: ");
        auto start = header < 0 ? 0 : text.indexOf (header, "\r\n\r\n") + 4;
        juce::StringArray records;

        for (;;)
        {
            const auto suffix = text.indexOf (start, "(CI: `");
            const auto end = suffix < 0 ? -1 : text.indexOf (suffix, "`)  \r\n");

            if (end < 0)
                return records;

            records.add (text.substring (start, suffix));
            start = end + 6;
        }
    }

private:
    ScopedAppDataFolder appData { "debuglog" };
    DebugLogger& logger;

    JUCE_DECLARE_NON_COPYABLE (CapturingDebugLog)
};

} // namespace orva::test
