// Utility mode: `/Util /Sflw` sets the last-written date and time of one
// file, or of every file named in a list file.
#include "util/set_dates.h"

#include "base/messages.h"
#include "base/run_state.h"
#include "base/text.h"
#include "os/os.h"

namespace tolvan {

namespace {

const char kTemplate[] = "dddd-dd-dd dd:dd:dd ";

int field(const std::string& line, size_t pos1, size_t len) {
    return int(parseLeadingInt(std::string_view(line).substr(pos1 - 1, len)));
}

int daysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

void setLastWritten(os::OutStream& out, const std::string& line) {
    out.write(line + "\n");
    if (line.size() < 21) fatalMsg(991, "tstamp and fname is too short '%s'\n", line.c_str());
    if (line.size() > 290) fatalMsg(991, "tstamp and fname is too long  '%s'\n", line.c_str());
    for (size_t i = 0; i < 20; ++i) {
        char want = kTemplate[i], got = line[i];
        if (want == 'd') {
            if (got < '0' || got > '9') fatalMsg(991, "expecting digit at pos(%d) but got '%c'\n", int(i + 1), got);
        } else if (got != want) {
            fatalMsg(991, "expecting '%c' at pos(%d) but got '%c'\n", want, int(i + 1), got);
        }
    }
    int year = field(line, 1, 4), month = field(line, 6, 2), day = field(line, 9, 2);
    int hours = field(line, 12, 2), minutes = field(line, 15, 2), seconds = field(line, 18, 2);
    if (year < 1980 || year > 2100) fatalMsg(991, "year    out of range");
    if (month < 1 || month > 12) fatalMsg(991, "month   out of range");
    // A day the month does not have cannot be stored as a file time.
    if (day < 1 || day > daysInMonth(year, month)) fatalMsg(991, "day     out of range");
    if (hours > 23) fatalMsg(991, "hours   out of range");
    if (minutes > 59) fatalMsg(991, "minutes out of range");
    if (seconds > 59) fatalMsg(991, "seconds out of range");
    std::string name = trimSpaces('B', std::string_view(line).substr(20));
    // One pair of double quotes around the name only encloses it.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    os::FileInfo info;
    int rc = os::queryPathInfo(name, info);
    if (rc != 0) {
        out.printf("DosQueryFileInfo error: return code = %u\n", unsigned(rc));
        fatalMsg(991, "DosQueryFileInfo error: return code = %u fname='%s'\n", unsigned(rc), name.c_str());
    }
    os::PackedStamp stamp;
    stamp.date = uint16_t(((year - 1980) << 9) | (month << 5) | day);
    stamp.time = uint16_t((hours << 11) | (minutes << 5) | (seconds / 2));
    rc = os::setLastWrite(name, stamp);
    if (rc != 0) fatalMsg(991, "dspi rc=%d fname=%s", rc, name.c_str());
}

void utilMain(os::OutStream& out, const std::string& argumentText) {
    size_t at = argumentText.find("/Util");
    std::string rest = at == std::string::npos ? std::string() : trimSpaces('B', argumentText.substr(at + 5));
    if (rest.rfind("/Sflw", 0) != 0) {
        out.write("\nerror: invalid tolvan /Util usage\n");
        out.write("current valid suboptions follow:\n");
        out.write("tolvan /Util /Sflw yyyy-mm-dd hh:mm:ss filename\n");
        out.write("tolvan /Util /Sflw @listOfFiles2setLWdates\n");
        out.write("             /Sflw = set a files last written date\n\n");
        out.flush();
        fatalMsg(991, "invalid tolvan /Util usage");
    }
    rest = trimSpaces('B', rest.substr(5));
    if (rest.empty() || rest[0] != '@') {
        setLastWritten(out, rest);
        return;
    }
    std::string listName = rest.substr(1);
    out.printf("processing file '%s'\n", listName.c_str());
    // A device is no list (/dev/zero would be read for ever); pipes are.
    if (!os::fileExists(listName) || os::isDevice(listName)) fatalMsg(991, "can not open file:'%s'", listName.c_str());
    os::InFile f;
    if (f.open(listName) != 0) fatalMsg(991, "fatal error opening %s\n", listName.c_str());
    char buf[1025];
    int lineNo = 0;
    long n;
    while ((n = f.readLine(buf, sizeof buf)) > 0) {
        ++lineNo;
        std::string line(buf, size_t(n));
        size_t nl = line.find('\n');
        if (nl != std::string::npos) line.resize(nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trimSpaces('B', line);
        if (!line.empty()) setLastWritten(out, line);
    }
    if (n < 0) fatalMsg(991, "fatal error reading file:'%s' (line=%d)\n", listName.c_str(), lineNo);
}

int runUtil(Run& run, int argc, char** argv) {
    // The arguments as the user typed them: the argument text would wrap
    // one that holds a blank in quotes, which are not part of a name.
    std::string text;
    for (int i = 1; i < argc; ++i) {
        text += ' ';
        text += argv[i];
    }
    utilMain(*run.io.get().stdOut, text);
    return 0;
}

}  // namespace tolvan
