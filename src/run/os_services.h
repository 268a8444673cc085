// The one layer through which tolvan reaches the operating system.
//
// The rest of the program speaks its own path syntax (drive letter, colon,
// `\` between components) and the original system's services: directory
// search one entry at a time with attribute words and packed dates, path
// information at several levels, full names, the drive map, current
// directories, process and system information, the console, reserved
// memory, the run mutex, sleeps, priorities, Ctrl-C, the named pipe and
// threads. This header declares those services; os_services_posix.cpp
// implements them for Linux. No other module calls the C library's file,
// time or process functions.
//
// Return codes are the original ones, as the callers test them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::os {

// Return codes of the original services.
enum : int {
    kOk = 0,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kAccessDenied = 5,
    kNoMoreFiles = 18,
    kNotReady = 21,
    kInvalidParameter = 87,
    kInvalidLevel = 124,
};

// Attribute word bits.
enum : uint32_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
    kAttrLink = 0x0400,
};

// Packed date: (year-1980)<<9 | month<<5 | day. Packed time:
// hours<<11 | minutes<<5 | seconds/2.
struct PackedStamp {
    uint16_t date = 0;
    uint16_t time = 0;
};

int packedYear(uint16_t date);    // 1980 + bits 9-15
int packedMonth(uint16_t date);   // bits 5-8
int packedDay(uint16_t date);     // bits 0-4
int packedHours(uint16_t time);   // bits 11-15
int packedMinutes(uint16_t time); // bits 5-10
int packedSeconds(uint16_t time); // 2 * bits 0-4

// Packs a host time (seconds since the epoch) in local time; years outside
// 1980..2107 are clamped to 1980-01-01 00:00:00 and 2107-12-31 23:59:58.
PackedStamp packLocalTime(std::time_t t);

// One directory entry or one path's information (the large EA-size level,
// which carries everything the other levels carry).
struct FileInfo {
    std::string name;          // entry name (find results only), program-side
    PackedStamp creation;
    PackedStamp lastAccess;
    PackedStamp lastWrite;
    uint64_t size = 0;         // 0 for directories
    uint64_t allocation = 0;
    uint32_t attributes = 0;
    uint32_t eaListSize = 4;   // 4 without EAs, else 2 x image size
};

// A directory search in progress (find first / find next / find close).
// Closing happens when the object goes away.
class DirSearch {
public:
    DirSearch();
    ~DirSearch();
    DirSearch(DirSearch&&) noexcept;
    DirSearch& operator=(DirSearch&&) noexcept;
    DirSearch(const DirSearch&) = delete;
    DirSearch& operator=(const DirSearch&) = delete;

