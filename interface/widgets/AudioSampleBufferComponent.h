#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/scripting/api/objects/ScriptAudioFile.h"
#include "interface/widgets/AudioDisplayComponent.h"

namespace orva
{

class AudioSampleProcessor;
class Processor;

/** True when the path names an existing file (not a folder) whose extension
    one of the basic audio formats or the engine's lossless format handles. */
bool isAudioFile (const juce::String& path);

//==============================================================================
/** A loaded audio buffer as a waveform with one range area (area 0): a file
    dropped on it or chosen with a right click (or ctrl-click) goes to
    loadFile(); subclasses say where files come from and go. Message thread.
*/
class AudioSampleBufferComponentBase : public AudioDisplayComponent,
                                       public juce::FileDragAndDropTarget,
                                       public SafeChangeBroadcaster,
                                       public SafeChangeListener,
                                       public juce::DragAndDropTarget,
                                       public juce::Timer
{
public:
    enum ColourIds
    {
        bgColour = 0,
        itemColour,
        itemColour2,
        textColour
    };

    /** Watches the broadcaster (usually a module; may be null). */
    explicit AudioSampleBufferComponentBase (SafeChangeBroadcaster* connected);
    ~AudioSampleBufferComponentBase() override;

    virtual void refreshFromSource() = 0;
    virtual juce::File getDefaultFolder() const = 0;
    virtual void loadFile (const juce::File& f) = 0;
    virtual void updatePlaybackPosition() = 0;
    virtual void newBufferLoaded() = 0;

    /** Shows the channels (juce::VariantBuffer vars, the right one empty for
        mono) without copying them; empty vars and text clear the display. */
    void setAudioFile (const juce::var& left, const juce::var& right, const juce::String& reference);

    /** Shows a copy of the buffer's first two channels (null clears). */
    void setAudioFile (const juce::AudioSampleBuffer* buffer, const juce::String& reference);

    /** Shows area 0 while a file is shown; moves it to the range when that changed. */
    void setRange (juce::Range<int> newRange);

    juce::Range<int> getRange() const;
    const juce::String& getReferenceText() const noexcept { return referenceText; }
    int getNumSamples() const noexcept { return numSamples; }

    void setShowLoop (bool shouldShow);
    bool isShowingLoop() const noexcept { return showLoop; }
    void setLoopRangeInPixels (juce::Range<int> r) noexcept { xPositionOfLoop = r; }
    juce::Range<int> getLoopRangeInPixels() const noexcept { return xPositionOfLoop; }

    void setShowFileName (bool shouldShow);
    bool isShowingFileName() const noexcept { return showFileName; }

    /** What the name box shows: a path's file name, other references whole. */
    juce::String getShownFileName() const;

    /** True while nothing is shown and the hint fits with 30 pixels to spare. */
    bool isShowingHint() const;

    /** The colour the background was last filled with. */
    juce::Colour getCurrentBackground() const noexcept { return currentBackground; }

    static constexpr const char* hintText = "Drop audio file or Right click to open browser";
    bool isDragHighlighted() const noexcept { return over; }

    SafeChangeBroadcaster* getConnectedSource() const noexcept { return connectedSource.get(); }

    /** Watches another broadcaster (null: none). */
    void setConnectedSource (SafeChangeBroadcaster* b);

    // AudioDisplayComponent
    void updateRanges (SampleArea* areaToSkip) override;
    double getSampleRate() const override { return 44100.0; }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    void changeListenerCallback (SafeChangeBroadcaster* b) override;
    void timerCallback() override { repaint(); }

protected:
    /** The connected source; a subclass casts it to what it needs. */
    juce::WeakReference<SafeChangeBroadcaster> connectedSource;

private:
    juce::String referenceText;
    int numSamples = 0;
    juce::Range<int> xPositionOfLoop;
    bool showLoop = false;
    bool showFileName = true;
    bool over = false;
    juce::Path loopIcon;
    juce::Colour currentBackground { 0xff555555 };
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSampleBufferComponentBase)
};

//==============================================================================
/** The middle class: pool items dragged in, the file chooser's folder. */
class OrvaAudioSampleBufferComponent : public AudioSampleBufferComponentBase
{
public:
    explicit OrvaAudioSampleBufferComponent (SafeChangeBroadcaster* connected);

    /** The application-data "AudioFiles" folder. */
    juce::File getDefaultFolder() const override;

    /** A pool item of audio files whose reference is valid. */
    bool isInterestedInDragSource (const SourceDetails& details) override;

    /** The item's reference is built and not used further. */
    void itemDropped (const SourceDetails& details) override;
};

//==============================================================================
/** The display of a script audio-file object: drops and the chooser load
    into the object, a double-click empties it, a dragged range becomes its
    range, and its content is shown whenever it changes. */
class ScriptAudioFileBufferComponent : public OrvaAudioSampleBufferComponent
{
public:
    /** Any object; only a script audio file connects. */
    explicit ScriptAudioFileBufferComponent (juce::ReferenceCountedObject* scriptObject);
    ~ScriptAudioFileBufferComponent() override;

    ScriptingObjects::ScriptAudioFile* getScriptAudioFile() const noexcept;

    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void loadFile (const juce::File& f) override;
    void refreshFromSource() override {}
    void updatePlaybackPosition() override {}
    void newBufferLoaded() override {}

private:
    class UpdateHandler;
    std::unique_ptr<UpdateHandler> handler;
};

//==============================================================================
/** The display of a module that plays one audio file of the pool. */
class AudioSampleProcessorBufferComponent : public OrvaAudioSampleBufferComponent
{
public:
    explicit AudioSampleProcessorBufferComponent (Processor* module);
    ~AudioSampleProcessorBufferComponent() override;

    /** The connected module as a player of one file, or null (also once it is gone). */
    AudioSampleProcessor* getProcessor() const;

    /** Connects another module (or none). */
    void setProcessor (Processor* module);

    /** The reference text a dropped or chosen file reaches the module as. */
    static juce::String getReferenceTextFor (const juce::File& f);

    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void loadFile (const juce::File& f) override;
    void refreshFromSource() override;
    void updatePlaybackPosition() override;
    void newBufferLoaded() override;

private:
    void showProcessorBuffer();
};

} // namespace orva
