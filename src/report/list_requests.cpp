// /List: requests: every ';'-separated request is a string of options, each
// beginning with '/', that override the run's report settings for one
// report. Both modes share the token walk; each has its own token table.
#include <string>
#include <string_view>

#include "base/messages.h"
#include "base/text.h"
#include "gather/dir_requests.h"
#include "options/field_settings.h"
#include "options/options.h"
#include "options/range_values.h"
#include "options/value_parsers.h"
#include "records/list_request.h"

namespace tolvan {

namespace {

// Entries are exactly five characters with no separator: "/Lfa" needs its trailing blank and
// "/Lrab" fills its entry. isFieldName steps through by five, so one entry of another length would
// shift all that follow.
constexpr const char* kNormalFieldNames =
    "/Lfa /Lfb /Lfc /Lfd /Lff /Lfh /Lfi /Lfl /Lfm /Lfn /Lfp /Lfq /Lfr /Lfs /Lft /Lfu /Lfx /Lfy /Lfz "
    "/Lrab/Lrcb/Lrhb/Lrnd/Lrrb/Lrsb/Lrzb/Lrdi/Lref/Lrgt/Lrhe/Lrlh/Lrll/Lrlp/Lrlt/Lrms/Lrne/Lrnf/Lrns/Lrrs"
    "/Lrse/Lrsf/Lrsl/Lrtr/Lrts/Lrzz";
constexpr const char* kSnapshotFieldNames =
    "/Lfa /Lfb /Lfc /Lfd /Lff /Lfh /Lfm /Lfn /Lfp /Lfr /Lfs /Lft /Lfu /Lfx /Lfz /Lrlh/Lrll/Lrlp/Lrsl/Lrto";

// Shown in the message for an unknown option and not used for matching. A new token has to be
// added here and in the function that applies it.
constexpr const char* kNormalTokens =
    "/Lrtbeg: /Lrtend: /Lxcs: /Lxkt: /Lxlo: /Lxmf: /Lxo: /o /Lxpo: /Lxrst: /Lxtl: /Lxuf: /Lxufao: /BD /* /= /1 "
    "/0 /1F /1B /1T /0T /0F /0B /AT ";
constexpr const char* kSnapshotTokens =
    "/Lrtbeg: /Lrtend: /Lxcf: /Lxlo: /Lxmf: /Lxspc: /Lxsrdd: /Lxsrdp: /Lxsrds: /Lxuff: /Lxut: /Lxxao: /Lxxbo: "
    "/Lxxco: /Lxxso: /Lxxzo: /BD /* /= /1 /0 /1F /0F ";

// Sets of field options as concatenated 5-character entries.
constexpr const char* kNormalLf =
    "/Lfa /Lfd /Lfm /Lfb /Lfz /Lfx /Lfc /Lff /Lfh /Lfi /Lfq /Lfy /Lfn /Lfp /Lfs /Lfr /Lfl /Lft /Lfu ";
constexpr const char* kSnapshotLf = "/Lfa /Lfd /Lfm /Lfb /Lfz /Lfx /Lfc /Lff /Lfh /Lfn /Lfs /Lft /Lfu /Lfp /Lfr ";
// These seven also open kTotalRecords, so /1T and /0T set them along with the rest.
constexpr const char* kBitRecords = "/Lrab/Lrcb/Lrhb/Lrnd/Lrrb/Lrsb/Lrzb";
constexpr const char* kTotalRecords =
    "/Lrab/Lrcb/Lrhb/Lrnd/Lrrb/Lrsb/Lrzb/Lrdi/Lref/Lrgt/Lrhe/Lrms/Lrne/Lrnf/Lrns/Lrse/Lrsf/Lrtr/Lrts/Lrzz";

// Serves both as the list of accepted values for /Lxpo: and as the text of its error message.
constexpr const char* kPrimaryOrders =
    "N,AR,DR,NX,AX,DX,AF,DF,NL,NU,DRL,DRU,NXL,NXU,DXL,DXU,DFL,DFU,*OFF,*DUPS-ASC,*DUPS-DES";

// Holds the data in which the two modes differ, so the shared functions take a Mode instead of
// testing for one. The code that differs is passed to parseAll as a function.
struct Mode {
    bool snapshot;
    const char* fieldNames;
    const char* tokenText;
    const char* lfNames;
};
constexpr Mode kNormal{false, kNormalFieldNames, kNormalTokens, kNormalLf};
constexpr Mode kSnapshot{true, kSnapshotFieldNames, kSnapshotTokens, kSnapshotLf};

std::string defaultOf(const Mode& m, Opt o, const std::string& keep) {
    const OptionEntry* row = rowOf(m.snapshot ? snapshotTable() : normalTable(), o);
    // An option without a row in the mode's table keeps its current value, while a row without a
    // default gives an empty string.
    if (!row) return keep;
    return row->defaultValue ? row->defaultValue : "";
}

// The settings the command line and the defaults left for every report.
ListRequest runSettings(const Mode& m) {
    ListRequest r;
    r.miscFlags = ov2(Opt::Lxmf);
    r.layout = ov2(Opt::Lxlo);
    r.fields = fieldSettings().run;
    r.begTitle = ov(Opt::Lrtbeg);
    r.endTitle = ov(Opt::Lrtend);
    if (!m.snapshot) {
        r.topLevel = ov2(Opt::Lxtl);
        r.commas = ov(Opt::Lxcs);
        r.kTrip = ov(Opt::Lxkt);
        r.reqSummaryType = ov(Opt::Lxrst);
        r.primaryOrder = ov2(Opt::Lxpo);
        r.order = ov2(Opt::o);
        r.uniqFiles = ov2(Opt::Lxuf);
        r.uniqAttrs = ov2(Opt::Lxufao);
    } else {
        r.uniqType = ov2(Opt::Lxut);
        r.compareFields = ov2(Opt::Lxcf);
        r.deltaDir = ov2(Opt::Lxsrdd);
        r.deltaSize = ov2(Opt::Lxsrds);
        r.deltaPct = ov2(Opt::Lxsrdp);
        r.visibleFilter = ov2(Opt::Lxuff);
        r.prevChange = ov2(Opt::Lxspc);
        r.ignoredAttrs = ov2(Opt::Lxxao);
        r.xxbo = ov2(Opt::Lxxbo);
        r.xxco = ov2(Opt::Lxxco);
        r.xxso = ov2(Opt::Lxxso);
        r.xxzo = ov2(Opt::Lxxzo);
    }
    return r;
}

void applyTableDefaults(const Mode& m, ListRequest& w) {
    // Starts from the built-in field settings, not from the run's. This discards command-line
    // settings and what earlier tokens of the same request set; later tokens still apply on top.
    w.fields = fieldSettings().outOfBox;
    w.layout = defaultOf(m, Opt::Lxlo, w.layout);
    w.miscFlags = defaultOf(m, Opt::Lxmf, w.miscFlags);
    w.begTitle = defaultOf(m, Opt::Lrtbeg, w.begTitle);
    w.endTitle = defaultOf(m, Opt::Lrtend, w.endTitle);
    w.uniqFiles = defaultOf(m, Opt::Lxuf, w.uniqFiles);
    if (!m.snapshot) {
        w.topLevel = defaultOf(m, Opt::Lxtl, w.topLevel);
        w.commas = defaultOf(m, Opt::Lxcs, w.commas);
        w.kTrip = defaultOf(m, Opt::Lxkt, w.kTrip);
        w.reqSummaryType = defaultOf(m, Opt::Lxrst, w.reqSummaryType);
        w.primaryOrder = defaultOf(m, Opt::Lxpo, w.primaryOrder);
        w.order = defaultOf(m, Opt::o, w.order);
        w.uniqAttrs = defaultOf(m, Opt::Lxufao, w.uniqAttrs);
    } else {
        w.uniqType = defaultOf(m, Opt::Lxut, w.uniqType);
        w.compareFields = defaultOf(m, Opt::Lxcf, w.compareFields);
        w.visibleFilter = defaultOf(m, Opt::Lxuff, w.visibleFilter);
        w.prevChange = defaultOf(m, Opt::Lxspc, w.prevChange);
        w.deltaDir = defaultOf(m, Opt::Lxsrdd, w.deltaDir);
        w.deltaSize = defaultOf(m, Opt::Lxsrds, w.deltaSize);
        w.deltaPct = defaultOf(m, Opt::Lxsrdp, w.deltaPct);
        w.ignoredAttrs = defaultOf(m, Opt::Lxxao, w.ignoredAttrs);
        w.xxbo = defaultOf(m, Opt::Lxxbo, w.xxbo);
        w.xxco = defaultOf(m, Opt::Lxxco, w.xxco);
        w.xxso = defaultOf(m, Opt::Lxxso, w.xxso);
        w.xxzo = defaultOf(m, Opt::Lxxzo, w.xxzo);
    }
}

bool takeValue(std::string_view token, std::string_view name, std::string& value) {
    // A plain prefix test: an empty value is accepted here, so "/Lxpo:" succeeds with "". On a
    // mismatch `value` is left alone, which lets callers try one name after another with the same
    // string.
    if (!token.starts_with(name)) return false;
    value = std::string(token.substr(name.size()));
    return true;
}

// Letter sets go through the shared validator; its error texts begin with '!'.
std::string checkedLetters(std::string_view value, std::string_view optionName) {
    std::string r = letterSetValidator(value, optionName);
    // The '!' is a marker and not part of the message, so it is skipped. There is no fallback
    // value after the call: these checks rely on fatalMsg not returning.
    if (!r.empty() && r[0] == '!') fatalMsg(110, "%s", r.c_str() + 1);
    return r;
}

std::string checkedTitle(const char* name, const std::string& t) {
    // A title of 128 characters passes and one of 129 is refused. It cannot hold '/' or ';'
    // either, because parseAll splits there before this check.
    if (t.size() > 128) fatalMsg(110, "%s too long %s", name, t.c_str());
    if (t.find('>') != std::string::npos) fatalMsg(110, "%s can NOT contain a '>' (%s)", name, t.c_str());
    return t;
}

void checkZeroOne(std::string_view token, const std::string& v) {
    // The length test refuses an empty value as well as one like "01".
    if (v.size() != 1 || (v[0] != '0' && v[0] != '1'))
        fatalMsg(110, "(%s) invalidValueMustbe 1 from the set:01", std::string(token).c_str());
}

bool onlyChars(const std::string& v, std::string_view set) {
    // An empty value fails, so a set option given without characters is an error and does not
    // clear the setting.
    return !v.empty() && v.find_first_not_of(set) == std::string::npos;
}

// `set` holds the characters accepted, in both cases where letters are allowed, and `shown` is the
// form printed for the user. The result is upper case: "ac" for /Lxut: becomes "AC".
std::string checkedCharSet(const char* name, const std::string& v, std::string_view set, const char* shown) {
    if (!onlyChars(v, set)) fatalMsg(110, "%s option require chars from set of '%s'", name, shown);
    return toUpper(v);
}

std::string checkedRange(const char* name, const std::string& v, bool withCount) {
    // Error texts from the range checks begin with '*', not with the '!' of the letter sets. Any
    // other result is the normalised range and replaces the user's text.
    std::string r = withCount ? checkCountSizeRange(v, 2) : checkSizeRange(v, 2);
    if (!r.empty() && r[0] == '*') fatalMsg(110, "error with %s%s %s", name, v.c_str(), r.c_str() + 1);
    return r;
}

// Is `name` (with '/') one of the mode's field and record options?
bool isFieldName(const Mode& m, std::string_view name) {
    std::string_view list = m.fieldNames;
    for (size_t i = 0; i < list.size(); i += 5) {
        std::string_view entry = list.substr(i, 5);
        while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
        // Entries are compared whole after the padding blank is removed, so "/Lrr" does not match
        // "/Lrrs".
        if (entry == name) return true;
    }
    return false;
}

std::string validChars(const Mode& m, std::string_view bareName) {
    return m.snapshot ? optionCharsSSc(bareName) : optionChars(bareName);
}

// Splits a token into option and setting: "/Lfa3" sets Lfa to '3', a bare "/Lfa" sets it to '1',
// and "/Lfa*" takes back the run's own setting.
void applyFieldOption(const Mode& m, std::string_view token, ListRequest& w, const ListRequest& runSet) {
    size_t n = token.size();
    std::string name(token);
    char value = '1';
    if (n > 3) {
        char last = token.back();
        if ((last >= '0' && last <= '9') || last == '*') {
            value = last;
            name.pop_back();
        }
    }
    std::string tok(token);
    if (isFieldName(m, name)) {
        // The lookup lists keep the '/', but optValue, setOption and the validity lookup take the
        // name without it.
        std::string bare = name.substr(1);
        if (value == '*') {
            // The run's setting is copied without the check below. That check does cover the
            // implied '1' of a bare option, so an option that does not allow '1' has to be given a
            // value.
            value = optValue(bare, runSet.fields);
        } else {
            std::string chars = validChars(m, bare);
            if (chars.find(value) == std::string::npos)
                fatalMsg(112, "%s invalid Char; validChars:%s", tok.c_str(), chars.c_str());
        }
        setOption(w.fields, bare, value);
        return;
    }
    // The name was not found, so its first four and then three letters are tried to give a more
    // helpful message. "/Lfa12" loses one digit, "/Lfa1" is unknown, and the three-letter try
    // finds Lfa and prints its valid characters.
    if (n > 4) {
        for (size_t len : {size_t(4), size_t(3)}) {
            std::string bare(token.substr(1, len));
            if (isFieldName(m, "/" + bare))
                fatalMsg(112, "'%s' /List: option '/%s' invalid setting; expecting 1 of:%s\n", tok.c_str(),
                         bare.c_str(), validChars(m, bare).c_str());
        }
    }
    fatalMsg(112, "'%s' unknown /List: option; must be 1 of the following:\n %s\n %s\n", tok.c_str(), m.tokenText,
             m.fieldNames);
}

// Tokens both modes share; true when the token was one of them.
bool applyCommonToken(const Mode& m, std::string_view token, ListRequest& w, const ListRequest& runSet,
                      const ListRequest& prev) {
    std::string v;
    if (token == "/*") {
        // This and "/=" replace the whole request, so tokens to their left are lost and those to
        // their right build on the copy.
        w = runSet;
    } else if (token == "/=") {
        w = prev;
    } else if (token == "/BD") {
        applyTableDefaults(m, w);
    } else if (token == "/1" || token == "/0") {
        // token[1] is the digit itself, so the same call sets all options to '1' or to '0'. The F
        // forms below limit this to the mode's Lf options.
        setAllOptions(w.fields, token[1]);
    } else if (token == "/1F" || token == "/0F") {
        setOptionList(w.fields, m.lfNames, token[1]);
    } else if (takeValue(token, "/+Lxmf:", v)) {
        // The plus form adds to the flags collected so far, while the plain form below replaces
        // them.
        w.miscFlags += checkedLetters(v, "/+Lxmf:");
    } else if (takeValue(token, "/Lxmf:", v)) {
        w.miscFlags = checkedLetters(v, "/Lxmf:");
    } else if (takeValue(token, "/Lxlo:", v)) {
        w.layout = checkedLetters(v, "/Lxlo:");
    } else if (takeValue(token, "/Lrtbeg:", v)) {
        w.begTitle = checkedTitle("/Lrtbeg:", v);
    } else if (takeValue(token, "/Lrtend:", v)) {
        w.endTitle = checkedTitle("/Lrtend:", v);
    } else {
        // Nothing in the request has changed at this point, so the caller can go on with its own
        // tokens.
        return false;
    }
    return true;
}

void applyNormalToken(std::string_view token, ListRequest& w, const ListRequest& runSet, const ListRequest& prev) {
    const Mode& m = kNormal;
    if (applyCommonToken(m, token, w, runSet, prev)) return;
    std::string v;
    if (token == "/1B" || token == "/0B") {
        setOptionList(w.fields, kBitRecords, token[1]);
    } else if (token == "/1T" || token == "/0T") {
        setOptionList(w.fields, kTotalRecords, token[1]);
    } else if (token == "/AT") {
        // Sets the whole group to '1' first and then raises single records, so this call has to
        // stay ahead of the others.
        setOptionList(w.fields, kTotalRecords, '1');
        setOption(w.fields, "Lrdi", '6');
        setOption(w.fields, "Lrns", '4');
        setOption(w.fields, "Lrhe", '2');
        setOption(w.fields, "Lrtr", '2');
        setOption(w.fields, "Lrgt", '2');
        setOption(w.fields, "Lrms", '2');
        setOption(w.fields, "Lrzb", '3');
    } else if (takeValue(token, "/Lxrst:", v)) {
        checkZeroOne(token, v);
        w.reqSummaryType = v;
    } else if (takeValue(token, "/Lxcs:", v)) {
        checkZeroOne(token, v);
        w.commas = v;
    } else if (takeValue(token, "/Lxkt:", v)) {
        checkZeroOne(token, v);
        w.kTrip = v;
    } else if (takeValue(token, "/Lxtl:", v)) {
        checkZeroOne(token, v);
        w.topLevel = v;
    } else if (takeValue(token, "/Lxpo:", v)) {
        // An empty value means N. Upper-casing lets "dx" match DX and stores the form in which
        // setupRsStuff looks for its letters.
        std::string u = v.empty() ? std::string("N") : toUpper(v);
        bool known = false;
        std::string_view list = kPrimaryOrders;
        size_t start = 0;
        // Compared word by word, because a search in the whole list would accept fragments such as
        // "D" or "R,DR".
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            std::string_view word = list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
            if (word == u) known = true;
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        if (!known) fatalMsg(110, "(%s) invalidValueMustbe:%s", std::string(token).c_str(), kPrimaryOrders);
        w.primaryOrder = u;
    } else if (takeValue(token, "/Lxufao:", v)) {
        w.uniqAttrs = checkedLetters(v, "/Lxufao:");
    } else if (takeValue(token, "/Lxuf:", v)) {
        w.uniqFiles = checkedLetters(v, "/Lxuf:");
    } else if (takeValue(token, "/Lxo:", v)) {
        w.order = checkedLetters(v, "/Lxo:");
    } else if (takeValue(token, "/o", v)) {
        // The name has no colon, so any token that begins with "/o" ends here, and a colon after
        // it is passed on as part of the value.
        w.order = checkedLetters(v, "/o");
    } else {
        // What no branch has taken is tried as a field or record option, and an unknown name is
        // reported there.
        applyFieldOption(m, token, w, runSet);
    }
}

void applySnapshotToken(std::string_view token, ListRequest& w, const ListRequest& runSet, const ListRequest& prev) {
    const Mode& m = kSnapshot;
    if (applyCommonToken(m, token, w, runSet, prev)) return;
    std::string v;
    if (takeValue(token, "/Lxuff:", v)) {
        w.visibleFilter = checkedLetters(v, "/Lxuff:");
    } else if (takeValue(token, "/Lxcf:", v)) {
        w.compareFields = checkedLetters(v, "/Lxcf:");
    } else if (takeValue(token, "/Lxsrds:", v)) {
        w.deltaSize = checkedRange("/Lxsrds:", v, false);
    } else if (takeValue(token, "/Lxsrdp:", v)) {
        // The percentage range is checked by the variant with a count, unlike the size range
        // above.
        w.deltaPct = checkedRange("/Lxsrdp:", v, true);
    } else if (takeValue(token, "/Lxsrdd:", v)) {
        w.deltaDir = checkedCharSet("/Lxsrdd:", v, "*-+", "*-+");
    } else if (takeValue(token, "/Lxut:", v)) {
        w.uniqType = checkedCharSet("/Lxut:", v, "ACDacd", "ACD");
    } else if (takeValue(token, "/Lxspc:", v)) {
        w.prevChange = checkedCharSet("/Lxspc:", v, "1", "1");
    } else if (takeValue(token, "/Lxxao:", v)) {
        // Tested before the letters, because '*' is not in the set and "*ALL" would be refused.
        if (iequals(v, "*ALL")) {
            w.ignoredAttrs = toUpper(v);
        } else {
            // Upper-cased before the test, so the set needs capitals only and lower-case input is
            // accepted.
            if (!onlyChars(toUpper(v), "ADHRSTCOEVLPN#"))
                fatalMsg(110, "/Lxxao: option require chars from set of 'ADHRSTCOEVLPN#' or '*ALL'");
            w.ignoredAttrs = toUpper(v);
        }
    } else if (takeValue(token, "/Lxxbo:", v)) {
        w.xxbo = checkedCharSet("/Lxxbo:", v, "1234", "1234");
    } else if (takeValue(token, "/Lxxco:", v)) {
        w.xxco = checkedCharSet("/Lxxco:", v, "12345", "12345");
    } else if (takeValue(token, "/Lxxso:", v)) {
        w.xxso = checkedCharSet("/Lxxso:", v, "1", "1");
    } else if (takeValue(token, "/Lxxzo:", v)) {
        w.xxzo = checkedCharSet("/Lxxzo:", v, "1", "1");
    } else {
        applyFieldOption(m, token, w, runSet);
    }
}

using TokenFn = void (*)(std::string_view, ListRequest&, const ListRequest&, const ListRequest&);

// Each request starts from the run's settings and not from the one before it; "/=" asks for that.
// In "/Lfa3;/=/Lft2" the second request copies Lfa 3 from the first and adds Lft 2.
void parseAll(const Mode& m, TokenFn apply) {
    listRequests().clear();
    const ListRequest runSet = runSettings(m);
    ListRequest prev = runSet;
    std::string_view all = ov(Opt::List);
    size_t start = 0;
    while (start <= all.size()) {
        size_t semi = all.find(';', start);
        std::string_view text = all.substr(start, semi == std::string_view::npos ? all.npos : semi - start);
        // Without a further ';' the start moves past the end, which stops the loop. An empty
        // option text gives one empty piece, which is skipped, so no request results.
        start = semi == std::string_view::npos ? all.size() + 1 : semi + 1;
        if (text.empty()) continue;  // doubled or trailing separators
        ListRequest w = runSet;
        size_t pos = 0;
        while (pos < text.size()) {
            if (text[pos] != '/')
                fatalMsg(112, "'%s' /List: options all require leading '/'", std::string(text.substr(pos)).c_str());
            size_t next = text.find('/', pos + 1);
            // A token runs up to the next '/', so no option value can contain one.
            std::string_view token = text.substr(pos, next == std::string_view::npos ? text.npos : next - pos);
            apply(token, w, runSet, prev);
            pos = next == std::string_view::npos ? text.size() : next;
        }
        w.text = std::string(text);
        // The copy for the next request's "/=" has to be made before `w` is moved into the list.
        prev = w;
        listRequests().push_back(std::move(w));
    }
}

// The run's delta ranges are checked like a request's and kept in their
// normalised form.
void normaliseRunRange(Opt o, const char* name, bool withCount) {
    std::string r = checkedRange(name, ov(o), withCount);
    // The checked range goes into the option's second slot where it has one, and otherwise
    // replaces the value in its own slot.
    if (hasSecondSlot(o))
        secondSlot(o) = r;
    else
        optSlot(o) = r;
}

}  // namespace

void parseListRequests() { parseAll(kNormal, applyNormalToken); }

void parseListRequestsSsc() {
    // The direction needs no normalising beyond its table check.
    if (hasSecondSlot(Opt::Lxsrdd)) secondSlot(Opt::Lxsrdd) = ov(Opt::Lxsrdd);
    // Both ranges are normalised before parseAll, which copies the run's settings once at its
    // start. A malformed range therefore stops the run before any request is read.
    normaliseRunRange(Opt::Lxsrds, "/Lxsrds:", false);
    normaliseRunRange(Opt::Lxsrdp, "/Lxsrdp:", true);
    parseAll(kSnapshot, applySnapshotToken);
}

}  // namespace tolvan
