// Command-line and default-argument parsing.
#include "options/cmdline.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <span>

#include "base/messages.h"
#include "base/run_state.h"
#include "base/text.h"
#include "config/cfg_reader.h"
#include "config/symbols.h"
#include "options/field_settings.h"
#include "options/help.h"
#include "options/options.h"
#include "options/priority.h"
#include "options/range_values.h"
#include "options/value_lists.h"
#include "options/value_parsers.h"
#include "os/host_paths.h"
#include "os/os.h"

namespace tolvan {

namespace {

// Joins the directory values inside the one collected /Dir: token. It differs from the '\x01' that
// readListOption splits at.
constexpr char kDirSep = '\x02';
constexpr size_t kIncludeLineBuffer = 1024;

// substr clamps to the length of s, so a shorter s simply compares unequal. An empty prefix
// matches everything, and the comparison is case-sensitive.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::span<const OptionEntry> tableOf(bool snapshotMode) { return snapshotMode ? snapshotTable() : normalTable(); }

// Help request: the first token beginning with a help form decides.
void scanForHelp(std::span<const std::string> tokens, bool snapshotMode) {
    for (const std::string& t : tokens) {
        bool extended = startsWith(t, "/hx") || startsWith(t, "-hx") || startsWith(t, "/?x");
        if (extended || startsWith(t, "/h") || startsWith(t, "-h") || startsWith(t, "/?")) {
            if (snapshotMode) showHelpSSc(extended);
            showHelp(extended);
        }
    }
}

// The longest value (in characters) the slot of an option can hold, from
// its row's "str:min,max" value kind; 0 when the row sets no such bound.
size_t slotCapacity(bool snapshotMode, Opt slot) {
    // The bound in the row counts one more than the characters allowed: a spec of "str:0,256"
    // gives 255. A result of 0 means "no limit" to storeEdited.
    const OptionEntry* row = rowOf(tableOf(snapshotMode), slot);
    if (!row || !row->spec || !startsWith(row->spec, "str:")) return 0;
    std::string_view spec(row->spec);
    size_t comma = spec.find(',');
    if (comma == std::string_view::npos) return 0;
    long long max = parseLeadingInt(spec.substr(comma + 1));
    return max > 0 ? size_t(max - 1) : 0;
}

// Stores an edited value; one that would not fit its slot is refused.
void storeEdited(bool snapshotMode, const std::string& token, Opt slot, std::string value) {
    // Edited values do not pass through checkValues, so the length is tested here, and on the
    // joined value rather than on the piece just typed.
    size_t cap = slotCapacity(snapshotMode, slot);
    if (cap && value.size() > cap) fatalMsg(110, "(%s)  lengthTooLong; maxLen=%d", token.c_str(), int(cap));
    optSlot(slot) = std::move(value);
}

// The editing forms: a value added at the end or the front of a slot.
struct EditingForm {
    const char* name;
    Opt slot;
    bool front;
    const char* sep;
    bool inSnapshot;
};
constexpr EditingForm kEditingForms[] = {
    {"/+List:", Opt::List, false, "", true}, {"/-List:", Opt::List, true, "", true},
    {"/+Xr1:", Opt::Xr1, false, ";", false}, {"/-Xr1:", Opt::Xr1, true, ";", false},
    {"/+Xr2:", Opt::Xr2, false, ";", false}, {"/-Xr2:", Opt::Xr2, true, ";", false},
    {"/+Mf:", Opt::Mf, false, "", false},    {"/+Lxmf:", Opt::Lxmf, false, "", true},
};

// The editing forms; true when the token was one of them.
bool applyEditingForm(bool snapshotMode, const std::string& token) {
    for (const EditingForm& f : kEditingForms) {
        if (snapshotMode && !f.inSnapshot) continue;
        std::string value;
        if (!takeOptionValue(token, f.name, value)) continue;
        const std::string& cur = ov(f.slot);
        storeEdited(snapshotMode, token, f.slot, f.front ? value + f.sep + cur : cur + f.sep + value);
        return true;
    }
    return false;
}

// The first row, in table order, whose name is a prefix of the token.
const OptionEntry* matchRow(bool snapshotMode, std::string_view token) {
    for (const OptionEntry& row : tableOf(snapshotMode)) {
        // A row with an empty name has to be skipped, because an empty string is a prefix of every
        // token and the row would match them all.
        if (row.isHeading() || !row.optname || !row.optname[0]) continue;
        // The first match wins, not the longest. When one option name begins another, the longer
        // one must stand earlier in the table or it is never reached.
        if (startsWith(token, row.optname)) return &row;
    }
    return nullptr;
}

// Single quotes for the shell; a quote inside is closed, escaped and
// reopened.
std::string shellQuoted(std::string_view text) {
    // For example, it's becomes 'it'\''s'.
    std::string r = "'";
    for (char c : text) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

bool gluable(std::string_view token) {
    return startsWith(token, "/a") || startsWith(token, "/b") || startsWith(token, "/f") || startsWith(token, "/o") ||
           startsWith(token, "/s");
}

// Matches one token against the table, validates and stores its value.
void storeOption(bool snapshotMode, const std::string& token) {
    const OptionEntry* row = matchRow(snapshotMode, token);
    if (!row) {
        if (token == "/") fatalMsg(110, "option: '%c' missingOptionName", token[0]);
        fatalMsg(110, "option: '%s' unKnownOption or undefined symbolic", token.c_str());
    }
    if (row->slot == Opt::None) fatalMsg(110, "option: '%s' does not take a value (%s)", row->optname, token.c_str());
    std::string_view value = std::string_view(token).substr(std::string_view(row->optname).size());
    if (row->slot == Opt::Dir) {
        // The collected directories: every value ends in a separator. The
        // length limit applies to what was typed, so the last separator is
        // not counted, and a refusal names the values as they were typed.
        std::string_view typed = value;
        if (!typed.empty() && typed.back() == kDirSep) typed.remove_suffix(1);
        std::string result = checkValues(*row, typed);
        if (!result.empty() && result[0] == '\x08') {
            std::string shown = "/Dir:";
            for (char c : typed) shown += c == kDirSep ? std::string(" /Dir:") : std::string(1, c);
            fatalMsg(110, "(%s) %s", shown.c_str(), result.c_str() + 1);
        }
        optSlot(row->slot) = std::string(value);
        return;
    }
    std::string result = checkValues(*row, value);
    if (!result.empty() && result[0] == '\x08') fatalMsg(110, "(%s) %s", token.c_str(), result.c_str() + 1);
    optSlot(row->slot) = std::move(result);
}

// Whether one piece of an option token is valid in normal mode: a row with
// a value slot matches, and its value passes the row's check and the one
// made after parsing.
bool pieceValid(std::string_view piece) {
    const OptionEntry* row = matchRow(false, piece);
    if (!row || row->slot == Opt::None) return false;
    if (row->slot == Opt::Dir) return true;
    std::string r = checkValues(*row, piece.substr(std::strlen(row->optname)));
    if (!r.empty() && r[0] == '\x08') return false;
    switch (row->slot) {
    case Opt::s: return isSubdirValue(r);
    case Opt::a:
    case Opt::o:
    case Opt::Lxufao:
    case Opt::Lxuf:
    case Opt::Lxlo:
    case Opt::Lxmf:
    case Opt::Mf: {
        std::string l = letterSetValidator(r, row->optname);
        return l.empty() || l[0] != '!';
    }
    case Opt::Srs:
    case Opt::Src: return checkSizeRange(r, 2).substr(0, 1) != "*";
    case Opt::Srz: return checkSizeRange(r, 1).substr(0, 1) != "*";
    default: return true;
    }
}

// Whether a token beginning with '/' has a reading in normal mode: help, an
// editing form, a form without a value, a directory form, or options glued
// together where the grammar lets them be.
bool optionTokenValid(std::string_view token) {
    if (startsWith(token, "/h") || startsWith(token, "/?")) return true;
    if (token == "/00" || token == "/BD") return true;
    for (const char* form : {"/Dir:", "/=Dir:", "/-Dir:"})
        if (startsWith(token, form)) return true;
    for (const EditingForm& f : kEditingForms)
        if (startsWith(token, f.name)) return true;
    std::string_view rest = token;
    while (true) {
        size_t slash = gluable(rest) ? rest.find('/', 1) : std::string_view::npos;
        if (!pieceValid(rest.substr(0, slash))) return false;
        if (slash == std::string_view::npos) return true;
        rest = rest.substr(slash);
        if (!gluable(rest)) return false;
    }
}

// A token after "--": a path, in the program's form or the host's. A host
// path is turned into the program's form also when it names nothing, so
// that none of it is read as an option.
std::string afterEndOfOptions(const std::string& t) {
    if (std::optional<std::string> prog = os::typedHostPath(t)) return *prog;
    const bool programForm = startsWith(t, "\\") || (t.size() >= 2 && t[1] == ':') || t.find('/') == t.npos;
    if (programForm) return t;
    std::string prog = os::hostToProgramPath(t);
    return prog.empty() ? t : prog;
}

// Adds a whole path to the directory arguments.
void addWholePath(std::string& dirs, std::string path) {
    dirs += path + kDirSep;
    parseState().wholePaths.push_back(std::move(path));
}

bool seenAsHostPath(std::string_view t) {
    const auto& seen = parseState().hostTokensSeen;
    return std::find(seen.begin(), seen.end(), t) != seen.end();
}

std::vector<std::string> looseTokens(std::string_view line);

// Whether the user typed the token (it is not from the default arguments).
bool typedToken(std::string_view t) {
    std::vector<std::string> typed = looseTokens(run().typedLine);
    return std::find(typed.begin(), typed.end(), t) != typed.end();
}

// Splits the line, answers help, gathers the directory arguments and
// returns the option tokens in order (the collected /Dir: token last).
std::deque<std::string> sortTokens(bool snapshotMode) {
    std::vector<std::string> tokens = commandTokens(run().finalLine);
    parseState().hostTokensSeen.clear();
    parseState().wholePaths.clear();
    if (snapshotMode) {
        scanForHelp(tokens, snapshotMode);
        std::deque<std::string> options;
        for (const std::string& t : tokens) {
            if (t[0] != '/') fatalMsg(104, "'%s' all options must begin with a '/'", t.c_str());
            options.push_back(t);
        }
        return options;
    }
    // "--" ends the options: every later token is a path.
    const auto endOfOptions = std::find(tokens.begin(), tokens.end(), "--");
    scanForHelp(std::span<const std::string>(tokens.begin(), endOfOptions), snapshotMode);
    std::deque<std::string> options;
    std::string dirs;
    for (auto it = tokens.begin(); it != tokens.end(); ++it) {
        const std::string& t = *it;
        if (it == endOfOptions) continue;
        if (it > endOfOptions) {
            addWholePath(dirs, afterEndOfOptions(t));
            continue;
        }
        if (startsWith(t, "--")) fatalMsg(110, "option: '%s' unKnownOption (tolvan options begin with '/')", t.c_str());
        if (t[0] != '/' && !startsWith(t, "-h")) {
            // A host path as typed ("demo/", "../x"): the grammar has no
            // reading for a directory argument with a '/' in it.
            if (t.find('/') != std::string::npos) {
                if (std::optional<std::string> prog = os::typedHostPath(t)) {
                    parseState().hostTokensSeen.push_back(t);
                    addWholePath(dirs, *prog);
                    continue;
                }
            }
            for (const char* dora : {"/a", "/s", "/Srd:", "/Srz:", "/Srs:", "/Wc:"})
                if (t.find(dora) != std::string::npos)
                    fatalMsg(104, "'%s' DORA options overide usage require explicit use of '/Dir:'", t.c_str());
            if (t[0] == '-' && t.size() > 1 && !os::typedHostPath(t) && typedToken(t)) {
                io().stdErr->write("  an option? tolvan options begin with '/': write " + shellQuoted(t) + " as " +
                                   shellQuoted("/" + t.substr(1)) + "\n");
                io().stdErr->flush();
            }
            dirs += t + kDirSep;
            continue;
        }
        if (t[0] == '/') {
            if (std::optional<std::string> prog = os::typedHostPath(t)) {
                if (!optionTokenValid(t)) {
                    parseState().hostTokensSeen.push_back(t);
                    addWholePath(dirs, *prog);
                    continue;
                }
                if (typedToken(t)) noteHiddenHostPath(t, *prog);
            }
        }
        bool handled = false;
        for (const char* form : {"/Dir:", "/=Dir:", "/-Dir:"}) {
            std::string value;
            if (!takeOptionValue(t, form, value)) continue;
            if (value.empty()) fatalMsg(110, " option '%s' missing value", form);
            if (form[1] == 'D')
                dirs += value + kDirSep;
            else if (form[1] == '=')
                dirs = value + kDirSep;
            else
                dirs = value + kDirSep + dirs;
            handled = true;
            break;
        }
        if (!handled) options.push_back(t);
    }
    if (!dirs.empty()) options.push_back("/Dir:" + dirs);
    return options;
}

// The slot keeps the value as typed; the second slot holds the form made from it.
void upperSecond(Opt o) { secondSlot(o) = toUpper(ov(o)); }

// Letter-set validation into the second slot; an error ends the run.
void validateLetters(Opt o, const char* name) {
    // The validator marks an error with a leading '!', and the rest is the whole message.
    std::string r = letterSetValidator(ov(o), name);
    if (!r.empty() && r[0] == '!') fatalMsg(110, "%s", r.c_str() + 1);
    secondSlot(o) = r;
}

// `format` must hold exactly two %s: the value as typed, then the error text. checkSizeRange marks
// an error with a leading '*'.
void checkRange(Opt o, int mode, const char* format) {
    std::string r = checkSizeRange(ov(o), mode);
    if (!r.empty() && r[0] == '*') fatalMsg(110, format, ov(o).c_str(), r.c_str() + 1);
    secondSlot(o) = r;
}

bool isExistingDir(const std::string& path) {
    os::FileInfo info;
    return os::queryPathInfo(path, info) == os::kOk && (info.attributes & os::kAttrDirectory);
}

// The private per-user directory, in program form; empty when it cannot be
// had.
std::string privateTempDir() {
    std::string host;
    if (os::privateDirectory(host) != os::kOk) return {};
    return os::toProgramPath(host);
}

// The EA utility: in the directory of tolvanEautil when that is set; else
// beside the program, or in ../libexec/tolvan/ beside it after an install;
// else the boot drive's system directory.
std::string eaUtilityPath() {
    std::optional<std::string> util = os::getEnvPath("tolvanEautil");
    std::string utilDir = util ? trimSpaces('T', *util) : std::string();
    if (!utilDir.empty()) {
        if (utilDir.back() != '\\') utilDir += '\\';
        return utilDir + "eautil.exe";
    }
    if (!run().exeDir.empty()) {
        std::string beside = run().exeDir + "eautil.exe";
        if (os::fileExists(beside)) return beside;
        // exeDir ends in '\\': its parent is up to the separator before.
        size_t cut = run().exeDir.find_last_of('\\', run().exeDir.size() - 2);
        if (cut != std::string::npos) {
            std::string installed = run().exeDir.substr(0, cut + 1) + "libexec\\tolvan\\eautil.exe";
            if (os::fileExists(installed)) return installed;
        }
    }
    return strf("%c:\\os2\\eautil.exe", run().sys.facts.bootDrive);
}

void setUpEaCrc() {
    eaCrcSetup() = EaCrcSetup{};
    if (secondSlot(Opt::Ecrc) != "Y") return;
    std::string dir;
    std::optional<std::string> envTmp = os::getEnvPath("tolvanTmp");
    if (!ov(Opt::Tdir).empty()) {
        dir = ov(Opt::Tdir);
        if (!isExistingDir(dir)) fatalMsg(108, " invalid Directory in /Tdir:'%s'\n", dir.c_str());
        secondSlot(Opt::Tdir) = dir;
    } else if (envTmp && !envTmp->empty()) {
        dir = *envTmp;
        if (!isExistingDir(dir))
            fatalMsg(108, " invalid Directory in environment variable tolvanTmp:'%s'", dir.c_str());
    } else if (symbols().reserved.haveTmpDir) {
        dir = symbols().reserved.tmpDir;
        if (!isExistingDir(dir))
            fatalMsg(108, " invalid Directory in tolvan Cfg Symbolic:/$tolvanTmp:'%s'", dir.c_str());
    } else {
        // Nothing set: the private per-user directory, so that the fixed
        // temporary names never stand in a shared directory.
        dir = privateTempDir();
        if (dir.empty() || !isExistingDir(dir)) fatalMsg(108, "tdir or tolvanTmp needs to be set when using /Ecrc:y\n");
    }
    // The names are made inside the directory, also when it was written
    // without a trailing separator.
    if (dir.back() != '\\' && dir.back() != ':') dir += '\\';
    eaCrcSetup().tempDir = dir;
    const int pid = run().sys.facts.pid;
    eaCrcSetup().tempName1 = strf("%se1%05d$.tmp", dir.c_str(), pid);
    eaCrcSetup().tempName2 = strf("%se2%05d$.tmp", dir.c_str(), pid);
    eaCrcSetup().tempName3 = strf("%se3%05d$.tmp", dir.c_str(), pid);

    eaCrcSetup().utilityPath = eaUtilityPath();
    if (!os::fileExists(eaCrcSetup().utilityPath))
        fatalMsg(107,
                 "can NOT find:'eautil.exe'; Set environment variable\ntolvanEAUTIL to the directory containing a "
                 "valid eautil.exe.");
}

// The bare-listing adjustment of the run field settings.
void bareListing() {
    std::string& fs = fieldSettings().run;
    const char lfm = optValue("Lfm", fs);
    const char lfy = optValue("Lfy", fs);
    setAllOptions(fs, '0');
    char lff;
    if (ov(Opt::Bf) != "0") {
        lff = ovc(Opt::Bf);
    } else if (ov(Opt::b) != "0") {
        const std::string s = toUpper(ov(Opt::s));
        lff = (s != "CUR" && s != "NO") ? '3' : '1';
    } else {
        lff = '3';
    }
    setOption(fs, "Lff", lff);
    setOption(fs, "Lfm", lfm);
    setOption(fs, "Lfy", lfy);
    if (secondSlot(Opt::Lxmf).find('N') == std::string::npos) {
        optSlot(Opt::Lxmf) += 'N';
        secondSlot(Opt::Lxmf) += 'N';
    }
    for (Opt o : {Opt::Soo, Opt::Foo, Opt::Ve, Opt::Vn}) optSlot(o).assign(1, '0');
}

void checkTitles() {
    if (ov(Opt::Lrtbeg).find('>') != std::string::npos)
        fatalMsg(110, "/Lrtbeg: can NOT contain a '>' (%s)", ov(Opt::Lrtbeg).c_str());
    if (ov(Opt::Lrtend).find('>') != std::string::npos)
        fatalMsg(110, "/Lrtend: can NOT contain a '>' (%s)", ov(Opt::Lrtend).c_str());
}

void elementStep(std::string element, const std::string& label, bool noChecks, bool countOnly,
                 std::vector<std::string>* out, int* count) {
    // `noChecks` skips not only the refusals but also the '\' that is added to a /dirPrefix/
    // element.
    if (!noChecks) {
        if (element.find_first_of("?*") != std::string::npos)
            fatalMsg(115, "illegal characters (while processing %s)\nno wildcards are supported\n'%s'", label.c_str(),
                     element.c_str());
        if (!element.empty() && element.back() == '.')
            fatalMsg(115,
                     "error detected a trailing '.' (while processing %s%s), Such use of '.' is reserved for "
                     "internal use!",
                     label.c_str(), element.c_str());
        if (!element.empty() && element[0] == '/') {
            // The names match in any letter case. Text may follow the two prefixes, but /Yme/ must
            // be the whole element.
            const bool dirPrefix = istartsWith(element, "/DIRPREFIX/");
            if (!dirPrefix && !istartsWith(element, "/PREFIX/") && !iequals(element, "/Yme/"))
                fatalMsg(115,
                         "unknown option (while processing %s%s) possible options are:\n'/prefix/' and "
                         "'/dirPrefix/' and '/Yme/'",
                         label.c_str(), element.c_str());
            // "/dirPrefix/C:\work" becomes "/dirPrefix/C:\work\", so a name can be appended
            // directly.
            if (dirPrefix && element.back() != '\\') element += '\\';
        }
    }
    // Counts the element whether or not it is stored; `countOnly` holds back only the list.
    if (count) *count += 1;
    if (!countOnly && out) out->push_back(std::move(element));
}

// The file an include element names: "-" is standard input; a name that
// opens as no program path but names a host file is that file.
std::string includePath(const std::string& file) {
    if (file == "-") return os::toProgramPath("/dev/stdin");
    if (os::fileExists(file)) return file;
    std::optional<std::string> prog = os::typedHostPath(file);
    return prog ? *prog : file;
}

void readIncludeFile(const std::string& file, const std::string& name, bool noChecks, bool countOnly,
                     std::vector<std::string>* out, int* count) {
    if (file.empty()) fatalMsg(113, "(option %s@) missing filename", name.c_str());
    const std::string path = includePath(file);
    // A device never ends (/dev/zero) or is no list: refused as a file that
    // cannot be read. Pipes (/dev/stdin, a process substitution) are read.
    if (!os::fileExists(path) || os::isDevice(path))
        fatalMsg(113, "(option %s@) can not open file:'%s'", name.c_str(), file.c_str());
    os::InFile in;
    if (in.open(path) != 0) fatalMsg(113, "(option %s@) fatal error opening %s\n", name.c_str(), file.c_str());
    char buf[kIncludeLineBuffer];
    for (int lineNo = 1;; ++lineNo) {
        long n = in.readLine(buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) fatalMsg(113, "(during %s@) fatal error reading (line=%d) %s\n", name.c_str(), lineNo, file.c_str());
        std::string line(buf, size_t(n));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        line = trimSpaces('B', line);
        if (line.empty()) continue;
        const std::string label = strf("'%s@%s' (line=%d)", name.c_str(), file.c_str(), lineNo);
        std::string unquoted;
        if (stripQuotes(line, unquoted) == 1)
            fatalMsg(113, "during processing %s error missing matching \" (quote) \ndata='%s'", label.c_str(),
                     line.c_str());
        elementStep(std::move(unquoted), label, noChecks, countOnly, out, count);
    }
}

// Declared early because the public entry points stand between these two and their bodies.
void parseAndCheck(const RequestParsers& parsers);
void parseAndCheckSSc(void (*listRequests)());

// The blank-separated tokens of a line, quotes removed; an unmatched quote
// runs to the end (the parser has refused it already).
std::vector<std::string> looseTokens(std::string_view line) {
    std::vector<std::string> tokens;
    std::string cur;
    char quote = 0;
    for (char c : line) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                cur += c;
        } else if (c == ' ') {
            if (!cur.empty()) tokens.push_back(std::move(cur));
            cur.clear();
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) tokens.push_back(std::move(cur));
    return tokens;
}

// Runs a parse; when it ends the run (a refusal, or the help that a token
// such as /home/ann asks for) and a typed token names an existing host
// path, one more line on standard error tells the program form to write.
template <class F>
void withHostPathHint(F&& parse) {
    try {
        parse();
    } catch (const RunExit&) {
        for (const std::string& t : looseTokens(run().typedLine)) {
            if (!startsWith(t, "/") && !startsWith(t, "./")) continue;
            if (seenAsHostPath(t)) continue;
            if (std::optional<std::string> prog = os::typedHostPath(t)) {
                io().stdErr->write(hostPathHint(t, *prog));
                io().stdErr->flush();
                break;
            }
        }
        throw;
    }
}

}  // namespace

bool isWholePath(std::string_view element) {
    const auto& whole = parseState().wholePaths;
    return std::find(whole.begin(), whole.end(), element) != whole.end();
}

std::string hostPathHint(std::string_view typed, std::string_view programPath) {
    // Snapshot mode has no paths to put after "--".
    const char* end = run().runMode == 1 ? "\n" : " or after --\n";
    return "  a Linux path? write " + shellQuoted(typed) + " as " + shellQuoted(programPath) + end;
}

void noteHiddenHostPath(std::string_view typed, std::string_view programPath) {
    parseState().hostTokensSeen.emplace_back(typed);
    io().stdErr->write(hostPathHint(typed, programPath));
    io().stdErr->flush();
}

std::vector<std::string> commandTokens(std::string_view line) {
    std::vector<std::string> tokens;
    std::string cur;
    char quote = 0;
    // A blank outside quotes only sets this flag; the token is closed when the next character that
    // is not a blank arrives. Runs of blanks thus count as one break.
    bool blanks = false;
    auto flush = [&] {
        if (!cur.empty()) tokens.push_back(std::move(cur));
        cur.clear();
    };
    for (char c : line) {
        // Inside quotes, blanks and the other kind of quote are ordinary characters. Quotes do not
        // end a token: /Dir:"a b" gives the single token /Dir:a b. An empty pair on its own gives
        // none.
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                cur += c;
            continue;
        }
        if (c == ' ') {
            blanks = true;
            continue;
        }
        if (blanks) flush();
        blanks = false;
        if (c == '\'' || c == '"')
            quote = c;
        else
            cur += c;
    }
    if (quote) fatalMsg(110, "commandline invocation has an unMatchedQuote");
    flush();
    return tokens;
}

