#pragma once

#include "engine/core/debug/DebugableObject.h"

namespace orva
{

/** Stands in for the graphics object "g" of panel paint routines, which exists
    only while a routine runs, so that the editor knows its name. */
class ManualGraphicsObject : public DebugableObjectBase
{
public:
    juce::Identifier objectTypeId() const override { return "Graphics"; }
    juce::Identifier instanceId() const override { return "g"; }
};

/** Stands in for the mouse-event object "event" of panel mouse callbacks and
    describes its members. */
class ManualEventObject : public DebugableObjectBase
{
public:
    juce::Identifier objectTypeId() const override { return "event"; }
    juce::Identifier instanceId() const override { return "event"; }
    int typeNumber() const override { return 2; }

    /** A new row "event.<member>" with its type and description; null for an
        unknown member (the names are case-sensitive). */
    DebugInformationBase* memberInfo (const juce::Identifier& memberName) override;

    /** The 19 member names in the order of the mouse-callback properties. */
    void collectConstantNames (juce::Array<juce::Identifier>& names) const override;

    /** The mouse-callback property names, "mouseDownX" first. */
    static const juce::StringArray& getCallbackPropertyNames();
};

} // namespace orva
