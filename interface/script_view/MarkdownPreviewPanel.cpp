/*
 * Hosts a documentation viewer in a floating tile and turns the tile's saved properties into its
 * set-up. fromDynamicObject reads and bounds the properties, fills the style and calls initPanel,
 * which makes the viewer once and opens the start page. registerPreview then stores the viewer
 * weakly with the main controller, has the shared holder rebuild its database and tries to start
 * the server update. That update needs an allowed address and a visible panel, so
 * visibilityChanged tries it again when the panel is shown.
 */
#include "interface/script_view/MarkdownPreviewPanel.h"

#include "interface/floating_tiles/FloatingTile.h"
#include "engine/core/main_controller/MainController.h"
#include "interface/script_view/MarkdownEditorPanel.h"
#include "interface/script_view/MarkdownPreview.h"
#include "interface/markdown/ProjectDocDatabaseHolder.h"

namespace orva
{

MarkdownPreviewPanel::MarkdownPreviewPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    // These colours reach the viewer in two ways: fromDynamicObject copies the first four into the
    // style (itemColour1 for headlines, itemColour2 for links), while initPanel gives itemColour3
    // to the table of contents as its background.
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0x00000000));
    setDefaultPanelColour (ColourHolder::textColour, juce::Colour (0xFFFFFFFF));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xFF90FFB1));
    setDefaultPanelColour (ColourHolder::itemColour2, juce::Colour (0xFF708090));
    setDefaultPanelColour (ColourHolder::itemColour3, juce::Colour (0xFF222222));
}

MarkdownPreviewPanel::~MarkdownPreviewPanel() = default;

juce::Identifier MarkdownPreviewPanel::getPanelId()
{
    static const juce::Identifier id ("MarkdownPanel");
    return id;
}

juce::var MarkdownPreviewPanel::getDefaultProperty (int index) const
{
    // Indices below numPropertyIds belong to the base class; the panel's own ids start right at
    // that number.
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    switch (index)
    {
        case ShowToc:
        case ShowSearch:
        case ShowBack:        return true;
        case BoldFontName:    return juce::String();
        case FixTocWidth:     return -1;
        case StartURL:        return "/";
        case ServerUpdateURL: return juce::String();
        default:              return {};
    }
}

juce::Identifier MarkdownPreviewPanel::getDefaultablePropertyId (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    // The order must match SpecialPanelIds, because a name is found by its distance from
    // numPropertyIds. With 7 base ids, StartURL is 12, and 12 - 7 = 5 picks the sixth name. An
    // index past the end gives a null identifier.
    static const juce::Identifier ids[] = { "ShowToc", "ShowSearch", "ShowBack", "BoldFontName",
                                            "FixTocWidth", "StartURL", "ServerUpdateURL" };
    const auto i = index - (int) FloatingTileContent::numPropertyIds;
    return juce::isPositiveAndBelow (i, (int) std::size (ids)) ? ids[i] : juce::Identifier();
}

juce::var MarkdownPreviewPanel::toDynamicObject() const
{
    auto obj = FloatingTileContent::toDynamicObject();

    // The fields are saved as fromDynamicObject left them, so a text that was cut or a width that
    // was clamped is written back in its bounded form.
    storePropertyInObject (obj, ShowBack, showBack, getDefaultProperty (ShowBack));
    storePropertyInObject (obj, ShowSearch, showSearch, getDefaultProperty (ShowSearch));
    storePropertyInObject (obj, ShowToc, showToc, getDefaultProperty (ShowToc));
    storePropertyInObject (obj, BoldFontName, boldFontName, getDefaultProperty (BoldFontName));
    storePropertyInObject (obj, FixTocWidth, fixTocWidth, getDefaultProperty (FixTocWidth));
    storePropertyInObject (obj, StartURL, startURL, getDefaultProperty (StartURL));
    storePropertyInObject (obj, ServerUpdateURL, serverUpdateURL, getDefaultProperty (ServerUpdateURL));
    return obj;
}

namespace
{

// Texts from a layout are bounded; a non-text value gives the default.
juce::String readText (const juce::var& v, const juce::String& fallback)
{
    if (v.isString())
        return v.toString().substring (0, 2048);

    return fallback;
}

bool readBool (const juce::var& v, bool fallback)
{
    // Numbers count as true when they are not zero. A text is not converted: "false" in quotes
    // gives the fallback, which is true for the three switches.
    if (v.isBool() || v.isInt() || v.isInt64() || v.isDouble())
        return (bool) v;

    return fallback;
}

} // namespace

