// Size and speed of the engine's lossless codec next to FLAC, single thread,
// over WAV files of a folder, over the samples of a monolith and its sample
// map (bench_codec Piano.ch1 Piano.xml: the instrument's piano recordings), or
// over a generated instrument-like corpus. The decoders run in alternating
// rounds, best of five. Every file must decode bit-identical with both
// codecs, or the program fails.
#include "engine/codec/OrvaLosslessAudioFormat.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Carries the audio between the stages: a loader or the generator fills one Clip per sound, both
// encoders read it, and sameSamples compares the decoded result with it. The samples sit in one
// vector per channel, each numFrames long, with one or two channels, because the encoding and
// decoding code has room for only a left and a right pointer.
struct Clip
{
    juce::String name;
    int numChannels = 1;
    int numFrames = 0;
    double sampleRate = 44100.0;
    std::vector<std::vector<int16_t>> channels;
};

// Rounds to the nearest integer after limiting the value, because a double beyond the int16_t
// range cannot be converted reliably. 40000.0 gives 32767, and -32768.0 gives -32767.
int16_t toSample (double v)
{
    // the codec's range is symmetric: -32767 .. 32767
    return (int16_t) std::lrint (std::clamp (v, -32767.0, 32767.0));
}

// Builds 47 clips: 14 notes at three levels make 42 tones, followed by four noise bursts and one
// silence. Adding or reordering a clip changes the random numbers that later clips draw, and so
// their sizes too.
std::vector<Clip> makeCorpus()
{
    std::vector<Clip> corpus;
    // The fixed seed gives repeated runs of one build the same corpus, so their compression ratios
    // can be compared.
    std::mt19937 rng (1234);
    std::normal_distribution<double> noise (0.0, 1.0);
    const double sr = 44100.0;

    // decaying harmonic tones, like single piano notes, mono and stereo
    const int notes[] = { 21, 33, 40, 48, 55, 60, 64, 67, 72, 79, 84, 96, 103, 108 };
    int index = 0;

    for (int note : notes)
    {
        for (double level : { 0.9, 0.25, 0.05 })
        {
            Clip c;
            // The index advances once per level and there are three levels, so the mono clip of
            // each note is its loudest one (0.9) and the two quieter ones are stereo.
            c.numChannels = (index++ % 3 == 0) ? 1 : 2;
            c.numFrames = (int) (sr * (note < 60 ? 3.0 : 1.5));
            c.name = "tone_" + juce::String (note) + "_" + juce::String (level);
            c.channels.assign ((size_t) c.numChannels, std::vector<int16_t> ((size_t) c.numFrames));

            // Equal temperament around note 69 = 440 Hz: note 21 gives 440 * 2^-4 = 27.5 Hz.
            const double f0 = 440.0 * std::pow (2.0, (note - 69) / 12.0);

            for (int ch = 0; ch < c.numChannels; ++ch)
            {
                // The partials are summed in double, so that each sample is rounded and limited
                // just once, in toSample.
                std::vector<double> acc ((size_t) c.numFrames, 0.0);

                // Up to 16 partials, stopped early for high notes: note 108 (about 4186 Hz) keeps
                // four, since the fifth would be at 20930 Hz, above the limit of 19845 Hz.
                for (int h = 1; h <= 16 && f0 * h < sr * 0.45; ++h)
                {
                    // Amplitudes fall as 1/h. At level 0.9 the 16 of them add up to about 0.45 *
                    // 3.38 = 1.52 of full scale, so peaks can exceed the range if the phases line
                    // up, and toSample limits them.
                    const double amp = level * 32767.0 * 0.5 / (double) h;
                    const double decay = 1.5 + 0.6 * h + note * 0.03;
                    // The channel shifts the phase, so the two sides of a stereo tone are related
                    // but not identical.
                    const double phase = 0.3 * h + 0.7 * ch;
                    // The last factor stretches the upper partials slightly. At h = 16 it is
                    // 1.1024, which takes a partial just under the 19845 Hz limit to at most about
                    // 21877 Hz, still below half the sample rate.
                    const double w = 2.0 * juce::MathConstants<double>::pi * f0 * h * (1.0 + 0.0004 * h * h) / sr;

                    for (int i = 0; i < c.numFrames; ++i)
                        acc[(size_t) i] += amp * std::exp (-decay * i / sr) * std::sin (w * i + phase);
                }

                // The added noise has a deviation of 1.5 sample steps and is drawn separately for
                // each channel, so even a faded tone keeps low bits that cannot be predicted.
                for (int i = 0; i < c.numFrames; ++i)
                    c.channels[(size_t) ch][(size_t) i] = toSample (acc[(size_t) i] + 1.5 * noise (rng));
            }

            corpus.push_back (std::move (c));
        }
    }

    // noise bursts (release and pedal noises)
    for (int k = 0; k < 4; ++k)
    {
        Clip c;
        c.numChannels = 2;
        c.numFrames = (int) (sr * 0.8);
        c.name = "noise_" + juce::String (k);
        c.channels.assign (2, std::vector<int16_t> ((size_t) c.numFrames));
        // The four levels are 200, 1600, 12800 and 102400 sample steps. The last is far beyond 16
        // bits, so the start of that burst is mostly limited to full scale.
        const double level = 200.0 * std::pow (8.0, k);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.numFrames; ++i)
                c.channels[(size_t) ch][(size_t) i] = toSample (level * noise (rng) * std::exp (-6.0 * i / sr));

        corpus.push_back (std::move (c));
    }

    // silence
    {
        Clip c;
        c.numChannels = 2;
        c.numFrames = (int) sr;
        c.name = "silence";
        c.channels.assign (2, std::vector<int16_t> ((size_t) c.numFrames, 0));
        corpus.push_back (std::move (c));
    }

    return corpus;
}

