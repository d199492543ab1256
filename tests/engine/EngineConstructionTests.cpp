#include "engine/Engine.h"

#include <gtest/gtest.h>

namespace
{
using tarnqv::doubler::Engine;

TEST (EngineLatency, MatchesTheWorkedTable)
{
    struct Case { double rate; int mode; int stretcher; int base; };
    for (auto c : { Case { 44100, 0, 9728, 920 }, Case { 44100, 1, 9728, 5072 },
                    Case { 44100, 2, 5292, 5072 }, Case { 48000, 0, 9728, 1002 },
                    Case { 48000, 2, 5760, 5520 }, Case { 96000, 2, 11520, 11040 } })
    {
        Engine engine (c.rate, 2, c.mode, 1.0, 260902u);
        EXPECT_EQ (engine.getStretcherLatencySamples(), c.stretcher);
        EXPECT_EQ (engine.getBaseDelaySamples(), c.base);
    }
}
} // namespace
