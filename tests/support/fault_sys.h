// A double of the system layer's table of raw calls (os::Sys) that wraps
// the real calls and fails chosen ones: by service, by host path or path
// prefix, at the Nth matching call or from the Nth on, with a chosen errno.
// It also has a clock of its own that a test sets or moves on (every clock
// the program reads: the run's times, intervals, the ages of directory
// stamps; none needs sleeping), and reports chosen sizes for chosen files
// (a file of 2 GiB needs no 2 GiB on disk).
// Constructing it gives it to the current run (useSys) as the run's system
// calls; destroying it gives the run the calls it had before. It never
// reaches past the run: the next run (the next test) starts with the real
// calls. Make it while none of the layer's worker threads runs.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <time.h>

namespace tolvan::os {
struct Sys;
}

namespace tolvan::test {

enum class Service {
    Open,
    Close,
    Read,
    Getdents,
    Statx,
    Fstatat,
    Fstat,
    Seek,
    ListXattr,
    GetXattr,
    ThreadCreate,
    Write,
    Fsync,
    Rename,  // its path: the name the file gets
    Unlink,
    Spawn,  // its path: the program started
};

struct Fault {
    Service service = Service::Open;
    // The host path the call is about (a directory listed, a file opened,
    // examined or written, the name a file is renamed to); empty matches
    // every call. Relative names are joined to
    // their directory descriptor's path.
    std::string path;
    bool prefix = false;   // `path` and everything below it
    long nth = 1;          // the matching call (1 is the first) that fails
    bool fromNth = false;  // and every matching call after it
    int error = EIO;
    // The call does its work and succeeds, but leaves errno set to `error`
    // (as a library call may that recovered from a failure inside).
    bool succeedWithErrno = false;
};

class FaultSys {
  public:
    FaultSys();
    ~FaultSys();
    FaultSys(const FaultSys&) = delete;
    FaultSys& operator=(const FaultSys&) = delete;

    void add(const Fault& f);
    // Calls failed so far by the faults added.
    long failed() const;
    // Calls of a service that matched some fault's path so far.
    long matched(Service s) const;

    // The clock `clock` reads `t` from now on (until moved on); the others
    // stay real.
    void setClock(clockid_t clock, struct timespec t);
    // Every clock reads `by` later than it would: the real clocks and the
    // set ones alike.
    void advanceClock(std::chrono::nanoseconds by);

    // The regular file at `path` (with `prefix`, every one below it too) is
    // `size` bytes long as statx, fstat, fstatat and seeking to the end
    // report it; reads stop at that size and give zero bytes past the file's
    // real end, as a sparse file's would.
    void setSize(const std::string& path, bool prefix, int64_t size);

  private:
    const os::Sys* prev_;  // the run's calls before
};

}  // namespace tolvan::test