// Reads the WAV files directly in the folder, without its subfolders. A file that cannot be
// opened, is empty or has more than two channels is named on stderr and left out of the totals.
std::vector<Clip> loadFolder (const juce::File& folder)
{
    std::vector<Clip> corpus;
    juce::WavAudioFormat wav;

    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.wav;*.WAV"))
    {
        // The reader owns the stream, and the true argument deletes the stream if no reader can be
        // made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (f.createInputStream().release(), true));

        if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > 2 || reader->lengthInSamples <= 0)
        {
            std::fprintf (stderr, "skipped %s\n", f.getFileName().toRawUTF8());
            continue;
        }

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        // The whole file is read at once as float, whatever its bit depth. Deeper sources are then
        // rounded to 16 bits, so the later comparison is against the clip and not against the
        // file.
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

        Clip c;
        c.name = f.getFileName();
        c.numChannels = (int) reader->numChannels;
        c.numFrames = buffer.getNumSamples();
        c.sampleRate = reader->sampleRate;
        c.channels.assign ((size_t) c.numChannels, std::vector<int16_t> ((size_t) c.numFrames));

        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int i = 0; i < c.numFrames; ++i)
                c.channels[(size_t) ch][(size_t) i] = toSample (buffer.getSample (ch, i) * 32768.0);

        corpus.push_back (std::move (c));
    }

    return corpus;
}

/** The samples of a sample map as its monolith holds them (16-bit frames, decoded by the codec). */
std::vector<Clip> loadMonolith (const juce::File& monolith, const juce::File& sampleMap)
{
    std::vector<Clip> corpus;
    const auto map = juce::ValueTree::fromXml (sampleMap.loadFileAsString());
    // The reader takes ownership of the stream. One reader serves all samples, so every clip gets
    // the monolith's channel count and sample rate.
    zorc::OrvaLosslessAudioFormatReader reader (monolith.createInputStream().release());
    // With the float target off, the reader delivers 16-bit samples. The int pointers below only
    // satisfy the signature of readSamples and really point at int16_t data.
    reader.setTargetIsFloat (false);

    const auto numChannels = (int) reader.numChannels;

    if (! map.isValid() || numChannels < 1 || numChannels > 2)
        return corpus;

    for (const auto& sample : map)
    {
        // Offset and length count frames. The defaults of -1 and 0 make an entry without these
        // properties fail the check below, so it is skipped.
        const auto offset = (juce::int64) sample.getProperty ("MonolithOffset", -1);
        const auto length = (int) sample.getProperty ("MonolithLength", 0);

        if (offset < 0 || length <= 0 || offset + length > reader.lengthInSamples)
        {
            std::fprintf (stderr, "skipped %s\n", sample.getProperty ("FileName").toString().toRawUTF8());
            continue;
        }

        Clip c;
        c.name = sample.getProperty ("FileName").toString();
        c.numChannels = numChannels;
        c.numFrames = length;
        c.sampleRate = reader.sampleRate;
        c.channels.assign ((size_t) numChannels, std::vector<int16_t> ((size_t) length));

        for (int pos = 0; pos < length; pos += 16384)
        {
            const int num = std::min (16384, length - pos);
            // The position is added before the cast, so it advances in int16_t steps. Added after
            // the cast, it would move twice as far.
            int* chans[2] = { reinterpret_cast<int*> (c.channels[0].data() + pos),
                              numChannels > 1 ? reinterpret_cast<int*> (c.channels[1].data() + pos) : nullptr };
            reader.readSamples (chans, numChannels, 0, offset + pos, num);
        }

        corpus.push_back (std::move (c));
    }

    return corpus;
}

