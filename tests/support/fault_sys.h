// A double of the system layer's table of raw calls (os::Sys) that wraps
// the real calls and fails chosen ones: by service, by host path or path
// prefix, at the Nth matching call or from the Nth on, with a chosen errno.
// Constructing it installs it; destroying it puts the real calls back.
// Install it while none of the layer's worker threads runs.
#pragma once

#include <cerrno>
#include <string>
#include <vector>

namespace tolvan::test {

enum class Service { Open, Close, Read, Getdents, Statx, Fstatat, Fstat, ListXattr, GetXattr, ThreadCreate };

struct Fault {
    Service service = Service::Open;
    // The host path the call is about (a directory listed, a file opened or
    // examined); empty matches every call. Relative names are joined to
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
};

}  // namespace tolvan::test
