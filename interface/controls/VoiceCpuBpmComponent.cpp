/*
 * Shows voice count, tempo, CPU load and a MIDI light for one or more controllers, and covers
 * itself with a progress text during a preload. The timer polls the controllers and updates the
 * child components, and the paint methods add the captions below and the CPU text above them.
 * Loads and voices are summed over all live controllers, while tempo, MIDI light and preload text
 * come from the first one in the list. isPreloading decides both the timer interval and what is
 * painted.
 */
#include "interface/controls/VoiceCpuBpmComponent.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"

namespace orva {

namespace {

// The slider background id of the framework: the strip's background colour.
constexpr int backgroundColourId = 0x1001200;

// Preloading banner fill of the product's colour scheme.
constexpr juce::uint32 preloadFillColour = 0xff515151;

juce::Path createResetShape()
{
    // A circular arrow: reset every voice.
    juce::Path p;
    p.addCentredArc (6.0f, 6.0f, 5.0f, 5.0f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.2f, true);
    // The arc is converted to an outline because the button fills its shape. The arrowhead is
    // added afterwards so that it is not stroked as well.
    juce::PathStrokeType (1.6f).createStrokedPath (p, p);
    p.addTriangle (1.2f, 0.2f, 5.2f, 2.2f, 1.4f, 4.8f);
    return p;
}

juce::Path createLightShape()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 12.0f, 12.0f);
    return p;
}

} // namespace

// The first controller must not be null: it is dereferenced before addController() could reject
// it.
VoiceCpuBpmComponent::VoiceCpuBpmComponent (MainController* first)
    : PreloadListener (first->getSampleManager()),
      boldFont (PopupLookAndFeel::getBoldFont (10.0f)),
      regularFont (PopupLookAndFeel::getRegularFont (10.0f))
{
    addController (first);
    first->getSampleManager().addPreloadListener (this);
    first->getDebugLogger().addListener (this);
    loggerActive = first->getDebugLogger().isLogging();
    // A preload may already be running, so the state is read once here and sets the first timer
    // interval below.
    isPreloading = first->getSampleManager().isPreloading();

    resetButton.setShape (createResetShape(), false, true, false);
    resetButton.setTooltip ("Reset every voice");
    resetButton.addListener (this);
    addAndMakeVisible (resetButton);

    midiButton.setShape (createLightShape(), false, true, false);
    midiButton.setTooltip ("MIDI input");
    addAndMakeVisible (midiButton);

    for (auto* l : { &voiceLabel, &bpmLabel })
    {
        l->setFont (PopupLookAndFeel::getRegularFont (11.0f));
        l->setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.8f));
        l->setJustificationType (juce::Justification::centred);
        l->setBorderSize ({});
        l->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*l);
    }

    voiceLabel.setText ("0", juce::dontSendNotification);
    cpuMeter.setColours (juce::Colours::transparentBlack, juce::Colours::black, juce::Colours::white.withAlpha (0.3f));
    addAndMakeVisible (cpuMeter);

    resetButton.setBounds (0, 0, 12, 12);
    midiButton.setBounds (0, 14, 12, 12);
    voiceLabel.setBounds (17, 13, 30, 14);
    bpmLabel.setBounds (48, 13, 30, 14);
    cpuMeter.setBounds (79, 13, 30, 14);

    setSize (110, 28);
    startTimer (isPreloading ? 30 : 300);
}

VoiceCpuBpmComponent::~VoiceCpuBpmComponent()
{
    stopTimer();

    // The weak reference gives null when its controller was destroyed before this strip, and then
    // there is no logger to leave.
    if (! controllers.isEmpty())
        if (auto* first = controllers.getFirst().get())
            first->getDebugLogger().removeListener (this);
}

void VoiceCpuBpmComponent::addController (MainController* mc)
{
    // A controller listed twice would count twice in the CPU and voice sums.
    if (mc != nullptr && ! controllers.contains (mc))
        controllers.add (mc);
}

int VoiceCpuBpmComponent::getNumLiveControllers()
{
    // Drops the controllers that no longer exist. Callers run this before they use the remaining
    // references without a null check.
    controllers.removeIf ([] (const juce::WeakReference<MainController>& c) { return c.get() == nullptr; });
    return controllers.size();
}

float VoiceCpuBpmComponent::getSummedCpuUsage()
{
    getNumLiveControllers();
    float sum = 0.0f;

    for (const auto& c : controllers)
    {
        const auto usage = c->getCpuUsage();

        // Usages of 12.5, NaN, -1 and 30 add up to 42.5. With several controllers the sum can
        // exceed 100.
        if (std::isfinite (usage))
            sum += juce::jmax (0.0f, usage);
    }

    return sum;
}

