#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace orva
{

class MainController;

/** The engine's balance law: the gain of one channel for a balance from -100
    (full left) to 100 (full right); values beyond are limited. A centred
    balance gives exactly 1.0 on both sides, full left sqrt(2) on the left and
    0 on the right. A balance that is not a number counts as centred.
    Any thread; real-time safe. */
float getGainFactorForBalance (float balance, bool calculateLeftChannel) noexcept;

/** "C" for 0, otherwise the magnitude followed by " R" (positive) or " L"
    (negative), e.g. "30 L". Any thread but the audio thread. */
juce::String getBalanceAsString (int balance);

/** Which MIDI channels pass a synth's channel filter: one all-channels flag and
    one flag per channel 1 to 16. Stored as an int: bit 0 all channels, bit n
    channel n.

    The flags live in one atomic word, so the message thread may change them
    while the audio thread reads them; every operation is lock-free.
*/
class MidiChannelFilterData
{
public:
    /** All channels pass; the 16 channel flags are clear. */
    MidiChannelFilterData() noexcept = default;

    MidiChannelFilterData (const MidiChannelFilterData& other) noexcept;
    MidiChannelFilterData& operator= (const MidiChannelFilterData& other) noexcept;

    /** Sets every flag from stored channel data: the absolute value is read as
        a bit mask (bit 0 all channels, bits 1 to 16 channels 1 to 16); higher
        bits are ignored. */
    void restoreFromData (int data) noexcept;

    /** The stored channel data for the current flags; never negative. */
    int exportData() const noexcept;

    bool areAllChannelsEnabled() const noexcept;

    /** The flag of one channel (1 to 16) on its own, whatever the all-channels
        flag says; false for any other channel number. */
    bool isChannelEnabled (int midiChannel) const noexcept;

    void setEnableAllChannels (bool shouldBeEnabled) noexcept;

    /** Sets the flag of one channel (1 to 16); other channel numbers are ignored. */
    void setEnableMidiChannel (int midiChannel, bool shouldBeEnabled) noexcept;

private:
    static constexpr uint32_t usedBits = 0x1ffffu;   // bit 0 and bits 1..16

    std::atomic<uint32_t> mask { 1u };
};

/** A semantic version number "major.minor.patch", read from outside text
    such as the project's version setting. Any thread. */
struct VersionNumber
{
    /** Removes every 'v' and 'V', then splits at every '.': exactly three
        parts give a valid number, each part read by its leading digits (0
        without any; limited to the int range). Otherwise the number is not
        valid and keeps its parts. */
    void parse (const juce::String& text);

    bool valid = false;
    int major = 0, minor = 0, patch = 0;
};

/** The main controller's auto-save timer. It reads the settings
    "EnableAutosave" and "AutosaveInterval" through a reader that the owner
    sets; the settings handler starts it with getIntervalInMinutes() * 60000 ms
    when isAutoSaving() is true and stops it otherwise. The tick does nothing.

    Message thread only.
*/
class AutoSaver : public juce::Timer
{
public:
    /** Returns the value of a setting, or a void var when it isn't set. */
    using SettingReader = std::function<juce::var (const juce::Identifier&)>;

    explicit AutoSaver (MainController* mc);
    ~AutoSaver() override;

    /** Replaces the reader. Until one is set, or for a setting it returns void
        for, "EnableAutosave" is true and "AutosaveInterval" is 5. */
    void setSettingReader (SettingReader newReader);

    /** The setting "EnableAutosave". */
    bool isAutoSaving() const;

    /** The setting "AutosaveInterval" when it lies between 1 and 30, else 5. */
    int getIntervalInMinutes() const;

    void timerCallback() override;

private:
    juce::var readSetting (const juce::Identifier& id) const;

    [[maybe_unused]] MainController* mainController;
    SettingReader reader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoSaver)
};

} // namespace orva
