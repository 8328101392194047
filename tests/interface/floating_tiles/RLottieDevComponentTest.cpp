// The animation player and its workbench on a window of their own: playing
// at the animation's rate, scrubbing, the compact text through the clipboard
// and back, the size limit of pasted text, and the workbench without the
// library.

#include <gtest/gtest.h>

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/RLottieDevComponent.h"
#include "engine/files/ZCompressor.h"
#include "tests/MessageLoop.h"
#include "tests/interface/widgets/DesktopMouse.h"

namespace orva::test {
namespace {

/** A red square that moves from left to right over 30 frames at the given rate. */
juce::String workbenchSquare (int frameRate = 30)
{
    return juce::String (R"({"v":"5.5.2","fr":)") + juce::String (frameRate)
           + R"(,"ip":0,"op":30,"w":100,"h":100,"nm":"move","ddd":0,"assets":[],
"layers":[{"ddd":0,"ind":1,"ty":4,"nm":"square","sr":1,"ao":0,"ip":0,"op":30,"st":0,"bm":0,
"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]},
      "p":{"a":1,"k":[{"t":0,"s":[15,50,0],"e":[85,50,0],"i":{"x":[1],"y":[1]},"o":{"x":[0],"y":[0]}},{"t":30}]}},
"shapes":[{"ty":"rc","d":1,"nm":"box","s":{"a":0,"k":[20,20]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0}},
          {"ty":"fl","nm":"red","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1}]}]})";
}

/** The library where the system keeps it, or (missing) in an empty folder. */
struct Manager : public RLottieManager
{
    explicit Manager (bool missing = false)
    {
        if (missing)
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("no-lottie", "");

        init();
    }

    juce::File getLibraryFolder() const override { return folder; }
    juce::File folder { "/usr/lib/x86_64-linux-gnu" };
};

juce::String pack (const juce::String& text)
{
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;
    juce::MemoryBlock compressed;
    EXPECT_TRUE (compressor.compress (text, compressed).wasOk());
    return compressed.toBase64Encoding();
}

juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** The x of the leftmost red pixel in the middle row; -1 without one. */
int squareLeftEdge (const juce::Image& image)
{
    for (int x = 0; x < image.getWidth(); ++x)
    {
        const auto p = image.getPixelAt (x, image.getHeight() / 2);

        if (p.getRed() > 200 && p.getGreen() < 60)
            return x;
    }

    return -1;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** Clicks with the real pointer at the component's centre. */
bool click (juce::Component& c)
{
    const auto p = c.localPointToGlobal (c.getLocalBounds().getCentre());
    const auto ok = xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) }) && xdotool ({ "click", "1" });
    pump (50);
    return ok;
}

struct Workbench : ::testing::Test
{
    void SetUp() override
    {
        if (! manager->isInitialised())
            GTEST_SKIP() << "the animation library is not installed";

        desktop = std::make_unique<OnDesktop> (bench, juce::Point<int> (0, 0));
        ASSERT_TRUE (pumpUntil ([this] { return bench.isShowing() && bench.getPeer() != nullptr; }, 5000));
    }

    RLottieManager::Ptr manager { new Manager() };
    RLottieDevComponent bench { manager.get() };
    std::unique_ptr<OnDesktop> desktop;
};

} // namespace

TEST_F (Workbench, LaysOutItsControlsAroundTheView)
{
    EXPECT_EQ (bench.getBounds().getWidth(), 800);
    EXPECT_EQ (bench.getBounds().getHeight(), 600);

    struct Case { juce::Component* c; juce::Rectangle<int> bounds; };

    for (const auto& c : { Case { &bench.getEditor(), { 0, 400, 800, 200 } },
                           Case { &bench.getLoadButton(), { 0, 372, 100, 28 } },
                           Case { &bench.getApplyButton(), { 100, 372, 100, 28 } },
                           Case { &bench.getTimeline(), { 205, 374, 430, 24 } },
                           Case { &bench.getPlayButton(), { 640, 372, 80, 28 } },
                           Case { &bench.getCompressButton(), { 720, 372, 80, 28 } },
                           Case { &bench.getView(), { 5, 0, 795, 372 } } })
    {
        EXPECT_EQ (c.c->getBounds(), c.bounds) << c.c->getName();
        EXPECT_TRUE (c.c->isVisible());
    }

    EXPECT_EQ (bench.getEditor().findColour (juce::CodeEditorComponent::backgroundColourId), juce::Colour (0xff333333));
    EXPECT_EQ (bench.getTimeline().getInterval(), 0.001);
}

// Play runs the view at the animation's own frame rate; moving the timeline
// stops it and shows the frame it points at.
TEST_F (Workbench, PlaysAtTheFrameRateAndTheTimelineStopsIt)
{
    struct Case { int rate, interval; };

    for (const auto c : { Case { 30, 33 }, Case { 10, 100 } })
    {
        bench.loadText (workbenchSquare (c.rate));
        auto* animation = bench.getView().getAnimation();
        ASSERT_NE (animation, nullptr);
        ASSERT_EQ (animation->getFrameRate(), (double) c.rate);
        const int n = animation->getNumFrames();
        ASSERT_GE (n, 29);

        const auto first = snapshot (bench.getView());
        EXPECT_GE (squareLeftEdge (first), 0) << "the animation is drawn";

        ASSERT_TRUE (click (bench.getPlayButton()));
        ASSERT_TRUE (pumpUntil ([&] { return bench.getPlayButton().getToggleState(); }, 5000));
        EXPECT_EQ (bench.getPlayButton().getButtonText(), "Stop");
        EXPECT_FALSE (bench.getTimeline().isEnabled());
        EXPECT_EQ (bench.getView().getTimerInterval(), c.interval);
        EXPECT_EQ (bench.getTimerInterval(), 50);

        // Frames step on with the view's timer; the timeline follows.
        ASSERT_TRUE (pumpUntil ([&] { return bench.getView().getCurrentFrame() >= 3; }, 20000));
        bench.setPlaying (false);
        const int frame = bench.getView().getCurrentFrame();
        bench.timerCallback();
        EXPECT_DOUBLE_EQ (bench.getTimeline().getValue(), juce::roundToInt (1000.0 * frame / n) / 1000.0);
        bench.getView().timerCallback();
        EXPECT_EQ (bench.getView().getCurrentFrame(), (frame + 1) % n);
        EXPECT_GT (squareLeftEdge (snapshot (bench.getView())), squareLeftEdge (first)) << "the square moved";

        // The timeline stops playback and picks the frame.
        ASSERT_TRUE (click (bench.getPlayButton()));
        ASSERT_TRUE (pumpUntil ([&] { return bench.getPlayButton().getToggleState(); }, 5000));
        bench.getTimeline().setValue (0.5, juce::sendNotificationSync);
        EXPECT_FALSE (bench.getPlayButton().getToggleState());
        EXPECT_EQ (bench.getPlayButton().getButtonText(), "Play");
        EXPECT_TRUE (bench.getTimeline().isEnabled());
        EXPECT_FALSE (bench.getView().isTimerRunning());
        EXPECT_FALSE (bench.isTimerRunning());
        EXPECT_EQ (bench.getView().getCurrentFrame(), juce::roundToInt (n * 0.5));

        bench.getView().timerCallback();
        bench.getView().setCurrentFrame (n - 1);
        bench.getView().timerCallback();
        EXPECT_EQ (bench.getView().getCurrentFrame(), 0) << "wraps at the end";
    }
}

TEST_F (Workbench, AnAnimationWithoutFramesNeverAdvances)
{
    bench.loadText ("{}");
    ASSERT_NE (bench.getView().getAnimation(), nullptr);
    EXPECT_EQ (bench.getView().getAnimation()->getNumFrames(), 0);

    bench.setPlaying (true);
    EXPECT_FALSE (bench.getView().isTimerRunning());
    bench.getView().timerCallback();
    bench.timerCallback();
    EXPECT_EQ (bench.getView().getCurrentFrame(), 0);
    EXPECT_EQ (bench.getTimeline().getValue(), 0.0);
    bench.setPlaying (false);
}

// "Compress" makes the compact text; pasted and loaded, it gives the same
// animation back, its JSON written out again.
TEST_F (Workbench, CompressThenLoadGivesTheSameAnimation)
{
    bench.loadText (workbenchSquare());
    const auto json = bench.getDocument().getAllContent();
    EXPECT_TRUE (json.contains ("\n")) << "written over several lines";
    const auto original = snapshot (bench.getView());
    ASSERT_GE (squareLeftEdge (original), 0);

    ASSERT_TRUE (click (bench.getCompressButton()));
    ASSERT_TRUE (pumpUntil ([&] { return ! bench.getDocument().getAllContent().startsWithChar ('{'); }, 5000));
    const auto compact = bench.getDocument().getAllContent();
    EXPECT_TRUE (bench.getMessage().isEmpty());
    EXPECT_LT (compact.length(), json.length());
    EXPECT_FALSE (RLottieAnimation::decodeAnimationText (compact).contains ("\n")) << "packed on one line";

    // Another animation in between, so that the load shows its own result.
    bench.loadText (workbenchSquare (10));
    bench.getView().setCurrentFrame (15);
    ASSERT_FALSE (samePixels (snapshot (bench.getView()), original));

    juce::SystemClipboard::copyTextToClipboard (compact);
    ASSERT_TRUE (click (bench.getLoadButton()));
    ASSERT_TRUE (pumpUntil ([&] { return bench.getDocument().getAllContent() == json; }, 5000));
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (bench.getDocument().getAllContent()), true),
               juce::JSON::toString (juce::JSON::parse (workbenchSquare()), true));
    EXPECT_EQ (bench.getView().getAnimation()->getFrameRate(), 30.0);
    EXPECT_EQ (bench.getView().getCurrentFrame(), 0);
    EXPECT_TRUE (samePixels (snapshot (bench.getView()), original));
}

