/*
 * Lets a script draw widgets: functions it registers by name are called with a graphics object and
 * an object of values, and what they record is replayed into the real juce::Graphics. The drawing
 * overrides of Laf go through draw(), which fills the value object and calls callWithGraphics() on
 * the installed ScriptedLookAndFeel. A false result means that nothing was drawn, and the override
 * falls back to the built-in drawing. Registered functions count only for the compilation that
 * registered them. A spin lock guards them and the font, and script code runs under the script
 * lock with a time limit.
 */
#include "interface/scripted_look/ScriptedLookAndFeel.h"

#include "interface/look/DialogLookAndFeel.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContent.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/api/objects/drawing/DrawingValues.h"
#include "engine/scripting/api/objects/drawing/GraphicsObject.h"
#include "engine/scripting/api/objects/drawing/PathObject.h"
#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/scripting/base/ScriptRunner.h"
#include "engine/scripting/base/MessageThreadScriptLock.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingObjects
{

namespace scripted_laf_detail
{
// The cast is unchecked, so this is only for functions that a ScriptedLookAndFeel registers on
// itself in its constructor.
ScriptedLookAndFeel& lafOf (ApiClass* o) noexcept { return *static_cast<ScriptedLookAndFeel*> (o); }

/** Repaints the widget once the script lock is free, unless it is gone by then. */
void repaintWhenFree (MainController& mc, juce::Component& widget)
{
    MessageThreadScriptLock::callWhenFree (mc, &widget, [safe = juce::Component::SafePointer<juce::Component> (&widget)]
    {
        if (auto* c = safe.getComponent())
            c->repaint();
    });
}

// Widened to 64 bits so that the script gets a positive number: opaque white is 4294967295, where
// an int would give -1.
juce::var colourVar (juce::Colour c) { return juce::var ((juce::int64) c.getARGB()); }

// Both overloads go through a float rectangle, so scripts get areas in one form whichever kind the
// widget uses.
juce::var areaVar (juce::Rectangle<float> r) { return ApiHelpers::getVarRectangle (r); }
juce::var areaVar (juce::Rectangle<int> r) { return ApiHelpers::getVarRectangle (r.toFloat()); }

/** The widget's four engine colours; "itemColour1" or "itemColour" for the first fill. */
void setEngineColours (juce::DynamicObject& o, const juce::Component& c, bool numberedFirstItem)
{
    // The keys don't match the ids by name: "bgColour" carries the outline colour, and the two
    // item colours are the top and bottom of the background.
    o.setProperty ("bgColour", colourVar (getEngineColour (c, EngineColourIds::outline)));
    o.setProperty (numberedFirstItem ? "itemColour1" : "itemColour", colourVar (getEngineColour (c, EngineColourIds::backgroundTop)));
    o.setProperty ("itemColour2", colourVar (getEngineColour (c, EngineColourIds::backgroundBottom)));
    o.setProperty ("textColour", colourVar (getEngineColour (c, EngineColourIds::text)));
}

// For widgets without the engine's colour ids. The four parameters share one type, so a swapped
// pair compiles without a warning; the order is background, first item, second item, text.
void setColours (juce::DynamicObject& o, juce::Colour bg, juce::Colour item, juce::Colour item2, juce::Colour text)
{
    o.setProperty ("bgColour", colourVar (bg));
    o.setProperty ("itemColour", colourVar (item));
    o.setProperty ("itemColour2", colourVar (item2));
    o.setProperty ("textColour", colourVar (text));
}

/** The panel type of the nearest floating tile around the component; empty without one. */
juce::String parentTileType (juce::Component& c)
{
    // Only the nearest tile counts. If it has no panel, or the panel has no valid type, the result
    // is empty and tiles further up aren't searched.
    if (auto* tile = c.findParentComponentOfClass<FloatingTile>())
        if (const auto* panel = tile->getCurrentFloatingPanel())
            if (const auto type = panel->getIdentifierForBaseClass(); type.isValid())
                return type.toString();

    return {};
}

bool isInPresetBrowser (juce::Component& c)
{
    return parentTileType (c) == "PresetBrowser";
}

/** The keys of sliders that both kinds share: "id", "text", "area". */
void setSliderNames (juce::DynamicObject& o, juce::Slider& s)
{
    o.setProperty ("id", s.getComponentID());
    // "text" is the slider's name. Its value as text goes under "valueSuffixString".
    o.setProperty ("text", s.getName());
    o.setProperty ("area", areaVar (s.getLocalBounds()));
}

double normalised (const juce::Slider& s, double x)
{
    // Uses the slider's own range and skew, so the result follows the slider's travel and not the
    // plain ratio of the values.
    return ScriptedLookAndFeel::normalise (x, s.getMinimum(), s.getMaximum(), s.getSkewFactor());
}

/** The four colours of the table editor's drawing. */
void setTableColours (juce::DynamicObject& o, const TableEditor& te)
{
    // In the script's terms "itemColour" is the fill under the curve, "itemColour2" the line and
    // "textColour" the ruler.
    setColours (o, te.findColour (TableEditor::backgroundColourId), te.findColour (TableEditor::fillColourId),
                te.findColour (TableEditor::lineColourId), te.findColour (TableEditor::rulerColourId));
}

// Key of the property a button carries from drawButtonBackground() to drawButtonText(), telling
// whether the script drew it.
const juce::Identifier scriptDrawnFlag ("scriptLookAndFeelDrew");
} // namespace scripted_laf_detail

using namespace scripted_laf_detail;

//==============================================================================
ScriptedLookAndFeel::ScriptedLookAndFeel (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 0),
      font (getDefaultFont()),
      functions (new juce::DynamicObject())
{
    // One graphics object serves all the drawing functions of this look-and-feel, so their
    // recordings must not overlap. callWithGraphics() records under the script lock for that
    // reason.
    graphics = new GraphicsObject (owner, this);

    using V = juce::var;
    // Functions the script can call on this object. Both allocate, hence the flag that keeps them
    // off the audio thread.
    addFunction2 ("registerFunction", notOnAudioThread, [] (ApiClass* o, V name, V f) { lafOf (o).registerFunction (name, f); return V::undefined(); });
    addFunction2 ("setGlobalFont", notOnAudioThread, [] (ApiClass* o, V name, V size)
    {
        // Like the Graphics object's fonts: finite, 0 .. maxFontHeight.
        lafOf (o).setGlobalFont (name.toString(), juce::jlimit (0.0f, DrawingValues::maxFontHeight, DrawingValues::limited (size)));
        return V::undefined();
    });

    // Making the object is enough to install it: the latest one made becomes the controller's
    // current look-and-feel. This comes last, when the function set and the graphics object exist.
    if (auto* mc = owner != nullptr ? owner->getMainControllerForScripting() : nullptr)
        mc->setCurrentScriptLookAndFeel (this);
}

ScriptedLookAndFeel::~ScriptedLookAndFeel()
{
    // Both are released while this object is still whole; the graphics object was created with a
    // pointer to it.
    functions = nullptr;
    graphics = nullptr;
}

// Maps x to 0..1 within start..end and then applies the skew as a power. For x = 5 in 0..20 the
// proportion is 0.25, and a skew of 0.5 turns it into 0.5. Input that makes no sense gives 0, so
// scripts never get NaN from here.
double ScriptedLookAndFeel::normalise (double x, double start, double end, double skew) noexcept
{
    // Written as a negated comparison so that a NaN limit is caught too, along with an empty or
    // reversed range.
    if (! (end > start) || ! std::isfinite (x))
        return 0.0;

    auto proportion = juce::jlimit (0.0, 1.0, (x - start) / (end - start));

    // Limits that are infinite or very far apart can still make the division NaN, which jlimit()
    // lets through.
    if (! std::isfinite (proportion))
        return 0.0;

    // A skew that is zero, negative or not finite is ignored and leaves the linear proportion.
    if (skew != 1.0 && skew > 0.0 && std::isfinite (skew))
        proportion = std::pow (proportion, skew);

    return proportion;
}

juce::Font ScriptedLookAndFeel::getDefaultFont()
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), 14.0f, juce::Font::plain);
}

