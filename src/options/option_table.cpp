// The two option tables, loading of defaults, value validation against the
// value specs, the /00 reset and the character-set lookups.

#include "base/messages.h"
#include "base/run_state.h"
#include "base/text.h"
#include "options/options.h"

namespace tolvan {

namespace {

const OptionEntry kNormal[] = {
#include "options/option_rows.inc"
    TOLVAN_NORMAL_ROWS};
const OptionEntry kSnapshot[] = {TOLVAN_SNAPSHOT_ROWS};

// Error texts handed back to the parser start with this byte.
constexpr char kErrMark = '\x08';

// The leading byte is what lets checkValues return a value or an error through one string.
std::string errorText(const std::string& message) { return std::string(1, kErrMark) + message; }

// The decimal number at the start of s (0 when there is none).
int leadingNumber(std::string_view s) {
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > 1000000) break;  // the tables' bounds are small numbers
    }
    return n;
}

// Character set of a value grammar ("chars:0,1$*012" -> "*012"), empty without '$'.
std::string_view specChars(const char* spec) {
    if (!spec) return {};
    std::string_view s(spec);
    size_t d = s.find('$');
    return d == std::string_view::npos ? std::string_view{} : s.substr(d + 1);
}

std::string checkNumber(std::string_view value, int lo, int hi) {
    if (value.empty()) return errorText("missingValue");
    for (char c : value)
        if (c < '0' || c > '9') return errorText(" digitExpected");
    // Checked before the conversion so that the sum cannot overflow. Leading zeros count as
    // digits, and the accepted text is returned as typed, so "007" stays "007".
    if (value.size() > 13) return errorText(" tooManyDigits");
    long long n = 0;
    for (char c : value) n = n * 10 + (c - '0');
    if (n < lo) return errorText(strf(" valueTooLow; minVal=%d", lo));
    if (n > hi) return errorText(strf(" valueTooHigh; maxVal=%d", hi));
    return std::string(value);
}

// Checks the length first, then each character against the set, case-sensitively. The caller has
// already put in the alias for a blank value, so a blank one here means that the row has no alias
// text.
std::string checkChars(const OptionEntry& row, std::string_view value, int lo, int hi, bool blankStays) {
    std::string_view set = specChars(row.spec);
    // A blank switch means "on" and becomes "1", unless the grammar is charsBlk, where blank is a
    // value of its own.
    if (value.empty() && lo == 0) return blankStays ? std::string() : std::string("1");
    const int n = static_cast<int>(value.size());
    if (n < lo) return errorText(value.empty() ? " missingValue" : strf(" lengthTooShort minLen=%d", lo));
    if (n > hi) return errorText(strf(" lengthTooLong; maxLen=%d", hi));
    for (char c : value)
        if (set.find(c) == std::string_view::npos)
            return errorText(" invalidCharacter; validChars:" + std::string(set));
    // A lone '*' gets this far only if the set contains it, and it then stands for the row's
    // default.
    if (value == "*") return row.defaultValue ? row.defaultValue : "";
    return std::string(value);
}

std::string charsOf(bool snapshotMode, std::string_view name) {
    for (const auto& r : snapshotMode ? snapshotTable() : normalTable()) {
        // The empty name has to be skipped: substr(1) on it would throw.
        if (r.isHeading() || r.optname[0] == '\0') continue;
        if (std::string_view(r.optname).substr(1) == name) return std::string(specChars(r.spec));
    }
    // An unknown name ends in a fatal error instead of an empty set, which could be mistaken for
    // an option without a character set.
    if (snapshotMode) fatalMsg(125, "fatal error in optionCharsSSc option=%s\n", std::string(name).c_str());
    fatalMsg(125, "fatal error in optionChars option=%s\n", std::string(name).c_str());
}

void resetRow(const OptionEntry& r, const char* value) {
    if (run().debugTrace) io().stdOut->printf("1optRecord.optname:%s\n", r.optname);
    optSlot(r.slot) = value;
    if (run().debugTrace) io().stdOut->printf("2optRecord.optname:%s %s\n", r.optname, value);
}

}  // namespace

bool OptionEntry::isHeading() const { return iequals(optname, "HEADING"); }
std::span<const OptionEntry> normalTable() { return kNormal; }
std::span<const OptionEntry> snapshotTable() { return kSnapshot; }

