/*
 * Shows a script table in a TableEditor and supplies the text and place of its value popup. The
 * constructor joins three parties: the editor listens to the script table, this view listens to
 * the editor's edits, and the editor asks this view for point texts. updateConnectedTable picks
 * the module and the table to edit, at the start and whenever a property that chooses them
 * changes. The edit callbacks store a text and an offset, which the popup code then reads back
 * through getValuePopupText and computeValuePopupPosition.
 */
#include "interface/script_view/TableWrapper.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"
#include "engine/script_processors/JavascriptProcessor.h"
#include "engine/scripting/base/MessageThreadScriptLock.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "interface/script_view/ScriptContentComponent.h"

#include <cmath>

namespace orva::ScriptCreatedComponentWrappers
{

namespace
{

using ST = ScriptingApi::ScriptTable;
using SC = ScriptingApi::Content::ScriptComponent;

// A popup function runs while the mouse drags: it gets little time.
constexpr double popupFunctionTimeLimit = 0.5;

} // namespace

TableWrapper::TableWrapper (ScriptContentComponent& h, int i) : ScriptCreatedComponentWrapper (h, i)
{
    auto* table = getScriptTable();

    if (table == nullptr)
        return;

    auto* mc = h.getEngine();
    auto* edited = table->getCurrentTable();

    // The editor gets a table from the start: the one in use or, if there is none, the component's
    // own. Without an engine it simply has no undo manager.
    auto* editor = new TableEditor (mc != nullptr ? mc->getControlUndoManager() : nullptr,
                                    edited != nullptr ? edited : &table->getTable());
    editor->setName (table->getName().toString());

    juce::WeakReference<ScriptCreatedComponentWrapper> safeThis (this);
    // The function lives in the editor, so the plain editor pointer is valid whenever it runs. The
    // view may go first; then the weak reference is null and the editor's own text is used.
    editor->setPopupTextFunction ([safeThis, editor] (float x, float y)
                                  {
                                      if (auto* w = dynamic_cast<TableWrapper*> (safeThis.get()))
                                          return w->getTextForTablePopup (x, y);

                                      return editor->getPointText (x, y);
                                  });

    // The global look and feel is used for drawing only if it implements the table editor's
    // methods.
    if (mc != nullptr)
        if (auto* methods = dynamic_cast<TableEditor::LookAndFeelMethods*> (mc->getGlobalLookAndFeel()))
            editor->setSpecialLookAndFeel (methods);

    table->addChangeListener (editor);
    // updateConnectedTable and the initial properties find the editor through the base class, so
    // they can run only after this call.
    setComponent (editor);
    editor->addEditListener (this);

    updateConnectedTable();
    applyInitialProperties();
}

TableWrapper::~TableWrapper()
{
    if (auto* editor = getTableEditor())
    {
        // Undoes the constructor's links while the editor still exists. The script table can
        // outlive this view and would otherwise keep a listener that is gone; if the table went
        // first, there is nothing to remove.
        if (auto* table = getScriptTable())
            table->removeChangeListener (editor);

        editor->removeEditListener (this);
        editor->setPopupTextFunction (nullptr);
    }

    popupText = {};
}

juce::String TableWrapper::getTextForTablePopup (float x, float y)
{
    auto* editor = getTableEditor();
    auto* table = getScriptTable();

    if (editor == nullptr)
        return {};

    const auto ownText = [&] { return editor->getPointText (x, y); };
    auto* jp = dynamic_cast<JavascriptProcessor*> (&getHost().getScriptProcessor());
    auto* mc = getHost().getEngine();

    if (table == nullptr || jp == nullptr || mc == nullptr)
        return ownText();

    // The scripting thread may be inside the same engine: the lock is only
    // tried, and a busy engine gives the editor's text for this event.
    const MessageThreadScriptLock sl (mc);

    if (! sl.isLocked())
        return ownText();

    const auto f = table->getTablePopupFunction();
    auto* engine = jp->getScriptEngine();

    // An engine in the middle of a compile is not entered, even with the lock held. The function
    // is looked up under the lock too, right before its use.
    if (! OrvaJavascriptEngine::isScriptFunction (f) || engine == nullptr || engine->compileInProgress)
        return ownText();

    const juce::var args[2] = { juce::var (x), juce::var (y) };
    const ScriptRunLock::Scoped run (engine->getRunLock());
    // The limit belongs to the whole engine, so it is put back straight after the call, before the
    // result is looked at. Otherwise later script calls would run under the short popup limit,
    // also after a failed one.
    const auto previousLimit = engine->executionTimeLimit;
    engine->executionTimeLimit = popupFunctionTimeLimit;

    auto result = juce::Result::ok();
    const auto value = engine->callFunctionObjectDirect (f, juce::var::NativeFunctionArgs (juce::var(), args, 2), &result);
    engine->executionTimeLimit = previousLimit;

    // The script may return any type, a number for instance; it is shown as text. A failed call
    // falls back to the editor's text, so an error still leaves a usable popup.
    return result.wasOk() ? value.toString() : ownText();
}

void TableWrapper::updateConnectedTable()
{
    auto* editor = getTableEditor();
    auto* table = getScriptTable();

    if (editor == nullptr || table == nullptr)
        return;

    // A connected module comes first. A table from elsewhere without such a module is looked up in
    // the script processor itself. With the component's own table, or an owner that is no
    // LookupTableProcessor, this stays null and the editor is connected to nothing.
    LookupTableProcessor* owner = nullptr;

    if (auto* connected = table->getConnectedTableProcessor())
        owner = dynamic_cast<LookupTableProcessor*> (connected);
    else if (table->isUsingOtherTable())
        owner = dynamic_cast<LookupTableProcessor*> (&getHost().getScriptProcessor());

    editor->connectToLookupTableProcessor (owner);
    updateSnapValues();

    // A connected table that has gone leaves the editor on its own table.
    auto* current = table->getCurrentTable();

    if (current == nullptr && ! table->isUsingOtherTable())
        current = &table->getTable();

    // A table that is already being edited isn't set again, so repeated property updates don't
    // disturb the editor.
    if (current != nullptr && editor->getEditedTable() != current)
        editor->setEditedTable (current);
}

void TableWrapper::updateSnapValues()
{
    if (auto* editor = getTableEditor())
        if (auto* table = getScriptTable())
        {
            const auto snap = table->getSnapValues();
            // An empty list clears the editor's; anything but an array changes nothing.
            editor->setSnapValues (snap.isArray() ? snap : juce::var (juce::Array<juce::var>()));
        }
}

void TableWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::applyProperty (propertyIndex, newValue);

