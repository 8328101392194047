/*
 * Waveshapes the first two channels of each voice in place. A smoothed, modulated drive scales the
 * signal, the curve selected by the mode shapes it, optionally oversampled, and a gain that falls
 * with the drive evens out the level; with a bias or the asymmetrical curve a filter follows. The
 * constructor fills every mode slot and builds the per-voice oversamplers and filters,
 * prepareToPlay() readies them, and startVoice() sets the drive ramp before renderVoice() advances
 * it. The display path runs the same shapers over a test ramp.
 */
#include "engine/modules/effects/dynamics_shaping/PolyshapeFX.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/modulation/ModulatorChain.h"

namespace orva {

PolyshapeFX::PolyshapeFX (MainController* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices),
      LookupTableProcessor (mc),
      voiceCount (juce::jlimit (0, maxVoices, numVoices))
{
    using namespace waveshaper;

    // Every slot gets a clipped linear shaper first, so that a mode without a put() below still
    // has one to call and shapers[mode] is not null.
    for (int i = 0; i < numModes; ++i)
    {
        shapers[(size_t) i] = std::make_unique<FuncShaper<ShapeFunctions::ClippedLinear>>();
        shaperNames.add ("unused");
    }

    // Takes ownership of s and frees the placeholder. The indices are also written as literals
    // elsewhere: 4 and 9 in renderVoice(), 2 and 5 in getDisplayTable(); renumbering a curve means
    // changing those too.
    auto put = [this] (int index, ShaperBase* s, const char* name)
    {
        shapers[(size_t) index].reset (s);
        shaperNames.set (index, name);
    };

    put (1, new FuncShaper<ShapeFunctions::ClippedLinear>(), "Linear");
    put (2, new FuncShaper<ShapeFunctions::Atan>(), "Atan");
    put (4, new FuncShaper<ShapeFunctions::Sin>(), "Sin");
    put (5, new FuncShaper<ShapeFunctions::Asinh>(), "Asinh");
    put (9, new FuncShaper<ShapeFunctions::TanCos>(), "TanCos");
    put (10, new FuncShaper<ShapeFunctions::Chebichev1>(), "Chebichev1");
    put (11, new FuncShaper<ShapeFunctions::Chebichev2>(), "Chebichev2");
    put (12, new FuncShaper<ShapeFunctions::Chebichev3>(), "Chebichev3");
    put (curveMode, new PolytableShaper(), "Curve");
    put (asymmetricalCurveMode, new PolytableAsymetricalShaper(), "Asymetrical Curve");

    // Runs up to and including voiceCount, so there is one spare entry: 8 voices get entries 0 to
    // 7, and entry 8 is the spare.
    for (int i = 0; i <= voiceCount; ++i)
    {
        // Two channels and two stages of doubling, that is four times the sample rate.
        oversamplers.push_back (std::make_unique<juce::dsp::Oversampling<float>> (
            2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false));
        voiceFilters.push_back (std::make_unique<VoiceFilter>());
    }

    addAttribute ("Drive", AttributeRange { -100.0f, maxDriveDecibels });
    addAttribute ("Mode", AttributeRange { 0.0f, (float) (numModes - 1) });
    addAttribute ("Oversampling", AttributeRanges::toggle);
    addAttribute ("Bias", AttributeRanges::bipolar);

    declareModulationChain ("Drive Modulation", Modulation::GainMode);
    finaliseModulationChains();
    setChainExpandsToAudioRate (0);

    // Last: the display asks for the drive chain's value as soon as it runs.
    displayTimer.startTimer (50);
}

PolyshapeFX::~PolyshapeFX()
{
    // Stopped before the members are destroyed, as the display reads the modulation chain and the
    // shapers.
    displayTimer.stopTimer();
}

Processor* PolyshapeFX::getChildProcessor (int)
{
    return getModulationChains().getChain (0);
}

const Processor* PolyshapeFX::getChildProcessor (int) const
{
    return getModulationChains().getChain (0);
}

Table* PolyshapeFX::getTable (int index) const
{
    // Index 0 is the symmetrical curve, any other index the asymmetrical one. The cast holds only
    // while both slots contain table shapers.
    const int m = index == 0 ? curveMode : asymmetricalCurveMode;
    return static_cast<waveshaper::TableShaperBase*> (shapers[(size_t) m].get())->getTable();
}

float PolyshapeFX::readAttribute (int index) const
{
    switch (index)
    {
        // The drive is kept as a linear gain and converted to decibels only at the attribute
        // boundary.
        case Drive:        return gainToDecibels (drive);
        case Mode:         return (float) mode;
        case Oversampling: return oversampling ? 1.0f : 0.0f;
        case Bias:         return bias;
        default:           return 0.0f;
    }
}

float PolyshapeFX::getDefaultValue (int index) const
{
    return index == Drive || index == Mode ? 1.0f : 0.0f;
}

void PolyshapeFX::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        // A value of 20 dB is stored as a gain of 10. Sounding voices glide there through their
        // ramps.
        case Drive:        drive = decibelsToGain (newValue); break;
        // Only the 36 curves exist; anything outside reads the nearest end.
        case Mode:         mode = juce::jlimit (0, numModes - 1, (int) newValue); break;
        case Oversampling: oversampling = newValue > 0.5f; break;
        case Bias:         bias = newValue; break;
        default:           break;
    }
}

