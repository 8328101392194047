/*
 * Writes a module's values into a flat tree entry and applies such entries to a running module
 * tree. restoreModules() takes each entry through checks of shape, registration, target and type;
 * the first that fails adds a line to the refusal list and moves on to the next entry. An entry
 * that passes goes to restoreOwnValues(), which judges each value separately, so one bad value
 * doesn't block the others. Nothing is rolled back: values already applied stay when a later entry
 * is refused.
 */
#include "presets/DataFileRestore.h"

#include <cmath>

#include "ov_core/main_controller/MainController.h"
#include "ov_core/processors/Processor.h"
#include "ov_core/processors/ProcessorIterator.h"
#include "ov_core/services/BoundedParsing.h"
#include "scripting/processors/JavascriptMidiProcessor.h"

namespace orva {

namespace {

const juce::Identifier entryTypeName ("Processor");
const juce::Identifier entryIdName ("ID");
const juce::Identifier entryModuleTypeName ("Type");
const juce::Identifier entryBypassedName ("Bypassed");

juce::String quotedText (const juce::String& text)
{
    return "\"" + text.substring (0, 200) + "\"";
}

/** Bypass and attributes of one module; nothing else of the entry is read. */
void restoreOwnValues (Processor& p, const juce::ValueTree& entry, const juce::String& what, juce::StringArray& refused)
{
    // This and the next check only report; the entry's bypass state and attributes are still
    // applied.
    if (entry.hasProperty ("Script"))
        refused.add (what + ": its script text is not taken; the embedded script stays");

    if (entry.getChildWithName ("ChildProcessors").getNumChildren() > 0)
        refused.add (what + ": its child modules are not taken; the module's children stay as they are");

    if (const auto* stored = entry.getPropertyPointer (entryBypassedName))
    {
        const auto n = BoundedParsing::readFiniteNumber (*stored);

        // Exactly 0 and 1 count: 0.5 is refused rather than rounded.
        if (n.has_value() && (*n == 0.0 || *n == 1.0))
            p.setBypassed (*n != 0.0, juce::sendNotificationAsync);
        else
            refused.add (what + ": \"Bypassed\" is " + quotedText (BoundedParsing::describeValue (*stored, 200)) + ", no 0 or 1; the bypass state is kept");
    }

    bool changed = false;

    // Driven by the module's parameters, not by the entry's properties: a parameter the entry
    // lacks keeps its value, and a property that matches no parameter is ignored without a
    // message.
    for (int i = 0; i < p.getNumParameters(); ++i)
    {
        const auto id = p.getIdentifierForParameterIndex (i);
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
        // With a range of 0 to 1, a stored 1.5 is set as 1 and adds a line; a stored 1 passes
        // without one.
        const auto limited = juce::jlimit ((double) range.minimum, (double) range.maximum, *n);

        if (limited != *n)
            refused.add (what + ": " + quotedText (id.toString()) + " " + juce::String (*n) + " lies outside "
                         + juce::String (range.minimum) + " to " + juce::String (range.maximum) + "; limited");

        // Set without notification, so that the single change message after the loop stands for
        // all attributes of the entry.
        p.setAttribute (i, (float) limited, juce::dontSendNotification);
        changed = true;
    }

    if (changed)
        p.sendChangeMessageFromAnyThread();
}

} // namespace

juce::StringArray DataFileRestore::getRegisteredModuleIds (MainController* mc)
{
    // Without a controller or script the list is empty, and restoreModules() then refuses every
    // entry.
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

        // Leaves out non-finite values, which restoreOwnValues() would refuse. The hasProperty()
        // test keeps a parameter whose id is "Type", "ID" or "Bypassed" from overwriting the
        // fields set above; of two parameters with the same id, the first is stored.
        if (id.isValid() && std::isfinite (value) && ! entry.hasProperty (id))
            entry.setProperty (id, value, nullptr);
    }

    return entry;
}

juce::StringArray DataFileRestore::restoreModules (Processor& root, const juce::ValueTree& modules,
                                                   const juce::StringArray& registeredIds, const juce::String& origin)
{
    juce::StringArray refused;

    // Entries apply in file order, so when two name the same module, the later one's values win.
    for (const auto& entry : modules)
    {
        const auto id = entry.getProperty (entryIdName).toString();
        const auto type = entry.getProperty (entryModuleTypeName).toString();
        const auto what = origin + ": the module " + quotedText (id) + " of type " + quotedText (type);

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

        // Root is treated like a module that wasn't found, even when its id is registered.
        if (target == nullptr || target == &root)
        {
            refused.add (what + " is not below the instrument's root; refused");
            continue;
        }

        // An entry without "Type" reads as empty text and fails here against any module whose type
        // has a name.
        if (target->getType().toString() != type)
        {
            refused.add (what + " names a module of type " + quotedText (target->getType().toString()) + "; refused");
            continue;
        }

        restoreOwnValues (*target, entry, what, refused);
    }

    return refused;
}

} // namespace orva