//==============================================================================
juce::MemoryBlock encodeZorc (const Clip& c)
{
    zorc::OrvaLosslessAudioFormat format;
    juce::MemoryBlock block;
    auto* out = new juce::MemoryOutputStream (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, c.sampleRate, (unsigned int) c.numChannels, 16, {}, 0));

    std::vector<float> l ((size_t) c.numFrames), r;

    for (int i = 0; i < c.numFrames; ++i)
        l[(size_t) i] = c.channels[0][(size_t) i] * zorc::int16ToFloatGain;

    if (c.numChannels == 2)
    {
        r.resize ((size_t) c.numFrames);

        for (int i = 0; i < c.numFrames; ++i)
            r[(size_t) i] = c.channels[1][(size_t) i] * zorc::int16ToFloatGain;
    }

    const float* chans[2] = { l.data(), r.empty() ? nullptr : r.data() };
    writer->write (reinterpret_cast<const int**> (chans), c.numFrames);
    writer.reset();
    return block;
}

// Decodes into dest, which the caller must have sized beforehand. Creating the reader is part of
// the measured time, as creating the decoder is in decodeFlac.
void decodeZorc (const juce::MemoryBlock& data, int numChannels, int numFrames, std::vector<std::vector<int16_t>>& dest)
{
    // The stream refers to the encoded bytes without copying them, so data must outlive the
    // reader. The typed pointer is kept beside the owning one to call setTargetIsFloat.
    auto* reader = new zorc::OrvaLosslessAudioFormatReader (new juce::MemoryInputStream (data, false));
    std::unique_ptr<juce::AudioFormatReader> owner (reader);
    reader->setTargetIsFloat (false);

    const int chunk = 16384;

    for (int pos = 0; pos < numFrames; pos += chunk)
    {
        const int num = std::min (chunk, numFrames - pos);
        int* chans[2] = { reinterpret_cast<int*> (dest[0].data() + pos),
                          numChannels > 1 ? reinterpret_cast<int*> (dest[1].data() + pos) : nullptr };
        reader->readSamples (chans, numChannels, 0, pos, num);
    }
}

//==============================================================================
struct FlacEncodeState
{
    std::vector<uint8_t> bytes;
};

