// Shared helpers of the report tests: entry records in the fixed-column
// format, field-settings strings with chosen values, FileEntry values that
// own their texts, and the state the report tests start from.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "base/pools.h"
#include "base/run_state.h"
#include "base/text.h"
#include "options/options.h"
#include "records/found_list.h"
#include "records/gather_state.h"
#include "report/records.h"

namespace tolvan::test {

struct RecordSpec {
    const char* date = "2024-07-04";
    const char* time = "15:07:42";
    long eaSize = 0;
    const char* eaCrc = "       0";
    double size = 0;
    const char* fileCrc = "       0";
    unsigned attr = 0x20;
    long refNum = 1;
    int relOffset = 0;
    const char* shCode = "  1";
    char wcLetter = 'a';
    int level = 1, relLevel = 0;
    char traverse = '-';
    unsigned schCount = 0;
};

inline std::string makeRecord(const RecordSpec& r) {
    return strf("%s %s %10ld %8s %13.0f %8s %08x %8ld %3d %3s %c %3d %3d %08X", r.date, r.time, r.eaSize, r.eaCrc,
                r.size, r.fileCrc, r.attr, r.refNum, r.relOffset, r.shCode, r.wcLetter, r.level, r.relLevel,
                (unsigned(static_cast<unsigned char>(r.traverse)) << 16) | (r.schCount & 0xFFFF));
}

// A FileEntry with its own record, directory and name texts.
struct OwnedEntry {
    std::string record, dir, name;
    FileEntry entry;
    OwnedEntry(const RecordSpec& spec, std::string dirText, std::string nameText)
        : record(makeRecord(spec)), dir(std::move(dirText)), name(std::move(nameText)) {
        record.resize(kRecordSize);  // keeps the terminator inside the record size
        name.push_back('\0');        // room for the top marker after the terminator
        setFieldsFromRecord(entry, record);
        entry.pDirName = dir.c_str();
        entry.pName = name.c_str();
    }
    OwnedEntry(const OwnedEntry&) = delete;
    OwnedEntry& operator=(const OwnedEntry&) = delete;
};

inline const char* const kNormalFieldOrder[] = {"Lfa",  "Lfd",  "Lfm",  "Lfb",  "Lfz",  "Lfx",  "Lfc",  "Lff",  "Lfh",
                                                "Lfi",  "Lfq",  "Lfy",  "Lfn",  "Lfp",  "Lfs",  "Lfr",  "Lfl",  "Lft",
                                                "Lfu",  "Lrab", "Lrcb", "Lrdi", "Lref", "Lrhb", "Lrlh", "Lrll", "Lrlp",
                                                "Lrlt", "Lrnd", "Lrne", "Lrgt", "Lrms", "Lrrs", "Lrnf", "Lrns", "Lrrb",
                                                "Lrsb", "Lrzb", "Lrse", "Lrsf", "Lrsl", "Lrts", "Lrzz", "Lrhe", "Lrtr"};
inline const char* const kSnapshotFieldOrder[] = {"Lfa", "Lfd",  "Lfm",  "Lfb",  "Lfz",  "Lfx", "Lfc",
                                                  "Lff", "Lfh",  "Lfn",  "Lfs",  "Lft",  "Lfu", "Lfp",
                                                  "Lfr", "Lrlh", "Lrll", "Lrlp", "Lrsl", "Lrto"};

// The value of one entry of a field-settings string (test-side reader).
inline char fieldOf(const std::string& fs, const std::string& name) {
    size_t p = fs.find("/" + name);
    return p == std::string::npos ? '?' : fs[p + 5];
}

// A field-settings string in the given field order: '0' for every field
// but the given defaults, then the given changes.
template <size_t N, size_t M>
std::string fieldsFrom(const char* const (&order)[N], const std::pair<const char*, char> (&defaults)[M],
                       std::initializer_list<std::pair<const char*, char>> changes) {
    std::string fs;
    for (const char* n : order) {
        std::string name(n);
        char v = '0';
        for (auto [dn, dv] : defaults)
            if (name == dn) v = dv;
        for (auto [cn, cv] : changes)
            if (name == cn) v = cv;
        fs += "/" + name + (name.size() == 3 ? " " : "") + v;
    }
    return fs;
}

// Field-settings string of the normal mode: the out-of-the-box defaults
// with the given changes.
inline std::string normalFields(std::initializer_list<std::pair<const char*, char>> changes = {}) {
    const std::pair<const char*, char> defaults[] = {{"Lfa", '5'},  {"Lfd", '1'}, {"Lfm", '1'}, {"Lff", '5'},
                                                     {"Lfh", '2'},  {"Lfq", '2'}, {"Lfs", '3'}, {"Lft", '1'},
                                                     {"Lrgt", '2'}, {"Lrrs", '3'}};
    return fieldsFrom(kNormalFieldOrder, defaults, changes);
}

inline std::string snapshotFields(std::initializer_list<std::pair<const char*, char>> changes = {}) {
    const std::pair<const char*, char> defaults[] = {{"Lfa", '8'}, {"Lfd", '1'}, {"Lfm", '1'}, {"Lfz", '1'},
                                                     {"Lfx", '3'}, {"Lff", '3'}, {"Lfh", '1'}, {"Lfs", '1'},
                                                     {"Lft", '1'}, {"Lfu", '1'}, {"Lfp", '1'}, {"Lrll", '1'}};
    return fieldsFrom(kSnapshotFieldOrder, defaults, changes);
}

// Report state of a test run: pools, default option values, fresh gather
// globals, no messages counted and no drive used.
inline void resetReportState() {
    setUpPools();
    loadDefaults(normalTable());
    run().msgCount = 0;
    resetDriveData();
}

// Fixture of the line and heading tests: fresh gather globals with a
// two-character request code, and 2024 as the current year.
class ReportLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        global().reqCodeWidth = 2;
        run().currentYear = 2024;
    }
};

}  // namespace tolvan::test
