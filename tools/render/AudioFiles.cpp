#include "render/AudioFiles.h"

namespace tarnqv::render
{

AudioFile readAudioFile (const juce::File& file, juce::String& error)
{
    AudioFile result;
    if (! file.existsAsFile())
    {
        error = "cannot read " + file.getFullPathName() + ": no such file";
        return result;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName() + ": not a WAV, AIFF, FLAC or Ogg file";
        return result;
    }
    if (reader->lengthInSamples <= 0 || reader->numChannels == 0)
    {
        error = file.getFullPathName() + " holds no audio";
        return result;
    }
    if (reader->numChannels > 2)
    {
        error = file.getFullPathName() + " has " + juce::String (reader->numChannels)
                + " channels; the plug-in takes mono or stereo input";
        return result;
    }
    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2 || reader->sampleRate < 8000.0
        || reader->sampleRate > 768000.0)
    {
        error = file.getFullPathName() + ": unsupported length or sample rate ("
                + juce::String (reader->sampleRate) + " Hz)";
        return result;
    }

    const auto length = (int) reader->lengthInSamples;
    result.samples.setSize ((int) reader->numChannels, length);
    if (! reader->read (&result.samples, 0, length, 0, true, true))
    {
        error = "cannot read the samples of " + file.getFullPathName();
        return result;
    }
    result.sampleRate = reader->sampleRate;
    return result;
}

juce::String writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    const juce::TemporaryFile temp (file);
    {
        auto stream = temp.getFile().createOutputStream();
        if (stream == nullptr)
            return "cannot write " + file.getFullPathName();

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            return "cannot write a WAV file with " + juce::String (samples.getNumChannels()) + " channels at "
                   + juce::String (sampleRate) + " Hz";
        stream.release(); // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()))
            return "cannot write " + file.getFullPathName();
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot move the output into place at " + file.getFullPathName();
    return {};
}

juce::String writeFileAtomically (const juce::File& file, const juce::MemoryBlock& data)
{
    const juce::TemporaryFile temp (file);
    if (! temp.getFile().replaceWithData (data.getData(), data.getSize()) || ! temp.overwriteTargetFileWithTemporary())
        return "cannot write " + file.getFullPathName();
    return {};
}

} // namespace tarnqv::render