    // Starts a search for a program-side path whose last component is the
    // pattern. Returns 0 with the first entry in `out`; 18 when nothing
    // matches, 2 for an empty pattern, 3 for a missing directory (or a file,
    // a UNC path, an unmapped drive), 5 for an unreadable one. Entries come
    // `.` and `..` first, then by upper-cased name; links are never
    // followed; entries with hidden, system or directory bits outside the
    // mask are left out.
    int findFirst(std::string_view searchPath, uint32_t attrMask, FileInfo& out);
    // Next entry: 0, or 18 when there are no more.
    int findNext(FileInfo& out);
    void close();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// True when `name` matches `pattern` by the original rules, without regard
// to case: `*` any run, `?` any one character (nothing at the end of a name
// or before a `.`), `*.*` every name, a pattern ending in `.` names without
// an extension.
bool matchPattern(std::string_view pattern, std::string_view name);

// Path information of a program-side path (a trailing `\` is allowed for
// directories and roots; links are followed). Returns 0, 2, 3 or 5; a bare
// drive ("D:") gives 3.
int queryPathInfo(std::string_view path, FileInfo& out);

// Fully qualified name: absolute against the current drive and directory,
// `.` and `..` resolved, doubled separators removed, existing components
// spelled as stored. Returns 0, or 3 for a path that cannot be made
// absolute (bad drive, UNC).
int queryFullName(std::string_view path, std::string& out);

// Writes the attribute word (read-only to the owner's write permission,
// hidden, system and archive to user.DOSATTRIB; 0 removes it).
int setAttributes(std::string_view path, uint32_t attributes);
// Puts back last-access and last-write times from `info` (both stamps); a
// time that already packs to its stamp is left unchanged.
int setTimes(std::string_view path, const FileInfo& info);
// Changes only the last-write time.
int setLastWrite(std::string_view path, PackedStamp stamp);

// Host path of a program-side path (drive table, case-insensitive lookup,
// `/` in components shown back as `\` in host names). Empty when the drive
// is not mapped or the path is UNC.
std::string toHostPath(std::string_view programPath);
// Program-side path of an absolute host path.
std::string toProgramPath(std::string_view hostPath);

// Drive table, sorted by letter. Letters are upper case; `C` is the host
// root unless tolvanDrives maps it elsewhere.
struct DriveMapping {
    char letter;
    std::string hostDir;
};
// Reads tolvanDrives. Returns an empty text, or the malformed element.
std::string loadDriveTable();
const std::vector<DriveMapping>& driveTable();

// Current drive number (1 = A) and the bit map of existing drives (bit 0 A).
int queryCurrentDisk(int& drive, uint32_t& driveMap);
// Current directory of a drive (1 = A, 0 = current) without drive and
// leading `\` ("" for the root). Returns 0 or 15 (invalid drive).
int queryCurrentDir(int drive, std::string& out);

// File-system name of the mount holding the drive's host directory,
// upper-cased. Returns 0, or 15 for an unmapped drive, 21 when the
// directory is missing.
int queryFsName(char letter, std::string& out);
// Type of the mount that holds a host path, from a /proc/self/mountinfo
// text: the longest mount point, the later of two on the same point. Empty
// when none holds it.
std::string mountTypeFor(std::string_view mountinfo, std::string_view hostPath);
struct FsAllocation {
    uint32_t sectorsPerUnit = 0;
    uint64_t totalUnits = 0;
    uint64_t availableUnits = 0;
    uint32_t bytesPerSector = 0;
};
// Drive 0 is the current one. Return 0, 15 for an unmapped drive, 67 when
// the drive's host directory is gone.
int queryFsAllocation(int drive, FsAllocation& out);
struct FsVolume {
    uint32_t serial = 0;
    std::string label;
};
int queryFsVolume(int drive, FsVolume& out);

// Reads a file's data sequentially (binary); closed on destruction.
class InFile {
public:
    InFile() = default;
    ~InFile();
    InFile(InFile&&) noexcept;
    InFile& operator=(InFile&&) noexcept;
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;

    int open(std::string_view programPath);  // 0 or an error code
    bool isOpen() const { return fd_ >= 0; }
    // Reads up to n bytes; returns bytes read, 0 at the end, -1 on error.
    long read(void* buf, size_t n);
    // Reads one line of at most n-1 bytes including its line feed into buf
    // (zero-terminated); returns the byte count, 0 at the end, -1 on error.
    long readLine(char* buf, size_t n);
    int64_t seekEnd();             // size, or -1
    int64_t tell() const { return pos_; }
    void close();
    // Last system error text (strerror) of a failed call.
    std::string lastErrorText() const { return lastError_; }

private:
    int fd_ = -1;
    int64_t pos_ = 0;
    std::string lastError_;
    std::vector<char> buf_;   // line-read buffer
    size_t bufStart_ = 0, bufEnd_ = 0;
};

// True when the file can be opened for reading.
bool fileExists(std::string_view programPath);

// Output streams: standard output, standard error, the console, a file, or
// a memory buffer for tests. Writes are buffered; a failed write or flush
// is reported by the return value.
class OutStream {
public:
    enum class Kind { StdOut, StdErr, Console, File, Memory };

