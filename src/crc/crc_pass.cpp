#include "crc/crc_pass.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "base/progress.h"
#include "base/option_values.h"
#include "base/pools.h"
#include "base/run_state.h"
#include "base/text.h"
#include "crc/crc32.h"
#include "crc/crc_ahead.h"
#include "crc/ea_crc.h"
#include "entry/entry_details.h"
#include "options/value_lists.h"
#include "os/os.h"
#include "records/found_list.h"
#include "records/gather_state.h"

namespace tolvan {

namespace {

constexpr double kTwoGig = 2147483648.0;
constexpr size_t kChunk = 1048576;

bool mfLetter(char letter) { return optionValues().mfFlags.find(letter) != std::string::npos; }

// Y/N options keep their upper-case form in the second slot.
bool yesOption(Opt o) {
    const std::string& s = ov2(o).empty() ? ov(o) : ov2(o);
    return !s.empty() && upperAscii(s[0]) == 'Y';
}

bool idleClass() { return run().sys.reqPriorityClass == 1; }
unsigned idleSleepMs() {
    int d = 32 - run().sys.reqPriorityLevel;
    return d > 0 ? unsigned(d) * 4 : 0;
}

// The /Src: range: both ends inclusive, the upper one optional.
struct SizeRange {
    bool active = false;
    double lo = 0;
    bool hasHi = false;
    double hi = 0;
};

SizeRange parseCrcRange(std::string_view v) {
    SizeRange r;
    if (v.empty() || iequals(v, "ALL")) return r;
    r.active = true;
    size_t i = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) r.lo = r.lo * 10 + (v[i] - '0');
    if (i >= v.size()) {  // a bare number is that size exactly
        r.hasHi = true;
        r.hi = r.lo;
        return r;
    }
    size_t j = i + 1;  // after the separator
    if (j < v.size() && v[j] == '$') return r;
    r.hasHi = true;
    for (; j < v.size() && v[j] >= '0' && v[j] <= '9'; ++j) r.hi = r.hi * 10 + (v[j] - '0');
    return r;
}

// /Xr2: items: "/PREFIX/text" and "/dirPrefix/text" match paths beginning
// with the text, any other item paths ending with it (case ignored). A
// prefix item without text matches nothing.
bool crcExcluded(std::string_view path) {
    for (const std::string& item : optLists().xr2) {
        if (item.empty()) continue;
        if (item[0] == '/') {
            size_t skip = istartsWith(item, "/PREFIX/") ? 8 : 11;
            if (item.size() <= skip) continue;
            if (istartsWith(path, std::string_view(item).substr(skip))) return true;
        } else if (iendsWith(path, item)) {
            return true;
        }
    }
    return false;
}

char sizeClassOf(uint32_t size) {
    if (size < 10000000u) return 'A';
    if (size < 50000000u) return 'B';
    if (size < 100000000u) return 'C';
    if (size < 250000000u) return 'D';
    if (size < 500000000u) return 'E';
    if (size < 1000000000u) return 'F';
    return 'G';
}

// Reads up to n bytes, retrying short system reads; sets `error` on a
// failed read.
size_t readElement(os::InFile& f, char* buf, size_t n, bool& error) {
    size_t got = 0;
    while (got < n) {
        long r = f.read(buf + got, n - got);
        if (r < 0) {
            error = true;
            break;
        }
        if (r == 0) break;
        got += size_t(r);
    }
    return got;
}

// A CRC field from the text the CRC rules give: eight hexadecimal digits,
// or a status code.
std::pair<uint32_t, int8_t> crcOf(std::string_view text) {
    if (!text.empty() && (text[0] == '-' || text == "0"))
        return {0, int8_t(std::strtol(std::string(text).c_str(), nullptr, 10))};
    return {uint32_t(hexValue(text.substr(0, 8))), kCrcValue};
}

// The progress values crc32file publishes while it reads a file, for a
// file a worker has already read: the same values in the same order.
void publishReadProgress(uint32_t size) {
    {
        MutexHold hold;
        crcState().crcFraction = 0;
        crcState().crcSizeClass = sizeClassOf(size);
    }
    uint64_t done = 0;
    uint32_t full = size / kChunk;
    for (uint32_t i = 0; i < full; ++i) {
        done += kChunk;
        if ((i + 1) % 10 == 0) {
            MutexHold hold;
            crcState().crcFraction = double(done) / double(size);
        }
    }
    MutexHold hold;
    crcState().crcFraction = 1.0;
}

// Where the CRC of the entry being processed may already be: the workers
// and the entry's job among theirs.
struct Ahead {
    CrcAhead* workers = nullptr;
    std::optional<size_t> job;
};

// The CRC of a file read here: eight digits, or "-1" with a counted
// warning when the file holds less than its listed size now (it shrank
// during the run, or a file system lists more than it gives). Any other
// failure ends the run.
std::string passCrc(const std::string& path, const os::EntryRef& ref, uint32_t size) {
    uint64_t got = 0;
    std::string text = crc32file(path, size, ref, &got);
    static constexpr std::string_view kShort = "*error in crc32file; size:";
    if (text.compare(0, kShort.size(), kShort) == 0) {
        warnMsg(1, "TOLVAN174: %s (listed:%u read:%llu) [-1]:%s\n", "file    CRC  not computed; shorter than listed",
                unsigned(size), static_cast<unsigned long long>(got), path.c_str());
        return "-1";
    }
    if (!text.empty() && text[0] == '*')
        fatalMsg(120, "fatal error during CRC Computation: %s; (%s)", path.c_str(), text.c_str());
    return text.substr(1);
}

// The CRC a worker took of the whole file, opened at its listed size (so
// the file was readable and of that size, as the pass would check).
std::optional<std::string> workerCrc(uint32_t size, const Ahead& ahead) {
    if (!ahead.workers || !ahead.job || ahead.workers->job(*ahead.job).size != size) return std::nullopt;
    std::optional<uint32_t> running = ahead.workers->result(*ahead.job);
    if (!running) return std::nullopt;
    publishReadProgress(size);
    return strf("%08lX", static_cast<unsigned long>(~*running));
}

// The CRC of a file no worker read cleanly, read here (never while a
// worker reads the same file).
std::string strictCrc(const std::string& path, const os::EntryRef& ref, uint32_t size, const Ahead& ahead) {
    if (!ahead.workers) return passCrc(path, ref, size);
    uint64_t key = ahead.job ? ahead.workers->job(*ahead.job).fileKey : CrcAhead::keyOf(path, "");
    return ahead.workers->readAlone(key, [&] { return passCrc(path, ref, size); });
}

// The CRC of a symbolic link: that of its target text, which its size
// counts, whether the target exists or not. A link is never opened.
// "" when the link cannot be read.
std::string linkCrc(const os::EntryRef& ref) {
    std::string target;
    if (os::readLinkText(ref, target) != 0) return {};
    return strf("%08lX", static_cast<unsigned long>(crc32Of(target)));
}

// The file CRC rules that need no file access: true when the field would
// be a computed CRC if the file proves readable.
bool crcWanted(const std::string& path, double size, uint32_t attributes, const SizeRange& range) {
    if (size == 0 || (attributes & os::kAttrLink)) return false;
    if (range.active && size < range.lo) return false;
    if (range.active && range.hasHi && size > range.hi) return false;
    if (crcExcluded(path)) return false;
    return size < kTwoGig;
}

std::string fileCrcField(const std::string& path, const os::EntryRef& ref, uint32_t attributes, double size,
                         bool fileCrcOn, const SizeRange& range, const Ahead& ahead) {
    if (!fileCrcOn) return "-2";
    if (size == 0) return "0";
    if (range.active && size < range.lo) {
        if (mfLetter('R'))
            warnMsg(1, "TOLVAN156: %s /Src:[-3]:%s\n", "file    CRC  not computed; below loEnd of", path.c_str());
        return "-3";
    }
    if (range.active && range.hasHi && size > range.hi) {
        if (mfLetter('R'))
            warnMsg(1, "TOLVAN156: %s /Src:[-3]:%s\n", "file    CRC  not computed' above HiEnd of", path.c_str());
        return "-3";
    }
    if (crcExcluded(path)) {
        if (run().debugTrace) {
            io().stdOut->printf("excluding CRC:%s\n", path.c_str());
            io().stdOut->flush();
        }
        if (mfLetter('X'))
            warnMsg(1, "TOLVAN162: %s /Xr2:[-4]:%s\n", "file CRC not computed; ..................", path.c_str());
        return "-4";
    }
    if (size >= kTwoGig) {
        if (mfLetter('Y'))
            warnMsg(1, "TOLVAN157: %s [-5]:%s\n", "file CRC not computed; >=2gig (>=2*31) in size ", path.c_str());
        return "-5";
    }
    if ((attributes & os::kAttrLink) && ref.valid()) {
        std::string crc = linkCrc(ref);
        if (!crc.empty()) return crc;
    } else if (std::optional<std::string> crc = workerCrc(uint32_t(size), ahead)) {
        return *crc;
    } else if (canReadFile(path, static_cast<int64_t>(size), false, ref) == 1) {
        return strictCrc(path, ref, uint32_t(size), ahead);
    }
    if (mfLetter('C'))
        warnMsg(1, "TOLVAN158: %s [-1]:%s\n", "file    CRC  not computed; data inAccessable   ", path.c_str());
    return "-1";
}

void warnEaCrcUnreadable(const std::string& path) {
    if (mfLetter('B'))
        warnMsg(1, "TOLVAN161: %s [-1]:%s\n", "file ea CRC  not computed; data inAccessable   ", path.c_str());
}

std::string eaCrcField(FileEntry& e, const std::string& path, const os::EntryRef& ref, long eaSize, double size,
                       bool eaCrcOn, long count) {
    if (eaSize == 0) return "0";
    if (eaSize < 0) {
        if (mfLetter('Z'))
            warnMsg(1, "TOLVAN160: %s :[%d] %s\n", "file ea size ...................inAccessable   ", int(eaSize),
                    path.c_str());
        e.eaSize = -1;
        if (!eaCrcOn) return "-2";
        warnEaCrcUnreadable(path);
        return "-1";
    }
    if (!eaCrcOn) return "-2";
    if (idleClass() && count % 10 == 0) os::sleepMs(idleSleepMs() % 100);
    std::string crc = eaCrc(path, eaSize, static_cast<long long>(size), ref);
    if (crc == "-1") warnEaCrcUnreadable(path);
    return crc;
}

}  // namespace

