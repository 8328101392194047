#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace nodeloom
{
class NetworkEditorPanel;
}

namespace orva
{
class FloatingTile;
class FrontendProcessor;
class JavascriptMasterEffect;
}

namespace orva::gallery
{

/** The stored network the editor's tests and the gallery show: a chain "dsp"
    holding "gain" (core.gain) and "split" (container.split) with "a"
    (core.peak) and "b" (core.gain); the chain's macro "Volume" drives gain's
    "Gain", and a modulates b's "Gain". A fresh copy each call. */
juce::ValueTree createFixtureNetwork();

/** An engine whose script master effect ("Script FX") holds the fixture
    network, and a floating tile over it showing the network editor panel
    connected to the effect, index 0. Message thread. */
class NetworkEditorGallery : public juce::Component
{
public:
    static constexpr int width = 900;
    static constexpr int height = 560;

    NetworkEditorGallery();
    ~NetworkEditorGallery() override;

    FrontendProcessor& getEngine() noexcept { return *engine; }
    JavascriptMasterEffect* getScriptEffect() const noexcept { return scriptEffect; }
    FloatingTile& getTile() noexcept { return *tile; }
    nodeloom::NetworkEditorPanel* getPanel() const;

    void resized() override;

private:
    std::unique_ptr<FrontendProcessor> engine;
    JavascriptMasterEffect* scriptEffect = nullptr;
    std::unique_ptr<FloatingTile> tile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NetworkEditorGallery)
};

} // namespace orva::gallery