juce::Identifier ScriptedLookAndFeel::getStaticObjectName()
{
    static const juce::Identifier id ("ScriptLookAndFeel");
    return id;
}

GraphicsObject* ScriptedLookAndFeel::getGraphicsObject() const noexcept
{
    return graphics.get();
}

juce::LookAndFeel* ScriptedLookAndFeel::createLookAndFeel (MainController* mc)
{
    return createDialogLookAndFeel (mc);
}

std::unique_ptr<juce::LookAndFeel> ScriptedLookAndFeel::createGlobalLookAndFeel()
{
    // Each call makes a separate Laf. It starts with this object but looks up the installed one
    // whenever it draws.
    return std::make_unique<Laf> (*this);
}

//==============================================================================
void ScriptedLookAndFeel::registerFunction (const juce::var& name, const juce::var& function)
{
    // Stores the function under its name, replacing an earlier one. An empty name or something
    // that isn't a script function is ignored without a message. Names aren't checked against the
    // known ones, so a misspelt name is stored but not found when a widget asks for the right one.
    const auto text = name.toString();

    if (text.isEmpty() || ! OrvaJavascriptEngine::isScriptFunction (function))
        return;

    // Readers keep the copy they took: the new set is built aside and swapped
    // in. Those of an earlier compilation are not copied: they can't run.
    const auto compilation = getCompilation();
    juce::DynamicObject::Ptr previous;

    {
        // The spin lock covers only the copy of a pointer; the set itself is copied below without
        // it, as that allocates and could keep other threads spinning.
        const juce::SpinLock::ScopedLockType sl (dataLock);

        if (functionsCompilation == compilation)
            previous = functions;
    }

    juce::DynamicObject::Ptr next (previous != nullptr ? new juce::DynamicObject (*previous) : new juce::DynamicObject());
    // Drops the extra reference, so after the swap the old set lives on only in `next` and with
    // readers that still hold it.
    previous = nullptr;

    const juce::Identifier id (text);
    next->setProperty (id, function);

    {
        const juce::SpinLock::ScopedLockType sl (dataLock);
        std::swap (functions, next);
        // Changed under the same lock as the set, because getFunctions() judges the set by this
        // number and has to read a matching pair.
        functionsCompilation = compilation;
        // `next` (the old set) is released after the lock is left
    }

    // Registered anew: its next error is reported again.
    const juce::ScopedLock el (errorLock);
    reportedErrors.remove (id);
}

// Logs a failing function once per compilation. Widgets repaint often, so a broken function would
// otherwise flood the console: if "drawComboBox" fails on 60 repaints in compilation 4, one line
// appears, and the next one comes in compilation 5 or after the function is registered again.
void ScriptedLookAndFeel::reportError (const juce::Identifier& functionName, const juce::String& message)
{
    auto* p = getScriptProcessor();
    auto* jp = dynamic_cast<ScriptRunner*> (p);
    const auto compilation = jp != nullptr ? (juce::int64) jp->getNumCompilations() : (juce::int64) 0;

    {
        // Held only for the lookup and the entry. The logging below runs without it, so a slow log
        // can't block registerFunction().
        const juce::ScopedLock el (errorLock);

        if (const auto* reported = reportedErrors.getVarPointer (functionName))
            if ((juce::int64) *reported == compilation)
                return;

        // Stores the compilation number under the function's name, so a later compilation differs
        // from it and reports again without any reset.
        reportedErrors.set (functionName, compilation);
    }

    auto* processor = dynamic_cast<Processor*> (p);
    const auto line = (processor != nullptr ? processor->getId() + ": " : juce::String())
                    + functionName.toString() + ": " + message;
    juce::Logger::writeToLog (line);

    if (auto* mc = p != nullptr ? p->getMainControllerForScripting() : nullptr)
        mc->getDebugLogger().logMessage (line);
}

