#include "crc/crc_ahead.h"

#include <algorithm>
#include <cstdint>

#include "crc/crc32.h"
#include "entry/entry_details.h"
#include "os/os.h"

namespace tolvan {

namespace {

constexpr size_t kChunk = 1048576;

// The running CRC of a file's first `size` bytes, read as the pass reads
// it, or nothing when any step failed: the pass then reads the file itself
// and reports what it finds.
std::optional<uint32_t> readQuiet(const FileEntry& e, uint32_t size, bool keepTimes, char* buf) {
    std::string scratch;
    const os::EntryRef ref = entryRefOf(e, scratch);
    os::InFile f;
    if (openForReading(f, std::string(e.pDirName) + e.pName, ref, keepTimes) != 0) return std::nullopt;
    // A file whose size is not the listed one any more is the pass's to
    // report.
    if (f.openedSize() != int64_t(size)) return std::nullopt;
    uint32_t running = 0xFFFFFFFFu;
    uint64_t done = 0;
    bool complete = true;
    while (done < size) {
        size_t want = size_t(std::min<uint64_t>(kChunk, size - done));
        long got = f.read(buf, want);
        if (got > 0) {
            running = crc32Update(running, buf, size_t(got));
            done += uint64_t(got);
        }
        if (got < 0 || size_t(got) < want) {
            complete = false;
            break;
        }
    }
    f.close();
    if (!complete) return std::nullopt;
    return running;
}

}  // namespace

uint64_t CrcAhead::keyOf(std::string_view dir, std::string_view name) {
    uint64_t h = 14695981039346656037ull;
    auto mix = [&](std::string_view s) {
        for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    };
    // No separator goes between the parts, so a whole path with an empty name hashes the same as
    // its directory and name apart; strictCrc relies on this.
    mix(dir);
    mix(name);
    return h;
}

unsigned CrcAhead::defaultThreads() { return os::WorkerPool::forProcessors(-1, 8); }

CrcAhead::CrcAhead(std::vector<Job> jobs, unsigned threads, bool restoreTimes)
    : jobs_(std::move(jobs)),
      slots_(jobs_.size()),
      restore_(restoreTimes),
      window_(64 * size_t(std::max(threads, 1u))),
      workers_([this] {
          {
              std::lock_guard<std::mutex> lk(mu_);
              stop_ = true;
          }
          workCv_.notify_all();
      }) {
    // Every reader's key fits without growing: a worker never allocates
    // with a file marked as its own.
    inFlight_.reserve(threads + 2);
    workers_.start(threads, [this](size_t) { work(); });
}

CrcAhead::~CrcAhead() { workers_.stop(); }

bool CrcAhead::busy(uint64_t key) const {
    return std::find(inFlight_.begin(), inFlight_.end(), key) != inFlight_.end();
}

void CrcAhead::leave(uint64_t key) {
    auto it = std::find(inFlight_.begin(), inFlight_.end(), key);
    if (it != inFlight_.end()) inFlight_.erase(it);
}

void CrcAhead::work() {
    os::PageBuffer space(kChunk);
    char* buf = space.data();
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        if (!(stop_ || next_ >= jobs_.size() || next_ < reached_ + window_)) {
            ++idle_;
            workCv_.wait(lk, [&] { return stop_ || next_ >= jobs_.size() || next_ < reached_ + window_; });
            --idle_;
        }
        if (stop_ || next_ >= jobs_.size()) return;
        size_t j = next_++;
        Slot& slot = slots_[j];
        const Job& job = jobs_[j];
        // A file another thread is reading is left to the pass.
        if (slot.state != State::Pending || busy(job.fileKey)) continue;
        slot.state = State::Worker;
        inFlight_.push_back(job.fileKey);
        lk.unlock();
        std::optional<uint32_t> r;
        try {
            r = readQuiet(*job.entry, job.size, restore_, buf);
        } catch (...) {
            r.reset();
        }
        lk.lock();
        leave(job.fileKey);
        slot.ok = r.has_value();
        slot.running = r.value_or(0);
        slot.state = State::Done;
        if (waiters_ > 0) doneCv_.notify_all();
    }
}

void CrcAhead::reach(size_t j) {
    // Waking needs half the window free: with window_ 256 and next_ 256, it starts at job 128.
    bool wake;
    {
        std::lock_guard<std::mutex> lk(mu_);
        reached_ = j;
        if (slots_[j].state == State::Pending) slots_[j].state = State::Pass;
        // Idle workers wait for the window to move on; waking them for
        // every step would cost more than the small files they read.
        wake = idle_ > 0 && next_ < jobs_.size() && next_ + window_ / 2 <= reached_ + window_;
    }
    if (wake) workCv_.notify_all();
}

std::optional<uint32_t> CrcAhead::result(size_t j) {
    std::unique_lock<std::mutex> lk(mu_);
    ++waiters_;
    // A failed read also ends in Done, so this wait finishes and ok decides.
    doneCv_.wait(lk, [&] { return slots_[j].state != State::Worker; });
    --waiters_;
    if (slots_[j].state == State::Done && slots_[j].ok) return slots_[j].running;
    return std::nullopt;
}

CrcAhead::Guard::Guard(CrcAhead& a, uint64_t k) : ahead(a), key(k) {
    std::unique_lock<std::mutex> lk(ahead.mu_);
    ++ahead.waiters_;
    ahead.doneCv_.wait(lk, [&] { return !ahead.busy(key); });
    --ahead.waiters_;
    ahead.inFlight_.push_back(key);
}

CrcAhead::Guard::~Guard() {
    {
        std::lock_guard<std::mutex> lk(ahead.mu_);
        ahead.leave(key);
    }
    ahead.doneCv_.notify_all();
}

}  // namespace tolvan
