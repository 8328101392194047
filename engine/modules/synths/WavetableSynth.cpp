/*
 * Builds sounds from bank trees, renders them by interpolating along a table and between two
 * neighbouring tables, and replaces the whole set of sounds while voices may still play the old
 * ones. A bank goes from file to tree to Bank, then either through the handoff, from which the
 * audio thread swaps it in, or straight in under the audio lock. The sounds swapped out wait in
 * retiredBanks until no voice refers to them. The slider levels reach the voices through a
 * one-entry cache, which has to be invalidated for an edited level to be read again at an
 * unchanged index.
 */
#include "engine/modules/synths/WavetableSynth.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "engine/files/FileHandler.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/modules/synths/WavetableBank.h"

namespace orva {

namespace wavetable_synth_detail {

double rootFrequency (int note) noexcept
{
    // Equal temperament around note 69: note 57 is twelve lower and gives 440 * 2^-1 = 220 Hz.
    return 440.0 * std::pow (2.0, (double) (note - 69) / 12.0);
}

/** Rounds halves to even, as the level and display indices want. */
int roundHalfEven (float x) noexcept
{
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return (int) std::nearbyint (x);
}

} // namespace wavetable_synth_detail

//==============================================================================
namespace {

// A whole number stored as a number, or fallback when the property is
// missing; -1 for anything else (text, a number that is no whole number or
// doesn't fit), which no caller accepts.
juce::int64 wholeNumberProperty (const juce::ValueTree& child, const juce::Identifier& name, juce::int64 fallback)
{
    if (! child.hasProperty (name))
        return fallback;

    const auto& v = child.getProperty (name);

    // Integers pass whatever their sign or size; the caller tests the range.
    if (v.isInt() || v.isInt64() || v.isBool())
        return (juce::int64) v;

    if (v.isDouble())
    {
        const auto d = (double) v;
        // The size is tested before the cast, since converting a double that doesn't fit the
        // integer is undefined. 64.0 gives 64, 64.5 gives -1.
        return std::isfinite (d) && std::abs (d) < 1.0e15 && d == std::floor (d) ? (juce::int64) d : -1;
    }

    return -1;
}

} // namespace

std::unique_ptr<WavetableSound> WavetableSound::create (const juce::ValueTree& child)
{
    // Null when the property is missing or isn't binary. That counts as zero floats, so the size
    // test below refuses the child before block is used again.
    const auto* block = child.getProperty ("data").getBinaryData();
    const auto numFloats = block != nullptr ? (juce::int64) (block->getSize() / sizeof (float)) : 0;
    const auto amount = wholeNumberProperty (child, "amount", 64);
    const auto note = wholeNumberProperty (child, "noteNumber", 0);

    if (amount <= 0 || amount > maxTables || ! juce::isPositiveAndBelow (note, (juce::int64) 128))
        return {};

    // Floats that don't fill a table in every row are dropped: 1000 floats in 64 tables give 15
    // each, and the last 40 are ignored.
    const auto size = numFloats / amount;

    // With both limits kept, numTables * tableSize is at most 64 * 65536 = 4194304, so the int
    // products below can't overflow.
    if (size <= 0 || size > maxTableSize)
        return {};

    std::unique_ptr<WavetableSound> s (new WavetableSound());
    s->numTables = (int) amount;
    s->tableSize = (int) size;
    s->noteNumber = (int) note;

    // The rate the tables were made at; a damaged one reads as the default.
    const auto rate = child.getProperty ("sampleRate", 48000.0);
    s->storedSampleRate = (rate.isDouble() || rate.isInt() || rate.isInt64()) && std::isfinite ((double) rate)
                                  && (double) rate >= 1000.0 && (double) rate <= 768000.0
                              ? (double) rate
                              : 48000.0;

    // One channel holds all tables back to back: table t starts at t * tableSize, which getTable()
    // relies on.
    s->data.setSize (1, s->numTables * s->tableSize);

    auto* d = s->data.getWritePointer (0);
    const auto* source = static_cast<const char*> (block->getData());

    for (int i = 0; i < s->numTables * s->tableSize; ++i)
    {
        // The stored floats are little-endian. Going through an integer gives the same value on
        // any host, and memcpy moves the bits without reading one type through a pointer to
        // another.
        const auto bits = juce::ByteOrder::littleEndianInt (source + (size_t) i * sizeof (float));
        std::memcpy (d + i, &bits, sizeof (float));

        // a value that isn't a number would spread through every mix it reaches
        if (! std::isfinite (d[i]))
            d[i] = 0.0f;
    }

    for (int t = 0; t < s->numTables; ++t)
    {
        auto* table = d + t * s->tableSize;
        const auto peak = s->data.getMagnitude (0, t * s->tableSize, s->tableSize);
        // The original peak is kept because the table is brought to full scale below and the voice
        // puts the loudness back: with peaks of 0.5 and 0.25 the second table plays at half the
        // level of the first.
        s->peaks[t] = peak;

        // A silent table keeps its zeros and its peak of 0; dividing by that peak would turn them
        // into NaN.
        if (peak == 0.0f)
            continue;

        s->maximumPeak = juce::jmax (s->maximumPeak, peak);
        const auto gain = 1.0f / peak;

        // The inverse of a subnormal peak overflows: such a table is divided.
        if (std::isfinite (gain))
            juce::FloatVectorOperations::multiply (table, gain, s->tableSize);
        else
            for (int i = 0; i < s->tableSize; ++i)
                table[i] /= peak;

        // Whatever the rounding did, the table stays finite and within -1..1.
        for (int i = 0; i < s->tableSize; ++i)
            table[i] = std::isfinite (table[i]) ? juce::jlimit (-1.0f, 1.0f, table[i]) : 0.0f;
    }

    return s;
}

void WavetableSound::setSampleRateForPlayback (double rate) noexcept
{
    // One cycle lasts rate / root frequency samples and spans the whole table: 2048 positions for
    // note 69 at 48 kHz give 2048 / 109.09 = 18.77 per sample. A rate of zero or below keeps the
    // earlier increment.
    if (rate > 0.0)
        increment = (double) tableSize / (rate / wavetable_synth_detail::rootFrequency (noteNumber));
}

//==============================================================================
void WavetableSynthVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheel);

    auto* owner = static_cast<WavetableSynth*> (getOwnerSynth());
    // A plain pointer, which keeps nothing alive: freeUnplayedBanks() spares the sound because of
    // the reference the voice holds while it plays. Null for another kind of sound, which
    // calculateBlock() answers with silence.
    currentSound = dynamic_cast<WavetableSound*> (sound);
    displayIndex = 0;
    playbackPosition = 0.0;

    // Called for its side effect of showing index 0 in the pack. The cache is dropped after it,
    // not before, or level 0 would stay cached and the first block could miss a slider edit.
    owner->getLevelForIndex (0);
    owner->invalidateLevelCache();

    // A sound applies to its root note alone, so its increment needs no transposition for the
    // played note.
    pitchIncrement = currentSound != nullptr
                         ? currentSound->getIncrement() * owner->getMainController()->getGlobalPitchFactor()
                         : 0.0;
}

