/*
 * Pins down what the processor promises to hosts and how parameter values become engine values.
 * One table holds the expected parameters, and it serves both the comparison with a live processor
 * and the check on parameter numbers. The conversion tests need no processor: they put raw values
 * into atomics, pass pointers to them through readEngineValues and compare the result. The
 * remaining tests cover seeds, clamping, the answers of a processor that was never prepared, and
 * the channel layouts it accepts.
 */
#include "support/ProcessorHarness.h"

#include <set>

namespace
{
using namespace tarnqv::doubler;
using namespace tarnqv::test;

// One expected parameter. Start, end and default are in the parameter's own units, not normalised,
// and choices stays empty unless the kind is choice.
struct ParameterRow
{
    const char* id;
    const char* name;
    enum Kind { choice, floating, boolean } kind;
    float start, end, defaultValue;
    const char* label;
    std::vector<const char*> choices;
};

// Row order is part of the test, because row i is compared with the processor's parameter i. For a
// choice the end is the last item's index, so the seven variations run from 0 to 6.
const std::vector<ParameterRow> parameterTable {
    { "mode", "Mode", ParameterRow::choice, 0, 1, 0, "", { "ELECTRIC DI", "UNIVERSAL" } },
    { "variation", "Variation", ParameterRow::choice, 0, 6, 0, "",
      { "DEFAULT", "VAR 1", "VAR 2", "VAR 3", "VAR 4", "VAR 5", "VAR 6" } },
    { "intensity", "Intensity", ParameterRow::floating, 0, 100, 100, "%", {} },
    { "timing", "Timing", ParameterRow::floating, -100, 100, 0, "%", {} },
    { "width", "Width", ParameterRow::floating, 0, 100, 100, "%", {} },
    { "wide", "Wide", ParameterRow::boolean, 0, 1, 0, "", {} },
    { "wide_level", "Wide Level", ParameterRow::floating, 0, 100, 50, "%", {} },
    { "wet_only", "Wet Only", ParameterRow::boolean, 0, 1, 0, "", {} },
    { "bypass", "Bypass", ParameterRow::boolean, 0, 1, 0, "", {} },
    { "vocal_renderer", "Universal Renderer", ParameterRow::choice, 0, 1, 0, "", { "UNI A", "UNI B" } },
};

TEST (Parameters, HostsSeeTheTableInOrder)
{
    TarnDoublerAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Must stop the test on a mismatch, since the loop uses the table's index on the processor's
    // list.
    ASSERT_EQ (params.size(), (int) parameterTable.size());

    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());

        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        // Holds for the sliders too: they move in whole percent steps, and a skew of 1 keeps them
        // linear.
        EXPECT_EQ (range.interval, 1.0f);
        EXPECT_EQ (range.skew, 1.0f);
        // The default is stored normalised, so it is converted back first: timing's 0 in -100 to
        // 100 is held as 0.5 and returns as 0.
        EXPECT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue);
        EXPECT_EQ (rawValue (processor, row.id), row.defaultValue);

        switch (row.kind)
        {
            case ParameterRow::choice:
            {
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
                // A failed assertion here ends the whole test, not just this row, and so protects
                // the reads of c below.
                ASSERT_NE (c, nullptr);
                ASSERT_EQ (c->choices.size(), (int) row.choices.size());
                for (size_t k = 0; k < row.choices.size(); ++k)
                    EXPECT_EQ (c->choices[(int) k], row.choices[k]);
                break;
            }
            case ParameterRow::floating: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr); break;
            case ParameterRow::boolean: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr); break;
        }
    }
}

TEST (Parameters, AudioUnitParameterNumbersAreDistinct)
{
    // The Audio Unit (and VST3) wrappers number each parameter by a 31-bit hash of its id; two
    // ids with one number would make a host mix up their automation.
    std::set<std::uint32_t> numbers;
    for (const auto& row : parameterTable)
    {
        // The mask drops the top bit, so two ids whose hashes differ only there would still
        // collide. The insert below reports false for a number already in the set.
        const auto number = (std::uint32_t) juce::String (row.id).hashCode() & 0x7fffffffu;
        std::cout << row.id << " -> " << number << '\n';
        EXPECT_TRUE (numbers.insert (number).second) << row.id;
    }
}