// Files of at least this many bytes are summed by several threads, in
// blocks that each thread takes in turn (so a thread slowed by other work
// leaves more of the file to the rest).
constexpr uint64_t kSplitBytes = 64 * kChunk;
constexpr uint64_t kBlock = 8 * kChunk;

// The running CRC of a whole file summed by up to `threads` threads at
// once, each taking the next block, summing it from 0 and keeping its
// value; the blocks are joined in order. The calling thread publishes the
// fraction done every ten chunks, as the reading in one run does. Nothing
// when a block is short or fails (the caller reads the file again in one
// run and reports what it finds).
std::optional<uint32_t> splitCrc(const os::InFile& f, uint64_t size, unsigned threads) {
    const uint64_t blocks = (size + kBlock - 1) / kBlock;
    std::vector<uint32_t> values(blocks);
    std::atomic<uint64_t> nextBlock{0}, done{0};
    std::atomic<bool> failed{false};
    auto sum = [&](size_t share) {
        os::PageBuffer buf(kChunk);
        uint64_t published = 0;
        for (uint64_t b = 0; !failed.load() && (b = nextBlock.fetch_add(1)) < blocks;) {
            const uint64_t from = b * kBlock, length = std::min(kBlock, size - from);
            uint32_t v = 0;
            for (uint64_t at = 0; at < length;) {
                size_t want = size_t(std::min<uint64_t>(kChunk, length - at));
                if (f.readAt(from + at, buf.data(), want) != long(want)) {
                    failed = true;
                    return;
                }
                v = crc32Update(v, buf.data(), want);
                at += want;
                const uint64_t total = done.fetch_add(want) + want;
                if (share == 0 && total / (10 * kChunk) != published / (10 * kChunk)) {
                    published = total;
                    MutexHold hold;
                    crcState().crcFraction = double(total) / double(size);
                }
            }
            values[b] = v;
        }
    };
    // A share whose thread the system refuses runs on this one.
    os::runShares(size_t(std::min<uint64_t>(threads, blocks)), sum);
    if (failed.load()) return std::nullopt;
    uint32_t running = 0xFFFFFFFFu;
    for (uint64_t b = 0; b < blocks; ++b)
        running = crc32Shift(running, std::min(kBlock, size - b * kBlock)) ^ values[b];
    return running;
}

