/*
 * Hosts one on-screen keyboard, ordinary or MPE, and keeps its settings in step with the panel's
 * properties. Loading a layout stores a reduced copy of the properties and runs applyJson(), which
 * picks the kind of keyboard and then configures it. A change of the engine's MPE mode arrives on
 * whichever thread reports it, sets an atomic flag and triggers the updater, which runs
 * applyJson() again from the stored copy on the message thread. Without a main controller there is
 * no keyboard, so code that uses it checks for null first.
 */
#include "interface/floating_tiles/panels/MidiKeyboardPanel.h"

#include "interface/controls/CustomKeyboardLookAndFeel.h"
#include "interface/controls/MPEKeyboard.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MainController.h"

#include <cmath>

namespace orva {

namespace
{
// Clamps while the value is still a double, because casting an out-of-range double to int is
// undefined. With the limits 0 and 127, 200.7 gives 127 and 12.9 is cut to 12. The fallback is
// used for NaN and infinity only; a finite value out of range goes to the nearest limit.
int readInt (const juce::var& v, int fallback, int lowest, int highest)
{
    const auto d = (double) v;
    return std::isfinite (d) ? (int) juce::jlimit ((double) lowest, (double) highest, d) : fallback;
}

// Same rule as readInt() without the cut to a whole number: 1.5 with the limits 0 and 1 gives 1,
// NaN gives the fallback.
float readFloat (const juce::var& v, float fallback, float lowest, float highest)
{
    const auto d = (double) v;
    return std::isfinite (d) ? (float) juce::jlimit ((double) lowest, (double) highest, d) : fallback;
}
} // namespace

MidiKeyboardPanel::MidiKeyboardPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xff646464));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0x19ffffff));
    setDefaultPanelColour (ColourHolder::itemColour2, juce::Colour (0xffffffff));
    setDefaultPanelColour (ColourHolder::itemColour3, juce::Colour (0xff90ffb1));

    // The panel itself lets clicks through, while its child, the keyboard, still receives them.
    setInterceptsMouseClicks (false, true);

    // Starts with the ordinary keyboard; applyJson() replaces it once the properties and the
    // engine's mode both ask for MPE.
    makeKeyboard (false);

    if (keyboard != nullptr)
    {
        keyboard->setLowestKeyToDisplay (12);
        keyboard->setUseVectorGraphics (true, false);
    }

    if (auto* data = getMpeData())
        data->addListener (this);
}

MidiKeyboardPanel::~MidiKeyboardPanel()
{
    // The order matters: once the listener is gone no mode change can trigger the updater again,
    // so the cancel below is final and no update reaches a panel that is half destroyed.
    if (auto* data = getMpeData())
        data->removeListener (this);

    updater.cancelPendingUpdate();

    // Held notes are released while the keyboard still exists, since nothing could end them after
    // it is deleted.
    if (keyboard != nullptr)
        keyboard->releaseHeldNotes();

    keyboard = nullptr;
    storedJson = juce::var();
}

MidiControllerAutomationHandler::MPEData* MidiKeyboardPanel::getMpeData() const
{
    if (auto* mc = getMainController())
        if (auto* handler = mc->getMacroManager().getMidiControlAutomationHandler())
            return &handler->getMpeData();

    return nullptr;
}

// Replaces the keyboard whatever its kind, so callers decide first whether a swap is needed. The
// new one has neither the panel's settings nor bounds yet: applyJson() supplies the settings and
// resized() the bounds.
void MidiKeyboardPanel::makeKeyboard (bool mpe)
{
    if (keyboard != nullptr)
    {
        // deleted with a key held, the key's note would never end
        keyboard->releaseHeldNotes();
        keyboard = nullptr;
    }

    // a keyboard plays into an engine: a tile without one shows none
    if (getMainController() == nullptr)
        return;

    if (mpe)
        keyboard = std::make_unique<orva::MPEKeyboard> (getMainController());
    else
        keyboard = std::make_unique<CustomKeyboard> (getMainController());

    // KeyboardBase is not handled as a component here; the cast in getKeyboardComponent() finds
    // the component side that can be added as a child.
    if (auto* c = getKeyboardComponent())
        addAndMakeVisible (c);
}

juce::Identifier MidiKeyboardPanel::getDefaultablePropertyId (int index) const
{
    // The names must stay in the order of SpecialPanelIds, as the index is the offset from
    // CustomGraphics: MPEKeyboard lies 9 after it and so reads ids[9].
    static const juce::Identifier ids[] = {
        "CustomGraphics", "KeyWidth", "LowKey", "HiKey", "BlackKeyRatio", "DefaultAppearance", "DisplayOctaveNumber",
        "ToggleMode", "MidiChannel", "MPEKeyboard", "MPEStartChannel", "MPEEndChannel", "UseVectorGraphics", "UseFlatStyle"
    };

    if (index >= CustomGraphics && index < numSpecialPanelIds)
        return ids[index - CustomGraphics];

    return FloatingTileContent::getDefaultablePropertyId (index);
}