// Opt::None is refused at once because it marks rows without a value and would match the first of
// them.
const OptionEntry* rowOf(std::span<const OptionEntry> t, Opt s) {
    if (s == Opt::None) return nullptr;
    for (const auto& r : t)
        if (r.slot == s && !r.isHeading()) return &r;
    return nullptr;
}

const OptionEntry* rowNamed(std::span<const OptionEntry> t, std::string_view n) {
    for (const auto& r : t)
        if (!r.isHeading() && n == r.optname) return &r;
    return nullptr;
}

// A row without a default leaves its slot as it was, so this does not clear old values.
void loadDefaults(std::span<const OptionEntry> t) {
    for (const auto& r : t)
        if (!r.isHeading() && r.slot != Opt::None && r.defaultValue) optSlot(r.slot) = r.defaultValue;
}

std::string checkValues(const OptionEntry& row, std::string_view value) {
    // Rows without a value grammar take no value (/00x, /BDx).
    if (!row.spec) {
        if (value.empty()) return {};
        return errorText(" unexpectedValue; option takes no value");
    }
    std::string_view spec(row.spec);
    size_t colon = spec.find(':');
    std::string_view kind = spec.substr(0, colon);
    std::string_view params = colon == std::string_view::npos ? std::string_view{} : spec.substr(colon + 1);

    std::string v(value);
    if (v.empty() && row.alias) v = row.alias;

    if (kind == "strs") {
        if (v.empty()) return row.alias ? row.alias : "";
        const std::string up = toUpper(v);
        size_t pos = 0;
        while (pos <= params.size()) {
            size_t comma = params.find(',', pos);
            std::string_view word =
                params.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
            if (iequals(up, word)) return v;
            if (comma == std::string_view::npos) break;
            pos = comma + 1;
        }
        return errorText(" invalidValueMustbe:" + std::string(params));
    }

    const int lo = leadingNumber(params);
    size_t comma = params.find(',');
    const int hi = comma == std::string_view::npos ? 0 : leadingNumber(params.substr(comma + 1));
    const int n = static_cast<int>(v.size());

    if (kind == "str") {
        if (n < lo) return errorText(v.empty() ? " missingValue" : strf(" lengthTooShort; minLen=%d", lo));
        if (n >= hi) return errorText(strf(" lengthTooLong; maxLen=%d", hi - 1));
        return v;
    }
    if (kind == "numStar") {
        if (v.empty()) return errorText("missingValue");
        if (v[0] == '*') return v;
        return checkNumber(v, lo, hi);
    }
    if (kind == "num1") return checkNumber(v, lo, hi);
    if (kind == "chars") return checkChars(row, v, lo, hi, false);
    if (kind == "charsBlk") return checkChars(row, v, lo, hi, true);
    // Every value grammar of the tables is one of the kinds above.
    return errorText(" unknownValueSpec:" + std::string(spec));
}

// Writes the slots directly, without checkValues. The /Lx options are left alone because their
// names do not match the two prefixes.
void zeroOutputOptions(bool snapshotMode) {
    std::span<const OptionEntry> table = snapshotMode ? snapshotTable() : normalTable();
    for (const auto& r : table) {
        if (r.isHeading() || r.slot == Opt::None) continue;
        std::string_view name(r.optname);
        if (!name.starts_with("/Lr") && !name.starts_with("/Lf")) continue;
        // The two titles are free text, so "0" would be printed as a title; empty turns them off.
        resetRow(r, r.slot == Opt::Lrtbeg || r.slot == Opt::Lrtend ? "" : "0");
    }
    const Opt normalExtra[] = {Opt::Soo, Opt::Foo, Opt::Ve, Opt::Vn};
    const Opt snapshotExtra[] = {Opt::Ve, Opt::Vn};
    std::span<const Opt> extra = snapshotMode ? std::span<const Opt>(snapshotExtra) : std::span<const Opt>(normalExtra);
    // These names lack the /Lr and /Lf prefixes and need their own pass; a slot without a row in
    // this table is skipped.
    for (Opt o : extra)
        if (const OptionEntry* r = rowOf(table, o)) resetRow(*r, "0");
}

std::string optionChars(std::string_view name) { return charsOf(false, name); }

std::string optionCharsSSc(std::string_view name) { return charsOf(true, name); }

}  // namespace tolvan
