/*
 * Turns tile panels into JSON objects and back, builds panels by type id, and draws the menu
 * icons. An index picks each property, and the virtual id and default methods map it to a name and
 * a fallback, so derived classes change the format by overriding those two. A panel nests its
 * ColourHolder's object and its tile's layout data in its own description. Panels reach the tile
 * through getParentShell(), which may give null, so the code here tests it before use. A factory
 * has to be filled with types before it can create anything but a spacer. Only the two titles are
 * guarded by a lock.
 */
#include "interface/floating_tiles/FloatingTileContent.h"

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/floating_tiles/LayoutPanels.h"
#include "interface/floating_tiles/PanelWithProcessorConnection.h"
#include "interface/floating_tiles/RLottieDevComponent.h"
#include "interface/floating_tiles/panels/ExpansionEditBar.h"
#include "interface/floating_tiles/panels/InterfaceContentPanel.h"
#include "interface/floating_tiles/panels/ProcessorDataPanels.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/sampler/ModulatorSampler.h"

namespace orva {

//==============================================================================
juce::var ObjectWithDefaultProperties::toDynamicObject() const
{
    juce::var obj (new juce::DynamicObject());

    for (int i = 0; i < getNumDefaultableProperties(); ++i)
    {
        // A slot that values does not have yet counts as void instead of being read out of range.
        const auto value = i < values.size() ? values.getReference (i).getValue() : juce::var();
        const auto def = getDefaultProperty (i);

        // A void default can't stand in for a value when the object is read back, so such a
        // property is written whatever it holds.
        if (def.isVoid() || def.isUndefined() || ! (value == def))
            obj.getDynamicObject()->setProperty (getDefaultablePropertyId (i), value);
    }

    return obj;
}

// Every property is set, not just those present in the object: a missing one goes back to its
// default, so nothing is left over from an earlier description.
void ObjectWithDefaultProperties::fromDynamicObject (const juce::var& object)
{
    for (int i = 0; i < getNumDefaultableProperties(); ++i)
    {
        // values may be shorter than defaultValues, and getReference() needs an existing element,
        // so the array grows up to index i first.
        while (values.size() <= i)
            values.add (juce::Value());

        // Setting through the stored Value, rather than replacing it, keeps its listeners and any
        // other Value that shares its source connected.
        values.getReference (i).setValue (getPropertyWithDefault (object, i));
    }
}

juce::var ObjectWithDefaultProperties::getDefaultProperty (int index) const
{
    return juce::isPositiveAndBelow (index, defaultValues.size()) ? defaultValues.getValueAt (index) : juce::var();
}

int ObjectWithDefaultProperties::getNumDefaultableProperties() const
{
    return defaultValues.size();
}

juce::Identifier ObjectWithDefaultProperties::getDefaultablePropertyId (int index) const
{
    return juce::isPositiveAndBelow (index, defaultValues.size()) ? defaultValues.getName (index) : juce::Identifier();
}

// With the defaultValue argument left out, the default is void and the value is always written.
// The property's own getDefaultProperty() is not consulted here; a caller that wants defaults
// skipped has to pass one.
void ObjectWithDefaultProperties::storePropertyInObject (juce::var& object, int index, const juce::var& value,
                                                         const juce::var& defaultValue) const
{
    auto* obj = object.getDynamicObject();
    const auto id = getDefaultablePropertyId (index);

    // An index out of range gives a null identifier, and a var that holds no object gives a null
    // pointer; in both cases nothing is written.
    if (obj == nullptr || id.isNull())
        return;

    if (! defaultValue.isVoid() && ! defaultValue.isUndefined() && defaultValue == value)
        return;

    obj->setProperty (id, value);
}

juce::var ObjectWithDefaultProperties::getPropertyWithDefault (const juce::var& object, int index) const
{
    const auto id = getDefaultablePropertyId (index);

    if (auto* obj = object.getDynamicObject(); obj != nullptr && id.isValid())
        if (auto* v = obj->getProperties().getVarPointer (id); v != nullptr && ! v->isMethod())
            return *v;

    return getDefaultProperty (index);
}

//==============================================================================
FloatingTileContent::ColourHolder::ColourHolder()
{
    // Colours and defaults start out equal, so an untouched holder writes an empty object. The
    // value is an opaque pink.
    for (int i = 0; i < numColourIds; ++i)
        colours[i] = defaultColours[i] = 0xffffc0cb;

    // White at 60 percent opacity: alpha 0x99 is 153 of 255.
    colours[itemColour3] = defaultColours[itemColour3] = 0x99ffffff;
}

juce::Identifier FloatingTileContent::ColourHolder::getDefaultablePropertyId (int index) const
{
    // The order has to match the ColourId enum, since the id is the index into this array and the
    // names are the keys in saved descriptions.
    static const juce::Identifier ids[] = { "bgColour", "textColour", "itemColour1", "itemColour2", "itemColour3" };
    return juce::isPositiveAndBelow (index, (int) numColourIds) ? ids[index] : juce::Identifier();
}

juce::var FloatingTileContent::ColourHolder::getDefaultProperty (int index) const
{
    if (! juce::isPositiveAndBelow (index, (int) numColourIds))
        return {};

    // The default is given as text, the same form a saved colour has, so that parseColour() can
    // read either one.
    return toColourText (defaultColours[index]);
}

juce::String FloatingTileContent::ColourHolder::toColourText (juce::uint32 argb)
{
    // Widening the unsigned value to 64 bits keeps it positive, so 0xffffc0cb gives the eight
    // digits "ffffc0cb" without sign digits in front.
    const auto text = juce::String::toHexString ((juce::int64) argb);
    // parseColour() takes text without a hex letter or "x" as decimal. The colour 0x10 would be
    // written as "10" and read back as ten; as "0x10" it comes back as sixteen.
    return text.containsAnyOf ("abcdef") ? text : "0x" + text;
}

juce::var FloatingTileContent::ColourHolder::toDynamicObject() const
{
    juce::var obj (new juce::DynamicObject());

    for (int i = 0; i < numColourIds; ++i)
    {
        const auto text = toColourText (colours[i]);

        // Only colours that differ from their default are written, so changing a default later
        // also changes the panels whose description leaves that colour out.
        if (text != toColourText (defaultColours[i]))
            obj.getDynamicObject()->setProperty (getDefaultablePropertyId (i), text);
    }

    return obj;
}

// Returns false and leaves result untouched for types other than text and integers, such as a
// double, a bool or void.
bool FloatingTileContent::ColourHolder::parseColour (const juce::var& value, juce::uint32& result)
{
    if (value.isString())
    {
        const auto text = value.toString();

        // One hex letter of either case, or an "x", makes the whole text hexadecimal; otherwise it
        // is decimal, so "4294951115" gives 0xffffc0cb.
        if (text.containsAnyOf ("ABCDEFabcdefx"))
            result = (juce::uint32) text.getHexValue32();
        else
            result = (juce::uint32) (juce::uint64) text.getLargeIntValue();

        return true;
    }

    if (value.isInt() || value.isInt64())
    {
        // The casts keep the low 32 bits, so a colour stored as a negative signed integer works as
        // well: -16181 becomes 0xffffc0cb.
        result = (juce::uint32) (juce::uint64) (juce::int64) value;
        return true;
    }

    return false;
}

void FloatingTileContent::ColourHolder::fromDynamicObject (const juce::var& object)
{
    for (int i = 0; i < numColourIds; ++i)
    {
        juce::uint32 c = 0;

        // A missing colour gets its default text and is reset to it, while a value of an
        // unreadable type leaves the current colour as it is.
        if (parseColour (getPropertyWithDefault (object, i), c))
            colours[i] = c;
    }
}

juce::Colour FloatingTileContent::ColourHolder::getColour (int id) const
{
    return juce::isPositiveAndBelow (id, (int) numColourIds) ? juce::Colour (colours[id]) : juce::Colour();
}

juce::Colour FloatingTileContent::ColourHolder::getDefaultColour (int id) const
{
    return juce::isPositiveAndBelow (id, (int) numColourIds) ? juce::Colour (defaultColours[id]) : juce::Colour();
}

void FloatingTileContent::ColourHolder::setColour (int id, juce::Colour c)
{
    // The default stays as it was, so a colour set here is saved as soon as it differs from it.
    if (juce::isPositiveAndBelow (id, (int) numColourIds))
        colours[id] = c.getARGB();
}

void FloatingTileContent::ColourHolder::setDefaultColour (int id, juce::Colour c)
{
    if (juce::isPositiveAndBelow (id, (int) numColourIds))
        colours[id] = defaultColours[id] = c.getARGB();
}

//==============================================================================
void FloatingTileContent::Factory::registerType (const juce::Identifier& id, int menuOption, Creator creator)
{
    // The first registration of an id wins. Leaving before any append keeps the three arrays the
    // same length, which the lookups by shared index rely on.
    if (ids.contains (id) || creator == nullptr)
        return;

    ids.add (id);
    options.add (menuOption);
    creators.push_back (creator);
}

void FloatingTileContent::Factory::registerLayoutPanelTypes()
{
    // The spacer goes first: on an empty factory it becomes creators.front(), which createFromId()
    // falls back to for unknown ids.
    registerType<SpacerPanel> (2);
    registerType<VisibilityToggleBar> (3);
    registerType<HorizontalTile> (5);
    registerType<VerticalTile> (6);
    registerType<FloatingTabComponent> (7);
}

FloatingTileContent* FloatingTileContent::Factory::createFromId (const juce::Identifier& id, FloatingTile* parent) const
{
    const auto index = ids.indexOf (id);

    if (index >= 0)
        return creators[(size_t) index] (parent);

    logUnknownType (id);

    // An unknown id still yields a panel, so a description naming a type this factory lacks leaves
    // a usable tile. The last return covers a factory with no types at all.
    if (! creators.empty())
        return creators.front() (parent);

    return new SpacerPanel (parent);
}

int FloatingTileContent::Factory::getOption (const juce::Identifier& id) const
{
    const auto index = ids.indexOf (id);
    return index >= 0 ? options[index] : 0;
}

juce::Path FloatingTileContent::Factory::getPath (int menuOption)
{
    // The icons are drawn in a space of about 22 by 22 units and are meant to be scaled by the
    // user of the path. Options without a case give an empty path.
    juce::Path p;

    switch (menuOption)
    {
        case 2: // layout mode: a grid of four cells
            p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
            p.addRectangle (12.0f, 0.0f, 10.0f, 10.0f);
            p.addRectangle (0.0f, 12.0f, 10.0f, 10.0f);
            p.addRectangle (12.0f, 12.0f, 10.0f, 10.0f);
            break;
        case 3: // toggle bar: three dots in a bar
            p.addRectangle (0.0f, 8.0f, 22.0f, 6.0f);
            p.addEllipse (1.0f, 0.0f, 5.0f, 5.0f);
            p.addEllipse (8.5f, 0.0f, 5.0f, 5.0f);
            p.addEllipse (16.0f, 0.0f, 5.0f, 5.0f);
            break;
        case 16: // connector: two rings joined
        case 20:
            p.addEllipse (0.0f, 6.0f, 10.0f, 10.0f);
            p.addEllipse (12.0f, 6.0f, 10.0f, 10.0f);
            p.addRectangle (8.0f, 10.0f, 6.0f, 2.0f);
            // With even-odd filling, areas covered twice stay empty, so the bar's ends show as
            // notches where they overlap the two discs.
            p.setUsingNonZeroWinding (false);
            break;
        case 5: // rows
            p.addRectangle (0.0f, 0.0f, 22.0f, 6.0f);
            p.addRectangle (0.0f, 8.0f, 22.0f, 6.0f);
            p.addRectangle (0.0f, 16.0f, 22.0f, 6.0f);
            break;
        case 6: // columns
            p.addRectangle (0.0f, 0.0f, 6.0f, 22.0f);
            p.addRectangle (8.0f, 0.0f, 6.0f, 22.0f);
            p.addRectangle (16.0f, 0.0f, 6.0f, 22.0f);
            break;
        case 7: // tabs
            p.addRectangle (0.0f, 0.0f, 8.0f, 5.0f);
            p.addRectangle (9.0f, 0.0f, 8.0f, 5.0f);
            p.addRectangle (0.0f, 6.0f, 22.0f, 16.0f);
            break;
        case 21: // braces
        case 59:
            p.addRectangle (0.0f, 0.0f, 3.0f, 22.0f);
            p.addRectangle (0.0f, 0.0f, 7.0f, 3.0f);
            p.addRectangle (0.0f, 19.0f, 7.0f, 3.0f);
            p.addRectangle (19.0f, 0.0f, 3.0f, 22.0f);
            p.addRectangle (15.0f, 0.0f, 7.0f, 3.0f);
            p.addRectangle (15.0f, 19.0f, 7.0f, 3.0f);
            break;
        case 8: // note: a sheet with a folded corner
            p.startNewSubPath (0.0f, 0.0f);
            p.lineTo (15.0f, 0.0f);
            p.lineTo (22.0f, 7.0f);
            p.lineTo (22.0f, 22.0f);
            p.lineTo (0.0f, 22.0f);
            p.closeSubPath();
            break;
        case 9: // list: lines of text
            for (int i = 0; i < 4; ++i)
                p.addRectangle (0.0f, (float) i * 6.0f, 22.0f, 3.0f);
            break;
        case 10: // frame: a window with a title row
            p.addRectangle (0.0f, 0.0f, 22.0f, 5.0f);
            p.addRectangle (0.0f, 7.0f, 22.0f, 15.0f);
            break;
        case 15: // presets: stacked cards
            p.addRectangle (0.0f, 0.0f, 16.0f, 16.0f);
            p.addRectangle (6.0f, 6.0f, 16.0f, 16.0f);
            // The 10 by 10 square where the cards overlap is left empty, which sets them apart in
            // a single colour.
            p.setUsingNonZeroWinding (false);
            break;
        case 17: // keys: a row of keys
            for (int i = 0; i < 4; ++i)
                p.addRectangle ((float) i * 5.75f, 0.0f, 5.0f, 22.0f);
            break;
        case 18: // meter: bars of rising height
            // Each bar is 5 units taller and starts 5 units higher than the one before, so all end
            // at 22: the first runs from 16 for 6 units, the last from 1 for 21.
            for (int i = 0; i < 4; ++i)
                p.addRectangle ((float) i * 6.0f, 16.0f - (float) i * 5.0f, 4.0f, 6.0f + (float) i * 5.0f);
            break;
        case 19: // dot in a ring
            p.addEllipse (0.0f, 0.0f, 22.0f, 22.0f);
            p.addEllipse (6.0f, 6.0f, 10.0f, 10.0f);
            // The inner circle is covered twice and so becomes a hole in the outer one.
            p.setUsingNonZeroWinding (false);
            break;
        case 25: // table: a curve in a box
            p.startNewSubPath (0.0f, 22.0f);
            p.quadraticTo (4.0f, 0.0f, 22.0f, 0.0f);
            p.lineTo (22.0f, 22.0f);
            p.closeSubPath();
            break;
        case 26: // slider pack: bars
            // The remainder gives an uneven but fixed pattern: the tops lie at 0, 7, 14, 6 and 13,
            // and each bar reaches down to 22.
            for (int i = 0; i < 5; ++i)
                p.addRectangle ((float) i * 4.5f, (float) ((i * 7) % 15), 3.5f, 22.0f - (float) ((i * 7) % 15));
            break;
        case 27: // plotter: a falling line
        {
            juce::Path line;
            line.startNewSubPath (0.0f, 4.0f);
            line.lineTo (8.0f, 12.0f);
            line.lineTo (14.0f, 8.0f);
            line.lineTo (22.0f, 20.0f);
            // An open line has no area to fill, so its 3 unit wide outline is what goes into p.
            juce::PathStrokeType (3.0f).createStrokedPath (p, line);
            break;
        }
        case 34: // interface: a panel with two knobs
        case 35:
        case 36:
            p.addRoundedRectangle (0.0f, 0.0f, 22.0f, 22.0f, 3.0f);
            p.addEllipse (3.0f, 7.0f, 7.0f, 7.0f);
            p.addEllipse (12.0f, 7.0f, 7.0f, 7.0f);
            p.setUsingNonZeroWinding (false);
            break;
        case 61: // text page: a page with lines cut out
            p.addRectangle (0.0f, 0.0f, 18.0f, 22.0f);
            p.addRectangle (3.0f, 4.0f, 12.0f, 2.0f);
            p.addRectangle (3.0f, 9.0f, 12.0f, 2.0f);
            p.addRectangle (3.0f, 14.0f, 8.0f, 2.0f);
            p.setUsingNonZeroWinding (false);
            break;
        // The bars cross, but the default non-zero winding keeps the shared middle filled.
        case 10001: // plus
            p.addRectangle (9.0f, 0.0f, 4.0f, 22.0f);
            p.addRectangle (0.0f, 9.0f, 22.0f, 4.0f);
            break;
        default:
            break;
    }

    return p;
}

//==============================================================================
FloatingTileContent::FloatingTileContent (juce::Component* parentTile)
    : styleData (new juce::DynamicObject()), parent (parentTile), shell (dynamic_cast<FloatingTile*> (parentTile))
{
}

FloatingTileContent::~FloatingTileContent() = default;

FloatingTileContent* FloatingTileContent::createPanel (const juce::var& description, FloatingTile* parentTile)
{
    if (parentTile != nullptr)
        return parentTile->getPanelFactory().createFromJSON (description, parentTile);

    // Without a tile a temporary factory does the work. The panel may outlive it, since the
    // creators are plain function pointers that keep no reference to it.
    Factory f;
    f.registerAllPanelTypes();
    return f.createFromJSON (description, nullptr);
}

juce::Identifier FloatingTileContent::getDefaultablePropertyId (int index) const
{
    // The order has to match PanelPropertyId; these names are the keys in saved descriptions.
    static const juce::Identifier ids[] = { "Type", "Title", "StyleData", "ColourData", "LayoutData", "Font", "FontSize" };
    return juce::isPositiveAndBelow (index, (int) numPropertyIds) ? ids[index] : juce::Identifier();
}

juce::var FloatingTileContent::getDefaultProperty (int index) const
{
    switch (index)
    {
        case Type: return {};
        case Title: return juce::String();
        // A fresh object on each call, so that panels without style data don't share one.
        case StyleData: return juce::var (new juce::DynamicObject());
        // Gives the current colour changes, not an empty object. A description without
        // "ColourData" therefore leaves the panel's colours as they are, whereas one that has it
        // resets the colours it doesn't name.
        case ColourData: return colourData.toDynamicObject();
        case LayoutData: return {};
        case Font: return "Oxygen Bold";
        case FontSize: return 14.0;
        default: return {};
    }
}

juce::var FloatingTileContent::toDynamicObject() const
{
    juce::var obj (new juce::DynamicObject());

    // No defaults are passed in this method, so font and size are written even when they equal the
    // values in getDefaultProperty(). The dynamic title is not saved.
    storePropertyInObject (obj, Type, getIdentifierForBaseClass().toString());

    if (const auto t = getCustomTitle(); t.isNotEmpty())
        storePropertyInObject (obj, Title, t);

    // Stores a reference to the same object, not a copy: later changes to the style object also
    // show in the description returned here.
    storePropertyInObject (obj, StyleData, styleData);
    storePropertyInObject (obj, Font, fontName);
    storePropertyInObject (obj, FontSize, (double) fontSize);

    if (auto* tile = getParentShell())
        storePropertyInObject (obj, LayoutData, tile->getLayoutData().toDynamicObject());

    storePropertyInObject (obj, ColourData, colourData.toDynamicObject());
    return obj;
}

// "Type" is not read, because the class of the panel is already fixed by the time it gets its
// description.
void FloatingTileContent::fromDynamicObject (const juce::var& object)
{
    setCustomTitle (getPropertyWithDefault (object, Title).toString());
    styleData = getPropertyWithDefault (object, StyleData);
    fontName = getPropertyWithDefault (object, Font).toString();

    const auto size = (double) getPropertyWithDefault (object, FontSize);
    // The finite test comes first because NaN passes through jlimit() unchanged. Otherwise 0
    // becomes 1 and 1000 becomes 500, while NaN and infinity give 14.
    fontSize = std::isfinite (size) ? (float) juce::jlimit (1.0, 500.0, size) : 14.0f;

    colourData.fromDynamicObject (getPropertyWithDefault (object, ColourData));

    if (auto* tile = getParentShell())
        tile->getLayoutData().fromDynamicObject (getPropertyWithDefault (object, LayoutData));
}

void FloatingTileContent::setParentShell (FloatingTile* newShell)
{
    // Both pointers have to change together, as getParentShell() tests one and returns the other.
    // Passing null detaches the panel.
    parent = static_cast<juce::Component*> (newShell);
    shell = newShell;
}

MainController* FloatingTileContent::getMainController() const
{
    auto* tile = getParentShell();
    return tile != nullptr ? tile->getMainController() : nullptr;
}

int FloatingTileContent::getFixedSizeForOrientation() const
{
    if (auto* tile = getParentShell())
    {
        switch (tile->getParentContainerType())
        {
            case FloatingTile::ParentType::Vertical:   return getFixedWidth();
            case FloatingTile::ParentType::Horizontal: return getFixedHeight();
            default: break;
        }
    }

    // Also the result for panels that don't override the size methods, so 0 means that no fixed
    // size is set.
    return 0;
}

void FloatingTileContent::setCustomTitle (const juce::String& t)
{
    const juce::SpinLock::ScopedLockType sl (titleLock);
    customTitle = t;
}

void FloatingTileContent::setDynamicTitle (const juce::String& t)
{
    {
        // The inner block releases the lock before the tile is called. juce::SpinLock is not
        // re-entrant, so reading a title on this thread while it is held would hang.
        const juce::SpinLock::ScopedLockType sl (titleLock);
        dynamicTitle = t;
    }

    if (auto* tile = getParentShell())
        tile->repaint();
}

juce::String FloatingTileContent::getCustomTitle() const
{
    const juce::SpinLock::ScopedLockType sl (titleLock);
    // The copy is made while the lock is held, so a title replaced on another thread can't change
    // under the caller.
    return customTitle;
}

juce::String FloatingTileContent::getDynamicTitle() const
{
    const juce::SpinLock::ScopedLockType sl (titleLock);
    return dynamicTitle;
}

juce::String FloatingTileContent::getBestTitle() const
{
    // The copy that is tested is the one returned, so a title cleared in between can't produce an
    // empty result.
    if (auto d = getDynamicTitle(); d.isNotEmpty())
        return d;

    if (auto c = getCustomTitle(); c.isNotEmpty())
        return c;

    return getTitle();
}

juce::Font FloatingTileContent::getFont() const
{
    // The panel's own font needs a name, a tile and that tile's engine. If one is missing, the
    // bold font at 14 is used and fontSize is ignored.
    if (fontName.isNotEmpty())
        if (auto* tile = getParentShell(); tile != nullptr && tile->getMainController() != nullptr)
            return tile->getMainController()->getFontFromString (fontName, fontSize);

    return PopupLookAndFeel::getBoldFont (14.0f);
}

juce::var FloatingTileContent::getStyleProperty (const juce::Identifier& id, const juce::var& defaultValue) const
{
    // styleData comes from the description and may hold something other than an object; the
    // default is returned then.
    if (auto* obj = styleData.getDynamicObject(); obj != nullptr && obj->hasProperty (id))
    {
        const auto v = obj->getProperty (id);

        if (! v.isMethod())
            return v;
    }

    return defaultValue;
}

//==============================================================================
EmptyComponent::EmptyComponent (FloatingTile* p) : FloatingTileContent (p)
{
    juce::Random r;
    r.setSeedRandomly();
    // The random bits supply only red, green and blue. Alpha 25 of 255 is about a tenth; the cast
    // to uint8 picks the 0 to 255 overload of withAlpha() instead of the one that takes a float
    // from 0 to 1.
    fillColour = juce::Colour ((juce::uint32) r.nextInt() & 0x00ffffffu).withAlpha ((juce::uint8) 25);
    setTooltip ("Right click to create a Panel");
    // Clicks on the panel go through to what lies behind it, while child components still get
    // theirs.
    setInterceptsMouseClicks (false, true);
}

juce::Identifier EmptyComponent::getPanelId()
{
    static const juce::Identifier id ("Empty");
    return id;
}

void EmptyComponent::paint (juce::Graphics& g)
{
    g.fillAll (fillColour);
}

//==============================================================================
SpacerPanel::SpacerPanel (FloatingTile* p) : FloatingTileContent (p)
{
    // Unlike the empty panel, this one lets clicks on its children through as well.
    setInterceptsMouseClicks (false, false);
}

juce::Identifier SpacerPanel::getPanelId()
{
    static const juce::Identifier id ("Spacer");
    return id;
}

void SpacerPanel::paint (juce::Graphics& g)
{
    const auto* tile = getParentShell();

    if (tile != nullptr && tile->getLayoutData().isFolded())
        return;

    // A foldable tile keeps its top 16 pixels for its fold bar.
    const auto y = tile != nullptr && tile->canBeFolded() ? 16 : 0;
    // Sizes come from the tile when there is one, so a foldable tile 100 pixels high is filled
    // from 16 down over 84 pixels. Without a tile the panel fills its own bounds.
    const auto w = tile != nullptr ? tile->getWidth() : getWidth();
    const auto h = tile != nullptr ? tile->getHeight() : getHeight();
    g.setColour (getColourHolder().getColour (ColourHolder::bgColour));
    g.fillRect (0, y, w, h - y);
}

} // namespace orva
