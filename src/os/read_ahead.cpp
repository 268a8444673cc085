#include "os/read_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "os/layer.h"

namespace tolvan::os {

namespace {

struct Read {
    int rc = kOk;
    std::shared_ptr<Listing> listing;
};

// The workers' run-wide record.
struct Ahead {
    std::mutex mu;
    std::condition_variable work, done;
    struct Job {
        DirRef dir;
        int levels;   // levels below it still to read
    };
    std::deque<Job> todo;                     // the next one at the front
    uint32_t skipAttrs = 0;
    std::unordered_set<DirRef> queued;        // in todo and still wanted
    std::unordered_set<DirRef> busy;          // being read
    std::unordered_map<DirRef, Read> ready;   // read, not yet taken
    std::vector<std::thread> threads;
    int wanted = -1;
    bool stop = false;
    // Wake-ups cost more than reading a small directory: workers are woken
    // only when they are idle and there is work, the walk only for the
    // directory it waits for.
    int idle = 0;
    DirRef awaited = kNoDir;
    bool full = false;   // workers wait for room
    // Read but not taken, at most: bounds the memory the workers hold.
    static constexpr size_t kHeld = 256;
};

Ahead& ahead() {
    static Ahead* a = new Ahead;   // lives until the process ends
    return *a;
}

int machineThreads() {
    unsigned hw = std::thread::hardware_concurrency();
    return hw <= 1 ? 0 : int(std::min(8u, hw - 1));
}

// A directory read as the walk would read it, every entry's facts taken;
// `subdirs` receives the directories below it that the walk enters.
Read readWhole(DirRef dir, bool wantSubdirs, uint32_t skipAttrs, std::vector<DirRef>& subdirs) {
    Read r;
    DirFd d(dir);
    if (d.fd() < 0) {
        r.rc = codeOfListing(d.error());
        return r;
    }
    if (!d.readable()) {
        r.rc = kAccessDenied;
        return r;
    }
    r.rc = readListing(dir, d.fd(), r.listing);
    if (r.rc != kOk) {
        r.listing.reset();
        return r;
    }
    Listing& li = *r.listing;
    for (ListedEntry& e : li.entries) computeEntry(li, e);
    if (wantSubdirs) {
        for (size_t i = 2; i < li.entries.size(); ++i) {
            const ListedEntry& e = li.entries[i];
            if (e.infoOk && (e.info.attributes & kAttrDirectory) && !(e.info.attributes & skipAttrs))
                subdirs.push_back(childDirRef(dir, e.host, false, e.dev, e.ino));
        }
    }
    // Every fact is in: the listing's own descriptor is not needed again.
    ::close(li.fd);
    li.fd = -1;
    return r;
}

void work() {
    Ahead& a = ahead();
    std::unique_lock lock(a.mu);
    for (;;) {
        auto canWork = [&] {
            a.full = a.ready.size() + a.busy.size() >= Ahead::kHeld;
            return a.stop || (!a.todo.empty() && !a.full);
        };
        if (!canWork()) {
            ++a.idle;
            a.work.wait(lock, canWork);
            --a.idle;
        }
        if (a.stop) return;
        Ahead::Job job = a.todo.front();
        a.todo.pop_front();
        const DirRef dir = job.dir;
        // Taken by the walk meanwhile, or met twice.
        if (a.queued.erase(dir) == 0 || a.busy.count(dir) || a.ready.count(dir)) continue;
        a.busy.insert(dir);
        const uint32_t skip = a.skipAttrs;
        lock.unlock();
        std::vector<DirRef> subdirs;
        Read r = readWhole(dir, job.levels > 0, skip, subdirs);
        lock.lock();
        a.busy.erase(dir);
        a.ready[dir] = std::move(r);
        if (a.awaited == dir) a.done.notify_one();
        // Depth first: its subdirectories before what was queued before.
        int added = 0;
        for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) {
            if (a.queued.count(*it) || a.busy.count(*it) || a.ready.count(*it)) continue;
            a.todo.push_front({*it, job.levels - 1});
            a.queued.insert(*it);
            ++added;
        }
        for (int i = 0; i < std::min(added, a.idle); ++i) a.work.notify_one();
    }
}

void startThreads(Ahead& a) {
    if (!a.threads.empty()) return;
    int n = a.wanted < 0 ? machineThreads() : a.wanted;
    for (int i = 0; i < n; ++i) a.threads.emplace_back(work);
}

}  // namespace

void readAheadTree(DirRef root, int levels, uint32_t skipAttrs) {
    Ahead& a = ahead();
    std::lock_guard g(a.mu);
    if (a.wanted == 0 || (a.wanted < 0 && machineThreads() == 0) || root == kNoDir || levels < 0) return;
    startThreads(a);
    a.skipAttrs = skipAttrs;
    if (a.queued.count(root) || a.busy.count(root) || a.ready.count(root)) return;
    a.todo.push_front({root, levels});
    a.queued.insert(root);
    if (a.idle > 0) a.work.notify_one();
}

bool takeReadAhead(DirRef dir, std::shared_ptr<Listing>& out, int& rc) {
    Ahead& a = ahead();
    std::unique_lock lock(a.mu);
    if (a.threads.empty()) return false;
    if (a.busy.count(dir)) {
        a.awaited = dir;
        a.done.wait(lock, [&] { return a.busy.count(dir) == 0; });
        a.awaited = kNoDir;
    }
    auto it = a.ready.find(dir);
    if (it == a.ready.end()) {
        a.queued.erase(dir);   // the walk reads it itself
        return false;
    }
    rc = it->second.rc;
    out = std::move(it->second.listing);
    a.ready.erase(it);
    if (a.full && a.idle > 0) a.work.notify_one();
    return true;
}

void setReadAheadThreads(int threads) {
    Ahead& a = ahead();
    std::lock_guard g(a.mu);
    a.wanted = threads;
}

void stopReadAhead() {
    Ahead& a = ahead();
    std::vector<std::thread> threads;
    {
        std::lock_guard g(a.mu);
        a.stop = true;
        threads.swap(a.threads);
    }
    a.work.notify_all();
    for (std::thread& t : threads) t.join();
    std::lock_guard g(a.mu);
    a.todo.clear();
    a.queued.clear();
    a.ready.clear();
    a.stop = false;
}

}  // namespace tolvan::os
