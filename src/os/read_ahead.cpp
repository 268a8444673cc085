#include "os/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>
#include <unordered_map>
#include <unordered_set>

#include "os/files.h"
#include "os/layer.h"
#include "os/memory.h"
#include "os/worker_pool.h"

namespace tolvan::os {

namespace {

struct Read {
    int rc = kOk;
    int err = 0;  // errno of a failure
    std::shared_ptr<Listing> listing;
    std::vector<uint32_t> key;  // its place in the walk's order
};

// The workers' run-wide record.
struct Ahead {
    std::mutex mu;
    std::condition_variable work, done;
    // A directory's place in the walk's order: the positions of the
    // directories from the root down to it (the root's is its request's
    // turn). The walk enters directories in the order of these keys.
    using Key = std::vector<uint32_t>;
    struct Job {
        int levels;  // levels below it still to read
        Key key;
        // Its parent's facts as its `..` entry shows them (none for a root).
        std::shared_ptr<const ListedFacts> parent;
    };
    std::map<Key, DirRef> todo;  // in the walk's order
    uint32_t skipAttrs = 0;
    uint32_t roots = 0;                      // trees started so far
    std::unordered_map<DirRef, Job> queued;  // in todo and still wanted
    std::unordered_set<DirRef> busy;         // being read
    std::unordered_map<DirRef, Read> ready;  // read, not yet taken
    std::unordered_set<DirRef> given;        // left to the walk (no descriptor, no memory)
    WorkerPool pool{[this] { stopWorkers(); }};
    int wanted = -1;
    bool stop = false;
    // Wake-ups cost more than reading a small directory: workers are woken
    // only when they are idle and there is work, the walk only for the
    // directory it waits for.
    int idle = 0;
    DirRef awaited = kNoDir;
    bool full = false;  // workers wait for room
    // Read but not taken, at most: bounds the memory the workers hold.
    static constexpr size_t kHeld = 256;
    static constexpr size_t kRefill = 64;  // room that wakes workers held back by the cap
    // File data read ahead for the content search: files up to kFileMax
    // bytes, at most kBytesMax bytes held at once.
    bool content = false;
    bool contentKeepTimes = true;
    std::atomic<size_t> heldBytes{0};
    static constexpr size_t kFileMax = 256 * 1024;
    static constexpr size_t kBytesMax = 64 * 1024 * 1024;

