#pragma once

#include "StretchDrivers.h"

namespace tarnqv::stretch::measure
{

/** The measured scenarios, each run on a fresh driver from its first sample. Durations are
    parameters so that the tests can run shorter versions of the benchmark's figures. */

/** Delay in samples of a unit impulse at ratio 1 and pitch 1 (mono), with the stretcher run as a
    real-time stream (so including any frames it holds back); -1 if the impulse never comes out. */
int impulseDelay (StretchDriver& driver);

/** Ratio 1, pitch 1 over white noise plus a 100 Hz to 10 kHz chirp at -6 dBFS: SNR in dB of the
    output against the input delayed by the latency, over all the output after the latency. */
double identitySnrDb (StretchDriver& driver, int sampleRate, double seconds);

/** A 440 Hz sine at -6 dBFS shifted by `cents` at a steady ratio: measured frequency minus
    440 x 2^(cents / 1200), in Hz, over 2 s after 0.5 s of settling. */
double pitchErrorHz (StretchDriver& driver, int sampleRate, double cents, double ratio);

/** A 440 Hz sine at -6 dBFS, pitch 1, ratio 1 for 0.5 s, 1.3 for 100 ms, 1 for 0.5 s, 0.7 for
    100 ms, 1 for 0.5 s (input time): the worst residual of a four-parameter sine fit over
    1024-sample windows stepped by 256, from 0.25 s after the output starts, in dB. */
double glideResidualDb (StretchDriver& driver, int sampleRate);

/** Random ratios of 0.68 to 1.32 per chunk for `wanderingSeconds` over white noise with sparse
    unit impulses, then 2 s at ratio 1 with an impulse every 100 ms: the worst distance in
    samples between where each of those impulses comes out and input position + latency +
    frames out - frames in. `latency` is the stretcher's delay as a real-time stream (what
    impulseDelay measures), which for a stretcher that holds frames back differs from the
    delay of its aligned output. */
double timeMapErrorSamples (StretchDriver& driver, int sampleRate, double wanderingSeconds, int latency);

/** Ratio 1, then `glideRatio` for 100 ms (none at a ratio of 1), then 1 again, over quiet noise
    with unit clicks at irregular spacings (so that they meet the grains at every phase) that
    come out from `afterMs` after the glide's last output frame on (the engine's case: an attack
    taken in before its glide and emitted after it), all at a pitch of `cents`. Returns the
    worst distance in samples, to a thousandth of a sample, between where a click comes out and
    input position + latency + frames out - frames in. */
double clickArrivalErrorSamples (StretchDriver& driver, int sampleRate, double cents, double glideRatio,
                                 double afterMs);

/** Noise bursts with a 2 ms attack and a 50 ms decay every 250 ms, at `cents` and ratio 1: the
    energy in [onset - 21 ms, onset - 1 ms] over that in [onset, onset + 20 ms], averaged over the
    bursts that follow another one, in dB. */
double preEchoDb (StretchDriver& driver, int sampleRate, double cents);

/** Noise bursts as preEchoDb's, 250 to 350 ms apart, with the ratio of each chunk from `ratios`
    and the pitch drifting within +-2 cents (a sine over 1.9 s): preEchoDb's energy ratio, each
    burst's onset located through the time map (the output frames asked for before it, and the
    driver's output latency). */
double preEchoGlideDb (StretchDriver& driver, int sampleRate, double seconds, const RatioPattern& ratios);

/** A smooth glide between the engine's extreme glide ratios 0.68 and 1.32: a sine over 1.3 s. */
RatioPattern glidingRatios (int sampleRate);

/** The random ratio per chunk of the time-map scenario (fixed seed). */
RatioPattern wanderingRatios (int numChunks);

} // namespace tarnqv::stretch::measure
