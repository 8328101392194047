// Audio buffers as waveforms with a range: the base, script audio files and
// modules that play one file.

#include "interface/widgets/AudioSampleBufferComponent.h"

#include "engine/codec/OrvaLosslessAudioFormat.h"
#include "engine/files/AudioSampleProcessor.h"
#include "engine/files/FileHandler.h"
#include "engine/files/PoolReference.h"
#include "engine/core/data/VariantBuffer.h"
#include "engine/core/processors/Processor.h"
#include "engine/modules/synths/AudioLooper.h"

namespace orva
{

namespace
{

// Built on first use and kept until the program ends; later calls return the same manager, so
// callers may hold the reference. C++ runs this initialiser once even if two threads arrive
// together.
const juce::AudioFormatManager& audioFormats()
{
    static const auto formats = []
    {
        auto m = std::make_unique<juce::AudioFormatManager>();
        m->registerBasicFormats();
        // The manager takes ownership of the format. The false keeps it from becoming the default
        // format.
        m->registerFormat (new zorc::OrvaLosslessAudioFormat(), false);
        return m;
    }();

    return *formats;
}

// The returned var holds the new buffer by reference count, so there is nothing to delete. The
// channel must exist: callers check the channel count first.
juce::var copyOfChannel (const juce::AudioSampleBuffer& b, int channel)
{
    auto* v = new juce::VariantBuffer (b.getNumSamples());
    juce::FloatVectorOperations::copy (v->getWritePointer(), b.getReadPointer (channel), b.getNumSamples());
    return juce::var (v);
}

juce::var copyOfChannel (const juce::VariantBuffer& b)
{
    auto* v = new juce::VariantBuffer (b.getSize());
    juce::FloatVectorOperations::copy (v->getWritePointer(), b.getReadPointer(), b.getSize());
    return juce::var (v);
}

// A void var, or one holding another kind of object, counts as 0 samples. setAudioFile() relies on
// this to take void as "no file".
int channelSize (const juce::var& v) noexcept
{
    auto* b = dynamic_cast<juce::VariantBuffer*> (v.getObject());
    return b != nullptr ? b->getSize() : 0;
}

} // namespace

// Goes from cheap text checks to the disk and then to the format list. The absolute-path test has
// to come first because juce::File expects a full path.
bool isAudioFile (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return false;

    const juce::File f (path);

    if (! f.existsAsFile())
        return false;

    const auto dot = path.lastIndexOfChar ('.');
    const auto slash = juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));

    // A dot before the last slash belongs to a folder. In "/a.b/kick" the dot is at 2 and the
    // slash at 4, so the file has no extension; in "/a.b/kick.wav" the dot is at 9 and ".wav" is
    // looked up.
    if (dot < 0 || dot < slash)
        return false;

    return audioFormats().findFormatForFileExtension (path.substring (dot)) != nullptr;
}

//==============================================================================
AudioSampleBufferComponentBase::AudioSampleBufferComponentBase (SafeChangeBroadcaster* connected)
    : connectedSource (connected)
{
    // This becomes area 0, the one that setRange(), getRange() and the subclasses work on. It
    // stays hidden until setRange() is called while a reference text is set.
    auto* range = addSampleArea (SampleArea::PlayArea, nullptr);
    range->setAreaEnabled (true);
    range->setVisible (false);

    setColour (bgColour, juce::Colour (0xff555555));
    setOpaque (true);

    // A ring with two arrow heads running round it.
    juce::Path ring;
    ring.addRoundedRectangle (1.0f, 2.0f, 18.0f, 8.0f, 4.0f);
    juce::PathStrokeType (1.5f).createStrokedPath (loopIcon, ring);
    loopIcon.setUsingNonZeroWinding (true);
    loopIcon.addTriangle (12.0f, 0.0f, 16.0f, 2.0f, 12.0f, 4.0f);
    loopIcon.addTriangle (8.0f, 8.0f, 4.0f, 10.0f, 8.0f, 12.0f);
}

