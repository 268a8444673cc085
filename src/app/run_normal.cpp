/*
 * Carries a normal run through its phases: pools, symbols, parse, outputs, gathering, CRC pass,
 * reports and closing lines. The order in runNormal is the contract, since the outputs depend on
 * the parsed requests and the closing lines on streams that are still open. The helpers before it
 * write the process information, verbose and option dump texts from the run's settled settings.
 * The process information channel is chosen once at the start and kept in the run for the final
 * record. A run that ends early leaves by the RunExit that endRun throws, not by a return value.
 */
#include "app/run_normal.h"

#include <cstdio>

#include "base/messages.h"
#include "base/option_values.h"
#include "base/out_files.h"
#include "base/pools.h"
#include "base/progress.h"
#include "base/run_lines.h"
#include "base/run_state.h"
#include "base/text.h"
#include "config/symbols.h"
#include "crc/crc_pass.h"
#include "drives/drives.h"
#include "export/exports.h"
#include "export/html_gathering.h"
#include "gather/dir_requests.h"
#include "gather/gather_driver.h"
#include "monitor/monitor.h"
#include "options/cmdline.h"
#include "options/help.h"
#include "options/value_lists.h"
#include "options/value_parsers.h"
#include "os/os.h"
#include "records/found_list.h"
#include "records/gather_state.h"
#include "report/list_processing.h"
#include "report/list_requests.h"
#include "search/content_search.h"
#include "base/run.h"

