/*
 * Runs Rubber Band in real-time mode behind the StretchDriver interface. The constructor feeds the
 * preferred start pad as silence and works out how much output has to be dropped for it. Each
 * process call then sets the ratio and pitch, feeds one chunk and collects what is ready in the
 * scratch buffers, dropping the first samples over as many calls as that takes. The trim count
 * runs on from call to call, so one instance serves one continuous signal.
 */
#include "RubberBandDriver.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <vector>

namespace tarnqv::stretch::measure
{

namespace
{
class RubberBandDriver final : public StretchDriver
{
public:
    RubberBandDriver (RubberBandEngine e, int sampleRate, int numChannels, double initialPitch)
        : StretchDriver (numChannels), engine (e), channels (numChannels),
          stretcher ((size_t) sampleRate, (size_t) numChannels,
                     RubberBand::RubberBandStretcher::OptionProcessRealTime
                         | (e == RubberBandEngine::finer ? RubberBand::RubberBandStretcher::OptionEngineFiner
                                                         : RubberBand::RubberBandStretcher::OptionEngineFaster),
                     1.0, initialPitch)
    {
        // Has to precede the first process call, and later calls must not pass more than
        // chunkFrames frames.
        stretcher.setMaxProcessSize (chunkFrames);
        pad = (int) stretcher.getPreferredStartPad();
        startDelay = (int) stretcher.getStartDelay();
        // A pad of 1000 and a start delay of 1600 give toTrim 1000 and delay 600, so
        // outputLatency() is -1000. The minimum keeps delay from going negative when the pad is
        // the longer one.
        toTrim = std::min (pad, startDelay);
        delay = startDelay - toTrim;

        std::vector<float> silence ((size_t) chunkFrames, 0.0f);
        std::vector<const float*> in ((size_t) numChannels, silence.data());
        // With 256-frame chunks, a pad of 600 goes in as 256, 256 and 88.
        for (int left = pad; left > 0; left -= chunkFrames)
            stretcher.process (in.data(), (size_t) std::min (left, chunkFrames), false);
    }

    std::string name() const override
    {
        return engine == RubberBandEngine::finer ? "rubberband-r3" : "rubberband-r2";
    }

    int latency() const override { return delay; }
    // Rubber Band's analysis sits its start delay behind the newest input, so a ratio applies to
    // the input that far back; the trimmed start pad takes as much off the output side.
    int outputLatency() const override { return delay - startDelay; }

    int process (const float* const* in, int numFrames, double ratio, double pitch) override
    {
        stretcher.setTimeRatio (ratio);
        stretcher.setPitchScale (pitch);
        stretcher.process (in, (size_t) numFrames, false);

        int produced = 0;
        // Output that does not fit in the scratch buffers stays in the stretcher for the next
        // call.
        for (int available = stretcher.available(); available > 0 && produced < scratchFrames;
             available = stretcher.available())
        {
            std::vector<float*>& outs = outputs (produced);
            const auto got = (int) stretcher.retrieve (outs.data(),
                                                       (size_t) std::min (available, scratchFrames - produced));
            // With toTrim at 200 and 500 samples retrieved, the last 300 move to the front and
            // produced grows by 300. A block shorter than toTrim is dropped whole, and the next
            // retrieve overwrites it.
            const int trimmed = std::min (got, toTrim);
            toTrim -= trimmed;
            if (trimmed > 0)
                for (int ch = 0; ch < channels; ++ch)
                    std::copy (scratch()[ch] + produced + trimmed, scratch()[ch] + produced + got,
                               scratch()[ch] + produced);
            produced += got - trimmed;
        }
        return produced;
    }

private:
    // The returned vector is a member that each call rewrites, so it holds only until the next
    // call.
    std::vector<float*>& outputs (int offset)
    {
        outputPointers.resize ((size_t) channels);
        for (int ch = 0; ch < channels; ++ch)
            outputPointers[(size_t) ch] = scratch()[ch] + offset;
        return outputPointers;
    }

    RubberBandEngine engine;
    int channels;
    RubberBand::RubberBandStretcher stretcher;
    std::vector<float*> outputPointers;
    int pad = 0, startDelay = 0, toTrim = 0, delay = 0;
};
} // namespace

std::unique_ptr<StretchDriver> makeRubberBandDriver (RubberBandEngine engine, int sampleRate,
                                                     int numChannels, double initialPitch)
{
    return std::make_unique<RubberBandDriver> (engine, sampleRate, numChannels, initialPitch);
}

} // namespace tarnqv::stretch::measure
