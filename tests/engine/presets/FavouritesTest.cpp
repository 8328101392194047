// The favourites database: the key of a preset file, flags in memory, and
// "db.json", whose unreadable form is kept beside the file a save writes.

#include <gtest/gtest.h>

#include "tests/ScopedAppDataFolder.h"
#include "tests/engine/presets/PresetTestFiles.h"

#include "engine/presets/PresetMetadata.h"

namespace orva {
namespace {

class Favourites : public ::testing::Test
{
protected:
    juce::File preset (const juce::String& relative)
    {
        const auto f = root.getChildFile (relative);
        test::writeBytes (f, test::smallPresetText());
        return f;
    }

    test::ScopedAppDataFolder appData { "favourites" };
    const juce::File root = appData.getFolder().getChildFile ("Tessaro/User Presets");
};

TEST_F (Favourites, KeysAreMadeFromBankCategoryAndName)
{
    const struct { const char* path; const char* key; } cases[] {
        { "Piano/Soft/My Sound.preset", "Piano_Soft_MySound" },
        { "Piano/Soft/MySound.preset", "Piano_Soft_MySound" },
        { "Piano/Soft/Tom's !+&\tMix.preset", "Piano_Soft_Tom_sMix" },
        { "Piano/Soft/A-1 #2 @$:.preset", "Piano_Soft_A-1#2@$:" },
        { "Bank 1/Strings/Warm Pad.preset", "Bank1_Strings_WarmPad" },
        { "Bank/Category/Bob's Pad.preset", "Bank_Category_Bob_sPad" },
        // the characters left over escaped, each UTF-8 byte as "%" and two digits
        { "Piano/Soft/My (Sound).preset", "Piano_Soft_My%28Sound%29" },
        { "Piano/Soft/My.Sound.preset", "Piano_Soft_My%2ESound" },
        { "Piano/Sanft\xc3\xbc/Pad.preset", "Piano_Sanft%C3%BC_Pad" },
        { "Piano/Soft/\xe2\x82\xac \xf0\x9f\x8e\xb9.preset", "Piano_Soft_%E2%82%AC%F0%9F%8E%B9" },
        // "%" is escaped too: a name that looks escaped keeps a key of its own
        { "Piano/Soft/100%.preset", "Piano_Soft_100%25" },
        { "Piano/Soft/Caf%C3%A9.preset", "Piano_Soft_Caf%25C3%25A9" },
        { "Piano/Soft/Caf\xc3\xa9.preset", "Piano_Soft_Caf%C3%A9" },
        { "Piano/Soft/ !+&.preset", "Piano_Soft_" },
        { "Piano/Soft/My Sound.PRESET", nullptr },
        { "Piano/Soft/My Sound.txt", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto key = PresetMetadata::getFavoriteKey (root.getChildFile (juce::CharPointer_UTF8 (c.path)));
        EXPECT_EQ (key.isNull() ? juce::String ("<none>") : key.toString(), c.key != nullptr ? c.key : "<none>") << c.path;
    }

    // directly in the root: the two folders above it and the name
    const auto atRoot = PresetMetadata::getFavoriteKey (root.getChildFile ("Solo.preset"));
    EXPECT_EQ (atRoot.toString(), "Tessaro_UserPresets_Solo");
}

TEST_F (Favourites, FlagsAreSetReadAndKept)
{
    auto db = PresetMetadata::loadFavoritesFile (root);
    ASSERT_TRUE (db.isObject());

    const auto mySound = preset ("Piano/Soft/My Sound.preset");
    const auto twin = preset ("Piano/Soft/MySound.preset");
    const auto noKey = preset ("Piano/Soft/My Sound.PRESET");

    EXPECT_FALSE (PresetMetadata::readFavorite (db, mySound));
    PresetMetadata::writeFavorite (db, mySound, true);
    EXPECT_TRUE (PresetMetadata::readFavorite (db, mySound));
    EXPECT_TRUE (PresetMetadata::readFavorite (db, twin)); // one key, one flag

    PresetMetadata::writeFavorite (db, noKey, true);
    EXPECT_FALSE (PresetMetadata::readFavorite (db, noKey));
    EXPECT_EQ (db.getDynamicObject()->getProperties().size(), 1);

    // a number under a key becomes an entry object
    db.getDynamicObject()->setProperty ("Piano_Soft_Other", 3);
    PresetMetadata::writeFavorite (db, root.getChildFile ("Piano/Soft/Other.preset"), true);
    EXPECT_TRUE (db["Piano_Soft_Other"].isObject());

    // other properties of an entry stay; unstarring stores false
    db["Piano_Soft_MySound"].getDynamicObject()->setProperty ("Rating", 5);
    PresetMetadata::writeFavorite (db, mySound, false);
    EXPECT_FALSE (PresetMetadata::readFavorite (db, mySound));
    EXPECT_EQ ((int) db["Piano_Soft_MySound"]["Rating"], 5);

    // a missing preset file is never a favourite
    EXPECT_FALSE (PresetMetadata::readFavorite (db, root.getChildFile ("Piano/Soft/Other.preset")));

    ASSERT_TRUE (PresetMetadata::saveFavoritesFile (db, root).wasOk());
    const auto file = root.getChildFile ("db.json");
    EXPECT_TRUE (test::hasOnlyCrLfAndNoBom (test::bytesOf (file)));
    EXPECT_GT (juce::StringArray::fromLines (file.loadFileAsString()).size(), 3);

    juce::String error;
    const auto back = PresetMetadata::loadFavoritesFile (root, &error);
    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (juce::JSON::toString (back), juce::JSON::toString (db));

    const auto& keys = back.getDynamicObject()->getProperties();
    ASSERT_EQ (keys.size(), 2);
    EXPECT_EQ (keys.getName (0).toString(), "Piano_Soft_MySound"); // in the order first added
    EXPECT_FALSE (root.getChildFile ("db.json.unreadable").exists());
}

TEST_F (Favourites, AFavouriteWithAnEscapedKeySurvivesARestart)
{
    const auto accented = preset (juce::CharPointer_UTF8 ("Piano/Soft/Caf\xc3\xa9 v1.2.preset"));
    const auto plain = preset ("Piano/Soft/Cafe v12.preset");

    auto db = PresetMetadata::loadFavoritesFile (root);
    PresetMetadata::writeFavorite (db, accented, true);
    ASSERT_TRUE (PresetMetadata::saveFavoritesFile (db, root).wasOk());

    const auto back = PresetMetadata::loadFavoritesFile (root);
    EXPECT_TRUE (PresetMetadata::readFavorite (back, accented));
    EXPECT_FALSE (PresetMetadata::readFavorite (back, plain)); // its own key, not a folded one

    // A name written as the escaped form of another is a preset of its own.
    const auto lookalike = preset ("Piano/Soft/Caf%C3%A9 v1%2E2.preset");
    EXPECT_FALSE (PresetMetadata::readFavorite (back, lookalike));
    PresetMetadata::writeFavorite (db, lookalike, true);
    PresetMetadata::writeFavorite (db, accented, false);
    EXPECT_TRUE (PresetMetadata::readFavorite (db, lookalike));
    EXPECT_FALSE (PresetMetadata::readFavorite (db, accented));
}

TEST_F (Favourites, AnUnreadableDatabaseIsKeptBesideTheRewrittenOne)
{
    const auto file = root.getChildFile ("db.json");
    const auto mySound = preset ("Piano/Soft/My Sound.preset");

    const char* damaged[] { "{ \"Piano_Soft_MySound\": { \"Favorite\": tr", "[ 1, 2 ]" };
    juce::Array<juce::File> copies;

    for (const auto* text : damaged)
    {
        SCOPED_TRACE (text);
        test::writeBytes (file, text);

        juce::String error;
        auto db = PresetMetadata::loadFavoritesFile (root, &error);
        ASSERT_NE (db.getDynamicObject(), nullptr) << juce::JSON::toString (db);
        EXPECT_EQ (db.getDynamicObject()->getProperties().size(), 0);
        EXPECT_TRUE (error.contains (file.getFullPathName())) << error;

        PresetMetadata::writeFavorite (db, mySound, true);
        ASSERT_TRUE (PresetMetadata::saveFavoritesFile (db, root).wasOk());

        EXPECT_TRUE (PresetMetadata::readFavorite (PresetMetadata::loadFavoritesFile (root), mySound));

        // each damaged file is kept once, none overwritten by the next
        juce::Array<juce::File> now;

        for (const auto& f : root.findChildFiles (juce::File::findFiles, false, "db.json*unreadable*"))
            now.add (f);

        ASSERT_EQ (now.size(), copies.size() + 1);

        for (const auto& f : now)
            if (! copies.contains (f))
            {
                EXPECT_EQ (f.loadFileAsString(), juce::String (text));
                copies.add (f);
            }

        // a second save over the now readable file keeps no further copy
        ASSERT_TRUE (PresetMetadata::saveFavoritesFile (db, root).wasOk());
        EXPECT_EQ (root.findChildFiles (juce::File::findFiles, false, "db.json*unreadable*").size(), copies.size());
    }

    // a missing file is no error and leaves no copy
    file.deleteFile();
    juce::String error;
    PresetMetadata::loadFavoritesFile (root, &error);
    EXPECT_TRUE (error.isEmpty());
}

} // namespace
} // namespace orva
