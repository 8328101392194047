#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/processors/Processor.h"
#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/modules/modulators/WaveformBroadcaster.h"
#include "interface/paths/PathFactory.h"

namespace orva {

/** The drawn side of a module's waveform: the table its broadcaster hands out
    as a filled, closed outline across the width. It mirrors the module's
    bypass state (a bypassed module shows nothing) and is cached as an image
    between repaints.

    Plain style fills the background with colour 1024, the outline with 1025
    and strokes it with 1026; otherwise the engine's styled path is drawn.
    Message thread.
*/
class WaveformDisplay : public juce::Component,
                        public WaveformComponent,
                        public SafeChangeListener,
                        public Processor::BypassListener
{
public:
    enum ColourIds
    {
        bgColour = 1024,
        fillColour = 1025,
        lineColour = 1026
    };

    /** Icons of the common waveform names ("sine", "triangle", "saw",
        "square", "noise"); a name is matched as it is given. */
    class WaveformFactory : public PathFactory
    {
    public:
        juce::String getId() const override { return "Waveform Icons"; }
        juce::Path createPath (const juce::String& id) override;
    };

    WaveformDisplay (Processor* p, int displayIndex);
    ~WaveformDisplay() override;

    /** Draws with the component's own colours instead of the styled path. */
    void setPlainStyle (bool shouldUsePlainStyle) { plainStyle = shouldUsePlainStyle; repaint(); }
    bool isPlainStyle() const noexcept { return plainStyle; }

    void paint (juce::Graphics& g) override;
    void resized() override { rebuildPath(); }

    void changeListenerCallback (SafeChangeBroadcaster* b) override;
    void bypassStateChanged (Processor* p, bool isBypassed) override;

    const juce::Path& getOutline() const noexcept { return outline; }
    bool isShowingBypassed() const noexcept { return bypassed; }
    int getNumRepaintRequests() const noexcept { return numRepaints; }

protected:
    void rebuildPath() override;

private:
    void updateBypassState();
    void requestRepaint();

    bool bypassed = false;
    bool plainStyle = false;
    juce::Path outline;
    juce::WeakReference<Processor> processor;
    int numRepaints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
};

} // namespace orva
