/*
 * Builds test audio, drives a renderer with it as a host would, and computes the stream that
 * should come back. A test makes an input signal, passes it through the renderer in blocks, turns
 * the same input into engine channels, runs a plain engine over those in 256-sample chunks and
 * compares the two streams bit by bit. The helpers share no state, so everything that affects a
 * result is in their arguments. The signals have to be repeatable for this to work, which is why
 * the noise comes from a fixed starting value.
 */
#include "RendererTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnqv::test
{

std::unique_ptr<AsyncRenderer> makeRenderer (const RendererArgs& a)
{
    return std::make_unique<AsyncRenderer> (a.sampleRate, a.channels, a.inputChannels, a.mode,
                                            a.intensity, a.blockSize, a.seed,
                                            juce::Thread::Priority::normal);
}

Signal testSignal (int channels, int samples)
{
    Signal s ((size_t) channels, std::vector<float> ((size_t) samples, 0.0f));
    // The generator is not restarted between channels, so their hiss differs. Channel 1 therefore
    // also depends on the length asked for, and a test has to cut its pieces from one signal
    // instead of generating them separately. Unsigned arithmetic wraps, which keeps the sequence
    // the same on every platform.
    std::uint32_t noise = 12345u;
    for (int ch = 0; ch < channels; ++ch)
    {
        // Notes last 3100 samples on channel 0 and 4000 on channel 1, so the onsets of the two
        // channels mostly fall at different times.
        const int period = 3100 + 900 * ch;
        for (int i = 0; i < samples; ++i)
        {
            const int note = i / period;
            const int t = i % period;
            // The frequency is 110 Hz plus 0 to 8 steps of 27.5 Hz. Note 1 on channel 0 takes step
            // 7 and gives 302.5 Hz, and note 0 on channel 1 takes step 3 and gives 192.5 Hz.
            const double frequency = 110.0 * (1.0 + 0.25 * ((note * 7 + ch * 3) % 9));
            const double envelope = 0.45 * std::exp (-t / 1800.0);
            noise = noise * 1664525u + 1013904223u;
            // The upper 24 bits divided by 2 to the power 24 lie in [0, 1), so the hiss stays
            // between -0.005 and 0.005.
            const double hiss = ((double) (noise >> 8) / 16777216.0 - 0.5) * 0.01;
            s[(size_t) ch][(size_t) i] = (float) (envelope * std::sin (juce::MathConstants<double>::twoPi * frequency * t / 44100.0) + hiss);
        }
    }
    return s;
}

Signal engineInputFor (const RendererArgs& a, const Signal& hostInput)
{
    const int hostChannels = (int) hostInput.size();
    // Applies the same lower limit of one channel that the renderer applies to its arguments.
    const int numInput = std::max (1, a.inputChannels);
    const int used = numInput < hostChannels ? numInput : hostChannels;
    const int samples = hostInput.empty() ? 0 : (int) hostInput[0].size();

    Signal s;
    // With one used channel each engine channel gets a copy of host channel 0. With no host
    // channels used is 0, and the engine channels are silent.
    for (int ch = 0; ch < std::max (1, a.channels); ++ch)
        s.push_back (used > 0 ? hostInput[(size_t) std::min (ch, used - 1)]
                              : std::vector<float> ((size_t) samples, 0.0f));
    return s;
}

Signal referenceStream (const RendererArgs& a, int prefillSamples, const Signal& engineInput,
                        int numSamples, const std::vector<ControlChange>& changes)
{
    const int channels = std::max (1, a.channels);
    doubler::Engine engine (a.sampleRate, channels, a.mode, a.intensity, a.seed);

    // These are the renderer's starting controls, with the intensity limited to 0..2 and narrowed
    // to float, while the engine's constructor above gets the argument as it was given.
    ControlChange now { 0, (float) std::clamp (a.intensity, 0.0, 2.0), 0.0f, 1.0f, false, a.seed };
    std::uint32_t engineSeed = a.seed;

    Signal out ((size_t) channels, std::vector<float> ((size_t) numSamples, 0.0f));
    juce::AudioBuffer<float> chunk (channels, AsyncRenderer::chunkSamples);
    const int available = (int) engineInput[0].size();

    // Only whole chunks are rendered, because the renderer also holds back an incomplete one.
    // Output that would need more input than there is stays zero.
    for (int start = 0; prefillSamples + start < numSamples
                        && start + AsyncRenderer::chunkSamples <= available;
         start += AsyncRenderer::chunkSamples)
    {
        // A change replaces all the values at once, and the last entry wins if several share a
        // start. A fromSample that is not a chunk start never matches.
        for (const auto& c : changes)
            if (c.fromSample == start)
                now = c;

        // The engine is reseeded only when the value differs from the one it already has.
        if (now.seed != engineSeed)
        {
            engine.setVariationSeed (now.seed);
            engineSeed = now.seed;
        }

        for (int ch = 0; ch < channels; ++ch)
            chunk.copyFrom (ch, 0, engineInput[(size_t) ch].data() + start, AsyncRenderer::chunkSamples);

        engine.process (chunk, (double) now.intensity, (double) now.timing, (double) now.width, now.wetOnly);

        // The last chunk may reach past numSamples, so its tail is cut off.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < AsyncRenderer::chunkSamples && prefillSamples + start + i < numSamples; ++i)
                out[(size_t) ch][(size_t) (prefillSamples + start + i)] = chunk.getSample (ch, i);
    }
    return out;
}

juce::AudioBuffer<float> blockOf (const Signal& s, int from, int n)
{
    juce::AudioBuffer<float> block ((int) s.size(), n);
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        block.copyFrom (ch, 0, s[(size_t) ch].data() + from, n);
    return block;
}

// Needs at least one host channel, since the length is taken from channel 0. The pattern must
// contain a positive size, or the position would never advance.
Signal feed (AsyncRenderer& renderer, const Signal& hostInput, const std::vector<int>& pattern,
             bool forceBlocking)
{
    const int total = (int) hostInput[0].size();
    Signal out (hostInput.size(), std::vector<float> ((size_t) total, 0.0f));

    size_t k = 0;
    for (int pos = 0; pos < total;)
    {
        const int n = std::min (pattern[k++ % pattern.size()], total - pos);
        // The renderer writes its output over the block, so each block is a copy and hostInput
        // stays as it was for the reference.
        auto block = blockOf (hostInput, pos, n);
        renderer.processFromHost (block, forceBlocking);
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            std::copy_n (block.getReadPointer (ch), n, out[(size_t) ch].begin() + pos);
        pos += n;
    }
    return out;
}

void append (Signal& a, const Signal& b)
{
    // An empty a takes its channel count from b, so a test can start with a default Signal. Later
    // pieces must not have more channels than the first.
    if (a.empty())
        a.resize (b.size());
    for (size_t ch = 0; ch < b.size(); ++ch)
        a[ch].insert (a[ch].end(), b[ch].begin(), b[ch].end());
}

Signal slice (const Signal& s, int from, int n)
{
    Signal out;
    for (const auto& channel : s)
        out.emplace_back (channel.begin() + from, channel.begin() + from + n);
    return out;
}

testing::AssertionResult sameBits (const Signal& host, const Signal& stream, int from, int to)
{
    for (size_t ch = 0; ch < host.size(); ++ch)
    {
        const auto& expected = stream[std::min (ch, stream.size() - 1)];
        for (int i = from; i < to; ++i)
        {
            const float got = host[ch][(size_t) i];
            const float want = expected[(size_t) i];
            // Compares the bytes and not the values, so 0.0 and -0.0 count as different and a NaN
            // matches an identical NaN.
            if (std::memcmp (&got, &want, sizeof (float)) != 0)
                return testing::AssertionFailure() << "channel " << ch << " sample " << i << ": got "
                                                   << got << ", expected " << want;
        }
    }
    return testing::AssertionSuccess();
}

bool hasSignal (const Signal& s, int from, int to)
{
    for (const auto& channel : s)
        for (int i = from; i < to; ++i)
            if (channel[(size_t) i] != 0.0f)
                return true;
    return false;
}

} // namespace tarnqv::test
