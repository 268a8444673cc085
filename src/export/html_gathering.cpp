/*
 * Turns the found list into the data of the treemap page and writes the page out. One pass over
 * the list hands each entry's facts to a PageTree and counts files, directories and bytes on the
 * way; the tree then renders itself as JSON with those totals. The page is built just when /Html:
 * names a file, and a failed write ends in message 175.
 */
#include "export/html_gathering.h"

#include "base/messages.h"
#include "base/option_values.h"
#include "base/run_state.h"
#include "base/text.h"
#include "records/found_list.h"

namespace tolvan::html {

namespace {

// Digits grouped by threes with commas.
std::string grouped(double v) {
    std::string digits = strf("%.0f", v), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one at i = 1
        // and i = 4. The test for '-' keeps -123 from becoming -,123.
        if (i && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

std::string gatheringJson() {
    PageTree tree;
    const bool crcs = ov2(Opt::Fcrc) == "Y";
    long files = 0, dirs = 0;
    double bytes = 0;
    for (long i = 0; i < found().count; ++i) {
        const FileEntry* e = &found().at(i);
        EntryFacts f;
        f.dir = isDirEntry(*e);
        f.size = f.dir ? 0 : e->size;
        f.when = secondsOf(stampText(*e));
        f.attrs = attrLetters(e->attributes);
        // Left empty without CRCs, which lets PageTree::json drop the whole CRC column.
        if (crcs && !f.dir) f.crc = std::string(fileCrcText(*e).view());
        tree.add(e->pDirName, e->pName, f);
        if (f.dir) {
            ++dirs;
        } else {
            ++files;
            bytes += f.size;
        }
    }
    std::vector<std::string> totals{strf("%s files, %s directories, %s bytes", grouped(double(files)).c_str(),
                                         grouped(double(dirs)).c_str(), grouped(bytes).c_str())};
    return tree.json("tree", "tolvan" + run().combinedLine, totals);
}

void writeGatheringPage() {
    const std::string& file = ov(Opt::Html);
    if (file.empty()) return;
    std::string error;
    if (!writePage(file, gatheringJson(), error))
        fatalMsg(175, "(/Html:) the page '%s' %s\n", file.c_str(), error.c_str());
}

}  // namespace tolvan::html
