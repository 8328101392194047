// The effects of layers on their pixels, replayed end to end: the blurs beside
// plain reference filters written here, grey conversion, masks, noise, nested
// layers, and what a repaint of an unchanged layer allocates.

#include "engine/scripting/interpreter/PostEffectRenderer.h"
#include "engine/scripting/api/objects/drawing/ScriptedDrawActions.h"
#include "tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orva
{
namespace
{
namespace SD = ScriptedDrawActions;
namespace SP = ScriptedPostDrawActions;

/** Raw bytes of an ARGB image, four a pixel in memory order (b, g, r, a). */
using Bytes = std::vector<int>;

// A byte of pixel (x, y) ends up at index (y * width + x) * 4 + c, because rows are read from the
// top and pixels from the left. The reference filters and the pixel checks below index by this
// formula. Going through getPixelPointer keeps padding at the end of a line out of the result.
Bytes bytesOf (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    Bytes bytes;

    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            for (int c = 0; c < 4; ++c)
                bytes.push_back (data.getPixelPointer (x, y)[c]);

    return bytes;
}

/** A premultiplied ARGB image of varied pixels: every colour byte within its alpha. */
juce::Image fixture (int width, int height, juce::uint32 seed)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            auto* px = data.getPixelPointer (x, y);
            // The unsigned product wraps at 2^32, so one seed gives the same pixels on every run.
            // The callers take the top byte because the low bits of such a generator repeat after
            // few steps.
            seed = seed * 1664525u + 1013904223u;
            // Pixels on every fifth diagonal get a varying alpha and the rest are opaque, so the
            // filters meet both kinds side by side.
            const int alpha = (x + y) % 5 == 0 ? (int) (seed >> 24) : 255;

            for (int c = 0; c < 3; ++c)
            {
                seed = seed * 1664525u + 1013904223u;
                // The division truncates, which keeps a colour byte from exceeding its alpha: 200
                // at alpha 128 becomes 25600 / 255 = 100.
                px[c] = (juce::uint8) ((int) (seed >> 24) * alpha / 255);
            }

            px[3] = (juce::uint8) alpha;
        }

    return image;
}

/** A layer that draws the image and applies the effect, replayed into an image of the same size. */
juce::Image throughLayer (const juce::Image& source, DrawActions::PostActionBase* effect)
{
    DrawActions::Handler handler;
    auto* layer = handler.beginLayer (false);
    handler.addDrawAction (new SD::drawImage (source, source.getBounds().toFloat(), 1.0f, 0));

    // With a null effect the layer is replayed without a post action.
    if (effect != nullptr)
        layer->addPostAction (effect);

    handler.flush();

    juce::Image out (juce::Image::ARGB, source.getWidth(), source.getHeight(), true);
    juce::Graphics g (out);
    DrawActions::replay (g, DrawActions::Handler::ActionSnapshot (&handler), out.getWidth(), out.getHeight());
    return out;
}

// Limits a coordinate to 0..size - 1, so reads past an edge repeat the border pixel: for size 5,
// -3 becomes 0 and 7 becomes 4.
int clampTo (int i, int size) { return std::min (std::max (i, 0), size - 1); }

/** Gaussian blur the plain way: every output pixel a full two-dimensional sum. */
Bytes referenceGaussian (const juce::Image& source, int amount)
{
    const auto in = bytesOf (source);
    const int w = source.getWidth(), h = source.getHeight();
    // Integer division makes neighbouring amounts share a kernel: 4 and 5 both give radius 2,
    // sigma 2 and five weights a side. Amount 1 gives radius 0 and a single weight, which copies
    // the image.
    const int radius = amount / 2;
    const double sigma = (double) (amount / 2);

    std::vector<double> weight ((size_t) (2 * radius + 1));
    double total = 0.0;

    for (int d = -radius; d <= radius; ++d)
    {
        // With sigma 0 the exponent would be 0 / 0 and the weight not a number, so the lone weight
        // is set to 1.
        weight[(size_t) (d + radius)] = sigma > 0.0 ? std::exp (-(double) (d * d) / (2.0 * sigma * sigma)) : 1.0;
        total += weight[(size_t) (d + radius)];
    }

    // Starting from a copy passes alpha through unblurred, since the loop below writes the three
    // colour bytes alone.
    Bytes out = in;

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
            {
                double sum = 0.0;

                // The weights of a row and a column are multiplied, so dividing by total squared
                // makes the whole kernel sum to 1 and keeps a flat area at its value.
                for (int dy = -radius; dy <= radius; ++dy)
                    for (int dx = -radius; dx <= radius; ++dx)
                        sum += weight[(size_t) (dy + radius)] * weight[(size_t) (dx + radius)] / (total * total)
                             * in[(size_t) ((clampTo (y + dy, h) * w + clampTo (x + dx, w)) * 4 + c)];

                out[(size_t) ((y * w + x) * 4 + c)] = (int) std::lround (sum);
            }

    return out;
}

