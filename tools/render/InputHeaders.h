#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnqv::render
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
    bool streamed = false;           // WAV: a data size of 0 or 0xFFFFFFFF (the writer never came back)
};

/** The header of a WAV (RIFF or RF64) or AIFF (AIFF-C) stream, from its start; empty for any
    other stream or a header without its format and data chunks. Thread: any. */
std::optional<PcmHeader> readPcmHeader (juce::InputStream& in);

/** Why no reader here takes a file with this header; "not a WAV, AIFF, FLAC or Ogg file" without one. */
juce::String whatIsUnsupported (const std::optional<PcmHeader>& header);

/** The refusal of integer samples of a depth the tool does not read. */
juce::String unsupportedPcmBits (int bits);

/** The frames a FLAC (else Ogg Vorbis) stream decodes to, counted to the end of the stream
    whatever its header claims; stops counting once past `cap`. Thread: any. */
juce::int64 decodedFramesToEnd (const juce::File& file, bool flac, juce::int64 cap);

} // namespace tarnqv::render