// The numeric defaults appear again as fallbacks in applyJson(), for example 14 for KeyWidth and 9
// for LowKey, so a change here belongs there too.
juce::var MidiKeyboardPanel::getDefaultProperty (int index) const
{
    switch (index)
    {
        case CustomGraphics:      return false;
        case KeyWidth:            return 14;
        case LowKey:              return 9;
        case HiKey:               return 127;
        case BlackKeyRatio:       return 0.7;
        case DefaultAppearance:   return true;
        case DisplayOctaveNumber: return false;
        case ToggleMode:          return false;
        case MidiChannel:         return 1;
        case MPEKeyboard:         return false;
        case MPEStartChannel:     return 2;
        case MPEEndChannel:       return 16;
        case UseVectorGraphics:   return true;
        case UseFlatStyle:        return false;
        default:                  return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::var MidiKeyboardPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();

    // Only these four values live in the panel; the others are read back from the keyboard and
    // cannot be written without one.
    if (keyboard == nullptr)
    {
        storePropertyInObject (object, DefaultAppearance, defaultAppearance, getDefaultProperty (DefaultAppearance));
        storePropertyInObject (object, MPEKeyboard, mpeKeyboard, getDefaultProperty (MPEKeyboard));
        storePropertyInObject (object, MPEStartChannel, mpeStartChannel, getDefaultProperty (MPEStartChannel));
        storePropertyInObject (object, MPEEndChannel, mpeEndChannel, getDefaultProperty (MPEEndChannel));
        return object;
    }

    const auto& k = *keyboard;

    storePropertyInObject (object, KeyWidth, (double) k.getKeyWidthValue(), getDefaultProperty (KeyWidth));
    storePropertyInObject (object, DisplayOctaveNumber, k.isShowingOctaveNumbers(), getDefaultProperty (DisplayOctaveNumber));
    storePropertyInObject (object, LowKey, k.getRangeStart(), getDefaultProperty (LowKey));
    storePropertyInObject (object, HiKey, k.getRangeEnd(), getDefaultProperty (HiKey));
    storePropertyInObject (object, CustomGraphics, k.isUsingCustomGraphics(), getDefaultProperty (CustomGraphics));
    storePropertyInObject (object, DefaultAppearance, defaultAppearance, getDefaultProperty (DefaultAppearance));
    storePropertyInObject (object, BlackKeyRatio, (double) k.getBlackNoteLengthProportion(), getDefaultProperty (BlackKeyRatio));
    storePropertyInObject (object, ToggleMode, k.isToggleModeEnabled(), getDefaultProperty (ToggleMode));
    storePropertyInObject (object, MidiChannel, k.getMidiChannelValue(), getDefaultProperty (MidiChannel));
    storePropertyInObject (object, UseVectorGraphics, k.isUsingVectorGraphics(), getDefaultProperty (UseVectorGraphics));
    storePropertyInObject (object, UseFlatStyle, k.isUsingFlatStyle(), getDefaultProperty (UseFlatStyle));
    // Stores the wish for an MPE keyboard, not the kind on show, so saving while the engine's MPE
    // mode is off does not lose the setting.
    storePropertyInObject (object, MPEKeyboard, mpeKeyboard, getDefaultProperty (MPEKeyboard));
    storePropertyInObject (object, MPEStartChannel, mpeStartChannel, getDefaultProperty (MPEStartChannel));
    storePropertyInObject (object, MPEEndChannel, mpeEndChannel, getDefaultProperty (MPEEndChannel));
    return object;
}

void MidiKeyboardPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    // What applyJson() reads again when the MPE mode changes: the panel's own
    // properties, each a plain value, copied (the caller's object may change
    // later). Nothing nested is copied, so no depth of it costs anything.
    storedJson = juce::var();

    if (auto* given = object.getDynamicObject())
    {
        auto* copy = new juce::DynamicObject();

        // The panel's own ids begin where the base class's end, so this loop visits exactly
        // CustomGraphics to UseFlatStyle.
        for (int i = FloatingTileContent::numPropertyIds; i < numSpecialPanelIds; ++i)
        {
            const auto id = getDefaultablePropertyId (i);

            if (const auto* v = given->getProperties().getVarPointer (id); v != nullptr && ! v->isObject() && ! v->isArray())
                copy->setProperty (id, *v);
        }

        // The var takes a counted reference to the copy and frees it when storedJson is next
        // replaced or cleared.
        storedJson = juce::var (copy);
    }
    applyJson (object);
}

