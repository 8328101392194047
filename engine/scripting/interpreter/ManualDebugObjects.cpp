/*
 * Describes the members of the scripted mouse event for the editor, without a live event. A table
 * supplies type and description when one member is looked up, while a separate list of names
 * supplies the order in which the members are collected. The two hold the same 19 names in
 * different orders, so a new member has to go into both.
 */
#include "engine/scripting/interpreter/ManualDebugObjects.h"

namespace orva
{

namespace
{
struct EventMember
{
    const char* name;
    const char* type;
    const char* description;
};

// Searched by name only, so the order of the rows has no effect; mouseUp stands third here but
// eighth in the property names.
constexpr EventMember eventMembers[] = {
    { "mouseDownX", "int", "The x - position of the mouse click" },
    { "mouseDownY", "int", "the y - position of the mouse click" },
    { "mouseUp", "bool", "true if the mouse was released" },
    { "x", "int", "the current mouse x - position" },
    { "y", "int", "the current mouse y - position" },
    { "clicked", "bool", "true if the mouse is currently clicked" },
    { "doubleClick", "bool", "true if the mouse is currently double clicked" },
    { "rightClick", "bool", "true if the mouse is currently right clicked" },
    { "drag", "bool", "true if the mouse is currently dragged" },
    { "dragX", "int", "the drag x - delta from the start" },
    { "dragY", "int", "the drag y - delta from the start" },
    { "insideDrag", "bool", "true if the mouse is being dragged inside the component" },
    { "hover", "bool", "true if the mouse is hovering the component" },
    { "result", "int", "the result of the popup menue" },
    { "itemText", "String", "the text of the popup menu" },
    { "shiftDown", "bool", "true if the shift modifier is pressed" },
    { "cmdDown", "bool", "true if the cmd modifier is pressed" },
    { "altDown", "bool", "true if the alt modifier is pressed" },
    { "ctrlDown", "bool", "true if the ctrl modifier is pressed" },
};
} // namespace

DebugInformationBase* ManualEventObject::memberInfo (const juce::Identifier& memberName)
{
    for (const auto& m : eventMembers)
    {
        if (memberName.toString() != m.name)
            continue;

        // Each match allocates a new row, and no pointer to it is kept here. For "dragX" both name
        // and code become "event.dragX" and the data type is "int".
        auto* row = new SettableDebugInfo();
        // The same number that typeNumber() gives for the event object.
        row->type = 2;
        row->name = "event." + juce::String (m.name);
        row->code = row->name;
        row->dataType = m.type;
        row->category = "Event Callback property";
        row->description.append ("\n" + juce::String (m.description), juce::Font (14.0f));
        return row;
    }

    return nullptr;
}

const juce::StringArray& ManualEventObject::getCallbackPropertyNames()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const juce::StringArray names { "mouseDownX", "mouseDownY", "x", "y", "clicked", "doubleClick", "rightClick",
                                           "mouseUp", "drag", "dragX", "dragY", "insideDrag", "hover", "result",
                                           "itemText", "shiftDown", "cmdDown", "altDown", "ctrlDown" };
    return names;
}

void ManualEventObject::collectConstantNames (juce::Array<juce::Identifier>& names) const
{
    for (const auto& n : getCallbackPropertyNames())
        names.add (juce::Identifier (n));
}

} // namespace orva
