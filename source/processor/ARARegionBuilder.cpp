/*
 * Runs build jobs one at a time on its own thread and passes the results back. A job goes from
 * post through the inbox into pending, then to the work callback, whose results publish puts into
 * the outbox for takeResult. Two numbers make work stale: cancelAll raises the generation, which
 * voids all jobs before it, while a higher ticket voids only older jobs of the same entry. A build
 * learns of either through isAbandoned, which drains the inbox as it checks.
 */
#include "processor/ARARegionBuilder.h"

#include "processor/ARAFifoSlot.h"

#include <algorithm>

ARARegionBuilder::ARARegionBuilder (Work workToDo)
    : juce::Thread (threadName), work (std::move (workToDo))
{
    pending.reserve (capacity);
    startThread (juce::Thread::Priority::high);
}

ARARegionBuilder::~ARARegionBuilder()
{
    generation.fetch_add (1);
    signalThreadShouldExit();
    notify();
    stopThread (-1); // a build ends at its next chunk; a held host read ends with the host
}

bool ARARegionBuilder::post (Job& job) noexcept
{
    {
        // The write is committed when the scope ends, before the builder is woken.
        const auto scope = inboxFifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 == 0)
            return false;

        // Stamped here, so a job posted before cancelAll keeps the old number and drainInbox drops
        // it.
        job.generation = generation.load();
        inbox[slotOf (scope)] = std::move (job);
    }
    busy.store (true);
    notify();
    return true;
}

// The loop body runs at most once. Moving into result frees a state it still holds, so a caller on
// the audio thread must empty it first.
bool ARARegionBuilder::takeResult (Result& result) noexcept
{
    while (outboxFifo.getNumReady() > 0)
    {
        const auto scope = outboxFifo.read (1);
        auto& slot = outbox[slotOf (scope)];
        result = std::move (slot);
        return true;
    }
    return false;
}

void ARARegionBuilder::cancelAll()
{
    std::unique_lock<std::mutex> scoped (cancelLock);
    // From generation 1 the target is 2, which run acknowledges only once no build is under way.
    const auto target = generation.fetch_add (1) + 1;
    notify();
    cancelDone.wait (scoped, [&] { return acknowledgedGeneration >= target || ! isThreadRunning(); });

    // The builder no longer touches the queues' results of older generations; this thread stands in
    // for the audio thread, which does not run meanwhile.
    Result stale;
    while (takeResult (stale))
        stale = {};
}

void ARARegionBuilder::entryAdded (std::uint64_t entryId)
{
    const std::lock_guard<std::mutex> scoped (entryLock);
    liveEntries.insert (entryId);
}

void ARARegionBuilder::entryRemoved (std::uint64_t entryId)
{
    const std::lock_guard<std::mutex> scoped (entryLock);
    liveEntries.erase (entryId);
}

// The lock is held while makeReaders runs, so makeReaders must not add or remove entries itself:
// the mutex is not recursive.
bool ARARegionBuilder::withLiveEntry (std::uint64_t entryId, const std::function<void()>& makeReaders)
{
    const std::lock_guard<std::mutex> scoped (entryLock);
    if (liveEntries.count (entryId) == 0)
        return false;
    makeReaders();
    return true;
}

// With A5 and B2 pending, a new A6 leaves B2, then A6; a cancel of A with ticket 6 leaves only B2.
void ARARegionBuilder::drainInbox()
{
    while (inboxFifo.getNumReady() > 0)
    {
        const auto scope = inboxFifo.read (1);
        Job job = std::move (inbox[slotOf (scope)]);

        auto& newest = newestTickets[job.entryId];
        newest = std::max (newest, job.ticket);

        // The newest request per region replaces the ones queued before it.
        pending.erase (std::remove_if (pending.begin(), pending.end(),
                                       [&] (const Job& queued) { return queued.entryId == job.entryId; }),
                       pending.end());
        if (! job.cancelOnly)
            pending.push_back (std::move (job));
    }

    const auto current = generation.load();
    pending.erase (std::remove_if (pending.begin(), pending.end(),
                                   [current] (const Job& queued) { return queued.generation != current; }),
                   pending.end());
}

bool ARARegionBuilder::takeNextPending (Job& job)
{
    drainInbox();
    if (pending.empty())
        return false;
    job = std::move (pending.front());
    pending.erase (pending.begin());
    return true;
}

bool ARARegionBuilder::isAbandoned (const Job& job)
{
    if (threadShouldExit() || job.generation != generation.load())
        return true;

    // A request or a cancel for the same region that came since.
    drainInbox();
    const auto newest = newestTickets.find (job.entryId);
    // Strictly greater: an overtaken build posted again under its own ticket 5 goes on, and ticket
    // 6 ends it.
    return newest != newestTickets.end() && newest->second > job.ticket;
}

void ARARegionBuilder::publish (const Job& job, bool readerOnly, std::unique_ptr<BrimoLuskARARegionState> state)
{
    for (;;)
    {
        // Asked again on each try, so a full outbox cannot hold up cancelAll or the destructor.
        if (isAbandoned (job))
            return;
        if (const auto scope = outboxFifo.write (1); scope.blockSize1 + scope.blockSize2 > 0)
        {
            outbox[slotOf (scope)] = Result { job.generation, job.entryId, job.ticket, readerOnly, std::move (state) };
            return;
        }
        wait (1);
    }
}

bool ARARegionBuilder::waitUntilIdle (int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    // post commits the job before it sets busy; the inbox count covers the moment between.
    while (busy.load() || inboxFifo.getNumReady() > 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

void ARARegionBuilder::run()
{
    while (! threadShouldExit())
    {
        Job job;
        if (takeNextPending (job))
        {
            work (job);
            continue;
        }

        {
            // The lock cancelAll waits with, so the notification cannot fall between its check and
            // its wait.
            const std::lock_guard<std::mutex> scoped (cancelLock);
            acknowledgedGeneration = generation.load();
        }
        cancelDone.notify_all();

        busy.store (false);
        // A job posted since the last drain may have had its busy flag cleared just now, so the
        // inbox is checked again.
        if (inboxFifo.getNumReady() > 0)
        {
            busy.store (true);
            continue;
        }
        // A notify that came before this wait is kept and ends it at once.
        wait (-1);
    }

    const std::lock_guard<std::mutex> scoped (cancelLock);
    acknowledgedGeneration = generation.load();
    cancelDone.notify_all();
}
