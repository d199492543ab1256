// The built LV2 bundle's dsp.ttl against the processor's parameters: every parameter is declared
// with its range, and a host that sends a scale point's value gets the item of that label (a
// choice's scale points are its indices).

#include "support/ProcessorHarness.h"

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct ScalePoint
{
    std::string label;
    double value = 0.0;
};

struct DeclaredParameter
{
    double minimum = 0.0, maximum = 0.0;
    std::vector<ScalePoint> scalePoints;
};

/** The lv2:Parameter statements of a dsp.ttl as JUCE writes it, by parameter id. A plain reading
    of that layout, not a general Turtle parser. */
std::map<std::string, DeclaredParameter> readDeclaredParameters (const std::string& path)
{
    std::ifstream file (path);
    EXPECT_TRUE (file.good()) << "cannot read " << path;
    std::stringstream contents;
    contents << file.rdbuf();
    const std::string text = contents.str();

    const std::regex statementPattern (R"(\nplug:([A-Za-z0-9_]+)\n\ta lv2:Parameter ;([\s\S]*?) \.\n)");
    const std::regex minimumPattern (R"(lv2:minimum (\S+)\s+;)");
    const std::regex maximumPattern (R"(lv2:maximum (\S+)\s+[;.])");
    const std::regex scalePointPattern (R"re(\[\s*rdfs:label "([^"]*)" ;\s*rdf:value (\S+) ;\s*\])re");

    std::map<std::string, DeclaredParameter> declared;
    for (std::sregex_iterator it (text.begin(), text.end(), statementPattern), end; it != end; ++it)
    {
        const std::string body = (*it)[2];
        DeclaredParameter parameter;
        std::smatch match;
        if (std::regex_search (body, match, minimumPattern))
            parameter.minimum = std::stod (match[1]);
        const std::string terminated = body + " .";  // a float's maximum ends the statement
        if (std::regex_search (terminated, match, maximumPattern))
            parameter.maximum = std::stod (match[1]);
        for (std::sregex_iterator point (body.begin(), body.end(), scalePointPattern); point != end; ++point)
            parameter.scalePoints.push_back ({ (*point)[1], std::stod ((*point)[2]) });
        declared[(*it)[1]] = parameter;
    }
    return declared;
}
} // namespace

TEST (Lv2Metadata, ScalePointsAreTheValuesThePluginTakes)
{
    const auto declared = readDeclaredParameters (BRIMOLUSK_LV2_BUNDLE "/dsp.ttl");
    TarnDoublerAudioProcessor processor;
    ASSERT_EQ (declared.size(), (size_t) processor.getParameters().size());

    for (auto* p : processor.getParameters())
    {
        auto& parameter = *dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto id = parameter.getParameterID().toStdString();
        SCOPED_TRACE (id);
        const auto found = declared.find (id);
        ASSERT_NE (found, declared.end());
        const auto& ttl = found->second;

        const auto range = parameter.getNormalisableRange();
        EXPECT_EQ (ttl.minimum, range.start);
        EXPECT_EQ (ttl.maximum, range.end);

        // The plug-in reads a host's value through the declared range, as its LV2 client does.
        const auto labels = parameter.getAllValueStrings();
        ASSERT_EQ (ttl.scalePoints.size(), (size_t) labels.size());
        for (size_t i = 0; i < ttl.scalePoints.size(); ++i)
        {
            const auto& point = ttl.scalePoints[i];
            EXPECT_EQ (point.label, labels[(int) i].toStdString());
            EXPECT_EQ (parameter.getText (parameter.convertTo0to1 ((float) point.value), 64).toStdString(), point.label)
                << "value " << point.value;
            if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr)
            {
                EXPECT_EQ (point.value, (double) i) << point.label;
            }
        }
    }
}
