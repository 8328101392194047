#pragma once

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/paths/PathFactory.h"

namespace orva
{

/** The column headers of the engine's tables. */
class TableHeaderLookAndFeel : public PopupLookAndFeel
{
public:
    TableHeaderLookAndFeel();

    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override {}
    void drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    juce::Font headerFont;
    juce::Colour headerBackgroundColour { 0xff474747 };
    juce::Colour headerTextColour { 0xa2ffffff };
};

/** Property panels with their section headers, labels, value sliders and
    text buttons. */
class OvPropertyPanelLookAndFeel : public juce::LookAndFeel_V3
{
public:
    OvPropertyPanelLookAndFeel();

    void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& colour,
                               bool isHighlighted, bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int) override { return textButtonFont; }
    void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isHighlighted, bool isDown) override;

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override { return popupMenuFont; }
    juce::Font getComboBoxFont (juce::ComboBox&) override { return comboBoxFont; }
    juce::Font getLabelFont (juce::Label&) override { return labelFont; }

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, const juce::Slider::SliderStyle style, juce::Slider& s) override;

    void drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen, int width, int height) override;
    void drawPropertyComponentBackground (juce::Graphics& g, int width, int height, juce::PropertyComponent& c) override;
    void drawPropertyComponentLabel (juce::Graphics& g, int width, int height, juce::PropertyComponent& c) override;
    juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent& c) override;

    int labelWidth = 110;
    juce::Font comboBoxFont, textButtonFont, labelFont, popupMenuFont;
    juce::Colour propertyBgColour { 0xff3d3d3d };
};

//==============================================================================
/** How the preset browser draws its parts; a look-and-feel adds it to its
    bases to restyle the browser. The bodies here are the default drawings. */
class PresetBrowserLookAndFeelMethods
{
public:
    PresetBrowserLookAndFeelMethods();
    virtual ~PresetBrowserLookAndFeelMethods();

    virtual void drawPresetBrowserBackground (juce::Graphics& g, juce::Component& browser);
    virtual void drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& emptyText);
    virtual void drawPresetBrowserTag (juce::Graphics& g, bool blinking, bool onPreset, bool selected,
                                       const juce::String& name, juce::Rectangle<int> area);
    virtual void drawPresetBrowserDialog (juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<int> labelArea,
                                          const juce::String& title, const juce::String& command);
    /** list: the list the row is painted into, repainted when a look that
        couldn't draw the row at once can draw it again. */
    virtual void drawPresetBrowserListItem (juce::Graphics& g, int columnIndex, int rowIndex, const juce::String& itemName,
                                            juce::Rectangle<int> area, bool selected, bool deleteMode,
                                            juce::Component* list = nullptr);
    virtual void drawPresetBrowserSearchBar (juce::Graphics& g, juce::Rectangle<int> area);

    void drawPresetBrowserButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& colour,
                                            bool isHighlighted, bool isDown);
    void drawPresetBrowserButtonText (juce::Graphics& g, juce::TextButton& b, bool isHighlighted, bool isDown);

    /** The magnifier of the search bar: a ring with a handle. */
    static juce::Path createMagnifierPath();

    /** A filled five-pointed star, one point up: a favourite. */
    static juce::Path createStarPath();

    /** A star with a star-shaped hole: not a favourite. */
    static juce::Path createStarOutlinePath();

    /** A diagonal cross of two bars: the delete mark of a row. */
    static juce::Path createCrossPath();

    juce::Colour backgroundColour { 0x00000000 };
    juce::Colour highlightColour { 0xffffa8a8 };
    juce::Colour textColour { 0xe6ffffff };
    juce::Colour modalBackgroundColour { 0xb3000000 };
    juce::Font font;
};

/** The framework's look with the preset browser's default drawing. */
class DefaultPresetBrowserLookAndFeel : public juce::LookAndFeel_V3,
                                        public PresetBrowserLookAndFeelMethods
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& colour,
                               bool isHighlighted, bool isDown) override
    {
        drawPresetBrowserButtonBackground (g, b, colour, isHighlighted, isDown);
    }

    void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isHighlighted, bool isDown) override
    {
        drawPresetBrowserButtonText (g, b, isHighlighted, isDown);
    }
};

//==============================================================================
/** The number badge an engine control shows while a macro drives it: a
    component laid over the control that draws its number in the top-right
    corner (nothing for 0) and lets every click through. Message thread.
*/
class NumberTag : public juce::Component
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        /** The badge in the top-right corner of the area inset by offset;
            nothing for a number of 0 or below. */
        virtual void drawNumberTag (juce::Graphics& g, juce::Colour& colour, juce::Rectangle<int> area,
                                    int offset, int size, int number);

        /** Where drawNumberTag() puts the badge. */
        static juce::Rectangle<int> getTagArea (juce::Rectangle<int> area, int offset, int size);
    };

    class DefaultLookAndFeel : public juce::LookAndFeel_V3,
                               public LookAndFeelMethods
    {
    };

    /** Depth is the badge's inset from the edges, size its edge length. */
    NumberTag (float depth, float size, juce::Colour colour);
    ~NumberTag() override;

    /** 0 draws nothing. */
    void setNumber (int newNumber);
    int getNumber() const noexcept { return number; }

    float getDepth() const noexcept { return depth; }
    float getSize() const noexcept { return size; }
    juce::Colour getTagColour() const noexcept { return colour; }

    void paint (juce::Graphics& g) override;

private:
    DefaultLookAndFeel defaultLookAndFeel;
    int number = 0;
    float depth, size;
    juce::Colour colour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NumberTag)
};

/** An icon button whose shapes come from a path factory by name, with a
    second shape for its on state. */
class OrvaShapeButton : public juce::ShapeButton,
                        public juce::Button::Listener
{
public:
    OrvaShapeButton (const juce::String& name, juce::Button::Listener* listener, PathFactory& factory,
                     const juce::String& offShapeName = {});
    ~OrvaShapeButton() override;

    /** Clicks toggle the state, and the shape follows. */
    void enableToggleMode();

    /** Sets the state without a notification, with its colours and shape. */
    void setToggleStateAndShape (bool shouldBeOn);

    void buttonClicked (juce::Button* b) override;
    using juce::ShapeButton::buttonStateChanged;
    void buttonStateChanged (juce::Button*) override {}

    juce::Colour onColour { 0xff90ffb1 };
    juce::Path onShape, offShape;

private:
    void refreshShape();
    void refreshColours();

    bool listeningToItself = false;
};

} // namespace orva
