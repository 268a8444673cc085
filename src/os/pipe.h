// The named pipe: a Unix domain socket of one message per read and write,
// its server end and its client end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "os/process.h"

namespace tolvan::os {

// A named pipe "\PIPE\<name>" is a Unix domain socket of type SOCK_SEQPACKET
// (one message per read and write) named <name> in $XDG_RUNTIME_DIR, or in
// /tmp/tolvan-<uid>/ when that is not set. The socket has mode 0600 and is
// removed when the pipe is closed and when the process ends (normal exit,
// exitNow, Ctrl-C).

// Return codes of the pipe services.
enum : int {
    kBrokenPipe = 109,        // the other end has gone
    kInvalidName = 123,       // not "\PIPE\" and one component
    kNameTooLong = 206,       // the socket path does not fit
    kPipeBusy = 231,          // the pipe exists and serves a client
    kPipeNotConnected = 233,  // no client connected
};

// Host directory of the pipe sockets: $XDG_RUNTIME_DIR when it is set to an
// absolute path, else /tmp/tolvan-<uid>, created with mode 0700 (an existing
// one of ours is set to 0700). Returns 0, or 5 when that directory is a
// link, not a directory, or owned by another user.
int pipeDirectory(std::string& hostDir);
// Creates a host directory with mode 0700, or takes an existing one of ours
// and sets it to 0700. Returns 0, or 5 for a link, a non-directory or a
// directory of another user.
int ensurePrivateDir(const std::string& hostDir);
// Host socket path of a pipe name ("\PIPE\tolvan12" -> <dir>/tolvan12).
int pipeSocketPath(std::string_view pipeName, std::string& hostPath);

// The server end of a one-instance message pipe. create() makes the socket
// (a stale socket of the same name is replaced) and listens; connect()
// waits for one client. The socket keeps listening while a client is
// served, so that the next one waits in the backlog; disconnect() drops the
// client and the next connect() takes the next one. Everything is closed
// and the socket removed on destruction.
class NamedPipe {
  public:
    NamedPipe() = default;
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    int create(std::string_view pipeName);  // 0, 5, 123, 206, 231 or another code
    int connect();                          // waits for a client: 0 or a code
    // Reads one message, at most maxBytes of it (the rest is dropped).
    // Returns 0, or 109 when the client has gone.
    int read(std::string& message, size_t maxBytes);
    // Writes one message; `written` is the byte count. 0, 109 or a code.
    int write(std::string_view message, size_t& written);
    void disconnect();  // drops the client
    void close();       // also removes the socket
    const std::string& socketPath() const { return path_; }

  private:
    int listenFd_ = -1;
    int clientFd_ = -1;
    int slot_ = -1;  // entry of the removal list
    std::string path_;
};

// The client end of a pipe: a tool or a test asking a running tolvan.
class PipeClient {
  public:
    PipeClient() = default;
    ~PipeClient();
    PipeClient(const PipeClient&) = delete;
    PipeClient& operator=(const PipeClient&) = delete;

    // 0, 2 when no such pipe exists, 231 when nobody listens on it.
    int open(std::string_view pipeName);
    // The same for a socket given by its host path.
    int openSocket(const std::string& hostPath);
    // Writes one message and reads the reply (one message of any size),
    // waiting at most timeoutMs. 0, 109, or 640 on time-out.
    int transact(std::string_view query, std::string& reply, int timeoutMs);
    void close();

  private:
    int fd_ = -1;
};

// The private per-user directory of the run (the pipe sockets, the EA
// temporary files): the same directory as pipeDirectory.
int privateDirectory(std::string& hostDir);

// A monitor socket of a running tolvan of this user.
struct MonitorSocket {
    int pid = 0;
    std::string hostPath;
};
// The sockets "tolvan<pid>" of this user in $XDG_RUNTIME_DIR and in
// /tmp/tolvan-<uid>/ whose process is alive, by process id; a process found
// in both directories is listed once, with the socket of the first.
std::vector<MonitorSocket> runningMonitors();

// From process exit on, the exiting thread holds the mutex and never lets
// it go, so that a thread still running cannot read the run's state while
// it is destroyed.
void keepAtExit(RunMutex& mutex);

}  // namespace tolvan::os