// Text that unpacks past the limit, or is larger than it, is refused with a
// message and changes nothing.
TEST_F (Workbench, PastedTextPastTheLimitIsRefused)
{
    bench.loadText (workbenchSquare());
    const auto json = bench.getDocument().getAllContent();
    auto* animation = bench.getView().getAnimation();

    juce::SystemClipboard::copyTextToClipboard (pack (juce::String::repeatedString (" ", (int) RLottieDevComponent::maxTextSize + 1)));
    ASSERT_TRUE (click (bench.getLoadButton()));
    ASSERT_TRUE (pumpUntil ([&] { return bench.getMessage().isNotEmpty(); }, 5000));
    EXPECT_TRUE (bench.getMessage().contains ("16 MB")) << bench.getMessage();
    EXPECT_EQ (bench.getDocument().getAllContent(), json);
    EXPECT_EQ (bench.getView().getAnimation(), animation);

    bench.loadText (juce::String::repeatedString (" ", (int) RLottieDevComponent::maxTextSize + 1));
    EXPECT_TRUE (bench.getMessage().contains ("16 MB")) << bench.getMessage();
    EXPECT_EQ (bench.getView().getAnimation(), animation);

    // Text that is no JSON, or nests past the reader's limit, changes nothing either.
    for (const auto& bad : { juce::String ("not an animation"), juce::String ("{\"v\": [1, 2"),
                             juce::String::repeatedString ("[", 100000) })
    {
        bench.loadText (bad);
        EXPECT_TRUE (bench.getMessage().contains ("no JSON")) << bad.substring (0, 20);
        EXPECT_EQ (bench.getDocument().getAllContent(), json);
        EXPECT_EQ (bench.getView().getAnimation(), animation);
    }

    // JSON that is no object is no animation: nothing changes, not even the text.
    for (const auto& notAnAnimation : { juce::String ("null"), juce::String ("[1, 2]"), pack ("null"), pack ("[{}]") })
    {
        bench.loadText (notAnAnimation);
        EXPECT_TRUE (bench.getMessage().contains ("no animation") || bench.getMessage().contains ("no JSON")) << notAnAnimation;
        EXPECT_EQ (bench.getDocument().getAllContent(), json);
        EXPECT_EQ (bench.getView().getAnimation(), animation);
    }

    for (const auto& text : { juce::String ("null"), juce::String ("[1, 2]"), juce::String ("{\"v\": ") })
    {
        bench.getDocument().replaceAllContent (text);
        bench.compress();
        EXPECT_TRUE (bench.getMessage().isNotEmpty()) << text;
        EXPECT_EQ (bench.getDocument().getAllContent(), text);
    }

    bench.getDocument().replaceAllContent (juce::String::repeatedString ("[", 100000));
    bench.compress();
    EXPECT_TRUE (bench.getMessage().contains ("no JSON")) << bench.getMessage();
    EXPECT_TRUE (bench.getDocument().getAllContent().startsWithChar ('['));
    bench.getDocument().replaceAllContent (json);

    // A good text clears the message.
    bench.loadText (pack (workbenchSquare()));
    EXPECT_TRUE (bench.getMessage().isEmpty());
    EXPECT_NE (bench.getView().getAnimation(), animation);
}

