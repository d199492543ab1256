#pragma once

#include "processor/ARAParameterState.h"
#include "processor/ARARegionState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <condition_variable>
#include <map>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

/** A build the audio thread asks the region builder for: renderers for a region with these
    settings, pre-rolled for startSample and caught up with the play position. */
struct BrimoLuskARABuildJob
{
    std::uint64_t generation = 0;   // of the builder; older jobs and results are dropped
    std::uint64_t entryId = 0;      // the region's entry; readers are made only while it lives
    std::uint64_t ticket = 0;       // the entry's latest request; a newer one abandons this
    bool cancelOnly = false;        // abandons the entry's builds without asking for another
    BrimoLuskARARegionSettings settings;
    BrimoLuskARAParameterValues values; // the block's values; settings hold the ones that rebuild
    std::int64_t startSample = 0;
    bool newReader = false;         // also make the region's buffering reader, handed over first
    std::unique_ptr<BrimoLuskARARegionState> partial; // a build the play position overtook
};

/** What the region builder hands back: a state with a new reader only, or with pre-rolled
    renderers (and no reader: it takes the one of the state it replaces). */
struct BrimoLuskARABuildResult
{
    std::uint64_t generation = 0, entryId = 0, ticket = 0;
    bool readerOnly = false;
    std::unique_ptr<BrimoLuskARARegionState> state;
};

/**
    The region builder ("BrimoLusk ARA builder"): builds and pre-rolls region renderers for real-time
    playback off the audio thread, one job at a time, newest request per region first; a build that
    a newer request for its region overtakes is abandoned. Jobs come in and results go out through
    lock-free queues; the work itself is the owner's (a callback).

    The builder makes readers on an audio source only while the source's region entry lives:
    removing an entry waits for a reader being made and keeps later jobs from touching the source.

    Thread: post, takeResult and setPlayPosition on the audio thread (no lock, no allocation); the
    callback, isAbandoned and publish on the builder thread; entryAdded, entryRemoved, withLiveEntry
    and cancelAll on the document, preparing or builder thread.
*/
class ARARegionBuilder : private juce::Thread
{
public:
    using Job = BrimoLuskARABuildJob;
    using Result = BrimoLuskARABuildResult;
    using Work = std::function<void (Job&)>;

    explicit ARARegionBuilder (Work work);
    ~ARARegionBuilder() override;

    /** Queues a job and wakes the builder; false (the job stays with the caller) when full. */
    bool post (Job& job) noexcept;
    /** The next finished result, if any. */
    bool takeResult (Result& result) noexcept;

    /** The end of the last block played, for a build to catch up with. */
    void setPlayPosition (std::int64_t endOfLastBlock) noexcept { playPosition.store (endOfLastBlock); }
    std::int64_t getPlayPosition() const noexcept { return playPosition.load(); }

    std::uint64_t getGeneration() const noexcept { return generation.load(); }

    /** Drops every queued job and result and waits until the build under way has ended. The
        audio thread must not run meanwhile (preparing, releasing, destroying). */
    void cancelAll();

    void entryAdded (std::uint64_t entryId);
    void entryRemoved (std::uint64_t entryId);

    /** Runs makeReaders while the entry lives, under the lock its removal takes; false when it
        is gone. Builder thread. */
    bool withLiveEntry (std::uint64_t entryId, const std::function<void()>& makeReaders);

    /** True when the job should be given up: a newer request for its region came, the builder was
        cancelled or is stopping. Builder thread. */
    bool isAbandoned (const Job& job);

    /** Hands a result over, waiting while the queue is full unless the job is abandoned. Builder thread. */
    void publish (const Job& job, bool readerOnly, std::unique_ptr<BrimoLuskARARegionState> state);

    /** Waits until no job is queued or under way; false after the timeout. Any thread but the
        audio thread (tests). */
    bool waitUntilIdle (int timeoutMs) const;

    static constexpr const char* threadName = "BrimoLusk ARA builder";
    static constexpr int capacity = 128;

private:
    void run() override;
    void drainInbox();
    bool takeNextPending (Job& job);

    Work work;
    std::atomic<std::int64_t> playPosition { 0 };
    std::atomic<std::uint64_t> generation { 1 };
    std::atomic<bool> busy { false };

    juce::AbstractFifo inboxFifo { capacity };
    std::array<Job, capacity> inbox;
    juce::AbstractFifo outboxFifo { capacity };
    std::array<Result, capacity> outbox;

    std::vector<Job> pending;                              // builder thread: newest job per entry, oldest first
    std::map<std::uint64_t, std::uint64_t> newestTickets; // builder thread: newest ticket seen per entry

    std::mutex entryLock;
    std::set<std::uint64_t> liveEntries;

    std::mutex cancelLock;
    std::condition_variable cancelDone;
    std::uint64_t acknowledgedGeneration = 1;
};
