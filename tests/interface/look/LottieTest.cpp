// The animation library loaded at run time: binding, its failures as the
// user sees them, and animations rendered through it.

#include "engine/scripting/content/OrvaRLottieManager.h"
#include "engine/scripting/content/RLottieAnimation.h"
#include "engine/files/ZCompressor.h"
#include "engine/core/main_controller/MainController.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orva::test
{
namespace
{

// A red square that moves from left to right over 30 frames.
const char* movingSquare = R"({"v":"5.5.2","fr":30,"ip":0,"op":30,"w":100,"h":100,"nm":"move","ddd":0,"assets":[],
"layers":[{"ddd":0,"ind":1,"ty":4,"nm":"square","sr":1,"ao":0,"ip":0,"op":30,"st":0,"bm":0,
"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]},
      "p":{"a":1,"k":[{"t":0,"s":[15,50,0],"e":[85,50,0],"i":{"x":[1],"y":[1]},"o":{"x":[0],"y":[0]}},{"t":30}]}},
"shapes":[{"ty":"rc","d":1,"nm":"box","s":{"a":0,"k":[20,20]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0}},
          {"ty":"fl","nm":"red","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1}]}]})";

/** The library where the engine finds it, with a counted render function;
    one function can be left out, as a library built without it would. */
class CountingManager : public RLottieManager
{
public:
    // Without an argument no function is left out, and the class only counts the renders.
    explicit CountingManager (juce::String functionToLeaveOut = {}) : leftOut (std::move (functionToLeaveOut)) {}

    juce::File getLibraryFolder() const override { return folder; }

    // Static because the library's render function is a plain function pointer, which cannot carry
    // an object. The count is therefore shared by all managers of this class, and a test sets it
    // to 0 before it relies on it.
    static inline int renders = 0;

protected:
    void* findFunction (const char* name) override
    {
        // Returns before the real lookup, so for the binding code the function looks the same as
        // one the library does not export.
        if (leftOut == name)
            return nullptr;

        auto* f = RLottieManager::findFunction (name);

        // Only a function that was really found is replaced. A missing one stays null, so the
        // wrapper never hides a failed lookup. The real address is stored before the wrapper is
        // handed out, as the wrapper calls through it.
        if (f != nullptr && std::strcmp (name, "lottie_animation_render") == 0)
        {
            realRender = reinterpret_cast<RenderFunction> (f);
            return reinterpret_cast<void*> (&countingRender);
        }

        return f;
    }

private:
    static void countingRender (void* a, size_t frame, std::uint32_t* pixels, size_t w, size_t h, size_t stride)
    {
        ++renders;
        realRender (a, frame, pixels, w, h, stride);
    }

    static inline RenderFunction realRender = nullptr;
    const juce::String leftOut;
    // libraryInstalled() looks in this folder too, so on a machine that keeps the library
    // elsewhere the tests that ask it are skipped instead of failing.
    const juce::File folder { juce::File ("/usr/lib/x86_64-linux-gnu") };
};

/** The engine's manager looking in another folder. */
class RelocatedManager : public OrvaRLottieManager
{
public:
    // The base class is constructed before the folder is set, so getLibraryFolder() gives the
    // right answer only once construction is complete.
    RelocatedManager (MainController* mc, juce::File f) : OrvaRLottieManager (mc), folder (std::move (f)) {}
    juce::File getLibraryFolder() const override { return folder; }

private:
    const juce::File folder;
};

struct OverlayCounter : public OverlayMessageBroadcaster::Listener
{
    // Puts state and text into one string, so a single comparison of the list covers what was
    // sent, in which order and how often.
    void overlayMessageSent (int state, const juce::String& message) override { received.add (juce::String (state) + ": " + message); }
    juce::StringArray received;
};

struct EmptyFolder
{
    EmptyFolder() { folder.createDirectory(); }
    ~EmptyFolder() { folder.deleteRecursively(); }
    // The name is one not yet taken in the temporary directory, so leftovers of another run are
    // not reused. Members are initialised before the constructor body runs, so the path is ready
    // when the folder is created. The destructor also removes files that a test has put there.
    const juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("lottie", "") };
};

bool libraryInstalled()
{
    // Only asks whether the file exists. Whether it can be loaded and bound is left to the tests
    // themselves.
    return CountingManager().getLibraryFile().existsAsFile();
}

juce::Image drawn (RLottieAnimation& a)
{
    // An animation without a size would ask for an image of 0 x 0. At least one pixel a side keeps
    // the image valid, so drawing and comparing work for invalid animations too.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, a.getWidth()), juce::jmax (1, a.getHeight()), true);
    juce::Graphics g (image);
    a.render (g);
    return image;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    // Loops over the size of the first image, so the images passed have to be of the same size.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

bool blank (const juce::Image& image)
{
    return sameImage (image, juce::Image (juce::Image::ARGB, image.getWidth(), image.getHeight(), true));
}

/** The x of the leftmost red pixel in the middle row, -1 when there is none. */
int leftEdgeOfTheSquare (const juce::Image& image)
{
    // The threshold skips faint anti-aliased columns, so the result is the first column that is
    // mostly red. The square is at half height all the time, so one row is enough.
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, image.getHeight() / 2).getRed() > 200)
            return x;

    return -1;
}

} // namespace

TEST (LottieManager, BindsTheFiveFunctionsOrSaysWhichOneIsMissing)
{
    if (! libraryInstalled())
        GTEST_SKIP() << "the animation library is not installed";

    struct Case
    {
        const char* leftOut;
        const char* error;
    };

    const Case cases[] = {
        { "", "" },
        { "lottie_animation_from_data", "The init function can't be found. Make sure you've build the library sucessfully." },
        { "lottie_animation_destroy", "The destroy function can't be found. Make sure you've build the library sucessfully." },
        { "lottie_animation_render", "The render function can't be found. Make sure you've build the library sucessfully." },
        { "lottie_animation_get_framerate", "The framerate function can't be found. Make sure you've build the library sucessfully." },
        { "lottie_animation_get_totalframe", "The numFrames function can't be found. Make sure you've build the library sucessfully." },
    };

    for (const auto& c : cases)
    {
        RLottieManager::Ptr m (new CountingManager (c.leftOut));
        // Checked before init() to show that the manager starts with an error instead of an empty
        // message, which would read as success.
        EXPECT_EQ (m->getInitError(), "This Manager is not initialised. Call init() before using it");
        EXPECT_EQ (m->init().getErrorMessage(), c.error) << c.leftOut;

        // The library stays open: a second call gives the same outcome, not success.
        EXPECT_EQ (m->init().getErrorMessage(), c.error) << c.leftOut;
        EXPECT_EQ (m->isInitialised(), juce::String (c.error).isEmpty());

        // Bound up to the first one missing.
        const auto& f = m->getFunctions();
        const void* bound[] = { (const void*) f.create, (const void*) f.destroy, (const void*) f.render,
                                (const void*) f.frameRate, (const void*) f.totalFrames };
        const char* names[] = { "lottie_animation_from_data", "lottie_animation_destroy", "lottie_animation_render",
                                "lottie_animation_get_framerate", "lottie_animation_get_totalframe" };
        bool missingSeen = false;

        for (int i = 0; i < 5; ++i)
        {
            // Once set it stays set, because binding stops at the first failure. With the render
            // function left out, create and destroy are bound, while render, frameRate and
            // totalFrames are all null.
            missingSeen = missingSeen || juce::String (c.leftOut) == names[i];
            EXPECT_EQ (bound[i] != nullptr, ! missingSeen) << c.leftOut << " / " << names[i];
        }

        RLottieAnimation a (m.get(), movingSquare);
        a.setSize (100, 100);
        // Made, freed and drawn with the first three; the frame count and rate are extras.
        const auto index = juce::StringArray (names, 5).indexOf (c.leftOut);
        EXPECT_EQ (a.isValid(), index < 0 || index > 2) << c.leftOut;
        EXPECT_EQ (a.getNumFrames() > 0, index < 0) << c.leftOut;

        if (! a.isValid())
        {
            EXPECT_TRUE (blank (drawn (a))) << c.leftOut;
        }
    }
}

TEST (LottieManager, AFileThatIsNoLibraryIsReportedEveryTime)
{
    // Declared before the manager, so the manager is released first and the folder is deleted
    // after that.
    EmptyFolder empty;
    struct NotALibrary : public RLottieManager
    {
        explicit NotALibrary (juce::File f) : folder (std::move (f)) {}
        juce::File getLibraryFolder() const override { return folder; }
        juce::File folder;
    };

    RLottieManager::Ptr m (new NotALibrary (empty.folder));
    // Puts a file where the manager looks for its library. The file exists, so the failure has to
    // come from loading it and gives another message than a missing file.
    ASSERT_TRUE (m->getLibraryFile().replaceWithText ("not a shared object"));

    // The second round shows that a failed load is not remembered as done: it reports the same
    // error and the manager stays uninitialised.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (m->init().getErrorMessage(), "The file exists, but the rLottie library can't be loaded correctly");
        EXPECT_FALSE (m->isInitialised());
    }

    EXPECT_EQ (m->getFunctions().create, nullptr);
}

TEST (LottieAnimation, FramesRenderDifferentlyAndEachFrameOnce)
{
    if (! libraryInstalled())
        GTEST_SKIP() << "the animation library is not installed";

    RLottieManager::Ptr m (new CountingManager());
    ASSERT_TRUE (m->init().wasOk());

    // The animation gets a plain pointer, so the manager is declared first and outlives it here.
    RLottieAnimation a (m.get(), movingSquare);
    a.setSize (100, 100);
    ASSERT_TRUE (a.isValid());
    const int n = a.getNumFrames();
    ASSERT_GE (n, 29);
    EXPECT_DOUBLE_EQ (a.getFrameRate(), 30.0);

    // Reset right before the first drawing, so that the numbers below count from here.
    CountingManager::renders = 0;
    const auto first = drawn (a);
    EXPECT_EQ (CountingManager::renders, 1);
    const auto again = drawn (a);
    EXPECT_EQ (CountingManager::renders, 1) << "the same frame is not rendered twice";
    EXPECT_TRUE (sameImage (first, again));

    a.setFrame (n / 2);
    const auto middle = drawn (a);
    EXPECT_EQ (CountingManager::renders, 2);
    EXPECT_FALSE (sameImage (first, middle));

    // The square moved to the right: from x 5 towards 75 at the end.
    const auto x0 = leftEdgeOfTheSquare (first), xHalf = leftEdgeOfTheSquare (middle);
    EXPECT_NEAR (x0, 5, 2);
    // The left edge goes from 15 - 10 = 5 to 85 - 10 = 75, which is 70 pixels in 30 frames. With n
    // = 29 the middle frame is 14, and 70 * 14 / 30 is 32 in whole numbers, so the edge is
    // expected near 37.
    EXPECT_NEAR (xHalf, 5 + 70 * (n / 2) / 30, 3);

    struct Case { int frame, expected; };

    // Frames out of range are clamped instead of refused: -5 becomes 0 and n + 3 becomes n.
    for (const auto c : { Case { -5, 0 }, Case { n + 3, n }, Case { 7, 7 } })
    {
        a.setFrame (c.frame);
        EXPECT_EQ (a.getCurrentFrame(), c.expected) << c.frame;
    }

    // Twice the pixels, drawn at half their size.
    a.setFrame (0);
    a.setScaleFactor (2.0f);
    EXPECT_EQ (a.getCanvas().getWidth(), 200);
    EXPECT_EQ (a.getCanvas().getHeight(), 200);
    const auto scaled = drawn (a);
    // The canvas is 200 pixels wide but the component still 100, so the square has to appear where
    // it was at scale 1.
    EXPECT_NEAR (leftEdgeOfTheSquare (scaled), x0, 1);
    // The seeks since the last drawing did not render anything by themselves, so the count goes
    // from 2 to just 3.
    EXPECT_EQ (CountingManager::renders, 3) << "a new canvas renders its frame anew";
}

TEST (LottieAnimation, AMissingLibraryIsReportedOnceAndAnimationsDrawNothing)
{
    SynthController mc;
    OverlayCounter overlays;
    mc.addOverlayListener (&overlays);
    EmptyFolder empty;

    OrvaRLottieManager::Ptr m (new RelocatedManager (&mc, empty.folder));
    const auto expected = "The file " + empty.folder.getChildFile (m->getLibraryFileName()).getFullPathName() + " can't be found.";

    // Called twice on purpose. Both calls return the error, but the list of received overlays
    // below may hold it only once.
    EXPECT_EQ (m->initAndReport().getErrorMessage(), expected);
    EXPECT_EQ (m->initAndReport().getErrorMessage(), expected);
    EXPECT_EQ (mc.getCurrentOverlayState(), OverlayMessageBroadcaster::CustomInformation);
    EXPECT_EQ (mc.getCurrentOverlayMessage(), expected);
    // The current state and message can be read at once, but the listener is checked after the
    // message loop has run. That also gives a second report, if there were one, the time to
    // arrive.
    pump (100);
    EXPECT_EQ (overlays.received, juce::StringArray ("11: " + expected)) << "reported once";

    RLottieAnimation a (m.get(), movingSquare);
    a.setSize (100, 100);
    // With no frames there is nothing to seek to, so the current frame stays at 0 and does not
    // become 10.
    a.setFrame (10);
    EXPECT_FALSE (a.isValid());
    EXPECT_EQ (a.getNumFrames(), 0);
    EXPECT_EQ (a.getCurrentFrame(), 0);
    EXPECT_EQ (a.getFrameRate(), 0.0);
    EXPECT_TRUE (blank (drawn (a)));

    // The listener is declared after the controller and so is destroyed before it. It has to be
    // removed first, or the controller would keep a pointer to it.
    mc.removeOverlayListener (&overlays);
}

// The size prefix of the base-64 form is checked against the characters after
// it before anything is allocated: a negative, huge or wrong size leaves the
// text as it is; a matching size past the limit is refused with a message.
TEST (LottieAnimation, Base64SizePrefixMustMatchItsText)
{
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;
    juce::MemoryBlock compressed;
    ASSERT_TRUE (compressor.compress (juce::String (movingSquare), compressed).wasOk());
    const auto packed = compressed.toBase64Encoding();
    const auto payload = packed.fromFirstOccurrenceOf (".", false, false);
    // Proves that the packed text decodes as it is. Without this, the texts below could come back
    // unchanged for a reason other than their prefix.
    ASSERT_EQ (RLottieAnimation::decodeAnimationText (packed), juce::String (movingSquare));

    // 4294967296 is 2 to the power of 32 and would become 0 in 32 bits, and the number of twenty
    // nines does not fit into 64 bits. The sizes one too high and one too low are found because a
    // byte has 8 bits and a character holds 6, so one byte more always needs at least one more
    // character.
    const juce::String unchanged[] = { "-7.", "-7." + payload, "99999999999999999999." + payload, "4294967296." + payload,
                                       juce::String (compressed.getSize() + 1) + "." + payload,
                                       juce::String (compressed.getSize() - 1) + "." + payload, "+" + packed, " " + packed,
                                       "." + payload, "0.", "12" };

    for (const auto& text : unchanged)
    {
        juce::String error;
        EXPECT_EQ (RLottieAnimation::decodeAnimationText (text, &error), text) << text.substring (0, 24);
        EXPECT_TRUE (error.isEmpty()) << error;
    }

    const auto size = RLottieAnimation::maxDataSize + 1;
    // Rounds up to the characters needed for that many bytes, 6 bits each: 4 bytes are 32 bits,
    // and 37 / 6 gives 6. The prefix thus matches its text, and only the limit can refuse it.
    const auto huge = juce::String (size) + "." + juce::String::repeatedString ("A", (int) ((size * 8 + 5) / 6));
    juce::String error;
    // A refusal gives an empty text and a message, whereas a prefix that does not match gives the
    // text back without one.
    EXPECT_EQ (RLottieAnimation::decodeAnimationText (huge, &error), juce::String());
    EXPECT_TRUE (error.contains ("16 MB")) << error;
}

TEST (LottieAnimation, OversizedDataAndCanvasAreRefusedWithAMessage)
{
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;
    const auto pack = [&] (const juce::String& text)
    {
        juce::MemoryBlock compressed;
        EXPECT_TRUE (compressor.compress (text, compressed).wasOk());
        return compressed.toBase64Encoding();
    };

    // Just over the limit: refused before it is unpacked. At the limit: unpacked.
    const auto over = juce::String::repeatedString (" ", (int) RLottieAnimation::maxDataSize + 1);
    juce::String error;
    EXPECT_EQ (RLottieAnimation::decodeAnimationText (pack (over), &error), juce::String());
    EXPECT_TRUE (error.contains ("16 MB")) << error;

    const auto small = juce::String (movingSquare);
    // The variable still holds the message of the refusal, so it is emptied to show that the next
    // call adds none.
    error.clear();
    EXPECT_EQ (RLottieAnimation::decodeAnimationText (pack (small), &error), small);
    EXPECT_TRUE (error.isEmpty());

    RLottieManager::Ptr m (new CountingManager());
    // The result is ignored and the test is not skipped without the library, because the refusal
    // and the canvas limits are expected either way.
    m->init();
    RLottieAnimation refused (m.get(), pack (over));
    refused.setSize (10, 10);
    EXPECT_FALSE (refused.isValid());
    EXPECT_TRUE (refused.getErrorMessage().contains ("16 MB"));

    // The canvas stays within 8192 pixels a side, at any scale.
    RLottieAnimation a (m.get(), movingSquare);
    EXPECT_TRUE (a.getErrorMessage().isEmpty());

    // The canvas is size times scale, with each side limited by itself: 2 * 5000 = 10000 becomes
    // 8192 while 2 * 10 stays 20, so the proportions are not kept. Exactly 8192 is still allowed
    // and gives no message.
    struct Case { float scale; int w, h, canvasW, canvasH; bool limited; };

    for (const auto c : { Case { 1.0f, 8192, 100, 8192, 100, false },
                          Case { 1.0f, 100000, 5, 8192, 5, true },
                          Case { 2.0f, 5000, 10, 8192, 20, true },
                          Case { 8.0f, 2000, 1, 8192, 8, true } })
    {
        // A new animation for each case, so that a message left by an earlier one cannot be taken
        // for this one's.
        RLottieAnimation b (m.get(), movingSquare);
        b.setScaleFactor (c.scale);
        b.setSize (c.w, c.h);
        EXPECT_EQ (b.getCanvas().getWidth(), c.canvasW) << c.w;
        EXPECT_EQ (b.getCanvas().getHeight(), c.canvasH) << c.w;
        EXPECT_EQ (b.getErrorMessage().contains ("8192"), c.limited) << c.w;
    }
}

} // namespace orva::test
