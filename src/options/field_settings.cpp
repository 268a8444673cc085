// The field-settings string: every one-character /Lf and /Lr setting in one
// text of 6-character entries, read and changed by option name.
#include "options/field_settings.h"

#include <array>

#include "base/messages.h"
#include "options/options.h"

namespace tolvan {

namespace {

// Keeps the one-character settings of a mode in a single string of 6-character entries: the name
// with its '/', filled to five characters, then the value. buildFieldSettings fills it from the
// current option values in the mode's order. The other functions find an entry by name or step
// through the string by sixes, so no change may alter an entry's length. finishFieldSettings needs
// the same mode as the build, because it takes the defaults from that mode's table.
constexpr size_t kEntry = 6;    // "/Lfa 5", "/Lrab0"
// Counted from a name without its '/': in "/Lfa 5" Lfa is found at 1, so the value is at 5.
constexpr size_t kValueAt = 4;  // value character relative to the name

// The array size is part of the type: after adding an option without raising it the code no longer
// compiles.
constexpr std::array<Opt, 45> kNormalOrder = {
    Opt::Lfa,  Opt::Lfd,  Opt::Lfm,  Opt::Lfb,  Opt::Lfz,  Opt::Lfx,  Opt::Lfc,  Opt::Lff,  Opt::Lfh,
    Opt::Lfi,  Opt::Lfq,  Opt::Lfy,  Opt::Lfn,  Opt::Lfp,  Opt::Lfs,  Opt::Lfr,  Opt::Lfl,  Opt::Lft,
    Opt::Lfu,  Opt::Lrab, Opt::Lrcb, Opt::Lrdi, Opt::Lref, Opt::Lrhb, Opt::Lrlh, Opt::Lrll, Opt::Lrlp,
    Opt::Lrlt, Opt::Lrnd, Opt::Lrne, Opt::Lrgt, Opt::Lrms, Opt::Lrrs, Opt::Lrnf, Opt::Lrns, Opt::Lrrb,
    Opt::Lrsb, Opt::Lrzb, Opt::Lrse, Opt::Lrsf, Opt::Lrsl, Opt::Lrts, Opt::Lrzz, Opt::Lrhe, Opt::Lrtr};

constexpr std::array<Opt, 20> kSnapshotOrder = {
    Opt::Lfa, Opt::Lfd, Opt::Lfm, Opt::Lfb, Opt::Lfz, Opt::Lfx,  Opt::Lfc,  Opt::Lff,  Opt::Lfh,  Opt::Lfn,
    Opt::Lfs, Opt::Lft, Opt::Lfu, Opt::Lfp, Opt::Lfr, Opt::Lrlh, Opt::Lrll, Opt::Lrlp, Opt::Lrsl, Opt::Lrto};

// Position of the value character of `name`, or npos.
size_t valuePos(const std::string& fs, std::string_view name) {
    size_t at = fs.find(name);
    if (at == std::string::npos || at + kValueAt >= fs.size()) return std::string::npos;
    return at + kValueAt;
}

}  // namespace

std::string buildFieldSettings(bool snapshotMode) {
    std::span<const OptionEntry> table = snapshotMode ? snapshotTable() : normalTable();
    std::span<const Opt> order =
        snapshotMode ? std::span<const Opt>(kSnapshotOrder) : std::span<const Opt>(kNormalOrder);
    std::string fs;
    fs.reserve(order.size() * kEntry);
    for (Opt o : order) {
        // Each option of the order needs a row in the mode's table, since the result is used
        // without a null check.
        const OptionEntry* r = rowOf(table, o);
        std::string name = r->optname;  // "/Lfa" or "/Lrab"
        if (name.size() < 5) name += ' ';
        fs += name;
        // An empty value would shift every later entry; it reads as off.
        const std::string& v = ov(o);
        fs += v.empty() ? '0' : v[0];
    }
    return fs;
}

char optValue(std::string_view name, const std::string& fs) {
    size_t p = valuePos(fs, name);
    // This call must not return, as p is npos here and the next line would index with it.
    if (p == std::string::npos) fatalMsg(121, "internal fatal error in optValue:%s", std::string(name).c_str());
    return fs[p];
}

void setOption(std::string& fs, std::string_view name, char ch) {
    size_t p = valuePos(fs, name);
    if (p == std::string::npos) fatalMsg(121, "internal fatal error in setOption:%s", std::string(name).c_str());
    fs[p] = ch;
}

void setAllOptions(std::string& fs, char ch) {
    for (size_t p = kEntry - 1; p < fs.size(); p += kEntry) fs[p] = ch;
}

void setOptionList(std::string& fs, std::string_view names, char ch) {
    // Names are cut by position, so the last one needs its blank too: a final "/Lfa" of four
    // characters is skipped without a message.
    for (size_t i = 0; i + 5 <= names.size(); i += 5) setOption(fs, names.substr(i + 1, 4), ch);
}

std::string nonZeroSummary(const std::string& fs) {
    std::string out;
    for (size_t i = 0; i + kEntry <= fs.size(); i += kEntry) {
        const char v = fs[i + kEntry - 1];
        if (v == '0') continue;
        std::string_view name(fs.data() + i, kEntry - 1);
        if (name.back() == ' ') name.remove_suffix(1);
        out += name;
        // A value of 1 is left out: "/Lfa 5/Lfd 1/Lrab0" gives "/Lfa5/Lfd".
        if (v != '1') out += v;
    }
    return out;
}

void finishFieldSettings(std::string& fs, bool snapshotMode) {
    std::span<const OptionEntry> table = snapshotMode ? snapshotTable() : normalTable();
    for (size_t i = 0; i + kEntry <= fs.size(); i += kEntry) {
        if (fs[i + kEntry - 1] != '*') continue;
        std::string name(fs.data() + i, kEntry - 1);
        if (name.back() == ' ') name.pop_back();
        const OptionEntry* r = rowNamed(table, name);
        // An option with no row or an empty default becomes '0', so no '*' is left.
        fs[i + kEntry - 1] = r && r->defaultValue && r->defaultValue[0] ? r->defaultValue[0] : '0';
    }
}

}  // namespace tolvan
