// The admitted entries of a run as the exports see them: paths in the
// program's and the host's form, type, sizes, CRC texts and hit counts
// from the entries' fields, and, when asked for, the facts of the entries
// that only exports show (exact times, owner, mode, inode, link count,
// allocated size), taken in one pass into a side table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/os.h"
#include "records/found_list.h"

namespace tolvan {

enum class ExportType { File, Directory, Link, Other };
const char* exportTypeName(ExportType t);

struct ExportEntry {
    const FileEntry* entry = nullptr;
    std::string programPath;  // as the reports show it
    std::string hostDir;      // host path of the directory that lists it
    std::string hostPath;     // the entry's host path, its real bytes
    std::string_view hostName;
    bool dot = false;     // the "." entry: the directory itself
    bool dotDot = false;  // the ".." entry
    ExportType type = ExportType::File;
    uint64_t size = 0;
    uint32_t attributes = 0;
    long eaSize = 0;
    std::string crc, eaCrc;  // the CRC columns' texts, without blanks
    int hits = 0;
    const os::EntryFacts* facts = nullptr;  // null unless taken
};

// The status word of a CRC field: "ok" for a computed CRC, else what its
// negative code says.
const char* crcStatus(std::string_view field);

class ExportSource {
  public:
    // The found list in admission order; with `withFacts` the side table
    // of facts is filled for every entry.
    explicit ExportSource(bool withFacts);
    size_t size() const { return entries_.size(); }
    // Fills `out` for entry i; several threads may describe at once.
    void describe(size_t i, ExportEntry& out) const;
    // The target of a symbolic link, empty when unknown.
    std::string linkTarget(const ExportEntry& e) const;

  private:
    std::vector<const FileEntry*> entries_;
    std::vector<os::EntryFacts> facts_;
    std::unordered_map<os::DirRef, std::string> hostDirs_;  // of every directory that lists an entry
};

}  // namespace tolvan