void WavetableSynthVoice::calculateBlock (int startSample, int numSamples)
{
    auto* owner = static_cast<WavetableSynth*> (getOwnerSynth());
    auto* out = voiceBuffer.getWritePointer (0, startSample);
    auto* sound = currentSound;

    if (sound == nullptr || sound->getNumTables() == 0)
    {
        voiceBuffer.clear (startSample, numSamples);
        resetVoice();
        return;
    }

    const int size = sound->getTableSize();
    const int numTables = sound->getNumTables();
    const auto maxPeak = sound->getMaximumPeak();
    const auto* pitch = owner->getPitchValuesForVoice();
    auto* slot = owner->getModulationChainSlot (WavetableSynth::tableIndexSlot);
    // Null means that one value holds for the whole block, and constantIndex is used instead.
    // Without a slot that value is 0, the first table.
    const auto* indexValues = slot != nullptr ? slot->getVoiceValuesForReading (startSample) : nullptr;
    const auto constantIndex = slot != nullptr ? slot->getConstantValue() : 0.0f;
    const auto increment = pitchIncrement;
    auto phase = playbackPosition;

    // The two tables (the upper one null when it is the lower one), the mix
    // between them and the level of an index value; the same for the whole
    // block when the chain gives one value.
    struct Morph
    {
        const float* lower = nullptr;
        const float* upper = nullptr;
        float h = 0.0f, level = 0.0f;
    };

    const auto morphFor = [sound, owner, numTables] (float x)
    {
        Morph m;
        // With 5 tables, x = 0.6 gives position 2.4: tables 2 and 3 with h = 0.4. At x = 1 both
        // indices are the last table, h is 0 and upper stays null.
        const auto pos = (float) (numTables - 1) * juce::jlimit (0.0f, 1.0f, x);
        const auto l = (int) pos;
        const auto u = juce::jmin (l + 1, numTables - 1);
        m.h = pos - (float) l;

        // The factor is 128, not 127, so x = 1 gives 128 and the limit brings it back to the last
        // slider.
        const auto k = juce::jlimit (0, 127, wavetable_synth_detail::roundHalfEven (x * 128.0f));
        // The tables are normalised, so their own loudness returns here, mixed with the same
        // weights as their samples. The division by the loudest peak follows in the loop.
        m.level = ((1.0f - m.h) * sound->getTablePeak (l) + m.h * sound->getTablePeak (u)) * owner->getLevelForIndex (k);
        m.lower = sound->getTable (l);
        m.upper = l != u ? sound->getTable (u) : nullptr;
        return m;
    };

    Morph m;

    if (indexValues == nullptr)
        m = morphFor (constantIndex);

    // Tables that are all silent have no peak to scale by.
    const auto scale = maxPeak > 0.0f ? 1.0f / maxPeak : 0.0f;

    // One loop for each case: a constant index leaves no call inside (which
    // would keep the loop's values out of registers), nor do constant pitches
    // a test.
    const auto render = [&] (auto perSampleIndex, auto withPitchValues)
    {
        // Local copies: the lambda captures by reference, and a write through dest could otherwise
        // force the compiler to reload the captured values for each sample.
        auto x = phase;
        auto morph = m;
        auto* dest = out;
        const auto* index = indexValues;
        // The pitch values are counted from the start of the buffer, so the offset is added here;
        // the index values were already asked for from startSample on.
        const auto* pitchValues = pitch != nullptr ? pitch + startSample : nullptr;
        const auto inc = increment;
        const auto gain = scale;
        const auto length = size;

        // The phase grows by less than a table at a time: its index within the
        // table follows it from the last whole table it passed, without a division.
        juce::int64 tableStart = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto whole = (juce::int64) x;
            auto r = whole - tableStart;

            if (! (r >= 0 && r < length))
            {
                // With a length of 2048, position 2050 gives r = 2 and moves tableStart to 2048.
                // Position 2069 then gives 21 by subtraction alone.
                r = whole % length;

                if (whole >= 0)
                    tableStart = whole - r;
            }

            const auto i0 = (int) r;
            // The table is a closed cycle: its last sample interpolates towards its first.
            const auto i1 = i0 + 1 < length ? i0 + 1 : 0;

            if constexpr (decltype (perSampleIndex)::value)
            {
                // True only while the phase stands on the last position of the table, so the
                // display index is written rarely. A fast phase can step over that position and
                // leave the index as it was for that cycle.
                if (i1 == 0)
                    displayIndex = wavetable_synth_detail::roundHalfEven ((float) (numTables - 1) * index[i]);

                morph = morphFor (index[i]);
            }

            // The whole part is subtracted in double and only the fraction is narrowed, so a large
            // x costs no precision.
            const auto f = (float) (x - (double) whole);
            auto w = (1.0f - f) * morph.lower[i0] + f * morph.lower[i1];

            // The second half of a bilinear interpolation: both tables are read at the same
            // position, then mixed by h. Without an upper table h is 0 and w is already the
            // result.
            if (morph.upper != nullptr)
                w = morph.h * ((1.0f - f) * morph.upper[i0] + f * morph.upper[i1]) + (1.0f - morph.h) * w;

            dest[i] = w * morph.level * gain;

            if constexpr (decltype (withPitchValues)::value)
                x += inc * (double) pitchValues[i];
            else
                x += inc;
        }

        phase = x;
    };

    using Yes = std::true_type;
    using No = std::false_type;

    if (indexValues != nullptr)
        pitch != nullptr ? render (Yes(), Yes()) : render (Yes(), No());
    else
        pitch != nullptr ? render (No(), Yes()) : render (No(), No());

    // Kept within one cycle so that the fraction keeps its precision.
    playbackPosition = std::fmod (phase, (double) size);

    applyGainModulation (startSample, numSamples);
    // The voice is rendered in mono. The copy comes after the gain modulation, so that the right
    // channel carries it too, and before the effects, which work on the finished pair.
    voiceBuffer.copyFrom (1, startSample, voiceBuffer, 0, startSample, numSamples);

    if (auto* fx = owner->getEffectChain())
        fx->renderVoice (getVoiceIndex(), voiceBuffer, startSample, numSamples);

    // getDisplayTable() shows the voice started last, so the other voices have nothing to
    // announce.
    if (owner->getLastStartedVoice() == this)
        owner->triggerWaveformUpdate();
}

