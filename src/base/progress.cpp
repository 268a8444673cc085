#include "base/progress.h"

#include <algorithm>
#include <cstdlib>

#include "base/messages.h"
#include "base/text.h"
#include "os/terminal.h"

namespace tolvan {

namespace {

constexpr long long kRedrawMs = 100;
constexpr unsigned kEntriesPerClockLook = 64;
constexpr int kDefaultColumns = 80;
constexpr int kBarWidth = 20;

// 1023 gives "1023 bytes" and 1536 gives "1.5 KB"; from PB on the number just grows.
std::string byteText(double b) {
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    int u = 0;
    while (b >= 1024.0 && u < 5) {
        b /= 1024.0;
        ++u;
    }
    return u == 0 ? strf("%.0f bytes", b) : strf("%.1f %s", b, units[u]);
}

// 65000 ms gives "1:05" and 3725000 ms gives "1:02:05"; part seconds are dropped.
std::string clockText(long long ms) {
    long long s = ms / 1000;
    if (s >= 3600) return strf("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return strf("%lld:%02lld", s / 60, s % 60);
}

// Columns a UTF-8 text takes: one per character.
size_t columnsOf(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The first `cols` characters of s.
std::string headColumns(std::string_view s, size_t cols) {
    size_t n = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // Stopping only at the start of the next character keeps the trailing bytes of the
            // last one, so a UTF-8 sequence is not cut.
            if (n == cols) break;
            ++n;
        }
    }
    return std::string(s.substr(0, i));
}

// The last `cols` characters of s.
std::string tailColumns(std::string_view s, size_t cols) {
    size_t n = 0, i = s.size();
    while (i > 0 && n < cols) {
        --i;
        // Continuation bytes are stepped over without counting, so the result begins at the first
        // byte of a character.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
    }
    return std::string(s.substr(i));
}

// The text that erases the standing line: clear-to-end where the terminal
// has it, else blanks over every column drawn.
std::string eraseText() {
    if (progress().clearsToEnd) return "\r\033[K";
    return "\r" + std::string(progress().drawnColumns, ' ') + "\r";
}

bool terminalKind(const os::OutStream& out) {
    switch (out.kind()) {
    case os::OutStream::Kind::StdErr:
    case os::OutStream::Kind::Console: return true;
    case os::OutStream::Kind::StdOut: return progress().stdoutTerminal;
    default: return false;
    }
}

void draw() {
    // Output waiting in a buffer for the same terminal goes out first, so
    // that it never lands behind the line.
    for (os::OutStream* s : {io().stdOut, io().curOut, io().pfOut})
        if (s && terminalKind(*s)) s->flush();
    int columns = os::terminalColumns(os::StdChannel::Err);
    if (columns <= 0) columns = kDefaultColumns;
    const long long now = os::monotonicMs();
    std::string body = progressText(progress(), now - progress().startMs, columns - 1);
    const size_t width = columnsOf(body);
    std::string text = "\r" + body;
    if (progress().clearsToEnd) {
        text += "\033[K";
    } else if (width < progress().drawnColumns) {
        // Without a clear-to-end sequence blanks cover the longer line drawn before.
        text.append(progress().drawnColumns - width, ' ');
    }
    progress().drawnColumns = std::max(width, progress().drawnColumns);
    os::setStandingLineErase(eraseText());
    io().stdErr->write(text);
    io().stdErr->flush();
    progress().shown = true;
    progress().lastDrawMs = now;
}

void maybeDraw() {
    if (!progress().enabled) return;
    const long long now = os::monotonicMs();
    if (now - progress().startMs < progress().delayMs) return;
    if (progress().shown && now - progress().lastDrawMs < kRedrawMs) return;
    draw();
}

}  // namespace

std::string progressText(const ProgressLine& p, long long elapsedMs, int columns) {
    const size_t width = columns > 0 ? size_t(columns) : 0;
    std::string text;
    switch (p.phase) {
    case ProgressLine::Phase::Finding: {
        text = strf("searched %s dirs  %s entries  %s  %s", groupedNumber(p.dirs).c_str(),
                    groupedNumber(p.entries).c_str(), byteText(p.bytes).c_str(), clockText(elapsedMs).c_str());
        if (!p.currentDir.empty()) {
            // The directory gives way first: its end is what tells most.
            size_t room = width > columnsOf(text) + 2 ? width - columnsOf(text) - 2 : 0;
            std::string dir = p.currentDir;
            if (columnsOf(dir) > room) dir = room > 3 ? "..." + tailColumns(dir, room - 3) : std::string();
            if (!dir.empty()) text += "  " + dir;
        }
        break;
    }
    case ProgressLine::Phase::Crc: {
        // The share is by bytes, which is what the pass's time follows; by
        // files where there are no bytes to read.
        double share = p.bytes > 0      ? p.crcBytesDone / p.bytes
                       : p.crcTotal > 0 ? double(p.crcDone) / double(p.crcTotal)
                                        : 0.0;
        share = std::clamp(share, 0.0, 1.0);
        const int filled = int(share * kBarWidth + 0.5);
        text = strf("CRC [%s%s] %3.0f%%  %s/%s files  %s/%s  %s", std::string(size_t(filled), '#').c_str(),
                    std::string(size_t(kBarWidth - filled), '.').c_str(), share * 100.0,
                    groupedNumber(p.crcDone).c_str(), groupedNumber(p.crcTotal).c_str(),
                    byteText(p.crcBytesDone).c_str(), byteText(p.bytes).c_str(), clockText(elapsedMs).c_str());
        // The time left, from the pass's own pace so far.
        const long long crcMs = elapsedMs - p.crcStartMs;
        if (share > 0 && share < 1 && crcMs > 0)
            text += "  " + clockText((long long)(double(crcMs) * (1.0 - share) / share + 999)) + " left";
        break;
    }
    case ProgressLine::Phase::Sorting:
        text = strf("sorting %s entries  %s", groupedNumber(p.sortCount).c_str(), clockText(elapsedMs).c_str());
        break;
    }
    if (columnsOf(text) > width) text = headColumns(text, width);
    return text;
}

void progressStart(bool monitorPrints) {
    progress() = ProgressLine{};
    std::optional<std::string> setting = os::getEnv("tolvanProgress");
    if (setting && !setting->empty()) {
        char* end = nullptr;
        long long ms = std::strtoll(setting->c_str(), &end, 10);
        // A value that is not a number keeps the default delay.
        if (end && *end == '\0' && ms >= 0) progress().delayMs = ms;
        if (end && *end == '\0' && ms == 0) return;
    }
    if (monitorPrints || !os::isTerminal(os::StdChannel::Err)) return;
    progress().enabled = true;
    progress().stdoutTerminal = os::isTerminal(os::StdChannel::Out);
    progress().clearsToEnd = os::terminalClearsToEnd();
    progress().startMs = os::monotonicMs();
}

void progressEnd() {
    progressErase();
    progress().enabled = false;
}

void progressDirectory(std::string_view dir) {
    if (!progress().enabled) return;
    progress().phase = ProgressLine::Phase::Finding;
    ++progress().dirs;
    // The walk hands over the search pattern of the directory; its
    // directory is shown as directories are, with the separator.
    for (std::string_view pattern : {"\\*.*", "\\*"}) {
        if (dir.size() > pattern.size() && dir.substr(dir.size() - pattern.size()) == pattern) {
            dir.remove_suffix(pattern.size() - 1);  // the separator stays
            break;
        }
    }
    progress().currentDir.assign(dir);
    maybeDraw();
}

void progressEntry(double bytes) {
    if (!progress().enabled) return;
    ++progress().entries;
    progress().bytes += bytes;
    if (++progress().calls < kEntriesPerClockLook) return;
    progress().calls = 0;
    maybeDraw();
}

void progressCrc(long done, long total, double bytes) {
    if (!progress().enabled) return;
    if (progress().phase != ProgressLine::Phase::Crc) progress().crcStartMs = os::monotonicMs() - progress().startMs;
    progress().phase = ProgressLine::Phase::Crc;
    progress().crcBytesDone += progress().crcPending;
    progress().crcPending = bytes;
    progress().crcDone = done > 0 ? done - 1 : 0;
    progress().crcTotal = total;
    maybeDraw();
}

void progressSort(long entries) {
    if (!progress().enabled) return;
    progress().phase = ProgressLine::Phase::Sorting;
    progress().sortCount = entries;
    maybeDraw();
}

void progressEraseFor(const os::OutStream& out) {
    if (progress().shown && terminalKind(out)) progressErase();
}

void progressErase() {
    if (!progress().shown) return;
    progress().shown = false;
    os::setStandingLineErase({});
    io().stdErr->write(eraseText());
    io().stdErr->flush();
    progress().drawnColumns = 0;
}

}  // namespace tolvan
