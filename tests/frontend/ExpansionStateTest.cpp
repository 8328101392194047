/*
 * Checks that FrontendStateChunk stores the name of the current expansion and makes that expansion
 * current again on loading. The one test goes from a round trip to a name that is unknown and then
 * to a state saved with no expansion current.
 */
#include <gtest/gtest.h>

#include "engine/files/ExpansionHandler.h"
#include "frontend/FrontendStateChunk.h"
#include "tests/engine/files/ExpansionFixture.h"

// The current expansion in the host's state chunk.

namespace orva
{
namespace
{

using test::ExpansionTest;
using test::writeInfo;

TEST_F (ExpansionTest, HostStateCarriesTheCurrentExpansion)
{
    // The folders must exist before the scan, and the scan must run before a lookup by name finds
    // anything.
    writeInfo (folder.getChildFile ("P"), "P");
    writeInfo (folder.getChildFile ("Q"), "Q");
    handler().scanExpansionFolder();
    handler().setCurrentExpansion (handler().getExpansionFromName ("Q"), juce::sendNotificationSync);

    FrontendStateChunk chunk (tc, {});
    juce::MemoryBlock state;
    chunk.getStateInformation (state);
    auto v = juce::ValueTree::readFromData (state.getData(), state.getSize());
    EXPECT_EQ (v.getProperty ("CurrentExpansion").toString(), "Q");

    // Switching to "P" first proves that the "Q" found after loading comes from the state.
    handler().setCurrentExpansion (handler().getExpansionFromName ("P"), juce::sendNotificationSync);
    chunk.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_NE (handler().getCurrentExpansion(), nullptr);
    EXPECT_EQ (handler().getCurrentExpansion()->getName(), "Q");

    // A name that no expansion has clears the current one.
    v.setProperty ("CurrentExpansion", "Gone", nullptr);
    juce::MemoryOutputStream out;
    v.writeToStream (out);
    chunk.setStateInformation (out.getData(), (int) out.getDataSize());
    EXPECT_EQ (handler().getCurrentExpansion(), nullptr);

    // Without a current expansion the property isn't written.
    chunk.getStateInformation (state);
    EXPECT_FALSE (juce::ValueTree::readFromData (state.getData(), state.getSize()).hasProperty ("CurrentExpansion"));
}

} // namespace
} // namespace orva