juce::String VoiceCpuBpmComponent::getCpuText (float percent)
{
    return juce::String (std::isfinite (percent) ? percent : 0.0f, 1) + "%";
}

juce::String VoiceCpuBpmComponent::getPreloadText()
{
    if (getNumLiveControllers() == 0)
        return {};

    auto& sm = controllers.getFirst()->getSampleManager();
    const auto message = sm.getPreloadMessage();

    if (message.isNotEmpty())
        return message;

    // Reached only when there is no message to show: a progress of 0.426 reads as 43%.
    const auto progress = juce::jlimit (0.0, 1.0, sm.getPreloadProgress());
    return "Preloading: " + juce::String (juce::roundToInt (progress * 100.0)) + "%";
}

void VoiceCpuBpmComponent::timerCallback()
{
    if (isPreloading)
    {
        // The overlay hides the readouts during a preload, so only its progress text needs
        // refreshing.
        repaint();
        return;
    }

    const auto bg = findColour (backgroundColourId);
    cpuMeter.setColours (juce::Colours::transparentBlack, bg, juce::Colours::white.withAlpha (0.3f));
    voiceLabel.setColour (juce::Label::backgroundColourId, bg);

    // This also drops dead controllers, so it has to stay ahead of the loop and the access to the
    // first controller below, which do not check for null.
    const auto usage = getSummedCpuUsage();
    int voices = 0;

    for (const auto& c : controllers)
        voices += c->getNumActiveVoices();

    // The meter takes a fraction, so a load of 50% is passed as 0.5.
    cpuMeter.setPeak (usage / 100.0f);
    voiceLabel.setText (juce::String (voices), juce::dontSendNotification);

    if (! controllers.isEmpty())
    {
        auto* first = controllers.getFirst().get();
        bpmLabel.setText (juce::String (first->getBpm()), juce::dontSendNotification);
        setMidiLight (first->checkAndResetMidiInputFlag());
    }

    repaint();
}

void VoiceCpuBpmComponent::setMidiLight (bool on)
{
    midiLightOn = on;
    const auto c = juce::Colour (on ? midiOnColour : midiOffColour);
    // The three button states get the same colour, so the light does not react to hovering or
    // pressing.
    midiButton.setColours (c, c, c);
    midiButton.repaint();
}

void VoiceCpuBpmComponent::buttonClicked (juce::Button* b)
{
    if (b != &resetButton)
        return;

    getNumLiveControllers();

    for (const auto& c : controllers)
        c->killAndCallOnLoadingThread();
}

void VoiceCpuBpmComponent::preloadStateChanged (bool nowPreloading)
{
    isPreloading = nowPreloading;
    // Starting a running timer again replaces its interval: 30 ms keeps the progress text moving,
    // 300 ms is enough for the readouts.
    startTimer (nowPreloading ? 30 : 300);
    repaint();
}

void VoiceCpuBpmComponent::setLoggerActive (bool shouldBeActive)
{
    loggerActive = shouldBeActive;
    repaint();
}

void VoiceCpuBpmComponent::paint (juce::Graphics& g)
{
    // The overlay of paintOverChildren() is opaque and would cover whatever is drawn here.
    if (isPreloading)
        return;

    if (isOpaque())
        g.fillAll (findColour (backgroundColourId));

    if (loggerActive)
    {
        g.setColour (juce::Colour (0xffff0000).withAlpha ((juce::uint8) 0x4c));
        g.drawRect (getLocalBounds(), 2);
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
    g.setFont (boldFont);
    g.drawText ("Voices", juce::Rectangle<int> (18, 1, 50, 11), juce::Justification::left);
    g.drawText ("BPM", juce::Rectangle<int> (42, 1, 30, 11), juce::Justification::right);
    g.drawText ("CPU", juce::Rectangle<int> (74, 1, 30, 11), juce::Justification::right);
}

void VoiceCpuBpmComponent::paintOverChildren (juce::Graphics& g)
{
    // Painting after the children lets the fill hide the buttons, labels and meter during a
    // preload. Outside a preload, it puts the CPU text on top of the meter.
    if (isPreloading)
    {
        g.fillAll (juce::Colour (preloadFillColour));
        g.setColour (juce::Colour (0xff444444));
        g.drawRect (getLocalBounds(), 1);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb3));
        g.setFont (PopupLookAndFeel::getRegularFont (13.0f));
        g.drawText (getPreloadText(), getLocalBounds(), juce::Justification::centred);
        return;
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb3));
    g.setFont (regularFont);
    g.drawText (getCpuText (getSummedCpuUsage()), cpuMeter.getBounds(), juce::Justification::centred);
}

} // namespace orva
