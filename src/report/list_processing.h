// List processing: every report written in request order, with its head
// lines, entry lines and summaries, totals, record lines and tail lines.
#pragma once

#include <string>

#include "records/found_list.h"
#include "records/list_context.h"
#include "base/run.h"

namespace tolvan {

// The list writer's state for the report being written.
struct ListState {
    ListContext ctx;
    long reached = 0;                // entries handed to dumplistLL so far
    std::string hint;                // hint text of the entry being listed
    std::string begTitle, endTitle;  // /Lrtbeg: and /Lrtend: of the report
};
// The run's ListState (base/run.h).
inline ListState& listState() { return currentRun().listState.get(); }

// Writes every report request of the run from its found list, each to its
// output, in the order the requests were given.
void processLists(Run& run);
// Fills the derived fields of the context; true when the report has a
// request summary (/Lrrs not 0). `multiRequest`: the run gathered more
// than one request or wildcard.
bool setupRsStuff(ListContext& ctx, bool multiRequest);
// Writes the body of one normal report: mode 3 the order index, mode 4
// only the entries that carry a unique mark, from the run's found list.
void writeList(Run& run, int mode, ListContext& ctx);
// Hands one entry (or, with final 1 or 2, the end) to the summary builder
// and builds the entry's hint.
void dumplistLL(ListState& ls, bool marker, ListContext& ctx, const FileEntry* entry, int final);

// The report label: "'/List:/Lxcs:...'" with the compact field string.
std::string reportLabel(const std::string& fields, const struct ListRequest& req);

}  // namespace tolvan
