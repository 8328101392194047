#pragma once

// The content base as the tile and its containers use it: the JSON object
// with defaults, the panel base with its colours, the panel factory, and the
// two panels every layout needs (the empty panel and the spacer).
//
// For the panel side (JSON editor, tile popup, catalogue, connector): these
// declarations are stable; build on them rather than beside them. The
// catalogue's further types go into registerAllPanelTypes() (after the layout
// types, in catalogue order); the unknown-type log belongs in createFromId().
// The tile's move menu leaves item 2 "Edit JSON" and the root popup
// (showComponentInRootPopup, popup listeners) to the popup code.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <vector>

namespace orva {

class FloatingTile;
class MainController;

/** A JSON-described object with an indexed list of properties, each with an
    identifier and a default; only values that differ from a non-void default
    are written. Message thread. */
class ObjectWithDefaultProperties
{
public:
    virtual ~ObjectWithDefaultProperties() = default;

    virtual juce::var toDynamicObject() const;
    virtual void fromDynamicObject (const juce::var& object);
    virtual juce::var getDefaultProperty (int index) const;
    virtual int getNumDefaultableProperties() const;
    virtual juce::Identifier getDefaultablePropertyId (int index) const;

    /** Sets the property for the index in the object unless the default is
        neither void nor undefined and equals the value. */
    void storePropertyInObject (juce::var& object, int index, const juce::var& value,
                                const juce::var& defaultValue = {}) const;

    /** The object's property for the index (not a method), else the default. */
    juce::var getPropertyWithDefault (const juce::var& object, int index) const;

protected:
    juce::NamedValueSet defaultValues;
    juce::Array<juce::Value> values;
};

/** Base of everything a tile shows (panels and containers). Not a component:
    each panel class derives from it and from juce::Component; the tile keeps
    the panel as a component and reaches this part by dynamic cast.
    Message thread, but the titles may be replaced from anywhere. */
class FloatingTileContent : public ObjectWithDefaultProperties
{
public:
    enum PanelPropertyId { Type = 0, Title, StyleData, ColourData, LayoutData, Font, FontSize, numPropertyIds };

    /** The five panel colours, written as lower-case hex ARGB text. */
    class ColourHolder : public ObjectWithDefaultProperties
    {
    public:
        enum ColourId { bgColour = 0, textColour, itemColour1, itemColour2, itemColour3, numColourIds };

        ColourHolder();

        juce::var toDynamicObject() const override;
        void fromDynamicObject (const juce::var& object) override;
        juce::var getDefaultProperty (int index) const override;
        int getNumDefaultableProperties() const override { return numColourIds; }
        juce::Identifier getDefaultablePropertyId (int index) const override;

        juce::Colour getColour (int id) const;
        juce::Colour getDefaultColour (int id) const;
        void setColour (int id, juce::Colour c);
        /** Sets the colour and its default. */
        void setDefaultColour (int id, juce::Colour c);

        /** The text a colour is written as: lower-case hex without leading
            zeros; a text that would hold decimal digits only gets a "0x"
            prefix, so that it reads back as the same colour. */
        static juce::String toColourText (juce::uint32 argb);

        /** Reads a colour value as JSON gives it: hex text (any text with a hex
            letter or "x"), decimal text, or an integer; other values give
            nothing. */
        static bool parseColour (const juce::var& value, juce::uint32& result);

    private:
        juce::uint32 colours[numColourIds];
        juce::uint32 defaultColours[numColourIds];
    };

    /** Makes panels by type id for a tile. Three parallel arrays: ids, menu
        option numbers, creators. */
    class Factory
    {
    public:
        using Creator = FloatingTileContent* (*) (FloatingTile* parent);

        /** Appends a type (ignored when the id is already registered). */
        void registerType (const juce::Identifier& id, int menuOption, Creator creator);

        template <class PanelClass>
        void registerType (int menuOption)
        {
            registerType (PanelClass::getPanelId(), menuOption,
                          [] (FloatingTile* p) -> FloatingTileContent* { return new PanelClass (p); });
        }

        /** The menu option numbers of the tile's own icons. */
        enum PopupMenuOptions { LayoutModeIcon = 2, HorizontalIcon = 5, VerticalIcon = 6, TabsIcon = 7, JsonEditorIcon = 21 };

        /** The layout types: "Spacer" 2, "VisibilityToggleBar" 3, "HorizontalTile" 5,
            "VerticalTile" 6, "Tabs" 7. */
        void registerLayoutPanelTypes();

        /** The frontend types, from "Empty" 1 on, as far as their panels exist:
            "Empty" 1, "AudioAnalyser" 28, "Waveform" 57, "MPEPanel" 64,
            "AHDSRGraph" 58, "AboutPagePanel" 55, "PerformanceLabel" 47,
            "MidiOverlayPanel" 13, "ActivityLed" 48, "TooltipPanel" 52,
            "FilterDisplay" 62, "DraggableFilterPanel" 63 and those of the layers above the tiles, each at its
            place in the menu's order ("PresetBrowser" after "Empty",
            "MarkdownPanel" last). */
        void registerFrontendPanelTypes();

        /** Registers the panel types of the layers above the tiles (the preset
            browser: "PresetBrowser" 15; the scripted interface's view:
            "MarkdownPreviewPanel" 61); the frontend
            sets it at start-up, before any tile exists. */
        static void setViewPanelTypes (std::function<void (Factory&)> registerTypes);

