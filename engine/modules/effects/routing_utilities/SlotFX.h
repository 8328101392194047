#pragma once

#include <atomic>

#include "engine/core/effects/EffectProcessor.h"

namespace orva {

/** A master effect ("SlotFX") that hosts one other master effect and lets it
    be exchanged by type id while the engine runs. While nothing is loaded it
    hosts an EmptyFX and skips rendering. Everything the engine asks of an
    effect is passed on to the hosted one.

    The hosted effect is created and prepared outside the locks; only the
    pointer exchange happens under the iterator and audio locks, and the
    removed effect is deleted later through the main controller, so a block
    renders either the old or the new effect. Two slots can also exchange
    what they host (swap()), which creates and deletes nothing.
*/
class SlotFX : public MasterEffectProcessor
{
public:
    /** Refuses the polyphonic effects, the stereo and routing effects, the
        plug-in wrapper and the slot itself.
    */
    class Constrainer : public FactoryType::Constrainer
    {
    public:
        bool allowType (const juce::Identifier& type) override;
        juce::String getDescription() const override { return "No poly FX"; }
    };

    SlotFX (MainController* mc, const juce::String& id);
    ~SlotFX() override;

    static juce::Identifier getClassType() { return "SlotFX"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Effect Slot"; }
    juce::String getDescription() const override { return "A placeholder for another effect that can be swapped dynamically."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    float readAttribute (int) const override { return -1.0f; }
    void applyAttribute (int, float) override {}

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }

    /** Loads the effect of that type: false only when the type is not in
        getEffectList() (the slot is then cleared). Loading the type that is
        already loaded changes nothing. Message, scripting or loading thread.
    */
    bool setEffect (const juce::String& typeId);

    /** Replaces the hosted effect by a new empty effect. Not the audio thread. */
    void clearEffect();

    /** Exchanges the hosted effects of this slot and other (which may be this
        slot): the type indices first, then under the audio lock the empty
        flags and the effects, then a deferred update for each newly hosted
        effect and the change message of each slot, this slot's first.

        Nothing is created, copied or deleted; the effects keep their ids,
        parent links and preparation. A block renders either both effects in
        their old slots or both in their new ones.

        Any thread. On the audio thread the lock is only tried (the render
        call holds it already); returns false, changing nothing, when it was
        held elsewhere, or when other belongs to another engine.
    */
    bool swap (SlotFX& other);

    /** The hosted effect (child 0). */
    MasterEffectProcessor* getCurrentEffect() const noexcept { return hosted.load(); }

    /** The type ids that may be loaded, in factory order. */
    const juce::StringArray& getEffectList() const noexcept { return effectList; }

    /** True while the empty effect is hosted. */
    bool isEmpty() const noexcept { return empty.load(); }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    // Passed on to the hosted effect (audio thread unless noted)

    void renderWholeBuffer (juce::AudioSampleBuffer& buffer) noexcept override;
    void applyEffect (juce::AudioSampleBuffer&, int, int) noexcept override {}
    void handleOrvaEvent (const OrvaEvent& e) noexcept override;
    void startMonophonicVoice() noexcept override;
    void stopMonophonicVoice() noexcept override;
    void resetMonophonicVoice() noexcept override;
    void voicesKilled() noexcept override;
    bool isFadingOut() const noexcept override;
    void updateSoftBypass() noexcept override;
    void setSoftBypass (bool shouldBeSoftBypassed, bool useRamp = true) noexcept override;
    bool hasTail() const override;

private:
    void createEffectFactory();

    /** The hosted effect when it renders: present and not fully soft-bypassed. */
    MasterEffectProcessor* getRenderingEffect() const noexcept;

    /** Makes fx the slot's child: prepared like the slot, with the id slot id + "_" + suffix. */
    void adopt (MasterEffectProcessor& fx, const juce::String& suffix);

    /** Takes the hosted effect out under the locks and hands it to the main controller for deletion. */
    void removeHostedEffect();

    /** Installs fx under the locks; an effect hosted meanwhile is deleted. */
    void install (MasterEffectProcessor* fx, bool isEmptyEffect);

    juce::StringArray effectList;
    // Written by swap() on any thread, read off the audio thread.
    std::atomic<int> currentIndex { -1 };
    std::atomic<MasterEffectProcessor*> hosted { nullptr };
    std::atomic<bool> empty { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotFX)
};

} // namespace orva
