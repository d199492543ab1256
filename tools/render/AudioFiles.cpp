/*
 * Loads a whole audio file into memory, and writes samples or bytes out through a pending file.
 * Reading settles the length before it allocates: it finds how many frames the file holds,
 * compares that with the header's claim and the tool's limit, and only then reads samples. A
 * failure fills in the problem and returns early, so callers judge by the problem and not by the
 * buffer. The file writers commit their PendingFile only after it reports no error.
 */
#include "render/AudioFiles.h"

#include "render/InputHeaders.h"

#include <new>

namespace tarnqv::render
{
namespace
{
FileProblem badInput (const juce::String& message) { return { ExitCode::badInput, message }; }
} // namespace

juce::String notEnoughMemory (double bytesNeeded)
{
    // Divides by 1024 cubed, so 1610612736 bytes read as 1.5 GiB.
    return "not enough memory (" + juce::String (bytesNeeded / (1024.0 * 1024.0 * 1024.0), 1) + " GiB needed)";
}

// Writes to `problem` only on failure, so the caller must pass one that does not already hold a
// failure.
AudioFile readAudioFile (const juce::File& file, FileProblem& problem)
{
    AudioFile result;
    const auto path = file.getFullPathName();
    if (const auto why = whyUnreadable (file, "INPUT"); why.isNotEmpty())
    {
        problem = badInput (why);
        return result;
    }

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
    {
        problem = badInput ("cannot read " + path + ": " + stream->getStatus().getErrorMessage());
        return result;
    }
    const auto fileSize = stream->getTotalLength();
    // Has to happen before createReaderFor takes the stream over. The rewind after it lets the
    // format detection start at the first byte again.
    const auto header = readPcmHeader (*stream);
    stream->setPosition (0);

    // The stream overload tries every format, whatever the file's name says.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
    {
        problem = badInput ("cannot read " + path + ": " + whatIsUnsupported (header));
        return result;
    }
    // Every reader here refuses a stream without channels.
    if (reader->numChannels > 2)
    {
        problem = badInput (path + " has " + juce::String (reader->numChannels) + " channels; the plug-in takes mono or stereo input");
        return result;
    }
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 768000.0)
    {
        problem = badInput (path + ": unsupported sample rate (" + juce::String (reader->sampleRate) + " Hz; 8000 to 768000 Hz are)");
        return result;
    }

    // The length: what the file holds, never only what its header claims.
    const auto formatName = reader->getFormatName();
    juce::int64 available = 0;
    // PCM frames have a fixed size, so their number follows from the byte count. Other formats,
    // and a WAV or AIFF without a header result, are decoded to count them.
    if (header && (formatName.startsWith ("WAV") || formatName.startsWith ("AIFF")))
    {
        const auto bits = (int) reader->bitsPerSample;
        // Also protects the division below: 0 bits would make the frame size 0, and a size that is
        // no multiple of 8 could be cut short.
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        {
            problem = badInput ("cannot read " + path + ": " + unsupportedPcmBits (bits));
            return result;
        }
        const auto frameBytes = (juce::int64) reader->numChannels * bits / 8;
        // A 24-bit stereo frame takes 2 * 24 / 8 = 6 bytes, so 605 bytes after the data start give
        // 100 frames and the odd 5 are dropped. A data start beyond the end of the file counts as
        // 0 frames.
        available = juce::jmax<juce::int64> (0, fileSize - header->dataStart) / frameBytes;
        // A streamed file's header states no usable length; taking the counted one keeps the
        // truncation check below from firing.
        if (header->streamed)
            reader->lengthInSamples = available;
    }
    else
    {
        // At 48 kHz this is 10800 * 48000 = 518400000 frames. At 192 kHz it is 2073600000, more
        // than maxRenderFrames, so there the frame limit further down is the tighter one.
        const auto cap = (juce::int64) (maxDecodedSeconds * reader->sampleRate);
        available = decodedFramesToEnd (file, formatName.startsWith ("FLAC"), cap);
        if (available > cap)
        {
            problem = badInput (path + " decodes to more than " + juce::String (maxDecodedSeconds / 3600.0) + " hours; the tool takes at most that");
            return result;
        }
        // The header gave no length, so the decoded count stands in for it.
        if (reader->lengthInSamples <= 0)
            reader->lengthInSamples = available;
    }
    if (reader->lengthInSamples > available)
    {
        problem = badInput ("INPUT " + path + " is truncated: " + juce::String (available) + " of "
                            + juce::String (reader->lengthInSamples) + " frames");
        return result;
    }
    reader->lengthInSamples = available;

