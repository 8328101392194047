#include <gtest/gtest.h>

#include <OvFontData.h>

#include "engine/scripting/content/OrvaRLottieManager.h"
#include "tests/engine/core/TestEngine.h"
#include "engine/core/main_controller/MainController.h"

namespace orva::test {
namespace {

juce::ValueTree makeFontTree (const juce::String& fontId)
{
    juce::ValueTree fonts ("CustomFonts");
    juce::ValueTree font ("font");
    font.setProperty ("Data", juce::var (juce::MemoryBlock (OvFontData::OxygenRegular_ttf, (size_t) OvFontData::OxygenRegular_ttfSize)), nullptr);
    font.setProperty ("FontId", fontId, nullptr);
    fonts.appendChild (font, nullptr);
    return fonts;
}

/** A manager that looks for the library in a folder without it. */
class MissingLibraryManager : public OrvaRLottieManager
{
public:
    MissingLibraryManager (MainController* mc, juce::File f) : OrvaRLottieManager (mc), folder (std::move (f)) {}
    juce::File getLibraryFolder() const override { return folder; }

private:
    juce::File folder;
};

} // namespace

TEST (InterfaceLookupTest, FontNamesTakeStylesFromTheirSuffixes)
{
    SynthController mc;

    struct Case
    {
        const char* name;
        float size;
        const char* family;
        bool bold, italic;
        float height;
    };

    const Case cases[] = {
        { "Liberation Sans Bold Italic", 18.0f, "Liberation Sans", true, true, 18.0f },
        { "Liberation Sans Italic Italic", 18.0f, "Liberation Sans", false, true, 18.0f },
        { "Liberation Sans Bold", 12.0f, "Liberation Sans", true, false, 12.0f },
        { "Liberation Sans", 0.0f, "Liberation Sans", false, false, 0.1f },
    };

    for (const auto& c : cases)
    {
        const auto f = mc.getFontFromString (c.name, c.size);
        EXPECT_EQ (f.getTypefaceName(), c.family) << c.name;
        EXPECT_EQ (f.isBold(), c.bold) << c.name;
        EXPECT_EQ (f.isItalic(), c.italic) << c.name;
        EXPECT_FLOAT_EQ (f.getHeight(), c.height) << c.name;
    }
}

TEST (InterfaceLookupTest, DefaultAndCustomFonts)
{
    SynthController mc;

    // "Default" is the global font as it is: the size is not applied.
    const auto def = mc.getFontFromString ("Default", 30.0f);
    EXPECT_EQ (def, mc.getGlobalFont());
    EXPECT_FLOAT_EQ (def.getHeight(), 13.0f);

    // A custom font under a name with " Bold" is found by that name, before any style handling.
    mc.loadCustomFonts (makeFontTree ("Fancy Bold"));
    const auto fancy = mc.getFontFromString ("Fancy Bold", 20.0f);
    EXPECT_EQ (fancy.getTypefacePtr(), mc.getCustomFonts()[0].typeface);
    EXPECT_FALSE (fancy.isBold());
    EXPECT_FLOAT_EQ (fancy.getHeight(), 20.0f);

    // A custom font without an id is never matched by id, but by its family name after styles.
    SynthController other;
    other.loadCustomFonts (makeFontTree (""));
    const auto family = other.getCustomFonts()[0].getName();
    EXPECT_EQ (other.getFontFromString (family, 16.0f).getTypefacePtr(), other.getCustomFonts()[0].typeface);
    EXPECT_TRUE (other.getFontFromString (family + " Italic", 16.0f).isItalic());
}

TEST (InterfaceLookupTest, LottieManagerIsCreatedOnceAndReportsAMissingLibrary)
{
    SynthController mc;

    juce::TemporaryFile emptyFolder;
    ASSERT_TRUE (emptyFolder.getFile().createDirectory());

    OrvaRLottieManager::Ptr missing (new MissingLibraryManager (&mc, emptyFolder.getFile()));
    EXPECT_EQ (missing->getInitError(), "This Manager is not initialised. Call init() before using it");
    missing->init();
    EXPECT_EQ (missing->getInitError(), "The file " + missing->getLibraryFile().getFullPathName() + " can't be found.");
    EXPECT_FALSE (missing->isInitialised());
    emptyFolder.getFile().deleteRecursively();

    auto first = OrvaRLottieManager::getFor (mc);
    auto second = OrvaRLottieManager::getFor (mc);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first, second);
    EXPECT_EQ (first->getMainController(), &mc);

    // With the library installed the manager is ready and nothing is reported;
    // without it the error text is the overlay message.
    if (first->isInitialised())
        EXPECT_EQ (mc.getCurrentOverlayState(), 0);
    else
        EXPECT_EQ (mc.getCurrentOverlayMessage(), first->getInitError());
}

} // namespace orva::test
