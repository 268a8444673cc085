#include "options/range_values.h"

#include "base/messages.h"
#include "base/text.h"

namespace tolvan {

namespace {

// True for an empty string too, so callers that need at least one digit test for emptiness
// themselves.
bool allDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string checkSizeRange(std::string_view text, int mode) {
    std::string v(text);
    if (iequals(v, "ALL")) return "ALL";
    if (v == ",") return "*illegalRange";
    for (char c : v)
        if (!((c >= '0' && c <= '9') || c == '$' || c == ',')) return "*illegalCharacterFound";
    size_t comma = v.find(',');
    if (comma != std::string::npos && v.find(',', comma + 1) != std::string::npos) return "*onlyOneCommaAllowed";
    if (comma == std::string::npos) {
        if (v == "$") return "*missingLoValue";
        // A single number becomes a range of one value: "100" turns into "100,100". Empty text
        // becomes "," here and ends as "0,$" after the two defaults below.
        v = v + "," + v;
        comma = v.find(',');
    }
    if (v.back() == ',') v += '$';
    if (v.front() == ',') {
        v.insert(v.begin(), '0');
        // The inserted '0' shifts the comma, so its index must follow before the split: ",500"
        // becomes "0,500" with comma at 1.
        ++comma;
    }
    std::string lo = v.substr(0, comma), hi = v.substr(comma + 1);
    if (!allDigits(lo) || lo.empty()) return "*illegalCharacterFound";
    bool open = hi == "$";
    if (!open && (hi.empty() || !allDigits(hi))) return "*illegalCharacterFound";
    // Thirteen digits stay below 2^53, so the conversions to double and the comparisons below are
    // exact.
    if (lo.size() > 13 || hi.size() > 13) return "*tooManyDigits";
    double loV = std::stod(lo), hiV = open ? 0 : std::stod(hi);
    if (mode == 1 && (loV > 2147483647.0 || (!open && hiV > 2147483647.0))) return "*tooBig32BitNum";
    if (!open && hiV < loV) return "*endValueIsLowerThanStartValue";
    return lo + "," + hi;
}

std::string checkCountSizeRange(std::string_view text, int mode) {
    if (iequals(text, "OFF")) return "OFF";
    if (iequals(text, "ALL")) return "*illegalCharacterFound";
    size_t first = text.find(',');
    size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
    // Exactly two commas mean the counted form: "3,,500" gives n "3" and the rest ",500", which
    // returns as "3,0,500". With three or more, the whole text goes to checkSizeRange, which
    // refuses it.
    if (second != std::string_view::npos && text.find(',', second + 1) == std::string_view::npos) {
        std::string_view n = text.substr(0, first);
        if (n.empty() || !allDigits(n)) return "*illegalCharacterFound";
        if (n.size() > 13) return "*tooManyDigits";
        std::string r = checkSizeRange(text.substr(first + 1), mode);
        if (!r.empty() && r[0] == '*') return r;
        return std::string(n) + "," + r;
    }
    return checkSizeRange(text, mode);
}

bool isSubdirValue(std::string_view value) {
    std::string v = toUpper(value);
    if (v == "NO" || v == "CUR" || v == "ALL") return true;
    std::string_view rest = v;
    if (rest.ends_with("XSH") || rest.ends_with("XHS"))
        rest.remove_suffix(3);
    else if (rest.ends_with("XH") || rest.ends_with("XS"))
        rest.remove_suffix(2);
    return rest.size() <= 2 && allDigits(rest);
}

std::string checkSubdirValue(std::string_view optionName, std::string_view value) {
    if (!isSubdirValue(value)) {
        std::string name(optionName), val(value);
        fatalMsg(110, "error processing '%s%s' ;possible values are:NO,CUR,ALL and [2-99][X(h|s|hs|sh)]", name.c_str(),
                 val.c_str());
    }
    return toUpper(value);
}

}  // namespace tolvan