void ScriptedLookAndFeel::setGlobalFont (const juce::String& fontName, float fontSize)
{
    // Stays a default font when there is no controller to look the name up. It is declared before
    // the lock, so the old font that the swap puts into it is released after the lock is left.
    juce::Font newFont;

    // At the size asked for, also for a name (such as "Default") whose lookup keeps its own.
    if (auto* p = getScriptProcessor())
        if (auto* mc = p->getMainControllerForScripting())
            newFont = mc->getFontFromString (fontName, fontSize).withHeight (fontSize);

    const juce::SpinLock::ScopedLockType sl (dataLock);
    std::swap (font, newFont);
}

juce::Font ScriptedLookAndFeel::getFont() const
{
    // Returns a copy made under the lock, as setGlobalFont() may swap the font meanwhile.
    const juce::SpinLock::ScopedLockType sl (dataLock);
    return font;
}

juce::uint32 ScriptedLookAndFeel::getCompilation() const
{
    auto* jp = dynamic_cast<ScriptRunner*> (getScriptProcessor());
    // Gives 0 when the processor runs no scripts, which keeps the comparisons in getFunctions()
    // and registerFunction() valid.
    return jp != nullptr ? jp->getNumCompilations() : 0;
}

// Returns the current set, or null if it was registered in an earlier compilation. After
// compilation 4 starts to count, a set from compilation 3 is hidden until the script registers a
// function again. The caller holds its own reference, so the set stays alive and unchanged while
// it is read.
juce::DynamicObject::Ptr ScriptedLookAndFeel::getFunctions() const
{
    juce::DynamicObject::Ptr f;
    juce::uint32 compilation = 0;

    {
        const juce::SpinLock::ScopedLockType sl (dataLock);
        f = functions;
        compilation = functionsCompilation;
    }

    return compilation == getCompilation() ? f : nullptr;
}

juce::var ScriptedLookAndFeel::getFunction (const juce::Identifier& name) const
{
    // Void for an unknown name as well as for an outdated set; callers test the result with
    // isScriptFunction().
    if (auto f = getFunctions())
        return f->getProperty (name);

    return {};
}

bool ScriptedLookAndFeel::isFunctionDefined (const juce::Identifier& name) const
{
    return OrvaJavascriptEngine::isScriptFunction (getFunction (name));
}

// Runs a drawing function and replays its actions into g. False means that nothing was drawn,
// because the function is missing, the script lock is busy or a compile is running, and the caller
// then draws the built-in way. True also covers a function that failed halfway. When the lock or a
// compile was in the way, the widget, or else repaintWhenBusy, is repainted later, so the built-in
// look is only temporary.
bool ScriptedLookAndFeel::callWithGraphics (juce::Graphics& g, const juce::Identifier& functionName,
                                            const juce::var& callObject, juce::Component* widget,
                                            juce::Component* repaintWhenBusy)
{
    // A known widget is the one to repaint; the separate argument only matters for drawings that
    // have none.
    if (widget != nullptr)
        repaintWhenBusy = widget;

    // A cheap first look without the script lock, so names that were never registered don't
    // compete for it on each repaint. It isn't final; the function is fetched again under the
    // lock.
    if (! isFunctionDefined (functionName) || graphics == nullptr)
        return false;

    auto* p = getScriptProcessor();
    auto* mc = p != nullptr ? p->getMainControllerForScripting() : nullptr;
    auto* jp = dynamic_cast<ScriptRunner*> (p);

    if (mc == nullptr || jp == nullptr)
        return false;

    // The locks only while the function records, as a panel's paint routine
    // does: the replay below runs no script, and the audio thread may run
    // the engine meanwhile.
    {
        const MessageThreadScriptLock sl (mc);

        if (! sl.isLocked())
        {
            if (repaintWhenBusy != nullptr)
                scripted_laf_detail::repaintWhenFree (*mc, *repaintWhenBusy);

            return false;
        }

        auto* engine = jp->getScriptEngine();

        // A compile on this thread (which holds the lock already) is not re-entered.
        if (engine == nullptr || engine->compileInProgress)
        {
            if (engine != nullptr && repaintWhenBusy != nullptr)
                scripted_laf_detail::repaintWhenFree (*mc, *repaintWhenBusy);

            return false;
        }

        // Taken under the lock: a compile since the look above may have dropped it.
        const auto f = getFunction (functionName);

        if (! OrvaJavascriptEngine::isScriptFunction (f))
            return false;

        // The script function takes two arguments, the graphics object and the object of values,
        // in this order.
        const juce::var args[2] = { juce::var (graphics.get()), callObject };
        auto result = juce::Result::ok();

        {
            const ScriptRunLock::Scoped run (engine->getRunLock());
            // The limit belongs to the engine and is shared with other calls, so it is changed
            // only inside the run lock and put back before that lock is released.
            const auto previousLimit = engine->executionTimeLimit;
            engine->executionTimeLimit = drawingTimeLimit;

            // What the function recorded before an error is still drawn; the error goes to the console.
            engine->callFunctionObjectDirect (f, juce::var::NativeFunctionArgs (juce::var (this), args, 2), &result);
            engine->executionTimeLimit = previousLimit;
        }

        // A failure is reported but doesn't return: the actions recorded so far are still flushed
        // and replayed.
        if (result.failed())
            reportError (functionName, result.getErrorMessage());

        // Done while the script lock is held, since the next drawing function records into the
        // same graphics object.
        graphics->getDrawHandler().flush();
    }

    // The replay works on a snapshot, so it needs no script lock.
    const DrawActions::Handler::ActionSnapshot snapshot (&graphics->getDrawHandler());
    // Without a widget the clip region gives the size. The right and bottom edges are used and not
    // the width and height: a clip from x = 10 with a width of 50 gives 60, counted from the
    // origin. At least 1 is passed for an empty area.
    const auto area = widget != nullptr ? widget->getLocalBounds() : g.getClipBounds();
    DrawActions::replay (g, snapshot, juce::jmax (1, area.getRight()), juce::jmax (1, area.getBottom()));
    return true;
}

