// Fuzz target for the texts a stored interface gives a floating tile and a
// viewport: the input is a tile's "Data" and a viewport's "items". The tile
// keeps an object description that the view's copy matches, and the
// viewport's rows and selection agree with the text's lines.

#include <cstddef>
#include <cstdint>

#include "engine/core/services/BoundedParsing.h"
#include "engine/scripting/content/ScriptFloatingTile.h"
#include "engine/scripting/content/ScriptedViewport.h"
#include "tests/FuzzChecks.h"

namespace
{

using orva::fuzz::check;
using orva::ScriptingApi::Content;
using orva::ScriptingApi::ScriptedViewport;
using orva::ScriptingApi::ScriptFloatingTile;

/** The deepest nesting of arrays and objects in a value (0 for none). */
int nesting (const juce::var& v)
{
    int deepest = 0;

    if (auto* a = v.getArray())
        for (const auto& e : *a)
            deepest = juce::jmax (deepest, nesting (e));
    else if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties())
            deepest = juce::jmax (deepest, nesting (p.value));
    else
        return 0;

    return deepest + 1;
}

void checkTile (Content& content, const juce::String& text)
{
    // Without a name: a detached element of its own.
    const Content::ComponentPtr keep (new ScriptFloatingTile (nullptr, content, {}, 0, 0));
    auto& tile = *static_cast<ScriptFloatingTile*> (keep.get());

    tile.setScriptObjectPropertyWithChangeMessage ("ContentType", "Keyboard");
    tile.setScriptObjectPropertyWithChangeMessage ("Data", text);
    check (tile.getScriptObjectProperty ("Data").toString() == text);

    const auto description = tile.getContentData();
    check (description.getDynamicObject() != nullptr);

    const auto parsed = orva::BoundedParsing::parseJson (text);
    const bool folded = parsed.error.isEmpty() && parsed.value.getDynamicObject() != nullptr && nesting (parsed.value) <= 64;

    if (! folded || ! parsed.value.getDynamicObject()->hasProperty ("Type"))
        check (description["Type"].toString() == "Keyboard");

    if (nesting (description) <= ScriptFloatingTile::maxDescriptionDepth)
        check (juce::JSON::toString (tile.getDescriptionForView(), true) == juce::JSON::toString (description, true));

    // The whole parsed value as the description.
    tile.setContentData (parsed.value);

    if (nesting (parsed.value) <= ScriptFloatingTile::maxDescriptionDepth)
        check (juce::JSON::toString (tile.getDescriptionForView(), true) == juce::JSON::toString (parsed.value, true));
}

void checkViewport (Content& content, const juce::String& text)
{
    const Content::ComponentPtr keep (new ScriptedViewport (nullptr, content, {}, 0, 0));
    auto& viewport = *static_cast<ScriptedViewport*> (keep.get());

    viewport.setScriptObjectPropertyWithChangeMessage ("items", text);
    const auto rows = juce::StringArray::fromLines (text);
    check (viewport.getItemList() == rows);
    check (viewport.getNumItems() == rows.size());

    viewport.setValue (rows.size() - 1);
    check (viewport.getSelectedRow() == rows.size() - 1);
    viewport.setValue (rows.size());
    check (viewport.getSelectedRow() == -1);

    // The tick of the content's update timer, which runs once the interface
    // is shown: the view's update that the value asked for. Without it the
    // content's queue keeps a weak reference to every input's viewport.
    content.getUpdateDispatcher().timerCallback();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);

    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return 0;

    const auto text = juce::String::fromUTF8 (bytes, (int) size);
    static Content::Ptr content (new Content (nullptr));

    checkTile (*content, text);
    checkViewport (*content, text);
    return 0;
}