AudioSampleBufferComponentBase::~AudioSampleBufferComponentBase()
{
    stopTimer();
    // Takes this display off the source's listener list while it is still whole.
    setConnectedSource (nullptr);
    chooser = nullptr;
}

// Moves the listener registration from the old source to the new one. Removing before adding keeps
// the display registered once when the same source is set again, and null only disconnects. The
// waveform is left as it is, so callers refresh it themselves.
void AudioSampleBufferComponentBase::setConnectedSource (SafeChangeBroadcaster* b)
{
    if (auto* old = connectedSource.get())
        old->removeChangeListener (this);

    connectedSource = b;

    if (b != nullptr)
        b->addChangeListener (this);
}

// The left channel alone decides whether there is a file: if it is empty, the reference is dropped
// too. Ends by resetting the area to the full length, so a caller with a narrower range must call
// setRange() afterwards.
void AudioSampleBufferComponentBase::setAudioFile (const juce::var& left, const juce::var& right, const juce::String& reference)
{
    if (channelSize (left) > 0)
    {
        referenceText = reference;
        numSamples = channelSize (left);
        preview->setBuffer (left, right);
    }
    else
    {
        referenceText = {};
        numSamples = 0;
        preview->clear();
    }

    updateRanges (nullptr);
}

// Copies the samples, so the caller's buffer need only stay valid during the call. The first two
// channels are shown; a mono buffer passes a void right channel. Null and empty buffers clear the
// display.
void AudioSampleBufferComponentBase::setAudioFile (const juce::AudioSampleBuffer* buffer, const juce::String& reference)
{
    if (buffer == nullptr || buffer->getNumChannels() == 0 || buffer->getNumSamples() == 0)
    {
        setAudioFile (juce::var(), juce::var(), {});
        return;
    }

    const auto left = copyOfChannel (*buffer, 0);
    const auto right = buffer->getNumChannels() > 1 ? copyOfChannel (*buffer, 1) : juce::var();
    setAudioFile (left, right, reference);
}

// Ignores the area to skip: the range is always the whole file, 0 up to numSamples.
void AudioSampleBufferComponentBase::updateRanges (SampleArea*)
{
    if (auto* a = getSampleArea (0))
        a->setSampleRange ({ 0, numSamples });

    refreshSampleAreaBounds();
}

void AudioSampleBufferComponentBase::setRange (juce::Range<int> newRange)
{
    auto* a = getSampleArea (0);

    if (a == nullptr)
        return;

    // Set before the comparison below, because visibility must follow the text even when the range
    // stays the same. After loading 44100 samples the area already spans 0 to 44100, so setting
    // that range merely makes it visible.
    a->setVisible (referenceText.isNotEmpty());

    if (newRange != a->getSampleRange())
    {
        a->setSampleRange (newRange);
        a->repaint();
        refreshSampleAreaBounds();
    }
}

juce::Range<int> AudioSampleBufferComponentBase::getRange() const
{
    auto* a = getSampleArea (0);
    return a != nullptr ? a->getSampleRange() : juce::Range<int>();
}

void AudioSampleBufferComponentBase::setShowLoop (bool shouldShow)
{
    if (showLoop != shouldShow)
    {
        showLoop = shouldShow;
        repaint();
    }
}

void AudioSampleBufferComponentBase::setShowFileName (bool shouldShow)
{
    showFileName = shouldShow;
    repaint();
}

// The constructor sets bgColour on the component itself, so the look-and-feel and then black are
// used only once that colour has been removed.
void AudioSampleBufferComponentBase::paint (juce::Graphics& g)
{
    if (isColourSpecified (bgColour))
        currentBackground = findColour (bgColour);
    else if (getLookAndFeel().isColourSpecified (bgColour))
        currentBackground = getLookAndFeel().findColour (bgColour);
    else
        currentBackground = juce::Colours::black;

    g.fillAll (currentBackground);
    drawSampleGrid (g);

    if (over)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
        g.drawRect (getLocalBounds(), 2);
    }
}