    void stopWorkers() {
        {
            std::lock_guard g(mu);
            stop = true;
        }
        work.notify_all();
    }
};

Ahead& ahead() {
    static Ahead* a = new Ahead;  // lives until the process ends
    return *a;
}

// Reading (statx and xattrs of every entry) takes longer than the walk's
// own work, and the walk waits for it: on a few processors one worker more
// than there are processors keeps them all busy while the walk waits.
int machineThreads() { return int(WorkerPool::forProcessors(1, 8)); }

// The whole data of a regular file of `size` bytes in the directory open
// as `dirfd`, or nothing when it cannot be read cleanly at that size (the
// search then reads it itself and reports what it finds). The bytes count
// against the held data until the last holder lets go.
std::shared_ptr<const std::string> readContent(Ahead& a, int dirfd, const char* name, size_t size) {
    size_t held = a.heldBytes.load(std::memory_order_relaxed);
    do {
        if (held + size > Ahead::kBytesMax) return nullptr;
    } while (!a.heldBytes.compare_exchange_weak(held, held + size, std::memory_order_relaxed));
    auto release = [&a, size] { a.heldBytes.fetch_sub(size, std::memory_order_relaxed); };
    InFile f;
    std::string data(size, '\0');
    char probe;
    if (f.openAt(dirfd, name, a.contentKeepTimes) != kOk || f.openedSize() != int64_t(size) ||
        f.read(data.data(), size) != long(size) || f.read(&probe, 1) != 0) {
        release();
        return nullptr;
    }
    return std::shared_ptr<const std::string>(new std::string(std::move(data)), [release](const std::string* p) {
        release();
        delete p;
    });
}

// A directory read as the walk would read it, every entry's facts taken;
// `subdirs` receives the directories below it that the walk enters.
// `parent` gives its `..` entry; `asParent` receives its own facts as its
// subdirectories' `..` entries show them.
Read readWhole(DirRef dir, bool wantSubdirs, uint32_t skipAttrs, const ListedFacts* parent,
               std::vector<DirRef>& subdirs, std::shared_ptr<const ListedFacts>& asParent) {
    Read r;
    DirFd d(dir);
    if (d.fd() < 0) {
        r.err = d.error();
        r.rc = codeOfListing(r.err);
        return r;
    }
    if (!d.readable()) {
        r.err = EACCES;
        r.rc = kAccessDenied;
        return r;
    }
    // A descriptor this pin has just opened serves the listing itself (one
    // open and close fewer per directory): no one else has read through
    // it, no worker or walk reads this directory meanwhile, and the pin
    // holds until the listing no longer needs a descriptor.
    r.rc = readListing(dir, d.fd(), r.listing, r.err, d.opened());
    if (r.rc != kOk) {
        r.listing.reset();
        return r;
    }
    Listing& li = *r.listing;
    asParent = computeAll(li, parent);
    if (wantSubdirs) {
        for (size_t i = 2; i < li.entries.size(); ++i) {
            const ListedEntry& e = li.entries[i];
            if (e.infoOk && (e.info.attributes & kAttrDirectory) && !(e.info.attributes & skipAttrs))
                subdirs.push_back(childDirRef(dir, e.host, false, e.dev, e.ino));
        }
    }
    Ahead& a = ahead();
    if (a.content) {
        for (size_t i = 2; i < li.entries.size(); ++i) {
            ListedEntry& e = li.entries[i];
            if (!e.infoOk || (e.info.attributes & (kAttrDirectory | kAttrLink)) || e.info.size == 0 ||
                e.info.size > Ahead::kFileMax)
                continue;
            e.content = readContent(a, li.fd, e.host.data(), size_t(e.info.size));  // names are zero-terminated
        }
    }
    // Every fact is in: the descriptor is not needed again (the directory
    // table keeps the borrowed one).
    if (!li.borrowedFd) sys().close(li.fd);
    li.fd = -1;
    li.borrowedFd = false;
    return r;
}

// Queues a directory to be read. Under a.mu.
bool enqueue(Ahead& a, DirRef dir, Ahead::Job job) {
    if (a.queued.count(dir) || a.busy.count(dir) || a.ready.count(dir) || a.given.count(dir)) return false;
    a.todo.emplace(job.key, dir);
    a.queued.emplace(dir, std::move(job));
    return true;
}

// The subdirectories of a directory just read, in the walk's order: the
// workers always take the first directory the walk will enter of those
// not yet read, so what they hold is what the walk needs next. Under a.mu.
void queueBelow(Ahead& a, const std::vector<DirRef>& subdirs, const Ahead::Job& parent,
                const std::shared_ptr<const ListedFacts>& facts) {
    int added = 0;
    for (size_t i = 0; i < subdirs.size(); ++i) {
        Ahead::Job job{parent.levels - 1, parent.key, facts};
        job.key.push_back(uint32_t(i));
        if (enqueue(a, subdirs[i], std::move(job))) ++added;
    }
    for (int i = 0; i < std::min(added, a.idle); ++i) a.work.notify_one();
}

// Reads a queued directory (a.mu held by `lock`, let go while reading) and
// queues the directories below it.
Read readJob(Ahead& a, std::unique_lock<std::mutex>& lock, DirRef dir, const Ahead::Job& job) {
    a.busy.insert(dir);
    const uint32_t skip = a.skipAttrs;
    lock.unlock();
    std::vector<DirRef> subdirs;
    std::shared_ptr<const ListedFacts> facts;
    Read r;
    try {
        r = readWhole(dir, job.levels > 0, skip, job.parent.get(), subdirs, facts);
    } catch (const std::bad_alloc&) {
        // Left to the walk, which says so when it fails there too.
        r = Read{};
        r.rc = kListingFailed;
        r.err = ENOMEM;
        subdirs.clear();
    }
    lock.lock();
    a.busy.erase(dir);
    r.key = job.key;
    queueBelow(a, subdirs, job, facts);
    return r;
}

void workLoop() {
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
        const DirRef dir = a.todo.begin()->second;
        a.todo.erase(a.todo.begin());
        // Taken by the walk meanwhile, or met twice.
        auto q = a.queued.find(dir);
        if (q == a.queued.end() || a.busy.count(dir) || a.ready.count(dir)) continue;
        const Ahead::Job job = std::move(q->second);
        a.queued.erase(q);
        Read r = readJob(a, lock, dir, job);
        // Out of descriptors or memory here is no verdict on the directory:
        // the walk reads it itself.
        if (r.rc == kListingFailed && (r.err == EMFILE || r.err == ENFILE || r.err == ENOMEM)) {
            a.given.insert(dir);
        } else {
            a.ready[dir] = std::move(r);
        }
        if (a.awaited == dir) a.done.notify_one();
    }
}

// Workers the descriptor limit leaves room for: each may hold a few
// descriptors (its directory, the listing, a file read ahead).
int threadsForDescriptors() {
    size_t limit = descriptorLimit();
    return limit <= 24 ? 0 : int(std::min<size_t>(64, (limit - 24) / 4));
}

// A worker that runs out of memory ends: what it held back is read by the
// walk, which is woken in case it waits for it.
void work() {
    try {
        workLoop();
    } catch (const std::bad_alloc&) {
        Ahead& a = ahead();
        std::lock_guard g(a.mu);
        a.done.notify_all();
    }
}

// Starts the workers; those the system will not give (no more threads, no
// memory) are done without: the walk reads what they would have.
void startThreads(Ahead& a) {
    if (!a.pool.empty()) return;
    int n = std::min({a.wanted < 0 ? machineThreads() : a.wanted, kMaxReadAheadThreads, threadsForDescriptors()});
    if (n > 0) a.pool.start(size_t(n), [](size_t) { work(); });
}

}  // namespace