// Called by the encoder for each piece of output, which is appended in order. It accepts
// everything, so encoding never stops here.
FLAC__StreamEncoderWriteStatus flacWrite (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t, uint32_t, void* client)
{
    auto* s = static_cast<FlacEncodeState*> (client);
    s->bytes.insert (s->bytes.end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

std::vector<uint8_t> encodeFlac (const Clip& c)
{
    FlacEncodeState state;
    auto* enc = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels (enc, (uint32_t) c.numChannels);
    FLAC__stream_encoder_set_bits_per_sample (enc, 16);
    FLAC__stream_encoder_set_sample_rate (enc, (uint32_t) c.sampleRate);
    FLAC__stream_encoder_set_compression_level (enc, 5);
    // No seek callback is given to the encoder, so it cannot return to the header at the end. The
    // length therefore has to be announced before the stream starts.
    FLAC__stream_encoder_set_total_samples_estimate (enc, (FLAC__uint64) c.numFrames);
    // All settings must be made before this call, as the encoder refuses them once it is
    // initialised. It keeps the address of state, which must stay alive until finish has run.
    FLAC__stream_encoder_init_stream (enc, flacWrite, nullptr, nullptr, nullptr, &state);

    std::vector<FLAC__int32> interleaved ((size_t) c.numFrames * (size_t) c.numChannels);

    // Frames are stored with their channels side by side: the right sample of frame 3 goes to 3 *
    // 2 + 1 = 7.
    for (int i = 0; i < c.numFrames; ++i)
        for (int ch = 0; ch < c.numChannels; ++ch)
            interleaved[(size_t) (i * c.numChannels + ch)] = c.channels[(size_t) ch][(size_t) i];

    FLAC__stream_encoder_process_interleaved (enc, interleaved.data(), (uint32_t) c.numFrames);
    // Finishing pushes the last, partly filled block through flacWrite, so state.bytes is complete
    // only after this call.
    FLAC__stream_encoder_finish (enc);
    FLAC__stream_encoder_delete (enc);
    return state.bytes;
}

// The decoder's position on both sides: position counts encoded bytes consumed, while written and
// capacity count frames per channel in dest.
struct FlacDecodeState
{
    const std::vector<uint8_t>* data = nullptr;
    size_t position = 0;
    std::vector<std::vector<int16_t>>* dest = nullptr;
    size_t written = 0;
    size_t capacity = 0;
};

// Hands over at most as many bytes as the decoder asks for and reports the real number back. Once
// position reaches the end, n is 0 and the stream is declared finished.
FLAC__StreamDecoderReadStatus flacRead (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    auto* s = static_cast<FlacDecodeState*> (client);
    const size_t n = std::min (*bytes, s->data->size() - s->position);
    std::memcpy (buffer, s->data->data() + s->position, n);
    s->position += n;
    *bytes = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus flacWriteFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* client)
{
    auto* s = static_cast<FlacDecodeState*> (client);
    // Limits the copy to the room left, so surplus frames are dropped instead of written past
    // capacity. With blocks of 4096, a clip of 66150 frames takes 16 full blocks and a last one of
    // 614.
    const size_t n = std::min ((size_t) frame->header.blocksize, s->capacity - s->written);

    for (size_t ch = 0; ch < s->dest->size(); ++ch)
    {
        auto* d = (*s->dest)[ch].data() + s->written;
        const auto* src = buffer[ch];

        for (size_t i = 0; i < n; ++i)
            d[i] = (int16_t) src[i];
    }

    s->written += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// The decoder requires an error callback. This one records nothing, so the result is judged by
// sameSamples alone.
void flacError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

void decodeFlac (const std::vector<uint8_t>& data, int numFrames, std::vector<std::vector<int16_t>>& dest)
{
    FlacDecodeState state;
    state.data = &data;
    state.dest = &dest;
    state.capacity = (size_t) numFrames;

    auto* dec = FLAC__stream_decoder_new();
    // Checksum verification is off, so its cost does not count towards the decoding time; main
    // compares the samples itself after the timing.
    FLAC__stream_decoder_set_md5_checking (dec, false);
    FLAC__stream_decoder_init_stream (dec, flacRead, nullptr, nullptr, nullptr, nullptr, flacWriteFrame, nullptr, flacError, &state);
    FLAC__stream_decoder_process_until_end_of_stream (dec);
    FLAC__stream_decoder_finish (dec);
    FLAC__stream_decoder_delete (dec);
}

//==============================================================================
template <typename Fn>
double timeBest (int repetitions, Fn&& fn)
{
    // Keeps the shortest run, since other load on the machine can only lengthen one. With no
    // repetitions this start value would be returned.
    double best = 1.0e30;

    for (int i = 0; i < repetitions; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        fn();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min (best, elapsed.count());
    }

    return best;
}

// Compares only the first numFrames samples of each channel, so whatever a decoder leaves in the
// padding after them is ignored. The decoded vectors must be at least that long.
bool sameSamples (const Clip& c, const std::vector<std::vector<int16_t>>& decoded)
{
    for (int ch = 0; ch < c.numChannels; ++ch)
        if (std::memcmp (c.channels[(size_t) ch].data(), decoded[(size_t) ch].data(), sizeof (int16_t) * (size_t) c.numFrames) != 0)
            return false;

    return true;
}

} // namespace

int main (int argc, char** argv)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto corpus = argc > 2   ? loadMonolith (cwd.getChildFile (argv[1]), cwd.getChildFile (argv[2]))
                        : argc > 1 ? loadFolder (cwd.getChildFile (argv[1]))
                                   : makeCorpus();

    if (corpus.empty())
    {
        std::fprintf (stderr, "no audio to measure\n");
        return 1;
    }

    double pcmBytes = 0.0;

    // Two bytes per sample: the silent clip counts 2 * 2 * 44100 = 176400 bytes.
    for (const auto& c : corpus)
        pcmBytes += 2.0 * c.numChannels * c.numFrames;

    const int repetitions = 5;

    // encode
    std::vector<juce::MemoryBlock> zorcData (corpus.size());
    std::vector<std::vector<uint8_t>> flacData (corpus.size());

    // The encoded data is kept for the decoding rounds, and the second pass overwrites the first.
    // The times include preparing each codec's input: conversion to float here, interleaving in
    // encodeFlac.
    const double zorcEncode = timeBest (2, [&] { for (size_t i = 0; i < corpus.size(); ++i) zorcData[i] = encodeZorc (corpus[i]); });
    const double flacEncode = timeBest (2, [&] { for (size_t i = 0; i < corpus.size(); ++i) flacData[i] = encodeFlac (corpus[i]); });

    double zorcBytes = 0.0, flacBytes = 0.0;

    for (size_t i = 0; i < corpus.size(); ++i)
    {
        zorcBytes += (double) zorcData[i].getSize();
        flacBytes += (double) flacData[i].size();
    }

    // decode, into buffers of the whole padded length
    std::vector<std::vector<std::vector<int16_t>>> zorcOut (corpus.size()), flacOut (corpus.size());

    for (size_t i = 0; i < corpus.size(); ++i)
    {
        // Rounds up to a multiple of 4096 frames: 66150 becomes 17 * 4096 = 69632. The buffers are
        // allocated here, outside the timed rounds.
        const auto padded = (size_t) ((corpus[i].numFrames + 4095) / 4096 * 4096);
        zorcOut[i].assign ((size_t) corpus[i].numChannels, std::vector<int16_t> (padded, 0));
        flacOut[i].assign ((size_t) corpus[i].numChannels, std::vector<int16_t> (padded, 0));
    }

    double zorcDecode = 1.0e30, flacDecode = 1.0e30;

    for (int r = 0; r < repetitions; ++r)
    {
        // Each round is timed once, and the minimum is taken across the rounds out here, because
        // the other codec runs in between.
        zorcDecode = std::min (zorcDecode, timeBest (1, [&]
        {
            for (size_t i = 0; i < corpus.size(); ++i)
                decodeZorc (zorcData[i], corpus[i].numChannels, corpus[i].numFrames, zorcOut[i]);
        }));

        flacDecode = std::min (flacDecode, timeBest (1, [&]
        {
            for (size_t i = 0; i < corpus.size(); ++i)
                decodeFlac (flacData[i], corpus[i].numFrames, flacOut[i]);
        }));
    }

    int failures = 0;

    // Checked after the timing, on what the last round left in the buffers. A mismatch is printed
    // and the loop goes on, so one run lists them all.
    for (size_t i = 0; i < corpus.size(); ++i)
    {
        if (! sameSamples (corpus[i], zorcOut[i]))
        {
            std::printf ("mismatch codec=zorc file=%s\n", corpus[i].name.toRawUTF8());
            ++failures;
        }

        if (! sameSamples (corpus[i], flacOut[i]))
        {
            std::printf ("mismatch codec=flac file=%s\n", corpus[i].name.toRawUTF8());
            ++failures;
        }
    }

    // Speeds are in millions of uncompressed bytes per second for both codecs, so a better
    // compression ratio does not distort them.
    const double mb = pcmBytes / 1.0e6;

    std::printf ("files=%d pcm_mb=%.2f\n", (int) corpus.size(), mb);
    // The ratio is encoded size over uncompressed size, so smaller is better: 0.5 means half the
    // bytes.
    std::printf ("codec=zorc ratio=%.4f encode_mbps=%.1f decode_mbps=%.1f\n", zorcBytes / pcmBytes, mb / zorcEncode, mb / zorcDecode);
    std::printf ("codec=flac ratio=%.4f encode_mbps=%.1f decode_mbps=%.1f\n", flacBytes / pcmBytes, mb / flacEncode, mb / flacDecode);
    // Above 1 means that the engine's codec decodes faster: 0.30 s for FLAC against 0.15 s gives
    // 2.00.
    std::printf ("decode_speedup_vs_flac=%.2f\n", flacDecode / zorcDecode);

    if (failures > 0)
    {
        std::printf ("%d files did not decode bit-identical\n", failures);
        return 1;
    }

    return 0;
}