void MarkdownPreviewPanel::fromDynamicObject (const juce::var& object)
{
    // The base class reads the object first, because getFont() and the colour holder are asked for
    // their values further down.
    FloatingTileContent::fromDynamicObject (object);

    // The fallbacks here repeat the values of getDefaultProperty; change both together, or a value
    // of the wrong type and an absent one will give different results.
    serverUpdateURL = readText (getPropertyWithDefault (object, ServerUpdateURL), {});
    showSearch = readBool (getPropertyWithDefault (object, ShowSearch), true);
    showBack = readBool (getPropertyWithDefault (object, ShowBack), true);
    showToc = readBool (getPropertyWithDefault (object, ShowToc), true);
    startURL = readText (getPropertyWithDefault (object, StartURL), "/");
    boldFontName = readText (getPropertyWithDefault (object, BoldFontName), {});

    // The text size follows the height of the panel's font, and the bold font below is made at the
    // same size.
    style.f = getFont();
    style.fontSize = style.f.getHeight();

    if (boldFontName.isNotEmpty())
    {
        style.useSpecialBoldFont = true;

        // The main controller looks the font up by its name; without a controller, JUCE is asked
        // for a bold font of that name.
        if (auto* mc = getMainController())
            style.boldFont = mc->getFontFromString (boldFontName, style.fontSize);
        else
            style.boldFont = juce::Font (boldFontName, style.fontSize, juce::Font::bold);
    }
    else
    {
        style.useSpecialBoldFont = false;
    }

    const auto& colours = getColourHolder();
    style.backgroundColour = colours.getColour (ColourHolder::bgColour);
    style.textColour = colours.getColour (ColourHolder::textColour);
    style.headlineColour = colours.getColour (ColourHolder::itemColour1);
    style.linkColour = colours.getColour (ColourHolder::itemColour2);

    const auto tocWidth = getPropertyWithDefault (object, FixTocWidth);
    const auto w = (tocWidth.isInt() || tocWidth.isInt64() || tocWidth.isDouble()) ? (double) tocWidth : -1.0;
    // The finite test comes first because converting NaN to int is undefined. The clamp runs on
    // the double, before the cast, so huge numbers can't overflow: 20000 becomes 10000, and -50
    // becomes -1, the same as no number at all.
    fixTocWidth = std::isfinite (w) ? (int) juce::jlimit (-1.0, 10000.0, w) : -1;

    // This comes last because initPanel reads the fields and the style filled above.
    initPanel();
}

int MarkdownPreviewPanel::computeViewOptions (bool toc, bool search, bool back)
{
    // Edit is set for every panel. The top bar appears for search or back, but not for the table
    // of contents alone: (true, false, false) gives Edit | Toc.
    int options = MarkdownPreview::Edit;

    if (search || back)
        options |= MarkdownPreview::ShowTopbar;

    if (search)
        options |= MarkdownPreview::Search;

    if (back)
        options |= MarkdownPreview::Back;

    if (toc)
        options |= MarkdownPreview::Toc;

    return options;
}

void MarkdownPreviewPanel::initPanel()
{
    if (preview != nullptr)
        return;

    auto* mc = getMainController();

    // Nothing has been made at this point, so a later reading of the properties can still do the
    // set-up.
    if (mc == nullptr)
        return;

    // The viewer works on the holder by reference. The holder member is declared before the
    // viewer, so the viewer is destroyed first and its holder is still alive at that time.
    holder = ProjectDocDatabaseHolder::getFor (*mc);
    preview = std::make_unique<MarkdownPreview> (*holder);
    addAndMakeVisible (preview.get());

    viewOptions = computeViewOptions (showToc, showSearch, showBack);
    preview->setViewOptions (viewOptions);
    preview->getToc().setFixedWidth (fixTocWidth);
    preview->getToc().setBackgroundColour (getColourHolder().getColour (ColourHolder::itemColour3));
    preview->getRenderer().createFooter = holder->getDatabase().createFooter;

    // The panel's font and colours, over the viewer's own night style.
    preview->setStyleData (style);
    preview->gotoLink (startURL);

    // The start page is where "Back" ends: there is no empty page before it.
    preview->getRenderer().getUndoManager().clearUndoHistory();
    registerPreview();
    // Any earlier resized() returned early for want of a viewer, so the new one gets its bounds
    // here.
    resized();
}

void MarkdownPreviewPanel::paint (juce::Graphics& g)
{
    g.fillAll (getColourHolder().getColour (ColourHolder::bgColour));
}

void MarkdownPreviewPanel::resized()
{
    if (preview == nullptr)
        return;

    auto* tile = getParentShell();

    if (tile == nullptr)
    {
        preview->setBounds (getLocalBounds());
        return;
    }

    // A folded tile gives the viewer no space. A foldable one keeps its top 16 pixels free: at a
    // height of 300 the viewer starts at 16 and is 284 high. The lower limit of 0 covers tiles
    // shorter than 16.
    if (tile->getLayoutData().isFolded())
        preview->setBounds (0, 0, 0, 0);
    else if (tile->getLayoutData().isFoldable())
        preview->setBounds (0, 16, tile->getWidth(), juce::jmax (0, tile->getHeight() - 16));
    else
        preview->setBounds (0, 0, tile->getWidth(), tile->getHeight());
}

