/*
 * Independent helpers: stereo balance gains and labels, version text parsing, a MIDI channel
 * filter and autosave settings. The filter keeps its switches in one atomic mask, where bit 0
 * means all channels and bits 1 to 16 the single ones, so each setter changes its bit in one
 * atomic step. The autosave getters ask the installed reader on each call and fall back to
 * defaults when it yields nothing.
 */
#include "engine/core/services/SharedHelpers.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace orva
{

float getGainFactorForBalance (float balance, bool calculateLeftChannel) noexcept
{
    // The centre returns exactly 1, free of rounding from the trigonometry below, and NaN counts
    // as centre.
    if (balance == 0.0f || std::isnan (balance))
        return 1.0f;

    const auto x = juce::jlimit (-1.0f, 1.0f, balance / 100.0f);
    // Maps -1..1 to a quarter circle, so the squares of both gains add up to about 2 at each
    // position. Balance 50 gives x = 0.5 and an angle of about 1.178: left is about 0.54, right
    // about 1.31. At 100 left is about 0 and right about 1.414.
    const auto angle = (x + 1.0f) * 3.1415927f * 0.25f;

    return (calculateLeftChannel ? std::cos (angle) : std::sin (angle)) * 1.4142135f;
}

juce::String getBalanceAsString (int balance)
{
    if (balance == 0)
        return "C";

    // Widened so that the magnitude of the smallest int is representable.
    const auto magnitude = std::abs ((juce::int64) balance);
    return juce::String (magnitude) + (balance > 0 ? " R" : " L");
}

//==============================================================================
namespace
{

int leadingDigits (const juce::String& part) noexcept
{
    juce::int64 value = 0;

    // Stops at the first non-digit, so "3b2" gives 3 and an empty part gives 0. Capping at each
    // digit keeps value * 10 within 64 bits however long the number is.
    for (auto p = part.getCharPointer(); p.isDigit(); ++p)
        value = juce::jmin ((juce::int64) std::numeric_limits<int>::max(), value * 10 + (*p - '0'));

    return (int) value;
}

} // namespace

void VersionNumber::parse (const juce::String& text)
{
    const auto rest = text.removeCharacters ("vV");
    juce::StringArray parts;

    // Empty parts are kept and counted: "1..2" gives three parts and reads as 1, 0, 2, while "1.2"
    // gives two and is invalid.
    for (int start = 0;;)
    {
        const auto dot = rest.indexOfChar (start, '.');

        if (dot < 0)
        {
            parts.add (rest.substring (start));
            break;
        }

        parts.add (rest.substring (start, dot));
        start = dot + 1;
    }

    valid = parts.size() == 3;

    // An invalid text leaves the three numbers as they were, so check valid before using them.
    if (! valid)
        return;

    major = leadingDigits (parts[0]);
    minor = leadingDigits (parts[1]);
    patch = leadingDigits (parts[2]);
}

//==============================================================================
MidiChannelFilterData::MidiChannelFilterData (const MidiChannelFilterData& other) noexcept
    : mask (other.mask.load (std::memory_order_relaxed))
{
}

MidiChannelFilterData& MidiChannelFilterData::operator= (const MidiChannelFilterData& other) noexcept
{
    // An atomic can't be copied by a default assignment, hence the explicit load and store.
    mask.store (other.mask.load (std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

void MidiChannelFilterData::restoreFromData (int data) noexcept
{
    // |data| computed without overflow: the smallest int has no positive twin.
    const auto magnitude = data < 0 ? 0u - (uint32_t) data : (uint32_t) data;
    // The sign is ignored: -6 and 6 store the same mask.
    mask.store (magnitude & usedBits, std::memory_order_relaxed);
}

int MidiChannelFilterData::exportData() const noexcept
{
    return (int) (mask.load (std::memory_order_relaxed) & usedBits);
}

bool MidiChannelFilterData::areAllChannelsEnabled() const noexcept
{
    return (mask.load (std::memory_order_relaxed) & 1u) != 0;
}

bool MidiChannelFilterData::isChannelEnabled (int midiChannel) const noexcept
{
    // Besides bounding the shift, this keeps channel 0 from reading the all-channels bit.
    if (midiChannel < 1 || midiChannel > 16)
        return false;

    // Only the channel's own bit counts here; the result can be false while
    // areAllChannelsEnabled() is true.
    return (mask.load (std::memory_order_relaxed) & (1u << midiChannel)) != 0;
}

void MidiChannelFilterData::setEnableAllChannels (bool shouldBeEnabled) noexcept
{
    // Only bit 0 changes, so the single channel choices survive switching this on and off.
    if (shouldBeEnabled)
        mask.fetch_or (1u, std::memory_order_relaxed);
    else
        mask.fetch_and (~1u, std::memory_order_relaxed);
}

void MidiChannelFilterData::setEnableMidiChannel (int midiChannel, bool shouldBeEnabled) noexcept
{
    if (midiChannel < 1 || midiChannel > 16)
        return;

    const auto bit = 1u << midiChannel;

    if (shouldBeEnabled)
        mask.fetch_or (bit, std::memory_order_relaxed);
    else
        mask.fetch_and (~bit, std::memory_order_relaxed);
}

//==============================================================================
namespace
{
const juce::Identifier enableAutosaveId ("EnableAutosave");
const juce::Identifier autosaveIntervalId ("AutosaveInterval");

constexpr bool defaultEnableAutosave = true;
constexpr int defaultIntervalMinutes = 5;
}

AutoSaver::AutoSaver (MainController* mc) : mainController (mc) {}

AutoSaver::~AutoSaver() = default;

void AutoSaver::setSettingReader (SettingReader newReader)
{
    reader = std::move (newReader);
}

juce::var AutoSaver::readSetting (const juce::Identifier& id) const
{
    // Without a reader the result is void, which the getters treat like a missing setting.
    return reader ? reader (id) : juce::var();
}

bool AutoSaver::isAutoSaving() const
{
    const auto value = readSetting (enableAutosaveId);
    return value.isVoid() ? defaultEnableAutosave : (bool) value;
}

int AutoSaver::getIntervalInMinutes() const
{
    const auto value = readSetting (autosaveIntervalId);

    if (value.isVoid())
        return defaultIntervalMinutes;

    // Compared as a double so that huge or fractional values can't overflow
    // the conversion; in range it is truncated like an int setting.
    const auto minutes = (double) value;
    // 30.9 gives 30, while 0.5, 31 and NaN (which fails both comparisons) give the default of 5.
    return (minutes >= 1.0 && minutes < 31.0) ? (int) minutes : defaultIntervalMinutes;
}

void AutoSaver::timerCallback() {}

} // namespace orva
