/*
 * Checks paths before they are read or replaced, and writes output through a temporary file that
 * is renamed over its target. A PendingFile creates the temporary file and records its path in a
 * shared table, its stream writes to it, and commit() syncs, closes, checks the target again and
 * renames. The first error is kept in the PendingFile and makes commit() refuse. A separate thread
 * waits for stop signals and removes the files in the table; one mutex guards the table, the
 * creation and the rename, so cleanup cannot fall in the middle of those steps.
 */
#include "render/SafeFiles.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tarnqv::render
{
namespace
{
juce::String systemReason (int error) { return std::strerror (error); }

// The path of the entry a rename onto `file` replaces: the parent with its links resolved, then
// the last component as it is.
juce::String resolvedEntryPath (const juce::File& file)
{
    char parent[PATH_MAX];
    // If "/a/link" points to "/b", then "/a/link/out.wav" becomes "/b/out.wav", even when out.wav
    // is itself a link. A parent that cannot be resolved leaves the path as given.
    if (realpath (file.getParentDirectory().getFullPathName().toRawUTF8(), parent) == nullptr)
        return file.getFullPathName();
    return juce::File (juce::String::fromUTF8 (parent)).getChildFile (file.getFileName()).getFullPathName();
}

std::optional<FileIdentity> identityFrom (int result, const struct stat& info)
{
    if (result != 0)
        return std::nullopt;
    return FileIdentity { info.st_dev, info.st_ino };
}

// Temporary files not yet renamed or removed, for the signal cleanup. The cleanup runs on its
// own thread (not in a signal handler), so the writers and it share a plain mutex.
std::mutex pendingMutex;
// An empty string marks a free slot, so at most eight files can be pending at once. Guarded by
// pendingMutex.
std::array<std::string, 8> pendingPaths;
std::atomic<int> testSignal { 0 };

// The test hook of stopWhileWritingForTesting: signal the process once, and wait to be ended.
void stopHereIfTesting()
{
    // The exchange resets the hook, so only one writer stops here. The loop keeps that writer from
    // going on while the signal is being handled.
    if (const int signalNumber = testSignal.exchange (0); signalNumber != 0)
    {
        kill (getpid(), signalNumber);
        for (;;)
            pause();
    }
}
} // namespace

//==============================================================================
std::optional<FileIdentity> identityOf (const juce::File& file)
{
    struct stat info {};
    const int result = stat (file.getFullPathName().toRawUTF8(), &info);
    return identityFrom (result, info);
}

std::optional<FileIdentity> entryIdentityOf (const juce::File& file)
{
    struct stat info {};
    const int result = lstat (resolvedEntryPath (file).toRawUTF8(), &info);
    return identityFrom (result, info);
}

bool writeWouldReplace (const juce::File& target, const juce::File& file)
{
    // The test for an existing entry matters: two empty identities compare equal, so two missing
    // files would otherwise count as the same one. Hard links to one file do match, because they
    // share device and inode.
    if (const auto entry = entryIdentityOf (target))
        if (identityOf (file) == entry || entryIdentityOf (file) == entry)
            return true;
    // Covers targets that do not exist yet and so have no identity, such as two outputs given the
    // same new name through different directory links.
    return resolvedEntryPath (target) == resolvedEntryPath (file);
}

juce::String whyUnreadable (const juce::File& file, const juce::String& role)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    // Asks about the file without opening it, because opening a FIFO could block.
    if (stat (path.toRawUTF8(), &info) != 0)
        return "cannot read " + path + ": " + (errno == ENOENT ? juce::String ("no such file") : systemReason (errno));
    if (S_ISDIR (info.st_mode))
        return role + " " + path + " is a directory, not a file";
    if (! S_ISREG (info.st_mode))
        return role + " " + path + " is not a regular file (a FIFO, socket or device)";
    return {};
}

