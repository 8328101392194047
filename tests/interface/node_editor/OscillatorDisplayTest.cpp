// The oscillator's display: the icon of the waveform "Mode" selects, made
// again only when the mode changes, painted offscreen.

#include "tests/engine/node_graph/NetworkRig.h"

#include "interface/node_editor/OscillatorDisplay.h"

namespace orva::test
{
namespace
{

using MonoDisplay = nodeloom::core::OscDisplay<1>;

struct OscillatorDisplay : public NetworkRig
{
};

TEST_F (OscillatorDisplay, TheIconFollowsTheModeAndIsMadeOnlyWhenItChanges)
{
    auto* network = restore (node ("container.chain", "root", { node ("core.oscillator", "osc") }));
    ASSERT_NE (network, nullptr);
    auto* osc = dynamic_cast<nodeloom::WrapperNode*> (network->findNodeById ("osc"));
    ASSERT_NE (osc, nullptr);
    EXPECT_EQ (osc->getExtraHeight(), 50);

    std::unique_ptr<nodeloom::ExtraDisplay> display (osc->createExtraComponent());
    auto* icon = dynamic_cast<MonoDisplay*> (display.get());
    ASSERT_NE (icon, nullptr);
    icon->setSize (200, 50);

    orva::WaveformDisplay::WaveformFactory factory;
    const auto iconOf = [&factory] (const char* name) { return factory.createPath (name).getBounds(); };

    // The same mode makes nothing again; each new one its icon.
    icon->timerCallback();
    EXPECT_EQ (icon->getNumModeChanges(), 0);
    EXPECT_EQ (icon->getPath().getBounds(), iconOf ("sine"));

    struct { double mode; const char* name; } modes[] = { { 1.0, "saw" }, { 2.0, "triangle" }, { 3.0, "square" }, { 4.0, "noise" }, { 0.0, "sine" } };
    int changes = 0;

    for (const auto& m : modes)
    {
        osc->getParameter ("Mode")->setValue (m.mode);
        icon->timerCallback();
        icon->timerCallback();
        EXPECT_EQ (icon->getNumModeChanges(), ++changes) << m.name;
        EXPECT_EQ (icon->getShownMode(), (int) m.mode) << m.name;
        EXPECT_EQ (icon->getPath().getBounds(), iconOf (m.name)) << m.name;
        EXPECT_FALSE (icon->getPath().isEmpty()) << m.name;
    }

    // Painted: something is drawn inside the centred square of twice the height.
    juce::Image image (juce::Image::ARGB, 200, 50, true);
    {
        juce::Graphics g (image);
        icon->paint (g);
    }

    int drawn = 0, outside = 0;

    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                (x >= 48 && x < 152 ? drawn : outside) += 1;

    EXPECT_GT (drawn, 50);
    EXPECT_EQ (outside, 0);

    // The network gone, a tick does nothing.
    restore (node ("container.chain", "root", {}));
    icon->timerCallback();
    EXPECT_EQ (icon->getNumModeChanges(), changes);
}

} // namespace
} // namespace orva::test
