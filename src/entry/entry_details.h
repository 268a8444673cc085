// Entry details gathered beyond what a directory search returns: full
// names, a directory's own information for its listed "." entry, exact EA
// sizes, the information stored with a new directory node, a read-access
// probe, and saving and restoring a file's standard information around a
// read (content search, CRC passes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/os.h"

namespace tolvan {

// Full name of an entry; source 1 literal-"." check, 2 dot entry, 4
// ordinary entry. Returns 0, or 1 when the entry must be skipped (/Mf2:8);
// without /Mf2:8 a failure ends the run with message 146.
int fullNameOf(int source, std::string_view name, std::string& out);

// True when `name` is "." and directory + "." names the directory itself.
bool isOwnDotEntry(std::string_view directory, std::string_view name, std::string& fullName);

// Fills `rec` with the directory's own information and sets `fullName` to
// the directory followed by "\.". Returns 0, or 1 to skip.
// With the directory's reference (a walk) the layer answers directly.
int dotEntryInfo(std::string_view directory, std::string& fullName, os::FileInfo& rec, os::DirRef dir = os::kNoDir);

// The EA size from the path information: half the EA list size, 0 for an
// empty list, -1 when it cannot be read.
// A valid reference (a walked entry) is used instead of the path.
long exactEaSize(std::string_view path, const os::EntryRef& ref = {});

// The information stored with a new directory node; the directory text
// ends in '\'. All four outputs are -1 when the directory has no "." entry.
// A known directory (a walk) is asked directly.
void dirNodeInfo(std::string_view dirText, int& date, int& time, long& attributes, long& eaSize,
                 os::DirRef dir = os::kNoDir);

// 1 when the file can be opened for reading and its size is `expectedSize`
// (any size for -1); a failed open warns (counted) when `warn` is set.
int canReadFile(std::string_view path, int64_t expectedSize, bool warn, const os::EntryRef& ref = {});

// Opens a file for reading: a walked entry through its reference (regular
// files only, never through a link), anything else by its path. Reading
// leaves the file's times as they were unless `keepTimes` is false.
int openForReading(os::InFile& f, std::string_view path, const os::EntryRef& ref, bool keepTimes = true);

// Replaces the low 16 bits of the attribute word; returns the system code.
int setAttrWord(std::string_view path, uint32_t attributes);

// Reads the standard information (message on failure); returns the code.
int saveStdInfo(std::string_view path, os::FileInfo& out);
// Puts back the saved times; codes 19, 32 and 87 are silent.
int restoreStdInfo(std::string_view path, const os::FileInfo& saved);
// Closes the file and, unless `skip`, restores the saved information.
int closeAndRestore(os::InFile& file, bool skip, std::string_view path, const os::FileInfo& saved);

// True when tolvanPedanticMode is set (read once).
bool pedanticMode();

}  // namespace tolvan
