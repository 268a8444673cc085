/*
 * Returns the run-wide state to its starting values so that a further run can begin in the same
 * process. Most records are replaced by a fresh object, lists are cleared, and the run state is
 * reset field by field. Open output files are discarded first, and the pools are released last.
 */
#include "app/run_reset.h"

#include "base/messages.h"
#include "base/option_values.h"
#include "base/out_files.h"
#include "base/pools.h"
#include "base/run_state.h"
#include "crc/crc_pass.h"
#include "gather/walk.h"
#include "options/cmdline.h"
#include "options/field_settings.h"
#include "options/value_lists.h"
#include "records/dir_request.h"
#include "records/found_list.h"
#include "records/gather_state.h"
#include "records/list_request.h"
#include "records/symbol_state.h"
#include "report/list_processing.h"
#include "report/records.h"
#include "report/summaries.h"
#include "search/content_search.h"

namespace tolvan {

void resetRunRecords() {
    // The run state holds the run mutex, which stays; everything else
    // starts again.
    run.runMode = 0;
    // A std::mutex cannot be assigned, so a field added to the run state needs its own line here
    // or it carries over into the next run.
    run.startTime = 0;
    run.startStamp.clear();
    run.debugTrace = 0;
    run.specTraceLevel = 0;
    run.exePath.clear();
    run.exeDir.clear();
    run.exeName.clear();
    run.sys = SysInfo{};
    run.msgCount = 0;
    run.foundEntryCount = 0;
    run.runDateText.clear();
    run.runTimeText.clear();
    run.currentYear = 0;
    run.weekdayText.clear();
    run.weekdayIndex = 0;
    run.dayOfYear = 0;
    run.dateText.clear();
    run.buildStamp.clear();
    run.typedLine.clear();
    run.combinedLine.clear();
    run.finalLine.clear();
    run.defaultArgs.clear();
    run.mutexCreated = false;

    // The files must be discarded before the next statement, which drops the list that names them.
    for (auto& s : outFiles.owned) s->discard();
    outFiles = OutFiles{};
    io = Channels{};
    optionValues = OptionValues{};
    optLists = OptionLists{};
    fieldSettings = FieldSettingsStrings{};
    parseState = ParseState{};
    eaCrcSetup = EaCrcSetup{};
    dirRequests.clear();
    global = GatherGlobals{};
    listRequests.clear();
    symbols = SymbolState{};
    found = FoundState{};
    probeHits.clear();
    crcState = CrcState{};
    searchState = SearchState{};
    listState = ListState{};
    records = RecordState{};
    summaries = SummaryState{};
    releasePools();
}

}  // namespace tolvan
