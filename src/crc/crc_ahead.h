// Computes the file CRCs of the CRC pass ahead of time in a few worker
// threads. The pass itself stays sequential: it asks for each entry's
// result in list order and takes over any file no worker has started.
// Workers print nothing and publish no progress; a file they could not read
// cleanly is left to the pass, which reads it again the ordinary way.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/worker_pool.h"
#include "records/found_list.h"

namespace tolvan {

class CrcAhead {
  public:
    struct Job {
        const FileEntry* entry = nullptr;
        uint32_t size = 0;
        uint64_t fileKey = 0;  // hash of the path
    };

    // Starts `threads` workers over the jobs (in list order); those the
    // system will not give are done without (the pass reads their files).
    // `restoreTimes` leaves each file's times as they were, as the pass does.
    CrcAhead(std::vector<Job> jobs, unsigned threads, bool restoreTimes);
    ~CrcAhead();  // stops and joins the workers
    CrcAhead(const CrcAhead&) = delete;
    CrcAhead& operator=(const CrcAhead&) = delete;

    size_t jobCount() const { return jobs_.size(); }
    const Job& job(size_t j) const { return jobs_[j]; }

    // The pass has reached job j: no worker starts it from now on, and the
    // workers may run a little further ahead.
    void reach(size_t j);
    // The finished (uncomplemented) running CRC of job j when a worker read
    // the whole file cleanly; waits while a worker is at it. Nothing when
    // the pass must read the file itself.
    std::optional<uint32_t> result(size_t j);
    // Runs `read` for a file the pass reads itself, never at the same time
    // as a worker reading the same file (interleaved reads would let one
    // of them save a moved access time).
    template <class F>
    auto readAlone(uint64_t fileKey, F&& read) {
        Guard g(*this, fileKey);
        return read();
    }

    // Hash of a path as spelled (names that differ only in case are
    // different files).
    static uint64_t keyOf(std::string_view dir, std::string_view name);
    // Worker count for the processors the run may use: one fewer than
    // those (the pass itself runs on one), at most 8; none on one.
    static unsigned defaultThreads();

  private:
    enum class State : uint8_t { Pending, Worker, Pass, Done };
    struct Slot {
        State state = State::Pending;
        bool ok = false;
        uint32_t running = 0;
    };
    struct Guard {
        Guard(CrcAhead& a, uint64_t key);
        ~Guard();
        CrcAhead& ahead;
        uint64_t key;
    };

    void work();
    bool busy(uint64_t key) const;  // under mu_
    void leave(uint64_t key);       // under mu_

    std::vector<Job> jobs_;
    std::vector<Slot> slots_;
    bool restore_;
    size_t window_;
    std::mutex mu_;
    std::condition_variable workCv_, doneCv_;
    size_t next_ = 0;     // next job a worker looks at
    size_t reached_ = 0;  // job the pass is at
    bool stop_ = false;
    unsigned idle_ = 0;               // workers waiting for the window
    unsigned waiters_ = 0;            // pass threads waiting for a result or a file
    std::vector<uint64_t> inFlight_;  // keys of the files being read
    os::WorkerPool workers_;          // last: stopped and joined first
};

}  // namespace tolvan