void PolyshapeFX::prepareToPlay (double sampleRate, int blockSize)
{
    VoiceEffectProcessor::prepareToPlay (sampleRate, blockSize);

    // A drive change takes 50 ms, which is 2400 samples at 48 kHz.
    const int rampLength = (int) std::floor (sampleRate * 0.05);

    for (auto& r : driveRamps)
    {
        r.reset (rampLength);
        // Jumps to the target, so that no glide from before the preparation carries on.
        r.setCurrentAndTargetValue (r.getTargetValue());
    }

    // Voices render in pieces of at most 64 samples.
    const int maxBlock = juce::jmax (1, juce::jmin (blockSize, 64));

    for (auto& o : oversamplers)
    {
        o->initProcessing ((size_t) maxBlock);
        o->reset();
    }

    // All oversamplers are built alike, so the first one's latency stands for the rest; it can be
    // fractional and is rounded to whole samples.
    if (! oversamplers.empty())
        oversamplerLatency = juce::roundToInt (oversamplers.front()->getLatencyInSamples());

    // The spare filter is prepared like the others, so that a voice beyond
    // the count is filtered rather than run through an unprepared filter.
    for (auto& f : voiceFilters)
    {
        f->setFrequency (20.0);
        f->setSampleRate (sampleRate);
        f->setType (1);
        f->setNumChannels (2);
        f->reset();
    }
}

void PolyshapeFX::startVoice (int voiceIndex, const OrvaEvent& e) noexcept
{
    VoiceEffectProcessor::startVoice (voiceIndex, e);

    // A new voice starts at the current drive instead of gliding from what the last voice on this
    // index had. The ramp holds drive - 1, the form renderVoice() needs.
    if (juce::isPositiveAndBelow (voiceIndex, maxVoices))
        driveRamps[(size_t) voiceIndex].setCurrentAndTargetValue (drive - 1.0f);
}

