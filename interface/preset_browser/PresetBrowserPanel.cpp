/*
 * Hosts a preset browser in a floating tile and translates between the panel's JSON and the
 * browser's display settings. Restoring a layout fills `options` from the JSON, with a default for
 * each missing or unusable value, and hands them to the browser; saving writes the same options
 * back. The property ids and defaults continue the numbering of the base class, which handles the
 * lower indexes itself. Without an engine there is no browser, yet the options are still read and
 * written, so a layout edited alone keeps its settings.
 */
#include "interface/preset_browser/PresetBrowserPanel.h"

#include "interface/floating_tiles/FloatingTile.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/BoundedParsing.h"
#include "interface/scripted_look/ScriptedLookAndFeel.h"

namespace orva
{

namespace
{
// Only booleans and numbers count: 0 is false and 2 is true, while a missing value or a text such
// as "false" gives the fallback.
bool readBool (const juce::var& v, bool fallback)
{
    if (v.isBool() || v.isInt() || v.isInt64() || v.isDouble())
        return (bool) v;

    return fallback;
}

// Three equal shares, matching the default of three columns. The array is built anew on each call
// because a juce::var shares its array, and a change by one holder would reach the others.
juce::var defaultRatios()
{
    juce::Array<juce::var> ratios;

    for (int i = 0; i < 3; ++i)
        ratios.add (1.0 / 3.0);

    return ratios;
}
} // namespace

PresetBrowserPanel::PresetBrowserPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    // Set before the early return below, so that a tile without an engine has its default colours
    // too.
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xf8000000));
    setDefaultPanelColour (ColourHolder::textColour, juce::Colour (0xffffffff));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xff90ffb1));

    auto* mc = getMainController();

    // A tile without an engine (a layout being edited alone) shows nothing.
    if (mc == nullptr)
        return;

    browser = std::make_unique<PresetBrowser> (mc);
    addAndMakeVisible (*browser);

    // Without a scripted look the browser gets none of its own and inherits that of its parent
    // component.
    if (mc->getInstalledScriptLookAndFeel() != nullptr)
    {
        browserLook.reset (ScriptingObjects::ScriptedLookAndFeel::createLookAndFeel (mc));
        browser->setLookAndFeel (browserLook.get());
    }
}

PresetBrowserPanel::~PresetBrowserPanel()
{
    browser = nullptr;
    browserLook = nullptr;
}

juce::Identifier PresetBrowserPanel::getPanelId()
{
    static const juce::Identifier id ("PresetBrowser");
    return id;
}

juce::var PresetBrowserPanel::getDefaultProperty (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    switch (index)
    {
        case ShowFolderButton:
        case ShowSaveButton:
        case ShowNotes:
        case ShowEditButtons:
        case ShowFavoriteIcon:       return true;
        case ShowExpansionsAsColumn: return false;
        case NumColumns:             return 3;
        case ColumnWidthRatio:       return defaultRatios();
        default:                     return {};
    }
}

juce::Identifier PresetBrowserPanel::getDefaultablePropertyId (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    // The order must match SpecialPanelIds, as the position is the only link between the two. The
    // base class has 7 ids, so NumColumns with index 13 becomes entry 6; an index past the end
    // gives a null identifier.
    static const juce::Identifier ids[] = { "ShowFolderButton", "ShowSaveButton", "ShowNotes", "ShowEditButtons",
                                            "ShowFavoriteIcon", "ShowExpansionsAsColumn", "NumColumns", "ColumnWidthRatio" };
    const auto i = index - (int) FloatingTileContent::numPropertyIds;
    return juce::isPositiveAndBelow (i, (int) std::size (ids)) ? ids[i] : juce::Identifier();
}

juce::var PresetBrowserPanel::toDynamicObject() const
{
    // The base class writes its part first. Colours and font aren't added here, since `options`
    // only holds copies of what the base class provides.
    auto obj = FloatingTileContent::toDynamicObject();

    storePropertyInObject (obj, ShowSaveButton, options.showSaveButton);
    storePropertyInObject (obj, ShowExpansionsAsColumn, options.showExpansionsAsColumn);
    storePropertyInObject (obj, ShowFolderButton, options.showFolderButton);
    storePropertyInObject (obj, ShowNotes, options.showNotes);
    storePropertyInObject (obj, ShowEditButtons, options.showEditButtons);
    storePropertyInObject (obj, ShowFavoriteIcon, options.showFavoriteIcon);
    storePropertyInObject (obj, NumColumns, options.numColumns);
    storePropertyInObject (obj, ColumnWidthRatio, juce::var (options.columnWidthRatios));
    return obj;
}

void PresetBrowserPanel::fromDynamicObject (const juce::var& object)
{
    // Has to come first: the colours and the font copied into the options further down are read
    // from the base class.
    FloatingTileContent::fromDynamicObject (object);

    options.showSaveButton = readBool (getPropertyWithDefault (object, ShowSaveButton), true);
    options.showFolderButton = readBool (getPropertyWithDefault (object, ShowFolderButton), true);
    options.showNotes = readBool (getPropertyWithDefault (object, ShowNotes), true);
    options.showEditButtons = readBool (getPropertyWithDefault (object, ShowEditButtons), true);
    options.showExpansionsAsColumn = readBool (getPropertyWithDefault (object, ShowExpansionsAsColumn), false);

    // The browser limits the count; a layout's number only has to be one.
    const auto columns = getPropertyWithDefault (object, NumColumns);
    // A text such as "4" is no number here and gives 3.
    const auto n = (columns.isInt() || columns.isInt64() || columns.isDouble()) ? (double) columns : 3.0;
    // Converting a NaN, an infinity or a value beyond the range of int is undefined, so the number
    // is tested and limited before the cast. 2.9 becomes 2 and 1e12 becomes 1000.
    options.numColumns = std::isfinite (n) ? (int) juce::jlimit (-1000.0, 1000.0, n) : 3;

    // A value that is no array leaves the previous widths as they are.
    if (const auto ratios = getPropertyWithDefault (object, ColumnWidthRatio); ratios.isArray())
    {
        options.columnWidthRatios.clear();

        // Bounded: the browser has at most four columns.
        for (const auto& r : *ratios.getArray())
        {
            // An unreadable entry becomes 0 instead of being dropped, so the later widths keep
            // their places.
            const auto v = BoundedParsing::readFiniteNumber (r);
            options.columnWidthRatios.add (v.has_value() ? *v : 0.0);

            if (options.columnWidthRatios.size() == 16)
                break;
        }
    }

    options.showFavoriteIcon = readBool (getPropertyWithDefault (object, ShowFavoriteIcon), true);

    const auto& colours = getColourHolder();
    options.backgroundColour = colours.getColour (ColourHolder::bgColour);
    options.highlightColour = colours.getColour (ColourHolder::itemColour1);
    options.textColour = colours.getColour (ColourHolder::textColour);
    options.font = getFont();

    if (browser != nullptr)
        browser->applyDisplaySettings (options);
}

void PresetBrowserPanel::resized()
{
    if (browser == nullptr)
        return;

    browser->setBounds (getLocalBounds());
    browser->applyDisplaySettings (options);
}

} // namespace orva
