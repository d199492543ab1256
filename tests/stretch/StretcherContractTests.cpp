#include "stretch/GranularStretcher.h"
#include "stretch/SpectralStretcher.h"

#include <gtest/gtest.h>

namespace
{
TEST (GranularStretcherLatency, FollowsThePowerOfTwoHop)
{
    struct Case { double rate; int latency; };
    for (auto c : { Case { 22050, 4864 }, Case { 44100, 9728 }, Case { 48000, 9728 },
                    Case { 88200, 19456 }, Case { 96000, 19456 }, Case { 176400, 38912 },
                    Case { 192000, 38912 } })
        EXPECT_EQ (tarnqv::stretch::GranularStretcher::latencyFor (c.rate), c.latency) << c.rate;
}
} // namespace
