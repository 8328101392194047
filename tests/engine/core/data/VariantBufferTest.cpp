/*
 * Checks a reference-counted float buffer: sample access, arithmetic on whole buffers, views into
 * other buffers and the factory that makes both. Values pass through a sanitiser that turns NaN,
 * infinity and denormals into 0, and misuse such as a bad index is reported by throwing a
 * juce::String. Small helpers turn samples and thrown messages into values that can be compared,
 * so one expectation can cover both the message and the samples left behind. Views share their
 * source's memory and keep the source alive.
 */
#include "engine/core/data/VariantBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using juce::VariantBuffer;

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The text a failing operation throws, or a marker when it throws nothing.
juce::String thrownBy (const std::function<void()>& f)
{
    // Other exception types are not caught here and end the test as failures. The marker differs
    // from an empty message, and outcome compares with the same literal, so the two must change
    // together.
    try
    {
        f();
    }
    catch (const juce::String& message)
    {
        return message;
    }

    return "<nothing thrown>";
}

VariantBuffer::Ptr makeBuffer (std::vector<float> values)
{
    VariantBuffer::Ptr b (new VariantBuffer ((int) values.size()));

    // Written through operator[], which takes the value as it is, where setSample would turn NaN
    // or infinity into 0. Tests of the sanitising rely on such values reaching the buffer.
    for (size_t i = 0; i < values.size(); ++i)
        (*b)[(int) i] = values[i];

    return b;
}

std::vector<float> samplesOf (const VariantBuffer& b)
{
    return std::vector<float> (b.getReadPointer(), b.getReadPointer() + b.getSize());
}

juce::var callMethod (juce::DynamicObject& object, const char* name, const juce::var& thisObject,
                      std::vector<juce::var> args)
{
    // The arguments object holds just a pointer and a count for the values, so args has to live
    // until the call returns.
    const juce::var::NativeFunctionArgs callArgs (thisObject, args.data(), (int) args.size());
    return object.getProperty (name).getNativeFunction() (callArgs);
}

juce::String samplesText (const VariantBuffer& b)
{
    juce::StringArray s;

    for (auto v : samplesOf (b))
        s.add (juce::String (v));

    return s.joinIntoString (" ");
}

// What an operation throws (or "-") and the samples it leaves in the buffer.
juce::String outcome (const std::function<void()>& f, const VariantBuffer& changed)
{
    // Runs the operation in a statement of its own, so the samples are read after it. Within one +
    // expression the order would not be fixed.
    const auto thrown = thrownBy (f);
    return (thrown == "<nothing thrown>" ? juce::String ("-") : thrown) + " | " + samplesText (changed);
}

// The three ways to reach a sample, each with the index.
juce::String accessAt (VariantBuffer& b, int index)
{
    return thrownBy ([&] { b.getSample (index); }) + " / " + thrownBy ([&] { b.setSample (index, 1.0f); })
           + " / " + thrownBy ([&] { b[index]; });
}

juce::String invalidIndexThrice (int index)
{
    const auto m = "Buffer: Invalid sample index" + juce::String (index);
    return m + " / " + m + " / " + m;
}

