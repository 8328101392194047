#pragma once

#include "interface/floating_tiles/FloatingTileContent.h"
#include "engine/core/threads/EngineServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orva
{

class FloatingTile;
class MainController;

/** The bubble beside a control that shows its value as text while the user
    changes it. It polls its owner's text every 30 ms and resizes only when the
    text changes. Message thread.
*/
class ValuePopup : public juce::Component,
                   private juce::Timer
{
public:
    /** The look of the popups of one interface: font, border, colours and
        margin, read from the interface's value-popup data. Message thread. */
    class Properties : public ObjectWithDefaultProperties,
                       public ControlledObject,
                       public juce::ReferenceCountedObject
    {
    public:
        enum Id { fontName = 0, fontSize, borderSize, borderRadius, margin, bgColour, itemColour, itemColour2, textColour, numProperties };

        using Ptr = juce::ReferenceCountedObjectPtr<Properties>;

        /** The defaults with the data's properties over them. mc may be null
            (the default typeface is used). */
        Properties (MainController* mc, const juce::var& data);

        /** Applies the data's properties over the current ones and resolves the font again. */
        void fromDynamicObject (const juce::var& data) override;
        juce::var toDynamicObject() const override;

        juce::var getDefaultProperty (int index) const override;
        int getNumDefaultableProperties() const override { return numProperties; }
        juce::Identifier getDefaultablePropertyId (int index) const override;

        const juce::Font& getFont() const noexcept { return font; }
        juce::String getFontName() const { return name; }
        float getFontSize() const noexcept { return numbers[fontSize]; }
        float getBorderSize() const noexcept { return numbers[borderSize]; }
        float getBorderRadius() const noexcept { return numbers[borderRadius]; }
        float getMargin() const noexcept { return numbers[margin]; }
        juce::Colour getColour (Id id) const noexcept;

    private:
        void setProperty (int index, const juce::var& value);

        juce::Font font;
        juce::String name { "Default" };
        float numbers[numProperties] {};
        juce::uint32 colours[numProperties] {};
    };

    /** What shows a popup: a control's wrapper. It supplies the text, the
        position and the interface's look, and owns the popup from opening to
        the end of its hide timer. Message thread. */
    class Owner
    {
    public:
        Owner();
        virtual ~Owner();

        /** The control the popup belongs to. */
        virtual juce::Component* getValuePopupTarget() const = 0;

        /** The look of the popups; null shows nothing. */
        virtual Properties* getValuePopupProperties() const = 0;

        /** The popup's top-left corner in the tile for the control's area in the tile. */
        virtual juce::Point<int> computeValuePopupPosition (juce::Rectangle<int> areaInTile) const;

        virtual juce::String getValuePopupText() const { return {}; }

        /** A new popup in the first floating tile above the control, in front
            of everything (nothing without a tile). */
        void openValuePopup();

        /** Moves the popup to computeValuePopupPosition() for the control's current place. */
        void placeValuePopup();

        /** (Re)starts the count after which the popup fades out and is removed. */
        void startValuePopupHideTimer (int milliseconds = 200);

        ValuePopup* getCurrentValuePopup() const noexcept { return currentPopup.get(); }
        bool isValuePopupHideTimerRunning() const noexcept { return hideTimer.isTimerRunning(); }

        /** The first floating tile among the component's ancestors, or null. */
        static FloatingTile* findTileAbove (juce::Component* c);

        /** The first of the candidate top-left corners where a popup of the
            size lies inside the area and covers none of the taken areas, each
            candidate first moved inside the area as far as the popup fits
            there. Without a free one, the first candidate so moved. */
        static juce::Point<int> findFreePlace (juce::Rectangle<int> area, juce::Point<int> popupSize,
                                               const juce::Array<juce::Point<int>>& candidates,
                                               const juce::Array<juce::Rectangle<int>>& taken);

    private:
        struct HideTimer : public juce::Timer
        {
            explicit HideTimer (Owner& o) : owner (o) {}
            void timerCallback() override;
            Owner& owner;
        };

        void hideAndRemove();

        std::unique_ptr<ValuePopup> currentPopup;
        HideTimer hideTimer { *this };
    };

    explicit ValuePopup (Owner& owner);
    ~ValuePopup() override;

    /** Takes the owner's text; resizes and repaints only when it changed, and
        lets the owner place the popup again for its new size. */
    void updateText();

    const juce::String& getCurrentText() const noexcept { return currentText; }
    int getNumRepaintsAsked() const noexcept { return numRepaintsAsked; }

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override { updateText(); }

    Owner& owner;
    juce::String currentText;
    juce::DropShadower shadower { juce::DropShadow (juce::Colour (0xFF000000), 10, { 0, 0 }) };
    int numRepaintsAsked = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValuePopup)
};

} // namespace orva