juce::String whyIrreplaceable (const juce::File& target, const juce::String& role)
{
    const auto entry = resolvedEntryPath (target);
    struct stat info {};
    if (lstat (entry.toRawUTF8(), &info) != 0 || S_ISREG (info.st_mode))
        return {}; // nothing there (or the write itself will say why it cannot go there)
    // stat overwrites info with what the link leads to, so a link to a directory is reported as a
    // directory by the next test.
    if (S_ISLNK (info.st_mode) && stat (entry.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
        return {}; // the rename replaces the link, not the file it points to
    if (S_ISDIR (info.st_mode))
        return role + " " + target.getFullPathName() + " is a directory; give a file name";
    return role + " " + target.getFullPathName() + " exists and is not a regular file; the tool replaces only files";
}

//==============================================================================
class PendingFile::DescriptorStream : public juce::OutputStream
{
public:
    // Borrows the descriptor and refers to the owner's error text, so a failed write shows up in
    // PendingFile::getError() and stops commit(). Closing is left to PendingFile, and the stream
    // must not be used after commit() has closed the descriptor.
    DescriptorStream (int fd, const juce::File& targetFile, juce::String& errorText)
        : descriptor (fd), target (targetFile), error (errorText) {}

    // Nothing is buffered here; commit() does the sync to disk.
    void flush() override {}
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
            return fail (errno);
        position = newPosition;
        return true;
    }

    bool write (const void* data, size_t numBytes) override
    {
        // The system may take less than asked (Linux takes at most 2,147,479,552 bytes a call).
        constexpr size_t maxPiece = 1 << 20;
        const auto* bytes = static_cast<const char*> (data);
        while (numBytes > 0)
        {
            // 2,500,000 bytes go out as 1,048,576, 1,048,576 and 402,848. After a short write the
            // next call starts at the first byte not taken.
            const auto written = ::write (descriptor, bytes, std::min (numBytes, maxPiece));
            if (written < 0 && errno == EINTR)
                continue;
            // A result of zero sets no errno, so it is reported as a full disk rather than looping
            // for ever.
            if (written <= 0)
                return fail (written < 0 ? errno : ENOSPC);
            bytes += written;
            numBytes -= (size_t) written;
            position += written;
        }
        stopHereIfTesting();
        return true;
    }

private:
    bool fail (int errorNumber)
    {
        // Only the first failure is kept, since later ones are often just its consequences.
        if (error.isEmpty())
            error = "cannot write " + target.getFullPathName() + ": " + systemReason (errorNumber);
        return false;
    }

    int descriptor;
    juce::File target;
    juce::String& error;
    juce::int64 position = 0;
};

PendingFile::PendingFile (const juce::File& targetFile) : target (targetFile)
{
    // Another name is tried only when the current one is already taken; other errors end the
    // constructor at once. The temporary file sits beside the target because a rename cannot cross
    // file systems.
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
    {
        temporary = target.getSiblingFile (target.getFileNameWithoutExtension() + "_temp"
                                           + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                           + target.getFileExtension());

        // Held over both the creation and the entry in the table, so the cleanup thread cannot run
        // while a file exists that it does not know about.
        const std::lock_guard<std::mutex> lock (pendingMutex);
        const auto freeSlot = std::find_if (pendingPaths.begin(), pendingPaths.end(), [] (auto& p) { return p.empty(); });
        if (freeSlot == pendingPaths.end())
        {
            error = "cannot write " + target.getFullPathName() + ": too many files at once";
            return;
        }
        descriptor = open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0)
        {
            *freeSlot = temporary.getFullPathName().toStdString();
            slot = (int) (freeSlot - pendingPaths.begin());
        }
        else if (errno != EEXIST)
        {
            error = "cannot write " + target.getFullPathName() + ": " + systemReason (errno);
            return;
        }
    }
    if (descriptor < 0)
        error = "cannot write " + target.getFullPathName() + ": no free temporary file name";
    else
        stream = std::make_unique<DescriptorStream> (descriptor, target, error);
}

PendingFile::~PendingFile()
{
    if (descriptor >= 0)
        close (descriptor);
    if (slot >= 0)
    {
        // Removing the file and freeing its slot happen under one lock. After a successful commit
        // the temporary name is gone, so only the slot is freed.
        const std::lock_guard<std::mutex> lock (pendingMutex);
        if (! committed)
            unlink (temporary.getFullPathName().toRawUTF8());
        pendingPaths[(size_t) slot].clear();
    }
}

juce::OutputStream& PendingFile::getStream()
{
    jassert (stream != nullptr);
    return *stream;
}

FileProblem PendingFile::commit (const std::vector<juce::File>& filesToKeep)
{
    // Skipped when an error is already recorded, which includes a constructor that never got a
    // descriptor.
    if (error.isEmpty() && fsync (descriptor) != 0)
        error = "cannot write " + target.getFullPathName() + ": " + systemReason (errno);
    // The descriptor is set to -1 even if close fails, so the destructor cannot close the same
    // number again after it has been reused. Close is checked because some file systems report
    // write errors only then.
    if (descriptor >= 0 && close (std::exchange (descriptor, -1)) != 0 && error.isEmpty())
        error = "cannot write " + target.getFullPathName() + ": " + systemReason (errno);
    if (error.isNotEmpty())
        return { ExitCode::renderFailed, error };

    // Once more, right before the rename: what is at the target now may have changed.
    if (const auto why = whyIrreplaceable (target, "the target"); why.isNotEmpty())
        return { ExitCode::usage, why + " (nothing was replaced)" };
    for (const auto& file : filesToKeep)
        if (writeWouldReplace (target, file))
            return { ExitCode::usage, target.getFullPathName() + " is now the same file as " + file.getFullPathName()
                                          + " (nothing was replaced)" };
    {
        // If the cleanup thread already holds the mutex, this waits until the process ends and the
        // target stays untouched. The flag is set under the same lock as the rename it records.
        const std::lock_guard<std::mutex> lock (pendingMutex);
        if (rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            return { ExitCode::renderFailed, "cannot move the output into place at " + target.getFullPathName() + ": "
                                                 + systemReason (errno) };
        committed = true;
    }

    // The rename lasts only once the directory is on disk too.
    if (const int directory = open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        directory >= 0)
    {
        fsync (directory);
        close (directory);
    }
    return {};
}

//==============================================================================
void installTemporaryFileCleanup()
{
    sigset_t signals;
    sigemptyset (&signals);
    for (int s : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&signals, s);
    // sigwait needs the signals blocked, and the thread started below inherits this mask.
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);

    std::thread ([signals]
    {
        int signalNumber = 0;
        if (sigwait (&signals, &signalNumber) != 0)
            return;

        // Held until the process ends, so that no writer renames a file meanwhile.
        pendingMutex.lock();
        for (const auto& path : pendingPaths)
            if (! path.empty())
                unlink (path.c_str());

        // Restores the default action and unblocks the signal here, so that raise ends the process
        // by that signal and a parent sees the real cause. The _exit is a fallback with the
        // shell's convention: SIGINT, number 2, gives 130.
        std::signal (signalNumber, SIG_DFL);
        sigset_t only;
        sigemptyset (&only);
        sigaddset (&only, signalNumber);
        pthread_sigmask (SIG_UNBLOCK, &only, nullptr);
        raise (signalNumber);
        _exit (128 + signalNumber);
    }).detach();
}

void stopWhileWritingForTesting (int signalNumber) { testSignal.store (signalNumber); }

} // namespace tarnqv::render
