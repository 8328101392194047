/*
 * Draws the waveform icon of an oscillator's current mode. The timer callback polls the mode and
 * rebuilds the path only on a change; paint just scales the stored path. The factory function
 * picks the one-voice or the polyphonic display by the object's actual type.
 */
#include "interface/node_editor/OscillatorDisplay.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/markdown/MarkdownLink.h"

namespace nodeloom
{
namespace core
{

template <int NV>
OscDisplay<NV>::OscDisplay (oscillator_impl<NV>* object, orva::PooledUIUpdater* updater)
    : ExtraComponent<oscillator_impl<NV>> (object, updater)
{
    path = factory.createPath ("sine");
    this->setSize (0, 50);
}

template <int NV>
void OscDisplay<NV>::timerCallback()
{
    auto* osc = this->getObject();

    if (osc == nullptr)
        return;

    const int m = osc->getMode();

    if (m == shownMode)
        return;

    shownMode = m;
    const auto& names = osc->getModeNames();
    // A mode outside the name list gives an empty key and so an empty path, for which paint draws
    // nothing.
    const auto key = juce::isPositiveAndBelow (m, names.size()) ? orva::MarkdownLink::sanitizeLinkPath (names[m]) : juce::String();
    path = key.isNotEmpty() ? factory.createPath (key) : juce::Path();
    ++numModeChanges;
    this->repaint();
}

template <int NV>
void OscDisplay<NV>::paint (juce::Graphics& g)
{
    const int h = this->getHeight(), w = this->getWidth();

    if (h <= 0 || path.isEmpty())
        return;

    auto p = path;
    // Centres a box twice as wide as high: 200 by 50 gives x = 50 and a 100 by 50 box.
    p.scaleToFit ((float) (w - 2 * h) * 0.5f, 0.0f, (float) (2 * h), (float) h, true);
    orva::GlobalOrvaLookAndFeel::fillStyledPath (g, p, 2 * h, h, false);
}

template class OscDisplay<1>;
template class OscDisplay<numPolyVoices>;

ExtraDisplay* createOscillatorDisplay (OrvaDspBase& object, orva::PooledUIUpdater* updater)
{
    if (auto* mono = dynamic_cast<oscillator_impl<1>*> (&object))
        return new OscDisplay<1> (mono, updater);

    if (auto* poly = dynamic_cast<oscillator_impl<numPolyVoices>*> (&object))
        return new OscDisplay<numPolyVoices> (poly, updater);

    return nullptr;
}

} // namespace core
} // namespace nodeloom
