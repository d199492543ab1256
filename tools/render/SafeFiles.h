#pragma once

#include "render/CommandLine.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/types.h>
#include <vector>

namespace tarnqv::render
{

/** What went wrong with a file, if anything: the message and the tool's exit code for it. */
struct FileProblem
{
    int exitCode = ExitCode::ok;
    juce::String message;

    explicit operator bool() const noexcept { return exitCode != ExitCode::ok; }
};

/** A file as the file system knows it, whatever the path that reaches it. */
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;

    bool operator== (const FileIdentity& other) const noexcept { return device == other.device && inode == other.inode; }
};

/** The file a path reaches, links followed; empty when there is none. Thread: any. */
std::optional<FileIdentity> identityOf (const juce::File& file);

/** The directory entry that a rename onto the path replaces (its parent directory resolved
    through every link, the last component not followed); empty when there is none. */
std::optional<FileIdentity> entryIdentityOf (const juce::File& file);

/** True when a write to `target` would replace `file` or the entry of another target there. */
bool writeWouldReplace (const juce::File& target, const juce::File& file);

/** Empty, or why the tool cannot read `file` (named `role` in the message): it does not exist or
    is a directory, a FIFO or a device (a FIFO would hang the tool, a device never end). */
juce::String whyUnreadable (const juce::File& file, const juce::String& role);

/** Empty, or why the tool may not replace what is at `target`: an empty path, or an existing
    entry that is not a regular file or a link to one (a directory, a FIFO, a device). */
juce::String whyIrreplaceable (const juce::File& target, const juce::String& role);

/**
    A new file written next to its target and renamed over it at the end, so that a run that
    fails or is stopped leaves no partial file and the target untouched until then. The file is
    created exclusively (never an existing one), removed when the writer is destroyed before
    commit(), and removed on SIGINT, SIGTERM and SIGHUP once installTemporaryFileCleanup() runs.

    Thread: one thread at a time.
*/
class PendingFile
{
public:
    explicit PendingFile (const juce::File& target);
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    /** Why the temporary file could not be created; empty when it was. */
    const juce::String& getError() const noexcept { return error; }

    /** The file's stream: unbuffered, each write handed to the system in pieces of at most
        1 MiB, a short write continued; a failure keeps the system's reason for getError(). */
    juce::OutputStream& getStream();

    /** Flushes the file to disk, checks the target once more (still replaceable, and not the
        entry of any of `filesToKeep`), renames the file into place and flushes the directory. */
    FileProblem commit (const std::vector<juce::File>& filesToKeep);

private:
    class DescriptorStream;

    juce::File target, temporary;
    int descriptor = -1;
    int slot = -1;
    juce::String error;
    std::unique_ptr<DescriptorStream> stream;
    bool committed = false;
};

/** Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and starts a thread that waits for
    them, removes every pending temporary file and then ends the process with the signal. Call it
    first in main, before any other thread exists, so that every later thread inherits the mask. */
void installTemporaryFileCleanup();

/** A test hook: the next PendingFile that has taken some data sends the process this signal and
    waits to be ended by it. */
void stopWhileWritingForTesting (int signalNumber);

} // namespace tarnqv::render
