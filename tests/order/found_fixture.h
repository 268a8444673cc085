// Builds a found list in memory for the ordering and CRC tests: entry
// records made with the admission record format, directory and name texts,
// and the per-entry arrays.
#pragma once

#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/pools.h"
#include "base/text.h"
#include "crc/crc_pass.h"
#include "records/found_list.h"
#include "records/gather_state.h"

namespace tolvan::test {

struct EntrySpec {
    std::string dir;  // program-side directory ending in '\'
    std::string name;
    double size = 0;
    uint32_t attr = 0x20;
    std::string date = "2020-01-02";
    std::string time = "03:04:06";
    long eaSize = 0;
    int relOffset = -1;  // -1: the whole directory is the start directory
    std::string reqCode = "1";
    char wcLetter = 'a';
    std::string eaCrc = "0";
    std::string fileCrc = "0";
    unsigned schCount = 0;
};

class FoundBuilder {
  public:
    // A test may build several lists, one after another.
    FoundBuilder() { found() = FoundState{}; }
    ~FoundBuilder() { found() = FoundState{}; }

    FileEntry& add(const EntrySpec& s) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
        std::sscanf(s.date.c_str(), "%d-%d-%d", &y, &mo, &d);
        std::sscanf(s.time.c_str(), "%d:%d:%d", &h, &mi, &se);
        int rel = s.relOffset < 0 ? int(s.dir.size()) : s.relOffset;
        std::string rec =
            strf("%04d-%02d-%02d %02d:%02d:%02d %10d        0 %13.0f        0 %08x %8d %3d %3s %c %3d %3d %08X", y, mo,
                 d, h, mi, se, int(s.eaSize), s.size, s.attr, int(found().count + 1), rel, s.reqCode.c_str(),
                 s.wcLetter, 1, 1, 0x002D0000u);
        std::snprintf(rec.data() + col::eaCrc, 9, "%8s", s.eaCrc.c_str());
        rec[col::eaCrc + 8] = ' ';
        std::snprintf(rec.data() + col::fileCrc, 9, "%8s", s.fileCrc.c_str());
        rec[col::fileCrc + 8] = ' ';
        std::snprintf(rec.data() + col::schCount, 5, "%04x", s.schCount);
        auto& r = records_.emplace_back();
        r.fill('\0');
        std::memcpy(r.data(), rec.data(), std::min(rec.size(), r.size() - 1));
        // Directory texts carry a zeroed directory stamp behind them, names
        // their top-marker byte.
        dirs_.push_back(s.dir + std::string(kDirStampSize + 1, '\0'));
        names_.push_back(s.name + std::string(2, '\0'));
        FileEntry fields;
        setFieldsFromRecord(fields, std::string_view(r.data()));
        fields.pDirName = dirs_.back().c_str();
        fields.pName = names_.back().c_str();
        return appendEntry(fields);
    }

    // The per-entry arrays, as the CRC pass sets them up.
    void arrays() { setUpEntryArrays(); }

    // Names in order-index order.
    static std::vector<std::string> orderedNames() {
        std::vector<std::string> v;
        for (long i = 0; i < found().count; ++i) v.push_back(found().at(found().list[i]).pName);
        return v;
    }

  private:
    std::deque<std::array<char, kRecordSize>> records_;
    std::deque<std::string> dirs_, names_;
};

}  // namespace tolvan::test
