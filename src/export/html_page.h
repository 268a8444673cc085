// The treemap page: one self-contained HTML file that draws where the bytes
// of a tree are (a gathering) or what changed between two snapshots. The
// tree is kept as columns (names, parent indices, sizes, times, flags), one
// row per entry with its directories before it, and embedded once as JSON
// that no name can break out of; the page's script and d3-hierarchy's
// layout are inlined from the build.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvan::html {

// Flag bits of a row; the attribute-table index sits above them.
inline constexpr uint32_t kDir = 1;         // a directory
inline constexpr uint32_t kListed = 2;      // an entry of the run itself (else a directory on its path)
inline constexpr uint32_t kAdded = 4;       // change page: only in the newer snapshot
inline constexpr uint32_t kDeleted = 8;     // only in the older one
inline constexpr uint32_t kSize = 16;       // in both, size changed
inline constexpr uint32_t kDate = 32;       // date or time changed
inline constexpr uint32_t kAttr = 64;       // attributes changed
inline constexpr uint32_t kCrc = 128;       // CRC changed
inline constexpr uint32_t kOther = 256;     // EA size, EA CRC or the case of the name changed
inline constexpr uint32_t kReported = 512;  // the compare lists the entry
inline constexpr int kAttrShift = 10;

// What the page shows of one entry.
struct EntryFacts {
    bool dir = false;
    double size = 0;      // bytes (a deleted entry: its old size)
    long long when = -1;  // last write as the run shows it, in seconds counted as if UTC; -1 unknown
    std::string attrs;    // attribute letters as the run shows them
    std::string crc;      // 8 hex digits when computed
    uint32_t change = 0;  // kAdded ... kReported
    double delta = 0;     // change page: the compare's size delta of a reported entry
};

// Seconds of "YYYY-MM-DD hh:mm:ss" counted as if UTC; -1 when it is no date.
long long secondsOf(std::string_view dateTime);

// Text as valid UTF-8: each byte that is not part of a well-formed
// sequence becomes U+FFFD, so that such names show a visible replacement.
std::string validUtf8(std::string_view text);

// A JSON string literal of UTF-8 text in which '<', '>', '&', the control
// characters and U+2028/U+2029 are \u escapes: it cannot end a script
// element nor start markup.
void appendJsonString(std::string& out, std::string_view utf8);

class PageTree {
  public:
    PageTree();

    // Adds an entry: `dirPath` is its directory as a full program path
    // ending in '\' ("C:\a\b\"), `name` its name. Directories on the path
    // that are not entries of their own get rows of their own. A directory
    // entry that was already made as such a path gets its facts; "." gives
    // its facts to `dirPath` itself.
    void add(std::string_view dirPath, std::string_view name, const EntryFacts& facts);

    size_t size() const { return names_.size(); }
    // The JSON object of the columns, with `mode` ("tree" or "changes"),
    // the page title and the totals lines.
    std::string json(std::string_view mode, std::string_view title, const std::vector<std::string>& totals) const;

  private:
    int32_t dirNode(std::string_view dirPath);
    int32_t newRow(int32_t parent, std::string_view name, bool dir);
    void setFacts(int32_t row, const EntryFacts& facts);

    std::vector<std::string> names_;
    std::vector<int32_t> parent_;
    std::vector<double> size_, delta_;
    std::vector<long long> when_;
    std::vector<uint32_t> flags_;
    std::vector<std::string> crc_;
    bool anyCrc_ = false;
    std::vector<std::string> attrTable_;
    std::unordered_map<std::string, uint32_t> attrIndex_;
    std::unordered_map<std::string, int32_t> dirs_;  // full directory path ending in '\' -> row
    std::string lastDir_;
    int32_t lastRow_ = 0;
};

// The whole page around the JSON of PageTree::json.
std::string pageText(std::string_view json);

// The version of d3-hierarchy inlined into the page.
std::string_view d3Version();

// Writes the page to `programPath`; false with `error` set when the file
// cannot be written.
bool writePage(std::string_view programPath, std::string_view json, std::string& error);

}  // namespace tolvan::html