void parseOptionTokens(bool snapshotMode) {
    loadDefaults(tableOf(snapshotMode));
    fieldSettings().outOfBox = buildFieldSettings(snapshotMode);
    std::deque<std::string> tokens = sortTokens(snapshotMode);

    std::string cutToken;  // the last token cut at a glued option, if the previous one was
    while (!tokens.empty()) {
        std::string token = std::move(tokens.front());
        tokens.pop_front();
        if (snapshotMode) {
            if (token == "/Sscm") continue;
        } else if (!cutToken.empty() && !gluable(token)) {
            fatalMsg(110, "at least one space required between options specified: %s%s", cutToken.c_str(),
                     token.c_str());
        }
        cutToken.clear();
        if (applyEditingForm(snapshotMode, token)) continue;
        if (!snapshotMode && startsWith(token, "/Sscm"))
            fatalMsg(110, "illegal use of option /Sscm, if used must immediately follow 'tolvan '");
        if (token == "/00") {
            zeroOutputOptions(snapshotMode);
            continue;
        }
        if (token == "/BD") {
            loadDefaults(tableOf(snapshotMode));
            continue;
        }
        if (!snapshotMode && gluable(token)) {
            size_t slash = token.find('/', 1);
            if (slash != std::string::npos) {
                tokens.push_front(token.substr(slash));
                token.resize(slash);
                cutToken = token;
            }
        }
        storeOption(snapshotMode, token);
    }
}

