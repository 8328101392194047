#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/core/data/SliderPackData.h"

namespace orva
{

/** The values of a slider-pack data object as a row of vertical bars, one
    framework slider each: a click or drag sets the bar under the mouse, a
    line drawn with the right button (or the control key) sets every bar it
    crosses, a double-click resets a bar (with shift: every bar). The bar the
    audio side read last flashes. Edits go through the data's undo manager.

    The bar under the mouse is found from the bars' own layout, so the bar
    that changes is the bar that is drawn there. Message thread only.
*/
class SliderPack : public juce::Component,
                   public juce::Slider::Listener,
                   public SafeChangeListener,
                   public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        /** The user changed the value at the index. */
        virtual void sliderPackChanged (SliderPack* pack, int index) { juce::ignoreUnused (pack, index); }

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** The bars: a vertical gradient of the thumb colour, bipolar around the
        middle when the range crosses 0. */
    class SliderLookAndFeel : public GlobalOrvaLookAndFeel
    {
    public:
        void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle style,
                               juce::Slider& s) override;
        void drawLinearSliderBackground (juce::Graphics&, int, int, int, int, float, float, float,
                                         const juce::Slider::SliderStyle, juce::Slider&) override {}
        juce::Font getLabelFont (juce::Label&) override;
    };

    /** Shows the data, or 128 sliders of an internal data object when it is null. */
    explicit SliderPack (SliderPackData* data = nullptr);
    ~SliderPack() override;

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** Resizes the data and rebuilds the sliders. */
    void setNumSliders (int n);
    int getNumSliders() const noexcept { return sliders.size(); }

    /** Copies the data's range and values (numbers that are no finite normal
        number show as 0) and the pack's colours into every slider, without
        notification, and lays them out again. */
    void updateSliders();

    /** Sets the colour on the pack and on every slider. */
    void setColour (int colourId, juce::Colour newColour);

    /** Stored in the data, when there is one. */
    void setFlashActive (bool shouldFlash);
    void setShowValueOverlay (bool shouldShow);

    /** The flash levels, one per slider. */
    const juce::Array<float>& getDisplayAlphas() const noexcept { return flashAlphas; }

    void flashIndex (int index);

    /** The normalised left boundaries of the bars and the right end (number
        of sliders + 1 entries); any other length gives equal widths. */
    void setSliderWidths (const juce::var& widths);

    void setSuffix (const juce::String& s) { suffix = s; }
    void setDefaultValue (double v) { defaultValue = v; }

    /** The index of the bar drawn under x (clamped to the pack). */
    int getSliderIndexAt (int x) const;

    juce::Slider* getSlider (int index) const { return sliders[index]; }
    SliderPackData* getData() const noexcept { return data.get(); }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    void sliderValueChanged (juce::Slider* s) override;
    void changeListenerCallback (SafeChangeBroadcaster* b) override;
    void timerCallback() override;

private:
    bool hasCustomWidths() const noexcept { return sliderWidths.size() == sliders.size() + 1 && ! sliders.isEmpty(); }
    void setValueFromHeight (juce::Slider& s, float y, juce::NotificationType n);
    void applyLine();

    SliderPackData internalData { nullptr, nullptr };
    juce::WeakReference<SliderPackData> data;
    juce::OwnedArray<juce::Slider> sliders;
    int displayedIndex = -1;
    juce::Array<float> flashAlphas;
    juce::String suffix;
    double defaultValue = 0.0;
    juce::Array<juce::var> sliderWidths;
    juce::Point<float> lineStart, lineEnd;
    int currentIndex = -1;
    double currentValue = 0.0;
    bool editing = false;
    SliderLookAndFeel sliderLookAndFeel;
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderPack)
};

} // namespace orva
