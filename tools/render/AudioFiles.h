#pragma once

#include "render/SafeFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarnqv::render
{

/** A whole audio file in memory. */
struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** The longest input or ARA time line the tool renders, in frames (about 6.2 hours at 48 kHz). */
constexpr juce::int64 maxRenderFrames = std::numeric_limits<int>::max() / 2;

/** The longest decoded FLAC or Ogg stream the tool takes, in seconds (their headers may claim
    any length, so they are decoded to the end of the stream first). */
constexpr double maxDecodedSeconds = 3.0 * 3600.0;

/** Reads any format JUCE reads here (WAV, AIFF, FLAC, Ogg), recognised by its content, not its
    name. A WAV or AIFF is read only as far as its file holds (a WAV data size of 0 or 0xFFFFFFFF
    means a streamed file, read to its end); a FLAC or Ogg stream to its end. On failure
    `problem` says why: exit 3 for a missing, non-regular, unsupported, truncated or empty file
    or more than two channels; exit 1 when memory runs out. Thread: any. */
AudioFile readAudioFile (const juce::File& file, FileProblem& problem);

/** Writes 32-bit float WAV into a stream, handing it at most `framesPerWrite` frames at a time
    (JUCE's writer would hand the whole buffer to one write). Returns why it failed, or empty. */
juce::String writeFloatWav (juce::OutputStream& stream, const juce::AudioBuffer<float>& samples, double sampleRate,
                            int framesPerWrite = 65536);

/** Writes 32-bit float WAV through a PendingFile: never a partial file, never one of
    `filesToKeep` replaced. */
FileProblem writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
                           const std::vector<juce::File>& filesToKeep = {});

/** Writes a block of bytes the same way. */
FileProblem writeFileAtomically (const juce::File& file, const juce::MemoryBlock& data,
                                 const std::vector<juce::File>& filesToKeep = {});

/** "not enough memory (N GiB needed)", N to one decimal. */
juce::String notEnoughMemory (double bytesNeeded);

} // namespace tarnqv::render
