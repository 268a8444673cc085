// Directories read ahead of a walk. The walk says where it starts and how
// it descends; worker threads read the directories it will enter (the
// names, each entry's facts and xattrs) in its order while it works on
// what came before, and the walk's own search of such a directory takes
// the listing the workers made. What the walk sees does not change: the same listing, in the same
// order, with the same failures, as if it had read the directory itself.
#pragma once

#include <cstdint>

#include "os/dir_refs.h"

namespace tolvan::os {

// The tree below `root` as a walk will list it, depth first in directory
// order: `levels` levels below root, directories whose attribute word has
// a bit of `skipAttrs` (hidden, system) not entered. The workers read each
// directory and go on with its subdirectories ahead of the walk. Does
// nothing without workers.
void readAheadTree(DirRef root, int levels, uint32_t skipAttrs);

// Worker threads: -1 (the default) picks by the machine (none on one
// processor), 0 reads nothing ahead, more than kMaxReadAheadThreads is
// taken as that many. Fewer run when the descriptor limit is low or the
// system gives no more threads. Set before the first readAhead.
inline constexpr int kMaxReadAheadThreads = 64;
void setReadAheadThreads(int threads);

// With `on`, the workers also read the data of the small regular files of
// the directories they read (the content search will read every one of
// them), leaving file times as `keepTimes` says. The walk hands each to the
// search (DirSearch::takeContent); the data held at once is bounded.
void setReadAheadContent(bool on, bool keepTimes);

// Stops and joins the workers and forgets what they read (a later
// readAhead starts them again).
void stopReadAhead();

}  // namespace tolvan::os