//==============================================================================
WavetableSynth::WavetableSynth (MainController* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices)
{
    // The description has to be added before the chains are finalised, and the slot can be fetched
    // only afterwards.
    getModulationChains().addChainDescription ({ this, "Table Index", 0, Modulation::GainMode });
    finaliseModulationChains();

    auto* slot = getModulationChainSlot (tableIndexSlot);
    // calculateBlock() reads one index value per output sample and adds no monophonic part itself,
    // so the slot has to deliver both.
    slot->setIncludeMonophonicValues (true);
    slot->setExpandVoiceValues (true);
    tableIndexChain = slot->getChain();

    // Both take the engine's locks, and the bank index lists and reads files.
    addAttribute ("HqMode", AttributeRanges::toggle.structural());
    addAttribute ("LoadedBankIndex", AttributeRange { 0.0f, (float) maxBankIndex }.structural());
    editorStateIdentifiers.add ("TableIndexChainShown");

    for (int i = 0; i < numVoices; ++i)
        addVoice (new WavetableSynthVoice (this));

    tableIndexChain->setColour (juce::Colour (0xFF4D54B3));

    sliderPack = std::make_unique<SliderPackData> (nullptr, mc->getGlobalUIUpdater());
    sliderPack->setNumSliders (numLevels);
    sliderPack->setRange (0.0, 1.0, 0.01);

    // Full level at every index: the pack changes nothing until it is edited or restored.
    for (int i = 0; i < numLevels; ++i)
        sliderPack->setValue (i, 1.0f, juce::dontSendNotification);
}

