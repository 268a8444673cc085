#include "app/program_entry.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "app/run_normal.h"
#include "base/messages.h"
#include "base/run.h"
#include "base/progress.h"
#include "base/option_values.h"
#include "base/out_files.h"
#include "base/run_state.h"
#include "base/text.h"
#include "config/substitute.h"
#include "gather/dir_requests.h"
#include "monitor/monitor.h"
#include "options/help.h"
#include "os/os.h"
#include "snapshot/snapshot_driver.h"
#include "util/set_dates.h"

namespace tolvan {

void getSysInfo(int argc, char** argv) {
    os::SystemFacts f = os::systemFacts();
    SysInfo& s = run().sys;
    s.facts = f;
    s.argumentText = os::argumentText(argc, argv);
    s.commandLine = os::programPath(argc > 0 ? argv[0] : "tolvan") + s.argumentText;
    s.startPriorityClass = f.priorityClass;
    s.startPriorityLevel = f.priorityLevel;
    s.reqPriorityClass = f.priorityClass;
    s.reqPriorityLevel = f.priorityLevel;
    s.systemVersion = strf("%d.%d.%d", f.kernelMajor, f.kernelMinor, f.kernelPatch);
    os::MemoryLimits limits = os::memoryLimits();
    os::fitAllocatorToAddressSpace();
    s.cgroupMemoryMax = limits.cgroupMax;
    s.addressSpaceLimit = limits.addressSpace;
}

int programMain(int argc, char** argv) {
    // The run's records, fresh, for as long as the run lasts.
    RunScope scope;
    return programRun(scope.run(), argc, argv);
}

int programRun(Run& run, int argc, char** argv) {
    RunState& state = run.run.get();
    try {
        // Run state, output channels and signal handlers.
        state.runMode = 0;
        state.msgCount = 0;
        io().curOut = io().stdOut;
        io().pfOut = io().stdOut;
        io().messageMode = 0;
        os::installSignalHandlers();
        installOutputChecks();
        setStartPathResolver(resolveStartSpec);
        setStartTime(os::now());
        getSysInfo(argc, argv);
        std::string bad = os::loadDriveTable();
        if (!bad.empty()) fatalMsg(110, "tolvanDrives: malformed element '%s'", bad.c_str());
        // Debug traces.
        if (auto dbg = os::getEnv("TOLVAN_DEBUG")) {
            state.debugTrace = 1;
            if (iequals(*dbg, "SPEC")) {
                state.specTraceLevel = 2;
                state.debugTrace = 0;
            } else if (iequals(*dbg, "SPECALL")) {
                state.specTraceLevel = 2;
            }
        }
        if (state.debugTrace) {
            io().stdOut->printf("version=%s\n", kVersion);
            for (const std::string& e : os::environmentEntries())
                io().stdOut->printf("%08lx %s\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(e.c_str())),
                                    e.c_str());
        }
        // Exe path and its split after the last '\'.
        state.exePath = os::programPath(argc > 0 ? argv[0] : "tolvan");
        size_t cut = state.exePath.rfind('\\');
        state.exeDir = cut == std::string::npos ? std::string() : state.exePath.substr(0, cut + 1);
        state.exeName = cut == std::string::npos ? state.exePath : state.exePath.substr(cut + 1);
        // Mode.
        std::string first = argc > 1 ? argv[1] : "";
        // The Linux forms of help and version, in either mode.
        // After "--" every argument is a path, even one named --help.
        for (int i = 1; i < argc; ++i) {
            std::string_view a = argv[i];
            if (a == "--") break;
            if (a == "--help") showUsage(first == "/Sscm");
            if (a == "--version" || a == "-V") showVersion();
        }
        if (first == "/Sscm") {
            state.runMode = 1;
            runSSc(run, argc, argv);
        } else if (first == "/Util") {
            runUtil(run, argc, argv);
        } else {
            runNormal(run);
        }
        // The monitor touches nothing of the run from here on.
        monitorStop();
        // End of program: the end mark, flushes and the output files.
        if (ovc(Opt::Eop) > '0') io().curOut->write("***EndOfProgram***\n");
        io().stdErr->flush();
        os::flushAll();
        if (!io().curOut->isStandardOutput()) io().curOut->close();
        progressEnd();
        closeOutFiles(true);
        os::removeTemporaries();
        return 0;
    } catch (const RunExit& e) {
        progressEnd();
        return finishRun(e.status);
    }
}

int finishRun(int status) {
    // Ending the run may itself fail to write; that failure then is the
    // status (it is reported once only). Every temporary file of the run
    // goes, however it ended.
    monitorStop();
    try {
        os::flushAll();
        closeOutFiles(status == 0);
    } catch (const RunExit& e) {
        status = e.status;
        closeOutFiles(false);
    }
    os::removeTemporaries();
    return status;
}

}  // namespace tolvan