void PolyshapeFX::renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    if (! juce::isPositiveAndBelow (voiceIndex, maxVoices) || numSamples <= 0 || buffer.getNumChannels() < 2)
        return;

    // The array d holds 64 values and the oversamplers are prepared for no more than 64 samples,
    // so a longer request is cut to that length.
    numSamples = juce::jmin (numSamples, 64);

    auto& ramp = driveRamps[(size_t) voiceIndex];
    ramp.setTargetValue (drive - 1.0f);

    auto& slot = getModulationChains()[0];
    const float* m = slot.getVoiceValuesForReading (startSample);
    const float constant = slot.getConstantValue();

    // Drive per sample, with modulation scaling only the part above unity: a drive of 10 gives a
    // ramp value of 9, so modulation 0 yields 1, 0.5 yields 5.5 and 1 yields 10.
    float d[64];

    for (int i = 0; i < numSamples; ++i)
        d[i] = (m != nullptr ? m[i] : constant) * ramp.getNextValue() + 1.0f;

    float* l = buffer.getWritePointer (0, startSample);
    float* r = buffer.getWritePointer (1, startSample);

    // Sin and TanCos add the bias after the gain, the other curves before it and with a gain of d
    // + 1. For a sample of 0.2, bias 0.1 and d = 5.5 the shaper sees 1.2 here and 1.95 in the
    // other branch.
    if (mode == 4 || mode == 9)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            l[i] *= d[i];
            r[i] *= d[i];
        }

        if (bias != 0.0f)
        {
            juce::FloatVectorOperations::add (l, bias, numSamples);
            juce::FloatVectorOperations::add (r, bias, numSamples);
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            l[i] = (l[i] + bias) * (d[i] + 1.0f);
            r[i] = (r[i] + bias) * (d[i] + 1.0f);
        }
    }

    auto& shaper = *shapers[(size_t) mode];

    // Voices at or above the voice count use the spare oversampler and filter.
    const size_t slotIndex = (size_t) juce::jmin (voiceIndex, voiceCount);

    // The size check keeps an oversampler from running before it has been prepared.
    if (oversampling && getLargestBlockSize() > 0)
    {
        float* channels[2] = { l, r };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);
        auto& os = *oversamplers[slotIndex];
        // The upsampled block lives in the oversampler's own memory, 256 samples for 64;
        // processSamplesDown() writes the shaped result back to l and r.
        auto up = os.processSamplesUp (block);
        shaper.processBlock (up.getChannelPointer (0), up.getChannelPointer (1), (int) up.getNumSamples());
        os.processSamplesDown (block);
    }
    else
    {
        shaper.processBlock (l, r, numSamples);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // Follows the same per-sample drive as the input gain: d = 1 gives about 0.97, d = 10
        // about 0.76 and d = 100 about 0.24.
        const float compensation = 1.0f / (d[i] * 0.03162f + 1.0f);
        l[i] *= compensation;
        r[i] *= compensation;
    }

    // A bias or an asymmetrical curve can leave a constant offset in the shaped signal; only in
    // these cases does the filter run.
    if (bias != 0.0f || mode == asymmetricalCurveMode)
    {
        FilterRenderData data (buffer);
        // The voice's filter is picked through slotIndex, not through this field.
        data.voiceIndex = -1;
        data.startSample = startSample;
        data.numSamples = numSamples;
        voiceFilters[slotIndex]->render (data);
    }
}

void PolyshapeFX::getDisplayTable (int, const float*& values, int& numValues, float& normalisation)
{
    // Same formula as in renderVoice(), but with the chain's current output and the unsmoothed
    // drive.
    const float c = getModulationChains().getChain (0)->getOutputValue();
    const float a = (drive - 1.0f) * c + 1.0f;
    displayDrive = a;

    for (int i = 0; i < 512; ++i)
        graph[i] = ((float) i / 256.0f - 1.0f) * a;

    // The shaper takes two channels, so the upper half of graph serves as the second; only the
    // first 512 values are handed out.
    shapers[(size_t) mode]->processBlock (graph, graph + 512, 512);

    values = graph;
    numValues = 512;
    // Scales Atan and Asinh so that an input of 1 is drawn at 1: for a = 1, Atan gives 0.785 and
    // the factor is 1.273.
    normalisation = mode == 2 ? 1.0f / std::atan (a) : (mode == 5 ? 1.0f / std::asinh (a) : 1.0f);
}

juce::ValueTree PolyshapeFX::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    v.setProperty ("Curve", getTable (0)->exportData(), nullptr);
    v.setProperty ("AsymetricalCurve", getTable (1)->exportData(), nullptr);
    // Saved in decibels, since restoring goes through applyAttribute(), which converts back to a
    // gain.
    v.setProperty ("Drive", (double) getAttribute (Drive), nullptr);
    v.setProperty ("Mode", (double) mode, nullptr);
    v.setProperty ("Oversampling", oversampling ? 1.0 : 0.0, nullptr);
    return v;
}

void PolyshapeFX::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);
    getTable (0)->restoreData (v.getProperty ("Curve").toString());
    getTable (1)->restoreData (v.getProperty ("AsymetricalCurve").toString());
    // A missing Drive loads as 0 dB, which is unity gain, and a missing Mode as slot 0.
    setInternalAttribute (Drive, (float) v.getProperty ("Drive", 0.0f));
    setInternalAttribute (Mode, (float) v.getProperty ("Mode", 0.0f));
    setInternalAttribute (Oversampling, (float) v.getProperty ("Oversampling", 0.0f));
}

} // namespace orva
