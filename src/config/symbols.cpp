/*
 * Builds the symbol table and the command line that is later parsed. buildSymbols clears the
 * shared state from symbols(), then collects "name:value" records in definition order: the
 * configuration file's, the built-in ones and the environment's. A sorted copy of these records is
 * checked for duplicate names, and only then are references in the temporary directory, the
 * skipped drives and the command line replaced. The steps depend on that order, since each reads
 * what earlier ones left in symbols() or run(). Errors do not come back to the caller but end the
 * run.
 */
#include "config/symbols.h"

#include <algorithm>
#include <cstdio>

#include "base/messages.h"
#include "base/run_state.h"
#include "base/text.h"
#include "config/cfg_reader.h"
#include "config/escapes.h"
#include "config/substitute.h"
#include "drives/drives.h"
#include "os/os.h"

namespace tolvan {

namespace {

// The first colon ends the name, so a value may contain colons itself: "/$$TIME$/:12:30:05" has
// the value 12:30:05.
void addSymbol(std::string_view name, std::string_view value) {
    std::string record(name);
    record += ':';
    record += value;
    symbols().defOrder.push_back(std::move(record));
}

// An unset variable and an empty one look the same to callers, which is what lets buildSymbols
// fall back with a plain empty() test.
std::string envText(const char* name) { return os::getEnv(name).value_or(std::string()); }

// Nothing takes the place of a dropped line feed, so "a\nb" becomes "ab". Carriage returns stay.
std::string withoutLineFeeds(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '\n') out += c;
    return out;
}

// Names compared without regard to case: negative, zero or positive.
int compareNames(std::string_view a, std::string_view b) {
    // Bytes are compared unsigned, so those above 0x7F come after ASCII. When one name is a prefix
    // of the other, the shorter is the smaller.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(upperAscii(a[i]));
        unsigned char y = static_cast<unsigned char>(upperAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The view points into r and lasts only as long as r is unchanged. Without a colon, find gives
// npos, which min cuts to the size, so the whole record counts as the name.
std::string_view recordName(const std::string& r) {
    return std::string_view(r).substr(0, std::min(r.find(':'), r.size()));
}

// The system time read now: hours, minutes, seconds, hundredths.
struct ClockNow {
    // The zeros remain for any part that sscanf cannot fill.
    int h = 0, m = 0, s = 0, hs = 0;
};
ClockNow readClock() {
    ClockNow c;
    std::string hms = os::formatLocalTime(os::now(), "%H %M %S");
    std::sscanf(hms.c_str(), "%d %d %d", &c.h, &c.m, &c.s);
    c.hs = os::hundredths();
    return c;
}

// Must run before automaticSymbols, which reads currentDrive for /$$CDRV$/.
void currentLocation() {
    int drive = 0;
    unsigned map = 0;
    int rc = buildDriveLists(0, &drive, &map);
    if (rc != 0) fatalMsg(126, "please report DosQueryCurrentDisk error : return code = %u\n", unsigned(rc));
    // Drives count from 1, so drive 3 gives 'A' + 3 - 1 = 'C'.
    symbols().currentDrive = char('A' + drive - 1);
    symbols().currentDriveRoot = strf("%c:\\", symbols().currentDrive);
    std::string dir;
    rc = os::queryCurrentDir(0, dir);
    if (rc != 0) fatalMsg(126, "please report DosQueryCurrentDir error: return code = %u\n", unsigned(rc));
    symbols().currentDir = symbols().currentDriveRoot + dir;
    // The directory always ends in exactly one added backslash at most: "C:\" plus "work" becomes
    // "C:\work\", while an empty dir leaves "C:\" as it is.
    if (symbols().currentDir.back() != '\\') symbols().currentDir += '\\';
}

void automaticSymbols(const ClockNow& clock) {
    const std::string& date = run().dateText;  // yyyy-mm-dd
    // Cuts a field out of the date, or gives an empty text when the date is too short. For
    // 2031-04-09, part(5, 2) is "04" and part(8, 2) is "09".
    auto part = [&](size_t at, size_t n) { return date.size() >= at + n ? date.substr(at, n) : std::string(); };
    std::string monthText = run().runDateText.size() >= 8 ? run().runDateText.substr(5, 3) : std::string();
    int pid = run().sys.facts.pid != 0 ? run().sys.facts.pid : os::systemFacts().pid;

    addSymbol("/$$TAB$/", "\t");
    addSymbol("/$$VBAR$/", "|");
    addSymbol("/$$LT$/", "<");
    addSymbol("/$$GT$/", ">");
    addSymbol("/$$NULL$/", "");
    addSymbol("/$$YEAR$/", part(0, 4));
    addSymbol("/$$TIME2$/", strf("%02d.%02d.%02d.%02d", clock.h, clock.m, clock.s, clock.hs));
    addSymbol("/$$TIME1$/", strf("%02d.%02d.%02d", clock.h, clock.m, clock.s));
    addSymbol("/$$TIME$/", strf("%02d:%02d:%02d", clock.h, clock.m, clock.s));
    addSymbol("/$$PID$/", strf("%d", pid));
    addSymbol("/$$MONTXT$/", monthText);
    addSymbol("/$$MON$/", part(5, 2));
    // A placeholder until the first reference computes the value. The record has to exist already,
    // because updateSymbolValue ends the run for a name it does not know.
    addSymbol("/$$.#path$/", kNotReferenced);
    addSymbol("/$$#tolvanInvDir$/", escapetize(run().exeDir));
    addSymbol("/$$tolvanInvDir$/", run().exeDir);
    addSymbol("/$$DOW$/", run().weekdayText);
    addSymbol("/$$DOM$/", part(8, 2));
    addSymbol("/$$DOY$/", strf("%d", run().dayOfYear));
    addSymbol("/$$DATE$/", date.substr(0, 10));
    addSymbol("/$$CDRV$/", std::string(1, symbols().currentDrive));
    addSymbol("/$$DrvRoots$/", kNotReferenced);
    addSymbol("/$$Drvs$/", kNotReferenced);
    // The host has no LIBPATH extensions: both count as unset.
    appendLibPathSymbols("Begin", std::nullopt);
    appendLibPathSymbols("End", std::nullopt);
    addSymbol("/$$LclDrvRoots$/", kNotReferenced);
    addSymbol("/$$LclDrvs$/", kNotReferenced);
    addSymbol("/$$RmtDrvRoots$/", kNotReferenced);
    addSymbol("/$$RmtDrvs$/", kNotReferenced);
    addSymbol("/$$allDrvRoots$/", kNotReferenced);
    addSymbol("/$$allDrvs$/", kNotReferenced);
    addSymbol("/$$BDRV$/", std::string(1, run().sys.facts.bootDrive));
}

// An ordinary entry NAME=value yields two symbolics: /$$$NAME$/ with the value as it is and
// /$$#NAME$/ with its escapetized form.
void environmentSymbols() {
    if (auto patch = os::getEnv("tolvanEnvVarPatch"); patch && iequals(*patch, "SKIP_RegularENVVARS")) return;
    const bool pedantic = os::getEnv("tolvanPedanticMode").has_value();
    const std::vector<std::string> entries = os::environmentEntries();
    std::string previous;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& entry = entries[i];
        if (run().debugTrace) io().stdOut->printf("processing:'%s'\n", entry.c_str());
        // The search starts at the second character, so an equals sign in front belongs to the
        // name: "=C:=C:\work" splits into "=C:" and "C:\work".
        size_t eq = entry.size() > 1 ? entry.find('=', 1) : std::string::npos;
        if (eq == std::string::npos) {
            errChannel(strf("processing envVars fatal error:%s\n'%s'\n", previous.c_str(), entry.c_str()));
            errChannel(
                "you can avoid referencing regular environment variables by:\n'set "
                "tolvanEnvVarPatch=SKIP_RegularENVVARS' - now aborting\n");
            // The code below relies on endRun not returning, as eq holds no position here.
            endRun(125);
        }
        std::string name = entry.substr(0, eq);
        std::string value = entry.substr(eq + 1);
        previous = name;
        // An OS2_SHELL value can be spread over two entries, the second having no equals sign.
        // Both are joined with a blank, so "OS2_SHELL=CMD.EXE" followed by "/K" gives "CMD.EXE
        // /K".
        if (istartsWith(entry, "OS2_SHELL=") && i + 1 < entries.size() &&
            entries[i + 1].find('=') == std::string::npos) {
            const std::string& rest = entries[i + 1];
            if (pedantic)
                io().stdOut->printf("tolvanPedanticMode:repairing env var '%s' newValue:'%s %s'\n", name.c_str(),
                                    value.c_str(), rest.c_str());
            addSymbol("/$$$" + name + "$/", value + " " + rest);
            // Skips the joined entry, which would otherwise end the run as malformed.
            ++i;
            continue;
        }
        addSymbol("/$$$" + name + "$/", value);
        addSymbol("/$$#" + name + "$/", escapetize(value));
    }
}

// Sorts in descending order, so /$$TIME2$/ comes before /$$TIME1$/ and that before /$$TIME$/. The
// definition order is kept in defOrder.
void sortSymbols() {
    symbols().sorted = symbols().defOrder;
    std::stable_sort(symbols().sorted.begin(), symbols().sorted.end(), [](const std::string& a, const std::string& b) {
        return compareNames(recordName(a), recordName(b)) > 0;
    });
    // Equal names are neighbours after sorting, so one pass finds them. Case is ignored: names
    // differing only in case are duplicates too. The stable sort makes the message show the
    // earlier definition first.
    for (size_t i = 1; i < symbols().sorted.size(); ++i) {
        const std::string& a = symbols().sorted[i - 1];
        const std::string& b = symbols().sorted[i];
        if (compareNames(recordName(a), recordName(b)) == 0)
            fatalMsg(103, " duplicate symbolic strings found during processing tolvan cfg file:%s\n%s\n%s\n",
                     symbols().cfgPath.c_str(), a.c_str(), b.c_str());
    }
}

// Rejects codes 1 to 8; tabs and other codes pass. The first hit dumps the whole line, with
// positions counted from 1, and ends the run.
void checkControlCharacters(const std::string& line) {
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 1 || c > 8) continue;
        warnMsg(1, "TOLVAN129: commandLine (perhaps expanded) contains an illegal character at position:%d\n",
                int(i + 1));
        warnMsg(0, "commandLine:(%s)\n", line.c_str());
        warnMsg(0, "hex dump of commandLine follows:\n");
        for (size_t k = 0; k < line.size(); ++k) {
            unsigned char d = static_cast<unsigned char>(line[k]);
            warnMsg(0, " pos%4d:%c 0x%02x\n", int(k + 1), d < '!' ? '.' : char(d), unsigned(d));
        }
        endRun(129);
    }
}

}  // namespace