/** The mean of size x size pixels, the window starting size / 2 before the pixel. */
Bytes referenceBox (const juce::Image& source, int size)
{
    const auto in = bytesOf (source);
    const int w = source.getWidth(), h = source.getHeight();
    // An odd window is centred and an even one leans to the left and top: size 3 covers -1..1,
    // size 10 covers -5..4.
    const int first = -(size / 2);
    Bytes out = in;

    // Unlike the Gaussian reference this loop averages alpha too, so no byte of the initial copy
    // survives.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
            {
                double sum = 0.0;

                for (int dy = first; dy < first + size; ++dy)
                    for (int dx = first; dx < first + size; ++dx)
                        sum += in[(size_t) ((clampTo (y + dy, h) * w + clampTo (x + dx, w)) * 4 + c)];

                out[(size_t) ((y * w + x) * 4 + c)] = (int) std::lround (sum / (double) (size * size));
            }

    return out;
}

// Looks for the largest difference first and reports it once, instead of failing for thousands of
// bytes. ASSERT_EQ leaves this helper when the sizes differ, before the loop could index past the
// shorter vector; the calling test goes on.
void expectWithinOne (const Bytes& actual, const Bytes& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    int worst = 0;
    size_t where = 0;

    for (size_t i = 0; i < actual.size(); ++i)
        if (std::abs (actual[i] - expected[i]) > worst)
        {
            worst = std::abs (actual[i] - expected[i]);
            where = i;
        }

    EXPECT_LE (worst, 1) << "byte " << where << ": " << actual[where] << " instead of " << expected[where];
}

TEST (LayerEffects, ALayerWithoutEffectsCopiesItsPixelsExactly)
{
    const auto source = fixture (37, 23, 7);
    // Noise of strength 0 stands in for no effect: the pixels still pass through a post action and
    // must come back byte for byte, translucent ones included.
    EXPECT_EQ (bytesOf (throughLayer (source, new SP::addNoise (0.0f))), bytesOf (source));
}

TEST (LayerEffects, BlursEqualTheReferenceFiltersWithinOne)
{
    struct Case { int width, height, amount; bool gaussian; };

    // The small images are narrower than the kernels: their borders repeat throughout.
    const Case cases[] = {
        { 37, 23, 1, true }, { 37, 23, 2, true }, { 37, 23, 5, true }, { 37, 23, 20, true }, { 5, 3, 100, true },
        { 37, 23, 1, false }, { 37, 23, 2, false }, { 37, 23, 3, false }, { 37, 23, 10, false }, { 5, 3, 100, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.gaussian ? "gaussian " : "box ") + juce::String (c.amount) + " on "
                      + juce::String (c.width) + "x" + juce::String (c.height));
        // The amount doubles as the seed, so the picture changes with the amount while a failing
        // case can be repeated exactly.
        const auto source = fixture (c.width, c.height, (juce::uint32) c.amount);

        if (c.gaussian)
            expectWithinOne (bytesOf (throughLayer (source, new SP::guassianBlur (c.amount))), referenceGaussian (source, c.amount));
        else
            expectWithinOne (bytesOf (throughLayer (source, new SP::boxBlur (c.amount))), referenceBox (source, c.amount));
    }

    // Script amounts out of range are limited to 1..100.
    EXPECT_EQ (SP::boxBlur (0).amount, 1);
    EXPECT_EQ (SP::guassianBlur (500).amount, 100);
    EXPECT_EQ (SP::addNoise (-1.0f).amount, 0.0f);
    // NaN compares false with both ends of a range, so an ordinary limit can let it through. It
    // has to end up as 0.
    EXPECT_EQ (SP::addNoise (std::nanf ("")).amount, 0.0f);
}

