#pragma once

#include <atomic>

#include "engine/files/Pool.h"
#include "engine/scripting/content/ScriptComponent.h"

namespace orva::ScriptingApi
{

/** The knob or fader of a scripted interface ("ScriptSlider"). Its value is a
    number; a mode gives the range, step, skew centre and suffix of a kind of
    parameter, a style the on-screen shape, and the "Range" style carries a
    second pair of values (minimum, maximum).

    A change of mode replaces the range only while the range still holds the
    old mode's values, so a range the script set survives a later mode.

    Runs on the thread that runs the script, or on the message thread when the
    view writes a value (see ScriptComponent).
*/
class ScriptSlider : public Content::ScriptComponent
{
public:
    enum Properties
    {
        Mode = numBaseProperties,
        Style,
        StepSize,
        MiddlePosition,
        Suffix,
        FilmstripImage,
        NumStrips,
        IsVertical,
        ScaleFactor,
        MouseSensitivity,
        DragDirection,
        ShowValuePopup,
        ShowTextBox,
        ScrollWheel,
        EnableMidiLearn,
        numSliderProperties
    };

    /** The modes, by number. */
    static const juce::StringArray& getModeNames();

    /** The range of a mode number (0..1, interval 0, skew 1 outside the list). */
    static juce::NormalisableRange<double> getRangeForMode (int mode);

    /** The unit text of a mode at a value. */
    static juce::String getSuffixForMode (int mode, float value);

    static juce::Identifier getStaticObjectName() { return "ScriptSlider"; }

    ScriptSlider (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& name, int x, int y);
    ~ScriptSlider() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** Exact, case-sensitive name; an unknown one only makes the number Linear. */
    void setMode (const juce::String& modeName);

    /** "Knob", "Horizontal", "Vertical" or "Range"; the text is stored in any case. */
    void setStyle (const juce::String& styleName);

    /** -1 for no skew; a value not strictly inside the range takes its middle. */
    void setMidPoint (double value);

    /** "min" and "max" quietly, then "stepSize" with notification. */
    void setRange (double min, double max, double stepSize);

    int getModeNumber() const noexcept { return m; }
    int getStyleId() const noexcept { return styleId; }

    /** The "Range" style's pair; elsewhere refused (0.0, 1.0, false, nothing set). */
    void setMinValue (double v);
    void setMaxValue (double v);
    double getMinValue() const;
    double getMaxValue() const;
    bool contains (double v) const;

    /** The loaded filmstrip, or null. */
    const juce::Image* getFilmstrip() const noexcept { return image.getData(); }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    juce::StringArray getOptionsFor (const juce::Identifier& id) override;
    void resetValueToDefault() override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                   juce::NotificationType notify = juce::sendNotification) override;
    bool isAutomatable() const override { return true; }

    /** "min" to "max" (in either order) when both are finite. */
    bool getStoredValueRange (double& lo, double& hi) const override;
    void handleDefaultDeactivatedProperties() override;
    void setValueNormalized (double normalised) override;
    double getValueNormalized() const override;
    juce::Array<std::pair<int, juce::var>> getLinkProperties() const override;

private:
    bool getSkewedRange (juce::NormalisableRange<double>& range) const;
    double getDouble (int index) const { return (double) getScriptObjectPropertyByIndex (index); }

    int m = 4;
    int styleId = 7;
    // The interface host reads the range's pair on the message thread.
    std::atomic<double> minimum { 0.0 }, maximum { 1.0 };
    ImagePool::ItemPtr image;

};

} // namespace orva::ScriptingApi
