#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/dialogs/MessageWithIcon.h"
#include "interface/look/PanelLookAndFeels.h"
#include "engine/core/main_controller/GlobalScriptCompileBroadcaster.h"
#include "engine/scripting/interpreter/ScriptingObject.h"
#include "interface/widgets/TableEditor.h"

namespace orva
{

class MainController;

namespace ScriptingObjects
{

class GraphicsObject;

/** "ScriptLookAndFeel": the interface script's replacement of the drawing of
    standard widgets. A script gets it from Engine.createGlobalScriptLookAndFeel()
    and registers drawing functions under fixed names ("drawRotarySlider",
    "drawToggleButton" ...); the engine-wide look-and-feel (Laf) asks it for
    each widget it draws whether a function of that name exists and, if so,
    has the function record the drawing with this object's Graphics object
    and replays it at once.

    Making it registers it with the main controller as its current script
    look-and-feel, which keeps it and installs a Laf as the global
    look-and-feel until a preset is cleared or a compilation of the owning
    script no longer asks for it.

    Threads: registerFunction() and setGlobalFont() run on the thread of the
    calling script; they replace copies that the message thread reads, under
    a short spin lock. The functions belong to one compilation of the owning
    script: a recompile that reuses the object starts from none, so a
    function it no longer registers is drawn the built-in way. The drawing functions run on the message thread under
    the script lock, which is only tried there: while another thread holds it
    the widget is drawn the built-in way and repainted once the lock is free
    (MessageThreadScriptLock).

    @see GraphicsObject, MessageThreadScriptLock
*/
class ScriptedLookAndFeel : public ConstScriptingObject,
                            public ScriptLookAndFeelSource
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptedLookAndFeel>;

    /** Registers itself with the owner's main controller. */
    explicit ScriptedLookAndFeel (ProcessorWithScriptingContent* owner);
    ~ScriptedLookAndFeel() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** The look-and-feel that alert windows and dialogs use (see
        createDialogLookAndFeel()): a Laf of the controller's current script
        look-and-feel when it has one, else the engine's alert-window look.
        Without a controller the most recently made one is asked. Owned by
        the caller. Message thread. */
    static juce::LookAndFeel* createLookAndFeel (MainController* mc = nullptr);

    //==============================================================================
    // The script methods

    /** Stores a script or inline function under the name (replacing one);
        any other value is ignored. The first one of a compilation of the
        owning script drops those of earlier compilations. */
    void registerFunction (const juce::var& name, const juce::var& function);

    /** The font of the controller's font lookup for that name and size. */
    void setGlobalFont (const juce::String& fontName, float fontSize);

    //==============================================================================
    // What the look-and-feel uses (message thread)

    /** The font of the look-and-feel's font queries; the default typeface at
        14 until setGlobalFont(). Any thread. */
    juce::Font getFont() const;

    /** The engine's default interface typeface at 14. */
    static juce::Font getDefaultFont();

    /** True when a script or inline function is registered under the name
        in the owning script's current compilation. Any thread. */
    bool isFunctionDefined (const juce::Identifier& name) const;

    /** The function registered under the name in the owning script's
        current compilation, or void. Any thread. */
    juce::var getFunction (const juce::Identifier& name) const;

    /** Runs the function of that name with the Graphics object and the call
        object, and replays what it recorded onto g at once. The script and
        run locks are held only while the function records: the replay runs
        with both free. True when the script drew (also when it failed after
        drawing something: what it recorded is drawn). False when no
        function is defined, the script is gone, or the script lock is busy:
        then the widget (when given) is repainted once the lock is free.
        Message thread. */
    bool callWithGraphics (juce::Graphics& g, const juce::Identifier& functionName, const juce::var& callObject,
                           juce::Component* widget = nullptr, juce::Component* repaintWhenBusy = nullptr);

    /** Calls the function of that name with the one argument and returns its
        result; void when there is none, it fails or the script lock is busy.
        Message thread. */
    juce::var callDefinedFunction (const juce::Identifier& functionName, const juce::var& argument);

    GraphicsObject* getGraphicsObject() const noexcept;

    /** The value 0..1 of x in the range start..end with the skew (no
        symmetric skew, no custom conversion); 0 for an empty range. */
    static double normalise (double x, double start, double end, double skew) noexcept;

    // ScriptLookAndFeelSource
    std::unique_ptr<juce::LookAndFeel> createGlobalLookAndFeel() override;

    /** Seconds a drawing function may run on the message thread. */
    static constexpr double drawingTimeLimit = 0.5;