// Raw values in parameter units, starting at the defaults of the table above, so that a case names
// only what it changes.
struct RawValues
{
    float mode = 0, variation = 0, intensity = 100, timing = 0, width = 100, wide = 0, wideLevel = 50,
          wetOnly = 0, bypass = 0, vocalRenderer = 0;
};

RawValues with (const std::function<void (RawValues&)>& change)
{
    RawValues r;
    change (r);
    return r;
}

// Runs the real conversion on plain numbers. The array order has to match the order of the
// pointers in RawParameterValues, because both are filled by position; swapping two entries would
// feed one parameter's value to another. The atomics are locals, so the pointers are good only
// until this function returns.
EngineValues convert (const RawValues& r)
{
    std::atomic<float> a[10] { r.mode, r.variation, r.intensity, r.timing, r.width,
                               r.wide, r.wideLevel, r.wetOnly, r.bypass, r.vocalRenderer };
    RawParameterValues raw { &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8], &a[9] };
    return readEngineValues (raw);
}

TEST (EngineValueRule, ConvertsRawValues)
{
    // Expected results are in engine units: percentages become fractions, so intensity 100 gives
    // 1.0 and timing -100 gives -1.0. Engine mode joins two parameters: 0 is ELECTRIC DI whatever
    // the renderer choice, 1 is UNIVERSAL with UNI A, and 2 is UNIVERSAL with UNI B.
    struct Case
    {
        const char* what;
        RawValues raw;
        int engineMode, variation;
        double intensity, timing, width, wideLevel;
        bool wide, wetOnly, bypass;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the rounding case, mode 0.5 becomes 1, variation 5.5 becomes 6 and renderer 0.4 becomes
    // 0, which gives engine mode 1 and variation 6. The non-finite case mixes NaN and infinity,
    // and each must fall back to its own parameter's default, so wide level reads 0.5 and not 0.
    const Case cases[] {
        { "defaults", {}, 0, 0, 1.0, 0.0, 1.0, 0.5, false, false, false },
        { "ELECTRIC DI ignores UNI B", with ([&] (RawValues& r) { r.vocalRenderer = 1; }), 0, 0, 1.0, 0.0, 1.0, 0.5, false, false, false },
        { "UNIVERSAL + UNI A", with ([&] (RawValues& r) { r.mode = 1; }), 1, 0, 1.0, 0.0, 1.0, 0.5, false, false, false },
        { "UNIVERSAL + UNI B", with ([&] (RawValues& r) { r.mode = 1; r.vocalRenderer = 1; }), 2, 0, 1.0, 0.0, 1.0, 0.5, false, false, false },
        { "choices round half away", with ([&] (RawValues& r) { r.mode = 0.5f; r.variation = 5.5f; r.vocalRenderer = 0.4f; }), 1, 6, 1.0, 0.0, 1.0, 0.5, false, false, false },
        { "extremes", with ([&] (RawValues& r) { r.variation = 6; r.intensity = 0; r.timing = -100; r.width = 0; r.wideLevel = 100; }), 0, 6, 0.0, -1.0, 0.0, 1.0, false, false, false },
        { "timing +100", with ([&] (RawValues& r) { r.timing = 100; }), 0, 0, 1.0, 1.0, 1.0, 0.5, false, false, false },
        { "switches on at exactly 0.5", with ([&] (RawValues& r) { r.wide = 0.5f; r.wetOnly = 0.5f; r.bypass = 0.5f; }), 0, 0, 1.0, 0.0, 1.0, 0.5, true, true, true },
        { "switches off below 0.5", with ([&] (RawValues& r) { r.wide = 0.49f; r.wetOnly = 0.49f; r.bypass = 0.49f; }), 0, 0, 1.0, 0.0, 1.0, 0.5, false, false, false },
        { "non-finite reads as default", with ([&] (RawValues& r) { r.mode = nan; r.intensity = nan; r.timing = std::numeric_limits<float>::infinity(); r.wideLevel = nan; r.bypass = nan; }),
          0, 0, 1.0, 0.0, 1.0, 0.5, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto v = convert (c.raw);
        EXPECT_EQ (v.engineMode, c.engineMode);
        EXPECT_EQ (v.variation, c.variation);
        EXPECT_DOUBLE_EQ (v.intensity, c.intensity);
        EXPECT_DOUBLE_EQ (v.timing, c.timing);
        EXPECT_DOUBLE_EQ (v.width, c.width);
        EXPECT_DOUBLE_EQ (v.wideLevel, c.wideLevel);
        EXPECT_EQ (v.wide, c.wide);
        EXPECT_EQ (v.wetOnly, c.wetOnly);
        EXPECT_EQ (v.bypass, c.bypass);
    }

    // A missing pointer reads as the parameter's default.
    const auto missing = readEngineValues (RawParameterValues {});
    EXPECT_EQ (missing.engineMode, 0);
    // These three defaults are not zero, so they show that a null pointer does not simply read as
    // 0.
    EXPECT_DOUBLE_EQ (missing.intensity, 1.0);
    EXPECT_DOUBLE_EQ (missing.width, 1.0);
    EXPECT_DOUBLE_EQ (missing.wideLevel, 0.5);
}

TEST (EngineValueRule, SeedsAndHandOverClamps)
{
    struct Case { int variation; std::uint32_t main, right; };
    // Variations outside 0 to 6 are clamped: -3 gives the seeds of 0, and 9 those of 6. Among
    // these cases the main and right seeds differ only at variation 0 and its clamped neighbour
    // would too.
    for (auto c : { Case { 0, 260902u, 381731u }, Case { 1, 381731u, 381731u }, Case { 3, 112358u, 112358u },
                    Case { 4, 314159u, 314159u }, Case { 6, 947521u, 947521u }, Case { -3, 260902u, 260902u },
                    Case { 9, 947521u, 947521u } })
    {
        EXPECT_EQ (EngineValueRule::mainSeed (c.variation), c.main) << c.variation;
        EXPECT_EQ (EngineValueRule::rightWideSeed (c.variation), c.right) << c.variation;
    }
    // Equal to the main seed of variation 0, which is why the right side needs a different seed
    // there: with the same one, both sides of the pair would start from one seed.
    EXPECT_EQ (EngineValueRule::leftWideSeed, 260902u);

    // Intensity may go up to 2 at this point, although the parameter itself reaches only 1.0.
    // Timing stops at -1 on the low side, and unit values stay within 0 to 1.
    EXPECT_EQ (EngineValueRule::handOverIntensity (3.0), 2.0f);
    EXPECT_EQ (EngineValueRule::handOverIntensity (-1.0), 0.0f);
    EXPECT_EQ (EngineValueRule::handOverTiming (-1.5), -1.0f);
    EXPECT_EQ (EngineValueRule::handOverUnit (1.2), 1.0f);
    EXPECT_EQ (EngineValueRule::handOverUnit (-0.2), 0.0f);
}

TEST (Processor, FixedAnswersToTheHost)
{
    TarnDoublerAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "BRIMOLUSK");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.5);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    processor.setCurrentProgram (0);
    // A rename is accepted without effect: the name read afterwards is the same as before.
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_FALSE (processor.isBoundToAra());
    // Before any prepare, no latency has been reported and the sample rate is a placeholder.
    EXPECT_EQ (processor.getReportedLatencySamples(), 0);
    EXPECT_EQ (processor.getPreparedSampleRate(), 44100.0);

    // Buses as declared: "Input" mono, "Output" stereo.
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST (Processor, AcceptsExactlyThreeLayouts)
{
    using Set = juce::AudioChannelSet;
    // Stereo to mono is refused although mono to stereo is allowed, and a disabled bus on either
    // side is refused as well.
    struct Case { Set in, out; bool accepted; };
    const Case cases[] { { Set::mono(), Set::mono(), true },       { Set::mono(), Set::stereo(), true },
                         { Set::stereo(), Set::stereo(), true },   { Set::stereo(), Set::mono(), false },
                         { Set::disabled(), Set::stereo(), false }, { Set::mono(), Set::disabled(), false },
                         { Set::create5point1(), Set::create5point1(), false },
                         { Set::stereo(), Set::createLCR(), false } };

    TarnDoublerAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // This only asks and does not apply the layout, so one processor can serve all cases.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    // JUCE refuses this one by itself, because the number of buses differs from the processor's.
    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noBuses));
}
} // namespace