    if (reader->lengthInSamples <= 0)
    {
        problem = badInput (path + " holds no audio");
        return result;
    }
    if (reader->lengthInSamples > maxRenderFrames)
    {
        problem = badInput (path + " is too long: " + juce::String (reader->lengthInSamples) + " frames; the tool takes at most "
                            + juce::String (maxRenderFrames));
        return result;
    }

    // Cannot overflow: maxRenderFrames, checked above, is half the range of int.
    const auto length = (int) reader->lengthInSamples;
    try
    {
        result.samples.setSize ((int) reader->numChannels, length);
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory is not the input's fault, hence the other exit code. The cast
        // makes the whole product a double; two channels at the frame limit need about 8.0 GiB,
        // more than an int could count in bytes.
        problem = { ExitCode::renderFailed, notEnoughMemory ((double) reader->numChannels * length * sizeof (float)) };
        return result;
    }
    if (! reader->read (&result.samples, 0, length, 0, true, true))
    {
        problem = badInput ("cannot read the samples of " + path);
        return result;
    }
    // Set last, so a result returned with a problem keeps a rate of 0 even if its buffer was
    // already allocated.
    result.sampleRate = reader->sampleRate;
    return result;
}

//==============================================================================
juce::String writeFloatWav (juce::OutputStream& stream, const juce::AudioBuffer<float>& samples, double sampleRate,
                            int framesPerWrite)
{
    // The writer takes ownership of its stream; this one only passes everything on.
    struct Forward : juce::OutputStream
    {
        explicit Forward (juce::OutputStream& s) : target (s) {}
        void flush() override { target.flush(); }
        // The WAV writer seeks back to rewrite its header, so positions must be those of the real
        // stream.
        bool setPosition (juce::int64 position) override { return target.setPosition (position); }
        juce::int64 getPosition() override { return target.getPosition(); }
        // Passes the result back, so that a failed write can end the loop below with an error.
        bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }
        juce::OutputStream& target;
    };

    juce::WavAudioFormat wav;
    auto forward = std::make_unique<Forward> (stream);
    // createWriterFor leaves the stream with the caller when it returns null, so `forward` lets go
    // only once a writer exists. JUCE writes 32-bit WAV as float.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (forward.get(), sampleRate, (unsigned int) samples.getNumChannels(), 32, {}, 0));
    if (writer != nullptr)
        forward.release(); // the writer owns it now
    else
        return "cannot write a WAV file with " + juce::String (samples.getNumChannels()) + " channels at "
               + juce::String (sampleRate) + " Hz";

    // 150000 frames go out as 65536, 65536 and 18928 by default. framesPerWrite must be positive
    // or the loop would not advance; an empty buffer skips it and leaves a WAV without frames.
    for (int start = 0; start < samples.getNumSamples(); start += framesPerWrite)
        if (! writer->writeFromAudioSampleBuffer (samples, start, juce::jmin (framesPerWrite, samples.getNumSamples() - start)))
            return "cannot write the samples";
    writer.reset(); // writes the header's final sizes
    return {};
}

FileProblem writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
                           const std::vector<juce::File>& filesToKeep)
{
    PendingFile pending (file);
    if (pending.getError().isNotEmpty())
        return { ExitCode::renderFailed, pending.getError() };
    // The pending file's own error is preferred, since the writer's message does not say what went
    // wrong underneath.
    if (const auto error = writeFloatWav (pending.getStream(), samples, sampleRate); error.isNotEmpty())
        return { ExitCode::renderFailed, pending.getError().isNotEmpty() ? pending.getError() : error };
    return pending.commit (filesToKeep);
}

FileProblem writeFileAtomically (const juce::File& file, const juce::MemoryBlock& data, const std::vector<juce::File>& filesToKeep)
{
    PendingFile pending (file);
    // The stream is touched only if opening left no error; the second check then covers both
    // steps.
    if (pending.getError().isEmpty())
        pending.getStream().write (data.getData(), data.getSize());
    if (pending.getError().isNotEmpty())
        return { ExitCode::renderFailed, pending.getError() };
    return pending.commit (filesToKeep);
}

} // namespace tarnqv::render