// Calls a function for its result instead of its drawing, with one argument and no graphics
// object. A missing function, a busy lock, a running compile and a script error all give a void
// value. Nothing is called again later, so the caller has to manage with its defaults.
juce::var ScriptedLookAndFeel::callDefinedFunction (const juce::Identifier& functionName, const juce::var& argument)
{
    if (! isFunctionDefined (functionName))
        return {};

    auto* p = getScriptProcessor();
    auto* mc = p != nullptr ? p->getMainControllerForScripting() : nullptr;
    auto* jp = dynamic_cast<ScriptRunner*> (p);

    if (mc == nullptr || jp == nullptr)
        return {};

    // Held to the end of the method, unlike in callWithGraphics(), as no replay follows that could
    // do without it.
    const MessageThreadScriptLock sl (mc);
    auto* engine = jp->getScriptEngine();

    if (! sl.isLocked() || engine == nullptr || engine->compileInProgress)
        return {};

    // Taken under the lock, as in callWithGraphics().
    const auto f = getFunction (functionName);

    if (! OrvaJavascriptEngine::isScriptFunction (f))
        return {};

    const ScriptRunLock::Scoped run (engine->getRunLock());
    const auto previousLimit = engine->executionTimeLimit;
    engine->executionTimeLimit = drawingTimeLimit;

    auto result = juce::Result::ok();
    auto value = engine->callFunctionObjectDirect (f, juce::var::NativeFunctionArgs (juce::var (this), &argument, 1), &result);
    // Put back before the error is reported and on the failing path too.
    engine->executionTimeLimit = previousLimit;

    if (result.failed())
        reportError (functionName, result.getErrorMessage());

    // Whatever a failed call returned is dropped, so callers never work with half a result.
    return result.wasOk() ? value : juce::var();
}

//==============================================================================
ScriptedLookAndFeel::Laf::Laf (ScriptedLookAndFeel& o)
    : object (&o),
      controller (o.getScriptProcessor() != nullptr ? o.getScriptProcessor()->getMainControllerForScripting() : nullptr)
{
}

ScriptedLookAndFeel::Laf::~Laf() = default;

ScriptedLookAndFeel* ScriptedLookAndFeel::Laf::get() const
{
    // Whatever the controller holds now, as the message thread knows it (a
    // preset load clears it on another thread): a Laf that outlives its
    // object draws the built-in way, and one made earlier uses a newer object.
    auto* mc = controller.get();
    // May be null, and may differ from one call to the next when a script is compiled again.
    // Callers therefore ask for it each time and don't keep the pointer.
    auto* current = mc != nullptr ? dynamic_cast<ScriptedLookAndFeel*> (mc->getInstalledScriptLookAndFeel()) : nullptr;

    if (current != object.get())
        object = current;

    return object.get();
}

bool ScriptedLookAndFeel::Laf::functionDefined (const juce::Identifier& name) const
{
    auto* o = get();
    // Says only that a function is registered. Drawing with it can still fail when the lock is
    // busy, so overrides rely on the result of draw() for their fallback.
    return o != nullptr && o->isFunctionDefined (name);
}

bool ScriptedLookAndFeel::Laf::addParentFloatingTile (juce::Component& c, juce::DynamicObject& callObject)
{
    // Adds "parentType" only when there is one, so a script finds the key undefined outside a
    // floating tile. Returns whether it was added.
    const auto type = parentTileType (c);

    if (type.isEmpty())
        return false;

    callObject.setProperty ("parentType", type);
    return true;
}

// The common path of the drawing overrides. The fill callback adds the keys and runs only if the
// function exists, so built-in drawing doesn't pay for building the object. callObjectOut gives
// the caller the object after the script has seen it, which is how createIconImage() reads a
// change back. The result is that of callWithGraphics().
bool ScriptedLookAndFeel::Laf::draw (juce::Graphics& g, const char* name, juce::Component* widget, bool withParentType,
                                     const std::function<void (juce::DynamicObject&)>& fill, juce::var* callObjectOut,
                                     juce::Component* repaintWhenBusy)
{
    const juce::Identifier id (name);

    if (! functionDefined (id))
        return false;

    auto* o = new juce::DynamicObject();
    // Takes ownership at once, so the object is released on any way out; the plain pointer is only
    // for filling it.
    const juce::var callObject (o);
    fill (*o);

    if (withParentType && widget != nullptr)
        addParentFloatingTile (*widget, *o);

    // A var shares its object and doesn't copy it, so what the script sets during the call below
    // shows up in the caller's var.
    if (callObjectOut != nullptr)
        *callObjectOut = callObject;

    return get()->callWithGraphics (g, id, callObject, widget, repaintWhenBusy);
}

void ScriptedLookAndFeel::Laf::drawRotarySlider (juce::Graphics& g, int, int, int width, int height, float,
                                                 float, float, juce::Slider& s)
{
    // A script-drawn knob shows no text box of the framework (also when the function fails).
    if (functionDefined ("drawRotarySlider"))
        s.setTextBoxStyle (juce::Slider::NoTextBox, false, -1, -1);

    // The value is sent in three forms: raw, as 0..1 with the skew applied, and as text from the
    // slider's own conversion.
    const bool drawn = draw (g, "drawRotarySlider", &s, true, [&] (juce::DynamicObject& o)
    {
        setSliderNames (o, s);
        o.setProperty ("value", s.getValue());
        o.setProperty ("valueNormalized", normalised (s, s.getValue()));
        o.setProperty ("valueSuffixString", s.getTextFromValue (s.getValue()));
        o.setProperty ("suffix", s.getTextValueSuffix());
        o.setProperty ("skew", s.getSkewFactor());
        o.setProperty ("min", s.getMinimum());
        o.setProperty ("max", s.getMaximum());
        o.setProperty ("clicked", s.isMouseButtonDown());
        // With false, the mouse being over a child component doesn't count as hovering.
        o.setProperty ("hover", s.isMouseOver (false));
        setEngineColours (o, s, true);
    });

    // The built-in knob takes its state from the slider.
    if (! drawn)
        GlobalOrvaLookAndFeel::drawRotarySlider (g, -1, -1, width, height, -1.0f, -1.0f, -1.0f, s);
}

