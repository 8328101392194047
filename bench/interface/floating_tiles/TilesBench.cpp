// Layout of a generated tile tree after a resize, against nested
// juce::FlexBoxes that lay out the same tree with the same shares in the same
// run. Each container row holds absolute tiles, relative tiles and one nested
// container; the tiles of a container are separated by 4 px gaps like the
// resizers. Lines: case=<name> ... ratio=<ours / flexbox>. Then loads of one
// wide row of tiles and of tabs at two lengths, with the ratio of their time
// per tile.

#include "interface/floating_tiles/FloatingTileContainer.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace
{

struct Shape
{
    int depth;           // containers along the chain
    int childrenPerContainer;
};

double shareOf (int i) { return -(1.0 + (double) (i % 4)); }
bool isAbsolute (int i) { return i % 3 == 0; }
double absoluteSizeOf (int i) { return 18.0 + (double) (i % 5); }

/** The layout JSON: a chain of containers, rows and columns in turn. */
juce::var makeLayout (const Shape& s, int level, int& numTiles)
{
    auto* obj = new juce::DynamicObject();
    juce::var result (obj);
    ++numTiles;

    if (level == s.depth)
    {
        obj->setProperty ("Type", "Spacer");
        return result;
    }

    obj->setProperty ("Type", level % 2 == 0 ? "HorizontalTile" : "VerticalTile");
    juce::Array<juce::var> content;
    const auto nested = s.childrenPerContainer / 2;

    for (int i = 0; i < s.childrenPerContainer; ++i)
    {
        juce::var child;

        if (i == nested)
            child = makeLayout (s, level + 1, numTiles);
        else
        {
            auto* leaf = new juce::DynamicObject();
            leaf->setProperty ("Type", "Spacer");
            child = juce::var (leaf);
            ++numTiles;
        }

        auto* layout = new juce::DynamicObject();
        const auto size = i == nested ? -3.0 : (isAbsolute (i) ? absoluteSizeOf (i) : shareOf (i));
        layout->setProperty ("Size", size);

        if (i == nested && level + 1 < s.depth)
            layout->setProperty ("Folded", -1); // no title bar over a nested container

        child.getDynamicObject()->setProperty ("LayoutData", juce::var (layout));
        content.add (child);
    }

    obj->setProperty ("Content", content);
    return result;
}

/** The same tree as plain components laid out by nested flex boxes. */
struct FlexNode
{
    juce::Component component;
    juce::FlexBox box;
    std::vector<std::unique_ptr<FlexNode>> children;
    std::vector<std::unique_ptr<juce::Component>> gaps;

    void layout()
    {
        box.performLayout (component.getLocalBounds());

        for (auto& c : children)
            if (! c->children.empty())
                c->layout();
    }
};

std::unique_ptr<FlexNode> makeFlex (const Shape& s, int level)
{
    auto node = std::make_unique<FlexNode>();

    if (level == s.depth)
        return node;

    const auto column = level % 2 == 0;
    node->box.flexDirection = column ? juce::FlexBox::Direction::column : juce::FlexBox::Direction::row;
    node->box.flexWrap = juce::FlexBox::Wrap::noWrap;
    node->box.alignItems = juce::FlexBox::AlignItems::stretch;
    const auto nested = s.childrenPerContainer / 2;

    for (int i = 0; i < s.childrenPerContainer; ++i)
    {
        if (i > 0)
        {
            node->gaps.push_back (std::make_unique<juce::Component>());
            node->component.addAndMakeVisible (node->gaps.back().get());
            node->box.items.add (juce::FlexItem (*node->gaps.back()).withFlex (0.0f, 0.0f, 4.0f));
        }

        auto child = i == nested ? makeFlex (s, level + 1) : std::make_unique<FlexNode>();
        node->component.addAndMakeVisible (child->component);

        juce::FlexItem item (child->component);

        if (i != nested && isAbsolute (i))
            item = item.withFlex (0.0f, 0.0f, (float) absoluteSizeOf (i));
        else
            item = item.withFlex ((float) (i == nested ? 3.0 : -shareOf (i)), 1.0f, 0.0f);

        item = column ? item.withMinHeight (16.0f) : item.withMinWidth (16.0f);
        node->box.items.add (item);
        node->children.push_back (std::move (child));
    }

    return node;
}

template <typename Fn>
double bestSeconds (int repetitions, int iterations, Fn&& fn)
{
    double best = 1.0e30;

    for (int r = 0; r < repetitions; ++r)
    {
        const auto start = std::chrono::steady_clock::now();

        for (int i = 0; i < iterations; ++i)
            fn (i);

        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = juce::jmin (best, elapsed.count() / (double) iterations);
    }

    return best;
}

const juce::Rectangle<int> sizes[] = { { 0, 0, 1600, 1200 }, { 0, 0, 1280, 960 } };

struct Result
{
    int numTiles = 0;
    double loadSeconds = 0.0, oursSeconds = 0.0, flexSeconds = 0.0;
};

Result run (const Shape& s)
{
    Result r;
    const auto json = juce::JSON::toString (makeLayout (s, 0, r.numTiles), true);

    orva::FloatingTile root (nullptr, nullptr, {});
    root.setBounds (sizes[0]);

    r.loadSeconds = bestSeconds (3, 5, [&] (int)
    {
        orva::FloatingTile fresh (nullptr, nullptr, {});
        fresh.setBounds (sizes[0]);
        fresh.loadFromJSON (json);
    });

    root.loadFromJSON (json);

    auto flex = makeFlex (s, 0);
    flex->component.setBounds (sizes[0]);
    flex->layout();

    // the two in turn, so that both see the same load of the machine
    r.oursSeconds = r.flexSeconds = 1.0e30;

    for (int rep = 0; rep < 15; ++rep)
    {
        r.oursSeconds = juce::jmin (r.oursSeconds, bestSeconds (1, 200, [&] (int i) { root.setBounds (sizes[(i + 1) % 2]); }));
        r.flexSeconds = juce::jmin (r.flexSeconds, bestSeconds (1, 200, [&] (int i)
        {
            flex->component.setBounds (sizes[(i + 1) % 2]);
            flex->layout();
        }));
    }

    return r;
}

/** A load of one container that holds n tiles of the type ("Spacer" in a
    row, "Empty" behind tabs): the time of the read and the layout after it. */
double wideLoadSeconds (const char* containerType, const char* tileType, int n)
{
    auto* obj = new juce::DynamicObject();
    const juce::var layout (obj);
    obj->setProperty ("Type", containerType);
    juce::Array<juce::var> content;

    for (int i = 0; i < n; ++i)
    {
        auto* tile = new juce::DynamicObject();
        tile->setProperty ("Type", tileType);
        content.add (juce::var (tile));
    }

    obj->setProperty ("Content", content);
    const auto json = juce::JSON::toString (layout, true);

    return bestSeconds (3, 1, [&] (int)
    {
        orva::FloatingTile fresh (nullptr, nullptr, {});
        fresh.setBounds (sizes[0]);
        fresh.loadFromJSON (json);
    });
}

} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;

    const auto d8 = run ({ 8, 37 });
    const auto d12 = run ({ 12, 25 });

    for (const auto& [name, r] : { std::make_pair ("layout_300_tiles_depth_8", d8), std::make_pair ("layout_300_tiles_depth_12", d12) })
        std::printf ("case=%s tiles=%d ours_us=%.2f flexbox_us=%.2f load_ms=%.3f ratio=%.3f\n", name, r.numTiles,
                     r.oursSeconds * 1e6, r.flexSeconds * 1e6, r.loadSeconds * 1e3, r.oursSeconds / r.flexSeconds);

    const auto perTile8 = d8.oursSeconds / d8.numTiles;
    const auto perTile12 = d12.oursSeconds / d12.numTiles;
    std::printf ("case=per_tile_depth_12_vs_8 depth8_ns=%.1f depth12_ns=%.1f ratio=%.3f\n", perTile8 * 1e9,
                 perTile12 * 1e9, perTile12 / perTile8);

    // Wide containers: a load's time per tile stays the same when the row
    // (or the row of tabs) gets four times longer.
    const auto row250 = wideLoadSeconds ("HorizontalTile", "Spacer", 250), row1000 = wideLoadSeconds ("HorizontalTile", "Spacer", 1000);
    const auto tabs50 = wideLoadSeconds ("Tabs", "Empty", 50), tabs200 = wideLoadSeconds ("Tabs", "Empty", 200);
    std::printf ("case=row_of_tiles load_250_ms=%.3f load_1000_ms=%.3f per_tile_ratio=%.3f\n", row250 * 1e3, row1000 * 1e3,
                 (row1000 / 1000.0) / (row250 / 250.0));
    std::printf ("case=row_of_tabs load_50_ms=%.3f load_200_ms=%.3f per_tab_ratio=%.3f\n", tabs50 * 1e3, tabs200 * 1e3,
                 (tabs200 / 200.0) / (tabs50 / 50.0));
    return 0;
}
