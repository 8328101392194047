/*
 * Checks the icon paths that a factory hands out by name against each other and against the direct
 * getters of ModuleIcons. Paths are compared through the bytes they serialise to, so two icons
 * count as the same only when their whole drawing agrees. The first test covers the names, the
 * fallback for an unknown name and the normalising of requests; the second ties three direct
 * getters to their factory names and keeps the monophonic icon apart from every factory icon.
 */
#include <gtest/gtest.h>

#include "interface/look/ModuleIcons.h"

using orva::ChainBarPathFactory;
using orva::ModuleIcons;

TEST (ModuleIconsTest, FactoryHandsOutEveryIconByName)
{
    // The order counts: the list is compared with getIdList() as a whole, so a reordered factory
    // list fails too.
    const juce::StringArray names { "midi", "gain", "pitch", "fx", "sample-start", "group-fade", "speaker",
                                    "master-effects", "script", "polyphonic-effects", "voice-start-modulator",
                                    "time-variant-modulator", "envelope" };

    ChainBarPathFactory factory;
    EXPECT_EQ (factory.getId(), "Processor Icons");

    // An unknown name: an empty non-zero-winding path, and all 13 names known.
    const auto unknown = factory.createPath ("no-such-icon");
    EXPECT_TRUE (unknown.isEmpty());
    EXPECT_TRUE (unknown.isUsingNonZeroWinding());
    EXPECT_EQ (factory.getIdList(), names);

    juce::Array<juce::Rectangle<float>> seen;

    for (const auto& name : names)
    {
        const auto p = factory.createPath (name);
        EXPECT_FALSE (p.isEmpty()) << name;

        // Every icon is its own drawing.
        juce::MemoryOutputStream data;
        p.writePathToStream (data);
        // Asking for icons, the unknown one included, must not grow the list.
        EXPECT_EQ (factory.getIdList().size(), 13);

        for (const auto& other : names)
            if (other != name)
            {
                juce::MemoryOutputStream otherData;
                factory.createPath (other).writePathToStream (otherData);
                EXPECT_NE (data.getMemoryBlock(), otherData.getMemoryBlock()) << name << " " << other;
            }
    }

    // Requests are normalised first.
    EXPECT_FALSE (factory.createPath ("Envelope").isEmpty());
    // Both capitals and spaces have to be turned for this to find "voice-start-modulator".
    EXPECT_FALSE (factory.createPath ("Voice Start Modulator").isEmpty());
}

TEST (ModuleIconsTest, DirectIconsMatchTheFactoryOrStandAlone)
{
    ChainBarPathFactory factory;

    auto bytes = [] (const juce::Path& p) {
        juce::MemoryOutputStream out;
        p.writePathToStream (out);
        return out.getMemoryBlock();
    };

    EXPECT_EQ (bytes (ModuleIcons::getMidiProcessorIcon()), bytes (factory.createPath ("midi")));
    EXPECT_EQ (bytes (ModuleIcons::getMasterEffectIcon()), bytes (factory.createPath ("master-effects")));
    EXPECT_EQ (bytes (ModuleIcons::getPolyphonicEffectIcon()), bytes (factory.createPath ("polyphonic-effects")));

    const auto mono = ModuleIcons::getMonophonicEffectIcon();
    EXPECT_FALSE (mono.isEmpty());

    for (const auto& name : factory.getIdList())
        EXPECT_NE (bytes (mono), bytes (factory.createPath (name))) << name;
}
