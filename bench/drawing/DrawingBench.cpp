// Recorded drawing: a paint of 1,000 steps replayed into 800 x 600 beside the
// same calls made directly on the framework's graphics context; the layer
// blurs on an 800 x 600 layer beside the framework's convolution kernel of the
// same size, and the sample-folder overlay's blurs of a 900 x 600 picture.
// ratio = ours / theirs (below 1: ours is faster).

#include "bench/BenchFrame.h"
#include "engine/scripting/interpreter/PostEffectRenderer.h"
#include "engine/scripting/api/objects/drawing/ScriptedDrawActions.h"

#include <vector>

namespace
{
namespace SD = orva::ScriptedDrawActions;
namespace SP = orva::ScriptedPostDrawActions;

// Size of the replay images, the noise picture and the blurred layer. The overlay case uses its
// own width of 900.
constexpr int width = 800, height = 600;

/** One call of the paint, as a script would make it. */
struct Call
{
    // Selects the case in both callDirectly and record. The two switches must stay in step, or the
    // two sides draw different paints.
    int kind;
    juce::Rectangle<float> area;
    juce::Colour colour;
    // a is the line thickness, from 1 to 4, and b the corner size, from 2 to 10.
    float a, b;
};

// The fixed seed gives the same list of calls on every run, so results can be compared between
// runs.
std::vector<Call> makePaint (int numCalls)
{
    juce::Random random (42);
    std::vector<Call> calls;

    for (int i = 0; i < numCalls; ++i)
    {
        // Positions stay below 700 and 500 and sizes below 100, so every area lies inside the 800
        // x 600 image and no work is lost to clipping.
        const auto x = random.nextFloat() * 700.0f, y = random.nextFloat() * 500.0f;
        const auto w = 10.0f + random.nextFloat() * 90.0f, h = 10.0f + random.nextFloat() * 90.0f;
        // The kinds cycle, so 1000 calls hold 125 of each, and every setColour applies to the
        // seven drawing calls after it. With an alpha of 0.8 the shapes blend, which makes their
        // order visible in the result.
        calls.push_back ({ i % 8, { x, y, w, h }, juce::Colour (random.nextInt()).withAlpha (0.8f),
                           1.0f + random.nextFloat() * 3.0f, 2.0f + random.nextFloat() * 8.0f });
    }

    return calls;
}

const juce::String label ("Tessaro 42");

// Must draw what the action from record draws for the same call, since main compares the two
// images pixel by pixel.
void callDirectly (juce::Graphics& g, const Call& c)
{
    switch (c.kind)
    {
        case 0: g.setColour (c.colour); break;
        case 1: g.fillRect (c.area); break;
        case 2: g.fillRoundedRectangle (c.area, c.b); break;
        case 3: g.drawLine (c.area.getX(), c.area.getY(), c.area.getRight(), c.area.getBottom(), c.a); break;
        case 4: g.fillEllipse (c.area); break;
        case 5: g.drawRoundedRectangle (c.area, c.b, c.a); break;
        case 6: g.drawText (label, c.area, juce::Justification::centred, true); break;
        default: g.drawRect (c.area, c.a); break;
    }
}

// Makes a new action for each call. main passes it straight to the handler and keeps no pointer to
// it.
orva::DrawActions::ActionBase* record (const Call& c)
{
    switch (c.kind)
    {
        case 0: return new SD::setColour (c.colour);
        case 1: return new SD::fillRect (c.area);
        case 2: return new SD::fillRoundedRect (c.area, c.b);
        case 3: return new SD::drawLine (c.area.getX(), c.area.getY(), c.area.getRight(), c.area.getBottom(), c.a);
        case 4: return new SD::fillEllipse (c.area);
        case 5: return new SD::drawRoundedRectangle (c.area, c.b, c.a);
        case 6: return new SD::drawText (label, c.area, juce::Justification::centred);
        default: return new SD::drawRect (c.area, c.a);
    }
}

// Seeded the same way on each call, so every blur works on the same noise.
juce::Image noiseImage()
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Random random (7);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    // Setting the top byte makes each pixel opaque. With a random alpha, the premultiplied ARGB
    // format would lose part of the colour.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data.setPixelColour (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));

    return image;
}

/** One layer effect on an 800 x 600 layer (its buffers made on the first
    run) beside the framework's kernel of the same size. */
void compareBlur (orva::bench::BenchFrame& frame, const std::string& name, orva::DrawActions::PostActionBase* effect,
                  juce::ImageConvolutionKernel& kernel)
{
    const auto source = noiseImage();

    orva::DrawActions::ActionLayer layer (false);
    layer.addPostAction (effect);
    // A copy with its own pixels, because assigning a juce::Image only shares them and the kernel
    // still needs the unblurred source below.
    layer.cachedImage = source.createCopy();
    layer.applyPostActions();

    const auto oursSeconds = orva::bench::BenchFrame::timeBest (7, [&] { layer.applyPostActions(); });

    juce::Image target (juce::Image::ARGB, width, height, true);
    // The kernel reads source and writes to target, so each of its runs starts from the same
    // picture.
    const auto theirsSeconds = orva::bench::BenchFrame::timeBest (3, [&] { kernel.applyToImage (target, source, source.getBounds()); });

    frame.report (name, { { "ours_ms", oursSeconds * 1000.0 },
                          { "framework_ms", theirsSeconds * 1000.0 },
                          { "ratio", oursSeconds / theirsSeconds } });
}

