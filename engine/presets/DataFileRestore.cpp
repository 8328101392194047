/*
 * Exports the plain values of a module as a value tree and applies such trees back to a running
 * instrument, one entry at a time, without touching its structure. Each entry has to pass the
 * checks on form, registered id, place below the root and type before its bypass state and
 * attributes are set, and whatever is turned down or limited becomes a line in the returned
 * report. InterfaceBoundary answers a related question for mappings: it collects the learnable
 * controls and registered ids once, when it is made, and later queries read that snapshot.
 */
#include "engine/presets/DataFileRestore.h"

#include <cmath>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/scripting/content/ScriptButton.h"
#include "engine/scripting/content/ScriptComboBox.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "engine/scripting/content/ScriptSlider.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

namespace orva {

namespace {

// exportModuleValues() writes these names and restoreModules() looks them up, so changing one
// makes entries stored earlier unreadable.
const juce::Identifier entryTypeName ("Processor");
const juce::Identifier entryIdName ("ID");
const juce::Identifier entryModuleTypeName ("Type");
const juce::Identifier entryBypassedName ("Bypassed");

// The text comes from the data file, so it is cut at 200 characters to keep each report line
// short.
juce::String quotedText (const juce::String& text)
{
    return "\"" + text.substring (0, 200) + "\"";
}

/** Bypass and attributes of one module; nothing else of the entry is read. */
void restoreOwnValues (Processor& p, const juce::ValueTree& entry, const juce::String& what, juce::StringArray& refused)
{
    // This check and the next two only report. The function goes on afterwards, so an entry with a
    // script still gets its bypass state and attributes applied.
    if (entry.hasProperty ("Script"))
        refused.add (what + ": its script text is not taken; the embedded script stays");

    if (entry.getChildWithName ("ChildProcessors").getNumChildren() > 0)
        refused.add (what + ": its child modules are not taken; the module's children stay as they are");

    if (entry.getChildWithName ("Networks").isValid())
        refused.add (what + ": its node networks are not taken; the module's networks stay as they are");

    if (const auto* stored = entry.getPropertyPointer (entryBypassedName))
    {
        const auto n = BoundedParsing::readFiniteNumber (*stored);

        // Only exactly 0 or 1 counts: a stored 0.5 or 2 is reported and the module keeps its
        // state. An entry without the property leaves the bypass alone and adds no line.
        if (n.has_value() && (*n == 0.0 || *n == 1.0))
            p.setBypassed (*n != 0.0, juce::sendNotificationAsync);
        else
            refused.add (what + ": \"Bypassed\" is " + quotedText (BoundedParsing::describeValue (*stored, 200)) + ", no 0 or 1; the bypass state is kept");
    }

    bool changed = false;

    for (int i = 0; i < p.getNumParameters(); ++i)
    {
        const auto id = p.getIdentifierForParameterIndex (i);
        // The loop asks for the module's own parameter ids, so a property of the entry that
        // matches none of them has no effect and is not reported.
        const auto* stored = id.isValid() ? entry.getPropertyPointer (id) : nullptr;

        if (stored == nullptr)
            continue;

        const auto n = BoundedParsing::readFiniteNumber (*stored);

        if (! n.has_value())
        {
            refused.add (what + ": " + quotedText (id.toString()) + " is " + quotedText (BoundedParsing::describeValue (*stored, 200))
                         + ", no finite number; the value is kept");
            continue;
        }

        const auto range = p.getAttributeRange (i);
        // With a range of 0 to 1, a stored 1.5 is set as 1 and reported, while 0.5 passes
        // unchanged and adds no line.
        const auto limited = juce::jlimit ((double) range.minimum, (double) range.maximum, *n);

        if (limited != *n)
            refused.add (what + ": " + quotedText (id.toString()) + " " + juce::String (*n) + " lies outside "
                         + juce::String (range.minimum) + " to " + juce::String (range.maximum) + "; limited");

        // Each value is set without a notification; the single change message after the loop
        // covers them all, and is left out when the entry held no usable attribute.
        p.setAttribute (i, (float) limited, juce::dontSendNotification);
        changed = true;
    }

    if (changed)
        p.sendChangeMessageFromAnyThread();
}

/** The range a learnable control of the interface drives its value through;
    nothing for a kind without MIDI learn or with learn switched off. */
std::optional<juce::Range<double>> findLearnableRange (const ScriptingApi::Content::ScriptComponent& c)
{
    static const juce::Identifier enableMidiLearn ("enableMidiLearn");

    if (! (bool) c.getScriptObjectProperty (enableMidiLearn))
        return {};

    const auto finiteRange = [&c] (int minIndex, int maxIndex) -> std::optional<juce::Range<double>>
    {
        const auto lo = BoundedParsing::readFiniteNumber (c.getScriptObjectPropertyByIndex (minIndex));
        const auto hi = BoundedParsing::readFiniteNumber (c.getScriptObjectPropertyByIndex (maxIndex));

        if (! lo.has_value() || ! hi.has_value())
            return {};

        // The two ends are sorted because a juce::Range built with its end below its start
        // collapses to an empty one. A control with Min 10 and Max 2 gives 2 to 10.
        return juce::Range<double> (juce::jmin (*lo, *hi), juce::jmax (*lo, *hi));
    };

    using SC = ScriptingApi::Content::ScriptComponent;

    if (dynamic_cast<const ScriptingApi::ScriptSlider*> (&c) != nullptr)
        return finiteRange (SC::Min, SC::Max);

    if (dynamic_cast<const ScriptingApi::ScriptButton*> (&c) != nullptr)
        return juce::Range<double> (0.0, 1.0);

    // Item ids count from 1, as the control's own range does.
    if (auto* box = dynamic_cast<const ScriptingApi::ScriptComboBox*> (&c))
        return juce::Range<double> (1.0, (double) juce::jmax (2, box->getItemList().size()));

    if (dynamic_cast<const ScriptingApi::ScriptPanel*> (&c) != nullptr)
    {
        const auto r = finiteRange (SC::Min, SC::Max);
        // Unlike a slider, a panel always gets a usable range: if Min or Max is no finite number,
        // or both are equal, it falls back to 0 to 1.
        return r.has_value() && ! r->isEmpty() ? r : std::optional<juce::Range<double>> (juce::Range<double> (0.0, 1.0));
    }

    return {};
}

} // namespace

juce::StringArray DataFileRestore::getRegisteredModuleIds (MainController* mc)
{
    auto* script = mc != nullptr ? mc->getFrontInterfaceScript() : nullptr;
    return script != nullptr ? script->getUserPresetModuleIds() : juce::StringArray();
}

juce::ValueTree DataFileRestore::exportModuleValues (Processor& p)
{
    juce::ValueTree entry (entryTypeName);
    entry.setProperty (entryModuleTypeName, p.getType().toString(), nullptr);
    entry.setProperty (entryIdName, p.getId(), nullptr);
    entry.setProperty (entryBypassedName, p.isBypassed(), nullptr);

    for (int i = 0; i < p.getNumParameters(); ++i)
    {
        const auto id = p.getIdentifierForParameterIndex (i);
        const auto value = (double) p.getAttribute (i);

        // Type, ID and Bypassed are already set here, so a parameter with one of those ids can't
        // overwrite them, and of two parameters sharing an id the first is kept. Infinite and NaN
        // values are left out, since the restore would refuse them.
        if (id.isValid() && std::isfinite (value) && ! entry.hasProperty (id))
            entry.setProperty (id, value, nullptr);
    }

    return entry;
}

juce::StringArray DataFileRestore::restoreModules (Processor& root, const juce::ValueTree& modules,
                                                   const juce::StringArray& registeredIds, const juce::String& origin)
{
    juce::StringArray refused;

    for (const auto& entry : modules)
    {
        const auto id = entry.getProperty (entryIdName).toString();
        const auto type = entry.getProperty (entryModuleTypeName).toString();
        const auto what = origin + ": the module " + quotedText (id) + " of type " + quotedText (type);

        // This comes first because the later checks and their messages need an id. A refused entry
        // never stops the loop; the entries after it are still tried.
        if (! entry.hasType (entryTypeName) || id.isEmpty())
        {
            refused.add (origin + ": a " + quotedText (entry.getType().toString()) + " without a module id stands where a module state belongs; refused");
            continue;
        }

        if (! registeredIds.contains (id))
        {
            refused.add (what + " is not one the interface stores with presets; refused");
            continue;
        }

        auto* target = findFirstProcessorWithId (&root, id);

        // The search starts at the root and may return it, so the root is excluded here even when
        // its id is registered.
        if (target == nullptr || target == &root)
        {
            refused.add (what + " is not below the instrument's root; refused");
            continue;
        }

        // Attributes are matched by parameter id, so values stored for another type of module
        // could land on parameters that merely share an id.
        if (target->getType().toString() != type)
        {
            refused.add (what + " names a module of type " + quotedText (target->getType().toString()) + "; refused");
            continue;
        }

        restoreOwnValues (*target, entry, what, refused);
    }

    return refused;
}

//==============================================================================
DataFileRestore::InterfaceBoundary::InterfaceBoundary (MainController* mc)
    : root (mc != nullptr ? mc->getMainSynthChain() : nullptr),
      registeredIds (getRegisteredModuleIds (mc))
{
    auto* script = mc != nullptr ? mc->getFrontInterfaceScript() : nullptr;
    auto* content = script != nullptr ? script->getScriptingContent() : nullptr;

    // Without interface content both control lists stay empty and interfaceScript stays null, so
    // no module matches it. Registered ids are already filled and still count.
    if (content == nullptr)
        return;

    interfaceScript = script;

    for (int i = 0; i < content->getNumComponents(); ++i)
    {
        if (auto* c = content->getComponent (i))
        {
            if (const auto range = findLearnableRange (*c))
            {
                // The key is the component index, which getExposedRange() looks up with the
                // attribute index of the interface script. Components without a learnable range
                // have no key, so indices may have gaps.
                controls[i] = *range;
                controlNames.add (c->getName().toString());
            }
        }
    }
}

bool DataFileRestore::InterfaceBoundary::isRegistered (const Processor& p) const
{
    return &p != root && registeredIds.contains (p.getId());
}

std::optional<juce::Range<double>> DataFileRestore::InterfaceBoundary::getExposedRange (Processor& p, int attributeIndex,
                                                                                         juce::String& why) const
{
    // The interface script is decided in this branch alone: even if its id is registered, an
    // attribute that belongs to no learnable control stays closed.
    if (&p == interfaceScript)
    {
        if (auto found = controls.find (attributeIndex); found != controls.end())
            return found->second;

        why = "no control of the interface that offers MIDI learn";
        return {};
    }

    // The index comes from the mapping, so it is checked against the module before its range is
    // asked for.
    if (isRegistered (p) && isAttributeOf (&p, attributeIndex))
    {
        const auto range = p.getAttributeRange (attributeIndex);
        return juce::Range<double> (juce::jmin (range.minimum, range.maximum), juce::jmax (range.minimum, range.maximum));
    }

    why = "no control of the interface drives it, and the interface stores no such module with presets";
    return {};
}

bool DataFileRestore::InterfaceBoundary::exposesMpeModulator (Processor& p, juce::String& why) const
{
    // A control named "Cutoff" exposes the modulator with the id "CutoffMPE". The comparison is
    // exact, including case.
    for (const auto& name : controlNames)
        if (p.getId() == name + "MPE")
            return true;

    if (isRegistered (p))
        return true;

    why = "no control of the interface offers it as its gesture";
    return false;
}

juce::StringArray DataFileRestore::withOrigin (const juce::String& origin, const juce::StringArray& lines)
{
    juce::StringArray result;

    for (const auto& line : lines)
        result.add (origin + ": " + line);

    return result;
}

} // namespace orva