std::string crc32file(std::string_view path, uint32_t size, const os::EntryRef& ref, uint64_t* bytesRead) {
    std::string out = "*error in crc32file";
    // Reading leaves the file's times as they were unless /Mf2:4 says that
    // a moved access time may stay.
    const bool keepTimes = ov(Opt::Mf2).find('4') == std::string::npos;
    os::InFile f;
    if (openForReading(f, path, ref, keepTimes) != 0) {
        streamWrite(*io().stdErr, strf("%.*s:%s\n", int(path.size()), path.data(), f.lastErrorText().c_str()));
        io().stdErr->flush();
        return out;
    }
    auto closeFile = [&]() { f.close(); };

    // The stream buffer has room for a chunk past its first page boundary.
    char* buf = crcState().readBuffer;
    if (!buf) {
        size_t want = std::min<size_t>(size, kChunk) + os::kPageBytes;
        if (crcState().spareBuffer.size() < want) crcState().spareBuffer.resize(want);
        buf = crcState().spareBuffer.data();
    }
    buf = os::pageAligned(buf);
    {
        MutexHold hold;
        crcState().crcFraction = 0;
        crcState().crcSizeClass = sizeClassOf(size);
    }

    uint32_t running = 0xFFFFFFFFu;
    uint64_t done = 0, partial = 0;
    bool error = false, shortRead = false;
    uint32_t full = size / kChunk;
    // A large file is summed by several threads when the run may use two
    // processors or more and is not in the idle class, whose reads are
    // paced.
    const unsigned threads = std::min(os::usableProcessors(), 8u);
    if (size >= kSplitBytes && threads >= 2 && !idleClass()) {
        if (std::optional<uint32_t> whole = splitCrc(f, size, threads)) {
            running = *whole;
            done = size;
            full = 0;  // nothing left to read
        }
    }
    for (uint32_t i = 0; i < full; ++i) {
        size_t got = readElement(f, buf, kChunk, error);
        if (got < kChunk) {
            partial = got;  // a short element counts as not processed
            shortRead = true;
            break;
        }
        running = crc32Update(running, buf, kChunk);
        done += kChunk;
        if ((i + 1) % 10 == 0) {
            {
                MutexHold hold;
                crcState().crcFraction = double(done) / double(size);
            }
            if (idleClass()) os::sleepMs(idleSleepMs());
        }
    }
    size_t rest = done == size ? 0 : size % kChunk;
    if (!shortRead && !error && rest != 0) {
        size_t got = readElement(f, buf, rest, error);
        if (got == rest) {
            running = crc32Update(running, buf, rest);
            done += rest;
        } else {
            partial = got;
        }
    }
    if (done == size) {
        MutexHold hold;
        crcState().crcFraction = 1.0;
    }
    if (error) {
        streamWrite(*io().stdErr, strf("%.*s:%s\n", int(path.size()), path.data(), f.lastErrorText().c_str()));
        io().stdErr->flush();
        closeFile();
        return out;
    }
    closeFile();
    if (bytesRead) *bytesRead = done + partial;
    if (done == size) return strf(" %08lX", static_cast<unsigned long>(~running));
    return strf("*error in crc32file; size:%d read:%d", int(size), int(done));
}