TEST (LayerEffects, DesaturateMakesGreyAndKeepsAlpha)
{
    DrawActions::Handler handler;
    auto* layer = handler.beginLayer (false);
    handler.addDrawAction (new SD::setColour (juce::Colour (255, 0, 0)));
    handler.addDrawAction (new SD::fillRect ({ 0.0f, 0.0f, 4.0f, 2.0f }));
    // The cast of the last argument picks the constructor with a byte for alpha, 128 of 255, over
    // the one that takes a float from 0 to 1.
    handler.addDrawAction (new SD::setColour (juce::Colour ((juce::uint8) 255, 0, 0, (juce::uint8) 0x80)));
    handler.addDrawAction (new SD::fillRect ({ 4.0f, 0.0f, 4.0f, 2.0f }));
    layer->addPostAction (new SP::desaturate());
    handler.flush();

    juce::Image out (juce::Image::ARGB, 10, 2, true);
    {
        juce::Graphics g (out);
        DrawActions::replay (g, DrawActions::Handler::ActionSnapshot (&handler), 10, 2);
    }

    // Takes the four bytes of column x in the top row. Columns 0 to 3 are opaque red, 4 to 7
    // translucent red, and 8 and 9 were never drawn on.
    const auto pixel = [&] (int x) { const auto b = bytesOf (out); return Bytes (b.begin() + x * 4, b.begin() + x * 4 + 4); };
    // Grey is the plain mean of the three colours, (255 + 0 + 0) / 3 = 85, not a weighted
    // brightness.
    EXPECT_EQ (pixel (1), (Bytes { 85, 85, 85, 255 }));
    // The mean is truncated: 42.67 gives 42, not 43.
    EXPECT_EQ (pixel (5), (Bytes { 42, 42, 42, 128 }));   // premultiplied red 128 / 3
    EXPECT_EQ (pixel (9), (Bytes { 0, 0, 0, 0 }));
}

TEST (LayerEffects, AMaskOfTheLeftHalfClearsTheRightHalfAndInvertedTheLeft)
{
    for (const bool invert : { false, true })
    {
        SCOPED_TRACE (invert ? "inverted" : "plain");
        DrawActions::Handler handler;
        auto* layer = handler.beginLayer (false);
        handler.addDrawAction (new SD::fillAll (juce::Colour (0xff4080c0)));
        juce::Path leftHalf;
        leftHalf.addRectangle (0.0f, 0.0f, 10.0f, 8.0f);
        layer->addPostAction (new SP::applyMask (leftHalf, invert));
        handler.flush();

        juce::Image out (juce::Image::ARGB, 20, 8, true);
        {
            juce::Graphics g (out);
            DrawActions::replay (g, DrawActions::Handler::ActionSnapshot (&handler), 20, 8);
        }

        // Both samples lie well away from the mask's edge at x = 10, so smoothing along that edge
        // can't affect them.
        const auto kept = out.getPixelAt (invert ? 15 : 4, 4);
        const auto cleared = out.getPixelAt (invert ? 4 : 15, 4);
        EXPECT_EQ (kept, juce::Colour (0xff4080c0));
        EXPECT_EQ (cleared.getARGB(), 0u);
    }

    // An empty path masks everything away (inverted: nothing).
    for (const bool invert : { false, true })
    {
        const auto source = fixture (6, 6, 3);
        const auto out = throughLayer (source, new SP::applyMask (juce::Path(), invert));
        // The cleared image must be zero in its colour bytes as well, since colour left under
        // alpha 0 would break premultiplication.
        EXPECT_EQ (bytesOf (out), invert ? bytesOf (source) : Bytes (6 * 6 * 4, 0));
    }
}

TEST (LayerEffects, NoiseMovesColoursByAtMostItsAmountAndLeavesAlpha)
{
    juce::Image grey (juce::Image::ARGB, 40, 10, true);
    // Mid grey leaves room on both sides, 128 steps down and 127 up, so a shift within the smaller
    // bound is not hidden by clipping.
    grey.clear (grey.getBounds(), juce::Colour (0xff808080));

    for (const float amount : { 0.25f, 1.0f })
    {
        SCOPED_TRACE (amount);
        const auto before = bytesOf (grey);
        const auto after = bytesOf (throughLayer (grey, new SP::addNoise (amount)));
        int largest = 0;
        bool anyChange = false;

        for (size_t i = 0; i < after.size(); ++i)
        {
            if (i % 4 == 3)
            {
                EXPECT_EQ (after[i], 255);
                continue;
            }

            largest = std::max (largest, std::abs (after[i] - before[i]));
            anyChange = anyChange || after[i] != before[i];
        }

        // Without this check an effect that did nothing would pass the upper bound below.
        EXPECT_TRUE (anyChange);
        // The bound is the amount times half the byte range: 32 steps for 0.25 and 128 for 1.0.
        EXPECT_LE (largest, (int) std::ceil (amount * 128.0f));
    }
}