    //==============================================================================
    /** The engine-wide look-and-feel that draws through a script look-and-feel:
        each drawing method asks for its function name; when one is defined
        it builds a call object of the method's parameters (area, texts,
        states, the widget's colours, and "parentType" inside a floating
        tile) and calls callWithGraphics(); when that returns false it draws
        its default (mostly the engine's own look-and-feel; scrollbars as
        the framework draws them, table parts with the editor's own look).
        The script object is the controller's current one, looked up at
        every call. Message thread.
    */
    class Laf : public GlobalOrvaLookAndFeel,
                public PresetBrowserLookAndFeelMethods,
                public TableEditor::LookAndFeelMethods,
                public NumberTag::LookAndFeelMethods,
                public MessageWithIcon::LookAndFeelMethods
    {
    public:
        explicit Laf (ScriptedLookAndFeel& object);
        ~Laf() override;

        /** True when the script look-and-feel has a function of that name. */
        bool functionDefined (const juce::Identifier& name) const;

        /** Sets "parentType" of the call object to the content type of the
            first floating tile that encloses the component; false when there
            is none (or its type is empty). */
        static bool addParentFloatingTile (juce::Component& c, juce::DynamicObject& callObject);

        /** The controller's current script look-and-feel, looked up at every
            call; null when it has none (then every widget is drawn the
            built-in way, with the default font). Message thread. */
        ScriptedLookAndFeel* get() const;

        /** The object's global font, or the default font without one. */
        juce::Font getFont() const;

        // juce::LookAndFeel
        void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float startAngle, float endAngle, juce::Slider& s) override;
        void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                               float maxSliderPos, const juce::Slider::SliderStyle style, juce::Slider& s) override;
        void drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isHighlighted, bool isDown) override;
        void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& backgroundColour,
                                   bool isHighlighted, bool isDown) override;
        void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isHighlighted, bool isDown) override;
        void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                           int buttonW, int buttonH, juce::ComboBox& box) override;
        void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
        void drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label) override;
        void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
        void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                const juce::Colour* textColour) override;
        void drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height, bool isVertical,
                            int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
        void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                           juce::TextLayout& textLayout) override;

        juce::Font getPopupMenuFont() override;
        juce::Font getComboBoxFont (juce::ComboBox& box) override;
        juce::Font getTextButtonFont (juce::TextButton& b, int buttonHeight) override;
        juce::Font getAlertWindowTitleFont() override;
        juce::Font getAlertWindowMessageFont() override;
        juce::Font getAlertWindowFont() override;

        // TableEditor::LookAndFeelMethods
        void drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area,
                            float lineThickness) override;
        void drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, bool isEdge,
                             bool isHover, bool isDragged) override;
        void drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area,
                             float lineThickness, double rulerPosition) override;

        // PresetBrowserLookAndFeelMethods
        void drawPresetBrowserBackground (juce::Graphics& g, juce::Component& browser) override;
        void drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& emptyText) override;
        void drawPresetBrowserTag (juce::Graphics& g, bool blinking, bool onPreset, bool selected,
                                   const juce::String& name, juce::Rectangle<int> area) override;
        void drawPresetBrowserDialog (juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<int> labelArea,
                                      const juce::String& title, const juce::String& command) override;
        void drawPresetBrowserListItem (juce::Graphics& g, int columnIndex, int rowIndex, const juce::String& itemName,
                                        juce::Rectangle<int> area, bool selected, bool deleteMode,
                                        juce::Component* list = nullptr) override;
        void drawPresetBrowserSearchBar (juce::Graphics& g, juce::Rectangle<int> area) override;

        // NumberTag::LookAndFeelMethods
        void drawNumberTag (juce::Graphics& g, juce::Colour& colour, juce::Rectangle<int> area,
                            int offset, int size, int number) override;

        // MessageWithIcon::LookAndFeelMethods
        MarkdownStyleData getMessageStyle() override;
        juce::Image createIconImage (int type) override;

    private:
        /** Calls the function with a call object that fill() completes; false
            when none is defined or the script did not draw. The call object
            is handed back through callObject when it is given. */
        /** repaintWhenBusy: repainted, when there is no widget, once a busy script can draw again. */
        bool draw (juce::Graphics& g, const char* name, juce::Component* widget, bool withParentType,
                   const std::function<void (juce::DynamicObject&)>& fill, juce::var* callObject = nullptr,
                   juce::Component* repaintWhenBusy = nullptr);

        /** The table editor's own drawing interface for the defaults (never this one). */
        TableEditor::LookAndFeelMethods* getTableDefaults (TableEditor& te);

        // The object last looked up, kept while it is in use.
        mutable ScriptedLookAndFeel::Ptr object;
        juce::WeakReference<MainController> controller;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Laf)
    };

private:
    /** The registered functions: a copy replaced as a whole (never changed
        while a reader holds it); null when they are of an earlier
        compilation of the owning script. */
    juce::DynamicObject::Ptr getFunctions() const;

    /** The number of the owning script's current compilation; 0 for an
        owner that isn't compiled. Any thread. */
    juce::uint32 getCompilation() const;

    /** Puts the function's error on the console unless it has reported one
        since its registration in this compilation of the script. */
    void reportError (const juce::Identifier& functionName, const juce::String& message);

    mutable juce::SpinLock dataLock;
    juce::Font font;
    juce::DynamicObject::Ptr functions;
    juce::uint32 functionsCompilation = 0;   // the compilation that registered them
    juce::ReferenceCountedObjectPtr<GraphicsObject> graphics;

    // The names of functions that have reported an error, with the
    // compilation of the script they reported in.
    juce::CriticalSection errorLock;
    juce::NamedValueSet reportedErrors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptedLookAndFeel)
};

} // namespace ScriptingObjects
} // namespace orva
