/*
 * Reads just enough of a WAV or AIFF header to say how the samples are stored and where they
 * begin, and words the refusal when a file cannot be used. readPcmHeader looks at the first twelve
 * bytes and hands the stream, now standing at the first chunk, to the WAV or AIFF walker. Both
 * walkers step from chunk to chunk by the declared sizes. decodedFramesToEnd stands apart from
 * them: it decodes a compressed file and counts what really comes out.
 */
#include "render/InputHeaders.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <cmath>

namespace tarnqv::render
{
namespace
{
// A short read gives an empty string, which matches no chunk name, so a truncated file falls out
// of the comparisons by itself.
juce::String chunkId (juce::InputStream& in)
{
    char id[4] {};
    return in.read (id, 4) == 4 ? juce::String (id, 4) : juce::String();
}

// The 80-bit extended float of an AIFF COMM chunk.
double readExtended (juce::InputStream& in)
{
    // The mask drops the sign bit, leaving the 15-bit exponent.
    const int exponent = (juce::uint16) in.readShortBigEndian() & 0x7fff;
    const auto mantissa = (juce::uint64) in.readInt64BigEndian();
    if (exponent == 0 && mantissa == 0)
        return 0.0;
    // The mantissa holds its integer bit at the top, hence the 63, and the exponent is biased by
    // 16383. For 44100 Hz the exponent is 16398 and the mantissa is 44100 * 2^48, so the result is
    // that mantissa times 2^-48, or 44100.
    return std::ldexp ((double) mantissa, exponent - 16383 - 63);
}

// Stops at the data chunk without looking further, so ds64 and fmt count only when they come
// before it.
std::optional<PcmHeader> readWavHeader (juce::InputStream& in, bool rf64)
{
    PcmHeader header;
    juce::int64 rf64DataSize = -1;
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
            in.skipNextBytes (6); // bytes per second, block alignment
            header.bits = (juce::uint16) in.readShort();
            // The extensible tag only says that the real format is in the extension. The first two
            // bytes of its sub-format identifier hold the ordinary tag; a chunk shorter than 40
            // bytes has no room for it and keeps 0xfffe.
            if (header.formatTag == 0xfffe && size >= 40)
            {
                in.skipNextBytes (8); // extension size, valid bits, channel mask
                header.formatTag = (juce::uint16) in.readShort();
            }
        }
        else if (id == "data")
        {
            header.dataStart = start;
            // In an RF64 file 0xffffffff is the normal mark for "see ds64", so it means an
            // unfinished file only when ds64 gave no positive size.
            header.streamed = size == 0 || (size == 0xffffffff && ! (rf64 && rf64DataSize > 0));
            return header;
        }
        // Chunks are padded to an even length and the pad byte is not in the size: a chunk of 5
        // bytes is followed by the next one 6 bytes on.
        if (! in.setPosition (start + size + (size & 1)))
            break;
    }
    return std::nullopt;
}

// COMM and SSND may come in either order. If SSND is first, its offset is kept and the walk goes
// on until COMM has been read and the chunks run out.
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
            in.readIntBigEndian(); // the frame count: the reader takes it, checked against the file
            header.bits = (juce::uint16) in.readShortBigEndian();
            header.sampleRate = readExtended (in);
            if (aifc)
                header.compression = chunkId (in);
            haveCommon = true;
        }
        else if (id == "SSND")
        {
            // SSND opens with two 4-byte fields, the offset and the block size, and the offset
            // counts from behind both. An offset of 0 puts the first frame at start + 8.
            header.dataStart = start + 8 + (juce::uint32) in.readIntBigEndian();
            if (haveCommon)
                return header;
        }
        if (! in.setPosition (start + size + (size & 1)))
            break;
    }
    return haveCommon && header.dataStart >= 0 ? std::optional<PcmHeader> (header) : std::nullopt;
}

} // namespace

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

// Explains a refusal that has already been made and does not test whether one is due: a 16-bit PCM
// header passed in would be described as unsupported too. Rate and channels are checked first
// because they make a file unusable in any format.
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
            case 1: return unsupportedPcmBits (header->bits);
            case 3: return juce::String (header->bits) + "-bit float WAV is not supported (32-bit float is)";
            case 6: return "A-law WAV is not supported (PCM or 32-bit float WAV is)";
            case 7: return "mu-law WAV is not supported (PCM or 32-bit float WAV is)";
            default: return "WAV format " + juce::String::toHexString (header->formatTag) + " (compressed) is not supported";
        }
    }
    return "AIFF-C compression \"" + header->compression + "\" is not supported";
}

juce::String unsupportedPcmBits (int bits)
{
    return juce::String (bits) + "-bit PCM is not supported (8, 16, 24 or 32 bits are)";
}

// A file that cannot be opened counts as 0 frames. The result can exceed cap by part of a block:
// with a cap of 10000 and blocks of 4096 the count goes 4096, 8192, 12288 and stops there, so
// callers should test for "greater than cap".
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
        // libFLAC requires an error callback. Doing nothing in it lets the decoder find the next
        // good frame and carry on counting.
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
        // A hole is a gap in the stream's data, not its end, so reading goes on behind it.
        if (got == OV_HOLE)
            continue;
        // 0 is the end of the stream and any other negative value an error; both keep the frames
        // counted so far.
        if (got <= 0 || (count.frames += got) > cap)
            break;
    }
    ov_clear (&vorbis);
    return count.frames;
}

} // namespace tarnqv::render
