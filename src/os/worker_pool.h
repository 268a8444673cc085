// Worker threads of a subsystem: the directory read-ahead, the CRC pass's
// readers, work split into shares. The pool starts the threads through the
// system layer's seam (os::Thread), knows how to make their bodies return
// and joins them; its owner keeps the queue the bodies work from. Where the
// system gives fewer threads, fewer run, and the owner does the rest on the
// calling thread: the same work with the same results.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "os/threads.h"

namespace tolvan::os {

class WorkerPool {
  public:
    // `stopWorkers` makes every body return soon (sets its owner's stop flag
    // and wakes the waiting ones); stop() calls it before joining.
    explicit WorkerPool(std::function<void()> stopWorkers = {});
    ~WorkerPool();  // stop()
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts up to `workers` threads, the i-th running body(i) with i
    // counted from the workers already running, on a stack of stackBytes
    // (0: the system's default). The first thread the system refuses ends
    // the start. Returns how many were started.
    size_t start(size_t workers, const std::function<void(size_t worker)>& body, size_t stackBytes = 0);
    // One more worker running `body`; false when the system refuses it.
    bool add(std::function<void()> body, size_t stackBytes = 0);

    size_t size() const { return threads_.size(); }
    bool empty() const { return threads_.empty(); }

    // Makes the bodies return (the stop hook, when workers run) and joins
    // them; the pool is empty afterwards and may be started again.
    void stop();
    // Joins workers whose bodies return by themselves.
    void join();

    // Workers for the processors the run may use (usableProcessors): that
    // count plus `beyond` (negative for fewer), at most `atMost`; none on a
    // single processor.
    static unsigned forProcessors(int beyond, unsigned atMost);

  private:
    std::function<void()> stopWorkers_;
    std::vector<std::unique_ptr<Thread>> threads_;
};

// Runs body(0) .. body(shares - 1), share 0 on the calling thread and the
// others on threads of their own; a share whose thread the system refuses
// runs on the calling thread after share 0. Returns when every share is
// done. The same work is done whatever the system gives.
void runShares(size_t shares, const std::function<void(size_t share)>& body);

}  // namespace tolvan::os
