#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace tarnqv::ara
{

class AudioModification;
class AudioSource;

/** Which objects a store covers: the document's own data and a selection of sources and
    modifications (all of them when the lists are empty). */
struct StoreObjectsFilter
{
    bool documentData = true;
    std::vector<const AudioSource*> audioSources;
    std::vector<const AudioModification*> audioModifications;
};

/** Which objects a restore covers, with the persistent IDs the archive used and the ones the
    objects have now. */
struct RestoreObjectsFilter
{
    bool documentData = true;
    std::vector<std::string> audioSourceArchiveIDs;
    std::vector<std::string> audioSourceCurrentIDs;
    std::vector<std::string> audioModificationArchiveIDs;
    std::vector<std::string> audioModificationCurrentIDs;
};

/** The stream a document controller restores its objects from: the host's archive.
    Thread: the host's document thread. */
class ArchiveInputStream : public juce::MemoryInputStream
{
public:
    explicit ArchiveInputStream (const juce::MemoryBlock& archive)
        : juce::MemoryInputStream (archive, false)
    {
    }
};

/** The stream a document controller stores its objects to: the host's archive, replaced.
    Thread: the host's document thread. */
class ArchiveOutputStream : public juce::MemoryOutputStream
{
public:
    explicit ArchiveOutputStream (juce::MemoryBlock& archive)
        : juce::MemoryOutputStream (archive, false)
    {
    }
};

} // namespace tarnqv::ara