void readAheadTree(DirRef root, int levels, uint32_t skipAttrs) {
    Ahead& a = ahead();
    std::lock_guard g(a.mu);
    if (a.wanted == 0 || (a.wanted < 0 && machineThreads() == 0) || root == kNoDir || levels < 0) return;
    startThreads(a);
    if (a.pool.empty()) return;
    a.skipAttrs = skipAttrs;
    if (enqueue(a, root, Ahead::Job{levels, Ahead::Key{a.roots++}, nullptr}) && a.idle > 0) a.work.notify_one();
}

bool takeReadAhead(DirRef dir, std::shared_ptr<Listing>& out, int& rc, int& err) {
    Ahead& a = ahead();
    std::unique_lock lock(a.mu);
    if (a.pool.empty()) return false;
    if (a.busy.count(dir)) {
        a.awaited = dir;
        a.done.wait(lock, [&] { return a.busy.count(dir) == 0; });
        a.awaited = kNoDir;
    }
    if (a.given.erase(dir)) return false;
    auto it = a.ready.find(dir);
    if (it == a.ready.end()) {
        auto q = a.queued.find(dir);
        if (q == a.queued.end()) return false;  // not in the tree read ahead
        // The walk has caught up with the workers: it reads the directory
        // as a worker would, and the workers go on below it.
        const Ahead::Job job = std::move(q->second);
        a.queued.erase(q);
        a.todo.erase(job.key);
        Read r = readJob(a, lock, dir, job);
        rc = r.rc;
        err = r.err;
        out = std::move(r.listing);
        return true;
    }
    rc = it->second.rc;
    err = it->second.err;
    out = std::move(it->second.listing);
    if (a.ready.size() >= Ahead::kHeld) {
        // Directories before this one in the walk's order that it passed by
        // are never taken: they must not hold the workers back.
        const Ahead::Key at = std::move(it->second.key);
        std::erase_if(a.ready, [&](const auto& r) { return r.second.key < at; });
    }
    a.ready.erase(dir);
    // Workers held back by the cap go on once there is room for a batch:
    // waking one for every listing taken would cost more than it reads.
    if (a.full && a.idle > 0 && a.ready.size() + a.busy.size() + Ahead::kRefill <= Ahead::kHeld) {
        a.full = false;
        a.work.notify_all();
    }
    return true;
}

void setReadAheadThreads(int threads) {
    Ahead& a = ahead();
    std::lock_guard g(a.mu);
    a.wanted = threads < 0 ? -1 : std::min(threads, kMaxReadAheadThreads);
}

void setReadAheadContent(bool on, bool keepTimes) {
    Ahead& a = ahead();
    std::lock_guard g(a.mu);
    a.content = on;
    a.contentKeepTimes = keepTimes;
}

void stopReadAhead() {
    Ahead& a = ahead();
    a.pool.stop();
    std::lock_guard g(a.mu);
    a.todo.clear();
    a.queued.clear();
    a.ready.clear();
    a.given.clear();
    a.stop = false;
}

}  // namespace tolvan::os
