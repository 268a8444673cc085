// Output streams: standard output and error, the console, files and
// memory buffers.
#include "os/streams.h"

#include <cstdarg>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "os/layer.h"

namespace tolvan::os {

OutStream::OutStream(Kind kind, std::FILE* f) : kind_(kind), file_(f) {
    std::lock_guard g(layer().streamMu);
    layer().streams.insert(this);
}

OutStream::~OutStream() {
    {
        std::lock_guard g(layer().streamMu);
        layer().streams.erase(this);
    }
    close();
}

OutStream& OutStream::standardOutput() {
    static OutStream* s = new OutStream(Kind::StdOut, stdout);
    return *s;
}

OutStream& OutStream::standardError() {
    static OutStream* s = new OutStream(Kind::StdErr, stderr);
    return *s;
}

OutStream& OutStream::console() {
    static OutStream* s = [] {
        std::FILE* f = std::fopen("/dev/tty", "w");
        return f ? new OutStream(Kind::Console, f) : new OutStream(Kind::StdErr, stderr);
    }();
    return *s;
}

std::unique_ptr<OutStream> OutStream::openFile(std::string_view programPath, bool append) {
    std::string host = toHostPath(programPath);
    if (host.empty()) return nullptr;
    dropCache();
    std::FILE* f = std::fopen(host.c_str(), append ? "ab" : "wb");
    if (!f) return nullptr;
    return std::make_unique<OutStream>(Kind::File, f);
}

std::unique_ptr<OutStream> OutStream::createNew(std::string_view programPath) {
    std::string host = toHostPath(programPath);
    if (host.empty()) return nullptr;
    dropCache();
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<OutStream>(Kind::File, f);
}

std::unique_ptr<OutStream> OutStream::memory() { return std::make_unique<OutStream>(Kind::Memory, nullptr); }

bool OutStream::write(std::string_view text) {
    if (kind_ == Kind::Memory) {
        mem_.append(text);
        return true;
    }
    if (!file_) return false;
    used_ = true;
    if (text.empty()) return true;
    return std::fwrite(text.data(), 1, text.size(), file_) == text.size();
}

bool OutStream::printf(const char* format, ...) {
    char small[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0) return false;
    if (size_t(n) < sizeof small) return write(std::string_view(small, size_t(n)));
    std::string big(size_t(n) + 1, '\0');
    va_start(ap, format);
    std::vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    big.resize(size_t(n));
    return write(big);
}

bool OutStream::flush() {
    if (kind_ == Kind::Memory) return true;
    if (!file_) return false;
    return std::fflush(file_) == 0 && !std::ferror(file_);
}

void OutStream::close() {
    if (!file_) return;
    if (kind_ == Kind::File || kind_ == Kind::Console) {
        std::fclose(file_);
        file_ = nullptr;
    } else {
        std::fflush(file_);
    }
}

void OutStream::setBufferSize(size_t bytes) {
    if (!file_ || kind_ == Kind::Memory || used_ || bytes == 0) return;
    buffer_.assign(bytes, '\0');
    std::setvbuf(file_, buffer_.data(), _IOFBF, bytes);
}

void flushAll() {
    Layer& l = layer();
    std::lock_guard g(l.streamMu);
    for (OutStream* s : l.streams) s->flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace tolvan::os