WavetableSynth::~WavetableSynth()
{
    // Stopped before any member goes, since the callback works on banks and retiredBanks.
    collector.stopTimer();
}

Processor* WavetableSynth::getChildProcessor (int index)
{
    return index == TableIndexModulation ? tableIndexChain : ModulatorSynth::getChildProcessor (index);
}

const Processor* WavetableSynth::getChildProcessor (int index) const
{
    return const_cast<WavetableSynth*> (this)->getChildProcessor (index);
}

float WavetableSynth::readAttribute (int index) const
{
    switch (index)
    {
        case HqMode:          return hqMode ? 1.0f : 0.0f;
        case LoadedBankIndex: return (float) loadedBankIndex.load();
        default:              break;
    }

    return index < numModulatorSynthParameters ? ModulatorSynth::readAttribute (index) : -1.0f;
}

void WavetableSynth::applyAttribute (int index, float newValue)
{
    if (index == HqMode)
    {
        LockHelpers::SafeLock sl (getMainController(), LockHelpers::AudioLock, isLive());
        // Only exactly 1 switches the mode on.
        hqMode = newValue == 1.0f;

        for (int i = 0; i < getNumVoices(); ++i)
            static_cast<WavetableSynthVoice*> (getVoice (i))->setHqMode (hqMode);
    }
    else if (index == LoadedBankIndex)
    {
        loadWavetableFromIndex ((int) newValue);
    }
    else if (index < numModulatorSynthParameters)
    {
        ModulatorSynth::applyAttribute (index, newValue);
    }
}

void WavetableSynth::prepareToPlay (double sampleRate, int blockSize)
{
    // Declared outside the locked scope, so that the old sounds are retired, and perhaps freed,
    // after the audio lock is left.
    std::unique_ptr<Bank> replaced;

    {
        // A bank that waits for the audio thread is swapped in here, so that
        // every sound gets the rate.
        LockHelpers::SafeLock sl (getMainController(), LockHelpers::AudioLock, isLive());

        if (auto next = banks.withdraw())
        {
            // After the swap, next holds the sounds that were playing, which is why it is retired
            // and not simply deleted.
            sounds.swapWith (next->sounds);
            replaced = std::move (next);
        }

        if (sampleRate > -1.0)
            for (auto* s : sounds)
                if (auto* ws = dynamic_cast<WavetableSound*> (s))
                    ws->setSampleRateForPlayback (sampleRate);
    }

    retire (std::move (replaced));
    ModulatorSynth::prepareToPlay (sampleRate, blockSize);
}