namespace tolvan {

// The run holds this record (base/run.h), so it has a name outside the file.
// The stream and digit of the /Pi records, kept from start to end record.
struct ProcessInfoChannel {
    os::OutStream* stream = nullptr;
    // With '0' and no stream, piWrite writes nothing, which is the state before processInfoStart.
    char digit = '0';
};

namespace {

// Looked up through the current run, so the channel belongs to that run and not to the process.
ProcessInfoChannel& pi() { return currentRun().processInfo.get(); }

// Digit 1 goes to the console with CR LF, and 2 through errChannel, which follows the message
// mode. Other digits use the stream chosen at the start, and nothing is written when there is
// none.
void piWrite(const std::string& line) {
    if (pi().digit == '1') {
        streamWrite(*io().console, line + "\r\n");
        io().console->flush();
    } else if (pi().digit == '2') {
        errChannel(line + "\n");
    } else if (pi().stream) {
        pi().stream->write(line + "\n");
    }
}

// Must run after the output files are set up: the stream pointers are copied here, and a later
// change of a channel in io() would not reach the end record.
void processInfoStart() {
    pi().digit = ovc(Opt::Pi);
    switch (pi().digit) {
    case '3': pi().stream = io().stdErr; break;
    case '4': pi().stream = io().stdOut; break;
    case '5': pi().stream = io().curOut; break;
    case '6': pi().stream = io().pfOut; break;
    default: pi().stream = nullptr; break;
    }
    // The process id appears in decimal and in hex of at least four digits: 300 gives "pid=  300
    // (0x012C)".
    piWrite(strf("/Pi%c tolvan  pid=%5d (0x%04X) prioClass:%d prioLevel:%d", pi().digit, run().sys.facts.pid,
                 unsigned(run().sys.facts.pid), run().sys.reqPriorityClass, run().sys.reqPriorityLevel));
    piWrite(strf("/Pi%c tolvan args=%s", pi().digit, run().combinedLine.c_str()));
    // The second record appears when the final text differs from the combined one, so equal texts
    // are not written twice.
    if (run().finalLine != run().combinedLine)
        piWrite(strf("/Pi%c tolvan args=%s", pi().digit, run().finalLine.c_str()));
    os::flushAll();
}

}  // namespace

namespace {

void verboseLines() {
    // The option is a digit character: '4' gives level 4, the lowest that adds the default
    // arguments and search strings below.
    int level = ovc(Opt::Ve) - '0';
    if (level < 1) return;
    echoLines("tolvan", level);
    if (level >= 4) {
        // Default arguments from the environment hide those of the configuration; when both are
        // empty no line is written.
        if (!symbols().envDefArgs.empty())
            outLine("envVar tolvanDefArgs:(%s)", symbols().envDefArgs.c_str());
        else if (!symbols().reserved.defArgs.empty())
            outLine("/$tolvanDefArgs$/:(%s)", symbols().reserved.defArgs.c_str());
        // With /Tis on, runNormal writes this line itself, so it is written here just for the "0"
        // case.
        if (ov(Opt::Tis) == "0") outLine("\nTis> %s %s\n", run().runDateText.c_str(), run().runTimeText.c_str());
        int n = 0;
        for (const std::string& item : optLists().schItems)
            outLine("searchStr%d:(%s)", ++n, schItemDisplay(item).c_str());
    }
}

// Letter 2 gives the brief settings alone, without the banners or the environment section.
void optionDump(char letter) {
    if (letter == '2') {
        dumpSettings(true, false);
        return;
    }
    outLine("\n** begin dump of tolvan options, etc settings **");
    outLine("version:** tolvan %s **", kVersion);
    outLine("buildTimeStamp:%s", buildStamp());
    outLine("platform      :OS/2 or eCS\n");
    outLine("tolvan%s", run().combinedLine.c_str());
    if (run().finalLine != run().combinedLine) outLine("tolvan%s", run().finalLine.c_str());
    // B: brief listing; S: full listings, long form sorted; Y and A: full
    // listings, long form in table order.
    if (letter == 'B')
        dumpSettings(true, false);
    else
        dumpSettings(false, letter == 'S');
    const SysInfo& s = run().sys;
    outLine("\nEnvironment vars etc:");
    outLine("   SystemVer        :%s", s.systemVersion.c_str());
    outLine("   TotPhyMem        :%llu", static_cast<unsigned long long>(s.facts.totalPhysicalMemory));
    outLine("   TotPrvMem        :%llu", static_cast<unsigned long long>(s.facts.maxPrivateMemory));
    outLine("   maxWait          :%u", unsigned(s.facts.maxWait));
    outLine("   minSlice         :%u", unsigned(s.facts.minSlice));
    outLine("   maxSlice         :%u", unsigned(s.facts.maxSlice));
    outLine("   tolvanMem    eff :%u", poolStats().mainMegs);
    outLine("   tolvanSchMem eff :%u", poolStats().schMegs);
    std::string bootType;
    // driveFsName hands its answer back through the last argument, so bootType has to exist before
    // the call.
    driveFsName(false, s.facts.bootDrive, bootType);
    outLine("   boot drive       :%c (%s)", s.facts.bootDrive, bootType.c_str());
    outLine("   currentDir       :%s", symbols().currentDir.c_str());
    outLine("   processId        :%d", s.facts.pid);
    outLine("   BegPriorityClass :%d", s.startPriorityClass);
    outLine("   BegProrityLevel  :%d", s.startPriorityLevel);
    outLine("   ReqPriorityClass :%d", s.reqPriorityClass);
    outLine("   ReqProrityLevel  :%d", s.reqPriorityLevel);
    outLine("   curDateTime      :%s %s %s", run().dateText.c_str(), run().runTimeText.c_str(),
            run().weekdayText.c_str());
    // The label tells where the value came from: the symbolic's name when the environment is empty
    // and the configuration is not, otherwise the variable's name, even with an empty value. The
    // skipped drives below follow the same rule.
    if (symbols().envDefArgs.empty() && !symbols().reserved.defArgs.empty())
        outLine("   /$tolvanDefArgs$/:%s", symbols().reserved.defArgs.c_str());
    else
        outLine("   tolvanDefArgs    :%s", symbols().envDefArgs.c_str());
    outLine("   /$$allDrvs$/     :%s", symbols().allDrvs.c_str());
    if (symbols().envSkipDrvs.empty() && !symbols().reserved.skipDrvs.empty())
        outLine("  /$tolvanSkipDrvs$/:%s", symbols().reserved.skipDrvs.c_str());
    else
        outLine("   tolvanSkipDrvs   :%s", symbols().envSkipDrvs.c_str());
    outLine("   /$$Drvs$/        :%s", symbols().drvs.c_str());
    outLine("   /$$LclDrvs$/     :%s", symbols().lclDrvs.c_str());
    outLine("   /$$RmtDrvs$/     :%s", symbols().rmtDrvs.c_str());
    outLine("   fullExeName      :%s", run().exePath.c_str());
    // Three cases follow. /Ecrc N makes the directory inactive, whatever is set; otherwise the
    // quotes hold the directory in effect and the brackets the one from the environment or
    // configuration. With /Tdir D:\t and tolvanTmp C:\tmp the line shows 'D:\t' [C:\tmp].
    auto envTmp = os::getEnvPath("tolvanTmp");
    if (ov2(Opt::Ecrc) == "N")
        outLine("   tolvanTmp        :(not active)");
    else if (envTmp)
        outLine("   tolvanTmp        :'%s' [%s]", ov2(Opt::Tdir).empty() ? envTmp->c_str() : ov2(Opt::Tdir).c_str(),
                envTmp->c_str());
    else
        outLine("   /$tolvanTmp$/    :'%s' [%s]",
                ov2(Opt::Tdir).empty() ? symbols().reserved.tmpDir.c_str() : ov2(Opt::Tdir).c_str(),
                symbols().reserved.tmpDir.c_str());
    // A path that begins with a backslash has no drive letter to look up, and an empty one has no
    // first character to read.
    if (!run().exePath.empty() && run().exePath[0] != '\\') {
        std::string exeType;
        driveFsName(false, run().exePath[0], exeType);
        outLine("   exe DriveType    :%c is %s", run().exePath[0], exeType.c_str());
    }
    outLine("   tolvanCfg        :'%s' [%s]", symbols().cfgPath.c_str(), symbols().envCfg.c_str());
    if (letter == 'A' || letter == 'S') {
        const std::vector<std::string>& recs = letter == 'A' ? symbols().defOrder : symbols().sorted;
        // Counts the records printed, not those passed over, so the numbers have no gaps.
        int n = 0;
        for (const std::string& r : recs) {
            if (r.rfind("/$$", 0) == 0) continue;  // configuration symbolics only
            outLine("          Cfg Sym%4d:[%s]", ++n, r.c_str());
        }
    }
    outLine("** end dump of tolvan options, etc settings **\n");
}

// Measured from the run's start time, so the gather time and the total share one origin, and the
// total includes the gathering.
int elapsedSeconds() { return int(os::now() - run().startTime); }

}  // namespace

int runNormal(Run& run) {
    RunState& state = run.run.get();
    // Run counters.
    state.msgCount = 0;
    state.foundEntryCount = 0;
    // The run mutex (std::mutex cannot fail to be created).
    state.mutexCreated = true;
    // Memory pools.
    setUpPools();
    // Preview stream and list heads.
    io().pfOut = io().stdOut;
    // Emptied before the parse, whose callbacks fill it, so that the count handed to setUpOutputs
    // is that of this run.
    listRequests().clear();
    // Symbolics, configuration file and the text to parse.
    buildSymbols(false);
    // Parsing.
    setupDefArgsAndParse({parseListRequests, processDir});
    // Output files (exports checked first); the message mode is set at their end.
    checkExports(false);
    // Needs the parse to be finished, because the number of list requests is an argument.
    setUpOutputs(int(listRequests().size()), letterSetValidator);
    openExports();
    // Process information, version, verbose and time lines.
    if (ovc(Opt::Pi) > '0') processInfoStart();
    if (ovc(Opt::Vn) > '0') versionBanner();
    if (ovc(Opt::Ve) > '0') verboseLines();
    if (ovc(Opt::Tis) > '0') outLine("\nTis> %s %s\n", state.runDateText.c_str(), state.runTimeText.c_str());
    // Option dump.
    const std::string& dumpo = ov2(Opt::Dumpo);
    // An empty value counts as N, which means no dump.
    char letter = dumpo.empty() ? 'N' : dumpo[0];
    if (letter != 'N') {
        optionDump(letter);
        os::flushAll();
        // The text from the third character on must be /C in either case for the run to continue.
        // Otherwise endRun throws RunExit with status 0, and neither the gathering nor the end
        // banners below are reached; programRun catches it and finishes the run.
        bool cont = dumpo.size() > 2 && iequals(std::string_view(dumpo).substr(2), "/C");
        if (!cont) endRun(0);
    }
    // Gathering with the preview frame.
    char pf = outFiles().previewDigit;
    // Digit 0 writes no preview frame, 1 to 4 frame the gathering and go on to the reports, and 5
    // or higher stops after the preview.
    if (pf > '0') pfLine("/Pf%c **BEG Pf phase**", pf);
    // The read buffer of 4 MiB (4 * 1024 * 1024 bytes) is taken when /Fcrc is Y, before gathering
    // begins.
    if (ov2(Opt::Fcrc) == "Y") crcState().readBuffer = static_cast<char*>(intMalloc(4194304));
    progressStart(!parseState().tolvanMon.empty());
    // monitorStart is handed over as a callback; the matching monitorStop is in programRun after
    // this function returns, or in finishRun when the run ends early.
    gatherAll(run, monitorStart);
    if (pf > '0') pfLine("/Pf%c **END Pf phase**", pf);
    os::flushAll();
    // CRC pass and list processing, unless preview only.
    if (pf < '5') {
        char pt = ovc(Opt::Pt);
        if (pt == '2' || pt == '3' || pt == '4') {
            outLine("Pt> Gather processing Time:%4d seconds", elapsedSeconds());
            os::flushAll();
        }
        // The exports and lists come after the CRC pass, so they are written from records that
        // pass has already gone through.
        crcPass(run);
        writeExports();
        if (reportsWanted()) processLists(run);
        html::writeGatheringPage();
    }
    // Ends the progress line before the closing texts are written.
    progressEnd();
    // Timing.
    int elapsed = elapsedSeconds();
    // The zero test avoids a division by zero in a very short run. 1000 entries in 8 seconds give
    // "  125.00".
    std::string rate =
        elapsed == 0 ? std::string("(too Fast to measure)") : strf("%8.2f", double(global().entriesFound) / elapsed);
    timingLines(strf("Pt> total processing elapsed time:%4d seconds - avg file/sec:%s", elapsed, rate.c_str()));
    // Debug line.
    if (state.debugTrace) {
        // Held to the end of the block, so the shared counter is read under the run mutex.
        MutexHold hold;
        io().stdOut->printf("debug:end of Tolvan program recFindFile:%d\n", int(global().recFindFile));
    }
    // End banners and the process information's last line.
    writeEndBanners();
    // Has to come before the preview stream is closed below, since with /Pi6 that is the stream it
    // writes to.
    if (ovc(Opt::Pi) > '0') piWrite(strf("/Pi%c tolvan time=%5d seconds. Finished!", pi().digit, elapsed));
    // Pools.
    unsigned megs = poolStats().mallocedMegs, sch = poolStats().maxTemSchMem;
    // The two pool figures are copied first because they are printed after the pools are gone.
    releasePools();
    // The preview file.
    if (io().pfOut != io().stdOut && io().pfOut != io().curOut) io().pfOut->close();
    // The preview stream was closed above only if it is a stream of its own; standard output is
    // still used below, and programRun may write its end mark to curOut.
    os::flushAll();
    // Pool statistics on request.
    if (os::getEnv("tolvanstat")) io().stdOut->printf("malloced megs %u maxTemSchMem %u\n", megs, sch);
    // Failures leave as exceptions, so reaching this point means the phases have run through.
    return 0;
}

}  // namespace tolvan