    auto* editor = getTableEditor();

    if (editor == nullptr || getScriptTable() == nullptr)
        return;

    using Content = ScriptingApi::Content;

    switch (propertyIndex)
    {
        case SC::Tooltip:
            editor->setTooltip (newValue.toString());
            break;
        case SC::BgColour:
            editor->setColour (TableEditor::backgroundColourId, Content::colourFromVar (newValue));
            editor->repaint();
            break;
        case SC::ItemColour:
            editor->setColour (TableEditor::fillColourId, Content::colourFromVar (newValue));
            editor->repaint();
            break;
        case SC::ItemColour2:
            editor->setColour (TableEditor::lineColourId, Content::colourFromVar (newValue));
            editor->repaint();
            break;
        // These two choose which table is shown, so the connection is made again, and the snap
        // values with it. The parameter id below refreshes the snap values alone.
        case SC::ProcessorId:
        case ST::TableIndex:
            updateConnectedTable();
            break;
        case SC::ParameterId:
            updateSnapValues();
            break;
        case ST::CustomColours:
            editor->setUseFlatDesign ((bool) newValue);
            break;
        default:
            break;
    }
}

void TableWrapper::applyAllProperties()
{
    updateConnectedTable();
}

juce::Point<int> TableWrapper::computeValuePopupPosition (juce::Rectangle<int> bounds) const
{
    // The offset is relative to the editor's corner. An editor at 100, 50 with a point grabbed at
    // 30, 40 has the offset 30, 20 and puts the popup at 130, 70.
    return { bounds.getX() + popupOffset.x, bounds.getY() + popupOffset.y };
}

void TableWrapper::pointGrabbed (juce::Point<int> position, float x, float y)
{
    // Offset and text are stored before the popup opens, as it gets both from this view. The 20
    // pixels lift it clear of the grabbed point.
    popupOffset = { position.x, position.y - 20 };
    popupText = getTextForTablePopup (x, y);

    if (getScriptTable() != nullptr)
        openValuePopup();
}

void TableWrapper::pointReleased()
{
    startValuePopupHideTimer (200);
}

void TableWrapper::pointMoved (juce::Point<int> position, float x, float y)
{
    if (getScriptTable() != nullptr)
    {
        popupText = getTextForTablePopup (x, y);
        openValuePopup();
    }

    popupOffset = { position.x, position.y - 20 };
    // The offset changes after the popup was opened or refreshed above, so the popup has to be
    // placed again to follow the point.
    placeValuePopup();
}

void TableWrapper::curveAdjusted (juce::Point<int> position, float curve)
{
    popupOffset = position;
    // A curve of 0.256 reads "26%". A value that isn't finite reads "0%", since it can't be
    // rounded to an integer.
    popupText = juce::String (std::isfinite (curve) ? juce::roundToInt (curve * 100.0f) : 0) + "%";
    openValuePopup();
    // The timer starts with the adjustment itself, so the popup goes away without waiting for
    // pointReleased.
    startValuePopupHideTimer (200);
}

} // namespace orva::ScriptCreatedComponentWrappers
