/*
 * Finds the configuration file, reads it through a stack of open files and hands back checked
 * definitions together with the reserved settings. Text rises through layers: raw lines are cut
 * and trimmed, the next layer follows includes and drops back to the including file when one ends,
 * and the record layer skips comments and joins continuations. The stack has to be opened before
 * lines are read from it; its last element is the file being read and gives messages their path
 * and line. Syntax errors do not return to the caller but print the include chain and end the run.
 */
#include "config/cfg_reader.h"

#include <cstdarg>

#include "base/messages.h"
#include "base/run_state.h"
#include "base/text.h"

namespace tolvan {

namespace {

constexpr size_t kMaxLine = 1023;  // characters of one line, the line feed not counted

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimLeadingBlanks(const std::string& s) {
    size_t b = 0;
    while (b < s.size() && isBlank(s[b])) ++b;
    return s.substr(b);
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One physical line of the level's file, counted, cut at the line feed and
// without leading blanks. Returns 1, 0 at the end, -1 on a read error.
int readRawLine(CfgLevel& level, std::string& line) {
    // At most 1023 characters and the line feed: the rest of a longer line
    // is read as the next line.
    char buf[kMaxLine + 2];
    // Starts from the character kept back by the previous call, if there was one. The read limit
    // shrinks by its length, so old and new text together stay within the length of one line.
    line = std::move(level.carry);
    level.carry.clear();
    long n = level.file.readLine(buf, kMaxLine + 1 - line.size());
    if (n < 0) return -1;
    line.append(buf, size_t(n));
    // A blank line still holds its line feed here, so an empty text means the end of the file. The
    // test must therefore come before the line feed is cut.
    if (line.empty()) return 0;
    // A line of exactly 1023 characters has its line feed still unread. One more character settles
    // it: a line feed is swallowed, as it would otherwise be counted as an empty line, and another
    // character waits in carry to open the next line.
    if (line.back() != '\n' && line.size() == kMaxLine) {
        long m = level.file.readLine(buf, 2);
        if (m < 0) return -1;
        if (m == 1 && buf[0] != '\n') level.carry.assign(1, buf[0]);
    }
    // A zero byte ends the line, as it ends every text taken from here on.
    size_t zero = line.find('\0');
    if (zero != std::string::npos) line.resize(zero);
    cutAtNewline(line);
    // Files written with CR LF line ends read as text files do.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The pieces of an over-long line count one each, so later line numbers run ahead of those an
    // editor shows.
    level.line += 1;
    // With the blanks gone, callers can test the first character for ';' or '+' and the start for
    // #include even on indented lines.
    line = trimLeadingBlanks(line);
    return 1;
}

[[noreturn]] void readFailed(const CfgStack& stack) {
    cfgError(stack, " fatal error reading (line=%d) '%s'\n", stack.line(), stack.path().c_str());
}

void pushInclude(CfgStack& stack, const std::string& line) {
    const int atLine = stack.line();
    const std::string from = stack.path();
    // The main file is not counted: with it and five includes open, 6 - 1 >= 5 holds and a sixth
    // include ends the run. This also stops a file that includes itself.
    if (int(stack.levels.size()) - 1 >= CfgStack::kMaxIncludeDepth)
        cfgError(stack, "nested #includeS are too deep quitting at line:%d of file:%s", atLine, from.c_str());
    std::string name;
    // The caller has already matched the 9 characters of "#include ", so the line is long enough
    // to skip them.
    if (stripQuotes(std::string_view(line).substr(9), name) == 1)
        cfgError(stack, "missing matching \" (quote) in \n(%s) at line:%d of file:%s", line.c_str(), atLine,
                 from.c_str());
    name = trimSpaces('T', name);
    bool absolute = (!name.empty() && name[0] == '\\') ||
                    (name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')));
    // Relative names start from the main file's directory, also when the #include line stands in a
    // nested file.
    if (!absolute) name = stack.cfgDir + name;
    // The level is pushed before the file is opened, so that a failed open is reported with the
    // line that asked for it.
    stack.levels.emplace_back();
    stack.levels.back().path = name;
    // A device is no configuration file (/dev/zero would be read for ever).
    if (os::isDevice(name) || stack.levels.back().file.open(name) != 0)
        cfgError(stack, " fatal error opening '%s'\n", name.c_str());
}

}  // namespace

int openCfgStack(CfgStack& stack, const std::string& path) {
    stack.levels.clear();
    stack.levels.emplace_back();
    stack.levels.back().path = path;
    // The separator stays in cfgDir so that a name can be appended directly: "C:\cfg\tolvan.Cfg"
    // gives "C:\cfg\", "C:tolvan.Cfg" gives "C:", and a bare name gives an empty text.
    size_t cut = path.find_last_of("\\:");
    stack.cfgDir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    return stack.levels.back().file.open(path);
}

int readCfgLine(CfgStack& stack, std::string& line) {
    const bool trace = os::getEnv("tolvanProcCfg").has_value();
    for (;;) {
        // Taken anew on each turn, because an include pushed or popped below changes the last
        // element and may move the others.
        CfgLevel& level = stack.levels.back();
        int r = readRawLine(level, line);
        if (r < 0) readFailed(stack);
        if (r == 0) {
            level.file.close();
            // The main level stays on the stack after its end, so path() and line() remain usable.
            if (stack.levels.size() == 1) return 1;
            stack.levels.pop_back();
            continue;
        }
        // Traced before the include test, so #include lines show up in the trace as well.
        if (trace) errChannel(strf("%15s(line=%4d):(%s)\n", level.path.c_str(), level.line, line.c_str()));
        if (istartsWith(line, "#include ")) {
            pushInclude(stack, line);
            continue;
        }
        return 0;
    }
}

int readCfgRecord(CfgStack& stack, std::string& record) {
    std::string line;
    do {
        if (readCfgLine(stack, line) == 1) return 0;
    } while (line.empty() || line[0] == ';');

    stack.recordLine = stack.line();
    const size_t colon = line.find(':');
    // Accepts the form "/$name$/:value" with no blank before the first colon: "/$Src$/:c:\work"
    // passes, "/$my dir$/:x" does not. The characters of the name are checked later, in
    // readCfgFile.
    bool ok = line.size() >= 4 && line.compare(0, 2, "/$") == 0 && line.compare(0, 3, "/$:") != 0 &&
              colon != std::string::npos && ifind(line, "$/:", 2) != std::string::npos;
    for (size_t i = 0; ok && i < colon; ++i)
        if (isBlank(line[i])) ok = false;
    if (!ok) cfgError(stack, " error reading %s at line:%d\n(%s)\n", stack.path().c_str(), stack.line(), line.c_str());
    if (line.compare(0, 3, "/$$") == 0)
        cfgError(stack,
                 " error reading %s at line:%d;\n(%s)\nYou can not define any automatically generated symbolics "
                 "(ones beginning with /$$)\n",
                 stack.path().c_str(), stack.line(), line.c_str());

    // A trailing comma is dropped and the next line joined without its '+': "/$X$/:one," followed
    // by "+two" gives "/$X$/:onetwo". These lines come straight from readRawLine, so an #include
    // among them is not followed, and the record must be finished in the file where it began.
    record = line;
    while (!record.empty() && record.back() == ',') {
        record.pop_back();
        CfgLevel& level = stack.levels.back();
        std::string next;
        do {
            int r = readRawLine(level, next);
            if (r < 0) readFailed(stack);
            if (r == 0)
                cfgError(stack,
                         " error reading %s (probably unexpected EOF, looking for continuation line) at line:%d "
                         "(record Started at line:%d)",
                         level.path.c_str(), level.line, stack.recordLine);
        } while (!next.empty() && next[0] == ';');
        // Comment lines between the parts were skipped above, but an empty line is an error here.
        if (next.empty() || next[0] != '+')
            cfgError(stack,
                     " error reading %s at line:%d (record Started at line:%d);\n(%s)\nContinuation lines  must "
                     "begin with '+'",
                     level.path.c_str(), level.line, stack.recordLine, next.c_str());
        record.append(next, 1);
        // A trailing comma is left out of the length because the next turn removes it. Records of
        // one line need no such test, as a line holds at most 1023 characters.
        size_t length = record.size() - (record.back() == ',' ? 1 : 0);
        if (length > CfgStack::kMaxRecord)
            cfgError(stack, " error reading %s (length exceeds 2047 chars) at line:%d (record Started at line:%d)",
                     level.path.c_str(), level.line, stack.recordLine);
    }
    return 1;
}

void cfgError(const CfgStack& stack, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vstrf(format, args);
    va_end(args);
    errChannel(strf("TOLVAN103: %s\n", text.c_str()));
    // Walks from the innermost include outwards. With levels main, a and b open it names the line
    // reached in a, then the one in main; with the main file alone it prints nothing.
    for (size_t i = stack.levels.size(); i > 1; --i) {
        const CfgLevel& caller = stack.levels[i - 2];
        errChannel(strf("which was called from line:%d file:%s\n", caller.line, caller.path.c_str()));
    }
    errChannel(
        "\n To watch processing of tolvan cfg file set environment variable\n tolvanProcCfg via 'set "
        "tolvanProcCfg=1' and re-Invoke tolvan,\n that output will be routed to stderr ");
    endRun(103);
}

int stripQuotes(std::string_view text, std::string& out) {
    out.clear();
    int quotes = 0;
    for (char c : text) {
        if (c == '"')
            ++quotes;
        else
            out += c;
    }
    // Quotes are counted, not matched by position; out is filled even when the count is odd.
    if (quotes % 2 != 0) return 1;
    return quotes > 0 ? -1 : 0;
}

void cutAtNewline(std::string& text) {
    size_t lf = text.find('\n');
    if (lf != std::string::npos) text.resize(lf);
}

std::vector<std::string> installCfgDirs(const std::string& exeDir) {
    std::vector<std::string> dirs;
    // PREFIX\bin gives PREFIX\etc\tolvan, and \usr\bin gives \etc\tolvan.
    constexpr std::string_view kBin = "\\bin\\";
    // The directory must end in its separator to match: "C:\tools\bin\" gives
    // "C:\tools\etc\tolvan\". The size test demands a non-empty prefix before \bin\.
    if (exeDir.size() > kBin.size() && exeDir.ends_with(kBin)) {
        const std::string prefix = exeDir.substr(0, exeDir.size() - kBin.size());
        if (prefix == os::toProgramPath("/usr"))
            dirs.push_back(os::toProgramPath("/etc/tolvan") + "\\");
        else
            dirs.push_back(prefix + "\\etc\\tolvan\\");
    }
    const std::string configured = os::toProgramPath(TOLVAN_CONFIG_DIR) + "\\";
    if (dirs.empty() || dirs.front() != configured) dirs.push_back(configured);
    return dirs;
}

std::string findCfgPath(const std::string& exeDir) {
    // The environment value wins without a test that the file exists; a wrong one leads to the
    // warning in readCfgFile instead of a search elsewhere.
    if (auto env = os::getEnvPath("tolvanCfg")) return *env;
    if (os::fileExists(".\\tolvan.Cfg")) return ".\\tolvan.Cfg";
    const std::string besideProgram = exeDir + "tolvan.Cfg";
    if (os::fileExists(besideProgram)) return besideProgram;
    for (const std::string& dir : installCfgDirs(exeDir))
        if (os::fileExists(dir + "tolvan.Cfg")) return dir + "tolvan.Cfg";
    // None found: the warning names the file beside the program.
    return besideProgram;
}

bool readCfgFile(const std::string& path, std::vector<std::string>& records, CfgReserved& reserved,
                 std::string& cfgDir) {
    // A missing file or a device is a counted warning and the run goes on, while a file that
    // exists but fails to open below is fatal.
    if (!os::fileExists(path) || os::isDevice(path)) {
        outLine("TOLVAN150: Warning: Can't open:(%s)", path.c_str());
        outLine("Set environment var:tolvanCfg to point to a valid tolvan Cfg file or");
        outPrintf("place tolvan.Cfg in the current Directory or directory where tolvan.exe resides\n");
        run().msgCount += 1;
        return false;
    }
    CfgStack stack;
    if (openCfgStack(stack, path) != 0) fatalMsg(103, " fatal error opening %s\n", path.c_str());
    cfgDir = stack.cfgDir;

    struct Prefix {
        const char* text;
        bool* have;
        std::string* value;
    };
    // The closing "$/:" belongs to each prefix; without it the entry for tolvanDefArgs would also
    // match a tolvanDefArgsSscm record.
    const Prefix prefixes[] = {
        {"/$tolvantmp$/:", &reserved.haveTmpDir, &reserved.tmpDir},
        {"/$tolvanDefArgs$/:", &reserved.haveDefArgs, &reserved.defArgs},
        {"/$tolvanDefArgsSscm$/:", &reserved.haveDefArgsSscm, &reserved.defArgsSscm},
        {"/$tolvanSkipDrvs$/:", &reserved.haveSkipDrvs, &reserved.skipDrvs},
    };

    std::string record;
    // Reserved records are kept in the list like the others. When one is defined twice, the later
    // value replaces the earlier in reserved, and the have flag tells an empty value from none.
    while (readCfgRecord(stack, record) == 1) {
        for (const Prefix& p : prefixes) {
            if (istartsWith(record, p.text)) {
                *p.have = true;
                *p.value = record.substr(std::string_view(p.text).size());
            }
        }
        // readCfgRecord has made sure that "$/:" is present, so the loop stays inside the record.
        // "/$my-dir$/:x" fails at the '-'.
        const size_t nameEnd = ifind(record, "$/:", 2);
        for (size_t i = 2; i < nameEnd; ++i) {
            if (!isNameChar(record[i])) {
                std::string cut = record.substr(0, record.find(':'));
                cfgError(stack,
                         " error user defined symbolic name '%s' at line: %d\nin file:'%s' can only have digits, "
                         "letters or an underBar",
                         cut.c_str(), stack.recordLine, stack.path().c_str());
            }
        }
        records.push_back(record);
    }
    return true;
}

}  // namespace tolvan
