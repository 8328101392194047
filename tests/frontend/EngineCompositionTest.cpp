// What the composition gives the engine's lower layers of the interface.

#include <gtest/gtest.h>

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/core/debug/ApiProvider.h"

namespace orva
{
namespace
{

TEST (EngineComposition, DescriptionTextsTakeTheInterfaceTypefaces)
{
    // The test main composed the libraries.
    const auto text = ApiProviderBase::createDescriptionText ("Adds two numbers.", { "a", "b" });
    ASSERT_EQ (text.getNumAttributes(), 6);

    EXPECT_EQ (text.getAttribute (0).font.getTypefaceName(), GlobalOrvaLookAndFeel::getBoldFont (14.0f).getTypefaceName());
    EXPECT_EQ (text.getAttribute (1).font.getTypefaceName(), GlobalOrvaLookAndFeel::getRegularFont (13.0f).getTypefaceName());
    EXPECT_EQ (text.getAttribute (3).font.getTypefaceName(), GlobalOrvaLookAndFeel::getCodeFont (14.0f).getTypefaceName());
    EXPECT_NE (text.getAttribute (3).font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
}

} // namespace
} // namespace orva