void setupDefArgsAndParse(const RequestParsers& parsers) {
    // The requests are parsed inside this call too, so an exit raised there also brings the hint.
    withHostPathHint([&] { parseAndCheck(parsers); });
}

void setupDefArgsAndParseSSc(void (*parseLists)()) {
    withHostPathHint([&] { parseAndCheckSSc(parseLists); });
}

namespace {

void parseAndCheck(const RequestParsers& parsers) {
    optLists() = OptionLists{};
    parseOptionTokens(false);

    for (Opt o : {Opt::Lanf, Opt::Lamcd, Opt::Lanu, Opt::Laifs, Opt::Lasfw, Opt::Lasmw}) upperSecond(o);
    dumpoParser();
    upperSecond(Opt::Ecrc);
    upperSecond(Opt::Fcrc);
    secondSlot(Opt::Sch).clear();
    secondSlot(Opt::Xr1).clear();
    secondSlot(Opt::Xr2).clear();
    if (!ov(Opt::Sch).empty()) schParser();
    if (!ov(Opt::Xr1).empty()) xr1Reader();
    if (!ov(Opt::Xr2).empty()) xr2Reader();
    wcReader("", false, ov(Opt::Wc), secondSlot(Opt::Wc), &optLists().wc, nullptr);
    srdReader(false, ov(Opt::Srd), secondSlot(Opt::Srd), &optLists().srd, nullptr);
    checkRange(Opt::Srs, 2, "error with /Srs:%s %s");
    checkRange(Opt::Srz, 1, "error with /Srz:%s %s");
    checkRange(Opt::Src, 2, "error with /Src:%s %s");
    validateLetters(Opt::a, "/a");
    checkTitles();
    validateLetters(Opt::Lxufao, "/Lxufao:");
    validateLetters(Opt::Lxuf, "/Lxuf:");
    upperSecond(Opt::Lxpo);
    upperSecond(Opt::Lxtl);
    validateLetters(Opt::o, "/o");
    validateLetters(Opt::Lxlo, "/Lxlo:");
    validateLetters(Opt::Lxmf, "/Lxmf:");
    validateLetters(Opt::Mf, "/Mf:");
    secondSlot(Opt::Mf) = ov(Opt::Mf);
    optionValues().mfFlags = flagExpansion(ov(Opt::Mf), 4);
    optionValues().schml = long(parseLeadingInt(ov(Opt::Schml)));
    applyPriority();
    parseState().tolvanMon = os::getEnv("tolvanMon").value_or("");
    fieldSettings().run = buildFieldSettings(false);

    int bare = 0;
    for (Opt o : {Opt::b, Opt::Bf, Opt::f}) bare += ov(o) != "0";
    if (bare > 1) fatalMsg(105, "Illegal option combo, only ONE of following can be used at one time: /b /f /Bf");
    checkSubdirValue("/s", toUpper(ov(Opt::s)));
    if (bare == 1) bareListing();

    if (parsers.listRequests) parsers.listRequests();
    if (parsers.dirRequests) parsers.dirRequests();
    setUpEaCrc();
}

void parseAndCheckSSc(void (*parseLists)()) {
    optLists() = OptionLists{};
    parseOptionTokens(true);

    dumpoParserSSc();
    checkTitles();
    validateLetters(Opt::Lxuff, "/Lxuff:");
    validateLetters(Opt::Lxlo, "/Lxlo:");
    validateLetters(Opt::Lxmf, "/Lxmf:");
    validateLetters(Opt::Lxcf, "/Lxcf:");
    upperSecond(Opt::Lxut);
    upperSecond(Opt::Lxspc);
    const std::string xao = toLower(ov(Opt::Lxxao));
    if (!xao.empty() && xao != "*all" && xao.find_first_not_of("adhrstcoevlpn#") != std::string::npos)
        fatalMsg(110, "/Lxxao: option require chars from set of 'ADHRSTCOEVLPN#' or '*ALL'");
    secondSlot(Opt::Lxxao) = xao;
    for (Opt o : {Opt::Lxxbo, Opt::Lxxco, Opt::Lxxso, Opt::Lxxzo}) upperSecond(o);
    fieldSettings().run = buildFieldSettings(true);
    if (parseLists) parseLists();
    crlpReader();
    crlsReader();
    const int p = int(optLists().crlp.size()), s = int(optLists().crls.size());
    if (p > 0 && s > 0 && p != s)
        fatalMsg(110,
                 "/Crls: number of lists must match the number of\n/Crlp: lists; /Crls: has %d list(s) and /Crlp: "
                 "has %d list(s)\n",
                 s, p);
}

}  // namespace

