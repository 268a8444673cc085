// Worker threads of a subsystem, started through os::Thread and joined on
// stop or destruction.
#include "os/worker_pool.h"

#include <algorithm>

#include "os/layer.h"
#include "os/memory.h"

namespace tolvan::os {

WorkerPool::WorkerPool(std::function<void()> stopWorkers) : stopWorkers_(std::move(stopWorkers)) {}

WorkerPool::~WorkerPool() { stop(); }

size_t WorkerPool::start(size_t workers, const std::function<void(size_t worker)>& body, size_t stackBytes) {
    size_t started = 0;
    // `first` is read once, before add() lengthens threads_: with 2 workers running, start(3)
    // gives the bodies 2, 3 and 4.
    for (const size_t first = threads_.size(); started < workers; ++started) {
        if (!add([body, i = first + started] { body(i); }, stackBytes)) break;
    }
    return started;
}

bool WorkerPool::add(std::function<void()> body, size_t stackBytes) {
    auto t = std::make_unique<Thread>();
    if (t->start(std::move(body), stackBytes) != kOk) return false;
    threads_.push_back(std::move(t));
    return true;
}

void WorkerPool::stop() {
    // Without workers the stop hook is not called, so the destructor does nothing more after an
    // explicit stop().
    if (threads_.empty()) return;
    if (stopWorkers_) stopWorkers_();
    join();
}

void WorkerPool::join() {
    for (auto& t : threads_) t->join();
    threads_.clear();
}

unsigned WorkerPool::forProcessors(int beyond, unsigned atMost) {
    const unsigned usable = usableProcessors();
    if (usable <= 1) return 0;
    // Reckoned in long so that a negative `beyond` cannot wrap: 4 usable, beyond -1 and atMost 8
    // give 3, beyond -6 gives 0.
    return unsigned(std::clamp<long>(long(usable) + beyond, 0, long(atMost)));
}

void runShares(size_t shares, const std::function<void(size_t share)>& body) {
    WorkerPool pool;
    std::vector<size_t> refused;
    for (size_t w = 1; w < shares; ++w) {
        // The reference to `body` stays valid because the started threads are joined before
        // runShares returns.
        if (!pool.add([&body, w] { body(w); })) refused.push_back(w);
    }
    if (shares > 0) body(0);
    for (size_t w : refused) body(w);
    pool.join();
}

}  // namespace tolvan::os