juce::String AudioSampleBufferComponentBase::getShownFileName() const
{
    // A pool reference is shown whole; a path by its file name.
    if (! juce::File::isAbsolutePath (referenceText))
        return referenceText;

    // Looks for both separators, so either path style works: in "C:\loops\kick.wav" the last one
    // is at 8 and the name starts at 9.
    return referenceText.substring (juce::jmax (referenceText.lastIndexOfChar ('/'), referenceText.lastIndexOfChar ('\\')) + 1);
}

// The hint is left out when it doesn't fit. Its box is 20 pixels wider than the text, so the 30
// here leaves more than 5 pixels free on either side. The font must match the one in
// paintOverChildren().
bool AudioSampleBufferComponentBase::isShowingHint() const
{
    const juce::Font f (14.0f);
    return numSamples == 0 && f.getStringWidth (hintText) < getWidth() - 30;
}

void AudioSampleBufferComponentBase::paintOverChildren (juce::Graphics& g)
{
    const juce::Font f (14.0f);
    g.setFont (f);

    if (isShowingHint())
    {
        const auto w = f.getStringWidth (hintText) + 20;
        const auto box = juce::Rectangle<int> (w, 20).withCentre (getLocalBounds().getCentre());

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x7f));
        g.fillRect (box);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x7f));
        g.drawRect (box, 1);
        g.drawText (hintText, getLocalBounds(), juce::Justification::centred, false);
    }

    AudioDisplayComponent::paintOverChildren (g);

    const auto name = getShownFileName();

    if (showFileName && name.isNotEmpty())
    {
        const auto w = f.getStringWidth (name) + 20;
        // Anchored 5 pixels from the top right corner and growing to the left: at a width of 400,
        // a 100 pixel text gives w = 120 and x = 275.
        const juce::Rectangle<int> box (getWidth() - 5 - w, 5, w, 20);

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x7f));
        g.fillRect (box);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
        g.drawRect (box, 1);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
        g.drawText (name, box, juce::Justification::centred, false);
    }

    if (showLoop)
    {
        // Both positions are pixels already, worked out in newBufferLoaded(). The flags point
        // inwards, to the right of the start and to the left of the end.
        const auto start = (float) xPositionOfLoop.getStart();
        const auto end = (float) xPositionOfLoop.getEnd();
        const auto h = (float) getHeight();

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
        g.drawVerticalLine ((int) start, 0.0f, h);
        g.drawVerticalLine ((int) end, 0.0f, h);

        juce::Path markers;
        markers.addTriangle (start + 1.0f, 0.0f, start + 11.0f, 0.0f, start + 1.0f, 10.0f);
        markers.addTriangle (end, 0.0f, end - 10.0f, 0.0f, end, 10.0f);
        g.fillPath (markers);

        g.fillPath (loopIcon, loopIcon.getTransformToScaleToFit ({ start + 6.0f, 4.0f, 20.0f, 10.0f }, true));
    }
}

void AudioSampleBufferComponentBase::mouseDown (const juce::MouseEvent& e)
{
    if (! (e.mods.isRightButtonDown() || e.mods.isCtrlDown()))
        return;

    // Kept as a member because launchAsync() returns at once and the dialog lasts no longer than
    // its chooser.
    chooser = std::make_unique<juce::FileChooser> ("Load File", getDefaultFolder(),
                                                   "*.wav;*.aif;*.aiff;*.WAV;*.AIFF;*.zorc;*.flac;*.ZORC;*.FLAC");

    // The display may be deleted while the dialog is open, so the callback checks this pointer
    // first. A cancelled dialog gives an empty File, which is skipped.
    juce::Component::SafePointer<AudioSampleBufferComponentBase> safeThis (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safeThis] (const juce::FileChooser& fc)
                          {
                              if (safeThis != nullptr && fc.getResult() != juce::File())
                                  safeThis->loadFile (fc.getResult());
                          });
}

