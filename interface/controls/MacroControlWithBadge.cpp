/*
 * Keeps a number badge in step with the macro that a control is attached to. getNumberTag() makes
 * the badge on demand and setup() picks the look-and-feel it draws with; the two may come in
 * either order, since each applies what the other has left. Showing and hiding go to the base
 * class first and touch the badge only if it exists. The class itself is no juce::Component, so
 * the component and slider calls find their target by casting this object.
 */
#include "interface/controls/MacroControlWithBadge.h"

#include "interface/look/PanelLookAndFeels.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/Processor.h"

namespace orva {

MacroControlWithBadge::MacroControlWithBadge() = default;

MacroControlWithBadge::~MacroControlWithBadge()
{
    // The badge goes first because it refers to the look-and-feel by plain pointer; the members'
    // own order of destruction would free the look-and-feel before it.
    numberTag = nullptr;
    numberTagLookAndFeel = nullptr;
}

NumberTag* MacroControlWithBadge::getNumberTag()
{
    if (numberTag == nullptr)
    {
        numberTag = std::make_unique<NumberTag> (3.0f, 14.0f, juce::Colour (0xff90ffb1));
        numberTag->setVisible (false);

        if (numberTagLookAndFeel != nullptr)
            numberTag->setLookAndFeel (numberTagLookAndFeel.get());
    }

    return numberTag.get();
}

void MacroControlWithBadge::setup (Processor* p, int parameterIndex, const juce::String& parameterName)
{
    if (p != nullptr)
    {
        // The badge draws through the interface script's look-and-feel when it has one.
        std::unique_ptr<juce::LookAndFeel> laf;

        const auto held = p->getMainController()->getCurrentScriptLookAndFeel();

        if (auto* source = dynamic_cast<ScriptLookAndFeelSource*> (held.get()))
            laf = source->createGlobalLookAndFeel();

        // Casting a null pointer gives null, so the default steps in both when no look-and-feel
        // was made and when the one made can't draw badges.
        if (dynamic_cast<NumberTag::LookAndFeelMethods*> (laf.get()) == nullptr)
            laf = std::make_unique<NumberTag::DefaultLookAndFeel>();

        // The badge has to switch to the new look-and-feel before the move below deletes the old
        // one.
        if (numberTag != nullptr)
            numberTag->setLookAndFeel (laf.get());

        numberTagLookAndFeel = std::move (laf);
    }

    MacroControlledObject::setup (p, parameterIndex, parameterName);
}

void MacroControlWithBadge::showMacroBadge (int index)
{
    MacroControlledObject::showMacroBadge (index);

    if (numberTag != nullptr)
    {
        // Macro indices count from 0 and the badge from 1, so index 0 shows as 1.
        numberTag->setNumber (index + 1);
        numberTag->setVisible (true);
    }
}

void MacroControlWithBadge::hideMacroBadge()
{
    MacroControlledObject::hideMacroBadge();

    if (numberTag != nullptr)
    {
        numberTag->setNumber (0);
        numberTag->setVisible (false);
    }
}

juce::String MacroControlWithBadge::getControlName() const
{
    auto* c = dynamic_cast<const juce::Component*> (this);
    return c != nullptr ? c->getName() : juce::String();
}

void MacroControlWithBadge::repaintControl()
{
    if (auto* c = dynamic_cast<juce::Component*> (this))
        c->repaint();
}

juce::NormalisableRange<double> MacroControlWithBadge::getLearnRange() const
{
    auto range = getRange();

    // A slider passes on the skew it has now.
    if (auto* s = dynamic_cast<const juce::Slider*> (this))
        range.skew = s->getSkewFactor();

    return range;
}

} // namespace orva
