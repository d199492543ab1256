#include "render/AudioFiles.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <new>

namespace tarnqv::render
{
namespace
{
/** What a WAV or AIFF header says about its sample data, read without trusting it. */
struct PcmHeader
{
    bool wav = true;                 // else AIFF or AIFF-C
    int formatTag = 1;               // WAV: 1 PCM, 3 float, 6 A-law, 7 mu-law (extensible resolved)
    juce::String compression;        // AIFF-C: the compression type, "NONE" when there is none
    int channels = 0, bits = 0;
    double sampleRate = 0.0;
    juce::int64 dataStart = -1;      // file offset of the first sample frame
    juce::int64 declaredFrames = 0;  // as the header declares them
    bool streamed = false;           // WAV: a data size of 0 or 0xFFFFFFFF (the writer never came back)
};

juce::String chunkId (juce::InputStream& in)
{
    char id[4] {};
    return in.read (id, 4) == 4 ? juce::String (id, 4) : juce::String();
}

// The 80-bit extended float of an AIFF COMM chunk.
double readExtended (juce::InputStream& in)
{
    const int exponent = (juce::uint16) in.readShortBigEndian() & 0x7fff;
    const auto mantissa = (juce::uint64) in.readInt64BigEndian();
    if (exponent == 0 && mantissa == 0)
        return 0.0;
    return std::ldexp ((double) mantissa, exponent - 16383 - 63);
}

std::optional<PcmHeader> readWavHeader (juce::InputStream& in, bool rf64)
{
    PcmHeader header;
    juce::int64 rf64DataSize = -1;
    int frameBytes = 0;
    while (! in.isExhausted())
    {
        const auto id = chunkId (in);
        const auto size = (juce::uint32) in.readInt();
        const auto start = in.getPosition();
        if (id == "ds64")
        {
            in.readInt64();
            rf64DataSize = in.readInt64();
        }
        else if (id == "fmt ")
        {
            header.formatTag = (juce::uint16) in.readShort();
            header.channels = (juce::uint16) in.readShort();
            header.sampleRate = (juce::uint32) in.readInt();
            in.readInt();
            frameBytes = (juce::uint16) in.readShort();
            header.bits = (juce::uint16) in.readShort();
            if (header.formatTag == 0xfffe && size >= 40)
            {
                in.skipNextBytes (8); // extension size, valid bits, channel mask
                header.formatTag = (juce::uint16) in.readShort();
            }
        }
        else if (id == "data")
        {
            header.dataStart = start;
            header.streamed = size == 0 || (size == 0xffffffff && ! (rf64 && rf64DataSize > 0));
            const auto bytes = size == 0xffffffff && rf64 ? rf64DataSize : (juce::int64) size;
            header.declaredFrames = frameBytes > 0 ? bytes / frameBytes : 0;
            return header;
        }
        if (! in.setPosition (start + size + (size & 1)))
            break;
    }
    return std::nullopt;
}

std::optional<PcmHeader> readAiffHeader (juce::InputStream& in, bool aifc)
{
    PcmHeader header;
    header.wav = false;
    header.compression = "NONE";
    bool haveCommon = false;
    while (! in.isExhausted())
    {
        const auto id = chunkId (in);
        const auto size = (juce::uint32) in.readIntBigEndian();
        const auto start = in.getPosition();
        if (id == "COMM")
        {
            header.channels = (juce::uint16) in.readShortBigEndian();
            header.declaredFrames = (juce::uint32) in.readIntBigEndian();
            header.bits = (juce::uint16) in.readShortBigEndian();
            header.sampleRate = readExtended (in);
            if (aifc)
                header.compression = chunkId (in);
            haveCommon = true;
        }
        else if (id == "SSND")
        {
            header.dataStart = start + 8 + (juce::uint32) in.readIntBigEndian();
            if (haveCommon)
                return header;
        }
        if (! in.setPosition (start + size + (size & 1)))
            break;
    }
    return haveCommon && header.dataStart >= 0 ? std::optional<PcmHeader> (header) : std::nullopt;
}

std::optional<PcmHeader> readPcmHeader (juce::InputStream& in)
{
    const auto riff = chunkId (in);
    in.readInt();
    const auto form = chunkId (in);
    if ((riff == "RIFF" || riff == "RF64") && form == "WAVE")
        return readWavHeader (in, riff == "RF64");
    if (riff == "FORM" && (form == "AIFF" || form == "AIFC"))
        return readAiffHeader (in, form == "AIFC");
    return std::nullopt;
}

// Why JUCE refused a file whose header it could be read from.
juce::String whatIsUnsupported (const std::optional<PcmHeader>& header)
{
    if (! header)
        return "not a WAV, AIFF, FLAC or Ogg file";
    const juce::String kind = header->wav ? "WAV" : "AIFF";
    if (header->sampleRate <= 0.0)
        return "the " + kind + " header gives a sample rate of 0";
    if (header->channels == 0)
        return "the " + kind + " header gives no channels";
    if (header->wav)
    {
        switch (header->formatTag)
        {
            case 1: return juce::String (header->bits) + "-bit PCM WAV is not supported (8, 16, 24 or 32 bits are)";
            case 3: return juce::String (header->bits) + "-bit float WAV is not supported (32-bit float is)";
            case 6: return "A-law WAV is not supported (PCM or 32-bit float WAV is)";
            case 7: return "mu-law WAV is not supported (PCM or 32-bit float WAV is)";
            default: return "WAV format " + juce::String::toHexString (header->formatTag) + " (compressed) is not supported";
        }
    }
    return "AIFF-C compression \"" + header->compression + "\" is not supported";
}

// Frames a FLAC or Ogg stream decodes to, counted to its end; stops once past `cap`.
juce::int64 decodedFramesToEnd (const juce::File& file, bool flac, juce::int64 cap)
{
    const auto path = file.getFullPathName();
    struct Count { juce::int64 frames = 0, cap = 0; } count { 0, cap };

    if (flac)
    {
        auto* decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr)
            return 0;
        const auto onFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* data)
        {
            auto& c = *static_cast<Count*> (data);
            c.frames += frame->header.blocksize;
            return c.frames > c.cap ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };
        const auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
        if (FLAC__stream_decoder_init_file (decoder, path.toRawUTF8(), onFrame, nullptr, onError, &count)
            == FLAC__STREAM_DECODER_INIT_STATUS_OK)
            FLAC__stream_decoder_process_until_end_of_stream (decoder);
        FLAC__stream_decoder_delete (decoder);
        return count.frames;
    }

