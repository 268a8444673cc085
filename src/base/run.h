// The run: every record one run of the program fills, in one object. The
// program entry, the fuzz harnesses and the test fixture each build a fresh
// Run and install it for its lifetime (RunScope); a subsystem reaches its
// records through the accessor beside each record's type (`found()`,
// `crcState()`), which returns the part of the installed run. A part is
// made the first time it is asked for, so this header names the record
// types without needing their definitions.
//
// The run also holds the table of system calls it makes (os/sys.h): the
// real calls, or a test's double. RunScope puts the run's table in place in
// the system layer and the enclosing run's back at its end, so a double
// never outlives the run it was given to.
//
// What outlives a run stays outside it: the process record below, the
// system layer's own state (the signal thread, the clean-up list, the
// descriptor table, the standard streams) and the monitor's thread record.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "os/process.h"
#include "os/sys.h"

namespace tolvan {

struct RunState;
struct Channels;
struct ProgressLine;
struct PoolState;
struct OutFiles;
struct OptionValues;
struct GatherGlobals;
struct SymbolState;
struct FoundState;
struct DirRequest;
struct ListRequest;
struct ParseState;
struct EaCrcSetup;
struct OptionLists;
struct FieldSettingsStrings;
struct SearchState;
struct DetailState;
struct CrcState;
struct AdmissionState;
struct WalkState;
struct ListState;
struct RecordState;
struct SummaryState;
struct ExportState;
struct ProcessInfoChannel;

// One record of the run, made on first use and destroyed with the run.
// Only the accessor that makes it needs the record's definition. Threads
// of the run (the monitor's, the CRC workers) may be the first to ask: the
// part is published once, and every later look is one load.
template <class T>
class RunPart {
  public:
    RunPart() = default;
    RunPart(const RunPart&) = delete;
    RunPart& operator=(const RunPart&) = delete;
    ~RunPart() {
        if (T* p = p_.load(std::memory_order_acquire)) destroy_(p);
    }
    T& get() {
        T* p = p_.load(std::memory_order_acquire);
        return p ? *p : make();
    }

  private:
    T& make() {
        T* fresh = new T();
        T* expected = nullptr;
        if (p_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
            destroy_ = &destroy;  // read only by the destructor, after the run's threads
            return *fresh;
        }
        delete fresh;
        return *expected;
    }
    static void destroy(T* p) { delete p; }
    std::atomic<T*> p_{nullptr};
    void (*destroy_)(T*) = nullptr;
};

struct Run {
    // The system calls of the run: the real ones unless a test gives its
    // double (useSys). A run inside another starts with the other's.
    const os::Sys* sysCalls = &os::realSys();
    // base
    RunPart<RunState> run;
    RunPart<Channels> io;
    RunPart<ProgressLine> progress;
    RunPart<PoolState> pools;
    RunPart<OutFiles> outFiles;
    RunPart<OptionValues> optionValues;
    // records
    RunPart<GatherGlobals> gathering;
    RunPart<SymbolState> symbols;
    RunPart<FoundState> found;
    RunPart<std::vector<DirRequest>> dirRequests;
    RunPart<std::vector<ListRequest>> listRequests;
    // options
    RunPart<ParseState> parseState;
    RunPart<EaCrcSetup> eaCrcSetup;
    RunPart<OptionLists> optLists;
    RunPart<FieldSettingsStrings> fieldSettings;
    // entry, search, crc
    RunPart<DetailState> details;
    RunPart<SearchState> searchState;
    RunPart<CrcState> crcState;
    // gather
    RunPart<AdmissionState> admission;
    RunPart<WalkState> walkState;
    RunPart<std::vector<std::string>> probeHits;
    // report, export, app
    RunPart<ListState> listState;
    RunPart<RecordState> records;
    RunPart<SummaryState> summaries;
    RunPart<ExportState> exports;
    RunPart<ProcessInfoChannel> processInfo;

    // Clean-up that needs the records' definitions (output files still open
    // are discarded, the pools released) runs at the end of the program
    // entry, not here: a Run only frees memory.
};

// What outlives every run of the process: the run mutex, which the exit
// handler still takes (so that a monitor answer never reads records being
// destroyed) after the run's records are gone. Never destroyed.
struct ProcessRecord {
    os::RunMutex runMutex;
};
ProcessRecord& processRecord();

namespace detail {
// The installed run: set and restored by RunScope only.
inline Run* currentRun = nullptr;
}  // namespace detail

// The run installed by the innermost RunScope.
inline Run& currentRun() { return *detail::currentRun; }

// Builds a fresh run and installs it, and its system calls, for the scope;
// the run installed before, and its calls, come back at its end. Runs
// begin and end while none of the system layer's worker threads runs.
class RunScope {
  public:
    RunScope() : prev_(detail::currentRun) {
        if (prev_) run_.sysCalls = prev_->sysCalls;
        detail::currentRun = &run_;
        os::installSys(run_.sysCalls);
    }
    ~RunScope() {
        detail::currentRun = prev_;
        os::installSys(prev_ ? prev_->sysCalls : nullptr);
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
    Run& run() { return run_; }

  private:
    Run run_;
    Run* prev_;
};

// The current run makes its system calls through `table` from now on
// (nullptr: the real ones), until its end or the next call. Tests give
// their double so; set while none of the layer's worker threads runs.
inline void useSys(const os::Sys* table) {
    Run& r = currentRun();
    r.sysCalls = table ? table : &os::realSys();
    os::installSys(r.sysCalls);
}

}  // namespace tolvan
