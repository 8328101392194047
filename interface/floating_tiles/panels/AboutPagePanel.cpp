/*
 * Draws a page of product information from settings kept in a dynamic object. fromDynamicObject
 * reads the switches and texts and calls rebuildText, which loads the picture if wanted and joins
 * the lines into one attributed string; paint puts background, picture and string on top of each
 * other. Since rebuildText has no other caller, the string stays empty until settings are read. It
 * stores font and colours as it is built, so a later change of either shows only after another
 * rebuild.
 */
#include "interface/floating_tiles/panels/AboutPagePanel.h"

#include "interface/floating_tiles/FloatingTile.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/files/PoolReference.h"

namespace orva {

namespace {

using Colours = FloatingTileContent::ColourHolder;

const char* const productName = "Tessaro";
const char* const productVersion = "1.0.0";
const char* const engineVersion = "2.0.0";
const char* const lineBreak = "\r\n";

// Texts a layout holds are kept within this length.
constexpr int maxLineLength = 4096;

} // namespace

AboutPagePanel::AboutPagePanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    setDefaultPanelColour (Colours::bgColour, juce::Colour (0xff000000));
    setDefaultPanelColour (Colours::textColour, juce::Colour (0xffffffff));
    setDefaultPanelColour (Colours::itemColour1, juce::Colour (0xffffffff));

    text.setLineSpacing (0.0f);
    text.setJustification (juce::Justification::left);
    text.setWordWrap (juce::AttributedString::byWord);
}

AboutPagePanel::~AboutPagePanel() = default;

// A new key needs a case here and in getDefaultProperty, and a line in both toDynamicObject and
// fromDynamicObject. Indices below this panel's own go to the base class.
juce::Identifier AboutPagePanel::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case ShowProductName: return "ShowProductName";
        case UseCustomImage:  return "UseCustomImage";
        case CopyrightNotice: return "CopyrightNotice";
        case ShowVersion:     return "ShowVersion";
        case BuildDate:       return "BuildDate";
        case WebsiteURL:      return "WebsiteURL";
        default:              return FloatingTileContent::getDefaultablePropertyId (index);
    }
}

// The defaults equal the members' initial values; change both together.
juce::var AboutPagePanel::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ShowProductName: return true;
        case UseCustomImage:  return false;
        case CopyrightNotice: return juce::String();
        case ShowVersion:     return true;
        case BuildDate:       return true;
        case WebsiteURL:      return juce::String();
        default:              return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::var AboutPagePanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyInObject (object, CopyrightNotice, copyright);
    storePropertyInObject (object, ShowVersion, showVersion);
    storePropertyInObject (object, BuildDate, showBuildDate);
    storePropertyInObject (object, WebsiteURL, webUrl);
    storePropertyInObject (object, ShowProductName, showProductName);
    storePropertyInObject (object, UseCustomImage, useCustomImage);
    return object;
}

void AboutPagePanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    // A notice of 5000 characters keeps its first 4096, and toDynamicObject then writes the
    // shortened text back.
    copyright = getPropertyWithDefault (object, CopyrightNotice).toString().substring (0, maxLineLength);
    showVersion = (bool) getPropertyWithDefault (object, ShowVersion);
    showBuildDate = (bool) getPropertyWithDefault (object, BuildDate);
    webUrl = getPropertyWithDefault (object, WebsiteURL).toString().substring (0, maxLineLength);
    showProductName = (bool) getPropertyWithDefault (object, ShowProductName);
    useCustomImage = (bool) getPropertyWithDefault (object, UseCustomImage);

    rebuildText();
    repaint();
}

juce::String AboutPagePanel::formatCompilerDate (const juce::String& compilerDate)
{
    const auto parts = juce::StringArray::fromTokens (compilerDate, " ", "");
    juce::StringArray words;

    // A one-digit day is padded, so "Dec  3 2026" splits into four tokens, one of them empty.
    // Dropping that leaves three words and gives "3 Dec 2026".
    for (const auto& p : parts)
        if (p.isNotEmpty())
            words.add (p);

    if (words.size() != 3)
        return compilerDate.trim();

    return juce::String (words[1].getIntValue()) + " " + words[0] + " " + words[2];
}

juce::String AboutPagePanel::getBuildDate()
{
    // The date is that of compiling this source, so a build that reuses its object file keeps the
    // earlier one.
    return formatCompilerDate (__DATE__);
}

void AboutPagePanel::rebuildText()
{
    // Removes text and attributes but keeps the spacing, justification and wrapping set in the
    // constructor.
    text.clear();

    // With the switch off an image loaded before is kept, so paint tests the switch as well as the
    // image.
    if (useCustomImage)
    {
        if (auto* mc = getMainController(); mc != nullptr && mc->getExpansionHandler() != nullptr)
        {
            const PoolReference ref (mc, "{PROJECT_FOLDER}about.png", FileHandlerBase::Images);
            aboutImage = mc->getExpansionHandler()->loadImageReference (ref);
        }
        else
        {
            aboutImage = {};
        }
    }

    const auto f = getFont();
    const auto t = getColourHolder().getColour (Colours::textColour);
    const auto item = getColourHolder().getColour (Colours::itemColour1);
    const juce::String nl (lineBreak);

    if (showProductName)
        text.append (juce::String (productName) + nl + nl, f.withHeight (18.0f), item);

    if (showVersion)
    {
        text.append ("Version: ", f, t);
        text.append (juce::String (productVersion) + nl + nl, f, t);
    }

    // No switch governs the engine version, so it appears in every layout.
    text.append (nl + "Built with Orva Version ", f, t);
    text.append (juce::String (engineVersion) + nl, f, t);

    if (showBuildDate)
    {
        text.append ("Build Time: ", f, t);
        text.append (getBuildDate() + nl + nl, f, t);
    }

    if (copyright.isNotEmpty())
        text.append (copyright + nl + nl, f, t);

    if (webUrl.isNotEmpty())
        text.append (webUrl + nl, f, t);
}

bool AboutPagePanel::hasValidImage() const noexcept
{
    auto* image = aboutImage.getData();
    return image != nullptr && image->isValid();
}

juce::Rectangle<int> AboutPagePanel::getTextArea() const
{
    if (! useCustomImage)
        return getLocalBounds();

    // At 400 by 300 the band is 150 high and the text area (10, 160, 380, 130). Below 20 pixels
    // the width or height is held at 0 instead of going negative. The switch alone decides, so the
    // band is used even if no image was loaded.
    const auto h = getHeight();
    const auto w = getWidth();
    const auto f = juce::jmin (h, 150);
    return { 10, h - f + 10, juce::jmax (w - 20, 0), juce::jmax (f - 20, 0) };
}

void AboutPagePanel::paint (juce::Graphics& g)
{
    g.fillAll (getColourHolder().getColour (Colours::bgColour));

    // The picture keeps its proportions, so the background colour remains visible beside it where
    // the shapes differ.
    if (useCustomImage && hasValidImage())
        g.drawImageWithin (*aboutImage.getData(), 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred);

    text.draw (g, getTextArea().toFloat());
}

} // namespace orva