juce::Array<juce::File> WavetableSynth::getBankFiles() const
{
    juce::File folder;

    if (auto* handler = getMainController()->getProjectFileHandler())
        folder = handler->getFolderOfType (FileHandlerBase::AudioFiles);

    if (! folder.isDirectory())
        return {};

    auto files = folder.findChildFiles (juce::File::findFiles, true, "*.owt");
    // Bank numbers are positions in this list, so it needs a fixed order. A file added earlier in
    // path order shifts the numbers of those after it.
    files.sort();
    return files;
}

void WavetableSynth::loadWavetableFromIndex (int index)
{
    // Stored whatever the load gives, so that a state saved while the file is missing still names
    // the chosen bank.
    loadedBankIndex = index;

    juce::ValueTree bank;

    if (index != 0)
    {
        const auto files = getBankFiles();

        // Bank 1 is files[0]. A negative number or one past the end fails the range test and
        // leaves the tree invalid.
        if (juce::isPositiveAndBelow (index - 1, files.size()) && files[index - 1].existsAsFile())
            bank = WavetableBank::readFile (files[index - 1]);
    }

    // An invalid tree has no children, so it loads an empty bank and the old sounds still go.
    loadBankTree (bank);
}

void WavetableSynth::loadBankTree (const juce::ValueTree& bank)
{
    auto next = std::make_unique<Bank>();
    const auto rate = getSampleRate();

    for (const auto& child : bank)
    {
        if (auto s = WavetableSound::create (child))
        {
            s->setSampleRateForPlayback (rate);
            // The array takes the sound over with a reference of its own. The count is therefore 1
            // while no voice plays it, which freeUnplayedBanks() builds on.
            next->sounds.add (s.release());
        }
    }

    std::unique_ptr<Bank> superseded;

    if (isLive() && getMainController()->getKillStateHandler().isAudioRunning())
    {
        {
            const std::lock_guard<std::mutex> sl (retiredLock);

            // The bank replaced last goes first, or the audio thread takes nothing.
            keepReplacedBank();
            // Gives back a bank that was published but not yet taken. Its sounds never reached the
            // synth, so it needs no retiring and is freed when the function returns, outside the
            // lock.
            superseded = banks.publish (std::move (next));
            // Started under the lock that freeUnplayedBanks() holds when it stops the timer, so a
            // stop decided on the older state can't follow this start.
            collector.startTimer (collectIntervalMs);
        }

        freeUnplayedBanks();
        return;
    }

    // No block renders meanwhile (or this synth is not rendered): swapped here.
    {
        LockHelpers::SafeLock sl (getMainController(), LockHelpers::AudioLock, isLive());
        // A bank still waiting is older than this one. Left in the handoff, it would later be
        // swapped in over the newer sounds.
        superseded = banks.withdraw();
        sounds.swapWith (next->sounds);
    }

    // next holds the replaced sounds by now, and voices may still be playing them.
    retire (std::move (next));
}

bool WavetableSynth::isBankChangePending() const
{
    // Banks move from the handoff to retiredBanks under this lock, so one on its way between them
    // can't be missed.
    const std::lock_guard<std::mutex> sl (retiredLock);
    return ! (banks.isSettled() && retiredBanks.empty());
}

void WavetableSynth::takeNewBank() noexcept
{
    banks.take ([this] (Bank& next)
    {
        // Only the arrays' contents change places: no sound is copied or freed on the audio
        // thread. The bank returned carries the old sounds until keepReplacedBank() collects it.
        sounds.swapWith (next.sounds);
        return &next;
    });
}

void WavetableSynth::preVoiceRendering (int startSample, int numSamples)
{
    takeNewBank();
    ModulatorSynth::preVoiceRendering (startSample, numSamples);
}

int WavetableSynth::collectSoundsToBeStarted (const OrvaEvent& e)
{
    // The swap comes before the base looks for sounds, so a note right after a bank change already
    // finds the new ones.
    takeNewBank();
    return ModulatorSynth::collectSoundsToBeStarted (e);
}

void WavetableSynth::keepReplacedBank()
{
    if (auto replaced = banks.collectReplaced())
        retiredBanks.push_back (std::move (replaced));
}

