#include "base/pools.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/messages.h"
#include "base/run_state.h"
#include "base/text.h"
#include "os/os.h"
#include "base/run.h"

namespace tolvan {

namespace {

struct Pool {
    os::ReservedRange range;
    size_t next = 0;       // offset of the next free byte
    size_t committed = 0;  // committed bytes from the base
    bool started = false;
};

struct ChunkState {
    std::vector<char*> chunks;
    int index = -1;      // current chunk, none at start
    size_t left = 0;     // bytes left in it
    bool spent = false;  // search pool: no new chunk until reset
};

}  // namespace

// The run holds this record (base/run.h), so it has a name outside the file.
// Everything the two pools keep for the run.
struct PoolState {
    Pool mainPool, schPool;
    ChunkState mainChunks, schChunks;
    PoolStats stats;
    long m0cpyCalls = 0;
};

namespace {

PoolState& ps() { return currentRun().pools.get(); }

// The value of a numeric variable, and its text as typed for the messages
// (a number too large for `v` is shown as the user wrote it).
bool envNumber(const char* name, long& v, std::string& typed) {
    auto s = os::getEnv(name);
    if (!s) return false;
    v = std::strtol(s->c_str(), nullptr, 10);
    typed = *s;
    return true;
}

// The end of a run whose main pool reached its bound: the message and a
// line that names tolvanMem and the megabytes reached.
[[noreturn]] __attribute__((format(printf, 1, 2))) void poolFull(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vstrf(format, args);
    va_end(args);
    text += strf("tolvanMem limit of %u MB reached\n", ps().stats.mainMegs);
    fatalMsg(117, "%s", text.c_str());
}

// Takes bytes from a pool, committing whole megabytes as needed. Returns
// nullptr when the commit fails and `fatal` is off.
char* takeFrom(Pool& p, size_t size, unsigned& counter, const char* message, bool fatal) {
    if (!p.started) {
        p.committed = 0;
        p.started = true;
    }
    while (p.next + size >= p.committed) {
        int rc = p.range.base() ? p.range.commit(p.committed, kMeg) : 87;
        if (rc != 0) {
            if (fatal) poolFull(message, rc);
            return nullptr;
        }
        p.committed += kMeg;
        counter += 1;
    }
    char* r = p.range.base() + p.next;
    p.next += size;
    return r;
}

}  // namespace

const PoolStats& poolStats() { return ps().stats; }

long mainPoolBoundMegs(unsigned long long physical, unsigned long long cgroupMax, unsigned long long addressSpace,
                       unsigned schMegs) {
    unsigned long long least = 0;
    for (unsigned long long figure : {physical, cgroupMax, addressSpace})
        if (figure != 0 && (least == 0 || figure < least)) least = figure;
    if (least == 0) return 1024;
    const unsigned long long headroom = least / 8 + 50000000ULL + static_cast<unsigned long long>(schMegs) * kMeg;
    if (least <= headroom) return 0;
    return long((least - headroom) / kMeg);
}

void setUpPools(bool probeHighMemory) {
    releasePools();
    long v = 0;
    unsigned S = 5;
    std::string typed;
    if (envNumber("tolvanSchMem", v, typed)) {
        if (v < 1 || v > 99) fatalMsg(122, "Error OutOfRange: tolvanSchMem=%s (range is 1 to 99)\n", typed.c_str());
        S = unsigned(v);
    }
    int rc = ps().schPool.range.reserve((S + 1) * kMeg);
    if (rc != 0) fatalMsg(126, "please report allocSchmem rc=%d\n", rc);

    // The main pool follows the machine: its default and the bound of
    // tolvanMem are the memory this process may use, less headroom.
    const long bound = mainPoolBoundMegs(run().sys.facts.totalPhysicalMemory, run().sys.cgroupMemoryMax,
                                         run().sys.addressSpaceLimit, S);
    bool high = false;
    if (probeHighMemory) {
        os::ReservedRange probe;
        high = probe.reserve(4096) == 0;
    }
    if (bound < 20)
        fatalMsg(122, "not enough memory to run tolvan\ntry adjusting environment var tolvanSchMem to its minimum");
    long M = bound;
    if (envNumber("tolvanMem", v, typed)) {
        if (v < 20 || v > bound) {
            if (high)
                fatalMsg(122, "Error1 OutOfRange: tolvanMem=%s (currentRange is 20 to %ld)\n", typed.c_str(), bound);
            fatalMsg(122, "Error2 OutOfRange: tolvanMem=%s (currentRange is 20 to %ld)\n", typed.c_str(), bound);
        }
        M = v;
    }
    rc = ps().mainPool.range.reserve(size_t(M) * kMeg);
    if (rc != 0) fatalMsg(122, "dosAllocMem error megsize request=%ld rc=%d\n", M, rc);
    ps().stats.mainMegs = unsigned(M);
    ps().stats.schMegs = S;
    ps().stats.highMemory = high;
    ps().mainChunks.chunks.assign(size_t(M), nullptr);
    ps().schChunks.chunks.assign(S, nullptr);
}

void releasePools() {
    for (Pool* p : {&ps().mainPool, &ps().schPool}) {
        p->range.release();
        p->next = 0;
        p->committed = 0;
        p->started = false;
    }
    ps().mainChunks = ChunkState{};
    ps().schChunks = ChunkState{};
    ps().stats = PoolStats{};
}

void* intMalloc(size_t size) {
    return takeFrom(ps().mainPool, size, ps().stats.mallocedMegs,
                    "you probably ran out of memory; dosetmem  intMalloc rc = %d\n", true);
}

void* malloc1(size_t size) {
    if (size == 0) return nullptr;
    ChunkState& c = ps().mainChunks;
    if (c.index < 0 || size > c.left) {
        c.index += 1;
        if (size_t(c.index) >= c.chunks.size()) poolFull("your out of memory!! err1 malloc1\n");
        char* chunk = static_cast<char*>(intMalloc(kMeg));
        if (!chunk) poolFull("your out of memory!! err2 %d malloc1\n", c.index);
        c.chunks[size_t(c.index)] = chunk;
        c.left = kMeg;
        if (size > c.left) fatalMsg(117, "please report; mem request too big!!! err3 malloc1\n");
    }
    c.left -= size;
    return c.chunks[size_t(c.index)] + c.left;
}

void* mallocSchStr(size_t size) {
    if (size == 0) return nullptr;
    if (size > kMeg) fatalMsg(117, "PlEASE report err3 mallocSchStr %d\n", int(size));
    ChunkState& c = ps().schChunks;
    if (c.index < 0 || size > c.left) {
        if (c.spent || size_t(c.index + 1) >= c.chunks.size()) {
            c.spent = true;
            return nullptr;
        }
        char* chunk = takeFrom(ps().schPool, kMeg, ps().stats.maxTemSchMem,
                               "you probably ran out of memory intMalloc rc = %d\n", false);
        if (!chunk) {
            c.spent = true;
            return nullptr;
        }
        c.index += 1;
        c.chunks[size_t(c.index)] = chunk;
        c.left = kMeg;
    }
    c.left -= size;
    return c.chunks[size_t(c.index)] + c.left;
}

void resetSchPool() {
    if (ps().schChunks.index >= 0 || ps().schChunks.spent) {
        ps().schPool.next = 0;
        ps().schChunks.left = 0;
        ps().schChunks.index = -1;
        ps().schChunks.spent = false;
    }
}

char* m0cpy(int tag, char* dest, const char* src, int count) {
    ++ps().m0cpyCalls;
    if (count < 0) {
        io().stdOut->printf("PLEASE report dying in m0cpy,cnt=%6d line=%d len=%d\nsrc='%s'\n", int(ps().m0cpyCalls),
                            tag, count, src ? src : "");
        io().stdOut->flush();
        throw RunExit{125};
    }
    if (count > 0) std::memcpy(dest, src, size_t(count));
    dest[count] = '\0';
    return dest;
}

}  // namespace tolvan
