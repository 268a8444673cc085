// What the layer tells of one entry or path: the information record, path
// information, and setting attributes and times.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/dir_refs.h"
#include "os/times.h"

namespace tolvan::os {

// One directory entry or one path's information (the large EA-size level,
// which carries everything the other levels carry).
struct FileInfo {
    std::string name;  // entry name (find results only), program-side
    PackedStamp creation;
    PackedStamp lastAccess;
    PackedStamp lastWrite;
    uint64_t size = 0;  // 0 for directories
    uint64_t allocation = 0;
    uint32_t attributes = 0;
    uint32_t eaListSize = 4;  // 4 without EAs, else 2 x image size
    // errno when the xattrs could not be read: the EA size is unknown and
    // the attribute word may lack the bits that user.DOSATTRIB holds.
    int eaError = 0;
};

// Path information of a program-side path (a trailing `\` is allowed for
// directories and roots; links are followed). Returns 0, 2, 3 or 5; a bare
// drive ("D:") gives 3.
int queryPathInfo(std::string_view path, FileInfo& out);

// The information of a known directory itself (for its listed "." entry
// and its directory node), and of an entry of one, a final link not
// followed. 0 or an error code.
int queryDirInfo(DirRef dir, FileInfo& out);
int queryEntryInfo(const EntryRef& e, FileInfo& out);

// The target text of a symbolic link. 0 or an error code.
int readLinkText(const EntryRef& e, std::string& out);

// What an entry is, looked at without following a final link.
enum class EntryKind { Missing, Regular, Directory, Link, Special };

// Writes the attribute word (read-only to the owner's write permission,
// hidden, system and archive to user.DOSATTRIB; 0 removes it).
int setAttributes(std::string_view path, uint32_t attributes);
// Puts back last-access and last-write times from `info` (both stamps); a
// time that already packs to its stamp is left unchanged.
int setTimes(std::string_view path, const FileInfo& info);
// Changes only the last-write time.
int setLastWrite(std::string_view path, PackedStamp stamp);

}  // namespace tolvan::os