    static OutStream& standardOutput();
    static OutStream& standardError();
    static OutStream& console();   // /dev/tty when writable, else stderr

    // Opens a file (program-side name) for writing from empty or for
    // appending. nullptr on failure.
    static std::unique_ptr<OutStream> openFile(std::string_view programPath, bool append);
    // Creates a new file exclusively (O_EXCL, never through a link).
    static std::unique_ptr<OutStream> createNew(std::string_view programPath);
    static std::unique_ptr<OutStream> memory();

    ~OutStream();
    OutStream(const OutStream&) = delete;
    OutStream& operator=(const OutStream&) = delete;

    bool write(std::string_view text);
    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool flush();
    void close();
    Kind kind() const { return kind_; }
    bool isStandardOutput() const { return kind_ == Kind::StdOut; }
    // Memory streams: the text written so far.
    const std::string& text() const { return mem_; }
    void clearText() { mem_.clear(); }
    // Sets the stream's buffer size (the CRC pass and large reports).
    void setBufferSize(size_t bytes);

    OutStream(Kind kind, std::FILE* f);

private:
    Kind kind_;
    std::FILE* file_ = nullptr;
    std::string mem_;
    std::vector<char> buffer_;
    bool used_ = false;   // written to since opened (buffer size fixed then)
};

// Flushes every open output stream.
void flushAll();

// Process and system information.
struct SystemFacts {
    int pid = 0;
    int kernelMajor = 0, kernelMinor = 0, kernelPatch = 0;
    uint64_t totalPhysicalMemory = 0;
    uint64_t maxPrivateMemory = 0;   // address-space limit, or physical memory
    uint32_t maxWait = 0, minSlice = 0, maxSlice = 0;
    char bootDrive = 'C';
    int priorityClass = 2;           // 1 idle, 2 regular
    int priorityLevel = 0;
};
SystemFacts systemFacts();

// The argument text: every argument preceded by one blank; an argument with
// a blank or tab and no quote character is written inside double quotes.
std::string argumentText(int argc, char** argv);

// Program's own path in program syntax (from /proc/self/exe, else argv0).
std::string programPath(const char* argv0);

// Environment.
std::optional<std::string> getEnv(const char* name);
std::vector<std::string> environmentEntries();   // "NAME=value" in order
// The host's PATH seen through the layer: its `:`-separated host
// directories as `;`-separated program paths ("" when PATH is unset).
std::string searchPathText();
// BEGIN_LIBPATH (begin) / END_LIBPATH: none on Linux, always unset.
std::optional<std::string> extLibpath(bool begin);

// Time.
std::time_t now();
int hundredths();   // hundredths of the current second
// strftime of a local time.
std::string formatLocalTime(std::time_t t, const char* format);

// Sleeping and yielding.
void sleepMs(unsigned ms);

// Thread priority of the calling thread: class 1 idle (SCHED_IDLE), classes
// 2 to 4 regular (SCHED_OTHER), 0 no change; the delta moves the recorded
// level within 0..31 (shown only). Returns 0 or an error code.
int setThreadPriority(int priorityClass, int delta);

// Ctrl-C: writes the TOLVAN116 text to the console and ends with 116.
void installCtrlCHandler();

// The run mutex with the original request/release return codes.
class RunMutex {
public:
    int request();   // 0 or an error code
    int release();   // 288 when the calling thread does not own it
private:
    // Owned recursively, as the original mutex semaphores are.
    std::recursive_mutex m_;
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0;
};

// A reserved address range committed a megabyte at a time.
class ReservedRange {
public:
    ReservedRange() = default;
    ~ReservedRange();
    ReservedRange(const ReservedRange&) = delete;
    ReservedRange& operator=(const ReservedRange&) = delete;
    int reserve(size_t bytes);          // 0 or an error code
    int commit(size_t offset, size_t bytes);
    void release();
    char* base() const { return base_; }
    size_t size() const { return size_; }
private:
    char* base_ = nullptr;
    size_t size_ = 0;
};

// Extended attributes: the EA image of a file (4-byte total length, then
// per EA flag, name length, value length, name, zero byte, value).
// Returns 0 (a file without EAs gives the 4-byte image), or non-zero when the
// EAs cannot be read.
int readEaImage(std::string_view programPath, std::string& image);

// Runs a program synchronously with an argument vector (no shell); the
// child's standard error goes to /dev/null. Returns 0 when it ran.
int runProgram(const std::vector<std::string>& argv);

// Copies data, user xattrs and times; fails when the xattrs cannot be
// copied. Returns 0 or an error code.
int copyWithEas(std::string_view from, std::string_view to);
// Deletes a file. Returns 0 or an error code.
int forceDelete(std::string_view programPath);
// Creates an empty file exclusively (never through a link).
int createExclusive(std::string_view programPath);

// Ends the process at once with a status, nothing flushed (the pipe sockets
// are removed).
[[noreturn]] void exitNow(int status);

// ----- named pipe and threads ---------------------------------------------------------
//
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
// (a stale socket of the same name is replaced), connect() waits for one
// client and stops listening, so that a second client is refused while the
// first is served. Everything is closed and the socket removed on
// destruction.
class NamedPipe {
public:
    NamedPipe() = default;
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    int create(std::string_view pipeName);   // 0, 5, 123, 206, 231 or another code
    int connect();                           // waits for a client: 0 or a code
    // Reads one message, at most maxBytes of it (the rest is dropped).
    // Returns 0, or 109 when the client has gone.
    int read(std::string& message, size_t maxBytes);
    // Writes one message; `written` is the byte count. 0, 109 or a code.
    int write(std::string_view message, size_t& written);
    void disconnect();                       // drops the client
    void close();                            // also removes the socket
    const std::string& socketPath() const { return path_; }

private:
    int listenFd_ = -1;
    int clientFd_ = -1;
    int slot_ = -1;                          // entry of the removal list
    std::string path_;
};

// The client end of a pipe: a tool or a test asking a running tolvan.
class PipeClient {
public:
    PipeClient() = default;
    ~PipeClient();
    PipeClient(const PipeClient&) = delete;
    PipeClient& operator=(const PipeClient&) = delete;

