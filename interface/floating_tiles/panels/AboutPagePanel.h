#pragma once

#include "interface/floating_tiles/FloatingTileContent.h"
#include "engine/files/Pool.h"

namespace orva {

/** "AboutPagePanel": the product's about page, an optional picture
    ("{PROJECT_FOLDER}about.png") with a block of text: the product name and
    version, the engine version, the build date, a copyright notice and a
    website address, each line switched by a key. With the picture on, the
    text moves into a band at the bottom. Message thread. */
class AboutPagePanel : public FloatingTileContent,
                       public juce::Component
{
public:
    enum SpecialPanelIds
    {
        ShowProductName = FloatingTileContent::numPropertyIds,
        UseCustomImage,
        CopyrightNotice,
        ShowVersion,
        BuildDate,
        WebsiteURL,
        numSpecialPanelIds
    };

    explicit AboutPagePanel (FloatingTile* parent);
    ~AboutPagePanel() override;

    static juce::Identifier getPanelId() { return "AboutPagePanel"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::var getDefaultProperty (int index) const override;

    void paint (juce::Graphics& g) override;

    /** Where the text goes at the panel's size: all of it, or with the
        picture on the band (10, h - f + 10, w - 20, f - 20), f = min (h, 150). */
    juce::Rectangle<int> getTextArea() const;

    const juce::AttributedString& getText() const noexcept { return text; }

    /** The compilation date as "30 Dec 2026". */
    static juce::String getBuildDate();

    /** The date text of a compiler date ("Dec 30 2026", the day padded with a blank). */
    static juce::String formatCompilerDate (const juce::String& compilerDate);

    bool hasValidImage() const noexcept;

private:
    void rebuildText();

    ImagePool::ItemPtr aboutImage;
    juce::AttributedString text;
    juce::String copyright, webUrl;
    bool showProductName = true, useCustomImage = false, showVersion = true, showBuildDate = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPagePanel)
};

} // namespace orva