//==============================================================================
namespace
{

// The engine keeps the current viewer weakly, for the other panels.
struct CurrentPreview : public juce::ReferenceCountedObject
{
    juce::Component::SafePointer<MarkdownPreview> preview;
};

// Finds the controller's shared entry, with a factory for making it. The result is null if the id
// holds an object of another type. The raw pointer relies on the controller's own reference, so
// use it at once and don't store it.
CurrentPreview* currentPreviewOf (MainController& mc)
{
    static const juce::Identifier id ("CurrentMarkdownPreview");
    const auto object = mc.getInterfaceObject (id, [] { return MainController::InterfaceObjectPtr (new CurrentPreview()); });
    return dynamic_cast<CurrentPreview*> (object.get());
}

bool isLoopbackHost (const juce::String& host)
{
    if (host.equalsIgnoreCase ("localhost") || host == "[::1]")
        return true;

    juce::StringArray parts;
    parts.addTokens (host, ".", {});

    if (parts.size() != 4 || parts[0] != "127")
        return false;

    // The length is tested before the number is read, so getIntValue() gets at most three digits.
    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return false;

    return true;
}

} // namespace

bool MarkdownPreviewPanel::isAllowedUpdateAddress (const juce::String& address)
{
    // Spaces and control characters are refused anywhere in the address, before it is taken apart.
    for (auto c : address)
        if (c <= ' ' || c == 0x7f)
            return false;

    const bool secure = address.startsWithIgnoreCase ("https://");

    if (! secure && ! address.startsWithIgnoreCase ("http://"))
        return false;

    // The authority: up to the path, query or fragment. User names are refused
    // (they make the host hard to read).
    const auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    // For "localhost:8080/docs" the authority is "localhost:8080". With none of the three
    // characters present, the whole rest is the authority.
    const auto end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);

    if (authority.isEmpty() || authority.containsChar ('@') || authority.containsChar ('\\'))
        return false;

    juce::String host = authority, port;

    if (authority.startsWithChar ('['))
    {
        // An IPv6 host contains colons itself, so it is split at the closing bracket: "[::1]:8080"
        // gives "[::1]" and ":8080". Without a closing bracket the host is the whole text and
        // fails the test below.
        host = authority.upToFirstOccurrenceOf ("]", true, false);
        port = authority.fromFirstOccurrenceOf ("]", false, false);

        if (! host.endsWithChar (']') || (port.isNotEmpty() && ! port.startsWithChar (':')))
            return false;
    }
    else if (authority.containsChar (':'))
    {
        // The port keeps its colon, as in the bracket case, so one check serves both. A second
        // colon stays in the port and fails the digit test.
        host = authority.upToFirstOccurrenceOf (":", false, false);
        port = authority.fromFirstOccurrenceOf (":", true, false);
    }

    if (port.isNotEmpty())
    {
        const auto digits = port.substring (1);

        // A colon without digits is refused. The limit of five digits keeps the number within int
        // before it is compared, so 65535 passes and 70000 does not.
        if (digits.isEmpty() || digits.length() > 5 || ! digits.containsOnly ("0123456789") || digits.getIntValue() > 65535)
            return false;
    }

    if (host.isEmpty() || host == "[]")
        return false;

    // With https any host that got this far will do; plain http must stay on this machine.
    return secure || isLoopbackHost (host);
}

MarkdownPreview* MarkdownPreviewPanel::getCurrentPreview (MainController& mc)
{
    auto* current = currentPreviewOf (mc);
    return current != nullptr ? current->preview.getComponent() : nullptr;
}

void MarkdownPreviewPanel::setCurrentPreview (MainController& mc, MarkdownPreview* p)
{
    if (auto* current = currentPreviewOf (mc))
        current->preview = p;
}

void MarkdownPreviewPanel::registerPreview()
{
    auto* mc = getMainController();

    if (mc == nullptr || preview == nullptr)
        return;

    if (holder == nullptr)
        holder = ProjectDocDatabaseHolder::getFor (*mc);

    // The viewer is made current before the rebuild, so code that runs during the rebuild already
    // finds it.
    setCurrentPreview (*mc, preview.get());

    if (holder != nullptr)
        holder->rebuildDatabase();

    startDocUpdater();
}

void MarkdownPreviewPanel::startDocUpdater()
{
    // The holder starts at most one update per address.
    if (preview != nullptr && holder != nullptr && isVisible() && serverUpdateURL.isNotEmpty()
        && isAllowedUpdateAddress (serverUpdateURL))
        holder->setBaseURL (juce::URL (serverUpdateURL));
}

void MarkdownPreviewPanel::visibilityChanged()
{
    // A panel set up while hidden has not started its update, so showing it does. Before the
    // viewer exists this call has no effect.
    if (isVisible())
        startDocUpdater();
}

} // namespace orva