        /** Everything the product has; each tile's constructor calls it: the
            layout types, "Note" 8, "RLottieDevPanel" 31, "ExpansionEditBar" 37, the pool tables
            "ImagePool" 41, "MidiFilePool" 45, "AudioFilePool" 42 and
            "SampleMapPool" 44, the frontend types, then
            "PopupButton" 46, "InterfacePanel" 24, "SampleMapBrowser" 56, the global connector 16,
            "TableEditor" 25, "SliderPackEditor" 26 and "Plotter" 27. */
        void registerAllPanelTypes();

        /** The creator of the id, or the first one (the spacer) for an unknown
            id, whose name is logged once. The caller owns the panel. */
        FloatingTileContent* createFromId (const juce::Identifier& id, FloatingTile* parent) const;

        /** A panel for the description's "Type" ("Empty" when missing or
            empty); an empty panel when the description is not an object. The
            caller owns it and lets it read the description. Never null. */
        FloatingTileContent* createFromJSON (const juce::var& description, FloatingTile* parent) const;

        /** The option of the tile's panel; 1 ("Empty") when it holds none. */
        int getMenuOption (const FloatingTile* tile) const;

        /** A drawable of the icon, or nullptr when the icon is empty. */
        static std::unique_ptr<juce::Drawable> getDrawable (int menuOption);

        /** Unknown type names logged so far, each once per program run. */
        static int getNumUnknownTypesLogged();

        /** Logs the name of a type that no panel bears, the first time it is named. */
        static void logUnknownType (const juce::Identifier& id);

        bool contains (const juce::Identifier& id) const { return ids.contains (id); }

        /** The menu option of the id, 0 when the id is not registered. */
        int getOption (const juce::Identifier& id) const;

        /** The icon of a menu option (empty when it has none). */
        static juce::Path getPath (int menuOption);

        const juce::Array<juce::Identifier>& getIds() const noexcept { return ids; }

    private:
        juce::Array<juce::Identifier> ids;
        juce::Array<int> options;
        std::vector<Creator> creators;
    };

    explicit FloatingTileContent (juce::Component* parentTile);
    ~FloatingTileContent() override;

    /** A panel for the description made by the parent tile's factory: an empty
        panel when the description is not an object; never null. */
    static FloatingTileContent* createPanel (const juce::var& description, FloatingTile* parent);

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    virtual juce::String getTitle() const { return getIdentifierForBaseClass().toString(); }
    virtual juce::Identifier getIdentifierForBaseClass() const = 0;
    virtual bool wantsTitleBar() const { return true; }
    virtual void siblingsChanged() {}
    virtual int getFixedWidth() const { return 0; }
    virtual int getFixedHeight() const { return 0; }

    /** Whether the tile may fold this panel. */
    virtual bool canBeFolded() const { return true; }

    /** The tile that holds this panel (null once that tile is gone). */
    FloatingTile* getParentShell() const noexcept { return parent != nullptr ? shell : nullptr; }

    /** Set by the tile that takes the panel. */
    void setParentShell (FloatingTile* newShell);

    /** The engine of the tile, or nullptr without a tile. */
    MainController* getMainController() const;

    /** getFixedWidth() in a VerticalTile, getFixedHeight() in a HorizontalTile, else 0. */
    int getFixedSizeForOrientation() const;

    /** Sets colour id and its default. */
    void setDefaultPanelColour (int id, juce::Colour c) { colourData.setDefaultColour (id, c); }

    void setCustomTitle (const juce::String& t);
    void setDynamicTitle (const juce::String& t);
    juce::String getCustomTitle() const;
    juce::String getDynamicTitle() const;

    /** The dynamic title, else the custom title, else getTitle(). */
    juce::String getBestTitle() const;

    juce::Font getFont() const;
    juce::var getStyleProperty (const juce::Identifier& id, const juce::var& defaultValue) const;

    ColourHolder& getColourHolder() noexcept { return colourData; }
    const ColourHolder& getColourHolder() const noexcept { return colourData; }

    juce::String fontName;
    float fontSize = 14.0f;
    juce::var styleData;

private:
    ColourHolder colourData;
    juce::Component::SafePointer<juce::Component> parent;
    FloatingTile* shell = nullptr;
    mutable juce::SpinLock titleLock;
    juce::String customTitle, dynamicTitle;
};

/** The panel of an empty tile ("Empty"): a faint random colour. */
class EmptyComponent : public juce::Component,
                       public FloatingTileContent,
                       public juce::SettableTooltipClient
{
public:
    explicit EmptyComponent (FloatingTile* parent);

    static juce::Identifier getPanelId();
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    void paint (juce::Graphics& g) override;
    juce::Colour getFillColour() const noexcept { return fillColour; }

private:
    juce::Colour fillColour;
};

/** A panel that paints its background colour ("Spacer"); the factory's
    fallback for unknown types. */
class SpacerPanel : public FloatingTileContent,
                    public juce::Component
{
public:
    explicit SpacerPanel (FloatingTile* parent);

    static juce::Identifier getPanelId();
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    bool wantsTitleBar() const override { return false; }
    bool canBeFolded() const override { return false; }
    void paint (juce::Graphics& g) override;
};

} // namespace orva
