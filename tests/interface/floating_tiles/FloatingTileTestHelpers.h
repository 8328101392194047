#pragma once

#include "interface/look/MessageWindow.h"
#include "interface/floating_tiles/FloatingTileContainer.h"

#include <functional>
#include <vector>

namespace orva::test
{

/** Catches the message boxes a test's actions show. */
struct CapturedMessages
{
    CapturedMessages()
    {
        setMessageWindowPresenter ([this] (const juce::String& title, const juce::String& text, int icon)
                                   { messages.push_back ({ title, text, icon }); });
    }

    ~CapturedMessages() { setMessageWindowPresenter ({}); }

    struct Message
    {
        juce::String title, text;
        int icon = 0;
    };

    std::vector<Message> messages;
};

/** A tile by its path of slot numbers below the root. */
inline FloatingTile* tileAt (FloatingTile& root, std::initializer_list<int> path)
{
    auto* t = &root;

    for (auto i : path)
    {
        auto* c = t != nullptr ? t->getContainer() : nullptr;
        t = c != nullptr ? c->getComponent (i) : nullptr;
    }

    return t;
}

/** Every tile of a tree, depth first. */
inline void forEachTile (FloatingTile& t, const std::function<void (FloatingTile&)>& f)
{
    f (t);

    if (auto* c = t.getContainer())
        for (int i = 0; i < c->getNumComponents(); ++i)
            forEachTile (*c->getComponent (i), f);
}

inline juce::Rectangle<int> boundsInRoot (FloatingTile& root, juce::Component& c)
{
    return root.getLocalArea (&c, c.getLocalBounds());
}

} // namespace orva::test