bool AudioSampleBufferComponentBase::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1 && isAudioFile (files[0]);
}

void AudioSampleBufferComponentBase::filesDropped (const juce::StringArray& files, int, int)
{
    if (isInterestedInFileDrag (files))
        loadFile (juce::File (files[0]));
}

bool AudioSampleBufferComponentBase::isInterestedInDragSource (const SourceDetails&)
{
    return false;
}

void AudioSampleBufferComponentBase::itemDragEnter (const SourceDetails& details)
{
    // A virtual call: the subclass's answer decides whether the frame is drawn.
    over = isInterestedInDragSource (details);
    repaint();
}

void AudioSampleBufferComponentBase::itemDragExit (const SourceDetails&)
{
    over = false;
    repaint();
}

void AudioSampleBufferComponentBase::itemDropped (const SourceDetails&)
{
    // A drop ends the drag without an itemDragExit(), so the frame has to be cleared here as well.
    over = false;
    repaint();
}

void AudioSampleBufferComponentBase::changeListenerCallback (SafeChangeBroadcaster*)
{
    newBufferLoaded();
    repaint();
}

//==============================================================================
OrvaAudioSampleBufferComponent::OrvaAudioSampleBufferComponent (SafeChangeBroadcaster* connected)
    : AudioSampleBufferComponentBase (connected)
{
}

juce::File OrvaAudioSampleBufferComponent::getDefaultFolder() const
{
    return FrontendHandler::getAudioFilesFolder();
}

// An absolute file must exist on disk. Other valid references are accepted without checking that
// their target is there.
bool OrvaAudioSampleBufferComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const PoolReference ref (details.description);

    if (ref.getFileType() != FileHandlerBase::AudioFiles)
        return false;

    if (ref.getMode() == PoolReference::AbsoluteFile)
        return ref.getFile().existsAsFile();

    return ref.getMode() != PoolReference::Invalid;
}

void OrvaAudioSampleBufferComponent::itemDropped (const SourceDetails& details)
{
    const PoolReference ref (details.description);
    juce::ignoreUnused (ref);
    AudioSampleBufferComponentBase::itemDropped (details);
}

//==============================================================================
/** Keeps the display on the script file's content and the file's range on
    the dragged area. */