// "Apply changes" loads the edited text; text that is no animation is
// refused and the animation stays.
TEST_F (Workbench, ApplyChangesLoadsTheEditedText)
{
    bench.loadText (workbenchSquare (30));
    auto* before = bench.getView().getAnimation();

    auto edited = bench.getDocument().getAllContent().replace ("\"fr\": 30", "\"fr\": 12");
    ASSERT_TRUE (edited.contains ("\"fr\": 12"));
    bench.getDocument().replaceAllContent (edited);
    ASSERT_TRUE (click (bench.getApplyButton()));
    ASSERT_TRUE (pumpUntil ([&] { return bench.getView().getAnimation() != before; }, 5000));
    EXPECT_EQ (bench.getView().getAnimation()->getFrameRate(), 12.0);
    EXPECT_TRUE (bench.getMessage().isEmpty());

    auto* applied = bench.getView().getAnimation();
    bench.getDocument().replaceAllContent ("{\"broken\": ");
    bench.applyChanges();
    EXPECT_TRUE (bench.getMessage().contains ("no JSON"));
    EXPECT_EQ (bench.getView().getAnimation(), applied);
    EXPECT_EQ (bench.getDocument().getAllContent(), "{\"broken\": ");
}

// The workbench in a tile of its own fills it, the type known to every tile.
TEST (WorkbenchPanel, FillsItsTile)
{
    FloatingTile tile (nullptr, nullptr);
    tile.setNewContent ("RLottieDevPanel");
    auto* panel = dynamic_cast<RLottieFloatingTile*> (tile.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (tile.getPanelFactory().getOption ("RLottieDevPanel"), 31);

    panel->setSize (800, 600);
    auto& bench = panel->getDevComponent();
    EXPECT_EQ (bench.getBounds(), juce::Rectangle<int> (0, 0, 800, 600));
    EXPECT_EQ (bench.getTimeline().getBounds(), juce::Rectangle<int> (205, 374, 430, 24));
}

// Without the library, the manager's status text replaces every control.
TEST (WorkbenchWithoutLibrary, ShowsTheManagersStatusText)
{
    RLottieManager::Ptr missing (new Manager (true));
    ASSERT_FALSE (missing->isInitialised());

    RLottieDevComponent bench (missing.get());
    EXPECT_EQ (bench.getStatusText(), missing->getInitError());

    for (auto* c : bench.getChildren())
        EXPECT_FALSE (c->isVisible()) << c->getName();

    // White text in the middle band, nothing but the grey elsewhere.
    const auto image = snapshot (bench);
    int white = 0, other = 0;

    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
        {
            const auto p = image.getPixelAt (x, y);

            if (p == juce::Colour (0xff555555))
                continue;

            if (std::abs (y - 300) < 12 && p.getBrightness() > 0.5f)
                ++white;
            else if (std::abs (y - 300) >= 12)
                ++other;
        }

    EXPECT_GT (white, 20);
    EXPECT_EQ (other, 0);

    // With the library the same workbench shows no text over its grey.
    RLottieManager::Ptr present (new Manager());

    if (present->isInitialised())
    {
        RLottieDevComponent working (present.get());
        EXPECT_TRUE (working.getStatusText().isEmpty());
        EXPECT_TRUE (working.getLoadButton().isVisible());
    }
}

} // namespace orva::test