    OggVorbis_File vorbis;
    if (ov_fopen (path.toRawUTF8(), &vorbis) != 0)
        return 0;
    for (;;)
    {
        float** pcm = nullptr;
        int section = 0;
        const auto got = ov_read_float (&vorbis, &pcm, 4096, &section);
        if (got == OV_HOLE)
            continue;
        if (got <= 0 || (count.frames += got) > cap)
            break;
    }
    ov_clear (&vorbis);
    return count.frames;
}

FileProblem badInput (const juce::String& message) { return { ExitCode::badInput, message }; }
} // namespace

juce::String notEnoughMemory (double bytesNeeded)
{
    return "not enough memory (" + juce::String (bytesNeeded / (1024.0 * 1024.0 * 1024.0), 1) + " GiB needed)";
}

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
    if (reader->numChannels == 0)
    {
        problem = badInput (path + " holds no audio");
        return result;
    }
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
    if (header && (formatName.startsWith ("WAV") || formatName.startsWith ("AIFF")))
    {
        const auto bits = (int) reader->bitsPerSample;
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        {
            problem = badInput ("cannot read " + path + ": " + juce::String (bits) + "-bit PCM is not supported (8, 16, 24 or 32 bits are)");
            return result;
        }
        const auto frameBytes = (juce::int64) reader->numChannels * bits / 8;
        available = juce::jmax<juce::int64> (0, fileSize - header->dataStart) / frameBytes;
        if (header->streamed)
            reader->lengthInSamples = available;
    }
    else
    {
        const auto cap = (juce::int64) (maxDecodedSeconds * reader->sampleRate);
        available = decodedFramesToEnd (file, formatName.startsWith ("FLAC"), cap);
        if (available > cap)
        {
            problem = badInput (path + " decodes to more than " + juce::String (maxDecodedSeconds / 3600.0) + " hours; the tool takes at most that");
            return result;
        }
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

    const auto length = (int) reader->lengthInSamples;
    try
    {
        result.samples.setSize ((int) reader->numChannels, length);
    }
    catch (const std::bad_alloc&)
    {
        problem = { ExitCode::renderFailed, notEnoughMemory ((double) reader->numChannels * length * sizeof (float)) };
        return result;
    }
    if (! reader->read (&result.samples, 0, length, 0, true, true))
    {
        problem = badInput ("cannot read the samples of " + path);
        return result;
    }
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
        bool setPosition (juce::int64 position) override { return target.setPosition (position); }
        juce::int64 getPosition() override { return target.getPosition(); }
        bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }
        juce::OutputStream& target;
    };

    juce::WavAudioFormat wav;
    auto forward = std::make_unique<Forward> (stream);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (forward.get(), sampleRate, (unsigned int) samples.getNumChannels(), 32, {}, 0));
    if (writer != nullptr)
        forward.release(); // the writer owns it now
    else
        return "cannot write a WAV file with " + juce::String (samples.getNumChannels()) + " channels at "
               + juce::String (sampleRate) + " Hz";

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
    if (const auto error = writeFloatWav (pending.getStream(), samples, sampleRate); error.isNotEmpty())
        return { ExitCode::renderFailed, pending.getError().isNotEmpty() ? pending.getError() : error };
    return pending.commit (filesToKeep);
}

FileProblem writeFileAtomically (const juce::File& file, const juce::MemoryBlock& data, const std::vector<juce::File>& filesToKeep)
{
    PendingFile pending (file);
    if (pending.getError().isEmpty())
        pending.getStream().write (data.getData(), data.getSize());
    if (pending.getError().isNotEmpty())
        return { ExitCode::renderFailed, pending.getError() };
    return pending.commit (filesToKeep);
}

} // namespace tarnqv::render