void ScriptedLookAndFeel::Laf::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                                 float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle style,
                                                 juce::Slider& s)
{
    const bool drawn = draw (g, "drawLinearSlider", &s, true, [&] (juce::DynamicObject& o)
    {
        const auto ownStyle = s.getSliderStyle();
        // Taken from the slider itself. The minimum and maximum values exist only for styles with
        // more than one thumb, so a slider with one thumb gets 0 and 1 in their place.
        const bool twoValues = ownStyle == juce::Slider::TwoValueHorizontal || ownStyle == juce::Slider::TwoValueVertical;
        const auto minValue = twoValues ? s.getMinValue() : 0.0;
        const auto maxValue = twoValues ? s.getMaxValue() : 1.0;

        setSliderNames (o, s);
        o.setProperty ("valueSuffixString", s.getTextFromValue (s.getValue()));
        o.setProperty ("suffix", s.getTextValueSuffix());
        o.setProperty ("skew", s.getSkewFactor());
        o.setProperty ("style", (int) style);
        o.setProperty ("min", s.getMinimum());
        o.setProperty ("max", s.getMaximum());
        o.setProperty ("value", s.getValue());
        o.setProperty ("valueNormalized", normalised (s, s.getValue()));
        o.setProperty ("valueRangeStyleMin", minValue);
        o.setProperty ("valueRangeStyleMax", maxValue);
        o.setProperty ("valueRangeStyleMinNormalized", normalised (s, minValue));
        o.setProperty ("valueRangeStyleMaxNormalized", normalised (s, maxValue));
        o.setProperty ("clicked", s.isMouseButtonDown());
        o.setProperty ("hover", s.isMouseOver (false));
        setEngineColours (o, s, true);
    });

    // The positions are handed on: a two-value slider draws its range from them.
    if (! drawn)
        GlobalOrvaLookAndFeel::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, s);
}

void ScriptedLookAndFeel::Laf::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isHighlighted, bool isDown)
{
    // The highlighted and pressed states come from the caller and the toggle state from the
    // button, so the script and the built-in drawing below see the same state.
    const bool drawn = draw (g, "drawToggleButton", &b, true, [&] (juce::DynamicObject& o)
    {
        o.setProperty ("area", areaVar (b.getLocalBounds()));
        o.setProperty ("text", b.getButtonText());
        o.setProperty ("over", isHighlighted);
        o.setProperty ("down", isDown);
        o.setProperty ("value", b.getToggleState());
        setEngineColours (o, b, true);
    });

    if (! drawn)
        GlobalOrvaLookAndFeel::drawToggleButton (g, b, isHighlighted, isDown);
}

void ScriptedLookAndFeel::Laf::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& backgroundColour,
                                                     bool isHighlighted, bool isDown)
{
    // Registered as "drawDialogButton", which doesn't follow the name of the method. The
    // background is the colour handed in and the text colour is this look-and-feel's own; no item
    // colours are sent.
    const bool drawn = draw (g, "drawDialogButton", &b, true, [&] (juce::DynamicObject& o)
    {
        o.setProperty ("area", areaVar (b.getLocalBounds()));
        o.setProperty ("text", b.getButtonText());
        o.setProperty ("over", isHighlighted);
        o.setProperty ("down", isDown);
        o.setProperty ("value", b.getToggleState());
        o.setProperty ("bgColour", colourVar (backgroundColour));
        o.setProperty ("textColour", colourVar (textColour));
    });

    // The script draws the text with the background: drawButtonText() follows
    // and draws nothing. A button drawn the built-in way (the script lock was
    // busy) gets its built-in text too.
    b.getProperties().set (scriptDrawnFlag, drawn);

    if (drawn)
        return;

    // Buttons in the preset browser have a built-in look of their own; drawButtonText() makes the
    // same choice, so background and text match.
    if (isInPresetBrowser (b))
        drawPresetBrowserButtonBackground (g, b, backgroundColour, isHighlighted, isDown);
    else
        AlertWindowLookAndFeel::drawButtonBackground (g, b, backgroundColour, isHighlighted, isDown);
}

void ScriptedLookAndFeel::Laf::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isHighlighted, bool isDown)
{
    // Both tests are needed. The flag stays on the button, so after a new compilation without the
    // function it could still say true although no script draws the text any more.
    if (functionDefined ("drawDialogButton") && (bool) b.getProperties()[scriptDrawnFlag])
        return;

    if (isInPresetBrowser (b))
        drawPresetBrowserButtonText (g, b, isHighlighted, isDown);
    else
        AlertWindowLookAndFeel::drawButtonText (g, b, isHighlighted, isDown);
}

void ScriptedLookAndFeel::Laf::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                                             int buttonW, int buttonH, juce::ComboBox& box)
{
    const bool drawn = draw (g, "drawComboBox", &box, true, [&] (juce::DynamicObject& o)
    {
        const bool hasItems = box.getNumItems() > 0;
        auto text = box.getText();

        if (text.isEmpty())
            text = hasItems ? box.getTextWhenNothingSelected() : box.getTextWhenNoChoicesAvailable();

        o.setProperty ("area", areaVar (box.getLocalBounds()));
        o.setProperty ("text", text);
        // An id of 0 is how a ComboBox says that nothing is selected.
        o.setProperty ("active", box.getSelectedId() != 0);
        // A box without items counts as disabled for the script, even if the component is enabled.
        o.setProperty ("enabled", box.isEnabled() && hasItems);
        setEngineColours (o, box, true);
    });

    if (! drawn)
        PopupLookAndFeel::drawComboBox (g, width, height, isButtonDown, buttonX, buttonY, buttonW, buttonH, box);
}

void ScriptedLookAndFeel::Laf::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // A script that draws the box draws its text too. Without the function
    // the label is placed again; it stays hidden.
    if (functionDefined ("drawComboBox"))
        label.setVisible (false);
    else
        PopupLookAndFeel::positionComboBoxText (box, label);
}

void ScriptedLookAndFeel::Laf::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    if (functionDefined ("drawComboBox"))
        label.setVisible (false);
    else
        PopupLookAndFeel::drawComboBoxTextWhenNothingSelected (g, box, label);
}

