// Output streams: standard output and error, the console, files and
// memory buffers for tests. Every write, flush and close is checked: a
// failure is returned and, once a failure handler is set, reported to it
// (on the thread that set it), so that no output is lost unnoticed.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::os {

// Output streams: standard output, standard error, the console, a file, or
// a memory buffer for tests. Writes are buffered; a failed write, flush or
// close is reported by the return value and to the failure handler. A
// stream that failed once stays failed.
class OutStream {
  public:
    enum class Kind { StdOut, StdErr, Console, File, Memory };

    static OutStream& standardOutput();
    static OutStream& standardError();
    static OutStream& console();  // /dev/tty when writable, else stderr

    // Opens a file (program-side name) for writing from empty or for
    // appending. nullptr on failure.
    static std::unique_ptr<OutStream> openFile(std::string_view programPath, bool append);
    // Opens a file to be written from empty without losing what it holds
    // until the new text is complete. An existing regular file (a link is
    // resolved to its target) is written as a new file beside it, created
    // exclusively with the old file's mode and owner, which replaces the
    // old one when the stream is closed; discard() removes it and leaves the
    // old file as it was. Anything else (no file yet, a device, a FIFO) is
    // opened in place as openFile does. A regular file that cannot be
    // replaced so (its directory takes no new file, its owner cannot be
    // kept) is not opened: nullptr, with the reason in `refusal`. Leftovers
    // of such new files that an ended process of this user left in that
    // directory are removed.
    static std::unique_ptr<OutStream> openReplacing(std::string_view programPath, std::string* refusal = nullptr);
    // Creates a new file exclusively (O_EXCL, never through a link).
    static std::unique_ptr<OutStream> createNew(std::string_view programPath);
    static std::unique_ptr<OutStream> memory();

    // Closes without reporting; a replacing stream not closed before is
    // discarded.
    ~OutStream();
    OutStream(const OutStream&) = delete;
    OutStream& operator=(const OutStream&) = delete;

    bool write(std::string_view text);
    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool flush();
    // Flushes and closes a file (a replacing stream then replaces the old
    // file); the standard streams are only flushed. False on a failure.
    bool close();
    // A replacing stream: closes and removes the new file, the old one
    // stays. Any other stream is closed as by close(), without reporting.
    void discard();
    Kind kind() const { return kind_; }
    bool isStandardOutput() const { return kind_ == Kind::StdOut; }
    bool isOpen() const { return kind_ == Kind::Memory || file_ != nullptr; }
    // True when this stream writes a new file that replaces another.
    bool replaces() const { return !target_.empty(); }
    // Memory streams: the text written so far.
    const std::string& text() const { return mem_; }
    void clearText() { mem_.clear(); }
    // Sets the stream's buffer size (the CRC pass and large reports).
    void setBufferSize(size_t bytes);
    // The error number of the first failure, 0 while none happened.
    int error() const { return error_; }
    // Whether the first failure was a reader that went away.
    bool brokenPipe() const;

    // `fd`: the descriptor of a file's stream (-1 for the standard ones).
    OutStream(Kind kind, std::FILE* f, int fd = -1);

  private:
    friend bool flushAll();
    bool failed(int err, bool report);
    bool flushStream(bool report);
    bool closeFile(bool report);

    Kind kind_;
    std::FILE* file_ = nullptr;
    int fd_ = -1;
    std::string mem_;
    std::vector<char> buffer_;
    // Written by every thread that writes (the monitor's answers go to the
    // same standard streams as the run's lines; the FILE locks the data).
    std::atomic<bool> used_ = false;  // written to since opened (buffer size fixed then)
    std::atomic<int> error_ = 0;
    std::string target_;  // replacing stream: the file it replaces (host)
    std::string temp_;    // replacing stream: the new file (host)
    int tempSlot_ = -1;   // its entry in the list of temporaries
};

// Flushes every open output stream; false when one of them failed.
bool flushAll();

// Called on the thread that set it, the first time a write, flush or
// close of a file or a standard stream fails; `brokenPipe` when the reader
// of a pipe went away. It normally ends the run; failures after the first
// one, and failures on other threads, are only returned.
using OutputFailureHandler = void (*)(bool brokenPipe);
void setOutputFailureHandler(OutputFailureHandler handler);
// Whether a failure was reported to the handler since it was set.
bool outputFailureReported();

// Removes the new files that replacing streams of ended processes of this
// user left in a host directory. Returns how many were removed.
int removeStaleReplacements(const std::string& hostDir);

}  // namespace tolvan::os
