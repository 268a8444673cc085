// The one layer through which tolvan reaches the operating system.
//
// The rest of the program speaks its own path syntax (drive letter, colon,
// `\` between components) and the original system's services: directory
// search one entry at a time with attribute words and packed dates, path
// information, full names, the drive map, current directories, process and
// system information, the console, reserved memory, the run mutex, sleeps,
// priorities, Ctrl-C, the named pipe and threads. Each service has a header
// of its own in this folder; this one includes them all. No module outside
// this folder calls the C library's file, directory, time, process, socket
// or xattr functions.
//
// Return codes are the original ones, as the callers test them.
#pragma once

#include "os/ascii.h"
#include "os/cleanup.h"
#include "os/codes.h"
#include "os/dir_search.h"
#include "os/drives.h"
#include "os/entry_facts.h"
#include "os/entry_info.h"
#include "os/files.h"
#include "os/host_paths.h"
#include "os/launch.h"
#include "os/memory.h"
#include "os/paths.h"
#include "os/pipe.h"
#include "os/process.h"
#include "os/read_ahead.h"
#include "os/streams.h"
#include "os/display_width.h"
#include "os/terminal.h"
#include "os/threads.h"
#include "os/times.h"
#include "os/worker_pool.h"
#include "os/xattrs_children.h"
