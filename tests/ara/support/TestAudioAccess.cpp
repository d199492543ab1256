/*
 * Lets a test slow, fail or stall in-memory host reads and see afterwards which threads made them.
 * A read is logged, then passes the gate, the delay and the failure switch, and only then copies
 * samples. The gate and the logs share one mutex, while delay and failure are atomics read without
 * it.
 */
#include "TestAudioAccess.h"

#include <chrono>
#include <thread>

namespace tarnqv::test
{

std::string currentThreadName()
{
    auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr ? thread->getThreadName().toStdString() : std::string();
}

bool TestAudioAccess::readAudioSamples (ara::AudioReaderHostRef reader, std::int64_t position,
                                        std::int64_t count, float* const* buffers)
{
    {
        std::unique_lock<std::mutex> scoped (lock);
        // Logged ahead of the gate, so held and failed reads are on record too.
        reads.push_back ({ currentThreadName(), std::this_thread::get_id() == callingThread,
                           getSourceOfReader (reader), position, count });
        if (holding)
        {
            ++waitingAtGate;
            gateChanged.notify_all();
            // The wait releases the lock, so holdReads can get in. After 10 s the read goes on
            // even if still held, so a test cannot hang here for good.
            gateChanged.wait_for (scoped, std::chrono::seconds (10), [this] { return ! holding; });
            --waitingAtGate;
        }
    }

    if (const auto delay = readDelayMs.load(); delay > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (delay));

    // Tested after the gate, so a failure switched on while a read is held hits that read.
    if (failing)
        return false;
    return MemoryAudioAccess::readAudioSamples (reader, position, count, buffers);
}

void TestAudioAccess::destroyAudioReader (ara::AudioReaderHostRef reader)
{
    {
        const std::lock_guard<std::mutex> scoped (lock);
        closingThreads.push_back (currentThreadName());
    }
    MemoryAudioAccess::destroyAudioReader (reader);
}

void TestAudioAccess::holdReads (bool shouldHold)
{
    const std::lock_guard<std::mutex> scoped (lock);
    holding = shouldHold;
    gateChanged.notify_all();
}

bool TestAudioAccess::waitForHeldRead (int timeoutMs)
{
    std::unique_lock<std::mutex> scoped (lock);
    return gateChanged.wait_for (scoped, std::chrono::milliseconds (timeoutMs), [this] { return waitingAtGate > 0; });
}

bool TestAudioAccess::isReadWaitingAtGate() const
{
    const std::lock_guard<std::mutex> scoped (lock);
    return waitingAtGate > 0;
}

void TestAudioAccess::markCallingThread()
{
    const std::lock_guard<std::mutex> scoped (lock);
    // Before the first call the id is the default one, which matches no running thread.
    callingThread = std::this_thread::get_id();
}

std::vector<HostRead> TestAudioAccess::getReads() const
{
    const std::lock_guard<std::mutex> scoped (lock);
    // Returns a copy, so reads that go on meanwhile cannot change what the test looks at.
    return reads;
}

void TestAudioAccess::clearReads()
{
    const std::lock_guard<std::mutex> scoped (lock);
    reads.clear();
}

std::vector<std::string> TestAudioAccess::getReaderClosingThreads() const
{
    const std::lock_guard<std::mutex> scoped (lock);
    return closingThreads;
}

} // namespace tarnqv::test
