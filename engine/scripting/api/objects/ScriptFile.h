#pragma once

#include <juce_core/juce_core.h>

#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{

class ProcessorWithScriptingContent;

namespace ScriptingObjects
{

/** The script's "File": one absolute path, fixed at construction. It
    navigates to its parent and children, tells files from folders, reads and
    writes text, JSON, encrypted JSON and audio files, deletes its target and
    shows it in the system file browser.

    Each navigation makes a new File object. The methods run on the thread of
    the calling script and block it while the disk is accessed; show() alone
    hands its work to the message thread. Failures of bad arguments are
    reported as non-fatal script errors and give the method's refusal result.
*/
class ScriptFile : public ConstScriptingObject
{
public:
    /** The forms toString() gives, also the object's constants. */
    enum Format
    {
        FullPath = 0,
        NoExtension,
        Extension,
        Filename
    };

    ScriptFile (ProcessorWithScriptingContent* owner, const juce::File& file);
    ~ScriptFile() override;

    juce::Identifier objectTypeId() const override { return "File"; }
    juce::String valueText() const override { return file.getFullPathName(); }

    /** The debugger's activation reveals the file, as show() does. */
    void onDoubleClick() override;

    const juce::File& getFile() const noexcept { return file; }

    /** The text of a string value, the full path of a File object, empty
        for anything else. Any thread. */
    static juce::String getPathFromValue (const juce::var& value);

    //==============================================================================
    juce::var getParentDirectory() const;
    juce::var getChildFile (const juce::String& childFileName) const;

    /** One of the Format forms; other numbers report "Illegal formatType
        argument " + the number and give an empty text. */
    juce::String toString (int formatType) const;

    bool isFile() const;
    bool isDirectory() const;

    /** Deletes a folder with everything inside, or a file; false when
        nothing is there or deleting failed. */
    bool deleteFileOrDirectory();

    /** Replaces the content with the value as JSON on several lines. A value
        that contains itself throws. */
    bool writeObject (const juce::var& jsonData);

    /** Replaces the content with the text as UTF-8 without byte-order mark,
        every line feed written as CR LF, through a temporary file. */
    bool writeString (const juce::String& text);

    /** Replaces the content with the value enciphered with the key (see
        encryptObjectText()). An empty key reports "Encryption key must not be
        empty" and writes nothing. */
    bool writeEncryptedObject (const juce::var& jsonData, const juce::String& key);

    /** Writes one channel (a buffer or an array of numbers) or several (an
        array of buffers or of arrays of numbers, all of one length) in the
        format the extension names. Refused, with a non-fatal report and
        nothing written: a directory target, data of another shape (also an
        empty array or one that mixes buffers and arrays), channels of
        unequal length, a sample rate that is not a number from 1 to 768000,
        an unknown extension. False as well when the format can't make a
        writer for the rate, channels and bit depth (no file is left then). */
    bool writeAudioFile (const juce::var& audioData, double sampleRate, int bitDepth);

    /** The whole text (UTF-16 with a byte-order mark, UTF-8 otherwise); empty
        when it can't be read. */
    juce::String loadAsString() const;

    /** The text parsed as JSON (an object or an array); void otherwise. */
    juce::var loadAsObject() const;

    /** The value writeEncryptedObject() wrote with the same key; void for
        another key, damaged text or an empty key. */
    juce::var loadEncryptedObject (const juce::String& key) const;

    /** Asks the message thread to reveal the file in the system file
        browser; returns at once. */
    void show() const;

    //==============================================================================
    /** The file text of an encrypted value: the JSON text on one line and a
        zero byte, filled to whole 8-byte blocks with n bytes of value n,
        each block enciphered on its own with the framework's Blowfish (two
        little-endian words) keyed with at most 72 bytes of the key, written
        in the memory-block text form (the byte count, ".", 6-bit groups).
        Empty for an empty key. Throws for a value that contains itself. */
    static juce::String encryptObjectText (const juce::var& jsonData, const juce::String& key);

    /** The value of such a text; void when the key is empty, the text is not
        in the memory-block form, its byte count doesn't match its length,
        or the deciphered bytes are no JSON object or array. Allocates no more
        than the text's length describes. Any thread. */
    static juce::var decryptObjectText (const juce::String& text, const juce::String& key);

    /** The bytes of a memory-block text: the decimal byte count, a ".", and
        exactly count * 8 / 6 + 1 characters of the 6-bit table (whitespace
        around the text is ignored). False, with nothing allocated, for any
        other text. */
    static bool bytesFromMemoryBlockText (const juce::String& text, juce::MemoryBlock& bytes);

    /** Stands in for the system file browser: every reveal calls it (on the
        message thread) instead. None is set in the product; tests set one so
        that nothing opens. Null restores the system browser. */
    using RevealFunction = void (*) (const juce::File& file);
    static void setRevealFunction (RevealFunction f) noexcept;

private:
    const juce::File file;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptFile)
};

} // namespace ScriptingObjects
} // namespace orva