    // 0, 2 when no such pipe exists, 231 when it serves another client.
    int open(std::string_view pipeName);
    // Writes one message and reads the reply (one message of any size),
    // waiting at most timeoutMs. 0, 109, or 640 on time-out.
    int transact(std::string_view query, std::string& reply, int timeoutMs);
    void close();

private:
    int fd_ = -1;
};

// From process exit on, the exiting thread holds the mutex and never lets
// it go, so that a thread still running cannot read the run's state while
// it is destroyed.
void keepAtExit(RunMutex& mutex);

// A thread with a stack size of its own (std::thread cannot set one).
// A started thread that is neither joined nor detached is joined on
// destruction.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the body on a stack of stackBytes (at least the system's
    // minimum). Returns 0, 8 (no memory), 164 (no more threads) or another
    // code.
    int start(std::function<void()> body, size_t stackBytes);
    void join();
    void detach();
    // Priority of this thread as setThreadPriority gives the calling one:
    // the class picks the policy, the delta moves the recorded level. The
    // thread's nice value is set one below the caller's when it ranks above
    // the caller (class, then level), one above when below: best effort, an
    // unprivileged process usually cannot lower it.
    int setPriority(int priorityClass, int delta);
    int priorityClass() const;
    int priorityLevel() const;
    int niceValue() const;   // the thread's nice value now

    struct State;

private:
    std::shared_ptr<State> state_;
    bool joinable_ = false;
};

}  // namespace tolvan::os
