#pragma once

#include "ara/host/MemoryAudioAccess.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tarnqv::test
{

/** One host read: which thread made it, of which source, from where and how many samples. */
struct HostRead
{
    std::string threadName; // the juce::Thread's name, or "" for a thread JUCE did not start
    bool onCallingThread = false; // made on the thread that last called markCallingThread
    ara::AudioSourceHostRef source = nullptr;
    std::int64_t position = 0;
    std::int64_t count = 0;
};

/**
    The test host's audio access: the in-memory samples of MemoryAudioAccess with a settable read
    delay, a failure switch, a gate that holds reads until released, and a record of every read
    and of the threads that closed host readers.

    Thread: any; its own state is guarded by a lock that a read never holds while it waits.
*/
class TestAudioAccess : public ara::host::MemoryAudioAccess
{
public:
    bool readAudioSamples (ara::AudioReaderHostRef reader, std::int64_t position, std::int64_t count,
                           float* const* buffers) override;
    void destroyAudioReader (ara::AudioReaderHostRef reader) override;

    void setReadDelayMs (int milliseconds) { readDelayMs = milliseconds; }
    void setFailing (bool shouldFail) { failing = shouldFail; }

    /** While held, every read waits (at most 10 s) at a gate before it copies. */
    void holdReads (bool shouldHold);
    /** Waits until a read is waiting at the gate; false after the timeout. */
    bool waitForHeldRead (int timeoutMs);
    bool isReadWaitingAtGate() const;

    /** The reads record which of them were made on the thread that calls this. */
    void markCallingThread();

    std::vector<HostRead> getReads() const;
    void clearReads();

    /** Names of the threads that closed host readers (see HostRead::threadName). */
    std::vector<std::string> getReaderClosingThreads() const;

private:
    std::atomic<int> readDelayMs { 0 };
    std::atomic<bool> failing { false };

    mutable std::mutex lock;
    std::condition_variable gateChanged;
    bool holding = false;
    int waitingAtGate = 0;
    std::thread::id callingThread;
    std::vector<HostRead> reads;
    std::vector<std::string> closingThreads;
};

/** The name of the calling juce::Thread, or "" for a thread that JUCE did not start. */
std::string currentThreadName();

} // namespace tarnqv::test