TEST (VariantBufferTest, EdgeCases)
{
    struct Case
    {
        const char* name;
        std::function<juce::String()> run;
        juce::String expected;
    };

    // Returns a function for the case table, with the value captured by copy. The sample comes
    // back as a var holding a double, and the cast to float makes the text that of the stored
    // float.
    const auto setAndRead = [] (float value)
    {
        return [value]
        {
            VariantBuffer b (4);
            b.setSample (2, value);
            return juce::String ((float) (double) b.getSample (2));
        };
    };

    const Case cases[] = {
        { "0 samples: the text", [] { return VariantBuffer (0).toString(); }, "Buffer (size: 0), Max: 0.000, RMS: 0.000" },
        { "0 samples: index 0", [] { VariantBuffer b (0); return accessAt (b, 0); }, invalidIndexThrice (0) },
        { "0 samples: index 1", [] { VariantBuffer b (0); return accessAt (b, 1); }, invalidIndexThrice (1) },
        { "0 samples: index -1", [] { VariantBuffer b (0); return accessAt (b, -1); }, invalidIndexThrice (-1) },
        { "-4 samples: empty", [] { return juce::String (VariantBuffer (-4).getSize()); }, "0" },
        { "setSample (2, NaN)", setAndRead (nan), "0" },
        { "setSample (2, 1e-40), a denormal", setAndRead (1e-40f), "0" },
        { "setSample (2, -0.5)", setAndRead (-0.5f), "-0.5" },
        { "getSample (-1) of 8 samples",
          [] { auto b = makeBuffer ({ 1, 2, 3, 4, 5, 6, 7, 8 }); return outcome ([&] { b->getSample (-1); }, *b); },
          "Buffer: Invalid sample index-1 | 1 2 3 4 5 6 7 8" },
        { "null data, 16 samples",
          [] { VariantBuffer b (nullptr, 16); return juce::String (b.getSize()) + (b.getReadPointer() == nullptr ? "" : " with samples"); },
          "0" },
        { "8 samples >> 4",
          [] { auto source = makeBuffer ({ 1, 2, 3, 4, 5, 6, 7, 8 }); auto d = makeBuffer ({ 9, 9, 9, 9 });
               // The sizes are checked before anything is written: the 9s survive. The number in
               // the message is the 8 samples the source needs room for.
               return outcome ([&] { *source >> *d; }, *d); },
          "destination buffer too small: 8 | 9 9 9 9" },
        // The whole destination is sanitised, not only the copied part.
        { "8 samples >> 16",
          [] { auto source = makeBuffer ({ 1, 2, 3, nan, 5, 6, 7, 8 }); auto d = makeBuffer (std::vector<float> (16, nan));
               (*d)[15] = 4.0f;
               // The destination starts as NaN with a 4 at the end. Samples 0 to 7 are copied,
               // with the NaN at 3 made 0; 8 to 14 turn from NaN to 0, while the 4 is valid and
               // stays. The address check shows that >> returns its left operand, the source.
               return outcome ([&] { EXPECT_EQ (&(*source >> *d), source.get()); }, *d); },
          "- | 1 2 3 0 5 6 7 8 0 0 0 0 0 0 0 4" },
        { "8 samples << 4",
          [] { auto t = makeBuffer (std::vector<float> (8, 0.0f)); auto source = makeBuffer ({ 1, 2, 3, 4 });
               return outcome ([&] { *t << *source; }, *t); },
          "second buffer too small: 8 | 0 0 0 0 0 0 0 0" },
        { "8 samples *= 4: the source's size",
          [] { auto t = makeBuffer (std::vector<float> (8, 1.0f)); auto source = makeBuffer ({ 2, 2, 2, 2 });
               return outcome ([&] { *t *= *source; }, *t); },
          "second buffer too small: 4 | 1 1 1 1 1 1 1 1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.run(), c.expected);
    }
}

TEST (VariantBufferTest, IndexOutsideTheBufferThrowsAndChangesNothing)
{
    auto b = makeBuffer ({ 1, 2, 3, 4, 5, 6, 7, 8 });

    EXPECT_EQ (thrownBy ([&] { b->setSample (8, 0.0f); }), "Buffer: Invalid sample index8");
    EXPECT_EQ (thrownBy ([&] { b->getSample (7); }), "<nothing thrown>");

    EXPECT_EQ (samplesOf (*b), (std::vector<float> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_TRUE (b->getSample (7).isDouble());
    EXPECT_EQ ((double) b->getSample (7), 8.0);
}

TEST (VariantBufferTest, SetSampleSanitises)
{
    struct Case { float value; float stored; };

    // NaN, a denormal and -0.5 are among the edge cases above.
    const Case cases[] = {
        { inf, 0.0f },
        { -inf, 0.0f },
        { -std::numeric_limits<float>::denorm_min(), 0.0f },
        { std::numeric_limits<float>::max(), std::numeric_limits<float>::max() },
        { std::numeric_limits<float>::min(), std::numeric_limits<float>::min() }, // smallest normal
    };

    // One buffer serves all cases, as each overwrites sample 2 before reading it. Both ends of the
    // normal range, min and max, must come back unchanged; denorm_min lies below min and becomes
    // 0.
    VariantBuffer b (4);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        b.setSample (2, c.value);
        EXPECT_EQ ((float) (double) b.getSample (2), c.stored);
    }
}

TEST (VariantBufferTest, ArraySanitiserTreatsEveryElement)
{
    std::vector<float> values { nan, 1e-40f, 0.25f, -inf, -3.0f, 0.0f, -0.0f, 1e30f, inf };
    orva::FloatSanitizers::sanitizeArray (values.data(), (int) values.size());

    EXPECT_EQ (values, (std::vector<float> { 0, 0, 0.25f, 0, -3.0f, 0, 0, 1e30f, 0 }));
    // -0.0 and 0.0 compare equal, so the comparison above cannot tell them apart; the sign bit
    // shows that -0.0 was replaced.
    EXPECT_FALSE (std::signbit (values[6]));
}

TEST (VariantBufferTest, ToStringReportsPeakAndRms)
{
    auto b = makeBuffer ({ 0.5f, -1.0f, 0.0f, 0.0f });
    // Max is the largest magnitude, so -1 gives 1.000. RMS is sqrt ((0.25 + 1) / 4) = sqrt
    // (0.3125), about 0.559.
    EXPECT_EQ (b->toString(), "Buffer (size: 4), Max: 1.000, RMS: 0.559");
}

TEST (VariantBufferTest, NullDataGivesAnEmptyBuffer)
{
    float data[4] = { 1, 2, 3, 4 };
    // Refers to the array without copying it, which the write to sample 1 proves. The array is
    // declared first and so outlives the buffer.
    VariantBuffer b (data, 4);
    EXPECT_EQ (b.getSize(), 4);
    b.setSample (1, 9.0f);
    EXPECT_EQ (data[1], 9.0f);

    // A null pointer must not leave a size that points at nothing.
    b.referToData (static_cast<float*> (nullptr), 16);
    EXPECT_EQ (b.getSize(), 0);
    EXPECT_EQ (b.toString(), "Buffer (size: 0), Max: 0.000, RMS: 0.000");
    // Nothing to compare: with no samples these have to return without touching the null pointer.
    b << 1.0f;
    b += 1.0f;
    b *= 2.0f;
}

TEST (VariantBufferTest, FillFromALongerSourceSanitises)
{
    auto smallTarget = makeBuffer ({ 0, 0, 0 });
    auto source = makeBuffer ({ inf, 2, 3, 4 });
    *smallTarget << *source;
    EXPECT_EQ (samplesOf (*smallTarget), (std::vector<float> { 0, 2, 3 }));
}

TEST (VariantBufferTest, ShortSourceOfElementwiseOperations)
{
    struct Case
    {
        const char* name;
        std::function<void (VariantBuffer&, const VariantBuffer&)> op;
        const char* message;
    };

    // *= and << are among the edge cases above.
    const Case cases[] = {
        { "+=", [] (VariantBuffer& t, const VariantBuffer& s) { t += s; }, "second buffer too small: 8" },
        { "-=", [] (VariantBuffer& t, const VariantBuffer& s) { t -= s; }, "second buffer too small: 8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto target = makeBuffer ({ 1, 1, 1, 1, 1, 1, 1, 1 });
        auto source = makeBuffer ({ 2, 2, 2, 2 });

        // Here += and -= name the target's 8 samples, where *= above names the source's 4. The
        // target keeps its 1s, so the size is checked before the first write.
        EXPECT_EQ (thrownBy ([&] { c.op (*target, *source); }), c.message);
        EXPECT_EQ (samplesOf (*target), std::vector<float> (8, 1.0f));
    }
}

TEST (VariantBufferTest, ElementwiseArithmetic)
{
    auto a = makeBuffer ({ 1, 2, 3, 4, 5 });
    const auto b = makeBuffer ({ 2, 2, 2, 2, 2, 100 });   // longer sources are fine

    *a += *b;
    EXPECT_EQ (samplesOf (*a), (std::vector<float> { 3, 4, 5, 6, 7 }));
    *a *= *b;
    EXPECT_EQ (samplesOf (*a), (std::vector<float> { 6, 8, 10, 12, 14 }));
    *a -= *b;
    EXPECT_EQ (samplesOf (*a), (std::vector<float> { 4, 6, 8, 10, 12 }));

    *a -= *a;
    EXPECT_EQ (samplesOf (*a), std::vector<float> (5, 0.0f));
}

TEST (VariantBufferTest, ScalarArithmeticUsesSanitisedValues)
{
    auto a = makeBuffer ({ 1, -2, 3 });

    *a += 0.5f;
    EXPECT_EQ (samplesOf (*a), (std::vector<float> { 1.5f, -1.5f, 3.5f }));
    *a -= 1.0f;
    EXPECT_EQ (samplesOf (*a), (std::vector<float> { 0.5f, -2.5f, 2.5f }));
    *a *= 2.0f;
    EXPECT_EQ (samplesOf (*a), (std::vector<float> { 1, -5, 5 }));

    *a += nan;
    *a -= inf;
    *a *= 1.0f;
    // NaN and infinity count as 0 when added or subtracted, so neither changes the samples, and
    // the gain of 1 keeps them too.
    EXPECT_EQ (samplesOf (*a), (std::vector<float> { 1, -5, 5 }));

    *a << 0.25f;
    EXPECT_EQ (samplesOf (*a), std::vector<float> (3, 0.25f));
    *a << nan;
    EXPECT_EQ (samplesOf (*a), std::vector<float> (3, 0.0f));

    0.75f >> *a;
    EXPECT_EQ (samplesOf (*a), std::vector<float> (3, 0.75f));
    1e-40f >> *a;
    EXPECT_EQ (samplesOf (*a), std::vector<float> (3, 0.0f));

    auto b = makeBuffer ({ 1, 2, 3 });
    *b *= 0.0f;
    // The + 1 that follows fills the buffer again, so that the NaN gain has something to clear.
    EXPECT_EQ (samplesOf (*b), std::vector<float> (3, 0.0f));
    *b += 1.0f;
    *b *= nan; // a NaN gain clears like 0
    EXPECT_EQ (samplesOf (*b), std::vector<float> (3, 0.0f));
}

TEST (VariantBufferTest, ReferringBufferKeepsItsSourceAlive)
{
    VariantBuffer::Ptr view (new VariantBuffer (0));

    {
        auto source = makeBuffer ({ 0, 1, 2, 3, 4, 5 });
        // Starts at sample 2 and takes 3. The local source goes out of scope right after, so the
        // view must hold its own reference for the read below.
        view->referToData (source.get(), 2, 3);
    }

    EXPECT_EQ (samplesOf (*view), (std::vector<float> { 2, 3, 4 }));

    // Writes go through to the source's memory.
    auto source = makeBuffer ({ 0, 1, 2, 3 });
    view->referToData (source.get(), 1);
    // Without a count the view takes the rest: 4 samples minus the offset of 1. View sample 0 is
    // therefore source sample 1.
    EXPECT_EQ (view->getSize(), 3);
    view->setSample (0, 7.0f);
    EXPECT_EQ ((float) (double) source->getSample (1), 7.0f);
}

TEST (VariantBufferTest, ReferringRangeIsLimitedToTheSource)
{
    struct Case { int offset; int numSamples; std::vector<float> expected; };

    // A count of -1 means the rest of the source. An offset of -3 is raised to 0 and the count
    // stays 2, giving 0 and 1; an offset at or past the end gives an empty view. The factory's
    // referTo, tested below, throws for such outside ranges instead.
    const Case cases[] = {
        { 0, -1, { 0, 1, 2, 3 } },
        { 1, -1, { 1, 2, 3 } },
        { 1, 2, { 1, 2 } },
        { 2, 100, { 2, 3 } },
        { -3, 2, { 0, 1 } },
        { 4, -1, {} },
        { 9, 2, {} },
    };

    auto source = makeBuffer ({ 0, 1, 2, 3 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.offset << ", " << c.numSamples);
        VariantBuffer view (0);
        view.referToData (source.get(), c.offset, c.numSamples);
        EXPECT_EQ (view.getSize(), (int) c.expected.size());
        EXPECT_EQ (view.getSize() > 0 ? samplesOf (view) : std::vector<float>(), c.expected);
    }
}

TEST (VariantBufferTest, ReferenceLoopsAreRefused)
{
    auto a = makeBuffer ({ 1, 2, 3, 4 });
    VariantBuffer::Ptr b (new VariantBuffer (0));
    b->referToData (a.get());

    a->referToData (a.get(), 1);
    EXPECT_EQ (samplesOf (*a), (std::vector<float> { 1, 2, 3, 4 }));

    // b already holds a. If a held b as well, neither reference count could reach 0 and both would
    // stay in memory, so a keeps its own samples.
    a->referToData (b.get());
    EXPECT_EQ (samplesOf (*a), (std::vector<float> { 1, 2, 3, 4 }));
    EXPECT_EQ (samplesOf (*b), (std::vector<float> { 1, 2, 3, 4 }));
}

TEST (VariantBufferTest, MultiplyingAClearBufferDoesNothing)
{
    // Samples written past the clear flag (through a raw pointer) stay as
    // they are while the flag is set.
    VariantBuffer::Ptr owner (new VariantBuffer (3));
    EXPECT_TRUE (owner->getBuffer().hasBeenCleared());
    const_cast<float*> (owner->getReadPointer())[0] = 2.0f;

    *owner *= 3.0f;
    // The gain is skipped while the buffer counts as clear, so the sample stays 2 and does not
    // become 6.
    EXPECT_EQ (owner->getReadPointer()[0], 2.0f);

    // Referring into it marks it as not clear.
    VariantBuffer::Ptr view (new VariantBuffer (0));
    view->referToData (owner.get());
    *owner *= 3.0f;
    EXPECT_EQ (owner->getReadPointer()[0], 6.0f);
}

//==============================================================================
TEST (VariantBufferFactoryTest, CreateMakesBuffersOfTheGivenSize)
{
    juce::DynamicObject::Ptr factory (new VariantBuffer::Factory());
    const juce::var factoryVar (factory.get());

    struct Case { std::vector<juce::var> args; int size; };

    // A size of 2.9 is cut to 2 and a negative one becomes 0. With no argument or more than one
    // the result is still a buffer, an empty one, and not an error.
    const Case cases[] = {
        { { 16 }, 16 },
        { { 2.9 }, 2 },
        { { -5 }, 0 },
        { {}, 0 },
        { { 16, 3 }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.size());
        const auto result = callMethod (*factory, "create", factoryVar, c.args);
        auto* b = dynamic_cast<VariantBuffer*> (result.getObject());
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (b->getSize(), c.size);

        for (int i = 0; i < b->getSize(); ++i)
            EXPECT_EQ (b->getReadPointer()[i], 0.0f);
    }
}

TEST (VariantBufferFactoryTest, ReferToUsesThePreallocatedStack)
{
    juce::DynamicObject::Ptr factory (new VariantBuffer::Factory());
    const juce::var factoryVar (factory.get());
    const juce::var source (makeBuffer ({ 0, 1, 2, 3, 4, 5 }).get());

    auto refer = [&] (std::vector<juce::var> args) { return callMethod (*factory, "referTo", factoryVar, std::move (args)); };
    auto samples = [] (const juce::var& v) { return samplesOf (*dynamic_cast<VariantBuffer*> (v.getObject())); };

    // Each returned var is dropped at the end of its statement, which gives its slot on the stack
    // back. The loop at the end needs all stackSize slots free.
    EXPECT_EQ (samples (refer ({ source })), (std::vector<float> { 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ (samples (refer ({ source, 4 })), (std::vector<float> { 4, 5 }));
    EXPECT_EQ (samples (refer ({ source, 1, 2 })), (std::vector<float> { 1, 2 }));

    EXPECT_EQ (thrownBy ([&] { callMethod (*factory, "referTo", juce::var(), { source }); }), "Factory Object is wrong");
    EXPECT_EQ (thrownBy ([&] { refer ({ juce::var (3) }); }), "Referenced object is not a buffer");
    EXPECT_EQ (thrownBy ([&] { refer ({}); }), "Referenced object is not a buffer");

    // Ranges outside the source are refused; its end and an empty view are not outside.
    for (const auto& args : std::vector<std::vector<juce::var>> { { source, 7 }, { source, -1 }, { source, 4, 3 }, { source, 0, -2 } })
        EXPECT_TRUE (thrownBy ([&] { refer (args); }).startsWith ("Buffer: the range")) << (int) args[1];

    // An offset of 6 equals the source's size and leaves an empty view; 7 was refused just above,
    // as was 4 with 3 samples, since that would end at 7.
    EXPECT_EQ (samples (refer ({ source, 6 })), (std::vector<float> {}));
    EXPECT_EQ (samples (refer ({ source, 2, 0 })), (std::vector<float> {}));

    // A view of a buffer that nothing else holds still reads its samples.
    {
        juce::var dropped (makeBuffer ({ 7, 8, 9 }).get());
        const auto view = refer ({ dropped, 1 });
        // Lets go of the last var that held the source, so the view alone has to keep it alive.
        dropped = juce::var();
        EXPECT_EQ (samples (view), (std::vector<float> { 8, 9 }));
    }

    // A buffer that nobody holds any more goes back to the stack.
    std::vector<juce::var> held;

    for (int i = 0; i < VariantBuffer::Factory::stackSize; ++i)
        held.push_back (refer ({ source }));

    EXPECT_EQ (thrownBy ([&] { refer ({ source }); }), "Buffer stack size reached!");

    // The raw pointer is no reference, so clearing the var frees the slot. It is kept just to
    // compare addresses: the one free slot must be handed out again.
    auto* released = held[10].getObject();
    held[10] = juce::var();
    EXPECT_EQ (refer ({ source, 5 }).getObject(), released);
}

} // namespace
