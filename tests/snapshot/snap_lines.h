// Data lines of snapshot files in the column layout the reader expects,
// for the snapshot tests.
#pragma once

#include <cstdio>
#include <string>

namespace tolvan::test {

struct SnapEntry {
    std::string rel = "a.txt";
    long long size = 100;
    bool dir = false;
    std::string date = "2026-01-01", time = "10:00:00";
    std::string attrs;  // 25 characters; empty: archive file or plain directory
    std::string eaSize = "0", eaCrc = "0", crc = "1234ABCD", ref = "1;";
    std::string code = "1a";
    std::string sizeText;  // the 14-column size field as written, when set
};

inline std::string snapLine(const SnapEntry& e) {
    std::string attrs = e.attrs;
    if (attrs.empty()) attrs = e.dir ? "00000010:--d-------------" : "00000020:-a--------------";
    std::string size = e.sizeText.empty() ? std::to_string(e.dir ? 0 : e.size) : e.sizeText;
    char buf[2048];
    std::snprintf(buf, sizeof buf, "%s %s %s %10s %8s %14s %8s %9s <%4s> %s", e.date.c_str(), e.time.c_str(),
                  attrs.c_str(), e.eaSize.c_str(), e.eaCrc.c_str(), size.c_str(), e.crc.c_str(), e.ref.c_str(),
                  e.code.c_str(), e.rel.c_str());
    return buf;
}

}  // namespace tolvan::test