void MidiKeyboardPanel::applyJson (const juce::var& object)
{
    const auto get = [this, &object] (int index) { return getPropertyWithDefault (object, index); };

    mpeKeyboard = (bool) get (MPEKeyboard);
    // Both conditions are needed: with the property set and the mode off, the ordinary keyboard is
    // shown until the mode comes on.
    const bool wantsMpe = mpeKeyboard && mpeEnabled.load();

    // An existing keyboard of the right kind is kept and only configured again, so notes held on
    // it are not cut off by a swap.
    if (keyboard == nullptr || keyboard->isMPEKeyboard() != wantsMpe)
        makeKeyboard (wantsMpe);

    mpeStartChannel = readInt (get (MPEStartChannel), 2, 1, 16);
    // The end channel never falls below the start: a start of 10 with an end of 4 gives 10 to 10.
    mpeEndChannel = juce::jmax (mpeStartChannel, readInt (get (MPEEndChannel), 16, 1, 16));

    // Still null after makeKeyboard() when there is no main controller. The values the panel holds
    // itself are read all the same, so toDynamicObject() can write them.
    if (keyboard == nullptr)
    {
        defaultAppearance = (bool) get (DefaultAppearance);
        return;
    }

    auto& k = *keyboard;
    k.setUseCustomGraphics ((bool) get (CustomGraphics));
    k.setRange (readInt (get (LowKey), 9, 0, 127), readInt (get (HiKey), 127, 0, 128));
    k.setKeyWidth (readFloat (get (KeyWidth), 14.0f, 1.0f, 500.0f));
    defaultAppearance = (bool) get (DefaultAppearance);
    k.setShowOctaveNumber ((bool) get (DisplayOctaveNumber));
    k.setBlackNoteLengthProportion (readFloat (get (BlackKeyRatio), 0.7f, 0.0f, 1.0f));
    k.setEnableToggleMode ((bool) get (ToggleMode));
    k.setMidiChannel (readInt (get (MidiChannel), 1, 1, 16));
    // Passes the flat style too, and has to come before the isUsingFlatStyle() test below that
    // decides whether the look and feel gets the panel's colours.
    k.setUseVectorGraphics ((bool) get (UseVectorGraphics), (bool) get (UseFlatStyle));

    const auto& colours = getColourHolder();

    if (auto* mpe = dynamic_cast<orva::MPEKeyboard*> (keyboard.get()))
    {
        mpe->setColour (orva::MPEKeyboard::bgColour, colours.getColour (ColourHolder::bgColour));
        mpe->setColour (orva::MPEKeyboard::keyColour, colours.getColour (ColourHolder::itemColour1));
        mpe->setColour (orva::MPEKeyboard::noteColour, colours.getColour (ColourHolder::itemColour2));
        mpe->setColour (orva::MPEKeyboard::glideColour, colours.getColour (ColourHolder::itemColour3));
        mpe->setChannelRange (mpeStartChannel, mpeEndChannel);
    }

    if (k.isUsingFlatStyle())
    {
        auto& laf = k.getKeyboardLookAndFeel();
        laf.topLineColour = colours.getColour (ColourHolder::bgColour);
        // The roles shift here: the look and feel's background takes itemColour2, while the
        // panel's own background colour goes to the top line.
        laf.bgColour = colours.getColour (ColourHolder::itemColour2);
        laf.overlayColour = colours.getColour (ColourHolder::itemColour1);
        laf.activityColour = colours.getColour (ColourHolder::itemColour3);
    }

    if (auto* c = getKeyboardComponent())
        c->repaint();
}

// The flag is stored before the trigger so that the update sees the new mode. Several changes
// before the update runs collapse into one, which applies the last mode stored.
void MidiKeyboardPanel::onMpeModeChanged (bool enabled)
{
    mpeEnabled.store (enabled);
    updater.triggerAsyncUpdate();
}

void MidiKeyboardPanel::Updater::handleAsyncUpdate()
{
    // Before any properties are loaded there is nothing to apply again. The mode is not lost,
    // because the next applyJson() reads it from mpeEnabled.
    if (! panel.storedJson.isObject())
        return;

    panel.applyJson (panel.storedJson);
    // A keyboard that was just swapped in has no bounds until this call.
    panel.resized();
}

void MidiKeyboardPanel::paint (juce::Graphics& g)
{
    g.fillAll (getColourHolder().getColour (ColourHolder::bgColour));
}

void MidiKeyboardPanel::resized()
{
    auto* c = getKeyboardComponent();

    if (c == nullptr || keyboard == nullptr)
        return;

    if (keyboard->isMPEKeyboard() || ! defaultAppearance)
    {
        c->setBounds (getLocalBounds());
        return;
    }

    // The default look is centred at a fixed height and a limited width: a panel 1000 wide gives a
    // keyboard 868 wide at x = 66, one 600 wide is filled from x = 0.
    const int width = juce::jmin (getWidth(), maxDefaultWidth);
    c->setBounds ((getWidth() - width) / 2, 0, width, defaultHeight);
}

} // namespace orva