void readListOption(const ListOptionRead& r) {
    const bool countOnly = r.countOnly, noChecks = r.noChecks;
    std::vector<std::string>* const out = r.out;
    int* const count = r.count;
    const std::string name(r.optionName);
    const std::string copy(r.text);
    if (copy.empty() && r.resetCount && count) *count = 0;
    std::string lastInclude;  // the last include file read, for the check below
    size_t pos = 0;
    while (pos < copy.size()) {
        size_t end = copy.find('\x01', pos);
        if (end == std::string::npos) end = copy.size();
        std::string element = copy.substr(pos, end - pos);
        pos = end + 1;
        if (element.empty() || element[0] != '\x04') {
            elementStep(std::move(element), name, noChecks, countOnly, out, count);
            continue;
        }
        if (r.refuseInclude)
            fatalMsg(113,
                     "(option %s@) use of '@' as first character must be escaped (preceded by a '#')\nreading from "
                     "a file with the specified option maybe supported in the future",
                     name.c_str());
        lastInclude = element.substr(1);
        readIncludeFile(lastInclude, name, noChecks, countOnly, out, count);
    }
    // Directories to list that come only from include files holding no
    // names leave nothing to list.
    if (name == "/Dir:" && !lastInclude.empty() && !countOnly && out && out->empty())
        fatalMsg(113, "(option %s@) no directory names in file:'%s'", name.c_str(), lastInclude.c_str());
}

}  // namespace tolvan
