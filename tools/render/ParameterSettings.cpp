/*
 * Turns text settings into parameter changes and prints the parameters back as text. applySetting
 * looks the parameter up by id, then tries it as a choice, a switch and finally a plain number,
 * and changes the parameter only once the text has been accepted. Refusals come back as messages
 * that list what would have been accepted. Parameters that are not RangedAudioParameter objects
 * are passed over, both in the lookup and in the listings.
 */
#include "render/ParameterSettings.h"

#include <cmath>
#include <optional>

namespace tarnqv::render
{
namespace
{
// The id must match exactly, including case; only choice labels and switch words are compared
// loosely.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

juce::String parameterIds (juce::AudioProcessor& processor)
{
    juce::StringArray ids;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ids.add (ranged->getParameterID());
    return ids.joinIntoString (", ");
}

// A whole decimal number (optional sign, digits, optional fraction and exponent), nothing else.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto t = text.trim();
    // The character check keeps out forms that strtod would accept, such as "inf", "nan" and
    // "0x10".
    if (t.isEmpty() || ! t.containsOnly ("+-0123456789.eE"))
        return std::nullopt;
    const auto utf8 = t.toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    // The whole text must be used up: "1.5.2" stops at the second point and is refused. "1e999"
    // reads as infinity and is refused as well.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// "uni_b", "Uni B", "UNI  B" all read as "UNI B".
juce::String normalisedLabel (const juce::String& text)
{
    auto words = juce::StringArray::fromTokens (text.replaceCharacter ('_', ' ').toUpperCase(), " ", "");
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}

juce::String formatNumber (double value)
{
    return value == std::floor (value) ? juce::String ((juce::int64) value) : juce::String (value);
}
} // namespace

juce::String applySetting (juce::AudioProcessor& processor, const ParameterSetting& setting)
{
    auto* parameter = findParameter (processor, setting.id);
    if (parameter == nullptr)
        return "unknown parameter \"" + setting.id + "\"; the parameters are " + parameterIds (processor);

    const auto& id = setting.id;
    const auto& text = setting.value;

    // Choices and switches are ranged parameters too, so both casts have to come before the
    // numeric case at the end.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        int index = -1;
        for (int i = 0; i < choice->choices.size(); ++i)
            if (normalisedLabel (text) == normalisedLabel (choice->choices[i]))
                index = i;
        // Labels are tried first, so a choice labelled "2" wins over the index 2. As an index, "2"
        // selects the third choice, while "1.5" and "-1" are refused.
        if (index < 0)
            if (const auto number = parseNumber (text); number && *number == std::floor (*number)
                                                        && *number >= 0 && *number < choice->choices.size())
                index = (int) *number;
        if (index < 0)
            return id + ": \"" + text + "\" is not one of " + choice->choices.joinIntoString (", ")
                   + " (or an index 0 to " + juce::String (choice->choices.size() - 1) + ")";
        choice->setValueNotifyingHost (choice->convertTo0to1 ((float) index));
        return {};
    }

    if (auto* toggle = dynamic_cast<juce::AudioParameterBool*> (parameter))
    {
        const auto word = text.trim().toLowerCase();
        const bool on = word == "on" || word == "true" || word == "1";
        const bool off = word == "off" || word == "false" || word == "0";
        if (! on && ! off)
            return id + ": \"" + text + "\" is not on, off, true, false, 1 or 0";
        toggle->setValueNotifyingHost (on ? 1.0f : 0.0f);
        return {};
    }

    const auto& range = parameter->getNormalisableRange();
    const auto rangeText = formatNumber (range.start) + " to " + formatNumber (range.end)
                           + (parameter->getLabel().isNotEmpty() ? " " + parameter->getLabel() : juce::String());
    // A trailing percent sign is dropped whatever the parameter's unit, so "50%" reads as 50 and
    // is compared with the range as 50, not as 0.5.
    const auto number = parseNumber (text.trimCharactersAtEnd ("%"));
    if (! number)
        return id + ": \"" + text + "\" is not a number; the range is " + rangeText;
    // Both ends of the range are allowed. Checking before the conversion gives the user a message
    // instead of a silently altered value.
    if (*number < range.start || *number > range.end)
        return id + ": " + text + " is out of range; the range is " + rangeText;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) *number));
    return {};
}

juce::StringArray describeParameters (juce::AudioProcessor& processor)
{
    juce::StringArray lines;
    // The label follows the value without a space: a value text of "50" with the label "%" under
    // the id "mix" gives "mix=50%".
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            lines.add (ranged->getParameterID() + "=" + ranged->getCurrentValueAsText() + ranged->getLabel());
    return lines;
}

} // namespace tarnqv::render