void ScriptedLookAndFeel::Laf::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // No widget is at hand, so the script's drawing area comes from the clip region, there is no
    // "parentType", and a busy lock leads to the built-in background without a later repaint.
    const bool drawn = draw (g, "drawPopupMenuBackground", nullptr, false, [&] (juce::DynamicObject& o)
    {
        o.setProperty ("width", width);
        o.setProperty ("height", height);
    });

    if (! drawn)
        GlobalOrvaLookAndFeel::drawPopupMenuBackground (g, width, height);
}

void ScriptedLookAndFeel::Laf::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                                  bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                                  const juce::String& text, const juce::String& shortcutKeyText,
                                                  const juce::Drawable* icon, const juce::Colour* textColour)
{
    // The shortcut text, the icon and the item's own text colour aren't passed to the script; only
    // the built-in drawing uses them.
    const bool drawn = draw (g, "drawPopupMenuItem", nullptr, false, [&] (juce::DynamicObject& o)
    {
        o.setProperty ("area", areaVar (area));
        o.setProperty ("isSeparator", isSeparator);
        o.setProperty ("isActive", isActive);
        o.setProperty ("isHighlighted", isHighlighted);
        o.setProperty ("isTicked", isTicked);
        o.setProperty ("hasSubMenu", hasSubMenu);
        o.setProperty ("text", text);
    });

    if (! drawn)
        GlobalOrvaLookAndFeel::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                                  shortcutKeyText, icon, textColour);
}

void ScriptedLookAndFeel::Laf::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                              bool isVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                              bool isMouseDown)
{
    const bool drawn = draw (g, "drawScrollbar", &bar, true, [&] (juce::DynamicObject& o)
    {
        // The thumb's position is relative to the start of the bar, so it is added to y or x. A
        // vertical bar at (0, 0), 16 wide, with its thumb at 50 and a size of 40 gives the handle
        // (0, 50, 16, 40).
        const auto handle = isVertical ? juce::Rectangle<int> (x, y + thumbStartPosition, width, thumbSize)
                                       : juce::Rectangle<int> (x + thumbStartPosition, y, thumbSize, height);
        o.setProperty ("area", areaVar (juce::Rectangle<int> (x, y, width, height)));
        o.setProperty ("handle", areaVar (handle));
        o.setProperty ("vertical", isVertical);
        o.setProperty ("over", isMouseOver);
        o.setProperty ("down", isMouseDown);
        o.setProperty ("bgColour", colourVar (bar.findColour (juce::ScrollBar::backgroundColourId)));
        o.setProperty ("itemColour", colourVar (bar.findColour (juce::ScrollBar::thumbColourId)));
        o.setProperty ("itemColour2", colourVar (bar.findColour (juce::ScrollBar::trackColourId)));
    });

    // The framework's own scrollbar, not the engine's.
    if (! drawn)
        juce::LookAndFeel_V3::drawScrollbar (g, bar, x, y, width, height, isVertical, thumbStartPosition, thumbSize,
                                             isMouseOver, isMouseDown);
}

void ScriptedLookAndFeel::Laf::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                             juce::TextLayout& textLayout)
{
    // The script gets the window's area and title only. The laid-out message is used by the
    // built-in drawing.
    const bool drawn = draw (g, "drawAlertWindow", &alert, true, [&] (juce::DynamicObject& o)
    {
        o.setProperty ("area", areaVar (alert.getLocalBounds()));
        o.setProperty ("title", alert.getName());
    });

    if (! drawn)
        AlertWindowLookAndFeel::drawAlertBox (g, alert, textArea, textLayout);
}

juce::Font ScriptedLookAndFeel::Laf::getFont() const
{
    auto* o = get();
    // Falls back to the default font when no script look-and-feel is installed, so the font
    // getters below work at any time.
    return o != nullptr ? o->getFont() : getDefaultFont();
}

// One font set by the script serves menus, boxes, buttons and alert windows. The button height is
// ignored, so the text doesn't scale with the button.
juce::Font ScriptedLookAndFeel::Laf::getPopupMenuFont() { return getFont(); }
juce::Font ScriptedLookAndFeel::Laf::getComboBoxFont (juce::ComboBox&) { return getFont(); }
juce::Font ScriptedLookAndFeel::Laf::getTextButtonFont (juce::TextButton&, int) { return getFont(); }
juce::Font ScriptedLookAndFeel::Laf::getAlertWindowTitleFont() { return getFont(); }
juce::Font ScriptedLookAndFeel::Laf::getAlertWindowMessageFont() { return getFont(); }
juce::Font ScriptedLookAndFeel::Laf::getAlertWindowFont() { return getFont(); }

//==============================================================================
TableEditor::LookAndFeelMethods* ScriptedLookAndFeel::Laf::getTableDefaults (TableEditor& te)
{
    // The editor's component look-and-feel is its own table look; without a
    // table drawing there (or when it is this one) nothing is drawn.
    auto* methods = dynamic_cast<TableEditor::LookAndFeelMethods*> (&te.getLookAndFeel());
    // Laf has several base classes, so both pointers are brought to the same base before they are
    // compared. Without the test, a Laf set as the editor's own look-and-feel would call itself
    // without end.
    return methods != static_cast<TableEditor::LookAndFeelMethods*> (this) ? methods : nullptr;
}

void ScriptedLookAndFeel::Laf::drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area,
                                              float lineThickness)
{
    const bool drawn = draw (g, "drawTablePath", &te, true, [&] (juce::DynamicObject& o)
    {
        // get() can't be null in this callback: draw() runs it only after it has found the
        // function on the installed object. The var on the next line takes ownership of the new
        // path object.
        auto* pathObject = new PathObject (get()->getScriptProcessor());
        const juce::var pathVar (pathObject);
        pathObject->setPath (p);

        o.setProperty ("path", pathVar);
        o.setProperty ("area", areaVar (area));
        o.setProperty ("lineThickness", lineThickness);
        setTableColours (o, te);
    });

    if (! drawn)
        if (auto* defaults = getTableDefaults (te))
            defaults->drawTablePath (g, te, p, area, lineThickness);
}