TEST (LayerEffects, ALayerInsideALayerAppliesNoEffect)
{
    DrawActions::Handler handler;
    auto* outer = handler.beginLayer (false);
    outer->addPostAction (new SP::addNoise (0.0f));
    auto* inner = handler.beginLayer (false);
    inner->addPostAction (new SP::desaturate());
    handler.addDrawAction (new SD::fillAll (juce::Colour (0xffff0000)));
    // Two closes match the two nested begins, innermost first. The tests with a single layer leave
    // it open and go straight to flush.
    handler.closeLayer();
    handler.closeLayer();
    handler.flush();

    juce::Image out (juce::Image::ARGB, 4, 4, true);
    {
        juce::Graphics g (out);
        DrawActions::replay (g, DrawActions::Handler::ActionSnapshot (&handler), 4, 4);
    }

    // Had the inner desaturate run, the red would have become grey 85. The outer layer's zero
    // noise leaves it as it is.
    EXPECT_EQ (out.getPixelAt (2, 2), juce::Colour (0xffff0000));
    // The inner layer gets no image of its own, which an effect would need to work on; the outer
    // one does.
    EXPECT_FALSE (inner->cachedImage.isValid());
    EXPECT_TRUE (outer->cachedImage.isValid());
}

TEST (LayerEffects, ALayerReplayedAtAnotherSizeDrawsAsAFreshOne)
{
    // Builds equal layers from new actions on each call, so the kept and the fresh layer share no
    // state. The mask sits between two different blurs, so leftovers of one step would show in the
    // next.
    const auto makeLayer = []
    {
        auto* layer = new DrawActions::ActionLayer (false);
        layer->addDrawAction (new SD::setColour (juce::Colour (0xffc04020)));
        layer->addDrawAction (new SD::fillEllipse ({ 2.0f, 2.0f, 20.0f, 12.0f }));
        juce::Path corner;
        corner.addRectangle (0.0f, 0.0f, 15.0f, 9.0f);
        layer->addPostAction (new SP::guassianBlur (6));
        layer->addPostAction (new SP::applyMask (corner, true));
        layer->addPostAction (new SP::boxBlur (3));
        return DrawActions::ActionLayer::Ptr (layer);
    };

    const auto replay = [] (DrawActions::ActionLayer& layer, int w, int h)
    {
        juce::Image out (juce::Image::ARGB, w, h, true);
        juce::Graphics g (out);
        DrawActions::Handler handler;
        // The caller's Ptr holds the layer as well, so it outlives this handler and takes its
        // buffers along to the next size.
        handler.addDrawAction (&layer);
        handler.flush();
        DrawActions::replay (g, DrawActions::Handler::ActionSnapshot (&handler), w, h);
        return bytesOf (out);
    };

    auto kept = makeLayer();

    // Growing and shrinking: the scratch entries follow the size.
    for (const auto size : { juce::Point<int> (30, 16), juce::Point<int> (45, 30), juce::Point<int> (12, 7) })
    {
        SCOPED_TRACE (size.toString());
        auto fresh = makeLayer();
        // The kept layer has already run at the earlier sizes, first a smaller and then a larger
        // one. Stale pixels or a stale buffer size would make its bytes differ from the fresh
        // layer's.
        EXPECT_EQ (replay (*kept, size.x, size.y), replay (*fresh, size.x, size.y));
    }
}

TEST (LayerEffects, ARepaintOfAnUnchangedLayerAllocatesNothing)
{
    // The layer is performed directly, without a handler or snapshot, so the count covers the
    // drawing and the effects alone.
    DrawActions::ActionLayer layer (false);
    layer.addDrawAction (new SD::setColour (juce::Colour (0xff336699)));
    layer.addDrawAction (new SD::fillRect ({ 10.0f, 10.0f, 150.0f, 70.0f }));
    juce::Path diamond;
    diamond.addTriangle (0.0f, 50.0f, 100.0f, 0.0f, 200.0f, 50.0f);
    layer.addPostAction (new SP::guassianBlur (20));
    layer.addPostAction (new SP::boxBlur (10));
    layer.addPostAction (new SP::applyMask (diamond, false));
    layer.addPostAction (new SP::desaturate());
    layer.addPostAction (new SP::addNoise (0.3f));

    // As no replay prepares the layer here, its image is set by hand, and the context draws into
    // that same image.
    layer.cachedImage = juce::Image (juce::Image::ARGB, 200, 100, true);
    juce::Graphics g (layer.cachedImage);
    // This first pass may allocate: it fills the scratch entries that the measured pass below has
    // to find and reuse.
    layer.perform (g);
    EXPECT_EQ (layer.getNumScratchEntries(), 3);

    // Starts at -1, so a count that was never taken can't pass for zero.
    int allocations = -1;
    {
        ScopedAllocationCounter counter;
        layer.perform (g);
        // Read while the counter is alive and checked after its scope, which keeps allocations
        // made by the assertions out of the count.
        allocations = counter.get();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (layer.getNumScratchEntries(), 3);
}

} // namespace
} // namespace orva
