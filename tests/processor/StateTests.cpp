#include "support/ProcessorHarness.h"

namespace
{
using namespace tarnqv::test;

const std::vector<std::pair<const char*, float>> nonDefaults {
    { "mode", 1 },     { "variation", 4 }, { "intensity", 37 }, { "timing", -62 },   { "width", 18 },
    { "wide", 1 },     { "wide_level", 81 }, { "wet_only", 1 }, { "bypass", 1 },     { "vocal_renderer", 1 },
};

juce::MemoryBlock stateOf (TarnDoublerAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::vector<float> allRawValues (TarnDoublerAudioProcessor& p)
{
    std::vector<float> values;
    for (const auto& [id, value] : nonDefaults)
        values.push_back (rawValue (p, id));
    return values;
}

TEST (State, RoundTripsAllTenValues)
{
    TarnDoublerAudioProcessor source;
    for (const auto& [id, value] : nonDefaults)
        setParameter (source, id, value);
    const auto saved = stateOf (source);

    // The saved form is the parameter tree's XML in the framework's binary wrapper.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PARAMETERS"));
    EXPECT_EQ (xml->getNumChildElements(), 10);

    TarnDoublerAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    for (const auto& [id, value] : nonDefaults)
        EXPECT_EQ (rawValue (restored, id), value) << id;
}

TEST (State, AnythingButAParameterTreeChangesNothing)
{
    TarnDoublerAudioProcessor source;
    for (const auto& [id, value] : nonDefaults)
        setParameter (source, id, value);
    const auto valid = stateOf (source);

    TarnDoublerAudioProcessor target;
    setParameter (target, "intensity", 12);
    const auto before = allRawValues (target);

    std::vector<juce::MemoryBlock> blobs;
    {
        juce::XmlElement other ("SOMETHING_ELSE");
        other.createNewChildElement ("PARAM")->setAttribute ("id", "intensity");
        juce::MemoryBlock b;
        juce::AudioProcessor::copyXmlToBinary (other, b);
        blobs.push_back (b);
    }
    blobs.emplace_back ("not a state at all", 18);
    blobs.emplace_back();

    // Random bytes, some behind the wrapper's magic number so that the XML parser sees them.
    std::mt19937 rng (5);
    for (int k = 0; k < 3000; ++k)
    {
        juce::MemoryBlock b ((size_t) (rng() % 600));
        for (size_t i = 0; i < b.getSize(); ++i)
            b[i] = (char) rng();
        if (k % 2 == 0 && b.getSize() >= 8)
        {
            const juce::uint32 header[2] { 0x21324356, (juce::uint32) (b.getSize() - 8 + rng() % 9) };
            std::memcpy (b.getData(), header, sizeof (header));
        }
        blobs.push_back (std::move (b));
    }

    for (const auto& b : blobs)
    {
        target.setStateInformation (b.getData(), (int) b.getSize());
        ASSERT_EQ (allRawValues (target), before) << "blob of " << b.getSize() << " bytes";
    }

    // Every truncation that cuts into the text is refused: the XML parser would read a cut-off
    // tree, and the parameters it lost would fall back to their defaults. (Only the text's
    // terminating zero may go.)
    for (size_t size = 0; size + 1 < valid.getSize(); ++size)
    {
        target.setStateInformation (valid.getData(), (int) size);
        ASSERT_EQ (allRawValues (target), before) << "truncated to " << size << " bytes";
    }

    target.setStateInformation (nullptr, 100);
    EXPECT_EQ (allRawValues (target), before);
}

TEST (State, HostileValuesInAParameterTreeDoNotReachTheOutput)
{
    // A well-formed tree with values no host would write: out of range, not numbers, NaN,
    // unknown and missing ids. Whatever the parameters make of them, the output stays finite.
    juce::XmlElement tree ("PARAMETERS");
    const std::pair<const char*, const char*> entries[] { { "mode", "7" },        { "variation", "-4" },
                                                           { "intensity", "nan" }, { "timing", "1e39" },
                                                           { "width", "abc" },     { "wide_level", "inf" },
                                                           { "nonexistent", "1" }, { "", "" } };
    for (const auto& [id, value] : entries)
    {
        auto* e = tree.createNewChildElement ("PARAM");
        e->setAttribute ("id", id);
        e->setAttribute ("value", value);
    }
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (tree, blob);

    // Values that are not finite as floats restore their defaults; the rest are read as the
    // parameters read them ("abc" as 0), within their ranges.
    {
        TarnDoublerAudioProcessor restored;
        for (const auto& [id, value] : nonDefaults)
            setParameter (restored, id, value);
        restored.setStateInformation (blob.getData(), (int) blob.getSize());
        const std::pair<const char*, float> expected[] { { "mode", 1 },      { "variation", 0 }, { "intensity", 100 },
                                                          { "timing", 0 },    { "width", 0 },     { "wide_level", 50 } };
        for (const auto& [id, value] : expected)
            EXPECT_EQ (rawValue (restored, id), value) << id;

        const auto saved = stateOf (restored);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        for (auto* param : xml->getChildIterator())
            EXPECT_TRUE (std::isfinite (param->getStringAttribute ("value").getFloatValue())) << xml->toString();
    }

    for (bool wide : { false, true })
    {
        auto p = makeProcessor (Layout::monoToStereo);
        p->setStateInformation (blob.getData(), (int) blob.getSize());
        setParameter (*p, "wide", wide ? 1.0f : 0.0f);
        prepare (*p, 44100, 512);
        const auto out = render (*p, noise (1, 30000), { 512 });
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << "wide " << wide << " at " << i;
    }
}
TEST (State, ANonFiniteParameterIsSavedAsItsDefault)
{
    // A host can automate NaN into a parameter; the saved state never carries it.
    TarnDoublerAudioProcessor source;
    setParameter (source, "timing", -62);
    for (auto* parameter : source.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged->getParameterID() == "intensity")
            ranged->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE (std::isnan (rawValue (source, "intensity")));

    const auto saved = stateOf (source);
    TarnDoublerAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (rawValue (restored, "intensity"), 100.0f);
    EXPECT_EQ (rawValue (restored, "timing"), -62.0f);
}

TEST (State, TextNestedDeeperThanAStateIsRefusedBeforeParsing)
{
    const auto param = juce::String ("<PARAM id=\"intensity\" value=\"12\"/>");

    // 100,000 levels would overflow any thread's stack in a recursive parser.
    const auto deep = [&] (int levels) { return "<PARAMETERS>" + param + juce::String::repeatedString ("<a>", levels); };
    const auto flat = [&] (int tags) { return "<PARAMETERS>" + param + juce::String::repeatedString ("<a/>", tags); };
    struct Case { juce::String text; bool restores; };
    const Case cases[] {
        { "<PARAMETERS>" + param + "</PARAMETERS>", true },
        { "<?xml version=\"1.0\"?><!-- <a><b><c> --><PARAMETERS a=\"x>y\">" + param + "</PARAMETERS>", true },
        { "<PARAMETERS><PARAM id=\"intensity\" value=\"12\"><x/></PARAM></PARAMETERS>", false },
        { deep (1), false },
        { deep (2000), false },
        { deep (100000), false },
        // Megabytes of flat tags and no comment: checked in one pass, whatever follows them.
        { flat (1000000) + "</PARAMETERS>", true },
        { flat (1000000) + "<a><b>", false },
    };
    for (const auto& c : cases)
    {
        TarnDoublerAudioProcessor target;
        setParameter (target, "timing", -62);
        const auto b = xmlStateBlock (c.text);
        target.setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_EQ (rawValue (target, "intensity"), c.restores ? 12.0f : 100.0f) << c.text.substring (0, 120);
        EXPECT_EQ (rawValue (target, "timing"), c.restores ? 0.0f : -62.0f) << "every parameter as it was";
    }
}
} // namespace