void ScriptedLookAndFeel::Laf::drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, bool isEdge,
                                               bool isHover, bool isDragged)
{
    const bool drawn = draw (g, "drawTablePoint", &te, true, [&] (juce::DynamicObject& o)
    {
        // The point's rectangle goes under "tablePoint", not under "area" as in the other two
        // table drawings.
        o.setProperty ("tablePoint", areaVar (area));
        o.setProperty ("isEdge", isEdge);
        o.setProperty ("hover", isHover);
        o.setProperty ("clicked", isDragged);
        setTableColours (o, te);
    });

    if (! drawn)
        if (auto* defaults = getTableDefaults (te))
            defaults->drawTablePoint (g, te, area, isEdge, isHover, isDragged);
}

void ScriptedLookAndFeel::Laf::drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area,
                                               float lineThickness, double rulerPosition)
{
    const bool drawn = draw (g, "drawTableRuler", &te, true, [&] (juce::DynamicObject& o)
    {
        o.setProperty ("area", areaVar (area));
        // The position is handed on as it was received, without converting it to pixels.
        o.setProperty ("position", rulerPosition);
        o.setProperty ("lineThickness", lineThickness);
        setTableColours (o, te);
    });

    if (! drawn)
        if (auto* defaults = getTableDefaults (te))
            defaults->drawTableRuler (g, te, area, lineThickness, rulerPosition);
}

//==============================================================================
void ScriptedLookAndFeel::Laf::drawPresetBrowserBackground (juce::Graphics& g, juce::Component& browser)
{
    const bool drawn = draw (g, "drawPresetBrowserBackground", &browser, false, [&] (juce::DynamicObject& o)
    {
        o.setProperty ("area", areaVar (browser.getLocalBounds()));
        // The preset browser's colours are members of this look-and-feel and not colour ids of the
        // component. The same four go to the other preset browser drawings.
        setColours (o, backgroundColour, highlightColour, modalBackgroundColour, textColour);
    });

    if (! drawn)
        PresetBrowserLookAndFeelMethods::drawPresetBrowserBackground (g, browser);
}

void ScriptedLookAndFeel::Laf::drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Rectangle<int> area,
                                                                  const juce::String& emptyText)
{
    const bool drawn = draw (g, "drawPresetBrowserColumnBackground", nullptr, false, [&] (juce::DynamicObject& o)
    {
        o.setProperty ("area", areaVar (area));
        // The text to show for an empty column, as the built-in drawing gets it.
        o.setProperty ("text", emptyText);
        setColours (o, backgroundColour, highlightColour, modalBackgroundColour, textColour);
    });

    if (! drawn)
        PresetBrowserLookAndFeelMethods::drawPresetBrowserColumnBackground (g, area, emptyText);
}

void ScriptedLookAndFeel::Laf::drawPresetBrowserTag (juce::Graphics& g, bool blinking, bool onPreset, bool selected,
                                                     const juce::String& name, juce::Rectangle<int> area)
{
    const bool drawn = draw (g, "drawPresetBrowserTag", nullptr, false, [&] (juce::DynamicObject& o)
    {
        o.setProperty ("area", areaVar (area));
        o.setProperty ("text", name);
        o.setProperty ("blinking", blinking);
        // "value" tells whether the preset carries the tag, while "selected" is the state of the
        // tag itself in the browser.
        o.setProperty ("value", onPreset);
        o.setProperty ("selected", selected);
        setColours (o, backgroundColour, highlightColour, modalBackgroundColour, textColour);
    });

    if (! drawn)
        PresetBrowserLookAndFeelMethods::drawPresetBrowserTag (g, blinking, onPreset, selected, name, area);
}

void ScriptedLookAndFeel::Laf::drawPresetBrowserDialog (juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<int> labelArea,
                                                        const juce::String& title, const juce::String& command)
{
    const bool drawn = draw (g, "drawPresetBrowserDialog", nullptr, false, [&] (juce::DynamicObject& o)
    {
        o.setProperty ("area", areaVar (area));
        o.setProperty ("labelArea", areaVar (labelArea));
        o.setProperty ("title", title);
        // "text" holds the command and "title" the heading; "labelArea" is a separate rectangle
        // from the dialog's "area".
        o.setProperty ("text", command);
        setColours (o, backgroundColour, highlightColour, modalBackgroundColour, textColour);
    });

    if (! drawn)
        PresetBrowserLookAndFeelMethods::drawPresetBrowserDialog (g, area, labelArea, title, command);
}

void ScriptedLookAndFeel::Laf::drawPresetBrowserListItem (juce::Graphics& g, int columnIndex, int rowIndex,
                                                          const juce::String& itemName, juce::Rectangle<int> area,
                                                          bool selected, bool deleteMode, juce::Component* list)
{
    // A row has no component of its own here, so the list is passed as the one to repaint when the
    // script lock is busy; otherwise its rows would keep the built-in look until something else
    // repainted them. deleteMode isn't passed to the script.
    const bool drawn = draw (g, "drawPresetBrowserListItem", nullptr, false, [&] (juce::DynamicObject& o)
    {
        o.setProperty ("area", areaVar (area));
        o.setProperty ("columnIndex", columnIndex);
        o.setProperty ("rowIndex", rowIndex);
        o.setProperty ("text", itemName);
        o.setProperty ("selected", selected);
        setColours (o, backgroundColour, highlightColour, modalBackgroundColour, textColour);
    }, nullptr, list);

    if (! drawn)
        PresetBrowserLookAndFeelMethods::drawPresetBrowserListItem (g, columnIndex, rowIndex, itemName, area, selected, deleteMode);
}