class ScriptAudioFileBufferComponent::UpdateHandler : public ScriptingObjects::ScriptAudioFile::Listener,
                                                      public AudioDisplayComponent::Listener
{
public:
    // An object of another type leaves file null, and the callbacks that use it then do nothing.
    // The last call draws what the file already holds.
    UpdateHandler (ScriptAudioFileBufferComponent& d, juce::ReferenceCountedObject* object)
        : display (d), file (dynamic_cast<ScriptingObjects::ScriptAudioFile*> (object))
    {
        if (file != nullptr)
            file->addListener (this);

        display.addAreaListener (this);
        contentChanged();
    }

    ~UpdateHandler() override
    {
        display.removeAreaListener (this);

        if (file != nullptr)
            file->removeListener (this);

        file = nullptr;
    }

    void contentChanged() override
    {
        if (file == nullptr)
            return;

        auto b = file->getBuffer();

        if (b == nullptr || b->empty || b->getNumSamples() == 0)
        {
            shown = nullptr;
            display.setAudioFile (juce::var(), juce::var(), {});
            lastRange = {};
            return;
        }

        // A new range of the same file moves the area only.
        if (b != shown)
        {
            // The thumbnail's thread reads a copy: scripts may write into
            // the file's own buffers meanwhile.
            shown = b;
            const auto left = copyOfChannel (*b->getChannel (0));
            const auto right = b->getNumChannels() > 1 ? copyOfChannel (*b->getChannel (1)) : juce::var();
            display.setAudioFile (left, right, b->reference.getReferenceString());
        }

        juce::Range<int> range;

        {
            // Only the copy is made under the spin lock; the layout and repaint in setRange()
            // happen after it is released.
            const juce::SpinLock::ScopedLockType sl (file->getLock());
            range = b->range;
        }

        lastRange = range;
        display.setRange (range);
    }

    void playbackPositionChanged (double p) override
    {
        display.setPlaybackPosition (p);
    }

    // Passes a dragged range on to the file, but only if it differs from the last one exchanged.
    // lastRange is stored before the call, so a notification coming back with the same range is
    // not sent again.
    void rangeChanged (AudioDisplayComponent*, int) override
    {
        if (file == nullptr)
            return;

        if (auto* a = display.getSampleArea (0))
        {
            const auto r = a->getSampleRange();

            if (r != lastRange)
            {
                lastRange = r;
                file->setRange (r.getStart(), r.getEnd());
            }
        }
    }

    ScriptAudioFileBufferComponent& display;
    juce::ReferenceCountedObjectPtr<ScriptingObjects::ScriptAudioFile> file;
    // Holding a reference keeps the old buffer alive, so a new one can't reuse its address and be
    // mistaken for it in contentChanged().
    ScriptingObjects::ScriptAudioFile::RefCountedBuffer::Ptr shown;
    juce::Range<int> lastRange;
};

ScriptAudioFileBufferComponent::ScriptAudioFileBufferComponent (juce::ReferenceCountedObject* scriptObject)
    : OrvaAudioSampleBufferComponent (nullptr)
{
    // No change broadcaster is connected; updates arrive through this handler. It calls into the
    // display from its constructor, so the base must be complete by then.
    handler = std::make_unique<UpdateHandler> (*this, scriptObject);
}

ScriptAudioFileBufferComponent::~ScriptAudioFileBufferComponent()
{
    handler = nullptr;
}

ScriptingObjects::ScriptAudioFile* ScriptAudioFileBufferComponent::getScriptAudioFile() const noexcept
{
    return handler != nullptr ? handler->file.get() : nullptr;
}

void ScriptAudioFileBufferComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    if (auto* f = getScriptAudioFile())
        f->loadFile ({});
}

// Only the script file is told; the display follows when contentChanged() is called.
void ScriptAudioFileBufferComponent::loadFile (const juce::File& f)
{
    if (auto* file = getScriptAudioFile())
        file->loadFile (f.getFullPathName());
}

//==============================================================================
AudioSampleProcessorBufferComponent::AudioSampleProcessorBufferComponent (Processor* module)
    : OrvaAudioSampleBufferComponent (nullptr)
{
    setProcessor (module);
}

AudioSampleProcessorBufferComponent::~AudioSampleProcessorBufferComponent() = default;

AudioSampleProcessor* AudioSampleProcessorBufferComponent::getProcessor() const
{
    // Null when nothing is connected or the source is not a sample player, so each caller tests
    // the result.
    return dynamic_cast<AudioSampleProcessor*> (dynamic_cast<Processor*> (connectedSource.get()));
}

void AudioSampleProcessorBufferComponent::setProcessor (Processor* module)
{
    // Must come first, since getProcessor() reads the connected source. showProcessorBuffer() then
    // draws unconditionally, and newBufferLoaded() adds the loop display.
    setConnectedSource (module);

    if (getProcessor() != nullptr)
    {
        showProcessorBuffer();
        newBufferLoaded();
    }
    else
    {
        setAudioFile (juce::var(), juce::var(), {});
    }

    repaint();
}

