// Output streams: standard output and error, the console, files and
// memory buffers for tests.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::os {

// Output streams: standard output, standard error, the console, a file, or
// a memory buffer for tests. Writes are buffered; a failed write or flush
// is reported by the return value.
class OutStream {
public:
    enum class Kind { StdOut, StdErr, Console, File, Memory };

    static OutStream& standardOutput();
    static OutStream& standardError();
    static OutStream& console();   // /dev/tty when writable, else stderr

    // Opens a file (program-side name) for writing from empty or for
    // appending. nullptr on failure.
    static std::unique_ptr<OutStream> openFile(std::string_view programPath, bool append);
    // Creates a new file exclusively (O_EXCL, never through a link).
    static std::unique_ptr<OutStream> createNew(std::string_view programPath);
    static std::unique_ptr<OutStream> memory();

    ~OutStream();
    OutStream(const OutStream&) = delete;
    OutStream& operator=(const OutStream&) = delete;

    bool write(std::string_view text);
    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool flush();
    void close();
    Kind kind() const { return kind_; }
    bool isStandardOutput() const { return kind_ == Kind::StdOut; }
    // Memory streams: the text written so far.
    const std::string& text() const { return mem_; }
    void clearText() { mem_.clear(); }
    // Sets the stream's buffer size (the CRC pass and large reports).
    void setBufferSize(size_t bytes);

    OutStream(Kind kind, std::FILE* f);

private:
    Kind kind_;
    std::FILE* file_ = nullptr;
    std::string mem_;
    std::vector<char> buffer_;
    bool used_ = false;   // written to since opened (buffer size fixed then)
};

// Flushes every open output stream.
void flushAll();

}  // namespace tolvan::os