void ScriptedLookAndFeel::Laf::drawPresetBrowserSearchBar (juce::Graphics& g, juce::Rectangle<int> area)
{
    const bool drawn = draw (g, "drawPresetBrowserSearchBar", nullptr, false, [&] (juce::DynamicObject& o)
    {
        auto* icon = new PathObject (get()->getScriptProcessor());
        const juce::var iconVar (icon);
        // Turned and fitted as the built-in bar draws it.
        auto magnifier = createMagnifierPath();
        // Turned first and fitted second: the turn is about the origin and moves the shape, so the
        // fit has to be worked out from the turned path. It ends up within the 18 by 18 square at
        // (6, 5) with its proportions kept.
        magnifier.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi));
        magnifier.applyTransform (magnifier.getTransformToScaleToFit ({ 6.0f, 5.0f, 18.0f, 18.0f }, true));
        icon->setPath (magnifier);

        o.setProperty ("area", areaVar (area));
        setColours (o, backgroundColour, highlightColour, modalBackgroundColour, textColour);
        o.setProperty ("icon", iconVar);
    });

    if (! drawn)
        PresetBrowserLookAndFeelMethods::drawPresetBrowserSearchBar (g, area);
}

void ScriptedLookAndFeel::Laf::drawNumberTag (juce::Graphics& g, juce::Colour& colour, juce::Rectangle<int> area,
                                              int offset, int size, int number)
{
    // -1 never reaches the script.
    const bool drawn = number != -1 && draw (g, "drawNumberTag", nullptr, false, [&] (juce::DynamicObject& o)
    {
        o.setProperty ("area", areaVar (area));
        // Numbers on the tags count from 1 and the script's index from 0, so tag 1 arrives as 0.
        // Colour, offset and size go only to the built-in drawing.
        o.setProperty ("macroIndex", number - 1);
    });

    if (! drawn)
        NumberTag::LookAndFeelMethods::drawNumberTag (g, colour, area, offset, size, number);
}

//==============================================================================
MarkdownStyleData ScriptedLookAndFeel::Laf::getMessageStyle()
{
    // Starts from the built-in style, offers it to the script as an object and reads the answer
    // back. The script has to return an object: changes to the one it was given count only if it
    // returns it. Without a usable answer the built-in style is returned unchanged.
    auto style = MessageWithIcon::LookAndFeelMethods::getMessageStyle();
    const juce::Identifier name ("getAlertWindowMarkdownStyleData");

    if (! functionDefined (name))
        return style;

    auto* o = new juce::DynamicObject();
    const juce::var styleObject (o);
    o->setProperty ("textColour", colourVar (style.textColour));
    o->setProperty ("codeColour", colourVar (style.codeColour));
    o->setProperty ("linkColour", colourVar (style.linkColour));
    o->setProperty ("headlineColour", colourVar (style.headlineColour));
    o->setProperty ("headlineFont", style.getBoldFont().getTypefaceName());
    o->setProperty ("font", style.getFont().getTypefaceName());
    o->setProperty ("fontSize", style.fontSize);

    const auto result = get()->callDefinedFunction (name, styleObject);
    // Points into `result`, which therefore has to stay in scope for the lambdas below.
    auto* r = result.getDynamicObject();

    if (r == nullptr)
        return style;

    // A missing (or undefined) colour keeps the one handed in; a missing font name is "Default".
    const auto readColour = [r] (const char* key, juce::Colour& colour)
    {
        const auto& value = r->getProperty (key);

        if (! value.isVoid() && ! value.isUndefined())
            colour = ScriptingApi::Content::colourFromVar (value);
    };

    readColour ("textColour", style.textColour);
    readColour ("linkColour", style.linkColour);
    readColour ("codeColour", style.codeColour);
    readColour ("headlineColour", style.headlineColour);

    const auto fontName = [r] (const char* key)
    {
        return r->hasProperty (key) ? r->getProperty (key).toString() : juce::String ("Default");
    };

    auto* p = get()->getScriptProcessor();
    auto* mc = p != nullptr ? p->getMainControllerForScripting() : nullptr;

    if (mc != nullptr)
    {
        // Only the typeface comes from the script; the height asked for is that of the built-in
        // headline font.
        style.boldFont = mc->getFontFromString (fontName ("headlineFont"), style.getBoldFont().getHeight());
        style.useSpecialBoldFont = true;
    }

    // Like the Graphics object's font heights: finite, up to maxFontHeight. A size that
    // is missing, no number or not above 0 keeps the one handed in.
    const auto size = DrawingValues::limited (r->getProperty ("fontSize"));

    // The comparison with 0 runs before the upper limit is applied, so a rejected size leaves
    // style.fontSize untouched.
    if (size > 0.0f)
        style.fontSize = juce::jmin (DrawingValues::maxFontHeight, size);

    // Reads the height of boldFont, so it has to stay after the block that sets that font.
    if (mc != nullptr)
        style.f = mc->getFontFromString (fontName ("font"), style.boldFont.getHeight());

    return style;
}

juce::Image ScriptedLookAndFeel::Laf::createIconImage (int type)
{
    // Indexed by the icon type, so the order has to follow the MessageWithIcon types. The range
    // check below keeps the index inside the table.
    static const char* const typeNames[] = { "Info", "Warning", "Question", "Error" };

    auto defaultImage = MessageWithIcon::LookAndFeelMethods::createIconImage (type);

    // A type without an icon gets none, and the script is not asked.
    if (type < MessageWithIcon::information || type > MessageWithIcon::error || ! defaultImage.isValid())
        return defaultImage;

    // As large as the built-in icon and cleared to transparent, so the script's drawing replaces
    // the icon and isn't laid over it.
    juce::Image image (juce::Image::ARGB, defaultImage.getWidth(), defaultImage.getHeight(), true);
    juce::var callObject;
    bool drawn = false;

    {
        // The inner scope ends the Graphics before the image is returned, so its drawing is
        // finished by then. With no widget, the image's bounds serve as the clip region and give
        // the script its size.
        juce::Graphics g (image);

        drawn = draw (g, "drawAlertWindowIcon", nullptr, false, [&] (juce::DynamicObject& o)
        {
            o.setProperty ("type", typeNames[type]);
            o.setProperty ("area", areaVar (image.getBounds()));
        }, &callObject);
    }

    // Also the way out when the script lock is busy: the message then gets the built-in icon.
    if (! drawn)
        return defaultImage;

    // The script removes the icon by setting "type" to -1 (a text reads as 0).
    if ((int) callObject.getProperty ("type", 0) == -1)
        return {};

    return image;
}

} // namespace orva::ScriptingObjects