/** The sample-folder overlay's blurs: the renderer over a 900 x 600 picture
    with the data stack the overlay keeps, beside the framework's kernel.
    Each fade step runs the box blur once. */
void compareOverlayBlur (orva::bench::BenchFrame& frame, const std::string& name, bool gaussian, int amount,
                         juce::ImageConvolutionKernel& kernel)
{
    juce::Image source (juce::Image::ARGB, 900, 600, true);
    {
        juce::Graphics g (source);
        // The noise is only 800 pixels wide, so a second copy at x = 800 fills the last 100
        // columns and the rest of it is clipped.
        g.drawImageAt (noiseImage(), 0, 0);
        g.drawImageAt (noiseImage(), 800, 0);
    }

    // Lives outside the lambda so that the renderers made in each run share it, instead of each
    // starting with a new stack.
    orva::PostEffectRenderer::DataStack stack;
    auto picture = source.createCopy();

    // Making the renderer is part of the measured time, while copying the picture is not.
    const auto run = [&]
    {
        orva::PostEffectRenderer r (stack, picture);

        if (gaussian)
            r.gaussianBlur (amount);
        else
            r.boxBlur (amount);
    };

    run(); // the stack's buffers
    const auto oursSeconds = orva::bench::BenchFrame::timeBest (7, run);

    juce::Image target (juce::Image::ARGB, 900, 600, true);
    const auto theirsSeconds = orva::bench::BenchFrame::timeBest (3, [&] { kernel.applyToImage (target, source, source.getBounds()); });

    frame.report (name, { { "ours_ms", oursSeconds * 1000.0 },
                          { "framework_ms", theirsSeconds * 1000.0 },
                          { "ratio", oursSeconds / theirsSeconds } });
}

} // namespace

// Each comparison has its own scope, so its images and kernel are gone before the next one starts.
int main()
{
    orva::bench::BenchFrame frame ("drawing");

    {
        const auto calls = makePaint (1000);
        orva::DrawActions::Handler handler;

        // Recording happens once, before any timing, so the cost of creating the actions is not in
        // the replay's figure.
        for (const auto& c : calls)
            handler.addDrawAction (record (c));

        handler.flush();

        juce::Image ours (juce::Image::ARGB, width, height, true), theirs (juce::Image::ARGB, width, height, true);

        // Takes a new snapshot of the handler's actions in each run, so that cost counts as part
        // of the replay.
        const auto replay = [&]
        {
            juce::Graphics g (ours);
            orva::DrawActions::replay (g, orva::DrawActions::Handler::ActionSnapshot (&handler), width, height);
        };

        const auto direct = [&]
        {
            juce::Graphics g (theirs);

            for (const auto& c : calls)
                callDirectly (g, c);
        };

        // Interleaved, so that both see the same state of the machine.
        double oursSeconds = 1.0e30, theirsSeconds = 1.0e30;

        for (int round = 0; round < 5; ++round)
        {
            oursSeconds = juce::jmin (oursSeconds, orva::bench::BenchFrame::timeBest (3, replay));
            // Neither image is cleared between runs and the colours are translucent, so paint
            // builds up. Both sides need the same counts here, or the pixel comparison below could
            // differ for that reason alone.
            theirsSeconds = juce::jmin (theirsSeconds, orva::bench::BenchFrame::timeBest (3, direct));
        }

        // Both drew the same paint (each image holds the last of its runs).
        int differing = 0;

        // Counts exact mismatches among 480000 pixels. A difference of one level in one channel is
        // enough.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                differing += ours.getPixelAt (x, y) != theirs.getPixelAt (x, y) ? 1 : 0;

        frame.report ("replay_1000_actions_800x600", { { "ours_ms", oursSeconds * 1000.0 },
                                                       { "direct_ms", theirsSeconds * 1000.0 },
                                                       { "differing_pixels", (double) differing },
                                                       { "ratio", oursSeconds / theirsSeconds } });
    }

    {
        // gaussianBlur(20): a kernel of (20 / 2) * 2 + 1 = 21.
        juce::ImageConvolutionKernel kernel (21);
        // The kernel reaches 10 pixels to each side, which is one deviation, so the weight at the
        // middle of an edge is still about 0.61 of the centre's.
        kernel.createGaussianBlur (10.0f);
        compareBlur (frame, "gaussian_blur_20_800x600", new SP::guassianBlur (20), kernel);
    }

    {
        juce::ImageConvolutionKernel kernel (10);

        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                kernel.setKernelValue (x, y, 1.0f);

        // Scales the hundred equal values to 0.01 each, so the kernel averages and keeps the
        // brightness.
        kernel.setOverallSum (1.0f);
        compareBlur (frame, "box_blur_10_800x600", new SP::boxBlur (10), kernel);
    }

    {
        juce::ImageConvolutionKernel kernel (10);

        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                kernel.setKernelValue (x, y, 1.0f);

        // The same averaging kernel as for the layer's box blur, here applied to the wider
        // picture.
        kernel.setOverallSum (1.0f);
        compareOverlayBlur (frame, "overlay_box_blur_10_900x600", false, 10, kernel);
    }

    {
        // gaussianBlur(6): kernel 7, deviation 3.
        juce::ImageConvolutionKernel kernel (7);
        // Again one deviation to each side, here 3 pixels, as with the larger Gaussian kernel
        // above.
        kernel.createGaussianBlur (3.0f);
        compareOverlayBlur (frame, "overlay_gaussian_blur_6_900x600", true, 6, kernel);
    }

    return 0;
}
