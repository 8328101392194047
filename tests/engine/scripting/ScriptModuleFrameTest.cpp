// The list of voices a scripted module started: fixed room, refusals
// counted, dense after removals, lookups by the start event's id.

#include <gtest/gtest.h>

#include <set>

#include "engine/script_processors/ScriptModuleFrame.h"

namespace orva
{
namespace
{

OrvaEvent noteOnWithId (int note, uint16_t id)
{
    OrvaEvent e (OrvaEvent::Type::NoteOn, (uint8_t) note, 100, 1);
    e.setEventId (id);
    return e;
}

TEST (ActiveVoiceList, RefusesAndCountsVoicesBeyondItsRoom)
{
    ActiveVoiceList list;

    for (int v = 0; v < ActiveVoiceList::capacity; ++v)
        ASSERT_TRUE (list.add (v, noteOnWithId (v % 128, (uint16_t) (v + 1))));

    EXPECT_EQ (list.size(), 256);
    EXPECT_EQ (list.getNumRefused(), 0);

    EXPECT_FALSE (list.add (300, noteOnWithId (1, 999)));
    EXPECT_FALSE (list.add (301, noteOnWithId (2, 1000)));
    EXPECT_EQ (list.size(), 256);
    EXPECT_EQ (list.getNumRefused(), 2);
    EXPECT_EQ (list[255].voiceIndex, 255) << "the last record is kept, not overwritten";
    EXPECT_EQ (list.findFirst (999), nullptr);

    // Room again after a removal.
    list.remove (17);
    EXPECT_TRUE (list.add (300, noteOnWithId (1, 999)));
    EXPECT_EQ (list.size(), 256);
}

TEST (ActiveVoiceList, RemovalsKeepTheListDense)
{
    ActiveVoiceList list;

    for (int v = 0; v < 8; ++v)
        list.add (v * 10, noteOnWithId (60 + v, (uint16_t) (100 + v)));

    list.remove (0);   // the first: the last moves into its place
    list.remove (70);  // the last
    list.remove (35);  // none: nothing changes
    list.remove (30);

    ASSERT_EQ (list.size(), 5);
    std::set<int> voices;

    for (int i = 0; i < list.size(); ++i)
        voices.insert (list[i].voiceIndex);

    EXPECT_EQ (voices, (std::set<int> { 10, 20, 40, 50, 60 }));
    EXPECT_EQ (list[0].voiceIndex, 60) << "the last record took the first one's place";
    EXPECT_EQ (list[0].startEvent.getNoteNumber(), 66);

    // The freed records are zeroed: a lookup never finds a removed voice.
    EXPECT_EQ (list.findFirst (100), nullptr);
    EXPECT_EQ (list.findFirst (107), nullptr);
    ASSERT_NE (list.findFirst (102), nullptr);
    EXPECT_EQ (list.findFirst (102)->voiceIndex, 20);
}

TEST (ActiveVoiceList, EveryVoiceOfOneNoteOnIsFoundByItsId)
{
    ActiveVoiceList list;
    list.add (3, noteOnWithId (60, 7));
    list.add (4, noteOnWithId (62, 8));
    list.add (5, noteOnWithId (60, 7)); // a second sound of the same note

    std::vector<int> found;
    list.forEachStartedBy (7, [&] (const ActiveVoiceList::Record& r) { found.push_back (r.voiceIndex); });
    EXPECT_EQ (found, (std::vector<int> { 3, 5 }));
    EXPECT_EQ (list.findFirst (7)->voiceIndex, 3);

    found.clear();
    list.forEachStartedBy (9, [&] (const ActiveVoiceList::Record& r) { found.push_back (r.voiceIndex); });
    EXPECT_TRUE (found.empty());
}

TEST (VoiceScope, RestoresTheVoiceAlsoWhenTheCallThrows)
{
    int current = -1;

    {
        VoiceScope scope (current, 4);
        EXPECT_EQ (current, 4);
    }

    EXPECT_EQ (current, -1);

    try
    {
        VoiceScope scope (current, 9);
        throw juce::String ("node error");
    }
    catch (const juce::String&)
    {
    }

    EXPECT_EQ (current, -1);
}

} // namespace
} // namespace orva