void appendLibPathSymbols(std::string_view which, const std::optional<std::string>& value) {
    const std::string w(which);
    const std::string escaped = value ? escapetize(*value) : std::string();
    if (value && !value->empty()) {
        addSymbol("/$$#" + w + "LibPath$/", escaped);
        addSymbol("/$$" + w + "LibPath$/", *value);
    }
    addSymbol("/$$##" + w + "LibPath$/", escaped);
}

int buildSymbols(bool snapshotMode) {
    SymbolState& s = symbols();
    // Drops everything from an earlier build, including computed lazy values, so snapshotMode has
    // to be set after it.
    s = SymbolState{};
    s.snapshotMode = snapshotMode;

    // Date and time.
    if (run().startStamp.empty()) setStartTime(os::now());
    run().buildStamp = buildStamp();
    const ClockNow clock = readClock();

    // Environment settings that steer the run.
    s.envDefArgs = envText("tolvanDefArgs");
    s.envDefArgsSscm = envText("tolvanDefArgsSscm");
    s.envSkipDrvs = envText("tolvanSkipDrvs");
    s.envStartup = toUpper(envText("tolvanStartup"));
    s.envCfg = envText("tolvanCfg");
    s.cfgEnv = s.envCfg;

    // The configuration file.
    s.cfgPath = findCfgPath(run().exeDir);
    s.reserved = CfgReserved{};
    s.cfgFound = readCfgFile(s.cfgPath, s.defOrder, s.reserved, s.cfgDir);

    // Lazy texts (the member initialisers) and the current location.
    s.searchPathValue = kNotReferenced;
    currentLocation();

    // Automatic and environment symbolics.
    automaticSymbols(clock);
    if (run().debugTrace) {
        if (auto shell = os::getEnv("OS2_SHELL"))
            io().stdOut->printf("OS2_SHELL='%s'\n", shell->c_str());
        else
            io().stdOut->printf("OS2_SHELL=(null)\n");
    }
    environmentSymbols();

    // The command line: default arguments, then the program's arguments.
    std::string defaults = snapshotMode ? (!s.envDefArgsSscm.empty() ? s.envDefArgsSscm : s.reserved.defArgsSscm)
                                        : (!s.envDefArgs.empty() ? s.envDefArgs : s.reserved.defArgs);
    // The environment's defaults win over the configuration file's, but an empty variable falls
    // back to the file. Snapshot mode uses its own pair of settings.
    defaults = withoutLineFeeds(defaults);
    std::string typed = run().sys.argumentText;
    if (snapshotMode) {
        // Snapshot mode keeps only what follows the first "/Sscm", which is 5 characters long.
        // Without it the full text stays.
        size_t at = typed.find("/Sscm");
        if (at != std::string::npos) typed = typed.substr(at + 5);
    }
    typed = withoutLineFeeds(typed);
    run().defaultArgs = defaults;
    run().typedLine = typed;
    // No blank is put between the two parts: defaults "/A" and typed " x" give " /A x", where the
    // second blank is typed's own.
    run().combinedLine = defaults.empty() ? typed : " " + defaults + typed;

    // Sorted copy and the duplicate check.
    sortSymbols();

    // Substitution into the three texts.
    const bool trace = symTraceWanted();
    // All three always, an undefined value as an empty text, so that the
    // trace shows each of them.
    substituteSymbolics("/$tolvanTmp$/", "while processing /$tolvantmp", s.reserved.tmpDir, trace, false);
    substituteSymbolics("/$tolvanSkipDrvs$/", "while processing /$tolvanSkipDrvs", s.reserved.skipDrvs, trace, false);
    // Substitution works in place, so it gets a copy and combinedLine keeps its references.
    run().finalLine = run().combinedLine;
    // Only this text may refer to the lazily computed symbolics; in the two before it such a
    // reference ends the run with message 125.
    substituteSymbolics("cmdLineargs  ", "in command line", run().finalLine, trace, true);

    // Control characters that the parser must never see.
    checkControlCharacters(run().finalLine);
    return 0;
}

}  // namespace tolvan