void WavetableSynth::retire (std::unique_ptr<Bank> old)
{
    if (old != nullptr)
    {
        const std::lock_guard<std::mutex> sl (retiredLock);
        retiredBanks.push_back (std::move (old));
        collector.startTimer (collectIntervalMs);
    }

    // Called for null too, so that earlier banks get their chance, and outside the block above,
    // because this mutex can't be locked twice by one thread.
    freeUnplayedBanks();
}

void WavetableSynth::freeUnplayedBanks()
{
    // Freed after the lock is left.
    std::vector<std::unique_ptr<Bank>> unplayed;
    const std::lock_guard<std::mutex> sl (retiredLock);

    keepReplacedBank();

    // A voice that plays a sound holds a reference to it: the bank alone
    // holds one once every voice has let go, and the audio thread no longer
    // reaches the bank's sounds.
    for (auto& b : retiredBanks)
    {
        // A bank without sounds counts as unplayed and goes at once.
        const bool played = std::any_of (b->sounds.begin(), b->sounds.end(),
                                         [] (const juce::SynthesiserSound* s) { return s->getReferenceCount() > 1; });

        if (! played)
            unplayed.push_back (std::move (b));
    }

    // Each bank moved out left a null pointer behind; they are removed here, after the loop has
    // finished with the vector.
    retiredBanks.erase (std::remove (retiredBanks.begin(), retiredBanks.end(), nullptr), retiredBanks.end());

    // While the handoff is unsettled the timer has to go on, since a replaced bank may still come
    // out of it.
    if (retiredBanks.empty() && banks.isSettled())
        collector.stopTimer();
}

float WavetableSynth::getLevelForIndex (int k) noexcept
{
    // All voices share this one entry, so voices at different indices refill it in turn.
    if (k != cachedGainIndex)
    {
        cachedGainIndex = k;

        if (sliderPack->getDisplayedIndex() != k)
        {
            sliderPack->setDisplayedIndex (k);
            sliderPack->sendPooledChangeMessage();
        }

        // The pack's range: a value restored or set beyond it (NaN too) never amplifies.
        const float level = sliderPack->getValue (k);
        cachedGain = level > 0.0f ? juce::jmin (level, 1.0f) : 0.0f;
    }

    return cachedGain;
}

juce::ValueTree WavetableSynth::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();
    v.setProperty ("HqMode", getAttribute (HqMode), nullptr);
    v.setProperty ("LoadedBankIndex", getAttribute (LoadedBankIndex), nullptr);
    v.setProperty ("SliderPackData", sliderPack->toBase64(), nullptr);
    return v;
}

void WavetableSynth::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);

    // This loads the bank at once. A state without the property gives 0, which leaves no sounds.
    setInternalAttribute (LoadedBankIndex, (float) v.getProperty ("LoadedBankIndex", 0.0));
    setInternalAttribute (HqMode, (float) v.getProperty ("HqMode", 0.0));

    const auto packData = v.getProperty ("SliderPackData").toString();

    // Tested before decoding, so that an overlong text is never unpacked. The levels then stay as
    // they were, as they do for an empty text.
    if (packData.length() > maxStoredLevelsLength)
    {
        const auto text = "Wavetable synth " + getId() + ": \"SliderPackData\" of " + juce::String (packData.length())
                          + " characters is longer than 128 levels take; the levels were not restored";
        juce::Logger::writeToLog (text);
        getMainController()->getDebugLogger().logMessage (text);
    }
    else if (packData.isNotEmpty())
    {
        sliderPack->fromBase64 (packData);

        // One level per index, whatever the text held.
        if (sliderPack->getNumSliders() != numLevels)
            sliderPack->setNumSliders (numLevels);
    }

    // The cached level may date from before the restore.
    invalidateLevelCache();
}

void WavetableSynth::getDisplayTable (int, const float*& values, int& numValues, float& normalisation)
{
    // What the caller gets when no voice has started or its sound has no table to show.
    values = nullptr;
    numValues = 0;
    normalisation = 1.0f;

    if (auto* v = dynamic_cast<WavetableSynthVoice*> (getLastStartedVoice()))
    {
        // The display index is rounded from an index value that was not limited, so it is checked
        // against the sound's tables here.
        if (auto* s = v->getCurrentSound(); s != nullptr && juce::isPositiveAndBelow (v->getDisplayIndex(), s->getNumTables()))
        {
            values = s->getTable (v->getDisplayIndex());
            numValues = s->getTableSize();
            normalisation = 1.0f / s->getNormalisationGain();
        }
    }
}

} // namespace orva
