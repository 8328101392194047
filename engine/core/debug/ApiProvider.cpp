/*
 * Turns a provider's debug rows into name lookups and hover texts, lays out function descriptions,
 * and connects a holder with the components that show its rows. A hover text goes through the name
 * lookup, whose result keeps the row it came from alive. Holder and component refer to each other
 * weakly, so either may be destroyed first. The description fonts are shared by all providers and
 * may be replaced while texts are being built.
 */
#include "engine/core/debug/ApiProvider.h"

#include <atomic>

namespace orva
{

void ApiProviderBase::typeColourAndLetter (int /*typeNumber*/, juce::Colour& colour, char& letter) const
{
    colour = juce::Colour (0xffffffff);
    letter = 'U';
}

juce::String ApiProviderBase::hoverText (const juce::String& token)
{
    if (const auto o = getDebugInformationForName (token))
        return o->dataTypeText() + " " + o->displayName() + ": " + o->valueText();

    return {};
}

ApiProviderBase::ObjectPtr ApiProviderBase::getDebugInformationForName (const juce::String& token)
{
    // An Identifier must not be made from an empty string, so an empty token leaves before the
    // conversion.
    if (token.isEmpty())
        return nullptr;

    const juce::Identifier id (token);
    const auto numRows = rowCount();

    for (int i = 0; i < numRows; ++i)
    {
        const auto row = rowAt (i);

        // The count is read once before the loop; if the list shrinks meanwhile, the late indices
        // give null.
        if (row == nullptr)
            continue;

        // A hidden match doesn't end the search, so a later row of the same name can still be
        // found. The result points to the object but counts as a reference to the row; an object
        // that the row merely points to gets no longer life from it.
        if (auto* o = row->objectForAction())
            if ((o->objectTypeId() == id || o->instanceId() == id) && ! o->isHiddenFromLookup())
                return ObjectPtr (row, o);
    }

    return nullptr;
}

namespace
{
using FontOfHeight = ApiProviderBase::DescriptionFonts::FontOfHeight;

std::atomic<FontOfHeight> regularFont { nullptr }, boldFont { nullptr }, codeFont { nullptr };

juce::Font descriptionFont (const std::atomic<FontOfHeight>& given, float height, const juce::Font& fallback)
{
    if (auto* f = given.load (std::memory_order_acquire))
        return f (height);

    return fallback;
}
} // namespace

void ApiProviderBase::setDescriptionFonts (const DescriptionFonts& fonts) noexcept
{
    regularFont.store (fonts.regular, std::memory_order_release);
    boldFont.store (fonts.bold, std::memory_order_release);
    codeFont.store (fonts.code, std::memory_order_release);
}

juce::AttributedString ApiProviderBase::createDescriptionText (const juce::String& description,
                                                               const juce::Array<juce::Identifier>& parameterNames)
{
    const auto black = juce::Colour (0xff000000);
    // The height is written twice, for the given function and for the fallback, which is built
    // either way; change both together.
    const auto bold = descriptionFont (boldFont, 14.0f, juce::Font (14.0f, juce::Font::bold));
    const auto code = descriptionFont (codeFont, 14.0f, juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain));

    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.append ("Description: ", bold, black);
    // Black has no saturation, so a brightness of 0.2 gives a dark grey with 0.2 * 255 = 51 in
    // each channel.
    s.append (description, descriptionFont (regularFont, 13.0f, juce::Font (13.0f)), black.withBrightness (0.2f));
    s.append ("\nParameters: ", bold, black);

    for (int i = 0; i < parameterNames.size(); ++i)
    {
        s.append (parameterNames[i].toString(), code, juce::Colour (0xff00008b));

        if (i != parameterNames.size() - 1)
            s.append (", ", bold, black);
    }

    return s;
}

//==============================================================================
ApiProviderBase::ApiComponentBase::ApiComponentBase (Holder* h) : holder (h)
{
    if (h != nullptr)
        h->addRegisteredComponent (this);
}

ApiProviderBase::ApiComponentBase::~ApiComponentBase()
{
    // Unregister before clearing the master reference: the holder's entries are weak and equal
    // this pointer only while they still resolve to it.
    if (auto* h = holder.get())
        h->removeRegisteredComponent (this);

    masterReference.clear();
}

//==============================================================================
void ApiProviderBase::Holder::RepaintUpdater::handleAsyncUpdate()
{
    for (int i = 0; i < holder.registeredComponents.size(); ++i)
        if (auto* c = holder.registeredComponents[i].get())
            c->rowsNeedRepaint();
}

ApiProviderBase::Holder::~Holder()
{
    // From here on getHolder() gives null, so components that outlive the holder skip their
    // unregistration. The pending repaint is cancelled before the list it walks is emptied.
    masterReference.clear();
    repaintUpdater.cancelPendingUpdate();
    registeredComponents.clear();
}

void ApiProviderBase::Holder::sendRebuildMessage()
{
    for (int i = 0; i < registeredComponents.size(); ++i)
        if (auto* c = registeredComponents[i].get())
            c->providerWasRebuilt();
}

void ApiProviderBase::Holder::addRegisteredComponent (ApiComponentBase* c)
{
    registeredComponents.addIfNotAlreadyThere (c);
}

void ApiProviderBase::Holder::removeRegisteredComponent (ApiComponentBase* c)
{
    registeredComponents.removeAllInstancesOf (c);
}

} // namespace orva
