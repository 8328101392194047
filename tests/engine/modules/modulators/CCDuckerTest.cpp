/*
 * Restarts a ducker with controller messages and checks how long its curve lasts, counted in
 * control values (one per eight audio samples). Blocks of one value are used where the exact
 * position matters, since run computes whole blocks and cuts the surplus.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/modules/modulators/CCDucker.h"
#include "tests/engine/core/TestEngine.h"

using namespace orva;
using orva::test::TestController;

namespace cc_ducker_test {

// The ducker advances by whole blocks: asking for 9 values with the default size computes 16 and
// returns 9.
std::vector<float> run (CCDucker& d, int numValues, int blockValues = 8)
{
    std::vector<float> out, buffer ((size_t) blockValues);

    while ((int) out.size() < numValues)
    {
        d.setValueBuffer (buffer.data(), blockValues);
        d.computeBlock (0, blockValues);
        out.insert (out.end(), buffer.begin(), buffer.end());
    }

    out.resize ((size_t) numValues);
    return out;
}

OrvaEvent controller (int number, int value)
{
    return OrvaEvent (OrvaEvent::Type::Controller, (uint8_t) number, (uint8_t) value, 1);
}


TEST (CCDucker, DuckLastsItsNominalTimeAtTheControlRate)
{
    TestController tc;
    CCDucker d (&tc, "duck", Modulation::GainMode);
    d.prepareToPlay (44100.0, 512);

    // 100 ms at 44.1 kHz: 551.25 control values (not 4410, which is 800 ms).
    EXPECT_NEAR (d.getRampIncrement(), 512.0 / 551.25, 1e-4);

    // A new ducker plays its curve once; controller 1 with value 0 restarts it.
    run (d, 1000);
    // -1 means that no curve is running.
    EXPECT_EQ (d.getRampPosition(), -1.0f);

    d.handleOrvaEvent (controller (1, 0));
    const auto v = run (d, 600, 1);
    EXPECT_NEAR (v[0], 0.0f, 1e-6f) << "the default curve starts at 0";
    // 275 * 0.929 is about 255, the middle of the table.
    EXPECT_NEAR (v[275], 0.5f, 0.01f) << "halfway through the duck after 50 ms";

    int lastBelowOne = -1;

    for (int i = 0; i < (int) v.size(); ++i)
        if (v[(size_t) i] < 1.0f)
            lastBelowOne = i;

    EXPECT_GE (lastBelowOne, 540);
    EXPECT_LE (lastBelowOne, 553);
    EXPECT_EQ (v[599], 1.0f);

    // Other controllers and notes do nothing; a retrigger restarts the curve.
    d.handleOrvaEvent (controller (2, 127));
    // The note number equals the controller number, so only the event type tells them apart.
    d.handleOrvaEvent (OrvaEvent (OrvaEvent::Type::NoteOn, 1, 100, 1));
    EXPECT_EQ (run (d, 8)[0], 1.0f);

    d.handleOrvaEvent (controller (1, 127));
    // Stops mid-curve, near point 186.
    run (d, 200, 1);
    d.handleOrvaEvent (controller (1, 127));
    EXPECT_NEAR (run (d, 1, 1)[0], 0.0f, 1e-6f);

    EXPECT_EQ (d.getAttribute (3), 0.0f);
    EXPECT_EQ (d.getDefaultValue (1), 100.0f);
}

} // namespace cc_ducker_test
