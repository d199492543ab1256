#include "processor/SavedState.h"

#include <cmath>
#include <cstring>

namespace tarnqv::doubler
{
namespace
{
constexpr juce::uint32 xmlBlockMagic = 0x21324356; // the framework's binary XML wrapper

// Index of the first occurrence of `token` at or after `from`, or `size`.
size_t find (const char* text, size_t size, size_t from, const char* token)
{
    const auto length = std::strlen (token);
    for (size_t i = from; i + length <= size; ++i)
        if (std::memcmp (text + i, token, length) == 0)
            return i;
    return size;
}

// Whether `token` starts at `at`.
bool startsAt (const char* text, size_t size, size_t at, const char* token)
{
    const auto length = std::strlen (token);
    return at <= size && length <= size - at && std::memcmp (text + at, token, length) == 0;
}

// The end of a tag that starts at `from` (just after its '<'): the index of its '>', quoted
// attribute values skipped, or `size`.
size_t tagEnd (const char* text, size_t size, size_t from)
{
    char quote = 0;
    for (size_t i = from; i < size; ++i)
    {
        if (quote != 0)
            quote = text[i] == quote ? 0 : quote;
        else if (text[i] == '"' || text[i] == '\'')
            quote = text[i];
        else if (text[i] == '>')
            return i;
    }
    return size;
}

// True when the text nests its elements deeper than `limit`, found without parsing it: markup
// that is not an element (declarations, comments, CDATA, processing instructions) is skipped.
bool nestsDeeperThan (const char* text, size_t size, int limit)
{
    int depth = 0;
    for (size_t i = find (text, size, 0, "<"); i < size; i = find (text, size, i, "<"))
    {
        if (startsAt (text, size, i, "<!--"))
            i = find (text, size, i + 4, "-->") + 3;
        else if (startsAt (text, size, i, "<![CDATA["))
            i = find (text, size, i + 9, "]]>") + 3;
        else if (i + 1 < size && (text[i + 1] == '?' || text[i + 1] == '!'))
            i = tagEnd (text, size, i + 1) + 1;
        else if (i + 1 < size && text[i + 1] == '/')
        {
            depth = juce::jmax (0, depth - 1);
            i = tagEnd (text, size, i + 1) + 1;
        }
        else
        {
            const auto end = tagEnd (text, size, i + 1);
            if (depth + 1 > limit)
                return true;
            if (end >= size || text[end - 1] != '/')
                ++depth;
            i = end + 1;
        }
    }
    return false;
}
} // namespace

std::unique_ptr<juce::XmlElement> SavedState::readParameterTree (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlBlockMagic)
        return nullptr;

    const auto textLength = (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (textLength <= 0 || textLength > (juce::int64) sizeInBytes - 8)
        return nullptr;

    // The framework's reader stops at the text's first zero byte; so does the check.
    const auto* text = static_cast<const char*> (data) + 8;
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) textLength));
    const auto size = zero != nullptr ? (size_t) (zero - text) : (size_t) textLength;
    if (nestsDeeperThan (text, size, maxNestingDepth))
        return nullptr;

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName ("PARAMETERS"))
        return nullptr;
    return xml;
}

void SavedState::replaceNonFiniteValues (juce::XmlElement& tree, juce::AudioProcessor& processor)
{
    for (auto* element : tree.getChildIterator())
    {
        if (! element->hasAttribute ("value")
            || std::isfinite ((float) element->getStringAttribute ("value").getDoubleValue()))
            continue;

        const auto id = element->getStringAttribute ("id");
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == id)
                element->setAttribute ("value", (double) ranged->convertFrom0to1 (ranged->getDefaultValue()));
    }
}

} // namespace tarnqv::doubler
