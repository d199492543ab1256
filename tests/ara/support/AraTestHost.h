#pragma once

#include "TestAudioAccess.h"

#include "ara/ProcessorExtension.h"
#include "ara/host/HostDocument.h"
#include "ara/host/HostPlayHead.h"
#include "processor/ARADocumentController.h"
#include "processor/ARAPlaybackRenderer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tarnqv::test
{

/** s[k] = k × step: a signal that linear interpolation reproduces to float rounding. */
std::vector<float> ramp (int length, float step = 1.0e-5f, float offset = 0.0f);

/** The test host's document: its own audio access and the plug-in's document controller, made
    through the plug-in's factory. Thread: the test's thread. */
struct AraTestDocument
{
    TestAudioAccess access;
    ara::host::HostDocument document { *createARAFactory(), access };

    ara::DocumentController& controller() const { return document.getDocumentController(); }
    BrimoLuskARADocumentController& specialisation() const;
};

/**
    A plug-in instance with the ARA side only, standing in for the processor: bound to a document
    with given roles, prepared like the processor prepares, it writes its values into the
    playback renderer's snapshot before every block and renders blocks at given positions.

    Thread: the test's thread (the host's audio thread and document thread at once).
*/
class BoundInstance : public ara::ProcessorExtension
{
public:
    explicit BoundInstance (ara::DocumentController& controller, ara::RoleFlags knownRoles = 0,
                            ara::RoleFlags assignedRoles = 0);

    void prepare (double sampleRate, int maxBlockSize, int numChannels);
    void assign (ara::PlaybackRegion* region);

    BrimoLuskARAPlaybackRenderer& renderer() const;

    /** One block of numSamples at the position; no position: the host gives no time. */
    juce::AudioBuffer<float> renderBlock (std::optional<std::int64_t> position, int numSamples, bool playing = true);

    /** The same into the given buffer, allocating nothing itself. */
    void renderInto (juce::AudioBuffer<float>& block, std::optional<std::int64_t> position, bool playing = true);

    /** Consecutive blocks of blockSize (the last one shorter) from start on, concatenated. */
    juce::AudioBuffer<float> render (std::int64_t start, int length, int blockSize);

    BrimoLuskARAParameterValues values; // written into the snapshot before each block
    bool prefetch = false;
    bool realtime = false;

private:
    int channels = 2;
    ara::host::HostPlayHead playHead;
};

/** The time a real-time host leaves between blocks: the duration of numSamples, in which the
    builder and the region's renderers finish what the last block asked of them (so a loaded
    machine cannot make a block miss its output, and the renderers never take the calls for an
    offline render). */
void pace (int numSamples = 512, double sampleRate = 44100.0);

/** After a block: paced (unless told not to), then until the builder and the region's renderers
    have nothing left to do. */
void settle (BoundInstance& instance, const ara::PlaybackRegion* region, bool paced = true);

/** One clip of a source on the time line, from startSeconds on, and a stereo instance prepared
    with the clip's region assigned. Thread: the test's thread. */
struct Clip
{
    explicit Clip (const ara::host::SourceChannels& channels = { ramp (4 * 44100, 1.0e-6f) }, double startSeconds = 0.0,
                   bool realtime = false, double sampleRate = 44100.0, int blockSize = 512);

    const BrimoLuskARAPlaybackRenderer::RegionState* state() const { return instance.renderer().findRegionState (region); }
    int rebuilds() const { return instance.renderer().getRebuildCount (region); }

    /** Another region over the whole source, from startSeconds on, assigned to the instance. */
    ara::PlaybackRegion* addRegion (double startSeconds);

    /** Blocks from `at` on, each settled before the next. */
    void play (std::int64_t& at, int blocks, bool paced = true);

    /** Real-time use: a block, then what the region builder hands over, in the next block. */
    juce::AudioBuffer<float> renderBlockAndSettle (std::int64_t position);

    AraTestDocument doc;
    ara::AudioSource* source = nullptr;
    ara::PlaybackRegion* region = nullptr;
    BoundInstance instance { doc.controller() };
    int blockSize = 512;
};

/** Largest absolute difference of two channels over [from, to) of the first. */
float maxDifference (const juce::AudioBuffer<float>& buffer, int channel, int from, int to,
                     const std::function<float (int)>& expected);

} // namespace tarnqv::test
