#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "engine/core/main_controller/GlobalLook.h"

namespace orva
{

class MainController;

/** A script look-and-feel object that the engine-wide look-and-feel draws
    through: the interface asks it for that look-and-feel when the object
    becomes the engine's current script look-and-feel. */
class ScriptLookAndFeelSource
{
public:
    virtual ~ScriptLookAndFeelSource() = default;

    /** A new engine-wide look-and-feel that draws through this object. Message thread. */
    virtual std::unique_ptr<juce::LookAndFeel> createGlobalLookAndFeel() = 0;
};

/** The engine's global look (EngineLibraries::makeGlobalLook): with no
    script look-and-feel object a GlobalOrvaLookAndFeel, else the one a
    ScriptLookAndFeelSource makes, else null. Message thread. */
std::unique_ptr<GlobalLook> makeGlobalLook (juce::ReferenceCountedObject* scriptLookAndFeel);

/** Gives the component the engine's global look-and-feel (when it has
    another) and the engine colours the controls and panels read. Message thread. */
void applyGlobalLookAndFeel (MainController& mc, juce::Component& c);

/** The five colour ids that carry the engine's look on every engine control. */
namespace EngineColourIds
{
enum : int
{
    textButtonFill = (int) 0xff123532,
    backgroundTop = (int) 0xff123533,
    backgroundBottom = (int) 0xff123534,
    outline = (int) 0xff123535,
    text = (int) 0xff123536
};
}

/** An engine colour of a component: its own, else its look-and-feel's, else
    opaque black (a parent's colours are never consulted). */
juce::Colour getEngineColour (const juce::Component& c, int colourId);

/** The base of the engine's look-and-feel family: popup menus, menu bars,
    combo boxes and tooltips in dark grey with the embedded typefaces.
    Message thread, like every look-and-feel. */
class PopupLookAndFeel : public juce::LookAndFeel_V3
{
public:
    PopupLookAndFeel();
    ~PopupLookAndFeel() override;

    /** The embedded interface typefaces, loaded once. "Oxygen Regular" and
        "Oxygen Bold" for texts, a monospaced one for code. */
    static juce::Typeface::Ptr getRegularTypeface();
    static juce::Typeface::Ptr getBoldTypeface();
    static juce::Typeface::Ptr getCodeTypeface();

    static juce::Font getRegularFont (float height) { return juce::Font (getRegularTypeface()).withHeight (height); }
    static juce::Font getBoldFont (float height) { return juce::Font (getBoldTypeface()).withHeight (height); }
    static juce::Font getCodeFont (float height) { return juce::Font (getCodeTypeface()).withHeight (height); }

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawMenuBarBackground (juce::Graphics& g, int width, int height, bool isMouseOverBar, juce::MenuBarComponent& bar) override;
    void drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent& bar) override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options& options) override;
    bool shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options& options) override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label) override;

    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent& c) override;

    /** The base font: Oxygen Bold 14 here; derived classes may replace it.
        Popup menus draw an Oxygen base font at 16. */
    juce::Font font;

protected:
    /** This look-and-feel's own colour for the id, opaque black when it holds none. */
    juce::Colour getOwnColour (int colourId) const;

    void fillHighlight (juce::Graphics& g, juce::Rectangle<int> area, int gradientHeight) const;
};

/** Message boxes, text buttons, progress bars and plain popup menus in a
    dark and a bright grey. */
class AlertWindowLookAndFeel : public PopupLookAndFeel
{
public:
    AlertWindowLookAndFeel();

    void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton& b, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isHighlighted, bool isDown) override;

    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                          const juce::String& textToShow) override;

    juce::Colour dark { 0xff252525 };
    juce::Colour bright { 0xffaaaaaa };
};

/** The engine's main look-and-feel: knobs and toggle buttons from images,
    the linear sliders and the slider text boxes; the static drawing the
    displays share. */
class GlobalOrvaLookAndFeel : public AlertWindowLookAndFeel
{
public:
    GlobalOrvaLookAndFeel();
    ~GlobalOrvaLookAndFeel() override;

    /** Sets the five engine colours to their defaults on the component, and
        on every child at every depth when recursive. */
    static void setDefaultColours (juce::Component& c, bool recursive);

    /** The engine's control background box; c may be null (the defaults). */
    static void drawControlBackground (juce::Graphics& g, int x, int y, int width, int height,
                                       juce::Component* c, bool isMouseOver);

    /** Fills a path in translucent white with a soft glow. */
    static void fillStyledPath (juce::Graphics& g, const juce::Path& p, int width, int height, bool drawBorders);

    /** The value of a slider as a proportion 0..1 of its range with its skew;
        0 for an empty range, a value outside the range limited to it. */
    static double getSkewedProportion (const juce::Slider& s) noexcept;

    /** The number of decimals the range text of a two-value slider shows for
        the interval: 2 for 0.01, none for 1 or more; 2 when the slider has no
        interval (0), at most 10. */
    static int getNumDecimalsForInterval (double interval) noexcept;

    /** "min - max" of a two-value slider with the decimals of its interval. */
    static juce::String getRangeText (const juce::Slider& s);

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isHighlighted, bool isDown) override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, const juce::Slider::SliderStyle style, juce::Slider& s) override;
    int getSliderThumbRadius (juce::Slider&) override { return 0; }
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider& s) override;
    juce::Label* createSliderTextBox (juce::Slider& s) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& s) override;

    /** The knob strips (128 frames of 96 x 96; B is drawn over A) and the
        toggle image (off frame above the on frame), drawn on first use
        (message thread) and shared by every instance. */
    const juce::Image& getKnobImageA() const;
    const juce::Image& getKnobImageB() const;
    const juce::Image& getToggleImage() const;

private:
    mutable juce::Image knobImageA, knobImageB, toggleImage;
};

/** The main look-and-feel drawing knobs and toggle buttons from a filmstrip
    image (equally sized frames stacked vertically or side by side); without
    a usable image it draws like the main look-and-feel, and so do its linear
    sliders. Toggle buttons use images of 2 frames (off, on) or 6 (off, on,
    down off, down on, hover off, hover on). */
class FilmstripLookAndFeel : public GlobalOrvaLookAndFeel
{
public:
    /** Stores the image and the frame count; with 0 frames the frame size is kept. */
    void setFilmstripImage (const juce::Image& image, int numStrips, bool isVertical);

    /** Whether the image and frame count make a strip: a valid image and
        between 1 frame and as many frames as the strip has pixels along it. */
    bool hasUsableFilmstrip() const noexcept;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isHighlighted, bool isDown) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider& s) override;

    float scaleFactor = 1.0f;
    bool isVertical = true;
    juce::Image filmstripImage;
    int numStrips = 0;
    int heightOfEachStrip = 0;
    int widthOfEachStrip = 0;

private:
    void drawFrame (juce::Graphics& g, int index, bool enabled) const;
};

} // namespace orva
