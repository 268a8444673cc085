// Parsers of structured option values.
#include "options/value_parsers.h"

#include <algorithm>

#include "base/messages.h"
#include "base/option_values.h"
#include "base/run_state.h"
#include "base/text.h"
#include "config/date_range.h"
#include "config/escapes.h"
#include "options/cmdline.h"
#include "options/value_lists.h"
#include "os/os.h"

namespace tolvan {

namespace {

// Turns raw option text into the checked forms kept for the run. List options first pass through
// escapePass, whose result is split into items by readListOption or, for /Srd: and /Sch:, by hand
// at byte 0x01. The results go to the option's second slot, to optLists() or to the caller's
// outputs. Letter-set options take another path: they are upper-cased and checked against a rule
// chosen by option name, and errors come back as text beginning with '!' instead of going to
// fatalMsg.
constexpr int kEscapeMsg = 111;
constexpr size_t kMaxSearchItem = 255;
constexpr int kMaxSearchItemWidth = 30;

// Only the value ALL, in any case, turns the trace on; an unset variable or another value leaves
// it off.
bool pedanticAll() {
    auto v = os::getEnv("tolvanPedanticMode");
    return v && iequals(*v, "ALL");
}

void pedanticTrace(std::string_view label, const std::string& before, const std::string& after) {
    const std::string l(label);
    outLine("tolvanPedanticMode:(beforeDeEscaped) %s(%s)", l.c_str(), before.c_str());
    outLine("tolvanPedanticMode:( afterDeEscaped) %s(%s)", l.c_str(), after.c_str());
}

// Escape pass, trace and list read shared by /Xr1:, /Xr2:, /Crlp:, /Crls:.
void readExclusionStyleList(const char* name, Opt slot, std::string& processed, std::vector<std::string>& list,
                            bool refuseInclude) {
    const std::string& value = ov(slot);
    // Cleared before parsing, so items of an earlier call do not survive when an option is read
    // again.
    list.clear();
    processed = escapePass(value, name, "#;@", kEscapeMsg, "$");
    if (pedanticAll()) pedanticTrace(name, value, processed);
    readListOption({.text = processed, .optionName = name, .out = &list, .refuseInclude = refuseInclude});
}

// The rules of one letter-set option.
struct LetterSetRule {
    std::string letters;    // the letters of the set
    std::string modifiers;  // the modifier characters allowed besides them
    std::string hidden;     // letters accepted but not shown in messages
    // When false, a letter may occur once in the value; modifiers are exempt from the count.
    bool repeatsAllowed = false;
};

// Names match exactly, including case and the final colon. Run mode 1 narrows the letters of
// /Lxlo: and of the /Lxmf: pair. On false, r is left as the caller passed it.
bool ruleFor(std::string_view name, LetterSetRule& r) {
    const bool snapshot = run().runMode == 1;
    if (name == "/a") {
        r = {"ADHRSTCOEVLPN#", "-*$", "", false};
    } else if (name == "/Lxufao:") {
        r = {"ADHRSTCOEVLPN#", "-", "", false};
    } else if (name == "/Lxuff:") {
        r = {"SCAZBDK", "-*$", "", false};
    } else if (name == "/Lxcf:") {
        r = {"SCAZBDK", "-", "", false};
    } else if (name == "/Lxuf:") {
        r = {"KDSCZBA", "-", "", false};
    } else if (name == "/Mf:") {
        r = {"2RYBCZX", "-", "", false};
    } else if (name == "/Lxlo:") {
        r = {snapshot ? "ABCDFHMNPRSTUXZ" : "ABCDFHILMNPQRSTUXYZ", "", "", false};
    } else if (name == "/Lxmf:" || name == "/+Lxmf:") {
        r = {snapshot ? "23456" : "123456789CDFHILNPQRSTWYZ", "", "", true};
    } else if (name == "/Of:" || name == "/Pfof:") {
        r = {"ANOMTY", "", "", false};
    } else if (name == "/o" || name == "/Lxo:") {
        // C and B pass the character check and stay in the result, but error texts list only the
        // other letters.
        r = {"GNEDSZRFJP", "-", "CB", false};
    } else {
        return false;
    }
    return true;
}

bool isOrderOption(std::string_view name) { return name == "/o" || name == "/Lxo:"; }

// Removes from `row` every letter that the value switches off with '-'.
std::string expandFlags(std::string_view value, std::string row) {
    // Starts from the full row and only takes letters away: plain letters in the value change
    // nothing, and the result keeps the row's order. With row "KDSCZBA", the value "-K-D" gives
    // "SCZBA".
    std::string v = toUpper(value);
    if (!v.empty() && v[0] == ':') v.erase(0, 1);
    // Stops one short of the end so that v[i + 1] exists; a '-' in last place switches nothing
    // off.
    for (size_t i = 0; i + 1 < v.size(); ++i) {
        if (v[i] != '-') continue;
        size_t at = row.find(v[i + 1]);
        if (at != std::string::npos) row[at] = ' ';
    }
    row.erase(std::remove(row.begin(), row.end(), ' '), row.end());
    return row;
}

// Turns the operator codes back into the characters a user types, for use in messages only.
std::string showOperators(std::string item) {
    for (char& c : item) {
        if (c == '\x05')
            c = '+';
        else if (c == '\x06')
            c = '$';
    }
    return item;
}

bool isOperator(char c) { return c == '\x05' || c == '\x06'; }

// A search string with its case prefix: "/C..." or "/I..." as written, or
// "/I" put in front.
std::string withCasePrefix(const std::string& part, const std::string& whole) {
    // A lone "/" yields '\0' here and is refused like any other unknown prefix.
    if (!part.empty() && part[0] == '/') {
        char c = part.size() > 1 ? part[1] : '\0';
        if (c != 'C' && c != 'c' && c != 'I' && c != 'i')
            fatalMsg(114, "error processing /Sch:%s (%s) expecting /C or /I", whole.c_str(), part.substr(0, 2).c_str());
        return part;
    }
    return "/I" + part;
}

void dumpoCommon(bool snapshot) {
    const std::string_view letters = snapshot ? "YyNn" : "YyNnAaSsBb2";
    const std::string& value = ov(Opt::Dumpo);
    std::string letterText = value;
    std::string suffix;
    bool refused = false;
    size_t slash = value.find('/');
    if (slash != std::string::npos) {
        letterText = value.substr(0, slash);
        suffix = value.substr(slash);
        // A slash in first place means the letter before it is missing.
        if (slash == 0 || !iequals(suffix, "/C")) refused = true;
    }
    // The size test comes first, so letterText[0] is not read from an empty text.
    if (letterText.size() != 1 || letters.find(letterText[0]) == std::string_view::npos) refused = true;
    if (refused && snapshot)
        fatalMsg(106, "'/Dumpo:%s' expecting one char from the set:YyNn followed by an optional '/C'", value.c_str());
    if (refused)
        fatalMsg(106, "'/Dumpo:%s' expecting one char from the set:YyNnAaSsBb2 followed by an optional '/C'",
                 value.c_str());
    // The slot holds the upper-cased letter, a NUL, then "/C" if given: "a/c" becomes 'A', NUL,
    // "/C". Code that reads it as a C string sees just the letter, while size() counts the NUL and
    // the suffix.
    std::string processed(1, upperAscii(letterText[0]));
    processed += '\0';
    if (!suffix.empty()) processed += "/C";
    secondSlot(Opt::Dumpo) = processed;
    optionValues().dumpoSuffix = suffix.empty() ? "" : "/C";
}

}  // namespace

// Works on an upper-cased copy and keeps the original text for messages. The steps depend on their
// order: special forms and the colon are dealt with first, then the characters, modifier placement
// and repeats are checked.
std::string letterSetValidator(std::string_view value, std::string_view optionName) {
    const std::string name(optionName);
    const std::string given(value);
    LetterSetRule rule;
    // An unknown option name gets an empty rule, so the character check below refuses any value
    // that is not empty.
    if (!ruleFor(optionName, rule)) rule = {};
    std::string v = toUpper(value);

    // Special forms.
    if (name == "/Lxuf:" && v == "*OFF") return "*OFF";
    if (name == "/a" && !v.empty() && v[0] == ':') v.erase(0, 1);
    if (isOrderOption(name)) {
        if (v.empty() || v == ":") return "GN";
        if (v[0] == ':') v.erase(0, 1);
        size_t g = v.find('G');
        // Moves the first G, with its '-', to the front unless it already leads: "N-GE" becomes
        // "-GNE". A second G stays where it is and is caught by the duplicate check.
        if (g != std::string::npos && g != 0 && !(g == 1 && v[0] == '-')) {
            size_t from = (v[g - 1] == '-') ? g - 1 : g;
            std::string piece = v.substr(from, g - from + 1);
            v.erase(from, g - from + 1);
            v.insert(0, piece);
        }
    }
    if (v.empty()) return v;

    const std::string allowed = rule.letters + rule.modifiers;
    const char* note = name == "/Lxuf:" ? " or can be *OFF" : "";
    for (char c : v) {
        if (allowed.find(c) == std::string::npos && rule.hidden.find(c) == std::string::npos)
            return strf("!error processing '%s%s' option '%s' expects chars from the set:%s%s", name.c_str(),
                        given.c_str(), name.c_str(), allowed.c_str(), note);
    }
    // Refuses the same modifier twice in a row; different modifiers side by side pass this test.
    if (v.find("--") != std::string::npos || v.find("$$") != std::string::npos || v.find("**") != std::string::npos)
        return strf("!error processing '%s%s' -- is illegal (double modifier found); option '%s' validChars:%s%s",
                    name.c_str(), given.c_str(), name.c_str(), allowed.c_str(), note);
    // v cannot be empty here, so back() is valid. A modifier needs a letter after it, hence none
    // may end the value.
    char last = v.back();
    if (last == '-' || last == '*' || last == '$')
        return strf("!error processing '%s%s' after a '%c' expecting one in the set: %s", name.c_str(), given.c_str(),
                    last, rule.letters.c_str());
    if (!rule.repeatsAllowed) {
        std::string seen;
        for (char c : v) {
            // Skipping modifiers makes "S-S" a duplicate, just like "SS".
            if (rule.modifiers.find(c) != std::string::npos) continue;
            if (seen.find(c) != std::string::npos)
                return strf("!error processing '%s%s' duplicate chars not allowed", name.c_str(), given.c_str());
            seen += c;
        }
    }
    return v;
}

// "*OFF" is passed through for kind 3 only; any other kind uses the second row.
std::string flagExpansion(std::string_view value, int kind) {
    if (kind == 3) {
        if (iequals(value, "*OFF")) return "*OFF";
        return expandFlags(value, "KDSCZBA");
    }
    return expandFlags(value, "BCZYXR2");
}

std::string compareFieldExpansion(std::string_view value) { return expandFlags(value, "DAZBSCK"); }

// On a mismatch out is left untouched; a token equal to name gives true and an empty out.
bool takeOptionValue(std::string_view token, std::string_view name, std::string& out) {
    if (token.substr(0, name.size()) != name) return false;
    out = std::string(token.substr(name.size()));
    return true;
}

// An empty label stands for /Wc: itself and also suppresses the trace.
void wcReader(std::string_view label, bool countOnly, std::string_view value, std::string& processed,
              std::vector<std::string>* list, int* count) {
    const std::string name = label.empty() ? std::string("/Wc:") : std::string(label);
    processed = escapePass(value, name, "#;@", kEscapeMsg, "$");
    if (!label.empty() && pedanticAll()) pedanticTrace(label, std::string(value), processed);
    if (count) *count = 0;
    readListOption({.text = processed,
                    .optionName = name,
                    .out = countOnly ? nullptr : list,
                    .count = count,
                    .noChecks = true,
                    .countOnly = countOnly,
                    .refuseInclude = true});
    // Adds an empty pattern when nothing was read, and sets the count to match, so callers can
    // rely on at least one entry.
    if (!countOnly && list && list->empty()) {
        list->emplace_back();
        if (count) *count = 1;
    }
}

void srdReader(bool countOnly, std::string_view value, std::string& processed, std::vector<std::string>* list,
               int* count) {
    processed = escapePass(value, "/Srd:", "#;", kEscapeMsg, "");
    if (count) *count = 0;
    size_t pos = 0;
    // An empty value or a separator at the end adds no element, but an empty element between two
    // separators is still evaluated.
    while (pos < processed.size()) {
        size_t end = processed.find('\x01', pos);
        if (end == std::string::npos) end = processed.size();
        std::string element = processed.substr(pos, end - pos);
        pos = end + 1;
        // The 0xFF mark is no part of the date text, so it is taken off before evaluation and put
        // back on the stored range.
        const bool inherited = !element.empty() && element[0] == '\xFF';
        if (inherited) element.erase(0, 1);
        std::string range = evalDateRange(element);
        // A result beginning with '$' is an error text; the message shows it without the '$'.
        if (!range.empty() && range[0] == '$')
            fatalMsg(110, "(during processing /Srd:%s) %s", element.c_str(), range.c_str() + 1);
        if (countOnly) continue;
        if (inherited) range.insert(0, 1, '\xFF');
        if (list) list->push_back(range);
        if (count) *count += 1;
    }
}

void xr1Reader() { readExclusionStyleList("/Xr1:", Opt::Xr1, secondSlot(Opt::Xr1), optLists().xr1, false); }
void xr2Reader() { readExclusionStyleList("/Xr2:", Opt::Xr2, secondSlot(Opt::Xr2), optLists().xr2, false); }
// Unlike /Xr1: and /Xr2:, the processed text of this pair goes to optLists() instead of a second
// slot.
void crlpReader() { readExclusionStyleList("/Crlp:", Opt::Crlp, optLists().crlpText, optLists().crlp, true); }
void crlsReader() { readExclusionStyleList("/Crls:", Opt::Crls, optLists().crlsText, optLists().crls, true); }

// Each item becomes one string: a prefixed search text, optionally followed by an operator code
// and a second prefixed text. "foo", code 5, "/Cbar" is stored as "/Ifoo", code 5, "/Cbar", which
// is 11 characters wide.
void schParser() {
    optLists().schItemWidth = 0;
    optLists().schItems.clear();
    const std::string& value = ov(Opt::Sch);
    std::string& processed = secondSlot(Opt::Sch);
    processed = escapePass(value, "/Sch:", "#;/+$", kEscapeMsg, "");
    size_t pos = 0;
    while (pos < processed.size()) {
        size_t end = processed.find('\x01', pos);
        if (end == std::string::npos) end = processed.size();
        std::string item = processed.substr(pos, end - pos);
        pos = end + 1;

        if (std::count_if(item.begin(), item.end(), isOperator) > 1)
            fatalMsg(114, "error processing /Sch:%s, Search str too complex:%s limit to one operator of '+' or '$'",
                     value.c_str(), showOperators(item).c_str());
        size_t op = std::find_if(item.begin(), item.end(), isOperator) - item.begin();
        // The operator stays at the end of the first part, so appending the second part later
        // rebuilds the whole item. Without an operator, op equals item.size().
        std::string first = withCasePrefix(op < item.size() ? item.substr(0, op + 1) : item, value);
        // Two characters are the prefix alone; an operator at index 2 means nothing stood between
        // prefix and operator.
        if (first.size() < 3 || isOperator(first[2]))
            fatalMsg(114, "error processing /Sch:%s; missing search string", value.c_str());
        std::string text = first;
        if (op < item.size()) {
            std::string second = withCasePrefix(item.substr(op + 1), value);
            if (second.size() < 3)
                fatalMsg(114, "error processing /Sch:%s; missing second search String", value.c_str());
            text += second;
        }
        // Byte 0x03 stands for a literal slash. It is replaced only after the prefix tests, since
        // an earlier '/' could be taken for the start of /C or /I. The swap is one for one, so
        // lengths do not change.
        std::replace(text.begin(), text.end(), '\x03', '/');
        // Items are held in fixed buffers by the content search.
        if (text.size() > kMaxSearchItem)
            fatalMsg(114, "error processing /Sch:%s, Search str too long:%s limit is %d chars", value.c_str(),
                     showOperators(text).c_str(), int(kMaxSearchItem));
        optLists().schItems.push_back(text);
        optLists().schItemWidth = std::max(optLists().schItemWidth, int(text.size()));
    }
    // Caps only the recorded width; the stored items keep their full length of up to 255.
    if (optLists().schItemWidth > kMaxSearchItemWidth) optLists().schItemWidth = kMaxSearchItemWidth;
}

void dumpoParser() { dumpoCommon(false); }
void dumpoParserSSc() { dumpoCommon(true); }

}  // namespace tolvan