void AudioSampleProcessorBufferComponent::showProcessorBuffer()
{
    auto* asp = getProcessor();

    if (asp == nullptr)
        return;

    juce::Range<int> range;

    {
        // Held while the samples are copied, so that buffer, name and range belong together. The
        // range is applied afterwards because setAudioFile() resets it to the full length.
        const juce::ScopedLock sl (asp->getFileLock());
        setAudioFile (asp->getBuffer(), asp->getFileName());
        range = asp->getRange();
    }

    setRange (range);
}

// With the folder /p/audio, the file /p/audio/loops/a.wav becomes "{AUDIO_FILES}loops/a.wav".
// Files outside the folder keep their full path.
juce::String AudioSampleProcessorBufferComponent::getReferenceTextFor (const juce::File& f)
{
    const auto folder = FrontendHandler::getAudioFilesFolder();

    if (f.isAChildOf (folder))
        return "{AUDIO_FILES}" + f.getRelativePathFrom (folder).replaceCharacter ('\\', '/');

    return f.getFullPathName();
}

void AudioSampleProcessorBufferComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    if (auto* asp = getProcessor())
    {
        setAudioFile (juce::var(), juce::var(), {});
        asp->setLoadedFile ({});
    }
}

void AudioSampleProcessorBufferComponent::loadFile (const juce::File& f)
{
    if (auto* asp = getProcessor())
    {
        const auto text = getReferenceTextFor (f);
        // Clearing first also empties the reference text, so newBufferLoaded() sees a different
        // name and draws again even if the same file is loaded once more.
        setAudioFile (juce::var(), juce::var(), {});
        asp->setLoadedFile (text);
    }
}

// Draws again even if name and length are unchanged, a case newBufferLoaded() skips.
void AudioSampleProcessorBufferComponent::refreshFromSource()
{
    showProcessorBuffer();
}

// Only an AudioLooper reports a position; for other modules the playback line stays put.
void AudioSampleProcessorBufferComponent::updatePlaybackPosition()
{
    if (auto* looper = dynamic_cast<AudioLooper*> (connectedSource.get()))
    {
        const auto p = (double) looper->getDisplayPosition();

        if (p != getPlaybackPosition())
            setPlaybackPosition (p);
    }
}

void AudioSampleProcessorBufferComponent::newBufferLoaded()
{
    auto* asp = getProcessor();

    if (asp == nullptr)
        return;

    juce::Range<int> range, loop;
    bool looping = false;
    const juce::AudioSampleBuffer* shownBuffer = nullptr;

    {
        const juce::ScopedLock sl (asp->getFileLock());
        shownBuffer = asp->getBuffer();

        // Only a different buffer is drawn again.
        const auto name = asp->getFileName();

        // "Different" means another name or length, with a null buffer counting as 0 samples.
        if (name != getReferenceText() || (shownBuffer != nullptr ? shownBuffer->getNumSamples() : 0) != getNumSamples())
            setAudioFile (shownBuffer, name);

        range = asp->getRange();
        loop = asp->getLoopRange();
        looping = asp->isLoopEnabled();
    }

    const auto s = range.getStart(), e = range.getEnd();
    // While looping, the area ends at the loop end, kept within the range. A range of 1000 to 9000
    // with a loop end of 5000 shows 1000 to 5000; a loop end of 12000 gives 9000, and one of 500
    // gives an empty range at 1000.
    setRange (looping ? juce::Range<int> (s, juce::jmax (s, juce::jmin (loop.getEnd(), e))) : range);

    if (auto* a = getSampleArea (0))
    {
        // An empty loop stands for the whole range. Both ends are then limited to the range, and
        // the final jmax stops the end marker falling left of the start when the loop lies beyond
        // it.
        const auto l = loop.getStart() == loop.getEnd() ? range : loop;
        const auto x1 = a->getXForSample (juce::jmax (s, l.getStart()));
        const auto x2 = a->getXForSample (juce::jmin (l.getEnd(), e));
        setLoopRangeInPixels ({ x1, juce::jmax (x1, x2) });
    }

    setShowLoop (looping);
}

} // namespace orva