std::string crc32fileStrict(std::string_view path, uint32_t size) {
    std::string text = crc32file(path, size);
    if (!text.empty() && text[0] == '*')
        fatalMsg(120, "fatal error during CRC Computation: %.*s; (%s)", int(path.size()), path.data(), text.c_str());
    return text.substr(1);
}

int crcPass(Run& run) {
    CrcState& crc = run.crcState.get();
    FoundState& found = run.found.get();
    GatherGlobals& g = run.gathering.get();
    const OptionValues& opts = run.optionValues.get();
    std::time_t start = os::now();
    crc.crcPassSeconds = 0;
    crc.bigFileCount = 0;
    {
        MutexHold hold;
        crc.crcEntriesDone = 0;
    }
    if (found.count == 0) return 0;

    const std::string& src = opts.processed(Opt::Src).empty() ? opts.of(Opt::Src) : opts.processed(Opt::Src);
    SizeRange range = parseCrcRange(src);
    // The gathering's workers are done: what they freed goes back before
    // the per-entry arrays are made.
    os::returnFreeHeap();
    setUpEntryArrays();
    bool fileCrcOn = yesOption(Opt::Fcrc);
    bool eaCrcOn = yesOption(Opt::Ecrc);

    // Files whose CRC will be computed are read ahead by worker threads;
    // not in the idle priority class, whose reads are paced.
    std::optional<CrcAhead> workers;
    unsigned threads = crc.aheadThreads < 0 ? CrcAhead::defaultThreads() : unsigned(crc.aheadThreads);
    if (fileCrcOn && threads > 0 && !idleClass()) {
        std::vector<CrcAhead::Job> jobs;
        for (long i = 0; i < found.count; ++i) {
            FileEntry* e = &found.at(i);
            double size = double(e->size);
            // A large file is left to the pass, which sums it on several
            // threads.
            if (size < double(kSplitBytes) &&
                crcWanted(std::string(e->pDirName) + e->pName, size, e->attributes, range))
                jobs.push_back({e, uint32_t(size), CrcAhead::keyOf(e->pDirName, e->pName)});
        }
        bool restore = opts.of(Opt::Mf2).find('4') == std::string::npos;
        if (jobs.size() > 1) workers.emplace(std::move(jobs), threads, restore);
    }
    size_t nextJob = 0;

    long count = 0;
    std::string path;
    for (long i = 0; i < found.count; ++i) {
        FileEntry* e = &found.at(i);
        ++count;
        Ahead ahead;
        if (workers) {
            ahead.workers = &*workers;
            if (nextJob < workers->jobCount() && workers->job(nextJob).entry == e) {
                ahead.job = nextJob++;
                workers->reach(*ahead.job);
            }
        }
        path.assign(e->pDirName).append(e->pName);
        {
            MutexHold hold;
            ++crc.crcEntriesDone;
            g.activityText.assign("Tot/CRC:").append(path);
        }
        if (fileCrcOn || eaCrcOn) progressCrc(count, long(found.count), double(e->size));
        double size = double(e->size);
        long eaSize = e->eaSize;
        if (size >= kTwoGig) {
            ++crc.bigFileCount;
            if (mfLetter('2'))
                warnMsg(1, "TOLVAN159: %s [size:%14llu]:%s\n", "file size is >= 2 gigabytes ...",
                        static_cast<unsigned long long>(e->size), path.c_str());
        }

        std::string scratch;
        const os::EntryRef ref = entryRefOf(*e, scratch);
        std::string fileCrc = fileCrcField(path, ref, e->attributes, size, fileCrcOn, range, ahead);
        std::string eaCrcText = eaCrcField(*e, path, ref, eaSize, size, eaCrcOn, count);
        auto [fileValue, fileCode] = crcOf(fileCrc);
        e->fileCrc = fileValue;
        e->fileCrcCode = fileCode;
        auto [eaValue, eaCode] = crcOf(eaCrcText);
        e->eaCrc = eaValue;
        e->eaCrcCode = eaCode;
    }
    found.crcPassed = true;
    {
        MutexHold hold;
        crc.crcFraction = 1.0;
    }
    crc.crcPassSeconds = int(os::now() - start);
    return 0;
}

}  // namespace tolvan
